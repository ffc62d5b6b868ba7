// The multi-client switch manager: the one owner of the switch driver. It initialises, opens,
// ticks and closes the driver; every other user asks it, through a request mailbox and a
// response mailbox served by its task ("MCM9G_Task", priority 2), for the open driver handle and
// for the attach or detach of a core.
//
// Handle users are counted: the first handle request opens the driver and every configured MAC
// port's link, puts the host port into forwarding, enables it, scans the MDIO bus and starts the
// 100 ms tick task ("ANVL_PeriodicTickTask", priority 7); the release that brings the count back
// to zero closes all of it again in reverse, after one last tick with the host port disabled.
//
// Core attachments are counted per core id: the firmware's own users (all with core id 3) share
// one attachment and one core key, and the driver detaches the core when its last user detaches.
// A detach must carry the core's key. Closing the switch forgets every attachment, since the
// driver forgets their keys.
//
// The client calls serialise their clients on the instance's client gate, held from the post of
// a request to the pend of its reply, so two clients never take each other's replies. Every
// reply carries a status. Task context only; the client calls block until the server replies.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlOpen.h"
#include "drv/anvl/src/AnvlRm.h"
#include "korvo/gates/GateMutexPri.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Mailbox.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"
#include "utils/mcm/AnvlMcmCmdIf.h"

inline constexpr uint32_t ANVL_MCM_MAX_MAC_PORTS = 8;
inline constexpr uint32_t ANVL_MCM_MAX_ATTACHED_CORES = ANVL_RM_MAX_CORES;
inline constexpr uint32_t ANVL_MCM_MBOX_MSGS = 10;
inline constexpr uint32_t ANVL_MCM_FREE_CORE_ID = 0x5562aefeu;   // an unused attach-table entry
inline constexpr uint32_t ANVL_MCM_NUM_PHY_ADDRS = 31;            // the MDIO scan: addresses 0..30

// Fills the link-open arguments of one MAC port when the switch opens.
typedef void (*AnvlMcm_setPortLinkCfg)(Anvl_OpenPortLinkInArgs* linkArgs, Anvl_MacPort port);

typedef struct AnvlMcm_InitConfig {
    Anvl_Type anvlType;
    const Anvl_Config* pAnvlCfg;   // copied: it may live on the caller's stack
    AnvlMcm_setPortLinkCfg setPortLinkCfg;
    Anvl_MacPort macPortList[ANVL_MCM_MAX_MAC_PORTS];   // in opening order
    uint8_t numMacPorts;
    uint32_t periodicTaskPeriod;   // kernel ticks (1 ms each)
} AnvlMcm_InitConfig;

typedef struct AnvlMcm_HandleInfo {
    Anvl_Handle hAnvl;
    Fenn_DrvHandle hFennDrv;
} AnvlMcm_HandleInfo;

typedef enum AnvlMCM_Command : uint32_t {
    MCM_GET_HANDLE = 0,
    MCM_RELEASE_HANDLE = 1,
    MCM_CORE_ATTACH = 2,
    MCM_CORE_DETACH = 3,
    MCM_SHUTDOWN = 4,
    MCM_RESPONSE_GET_HANDLE = 5,
    MCM_RESPONSE_RELEASE_HANDLE = 6,
    MCM_RESPONSE_CORE_ATTACH = 7,
    MCM_RESPONSE_CORE_DETACH = 8,
    MCM_RESPONSE_SHUTDOWN = 9,
} AnvlMCM_Command;

inline constexpr uint32_t ANVL_MCM_RESPONSE_OFFSET = MCM_RESPONSE_GET_HANDLE - MCM_GET_HANDLE;

typedef struct AnvlMcm_mailboxMsgs {
    uint32_t coreId;                     // core to attach or detach
    uint32_t coreKey;                    // the core's key, for a detach
    AnvlMcm_HandleInfo handleInfo;       // reply to a handle request
    Anvl_AttachCoreOutArgs attachInfo;   // reply to a core attach
    int32_t status;                      // reply: 0, or why the request was refused
} AnvlMcm_mailboxMsgs;

// One record for requests and replies: a reply is the request sent back with `cmd` replaced
// and the reply fields filled.
typedef struct AnvlMcm_mailboxObj {
    AnvlMCM_Command cmd;
    AnvlMcm_mailboxMsgs msgBody;
} AnvlMcm_mailboxObj;

typedef struct AnvlMcm_CoreAttachTableEntry {
    uint32_t coreId;
    Anvl_AttachCoreOutArgs coreInfo;
    uint32_t userCount;   // attaches not yet matched by a detach
} AnvlMcm_CoreAttachTableEntry;

// Entries 0 .. numCoresAttached-1 are valid and kept dense.
typedef struct AnvlMcm_CoreAttachTable {
    uint32_t numCoresAttached;
    AnvlMcm_CoreAttachTableEntry entry[ANVL_MCM_MAX_ATTACHED_CORES];
} AnvlMcm_CoreAttachTable;

// One instance per switch type. The server task alone changes refCnt, the attach table, the
// handles and the tick objects; the instance gate guards init against getCmdIf; the client gate
// keeps one client request outstanding at a time.
typedef struct AnvlMcm_Obj {
    bool isInitDone;
    uint8_t refCnt;
    Anvl_Type anvlType;
    Anvl_Handle hAnvl;            // NULL while closed
    Fenn_DrvHandle hFennDrv;
    Anvl_Config anvlCfg;
    uint32_t selfCoreId;          // the caller's core id of every driver command issued here
    AnvlMcm_setPortLinkCfg setPortLinkCfg;
    Anvl_MacPort macPortList[ANVL_MCM_MAX_MAC_PORTS];
    uint8_t numMacPorts;
    zel_korvo_knl_Task_Handle task;
    zel_korvo_knl_Mailbox_Handle hMboxCmd;
    zel_korvo_knl_Mailbox_Handle hMboxResponse;
    zel_korvo_knl_Clock_Handle hTimer;
    zel_korvo_knl_Task_Handle task_periodicTick;
    zel_korvo_knl_Semaphore_Handle timerSem;
    volatile bool timerTaskShutDownFlag;
    zel_korvo_gates_GateMutexPri_Struct GateMutexPriStruct;
    zel_korvo_gates_GateMutexPri_Handle hMutex;
    uint32_t periodicTaskPeriod;
    AnvlMcm_CoreAttachTable coreAttachTable;
    zel_korvo_gates_GateMutexPri_Struct clientGateStruct;
    zel_korvo_gates_GateMutexPri_Handle hClientGate;
    zel_korvo_knl_Semaphore_Handle tickDoneSem;   // posted by the tick task as it ends
} AnvlMcm_Obj;

typedef AnvlMcm_Obj* AnvlMcm_Handle;

// 0, or -3 for an absent record, driver configuration, packet-DMA handle or link callback, or a
// port list that does not fit the switch type (nothing created). Creates the instance's
// mailboxes and server task once; a second call for an initialised instance returns 0 and
// changes nothing.
int32_t AnvlMcm_init(const AnvlMcm_InitConfig* cfg);
// The instance's two mailboxes. The instance must be initialised.
void AnvlMcm_getCmdIf(Anvl_Type anvlType, AnvlMcm_CmdIf* cmdIf);

// The client calls. Each returns the reply's status: 0, or negative when the server refused
// the request (the output record is then cleared).
// The open switch's handles; opens the switch for the first user. -8 when 255 users hold one.
int32_t AnvlMcm_acquireHandleInfo(const AnvlMcm_CmdIf* cmdIf, AnvlMcm_HandleInfo* handleInfo);
// Gives one handle back; closes the switch after the last user. -1 when no handle is held.
int32_t AnvlMcm_releaseHandleInfo(const AnvlMcm_CmdIf* cmdIf);
// The core's key and MTUs: the same for every user of one core id, with one driver attach.
// -1 when the switch is not open, the driver's status when it refuses the core.
int32_t AnvlMcm_coreAttach(const AnvlMcm_CmdIf* cmdIf, uint32_t coreId, Anvl_AttachCoreOutArgs* attachInfo);
// One user of the core detaches; the driver detaches the core with its last user. -2 for a
// core that is not attached or a key that is not the core's, -1 when the switch is not open,
// the driver's status when it refuses the detach (the attachment is kept).
int32_t AnvlMcm_coreDetach(const AnvlMcm_CmdIf* cmdIf, uint32_t coreId, uint32_t coreKey);

// The instance of a switch type (tests and the application's set-up); NULL for an unknown type.
AnvlMcm_Handle AnvlMcm_getObj(Anvl_Type anvlType);
