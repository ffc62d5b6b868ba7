// Descriptor sessions, the descriptor registry, the per-call lock with its deferred close, and
// the waiter slots through which tasks sleep on descriptors.
#include "ossa/stack/fdt/fdt.h"

#include <array>

#include "korvo/knl/Task.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/rawethsock/rawethsock.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock6/sock6.h"

namespace {

// The registry: a handle is (generation << 16) | (slot + 1). The generation moves on each
// time a slot is released, so an old handle never names the slot's next object.
constexpr uint32_t FD_REGISTRY_SLOTS = 128;
struct RegistrySlot {
    FILEDESC* pObj;
    uint16_t Generation;
    bool Invalid;   // set invalid by its layer: refused, but alive until its descriptor is closed
};
std::array<RegistrySlot, FD_REGISTRY_SLOTS> registry;

// The low half holds slot + 1, so slot 0 at generation 1 becomes 0x00010001, and a low half of 0
// names no slot.
SOCKET make_handle(uint32_t slot, uint16_t gen)
{
    return reinterpret_cast<SOCKET>(static_cast<uintptr_t>((uint32_t{gen} << 16) | (slot + 1)));
}

constexpr FDTYPE_OPS typeOps[] = {
    {HTYPE_SOCK, SockClose, SockCheck, SockStatus, 1},
    {HTYPE_PIPE, PipeClose, PipeCheck, PipeStatus, 0},
    {HTYPE_SOCK6, Sock6Close, Sock6Check, Sock6Status, 1},
    {HTYPE_RAWETHSOCK, RawEthSockClose, RawEthSockCheck, RawEthSockStatus, 1},
};

// A closed descriptor can stay registered while calls still hold locks on it, so finding it in the
// registry is not enough: OpenCount must be nonzero too.
bool is_valid(const FILEDESC* fd) { return fd && fdint_ops(fd) && fd->OpenCount != 0; }

// Wakes every waiter of the descriptor as after a timeout.
void wake_all_as_timeout(FILEDESC* fd)
{
    // The slots stay filled here. Each woken task takes itself out with fdint_clearevent once it
    // has the stack lock again.
    for (FDTABLE* w : fd->hFDTWait)
        if (w) fdint_signaltimeout(w);
}

}  // namespace

const FDTYPE_OPS* fdint_ops(const FILEDESC* fd)
{
    for (const FDTYPE_OPS& ops : typeOps)
        if (ops.Type == fd->Type) return &ops;
    return nullptr;
}

bool fdint_register(FILEDESC* fd, uint32_t Type)
{
    for (uint32_t i = 0; i < registry.size(); ++i) {
        RegistrySlot& slot = registry[i];
        if (slot.pObj) continue;
        if (slot.Generation == 0) slot.Generation = 1;   // handle 0 stays null
        slot.pObj = fd;
        slot.Invalid = false;
        fd->Type = Type;
        // The creator owns this first reference. LockCount and the waiter slots are not set here,
        // so the object must arrive with them already clear.
        fd->OpenCount = 1;
        fd->Handle = make_handle(i, slot.Generation);
        return true;
    }
    // The object is untouched when the registry is full, so it still belongs to the caller.
    return false;
}

void fdint_release(FILEDESC* fd)
{
    // A null handle wraps to 0xFFFFFFFF and fails the range test, so a second release of the same
    // object changes nothing in the registry.
    uint32_t slot = (reinterpret_cast<uintptr_t>(fd->Handle) & 0xFFFF) - 1;
    if (slot < registry.size() && registry[slot].pObj == fd) {
        registry[slot].pObj = nullptr;
        registry[slot].Generation = static_cast<uint16_t>(registry[slot].Generation + 1);
        if (registry[slot].Generation == 0) registry[slot].Generation = 1;
    }
    fd->Handle = nullptr;
}

namespace {
// The registry slot a handle names while its object lives, or null.
RegistrySlot* slot_of(SOCKET s)
{
    uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s));
    // For 0x00030005 this gives slot 4, to be matched against generation 3. Null wraps to
    // 0xFFFFFFFF and INVALID_SOCKET gives 65534, both beyond the 128 slots.
    uint32_t slot = (v & 0xFFFF) - 1;
    if (slot >= registry.size()) return nullptr;   // also null and INVALID_SOCKET
    RegistrySlot& r = registry[slot];
    if (!r.pObj || r.Generation != (v >> 16)) return nullptr;
    return &r;
}
}  // namespace

FILEDESC* fdint_lookup(SOCKET s)
{
    RegistrySlot* r = slot_of(s);
    // Stale and invalidated handles both come back as null. fdClose has to tell them apart, so it
    // also asks slot_of.
    return r && !r->Invalid ? r->pObj : nullptr;
}

FDTABLE* fdint_getfdt(void* hTask)
{
    auto* fdt = static_cast<FDTABLE*>(TaskGetEnv(hTask ? hTask : TaskSelf(), 0));
    return fdt && fdt->Type == HTYPE_FDTABLE ? fdt : nullptr;
}

// Call this only when RefCount has reached 0. Each wait in progress holds a count, and deleting
// the semaphore earlier would take it from under a sleeping task.
void fdint_freefdt(FDTABLE* fdt)
{
    fdt->Type = 0;
    SemDelete(fdt->hSem);
    mmFree(fdt);
}

void fdint_seterror(int error)
{
    if (FDTABLE* fdt = fdint_getfdt(nullptr)) fdt->error = error;
}

FILEDESC* fdint_lockfd(SOCKET s, uint32_t Type)
{
    FDTABLE* fdt = fdint_getfdt(nullptr);
    if (!fdt) return nullptr;
    FILEDESC* fd = fdint_lookup(s);
    if (!is_valid(fd) || (Type != 0 && fd->Type != Type)) {
        fdt->error = OSSA_EBADF;
        return nullptr;
    }
    // The count keeps the object alive while the call sleeps: fdClose sees it and leaves the
    // destruction to fdint_unlockfd. Every successful lock therefore needs exactly one unlock.
    ++fd->LockCount;
    return fd;
}

int fdint_destroy(FILEDESC* fd)
{
    const FDTYPE_OPS* ops = fdint_ops(fd);
    return ops ? ops->close(fd) : 0;
}

void fdint_unlockfd(FILEDESC* fd, int error)
{
    --fd->LockCount;
    if (fd->OpenCount == 0) {
        // A call that failed while its descriptor was being closed reports EBADF in place of its
        // own error, so 35 becomes 9. A success stays a success.
        if (error) error = OSSA_EBADF;
        if (fd->LockCount == 0) fdint_destroy(fd);
    }
    if (error) fdint_seterror(error);
}

// Takes the first free slot without looking for the same session elsewhere. A descriptor listed
// twice in one poll thus uses two slots, and fdint_clearevent frees one per call to match.
int fdint_setevent(FDTABLE* fdt, FILEDESC* fd, uint8_t mask)
{
    for (int i = 0; i < FD_MAX_WAITERS; ++i) {
        if (fd->hFDTWait[i]) continue;
        fd->hFDTWait[i] = fdt;
        fd->EventFlags[i] = mask;
        return 1;
    }
    return 0;
}

void fdint_clearevent(FDTABLE* fdt, FILEDESC* fd)
{
    for (int i = 0; i < FD_MAX_WAITERS; ++i) {
        if (fd->hFDTWait[i] != fdt) continue;
        fd->hFDTWait[i] = nullptr;
        fd->EventFlags[i] = 0;
        return;
    }
}

int fdint_waitevent(FDTABLE* fdt, uint32_t timeout)
{
    // The caller has already filled its waiter slots. Clearing the flag and the semaphore before
    // the lock is dropped means a signal arriving between llExit and SemPend still leaves a post,
    // and the pend returns at once.
    fdt->fEvented = 0;
    SemReset(fdt->hSem, 0);   // wake-ups left from earlier waits are dropped
    llExit();
    SemPend(fdt->hSem, timeout ? timeout : OSSA_WAIT_FOREVER);
    llEnter();
    // The flag decides the result, not the pend: a timeout leaves it 0, and a closing session
    // turns even a real event into 0.
    return fdt->fEvented && !fdt->fClosing;
}

void fdint_signalevent(FDTABLE* fdt)
{
    fdt->fEvented = 1;
    SemPost(fdt->hSem);
}

void fdint_signaltimeout(FDTABLE* fdt)
{
    // Overwrites an event signalled earlier in the same sleep, so a close or an abort wins over
    // it.
    fdt->fEvented = 0;
    SemPost(fdt->hSem);
}

void fdint_setinvalid(FILEDESC* fd)
{
    uint32_t slot = (reinterpret_cast<uintptr_t>(fd->Handle) & 0xFFFF) - 1;
    // The slot keeps its object and generation, because fdClose must still find the object through
    // the old handle to drop its reference.
    if (slot < registry.size() && registry[slot].pObj == fd) registry[slot].Invalid = true;
}

int FdWaitEvent(FILEDESC* fd, uint32_t EventFlags, uint32_t timeout)
{
    FDTABLE* fdt = fdint_getfdt(nullptr);
    if (!fdt) return 0;
    if (!fdint_setevent(fdt, fd, static_cast<uint8_t>(EventFlags))) return -1;   // all slots taken
    // Another task may close this session during the sleep. The extra count keeps it allocated
    // until the wait has cleared its slot, and whichever side drops the last count frees it. The
    // descriptor needs the caller's own lock for the same reason.
    ++fdt->RefCount;
    int evented = fdint_waitevent(fdt, timeout);
    fdint_clearevent(fdt, fd);
    if (--fdt->RefCount == 0) fdint_freefdt(fdt);
    return evented;
}

void FdSignalEvent(FILEDESC* fd, uint32_t EventFlags)
{
    for (int i = 0; i < FD_MAX_WAITERS; ++i) {
        FDTABLE* w = fd->hFDTWait[i];
        // Every waiter whose mask overlaps is woken, not just the first. A waiter with mask 5
        // (read and except) sleeps through a write event, since 5 & 2 is 0.
        if (w && w->Type == HTYPE_FDTABLE && (fd->EventFlags[i] & EventFlags)) fdint_signalevent(w);
    }
}

int fdOpenSession(void* hTask)
{
    if (TaskGetEnv(hTask, 0)) return 0;
    llEnter();
    auto* fdt = static_cast<FDTABLE*>(mmAlloc(sizeof(FDTABLE)));
    if (!fdt) {
        DbgPrintf(DBG_WARN, "fdOpenSession: OOM");
        NotifyLowResource();
        llExit();
        return 0;
    }
    mmZeroInit(fdt, sizeof *fdt);
    fdt->hSem = SemCreate(0);
    if (!fdt->hSem) {
        mmFree(fdt);
        llExit();
        return 0;
    }
    fdt->Type = HTYPE_FDTABLE;
    fdt->RefCount = 1;
    // The session is published last, when its semaphore, type and count are all in place.
    TaskSetEnv(hTask, 0, fdt);
    llExit();
    return 1;
}

void fdCloseSession(void* hTask)
{
    llEnter();
    if (FDTABLE* fdt = fdint_getfdt(hTask)) {
        // Set before the wake-up so that the sleeper sees it. With a wait in progress RefCount
        // only falls from 2 to 1 below, and the waiter frees the session.
        fdt->fClosing = 1;
        if (hTask != TaskSelf()) fdint_signaltimeout(fdt);
        TaskSetEnv(hTask, 0, nullptr);
        if (--fdt->RefCount == 0) fdint_freefdt(fdt);
    }
    llExit();
}

// Closing a descriptor its layer set invalid: refused with EBADF like every other call on it,
// but its reference goes, and with the last one the object it kept alive.
static int close_invalid(FILEDESC* fd)
{
    if (fd->OpenCount != 0 && --fd->OpenCount == 0 && fd->LockCount == 0) fdint_destroy(fd);
    fdint_seterror(OSSA_EBADF);
    return -1;
}

int fdClose(SOCKET s)
{
    llEnter();
    int rc = 0;
    RegistrySlot* slot = slot_of(s);
    FILEDESC* fd = fdint_lookup(s);
    if (slot && slot->Invalid) {
        rc = close_invalid(slot->pObj);
    } else if (!is_valid(fd)) {
        fdint_seterror(OSSA_EBADF);
        // With references left over from fdShare, a close only lowers the count and returns 0.
        rc = -1;
    } else if (--fd->OpenCount == 0) {
        if (fd->LockCount != 0) {
            wake_all_as_timeout(fd);   // the last call to leave destroys it
        } else if (int error = fdint_destroy(fd)) {
            fdint_seterror(error);
            rc = -1;
        }
    }
    llExit();
    return rc;
}

int fdShare(SOCKET s)
{
    llEnter();
    FILEDESC* fd = fdint_lookup(s);
    int rc = 0;
    if (is_valid(fd)) {
        ++fd->OpenCount;
    } else {
        fdint_seterror(OSSA_EBADF);
        rc = -1;
    }
    llExit();
    return rc;
}

int fdStatus(SOCKET s, int request, int* presults)
{
    llEnter();
    FILEDESC* fd = fdint_lookup(s);
    int error = 0;
    int result = 0;
    if (!is_valid(fd)) {
        error = OSSA_EBADF;
    } else if (request == 0) {
        result = fd->Type == HTYPE_PIPE ? 2 : 1;
    } else if (request == 1 || request == 2) {
        error = fdint_ops(fd)->status(fd, request, &result);
    } else {
        error = OSSA_EINVAL;
    }
    if (error) fdint_seterror(error);
    else if (presults) *presults = result;
    llExit();
    return error ? -1 : 0;
}

int fdError(void)
{
    llEnter();
    FDTABLE* fdt = fdint_getfdt(nullptr);
    int error = fdt ? fdt->error : -1;
    llExit();
    return error;
}

void fdSelectAbort(void* hTask)
{
    llEnter();
    if (FDTABLE* fdt = fdint_getfdt(hTask)) {
        // The post alone would be lost if the task were not yet asleep, because fdint_waitevent
        // resets the semaphore. The flag lasts until the poll code reads and clears it.
        fdt->fAbortPoll = 1;
        fdint_signaltimeout(fdt);
    }
    llExit();
}

int fdsetTestEntry(const OSSA_fd_set* pSet, SOCKET s)
{
    // The clamp keeps the search inside the 16 entries whatever count holds.
    uint32_t n = pSet->count < OSSA_FD_SETSIZE ? pSet->count : OSSA_FD_SETSIZE;
    for (uint32_t i = 0; i < n; ++i)
        if (pSet->fd[i] == s) return 1;
    return 0;
}
