// Test side of the virtual SoC: the main domain's UARTs.
#pragma once

#include <span>

#include "sim/devices/uart/Uart.h"

namespace vsoc::probe {

std::span<Uart> uarts();   // instance i at [i]

}  // namespace vsoc::probe
