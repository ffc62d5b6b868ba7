// The time-sync module: opens the switch's time-sync block (64-bit counter, reference clock,
// control word, hardware push inputs) and runs its commands (version, stack registration,
// software push, load, nudges, frequency adjustment, compare output, GENF and ESTF generators,
// output bit, event lookup and clearing, register print), and drains the block's event FIFO
// into four rings of 64 events from the block's interrupt.
//
// Commands run in task context under the instance mutex. The event drain (HANDLE_INTR) runs
// in interrupt context without the mutex and never traces or asserts: an event of a type
// without a ring is counted in the object's eventStats and skipped, and the drain goes on.
// Lookup and clearing hold all interrupts off while they touch the rings. A rate of 0 is
// refused (-3) before any division.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"

inline constexpr uint32_t ANVL_ORLO_MAGIC = 0x5E6252B9u;
inline constexpr uint32_t ANVL_ORLO_EVENT_POOL_SIZE = 64;
inline constexpr uint32_t ANVL_ORLO_PUSH_POLLS = 10000;
inline constexpr uint64_t ANVL_ORLO_PPM_MIN_INTERVAL = 0x400;   // the converted value must exceed it
inline constexpr uint32_t ANVL_ORLO_GENF_MIN_LENGTH = 5;

enum : int32_t {
    ANVL_ORLO_ENOSTACK = -9,   // no time-sync stack is registered
    ANVL_ORLO_EPENDING = -10,  // a software push is still waiting for its event
    ANVL_ORLO_ETIMEOUT = -22,  // a push's event did not come; a lookup found nothing
};

typedef struct Anvl_Version {
    uint32_t major;
    uint32_t minor;
    uint32_t rtl;
    uint32_t id;
} Anvl_Version;
static_assert(sizeof(Anvl_Version) == 16);

// The reference clock: its period in nanoseconds minus one.
typedef enum AnvlOrlo_RftClkFreq : uint8_t {
    ANVL_ORLO_RFTCLK_FREQ_1000MHZ = 0,
    ANVL_ORLO_RFTCLK_FREQ_500MHZ = 1,
    ANVL_ORLO_RFTCLK_FREQ_333_33MHZ = 2,
    ANVL_ORLO_RFTCLK_FREQ_250MHZ = 3,
    ANVL_ORLO_RFTCLK_FREQ_200MHZ = 4,
    ANVL_ORLO_RFTCLK_FREQ_166_66MHZ = 5,
    ANVL_ORLO_RFTCLK_FREQ_142_85MHZ = 6,
    ANVL_ORLO_RFTCLK_FREQ_125MHZ = 7,
} AnvlOrlo_RftClkFreq;

typedef enum AnvlOrlo_PpmMode : uint8_t {
    ANVL_ORLO_PPM_DISABLE = 0,
    ANVL_ORLO_PPM_PARTS_PER_MILLION = 1,
    ANVL_ORLO_PPM_PARTS_PER_HOUR = 2,
} AnvlOrlo_PpmMode;

typedef enum AnvlOrlo_PpmDir : uint8_t {
    ANVL_ORLO_PPM_DIR_INCREASE = 0,
    ANVL_ORLO_PPM_DIR_DECREASE = 1,
} AnvlOrlo_PpmDir;

typedef enum AnvlOrlo_EventType : int8_t {
    ANVL_ORLO_EVENTTYPE_TS_PUSH = 0,
    ANVL_ORLO_EVENTTYPE_TS_ROLLOVER = 1,
    ANVL_ORLO_EVENTTYPE_TS_HALFROLLOVER = 2,
    ANVL_ORLO_EVENTTYPE_HW_TS_PUSH = 3,
    ANVL_ORLO_EVENTTYPE_ETH_RECEIVE = 4,
    ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT = 5,
    ANVL_ORLO_EVENTTYPE_TS_COMP = 6,
    ANVL_ORLO_EVENTTYPE_INVALID = -1,
} AnvlOrlo_EventType;

typedef enum AnvlOrlo_MsgType : int8_t {
    ANVL_ORLO_MESSAGE_SYNC = 0,
    ANVL_ORLO_MESSAGE_DELAY_REQ = 1,
    ANVL_ORLO_MESSAGE_PDELAY_REQ = 2,
    ANVL_ORLO_MESSAGE_PDELAY_RESP = 3,
    ANVL_ORLO_MESSAGE_FOLLOW_UP = 8,
    ANVL_ORLO_MESSAGE_DELAY_RESP = 9,
    ANVL_ORLO_MESSAGE_PDELAY_RESP_FOLLOW_UP = 10,
    ANVL_ORLO_MESSAGE_ANNOUNCE = 11,
    ANVL_ORLO_MESSAGE_SIGNALING = 12,
    ANVL_ORLO_MESSAGE_MANAGEMENT = 13,
    ANVL_ORLO_MESSAGE_INVALID = -1,
} AnvlOrlo_MsgType;

typedef enum AnvlOrlo_OutputBitSel : uint8_t {
    ANVL_ORLO_TS_OUTPUT_BIT_DISABLED = 0,
    ANVL_ORLO_TS_OUTPUT_BIT_17 = 1,
    ANVL_ORLO_TS_OUTPUT_BIT_31 = 15,
} AnvlOrlo_OutputBitSel;

typedef struct AnvlOrlo_Config {
    bool hostRxTsEnable;
    bool tsCompPolarity;
    bool tsRxEventsDisable;
    bool tsGenfClrEnable;
    AnvlOrlo_RftClkFreq orloRftClkFreq;
} AnvlOrlo_Config;

typedef struct AnvlOrlo_Event {
    alignas(8) uint64_t tsVal;
    AnvlOrlo_EventType eventType;
    AnvlOrlo_MsgType msgType;
    uint32_t seqId;
    uint32_t portNum;   // switch port: MAC port n is n + 1
    uint32_t domain;
    uint8_t hwPushNum;
} AnvlOrlo_Event;
static_assert(sizeof(AnvlOrlo_Event) == 32);

typedef void (*AnvlOrlo_EventNotifyCb)(void* hEventNotifyCbArg, AnvlOrlo_Event* event);

typedef struct AnvlOrlo_EventMemObj {
    AnvlOrlo_Event eventMemPool[ANVL_ORLO_EVENT_POOL_SIZE];
    uint32_t index;   // next slot to write
} AnvlOrlo_EventMemObj;

// What the event drain and the commands saw; the drain only counts, never traces.
typedef struct AnvlOrlo_EventStats {
    uint64_t tsPushEvents;
    uint64_t rolloverEvents;
    uint64_t halfRolloverEvents;
    uint64_t hwPushEvents;
    uint64_t ethRxEvents;
    uint64_t ethTxEvents;
    uint64_t compEvents;
    uint64_t unknownEvents;       // a type the block does not define: skipped
    uint64_t strayPushEvents;     // a software push event no push waited for
    uint64_t callbacks;
    uint64_t lookupHits;
    uint64_t lookupMisses;
    uint64_t pushTimeouts;
} AnvlOrlo_EventStats;

typedef struct AnvlOrlo_Obj {
    uint32_t magic;
    Anvl_Type anvlType;
    volatile bool tsPushInFifo;   // written by a task and by the event drain with all interrupts off
    uint64_t tsVal;
    OKU_orloRegs* orloRegs;
    AnvlOrlo_EventNotifyCb pEventNotifyCb;
    void* hEventNotifyCbArg;
    AnvlOrlo_EventMemObj ethTxEventPool;
    AnvlOrlo_EventMemObj ethRxEventPool;
    AnvlOrlo_EventMemObj hwPushEventPool;
    AnvlOrlo_EventMemObj cmpEventPool;
    AnvlOrlo_EventStats eventStats;
} AnvlOrlo_Obj;

typedef struct AnvlOrlo_RegisterStackInArgs {
    AnvlOrlo_EventNotifyCb pEventNotifyCb;
    void* hEventNotifyCbArg;
} AnvlOrlo_RegisterStackInArgs;
static_assert(sizeof(AnvlOrlo_RegisterStackInArgs) == 8);

typedef struct AnvlOrlo_SetTsPpmInArgs {
    alignas(8) uint64_t tsPpmVal;
    AnvlOrlo_PpmDir tsPpmDir;
    AnvlOrlo_PpmMode tsPpmMode;
} AnvlOrlo_SetTsPpmInArgs;
static_assert(sizeof(AnvlOrlo_SetTsPpmInArgs) == 16);

typedef struct AnvlOrlo_SetCompValInArgs {
    alignas(8) uint64_t tsCompVal;
    uint32_t tsCompLen;
    Anvl_Bool tsCompToggle;
} AnvlOrlo_SetCompValInArgs;
static_assert(sizeof(AnvlOrlo_SetCompValInArgs) == 16);

typedef struct AnvlOrlo_SetFxnGenInArgs {
    uint32_t index;
    uint32_t length;
    alignas(8) uint64_t compare;
    Anvl_Bool polarityInv;
    alignas(8) uint64_t ppmVal;
    AnvlOrlo_PpmDir ppmDir;
    AnvlOrlo_PpmMode ppmMode;
} AnvlOrlo_SetFxnGenInArgs;
static_assert(sizeof(AnvlOrlo_SetFxnGenInArgs) == 40);

typedef struct OrloSetFxnGenNudgeInArgs {
    uint32_t index;
    int32_t tsNudge;
} OrloSetFxnGenNudgeInArgs;
static_assert(sizeof(OrloSetFxnGenNudgeInArgs) == 8);

typedef struct AnvlOrlo_LookUpEventInArgs {
    AnvlOrlo_EventType eventType;
    AnvlOrlo_MsgType msgType;
    uint32_t seqId;
    uint32_t portNum;   // MAC port, 0-based
    uint8_t hwPushNum;
} AnvlOrlo_LookUpEventInArgs;
static_assert(sizeof(AnvlOrlo_LookUpEventInArgs) == 16);

enum : uint32_t {
    ANVL_ORLO_IOCTL_GET_VERSION = ANVL_IOCTL_ORLO_BASE,
    ANVL_ORLO_IOCTL_REGISTER_STACK,
    ANVL_ORLO_IOCTL_UNREGISTER_STACK,
    ANVL_ORLO_IOCTL_PUSH_TIMESTAMP_EVENT,
    ANVL_ORLO_IOCTL_LOAD_TIMESTAMP,
    ANVL_ORLO_IOCTL_SET_TS_NUDGE,
    ANVL_ORLO_IOCTL_SET_TS_PPM,
    ANVL_ORLO_IOCTL_SET_COMP,
    ANVL_ORLO_IOCTL_SET_COMP_NUDGE,
    ANVL_ORLO_IOCTL_SET_GENF,
    ANVL_ORLO_IOCTL_SET_GENF_NUDGE,
    ANVL_ORLO_IOCTL_SET_ESTF,
    ANVL_ORLO_IOCTL_SET_ESTF_NUDGE,
    ANVL_ORLO_IOCTL_SELECT_TS_OUTPUT_BIT,
    ANVL_ORLO_IOCTL_LOOKUP_EVENT,
    ANVL_ORLO_IOCTL_CLEAR_ALL_EVENTS,
    ANVL_ORLO_IOCTL_PRINT_REGS,
    ANVL_ORLO_IOCTL_PRINT_STATS,
};
static_assert(ANVL_ORLO_IOCTL_PRINT_STATS == 0x30011);

enum : uint32_t {
    ANVL_ORLO_IOCTL_HANDLE_INTR = ANVL_IOCTL_TYPE_PRIVATE | ANVL_IOCTL_ORLO_BASE,
    ANVL_ORLO_IOCTL_ENABLE_INTR,
    ANVL_ORLO_IOCTL_DISABLE_INTR,
};

void AnvlOrlo_initParams(AnvlOrlo_Config* cfg);
// The static object of a switch type; nullptr (after an assertion) for any other type.
AnvlOrlo_Handle AnvlOrlo_getObject(Anvl_Type anvlType);
// Programs the block and marks the object open; asserts the SoC's invariants. Task context.
AnvlOrlo_Handle AnvlOrlo_open(Anvl_Type anvlType, const AnvlOrlo_Config* cfg);
void AnvlOrlo_close(AnvlOrlo_Handle hOrlo);
// Task context, except HANDLE_INTR (interrupt context only).
int32_t AnvlOrlo_ioctl(AnvlOrlo_Handle hOrlo, uint32_t cmd, const Anvl_IoctlPrms* prms);

// Replaces a rate by the adjustment interval in clocks, in place: 0, or -3 for an interval of
// 1024 or less, or for a rate of 0 in an adjusting mode (left unchanged, never divided by).
int32_t AnvlOrlo_calcPpmVal(uint64_t* tsPpmVal, AnvlOrlo_PpmMode ppmMode);
// 0 when the generator may be (re)programmed; -14 while it runs on an IP with the erratum.
int32_t AnvlOrlo_checkGenfEstfErrata(AnvlOrlo_Handle hOrlo, uint32_t index, bool isGenf);
int32_t AnvlOrlo_clearEventMemPools(AnvlOrlo_Handle hOrlo);

// The dispatch row of the command entry: -3 while the module is not open.
int32_t AnvlOrlo_anvlIoctl(Anvl_Obj* hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
// The block's interrupt handler, with the instance as its argument. Runs the drain; its
// status is in the object's eventStats, never a halt.
void Anvl_orloIsr(uintptr_t arg);
