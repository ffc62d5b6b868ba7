// Switch transmit channels: a packet DMA transmit channel paired with one of the switch's
// transmit stream threads, its submission, completion and teardown rings, its free list of
// descriptors, an optional proxy for the submission ring and an optional completion event.
// Open and close run with all interrupts disabled from start to end; a failed open gives back
// everything it took, in reverse order, through one helper.
#include <string.h>

#include "drv/anvl/src/AnvlDmaPriv.h"

namespace {


// What an open has taken so far, released in reverse order on failure.
struct TxOpenProgress {
    void* cqMem = nullptr;
    void* fqMem = nullptr;
    bool proxy = false;
    bool opened = false;
    bool enabled = false;
};

bool checkTxPrms(const AnvlDma_OpenTxChPrms* p)
{
    if (p == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] TX channel params can't be NULL !!\n", "AnvlDma_openTxCh");
        return false;
    }
    if (p->hFennDrv == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN not opened !!\n", "AnvlDma_openTxCh");
        return false;
    }
    bool ok = AnvlDma_checkMemCallbacks(*p, "AnvlDma_openTxCh");
    if (p->chNum == ANVL_DMA_INVALID_ID) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Invalid channel number for ANVL TX channel open !!: %d\n",
                   "AnvlDma_openTxCh", static_cast<int>(p->chNum));
        ok = false;
    }
    if (ok && (p->fennChPrms.fqRingPrms.useRingMon || p->fennChPrms.cqRingPrms.useRingMon)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Driver supports Ring monitor only for RX FQ !!\n",
                   "AnvlDma_openTxCh");
        ok = false;
    }
    return ok;
}

// Ring memory from the application: 128-byte aligned, cleared and written back.
void* allocTxRingMem(const AnvlDma_OpenTxChPrms& p, const char* notAligned, const char* failed)
{
    void* mem = p.ringMemAllocFxn(p.hCbArg, p.numTxPkts, ANVL_DMA_DESC_ALIGN);
    if (mem == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, failed, "AnvlDma_openTxCh");
        return nullptr;
    }
    if (!AnvlDma_isAligned(mem)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, notAligned, "AnvlDma_openTxCh");
        p.ringMemFreeFxn(p.hCbArg, mem, p.numTxPkts);
        return nullptr;
    }
    const uint32_t bytes = p.numTxPkts * ANVL_DMA_RING_ELEM_BYTES;
    memset(mem, 0, bytes);
    AnvlOsal_cacheWbInv(mem, static_cast<int32_t>(bytes));
    return mem;
}

void unwindTxOpen(AnvlDma_TxChObj* ch, const TxOpenProgress& done)
{
    const AnvlDma_OpenTxChPrms& p = ch->txChPrms;
    if (done.cqMem != nullptr) p.ringMemFreeFxn(p.hCbArg, done.cqMem, p.numTxPkts);
    if (done.fqMem != nullptr) p.ringMemFreeFxn(p.hCbArg, done.fqMem, p.numTxPkts);
    if (done.proxy) Anvl_assert(AnvlDma_freeProxy(ch->hFennProxy) == FENN_SOK);
    if (done.enabled) Anvl_assert(Fenn_chDisable(&ch->fennChObj, ANVL_DMA_DISABLE_TIMEOUT) == FENN_SOK);
    if (done.opened) Anvl_assert(Fenn_chClose(&ch->fennChObj) == FENN_SOK);
    AnvlDma_deInitTxFreeDescQ(&p, &ch->txFreeDmaDescQ);
    if (ch->tdCqRingMem != nullptr) AnvlDma_memMgrFreeTdCqRingMemObj(ch->tdCqRingMem);
    AnvlDma_memMgrFreeTxChObj(ch);
}

AnvlDma_TxChHandle openTxCh(const AnvlDma_OpenTxChPrms* prms)
{
    if (!checkTxPrms(prms)) return nullptr;
    AnvlDma_TxChObj* ch = AnvlDma_memMgrAllocTxChObj();
    if (ch == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Memory allocation for TX channel object failed !!\n",
                   "AnvlDma_openTxCh");
        return nullptr;
    }
    memset(ch, 0, sizeof *ch);
    ch->txChPrms = *prms;
    ch->hFennDrv = prms->hFennDrv;
    AnvlDma_dmaDescQInit(&ch->txFreeDmaDescQ);
    const AnvlDma_OpenTxChPrms& p = ch->txChPrms;
    TxOpenProgress done;

    done.cqMem = allocTxRingMem(p, "%s: [ANVL DMA] TX cq ring memory not aligned!!\n",
                                "%s: [ANVL DMA] TX cq ring memory allocation failed !!\n");
    if (done.cqMem != nullptr)
        done.fqMem = allocTxRingMem(p, "%s: [ANVL DMA] TX fq ring memory not aligned!!\n",
                                    "%s: [ANVL DMA] TX fq ring memory allocation failed !!\n");
    if (done.fqMem != nullptr) {
        ch->tdCqRingMem = AnvlDma_memMgrAllocTdCqRingMemObj();
        if (ch->tdCqRingMem == nullptr)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] Teardown CQ ring memory allocation for Tx channel failed\n",
                       "AnvlDma_openTxCh");
    }
    if (ch->tdCqRingMem == nullptr) {
        unwindTxOpen(ch, done);
        return nullptr;
    }

    Fenn_ChPrms chPrms;
    FennChPrms_init(&chPrms, FENN_CH_TYPE_TX);
    chPrms.peerChNum = p.chNum;
    chPrms.cqRingPrms = AnvlDma_ringPrms(done.cqMem, p.numTxPkts, ANVL_DMA_RING_MODE_RING, p.fennChPrms.cqRingPrms.orderId);
    chPrms.fqRingPrms = AnvlDma_ringPrms(done.fqMem, p.numTxPkts, ANVL_DMA_RING_MODE_QUEUE, p.fennChPrms.fqRingPrms.orderId);
    chPrms.tdCqRingPrms = AnvlDma_ringPrms(ch->tdCqRingMem, 1, ANVL_DMA_RING_MODE_RING, 0);
    chPrms.chNum = FENN_DMA_CH_ANY;
    int32_t status = Fenn_chOpen(p.hFennDrv, &ch->fennChObj, FENN_CH_TYPE_TX, &chPrms);
    if (status != FENN_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN Tx channel failed !!: 0x%x\n", "AnvlDma_openTxCh",
                   static_cast<unsigned>(status));
        unwindTxOpen(ch, done);
        return nullptr;
    }
    done.opened = true;

    Fenn_ChTxPrms txPrms;
    FennChTxPrms_init(&txPrms, FENN_CH_TYPE_TX);
    txPrms.pauseOnError = 0;
    txPrms.filterEinfo = 0;
    txPrms.filterPsWords = 0;
    txPrms.dmaPriority = p.fennTxChPrms.dmaPriority;
    status = Fenn_chConfigTx(&ch->fennChObj, &txPrms);
    if (status != FENN_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] FENN Tx channel config failed !!: 0x%x\n", "AnvlDma_openTxCh",
                   static_cast<unsigned>(status));
        unwindTxOpen(ch, done);
        return nullptr;
    }
    AnvlUtils_initQ(&ch->cqIsrQ);

    ch->fqRing = Fenn_chGetFqRingHandle(&ch->fennChObj);
    Anvl_assert(ch->fqRing != nullptr);
    if (p.useProxy) {
        if (AnvlDma_allocProxy(p.hFennDrv, &ch->proxyObj, ch->fqRing) != FENN_SOK) {
            unwindTxOpen(ch, done);
            return nullptr;
        }
        ch->hFennProxy = &ch->proxyObj;
        done.proxy = true;
    }
    ch->cqRing = Fenn_chGetCqRingHandle(&ch->fennChObj);
    Anvl_assert(ch->cqRing != nullptr);
    AnvlDma_initTxFreeDescQ(&p, Fenn_ringGetNum(ch->cqRing), &ch->txFreeDmaDescQ);
    status = Fenn_chEnable(&ch->fennChObj);
    done.enabled = status == FENN_SOK;
    if (status == FENN_SOK && p.notifyCb != nullptr) {
        AnvlDma_fennInfo info;
        AnvlDma_getTxChFennInfo(ch, &info);
        status = AnvlDma_registerEvent(&info, ch->cqRing, AnvlDma_txCqIsr, ch, FENN_EVENT_TYPE_RING);
        ch->evtInitFlag = status == FENN_SOK;
    } else if (status == FENN_SOK) {
        ANVL_TRACE(ANVL_TRACE_WARN, "%s: [ANVL DMA] TX CH event callback null, not registering the event !!\n",
                   "AnvlDma_openTxCh");
    }
    ch->tdCqRing = Fenn_chGetTdCqRingHandle(&ch->fennChObj);
    if (status != FENN_SOK || ch->tdCqRing == nullptr) {
        if (ch->evtInitFlag) (void)AnvlDma_unregisterEvent(&ch->fennEvtObj);
        unwindTxOpen(ch, done);
        return nullptr;
    }
    ch->initFlag = true;
    return ch;
}

// Close steps that release something record it, so a close retried after an early return
// releases each resource once.
enum : uint32_t {
    kTxTeardownDone = 1u << 0,
    kTxFqReleased = 1u << 1,
    kTxCqReleased = 1u << 2,
    kTxTeardownAsked = 1u << 3,
};

// The teardown and its message. A teardown that did not finish in time may finish after the
// close has given up; the channel is then disabled and a second teardown request would be
// refused, so a retry first looks for the teardown's message.
int32_t tearDownTxCh(AnvlDma_TxChObj* ch)
{
    if ((ch->closeProgress & kTxTeardownAsked) != 0) {
        const int32_t status = AnvlDma_takeTeardownResponse(&ch->fennChObj, &ch->tdCqRingMem);
        if (ch->tdCqRingMem == nullptr) {   // the message came: the teardown has finished
            ch->closeProgress |= kTxTeardownDone;
            return status;
        }
    }
    ch->closeProgress |= kTxTeardownAsked;
    const int32_t status = Fenn_chDisable(&ch->fennChObj, ANVL_DMA_DISABLE_TIMEOUT);
    if (status != FENN_SOK) return status;
    ch->closeProgress |= kTxTeardownDone;
    return AnvlDma_takeTeardownResponse(&ch->fennChObj, &ch->tdCqRingMem);
}

int32_t closeTxCh(AnvlDma_TxChObj* ch, AnvlDma_PktInfoQ* fqQ, AnvlDma_PktInfoQ* cqQ)
{
    const AnvlDma_OpenTxChPrms& p = ch->txChPrms;
    int32_t status = FENN_SOK;
    if ((ch->closeProgress & kTxTeardownDone) == 0) {
        status = tearDownTxCh(ch);
        if (status != FENN_SOK) return status;
    } else if (ch->tdCqRingMem != nullptr) {
        // A retry: the message the first close missed may have come since.
        (void)AnvlDma_takeTeardownResponse(&ch->fennChObj, &ch->tdCqRingMem);
    }
    if ((ch->closeProgress & kTxFqReleased) == 0) {
        if (ch->evtInitFlag) status += AnvlDma_disableTxEvent(ch);
        void* fqMem = Fenn_ringGetMemPtr(ch->fqRing);
        status += AnvlDma_flushTxChRing(ch, ch->fqRing, fqQ);
        p.ringMemFreeFxn(p.hCbArg, fqMem, p.numTxPkts);
        ch->closeProgress |= kTxFqReleased;
        if (status != FENN_SOK) return status;
    }
    if ((ch->closeProgress & kTxCqReleased) == 0) {
        void* cqMem = Fenn_ringGetMemPtr(ch->cqRing);
        status += AnvlDma_flushTxChRing(ch, ch->cqRing, cqQ);
        if (ch->evtInitFlag) {
            AnvlUtils_appendQ(cqQ, &ch->cqIsrQ);
            AnvlUtils_initQ(&ch->cqIsrQ);
            status += AnvlDma_unregisterEvent(&ch->fennEvtObj);
            ch->evtInitFlag = false;
        }
        p.ringMemFreeFxn(p.hCbArg, cqMem, p.numTxPkts);
        ch->closeProgress |= kTxCqReleased;
        if (status != FENN_SOK) return status;
    }
    AnvlDma_deInitTxFreeDescQ(&p, &ch->txFreeDmaDescQ);
    if (p.useProxy) Anvl_assert(AnvlDma_freeProxy(ch->hFennProxy) == FENN_SOK);
    status = Fenn_chClose(&ch->fennChObj);
    AnvlDma_withholdTdCqRingMem(&ch->tdCqRingMem);
    ch->initFlag = false;
    AnvlDma_memMgrFreeTxChObj(ch);
    return status;
}

}  // namespace

AnvlDma_TxChHandle AnvlDma_openTxCh(const AnvlDma_OpenTxChPrms* prms)
{
    AnvlDma_IntrOff off;
    return openTxCh(prms);
}

int32_t AnvlDma_closeTxCh(AnvlDma_TxChHandle h, AnvlDma_PktInfoQ* fqPktInfoQ, AnvlDma_PktInfoQ* cqPktInfoQ)
{
    if (h == nullptr || fqPktInfoQ == nullptr || cqPktInfoQ == nullptr) return ANVL_EBADARGS;
    if (!h->initFlag) return ANVL_EFAIL;
    AnvlUtils_initQ(fqPktInfoQ);
    AnvlUtils_initQ(cqPktInfoQ);
    AnvlDma_IntrOff off;
    return closeTxCh(h, fqPktInfoQ, cqPktInfoQ);
}

void AnvlDma_initTxFreeDescQ(const AnvlDma_OpenTxChPrms* prms, uint32_t cqRingNum, AnvlDma_DmaDescQ* q)
{
    AnvlDma_fillDescQ(*prms, prms->numTxPkts, cqRingNum, q, __func__,
                      "%s: [ANVL DMA Error] Tx DMA descriptor memory allocation failed !!\n");
}

int32_t AnvlDma_registerEvent(const AnvlDma_fennInfo* info, Fenn_RingHandle ring, Fenn_EventCallback cb, void* cbArg,
                              uint32_t eventType)
{
    Fenn_EventPrms prms;
    FennEventPrms_init(&prms);
    prms.eventType = eventType;
    prms.eventMode = FENN_EVENT_MODE_SHARED;
    prms.masterEventHandle = nullptr;
    prms.eventCb = cb;
    prms.appData = cbArg;
    switch (eventType) {
    case FENN_EVENT_TYPE_DMA_COMPLETION:
        prms.chHandle = info->hFennCh;
        break;
    case FENN_EVENT_TYPE_RING:
        Anvl_assert(ring != nullptr);
        prms.ringHandle = ring;
        break;
    case FENN_EVENT_TYPE_RING_MON:
        Anvl_assert(ring != nullptr && info->hFennRingMon != nullptr);
        prms.ringHandle = ring;
        prms.monHandle = info->hFennRingMon;
        break;
    default:
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] Event registration failed allocation failed !!\n", __func__);
        Anvl_assertFalse("invalid event type");
        return ANVL_EINVALIDPARAMS;
    }
    return Fenn_eventRegister(info->hFennDrv, info->hFennEvt, &prms);
}
