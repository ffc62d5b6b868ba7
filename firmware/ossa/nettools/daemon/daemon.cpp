// The server daemon (daemon.h).
//
// hDSem (count 1) is the module's one lock: it guards the records, their session lists, hDTask
// and RequestedRecords. The daemon task holds it at all times except while it waits in fdPoll;
// DaemonNew and DaemonFree hold it for their whole work; a session task holds it only for an
// empty take at its start (which orders it after the daemon has linked its CHILD) and for its
// clean-up, never while its callback runs. Each new task's descriptor session is opened by its
// creator while that holds hDSem, so a new task never reaches the socket layer without one.
#include "ossa/nettools/daemon/daemon.h"

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

DREC drec[DAEMON_MAX_RECORDS];
FDPOLLITEM pollitem[DAEMON_MAX_RECORDS];
void* hDSem;
void* hDTask;
uint32_t RequestedRecords;

constexpr uint32_t kLowestPriority = 1, kHighestPriority = 15;

void take() { SemPend(hDSem, OSSA_WAIT_FOREVER); }
void give() { SemPost(hDSem); }

bool in_use(const DREC& r) { return r.Type != 0; }

// A stream listener never blocks the daemon: a connection the poll saw may be reset before
// the accept, which then fails at once instead of waiting, with hDSem held, for the next one.
// Accepted connections do not inherit this and block as their sessions expect.
bool set_nonblocking(SOCKET s)
{
    int blocking = 0;
    return OSSA_setsockopt(s, SOL_SOCKET, SO_BLOCKING, &blocking, sizeof blocking) == 0;
}

// Creates, binds and (for a stream) listens on the record's socket; a failure leaves it
// without one, to be tried again on the next pass.
void open_listener(DREC& r)
{
    const bool datagram = r.Type == DAEMON_TYPE_DATAGRAM;
    SOCKET s = OSSA_socket(AF_INET, static_cast<int>(r.Type), datagram ? IPPROTO_UDP : IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(static_cast<uint16_t>(r.LocalPort));
    a.sin_addr.s_addr = r.LocalAddress;
    if (OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) != 0 ||
        (!datagram && (OSSA_listen(s, static_cast<int>(r.MaxSpawn)) != 0 || !set_nonblocking(s)))) {
        fdClose(s);
        return;
    }
    r.s = s;
}

// The build pass: every record in use gets its listener, and is watched while below its limit.
void build_pass()
{
    for (uint32_t i = 0; i < DAEMON_MAX_RECORDS; ++i) {
        DREC& r = drec[i];
        if (in_use(r) && r.s == INVALID_SOCKET) open_listener(r);
        pollitem[i].fd = r.s;
        pollitem[i].eventsRequested = in_use(r) && r.TasksSpawned < r.MaxSpawn ? FD_EVENT_READ : 0;
    }
}

void session_task(uintptr_t record, uintptr_t child);

// Starts a session on s: its CHILD, its task with a descriptor session, its place at the head of
// the record's list. False when there is no memory or no task.
bool start_session(DREC& r, SOCKET s, int closeSock)
{
    auto* c = static_cast<CHILD*>(mmAlloc(sizeof(CHILD)));
    if (!c) return false;
    c->hTask = TaskCreate(session_task, "dchild", static_cast<int>(r.Priority), static_cast<int>(r.StackSize),
                          reinterpret_cast<uintptr_t>(&r), reinterpret_cast<uintptr_t>(c), 0);
    if (!c->hTask) {
        mmFree(c);
        return false;
    }
    fdOpenSession(c->hTask);
    c->closeSock = closeSock;
    c->s = s;
    c->pPrev = nullptr;
    c->pNext = r.pC;
    if (r.pC) r.pC->pPrev = c;
    r.pC = c;
    ++r.TasksSpawned;
    return true;
}

// The dispatch pass over what the poll found.
void dispatch_pass()
{
    for (uint32_t i = 0; i < DAEMON_MAX_RECORDS; ++i) {
        DREC& r = drec[i];
        const uint16_t events = pollitem[i].eventsDetected;
        if (!events || !in_use(r)) continue;
        if (events & FD_EVENT_INVALID) {
            fdClose(r.s);   // the next build pass makes a new listener
            r.s = INVALID_SOCKET;
            continue;
        }
        if (!(events & FD_EVENT_READ)) continue;
        const bool datagram = r.Type == DAEMON_TYPE_DATAGRAM;
        SOCKET s = datagram ? r.s : OSSA_accept(r.s, nullptr, nullptr);
        if (s == INVALID_SOCKET) continue;
        // Without a session an accepted connection is dropped; a datagram waits for a later pass.
        if (!start_session(r, s, datagram ? 0 : 1) && !datagram) fdClose(s);
    }
}

// Takes hDSem for the daemon task; false, with hDSem given back, once the task is no longer
// the daemon's. That happens to a task whose last record was freed before it first ran: the
// stack's task start gave it a descriptor session of its own after DaemonFree had closed the
// first, so its poll would never fail and it would serve beside the next daemon.
bool take_as_daemon()
{
    take();
    if (hDTask == TaskSelf()) return true;
    give();
    return false;
}

void daemon_task(uintptr_t, uintptr_t)
{
    if (!take_as_daemon()) return;
    for (;;) {
        build_pass();
        give();
        // -1: DaemonFree of the last record has closed this task's descriptor session.
        if (fdPoll(pollitem, DAEMON_MAX_RECORDS, DAEMON_POLL_MS) < 0) return;
        if (!take_as_daemon()) return;
        dispatch_pass();
    }
}

void unlink_child(DREC& r, CHILD* c)
{
    if (c->pPrev) c->pPrev->pNext = c->pNext;
    else r.pC = c->pNext;
    if (c->pNext) c->pNext->pPrev = c->pPrev;
    --r.TasksSpawned;
}

void session_task(uintptr_t record, uintptr_t child)
{
    auto& r = *reinterpret_cast<DREC*>(record);
    auto* c = reinterpret_cast<CHILD*>(child);
    take();   // waits until the daemon has filled in and linked the CHILD
    // A session DaemonFree cut off before it first ran would find working sockets in the
    // descriptor session the stack's task start opened for it: it never calls back, and its
    // connection is closed as after a finished session.
    const bool cutOff = c->hTask == nullptr;
    give();
    if ((cutOff || r.pCb(c->s, r.Argument)) && c->closeSock) fdClose(c->s);
    take();
    if (c->hTask) fdCloseSession(c->hTask);
    unlink_child(r, c);
    mmFree(c);
    // The record may be below its limit again, or a freed record reusable.
    if (hDTask) fdSelectAbort(hDTask);
    give();
}

// The semaphore and the cleared table, once, under the stack lock so that two first callers
// cannot both make them.
bool ensure_semaphore()
{
    llEnter();
    if (!hDSem) {
        hDSem = SemCreate(1);
        if (hDSem) {
            mmZeroInit(drec, sizeof drec);
            for (DREC& r : drec) r.s = INVALID_SOCKET;
            RequestedRecords = 0;
        }
    }
    const bool ok = hDSem != nullptr;
    llExit();
    return ok;
}

DREC* free_record()
{
    for (DREC& r : drec)
        if (!in_use(r) && r.TasksSpawned == 0) return &r;
    return nullptr;
}

}  // namespace

extern "C" {

void* DaemonNew(uint32_t Type, uint32_t LocalAddress, uint32_t LocalPort, DAEMON_SESSION pCb, uint32_t Priority,
                uint32_t StackSize, uintptr_t Argument, uint32_t MaxSpawn)
{
    if (Type == DAEMON_TYPE_DATAGRAM) MaxSpawn = 1;
    else if (Type != DAEMON_TYPE_STREAM && Type != DAEMON_TYPE_STREAMNC) return nullptr;
    if (LocalPort == 0 || !pCb || Priority < kLowestPriority || Priority > kHighestPriority || StackSize == 0 ||
        MaxSpawn == 0)
        return nullptr;
    if (!ensure_semaphore()) return nullptr;
    take();
    DREC* r = free_record();
    if (!r) {
        give();
        return nullptr;
    }
    r->Type = Type;
    r->LocalAddress = LocalAddress;
    r->LocalPort = LocalPort;
    r->pCb = pCb;
    r->Priority = Priority;
    r->StackSize = StackSize;
    r->Argument = Argument;
    r->MaxSpawn = MaxSpawn;
    r->s = INVALID_SOCKET;
    if (!hDTask) {
        hDTask = TaskCreate(daemon_task, "daemon", static_cast<int>(Priority), static_cast<int>(StackSize), 0, 0, 0);
        if (!hDTask) {
            r->Type = 0;
            give();
            return nullptr;
        }
        fdOpenSession(hDTask);   // before the task, whose first step is to take hDSem, can poll
    } else {
        fdSelectAbort(hDTask);   // set the new listener up now, not at the end of the wait
    }
    ++RequestedRecords;
    give();
    return r;
}

void DaemonFree(void* hEntry)
{
    if (!hDSem) return;
    take();
    auto* r = static_cast<DREC*>(hEntry);
    if (!r || !in_use(*r)) {
        give();
        return;
    }
    r->Type = 0;
    --RequestedRecords;
    // The sessions are not killed: their socket calls fail from now on and they end by themselves.
    for (CHILD* c = r->pC; c; c = c->pNext) {
        if (!c->hTask) continue;
        fdCloseSession(c->hTask);
        c->hTask = nullptr;
    }
    if (r->s != INVALID_SOCKET) {
        fdClose(r->s);   // wakes the daemon's poll, which skips the freed record
        r->s = INVALID_SOCKET;
    }
    if (RequestedRecords == 0) {
        fdCloseSession(hDTask);   // the daemon's poll fails and its task ends
        hDTask = nullptr;
    }
    give();
}

void httpClose(void* hEntry) { DaemonFree(hEntry); }
void TelnetClose(void* hEntry) { DaemonFree(hEntry); }

}  // extern "C"
