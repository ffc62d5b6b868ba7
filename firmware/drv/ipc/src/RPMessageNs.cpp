// The name service on endpoint 53: announcing local endpoints, the control task that records
// what remotes announce (at most RPMESSAGE_MAX_NAMES) and wakes the tasks waiting for a name,
// and the wait itself.
#include <string.h>

#include "drv/ipc/RPMessage.h"
#include "osal/TaskP.h"

namespace {
constexpr uint32_t kNameChars = 31;

const Ipc_OsalPrms& hooks() { return gIpcObject.initPrms.osalPrms; }

// Length of a name of at most 31 characters, or 0 when it is empty or longer.
uint32_t nameLength(const char* name)
{
    if (!name) return 0;
    // Stops after at most 32 characters: a 31-character name ends with n at 31 and passes, a
    // longer one ends at 32 and gives 0.
    uint32_t n = 0;
    while (n <= kNameChars && name[n] != '\0') ++n;
    return n > kNameChars ? 0 : n;
}

// strncpy fills the rest of the 31 bytes with zeros and the last byte is set by hand, so a peer's
// name without a terminator still ends, and all 32 bytes are defined when the array is copied or
// sent.
void copyName(char (&to)[32], const char* from)
{
    strncpy(to, from, kNameChars);
    to[kNameChars] = '\0';
}

// Every waiter for this name from this processor (or from any) learns the entry's endpoint.
void wakeWaiters(const RPMessage_NameEntry& e)
{
    // The queue is a ring through its own head, so the walk ends on reaching &module.waitingTasks.
    // The caller holds the gate; waiters stay linked until their own tasks remove them.
    for (IpcUtils_QElem* q = IpcUtils_QgetHeadNode(&module.waitingTasks); q && q != &module.waitingTasks;
         q = IpcUtils_Qnext(q)) {
        auto* w = reinterpret_cast<RPMessage_Waiter*>(q);
        if (strncmp(w->name, e.name, kNameChars) != 0) continue;
        if (w->procId != RPMESSAGE_ANY && w->procId != e.procId) continue;
        // The answer is stored before the unlock, because the woken task reads both fields from
        // its waiter. A wait for RPMESSAGE_ANY learns here which processor answered.
        w->procId = e.procId;
        w->endPt = e.endPt;
        hooks().unlockMutex(w->semHandle);
    }
}

// The entry a processor recorded under this name before (a peer that restarted, or announced
// again), or null.
RPMessage_NameEntry* recordedEntry(uint32_t procId, const char (&name)[32])
{
    for (uint16_t i = 0; i < module.nameEntryCnt; ++i) {
        RPMessage_NameEntry& e = module.nameEntry[i];
        if (e.procId == procId && strncmp(e.name, name, kNameChars) == 0) return &e;
    }
    return nullptr;
}

// A name announced again by the same processor replaces its endpoint and takes no entry, so
// re-announcements never fill the table; only a new name meets the table's limit.
void RPMessage_processAnnounceMsg(const RPMessage_Announcement& msg, uint32_t procId)
{
    if (!module.gateSwi || !hooks().lockHIsrGate || !hooks().unLockHIsrGate || !hooks().unlockMutex) return;
    char name[32];
    copyName(name, msg.name);
    // The gate covers search, insert and wake-up, so no other gate holder sees a new entry before
    // its endpoint is set.
    uintptr_t key = hooks().lockHIsrGate(module.gateSwi);
    RPMessage_NameEntry* e = recordedEntry(procId, name);
    if (!e) {
        if (module.nameEntryCnt >= RPMESSAGE_MAX_NAMES) {
            hooks().unLockHIsrGate(module.gateSwi, key);
            SystemP_printf("RPMessage_processAnnounceMsg : all remote core done\n");
            return;
        }
        e = &module.nameEntry[module.nameEntryCnt++];
        e->procId = procId;
        memcpy(e->name, name, sizeof name);
        IpcUtils_Qput(&module.announcedEndpts, &e->elem);
    }
    // Known and new entries both come here, so waiters get the endpoint just announced, not an
    // older one.
    e->endPt = msg.endPt;
    wakeWaiters(*e);
    hooks().unLockHIsrGate(module.gateSwi, key);
}

int32_t sendAnnouncement(uint32_t procId, const RPMessage_Announcement& msg)
{
    // With a null handle RPMessage_send keeps the source endpoint given here; the receiving
    // control task drops announcements that do not come from 53.
    return RPMessage_send(nullptr, procId, RPMESSAGE_CTRL_ENDPOINT, RPMESSAGE_CTRL_ENDPOINT, &msg, sizeof msg);
}
}  // namespace

void RPMessage_ctrlMsgTask(void* arg0, void*)
{
    auto* ctrl = static_cast<RPMessage_Handle>(arg0);
    // RPMessage_recv is not told the buffer's size; delivery copies at most 496 payload bytes,
    // which fit in these 512.
    alignas(8) uint8_t buf[RPMESSAGE_BUF_SIZE];
    for (;;) {
        uint16_t len = 0;
        uint32_t src = 0, procId = 0;
        int32_t status = RPMessage_recv(ctrl, buf, &len, &src, &procId, RPMESSAGE_WAIT_FOREVER);
        if (status != IPC_SOK) {
            // One failed receive is logged; the name service goes on.
            ++gRPMessageStats.recvErrors;
            SystemP_printf("RPMessage_recv failed with code %d for endPt %d\n", static_cast<int>(status),
                           static_cast<int>(ctrl->endPt));
            // Keeps a receive that fails at once, again and again, from spinning.
            TaskP_sleep(1);
            continue;
        }
        RPMessage_Announcement msg;
        // The exact length, 40 bytes, is required before the copy, so no field of msg comes from
        // an earlier message left in buf.
        if (len != sizeof msg || src != RPMESSAGE_CTRL_ENDPOINT) {
            ++gRPMessageStats.badAnnouncement;
            continue;
        }
        memcpy(&msg, buf, sizeof msg);
        if (msg.ctrl.type != RPMESSAGE_NS_CREATE) {
            SystemP_printf("Invalid cntrl msg type 0x%x from procId %d\n", static_cast<unsigned>(msg.ctrl.type),
                           static_cast<int>(procId));
            continue;
        }
        RPMessage_processAnnounceMsg(msg, procId);
    }
}

int32_t RPMessage_announce(uint32_t procId, uint32_t endPt, const char* name)
{
    // Null, empty and over-long names are refused, not cut.
    if (nameLength(name) == 0) return IPC_EFAIL;
    RPMessage_Announcement msg{};
    copyName(msg.name, name);
    msg.endPt = endPt;
    msg.ctrl.type = RPMESSAGE_NS_CREATE;
    if (procId != RPMESSAGE_ANY) {
        int32_t status = sendAnnouncement(procId, msg);
        if (status != IPC_SOK) SystemP_printf("RPMessage_announce.....failed to send\n");
        return status;
    }
    // Stays IPC_EFAIL when no processor is bound; a failed send does not stop the rest.
    int32_t status = IPC_EFAIL;
    for (uint32_t c = 0; c < module.numCallbacks; ++c) {
        uint32_t remote = Virtio_getProcId(module.VQ_callbacks[c].vq);
        status = sendAnnouncement(remote, msg);
        if (status != IPC_SOK)
            SystemP_printf("RPMessage_announce.....failed to send c %d (%s)\n", static_cast<int>(c),
                           Ipc_mpGetName(remote) ? Ipc_mpGetName(remote) : "");
    }
    return status;
}

int32_t RPMessage_getRemoteEndPt(uint32_t procId, const char* name, uint32_t* remoteProcId,
                                 uint32_t* remoteEndPt, uint32_t timeout)
{
    if (nameLength(name) == 0 || !remoteProcId || !remoteEndPt) return IPC_EFAIL;
    const Ipc_OsalPrms& h = hooks();
    if (!h.createMutex || !h.lockMutex || !h.deleteMutex || !h.lockHIsrGate || !h.unLockHIsrGate) return IPC_EFAIL;
    RPMessage_Waiter w{};
    w.semHandle = h.createMutex();
    if (!w.semHandle) return IPC_EFAIL;
    w.procId = procId;
    copyName(w.name, name);
    bool found = false;
    {
        // Search and queueing share one interrupts-off section: an announcement arriving between a
        // miss and the Qput would otherwise wake nobody and leave this task waiting.
        uintptr_t key = h.disableAllIntr();
        for (IpcUtils_QElem* q = IpcUtils_QgetHeadNode(&module.announcedEndpts); q && q != &module.announcedEndpts;
             q = IpcUtils_Qnext(q)) {
            auto* e = reinterpret_cast<RPMessage_NameEntry*>(q);
            if (strncmp(e->name, w.name, sizeof e->name) == 0 && (procId == RPMESSAGE_ANY || procId == e->procId)) {
                *remoteProcId = e->procId;
                *remoteEndPt = e->endPt;
                found = true;
                break;
            }
        }
        if (!found) IpcUtils_Qput(&module.waitingTasks, &w.elem);
        h.restoreAllIntr(key);
    }
    int32_t status = IPC_SOK;
    if (!found) {
        status = h.lockMutex(w.semHandle, timeout);
        if (status == IPC_SOK) {
            *remoteProcId = w.procId;
            *remoteEndPt = w.endPt;
        }
        // The waiter lives on this task's stack, so it must leave the queue before the return,
        // after a timeout as well as a wake-up; otherwise wakeWaiters would write into a dead
        // frame.
        uintptr_t key = h.lockHIsrGate(module.gateSwi);
        IpcUtils_Qremove(&w.elem);
        h.unLockHIsrGate(module.gateSwi, key);
    }
    h.deleteMutex(w.semHandle);
    return status;
}
