// The self-tests' shared steps (contestio.h): the read loop, the non-blocking connects, the
// time-out waits, the no-copy receive, the report of "status" and the listener tests with their
// child tasks, the same for both families but for the lines the caller gives.
#include "ossa/tools/console/contestio.h"

#include <sys/time.h>

#include <cstring>

namespace contest {

// Adds the length of each received buffer to have until it reaches want, and returns the total. No
// size limit is passed to OSSA_recvnc, so the total can overshoot: with want 10 and have 8, a
// buffer of 5 returns 13. When have already covers want nothing is received. An error or an end of
// stream returns -1, whatever was counted before. failLine is a format that gets the error number,
// while dropLine is printed as plain text.
int32_t receive_nc(SOCKET s, int32_t want, int32_t have, const char* failLine, const char* dropLine)
{
    while (have < want) {
        void* pBuf;
        void* hFrag;
        const int r = OSSA_recvnc(s, &pBuf, 0, &hFrag);
        if (r < 0) {
            ConPrintf(failLine, fdError());
            return -1;
        }
        if (r == 0) {
            ConPrintf("%s", dropLine);
            return -1;
        }
        // Only the length matters here, so the buffer goes back before the next receive. Both
        // early returns come before this, when no data was delivered.
        OSSA_recvncfree(hFrag);
        have += r;
    }
    return have;
}

// Takes each piece of data twice: the peek leaves it queued, so the read that follows finds the
// same bytes again. The loop ends on an error or on a read of 0. The texts in lines are formats:
// the failed ones get the result and the error number, the done ones the count, the data ones the
// buffer.
void read_loop(SOCKET s, const ReadLoopLines& lines)
{
    char buf[128];
    for (;;) {
        // One byte is held back for the terminator: a full peek returns 127, and buf[127] is the
        // last element.
        int r = OSSA_recv(s, buf, sizeof buf - 1, MSG_PEEK);
        if (r < 0) {
            ConPrintf(lines.peekFailed, r, fdError());
            return;
        }
        ConPrintf(lines.peekDone, r);
        buf[r] = '\0';
        // A peek of 0 does not end the loop, so that the read below also gets to report the end of
        // the stream.
        if (r > 0) ConPrintf(lines.peekData, buf);
        r = OSSA_recv(s, buf, sizeof buf - 1, 0);
        if (r < 0) {
            ConPrintf(lines.readFailed, r, fdError());
            return;
        }
        ConPrintf(lines.readDone, r);
        buf[r] = '\0';
        if (r == 0) return;
        ConPrintf(lines.readData, buf);
    }
}

// Repeats the connect until its answer is something other than "in progress" or "already". The
// socket must be non-blocking beforehand, since nothing here sets it. The number of polls has no
// limit of its own; the stack's final answer, such as OSSA_EISCONN or OSSA_ETIMEDOUT, ends them.
void connect_polled(SOCKET s, const sockaddr* peer, int len)
{
    // Holds the last failure and is never reset, so it is 0 at the end only when the very first
    // connect returned 0.
    int remembered = 0;
    while (OSSA_connect(s, peer, len) != 0) {
        remembered = fdError();
        if (remembered == OSSA_EINPROGRESS || remembered == OSSA_EALREADY) {
            ConPrintf(remembered == OSSA_EINPROGRESS ? "Connect returned OSSA_EINPROGRESS\n" : "Connect returned OSSA_EALREADY\n");
            TaskSleep(100);
            continue;
        }
        if (remembered == OSSA_EISCONN) ConPrintf("Connect returned OSSA_EISCONN\n");
        else if (remembered == OSSA_ETIMEDOUT) ConPrintf("Connect returned OSSA_ETIMEDOUT\n");
        else if (remembered == OSSA_ECONNREFUSED) ConPrintf("Connect returned OSSA_ECONNREFUSED\n");
        else ConPrintf("Connect returned (unexpected) %d\n", remembered);
        break;
    }
    if (remembered == 0) ConPrintf("Connect returned success (IP address was local?)\n");
}

// Starts the connect once, sleeps in fdSelect until the socket is writable, then connects again to
// learn the outcome. Needs a non-blocking socket, as a blocking one would wait in the first call.
void connect_selected(SOCKET s, const sockaddr* peer, int len)
{
    if (OSSA_connect(s, peer, len) == 0) {
        ConPrintf("Connect returned success (IP address was local?)\n");
        return;
    }
    int error = fdError();
    if (error != OSSA_EINPROGRESS) {
        ConPrintf("Connect returned error %d\n", error);
        return;
    }
    ConPrintf("Connect returned OSSA_EINPROGRESS\n");
    ConPrintf("Setting fdSelect() timeout to 8 seconds\n");
    OSSA_fd_set wr = {1, {s}};
    timeval tv = {8, 0};
    if (fdSelect(0, nullptr, &wr, nullptr, &tv) == 0) {
        ConPrintf("Connection timeout!\n");
        ConPrintf("Connect failed\n");
        return;
    }
    ConPrintf("Socket reports writable\n");
    // Writable says only that the attempt is over, not how it ended. The second connect tells:
    // OSSA_EISCONN when the connection stands, OSSA_ECONNREFUSED when the peer turned it down.
    if (OSSA_connect(s, peer, len) == 0) {
        ConPrintf("Connect failed\n");
        return;
    }
    error = fdError();
    if (error == OSSA_EISCONN) {
        ConPrintf("Connect returned OSSA_EISCONN\n");
    } else if (error == OSSA_ECONNREFUSED) {
        ConPrintf("Connect returned OSSA_ECONNREFUSED\n");
    } else {
        ConPrintf("Connect returned error %d\n", error);
        ConPrintf("Connect failed\n");
    }
}

// Waits three times for about 2 seconds each: in fdSelect on s, in fdSelect with no sockets, and
// in a receive with a time limit. The caller must pass a socket on which nothing arrives, and it
// words both outcomes of the second wait.
void timeout_waits(SOCKET s, const char* emptyTimeout, const char* emptyData)
{
    ConPrintf("\nSetting fdSelect() timeout to 2 sec (1s + 1000000uS)\n");
    // The microseconds hold a whole second, beyond the usual top of 999999, so the stack has to
    // carry it over: 1 s + 1000000 us = 2 s.
    timeval tv = {1, 1000000};
    ConPrintf("Calling fdSelect() ...");
    OSSA_fd_set rd = {1, {s}};
    ConPrintf(fdSelect(0, &rd, nullptr, nullptr, &tv) == 0 ? " timeout!\n" : " input data detected - error!\n");
    ConPrintf("\nCalling fdSelect() [with no descriptors]...");
    // Set afresh because a select may change the timeval it is given.
    tv = {1, 1000000};
    ConPrintf("%s", fdSelect(0, nullptr, nullptr, nullptr, &tv) == 0 ? emptyTimeout : emptyData);
    ConPrintf("\nSetting recv() timeout to 2 sec (1s + 1000000uS)\n");
    sockoptval::timeval32 rt = {1, 1000000};
    OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt);
    ConPrintf("Calling recv() ...");
    char buf[32];
    if (OSSA_recv(s, buf, sizeof buf, 0) >= 0) ConPrintf(" input data detected - error!\n");
    else if (fdError() == OSSA_EWOULDBLOCK) ConPrintf(" timeout!\n");
    else ConPrintf(" unexpected error %d\n", fdError());
}

// Runs one connection, one UDP socket and one pipe through connect, send, receive and close,
// sampling their status between steps. stcpl must already be listening at address a, and buf must
// hold CONTEST_STATUS_BUFFER_BYTES. A failed connect or accept returns early without the closing
// verdict, which depends on d.word alone.
void status_report(StatusSet& d, const sockaddr* a, int len, const char* connectFail, const char* acceptFail,
                          char* buf)
{
    ConPrintf("\nSocket Type Check\n");
    d.status(d.stcpl, CONTEST_STATUS_KIND, "stcpl type is %d\n");
    d.status(d.sudp, CONTEST_STATUS_KIND, "sudp type is %d\n");
    d.status(d.pipe1, CONTEST_STATUS_KIND, "pipe1 type is %d\n");
    d.status(d.stcp_peer, CONTEST_STATUS_RECV, "stcp_peer (unconnected) recv status = %d\n");
    d.status(d.stcp_peer, CONTEST_STATUS_SEND, "stcp_peer (unconnected) send status = %d\n");
    ConPrintf("\nListening Status Check\n");
    d.status(d.stcpl, CONTEST_STATUS_RECV, "stcpl connection available = %d\n");
    ConPrintf("Calling connect...\n");
    // One task can connect and then accept because the stack completes the connection into the
    // listener's queue. The listener's receive status is therefore read before the connect, after
    // it, and again once the accept has emptied the queue.
    if (failed(OSSA_connect(d.stcp_peer.get(), a, len), connectFail)) return;
    d.status(d.stcpl, CONTEST_STATUS_RECV, "stcpl connection available = %d\n");
    ConPrintf("Calling accept...\n");
    char from[SOCKADDR_IN6_LEN];
    int fromLen = len;
    d.stcp_child = OSSA_accept(d.stcpl.get(), reinterpret_cast<sockaddr*>(from), &fromLen);
    if (failed(d.stcp_child.get(), acceptFail)) return;
    d.status(d.stcpl, CONTEST_STATUS_RECV, "stcpl connection available = %d\n");
    d.size(d.stcp_peer, SO_SNDBUF, "\nstcp_peer TCP send buffer size is %d\n");
    d.size(d.stcp_peer, SO_RCVBUF, "stcp_peer TCP recv buffer size is %d\n");
    d.size(d.stcp_child, SO_SNDBUF, "stcp_child TCP send buffer size is %d\n");
    d.size(d.stcp_child, SO_RCVBUF, "stcp_child TCP recv buffer size is %d\n");
    d.size(d.sudp, SO_SNDBUF, "sudp UDP send buffer size is %d\n");
    d.size(d.sudp, SO_RCVBUF, "sudp UDP recv buffer size is %d\n");
    d.block();
    ConPrintf("\nCalling Send Data...\n");
    std::memset(buf, 'x', CONTEST_STATUS_BUFFER_BYTES);
    // No other task reads meanwhile, so the data has to fit in the socket buffers or a blocking
    // send would wait for good. sudp is in both this list and the receiving one, so its datagram
    // returns only if the caller connected it to its own address.
    for (const Held* h : {&d.stcp_peer, &d.sudp, &d.pipe1}) OSSA_send(h->get(), buf, CONTEST_STATUS_BUFFER_BYTES, 0);
    d.block();
    ConPrintf("\nCalling Recv Data...\n");
    for (const Held* h : {&d.stcp_child, &d.sudp, &d.pipe2}) OSSA_recv(h->get(), buf, CONTEST_STATUS_BUFFER_BYTES, 0);
    d.block();
    ConPrintf("\nCalling close on receive side (tcp_child and pipe2)\n");
    // Closing the receiving ends first lets the last status lines show how stcp_peer and pipe1 see
    // a peer that has gone.
    d.stcp_child.close();
    d.pipe2.close();
    ConPrintf("\nCurrent RECV/SEND Status\n");
    d.status(d.stcp_peer, CONTEST_STATUS_RECV, "stcp_peer recv status is %d\n");
    d.status(d.pipe1, CONTEST_STATUS_RECV, "pipe1 recv status is %d\n");
    d.status(d.stcp_peer, CONTEST_STATUS_SEND, "stcp_peer send status is %d\n");
    d.status(d.pipe1, CONTEST_STATUS_SEND, "pipe1 send status is %d\n");
    ConPrintf(d.word == 0 ? "\nTest Complete - No errors detected\n\n" : "\nTest Completed with Errors!\n\n");
}

namespace {

// Child of the shutdown variants: ends the test's blocked accept (53) or makes its fdSelect
// report the listener readable.
void ShutdownTask(uintptr_t, uintptr_t s)
{
    in_session([s] {
        ConPrintf("Child task spawned successfully - Calling shutdown()\n");
        OSSA_shutdown(reinterpret_cast<SOCKET>(s), SHUT_RD);
        TaskSleep(CONTEST_CHILD_PAUSE_TICKS);
    });
}

// Child of the close variants: closes the listener (the test's only reference), which ends the
// test's blocked accept or fdSelect with 9.
void CloseTask(uintptr_t, uintptr_t s)
{
    in_session([s] {
        ConPrintf("Child task spawned successfully - Calling fdClose()\n");
        fdClose(reinterpret_cast<SOCKET>(s));
        TaskSleep(CONTEST_CHILD_PAUSE_TICKS);
    });
}

// Starts the child that will wake the test from its blocking call. On false the caller must not
// enter that call, as nothing would end it.
bool start_listener_child(Held& l, int fClose, const ListenerLines& lines)
{
    const uintptr_t parent = reinterpret_cast<uintptr_t>(TaskSelf()), s = reinterpret_cast<uintptr_t>(l.get());
    if (!(fClose ? start_child(CloseTask, "CloseTask", parent, s) : start_child(ShutdownTask, "ShutdownTask", parent, s))) {
        if (lines.childLines) ConPrintf(fClose ? "Error creating CloseTask\n" : "Error creating ShutdownTask\n");
        return false;
    }
    // The child now does the closing, so l gives the socket up, or it would be closed twice. This
    // comes after a successful start only; otherwise l keeps it.
    if (fClose) l.release();
    return true;
}

// An accept on the listener into a record of the family's size.
SOCKET accept_on(SOCKET ls, int addrLen)
{
    // Sized for an IPv6 address, the larger of the two families, while len carries the size the
    // caller's family uses.
    char from[SOCKADDR_IN6_LEN];
    int len = addrLen;
    return OSSA_accept(ls, reinterpret_cast<sockaddr*>(from), &len);
}

}  // namespace

// Checks accept on a listener with no connection waiting: first non-blocking, then blocked until
// the child ends it. A close should give OSSA_EBADF, a shutdown OSSA_ECONNABORTED.
void listener_accept_test(Held& l, int fClose, int addrLen, const ListenerLines& lines)
{
    // Copied because the close variant empties l, while the accept below still needs the handle.
    const SOCKET ls = l.get();
    set_int(ls, SO_BLOCKING, 0);
    ConPrintf("Calling non-blocking Accept()...\n");
    Held early(accept_on(ls, addrLen));
    if (early.open()) ConPrintf("Accept returned a socket - This is an error\n");
    ConPrintf(fdError() == OSSA_EWOULDBLOCK ? "Accept correctly returned OSSA_EWOULDBLOCK\n"
                                            : "Accept returned bad error code\n");
    ConPrintf("Calling blocking Accept()...\n");
    // Must precede the child and the second accept, which would otherwise return OSSA_EWOULDBLOCK
    // at once instead of waiting.
    set_int(ls, SO_BLOCKING, 1);
    if (!start_listener_child(l, fClose, lines)) return;
    Held late(accept_on(ls, addrLen));
    if (late.open()) ConPrintf("%sAccept returned a socket - This is an error\n", lines.failed);
    const int error = fdError();
    if (fClose && error == OSSA_EBADF) ConPrintf("%sAccept correctly returned OSSA_EBADF\n", lines.passed);
    else if (!fClose && error == OSSA_ECONNABORTED) ConPrintf("%sAccept correctly returned OSSA_ECONNABORTED\n", lines.passed);
    else ConPrintf("Accept returned unexpected error code (%d)\n", error);
}

// Here the variants part at fdSelect: a close makes it fail, while a shutdown makes it report the
// listener readable, and the accept that follows collects OSSA_ECONNABORTED.
void listener_select_test(Held& l, int fClose, int addrLen, const ListenerLines& lines)
{
    const SOCKET ls = l.get();
    if (!start_listener_child(l, fClose, lines)) return;
    ConPrintf("%s", lines.selecting);
    OSSA_fd_set rd = {1, {ls}};
    // No time limit is given, so the child's action is what ends this wait.
    const int r = fdSelect(0, &rd, nullptr, nullptr, nullptr);
    if (r < 0) {
        const int error = fdError();
        if (fClose && error == OSSA_EBADF) ConPrintf("%sfdSelect correctly returned OSSA_EBADF\n", lines.passed);
        else ConPrintf("fdSelect returned unexpected error code (%d)\n", error);
        return;
    }
    if (r == 0) ConPrintf("Select returned NULL - This is an error\n");
    if (fClose) ConPrintf("Error: we should not be here!\n");
    if (!fdsetTestEntry(&rd, ls)) return;
    ConPrintf("Socket is now readable\n");
    Held child(accept_on(ls, addrLen));
    if (child.open()) ConPrintf("%sAccept returned a socket - This is an error\n", lines.failed);
    if (fdError() == OSSA_ECONNABORTED) ConPrintf("%sAccept correctly returned OSSA_ECONNABORTED\n", lines.passed);
    else ConPrintf("Accept returned bad error code\n");
}

// Several of these can receive on one socket, with index only telling their lines apart. An empty
// datagram counts as 0 bytes and the loop goes on; only a failed receive ends the task, which
// leaves the socket open.
void UdpShareRX(uintptr_t sock, uintptr_t index)
{
    const SOCKET s = reinterpret_cast<SOCKET>(sock);
    const int n = static_cast<int>(index);
    in_session([s, n] {
        ConPrintf("RX Child task %d spawned successfully\n", n);
        char buf[32];
        for (;;) {
            const int r = OSSA_recv(s, buf, sizeof buf, 0);
            if (r < 0) {
                ConPrintf("RX child task %d recv failed (%d)\n", n, fdError());
                return;
            }
            ConPrintf("RX child task %d received %d bytes\n", n, r);
        }
    });
}

void share_wait(SOCKET s)
{
    ConPrintf("Main task waiting with select() for test to complete\n");
    // The socket is watched for exceptions only, so datagrams meant for the receiving tasks do not
    // wake this one. There is no time limit.
    OSSA_fd_set ex = {1, {s}};
    fdSelect(0, nullptr, nullptr, &ex, nullptr);
}

// Sends three datagrams of 4 bytes with a pause before each, and a last pause gives the receivers
// time to print: 4 x 3000 = 12000 ticks of sleep. Returns false only when a socket cannot be
// created. A failed send does not stop the loop, and is silent when sendFail is null.
bool share_rx_send(int family, const sockaddr* to, int len, const char* createFail, const char* sendFail)
{
    constexpr int kDatagrams = 3;
    constexpr uint32_t kPauseTicks = 3000;
    for (int i = 0; i < kDatagrams; ++i) {
        ConPrintf("Sender sleeping...\n");
        TaskSleep(kPauseTicks);
        ConPrintf("Sender sending...\n");
        // Made inside the loop, so each datagram leaves from a new socket.
        Held t(OSSA_socket(family, SOCK_DGRAM, CONTEST_PROTO_UDP));
        if (failed(t.get(), createFail)) return false;
        char data[4] = {'t', 'e', 's', 't'};
        if (OSSA_sendto(t.get(), data, sizeof data, 0, to, len) < 0 && sendFail) ConPrintf("%s", sendFail);
    }
    ConPrintf("Sender sleeping...\n");
    TaskSleep(kPauseTicks);
    return true;
}

}  // namespace contest
