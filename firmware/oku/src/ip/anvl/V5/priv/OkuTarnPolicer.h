// Lookup-engine policer window and thread registers: one policer staged in POLICECFG0..7 and
// EGRESSOP and moved to or from the policer table by POLICETBLCTL, the global policing
// controls, the hit statistics of one selected policer, the default thread and the per-policer
// thread mapping (THREADMAPVAL then THREADMAPCTL stores; THREADMAPCTL then THREADMAPVAL loads).
// Every register is written whole. The window is one per switch: callers serialise.
#pragma once

#include <stdint.h>

#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"

// validBitmap bits of a policer record.
enum : uint32_t {
    // Each bit says that the matching record field is meaningful. The setter drops fields whose
    // bit is clear, and the getter sets bits for what it found.
    OKU_TARN_POLICER_VALID_PORT = 0x1,
    OKU_TARN_POLICER_VALID_PRI = 0x2,
    OKU_TARN_POLICER_VALID_OUI = 0x4,
    OKU_TARN_POLICER_VALID_DSTMAC = 0x8,
    OKU_TARN_POLICER_VALID_SRCMAC = 0x10,
    OKU_TARN_POLICER_VALID_OVLAN = 0x20,
    OKU_TARN_POLICER_VALID_VLAN = 0x40,
    OKU_TARN_POLICER_VALID_ETHERTYPE = 0x80,
    OKU_TARN_POLICER_VALID_SRCIP = 0x100,
    OKU_TARN_POLICER_VALID_DSTIP = 0x200,
    // Concerns the separate thread mapping rather than the policer table entry; a store without
    // this bit leaves the mapping as it was.
    OKU_TARN_POLICER_VALID_THREAD = 0x400,
    // For both rates the getter derives this bit from a non-zero register value, not from a
    // hardware valid bit.
    OKU_TARN_POLICER_VALID_PIR = 0x800,
    OKU_TARN_POLICER_VALID_CIR = 0x1000,
    // A qualifier of VALID_PORT: the setter ignores it unless the port bit is set too.
    OKU_TARN_POLICER_VALID_PORT_IS_TRUNK = 0x2000,
    // Covers the four egress fields as a group. The getter sets it when EGRESSOP reads non-zero.
    OKU_TARN_POLICER_VALID_EGRESS = 0x4000,
};

// Used for the index pairs of POLICECFG1 to 4. POLICECFG0 reuses this bit for its port and the
// lower valid and index fields for its OUI criterion.
inline constexpr OKU_Field OKU_TARN_POLICE_VALID_HI = OKU_field(31, 31);   // the upper criterion
// Ten bits, so an index from 0 to 1023 fits.
inline constexpr OKU_Field OKU_TARN_POLICE_INDEX_HI = OKU_field(25, 16);
inline constexpr OKU_Field OKU_TARN_POLICE_VALID_LO = OKU_field(15, 15);   // the lower criterion
inline constexpr OKU_Field OKU_TARN_POLICE_INDEX_LO = OKU_field(9, 0);
inline constexpr OKU_Field OKU_TARN_POLICECFG0_PORT_IS_TRUNK = OKU_field(30, 30);
// Four bits, for ports 0 to 15. The range overlaps bit 25 of POLICE_INDEX_HI, so the generic upper
// index must not be used on POLICECFG0.
inline constexpr OKU_Field OKU_TARN_POLICECFG0_PORT = OKU_field(28, 25);
inline constexpr OKU_Field OKU_TARN_POLICECFG0_PRI_VALID = OKU_field(19, 19);
// Three bits, for priorities 0 to 7.
inline constexpr OKU_Field OKU_TARN_POLICECFG0_PRI = OKU_field(18, 16);
// Nine bits, one for each of the ports 0 to 8.
inline constexpr OKU_Field OKU_TARN_EGRESSOP_DEST_PORT_MASK = OKU_field(8, 0);
inline constexpr OKU_Field OKU_TARN_EGRESSOP_TTL_CHECK = OKU_field(20, 20);
inline constexpr OKU_Field OKU_TARN_EGRESSOP_TRUNK_INDEX = OKU_field(23, 21);
inline constexpr OKU_Field OKU_TARN_EGRESSOP_OP = OKU_field(31, 24);
// Seven bits, so policer indexes 0 to 127 can be addressed; THREADMAPCTL and POLICETESTCTL use the
// same width.
inline constexpr OKU_Field OKU_TARN_POLICETBLCTL_INDEX = OKU_field(6, 0);
// Set, the control write stores the staged registers into the entry; clear, it loads the entry
// into them.
inline constexpr OKU_Field OKU_TARN_POLICETBLCTL_WRITE = OKU_field(31, 31);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_NO_MAC_DEF_THREAD = OKU_field(20, 20);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_PRI_OR = OKU_field(21, 21);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_MATCH_MODE = OKU_field(23, 22);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_YELLOW_THRESH = OKU_field(26, 24);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_YELLOW_DROP = OKU_field(28, 28);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_RED_DROP = OKU_field(29, 29);
inline constexpr OKU_Field OKU_TARN_POLICECONTROL_ENABLE = OKU_field(31, 31);
inline constexpr OKU_Field OKU_TARN_POLICETESTCTL_INDEX = OKU_field(6, 0);
inline constexpr OKU_Field OKU_TARN_POLICETESTCTL_CLR_SELECTED = OKU_field(28, 28);
inline constexpr OKU_Field OKU_TARN_POLICETESTCTL_CLR_YELLOW = OKU_field(29, 29);
inline constexpr OKU_Field OKU_TARN_POLICETESTCTL_CLR_RED = OKU_field(30, 30);
inline constexpr OKU_Field OKU_TARN_POLICETESTCTL_CLR_ALL = OKU_field(31, 31);
inline constexpr OKU_Field OKU_TARN_POLICEHSTAT_YELLOW = OKU_field(29, 29);
inline constexpr OKU_Field OKU_TARN_POLICEHSTAT_RED = OKU_field(30, 30);
inline constexpr OKU_Field OKU_TARN_POLICEHSTAT_HIT = OKU_field(31, 31);
// Shared by the default thread and the per-policer mapping, so a change here affects both
// registers.
inline constexpr OKU_Field OKU_TARN_THREAD_VALID = OKU_field(15, 15);   // THREADMAPDEF and THREADMAPVAL
// Six bits, for thread numbers 0 to 63.
inline constexpr OKU_Field OKU_TARN_THREAD = OKU_field(5, 0);
inline constexpr OKU_Field OKU_TARN_THREADMAPCTL_INDEX = OKU_field(6, 0);

// Software form of one policer, including its thread mapping. Plain data with no pointers; the
// caller owns it and the getter fills it in place.
typedef struct OKU_ANVL_TARN_POLICER_ENTRY {
    // Must be set before a store, and is rebuilt from zero by a load. Check it before using the
    // other fields.
    uint32_t validBitmap;
    uint32_t port;
    uint32_t pri;
    uint32_t ouiIdx;
    uint32_t dstMacIdx;
    uint32_t srcMacIdx;
    uint32_t ovlanIdx;
    uint32_t vlanIdx;
    uint32_t ethertypeIdx;
    uint32_t srcIpIdx;
    uint32_t dstIpIdx;
    uint32_t thread;
    // Written to its register as a full 32-bit value without field packing, as is cirIdleIncVal. A
    // load fills both even when their valid bits stay clear.
    uint32_t pirIdleIncVal;
    uint32_t cirIdleIncVal;
    uint32_t egressOp;
    uint32_t egressTrunkIndex;
    uint32_t enableTTLCheck;
    uint32_t destPortMask;
} OKU_ANVL_TARN_POLICER_ENTRY;

// The values are the raw contents of the two-bit MATCH_MODE field and are written unconverted, so
// they must not be renumbered.
typedef enum OKU_ANVL_TARN_POLICER_CONTROL_POLICING_MATCH_MODE : uint8_t {
    OKU_TARN_POLICER_CONTROL_POLICING_MATCH_MODE_NOMATCH_GREEN = 0,
    OKU_TARN_POLICER_CONTROL_POLICING_MATCH_MODE_NOMATCH_YELLOW = 1,
    OKU_TARN_POLICER_CONTROL_POLICING_MATCH_MODE_NOMATCH_RED = 2,
    OKU_TARN_POLICER_CONTROL_POLICING_MATCH_MODE_NOMATCH_ENTRY0STATE = 3,
} OKU_ANVL_TARN_POLICER_CONTROL_POLICING_MATCH_MODE;

// Raw contents of a three-bit field. By the names, value n stands for 100 / (n + 1) percent,
// rounded: 5 gives 100 / 6, about 17, and 7 gives 12.5, rounded to 13.
typedef enum OKU_ANVL_TARN_POLICER_CONTROL_YELLOWTHRESH : uint8_t {
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_100 = 0,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_50 = 1,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_33 = 2,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_25 = 3,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_20 = 4,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_17 = 5,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_14 = 6,
    OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_13 = 7,
} OKU_ANVL_TARN_POLICER_CONTROL_YELLOWTHRESH;

// Complete image of the policing control fields: the setter writes all of them at once, so each
// member must be filled in.
typedef struct OKU_ANVL_TARN_POLICER_CONTROL {
    OKU_ANVL_TARN_POLICER_CONTROL_POLICING_MATCH_MODE policeMatchMode;
    OKU_ANVL_TARN_POLICER_CONTROL_YELLOWTHRESH yellowDropThresh;
    uint32_t yellowDropEnable;
    uint32_t redDropEnable;
    uint32_t policingEnable;
    uint32_t enablePriorityOR;
    uint32_t disableMacPortDefaultThread;
} OKU_ANVL_TARN_POLICER_CONTROL;

// The clr members are flags for one-bit fields, while polTestIdx selects the policer whose hit
// state is reported afterwards.
typedef struct OKU_ANVL_TARN_POLICER_TEST_CONTROL {
    uint32_t polClrallHit;
    uint32_t polClrallRedhit;
    uint32_t polClrallYellowhit;
    uint32_t polClrselAll;
    uint32_t polTestIdx;
} OKU_ANVL_TARN_POLICER_TEST_CONTROL;

// Each member comes from a one-bit field, so it holds 0 or 1 and not a count.
typedef struct OKU_ANVL_TARN_POLICER_HSTAT {
    uint32_t polHit;
    uint32_t polRedhit;
    uint32_t polYellowhit;
} OKU_ANVL_TARN_POLICER_HSTAT;

// Both members live in THREADMAPDEF; defThreadEnable maps to its valid bit and defThread to the
// six-bit thread number.
typedef struct OKU_ANVL_TARN_POLICER_GLOB_CONFIG {
    uint32_t defThreadEnable;
    uint32_t defThread;
} OKU_ANVL_TARN_POLICER_GLOB_CONFIG;

// The entry is only read. Criteria left out of validBitmap are cleared in the table, while a
// thread mapping left out is kept.
void OKU_ANVL_setTarnPolicerEntry(OKU_TarnRegs* regs, uint32_t index, const OKU_ANVL_TARN_POLICER_ENTRY* entry);
// Fields whose valid bit stays clear keep their values (the two rates excepted).
void OKU_ANVL_getTarnPolicerEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_POLICER_ENTRY* entry);
// Needed when a policer should lose its thread, since storing an entry without the thread bit does
// not do that.
void OKU_ANVL_disableTarnPolicerThread(OKU_TarnRegs* regs, uint32_t index);
void OKU_ANVL_setTarnPolicerControlReg(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_CONTROL* ctl);
void OKU_ANVL_getTarnPolicerControlReg(const OKU_TarnRegs* regs, OKU_ANVL_TARN_POLICER_CONTROL* ctl);
void OKU_ANVL_setTarnPolicerTestControlReg(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_TEST_CONTROL* ctl);
void OKU_ANVL_getTarnPolicerHstatReg(const OKU_TarnRegs* regs, OKU_ANVL_TARN_POLICER_HSTAT* hstat);
void OKU_ANVL_setTarnPolicerGlobConfig(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_GLOB_CONFIG* cfg);
void OKU_ANVL_getTarnPolicerGlobConfig(const OKU_TarnRegs* regs, OKU_ANVL_TARN_POLICER_GLOB_CONFIG* cfg);
