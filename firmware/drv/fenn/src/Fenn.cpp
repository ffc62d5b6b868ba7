// The driver instance: default parameters and initialisation.
#include "drv/fenn/src/Fenn.h"

#include <string.h>

#include "drv/fenn/src/FennRing.h"
#include "drv/pavclient/src/PavclientRm.h"

namespace {

constexpr char kFile[] = "src/fenn";
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Releases what a failed initialisation took; the bitmaps stay as they are.
int32_t failInit(Fenn_DrvHandle drvHandle, int32_t status)
{
    const Fenn_OsalMutexDeleteFxn deleteMutex = drvHandle->initPrms.osalPrms.deleteMutex;
    // Either handle can still be null here, since the failure may have come before its mutex was
    // made; the caller cleared the object first, so null reliably means not made.
    if (FENN_CHECK(drvHandle, kFile, drvHandle->initPrms.osalPrms.deleteMutex != (Fenn_OsalMutexDeleteFxn) NULL_PTR)) {
        if (drvHandle->rmLock != nullptr) deleteMutex(drvHandle->rmLock);
        if (drvHandle->printLock != nullptr) deleteMutex(drvHandle->printLock);
    }
    drvHandle->rmLock = nullptr;
    drvHandle->printLock = nullptr;
    // The marker is already set when the global event registration fails, so it has to be cleared
    // here or Fenn_drvReady would accept the instance.
    drvHandle->drvInitDone = 0;
    return status;
}

// Asks the controller to open the proxy thread that the caller's resource parameters name, and
// waits without a time limit for the answer.
int32_t openOwnProxyThread(Fenn_DrvHandle drv)
{
    zelpav_msg_rm_proxy_cfg_req req = {};
    req.valid_params = 0;
    req.nav_id = drv->devIdProxy;
    req.index = static_cast<uint16_t>(drv->initPrms.rmInitPrms.proxyThreadNum);
    return Pavclient_rmSetProxyCfg(&req, kWaitForever);
}

// The event object is part of the instance, so nothing is allocated for it. The handle is set only
// on success; a null globalEventHandle means that no global master event is registered.
int32_t registerGlobalMaster(Fenn_DrvHandle drv)
{
    Fenn_EventPrms prms;
    FennEventPrms_init(&prms);
    prms.eventType = FENN_EVENT_TYPE_GLOBAL_MASTER;
    prms.eventMode = FENN_EVENT_MODE_SHARED;
    const int32_t status = Fenn_eventRegister(drv, &drv->globalEventObj, &prms);
    if (status == FENN_SOK) drv->globalEventHandle = &drv->globalEventObj;
    return status;
}

}  // namespace

// Call this first and then change single fields. With the defaults the resource overlap check and
// the global event registration are not skipped, and nothing is printed until a print hook is set.
void FennInitPrms_init(uint32_t instId, Fenn_InitPrms* initPrms)
{
    if (initPrms == nullptr) return;
    initPrms->instId = instId;
    FennRmInitPrms_init(instId, &initPrms->rmInitPrms);
    initPrms->skipRmOverlapCheck = 0;
    initPrms->skipGlobalEventReg = 0;
    initPrms->virtToPhyFxn = Fenn_defaultVirtToPhyFxn;
    initPrms->phyToVirtFxn = Fenn_defaultPhyToVirtFxn;
    initPrms->printFxn = nullptr;
    FennOsalPrms_init(&initPrms->osalPrms);
}

int32_t Fenn_init(Fenn_DrvHandle drvHandle, const Fenn_InitPrms* initPrms)
{
    if (drvHandle == nullptr || initPrms == nullptr) return FENN_EBADARGS;
    // Everything the object held is forgotten, mutex handles and bitmaps included, so this must
    // not run on an instance in use. initPrms must lie outside the object, or it would be cleared
    // before it is copied.
    memset(drvHandle, 0, sizeof *drvHandle);
    Fenn_forgetOwnProxyAim();   // the controller opens the thread anew below
    // The copy has to come before Fenn_initDrvHandle, which picks the instance by instId, and
    // before the first use of a hook.
    drvHandle->initPrms = *initPrms;
    Fenn_initDrvHandle(drvHandle);

    // Without the hook no mutex can be made.
    if (!FENN_CHECK(drvHandle, kFile, drvHandle->initPrms.osalPrms.createMutex != (Fenn_OsalMutexCreateFxn) NULL_PTR))
        return failInit(drvHandle, FENN_EALLOC);
    drvHandle->rmLock = drvHandle->initPrms.osalPrms.createMutex();
    if (drvHandle->rmLock == nullptr) return failInit(drvHandle, FENN_EALLOC);
    drvHandle->printLock = drvHandle->initPrms.osalPrms.createMutex();
    if (drvHandle->printLock == nullptr) return failInit(drvHandle, FENN_EALLOC);

    int32_t status = Fenn_rmInit(drvHandle);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] RM init failed!!!\n");
        return failInit(drvHandle, status);
    }
    status = openOwnProxyThread(drvHandle);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] PavClient Set proxy config failed!!!\n");
        return failInit(drvHandle, status);
    }
    // The event registration checks the instance's marker.
    drvHandle->drvInitDone = FENN_INIT_DONE;
    if (drvHandle->initPrms.skipGlobalEventReg == 0) {
        status = registerGlobalMaster(drvHandle);
        if (status != FENN_SOK) {
            Fenn_printf(drvHandle, "[Error] Global master event register failed!!!\n");
            return failInit(drvHandle, status);
        }
    }
    return FENN_SOK;
}
