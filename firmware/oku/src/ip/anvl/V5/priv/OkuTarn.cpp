// Lookup-engine register layer.
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"

namespace {

// Reads the register afresh on every call and returns the field shifted down to bit 0.
uint32_t field(const OKU_TarnRegs* regs, uint32_t offset, OKU_Field f)
{
    return OKU_fieldGet(OKU_tarnRead(regs, offset), f);
}

// Port 0 is at 0x040 and port 8 at 0x060. A number beyond 8 reaches unrelated registers: 20 would
// give 0x090, the unknown-VLAN member mask.
uint32_t portCtl(uint32_t portNo)
{
    return OKU_TARN_PORTCTL0 + 4 * portNo;
}

}  // namespace

void OKU_ANVL_getTarnVersionInfo(const OKU_TarnRegs* regs, OKU_ANVL_TARN_VERSION* ver)
{
    // A single read keeps the four parts consistent. The minor number is only six bits wide here,
    // so bits 7:6 are not reported.
    const uint32_t v = OKU_tarnRead(regs, OKU_TARN_MOD_VER);
    ver->minorVer = OKU_fieldGet(v, OKU_TARN_MOD_VER_MINOR);
    ver->majorVer = OKU_fieldGet(v, OKU_TARN_MOD_VER_MAJOR);
    ver->rtlVer = OKU_fieldGet(v, OKU_TARN_MOD_VER_RTL);
    ver->id = OKU_fieldGet(v, OKU_TARN_MOD_VER_ID);
}

void OKU_ANVL_getTarnStatusNumTarnEntries(const OKU_TarnRegs* regs, uint32_t* numEntries)
{
    // The field counts blocks of 1024, and 0 is a special code for the 64-entry table. A value of
    // 1 gives 1024 entries, 2 gives 2048, and the largest, 31, gives 31744.
    const uint32_t units = field(regs, OKU_TARN_STATUS, OKU_TARN_STATUS_NUM_ENTRIES);
    *numEntries = units == 0 ? 64 : units * 1024;
}

// Scales the eight-bit field by 8, so 16 means 128 policers and 255 means 2040. Unlike the entry
// count, 0 has no special meaning and gives 0.
void OKU_ANVL_getTarnStatusNumPolicers(const OKU_TarnRegs* regs, uint32_t* numPolicers)
{
    *numPolicers = field(regs, OKU_TARN_STATUS, OKU_TARN_STATUS_NUM_POLICERS) * 8;
}

OKU_ANVL_TARN_RAMDEPTH_E OKU_ANVL_getTarnStatusRamDepth(const OKU_TarnRegs* regs)
{
    const uint32_t status = OKU_tarnRead(regs, OKU_TARN_STATUS);
    // Tested first, so the 128 flag wins if both flags are set.
    if (OKU_fieldGet(status, OKU_TARN_STATUS_RAMDEPTH_128) != 0)
        return OKU_TARN_RAMDEPTH_128;
    if (OKU_fieldGet(status, OKU_TARN_STATUS_RAMDEPTH_32) != 0)
        return OKU_TARN_RAMDEPTH_32;
    // Neither flag set means a depth of 64; no status bit stands for that depth.
    return OKU_TARN_RAMDEPTH_64;
}

void OKU_ANVL_getTarnStatusVlanMask(const OKU_TarnRegs* regs, uint8_t* vlanMsk08, uint8_t* vlanMsk12)
{
    // Both flags come from the same read; each output is 0 or 1.
    const uint32_t status = OKU_tarnRead(regs, OKU_TARN_STATUS);
    *vlanMsk08 = static_cast<uint8_t>(OKU_fieldGet(status, OKU_TARN_STATUS_VLAN_MSK08));
    *vlanMsk12 = static_cast<uint8_t>(OKU_fieldGet(status, OKU_TARN_STATUS_VLAN_MSK12));
}

// Replaces the whole word, enable bit 31 included, so bits the caller leaves out are cleared. To
// change part of it, start from OKU_ANVL_getTarnControlReg and modify that value.
void OKU_ANVL_setTarnControlReg(OKU_TarnRegs* regs, uint32_t value) { OKU_tarnWrite(regs, OKU_TARN_CONTROL, value); }
uint32_t OKU_ANVL_getTarnControlReg(const OKU_TarnRegs* regs) { return OKU_tarnRead(regs, OKU_TARN_CONTROL); }
// The enable and disable pairs below go through OKU_tarnRmw, so each touches one bit and writes
// the rest of the control word back as read.
void OKU_ANVL_enableTarnRateLimit(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_RATE_LIMIT, 1); }
void OKU_ANVL_disableTarnRateLimit(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_RATE_LIMIT, 0); }
uint32_t OKU_ANVL_isTarnRateLimitEnabled(const OKU_TarnRegs* regs) { return field(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_RATE_LIMIT); }
void OKU_ANVL_enableTarnVlanAware(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_VLAN_AWARE, 1); }
void OKU_ANVL_disableTarnVlanAware(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_VLAN_AWARE, 0); }
uint32_t OKU_ANVL_isTarnVlanAwareEnabled(const OKU_TarnRegs* regs) { return field(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_VLAN_AWARE); }
void OKU_ANVL_enableTarnTxRateLimit(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_TX_RATE_LIMIT, 1); }
void OKU_ANVL_disableTarnTxRateLimit(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_TX_RATE_LIMIT, 0); }
uint32_t OKU_ANVL_isTarnTxRateLimitEnabled(const OKU_TarnRegs* regs) { return field(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_TX_RATE_LIMIT); }
void OKU_ANVL_enableTarnBypass(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_BYPASS, 1); }
void OKU_ANVL_disableTarnBypass(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_BYPASS, 0); }
uint32_t OKU_ANVL_isTarnBypassEnabled(const OKU_TarnRegs* regs) { return field(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_BYPASS); }
// Only raises the request bit and returns; OKU_ANVL_isTarnAgeOutDone then has to be polled to
// learn when the pass has ended.
void OKU_ANVL_startTarnAgeOutNow(OKU_TarnRegs* regs) { OKU_tarnRmw(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_AGE_OUT_NOW, 1); }
// Inverts the request bit: 1 once it reads 0. It therefore also returns 1 when no pass has been
// started.
uint32_t OKU_ANVL_isTarnAgeOutDone(const OKU_TarnRegs* regs) { return field(regs, OKU_TARN_CONTROL, OKU_TARN_CONTROL_AGE_OUT_NOW) == 0 ? 1 : 0; }

void OKU_ANVL_setTarnCtrl2MirrorMatchIndex(OKU_TarnRegs* regs, uint32_t mirrorMatchIndex)
{
    // Ten-bit field, so indices run from 0 to 1023; the trunk, filter and malformed-frame settings
    // in the same register are kept.
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_MIRROR_MATCH_INDEX, mirrorMatchIndex);
}

void OKU_ANVL_setTarnCtrl2TrunkParams(OKU_TarnRegs* regs, const OKU_ANVL_TARN_CTRL2_TRUNK_CONFIG* cfg)
{
    // Seven separate updates of one register, so the hardware can see mixtures of old and new
    // trunk settings on the way. The base is a three-bit field (0 to 7) and each flag is one bit,
    // so callers pass 0 or 1.
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_BASE, cfg->trunkBase);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_DEST_IP, cfg->trunkEnableDestIP);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_SRC_IP, cfg->trunkEnableSrcIP);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_INNER_VLAN, cfg->trunkEnableInnerVLAN);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_PRI, cfg->trunkEnablePri);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_SRC, cfg->trunkEnableSrc);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_TRUNK_DST, cfg->trunkEnableDst);
}

void OKU_ANVL_setTarnCtrl2IPPktFilterConfig(OKU_TarnRegs* regs, const OKU_ANVL_TARN_CTRL2_IPPKTFLT_CONFIG* cfg)
{
    // Bits 21 and 20 of the second control register; nothing else in it changes, so this can be
    // called before or after the trunk setup.
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_DEF_NO_FRAG, cfg->ipPktFltEnableDefNoFrag);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_DEF_NXT_HDR_LIMIT, cfg->ipPktFltEnableDefNxtHdrLimit);
}

void OKU_ANVL_setTarnCtrl2MalformedFrameConfig(OKU_TarnRegs* regs,
                                               const OKU_ANVL_TARN_CTRL2_MALFORMEDFRAME_CONFIG* cfg)
{
    // The two flags have opposite senses: 1 in dropBadLen asks for dropping, while 1 in
    // noDropSrcMcast asks for no dropping.
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_DROP_BAD_LEN, cfg->dropBadLen);
    OKU_tarnRmw(regs, OKU_TARN_CTRL2, OKU_TARN_CTRL2_NO_DROP_SRC_MCAST, cfg->noDropSrcMcast);
}

void OKU_ANVL_setTarnPrescaleReg(OKU_TarnRegs* regs, uint32_t value)
{
    // The count occupies bits 19:0, so the largest value is 1048575; the upper twelve bits of the
    // register are kept.
    OKU_tarnRmw(regs, OKU_TARN_PRESCALE, OKU_TARN_PRESCALE_COUNT, value);
}

uint32_t OKU_ANVL_getTarnPrescaleReg(const OKU_TarnRegs* regs)
{
    return field(regs, OKU_TARN_PRESCALE, OKU_TARN_PRESCALE_COUNT);
}

// Translates the selector into two prescale bits and then writes the period. The bits as (HI, LO)
// are 1M: 0, 0; 1000: 0, 1; and 1: 1, 1.
void OKU_ANVL_setTarnAgingTimerReg(OKU_TarnRegs* regs, uint32_t prescale, uint32_t period)
{
    switch (prescale) {
    case OKU_TARN_AGT_PRESACLE_1M:
        // Each case writes both bits, even the zeros, so that nothing is left over from an earlier
        // selection.
        OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PRESCALE_LO, 0);
        OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PRESCALE_HI, 0);
        break;
    case OKU_TARN_AGT_PRESACLE_1000:
        OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PRESCALE_LO, 1);
        OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PRESCALE_HI, 0);
        break;
    case OKU_TARN_AGT_PRESACLE_1:
        OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PRESCALE_LO, 1);
        OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PRESCALE_HI, 1);
        break;
    // An unknown selector leaves the current prescale bits alone, yet the period below is still
    // written.
    default:
        break;
    }
    // Bits 23:0 only, so the period can be at most 16777215; it follows the prescale, which means
    // the old period briefly runs with the new prescale.
    OKU_tarnRmw(regs, OKU_TARN_AGING_CTRL, OKU_TARN_AGING_PERIOD, period);
}

void OKU_ANVL_setTarnIPNxtHdrWhitelist(OKU_TarnRegs* regs, int32_t nh0, int32_t nh1, int32_t nh2, int32_t nh3)
{
    const int32_t nh[4] = {nh0, nh1, nh2, nh3};
    // Argument i goes to byte i: 1, 2, 3, 4 ends up as 0x04030201. All four bytes are replaced on
    // each call, so a caller changing one entry must pass the other three again.
    for (uint32_t i = 0; i < 4; ++i) OKU_tarnRmw(regs, OKU_TARN_NXT_HDR, OKU_TARN_NXT_HDR_NUM[i], static_cast<uint32_t>(nh[i]));
}

// Twelve read-modify-writes of the port's register, starting with the port state, so a new state
// takes effect before the settings that follow it. The mirror-source and trunk fields are not part
// of the record and keep their values.
void OKU_ANVL_setTarnPortControlReg(OKU_TarnRegs* regs, uint32_t portNo, const OKU_ANVL_TARN_PORTCONTROL* ctl)
{
    const uint32_t r = portCtl(portNo);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_STATE, ctl->portState);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_DROP_UNTAGGED, ctl->dropUntaggedEnable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_VID_INGRESS_CHECK, ctl->vidIngressCheckEnable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_NO_LEARN, ctl->noLearnModeEnable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_NO_SA_UPDATE, ctl->noSaUpdateEnable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_MAC_ONLY, ctl->macOnlyEnable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_MAC_AUTH_DISABLE, ctl->macAuthDisable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_MAC_ONLY_CAF, ctl->macOnlyCafEnable);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_MCAST_LIMIT, ctl->mcastLimit);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_BCAST_LIMIT, ctl->bcastLimit);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_DROP_DUAL_VLAN, ctl->dropDualVlan);
    OKU_tarnRmw(regs, r, OKU_TARN_PORT_DROP_DOUBLE_VLAN, ctl->dropDoubleVlan);
}

void OKU_ANVL_getTarnPortControlReg(const OKU_TarnRegs* regs, uint32_t portNo, OKU_ANVL_TARN_PORTCONTROL* ctl)
{
    // One read gives a consistent record of the port. The mirror and trunk bits of the same word
    // are not reported.
    const uint32_t v = OKU_tarnRead(regs, portCtl(portNo));
    // The field is two bits wide, so each possible value, 0 to 3, is a named port state.
    ctl->portState = static_cast<OKU_ANVL_TARN_PORTSTATE>(OKU_fieldGet(v, OKU_TARN_PORT_STATE));
    ctl->dropUntaggedEnable = OKU_fieldGet(v, OKU_TARN_PORT_DROP_UNTAGGED);
    ctl->vidIngressCheckEnable = OKU_fieldGet(v, OKU_TARN_PORT_VID_INGRESS_CHECK);
    ctl->noLearnModeEnable = OKU_fieldGet(v, OKU_TARN_PORT_NO_LEARN);
    ctl->noSaUpdateEnable = OKU_fieldGet(v, OKU_TARN_PORT_NO_SA_UPDATE);
    ctl->macOnlyEnable = OKU_fieldGet(v, OKU_TARN_PORT_MAC_ONLY);
    ctl->macAuthDisable = OKU_fieldGet(v, OKU_TARN_PORT_MAC_AUTH_DISABLE);
    ctl->macOnlyCafEnable = OKU_fieldGet(v, OKU_TARN_PORT_MAC_ONLY_CAF);
    ctl->mcastLimit = OKU_fieldGet(v, OKU_TARN_PORT_MCAST_LIMIT);
    ctl->bcastLimit = OKU_fieldGet(v, OKU_TARN_PORT_BCAST_LIMIT);
    ctl->dropDualVlan = OKU_fieldGet(v, OKU_TARN_PORT_DROP_DUAL_VLAN);
    ctl->dropDoubleVlan = OKU_fieldGet(v, OKU_TARN_PORT_DROP_DOUBLE_VLAN);
}

void OKU_ANVL_setTarnPortState(OKU_TarnRegs* regs, uint32_t portNo, uint32_t state)
{
    // Changes bits 1:0 alone, so the other settings made through OKU_ANVL_setTarnPortControlReg
    // survive a state change.
    OKU_tarnRmw(regs, portCtl(portNo), OKU_TARN_PORT_STATE, state);
}

void OKU_ANVL_getTarnPortState(const OKU_TarnRegs* regs, uint32_t portNo, uint8_t* state)
{
    *state = static_cast<uint8_t>(field(regs, portCtl(portNo), OKU_TARN_PORT_STATE));
}

void OKU_ANVL_setTarnPortControlTrunk(OKU_TarnRegs* regs, uint32_t portNo, uint32_t trunkEnable, uint32_t trunkNum)
{
    // The number goes in before the enable bit, so a port being enabled does not join the trunk
    // whose number was left there earlier. Two bits allow trunks 0 to 3.
    OKU_tarnRmw(regs, portCtl(portNo), OKU_TARN_PORT_TRUNK_NUM, trunkNum);
    OKU_tarnRmw(regs, portCtl(portNo), OKU_TARN_PORT_TRUNK_EN, trunkEnable);
}

void OKU_ANVL_setTarnPortMirrorSouce(OKU_TarnRegs* regs, uint32_t portNo, uint32_t enableMirror)
{
    // Bit 7 is outside the port-control record, so a later OKU_ANVL_setTarnPortControlReg does not
    // undo it.
    OKU_tarnRmw(regs, portCtl(portNo), OKU_TARN_PORT_MIRROR_SRC, enableMirror);
}

// This and the next three setters write nine-bit port masks to four neighbouring registers; 0x1FF
// selects all nine ports, and 0 none.
void OKU_ANVL_setTarnUnknwnVlanMemberReg(OKU_TarnRegs* regs, uint32_t mask) { OKU_tarnRmw(regs, OKU_TARN_UVLAN_MEMBER, OKU_TARN_PORT_MASK, mask); }
void OKU_ANVL_setTarnUnknwnVlanUnregMcastReg(OKU_TarnRegs* regs, uint32_t mask) { OKU_tarnRmw(regs, OKU_TARN_UVLAN_URCAST, OKU_TARN_PORT_MASK, mask); }
void OKU_ANVL_setTarnUnknwnVlanRegMcastReg(OKU_TarnRegs* regs, uint32_t mask) { OKU_tarnRmw(regs, OKU_TARN_UVLAN_RMCAST, OKU_TARN_PORT_MASK, mask); }
void OKU_ANVL_setTarnUnknwnVlanUntagReg(OKU_TarnRegs* regs, uint32_t mask) { OKU_tarnRmw(regs, OKU_TARN_UVLAN_UNTAG, OKU_TARN_PORT_MASK, mask); }

// Reads back the four masks written by the setters above, one register read each, so a concurrent
// change could show in only some of them. All four pointers are written and must be valid.
void OKU_ANVL_getTarnUnkownVlanReg(const OKU_TarnRegs* regs, uint32_t* memberList, uint32_t* unregMcastFloodMask,
                                   uint32_t* regMcastFloodMask, uint32_t* forceUntaggedEgress)
{
    *memberList = field(regs, OKU_TARN_UVLAN_MEMBER, OKU_TARN_PORT_MASK);
    *unregMcastFloodMask = field(regs, OKU_TARN_UVLAN_URCAST, OKU_TARN_PORT_MASK);
    *regMcastFloodMask = field(regs, OKU_TARN_UVLAN_RMCAST, OKU_TARN_PORT_MASK);
    *forceUntaggedEgress = field(regs, OKU_TARN_UVLAN_UNTAG, OKU_TARN_PORT_MASK);
}

void OKU_ANVL_setTarnOAMLpbkControl(OKU_TarnRegs* regs, uint32_t lpbkEnablePortMask)
{
    // Replaces the complete mask: ports missing from it have loopback turned off, so a caller
    // adding one must include those already on.
    OKU_tarnRmw(regs, OKU_TARN_OAM_LB_CTRL, OKU_TARN_PORT_MASK, lpbkEnablePortMask);
}

void OKU_ANVL_getTarnVlanMaskMuxEntryReg(const OKU_TarnRegs* regs, uint32_t maskMuxIndex, uint32_t* value)
{
    // Index 7 reads offset 0x0C0 + 28 = 0x0DC. For 8 and above no register is read, so callers
    // should initialise the output first.
    if (maskMuxIndex < OKU_TARN_NUM_MASK_MUX)
        *value = field(regs, OKU_TARN_MSK_MUX0 + 4 * maskMuxIndex, OKU_TARN_MASK_MUX);
}

void OKU_ANVL_setTarnVlanMaskMuxEntryReg(OKU_TarnRegs* regs, uint32_t maskMuxIndex, uint32_t vlanMaskMuxVal)
{
    // Offsets start at the second register: index 0 writes 0x0C4 and index 6 writes 0x0DC, the one
    // the getter calls 7. Register 0 can be read but not written through this pair.
    if (maskMuxIndex < OKU_TARN_NUM_MASK_MUX - 1)
        OKU_tarnRmw(regs, OKU_TARN_MSK_MUX1 + 4 * maskMuxIndex, OKU_TARN_MASK_MUX, vlanMaskMuxVal);
}
