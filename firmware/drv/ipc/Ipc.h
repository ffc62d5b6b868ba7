// Inter-processor messaging, bottom layer: the SoC's eleven processors by number and name,
// which of them this core talks to, the mailbox assignment between each pair, one 32-bit word
// at a time to and from another processor through the hardware mailboxes, the OS hooks every
// upper layer goes through, the module object and its trace output.
//
// Configuration and registration run in task context at start; the mailbox interrupt handler
// runs in interrupt context and calls the registered FIFO callbacks there. Sending disables
// all interrupts around its bounded FIFO write loop.
#pragma once

#include <stdint.h>

#include "drv/ipc/IpcUtils.h"

enum : uint32_t {
    IPC_MAX_PROCS = 11,
    IPC_MPU1_0 = 0,   // the host-OS core
    IPC_MCU2_0 = 3,   // this firmware
    IPC_MPU1_1 = 10,
    IPC_MP_INVALID_ID = 0xFF,
    IPC_MAILBOX_NONE = 0xFF,
    IPC_MAX_MBOX_USERS = 8,
};

enum : int32_t {
    IPC_SOK = 0,
    IPC_EFAIL = -1,
    IPC_EBADARGS = -2,
    IPC_EINVALID_PARAMS = -3,
    IPC_ETIMEOUT = -4,
    IPC_E_UNBLOCKED = -50,
};

struct Ipc_ProcInfo {
    uint32_t procId;
    char name[32];
};

struct Ipc_MpConfig {
    uint32_t selfProcId;
    char name[32];
    uint16_t numProcessors;
    Ipc_ProcInfo procInfo[IPC_MAX_PROCS];
};

struct Ipc_MailboxEntry {
    uint32_t cluster;
    uint32_t user;
    uint32_t fifo;
};

struct Ipc_MailboxInfo {
    Ipc_MailboxEntry rx;
    Ipc_MailboxEntry tx;
};

typedef void (*Mailbox_hwiCallback)(uint32_t* msg, uint32_t arg);

struct Ipc_MailboxFifo {
    int32_t cfgNdx;
    Mailbox_hwiCallback func;
    uint32_t arg;
    uint32_t queueId;
};

struct Ipc_MailboxData {
    uint32_t baseAddr;
    uint32_t fifoCnt;
    Ipc_MailboxFifo fifoTable[16];
    uint32_t noMsgCnt;
    uint32_t intCnt;
    uint32_t userId;
};

struct Ipc_MbConfig {
    uint32_t priority;
    uint32_t eventId;
    uint32_t inputIntrNum;
    uint32_t outputIntrNum;
};

struct Ipc_OsalHIsrHandle {
    uintptr_t arg0;
    uintptr_t arg1;
    void (*hIsrFxn)(uintptr_t arg0, uintptr_t arg1);
    void* hLosHisrHandle;
};
typedef void (*Ipc_OsalHIsrFxn)(uintptr_t arg0, uintptr_t arg1);
typedef void (*Ipc_OsalIsrFxn)(uintptr_t arg);

// The hooks through which the upper layers lock, defer and register; in this order.
struct Ipc_OsalPrms {
    uintptr_t (*disableAllIntr)(void);
    void (*restoreAllIntr)(uintptr_t key);
    int32_t (*createHIsr)(Ipc_OsalHIsrHandle* handle, Ipc_OsalHIsrFxn fxn, void* arg);
    int32_t (*deleteHIsr)(Ipc_OsalHIsrHandle* handle);
    int32_t (*postHIsr)(Ipc_OsalHIsrHandle* handle);
    void* (*createHIsrGate)(void);
    int32_t (*deleteHIsrGate)(void** gate);
    uintptr_t (*lockHIsrGate)(void* gate);
    void (*unLockHIsrGate)(void* gate, uintptr_t key);
    void* (*createMutex)(void);
    int32_t (*deleteMutex)(void* handle);
    int32_t (*lockMutex)(void* handle, uint32_t timeout);
    void (*unlockMutex)(void* handle);
    void* (*registerIntr)(Ipc_MbConfig* cfg, Ipc_OsalIsrFxn isr, uintptr_t arg);
    void (*unRegisterIntr)(void* handle);
};

struct Ipc_InitPrms {
    uint32_t instId;
    void* (*phyToVirtFxn)(uint64_t phyAddr);
    uint64_t (*virtToPhyFxn)(const void* virtAddr);
    Ipc_OsalPrms osalPrms;
    void (*newMsgFxn)(uint32_t srcEndPt, uint32_t procId);
};

struct Ipc_Object {
    uint32_t instId;
    Ipc_InitPrms initPrms;
    void* interruptHandle;
};

extern Ipc_Object gIpcObject;
extern const Ipc_ProcInfo g_Ipc_mp_procInfo[IPC_MAX_PROCS];
extern Ipc_MpConfig g_ipcMpConfig;
extern const Ipc_MailboxInfo (&g_IPC_MailboxInfo)[IPC_MAX_PROCS][IPC_MAX_PROCS];
extern Ipc_MailboxData g_ipc_mBoxData[IPC_MAX_MBOX_USERS];
extern uint32_t g_ipc_mBoxCnt;
extern Ipc_MailboxData* gIpcRProcIdToMBoxDataMap[IPC_MAX_PROCS];

// Trace output of the messaging layers (the runtime's trace ring).
void SystemP_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Processor table and configuration.
int32_t Ipc_mpSetConfig(uint32_t selfId, uint32_t numProc, const uint32_t* procArray);
uint32_t Ipc_mpGetSelfId(void);
const char* Ipc_mpGetSelfName(void);
uint32_t Ipc_mpGetNumProcessors(void);
uint32_t Ipc_mpGetRemoteProcId(uint32_t index);
const char* Ipc_mpGetName(uint32_t id);
const char* Ipc_getCoreName(uint32_t id);

// Mailbox assignment.
int32_t Ipc_getMailboxInfoRx(uint32_t self, uint32_t remote, uint32_t* cluster, uint32_t* user,
                             uint32_t* fifo);
int32_t Ipc_getMailboxInfoTx(uint32_t self, uint32_t remote, uint32_t* cluster, uint32_t* user,
                             uint32_t* fifo);
uint32_t Ipc_getMailboxBaseAddr(uint32_t cluster);

// Module and hooks.
void IpcOsalPrms_init(Ipc_OsalPrms* prms);
int32_t Ipc_init(const Ipc_InitPrms* cfg);
Ipc_Object* getIpcObjInst(uint32_t instId);
void Ipc_mailboxModuleStartup(void);

// Words to and from another processor. Task context.
int32_t Ipc_mailboxRegister(uint32_t selfId, uint32_t remoteId, Mailbox_hwiCallback func,
                            uint32_t arg);
int32_t Ipc_mailboxSend(uint32_t selfId, uint32_t remoteId, uint32_t word, uint32_t tries);
void Ipc_mailboxInternalCallback(uintptr_t mboxData);

// The interrupt-route steps of a registration.
int32_t Ipc_getMailboxIntrRouterCfg(uint32_t self, uint32_t cluster, uint32_t user,
                                    Ipc_MbConfig* cfg, uint32_t index);
int32_t Ipc_setCoreEventId(uint32_t self, Ipc_MbConfig* cfg, uint32_t index);
int32_t Ipc_getIntNumRange(uint32_t core, uint16_t* start, uint16_t* count);
uint32_t Ipc_getHembo512MailboxInputIntr(uint32_t cluster, uint32_t user);
int32_t Ipc_pavclientIrqSet(uint32_t core, uint32_t cluster, uint32_t user, uint32_t intNum);
int32_t Ipc_pavclientIrqRelease(uint32_t core, uint32_t cluster, uint32_t user, uint32_t intNum);
// Forgets the cached interrupt range (a test's fresh start).
void Ipc_resetIntNumRange(void);
