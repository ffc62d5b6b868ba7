// Endpoints, sending, the receive software interrupts and delivery into endpoints.
#include <string.h>

#include "drv/ipc/RPMessage.h"
#include "osal/TaskP.h"
#include "qel/runtime/Error.h"

RPMessage_Module module;
RPMessage_Stats gRPMessageStats;

namespace {
const Ipc_OsalPrms& hooks() { return gIpcObject.initPrms.osalPrms; }

struct Gate {
    uintptr_t key;
    Gate() : key(hooks().lockHIsrGate(module.gateSwi)) {}
    ~Gate() { hooks().unLockHIsrGate(module.gateSwi, key); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
};

struct InterruptsOff {
    uintptr_t key;
    InterruptsOff() : key(hooks().disableAllIntr()) {}
    ~InterruptsOff() { hooks().restoreAllIntr(key); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

uint32_t chooseEndpoint(uint32_t requested)
{
    if (requested == RPMESSAGE_ANY) {
        for (uint32_t e = RPMESSAGE_FIRST_ANY_ENDPOINT; e < RPMESSAGE_MAX_ENDPOINTS; ++e)
            if (!module.globalPool.obj[e]) return e;
        return RPMESSAGE_ANY;
    }
    if (requested <= RPMESSAGE_MAX_REQUESTED_ENDPOINT && !module.globalPool.obj[requested]) return requested;
    return RPMESSAGE_ANY;
}

void notify(RPMessage_Object* obj, uint32_t src, uint32_t procId)
{
    if (gIpcObject.initPrms.newMsgFxn) gIpcObject.initPrms.newMsgFxn(src, procId);
    hooks().unlockMutex(obj->semHandle);
}

// Hands one arriving message to its endpoint. The header is read once into a local copy, and
// its length is bounded by the shared buffer and by what an endpoint block holds; the sender
// must be the queue's processor.
void RPMessage_enqueMsg(RPMessage_EndptPool* pool, const void* buf, uint32_t bufLen, uint32_t procId)
{
    if (bufLen < sizeof(RPMessage_MsgHeader)) {
        ++gRPMessageStats.shortBuffer;
        return;
    }
    RPMessage_MsgHeader hdr;
    memcpy(&hdr, buf, sizeof hdr);
    const uint8_t* payload = static_cast<const uint8_t*>(buf) + sizeof hdr;
    if (hdr.dataLen > bufLen - sizeof hdr || hdr.dataLen > RPMESSAGE_MAX_PAYLOAD) {
        ++gRPMessageStats.tooLong;
        return;
    }
    if (hdr.srcProcId != procId) {
        ++gRPMessageStats.wrongSource;
        return;
    }
    Gate gate;
    RPMessage_Object* obj = hdr.dstAddr < RPMESSAGE_MAX_ENDPOINTS ? pool->obj[hdr.dstAddr] : nullptr;
    if (!obj) {
        ++gRPMessageStats.noEndpoint;
        return;
    }
    if (obj->recv_buffer) {
        memcpy(obj->recv_buffer, payload, hdr.dataLen);
        obj->recv_buffer = nullptr;
        obj->payload.len = hdr.dataLen;
        obj->payload.src = hdr.srcAddr;
        obj->payload.procId = static_cast<uint16_t>(procId);
        notify(obj, hdr.srcAddr, procId);
        return;
    }
    {
        InterruptsOff off;
        auto* msg = static_cast<RPMessage_MsgElem*>(IpcUtils_HeapAlloc(&obj->heap, RPMESSAGE_BUF_SIZE, 8));
        if (!msg) {
            ++gRPMessageStats.noBuffer;
            return;
        }
        memcpy(msg->data, payload, hdr.dataLen);
        msg->len = hdr.dataLen;
        msg->src = hdr.srcAddr;
        msg->procId = static_cast<uint16_t>(procId);
        IpcUtils_Qput(&obj->queue, &msg->elem);
    }
    notify(obj, hdr.srcAddr, procId);
}

// A run of a receive software interrupt takes at most one ring's worth, so a peer that keeps
// the ring full cannot hold the processor; a full run posts the interrupt again for the rest.
void repostAfterFullRun(RPMessage_CallbackData* cb, uint32_t taken)
{
    if (taken >= cb->vq->vring.num) hooks().postHIsr(&cb->swi);
}

// Pool processors: the peer puts messages on its own ring's used side; each buffer goes back
// to its available side. No kick.
void RPMessage_swiFxn(uintptr_t arg0, uintptr_t)
{
    auto* cb = reinterpret_cast<RPMessage_CallbackData*>(arg0);
    uint32_t len = 0;
    uint32_t taken = 0;
    void* buf;
    while (taken < cb->vq->vring.num && (buf = Virtio_getUsedBufLen(cb->vq, &len)) != nullptr) {
        RPMessage_enqueMsg(cb->pool, buf, len, cb->vq->procId);
        Virtio_addAvailBuf(cb->vq, buf);
        ++taken;
    }
    repostAfterFullRun(cb, taken);
}

// The host-OS core: it offers filled buffers on the available side; each goes back used, and
// the host is kicked once per batch.
void RPMessage_swiLinuxFxn(uintptr_t arg0, uintptr_t)
{
    auto* cb = reinterpret_cast<RPMessage_CallbackData*>(arg0);
    void* buf = nullptr;
    uint32_t len = 0;
    uint32_t taken = 0;
    int32_t head;
    while (taken < cb->vq->vring.num && (head = Virtio_getAvailBuf(cb->vq, &buf, &len)) >= 0) {
        RPMessage_enqueMsg(cb->pool, buf, len, cb->vq->procId);
        Virtio_addUsedBuf(cb->vq, head, RPMESSAGE_BUF_SIZE);
        ++taken;
    }
    if (taken) Virtio_kick(cb->vq);
    repostAfterFullRun(cb, taken);
}

void virtio_callback(uint32_t* priv)
{
    auto* cb = reinterpret_cast<RPMessage_CallbackData*>(priv);
    if (cb) hooks().postHIsr(&cb->swi);
}

// Binds the receive queue of one processor to a software interrupt; 0, or -1 when it has no
// queue pair.
int32_t bindProcessor(uint32_t procId)
{
    uint32_t txId, rxId;
    if (!VirtioIPC_getVirtQueues(IPC_VIRTIO_ID_RPMSG, procId, 0, &txId, &rxId)) return IPC_EFAIL;
    if (module.numCallbacks >= IPC_MAX_PROCS) return IPC_EFAIL;
    RPMessage_CallbackData* cb = &module.VQ_callbacks[module.numCallbacks++];
    cb->pool = &module.globalPool;
    cb->vq = Virtio_getHandle(procId, VIRTIO_RX);
    Ipc_OsalHIsrFxn fxn = Virtio_isRemoteLinux(procId) ? RPMessage_swiLinuxFxn : RPMessage_swiFxn;
    if (hooks().createHIsr(&cb->swi, fxn, cb) != IPC_SOK) return IPC_EFAIL;
    Virtio_setCallback(procId, virtio_callback, reinterpret_cast<uint32_t*>(cb));
    module.tx_VQs[procId] = Virtio_getHandle(procId, VIRTIO_TX);
    return IPC_SOK;
}

bool isBound(uint32_t procId)
{
    for (uint32_t i = 0; i < module.numCallbacks; ++i)
        if (module.VQ_callbacks[i].vq && Virtio_getProcId(module.VQ_callbacks[i].vq) == procId) return true;
    return false;
}

// Moves whatever already waits in queues flagged ready into its endpoints.
void RPMessage_checkForMessages()
{
    Gate gate;
    for (uint32_t i = 0; i < module.numCallbacks; ++i) {
        Virtio_Handle vq = module.VQ_callbacks[i].vq;
        if (!vq || !Virtio_isReady(vq)) continue;
        uint32_t len = 0;
        while (void* buf = Virtio_getUsedBufLen(vq, &len)) {
            RPMessage_enqueMsg(&module.globalPool, buf, len, vq->procId);
            Virtio_addAvailBuf(vq, buf);
        }
    }
}

int32_t RPMessage_startCtrlMsgTask(RPMessage_Params* params)
{
    params->requestedEndpt = RPMESSAGE_CTRL_ENDPOINT;
    uint32_t endPt = 0;
    RPMessage_Handle ctrl = RPMessage_create(params, &endPt);
    if (!ctrl) {
        SystemP_printf("Failed to create control endpoint.\n");
        return IPC_EFAIL;
    }
    TaskP_Params tp;
    TaskP_Params_init(&tp);
    tp.priority = RPMESSAGE_CTRL_TASK_PRIORITY;
    tp.stack = params->stackBuffer;
    tp.stacksize = params->stackSize;
    tp.arg0 = ctrl;
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    tp.pErrBlk = &eb;
    return TaskP_create(RPMessage_ctrlMsgTask, &tp) ? IPC_SOK : IPC_EFAIL;
}
}  // namespace

int32_t RPMessageParams_init(RPMessage_Params* params)
{
    if (!params) return IPC_EBADARGS;
    params->requestedEndpt = RPMESSAGE_ANY;
    params->numBufs = 16;
    params->stackBuffer = nullptr;
    params->stackSize = 0;
    return IPC_SOK;
}

int32_t RPMessage_init(RPMessage_Params* params)
{
    memset(&module, 0, sizeof module);
    if (!params || (reinterpret_cast<uintptr_t>(params->buf) & 7u) != 0 || !hooks().createHIsrGate ||
        !hooks().createHIsr) {
        SystemP_printf("RPMessage_init : Memory misalignment  or invalid HIstGate fxn\n");
        return IPC_EFAIL;
    }
    module.gateSwi = hooks().createHIsrGate();
    IpcUtils_Qcreate(&module.announcedEndpts);
    IpcUtils_Qcreate(&module.waitingTasks);
    int32_t status = RPMessage_startCtrlMsgTask(params);
    if (status == IPC_SOK)
        for (uint32_t p = 0; p < IPC_MAX_PROCS; ++p) (void)bindProcessor(p);
    RPMessage_checkForMessages();
    return status;
}

// A processor bound already (at init, when it was ready then) keeps its one software
// interrupt: binding it again would deliver and announce everything twice.
int32_t RPMessage_lateInit(uint32_t procId)
{
    if (procId >= IPC_MAX_PROCS) return IPC_EFAIL;
    if (isBound(procId)) return IPC_SOK;
    int32_t status = bindProcessor(procId);
    RPMessage_checkForMessages();
    return status;
}

RPMessage_Handle RPMessage_create(RPMessage_Params* params, uint32_t* endPt)
{
    if (!params) return nullptr;
    if ((reinterpret_cast<uintptr_t>(params->buf) & 7u) != 0) {
        SystemP_printf("RPMessage_create : Memory alignment failed\n");
        return nullptr;
    }
    Gate gate;
    uint32_t e = chooseEndpoint(params->requestedEndpt);
    if (e == RPMESSAGE_ANY || params->numBufs == 0 || !params->buf ||
        params->bufSize < RPMESSAGE_OBJECT_BYTES + uint64_t{RPMESSAGE_BUF_SIZE} * params->numBufs)
        return nullptr;
    auto* obj = static_cast<RPMessage_Object*>(params->buf);
    memset(obj, 0, sizeof *obj);
    obj->heapParams = {8, RPMESSAGE_BUF_SIZE, static_cast<uint8_t*>(params->buf) + RPMESSAGE_OBJECT_BYTES,
                       params->bufSize - RPMESSAGE_OBJECT_BYTES, params->numBufs};
    if (IpcUtils_HeapCreate(&obj->heap, &obj->heapParams) != IPC_SOK) return nullptr;
    obj->semHandle = hooks().createMutex();
    if (!obj->semHandle) return nullptr;
    IpcUtils_Qcreate(&obj->queue);
    obj->endPt = e;
    obj->pool = &module.globalPool;
    obj->unblocked = 0;
    obj->recv_buffer = nullptr;
    module.globalPool.obj[e] = obj;
    if (endPt) *endPt = e;
    return obj;
}

int32_t RPMessage_send(RPMessage_Handle handle, uint32_t procId, uint32_t dstEndPt, uint32_t srcEndPt,
                       const void* data, uint32_t len)
{
    if (procId >= IPC_MAX_PROCS || procId == Ipc_mpGetSelfId()) return IPC_EFAIL;
    Virtio_Handle vq = module.tx_VQs[procId];
    if (!vq) {
        SystemP_printf("RPMessage_send ...NULL vq\n");
        return IPC_EFAIL;
    }
    if (handle) srcEndPt = handle->endPt;
    void* buf = nullptr;
    uint32_t bufLen = 0;
    int32_t head;
    {
        Gate gate;
        // A buffer the peer handed back too short for a header is taken out of use, not
        // offered to every later send.
        while ((head = Virtio_getAvailBuf(vq, &buf, &bufLen)) >= 0 && bufLen < sizeof(RPMessage_MsgHeader))
            ++gRPMessageStats.shortTxBuffer;
        // The whole length is checked, not its low 16 bits: a longer one is refused, never cut.
        if (head >= 0 && uint64_t{len} + sizeof(RPMessage_MsgHeader) > bufLen) {
            // Too long: the buffer stays available for the next send.
            --vq->last_avail_idx;
            SystemP_printf("RPMessage_rawSend ...length %d, reqrd %u\n", static_cast<int>(bufLen),
                           static_cast<unsigned>(len + sizeof(RPMessage_MsgHeader)));
            return IPC_EFAIL;
        }
    }
    uint16_t dataLen = static_cast<uint16_t>(len);
    if (head < 0) {
        SystemP_printf("RPMessage_rawSend ...NULL MsgHdr\n");
        return IPC_EFAIL;
    }
    RPMessage_MsgHeader hdr{srcEndPt, dstEndPt, Ipc_mpGetSelfId(), dataLen, 0};
    memcpy(static_cast<uint8_t*>(buf) + sizeof hdr, data, dataLen);
    memcpy(buf, &hdr, sizeof hdr);
    Gate gate;
    Virtio_addUsedBuf(vq, head, dataLen + sizeof hdr);
    Virtio_kick(vq);
    return IPC_SOK;
}

int32_t RPMessage_recv(RPMessage_Handle handle, void* data, uint16_t* len, uint32_t* rplyEndPt,
                       uint32_t* rplyProcId, uint32_t timeout)
{
    if (!handle || !data || !len || !rplyEndPt || !rplyProcId) return IPC_EBADARGS;
    bool direct = false;
    {
        Gate gate;
        if (IpcUtils_QisEmpty(&handle->queue)) {
            handle->recv_buffer = data;
            direct = true;
        }
    }
    if (hooks().lockMutex(handle->semHandle, timeout) != IPC_SOK) {
        Gate gate;
        if (!direct || handle->recv_buffer) {
            handle->recv_buffer = nullptr;
            return IPC_ETIMEOUT;
        }
        // A message landed in the buffer between the timeout and now: it is this receive's,
        // and so is the count it posted.
        (void)hooks().lockMutex(handle->semHandle, 0);
    }
    if (handle->unblocked) return IPC_E_UNBLOCKED;
    if (direct) {
        *len = handle->payload.len;
        *rplyEndPt = handle->payload.src;
        *rplyProcId = handle->payload.procId;
        return IPC_SOK;
    }
    InterruptsOff off;
    auto* msg = reinterpret_cast<RPMessage_MsgElem*>(IpcUtils_QgetHead(&handle->queue));
    if (!msg) return IPC_EFAIL;
    memcpy(data, msg->data, msg->len);
    *len = msg->len;
    *rplyEndPt = msg->src;
    *rplyProcId = msg->procId;
    IpcUtils_HeapFree(&handle->heap, msg, RPMESSAGE_BUF_SIZE);
    return IPC_SOK;
}
