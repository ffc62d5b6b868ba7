// Message endpoints over the virtqueues: numbered endpoints that receive into private block
// heaps, a send that frames a payload with the 16-byte header into a shared transmit buffer and
// kicks the remote, one receive software interrupt per remote that hands arriving messages to
// their endpoints, and the name service on endpoint 53 (announcing, recording what remotes
// announce, waiting for a name).
//
// Lock order: interrupts may be disabled while the software-interrupt gate is held, never the
// reverse. The gate guards the endpoint table, taking and marking transmit buffers, the
// empty-queue test of a receive and the name table; disabling interrupts guards an endpoint's
// heap and queue. Everything in an arriving message is checked before use; a message that
// cannot be delivered is dropped and counted in gRPMessageStats.
#pragma once

#include <stdint.h>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/IpcUtils.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/src/RPMessageWire.h"

enum : uint32_t {
    RPMESSAGE_ANY = 0xFFFFFFFFu,
    RPMESSAGE_MAX_ENDPOINTS = 256,
    RPMESSAGE_MAX_REQUESTED_ENDPOINT = 100,
    RPMESSAGE_FIRST_ANY_ENDPOINT = 101,
    RPMESSAGE_OBJECT_BYTES = 96,   // the endpoint object at the start of the caller's buffer
    RPMESSAGE_MAX_NAMES = 10,
    RPMESSAGE_CTRL_TASK_PRIORITY = 10,
    RPMESSAGE_WAIT_FOREVER = 0xFFFFFFFFu,
};

struct RPMessage_Params {
    uint32_t requestedEndpt;
    uint32_t numBufs;
    void* buf;
    uint32_t bufSize;
    void* stackBuffer;
    uint32_t stackSize;
};

// A queued message in one 512-byte heap block. Length and processor are 16 bits wide so that
// a block holds the largest payload a shared buffer can carry (496 bytes).
struct RPMessage_MsgElem {
    IpcUtils_QElem elem;
    uint16_t len;
    uint16_t procId;
    uint32_t src;
    uint8_t data[];
};
static_assert(sizeof(RPMessage_MsgElem) + RPMESSAGE_MAX_PAYLOAD == RPMESSAGE_BUF_SIZE);

struct RPMessage_EndptPool {
    struct RPMessage_Object* obj[RPMESSAGE_MAX_ENDPOINTS];
};

struct RPMessage_Object {
    uint32_t endPt;
    void* semHandle;
    void (*cb)(void* arg);
    void* arg;
    IpcUtils_QElem queue;
    uint8_t unblocked;
    IpcUtils_HeapParams heapParams;
    IpcUtils_HeapElem heap;
    RPMessage_EndptPool* pool;
    void* recv_buffer;
    RPMessage_MsgElem payload;
};
static_assert(sizeof(RPMessage_Object) <= RPMESSAGE_OBJECT_BYTES);
typedef RPMessage_Object* RPMessage_Handle;

struct RPMessage_CallbackData {
    Virtio_Handle vq;
    RPMessage_EndptPool* pool;
    Ipc_OsalHIsrHandle swi;
};

struct RPMessage_NameEntry {
    IpcUtils_QElem elem;
    uint32_t procId;
    uint32_t endPt;
    char name[32];
};

struct RPMessage_Waiter {
    IpcUtils_QElem elem;
    void* semHandle;
    uint32_t procId;
    uint32_t endPt;
    char name[32];
};

struct RPMessage_Module {
    void* gateSwi;
    Virtio_Handle tx_VQs[IPC_MAX_PROCS];
    RPMessage_CallbackData VQ_callbacks[IPC_MAX_PROCS];
    uint32_t numCallbacks;
    RPMessage_EndptPool globalPool;
    IpcUtils_QElem announcedEndpts;
    IpcUtils_QElem waitingTasks;
    uint16_t nameEntryCnt;
    RPMessage_NameEntry nameEntry[IPC_MAX_PROCS];
};

// Messages the layer dropped, by cause.
struct RPMessage_Stats {
    uint32_t shortBuffer;       // a shared buffer too small to hold the header
    uint32_t tooLong;           // a payload longer than its buffer or an endpoint block holds
    uint32_t wrongSource;       // a header naming another processor than the queue's
    uint32_t noEndpoint;        // no endpoint with that number
    uint32_t noBuffer;          // the endpoint's heap had no free block
    uint32_t badAnnouncement;   // a name-service message of the wrong size or sender
    uint32_t recvErrors;        // receive errors the control task logged and went on from
    uint32_t shortTxBuffer;     // a transmit buffer handed back too short for a header, skipped
};
extern RPMessage_Stats gRPMessageStats;

int32_t RPMessageParams_init(RPMessage_Params* params);
int32_t RPMessage_init(RPMessage_Params* params);
int32_t RPMessage_lateInit(uint32_t procId);
RPMessage_Handle RPMessage_create(RPMessage_Params* params, uint32_t* endPt);
int32_t RPMessage_send(RPMessage_Handle handle, uint32_t procId, uint32_t dstEndPt, uint32_t srcEndPt,
                       const void* data, uint32_t len);
int32_t RPMessage_recv(RPMessage_Handle handle, void* data, uint16_t* len, uint32_t* rplyEndPt,
                       uint32_t* rplyProcId, uint32_t timeout);
int32_t RPMessage_announce(uint32_t procId, uint32_t endPt, const char* name);
int32_t RPMessage_getRemoteEndPt(uint32_t procId, const char* name, uint32_t* remoteProcId,
                                 uint32_t* remoteEndPt, uint32_t timeout);

// Internals shared by the layer's files.
extern RPMessage_Module module;
void RPMessage_ctrlMsgTask(void* arg0, void* arg1);
