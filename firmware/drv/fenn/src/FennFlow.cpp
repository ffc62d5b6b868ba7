// Receive flows: runs of consecutive flow numbers, allocated first fit from this core's
// partition or attached to numbers the caller owns.
#include "drv/fenn/src/FennFlow.h"

#include <string.h>

#include "drv/pavclient/src/PavclientRm.h"

namespace {

// Keeps track of which receive flow numbers are taken and sends each flow's settings to the
// controller. Free flows are set bits in the driver's freeFlowFlag bitmap; allocation clears a run
// of them and release sets them again, both under the resource manager's lock. A caller fills a
// flow object by Fenn_flowAlloc or Fenn_flowAttach, sets up parameters with FennFlowPrms_init, and
// then configures flows by their index within the run. The object's flowInitDone gates the later
// calls, and its flowAllocated decides whether the run may go back.
constexpr char kFile[] = "src/fenn_flow";
constexpr uint32_t kBitsPerWord = 32;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr uint32_t kFlowValidParams = 0x7FFFF;      // all nineteen fields
constexpr uint32_t kThresholdValidParams = 0x7F;    // all seven fields

// Size thresholds are given in bytes and sent in 32-byte units, rounded down.
uint16_t toThresholdUnits(uint16_t bytes) { return static_cast<uint16_t>(bytes >> 5); }

// Allocated flow numbers start after the receive channels' own flows and this core's start.
uint32_t freeFlowBase(Fenn_DrvHandle drv) { return drv->fennpRegs.rxChanCnt + drv->initPrms.rmInitPrms.startFreeFlow; }

// Once flowInitDone is cleared, Fenn_flowFree and Fenn_flowDetach return FENN_EFAIL,
// Fenn_flowConfig returns FENN_EBADARGS and the getters return FENN_FLOW_INVALID.
void invalidate(Fenn_FlowHandle flow)
{
    flow->drvHandle = nullptr;
    flow->flowStart = FENN_FLOW_INVALID;
    flow->flowCnt = 0;
    flow->flowInitDone = 0;
    flow->flowAllocated = 0;
}

// Overwrites all five fields without looking at what the object held. `allocated` is 1 from
// Fenn_flowAlloc and 0 from Fenn_flowAttach.
void fill(Fenn_FlowHandle flow, Fenn_DrvHandle drv, uint32_t start, uint32_t count, uint32_t allocated)
{
    flow->drvHandle = drv;
    flow->flowStart = start;
    flow->flowCnt = count;
    flow->flowInitDone = FENN_INIT_DONE;
    flow->flowAllocated = allocated;
}

// The remainder keeps the shift below the word's 32 bits, as a larger one is undefined. Index 37
// gives bit 5, and the callers pick word 37 / 32 = 1.
uint32_t maskOf(uint32_t index) { return 1u << (index % kBitsPerWord); }

}  // namespace

// Every field not set below stays zero, so the size thresholds and sizeThreshEn start at 0. The
// channel type is ignored: the defaults are the same for each.
void FennFlowPrms_init(Fenn_FlowPrms* flowPrms, uint32_t)
{
    if (flowPrms == nullptr) return;
    memset(flowPrms, 0, sizeof *flowPrms);
    flowPrms->errorHandling = 1;
    flowPrms->defaultRxCQ = 0xFFFF;
    flowPrms->srcTagHiSel = 2;
    flowPrms->srcTagLoSel = 4;
    flowPrms->destTagHiSel = 5;
    flowPrms->destTagLoSel = 4;
    flowPrms->fdq0Sz0Qnum = 0xFFFF;
    flowPrms->fdq1Qnum = 0xFFFF;
    flowPrms->fdq2Qnum = 0xFFFF;
    flowPrms->fdq3Qnum = 0xFFFF;
    flowPrms->fdq0Sz1Qnum = 0xFFFF;
    flowPrms->fdq0Sz2Qnum = 0xFFFF;
    flowPrms->fdq0Sz3Qnum = 0xFFFF;
}

// First fit: the run of free flows that ends first wins, so the lowest run that fits.
int32_t Fenn_flowAlloc(Fenn_DrvHandle drvHandle, Fenn_FlowHandle flowHandle, uint32_t flowCnt)
{
    if (drvHandle == nullptr || flowHandle == nullptr || flowCnt == 0) return FENN_EBADARGS;
    if (drvHandle->drvInitDone != FENN_INIT_DONE) return FENN_EFAIL;
    // The lock is held from the search until the bits are cleared; otherwise two callers could
    // find the same run free.
    if (!Fenn_rmLockTake(drvHandle, kFile)) return FENN_EFAIL;

    // This result stands when no run is long enough, when the partition has no flows, or when the
    // scan leaves the bitmap.
    int32_t status = FENN_EALLOC;
    uint32_t* freeFlowFlag = drvHandle->freeFlowFlag;
    uint32_t run = 0;
    for (uint32_t i = 0; i < drvHandle->initPrms.rmInitPrms.numFreeFlow; ++i) {
        const uint32_t offset = i / kBitsPerWord;
        if (!FENN_CHECK(drvHandle, kFile, offset < FENN_RM_FREE_FLOW_ARR_SIZE)) break;
        // A set bit means free, and a taken flow restarts the count. With flows 0, 1, 3, 4 and 5
        // free and flowCnt 3, the run reaches 2 at i = 1, drops to 0 at i = 2 and reaches 3 at i =
        // 5, so first is 3.
        run = (freeFlowFlag[offset] & maskOf(i)) != 0 ? run + 1 : 0;
        if (run == flowCnt) {
            FENN_CHECK(drvHandle, kFile, flowCnt <= (i + 1U));
            const uint32_t first = i + 1U - flowCnt;
            for (uint32_t f = first; f <= i; ++f) freeFlowFlag[f / kBitsPerWord] &= ~maskOf(f);
            // Bitmap indexes count from 0 while the object holds engine numbers: with rxChanCnt 4,
            // startFreeFlow 10 and first 3, flowStart is 17. The object is written only on
            // success.
            fill(flowHandle, drvHandle, freeFlowBase(drvHandle) + first, flowCnt, 1);
            status = FENN_SOK;
            break;
        }
    }
    Fenn_rmLockGive(drvHandle);
    return status;
}

// Only an allocated run goes back to the partition; a run outside the flow bitmap, or one
// attached rather than allocated, is refused and changes nothing.
int32_t Fenn_flowFree(Fenn_FlowHandle flowHandle)
{
    if (flowHandle == nullptr) return FENN_EBADARGS;
    Fenn_DrvHandle drvHandle = flowHandle->drvHandle;
    if (flowHandle->flowInitDone != FENN_INIT_DONE || !Fenn_drvReady(drvHandle) || flowHandle->flowAllocated == 0) return FENN_EFAIL;
    if (!Fenn_rmLockTake(drvHandle, kFile)) return FENN_EFAIL;

    const uint32_t freeFlowOffset = freeFlowBase(drvHandle);
    const bool above = FENN_CHECK(drvHandle, kFile, flowHandle->flowStart >= freeFlowOffset);
    // This wraps to a huge value when flowStart lies below the base, so first and last mean
    // something only if `above` holds; `inside` tests that first.
    const uint32_t first = flowHandle->flowStart - freeFlowOffset;
    const uint32_t last = first + flowHandle->flowCnt - 1U;
    // Checking the word of the last flow is enough for the whole run, and it happens before any
    // bit is changed.
    const uint32_t offset = last / kBitsPerWord;
    const bool inside = above && FENN_CHECK(drvHandle, kFile, offset < FENN_RM_FREE_FLOW_ARR_SIZE);
    if (!inside) {
        Fenn_rmLockGive(drvHandle);
        return FENN_EFAIL;
    }
    for (uint32_t index = first; index <= last; ++index) {
        const uint32_t word = index / kBitsPerWord;
        const uint32_t bitMask = maskOf(index);
        FENN_CHECK(drvHandle, kFile, (drvHandle->freeFlowFlag[word] & bitMask) == 0U);
        drvHandle->freeFlowFlag[word] |= bitMask;
    }
    // This clears the object's own driver pointer, so the unlock below relies on the local copy. A
    // second free of the same object then fails on flowInitDone.
    invalidate(flowHandle);
    Fenn_rmLockGive(drvHandle);
    return FENN_SOK;
}

// Neither the lock nor the bitmap is touched, and the numbers are not compared with the partition.
// The zero passed for `allocated` makes Fenn_flowFree refuse the object.
int32_t Fenn_flowAttach(Fenn_DrvHandle drvHandle, Fenn_FlowHandle flowHandle, uint32_t flowStart, uint32_t flowCnt)
{
    if (drvHandle == nullptr || flowHandle == nullptr || flowCnt == 0) return FENN_EBADARGS;
    if (drvHandle->drvInitDone != FENN_INIT_DONE) return FENN_EFAIL;
    fill(flowHandle, drvHandle, flowStart, flowCnt, 0);
    return FENN_SOK;
}

// Resets only the object; the driver is not consulted, so this works whatever state it is in.
int32_t Fenn_flowDetach(Fenn_FlowHandle flowHandle)
{
    if (flowHandle == nullptr) return FENN_EBADARGS;
    if (flowHandle->flowInitDone != FENN_INIT_DONE) return FENN_EFAIL;
    invalidate(flowHandle);
    return FENN_SOK;
}

// Configures flow flowStart + flowIdx through the controller: the flow itself, then its size
// thresholds (always sent). The result is the sum of the two requests' results.
int32_t Fenn_flowConfig(Fenn_FlowHandle flowHandle, uint32_t flowIdx, const Fenn_FlowPrms* flowPrms)
{
    if (flowHandle == nullptr || flowHandle->flowInitDone != FENN_INIT_DONE || flowPrms == nullptr) return FENN_EBADARGS;
    Fenn_DrvHandle drv = flowHandle->drvHandle;
    if (!Fenn_drvReady(drv)) return FENN_EFAIL;
    // The index is relative to the run: a count of 4 accepts 0 to 3. This keeps a caller from
    // configuring a flow beyond its own run.
    if (flowIdx >= flowHandle->flowCnt) {
        Fenn_printf(drv, "[Error] Invalid flow index!!!\n");
        return FENN_EINVALID_PARAMS;
    }
    const uint16_t flow = static_cast<uint16_t>(flowHandle->flowStart + flowIdx);
    const Fenn_FlowPrms& p = *flowPrms;

    zelpav_msg_rm_fennp_flow_cfg_req req = {};
    zelpav_msg_rm_fennp_flow_cfg_resp resp = {};
    // All fields are marked valid, so values the caller left at their defaults are sent too.
    req.valid_params = kFlowValidParams;
    req.nav_id = drv->devIdFenn;
    req.flow_index = flow;
    req.rx_einfo_present = p.einfoPresent;
    req.rx_psinfo_present = p.psInfoPresent;
    req.rx_error_handling = p.errorHandling;
    req.rx_desc_type = p.descType;
    req.rx_sop_offset = p.sopOffset;
    req.rx_dest_qnum = p.defaultRxCQ;
    req.rx_src_tag_hi = p.srcTagHi;
    req.rx_src_tag_lo = p.srcTagLo;
    req.rx_dest_tag_hi = p.destTagHi;
    req.rx_dest_tag_lo = p.destTagLo;
    req.rx_src_tag_hi_sel = p.srcTagHiSel;
    req.rx_src_tag_lo_sel = p.srcTagLoSel;
    req.rx_dest_tag_hi_sel = p.destTagHiSel;
    req.rx_dest_tag_lo_sel = p.destTagLoSel;
    req.rx_fdq0_sz0_qnum = p.fdq0Sz0Qnum;
    req.rx_fdq1_qnum = p.fdq1Qnum;
    req.rx_fdq2_qnum = p.fdq2Qnum;
    req.rx_fdq3_qnum = p.fdq3Qnum;
    req.rx_ps_location = p.psLocation;
    const int32_t flowStatus = Pavclient_rmFennpFlowCfg(&req, &resp, kWaitForever);
    // A failure here is only printed; the threshold request still goes out.
    if (flowStatus != FENN_SOK) Fenn_printf(drv, "[Error] FENN RX flow config failed!!!\n");

    zelpav_msg_rm_fennp_flow_size_thresh_cfg_req thr = {};
    zelpav_msg_rm_fennp_flow_size_thresh_cfg_resp thrResp = {};
    thr.valid_params = kThresholdValidParams;
    thr.nav_id = drv->devIdFenn;
    thr.flow_index = flow;
    // For example, 1000 bytes becomes 31 units, which stands for 992 bytes, and anything below 32
    // bytes becomes 0.
    thr.rx_size_thresh0 = toThresholdUnits(p.sizeThresh0);
    thr.rx_size_thresh1 = toThresholdUnits(p.sizeThresh1);
    thr.rx_size_thresh2 = toThresholdUnits(p.sizeThresh2);
    thr.rx_fdq0_sz1_qnum = p.fdq0Sz1Qnum;
    thr.rx_fdq0_sz2_qnum = p.fdq0Sz2Qnum;
    thr.rx_fdq0_sz3_qnum = p.fdq0Sz3Qnum;
    thr.rx_size_thresh_en = p.sizeThreshEn;
    const int32_t thrStatus = Pavclient_rmFennpFlowSizeThreshCfg(&thr, &thrResp, kWaitForever);
    if (thrStatus != FENN_SOK) Fenn_printf(drv, "[Error] FENN RX flow threshold config failed!!!\n");
    return flowStatus + thrStatus;
}

// Returns the first number of the run; the flow at index i is this plus i.
uint32_t Fenn_flowGetNum(Fenn_FlowHandle flowHandle)
{
    return flowHandle != nullptr && flowHandle->flowInitDone == FENN_INIT_DONE ? flowHandle->flowStart : FENN_FLOW_INVALID;
}

// An invalid object yields FENN_FLOW_INVALID rather than 0, so test for it before using the result
// as a loop bound.
uint32_t Fenn_flowGetCount(Fenn_FlowHandle flowHandle)
{
    return flowHandle != nullptr && flowHandle->flowInitDone == FENN_INIT_DONE ? flowHandle->flowCnt : FENN_FLOW_INVALID;
}
