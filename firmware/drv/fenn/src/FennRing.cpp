// Rings of the ring accelerator: allocation and release (the raw push and pop of the packet
// path are inline in the header).
#include "drv/fenn/src/FennRing.h"

#include <string.h>

#include "drv/pavclient/src/PavclientRm.h"

uintptr_t gFennOwnProxyAim;

namespace {

constexpr const char* kFile = fenn_ring::kFile;
constexpr uint32_t kRingValidParams = 0x3F;   // every field but virtid
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
using fenn_ring::kElemBytes;

// The bytes a ring needs, counted in 64 bits so that no element count wraps it; for an
// element-size code up to FENN_ELEM_SIZE_CODE_MAX.
uint64_t ringMemNeeded(uint8_t mode, uint32_t elemCnt, uint8_t elemSize)
{
    const uint64_t bytes = uint64_t{elemCnt} * (4u << elemSize);
    return mode == 2 || mode == 3 ? bytes * 2 : bytes;
}

// Parameter checks of an allocation: all are made and reported; the last failing one decides.
// An element size beyond the largest is refused whether or not the size is checked.
int32_t checkRingPrms(Fenn_DrvHandle drv, const Fenn_RingPrms& p)
{
    int32_t status = FENN_SOK;
    if (p.ringMem == nullptr) {
        Fenn_printf(drv, "[Error] Ring memory should not be NULL_PTR!!!\n");
        status = FENN_EINVALID_PARAMS;
    } else if (reinterpret_cast<uintptr_t>(p.ringMem) % FENN_RING_MEM_ALIGN != 0) {
        Fenn_printf(drv, "[Error] Ring memory not aligned!!!\n");
        status = FENN_EINVALID_PARAMS;
    }
    if (p.elemCnt == 0) {
        Fenn_printf(drv, "[Error] Ring element count should not be zero!!!\n");
        status = FENN_EINVALID_PARAMS;
    }
    if (p.elemSize > FENN_ELEM_SIZE_CODE_MAX ||
        (p.ringMemSize != FENN_INIT_DONE && p.ringMemSize < ringMemNeeded(p.mode, p.elemCnt, p.elemSize))) {
        Fenn_printf(drv, "[Error] Ring memory not sufficient!!!\n");
        status = FENN_EALLOC;
    }
    if (p.orderId > FENN_RING_ORDER_ID_MAX) {
        Fenn_printf(drv, "[Error] Ring orderId out of range (%u)!!!\n", static_cast<unsigned>(p.orderId));
        status = FENN_EINVALID_PARAMS;
    }
    return status;
}

int32_t configureRing(Fenn_DrvHandle drv, const Fenn_RingObj& ring, const Fenn_RingPrms& p)
{
    zelpav_msg_rm_ring_cfg_req req = {};
    zelpav_msg_rm_ring_cfg_resp resp = {};
    req.valid_params = kRingValidParams;
    req.nav_id = drv->devIdRing;
    req.index = ring.ringNum;
    req.addr_lo = static_cast<uint32_t>(ring.cfg.physBase);
    req.addr_hi = static_cast<uint32_t>(ring.cfg.physBase >> 32);
    req.count = p.elemCnt;
    req.mode = p.mode;
    req.size = p.elemSize;
    req.order_id = p.orderId;
    req.virtid = 0;
    return Pavclient_rmRingCfg(&req, &resp, kWaitForever);
}

// Fills the object for ring `num` and has the controller configure the ring.
int32_t setUpRing(Fenn_DrvHandle drv, Fenn_RingHandle ring, uint16_t num, const Fenn_RingPrms& p)
{
    ring->cfg = {};
    ring->cfg.virtBase = p.ringMem;
    ring->cfg.physBase = Fenn_virtToPhyFxn(p.ringMem, drv, nullptr);
    ring->cfg.mode = p.mode;
    ring->cfg.elCnt = p.elemCnt;
    ring->cfg.elSz = 4u << p.elemSize;
    ring->cfg.evtNum = 0xFFFF;
    ring->cfg.credSecure = 0;
    ring->cfg.credPriv = 0;
    ring->cfg.credPrivId = 0xFFFFFFFF;
    ring->cfg.credVirtId = 0xFFFFFFFF;
    OKU_lobbeInitRingObj(num, &ring->cfg);
    ring->drvHandle = drv;
    ring->ringNum = num;
    // The raw access moves one 8-byte element through a thread set for 8 bytes, so the element
    // sits in the window's last 8 bytes whatever the ring's own element size: the high word's
    // access is then the window's last word, which moves it.
    ring->proxyAddr = OKU_proxyGetDataAddr(&drv->proxyCfg, drv->proxyTargetNumRing, drv->initPrms.rmInitPrms.proxyThreadNum, kElemBytes);

    // Register bases are bus addresses; the checks keep the driver's texts.
    const auto check = [&](bool ok, const char* expr) {
        if (!ok) Fenn_assertReport(drv, __LINE__, kFile, expr);
        return ok;
    };
    const bool cfgBase = check(drv->raRegs.pCfgRegs != 0, "drvHandle->raRegs.pCfgRegs != NULL_PTR");
    const bool rtBase = check(drv->raRegs.pRtRegs != 0, "drvHandle->raRegs.pRtRegs != NULL_PTR");
    const bool inRange = check(ring->ringNum < 1024U, "ringHandle->ringNum < 1024U");
    if (!cfgBase || !rtBase || !inRange) return FENN_EFAIL;
    ring->pCfgRegs = drv->raRegs.pCfgRegs + num * OKU_LOBBE_CFG_STRIDE;
    ring->pRtRegs = drv->raRegs.pRtRegs + num * OKU_LOBBE_RT_STRIDE;

    const int32_t status = configureRing(drv, *ring, p);
    if (status != FENN_SOK) {
        Fenn_printf(drv, "[Error] Ring config failed!!!\n");
        return status;
    }
    ring->ringInitDone = FENN_INIT_DONE;
    return FENN_SOK;
}

}  // namespace

void FennRingPrms_init(Fenn_RingPrms* ringPrms)
{
    if (ringPrms == nullptr) return;
    memset(ringPrms, 0, sizeof *ringPrms);
    ringPrms->ringMemSize = FENN_INIT_DONE;
    ringPrms->elemSize = 1;
}

uint32_t FennUtils_getRingMemSize(uint8_t mode, uint32_t elemCnt, uint8_t elemSize)
{
    return static_cast<uint32_t>(ringMemNeeded(mode, elemCnt, elemSize));
}

int32_t Fenn_ringAlloc(Fenn_DrvHandle drvHandle, Fenn_RingHandle ringHandle, uint16_t ringNum, const Fenn_RingPrms* ringPrms)
{
    if (drvHandle == nullptr || ringHandle == nullptr || ringPrms == nullptr) return FENN_EBADARGS;
    if (!Fenn_drvReady(drvHandle)) return FENN_EFAIL;
    int32_t status = checkRingPrms(drvHandle, *ringPrms);
    if (status != FENN_SOK) return status;

    const bool fromRm = ringNum == FENN_RING_ANY;
    uint16_t num = ringNum;
    if (fromRm) {
        num = Fenn_rmAllocFreeRing(drvHandle);
        if (num == FENN_RING_INVALID) return FENN_EALLOC;
    } else if (num >= drvHandle->maxRings) {
        Fenn_printf(drvHandle, "[Error] Out of range ring index!!!\n");
        return FENN_EINVALID_PARAMS;
    }
    status = setUpRing(drvHandle, ringHandle, num, *ringPrms);
    if (status != FENN_SOK && fromRm) Fenn_rmFreeFreeRing(num, drvHandle);
    return status;
}

int32_t Fenn_ringFree(Fenn_RingHandle ringHandle)
{
    if (ringHandle == nullptr) return FENN_EBADARGS;
    Fenn_DrvHandle drv = ringHandle->drvHandle;
    if (ringHandle->ringInitDone != FENN_INIT_DONE || !Fenn_drvReady(drv)) return FENN_EFAIL;
    if (FENN_CHECK(drv, kFile, ringHandle->ringNum != FENN_RING_INVALID)) Fenn_rmFreeFreeRing(ringHandle->ringNum, drv);
    ringHandle->ringNum = FENN_RING_INVALID;
    ringHandle->ringInitDone = 0;
    ringHandle->pCfgRegs = 0;
    ringHandle->pRtRegs = 0;
    ringHandle->drvHandle = nullptr;
    return FENN_SOK;
}

void* Fenn_ringGetMemPtr(Fenn_RingHandle ringHandle)
{
    return ringHandle != nullptr && ringHandle->ringInitDone == FENN_INIT_DONE ? ringHandle->cfg.virtBase : nullptr;
}

uint16_t Fenn_ringGetNum(Fenn_RingHandle ringHandle)
{
    if (ringHandle == nullptr || ringHandle->ringInitDone != FENN_INIT_DONE) return FENN_RING_INVALID;
    return ringHandle->ringNum;
}

int32_t Fenn_ringMonFree(Fenn_RingMonHandle monHandle)
{
    if (monHandle == nullptr || monHandle->ringMonInitDone != FENN_INIT_DONE || monHandle->ringMonNum == FENN_RING_MON_INVALID)
        return FENN_EBADARGS;
    Fenn_DrvHandle drv = monHandle->drvHandle;
    if (!Fenn_drvReady(drv)) return FENN_EFAIL;
    Fenn_rmFreeRingMon(monHandle->ringMonNum, drv);
    monHandle->ringMonNum = FENN_RING_MON_INVALID;
    monHandle->drvHandle = nullptr;
    monHandle->pMonRegs = 0;
    monHandle->ringMonInitDone = 0;
    return FENN_SOK;
}
