// fdPoll and fdSelect: wait on many descriptors of the calling task's session at once.
//
// A blocking poll registers a waiter slot on every polled descriptor and locks it, so a close
// from another task is deferred to the poll that drops the last lock. A wake-up that finds
// nothing ready waits again only for the time left, and a descriptor whose six waiter slots are
// all taken makes the poll fail with OSSA_ENOBUFS rather than look like a timeout.
#include <sys/time.h>

#include "korvo/knl/Clock.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/fdt/fdt.h"

namespace {

bool is_empty_entry(const FDPOLLITEM& it) { return it.fd == INVALID_SOCKET || it.eventsRequested == 0; }

// One scan of every entry; the number of entries showing an event.
int scan(FDPOLLITEM items[], uint32_t itemcnt)
{
    static constexpr uint16_t bits[] = {FD_EVENT_READ, FD_EVENT_WRITE, FD_EVENT_EXCEPT};
    int num = 0;
    for (uint32_t i = 0; i < itemcnt; ++i) {
        FDPOLLITEM& it = items[i];
        it.eventsDetected = 0;
        if (is_empty_entry(it)) continue;
        FILEDESC* fd = fdint_lookup(it.fd);
        const FDTYPE_OPS* ops = fd ? fdint_ops(fd) : nullptr;
        if (!ops || fd->OpenCount == 0 || ((it.eventsRequested & FD_EVENT_EXCEPT) && !ops->exceptOk)) {
            it.eventsDetected = FD_EVENT_INVALID;
        } else {
            for (int io = 0; io < 3; ++io)
                if ((it.eventsRequested & bits[io]) && ops->check(fd, io)) it.eventsDetected |= bits[io];
        }
        if (it.eventsDetected) ++num;
    }
    return num;
}

uint32_t now_ms() { return zel_korvo_knl_Clock_Module__state__V.ticks; }

// Registers a waiter on every live polled descriptor, locking each; false when one had no free
// slot (the rest are registered all the same, so the unregistering pass stays uniform).
bool register_all(FDTABLE* fdt, FDPOLLITEM items[], uint32_t itemcnt, FILEDESC* held[])
{
    bool all = true;
    for (uint32_t i = 0; i < itemcnt; ++i) {
        held[i] = nullptr;
        if (items[i].fd == INVALID_SOCKET || !(items[i].eventsRequested & 7)) continue;
        FILEDESC* fd = fdint_lookup(items[i].fd);
        if (!fd) continue;
        ++fd->LockCount;
        held[i] = fd;
        if (!fdint_setevent(fdt, fd, static_cast<uint8_t>(items[i].eventsRequested & 7))) {
            held[i] = nullptr;
            --fd->LockCount;
            all = false;
        }
    }
    return all;
}

// Undoes register_all; entries whose descriptor was closed meanwhile are marked and counted,
// and the last lock holder carries out the deferred close.
int unregister_all(FDTABLE* fdt, FDPOLLITEM items[], uint32_t itemcnt, FILEDESC* held[])
{
    int num = 0;
    for (uint32_t i = 0; i < itemcnt; ++i) {
        FILEDESC* fd = held[i];
        if (!fd) continue;
        fdint_clearevent(fdt, fd);
        --fd->LockCount;
        if (fd->OpenCount == 0) {
            items[i].eventsDetected = FD_EVENT_INVALID;
            ++num;
            if (fd->LockCount == 0) fdint_destroy(fd);
        }
    }
    return num;
}

// The blocking part of fdPoll, under the lock with the session held.
int wait_for_events(FDTABLE* fdt, FDPOLLITEM items[], uint32_t itemcnt, uint32_t tval)
{
    // The registration record lives on the caller's stack: one word per entry, bounded by the
    // largest request fdSelect builds.
    constexpr uint32_t kMaxItems = 3 * OSSA_FD_SETSIZE;
    FILEDESC* held[kMaxItems];
    if (itemcnt > kMaxItems) {
        fdt->error = OSSA_EINVAL;
        return -1;
    }
    const uint32_t start = now_ms();
    for (;;) {
        if (fdt->fAbortPoll) return 0;
        int evented = -1;
        if (register_all(fdt, items, itemcnt, held)) {
            uint32_t left = 0;   // 0: no limit
            if (tval != 0) {
                uint32_t spent = now_ms() - start;
                if (spent >= tval) evented = 0;
                left = tval - spent;
            }
            if (evented != 0) evented = fdint_waitevent(fdt, left);
        }
        fdt->fAbortPoll = 0;
        int num = unregister_all(fdt, items, itemcnt, held);
        if (fdt->fClosing) return -1;
        if (evented < 0) {
            fdt->error = OSSA_ENOBUFS;   // a seventh waiter on a descriptor
            return -1;
        }
        if (evented == 0 || num != 0) return num;
        num = scan(items, itemcnt);
        if (num != 0) return num;
    }
}

}  // namespace

int fdPoll(FDPOLLITEM items[], uint32_t itemcnt, int32_t timeout)
{
    llEnter();
    FDTABLE* fdt = fdint_getfdt(nullptr);
    int rc;
    if (!fdt) {
        rc = -1;
    } else if (itemcnt != 0 && !items) {
        fdt->error = OSSA_EINVAL;
        rc = -1;
    } else {
        uint32_t tval = timeout == -1 ? 0 : static_cast<uint32_t>(timeout);
        rc = scan(items, itemcnt);
        if (rc == 0 && timeout != 0) {
            ++fdt->RefCount;
            rc = wait_for_events(fdt, items, itemcnt, tval);
            fdt->fAbortPoll = 0;
            if (--fdt->RefCount == 0) {
                fdint_freefdt(fdt);   // the session was closed by another task meanwhile
                rc = -1;
            }
        } else {
            fdt->fAbortPoll = 0;
        }
    }
    llExit();
    return rc;
}

namespace {

int32_t select_limit_ms(const timeval* timeout)
{
    if (!timeout) return -1;
    int64_t ms = int64_t{timeout->tv_sec} * 1000 + (int64_t{timeout->tv_usec} + 999) / 1000;
    return ms < 0 || ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

uint32_t clamped_count(const OSSA_fd_set* set)
{
    if (!set) return 0;
    return set->count < OSSA_FD_SETSIZE ? set->count : OSSA_FD_SETSIZE;
}

void record_error(int error)
{
    llEnter();
    fdint_seterror(error);
    llExit();
}

}  // namespace

int fdSelect(int, OSSA_fd_set* readfds, OSSA_fd_set* writefds, OSSA_fd_set* exceptfds, timeval* timeout)
{
    const int32_t limit = select_limit_ms(timeout);
    OSSA_fd_set* sets[] = {readfds, writefds, exceptfds};
    static constexpr uint16_t bits[] = {FD_EVENT_READ, FD_EVENT_WRITE, FD_EVENT_EXCEPT};
    uint32_t total = 0;
    for (OSSA_fd_set* s : sets) total += clamped_count(s);
    if (total == 0) return fdPoll(nullptr, 0, limit);

    auto* items = static_cast<FDPOLLITEM*>(mmAlloc(total * sizeof(FDPOLLITEM)));
    if (!items) {
        record_error(OSSA_ENOMEM);
        return -1;
    }
    mmZeroInit(items, total * sizeof(FDPOLLITEM));
    uint32_t n = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        for (uint32_t i = 0; i < clamped_count(sets[k]); ++i) items[n++] = {sets[k]->fd[i], bits[k], 0};
        sets[k]->count = 0;
    }
    int rc = fdPoll(items, total, limit);
    for (uint32_t i = 0; rc > 0 && i < total; ++i) {
        const uint16_t ev = items[i].eventsDetected;
        if (ev & FD_EVENT_INVALID) {
            record_error(OSSA_EBADF);
            rc = -1;
            break;
        }
        for (int k = 0; k < 3; ++k)
            if (sets[k] && (ev & bits[k]) && sets[k]->count < OSSA_FD_SETSIZE) sets[k]->fd[sets[k]->count++] = items[i].fd;
    }
    mmFree(items);
    return rc;
}
