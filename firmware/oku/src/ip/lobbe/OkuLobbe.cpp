// Ring accelerator register layer.
#include "oku/src/ip/lobbe/OkuLobbe.h"

#include <string.h>

#include "oku/src/arch/r5/OkuArmR5.h"

namespace {

uintptr_t rtPage(const OKU_LobbeCfg* ra, uint32_t ringNum) { return ra->pRtRegs + ringNum * OKU_LOBBE_RT_STRIDE; }
uintptr_t fifoPage(const OKU_LobbeCfg* ra, uint32_t ringNum) { return ra->pFifoRegs + ringNum * OKU_LOBBE_FIFO_STRIDE; }

uint32_t readOccField(const OKU_LobbeCfg* ra, uint32_t ringNum, uint32_t reg)
{
    return ringNum < ra->maxRings ? OKU_fieldGet(OKU_regRead32(rtPage(ra, ringNum) + reg), OKU_LOBBE_RT_OCC_CNT) : 0;
}

// The doorbell takes a signed 8-bit element count: positive adds, negative removes.
void ringDoorbell(const OKU_LobbeCfg* ra, uint32_t ringNum, int32_t delta)
{
    OKU_regWrite32(rtPage(ra, ringNum) + OKU_LOBBE_RT_DB, OKU_fieldMake(static_cast<uint32_t>(delta), OKU_LOBBE_RT_DB_CNT));
}

// Hands out the element at rwIdx and moves on; the caller signals it later.
void* takeElement(OKU_LobbeRingCfg* ring)
{
    void* elem = OKU_lobbeGetRingElementAddr(ring);
    ring->waiting++;
    ring->rwIdx = (ring->rwIdx + 1u) % ring->elCnt;
    return elem;
}

}  // namespace

void OKU_lobbeInitRingObj(uint32_t ringNum, OKU_LobbeRingCfg* ring)
{
    ring->ringNum = ringNum;
    ring->rwIdx = 0;
    ring->waiting = 0;
    ring->occ = 0;
}

void* OKU_lobbeGetRingElementAddr(const OKU_LobbeRingCfg* ring)
{
    return static_cast<uint8_t*>(ring->virtBase) + ring->rwIdx * ring->elSz;
}

uint32_t OKU_lobbeGetRingOcc(const OKU_LobbeCfg* ra, uint32_t ringNum) { return readOccField(ra, ringNum, OKU_LOBBE_RT_OCC); }

uint32_t OKU_lobbeGetRingHwOcc(const OKU_LobbeCfg* ra, uint32_t ringNum) { return readOccField(ra, ringNum, OKU_LOBBE_RT_HWOCC); }

void OKU_lobbeRefreshRingOcc(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring) { ring->occ = OKU_lobbeGetRingOcc(ra, ring->ringNum); }

void* OKU_lobbeGetCmdRingPtr(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring)
{
    if (ring->occ == ring->elCnt) {
        OKU_lobbeRefreshRingOcc(ra, ring);
        if (ring->occ == ring->elCnt) return nullptr;
    }
    void* elem = takeElement(ring);
    ring->occ++;
    return elem;
}

void* OKU_lobbeGetRspRingPtr(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring)
{
    if (ring->occ == 0) {
        OKU_lobbeRefreshRingOcc(ra, ring);
        if (ring->occ == 0) return nullptr;
    }
    void* elem = takeElement(ring);
    ring->occ--;
    return elem;
}

void OKU_lobbeAckRspRing(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring, int32_t count)
{
    if (count == 0) count = ring->waiting;
    if (count > 0 && ring->ringNum < ra->maxRings) {
        ringDoorbell(ra, ring->ringNum, -count);
        ring->waiting -= count;
    }
}

int32_t OKU_lobbePush64(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring, uint64_t value, OKU_lobbeMemOpsFxnPtr pfMemOps)
{
    if (ring->elSz < sizeof value) return -2;
    if (ring->mode != OKU_LOBBE_RING_MODE_RING) {
        OKU_REG64_WR_RAW(fifoPage(ra, ring->ringNum) + OKU_LOBBE_FIFO_PUSH64, value);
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
        ringDoorbell(ra, ring->ringNum, 1);
        ring->waiting--;
    }
    return 0;
}

int32_t OKU_lobbePop64(const OKU_LobbeCfg* ra, OKU_LobbeRingCfg* ring, uint64_t* value, OKU_lobbeMemOpsFxnPtr pfMemOps)
{
    if (ring->elSz < sizeof *value) return -2;
    if (ring->mode != OKU_LOBBE_RING_MODE_RING) {
        *value = OKU_regRead64(fifoPage(ra, ring->ringNum) + OKU_LOBBE_FIFO_POP64);
        return 0;
    }
    void* slot = OKU_lobbeGetRspRingPtr(ra, ring);
    if (slot == nullptr) {
        *value = 0;
        return -1;
    }
    if (pfMemOps != nullptr) pfMemOps(slot, sizeof *value, OKU_LOBBE_MEM_OPS_TO_READ);
    memcpy(value, slot, sizeof *value);
    OKU_lobbeAckRspRing(ra, ring, 1);
    return 0;
}
