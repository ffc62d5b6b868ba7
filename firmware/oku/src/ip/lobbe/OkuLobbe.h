// Ring accelerator register layer: the software view of a ring (where this core reads or
// writes next, the occupancy last seen, the elements not yet signalled) and the 64-bit push
// and pop, directly in ring memory with the doorbell (ring mode) or through the ring's FIFO
// window (queue modes).
//
// Ring memory is plain memory; registers are bus addresses. No locks: a ring is used in one
// direction by one user at a time, who keeps interrupts off around a push or pop when the
// ring is shared between contexts. The hardware occupancy is read only when the cached one
// says full (push) or empty (pop).
#pragma once

#include <stdint.h>
#include <string.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    OKU_LOBBE_RING_MODE_RING = 0,   // memory accessed directly, the doorbell commits
    OKU_LOBBE_CFG_STRIDE = 0x100,
    OKU_LOBBE_RT_STRIDE = 0x1000,
    OKU_LOBBE_FIFO_STRIDE = 0x1000,
    OKU_LOBBE_MON_STRIDE = 0x1000,
    OKU_LOBBE_MEM_OPS_WRITTEN = 0,   // written by this core, about to be read by the hardware
    OKU_LOBBE_MEM_OPS_TO_READ = 1,   // about to be read by this core
};

// Real-time page of a ring.
enum : uint32_t {
    OKU_LOBBE_RT_DB = 0x10,
    OKU_LOBBE_RT_OCC = 0x18,
    OKU_LOBBE_RT_INDX = 0x1C,
    OKU_LOBBE_RT_HWOCC = 0x20,
    OKU_LOBBE_RT_HWINDX = 0x24,
};
inline constexpr OKU_Field OKU_LOBBE_RT_OCC_CNT = OKU_field(20, 0);
inline constexpr OKU_Field OKU_LOBBE_RT_DB_CNT = OKU_field(7, 0);

// FIFO window of a ring: a 64-bit element occupies the last 8 bytes of each data window.
enum : uint32_t {
    OKU_LOBBE_FIFO_RINGHEADDATA = 0x000,
    OKU_LOBBE_FIFO_RINGTAILDATA = 0x200,
    OKU_LOBBE_FIFO_PEEKHEADDATA = 0x400,
    OKU_LOBBE_FIFO_PEEKTAILDATA = 0x600,
    OKU_LOBBE_FIFO_POP64 = OKU_LOBBE_FIFO_RINGHEADDATA + 0x1F8,
    OKU_LOBBE_FIFO_PUSH64 = OKU_LOBBE_FIFO_RINGTAILDATA + 0x1F8,
};

// Configuration entry of a ring (written by the device-management controller).
enum : uint32_t {
    OKU_LOBBE_CFG_BA_LO = 0x40,
    OKU_LOBBE_CFG_BA_HI = 0x44,
    OKU_LOBBE_CFG_SIZE = 0x48,
    OKU_LOBBE_CFG_EVENT = 0x4C,
    OKU_LOBBE_CFG_ORDERID = 0x50,
};

// The ring accelerator of one DMA instance: block bases (bus addresses) and sizes.
struct OKU_LobbeCfg {
    uintptr_t pGlbRegs;
    uintptr_t pCfgRegs;
    uintptr_t pRtRegs;
    uintptr_t pMonRegs;
    uintptr_t pFifoRegs;
    uintptr_t pIscRegs;
    uint32_t maxRings;
    uint32_t maxMonitors;
    uint32_t bTraceSupported;
};

// The software view of one ring.
struct OKU_LobbeRing_t {
    void* virtBase;
    uint64_t physBase;
    uint32_t mode;
    uint32_t elCnt;
    uint32_t elSz;   // bytes
    uint32_t evtNum;
    uint32_t credSecure;
    uint32_t credPriv;
    uint32_t credPrivId;
    uint32_t credVirtId;
    uint32_t ringNum;
    OKU_LobbeRing_t* pPair;   // not used by this system
    uint32_t rwIdx;           // next element this core reads or writes
    int32_t waiting;          // handed out or taken, not yet signalled through the doorbell
    uint32_t occ;             // cached occupancy
};
typedef OKU_LobbeRing_t OKU_LobbeRingCfg;

typedef void (*OKU_lobbeMemOpsFxnPtr)(void* addr, uint32_t size, uint32_t opsType);

// A 64-bit value to a FIFO window: the low word, then the high word, whose write commits.
inline void OKU_REG64_WR_RAW(uintptr_t addr, uint64_t value) { OKU_regWrite64(addr, value); }

#include "oku/src/arch/r5/OkuArmR5.h"

extern "C" {
void OKU_lobbeInitRingObj(uint32_t ringNum, OKU_LobbeRingCfg* ring);
}

// The push and pop of the packet path and what they use are inline: each frame pushes and pops
// several times, and a call per layer would cost as much as the work.
namespace oku_lobbe {

inline uintptr_t rtPage(const OKU_LobbeCfg* ra, uint32_t ringNum) { return ra->pRtRegs + ringNum * OKU_LOBBE_RT_STRIDE; }
inline uintptr_t fifoPage(const OKU_LobbeCfg* ra, uint32_t ringNum) { return ra->pFifoRegs + ringNum * OKU_LOBBE_FIFO_STRIDE; }

inline uint32_t readOccField(const OKU_LobbeCfg* ra, uint32_t ringNum, uint32_t reg)
{
    return ringNum < ra->maxRings ? OKU_fieldGet(OKU_regRead32(rtPage(ra, ringNum) + reg), OKU_LOBBE_RT_OCC_CNT) : 0;
}

// The doorbell takes a signed 8-bit element count: positive adds, negative removes.
inline void ringDoorbell(const OKU_LobbeCfg* ra, uint32_t ringNum, int32_t delta)
{
    OKU_regWrite32(rtPage(ra, ringNum) + OKU_LOBBE_RT_DB, OKU_fieldMake(static_cast<uint32_t>(delta), OKU_LOBBE_RT_DB_CNT));
}

}  // namespace oku_lobbe

extern "C" {

inline void* OKU_lobbeGetRingElementAddr(const OKU_LobbeRingCfg* ring)
{
    return static_cast<uint8_t*>(ring->virtBase) + ring->rwIdx * ring->elSz;
}

inline uint32_t OKU_lobbeGetRingOcc(const OKU_LobbeCfg* ra, uint32_t ringNum)
{
    return oku_lobbe::readOccField(ra, ringNum, OKU_LOBBE_RT_OCC);
}

inline uint32_t OKU_lobbeGetRingHwOcc(const OKU_LobbeCfg* ra, uint32_t ringNum)
{
    return oku_lobbe::readOccField(ra, ringNum, OKU_LOBBE_RT_HWOCC);
}

inline void OKU_lobbeRefreshRingOcc(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring)
{
    ring->occ = OKU_lobbeGetRingOcc(ra, ring->ringNum);
}

}

namespace oku_lobbe {

// The element at rwIdx, the ring's position moved past it.
inline void* stepPast(OKU_LobbeRingCfg* ring)
{
    void* elem = OKU_lobbeGetRingElementAddr(ring);
    ring->rwIdx = (ring->rwIdx + 1u) % ring->elCnt;
    return elem;
}

// Hands out the element at rwIdx and moves on; the caller signals it later.
inline void* takeElement(OKU_LobbeRingCfg* ring)
{
    ring->waiting++;
    return stepPast(ring);
}

// The element this core reads next, the ring's position moved past it but the element not
// counted as waiting; null when a fresh reading still finds the ring empty.
inline void* nextToRead(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring)
{
    if (ring->occ == 0) {
        OKU_lobbeRefreshRingOcc(ra, ring);
        if (ring->occ == 0) return nullptr;
    }
    ring->occ--;
    return stepPast(ring);
}

}  // namespace oku_lobbe

extern "C" {

inline void* OKU_lobbeGetCmdRingPtr(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring)
{
    if (ring->occ == ring->elCnt) {
        OKU_lobbeRefreshRingOcc(ra, ring);
        if (ring->occ == ring->elCnt) return nullptr;
    }
    void* elem = oku_lobbe::takeElement(ring);
    ring->occ++;
    return elem;
}

inline void* OKU_lobbeGetRspRingPtr(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring)
{
    void* elem = oku_lobbe::nextToRead(ra, ring);
    if (elem != nullptr) ring->waiting++;
    return elem;
}

inline void OKU_lobbeAckRspRing(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring, int32_t count)
{
    if (count == 0) count = ring->waiting;
    if (count > 0 && ring->ringNum < ra->maxRings) {
        oku_lobbe::ringDoorbell(ra, ring->ringNum, -count);
        ring->waiting -= count;
    }
}

inline int32_t OKU_lobbePush64(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring, uint64_t value, OKU_lobbeMemOpsFxnPtr pfMemOps)
{
    if (ring->elSz < sizeof value) return -2;
    if (ring->mode != OKU_LOBBE_RING_MODE_RING) {
        OKU_REG64_WR_RAW(oku_lobbe::fifoPage(ra, ring->ringNum) + OKU_LOBBE_FIFO_PUSH64, value);
        return 0;
    }
    void* slot = OKU_lobbeGetCmdRingPtr(ra, ring);
    if (slot == nullptr) return -1;
    memcpy(slot, &value, sizeof value);
    // The element must be in memory before the cache write-back and the doorbell let the
    // hardware read it.
    OKU_armR5Dsb();
    if (pfMemOps != nullptr) pfMemOps(slot, sizeof value, OKU_LOBBE_MEM_OPS_WRITTEN);
    if (ring->ringNum < ra->maxRings) {
        oku_lobbe::ringDoorbell(ra, ring->ringNum, 1);
        ring->waiting--;
    }
    return 0;
}

inline int32_t OKU_lobbePop64(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring, uint64_t* value, OKU_lobbeMemOpsFxnPtr pfMemOps)
{
    if (ring->elSz < sizeof *value) return -2;
    if (ring->mode != OKU_LOBBE_RING_MODE_RING) {
        *value = OKU_regRead64(oku_lobbe::fifoPage(ra, ring->ringNum) + OKU_LOBBE_FIFO_POP64);
        return 0;
    }
    // OKU_lobbeGetRspRingPtr and OKU_lobbeAckRspRing of the one element: its wait begins and
    // ends here, so the count of waiting elements is left as it was.
    void* slot = oku_lobbe::nextToRead(ra, ring);
    if (slot == nullptr) {
        *value = 0;
        return -1;
    }
    if (pfMemOps != nullptr) pfMemOps(slot, sizeof *value, OKU_LOBBE_MEM_OPS_TO_READ);
    memcpy(value, slot, sizeof *value);
    if (ring->ringNum < ra->maxRings)
        oku_lobbe::ringDoorbell(ra, ring->ringNum, -1);
    else
        ring->waiting++;   // no doorbell to acknowledge it on: it stays waiting
    return 0;
}

}
