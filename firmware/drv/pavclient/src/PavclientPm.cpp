// Power and clock requests: each fills its record from the arguments, sends it and hands the
// response's values on when the controller acknowledged.
#include "drv/pavclient/src/PavclientPm.h"

#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/src/PavclientReq.h"

namespace {

// Setters that take extra flags OR this bit in, so a caller can add flags but cannot drop the
// request for an acknowledgement. It also serves as the mask that decides whether a device-state
// request waits for one.
constexpr uint32_t kAck = ZELPAV_FLAG_REQ_ACK_WHEN_DONE;
constexpr uint64_t kFreqStepHz = 10;

// A clock or parent id as its 8-bit and 32-bit fields carry it: up to 254 in the narrow field
// alone, from 255 on as 255 there and the id in the wide field.
struct ClkIdFields {
    uint8_t narrow;
    uint32_t wide;
};

constexpr ClkIdFields clkIdFields(uint32_t id)
{
    // The value 255 in the narrow field is the marker for an extended id, so id 255 itself must
    // take the wide form. For example, 254 gives {254, 0}, 255 gives {255, 255} and 300 gives
    // {255, 300}.
    return id < ZELPAV_CLK_ID_EXTENDED ? ClkIdFields{static_cast<uint8_t>(id), 0}
                                       : ClkIdFields{ZELPAV_CLK_ID_EXTENDED, id};
}

// The records that name a device's clock by device, clk and clk32.
template <class Record>
Record clockRecord(uint32_t moduleId, uint32_t clockId)
{
    // Zero-initialised, so that whatever the caller does not set afterwards, and the header until
    // the transport fills it, holds zero and not stack contents.
    Record r{};
    ClkIdFields clk = clkIdFields(clockId);
    r.device = moduleId;
    r.clk = clk.narrow;
    r.clk32 = clk.wide;
    return r;
}

// A frequency request: exactly the target on a multiple of 10 Hz, else the 10 Hz step
// around it.
zelpav_msg_set_freq_req freqRecord(uint32_t moduleId, uint32_t clockId, uint64_t freqHz)
{
    auto r = clockRecord<zelpav_msg_set_freq_req>(moduleId, clockId);
    // Rounds down to a multiple of 10. For 1234567 Hz the range sent is 1234560 to 1234570 with
    // 1234567 as target; for 1234560 Hz, and likewise for 0, minimum, target and maximum are all
    // equal, which leaves the controller no latitude.
    uint64_t below = freqHz - freqHz % kFreqStepHz;
    r.target_freq_hz = freqHz;
    r.min_freq_hz = below;
    r.max_freq_hz = below == freqHz ? freqHz : below + kFreqStepHz;
    return r;
}

// A read request that names one clock: on acknowledgement `pick` takes the output from the
// response.
template <class Resp, class Out, class Pick>
int32_t readClock(uint16_t type, uint32_t moduleId, uint32_t clockId, Out* out, uint32_t timeout,
                  Pick pick)
{
    // The clock, parent and parent-count reads share this one request layout, so only `type` tells
    // the controller which is meant; `Resp` has to be the record that belongs to that type.
    auto req = clockRecord<zelpav_msg_get_clock_req>(moduleId, clockId);
    Resp resp{};
    // Every failure, a time-out included, becomes -1 here, and `*out` keeps its old value.
    if (Pavclient_request(type, kAck, &req, &resp, timeout) != PAVCLIENT_SOK)
        return PAVCLIENT_EFAIL;
    *out = pick(resp);
    return PAVCLIENT_SOK;
}

}  // namespace

int32_t Pavclient_pmModuleClkRequest(uint32_t moduleId, uint32_t clockId, uint32_t state,
                                     uint32_t additionalFlag, uint32_t timeout)
{
    auto req = clockRecord<zelpav_msg_set_clock_req>(moduleId, clockId);
    // The field is one byte wide, so only the low 8 bits of `state` travel.
    req.state = static_cast<uint8_t>(state);
    return Pavclient_acked(
        Pavclient_request(ZELPAV_MSG_SET_CLOCK, additionalFlag | kAck, &req, timeout));
}

int32_t Pavclient_pmModuleGetClkStatus(uint32_t moduleId, uint32_t clockId, uint32_t* state,
                                       uint32_t timeout)
{
    // The response also carries the programmed state; the caller gets the current one, widened
    // from 8 to 32 bits.
    return readClock<zelpav_msg_get_clock_resp>(
        ZELPAV_MSG_GET_CLOCK, moduleId, clockId, state, timeout,
        [](const zelpav_msg_get_clock_resp& r) { return r.current_state; });
}

int32_t Pavclient_pmSetModuleClkParent(uint32_t moduleId, uint32_t clockId, uint32_t parent,
                                       uint32_t timeout)
{
    auto req = clockRecord<zelpav_msg_set_clock_parent_req>(moduleId, clockId);
    // The parent id is split by the same rule as the clock id, independently of it: clock 3 with
    // parent 300 goes out as clk 3, clk32 0, parent 255, parent32 300.
    ClkIdFields p = clkIdFields(parent);
    req.parent = p.narrow;
    req.parent32 = p.wide;
    return Pavclient_acked(Pavclient_request(ZELPAV_MSG_SET_CLOCK_PARENT, kAck, &req, timeout));
}

int32_t Pavclient_pmGetModuleClkParent(uint32_t moduleId, uint32_t clockId, uint32_t* parent,
                                       uint32_t timeout)
{
    return readClock<zelpav_msg_get_clock_parent_resp>(
        ZELPAV_MSG_GET_CLOCK_PARENT, moduleId, clockId, parent, timeout,
        [](const zelpav_msg_get_clock_parent_resp& r) { return r.parent; });
}

int32_t Pavclient_pmGetModuleClkNumParent(uint32_t moduleId, uint32_t clockId,
                                          uint32_t* numParent, uint32_t timeout)
{
    return readClock<zelpav_msg_get_num_clock_parents_resp>(
        ZELPAV_MSG_GET_NUM_CLOCK_PARENTS, moduleId, clockId, numParent, timeout,
        [](const zelpav_msg_get_num_clock_parents_resp& r) { return r.num_parents; });
}

int32_t Pavclient_pmSetModuleClkFreq(uint32_t moduleId, uint32_t clockId, uint64_t freqHz,
                                     uint32_t additionalFlag, uint32_t timeout)
{
    // The frequency query builds its record with the same helper, so for equal arguments both
    // requests offer the controller the same range.
    zelpav_msg_set_freq_req req = freqRecord(moduleId, clockId, freqHz);
    return Pavclient_acked(
        Pavclient_request(ZELPAV_MSG_SET_FREQ, additionalFlag | kAck, &req, timeout));
}

int32_t Pavclient_pmQueryModuleClkFreq(uint32_t moduleId, uint32_t clockId, uint64_t reqFreqHz,
                                       uint64_t* respFreqHz, uint32_t timeout)
{
    zelpav_msg_query_freq_req req = freqRecord(moduleId, clockId, reqFreqHz);
    zelpav_msg_query_freq_resp resp{};
    if (Pavclient_request(ZELPAV_MSG_QUERY_FREQ, kAck, &req, &resp, timeout) != PAVCLIENT_SOK)
        return PAVCLIENT_EFAIL;
    *respFreqHz = resp.freq_hz;
    return PAVCLIENT_SOK;
}

int32_t Pavclient_pmGetModuleClkFreqStatus(uint32_t moduleId, uint32_t clockId, uint64_t* freqHz,
                                           uint32_t timeout)
{
    auto req = clockRecord<zelpav_msg_get_freq_req>(moduleId, clockId);
    zelpav_msg_get_freq_resp resp{};
    int32_t status = Pavclient_request(ZELPAV_MSG_GET_FREQ, kAck, &req, &resp, timeout);
    // The time-out has to be picked out before the general check below, which turns every other
    // failure into -1.
    if (status == PAVCLIENT_ETIMEOUT)
        return status;
    if (status != PAVCLIENT_SOK)
        return PAVCLIENT_EFAIL;
    *freqHz = resp.freq_hz;
    return PAVCLIENT_SOK;
}

int32_t Pavclient_pmGetModuleClkFreq(uint32_t moduleId, uint32_t clockId, uint64_t* freqHz,
                                     uint32_t timeout)
{
    // Folds the time-out that the status variant keeps apart back into -1, as this function
    // promises only 0 or -1.
    return Pavclient_acked(Pavclient_pmGetModuleClkFreqStatus(moduleId, clockId, freqHz, timeout));
}

int32_t Pavclient_pmSetModuleState(uint32_t moduleId, uint32_t state, uint32_t reqFlag,
                                   uint32_t timeout)
{
    // Decides between three cases: flags with bit 1 set (0x2 or 0x3) take the acknowledged path, 0
    // takes the unanswered one, and anything else, such as 0x1 alone, is refused before a record
    // is built.
    bool asksAck = (reqFlag & kAck) != 0;
    if (!asksAck && reqFlag != 0)
        return PAVCLIENT_EFAIL;
    zelpav_msg_set_device_req req{};
    req.id = moduleId;
    req.reserved = 0;
    req.state = static_cast<uint8_t>(state);
    if (asksAck)
        return Pavclient_acked(Pavclient_request(ZELPAV_MSG_SET_DEVICE, reqFlag, &req, timeout));
    // No answer asked for: delivered is all there is to know.
    Pavclient_ReqPrm_t reqPrm = {ZELPAV_MSG_SET_DEVICE, reqFlag, reinterpret_cast<uint8_t*>(&req),
                                 sizeof req, timeout};
    // With no record and size 0, the transport has only the response flags to hand back, and these
    // are not looked at.
    Pavclient_RespPrm_t respPrm = {0, nullptr, 0};
    // Calls the transport directly because there is no acknowledge bit to judge by; the result
    // rests on the transport's status alone.
    return Pavclient_acked(Pavclient_service(&reqPrm, &respPrm));
}

int32_t Pavclient_pmGetModuleState(uint32_t moduleId, uint32_t* moduleState,
                                   uint32_t* resetState, uint32_t* contextLossState,
                                   uint32_t timeout)
{
    zelpav_msg_get_device_req req{};
    req.id = moduleId;
    zelpav_msg_get_device_resp resp{};
    // The three outputs are written together after this check or not at all. None of the pointers
    // is tested, so each must be valid even if the caller wants only one value.
    if (Pavclient_request(ZELPAV_MSG_GET_DEVICE, kAck, &req, &resp, timeout) != PAVCLIENT_SOK)
        return PAVCLIENT_EFAIL;
    *moduleState = resp.current_state;
    *resetState = resp.resets;
    *contextLossState = resp.context_loss_count;
    return PAVCLIENT_SOK;
}

int32_t Pavclient_pmSetModuleRst(uint32_t moduleId, uint32_t resetBit, uint32_t timeout)
{
    zelpav_msg_set_device_resets_req req{};
    req.id = moduleId;
    // This is the full value for the reset lines, not a change to them, so a line that is to stay
    // asserted must be included in each call.
    req.resets = resetBit;
    return Pavclient_acked(Pavclient_request(ZELPAV_MSG_SET_DEVICE_RESETS, kAck, &req, timeout));
}
