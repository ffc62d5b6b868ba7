// DMA channel, flow and switch-resource utilities. Each resource command builds its records on
// the stack and issues one switch command; the path operations chain them and assert, since
// their users are the firmware's own statically configured paths.
#include "utils/anvl/AnvlAppUtils.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "korvo/gates/GateMutexPri.h"
#include "osal/HwiP.h"
#include "utils/mem/AnvlAppMemUtils.h"

namespace {

Fenn_DrvObj fennDrvObj[ANVL_NUM_TYPES];

// Serialises the DMA driver instances' set-up. Built on first use with interrupts masked, so
// two first callers cannot both build it; a task that finds set-up running waits here.
zel_korvo_gates_GateMutexPri_Struct fennOpenGate;
bool fennOpenGateBuilt;

qel_runtime_IGateProvider_Object* fennOpenLock()
{
    const uintptr_t key = HwiP_disable();
    if (!fennOpenGateBuilt) {
        zel_korvo_gates_GateMutexPri_Params params;
        zel_korvo_gates_GateMutexPri_Params__init__S(&params);
        zel_korvo_gates_GateMutexPri_construct(&fennOpenGate, &params, nullptr);
        fennOpenGateBuilt = true;
    }
    HwiP_restore(key);
    return reinterpret_cast<qel_runtime_IGateProvider_Object*>(zel_korvo_gates_GateMutexPri_handle(&fennOpenGate));
}

int32_t initFenn(Fenn_DrvObj* drv, const Fenn_InitPrms* pInitPrms)
{
    if (pInitPrms != nullptr)
        return Fenn_init(drv, pInitPrms);
    Fenn_InitPrms prms;
    FennInitPrms_init(FENN_INST_ID_MAIN_0, &prms);
    prms.printFxn = AnvlAppUtils_printText;   // the driver hands over finished texts
    return Fenn_init(drv, &prms);
}

int32_t command(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(hAnvl, coreId, cmd, &prms);
}

template <class In>
int32_t commandIn(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const In& in)
{
    return command(hAnvl, coreId, cmd, &in, sizeof in, nullptr, 0);
}

// A steering command; a failure prints the operation's name and the status.
template <class In>
int32_t steer(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const In& in, const char* operation)
{
    const int32_t status = commandIn(hAnvl, coreId, cmd, in);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("%s() failed : %d\n", operation, static_cast<int>(status));
    return status;
}

Anvl_DefaultFlowInfo defaultFlowInfo(uint32_t coreKey, uint32_t startIdx, uint32_t flowIdx)
{
    return {coreKey, startIdx, flowIdx};
}

Anvl_MacDstFlowInfo dstMacFlowInfo(uint32_t coreKey, uint32_t startIdx, uint32_t flowIdx, const uint8_t* mac)
{
    Anvl_MacDstFlowInfo info = {coreKey, startIdx, flowIdx, {}};
    memcpy(info.macAddress, mac, sizeof info.macAddress);
    return info;
}

// Unregistering a destination-MAC flow deletes the steering policer with its classifier entry,
// which is this MAC's host-port entry: an entry already gone is the end this removal wants.
void AnvlAppUtils_delAddrEntry(Anvl_Handle hAnvl, uint32_t coreId, const uint8_t* macAddr)
{
    AnvlTarn_MacAddrInfo addr;
    memset(&addr, 0, sizeof addr);
    memcpy(addr.addr, macAddr, sizeof addr.addr);
    addr.vlanId = 0;
    const int32_t status = commandIn(hAnvl, coreId, ANVL_TARN_IOCTL_REMOVE_ADDR, addr);
    if (status == ANVL_ENOTFOUND)
        return;
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlAppUtils_delAddrEntry() failed ANVL_TARN_IOCTL_REMOVE_ADDR: %d\n",
                           static_cast<int>(status));
    AnvlAppUtils_assert(status == ANVL_SOK);
}

// Hands the queue to the DMA layer; whatever it did not take goes back into the caller's
// queue, in order.
template <class Handle>
int32_t submit(int32_t (*submitFxn)(Handle, AnvlDma_PktInfoQ*, AnvlDma_PktInfoQ*), Handle h,
               AnvlDma_PktInfoQ* pSubmitQ, const char* operation)
{
    AnvlDma_PktInfoQ leftover;
    AnvlUtils_initQ(&leftover);
    const int32_t status = submitFxn(h, pSubmitQ, &leftover);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("%s: failed to submit pkts: %d\n", operation, static_cast<int>(status));
    if (AnvlUtils_getQCount(&leftover) != 0)
        AnvlUtils_appendQ(pSubmitQ, &leftover);
    return status;
}

}  // namespace

Fenn_DrvHandle AnvlAppUtils_fennOpen(int anvlType, const Fenn_InitPrms* pInitPrms)
{
    AnvlAppUtils_assert(anvlType == ANVL_2G || anvlType == ANVL_9G);
    Fenn_DrvObj* drv = &fennDrvObj[anvlType];
    qel_runtime_IGateProvider_Object* lock = fennOpenLock();
    const qel_UArg key = qel_runtime_IGateProvider_enter(lock);
    if (!Fenn_drvReady(drv)) {
        memset(drv, 0, sizeof *drv);
        const int32_t status = initFenn(drv, pInitPrms);
        AnvlAppUtils_assert(status == FENN_SOK);
    }
    qel_runtime_IGateProvider_leave(lock, key);
    return drv;
}

void AnvlAppUtils_setCommonTxChPrms(AnvlDma_OpenTxChPrms* pTxChPrms)
{
    pTxChPrms->numTxPkts = ANVL_APPUTILS_NUM_TX_PKTS;
    pTxChPrms->disableCacheOpsFlag = false;
    pTxChPrms->ringMemAllocFxn = AnvlAppMemUtils_allocRingMemFxn;
    pTxChPrms->ringMemFreeFxn = AnvlAppMemUtils_freeRingMemFxn;
    pTxChPrms->dmaDescAllocFxn = AnvlAppMemUtils_allocDmaDescFxn;
    pTxChPrms->dmaDescFreeFxn = AnvlAppMemUtils_freeDmaDescFxn;
}

void AnvlAppUtils_setCommonRxFlowPrms(AnvlDma_OpenRxFlowPrms* pRxFlowPrms)
{
    pRxFlowPrms->numRxPkts = ANVL_APPUTILS_NUM_RX_PKTS;
    pRxFlowPrms->disableCacheOpsFlag = false;
    pRxFlowPrms->rxFlowMtu = ANVL_APPUTILS_RX_FLOW_MTU;
    pRxFlowPrms->ringMemAllocFxn = AnvlAppMemUtils_allocRingMemFxn;
    pRxFlowPrms->ringMemFreeFxn = AnvlAppMemUtils_freeRingMemFxn;
    pRxFlowPrms->dmaDescAllocFxn = AnvlAppMemUtils_allocDmaDescFxn;
    pRxFlowPrms->dmaDescFreeFxn = AnvlAppMemUtils_freeDmaDescFxn;
}

// The marker goes in first: a command refused before the resource manager sees it (permission,
// sizes) leaves it too.
int32_t AnvlAppUtils_allocTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t* pTxChNum)
{
    *pTxChNum = ANVL_DMA_INVALID_ID;
    const int32_t status = command(hAnvl, coreId, ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, &coreKey, sizeof coreKey,
                                   pTxChNum, sizeof *pTxChNum);
    if (status != ANVL_SOK) {
        *pTxChNum = ANVL_DMA_INVALID_ID;
        AnvlAppUtils_print("AnvlAppUtils_allocTxCh() failed: %d\n", static_cast<int>(status));
    }
    return status;
}

int32_t AnvlAppUtils_freeTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t txChNum)
{
    const AnvlRm_FreeTxChInArgs in = {coreKey, txChNum};
    return commandIn(hAnvl, coreId, ANVL_RM_IOCTL_FREE_TX_CH_PEERID, in);
}

int32_t AnvlAppUtils_allocRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t* pRxFlowStartIdx,
                                 uint32_t* pFlowIdx)
{
    AnvlRm_AllocRxFlowOutArgs out = {};
    const int32_t status =
        command(hAnvl, coreId, ANVL_RM_IOCTL_ALLOC_RX_FLOW, &coreKey, sizeof coreKey, &out, sizeof out);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlAppUtils_allocRxFlow() failed : %d\n", static_cast<int>(status));
        return status;
    }
    *pRxFlowStartIdx = out.startIdx;
    *pFlowIdx = out.flowIdx;
    return status;
}

int32_t AnvlAppUtils_freeRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t rxFlowIdx)
{
    const AnvlRm_FreeRxFlowInArgs in = {coreKey, rxFlowIdx};
    return commandIn(hAnvl, coreId, ANVL_RM_IOCTL_FREE_RX_FLOW, in);
}

int32_t AnvlAppUtils_allocMac(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint8_t* macAddress)
{
    AnvlRm_AllocMacAddrOutArgs out = {};
    const int32_t status =
        command(hAnvl, coreId, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, &coreKey, sizeof coreKey, &out, sizeof out);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlAppUtils_allocMac() failed : %d\n", static_cast<int>(status));
        return status;
    }
    memcpy(macAddress, out.macAddr, sizeof out.macAddr);
    return status;
}

int32_t AnvlAppUtils_freeMac(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, const uint8_t* macAddress)
{
    AnvlRm_FreeMacAddrInArgs in;
    memset(&in, 0, sizeof in);
    in.coreKey = coreKey;
    memcpy(in.macAddr, macAddress, sizeof in.macAddr);
    const int32_t status = commandIn(hAnvl, coreId, ANVL_RM_IOCTL_FREE_MAC_ADDR, in);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlAppUtils_freeMac() failed : %d\n", static_cast<int>(status));
    return status;
}

int32_t AnvlAppUtils_registerDefaultRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                           uint32_t rxFlowStartIdx, uint32_t rxFlowIdx)
{
    return steer(hAnvl, coreId, ANVL_IOCTL_REGISTER_RX_DEFAULT_FLOW,
                 defaultFlowInfo(coreKey, rxFlowStartIdx, rxFlowIdx), "AnvlAppUtils_registerDefaultRxFlow");
}

int32_t AnvlAppUtils_unregisterDefaultRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                             uint32_t rxFlowStartIdx, uint32_t rxFlowIdx)
{
    return steer(hAnvl, coreId, ANVL_IOCTL_UNREGISTER_RX_DEFAULT_FLOW,
                 defaultFlowInfo(coreKey, rxFlowStartIdx, rxFlowIdx), "AnvlAppUtils_unregisterDefaultRxFlow");
}

int32_t AnvlAppUtils_registerDstMacRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                          uint32_t rxFlowStartIdx, uint32_t rxFlowIdx, const uint8_t* macAddress)
{
    return steer(hAnvl, coreId, ANVL_IOCTL_REGISTER_DSTMAC_RX_FLOW,
                 dstMacFlowInfo(coreKey, rxFlowStartIdx, rxFlowIdx, macAddress), "AnvlAppUtils_registerDstMacRxFlow");
}

int32_t AnvlAppUtils_unregisterDstMacRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                            uint32_t rxFlowStartIdx, uint32_t rxFlowIdx, const uint8_t* macAddress)
{
    return steer(hAnvl, coreId, ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW,
                 dstMacFlowInfo(coreKey, rxFlowStartIdx, rxFlowIdx, macAddress),
                 "AnvlAppUtils_unregisterDstMacRxFlow");
}

int32_t AnvlAppUtils_addHostPortEntry(Anvl_Handle hAnvl, uint32_t coreId, const uint8_t* macAddr)
{
    AnvlTarn_SetUcastEntryInArgs in;
    memset(&in, 0, sizeof in);
    memcpy(in.addr.addr, macAddr, sizeof in.addr.addr);
    in.addr.vlanId = 0;
    in.info.portNum = 0;   // the host port
    in.info.secure = true;
    AnvlTarn_AddEntryOutArgs out = {};
    const int32_t status = command(hAnvl, coreId, ANVL_TARN_IOCTL_ADD_UNICAST, &in, sizeof in, &out, sizeof out);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlAppUtils_addHostPortEntry() failed ANVL_TARN_IOCTL_ADD_UNICAST: %d\n",
                           static_cast<int>(status));
    return status;
}

void AnvlAppUtils_openTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t* pTxChNum,
                           AnvlDma_TxChHandle* pTxChHandle, AnvlDma_OpenTxChPrms* pAnvlTxChCfg)
{
    const int32_t status = AnvlAppUtils_allocTxCh(hAnvl, coreKey, coreId, pTxChNum);
    AnvlAppUtils_assert(status == ANVL_SOK);
    pAnvlTxChCfg->chNum = *pTxChNum;
    *pTxChHandle = AnvlDma_openTxCh(pAnvlTxChCfg);
    AnvlAppUtils_assert(*pTxChHandle != nullptr);
}

void AnvlAppUtils_closeTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, AnvlDma_PktInfoQ* pFqPktInfoQ,
                            AnvlDma_PktInfoQ* pCqPktInfoQ, AnvlDma_TxChHandle hTxChHandle, uint32_t txChNum)
{
    AnvlUtils_initQ(pFqPktInfoQ);
    AnvlUtils_initQ(pCqPktInfoQ);
    // A channel opened without a notify callback has no event: the refusal is expected then.
    (void)AnvlDma_disableTxEvent(hTxChHandle);
    int32_t status = AnvlDma_closeTxCh(hTxChHandle, pFqPktInfoQ, pCqPktInfoQ);
    AnvlAppUtils_assert(status == ANVL_SOK);
    status = AnvlAppUtils_freeTxCh(hAnvl, coreKey, coreId, txChNum);
    AnvlAppUtils_assert(status == ANVL_SOK);
}

void AnvlAppUtils_openRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, int useDefaultFlow,
                             uint32_t* pRxFlowStartIdx, uint32_t* pRxFlowIdx, uint8_t* macAddr,
                             AnvlDma_RxFlowHandle* pRxFlowHandle, AnvlDma_OpenRxFlowPrms* pRxFlowPrms)
{
    int32_t status = AnvlAppUtils_allocRxFlow(hAnvl, coreKey, coreId, pRxFlowStartIdx, pRxFlowIdx);
    AnvlAppUtils_assert(status == ANVL_SOK);
    pRxFlowPrms->startIdx = *pRxFlowStartIdx;
    pRxFlowPrms->flowIdx = *pRxFlowIdx;
    *pRxFlowHandle = AnvlDma_openRxFlow(pRxFlowPrms);
    AnvlAppUtils_assert(*pRxFlowHandle != nullptr);
    status = AnvlAppUtils_allocMac(hAnvl, coreKey, coreId, macAddr);
    AnvlAppUtils_assert(status == ANVL_SOK);
    status = AnvlAppUtils_addHostPortEntry(hAnvl, coreId, macAddr);
    AnvlAppUtils_assert(status == ANVL_SOK);
    if (useDefaultFlow)
        status = AnvlAppUtils_registerDefaultRxFlow(hAnvl, coreKey, coreId, *pRxFlowStartIdx, *pRxFlowIdx);
    else
        status = AnvlAppUtils_registerDstMacRxFlow(hAnvl, coreKey, coreId, *pRxFlowStartIdx, *pRxFlowIdx, macAddr);
    AnvlAppUtils_assert(status == ANVL_SOK);
}

void AnvlAppUtils_closeRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, int useDefaultFlow,
                              AnvlDma_PktInfoQ* pFqPktInfoQ, AnvlDma_PktInfoQ* pCqPktInfoQ, uint32_t rxFlowStartIdx,
                              uint32_t rxFlowIdx, const uint8_t* macAddr, AnvlDma_RxFlowHandle hRxFlow)
{
    AnvlUtils_initQ(pFqPktInfoQ);
    AnvlUtils_initQ(pCqPktInfoQ);
    // A flow opened without a notify callback has no event: the refusal is expected then.
    (void)AnvlDma_disableRxEvent(hRxFlow);
    int32_t status;
    if (useDefaultFlow)
        status = AnvlAppUtils_unregisterDefaultRxFlow(hAnvl, coreKey, coreId, rxFlowStartIdx, rxFlowIdx);
    else
        status = AnvlAppUtils_unregisterDstMacRxFlow(hAnvl, coreKey, coreId, rxFlowStartIdx, rxFlowIdx, macAddr);
    AnvlAppUtils_assert(status == ANVL_SOK);
    AnvlAppUtils_delAddrEntry(hAnvl, coreId, macAddr);
    status = AnvlDma_closeRxFlow(hRxFlow, pFqPktInfoQ, pCqPktInfoQ);
    AnvlAppUtils_assert(status == ANVL_SOK);
    status = AnvlAppUtils_freeMac(hAnvl, coreKey, coreId, macAddr);
    AnvlAppUtils_assert(status == ANVL_SOK);
    status = AnvlAppUtils_freeRxFlow(hAnvl, coreKey, coreId, rxFlowIdx);
    AnvlAppUtils_assert(status == ANVL_SOK);
}

int32_t AnvlAppUtils_submitTxPackets(AnvlDma_TxChHandle hTxCh, AnvlDma_PktInfoQ* pSubmitQ)
{
    return submit(AnvlDma_submitTxReadyPackets, hTxCh, pSubmitQ, "AnvlDma_submitTxReadyPackets");
}

void AnvlAppUtils_submitRxPackets(AnvlDma_RxFlowHandle hRxFlow, AnvlDma_PktInfoQ* pSubmitQ)
{
    (void)submit(AnvlDma_submitRxPackets, hRxFlow, pSubmitQ, "AnvlDma_submitRxPackets");
}

void AnvlAppUtils_freePktInfoQ(AnvlDma_PktInfoQ* pPktInfoQ)
{
    const uint32_t count = AnvlUtils_getQCount(pPktInfoQ);
    for (uint32_t i = 0; i < count; ++i)
        AnvlAppMemUtils_freeEthPktFxn(reinterpret_cast<AnvlDma_PktInfo*>(AnvlUtils_deQ(pPktInfoQ)));
}

bool AnvlAppUtils_isPortLinkUp(Anvl_Handle hAnvl, uint32_t coreId, uint32_t portNum)
{
    const Anvl_GenericPortLinkInArgs in = {static_cast<Anvl_MacPort>(portNum)};
    Anvl_Bool linkUp = false;
    const int32_t status = command(hAnvl, coreId, ANVL_IOCTL_IS_PORT_LINK_UP, &in, sizeof in, &linkUp, sizeof linkUp);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlAppUtils_isPortLinkUp() failed to get port %u's link status: %d\n",
                           static_cast<unsigned>(portNum), static_cast<int>(status));
        return false;
    }
    return linkUp;
}

uint32_t AnvlAppUtils_getStartFlowIdx(Anvl_Handle hAnvl, uint32_t coreId)
{
    uint32_t startIdx = 0;
    const int32_t status =
        command(hAnvl, coreId, ANVL_HOSTPORT_GET_FLOW_ID_OFFSET, nullptr, 0, &startIdx, sizeof startIdx);
    AnvlAppUtils_assert(status == ANVL_SOK);
    return startIdx;
}

int32_t AnvlAppUtils_absFlowIdx2FlowIdxOffset(Anvl_Handle hAnvl, uint32_t coreId, uint32_t absRxFlowId,
                                              uint32_t* pStartFlowIdx, uint32_t* pFlowIdxOffset)
{
    const uint32_t startIdx = AnvlAppUtils_getStartFlowIdx(hAnvl, coreId);
    if (absRxFlowId < startIdx)
        return ANVL_EBADARGS;
    *pStartFlowIdx = startIdx;
    *pFlowIdxOffset = absRxFlowId - startIdx;
    return ANVL_SOK;
}

uint64_t AnvlAppUtils_virtToPhyFxn(const void* virtAddr, void*)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(virtAddr));
}

void* AnvlAppUtils_phyToVirtFxn(uint64_t phyAddr, void*)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(phyAddr)));
}

void AnvlAppUtils_printMacAddr(const uint8_t* macAddr)
{
    AnvlAppUtils_print("%02x:%02x:%02x:%02x:%02x:%02x\n", macAddr[0], macAddr[1], macAddr[2], macAddr[3], macAddr[4],
                       macAddr[5]);
}
