// Test side of the virtual SoC: the DDR subsystem.
#pragma once

#include "sim/devices/memory/DdrSubsystem.h"

namespace vsoc::probe {

DdrSubsystem& ddr();

}  // namespace vsoc::probe
