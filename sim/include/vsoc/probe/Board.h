// Test side of the virtual SoC: the I2C controllers and the board devices on their buses.
#pragma once

#include "sim/devices/board/BoardBuses.h"

namespace vsoc::probe {

BoardBuses& boardBuses();

}  // namespace vsoc::probe
