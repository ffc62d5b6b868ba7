// The per-frame path of the switch packet DMA layer: packet-info records bound to host packet
// descriptors and pushed on rings, completed descriptors popped back, the completion handlers,
// the flushes of rings at close, and completion-event enable and disable.
//
// No allocation, O(1) queue operations, one ring push or pop per frame. Submit and retrieve
// run in task context; the handlers in interrupt context never assert: a ring they cannot
// drain is counted and left for the next retrieve.
#include <string.h>

#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "oku/src/ip/lobbe/OkuLobbe.h"

AnvlDma_Stats gAnvlDmaStats;

namespace {

constexpr uint32_t kDescHwBytes = sizeof(AnvlDma_AnvlHpdDesc);

uintptr_t toAddr(uint64_t v)
{
    return static_cast<uintptr_t>(v);
}

void setPktState(AnvlDma_PktInfo* pkt, uint32_t expected, uint32_t next)
{
    AnvlUtils_checkPktState(&pkt->pktState, ANVL_PKTSTATE_MODULE_DRIVER, expected, next);
}

// Room for one more element pushed through a proxy thread: a queue-mode ring's cached count
// (shared with the driver's own pushes) spares the hardware read until it says full; for a
// ring-mode ring, whose count is the position of direct pushes, the hardware is asked.
bool proxyPushHasRoom(Fenn_RingHandle ring)
{
    Fenn_DrvHandle drv = ring->drvHandle;
    if (ring->cfg.mode != OKU_LOBBE_RING_MODE_RING) return fenn_ring::queueHasRoom(drv, ring);
    return OKU_lobbeGetRingHwOcc(&drv->raRegs, ring->ringNum) < ring->cfg.elCnt;
}

// Packets left in the to-hardware queue go behind whatever the leftover queue already holds.
void keepLeftovers(AnvlDma_PktInfoQ* toHw, AnvlDma_PktInfoQ* leftover)
{
    if (AnvlUtils_getQCount(toHw) == 0) return;
    AnvlUtils_appendQ(leftover, toHw);
    AnvlUtils_initQ(toHw);
}

constexpr auto kDescLink = &AnvlDma_DmaDesc::pNextDesc;

// Appends a descriptor to a list, without the lock.
void linkDesc(AnvlDma_DmaDescQ* q, AnvlDma_DmaDesc* desc)
{
    anvl_queue::linkTail<kDescLink>(q, desc);
}

// Takes the first descriptor of a list, without the lock.
AnvlDma_DmaDesc* unlinkDesc(AnvlDma_DmaDescQ* q)
{
    return anvl_queue::unlinkHead<kDescLink>(q);
}

// The queue's head packet and a free descriptor for it, taken in one locked step; without a
// descriptor the packet stays at the head and nullptr comes back.
AnvlDma_PktInfo* takeWithDesc(AnvlDma_PktInfoQ* q, AnvlDma_DmaDescQ* descQ, AnvlDma_DmaDesc** desc)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    node_t* n = AnvlUtils_deQUnlocked(q);
    *desc = n != nullptr ? unlinkDesc(descQ) : nullptr;
    if (n != nullptr && *desc == nullptr) {
        AnvlUtils_enQHeadUnlocked(q, n);
        n = nullptr;
    }
    AnvlOsal_restoreAllIntr(cookie);
    return reinterpret_cast<AnvlDma_PktInfo*>(n);
}

// A completed descriptor's packet, handed up into `out` with its length (and a receive
// checksum word), or into `dropQ` when longer than the buffer it was given (counted); true when
// handed up.
bool takeCompleted(AnvlDma_DmaDesc* desc, AnvlDma_Dir dir, AnvlDma_PktInfoQ* out, AnvlDma_PktInfoQ* dropQ)
{
    AnvlDma_PktInfo* pkt = desc->pAppPktInfo;
    const OKU_FennpVosk5HMPD& h = desc->hpdDesc.hostDesc;
    const uint32_t length = OKU_fieldGet(h.bufInfo1, ANVLDMA_HPD_PKT_LEN);
    setPktState(pkt, ANVL_PKTSTATE_DMA_WITH_HW, ANVL_PKTSTATE_DMA_NOT_WITH_HW);
    desc->pAppPktInfo = nullptr;
    if (dir == ANVL_DMA_DIR_RX && length > pkt->orgBufLen) {
        gAnvlDmaStats.rxOverlongDrops++;
        AnvlUtils_enQUnlocked(dropQ, &pkt->node);
        return false;
    }
    pkt->userBufLen = length;
    if (dir == ANVL_DMA_DIR_RX) pkt->chkSumInfo = desc->hpdDesc.psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD];
    AnvlUtils_enQUnlocked(out, &pkt->node);
    return true;
}

// A popped element's descriptor, made ready for the driver: its words invalidated and its
// buffer addresses translated back.
[[gnu::always_inline]] inline AnvlDma_DmaDesc* descOfElement(uint64_t phys)
{
    auto* d = static_cast<AnvlDma_DmaDesc*>(AnvlUtils_phyToVirtFxn(phys, nullptr));
    AnvlOsal_cacheInv(d, kDescHwBytes);
    OKU_FennpVosk5HMPD& h = d->hpdDesc.hostDesc;
    h.bufPtr = reinterpret_cast<uintptr_t>(AnvlUtils_phyToVirtFxn(h.bufPtr, nullptr));
    h.orgBufPtr = reinterpret_cast<uintptr_t>(AnvlUtils_phyToVirtFxn(h.orgBufPtr, nullptr));
    return d;
}

// Drains a completion ring: each popped descriptor's packet joins `q` (receive completions
// longer than the buffer they were given go to `dropQ` instead, counted; the caller offers them
// to the flow again) and the descriptor the free list `descQ`, inside the ring layer's
// interrupts-off step for its pop, so a handler that drains between two pops appends its
// packets after the ones popped before it and before the ones after. `last()` runs inside the
// final step. `handedUp` counts the packets that joined `q`.
template <class Last>
[[gnu::always_inline]] inline int32_t drain(Fenn_RingHandle ring, AnvlDma_PktInfoQ* q, AnvlDma_DmaDescQ* descQ,
                                            AnvlDma_Dir dir, AnvlDma_PktInfoQ* dropQ, uint32_t* handedUp, Last last)
{
    if (ring == nullptr) return ANVL_EFAIL;
    return fenn_ring::drainRaw(
        ring,
        [&](uint64_t phys) {
            AnvlDma_DmaDesc* desc = descOfElement(phys);
            *handedUp += takeCompleted(desc, dir, q, dropQ) ? 1 : 0;
            linkDesc(descQ, desc);
        },
        last);
}

// A completion handler's drain, onto the handler's collected queue.
int32_t drainCollected(Fenn_RingHandle ring, AnvlDma_PktInfoQ* collectQ, AnvlDma_DmaDescQ* descQ, AnvlDma_Dir dir,
                       AnvlDma_PktInfoQ* dropQ, uint32_t* handedUp)
{
    return drain(ring, collectQ, descQ, dir, dropQ, handedUp, [] {});
}

// A task's drain, cut into by the handler: what it pops joins the handler's collected queue
// `shared`, and the final step also takes the whole of `shared` into `out`; what a failed check
// leaves there the caller takes.
int32_t drainShared(Fenn_RingHandle ring, AnvlDma_PktInfoQ* shared, AnvlDma_PktInfoQ* out, AnvlDma_DmaDescQ* descQ,
                    AnvlDma_Dir dir, AnvlDma_PktInfoQ* dropQ)
{
    uint32_t handedUp = 0;
    return drain(ring, shared, descQ, dir, dropQ, &handedUp, [&] {
        if (AnvlUtils_getQCount(shared) == 0) return;
        AnvlUtils_appendQUnlocked(out, shared);
        AnvlUtils_initQ(shared);
    });
}

// The push of AnvlDma_ringEnqueue. With `oneBuffer` the descriptor's buffer and original buffer
// are the same address (as submit binds them), translated once.
int32_t enqueue(Fenn_RingHandle ring, AnvlDma_DmaDesc* desc, uint32_t size, bool disableCacheOpsFlag, AnvlDma_Dir dir,
                Fenn_ProxyHandle proxy, bool oneBuffer)
{
    if (ring == nullptr || desc == nullptr) return ANVL_EFAIL;
    OKU_FennpVosk5HMPD& h = desc->hpdDesc.hostDesc;
    const void* buf = reinterpret_cast<const void*>(toAddr(h.bufPtr));
    h.bufPtr = AnvlUtils_virtToPhyFxn(buf, nullptr);
    h.orgBufPtr = oneBuffer ? h.bufPtr : AnvlUtils_virtToPhyFxn(reinterpret_cast<const void*>(toAddr(h.orgBufPtr)), nullptr);
    const uint64_t descPhys = AnvlUtils_virtToPhyFxn(desc, nullptr);
    if (!disableCacheOpsFlag) {
        if (dir == ANVL_DMA_DIR_RX)
            AnvlOsal_cacheInv(buf, static_cast<int32_t>(size));
        else
            AnvlOsal_cacheWbInv(buf, static_cast<int32_t>(size));
    }
    AnvlOsal_cacheWbInv(desc, kDescHwBytes);
    if (proxy == nullptr) return Fenn_ringQueueRaw(ring, descPhys);
    // The occupancy check and the two-word push must not be split.
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    int32_t status = ANVL_EFAIL;
    if (proxyPushHasRoom(ring)) {
        fenn_ring::proxyPush64(proxy->proxyAddr, descPhys);
        if (ring->cfg.mode != OKU_LOBBE_RING_MODE_RING) ring->cfg.occ++;
        status = ANVL_SOK;
    }
    AnvlOsal_restoreAllIntr(cookie);
    return status;
}

// Binds the queue's packets to free descriptors and pushes them on the ring. A receive buffer is
// invalidated over what the engine may write into it: all of it, or up to `rxFillBytes` when
// that is not 0 and less.
int32_t submit(Fenn_RingHandle ring, AnvlDma_PktInfoQ* pToHwQueue, AnvlDma_DmaDescQ* pDmaDescQ,
               bool disableCacheOpsFlag, AnvlDma_Dir dir, Fenn_ProxyHandle proxy, uint32_t rxFillBytes)
{
    while (AnvlUtils_getQCount(pToHwQueue) != 0) {
        AnvlDma_DmaDesc* desc = nullptr;
        AnvlDma_PktInfo* pkt = takeWithDesc(pToHwQueue, pDmaDescQ, &desc);
        if (pkt == nullptr) return ANVL_SOK;   // out of descriptors is not an error
        desc->pAppPktInfo = pkt;
        setPktState(pkt, ANVL_PKTSTATE_DMA_NOT_WITH_HW, ANVL_PKTSTATE_DMA_WITH_HW);
        OKU_FennpVosk5HMPD& h = desc->hpdDesc.hostDesc;
        h.bufPtr = reinterpret_cast<uintptr_t>(pkt->bufPtr);
        h.orgBufPtr = h.bufPtr;
        h.orgBufLen = pkt->orgBufLen;
        const uint32_t length = pkt->userBufLen & ANVLDMA_HPD_PKT_LEN.mask;
        h.bufInfo1 = AnvlDma_hpdFieldSet(h.bufInfo1, ANVLDMA_HPD_PKT_LEN, length);
        h.descInfo = AnvlDma_hpdFieldSet(h.descInfo, ANVLDMA_HPD_PKT_LEN, length);
        if (dir == ANVL_DMA_DIR_TX) desc->hpdDesc.psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD] = pkt->chkSumInfo;
        uint32_t size = dir == ANVL_DMA_DIR_RX ? pkt->orgBufLen : pkt->userBufLen;
        if (dir == ANVL_DMA_DIR_RX && rxFillBytes != 0 && rxFillBytes < size) size = rxFillBytes;
        const int32_t status = enqueue(ring, desc, size, disableCacheOpsFlag, dir, proxy, true);
        if (status != FENN_SOK) {
            desc->pAppPktInfo = nullptr;
            AnvlDma_dmaDescEnque(pDmaDescQ, desc);
            setPktState(pkt, ANVL_PKTSTATE_DMA_WITH_HW, ANVL_PKTSTATE_DMA_NOT_WITH_HW);
            AnvlUtils_enQHead(pToHwQueue, &pkt->node);
            return status;
        }
    }
    return ANVL_SOK;
}

int32_t submitToFlow(AnvlDma_RxFlowObj* flow, AnvlDma_PktInfoQ* q)
{
    return submit(&flow->fqRingObj, q, &flow->rxReadyDmaDescQ, flow->rxFlowPrms.disableCacheOpsFlag, ANVL_DMA_DIR_RX,
                  flow->hFennProxy, flow->fqFillBytes);
}

// Buffers of dropped completions go back on the flow's free ring; one that cannot (a ring
// error) stays with the flow's collected queue marked empty, so the owner still gets it back.
void reofferDropped(AnvlDma_RxFlowObj* flow, AnvlDma_PktInfoQ* dropQ)
{
    if (AnvlUtils_getQCount(dropQ) == 0) return;
    (void)submitToFlow(flow, dropQ);
    for (node_t* n = AnvlUtils_deQ(dropQ); n != nullptr; n = AnvlUtils_deQ(dropQ)) {
        reinterpret_cast<AnvlDma_PktInfo*>(n)->userBufLen = 0;
        AnvlUtils_enQ(&flow->cqIsrQ, n);
    }
}

int32_t drainFlow(AnvlDma_RxFlowObj* flow, uint32_t* handedUp)
{
    AnvlDma_PktInfoQ dropQ;
    AnvlUtils_initQ(&dropQ);
    const int32_t status =
        drainCollected(&flow->cqRingObj, &flow->cqIsrQ, &flow->rxReadyDmaDescQ, ANVL_DMA_DIR_RX, &dropQ, handedUp);
    reofferDropped(flow, &dropQ);
    return status;
}

int32_t drainChannel(AnvlDma_TxChObj* ch, uint32_t* handedUp)
{
    return drainCollected(ch->cqRing, &ch->cqIsrQ, &ch->txFreeDmaDescQ, ANVL_DMA_DIR_TX, nullptr, handedUp);
}

int32_t drainFlowShared(AnvlDma_RxFlowObj* flow, AnvlDma_PktInfoQ* out)
{
    AnvlDma_PktInfoQ dropQ;
    AnvlUtils_initQ(&dropQ);
    const int32_t status = drainShared(&flow->cqRingObj, &flow->cqIsrQ, out, &flow->rxReadyDmaDescQ, ANVL_DMA_DIR_RX, &dropQ);
    reofferDropped(flow, &dropQ);
    return status;
}

int32_t drainChannelShared(AnvlDma_TxChObj* ch, AnvlDma_PktInfoQ* out)
{
    return drainShared(ch->cqRing, &ch->cqIsrQ, out, &ch->txFreeDmaDescQ, ANVL_DMA_DIR_TX, nullptr);
}

// Retrieve: what is still on the ring joins the handler's collected packets, pop by pop, and
// the whole queue is taken with the last pop, so the packets come back in the ring's order even
// when the handler drains in the middle. What the collected queue holds after that (buffers of
// dropped completions the flow's ring could not take again) is taken too. A ring error part way
// through a drain still hands back what was taken before it (their descriptors are already
// free) and returns the error.
template <class Obj, int32_t (*DrainShared)(Obj*, AnvlDma_PktInfoQ*)>
int32_t retrieve(Obj* obj, AnvlDma_PktInfoQ* q)
{
    if (obj == nullptr || q == nullptr) return ANVL_EBADARGS;
    AnvlUtils_initQ(q);
    const int32_t status = DrainShared(obj, q);
    // An empty collected queue is left alone: a handler that fills it after this read is as
    // one that ran after the retrieve, its packets kept for the next one.
    if (AnvlUtils_getQCount(&obj->cqIsrQ) != 0) {
        const uint32_t cookie = AnvlOsal_disableAllIntr();
        AnvlUtils_appendQUnlocked(q, &obj->cqIsrQ);
        AnvlUtils_initQ(&obj->cqIsrQ);
        AnvlOsal_restoreAllIntr(cookie);
    }
    return status;
}

template <class Obj, int32_t (*Drain)(Obj*, uint32_t*), class Prms>
void completionIsr(Obj* obj, const Prms& prms)
{
    uint32_t collected = 0;
    const int32_t status = Drain(obj, &collected);
    if (status != FENN_SOK) gAnvlDmaStats.isrDrainErrors++;
    if (prms.notifyCb != nullptr && collected != 0) prms.notifyCb(prms.hCbArg);
}

int32_t flush(Fenn_RingHandle ring, AnvlDma_PktInfoQ* q, AnvlDma_FreeDmaDescFxn freeFxn, void* cbArg)
{
    AnvlUtils_initQ(q);
    uint64_t phys = 0;
    int32_t status = Fenn_ringDequeueRaw(ring, &phys);
    while (status == FENN_SOK && phys != 0) {
        auto* desc = static_cast<AnvlDma_DmaDesc*>(AnvlUtils_phyToVirtFxn(phys, nullptr));
        AnvlDma_PktInfo* pkt = desc->pAppPktInfo;
        setPktState(pkt, ANVL_PKTSTATE_DMA_WITH_HW, ANVL_PKTSTATE_DMA_NOT_WITH_HW);
        AnvlUtils_enQ(q, &pkt->node);
        freeFxn(cbArg, desc);
        status = Fenn_ringDequeueRaw(ring, &phys);
    }
    return status == FENN_ETIMEOUT ? FENN_SOK : status;
}

template <class Obj>
int32_t setEvent(Obj* obj, int32_t (*op)(Fenn_EventHandle))
{
    if (obj == nullptr || !obj->evtInitFlag) return ANVL_EBADARGS;
    return op(&obj->fennEvtObj);
}

}  // namespace

void AnvlDma_pktInfoInit(AnvlDma_PktInfo* pkt)
{
    pkt->node.pNext = nullptr;
    pkt->bufPtr = nullptr;
    pkt->orgBufLen = 0;
    pkt->userBufLen = 0;
    pkt->appPriv = nullptr;
}

void AnvlDma_dmaDescInit(AnvlDma_DmaDesc* desc)
{
    memset(desc, 0, sizeof *desc);
    desc->pNextDesc = nullptr;
    desc->pAppPktInfo = nullptr;
    AnvlDma_buffDescInit(&desc->hpdDesc);
}

void AnvlDma_buffDescInit(AnvlDma_AnvlHpdDesc* hpd)
{
    OKU_FennpVosk5HMPD& h = hpd->hostDesc;
    h.descInfo = ANVLDMA_HPD_DESC_INFO_INIT;
    h.pktInfo1 = AnvlDma_hpdFieldSet(h.pktInfo1, ANVLDMA_HPD_PKTINFO1_FLAGS, 0);
    h.srcDstTag = 0;
    h.nextDescPtr = 0;
    h.bufPtr = 0;
    h.orgBufPtr = 0;
    h.bufInfo1 = AnvlDma_hpdFieldSet(h.bufInfo1, ANVLDMA_HPD_PKT_LEN, 0);
    h.orgBufLen = 0;
}

void AnvlDma_dmaDescQInit(AnvlDma_DmaDescQ* q)
{
    q->count = 0;
    q->pHead = nullptr;
    q->pTail = nullptr;
}

void AnvlDma_dmaDescEnque(AnvlDma_DmaDescQ* q, AnvlDma_DmaDesc* desc)
{
    Anvl_assert(desc != nullptr);
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    linkDesc(q, desc);
    AnvlOsal_restoreAllIntr(cookie);
}

AnvlDma_DmaDesc* AnvlDma_dmaDescDeque(AnvlDma_DmaDescQ* q)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    AnvlDma_DmaDesc* desc = unlinkDesc(q);
    AnvlOsal_restoreAllIntr(cookie);
    return desc;
}

int32_t AnvlDma_submitRxPackets(AnvlDma_RxFlowHandle h, AnvlDma_PktInfoQ* pToFlowQ, AnvlDma_PktInfoQ* pUnUsedPktQueue)
{
    if (h == nullptr || pToFlowQ == nullptr || pUnUsedPktQueue == nullptr) return ANVL_EBADARGS;
    if (AnvlUtils_getQCount(pToFlowQ) == 0) return ANVL_SOK;
    const int32_t status = submitToFlow(h, pToFlowQ);
    keepLeftovers(pToFlowQ, pUnUsedPktQueue);
    return status;
}

int32_t AnvlDma_submitTxReadyPackets(AnvlDma_TxChHandle h, AnvlDma_PktInfoQ* pToChQ, AnvlDma_PktInfoQ* pUnUsedPktQueue)
{
    if (h == nullptr || pToChQ == nullptr || pUnUsedPktQueue == nullptr) return ANVL_EBADARGS;
    if (AnvlUtils_getQCount(pToChQ) == 0) return ANVL_SOK;
    const int32_t status = AnvlDma_submitPkts(h->fqRing, pToChQ, &h->txFreeDmaDescQ, h->txChPrms.disableCacheOpsFlag,
                                              ANVL_DMA_DIR_TX, h->hFennProxy);
    keepLeftovers(pToChQ, pUnUsedPktQueue);
    return status;
}

int32_t AnvlDma_retrieveRxPackets(AnvlDma_RxFlowHandle h, AnvlDma_PktInfoQ* pFromFlowQ)
{
    return retrieve<AnvlDma_RxFlowObj, drainFlowShared>(h, pFromFlowQ);
}

int32_t AnvlDma_retrieveTxDonePackets(AnvlDma_TxChHandle h, AnvlDma_PktInfoQ* pFromChQ)
{
    return retrieve<AnvlDma_TxChObj, drainChannelShared>(h, pFromChQ);
}

bool AnvlDma_rxPacketsPending(AnvlDma_RxFlowHandle h)
{
    if (h == nullptr || !h->initFlag) return false;
    if (AnvlUtils_getQCount(&h->cqIsrQ) != 0) return true;
    const Fenn_RingHandle ring = &h->cqRingObj;
    // A ring-mode ring's cached count is what its last read showed and no pop has taken yet.
    return !Fenn_ringSeenEmpty(ring) || OKU_lobbeGetRingHwOcc(&ring->drvHandle->raRegs, ring->ringNum) != 0;
}

int32_t AnvlDma_enableRxEvent(AnvlDma_RxFlowHandle h)
{
    return setEvent(h, Fenn_eventEnable);
}

int32_t AnvlDma_disableRxEvent(AnvlDma_RxFlowHandle h)
{
    return setEvent(h, Fenn_eventDisable);
}

int32_t AnvlDma_enableTxEvent(AnvlDma_TxChHandle h)
{
    return setEvent(h, Fenn_eventEnable);
}

int32_t AnvlDma_disableTxEvent(AnvlDma_TxChHandle h)
{
    return setEvent(h, Fenn_eventDisable);
}

int32_t AnvlDma_submitPkts(Fenn_RingHandle ring, AnvlDma_PktInfoQ* pToHwQueue, AnvlDma_DmaDescQ* pDmaDescQ,
                           bool disableCacheOpsFlag, AnvlDma_Dir dir, Fenn_ProxyHandle proxy)
{
    return submit(ring, pToHwQueue, pDmaDescQ, disableCacheOpsFlag, dir, proxy, 0);
}

int32_t AnvlDma_retrievePkts(Fenn_RingHandle ring, AnvlDma_PktInfoQ* pFromHwQueue, AnvlDma_DmaDescQ* pDmaDescQ,
                             bool disableCacheOpsFlag, AnvlDma_Dir dir)
{
    (void)disableCacheOpsFlag;
    // Without a flow to offer them to, dropped receive buffers are handed back empty.
    AnvlDma_PktInfoQ dropQ;
    AnvlUtils_initQ(&dropQ);
    AnvlUtils_initQ(pFromHwQueue);
    uint32_t handedUp = 0;
    const int32_t status = drain(ring, pFromHwQueue, pDmaDescQ, dir, &dropQ, &handedUp, [] {});
    for (node_t* n = AnvlUtils_deQ(&dropQ); n != nullptr; n = AnvlUtils_deQ(&dropQ)) {
        reinterpret_cast<AnvlDma_PktInfo*>(n)->userBufLen = 0;
        AnvlUtils_enQ(pFromHwQueue, n);
    }
    return status;
}

int32_t AnvlDma_ringEnqueue(Fenn_RingHandle ring, AnvlDma_DmaDesc* desc, uint32_t size, bool disableCacheOpsFlag,
                            AnvlDma_Dir dir, Fenn_ProxyHandle proxy)
{
    return enqueue(ring, desc, size, disableCacheOpsFlag, dir, proxy, false);
}

int32_t AnvlDma_ringDequeue(Fenn_RingHandle ring, AnvlDma_DmaDesc** desc, bool disableCacheOpsFlag, AnvlDma_Dir dir)
{
    (void)disableCacheOpsFlag;
    (void)dir;
    if (ring == nullptr || desc == nullptr) return ANVL_EFAIL;
    uint64_t phys = 0;
    int32_t status = Fenn_ringDequeueRaw(ring, &phys);
    if (status == FENN_SOK && phys == 0) status = FENN_ETIMEOUT;   // an empty element is no descriptor
    if (status != FENN_SOK) {
        *desc = nullptr;
        return status;
    }
    *desc = descOfElement(phys);
    return ANVL_SOK;
}

void AnvlDma_txCqIsr(Fenn_EventHandle, uint32_t, void* appData)
{
    auto* ch = static_cast<AnvlDma_TxChObj*>(appData);
    completionIsr<AnvlDma_TxChObj, drainChannel>(ch, ch->txChPrms);
}

void AnvlDma_rxCqIsr(Fenn_EventHandle, uint32_t, void* appData)
{
    auto* flow = static_cast<AnvlDma_RxFlowObj*>(appData);
    completionIsr<AnvlDma_RxFlowObj, drainFlow>(flow, flow->rxFlowPrms);
}

int32_t AnvlDma_flushTxChRing(AnvlDma_TxChHandle h, Fenn_RingHandle ring, AnvlDma_PktInfoQ* q)
{
    return flush(ring, q, h->txChPrms.dmaDescFreeFxn, h->txChPrms.hCbArg);
}

int32_t AnvlDma_flushRxFlowRing(AnvlDma_RxFlowHandle h, Fenn_RingHandle ring, AnvlDma_PktInfoQ* q)
{
    return flush(ring, q, h->rxFlowPrms.dmaDescFreeFxn, h->rxFlowPrms.hCbArg);
}

void AnvlDma_getTxChFennInfo(AnvlDma_TxChObj* ch, AnvlDma_fennInfo* info)
{
    info->hFennDrv = ch->hFennDrv;
    info->hFennCh = &ch->fennChObj;
    info->hFennEvt = &ch->fennEvtObj;
    info->hFennRingMon = ch->hFennRingMon;
}

void AnvlDma_getRxFlowFennInfo(AnvlDma_RxFlowObj* flow, AnvlDma_fennInfo* info)
{
    info->hFennDrv = flow->hFennDrv;
    info->hFennEvt = &flow->fennEvtObj;
    info->hFennRingMon = flow->hFennRingMon;
}
