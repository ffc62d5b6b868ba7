// The packet DMA driver's shared vocabulary: status codes, the init-done marker, the special
// numbers and the handles of its objects. Every object lives in caller storage; a handle is a
// pointer to it.
#pragma once

#include <stdint.h>

// The null pointer as the driver's consistency checks spell it.
#define NULL_PTR nullptr

enum : int32_t {
    FENN_SOK = 0,
    FENN_EFAIL = -1,             // not initialised, a controller request failed, ring full
    FENN_EBADARGS = -2,          // null handle or record, invalid marker or number
    FENN_EINVALID_PARAMS = -3,   // a value out of range
    FENN_ETIMEOUT = -4,          // time-out; also an empty ring when popping
    FENN_EALLOC = -8,            // no free resource, no mutex, ring memory too small
};

// Held in every driver object's init-done field while the object is valid, 0 otherwise.
enum : uint32_t { FENN_INIT_DONE = 0xABDCABCDu };

enum : uint32_t {
    FENN_DMA_CH_INVALID = 0xFFFF0000u,
    FENN_INTR_INVALID = 0xFFFF0000u,
    FENN_FLOW_INVALID = 0xFFFF0000u,
    FENN_DMA_CH_ANY = 0xFFFF0001u,
    FENN_CORE_INTR_ANY = 0xFFFF0001u,
    FENN_DMA_CH_NA = 0xFFFF0002u,
    FENN_KEB_ID_INVALID = 0xFFFF0003u,
    FENN_THREAD_ID_INVALID = 0xFFFF0004u,
    FENN_EVENT_INVALID = 0xFFFFu,
    FENN_MAX_EVENTS_PER_VINTR = 64,
    FENN_NUM_KEB_INSTANCE = 4,
};

enum : uint16_t {
    FENN_RING_INVALID = 0xFFFF,
    FENN_RING_MON_INVALID = 0xFFFF,
    FENN_PROXY_INVALID = 0xFFFF,
    FENN_RING_ANY = 0xFFFE,
    FENN_PROXY_ANY = 0xFFFE,
};

// DMA instances of the SoC; any id other than the MCU one selects the main instance.
enum : uint32_t {
    FENN_INST_ID_MAIN_0 = 0,
    FENN_INST_ID_MCU_0 = 1,
};

struct Fenn_DrvObj;
struct Fenn_RingObj;
struct Fenn_RingMonObj;
struct Fenn_ProxyObj;
struct Fenn_FlowObj;
struct Fenn_ChObj;
struct Fenn_EventObj;
typedef Fenn_DrvObj* Fenn_DrvHandle;
typedef Fenn_RingObj* Fenn_RingHandle;
typedef Fenn_RingMonObj* Fenn_RingMonHandle;
typedef Fenn_ProxyObj* Fenn_ProxyHandle;
typedef Fenn_FlowObj* Fenn_FlowHandle;
typedef Fenn_ChObj* Fenn_ChHandle;
typedef Fenn_EventObj* Fenn_EventHandle;
