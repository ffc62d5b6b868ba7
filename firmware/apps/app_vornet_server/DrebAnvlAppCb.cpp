// The network-interface glue's application callbacks.
//
// The first user of the switch of a type sets it up (the application's switch configuration
// and the manager); the manager opens the driver on the first handle request and closes it after
// the last release. Both callbacks run in the network-stack task; nothing here fails softly.
#include "apps/app_vornet_server/DrebAnvlAppCb.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/mcm/AnvlMcm.h"
#include "utils/mem/AnvlAppMemUtils.h"

namespace {

constexpr uint32_t kPacingPeriodUs = 1000;

// The manager's command interface of `type`, the switch set up first when nobody has yet.
const AnvlMcm_CmdIf* cmdIfOf(Anvl_Type type)
{
    AnvlMcm_CmdIf* cmdIf = &gAnvlMainAppObj.mcmCmdIf[type];
    if (cmdIf->hMboxCmd == nullptr) {
        const int32_t status = AnvlApp_init(type);
        if (status != ANVL_SOK)
            AnvlAppUtils_print("Failed to open ANVL: %d\n", static_cast<int>(status));
        AnvlAppUtils_assert(status == ANVL_SOK);
        AnvlMcm_getCmdIf(type, cmdIf);
    }
    AnvlAppUtils_assert(cmdIf->hMboxCmd != nullptr);
    AnvlAppUtils_assert(cmdIf->hMboxResponse != nullptr);
    return cmdIf;
}

template <class Prms>
void usePools(Prms* p)
{
    p->ringMemAllocFxn = AnvlAppMemUtils_allocRingMemFxn;
    p->ringMemFreeFxn = AnvlAppMemUtils_freeRingMemFxn;
    p->dmaDescAllocFxn = AnvlAppMemUtils_allocDmaDescFxn;
    p->dmaDescFreeFxn = AnvlAppMemUtils_freeDmaDescFxn;
}

AnvlDma_OpenTxChPrms txChPrms(const DrebAnvlAppIf_TxConfig& cfg, Fenn_DrvHandle hFennDrv)
{
    AnvlDma_OpenTxChPrms p;
    AnvlDma_initTxChParams(&p);
    p.hFennDrv = hFennDrv;
    p.notifyCb = cfg.notifyCb;
    p.hCbArg = cfg.cbArg;
    p.numTxPkts = cfg.numPackets;
    p.useProxy = true;
    p.disableCacheOpsFlag = false;
    usePools(&p);
    return p;
}

AnvlDma_OpenRxFlowPrms rxFlowPrms(const DrebAnvlAppIf_RxConfig& cfg, Fenn_DrvHandle hFennDrv, uint32_t rxMtu)
{
    AnvlDma_OpenRxFlowPrms p;
    AnvlDma_initRxFlowParams(&p);
    p.hFennDrv = hFennDrv;
    p.notifyCb = cfg.notifyCb;
    p.hCbArg = cfg.cbArg;
    p.numRxPkts = cfg.numPackets;
    p.useProxy = true;
    p.fennChPrms.fqRingPrms.useRingMon = false;
    p.disableCacheOpsFlag = false;
    p.rxFlowMtu = rxMtu;
    usePools(&p);
    return p;
}

}  // namespace

void DrebAnvlAppCb_getHandle(const DrebAnvlAppIf_GetHandleInArgs* inArgs, DrebAnvlAppIf_GetHandleOutArgs* outArgs)
{
    const uint32_t coreId = AnvlAppSoc_getCoreId();
    const Anvl_Type type = gAnvlMainAppObj.anvlType;
    const uint8_t useDefaultRxFlow = gAnvlMainAppObj.useDefaultRxFlow;
    const AnvlMcm_CmdIf* cmdIf = cmdIfOf(type);
    AnvlMcm_HandleInfo handles = {};
    const int32_t acquired = AnvlMcm_acquireHandleInfo(cmdIf, &handles);
    AnvlAppUtils_assert(acquired == ANVL_SOK);
    Anvl_AttachCoreOutArgs attach = {};
    const int32_t attached = AnvlMcm_coreAttach(cmdIf, coreId, &attach);
    AnvlAppUtils_assert(attached == ANVL_SOK);

    DrebAnvlAppIf_TxHandleInfo& tx = outArgs->txInfo;
    AnvlDma_OpenTxChPrms txPrms = txChPrms(inArgs->txCfg, handles.hFennDrv);
    AnvlAppUtils_openTxCh(handles.hAnvl, attach.coreKey, coreId, &tx.txChNum, &tx.hTxChannel, &txPrms);
    DrebAnvlAppIf_RxHandleInfo& rx = outArgs->rxInfo;
    AnvlDma_OpenRxFlowPrms rxPrms = rxFlowPrms(inArgs->rxCfg, handles.hFennDrv, attach.rxMtu);
    AnvlAppUtils_openRxFlow(handles.hAnvl, attach.coreKey, coreId, useDefaultRxFlow, &rx.rxFlowStartIdx, &rx.rxFlowIdx,
                            rx.macAddr, &rx.hRxFlow, &rxPrms);
    AnvlAppUtils_print("Host MAC address: ");
    AnvlAppUtils_printMacAddr(rx.macAddr);

    outArgs->coreId = coreId;
    outArgs->coreKey = attach.coreKey;
    outArgs->hAnvl = handles.hAnvl;
    outArgs->hostPortRxMtu = attach.rxMtu;
    memcpy(outArgs->txMtu, attach.txMtu, sizeof outArgs->txMtu);
    outArgs->hFennDrv = handles.hFennDrv;
    outArgs->printFxnCb = AnvlAppUtils_print;
    outArgs->isPortLinkedFxn = AnvlApp_isAllPortLinked;
    outArgs->isRingMonUsed = 1;
    outArgs->timerPeriodUs = kPacingPeriodUs;
}

void DrebAnvlAppCb_releaseHandle(const DrebAnvlAppIf_ReleaseHandleInfo* releaseInfo)
{
    const Anvl_Type type = gAnvlMainAppObj.anvlType;
    const uint8_t useDefaultRxFlow = gAnvlMainAppObj.useDefaultRxFlow;
    const AnvlMcm_CmdIf* cmdIf = &gAnvlMainAppObj.mcmCmdIf[type];
    AnvlAppUtils_assert(cmdIf->hMboxCmd != nullptr);
    AnvlAppUtils_assert(cmdIf->hMboxResponse != nullptr);
    const DrebAnvlAppIf_ReleaseHandleInfo& r = *releaseInfo;

    AnvlDma_PktInfoQ fq, cq;
    AnvlUtils_initQ(&fq);
    AnvlUtils_initQ(&cq);
    AnvlAppUtils_closeTxCh(r.hAnvl, r.coreKey, r.coreId, &fq, &cq, r.txInfo.hTxChannel, r.txInfo.txChNum);
    r.txFreePktCb(r.freePktCbArg, &fq, &cq);
    AnvlUtils_initQ(&fq);
    AnvlUtils_initQ(&cq);
    AnvlAppUtils_closeRxFlow(r.hAnvl, r.coreKey, r.coreId, useDefaultRxFlow, &fq, &cq, r.rxInfo.rxFlowStartIdx,
                             r.rxInfo.rxFlowIdx, r.rxInfo.macAddr, r.rxInfo.hRxFlow);
    r.rxFreePktCb(r.freePktCbArg, &fq, &cq);

    const int32_t detached = AnvlMcm_coreDetach(cmdIf, r.coreId, r.coreKey);
    AnvlAppUtils_assert(detached == ANVL_SOK);
    const int32_t released = AnvlMcm_releaseHandleInfo(cmdIf);
    AnvlAppUtils_assert(released == ANVL_SOK);
}

uint8_t AnvlApp_isAllPortLinked(Anvl_Handle hAnvl)
{
    const uint32_t coreId = AnvlAppSoc_getCoreId();
    for (Anvl_MacPort port : gAnvlMainAppMacPorts)
        if (AnvlAppUtils_isPortLinkUp(hAnvl, coreId, port))
            return 1;
    return 0;
}
