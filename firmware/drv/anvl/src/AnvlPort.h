// What the host port and the MAC ports share: their configuration records, the priority,
// DSCP and shaping command records, and the shaping conversion between bit rates and the
// 28-bit committed/excess counts of the switch clock.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlTypes.h"

enum : int32_t {
    ANVL_EHWSTATE = -9,   // hardware holds a state the driver cannot report or use
};

typedef enum Anvl_CrcType : uint8_t {
    ANVL_CRC_ETHERNET = 0,
    ANVL_CRC_CASTAGNOLI = 1,
} Anvl_CrcType;

typedef enum AnvlPort_TxPriorityType : uint8_t {
    ANVL_TX_PRIORITY_TYPE_FIXED = 0,
    ANVL_TX_PRIORITY_TYPE_ESCALATE = 1,
} AnvlPort_TxPriorityType;

typedef struct AnvlPort_VlanConfig {
    uint32_t portPri;
    uint32_t portCfi;
    uint32_t portVID;
} AnvlPort_VlanConfig;

inline constexpr uint32_t ANVL_PORT_NUM_PRIORITIES = 8;
inline constexpr uint32_t ANVL_PORT_NUM_DSCP = 64;
inline constexpr uint32_t ANVL_PORT_MAX_PRIORITY = 7;

typedef struct AnvlPort_TxPriority {
    uint32_t priorityMap[ANVL_PORT_NUM_PRIORITIES];
} AnvlPort_TxPriority;

typedef struct AnvlPort_RxPriority {
    uint32_t priorityMap[ANVL_PORT_NUM_PRIORITIES];
} AnvlPort_RxPriority;

typedef struct AnvlPort_DscpPriority {
    uint32_t tosMap[ANVL_PORT_NUM_DSCP];
    Anvl_Bool enableDscpIPv4;
    Anvl_Bool enableDscpIPv6;
} AnvlPort_DscpPriority;

typedef struct AnvlPort_TrafficShapingRates {
    uint64_t committedRateBitsPerSec;
    uint64_t excessRateBitsPerSec;
} AnvlPort_TrafficShapingRates;

typedef struct AnvlPort_TrafficShapingConfig {
    AnvlPort_TrafficShapingRates rates[ANVL_PORT_NUM_PRIORITIES];
} AnvlPort_TrafficShapingConfig;

static_assert(sizeof(AnvlPort_TxPriority) == 32 && sizeof(AnvlPort_RxPriority) == 32);
static_assert(sizeof(AnvlPort_DscpPriority) == 260 && sizeof(AnvlPort_TrafficShapingConfig) == 128);

// Where a port's shaping counts live: the port's CIR/EIR registers of priority `pri`.
typedef struct AnvlPort_RateRegs {
    void (*write)(void* ctx, uint32_t pri, uint32_t cir, uint32_t eir);
    void (*read)(void* ctx, uint32_t pri, uint32_t* cir, uint32_t* eir);
    void* ctx;
} AnvlPort_RateRegs;

// 0 when every entry is a priority (0..7); else traces the first offender from `fn` and
// returns -3.
int32_t AnvlPort_checkPriorityMap(const char* fn, const uint32_t* map, uint32_t entries);

// Writes priorities 0..7 in order; the first that breaks a rule (an excess rate without a
// committed one, an unshaped priority above a shaped one, a count over 28 bits) is traced from
// `fn` and ends the loop with -3, the priorities below it written.
int32_t AnvlPort_setTrafficShaping(const char* fn, const AnvlPort_RateRegs* regs, uint32_t clockHz,
                                   const AnvlPort_TrafficShapingConfig* cfg);
// Reads the counts back as bit rates; -9 (from `fn`) at a priority with an excess count and
// no committed one, the priorities from it on not written.
int32_t AnvlPort_getTrafficShaping(const char* fn, const AnvlPort_RateRegs* regs, uint32_t clockHz,
                                   AnvlPort_TrafficShapingConfig* cfg);

// The DSCP map and its IPv4/IPv6 enables of switch port `switchPort`: -3 (traced from `fn`)
// with nothing written when an entry is not a priority.
struct OKU_Xge_anvlRegs;
int32_t AnvlPort_setDscpPriority(const char* fn, struct OKU_Xge_anvlRegs* regs, uint32_t switchPort,
                                 const AnvlPort_DscpPriority* dscp);
void AnvlPort_getDscpPriority(struct OKU_Xge_anvlRegs* regs, uint32_t switchPort, AnvlPort_DscpPriority* dscp);

// The switch core register block of a switch type, from the SoC's IP table (asserted to be
// there); nullptr when it is not.
struct OKU_Xge_anvlRegs;
struct OKU_Xge_anvlRegs* AnvlPort_coreRegs(Anvl_Type anvlType);
