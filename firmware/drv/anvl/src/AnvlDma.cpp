// The switch packet DMA layer's instance, its fixed object pools, the defaults of the channel
// and flow open parameters, proxy set-up and the small release operations the closes use.
// The pools are global and shared by both switch types; pool operations go through the
// driver's queues, which disable interrupts, so they are safe from any context.
#include "drv/anvl/src/AnvlDma.h"

#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTrace.h"

AnvlDma_DrvObj gAnvlDmaObj[ANVL_NUM_TYPES];
AnvlDma_MemMgrObj gAnvlDmaMemMgrObj;

namespace {

struct RxFlowElem {
    node_t node;
    AnvlDma_RxFlowObj obj;
};
struct TxChElem {
    node_t node;
    AnvlDma_TxChObj obj;
};
struct RingMonElem {
    node_t node;
    Fenn_RingMonObj obj;
};
struct TdCqRingElem {
    node_t node;
    alignas(ANVL_DMA_DESC_ALIGN) uint64_t ring[ANVL_DMA_TDCQ_RING_ELEMS];
};

RxFlowElem gRxFlowPool[ANVL_DMA_NUM_RX_FLOW_OBJS];
TxChElem gTxChPool[ANVL_DMA_NUM_TX_CH_OBJS];
RingMonElem gRingMonPool[ANVL_DMA_NUM_RING_MON_OBJS];
TdCqRingElem gTdCqRingPool[ANVL_DMA_NUM_TDCQ_RING_MEMS];

// A pool element from the address of the record that follows its node.
template <class Elem, class Obj>
Elem* elemOf(Obj* obj, Obj Elem::*member)
{
    const size_t offset = reinterpret_cast<size_t>(&(static_cast<Elem*>(nullptr)->*member));
    return reinterpret_cast<Elem*>(reinterpret_cast<uint8_t*>(obj) - offset);
}

template <class Elem, size_t N>
void fillPool(queue_t* q, Elem (&pool)[N])
{
    AnvlUtils_initQ(q);
    memset(pool, 0, sizeof pool);
    for (Elem& e : pool) AnvlUtils_enQ(q, &e.node);
}

// The ring options, callbacks and proxy choice both open records start without.
template <class Prms>
void clearCommonPrms(Prms* p)
{
    p->hFennDrv = nullptr;
    p->fennChPrms.fqRingPrms.orderId = 0;
    p->fennChPrms.fqRingPrms.useRingMon = false;
    p->fennChPrms.cqRingPrms.orderId = 0;
    p->fennChPrms.cqRingPrms.useRingMon = false;
    p->notifyCb = nullptr;
    p->ringMemAllocFxn = nullptr;
    p->ringMemFreeFxn = nullptr;
    p->dmaDescAllocFxn = nullptr;
    p->dmaDescFreeFxn = nullptr;
    p->hCbArg = nullptr;
    p->useProxy = false;
}

bool otherTypeOpen(Anvl_Type type)
{
    for (uint32_t t = 0; t < ANVL_NUM_TYPES; ++t)
        if (t != static_cast<uint32_t>(type) && gAnvlDmaObj[t].initFlag) return true;
    return false;
}

}  // namespace

void AnvlDma_initParams(AnvlDma_Config* cfg)
{
    cfg->hFennDrv = nullptr;
    cfg->rxChInitPrms.dmaPriority = 1;
}

AnvlDma_Handle AnvlDma_open(Anvl_Type type, const AnvlDma_Config* cfg)
{
    if (cfg == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] pAnvlDmaConfig NULL !!\n", __func__);
        return nullptr;
    }
    if (cfg->hFennDrv == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] pAnvlDmaConfig has null FENN handle!!\n", __func__);
        return nullptr;
    }
    if (static_cast<uint32_t>(type) >= ANVL_NUM_TYPES || gAnvlDmaObj[type].initFlag) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] DMA already open !!\n", __func__);
        return nullptr;
    }
    AnvlDma_DrvObj* obj = &gAnvlDmaObj[type];
    memset(obj, 0, sizeof *obj);
    obj->anvlType = type;
    obj->hFennDrv = cfg->hFennDrv;
    obj->rxChObj.anvlType = type;
    // The pools are shared by both switch types: the first open fills them, the last close
    // empties them, so one type's open never takes back objects the other type holds.
    if (!otherTypeOpen(type)) AnvlDma_memMgrInit();
    obj->initFlag = true;
    return obj;
}

int32_t AnvlDma_close(AnvlDma_Handle h)
{
    if (h == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] ANVL DMA handle is NULL!! \n", __func__);
        return ANVL_EBADARGS;
    }
    if (!h->initFlag) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA] DMA is not initialized before close !! \n", __func__);
        return ANVL_EFAIL;
    }
    h->initFlag = false;
    if (!otherTypeOpen(static_cast<Anvl_Type>(h->anvlType))) AnvlDma_memMgrDeInit();
    return ANVL_SOK;
}

void AnvlDma_initTxChParams(AnvlDma_OpenTxChPrms* p)
{
    clearCommonPrms(p);
    p->chNum = FENN_DMA_CH_INVALID;
    Fenn_ChTxPrms tx;
    FennChTxPrms_init(&tx, FENN_CH_TYPE_TX);
    p->fennTxChPrms = {tx.addrType, tx.chanType, tx.busPriority, tx.busQos, tx.busOrderId,
                       tx.dmaPriority, tx.txCredit, tx.fifoDepth};
}

void AnvlDma_initRxFlowParams(AnvlDma_OpenRxFlowPrms* p)
{
    clearCommonPrms(p);
    Fenn_FlowPrms f;
    FennFlowPrms_init(&f, FENN_CH_TYPE_RX);
    p->flowPrms = {f.sopOffset, f.defaultRxCQ, f.srcTagHi, f.srcTagLo, f.srcTagHiSel,
                   f.srcTagLoSel, f.destTagHi, f.destTagLo, f.destTagHiSel, f.destTagLoSel};
}

uint32_t AnvlDma_getRxChFlowStartIdx(AnvlDma_Handle h)
{
    return Fenn_flowGetNum(&h->rxChObj.flowFennObj);
}

uint32_t AnvlDma_getRxFlowCnt(AnvlDma_Handle h)
{
    return Fenn_flowGetCount(&h->rxChObj.flowFennObj);
}

uint32_t AnvlDma_getRxChPeerThreadId(Anvl_Type type)
{
    return AnvlSoc_getConfig(type)->rxChPeerThreadId;
}

void AnvlDma_memMgrInit(void)
{
    fillPool(&gAnvlDmaMemMgrObj.rxFlowObjMemQ, gRxFlowPool);
    fillPool(&gAnvlDmaMemMgrObj.txChObjMemQ, gTxChPool);
    fillPool(&gAnvlDmaMemMgrObj.ringMonObjMemQ, gRingMonPool);
    fillPool(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ, gTdCqRingPool);
}

void AnvlDma_memMgrDeInit(void)
{
    AnvlUtils_initQ(&gAnvlDmaMemMgrObj.rxFlowObjMemQ);
    AnvlUtils_initQ(&gAnvlDmaMemMgrObj.txChObjMemQ);
    AnvlUtils_initQ(&gAnvlDmaMemMgrObj.ringMonObjMemQ);
    AnvlUtils_initQ(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
}

AnvlDma_RxFlowObj* AnvlDma_memMgrAllocRxFlowObj(void)
{
    node_t* n = AnvlUtils_deQ(&gAnvlDmaMemMgrObj.rxFlowObjMemQ);
    return n == nullptr ? nullptr : &reinterpret_cast<RxFlowElem*>(n)->obj;
}

void AnvlDma_memMgrFreeRxFlowObj(AnvlDma_RxFlowObj* obj)
{
    AnvlUtils_enQ(&gAnvlDmaMemMgrObj.rxFlowObjMemQ, &elemOf(obj, &RxFlowElem::obj)->node);
}

AnvlDma_TxChObj* AnvlDma_memMgrAllocTxChObj(void)
{
    node_t* n = AnvlUtils_deQ(&gAnvlDmaMemMgrObj.txChObjMemQ);
    return n == nullptr ? nullptr : &reinterpret_cast<TxChElem*>(n)->obj;
}

void AnvlDma_memMgrFreeTxChObj(AnvlDma_TxChObj* obj)
{
    AnvlUtils_enQ(&gAnvlDmaMemMgrObj.txChObjMemQ, &elemOf(obj, &TxChElem::obj)->node);
}

void* AnvlDma_memMgrAllocTdCqRingMemObj(void)
{
    node_t* n = AnvlUtils_deQ(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ);
    if (n == nullptr) return nullptr;
    uint64_t* mem = reinterpret_cast<TdCqRingElem*>(n)->ring;
    Anvl_assert((reinterpret_cast<uintptr_t>(mem) & (FENN_RING_MEM_ALIGN - 1)) == 0);
    mem[0] = 0;
    return mem;
}

void AnvlDma_memMgrFreeTdCqRingMemObj(void* mem)
{
    auto* ring = static_cast<uint64_t*>(mem);
    TdCqRingElem* e = reinterpret_cast<TdCqRingElem*>(reinterpret_cast<uint8_t*>(ring) - offsetof(TdCqRingElem, ring));
    AnvlUtils_enQ(&gAnvlDmaMemMgrObj.tdCqRingObjMemQ, &e->node);
}

void AnvlDma_memMgrFreeRingMonObj(Fenn_RingMonHandle mon)
{
    AnvlUtils_enQ(&gAnvlDmaMemMgrObj.ringMonObjMemQ, &elemOf(mon, &RingMonElem::obj)->node);
}

int32_t AnvlDma_allocProxy(Fenn_DrvHandle drv, Fenn_ProxyHandle proxy, Fenn_RingHandle ring)
{
    int32_t status = Fenn_proxyAlloc(drv, proxy, FENN_PROXY_ANY);
    if (status != FENN_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVLDMA:Proxy Alloc Failed Status=0x%x\n", "AnvlDma_allocProxy",
                   static_cast<unsigned>(status));
        return status;
    }
    const Fenn_ProxyCfg cfg = {FENN_PROXY_MODE_PUSH, 1, Fenn_ringGetNum(ring)};
    status = Fenn_proxyConfig(proxy, &cfg);
    if (status != FENN_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVLDMA:Proxy Config Failed Status=0x%x\n", "AnvlDma_allocProxy",
                   static_cast<unsigned>(status));
        Anvl_assert(FENN_SOK == Fenn_proxyFree(proxy));
    }
    return status;
}

int32_t AnvlDma_freeProxy(Fenn_ProxyHandle proxy)
{
    return proxy == nullptr ? ANVL_EBADARGS : Fenn_proxyFree(proxy);
}

int32_t AnvlDma_freeRxRing(Fenn_RingHandle ring, const AnvlDma_OpenRxFlowPrms* prms)
{
    void* mem = Fenn_ringGetMemPtr(ring);
    const uint32_t elems = ring->cfg.elCnt;
    const int32_t status = Fenn_ringFree(ring);
    if (prms != nullptr && mem != nullptr) prms->ringMemFreeFxn(prms->hCbArg, mem, elems);
    return status;
}

int32_t AnvlDma_freeRingMon(Fenn_RingMonHandle mon)
{
    if (mon == nullptr) return ANVL_EBADARGS;
    const int32_t status = Fenn_ringMonFree(mon);
    AnvlDma_memMgrFreeRingMonObj(mon);
    return status;
}

int32_t AnvlDma_unregisterEvent(Fenn_EventHandle evt)
{
    return Fenn_eventUnRegister(evt);
}

void AnvlDma_deInitTxFreeDescQ(const AnvlDma_OpenTxChPrms* prms, AnvlDma_DmaDescQ* q)
{
    for (AnvlDma_DmaDesc* d = AnvlDma_dmaDescDeque(q); d != nullptr; d = AnvlDma_dmaDescDeque(q))
        prms->dmaDescFreeFxn(prms->hCbArg, d);
}

void AnvlDma_deInitRxFreeDescQ(AnvlDma_RxFlowObj* flow, const AnvlDma_OpenRxFlowPrms* prms)
{
    for (AnvlDma_DmaDesc* d = AnvlDma_dmaDescDeque(&flow->rxReadyDmaDescQ); d != nullptr;
         d = AnvlDma_dmaDescDeque(&flow->rxReadyDmaDescQ))
        prms->dmaDescFreeFxn(prms->hCbArg, d);
}
