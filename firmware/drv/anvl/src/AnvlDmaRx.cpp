// The switch's host receive channel with its contiguous range of receive flows, the user flows
// opened inside that range (free, drop and completion rings; frames above the flow's MTU or
// needing a second buffer select the drop ring, which is never filled, so the engine discards
// them) and the driver's reserved flow, which never gets a buffer. Opens and closes run with
// all interrupts disabled after their argument checks.
#include <string.h>

#include <initializer_list>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlDmaPriv.h"

namespace {

constexpr uint16_t kJumboThreshold = 9000;
constexpr uint8_t kAllThresholds = 7;
constexpr uint32_t kRsvdRingElems = 2;

// One pair of reserved-flow rings per switch type, each ring on its own 128-byte boundary.
struct alignas(ANVL_DMA_DESC_ALIGN) RsvdRingMem {
    uint64_t elems[kRsvdRingElems];
};
RsvdRingMem gRsvdFlowRingMemFQ[ANVL_NUM_TYPES];
RsvdRingMem gRsvdFlowRingMemCQ[ANVL_NUM_TYPES];
bool gRsvdFlowRingsInUse[ANVL_NUM_TYPES];

// The open layer whose receive channel's range starts at `startIdx` and holds `flowIdx`.
AnvlDma_DrvObj* rangeOwner(Fenn_DrvHandle drv, uint32_t startIdx, uint32_t flowIdx)
{
    for (AnvlDma_DrvObj& obj : gAnvlDmaObj) {
        if (!obj.initFlag || !obj.rxChObj.initFlag || obj.hFennDrv != drv) continue;
        if (AnvlDma_getRxChFlowStartIdx(&obj) == startIdx && flowIdx < AnvlDma_getRxFlowCnt(&obj)) return &obj;
    }
    return nullptr;
}

bool checkFlowPrms(const AnvlDma_OpenRxFlowPrms* p)
{
    if (p == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Flow params is NULL!!\n", "AnvlDma_openRxFlow");
        return false;
    }
    if (p->hFennDrv == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN not opened !!\n", "AnvlDma_openRxFlow");
        return false;
    }
    bool ok = AnvlDma_checkMemCallbacks(*p, "AnvlDma_openRxFlow");
    if (p->flowIdx == ANVL_DMA_INVALID_ID || rangeOwner(p->hFennDrv, p->startIdx, p->flowIdx) == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Invalid flow id for ANVL RX flow open !!\n", "AnvlDma_openRxFlow");
        ok = false;
    }
    if (ok && p->fennChPrms.cqRingPrms.useRingMon) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Driver supports Ring monitor only for RX FQ !!\n",
                   "AnvlDma_openRxFlow");
        ok = false;
    }
    return ok;
}

bool ringOpen(const Fenn_RingObj& r)
{
    return r.ringInitDone == FENN_INIT_DONE;
}

// What a user-flow open has taken, released in reverse order on failure.
struct FlowOpenProgress {
    bool attached = false;
    bool proxy = false;
};

void unwindFlowOpen(AnvlDma_RxFlowObj* flow, const FlowOpenProgress& done)
{
    const AnvlDma_OpenRxFlowPrms* p = &flow->rxFlowPrms;
    for (Fenn_RingObj* r : {&flow->fqRingObj, &flow->dropFqRingObj, &flow->cqRingObj})
        if (ringOpen(*r)) Anvl_assert(AnvlDma_freeRxRing(r, p) == FENN_SOK);
    if (done.attached) Anvl_assert(Fenn_flowDetach(&flow->flowFennObj) == FENN_SOK);
    AnvlDma_deInitRxFreeDescQ(flow, p);
    if (done.proxy) Anvl_assert(AnvlDma_freeProxy(flow->hFennProxy) == FENN_SOK);
    AnvlDma_memMgrFreeRxFlowObj(flow);
}

Fenn_FlowPrms userFlowConfig(const AnvlDma_RxFlowObj& flow)
{
    Fenn_FlowPrms f;
    FennFlowPrms_init(&f, FENN_CH_TYPE_RX);
    const uint16_t fq = Fenn_ringGetNum(const_cast<Fenn_RingObj*>(&flow.fqRingObj));
    const uint16_t drop = Fenn_ringGetNum(const_cast<Fenn_RingObj*>(&flow.dropFqRingObj));
    f.einfoPresent = 1;
    f.psInfoPresent = 1;
    f.errorHandling = 0;   // an empty selected ring discards the frame
    f.psLocation = 0;
    f.defaultRxCQ = Fenn_ringGetNum(const_cast<Fenn_RingObj*>(&flow.cqRingObj));
    f.sizeThreshEn = kAllThresholds;
    f.sizeThresh0 = static_cast<uint16_t>(flow.rxFlowPrms.rxFlowMtu);
    f.sizeThresh1 = kJumboThreshold;
    f.sizeThresh2 = kJumboThreshold;
    f.fdq0Sz0Qnum = fq;
    f.fdq0Sz1Qnum = f.fdq0Sz2Qnum = f.fdq0Sz3Qnum = drop;
    f.fdq1Qnum = f.fdq2Qnum = f.fdq3Qnum = drop;
    return f;
}

AnvlDma_RxFlowHandle openRxFlow(const AnvlDma_OpenRxFlowPrms* prms)
{
    AnvlDma_RxFlowObj* flow = AnvlDma_memMgrAllocRxFlowObj();
    if (flow == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Memory allocation for Rx flow object failed !!\n",
                   "AnvlDma_openRxFlow");
        return nullptr;
    }
    memset(flow, 0, sizeof *flow);
    flow->rxFlowPrms = *prms;
    flow->hFennDrv = prms->hFennDrv;
    AnvlDma_dmaDescQInit(&flow->rxReadyDmaDescQ);
    const AnvlDma_OpenRxFlowPrms* p = &flow->rxFlowPrms;
    FlowOpenProgress done;

    Fenn_RingPrms fq = AnvlDma_ringPrms(nullptr, p->numRxPkts, ANVL_DMA_RING_MODE_QUEUE, p->fennChPrms.fqRingPrms.orderId);
    int32_t status = AnvlDma_allocRxRing(p->hFennDrv, &flow->fqRingObj, &fq, p);
    if (status != FENN_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Fq ring allocation failed !!: 0x%x\n", "AnvlDma_openRxFlow",
                   static_cast<unsigned>(status));
    if (status == FENN_SOK) {
        Fenn_RingPrms drop = AnvlDma_ringPrms(nullptr, 1, ANVL_DMA_RING_MODE_RING, 0);
        status = AnvlDma_allocRxRing(p->hFennDrv, &flow->dropFqRingObj, &drop, p);
        if (status != FENN_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Drop Fq ring allocation failed !!: 0x%x\n",
                       "AnvlDma_openRxFlow", static_cast<unsigned>(status));
    }
    if (status == FENN_SOK && p->useProxy) {
        status = AnvlDma_allocProxy(p->hFennDrv, &flow->proxyObj, &flow->fqRingObj);
        done.proxy = status == FENN_SOK;
        if (done.proxy) flow->hFennProxy = &flow->proxyObj;
    }
    if (status == FENN_SOK) {
        Fenn_RingPrms cq = AnvlDma_ringPrms(nullptr, p->numRxPkts, ANVL_DMA_RING_MODE_RING, p->fennChPrms.cqRingPrms.orderId);
        status = AnvlDma_allocRxRing(p->hFennDrv, &flow->cqRingObj, &cq, p);
        if (status != FENN_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Cq ring allocation failed !!: 0x%x\n", "AnvlDma_openRxFlow",
                       static_cast<unsigned>(status));
    }
    if (status == FENN_SOK) {
        status = Fenn_flowAttach(p->hFennDrv, &flow->flowFennObj, p->startIdx + p->flowIdx, 1);
        done.attached = status == FENN_SOK;
        if (status != FENN_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Flow attach failed!!: 0x%x\n", "AnvlDma_openRxFlow",
                       static_cast<unsigned>(status));
    }
    if (status == FENN_SOK) {
        const Fenn_FlowPrms cfg = userFlowConfig(*flow);
        status = Fenn_flowConfig(&flow->flowFennObj, 0, &cfg);
        // The engine takes a frame from the free ring only while its length in whole 32-byte
        // units is at most threshold 0's; longer ones go to the drop ring.
        flow->fqFillBytes = (cfg.sizeThresh0 / 32u + 1u) * 32u;
    }
    if (status == FENN_SOK) {
        AnvlUtils_initQ(&flow->cqIsrQ);
        AnvlDma_initRxFreeDescQ(flow, p, Fenn_ringGetNum(&flow->cqRingObj));
        if (p->notifyCb != nullptr) {
            AnvlDma_fennInfo info;
            AnvlDma_getRxFlowFennInfo(flow, &info);
            status = AnvlDma_registerEvent(&info, &flow->cqRingObj, AnvlDma_rxCqIsr, flow, FENN_EVENT_TYPE_RING);
            flow->evtInitFlag = status == FENN_SOK;
        }
    }
    if (status != FENN_SOK) {
        unwindFlowOpen(flow, done);
        return nullptr;
    }
    flow->initFlag = true;
    return flow;
}

enum : uint32_t {
    kFlowFqReleased = 1u << 0,
    kFlowCqReleased = 1u << 1,
};

int32_t closeRxFlow(AnvlDma_RxFlowObj* flow, AnvlDma_PktInfoQ* fqQ, AnvlDma_PktInfoQ* cqQ)
{
    const AnvlDma_OpenRxFlowPrms* p = &flow->rxFlowPrms;
    int32_t status = FENN_SOK;
    if (flow->evtInitFlag) status += AnvlDma_disableRxEvent(flow);
    if ((flow->closeProgress & kFlowFqReleased) == 0) {
        status += AnvlDma_flushRxFlowRing(flow, &flow->fqRingObj, fqQ);
        if (status != FENN_SOK) return status;
        Anvl_assert(AnvlDma_freeRxRing(&flow->fqRingObj, p) == FENN_SOK);
        status += AnvlDma_freeRxRing(&flow->dropFqRingObj, p);
        flow->closeProgress |= kFlowFqReleased;
        if (status != FENN_SOK) return status;
    }
    if ((flow->closeProgress & kFlowCqReleased) == 0) {
        status += AnvlDma_flushRxFlowRing(flow, &flow->cqRingObj, cqQ);
        if (flow->evtInitFlag) {
            AnvlUtils_appendQ(cqQ, &flow->cqIsrQ);
            AnvlUtils_initQ(&flow->cqIsrQ);
            status += AnvlDma_unregisterEvent(&flow->fennEvtObj);
            flow->evtInitFlag = false;
        }
        if (status != FENN_SOK) return status;
        Anvl_assert(AnvlDma_freeRxRing(&flow->cqRingObj, p) == FENN_SOK);
        flow->closeProgress |= kFlowCqReleased;
    }
    AnvlDma_deInitRxFreeDescQ(flow, p);
    if (flow->hFennProxy != nullptr) Anvl_assert(AnvlDma_freeProxy(flow->hFennProxy) == FENN_SOK);
    status += Fenn_flowDetach(&flow->flowFennObj);
    flow->initFlag = false;
    AnvlDma_memMgrFreeRxFlowObj(flow);
    return status;
}

AnvlDma_RxFlowHandle openRsvdFlow(const AnvlDma_RsvdRxFlowPrms* prms)
{
    if (prms == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] pRxFlowPrms NULL !!\n", "AnvlDma_openRxRsvdFlow");
        return nullptr;
    }
    if (prms->hFennDrv == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] pRxFlowPrms has null FENN handle!!\n",
                   "AnvlDma_openRxRsvdFlow");
        return nullptr;
    }
    AnvlDma_DrvObj* owner = rangeOwner(prms->hFennDrv, prms->startIdx, prms->flowIdx);
    if (owner == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Invalid flow id for ANVL RX flow open !!\n",
                   "AnvlDma_openRxRsvdFlow");
        return nullptr;
    }
    if (gRsvdFlowRingsInUse[owner->anvlType]) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] reserved flow already open !!\n", "AnvlDma_openRxRsvdFlow");
        return nullptr;
    }
    AnvlDma_RxFlowObj* flow = AnvlDma_memMgrAllocRxFlowObj();
    if (flow == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] Rx flow Memory alloc object failed !!\n",
                   "AnvlDma_openRxRsvdFlow");
        return nullptr;
    }
    memset(flow, 0, sizeof *flow);
    flow->hFennDrv = prms->hFennDrv;
    flow->rxFlowPrms.hFennDrv = prms->hFennDrv;
    flow->rxFlowPrms.startIdx = prms->startIdx;
    flow->rxFlowPrms.flowIdx = prms->flowIdx;
    flow->rsvdType = owner->anvlType;
    const uint32_t t = owner->anvlType;

    Fenn_RingPrms fq = AnvlDma_ringPrms(gRsvdFlowRingMemFQ[t].elems, kRsvdRingElems, ANVL_DMA_RING_MODE_QUEUE, 0);
    int32_t status = AnvlDma_allocRxRing(prms->hFennDrv, &flow->fqRingObj, &fq, nullptr);
    if (status != FENN_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] Fq ring allocation failed !!: %d\n",
                   "AnvlDma_openRxRsvdFlow", static_cast<int>(status));
    if (status == FENN_SOK) {
        Fenn_RingPrms cq = AnvlDma_ringPrms(gRsvdFlowRingMemCQ[t].elems, kRsvdRingElems, ANVL_DMA_RING_MODE_QUEUE, 0);
        status = AnvlDma_allocRxRing(prms->hFennDrv, &flow->cqRingObj, &cq, nullptr);
        if (status != FENN_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] Cq ring allocation failed !!: %d\n",
                       "AnvlDma_openRxRsvdFlow", static_cast<int>(status));
    }
    bool attached = false;
    if (status == FENN_SOK) {
        status = Fenn_flowAttach(prms->hFennDrv, &flow->flowFennObj, prms->startIdx + prms->flowIdx, 1);
        attached = status == FENN_SOK;
        if (!attached)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] Flow attach failed!!: %d\n", "AnvlDma_openRxRsvdFlow",
                       static_cast<int>(status));
    }
    if (status == FENN_SOK) {
        Fenn_FlowPrms f;
        FennFlowPrms_init(&f, FENN_CH_TYPE_RX);
        const uint16_t fqNum = Fenn_ringGetNum(&flow->fqRingObj);
        f.psInfoPresent = 1;
        f.errorHandling = 0;
        f.defaultRxCQ = Fenn_ringGetNum(&flow->cqRingObj);
        f.fdq0Sz0Qnum = f.fdq0Sz1Qnum = f.fdq0Sz2Qnum = f.fdq0Sz3Qnum = fqNum;
        f.fdq1Qnum = f.fdq2Qnum = f.fdq3Qnum = fqNum;
        status = Fenn_flowConfig(&flow->flowFennObj, 0, &f);
    }
    if (status != FENN_SOK) {
        for (Fenn_RingObj* r : {&flow->fqRingObj, &flow->cqRingObj})
            if (ringOpen(*r)) Anvl_assert(Fenn_ringFree(r) == FENN_SOK);
        if (attached) (void)Fenn_flowDetach(&flow->flowFennObj);
        AnvlDma_memMgrFreeRxFlowObj(flow);
        return nullptr;
    }
    gRsvdFlowRingsInUse[t] = true;
    flow->initFlag = true;
    return flow;
}

}  // namespace

int32_t AnvlDma_openRxCh(AnvlDma_Handle h, const AnvlDma_RxChInitPrms* prms, uint32_t numFlows)
{
    if (h == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] ANVL DMA handle is NULL !!\n", __func__);
        return ANVL_EFAIL;
    }
    if (!h->initFlag) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] ANVL DMA driver not initialized !!\n", __func__);
        return ANVL_EFAIL;
    }
    const uint32_t available = AnvlSoc_getConfig(static_cast<Anvl_Type>(h->anvlType))->rxFlowCount;
    if (available < numFlows) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Invalid Rx channel flow count Requested = %d, SOC Available = %d !! \n",
                   __func__, static_cast<int>(numFlows), static_cast<int>(available));
        return ANVL_EFAIL;
    }
    AnvlDma_IntrOff off;
    AnvlDma_RxChObj* rx = &h->rxChObj;
    rx->tdCqRingMem = AnvlDma_memMgrAllocTdCqRingMemObj();
    if (rx->tdCqRingMem == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Teardown CQ ring memory allocation for Rx channel failed\n",
                   __func__);
        return ANVL_EFAIL;
    }
    Fenn_ChPrms chPrms;
    FennChPrms_init(&chPrms, FENN_CH_TYPE_RX);
    chPrms.peerChNum = AnvlDma_getRxChPeerThreadId(static_cast<Anvl_Type>(h->anvlType));
    chPrms.chNum = FENN_DMA_CH_ANY;
    chPrms.tdCqRingPrms = AnvlDma_ringPrms(rx->tdCqRingMem, 1, ANVL_DMA_RING_MODE_RING, 0);
    int32_t status = Fenn_chOpen(h->hFennDrv, &rx->fennChObj, FENN_CH_TYPE_RX, &chPrms);
    bool opened = status == FENN_SOK;
    bool flowsTaken = false;
    if (!opened)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN RX Channel open failed: 0x%x\n", __func__,
                   static_cast<unsigned>(status));
    if (status == FENN_SOK) {
        status = Fenn_flowAlloc(h->hFennDrv, &rx->flowFennObj, numFlows);
        flowsTaken = status == FENN_SOK;
        if (!flowsTaken)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN flow alloc failed!!: 0x%x\n", __func__,
                       static_cast<unsigned>(status));
        else if (Fenn_flowGetCount(&rx->flowFennObj) != numFlows) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Allocated flow Count doesn't match num requested!!\n",
                       __func__);
            status = ANVL_EFAIL;
        }
    }
    if (status == FENN_SOK) {
        Fenn_ChRxPrms rxPrms;
        FennChRxPrms_init(&rxPrms, FENN_CH_TYPE_RX);
        rxPrms.dmaPriority = prms->dmaPriority;
        rxPrms.flowIdFwRangeStart = static_cast<uint16_t>(Fenn_flowGetNum(&rx->flowFennObj));
        rxPrms.flowIdFwRangeCnt = static_cast<uint16_t>(Fenn_flowGetCount(&rx->flowFennObj));
        rxPrms.configDefaultFlow = 0;
        status = Fenn_chConfigRx(&rx->fennChObj, &rxPrms);
        if (status != FENN_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN RX channel enable failed, closing channel !!\n",
                       __func__);
    }
    if (status == FENN_SOK) status = Fenn_chEnable(&rx->fennChObj);
    if (status == FENN_SOK) {
        rx->tdCqRing = Fenn_chGetTdCqRingHandle(&rx->fennChObj);
        if (rx->tdCqRing == nullptr) status = ANVL_EFAIL;
    }
    if (status != FENN_SOK) {
        if (flowsTaken) (void)Fenn_flowFree(&rx->flowFennObj);
        if (opened) (void)Fenn_chClose(&rx->fennChObj);
        AnvlDma_memMgrFreeTdCqRingMemObj(rx->tdCqRingMem);
        rx->tdCqRingMem = nullptr;
        return ANVL_EFAIL;
    }
    rx->initFlag = true;
    rx->tdRequested = false;
    rx->anvlType = h->anvlType;
    rx->rxChInitPrms = *prms;
    return ANVL_SOK;
}

int32_t AnvlDma_closeRxCh(AnvlDma_Handle h)
{
    if (h == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] DMA handle is NULL !!\n", __func__);
        return ANVL_EBADARGS;
    }
    if (!h->initFlag) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] DMA not initialized!!\n", __func__);
        return ANVL_EBADARGS;
    }
    AnvlDma_RxChObj* rx = &h->rxChObj;
    if (!rx->initFlag) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] ANVL RX Channel not initialized!!\n", __func__);
        return ANVL_EFAIL;
    }
    AnvlDma_IntrOff off;
    int32_t status = FENN_SOK;
    // A close that failed at the teardown has asked for it already: a retry releases the rest.
    if (!rx->tdRequested) {
        status = Fenn_chDisable(&rx->fennChObj, ANVL_DMA_DISABLE_TIMEOUT);
        if (status != FENN_SOK) return status;
        rx->tdRequested = true;
        if (AnvlDma_takeTeardownResponse(&rx->fennChObj, &rx->tdCqRingMem) != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] RX channel TearDown failed!!\n", __func__);
            status = ANVL_EFAIL;
        }
    } else if (rx->tdCqRingMem != nullptr) {
        // The message the first close missed may have come since.
        (void)AnvlDma_takeTeardownResponse(&rx->fennChObj, &rx->tdCqRingMem);
    }
    if (status == FENN_SOK) {
        status += Fenn_flowFree(&rx->flowFennObj);
        status += Fenn_chClose(&rx->fennChObj);
        AnvlDma_withholdTdCqRingMem(&rx->tdCqRingMem);
        // Closed: a second close finds nothing to release.
        rx->initFlag = false;
    }
    return status;
}

AnvlDma_RxFlowHandle AnvlDma_openRxFlow(const AnvlDma_OpenRxFlowPrms* prms)
{
    AnvlDma_IntrOff off;
    if (!checkFlowPrms(prms)) return nullptr;
    return openRxFlow(prms);
}

int32_t AnvlDma_closeRxFlow(AnvlDma_RxFlowHandle h, AnvlDma_PktInfoQ* fqPktInfoQ, AnvlDma_PktInfoQ* cqPktInfoQ)
{
    if (h == nullptr || fqPktInfoQ == nullptr || cqPktInfoQ == nullptr) return ANVL_EBADARGS;
    if (!h->initFlag) return ANVL_EFAIL;
    AnvlUtils_initQ(fqPktInfoQ);
    AnvlUtils_initQ(cqPktInfoQ);
    AnvlDma_IntrOff off;
    return closeRxFlow(h, fqPktInfoQ, cqPktInfoQ);
}

AnvlDma_RxFlowHandle AnvlDma_openRxRsvdFlow(const AnvlDma_RsvdRxFlowPrms* prms)
{
    AnvlDma_IntrOff off;
    return openRsvdFlow(prms);
}

int32_t AnvlDma_closeRxRsvdFlow(AnvlDma_RxFlowHandle h)
{
    if (h == nullptr) return ANVL_EBADARGS;
    AnvlDma_IntrOff off;
    Anvl_assert(h->evtInitFlag == false);
    Anvl_assert(Fenn_ringFree(&h->fqRingObj) == FENN_SOK);
    Anvl_assert(Fenn_ringFree(&h->cqRingObj) == FENN_SOK);
    const int32_t status = Fenn_flowDetach(&h->flowFennObj);
    Anvl_assert(status == FENN_SOK);
    h->initFlag = false;
    gRsvdFlowRingsInUse[h->rsvdType] = false;
    AnvlDma_memMgrFreeRxFlowObj(h);
    return status;
}

int32_t AnvlDma_allocRxRing(Fenn_DrvHandle drv, Fenn_RingHandle ring, Fenn_RingPrms* ringPrms,
                            const AnvlDma_OpenRxFlowPrms* prms)
{
    bool fromCallback = false;
    if (ringPrms->ringMem == nullptr) {
        if (prms == nullptr) return ANVL_EBADARGS;
        Anvl_assert(prms->ringMemAllocFxn != nullptr && prms->ringMemFreeFxn != nullptr);
        void* mem = prms->ringMemAllocFxn(prms->hCbArg, ringPrms->elemCnt, ANVL_DMA_DESC_ALIGN);
        if (mem == nullptr) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] RX ring memory allocation failed !!\n", __func__);
            return ANVL_EALLOC;
        }
        if ((reinterpret_cast<uintptr_t>(mem) & (ANVL_DMA_DESC_ALIGN - 1)) != 0) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] RX ring memory not aligned !!\n", __func__);
            prms->ringMemFreeFxn(prms->hCbArg, mem, ringPrms->elemCnt);
            return ANVL_EALLOC;
        }
        ringPrms->ringMem = mem;
        fromCallback = true;
    }
    const uint32_t bytes = ringPrms->elemCnt * ANVL_DMA_RING_ELEM_BYTES;
    memset(ringPrms->ringMem, 0, bytes);
    AnvlOsal_cacheWbInv(ringPrms->ringMem, static_cast<int32_t>(bytes));
    const int32_t status = Fenn_ringAlloc(drv, ring, FENN_RING_ANY, ringPrms);
    if (status != FENN_SOK && fromCallback) prms->ringMemFreeFxn(prms->hCbArg, ringPrms->ringMem, ringPrms->elemCnt);
    return status;
}

void AnvlDma_initRxFreeDescQ(AnvlDma_RxFlowObj* flow, const AnvlDma_OpenRxFlowPrms* prms, uint32_t cqRingNum)
{
    AnvlDma_fillDescQ(*prms, prms->numRxPkts, cqRingNum & 0xFFFFu, &flow->rxReadyDmaDescQ, __func__,
                      "%s: [ANVL DMA Error] Rx DMA descriptor memory allocation failed !!\n");
}
