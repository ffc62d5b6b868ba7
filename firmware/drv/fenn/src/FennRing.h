// Rings of the ring accelerator: allocation (a ring number of this core's range or a given
// one, memory checks, configuration through the device-management controller), release, and
// the raw 64-bit push, pop and drain on the packet path, directly in ring memory with the
// doorbell (ring mode) or through the instance's own proxy thread (queue modes).
//
// Push and pop (each pop of a drain too) run with all of this core's interrupts off, so they
// may be used from task and interrupt context: that protects a ring's cached position and
// occupancy and the one proxy thread all queue-mode rings share. Allocation and release are
// for task context.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/Fenn.h"
#include "drv/fenn/src/FennProxy.h"
#include "osal/HwiP.h"

struct Fenn_RingPrms {
    void* ringMem;          // 128-byte aligned
    uint32_t ringMemSize;   // bytes; FENN_INIT_DONE turns the size check off
    uint8_t mode;           // 0 ring mode; any other value a queue mode
    uint32_t elemCnt;
    uint8_t elemSize;       // element bytes = 4 << code
    uint8_t orderId;        // 0..15
};

struct Fenn_RingObj {
    Fenn_DrvHandle drvHandle;   // null when free
    uint16_t ringNum;           // FENN_RING_INVALID when free
    OKU_LobbeRingCfg cfg;
    uintptr_t proxyAddr;        // element address in the instance's proxy thread window
    uintptr_t pCfgRegs;         // the ring's configuration entry (bus address)
    uintptr_t pRtRegs;          // its real-time page
    uint32_t ringInitDone;
};

struct Fenn_RingMonObj {
    Fenn_DrvHandle drvHandle;
    uint16_t ringMonNum;        // FENN_RING_MON_INVALID when free
    uintptr_t pMonRegs;
    uint32_t ringMonInitDone;
};

enum : uint32_t {
    FENN_RING_MEM_ALIGN = 128,
    FENN_RING_ORDER_ID_MAX = 15,
    FENN_ELEM_SIZE_CODE_MAX = 7,   // 512-byte elements, the largest the accelerator and proxies take
};

extern "C" {
void FennRingPrms_init(Fenn_RingPrms* ringPrms);
uint32_t FennUtils_getRingMemSize(uint8_t mode, uint32_t elemCnt, uint8_t elemSize);
int32_t Fenn_ringAlloc(Fenn_DrvHandle drvHandle, Fenn_RingHandle ringHandle, uint16_t ringNum, const Fenn_RingPrms* ringPrms);
int32_t Fenn_ringFree(Fenn_RingHandle ringHandle);
void* Fenn_ringGetMemPtr(Fenn_RingHandle ringHandle);
uint16_t Fenn_ringGetNum(Fenn_RingHandle ringHandle);
int32_t Fenn_ringMonFree(Fenn_RingMonHandle monHandle);

// The proxy thread a push or pop of this core last pointed, and at which ring and mode, in one
// word: the thread's page (of its data address, the same for every ring of an instance), the
// mode and the ring number (below 1024). One record for all instances, as two instances of one
// DMA instance share their own thread. Forgotten whenever a thread may have been pointed
// elsewhere: at an instance's start, and when a proxy thread is taken or configured, which may
// be by the own thread's number.
extern uintptr_t gFennOwnProxyAim;   // 0: none

inline uintptr_t Fenn_ownProxyAimOf(uintptr_t dataAddr, uint16_t ringNum, uint32_t mode)
{
    return (dataAddr & ~uintptr_t{0xFFF}) | mode << 10 | ringNum;
}
inline void Fenn_forgetOwnProxyAim(void) { gFennOwnProxyAim = 0; }

// Whether the occupancy a ring-mode ring last read from the hardware is used up, so the next
// pop would read it again: a drain that has taken what one read showed may stop there, since
// every later arrival raises the ring's event anew. Read outside the pop's lock, a hint only;
// false for no ring.
inline bool Fenn_ringSeenEmpty(Fenn_RingHandle ringHandle)
{
    return ringHandle != nullptr && ringHandle->cfg.mode == OKU_LOBBE_RING_MODE_RING && ringHandle->cfg.occ == 0;
}

// Cache maintenance of one ring element around the hardware's access to it.
inline void Fenn_lobbeMemOps(void* addr, uint32_t size, uint32_t opsType)
{
    if (Fenn_isCacheCoherent() == 1) return;
    if (opsType == OKU_LOBBE_MEM_OPS_WRITTEN)
        gFennOsalCachePrms.cacheWb(addr, static_cast<int32_t>(size));
    else if (opsType == OKU_LOBBE_MEM_OPS_TO_READ)
        gFennOsalCachePrms.cacheInv(addr, static_cast<int32_t>(size));
}
}

// The raw push and pop are inline: the switch driver's packet path makes several a frame.
namespace fenn_ring {

inline constexpr char kFile[] = "src/fenn_ring";
inline constexpr uint32_t kElemBytes = 8;   // raw elements are 64-bit descriptor addresses

inline bool ringAllocated(Fenn_RingHandle ring)
{
    return ring != nullptr && ring->ringInitDone == FENN_INIT_DONE && ring->ringNum != FENN_RING_INVALID;
}

// Points the instance's own proxy thread at the ring, in `mode`, for 8-byte elements. The
// element size and the error event are the same for every ring, so once the thread has been
// configured whole only its queue and mode are written, and nothing when this core last
// pointed that thread there itself.
[[gnu::always_inline]] inline int32_t aimOwnProxy(Fenn_DrvHandle drv, const Fenn_RingObj& ring, uint32_t mode)
{
    const uintptr_t aim = Fenn_ownProxyAimOf(ring.proxyAddr, ring.ringNum, mode);
    if (gFennOwnProxyAim == aim) return 0;
    // The configuration is made in each branch: shared, the retarget would store it all.
    const auto cfgOf = [&] { return OKU_ProxyThreadCfg{mode, kElemBytes, ring.ringNum, FENN_PROXY_NO_ERR_EVENT}; };
    int32_t status = 0;
    if (drv->ownProxyQueues != 0) {
        const OKU_ProxyThreadCfg cfg = cfgOf();
        status = OKU_proxyRetargetThread(drv->ownProxyPage, drv->ownProxyQueues, &cfg);
    } else {
        const OKU_ProxyThreadCfg cfg = cfgOf();
        const uint32_t thread = drv->initPrms.rmInitPrms.proxyThreadNum;
        status = OKU_proxyCfgThread(&drv->proxyCfg, drv->proxyTargetNumRing, thread, &cfg);
        if (status == 0) {
            drv->ownProxyPage = OKU_proxyGetThreadPage(&drv->proxyCfg, drv->proxyTargetNumRing, thread);
            drv->ownProxyQueues = OKU_proxyGetQueueCount(&drv->proxyCfg, drv->proxyTargetNumRing);
        }
    }
    if (status == 0) gFennOwnProxyAim = aim;
    return status;
}

// Room for one more element in a queue-mode ring this core fills. Its cached occupancy counts
// the hardware's last reading plus the pushes since (each push adds one, through any proxy
// thread): never below the truth, as only the hardware takes elements out, so the hardware is
// asked again only when the count says full. Interrupts off.
inline bool queueHasRoom(Fenn_DrvHandle drv, Fenn_RingHandle ring)
{
    if (ring->cfg.occ < ring->cfg.elCnt) return true;
    ring->cfg.occ = OKU_lobbeGetRingHwOcc(&drv->raRegs, ring->ringNum);
    return ring->cfg.occ < ring->cfg.elCnt;
}

// One 8-byte element pushed through a proxy thread's data window: the write of the high word
// completes the push.
inline void proxyPush64(uintptr_t proxyAddr, uint64_t value)
{
    OKU_regWrite32(proxyAddr, static_cast<uint32_t>(value));
    OKU_regWrite32(proxyAddr + 4, static_cast<uint32_t>(value >> 32));
}

inline int32_t queueLocked(Fenn_DrvHandle drv, Fenn_RingHandle ring, uint64_t value)
{
    if (ring->cfg.mode == OKU_LOBBE_RING_MODE_RING) return OKU_lobbePush64(&drv->raRegs, &ring->cfg, value, Fenn_lobbeMemOps);
    if (!queueHasRoom(drv, ring)) return FENN_EFAIL;
    const int32_t status = aimOwnProxy(drv, *ring, 1);
    if (status != 0) return status;
    proxyPush64(ring->proxyAddr, value);
    ring->cfg.occ++;
    return FENN_SOK;
}

// A pop of a queue-mode ring through the instance's own proxy thread. Out of line: the packet
// path pops ring-mode completion rings, so their pops carry none of this.
[[gnu::noinline]] inline int32_t dequeueThroughProxy(Fenn_DrvHandle drv, Fenn_RingHandle ring, uint64_t* value)
{
    if (OKU_lobbeGetRingHwOcc(&drv->raRegs, ring->ringNum) == 0) return FENN_ETIMEOUT;
    const int32_t status = aimOwnProxy(drv, *ring, 0);
    if (status != 0) return status;
    // The read of the high word completes the pop.
    const uint64_t low = OKU_regRead32(ring->proxyAddr);
    const uint64_t high = OKU_regRead32(ring->proxyAddr + 4);
    *value = low | high << 32;
    return FENN_SOK;
}

inline int32_t dequeueLocked(Fenn_DrvHandle drv, Fenn_RingHandle ring, uint64_t* value)
{
    if (ring->cfg.mode == OKU_LOBBE_RING_MODE_RING)
        return OKU_lobbePop64(&drv->raRegs, &ring->cfg, value, Fenn_lobbeMemOps) == 0 ? FENN_SOK : FENN_ETIMEOUT;
    return dequeueThroughProxy(drv, ring, value);
}

// Runs a push or pop with all of this core's interrupts off, from before the first access to
// the ring record until after the last register access. Inline in each push and pop, which are
// per-packet.
template <class Access>
[[gnu::always_inline]] inline int32_t withInterruptsOff(Fenn_RingHandle ring, Access access)
{
    if (!ringAllocated(ring)) return FENN_EBADARGS;
    Fenn_DrvHandle drv = ring->drvHandle;
    if (!Fenn_drvReady(drv) || !Fenn_allIntrHooksSet(drv, kFile)) return FENN_EFAIL;
    const uintptr_t cookie = HwiP_callDisable(drv->initPrms.osalPrms.disableAllIntr);
    const int32_t status = access(drv);
    HwiP_callRestore(drv->initPrms.osalPrms.restoreAllIntr, cookie);
    return status;
}

// Drains a ring element by element, each pop in its own interrupts-off step with the checks of
// Fenn_ringDequeueRaw, and hands each element (0 is none) to `take` inside the step of its pop:
// an interrupt that drains the same ring between two steps comes after the one element and
// before the next. The drain ends with the step whose pop finds the ring empty or fails, or
// uses up the occupancy a ring-mode ring's read showed (Fenn_ringSeenEmpty); a count this drain
// did not read (left by a drain it cut into) is taken and the ring read once more, as an arrival
// since that read may have had its event handled there. `last()` runs inside that final step. A
// failed check ends the drain before its step with the check's status.
template <class Take, class Last>
[[gnu::always_inline]] inline int32_t drainRaw(Fenn_RingHandle ring, Take take, Last last)
{
    bool readHere = Fenn_ringSeenEmpty(ring);   // the first pop reads the ring
    int32_t status = FENN_SOK;
    for (bool end = false; !end;) {
        const int32_t checked = withInterruptsOff(ring, [&](Fenn_DrvHandle drv) {
            uint64_t value = 0;
            status = dequeueLocked(drv, ring, &value);
            if (status == FENN_SOK && value == 0) status = FENN_ETIMEOUT;
            end = status != FENN_SOK;
            if (!end) {
                take(value);
                if (Fenn_ringSeenEmpty(ring)) {
                    end = readHere;
                    readHere = true;
                }
            }
            if (end) last();
            return FENN_SOK;
        });
        if (checked != FENN_SOK) return checked;
    }
    return status == FENN_ETIMEOUT ? FENN_SOK : status;
}

}  // namespace fenn_ring

extern "C" {

inline int32_t Fenn_ringQueueRaw(Fenn_RingHandle ringHandle, uint64_t phyDescMem)
{
    return fenn_ring::withInterruptsOff(ringHandle, [&](Fenn_DrvHandle drv) { return fenn_ring::queueLocked(drv, ringHandle, phyDescMem); });
}

inline int32_t Fenn_ringDequeueRaw(Fenn_RingHandle ringHandle, uint64_t* phyDescMem)
{
    if (phyDescMem == nullptr) return FENN_EBADARGS;
    return fenn_ring::withInterruptsOff(ringHandle, [&](Fenn_DrvHandle drv) { return fenn_ring::dequeueLocked(drv, ringHandle, phyDescMem); });
}

}
