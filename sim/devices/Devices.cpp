// Assembly of the SoC's hardware blocks.
#include "sim/devices/Devices.h"

#include "sim/core/Soc.h"

namespace vsoc {

Devices& devices()
{
    static Devices d;
    return d;
}

void attachDevices(Soc& soc)
{
    Devices& d = devices();
    d.secureProxy.map(soc.bus);
}

}  // namespace vsoc
