// Test side of the virtual SoC: the interrupt manager and the dual-mode timers.
#pragma once

#include "sim/devices/timers/DualModeTimer.h"
#include "sim/devices/timers/Vim.h"

namespace vsoc::probe {

Vim& vim();
DualModeTimer& timer0();   // the kernel tick
DualModeTimer& timer1();

}  // namespace vsoc::probe
