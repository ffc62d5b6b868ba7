// What the console's socket self-tests share (contest.cpp for IPv4, contest6.cpp for IPv6):
// holders that close a descriptor or free a buffer exactly once when a test leaves, the step
// failure line with the task's error number, time-outs, elapsed time, the child tasks' creation,
// and the steps both families take with their own lines (contestio.cpp). Console task and the
// tests' child tasks only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/tools/console/console.h"

constexpr int CONTEST_CHILD_STACK = 4096;
constexpr int CONTEST_BLOCK_BYTES = 8192;
constexpr uint32_t CONTEST_CHILD_PAUSE_TICKS = 2000;   // the child tasks' pause after they act
constexpr int CONTEST_IO_TIMEOUT_SECONDS = 5;          // send and receive time-outs of the transfers
constexpr int CONTEST_PROTO_TCP = 6, CONTEST_PROTO_UDP = 17;
constexpr char CONTEST_HELLO[] = "Hello World";   // sent without its terminator
constexpr int CONTEST_HELLO_BYTES = sizeof CONTEST_HELLO - 1;

extern "C" {
// How the self-tests start their child tasks: TaskCreate; a test may stand in for it to make a
// creation fail.
extern void* (*ConTestTaskCreate)(OSSA_TaskFxn pFun, const char* Name, int Priority, int StackSize, uintptr_t Arg1,
                                  uintptr_t Arg2, uintptr_t argReserved);
}

namespace contest {

// A descriptor the test holds: closed once, when the holder goes, unless released first.
class Held {
public:
    Held() = default;
    explicit Held(SOCKET s) : s_(s) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { close(); }
    Held& operator=(SOCKET s)
    {
        close();
        s_ = s;
        return *this;
    }
    SOCKET get() const { return s_; }
    bool open() const { return s_ != INVALID_SOCKET; }
    void close()
    {
        if (s_ != INVALID_SOCKET) fdClose(s_);
        s_ = INVALID_SOCKET;
    }
    // Someone else closes it now (a child task that was handed the only reference).
    void release() { s_ = INVALID_SOCKET; }

private:
    SOCKET s_ = INVALID_SOCKET;
};

// A buffer the test holds, from mmBulkAlloc (bulk) or mmAlloc; freed when the holder goes.
class Buffer {
public:
    Buffer(int32_t size, bool bulk) : bulk_(bulk)
    {
        p_ = static_cast<char*>(bulk ? mmBulkAlloc(size) : mmAlloc(static_cast<uint32_t>(size)));
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer()
    {
        if (!p_) return;
        if (bulk_) mmBulkFree(p_);
        else mmFree(p_);
    }
    char* get() const { return p_; }

private:
    char* p_;
    bool bulk_;
};

// Prints the step's line ("failed bind (%d)\n") with the error of the call just made when it
// failed; true when it did.
inline bool failed(int rc, const char* line)
{
    if (rc >= 0) return false;
    ConPrintf(line, fdError());
    return true;
}
inline bool failed(SOCKET s, const char* line) { return failed(s == INVALID_SOCKET ? -1 : 0, line); }

inline void set_timeouts(SOCKET s, int seconds)
{
    sockoptval::timeval32 tv = {seconds, 0};
    OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

inline void set_int(SOCKET s, int op, int value) { OSSA_setsockopt(s, SOL_SOCKET, op, &value, sizeof value); }

// A moment of stack uptime, and the milliseconds since one (unsigned 32-bit arithmetic).
struct Moment {
    uint32_t seconds;
    uint32_t ms;
};
inline Moment now()
{
    Moment m;
    m.seconds = llTimerGetTime(&m.ms);
    return m;
}
inline uint32_t elapsed_ms(const Moment& start)
{
    const Moment end = now();
    return (end.seconds - start.seconds) * 1000 + end.ms - start.ms;
}
// bytes / ((ms + unit / 2) / unit), the divisor taken as 1 when it rounds to 0.
inline uint32_t rate(uint32_t bytes, uint32_t ms, uint32_t unit)
{
    const uint32_t t = (ms + unit / 2) / unit;
    return bytes / (t ? t : 1);
}

// Receives with the no-copy path, handing each buffer straight back, until at least `want`
// bytes came: the count, or -1 after printing failLine (with the error) or dropLine for a
// receive of 0 bytes.
int32_t receive_nc(SOCKET s, int32_t want, int32_t have, const char* failLine, const char* dropLine);

// The lines of the read loop of the race and shutdown tests, which differ by family.
struct ReadLoopLines {
    const char* peekFailed;   // result, error
    const char* peekDone;     // count
    const char* peekData;
    const char* readFailed;   // result, error
    const char* readDone;     // count
    const char* readData;
};

// Peeks and reads (at most 127 bytes a call) until a read returns 0 or a call fails.
void read_loop(SOCKET s, const ReadLoopLines& lines);

// Non-blocking connect, polled every 100 ticks while it is in progress.
void connect_polled(SOCKET s, const sockaddr* peer, int len);

// Non-blocking connect, waited for with fdSelect for up to 8 s.
void connect_selected(SOCKET s, const sockaddr* peer, int len);

// The three waits of the time-out tests on a bound datagram socket, each 1 s + 1000000 us:
// fdSelect on it, fdSelect on nothing (whose lines differ by family), and a receive.
void timeout_waits(SOCKET s, const char* emptyTimeout, const char* emptyData);

// ---- "status": fdStatus and the buffer sizes on TCP, UDP and pipe descriptors.

constexpr int CONTEST_STATUS_BUFFER_BYTES = 1024;
constexpr int CONTEST_STATUS_SNDBUF = 1234, CONTEST_STATUS_RCVBUF = 4321, CONTEST_STATUS_UDP_RCVBUF = 1024;
enum : int { CONTEST_STATUS_KIND = 0, CONTEST_STATUS_RECV = 1, CONTEST_STATUS_SEND = 2 };   // fdStatus requests

// The descriptors of "status", by the names its lines use.
struct StatusSet {
    Held stcpl, sudp, pipe1, pipe2, stcp_peer, stcp_child;
    int word = 0;   // every status and option result OR-ed

    void status(const Held& h, int request, const char* line)
    {
        int value = 0;
        word |= fdStatus(h.get(), request, &value);
        ConPrintf(line, value);
    }
    void size(const Held& h, int op, const char* line)
    {
        int value = 0, len = sizeof value;
        word |= OSSA_getsockopt(h.get(), SOL_SOCKET, op, &value, &len);
        ConPrintf(line, value);
    }
    void block()
    {
        ConPrintf("\nCurrent RECV/SEND Status\n");
        status(stcp_child, CONTEST_STATUS_RECV, "stcp_child recv status is %d\n");
        status(sudp, CONTEST_STATUS_RECV, "sudp recv status is %d\n");
        status(pipe2, CONTEST_STATUS_RECV, "pipe2 recv status is %d\n");
        status(stcp_peer, CONTEST_STATUS_SEND, "stcp_peer send status is %d\n");
        status(sudp, CONTEST_STATUS_SEND, "sudp send status is %d\n");
        status(pipe1, CONTEST_STATUS_SEND, "pipe1 send status is %d\n");
    }
};

// What "status" reports once its descriptors are open (stcp_peer not yet connected): kinds,
// the listener's queue through connect and accept, the buffer sizes, the status block before
// and after data move and after the receive sides close, and the verdict. The connect and the
// accept fail with the family's lines.
void status_report(StatusSet& d, const sockaddr* a, int len, const char* connectFail, const char* acceptFail,
                          char* buf);

// ---- The listener tests: the test blocks in accept or fdSelect on its listener while a child
// task closes it (fClose 1) or shuts its receive side down (fClose 0).

// The texts by which the families' listener tests differ.
struct ListenerLines {
    const char* passed;      // before a verdict that the stack behaved: "" or "TEST PASSED: "
    const char* failed;      // before the line for a socket a blocked accept returned
    const char* selecting;   // the line before the blocking fdSelect
    bool childLines;         // a child that cannot be started is reported
};

// "close1"/"shutdown1" on the open listener: a non-blocking accept, then a blocking one that
// the child ends. The close child owns the listener once started.
void listener_accept_test(Held& l, int fClose, int addrLen, const ListenerLines& lines);
// "close2"/"shutdown2": the same with the test blocked in fdSelect.
void listener_select_test(Held& l, int fClose, int addrLen, const ListenerLines& lines);

// ---- The shared-socket tests.

// "Receiver" of the shared datagram tests, numbered 1 or 2: reports each datagram until its
// receive fails, which it does once the test has closed the socket it uses.
void UdpShareRX(uintptr_t s, uintptr_t index);
// The test's part of the shared stream tests: waits without limit until the socket is in its
// exception state, which the receiver's shutdown of the receive side brings about.
void share_wait(SOCKET s);
// The sender of the shared datagram tests: three times a pause and a 4-byte datagram to the
// bound address from a socket of the family's, whose creation fails with createFail; sendFail
// (when given) reports a send that failed. Then a last pause. False when a creation failed.
bool share_rx_send(int family, const sockaddr* to, int len, const char* createFail, const char* sendFail);

// A child task at the stack's normal priority with the self-tests' stack.
inline void* start_child(OSSA_TaskFxn fn, const char* name, uintptr_t arg1, uintptr_t arg2)
{
    return ConTestTaskCreate(fn, name, _oscfg.TaskPriNorm, CONTEST_CHILD_STACK, arg1, arg2, 0);
}

// The body of a child that opens its own descriptor session around its work.
template <typename Work>
inline void in_session(Work work)
{
    fdOpenSession(TaskSelf());
    work();
    fdCloseSession(TaskSelf());
}

}  // namespace contest
