// Time-sync block register layer: version and control, the 64-bit counter's load, add value,
// frequency adjustment and nudge, the compare output, the event FIFO (head registers, pop,
// raw status, interrupt enable), the software push, and the two GENF and eight ESTF
// generator groups.
//
// No state, no lock: the driver's instance mutex serialises the command-path operations; the
// event-FIFO operations (getEventInfo, popEvent, isRawInterruptStatusBitSet, the interrupt
// enable) are the interrupt path's. Generator indices are checked (-1, nothing written).
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// The block's registers; a pointer to it is the block's base address.
typedef struct OKU_orloRegs OKU_orloRegs;

enum : uint32_t {
    OKU_ORLO_IDVER_REG = 0x000,
    OKU_ORLO_CONTROL_REG = 0x004,
    OKU_ORLO_RFTCLK_SEL_REG = 0x008,
    OKU_ORLO_TS_PUSH_REG = 0x00C,
    OKU_ORLO_TS_LOAD_VAL_REG = 0x010,
    OKU_ORLO_TS_LOAD_EN_REG = 0x014,
    OKU_ORLO_TS_COMP_VAL_REG = 0x018,
    OKU_ORLO_TS_COMP_LEN_REG = 0x01C,
    OKU_ORLO_INTSTAT_RAW_REG = 0x020,
    OKU_ORLO_INTSTAT_MASKED_REG = 0x024,
    OKU_ORLO_INT_ENABLE_REG = 0x028,
    OKU_ORLO_TS_COMP_NUDGE_REG = 0x02C,
    OKU_ORLO_EVENT_POP_REG = 0x030,
    OKU_ORLO_EVENT_0_REG = 0x034,
    OKU_ORLO_EVENT_1_REG = 0x038,
    OKU_ORLO_EVENT_2_REG = 0x03C,
    OKU_ORLO_EVENT_3_REG = 0x040,
    OKU_ORLO_TS_LOAD_HIGH_VAL_REG = 0x044,
    OKU_ORLO_TS_COMP_HIGH_VAL_REG = 0x048,
    OKU_ORLO_TS_ADD_VAL_REG = 0x04C,
    OKU_ORLO_TS_PPM_LOW_VAL_REG = 0x050,
    OKU_ORLO_TS_PPM_HIGH_VAL_REG = 0x054,
    OKU_ORLO_TS_NUDGE_VAL_REG = 0x058,
    OKU_ORLO_TS_GENF_BASE = 0x0E0,
    OKU_ORLO_TS_ESTF_BASE = 0x200,
    OKU_ORLO_FXN_GROUP_BYTES = 0x20,
    // Within a GENF or ESTF group.
    OKU_ORLO_FXN_COMP_LOW_REG = 0x00,
    OKU_ORLO_FXN_COMP_HIGH_REG = 0x04,
    OKU_ORLO_FXN_CONTROL_REG = 0x08,
    OKU_ORLO_FXN_LENGTH_REG = 0x0C,
    OKU_ORLO_FXN_PPM_LOW_REG = 0x10,
    OKU_ORLO_FXN_PPM_HIGH_REG = 0x14,
    OKU_ORLO_FXN_NUDGE_REG = 0x18,
    OKU_ORLO_NUM_GENF = 2,
    OKU_ORLO_NUM_ESTF = 8,
    OKU_ORLO_NUM_HW_PUSH = 8,
    OKU_ORLO_REGS_BYTES = 768,
};
static_assert(OKU_ORLO_TS_ESTF_BASE + OKU_ORLO_NUM_ESTF * OKU_ORLO_FXN_GROUP_BYTES <= OKU_ORLO_REGS_BYTES);

inline constexpr OKU_Field OKU_ORLO_IDVER_MINOR = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ORLO_IDVER_MAJOR = OKU_field(10, 8);
inline constexpr OKU_Field OKU_ORLO_IDVER_RTL = OKU_field(15, 11);
inline constexpr OKU_Field OKU_ORLO_IDVER_ID = OKU_field(31, 16);

inline constexpr OKU_Field OKU_ORLO_CTL_EN = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ORLO_CTL_INT_TEST = OKU_field(1, 1);
inline constexpr OKU_Field OKU_ORLO_CTL_COMP_POLARITY = OKU_field(2, 2);
inline constexpr OKU_Field OKU_ORLO_CTL_TSTAMP_EN = OKU_field(3, 3);
inline constexpr OKU_Field OKU_ORLO_CTL_SEQ_EN = OKU_field(4, 4);
inline constexpr OKU_Field OKU_ORLO_CTL_64B_MODE = OKU_field(5, 5);
inline constexpr OKU_Field OKU_ORLO_CTL_COMP_TOGGLE = OKU_field(6, 6);
inline constexpr OKU_Field OKU_ORLO_CTL_PPM_DIR = OKU_field(7, 7);
inline constexpr OKU_Field OKU_ORLO_CTL_HW_PUSH_EN = OKU_field(15, 8);   // bit 8 + i: input i + 1
inline constexpr OKU_Field OKU_ORLO_CTL_DISABLE_RX_EVENTS = OKU_field(16, 16);
inline constexpr OKU_Field OKU_ORLO_CTL_GENF_CLR_EN = OKU_field(17, 17);
inline constexpr OKU_Field OKU_ORLO_CTL_OUTPUT_BIT_SEL = OKU_field(31, 28);

inline constexpr OKU_Field OKU_ORLO_BIT0 = OKU_field(0, 0);   // push, load enable, pop, status, enable
inline constexpr OKU_Field OKU_ORLO_EVENT1_SEQ_ID = OKU_field(15, 0);
inline constexpr OKU_Field OKU_ORLO_EVENT1_MSG_TYPE = OKU_field(19, 16);
inline constexpr OKU_Field OKU_ORLO_EVENT1_EVENT_TYPE = OKU_field(23, 20);
inline constexpr OKU_Field OKU_ORLO_EVENT1_PORT_NUM = OKU_field(28, 24);
inline constexpr OKU_Field OKU_ORLO_EVENT2_DOMAIN = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ORLO_ADD_VAL = OKU_field(2, 0);
inline constexpr OKU_Field OKU_ORLO_PPM_HIGH = OKU_field(9, 0);
inline constexpr OKU_Field OKU_ORLO_NUDGE = OKU_field(7, 0);
inline constexpr OKU_Field OKU_ORLO_FXN_CTL_PPM_DIR = OKU_field(0, 0);
inline constexpr OKU_Field OKU_ORLO_FXN_CTL_POLARITY_INV = OKU_field(1, 1);

typedef struct OKU_ORLO_VERSION {
    uint32_t minorVer;
    uint32_t majorVer;
    uint32_t rtlVer;
    uint32_t id;
} OKU_ORLO_VERSION;

// 0 disabled; k = 1..15 selects counter bit 16 + k.
typedef uint32_t OKU_ORLO_TS_OUTPUT_BIT;

typedef struct OKU_ORLO_CONTROL {
    uint32_t orloEn;
    uint32_t intTest;
    uint32_t tsCompPolarity;
    uint32_t tstampEn;
    uint32_t seqEn;
    uint32_t ts64bMode;
    uint32_t tsCompToggle;
    uint32_t tsHwPushEn[OKU_ORLO_NUM_HW_PUSH];
    OKU_ORLO_TS_OUTPUT_BIT tsOutputBitSel;
    uint32_t tsDisableRxEvents;
    uint32_t tsGenfClrEn;
} OKU_ORLO_CONTROL;

typedef struct OKU_ORLO_EVENTINFO {
    uint32_t timeStamp;
    uint32_t timeStampHi;
    uint32_t seqId;
    uint32_t msgType;
    uint32_t eventType;
    uint32_t portNo;
    uint32_t domain;
} OKU_ORLO_EVENTINFO;

typedef uint32_t OKU_ORLO_TS_PPM_DIR;   // 0 increase, 1 decrease

void OKU_ORLO_getOrloVersionInfo(OKU_orloRegs* regs, OKU_ORLO_VERSION* ver);
void OKU_ORLO_getCntlReg(OKU_orloRegs* regs, OKU_ORLO_CONTROL* ctl);   // bit 7 not reported
// Composed from the record alone: every other bit, the PPM direction included, is written 0.
void OKU_ORLO_setCntlReg(OKU_orloRegs* regs, const OKU_ORLO_CONTROL* ctl);
void OKU_ORLO_enableOrlo(OKU_orloRegs* regs);
void OKU_ORLO_disableOrlo(OKU_orloRegs* regs);
void OKU_ORLO_enableInterrupt(OKU_orloRegs* regs);
void OKU_ORLO_disableInterrupt(OKU_orloRegs* regs);
uint32_t OKU_ORLO_isRawInterruptStatusBitSet(OKU_orloRegs* regs);
// The head of the event FIFO; the FIFO is not advanced.
void OKU_ORLO_getEventInfo(OKU_orloRegs* regs, OKU_ORLO_EVENTINFO* info);
void OKU_ORLO_popEvent(OKU_orloRegs* regs);
void OKU_ORLO_TSEventPush(OKU_orloRegs* regs);
void OKU_ORLO_setTSVal(OKU_orloRegs* regs, uint32_t tsValLo, uint32_t tsValHi);
// In 32-bit counter mode the add value is forced to 0 and main-counter nudges are dropped.
void OKU_ORLO_setTSAddVal(OKU_orloRegs* regs, uint32_t tsAddVal);
uint32_t OKU_ORLO_getTSAddVal(OKU_orloRegs* regs);
void OKU_ORLO_setTSPpm(OKU_orloRegs* regs, uint32_t tsPpmValLo, uint32_t tsPpmValHi, OKU_ORLO_TS_PPM_DIR tsPpmDir);
void OKU_ORLO_getTSPpm(OKU_orloRegs* regs, uint32_t tsPpmVal[2]);
void OKU_ORLO_setTSNudge(OKU_orloRegs* regs, int32_t tsNudge);
void OKU_ORLO_setTSCompVal(OKU_orloRegs* regs, uint32_t tsCompValLo, uint32_t tsCompValHi, uint32_t tsCompLen);
void OKU_ORLO_setTSCompNudge(OKU_orloRegs* regs, int32_t tsCompNudge);
int32_t OKU_ORLO_setupGENFn(OKU_orloRegs* regs, uint32_t genfIndex, uint32_t length, uint64_t compare,
                            uint32_t polarityInv, uint64_t ppmAdjust, uint32_t ppmDir);
int32_t OKU_ORLO_setupESTFn(OKU_orloRegs* regs, uint32_t estfIndex, uint32_t length, uint64_t compare,
                            uint32_t polarityInv, uint64_t ppmAdjust, uint32_t ppmDir);
int32_t OKU_ORLO_getGENFnLength(OKU_orloRegs* regs, uint32_t genfIndex, uint32_t* length);
int32_t OKU_ORLO_getESTFnLength(OKU_orloRegs* regs, uint32_t estfIndex, uint32_t* length);
int32_t OKU_ORLO_setGENFnNudge(OKU_orloRegs* regs, uint32_t genfIndex, int32_t tsNudge);
int32_t OKU_ORLO_setESTFnNudge(OKU_orloRegs* regs, uint32_t estfIndex, int32_t tsNudge);
