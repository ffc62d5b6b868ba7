// The SoC's hardware blocks: every device model, created once and mapped at its base address
// before the reset vector runs. Tests reach a model here to drive or inspect it.
#pragma once

#include "sim/devices/DualModeTimer.h"
#include "sim/devices/Vim.h"

namespace vsoc {

class Soc;

struct Devices {
    explicit Devices(Soc& soc);

    Vim vim;
    // Dual-mode timers 0 and 1 (the kernel tick, a timer left free for drivers).
    DualModeTimer timer0;
    DualModeTimer timer1;
};

// Creates and maps every block on the bus (once); called by the SoC's entry.
void attachDevices(Soc& soc);
Devices& devices();

}  // namespace vsoc
