// Time-sync block register layer.
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"

namespace {

// Drives the time-sync block: its control word, event readout, time value, compare output and two
// families of generators. Each register address is the block's base plus an offset, held in 32
// bits. GENF and ESTF share one register layout, so their public functions just hand a base and a
// count to common helpers, which answer -1 for an index out of range. Order matters for values
// spread over several registers: a time load is triggered after both halves are written, and a
// compare is reprogrammed with its length at 0. Two of the time adjustments depend on the 64-bit
// mode bit, so choose the mode before using them.
uint32_t at(OKU_orloRegs* regs, uint32_t offset)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) + offset;
}

// Does not check the index; the three helpers that use it do so before they form an address.
uint32_t fxnGroup(OKU_orloRegs* regs, uint32_t groupBase, uint32_t index, uint32_t reg)
{
    return at(regs, groupBase + index * OKU_ORLO_FXN_GROUP_BYTES + reg);
}

// Asks the hardware on each call rather than a saved copy, so a mode change made through
// setCntlReg counts from the next call on.
bool is64BitMode(OKU_orloRegs* regs)
{
    return OKU_regReadField(at(regs, OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_64B_MODE) != 0;
}

void setBit0(OKU_orloRegs* regs, uint32_t offset, uint32_t value)
{
    OKU_regWriteField(at(regs, offset), OKU_ORLO_BIT0, value);
}

// The generator steps shared by GENF and ESTF: stop it, then compare, PPM and control, and
// the length last (a non-zero length starts it).
int32_t setupFxn(OKU_orloRegs* regs, uint32_t groupBase, uint32_t count, uint32_t index, uint32_t length,
                 uint64_t compare, uint32_t polarityInv, uint64_t ppmAdjust, uint32_t ppmDir)
{
    // Checked ahead of the first write, so a bad index leaves the registers as they were.
    if (index >= count)
        return -1;
    // The compare value takes two writes; with the generator stopped, it cannot act on a new high
    // half paired with an old low half.
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_LENGTH_REG), 0);
    // A compare of 0x100000005 is written as high word 1 and low word 5.
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_COMP_HIGH_REG), static_cast<uint32_t>(compare >> 32));
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_COMP_LOW_REG), static_cast<uint32_t>(compare));
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_PPM_HIGH_REG),
                   OKU_fieldMake(static_cast<uint32_t>(ppmAdjust >> 32), OKU_ORLO_PPM_HIGH));
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_PPM_LOW_REG), static_cast<uint32_t>(ppmAdjust));
    // The control word is written whole from these two fields, so nothing from an earlier setup of
    // this generator survives in it.
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_CONTROL_REG),
                   OKU_fieldMake(ppmDir, OKU_ORLO_FXN_CTL_PPM_DIR) |
                       OKU_fieldMake(polarityInv, OKU_ORLO_FXN_CTL_POLARITY_INV));
    // Passing length 0 therefore programs the generator but leaves it stopped.
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_LENGTH_REG), length);
    return 0;
}

// On -1 the caller's `length` is not written, so check the result before using it.
int32_t fxnLength(OKU_orloRegs* regs, uint32_t groupBase, uint32_t count, uint32_t index, uint32_t* length)
{
    if (index >= count)
        return -1;
    *length = OKU_regRead32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_LENGTH_REG));
    return 0;
}

int32_t fxnNudge(OKU_orloRegs* regs, uint32_t groupBase, uint32_t count, uint32_t index, int32_t tsNudge)
{
    if (index >= count)
        return -1;
    // The cast turns -1 into 0xFFFFFFFF, so a negative nudge reaches the field in two's complement
    // form.
    OKU_regWrite32(fxnGroup(regs, groupBase, index, OKU_ORLO_FXN_NUDGE_REG),
                   OKU_fieldMake(static_cast<uint32_t>(tsNudge), OKU_ORLO_NUDGE));
    return 0;
}

}  // namespace

void OKU_ORLO_getOrloVersionInfo(OKU_orloRegs* regs, OKU_ORLO_VERSION* ver)
{
    const uint32_t v = OKU_regRead32(at(regs, OKU_ORLO_IDVER_REG));
    ver->minorVer = OKU_fieldGet(v, OKU_ORLO_IDVER_MINOR);
    ver->majorVer = OKU_fieldGet(v, OKU_ORLO_IDVER_MAJOR);
    ver->rtlVer = OKU_fieldGet(v, OKU_ORLO_IDVER_RTL);
    ver->id = OKU_fieldGet(v, OKU_ORLO_IDVER_ID);
}

void OKU_ORLO_getCntlReg(OKU_orloRegs* regs, OKU_ORLO_CONTROL* ctl)
{
    const uint32_t v = OKU_regRead32(at(regs, OKU_ORLO_CONTROL_REG));
    ctl->orloEn = OKU_fieldGet(v, OKU_ORLO_CTL_EN);
    ctl->intTest = OKU_fieldGet(v, OKU_ORLO_CTL_INT_TEST);
    ctl->tsCompPolarity = OKU_fieldGet(v, OKU_ORLO_CTL_COMP_POLARITY);
    ctl->tstampEn = OKU_fieldGet(v, OKU_ORLO_CTL_TSTAMP_EN);
    ctl->seqEn = OKU_fieldGet(v, OKU_ORLO_CTL_SEQ_EN);
    ctl->ts64bMode = OKU_fieldGet(v, OKU_ORLO_CTL_64B_MODE);
    ctl->tsCompToggle = OKU_fieldGet(v, OKU_ORLO_CTL_COMP_TOGGLE);
    // The push enables sit side by side in one field; bit i becomes entry i, so a field value of 1
    // sets entry 0 and clears the others.
    const uint32_t push = OKU_fieldGet(v, OKU_ORLO_CTL_HW_PUSH_EN);
    for (uint32_t i = 0; i < OKU_ORLO_NUM_HW_PUSH; ++i)
        ctl->tsHwPushEn[i] = (push >> i) & 1u;
    ctl->tsOutputBitSel = OKU_fieldGet(v, OKU_ORLO_CTL_OUTPUT_BIT_SEL);
    ctl->tsDisableRxEvents = OKU_fieldGet(v, OKU_ORLO_CTL_DISABLE_RX_EVENTS);
    ctl->tsGenfClrEn = OKU_fieldGet(v, OKU_ORLO_CTL_GENF_CLR_EN);
}

// Builds the word from scratch instead of changing the current one. The PPM direction that
// setTSPpm keeps in this register is not among the fields assembled here, so call setTSPpm after
// this function. To change one setting, start from the record getCntlReg fills.
void OKU_ORLO_setCntlReg(OKU_orloRegs* regs, const OKU_ORLO_CONTROL* ctl)
{
    uint32_t push = 0;
    // Packs the array the way getCntlReg unpacks it; only the lowest bit of each entry counts.
    for (uint32_t i = 0; i < OKU_ORLO_NUM_HW_PUSH; ++i)
        push |= (ctl->tsHwPushEn[i] & 1u) << i;
    const uint32_t v = OKU_fieldMake(ctl->orloEn, OKU_ORLO_CTL_EN) | OKU_fieldMake(ctl->intTest, OKU_ORLO_CTL_INT_TEST) |
                       OKU_fieldMake(ctl->tsCompPolarity, OKU_ORLO_CTL_COMP_POLARITY) |
                       OKU_fieldMake(ctl->tstampEn, OKU_ORLO_CTL_TSTAMP_EN) |
                       OKU_fieldMake(ctl->seqEn, OKU_ORLO_CTL_SEQ_EN) |
                       OKU_fieldMake(ctl->ts64bMode, OKU_ORLO_CTL_64B_MODE) |
                       OKU_fieldMake(ctl->tsCompToggle, OKU_ORLO_CTL_COMP_TOGGLE) |
                       OKU_fieldMake(push, OKU_ORLO_CTL_HW_PUSH_EN) |
                       OKU_fieldMake(ctl->tsDisableRxEvents, OKU_ORLO_CTL_DISABLE_RX_EVENTS) |
                       OKU_fieldMake(ctl->tsGenfClrEn, OKU_ORLO_CTL_GENF_CLR_EN) |
                       OKU_fieldMake(ctl->tsOutputBitSel, OKU_ORLO_CTL_OUTPUT_BIT_SEL);
    OKU_regWrite32(at(regs, OKU_ORLO_CONTROL_REG), v);
}

// Touches the enable field alone, so the mode and the other control settings stay in place.
void OKU_ORLO_enableOrlo(OKU_orloRegs* regs) { OKU_regWriteField(at(regs, OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_EN, 1); }
void OKU_ORLO_disableOrlo(OKU_orloRegs* regs) { OKU_regWriteField(at(regs, OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_EN, 0); }
void OKU_ORLO_enableInterrupt(OKU_orloRegs* regs) { setBit0(regs, OKU_ORLO_INT_ENABLE_REG, 1); }
void OKU_ORLO_disableInterrupt(OKU_orloRegs* regs) { setBit0(regs, OKU_ORLO_INT_ENABLE_REG, 0); }

// Reads the raw status register and does not consult the enable bit that enableInterrupt sets.
uint32_t OKU_ORLO_isRawInterruptStatusBitSet(OKU_orloRegs* regs)
{
    return OKU_regReadField(at(regs, OKU_ORLO_INTSTAT_RAW_REG), OKU_ORLO_BIT0);
}

// Reads the event without removing it. Call popEvent once the record is filled; a pop between
// these reads could mix fields of two events.
void OKU_ORLO_getEventInfo(OKU_orloRegs* regs, OKU_ORLO_EVENTINFO* info)
{
    const uint32_t e1 = OKU_regRead32(at(regs, OKU_ORLO_EVENT_1_REG));
    info->timeStamp = OKU_regRead32(at(regs, OKU_ORLO_EVENT_0_REG));
    info->seqId = OKU_fieldGet(e1, OKU_ORLO_EVENT1_SEQ_ID);
    info->msgType = OKU_fieldGet(e1, OKU_ORLO_EVENT1_MSG_TYPE);
    info->eventType = OKU_fieldGet(e1, OKU_ORLO_EVENT1_EVENT_TYPE);
    info->portNo = OKU_fieldGet(e1, OKU_ORLO_EVENT1_PORT_NUM);
    info->domain = OKU_regReadField(at(regs, OKU_ORLO_EVENT_2_REG), OKU_ORLO_EVENT2_DOMAIN);
    // Upper half of the time stamp: timeStampHi 1 with timeStamp 5 stands for 0x100000005.
    info->timeStampHi = OKU_regRead32(at(regs, OKU_ORLO_EVENT_3_REG));
}

void OKU_ORLO_popEvent(OKU_orloRegs* regs) { setBit0(regs, OKU_ORLO_EVENT_POP_REG, 1); }
// Triggers the push and returns nothing; events are read with getEventInfo.
void OKU_ORLO_TSEventPush(OKU_orloRegs* regs) { setBit0(regs, OKU_ORLO_TS_PUSH_REG, 1); }

void OKU_ORLO_setTSVal(OKU_orloRegs* regs, uint32_t tsValLo, uint32_t tsValHi)
{
    OKU_regWrite32(at(regs, OKU_ORLO_TS_LOAD_VAL_REG), tsValLo);
    OKU_regWrite32(at(regs, OKU_ORLO_TS_LOAD_HIGH_VAL_REG), tsValHi);
    // Triggers the load, so it has to follow both value writes; earlier, the block could take an
    // old half.
    setBit0(regs, OKU_ORLO_TS_LOAD_EN_REG, 1);
}

// Outside 64-bit mode the caller's value is dropped and 0 is written, so set the mode first.
void OKU_ORLO_setTSAddVal(OKU_orloRegs* regs, uint32_t tsAddVal)
{
    OKU_regWriteField(at(regs, OKU_ORLO_TS_ADD_VAL_REG), OKU_ORLO_ADD_VAL, is64BitMode(regs) ? tsAddVal : 0);
}

// Returns 0 outside 64-bit mode, whatever the register holds.
uint32_t OKU_ORLO_getTSAddVal(OKU_orloRegs* regs)
{
    return is64BitMode(regs) ? OKU_regReadField(at(regs, OKU_ORLO_TS_ADD_VAL_REG), OKU_ORLO_ADD_VAL) : 0;
}

// The direction lives in the control register and is changed there as a single field; the high
// part then goes in before the low one, as in setupFxn.
void OKU_ORLO_setTSPpm(OKU_orloRegs* regs, uint32_t tsPpmValLo, uint32_t tsPpmValHi, OKU_ORLO_TS_PPM_DIR tsPpmDir)
{
    OKU_regWriteField(at(regs, OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_PPM_DIR, tsPpmDir);
    OKU_regWriteField(at(regs, OKU_ORLO_TS_PPM_HIGH_VAL_REG), OKU_ORLO_PPM_HIGH, tsPpmValHi);
    OKU_regWrite32(at(regs, OKU_ORLO_TS_PPM_LOW_VAL_REG), tsPpmValLo);
}

// Entry 0 is the low word and entry 1 the high part; the direction is not returned.
void OKU_ORLO_getTSPpm(OKU_orloRegs* regs, uint32_t tsPpmVal[2])
{
    tsPpmVal[0] = OKU_regRead32(at(regs, OKU_ORLO_TS_PPM_LOW_VAL_REG));
    tsPpmVal[1] = OKU_regReadField(at(regs, OKU_ORLO_TS_PPM_HIGH_VAL_REG), OKU_ORLO_PPM_HIGH);
}

// Does nothing outside 64-bit mode and gives the caller no sign of it, whereas setTSAddVal still
// writes a 0 there.
void OKU_ORLO_setTSNudge(OKU_orloRegs* regs, int32_t tsNudge)
{
    if (is64BitMode(regs))
        OKU_regWriteField(at(regs, OKU_ORLO_TS_NUDGE_VAL_REG), OKU_ORLO_NUDGE, static_cast<uint32_t>(tsNudge));
}

// Follows the same scheme as setupFxn: length to 0, both compare halves, then the new length, so
// the compare is not active on a half-written value.
void OKU_ORLO_setTSCompVal(OKU_orloRegs* regs, uint32_t tsCompValLo, uint32_t tsCompValHi, uint32_t tsCompLen)
{
    OKU_regWrite32(at(regs, OKU_ORLO_TS_COMP_LEN_REG), 0);
    OKU_regWrite32(at(regs, OKU_ORLO_TS_COMP_HIGH_VAL_REG), tsCompValHi);
    OKU_regWrite32(at(regs, OKU_ORLO_TS_COMP_VAL_REG), tsCompValLo);
    OKU_regWrite32(at(regs, OKU_ORLO_TS_COMP_LEN_REG), tsCompLen);
}

// Unlike setTSNudge, this is written in either mode.
void OKU_ORLO_setTSCompNudge(OKU_orloRegs* regs, int32_t tsCompNudge)
{
    OKU_regWriteField(at(regs, OKU_ORLO_TS_COMP_NUDGE_REG), OKU_ORLO_NUDGE, static_cast<uint32_t>(tsCompNudge));
}

int32_t OKU_ORLO_setupGENFn(OKU_orloRegs* regs, uint32_t genfIndex, uint32_t length, uint64_t compare,
                            uint32_t polarityInv, uint64_t ppmAdjust, uint32_t ppmDir)
{
    return setupFxn(regs, OKU_ORLO_TS_GENF_BASE, OKU_ORLO_NUM_GENF, genfIndex, length, compare, polarityInv,
                    ppmAdjust, ppmDir);
}

// ESTF has its own base and count, so an index that is valid for a GENF need not be valid here.
int32_t OKU_ORLO_setupESTFn(OKU_orloRegs* regs, uint32_t estfIndex, uint32_t length, uint64_t compare,
                            uint32_t polarityInv, uint64_t ppmAdjust, uint32_t ppmDir)
{
    return setupFxn(regs, OKU_ORLO_TS_ESTF_BASE, OKU_ORLO_NUM_ESTF, estfIndex, length, compare, polarityInv,
                    ppmAdjust, ppmDir);
}

// A length of 0 means the generator is stopped.
int32_t OKU_ORLO_getGENFnLength(OKU_orloRegs* regs, uint32_t genfIndex, uint32_t* length)
{
    return fxnLength(regs, OKU_ORLO_TS_GENF_BASE, OKU_ORLO_NUM_GENF, genfIndex, length);
}

int32_t OKU_ORLO_getESTFnLength(OKU_orloRegs* regs, uint32_t estfIndex, uint32_t* length)
{
    return fxnLength(regs, OKU_ORLO_TS_ESTF_BASE, OKU_ORLO_NUM_ESTF, estfIndex, length);
}

// Adjusts one generator without the stop and restart that setupGENFn performs.
int32_t OKU_ORLO_setGENFnNudge(OKU_orloRegs* regs, uint32_t genfIndex, int32_t tsNudge)
{
    return fxnNudge(regs, OKU_ORLO_TS_GENF_BASE, OKU_ORLO_NUM_GENF, genfIndex, tsNudge);
}

int32_t OKU_ORLO_setESTFnNudge(OKU_orloRegs* regs, uint32_t estfIndex, int32_t tsNudge)
{
    return fxnNudge(regs, OKU_ORLO_TS_ESTF_BASE, OKU_ORLO_NUM_ESTF, estfIndex, tsNudge);
}
