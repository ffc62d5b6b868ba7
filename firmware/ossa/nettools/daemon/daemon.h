// The server daemon: one "daemon" task that serves the listeners of every registered TCP or UDP
// service, and a "dchild" task per session that runs the service's callback on the session's
// socket.
//
// A service registers a record with DaemonNew; the daemon task creates, binds and listens on
// its socket on its next pass (retried on every pass while that fails), polls every listener
// at once, and for each accepted connection (or readable datagram socket) starts a session
// task, at most MaxSpawn at a time per record. DaemonFree removes a record: its listener is
// closed, its running sessions are cut off from the socket layer (their descriptor sessions
// are closed, so their socket calls fail and their callbacks return), and the last record's
// removal ends the daemon task. At most DAEMON_MAX_RECORDS records are registered at once.
//
// DaemonNew and DaemonFree are called from tasks that do not hold the stack lock; they take the
// daemon's own semaphore, never across a socket call that blocks.
#pragma once

#include <cstdint>

#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/ipv6/ip6n.h"

// A session callback: runs once per session in its own task, with a descriptor session open,
// and may block. Non-zero: the session is over and the daemon closes an accepted connection; 0:
// the callback has closed, kept or passed on the socket itself.
typedef int (*DAEMON_SESSION)(SOCKET s, uintptr_t Argument);

// Record types: the socket type of the service.
enum : uint32_t { DAEMON_TYPE_STREAM = 1, DAEMON_TYPE_DATAGRAM = 2, DAEMON_TYPE_STREAMNC = 4 };
constexpr uint32_t DAEMON_MAX_RECORDS = 12;
constexpr int32_t DAEMON_POLL_MS = 10000;   // also how long a failed listener waits for its retry

// One running session.
struct CHILD {
    CHILD* pPrev;
    CHILD* pNext;
    void* hTask;     // the session task; null once DaemonFree has closed its descriptor session
    SOCKET s;        // the accepted connection, or the record's datagram socket
    int closeSock;   // 1: the session task closes s after a non-zero callback result
};

// One registered service.
struct DREC {
    uint32_t Type;            // DAEMON_TYPE_*; 0 marks a free record
    uint32_t LocalAddress;    // network order; 0 binds every local address
    IP6N LocalV6Address;      // reserved for an IPv6 listener; not used
    uint32_t LocalPort;       // host order
    DAEMON_SESSION pCb;
    uint32_t Priority;        // of the session tasks (and of the daemon task it starts), 1..15
    uint32_t StackSize;
    uintptr_t Argument;       // handed to every session unchanged
    uint32_t MaxSpawn;        // most sessions at a time, also the listen backlog; 1 for datagrams
    SOCKET s;                 // the listener or the datagram socket; INVALID_SOCKET while none
    uint32_t TasksSpawned;    // sessions still running, the length of pC
    CHILD* pC;                // running sessions, newest first
};

extern "C" {
// The record as an opaque handle, or null when nothing was registered: a type other than 1, 2
// or 4, port 0, no callback, a priority outside 1..15, stack size 0, MaxSpawn 0, all records in
// use (a freed record whose sessions still run counts as in use) or no daemon task. Returns
// before the listener exists.
void* DaemonNew(uint32_t Type, uint32_t LocalAddress, uint32_t LocalPort, DAEMON_SESSION pCb, uint32_t Priority,
                uint32_t StackSize, uintptr_t Argument, uint32_t MaxSpawn);
// Removes the record a DaemonNew returned; null and an already freed record are ignored. A
// handle is freed once only: its record may be reused by a later DaemonNew.
void DaemonFree(void* hEntry);
// The HTTP and telnet servers' close functions: DaemonFree under their own names.
void httpClose(void* hEntry);
void TelnetClose(void* hEntry);
}
