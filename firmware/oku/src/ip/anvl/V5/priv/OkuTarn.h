// Lookup-engine register layer: status, control, second control, prescale, aging, next-header
// list, per-port control, unknown-VLAN and loopback masks, and the VLAN mask-mux registers.
// The table window and the policer window have layers of their own (OkuTarnTable.h,
// OkuTarnPolicer.h).
//
// No state, no lock, no status: each function is one register access or one read-modify-write
// of one register, not atomic against another writer (callers hold the driver mutex). Port
// numbers are lookup-engine ports 0..8 and are not checked.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// The lookup engine's register block; a pointer to it is the block's base address.
typedef struct OKU_TarnRegs OKU_TarnRegs;

// Every access in this layer forms its address here. The pointer serves only as a number, cut to
// 32 bits, so the block has to be mapped in the low 4 GiB.
inline uint32_t OKU_tarnAddr(const OKU_TarnRegs* regs, uint32_t offset)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(regs)) + offset;
}
// Goes to the hardware every time; nothing is cached, so two calls may return different values.
inline uint32_t OKU_tarnRead(const OKU_TarnRegs* regs, uint32_t offset)
{
    return OKU_regRead32(OKU_tarnAddr(regs, offset));
}
// Overwrites all 32 bits; use OKU_tarnRmw when neighbouring fields have to survive.
inline void OKU_tarnWrite(OKU_TarnRegs* regs, uint32_t offset, uint32_t value)
{
    OKU_regWrite32(OKU_tarnAddr(regs, offset), value);
}
// Replaces one field of a register, keeping the other bits.
inline void OKU_tarnRmw(OKU_TarnRegs* regs, uint32_t offset, OKU_Field f, uint32_t value)
{
    // The old field bits are cleared before the new ones are merged in, because OR alone could not
    // turn a 1 into 0. Setting port state 1 in 0x13 gives 0x10 | 1 = 0x11, where a plain OR would
    // have left 0x13.
    const uint32_t old = OKU_tarnRead(regs, offset);
    OKU_tarnWrite(regs, offset, (old & ~f.mask) | OKU_fieldMake(value, f));
}

// Byte offsets from the block's base, followed by the block size and two counts that are not
// offsets.
enum : uint32_t {
    OKU_TARN_MOD_VER = 0x000,
    OKU_TARN_STATUS = 0x004,
    OKU_TARN_CONTROL = 0x008,
    OKU_TARN_CTRL2 = 0x00C,
    OKU_TARN_PRESCALE = 0x010,
    OKU_TARN_AGING_CTRL = 0x014,
    OKU_TARN_NXT_HDR = 0x01C,
    OKU_TARN_TBLCTL = 0x020,
    // The table words run downwards: word 2 has the lowest offset and word 0 the highest.
    OKU_TARN_TBLW2 = 0x034,
    OKU_TARN_TBLW1 = 0x038,
    OKU_TARN_TBLW0 = 0x03C,
    // With nine ports the last of these registers is at 0x060.
    OKU_TARN_PORTCTL0 = 0x040,   // + 4 per port
    OKU_TARN_UVLAN_MEMBER = 0x090,
    OKU_TARN_UVLAN_URCAST = 0x094,
    OKU_TARN_UVLAN_RMCAST = 0x098,
    OKU_TARN_UVLAN_UNTAG = 0x09C,
    OKU_TARN_OAM_LB_CTRL = 0x0BC,
    // Named apart from the seven that follow because the getter counts from this register, while
    // the setter counts from OKU_TARN_MSK_MUX1.
    OKU_TARN_MSK_MUX0 = 0x0C0,
    OKU_TARN_MSK_MUX1 = 0x0C4,   // + 4 per register, 7 registers
    OKU_TARN_EGRESSOP = 0x0FC,
    OKU_TARN_POLICECFG0 = 0x100,
    OKU_TARN_POLICECFG1 = 0x104,
    OKU_TARN_POLICECFG2 = 0x108,
    OKU_TARN_POLICECFG3 = 0x10C,
    OKU_TARN_POLICECFG4 = 0x110,
    // The numbering skips from 4 to 6, and so do the offsets: 0x114 has no name here.
    OKU_TARN_POLICECFG6 = 0x118,
    OKU_TARN_POLICECFG7 = 0x11C,
    OKU_TARN_POLICETBLCTL = 0x120,
    OKU_TARN_POLICECONTROL = 0x124,
    OKU_TARN_POLICETESTCTL = 0x128,
    OKU_TARN_POLICEHSTAT = 0x12C,
    OKU_TARN_THREADMAPDEF = 0x134,
    OKU_TARN_THREADMAPCTL = 0x138,
    OKU_TARN_THREADMAPVAL = 0x13C,
    // One word past the last register, 0x13C.
    OKU_TARN_REGS_BYTES = 0x140,
    OKU_TARN_NUM_PORTS = 9,
    // Counts register 0 too, which is why the setter's limit is one less.
    OKU_TARN_NUM_MASK_MUX = 8,
};

// Field arguments are high bit, then low bit, both inclusive; this one is six bits wide.
inline constexpr OKU_Field OKU_TARN_MOD_VER_MINOR = OKU_field(5, 0);
inline constexpr OKU_Field OKU_TARN_MOD_VER_MAJOR = OKU_field(10, 8);
inline constexpr OKU_Field OKU_TARN_MOD_VER_RTL = OKU_field(15, 11);
inline constexpr OKU_Field OKU_TARN_MOD_VER_ID = OKU_field(31, 16);
inline constexpr OKU_Field OKU_TARN_STATUS_NUM_ENTRIES = OKU_field(4, 0);   // units of 1024, 0: 64
// Two flags encode three depths: both clear means 64, and the 128 flag takes precedence.
inline constexpr OKU_Field OKU_TARN_STATUS_RAMDEPTH_32 = OKU_field(6, 6);
inline constexpr OKU_Field OKU_TARN_STATUS_RAMDEPTH_128 = OKU_field(7, 7);
inline constexpr OKU_Field OKU_TARN_STATUS_NUM_POLICERS = OKU_field(15, 8);   // units of 8
inline constexpr OKU_Field OKU_TARN_STATUS_VLAN_MSK08 = OKU_field(30, 30);
inline constexpr OKU_Field OKU_TARN_STATUS_VLAN_MSK12 = OKU_field(31, 31);
// The four switches here (bits 0, 2, 3 and 4) have enable, disable and query functions of their
// own.
inline constexpr OKU_Field OKU_TARN_CONTROL_RATE_LIMIT = OKU_field(0, 0);
inline constexpr OKU_Field OKU_TARN_CONTROL_VLAN_AWARE = OKU_field(2, 2);
inline constexpr OKU_Field OKU_TARN_CONTROL_TX_RATE_LIMIT = OKU_field(3, 3);
inline constexpr OKU_Field OKU_TARN_CONTROL_BYPASS = OKU_field(4, 4);
// From here to the mirror destination port, fields have no function of their own in this layer;
// they are changed through the whole-word control setter, which must be given the other bits as
// well.
inline constexpr OKU_Field OKU_TARN_CONTROL_MAC_AUTH = OKU_field(1, 1);
inline constexpr OKU_Field OKU_TARN_CONTROL_OUI_NO_MATCH_DENY = OKU_field(5, 5);
inline constexpr OKU_Field OKU_TARN_CONTROL_VID0_MODE = OKU_field(6, 6);
inline constexpr OKU_Field OKU_TARN_CONTROL_LEARN_NO_VID = OKU_field(7, 7);
inline constexpr OKU_Field OKU_TARN_CONTROL_MODE8 = OKU_field(8, 8);
inline constexpr OKU_Field OKU_TARN_CONTROL_MIRROR_SRC_EN = OKU_field(10, 10);
inline constexpr OKU_Field OKU_TARN_CONTROL_MIRROR_DST_EN = OKU_field(11, 11);
inline constexpr OKU_Field OKU_TARN_CONTROL_MIRROR_MATCH_EN = OKU_field(12, 12);
inline constexpr OKU_Field OKU_TARN_CONTROL_UVLAN_NO_LEARN = OKU_field(13, 13);
// Four bits hold 0 to 15, enough for ports 0 to 8.
inline constexpr OKU_Field OKU_TARN_CONTROL_MIRROR_TO_PORT = OKU_field(19, 16);
inline constexpr OKU_Field OKU_TARN_CONTROL_MIRROR_DEST_PORT = OKU_field(27, 24);
// Request and completion flag in one: written as 1 to start a pass and read as 0 when it is over.
inline constexpr OKU_Field OKU_TARN_CONTROL_AGE_OUT_NOW = OKU_field(29, 29);
inline constexpr OKU_Field OKU_TARN_CONTROL_RESET_BIT30 = OKU_field(30, 30);
// Part of the same word as the switches above, so a whole-word write that omits this bit clears
// it.
inline constexpr OKU_Field OKU_TARN_CONTROL_ENABLE = OKU_field(31, 31);
// The second control register is shared by four setters (mirror index, trunk, packet filter,
// malformed frames), each of which keeps the fields of the others.
inline constexpr OKU_Field OKU_TARN_CTRL2_MIRROR_MATCH_INDEX = OKU_field(9, 0);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_BASE = OKU_field(18, 16);
inline constexpr OKU_Field OKU_TARN_CTRL2_DEF_NXT_HDR_LIMIT = OKU_field(20, 20);
inline constexpr OKU_Field OKU_TARN_CTRL2_DEF_NO_FRAG = OKU_field(21, 21);
inline constexpr OKU_Field OKU_TARN_CTRL2_NO_DROP_SRC_MCAST = OKU_field(22, 22);
inline constexpr OKU_Field OKU_TARN_CTRL2_DROP_BAD_LEN = OKU_field(23, 23);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_DEST_IP = OKU_field(24, 24);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_SRC_IP = OKU_field(25, 25);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_INNER_VLAN = OKU_field(27, 27);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_PRI = OKU_field(29, 29);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_SRC = OKU_field(30, 30);
inline constexpr OKU_Field OKU_TARN_CTRL2_TRUNK_DST = OKU_field(31, 31);
inline constexpr OKU_Field OKU_TARN_PRESCALE_COUNT = OKU_field(19, 0);
inline constexpr OKU_Field OKU_TARN_AGING_PERIOD = OKU_field(23, 0);
// The two prescale bits are only meaningful together; OKU_ANVL_setTarnAgingTimerReg writes them as
// a pair.
inline constexpr OKU_Field OKU_TARN_AGING_PRESCALE_LO = OKU_field(30, 30);
inline constexpr OKU_Field OKU_TARN_AGING_PRESCALE_HI = OKU_field(31, 31);
// Element i covers byte i of the register, so a loop index can serve both the argument and its
// field.
inline constexpr OKU_Field OKU_TARN_NXT_HDR_NUM[4] = {OKU_field(7, 0), OKU_field(15, 8), OKU_field(23, 16),
                                                  OKU_field(31, 24)};
inline constexpr OKU_Field OKU_TARN_PORT_STATE = OKU_field(1, 0);
inline constexpr OKU_Field OKU_TARN_PORT_DROP_UNTAGGED = OKU_field(2, 2);
inline constexpr OKU_Field OKU_TARN_PORT_VID_INGRESS_CHECK = OKU_field(3, 3);
inline constexpr OKU_Field OKU_TARN_PORT_NO_LEARN = OKU_field(4, 4);
inline constexpr OKU_Field OKU_TARN_PORT_NO_SA_UPDATE = OKU_field(5, 5);
// This bit and the two trunk fields below are set by functions of their own and are absent from
// OKU_ANVL_TARN_PORTCONTROL.
inline constexpr OKU_Field OKU_TARN_PORT_MIRROR_SRC = OKU_field(7, 7);
inline constexpr OKU_Field OKU_TARN_PORT_TRUNK_NUM = OKU_field(9, 8);
inline constexpr OKU_Field OKU_TARN_PORT_TRUNK_EN = OKU_field(10, 10);
inline constexpr OKU_Field OKU_TARN_PORT_MAC_ONLY = OKU_field(11, 11);
inline constexpr OKU_Field OKU_TARN_PORT_MAC_AUTH_DISABLE = OKU_field(12, 12);
inline constexpr OKU_Field OKU_TARN_PORT_MAC_ONLY_CAF = OKU_field(13, 13);
inline constexpr OKU_Field OKU_TARN_PORT_DROP_DUAL_VLAN = OKU_field(14, 14);
inline constexpr OKU_Field OKU_TARN_PORT_DROP_DOUBLE_VLAN = OKU_field(15, 15);
// Eight bits each for the multicast and broadcast limits, so 255 is the largest value either can
// hold.
inline constexpr OKU_Field OKU_TARN_PORT_MCAST_LIMIT = OKU_field(23, 16);
inline constexpr OKU_Field OKU_TARN_PORT_BCAST_LIMIT = OKU_field(31, 24);
inline constexpr OKU_Field OKU_TARN_PORT_MASK = OKU_field(8, 0);      // unknown-VLAN and loopback masks
inline constexpr OKU_Field OKU_TARN_MASK_MUX = OKU_field(1, 0);       // a mask-mux register's mask

// All members are 32 bits wide, but the fields behind them limit minor to 63, major to 7, rtl to
// 31 and id to 65535.
typedef struct OKU_ANVL_TARN_VERSION {
    uint32_t minorVer;
    uint32_t majorVer;
    uint32_t rtlVer;
    uint32_t id;
} OKU_ANVL_TARN_VERSION;

// The values are the register encoding itself and are written to bits 1:0 without translation, so
// they must not be renumbered.
typedef enum OKU_ANVL_TARN_PORTSTATE : uint8_t {
    OKU_TARN_PORTSTATE_DISABLED = 0,
    OKU_TARN_PORTSTATE_BLOCKED = 1,
    OKU_TARN_PORTSTATE_LEARN = 2,
    OKU_TARN_PORTSTATE_FORWARD = 3,
} OKU_ANVL_TARN_PORTSTATE;

// One port's settings, minus mirroring and trunking. When writing, all members are applied, so
// fill the record with OKU_ANVL_getTarnPortControlReg first if only some should change.
typedef struct OKU_ANVL_TARN_PORTCONTROL {
    OKU_ANVL_TARN_PORTSTATE portState;
    uint32_t dropUntaggedEnable;
    uint32_t vidIngressCheckEnable;
    uint32_t noLearnModeEnable;
    uint32_t noSaUpdateEnable;
    uint32_t macOnlyEnable;
    // Inverted sense: 1 switches the feature off, unlike the Enable members around it.
    uint32_t macAuthDisable;
    uint32_t macOnlyCafEnable;
    uint32_t mcastLimit;
    uint32_t bcastLimit;
    uint32_t dropDualVlan;
    uint32_t dropDoubleVlan;
} OKU_ANVL_TARN_PORTCONTROL;

// Every member is applied on each call; a flag left at 0 actively clears its bit rather than
// keeping the current setting.
typedef struct OKU_ANVL_TARN_CTRL2_TRUNK_CONFIG {
    uint32_t trunkBase;
    uint8_t trunkEnableDestIP;
    uint8_t trunkEnableSrcIP;
    uint8_t trunkEnableInnerVLAN;
    uint8_t trunkEnablePri;
    uint8_t trunkEnableSrc;
    uint8_t trunkEnableDst;
} OKU_ANVL_TARN_CTRL2_TRUNK_CONFIG;

// Members are in the opposite order to the writes in the setter, so use names rather than
// positions when initialising.
typedef struct OKU_ANVL_TARN_CTRL2_IPPKTFLT_CONFIG {
    uint8_t ipPktFltEnableDefNxtHdrLimit;
    uint8_t ipPktFltEnableDefNoFrag;
} OKU_ANVL_TARN_CTRL2_IPPKTFLT_CONFIG;

typedef struct OKU_ANVL_TARN_CTRL2_MALFORMEDFRAME_CONFIG {
    uint8_t dropBadLen;
    uint8_t noDropSrcMcast;
} OKU_ANVL_TARN_CTRL2_MALFORMEDFRAME_CONFIG;

// Labels only, neither the depth in entries nor the status bits; OKU_ANVL_getTarnStatusRamDepth
// does the mapping.
typedef enum OKU_ANVL_TARN_RAMDEPTH_E {
    OKU_TARN_RAMDEPTH_32 = 0,
    OKU_TARN_RAMDEPTH_64 = 1,
    OKU_TARN_RAMDEPTH_128 = 2,
} OKU_ANVL_TARN_RAMDEPTH_E;

// Selectors, not register bits: selector 2 sets both prescale bits, which read together are 3.
typedef enum OKU_ANVL_TARN_AGT_PRESCALE_E {
    OKU_TARN_AGT_PRESACLE_1M = 0,
    OKU_TARN_AGT_PRESACLE_1000 = 1,
    OKU_TARN_AGT_PRESACLE_1 = 2,
} OKU_ANVL_TARN_AGT_PRESCALE_E;

void OKU_ANVL_getTarnVersionInfo(const OKU_TarnRegs* regs, OKU_ANVL_TARN_VERSION* ver);
void OKU_ANVL_getTarnStatusNumTarnEntries(const OKU_TarnRegs* regs, uint32_t* numEntries);
void OKU_ANVL_getTarnStatusNumPolicers(const OKU_TarnRegs* regs, uint32_t* numPolicers);
OKU_ANVL_TARN_RAMDEPTH_E OKU_ANVL_getTarnStatusRamDepth(const OKU_TarnRegs* regs);
void OKU_ANVL_getTarnStatusVlanMask(const OKU_TarnRegs* regs, uint8_t* vlanMsk08, uint8_t* vlanMsk12);

// For whole-word updates, read, modify and write under the same hold of the driver mutex, or a
// single-bit change made in between is lost.
void OKU_ANVL_setTarnControlReg(OKU_TarnRegs* regs, uint32_t value);
uint32_t OKU_ANVL_getTarnControlReg(const OKU_TarnRegs* regs);
void OKU_ANVL_enableTarnRateLimit(OKU_TarnRegs* regs);
void OKU_ANVL_disableTarnRateLimit(OKU_TarnRegs* regs);
uint32_t OKU_ANVL_isTarnRateLimitEnabled(const OKU_TarnRegs* regs);
void OKU_ANVL_enableTarnVlanAware(OKU_TarnRegs* regs);
void OKU_ANVL_disableTarnVlanAware(OKU_TarnRegs* regs);
uint32_t OKU_ANVL_isTarnVlanAwareEnabled(const OKU_TarnRegs* regs);
void OKU_ANVL_enableTarnTxRateLimit(OKU_TarnRegs* regs);
void OKU_ANVL_disableTarnTxRateLimit(OKU_TarnRegs* regs);
uint32_t OKU_ANVL_isTarnTxRateLimitEnabled(const OKU_TarnRegs* regs);
void OKU_ANVL_enableTarnBypass(OKU_TarnRegs* regs);
void OKU_ANVL_disableTarnBypass(OKU_TarnRegs* regs);
uint32_t OKU_ANVL_isTarnBypassEnabled(const OKU_TarnRegs* regs);
// Hold the mutex for this call like any other control update, because it rewrites the full control
// word.
void OKU_ANVL_startTarnAgeOutNow(OKU_TarnRegs* regs);
uint32_t OKU_ANVL_isTarnAgeOutDone(const OKU_TarnRegs* regs);

void OKU_ANVL_setTarnCtrl2MirrorMatchIndex(OKU_TarnRegs* regs, uint32_t mirrorMatchIndex);
void OKU_ANVL_setTarnCtrl2TrunkParams(OKU_TarnRegs* regs, const OKU_ANVL_TARN_CTRL2_TRUNK_CONFIG* cfg);
void OKU_ANVL_setTarnCtrl2IPPktFilterConfig(OKU_TarnRegs* regs, const OKU_ANVL_TARN_CTRL2_IPPKTFLT_CONFIG* cfg);
void OKU_ANVL_setTarnCtrl2MalformedFrameConfig(OKU_TarnRegs* regs,
                                               const OKU_ANVL_TARN_CTRL2_MALFORMEDFRAME_CONFIG* cfg);

void OKU_ANVL_setTarnPrescaleReg(OKU_TarnRegs* regs, uint32_t value);
uint32_t OKU_ANVL_getTarnPrescaleReg(const OKU_TarnRegs* regs);
// prescale takes an OKU_ANVL_TARN_AGT_PRESCALE_E value; period is written whatever the selector
// is.
void OKU_ANVL_setTarnAgingTimerReg(OKU_TarnRegs* regs, uint32_t prescale, uint32_t period);
void OKU_ANVL_setTarnIPNxtHdrWhitelist(OKU_TarnRegs* regs, int32_t nh0, int32_t nh1, int32_t nh2, int32_t nh3);

void OKU_ANVL_setTarnPortControlReg(OKU_TarnRegs* regs, uint32_t portNo, const OKU_ANVL_TARN_PORTCONTROL* ctl);
void OKU_ANVL_getTarnPortControlReg(const OKU_TarnRegs* regs, uint32_t portNo, OKU_ANVL_TARN_PORTCONTROL* ctl);
// state takes an OKU_ANVL_TARN_PORTSTATE value, passed as a plain integer and not checked.
void OKU_ANVL_setTarnPortState(OKU_TarnRegs* regs, uint32_t portNo, uint32_t state);
void OKU_ANVL_getTarnPortState(const OKU_TarnRegs* regs, uint32_t portNo, uint8_t* state);
void OKU_ANVL_setTarnPortControlTrunk(OKU_TarnRegs* regs, uint32_t portNo, uint32_t trunkEnable, uint32_t trunkNum);
void OKU_ANVL_setTarnPortMirrorSouce(OKU_TarnRegs* regs, uint32_t portNo, uint32_t enableMirror);

void OKU_ANVL_setTarnUnknwnVlanMemberReg(OKU_TarnRegs* regs, uint32_t mask);
void OKU_ANVL_setTarnUnknwnVlanUnregMcastReg(OKU_TarnRegs* regs, uint32_t mask);
void OKU_ANVL_setTarnUnknwnVlanRegMcastReg(OKU_TarnRegs* regs, uint32_t mask);
void OKU_ANVL_setTarnUnknwnVlanUntagReg(OKU_TarnRegs* regs, uint32_t mask);
// Outputs come in the order of the four setters above: member, unregistered multicast, registered
// multicast, untag.
void OKU_ANVL_getTarnUnkownVlanReg(const OKU_TarnRegs* regs, uint32_t* memberList, uint32_t* unregMcastFloodMask,
                                   uint32_t* regMcastFloodMask, uint32_t* forceUntaggedEgress);
void OKU_ANVL_setTarnOAMLpbkControl(OKU_TarnRegs* regs, uint32_t lpbkEnablePortMask);

// Register `maskMuxIndex` 0..7; larger indices leave the output unchanged.
void OKU_ANVL_getTarnVlanMaskMuxEntryReg(const OKU_TarnRegs* regs, uint32_t maskMuxIndex, uint32_t* value);
// Writable registers counted from 0: index k writes register k + 1; 7 or more writes nothing.
void OKU_ANVL_setTarnVlanMaskMuxEntryReg(OKU_TarnRegs* regs, uint32_t maskMuxIndex, uint32_t vlanMaskMuxVal);
