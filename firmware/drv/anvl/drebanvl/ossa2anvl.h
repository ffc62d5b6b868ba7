// The network-interface glue: every Ethernet frame between the TCP/IP stack's packet buffers
// and the switch host port's packet DMA passes here.
//
// One static object (gOssa2AnvlObj), two tasks at the stack's high priority (receive, and
// transmit completion), a one-shot hardware pacing timer and a pool of 256 packet-info
// records: 128 for transmit, 128 for receive. The glue owns no frame memory: received frames
// land in stack buffers it pre-posts on the receive flow (256 held, 128 at the flow and 128
// spare, each delivered one replaced at once), and transmitted frames are the stack's buffers,
// freed back to the stack's pool once the DMA has sent them. Its switch resources come from
// the application (ossa2anvl_appif.h) at open and go back at close. The multicast groups the
// stack joins (interface control's add and delete) become host-port entries of the switch's
// lookup engine, so that the groups' frames reach the host port; close takes them out again.
// Groups that share a MAC add it once each, and it stays until the last of them deletes it.
//
// Contexts: the completion callbacks run in the DMA completion interrupts and the pacing
// callback in the timer's interrupt; they only disable or enable an event, restart the timer
// and post a semaphore. The pacing callback wakes the receive task only when a pass has work
// (frames on the flow, a record and a buffer to offer, frames the stack has not taken). Send and
// delivery run under the stack's kernel lock; the periodic service runs in the stack's
// scheduler outside it; open and close run in the network-stack task, below the glue's tasks.
// Every queue operation masks interrupts; the transmit step (send and periodic service) holds
// the transmit gate, so one batch is on the channel at a time and frames leave in order.
//
// While no MAC port has link, frames wait for the link; with a link, frames that find every
// transmit record at the DMA wait for records, and go as soon as the completion task (or the
// periodic service) has freed some. What waits is bounded (OSSA2ANVL_TX_QUEUE_MAX frames): a
// frame beyond it is freed and counted, in txDroppedPktCnt without a link and in
// txBusyDroppedPktCnt with one.
#pragma once

#include <stdint.h>

#include "drv/anvl/drebanvl/ossa2anvl_appif.h"
#include "korvo/gates/GateMutexPri.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "ossa/netctrl/stkevent.h"
#include "ossa/stack/pbm/pbm.h"

inline constexpr uint32_t OSSA2ANVL_NUM_TX_PKTS = 128;
inline constexpr uint32_t OSSA2ANVL_NUM_RX_PKTS = 128;
inline constexpr uint32_t OSSA2ANVL_NUM_PKT_INFO = OSSA2ANVL_NUM_TX_PKTS + OSSA2ANVL_NUM_RX_PKTS;
inline constexpr uint32_t OSSA2ANVL_NUM_RX_BUFS = 2 * OSSA2ANVL_NUM_RX_PKTS;   // at the flow, and spares
inline constexpr uint32_t OSSA2ANVL_TASK_STACK_BYTES = 4096;
inline constexpr uint32_t OSSA2ANVL_MAX_MCAST = 31;
inline constexpr uint32_t OSSA2ANVL_HOST_PORT_MASK = 1u;   // the host port in a lookup-engine port mask
inline constexpr uint32_t OSSA2ANVL_MCAST_BYTES = 186;
inline constexpr uint32_t OSSA2ANVL_PRINT_BUF_LEN = 200;
inline constexpr uint32_t OSSA2ANVL_STATS_RING = 256;
// Frames waiting for the channel (ready and unused queues together) at most.
inline constexpr uint32_t OSSA2ANVL_TX_QUEUE_MAX = OSSA2ANVL_NUM_TX_PKTS;

// Where a received frame starts in its stack buffer: the stack reads the IPv4 header behind the
// Ethernet header with word accesses, so the frame is placed to make that header word aligned
// (and leaves the stack headroom in front of it).
inline constexpr uint32_t OSSA2ANVL_RX_FRAME_OFFSET = 30;

// The receive filter the device asks for; recorded only.
inline constexpr uint32_t OSSA2ANVL_RX_FILTER_DEFAULT = 5;

// Interface-control commands the glue answers itself.
enum : uint32_t {
    OSSA2ANVL_IOCTL_SET_DEVICE_MAC = 0x72,
    OSSA2ANVL_IOCTL_ADD_MCAST = 0x77,
    OSSA2ANVL_IOCTL_DEL_MCAST = 0x78,
    OSSA2ANVL_IOCTL_LINK_STATUS = 0x79,
    OSSA2ANVL_IOCTL_RX_TASK_LOAD = 0xABAA,
    OSSA2ANVL_IOCTL_TX_TASK_LOAD = 0xABAB,
};
// Results of interface control.
inline constexpr int32_t OSSA2ANVL_EINVAL = -22;
inline constexpr int32_t OSSA2ANVL_ENOMEM = -12;
inline constexpr int32_t OSSA2ANVL_EOPNOTSUPP = -45;   // a command nobody here knows

// The receive checksum word (AnvlDmaDesc.h): its error bit counts only when the word says the
// checksum was checked.
inline constexpr uint32_t OSSA2ANVL_CHKSUM_CHECKED_MASK = ANVLDMA_RX_CHKSUM_IPV4 | ANVLDMA_RX_CHKSUM_IPV6;
static_assert(OSSA2ANVL_CHKSUM_CHECKED_MASK == 0x180000u);

typedef DrebAnvlAppIf_GetHandleOutArgs Ossa2Anvl_AppInfo;

// What the glue did to the lookup engine's entry for a multicast address it holds.
enum Ossa2Anvl_McastEntry : uint8_t {
    OSSA2ANVL_MCAST_ENTRY_UNTOUCHED,   // the host port was in it already, or the switch refused
    OSSA2ANVL_MCAST_ENTRY_HOST_ADDED,  // another's entry, the host port added
    OSSA2ANVL_MCAST_ENTRY_OWN,         // the glue's own entry
};

// A multicast address's users: groups that share one MAC are added and deleted once each.
typedef struct Ossa2Anvl_McastUse {
    uint32_t users;   // adds not yet matched by a delete
    Ossa2Anvl_McastEntry entry;
} Ossa2Anvl_McastUse;

typedef struct Ossa2Anvl_Object {
    Ossa2Anvl_AppInfo appInfo;
    uint32_t initDone;        // completion and timer callbacks do nothing while 0
    uint32_t currLinkedIf;    // not used
    STKEVENT_Handle hEvent;
    uint32_t ossaRxFilter;    // recorded only
    uint32_t oldMCastCnt;     // not used
    uint8_t bOldMCast[OSSA2ANVL_MCAST_BYTES];   // not used
    uint32_t MCastCnt;
    uint8_t bMCast[OSSA2ANVL_MCAST_BYTES];      // packed, in order of addition
    uint32_t linkIsUp;
    uint32_t inDLBMode;       // not used
    uint32_t numAllocPBMPkts;   // the stack's free buffers seen at open
    AnvlDma_PktInfo pktInfoMem[OSSA2ANVL_NUM_PKT_INFO];   // transmit records first
    PBMQ rxReadyPBMPktQ;      // good frames waiting for the stack
    PBMQ rxFreePBMPktQ;       // empty buffers waiting for the flow
    AnvlDma_PktInfoQ rxFreePktInfoQ;
    zel_korvo_knl_Task_Handle hRxPacketTask;
    zel_korvo_knl_Semaphore_Handle hRxPacketSem;
    zel_korvo_knl_Clock_Handle hPacingClk;   // not used
    zel_korvo_timers_ovtimer_Timer_Handle hPacingTimer;
    AnvlDma_PktInfoQ txFreePktInfoQ;
    PBMQ txReadyPBMPktQ;      // frames from the stack waiting for the channel
    PBMQ txUnUsedPBMPktQ;     // frames the channel did not take last time; they go first
    zel_korvo_knl_Task_Handle hTxPacketTask;
    zel_korvo_knl_Semaphore_Handle hTxPacketSem;
    zel_korvo_knl_Semaphore_Handle hShutDownSem;   // each task posts it once when it ends
    volatile uint8_t shutDownFlag;
    char printBuf[OSSA2ANVL_PRINT_BUF_LEN];
    Anvl_PrintFxnCb printFxnCb;
    zel_korvo_gates_GateMutexPri_Struct txGate;   // held across one transmit step and one reap
    uint32_t rxBufShortfall;  // delivered receive buffers the stack could not replace yet
    Ossa2Anvl_McastUse mcastUse[OSSA2ANVL_MAX_MCAST];   // one per address of bMCast, in its order
} Ossa2Anvl_Object;
typedef Ossa2Anvl_Object* Ossa2Anvl_Handle;

typedef struct Ossa2Anvl_PktTaskStats {
    uint32_t rawNotifyCnt;    // passes
    uint32_t dataNotifyCnt;   // passes that handled a frame
    uint32_t zeroNotifyCnt;   // passes that found nothing
    uint32_t totalPktCnt;
    uint32_t totalCycleCnt;   // never updated
    uint32_t pktsPerNotifyMax;
    uint32_t pktsPerNotify[OSSA2ANVL_STATS_RING];
    uint32_t cycleCntPerNotifyMax;   // never updated
    uint32_t cycleCntPerNotify[OSSA2ANVL_STATS_RING];
    uint32_t cycleCntPerPktMax;      // never updated
    uint32_t cycleCntPerPkt[OSSA2ANVL_STATS_RING];
    uint32_t taskLoad[OSSA2ANVL_STATS_RING];   // per periodic call
} Ossa2Anvl_PktTaskStats;

// For inspection with a debugger; cleared at open.
typedef struct Ossa2Anvl_Stats {
    Ossa2Anvl_PktTaskStats rxStats;
    uint32_t rxReadyPBMPktEnq;
    uint32_t rxReadyPBMPktDq;
    uint32_t rxFreePBMPktEnq;
    uint32_t rxFreePBMPktDq;
    uint32_t rxFreeAppPktEnq;
    uint32_t rxFreeAppPktDq;
    uint32_t rxUnderFlowCnt;   // never updated
    uint32_t rxChkSumErr;      // frames dropped for a checksum error
    uint32_t ossaStackNotifyCnt;
    Ossa2Anvl_PktTaskStats txStats;
    uint32_t txReadyPBMPktEnq;
    uint32_t txReadyPBMPktDq;
    uint32_t txFreeAppPktEnq;
    uint32_t txFreeAppPktDq;
    uint32_t txDroppedPktCnt;   // frames freed without a link: OSSA2ANVL_TX_QUEUE_MAX were waiting
    uint32_t gCpuLoad[OSSA2ANVL_STATS_RING];
    uint32_t gHwiLoad[OSSA2ANVL_STATS_RING];
    uint32_t txBusyDroppedPktCnt;   // the same with a link: they were waiting for transmit records
    uint32_t mcastEntryFailCnt;     // a group's lookup entry the switch refused to add or remove
} Ossa2Anvl_Stats;

extern Ossa2Anvl_Object gOssa2AnvlObj;
extern Ossa2Anvl_Stats gOssa2AnvlStats;

// Network-stack task. Every failure stops in the glue's assertion.
Ossa2Anvl_Handle Ossa2Anvl_open(STKEVENT_Handle hEvent);
// Network-stack task, below the glue's tasks' priority.
void Ossa2Anvl_close(Ossa2Anvl_Handle hOssa2Anvl);
// No effect: the receive filter and the multicast list are recorded only (the list's adds and
// deletes put the groups into the lookup engine towards the host port themselves).
void Ossa2Anvl_setRx(Ossa2Anvl_Handle hOssa2Anvl);
// The transmit step: the waiting frames to the channel while a port has link. Task context
// (the stack's send, the periodic service, the completion task); takes the transmit gate.
void Ossa2Anvl_sendTxPackets(Ossa2Anvl_Handle hOssa2Anvl);
// Every stack timer tick, from the scheduler outside the kernel lock: refill, load figures,
// link state (a link that came up sends what waited).
void Ossa2Anvl_periodicFxn(Ossa2Anvl_Handle hOssa2Anvl);
// The two task-load queries; any other command: OSSA2ANVL_EOPNOTSUPP.
int32_t Ossa2Anvl_ioctl(Ossa2Anvl_Handle hOssa2Anvl, uint32_t cmd, void* param, uint32_t size);

// Internal operations, exported for the device and for tests.
void Ossa2Anvl_rxPacketTask(qel_UArg arg0, qel_UArg arg1);
void Ossa2Anvl_txPacketTask(qel_UArg arg0, qel_UArg arg1);
void Ossa2Anvl_notifyRxPackets(void* cbArg);
void Ossa2Anvl_notifyTxPackets(void* cbArg);
void Ossa2Anvl_timerCb(qel_UArg arg);
void Ossa2Anvl_submitRxPktQ(Ossa2Anvl_Handle hOssa2Anvl);
void Ossa2Anvl_retrieveTxPkts(Ossa2Anvl_Handle hOssa2Anvl);
void Ossa2Anvl_freeRxPktCb(void* cbArg, AnvlDma_PktInfoQ* fq, AnvlDma_PktInfoQ* cq);
void Ossa2Anvl_freeTxPktCb(void* cbArg, AnvlDma_PktInfoQ* fq, AnvlDma_PktInfoQ* cq);
void Ossa2Anvl_createTimer(void);
void Ossa2Anvl_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Frame room of the glue's receive buffers: the receive MTU plus room, in whole 128-byte blocks
// (each buffer is OSSA2ANVL_RX_FRAME_OFFSET bytes larger).
uint32_t Ossa2Anvl_rxBufSize(const Ossa2Anvl_Object* obj);
// Whether a received frame's checksum word reports a checksum error.
bool Ossa2Anvl_isChkSumError(uint32_t chkSumInfo);

// The glue's assertion: the message, then the core stops.
void Ossa2Anvl_assertFailed(const char* condition);
#define Ossa2Anvl_assert(cond) ((cond) ? (void)0 : Ossa2Anvl_assertFailed(#cond))
