// The configuration boot task "ConfigBoot": applies the run's configuration and reports boot
// completion. The service providers install their tag callbacks here when they are built.
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"

void NS_BootTask(uintptr_t hCfg, uintptr_t)
{
    if (!NC_NetHalted()) {
        CfgExecute(reinterpret_cast<void*>(hCfg), 1);
        NC_BootComplete();
    }
    NC_BootTaskDone();
}
