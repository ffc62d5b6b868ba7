// Assembly of the SoC's hardware blocks.
#include "sim/devices/Devices.h"

#include "sim/core/Soc.h"

namespace vsoc {

Devices& devices()
{
    static Devices d;
    return d;
}

void attachDevices(Soc&) {}

}  // namespace vsoc
