// Client of the device-management controller: the message transport over the secure proxy.
// One client state serves the whole firmware. `Pavclient_init` sets it up once (reference
// counted); `Pavclient_service` sends one request record and returns its response. The
// power, clock and resource-management requests (PavclientPm.h, PavclientRm.h) are thin
// layers over it; nothing else talks to the controller.
//
// Callers run in task context, or in main before the kernel starts. In polled mode a request
// spins with this core's interrupts off from the flush of stale responses until its own
// response has been read, so requests belong to start-up and open/close paths only. In
// interrupt mode a request blocks its task on the semaphore of its sequence number until the
// response interrupt wakes it, so it may be made from a task only.
#pragma once

#include <stdint.h>

#include "drv/pavclient/src/PavclientMsg.h"

// Statuses of the transport.
enum : int32_t {
    PAVCLIENT_SOK = 0,
    PAVCLIENT_EFAIL = -1,       // a thread in error; a request not acknowledged
    PAVCLIENT_EBADARGS = -2,    // a missing descriptor or record, a record too large
    PAVCLIENT_ETIMEOUT = -4,    // no free slot, or (polled mode) no answer, within the budget
};

// Operating modes of `Pavclient_ConfigPrms_t::opModeFlag`.
enum : uint32_t {
    PAVCLIENT_OPMODE_POLLED = 0,
    PAVCLIENT_OPMODE_INTERRUPT = 1,
};

// Time-out that waits without limit: every caller in this firmware passes it.
inline constexpr uint32_t PAVCLIENT_WAIT_FOREVER = 0xFFFFFFFFu;

struct Pavclient_ReqPrm_t {
    uint16_t messageType;
    uint32_t flags;
    uint8_t* pReqPayload;      // the whole request record; its header is filled here
    uint32_t reqPayloadSize;   // record bytes including the 8 header bytes (0: header only)
    // Reads of a thread's status before giving up on a free slot, and in polled mode on the
    // answer (not a time). Interrupt mode: kernel ticks of the wait for the answer.
    uint32_t timeout;
};

struct Pavclient_RespPrm_t {
    uint32_t flags;             // out: the response header's flags
    uint8_t* pRespPayload;      // the caller's response record; its header is not written
    uint32_t respPayloadSize;   // record bytes including the header (0: only the flags)
};

// Not read by this client.
struct Pavclient_BoardCfgPrms_t {
    uint32_t boardConfigLow;
    uint32_t boardConfigHigh;
    uint16_t boardConfigSize;
    uint8_t devGrp;
};

struct Pavclient_ConfigPrms_t {
    uint32_t opModeFlag;   // PAVCLIENT_OPMODE_*
    Pavclient_BoardCfgPrms_t* pBoardCfgPrms;
    uint32_t isSecureMode;   // 0 or 1; stored only
};

// 0, or -2 for an invalid configuration (which leaves the client as it was). NULL selects
// polled, non-secure. Only the first successful call acts; later ones only count.
int32_t Pavclient_init(const Pavclient_ConfigPrms_t* pCfgPrms);

// Sends one request and, when its flags ask for an answer, returns the response. 0 says the
// exchange worked; whether the controller carried the request out is bit 1 of
// pRespPrm->flags. In interrupt mode a failed wait for the answer gives the OS layer's status
// (SemaphoreP_TIMEOUT, -2, on time-out).
int32_t Pavclient_service(Pavclient_ReqPrm_t* pReqPrm, Pavclient_RespPrm_t* pRespPrm);
