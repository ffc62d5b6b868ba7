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
    d.interruptAggregator.attach(soc.bus);
    d.ringAccelerator.attach(soc.bus);
    d.proxy.attach(soc.bus);
    d.dmaEngine.attach(soc.bus);
    d.deviceManager.setSink(&d.dmaResources);
    d.interruptAggregator.syncLines();
}

}  // namespace vsoc
