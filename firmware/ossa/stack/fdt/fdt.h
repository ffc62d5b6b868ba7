// Descriptor sessions and events: the layer under the socket API.
//
// Every socket and pipe end begins with a FILEDESC header. Applications hold a SOCKET, an
// opaque handle that names a slot of the descriptor registry and the slot's generation; the
// registry turns it into the object only while that object lives, so a handle that outlived
// its object is refused with OSSA_EBADF and never reaches released memory. A task needs a
// descriptor session (FDTABLE, found through its environment slot 0) to use any descriptor
// call: the call's error is stored there, and the task sleeps on its semaphore.
//
// All state here is touched only under the stack lock (llEnter). fd* application calls take the
// lock themselves; fdint_* and Fd* callers hold it. The only code that runs outside the lock is
// the semaphore pend inside fdint_waitevent.
#pragma once

#include <cstdint>

#include "korvo/knl/Task.h"

typedef void* SOCKET;
#define INVALID_SOCKET (reinterpret_cast<SOCKET>(-1))

enum : uint8_t { FD_EVENT_READ = 1, FD_EVENT_WRITE = 2, FD_EVENT_EXCEPT = 4, FD_EVENT_INVALID = 8 };
constexpr int FD_MAX_WAITERS = 6;

// Send and receive flags of every descriptor kind.
enum : int { MSG_OOB = 0x01, MSG_PEEK = 0x02, MSG_WAITALL = 0x04, MSG_DONTWAIT = 0x08, MSG_DONTROUTE = 0x10 };

// Error numbers of the descriptor and socket calls (BSD numbering).
enum : int {
    OSSA_ENXIO = 6, OSSA_EBADF = 9, OSSA_ENOMEM = 12, OSSA_EINVAL = 22, OSSA_ENFILE = 23,
    OSSA_EWOULDBLOCK = 35, OSSA_EINPROGRESS = 36, OSSA_EALREADY = 37, OSSA_EMSGSIZE = 40,
    OSSA_EPROTOTYPE = 41, OSSA_ENOPROTOOPT = 42, OSSA_ESOCKTNOSUPPORT = 44, OSSA_EOPNOTSUPP = 45,
    OSSA_EPFNOSUPPORT = 46, OSSA_EADDRINUSE = 48, OSSA_EADDRNOTAVAIL = 49, OSSA_ENETDOWN = 50,
    OSSA_ECONNABORTED = 53, OSSA_ECONNRESET = 54, OSSA_ENOBUFS = 55, OSSA_EISCONN = 56, OSSA_ENOTCONN = 57,
    OSSA_ESHUTDOWN = 58, OSSA_ETIMEDOUT = 60, OSSA_ECONNREFUSED = 61, OSSA_EHOSTDOWN = 64,
    OSSA_EHOSTUNREACH = 65,
};

struct FDTABLE;

// Descriptor header, the first member of every descriptor object.
struct FILEDESC {
    uint32_t Type;        // HTYPE_SOCK, HTYPE_PIPE, HTYPE_SOCK6, HTYPE_RAWETHSOCK; 0 once retired
    uint16_t OpenCount;   // open references; 0 = closed
    uint16_t LockCount;   // calls working on the descriptor now
    FDTABLE* hFDTWait[FD_MAX_WAITERS];   // waiter slots: a waiting task's session, null when free
    uint8_t EventFlags[FD_MAX_WAITERS];  // the events each waiter waits for
    SOCKET Handle;        // the registry's name for this object, given out to applications
};

// A task's descriptor session.
struct FDTABLE {
    uint32_t Type;        // HTYPE_FDTABLE; 0 when destroyed
    uint32_t RefCount;    // 1 for the owning task, +1 per wait or poll in progress
    void* hSem;           // the task sleeps on it
    int error;            // the task's last error; never cleared by a success
    uint8_t fClosing;
    uint8_t fEvented;
    uint8_t fAbortPoll;
};

// Descriptor set of fdSelect.
constexpr uint32_t OSSA_FD_SETSIZE = 16;
struct OSSA_fd_set {
    uint32_t count;
    SOCKET fd[OSSA_FD_SETSIZE];
};

// What varies by descriptor type: the destroy, readiness and status routines.
struct FDTYPE_OPS {
    uint32_t Type;
    int (*close)(FILEDESC* fd);
    int (*check)(FILEDESC* fd, int IoType);                // 0 read, 1 write, 2 exception
    int (*status)(FILEDESC* fd, int request, int* result);
    uint8_t exceptOk;                                      // the exception condition can be asked
};

extern "C" {

// Application calls; each takes the stack lock. Task context.
int fdOpenSession(void* hTask);
void fdCloseSession(void* hTask);
int fdClose(SOCKET s);
int fdShare(SOCKET s);
int fdStatus(SOCKET s, int request, int* presults);
int fdError(void);
void fdSelectAbort(void* hTask);
int fdsetTestEntry(const OSSA_fd_set* pSet, SOCKET s);

// Stack-internal; the caller holds the stack lock.
FDTABLE* fdint_getfdt(void* hTask);
void fdint_freefdt(FDTABLE* fdt);
// Enters a new object in the registry with OpenCount 1; false when the registry is full.
bool fdint_register(FILEDESC* fd, uint32_t Type);
// Removes the object from the registry; its closer calls this before it frees the memory.
void fdint_release(FILEDESC* fd);
// The live object a handle names, or null.
FILEDESC* fdint_lookup(SOCKET s);
// Locks the descriptor for one call: the object, or null with error 9 stored (no session: null,
// nothing stored). Type 0 accepts any descriptor type.
FILEDESC* fdint_lockfd(SOCKET s, uint32_t Type);
void fdint_unlockfd(FILEDESC* fd, int error);
int fdint_setevent(FDTABLE* fdt, FILEDESC* fd, uint8_t mask);
void fdint_clearevent(FDTABLE* fdt, FILEDESC* fd);
int fdint_waitevent(FDTABLE* fdt, uint32_t timeout);
void fdint_signalevent(FDTABLE* fdt);
void fdint_signaltimeout(FDTABLE* fdt);
// Every later call through the descriptor is refused with EBADF; the object stays until the
// descriptor's last close (which reports EBADF too) and the last call on it have gone.
void fdint_setinvalid(FILEDESC* fd);
// Destroys an object whose counts are both 0 by its type's closer.
int fdint_destroy(FILEDESC* fd);
// The type's routines, or null for a type that is not a descriptor.
const FDTYPE_OPS* fdint_ops(const FILEDESC* fd);
// 1 signalled, 0 woken without the event (timeout, close, session closing), -1 at once when all
// six waiter slots are taken.
int FdWaitEvent(FILEDESC* fd, uint32_t EventFlags, uint32_t timeout);
void FdSignalEvent(FILEDESC* fd, uint32_t EventFlags);
// Stores an error in the calling task's session, when it has one.
void fdint_seterror(int error);
}

// fdPoll request entry.
struct FDPOLLITEM {
    SOCKET fd;                  // INVALID_SOCKET: empty entry
    uint16_t eventsRequested;   // FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT; 0: inactive
    uint16_t eventsDetected;    // the requested events found, or FD_EVENT_INVALID
};

struct timeval;

extern "C" {
// Waits until an entry shows an event or the time runs out (0: check once; -1: no limit).
// Task context; takes the stack lock and sleeps outside it.
int fdPoll(FDPOLLITEM items[], uint32_t itemcnt, int32_t timeout);
int fdSelect(int maxfd, OSSA_fd_set* readfds, OSSA_fd_set* writefds, OSSA_fd_set* exceptfds,
             struct timeval* timeout);
}
