// Helpers the switch packet DMA layer's channel and flow opens share: ring parameters, the
// alignment check, the check of the application's memory callbacks, the fill of a descriptor
// list and a scope that keeps all interrupts disabled. Internal to drv/anvl/src/AnvlDma*.
#pragma once

#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTrace.h"

inline constexpr uint8_t ANVL_DMA_RING_MODE_RING = 0;
inline constexpr uint8_t ANVL_DMA_RING_MODE_QUEUE = 1;
inline constexpr uint32_t ANVL_DMA_DISABLE_TIMEOUT = 100;
inline constexpr uint32_t ANVL_DMA_TEARDOWN_POLLS = 1000;

inline Fenn_RingPrms AnvlDma_ringPrms(void* mem, uint32_t elems, uint8_t mode, uint8_t orderId)
{
    Fenn_RingPrms r;
    FennRingPrms_init(&r);
    r.ringMem = mem;
    r.elemCnt = elems;
    r.mode = mode;
    r.orderId = orderId;
    return r;
}

inline bool AnvlDma_isAligned(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & (ANVL_DMA_DESC_ALIGN - 1)) == 0;
}

// Traces each missing memory callback of an open record; true when all four are there.
template <class Prms>
bool AnvlDma_checkMemCallbacks(const Prms& p, const char* op)
{
    const struct {
        bool missing;
        const char* text;
    } callbacks[] = {
        {p.ringMemAllocFxn == nullptr, "%s: [ANVL DMA] ringMemAllocFxn is NULL!!\n"},
        {p.ringMemFreeFxn == nullptr, "%s: [ANVL DMA] ringMemFreeFxn is NULL!!\n"},
        {p.dmaDescAllocFxn == nullptr, "%s: [ANVL DMA] dmaDescAllocFxn is NULL!!\n"},
        {p.dmaDescFreeFxn == nullptr, "%s: [ANVL DMA] dmaDescFreeFxn is NULL!!\n"},
    };
    bool ok = true;
    for (const auto& cb : callbacks) {
        if (!cb.missing) continue;
        ANVL_TRACE(ANVL_TRACE_ERROR, cb.text, op);
        ok = false;
    }
    return ok;
}

// Fills `q` with `count` fresh descriptors from the application, each returning to ring
// `returnRing`. A descriptor not obtained or misaligned is a broken invariant: the caller
// sizes the application's pool.
template <class Prms>
void AnvlDma_fillDescQ(const Prms& p, uint32_t count, uint32_t returnRing, AnvlDma_DmaDescQ* q, const char* op,
                       const char* allocFailed)
{
    AnvlDma_dmaDescQInit(q);
    for (uint32_t i = 0; i < count; ++i) {
        AnvlDma_DmaDesc* d = p.dmaDescAllocFxn(p.hCbArg, ANVL_DMA_DESC_ALIGN);
        if (d == nullptr) ANVL_TRACE(ANVL_TRACE_ERROR, allocFailed, op);
        Anvl_assert(d != nullptr);
        if (!AnvlDma_isAligned(d)) ANVL_TRACE(ANVL_TRACE_ERROR, "%s: [ANVL DMA Error] dmaDesc memory not aligned!!\n", op);
        Anvl_assert(AnvlDma_isAligned(d));
        AnvlDma_dmaDescInit(d);
        OKU_FennpVosk5HMPD& h = d->hpdDesc.hostDesc;
        h.descInfo = AnvlDma_hpdFieldSet(h.descInfo, ANVLDMA_HPD_DESC_TYPE, ANVLDMA_HPD_TYPE_HOST);
        h.pktInfo2 = AnvlDma_hpdFieldSet(h.pktInfo2, ANVLDMA_HPD_RETURN_QUEUE, returnRing);
        AnvlDma_dmaDescEnque(q, d);
    }
}

// Pops a channel's teardown message, polling the teardown ring at most ANVL_DMA_TEARDOWN_POLLS
// times: the caller keeps all interrupts off, so an unbounded wait would stop the core. -1 for
// a message that never comes or that reports a failed teardown. Once a message is taken the
// engine posts nothing more there, and the teardown ring's memory goes back to the pool; while
// none has come, a late one may still be written into it, so the caller keeps it.
inline int32_t AnvlDma_takeTeardownResponse(Fenn_ChHandle ch, void** tdCqRingMem)
{
    OKU_FennpTdResponse td = {};
    for (uint32_t i = 0; i < ANVL_DMA_TEARDOWN_POLLS; ++i) {
        if (Fenn_chDequeueTdResponse(ch, &td) == FENN_SOK) {
            AnvlDma_memMgrFreeTdCqRingMemObj(*tdCqRingMem);
            *tdCqRingMem = nullptr;
            return td.tdIndicator == 0 ? ANVL_EFAIL : ANVL_SOK;
        }
    }
    return ANVL_EFAIL;
}

// A closed channel's teardown ring whose message never came: nothing says the engine will not
// still post it, so the memory stays out of the pool for good, counted.
inline void AnvlDma_withholdTdCqRingMem(void** tdCqRingMem)
{
    if (*tdCqRingMem == nullptr) return;
    ++gAnvlDmaMemMgrObj.tdCqRingMemsWithheld;
    *tdCqRingMem = nullptr;
}

class AnvlDma_IntrOff {
public:
    AnvlDma_IntrOff() : cookie_(AnvlOsal_disableAllIntr()) {}
    ~AnvlDma_IntrOff() { AnvlOsal_restoreAllIntr(cookie_); }
    AnvlDma_IntrOff(const AnvlDma_IntrOff&) = delete;
    AnvlDma_IntrOff& operator=(const AnvlDma_IntrOff&) = delete;

private:
    uint32_t cookie_;
};
