// The messaging module object: its initialisation from a parameter record or the default OS
// hooks.
#include <string.h>

#include "drv/ipc/Ipc.h"

Ipc_Object gIpcObject;

Ipc_Object* getIpcObjInst(uint32_t) { return &gIpcObject; }

int32_t Ipc_init(const Ipc_InitPrms* cfg)
{
    memset(&gIpcObject, 0, sizeof gIpcObject);
    if (!cfg) {
        IpcOsalPrms_init(&gIpcObject.initPrms.osalPrms);
        Ipc_mailboxModuleStartup();
    } else {
        if (cfg->instId != 0 || !cfg->osalPrms.disableAllIntr || !cfg->osalPrms.restoreAllIntr)
            return IPC_EINVALID_PARAMS;
        gIpcObject.initPrms = *cfg;
    }
    int32_t status = IpcUtils_Init(&gIpcObject.initPrms.osalPrms);
    gIpcObject.instId = 0;
    return status;
}
