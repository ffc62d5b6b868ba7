// The SoC's clocks at power-on.
#include "sim/devices/control/SocClocks.h"

namespace vsoc {

void addSocClocks(DeviceManager& dm)
{
    for (const SocClock& c : kSocClocks)
        dm.addClock(c.device, c.clock, DeviceManager::Clock{.parents = {{c.clock + 1, {c.rateHz}}}, .freqHz = 0});
}

}  // namespace vsoc
