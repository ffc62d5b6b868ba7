// The IPv6 self-tests (contest6.h) and their dispatcher. Every test that takes an address opens
// with the common preamble (banner, address and scope check) and ends the moment a step fails,
// printing the step's "TEST FAILED" line with the error number; its holders close every
// descriptor it still has exactly once. The children of "share" get their references before
// they exist (see start_sharer), so the test may close its own at any time.
#include "ossa/tools/console/contest6.h"

#include <cstdlib>
#include <cstring>

#include "ossa/nettools/tftp/tftp.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/conprint.h"
#include "ossa/tools/console/contestio.h"
#include "ossa/tools/console/contftp.h"

using namespace contest;

namespace {

constexpr uint16_t kEchoPort = 7, kOobPort = 999, kRacePort = 4000, kOwnPort = 12345, kUdpPort = 1234;
constexpr int kEchoPasses = 2, kFloodIterations = 1000, kBacklog = 1;
constexpr int kOobReadBytes = 48;
constexpr uint32_t kFloodPauseTicks = 6;
constexpr char kEchoText[] = "TCP Test Connect API over V6\n";   // the first 30 bytes of the echoed block

const char kInvalidAddress[] = "Error: Invalid IP Address specified\n";

void banner(const char* testing)
{
    ConPrintf("------------------------\n");
    ConPrintf("%s", testing);
}

sockaddr* name(sockaddr_in6& a) { return reinterpret_cast<sockaddr*>(&a); }
SOCKET tcp_socket() { return OSSA_socket(AF_INET6, SOCK_STREAM, CONTEST_PROTO_TCP); }
SOCKET udp_socket() { return OSSA_socket(AF_INET6, SOCK_DGRAM, CONTEST_PROTO_UDP); }

// The preamble's address and scope check, and the test's address record; false after its error
// line. A link-local address needs its scope token as the last of scopedCount words.
bool target(int ntok, const char* text, const char* scope, uint16_t port, sockaddr_in6* a,
            const char* invalidLine = kInvalidAddress, int scopedCount = 2)
{
    IP6N ip;
    if (!text || IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(text), &ip) < 0) {
        ConPrintf("%s", invalidLine);
        return false;
    }
    uint32_t scopeId = 0;
    if (IPv6IsLinkLocal(ip) == 1) {
        if (ntok != scopedCount || !scope) {
            ConPrintf("Error: No scope identifier specified!\n");
            return false;
        }
        scopeId = static_cast<uint32_t>(std::atoi(scope));
    }
    std::memset(a, 0, sizeof *a);
    a->sin6_family = AF_INET6;
    a->sin6_port = HNC16(port);
    a->sin6_scope_id = scopeId;
    a->sin6_addr.s6_addr = ip;
    return true;
}

// The common preamble (banner, address and scope check), then the test on its address record.
template <typename Run>
void with_target(const char* testing, int ntok, char* text, char* scope, uint16_t port, Run run)
{
    banner(testing);
    sockaddr_in6 a;
    if (target(ntok, text, scope, port, &a)) run(a);
}

// A listener on the address, backlog 1, with the test's three failure lines.
bool listen_on(Held& l, sockaddr_in6& a, const char* createLine, const char* bindLine, const char* listenLine)
{
    l = tcp_socket();
    return !failed(l.get(), createLine) && !failed(OSSA_bind(l.get(), name(a), SOCKADDR_IN6_LEN), bindLine) &&
           !failed(OSSA_listen(l.get(), kBacklog), listenLine);
}

void echo_run(sockaddr_in6& a)
{
    Held s(OSSA_socket(AF_INET6, SOCK_STREAM, 0));
    if (failed(s.get(), "TEST FAILED: Unable to Create Socket Error: %d\n")) return;
    set_timeouts(s.get(), CONTEST_IO_TIMEOUT_SECONDS);
    if (failed(OSSA_connect(s.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: connect Failed with error: %d\n")) return;
    const Moment start = now();
    Buffer block(CONTEST_BLOCK_BYTES, true);
    if (!block.get()) {
        ConPrintf("failed temp buffer allocation\n");
        return;
    }
    std::memcpy(block.get(), kEchoText, sizeof kEchoText);
    for (int pass = 0; pass < kEchoPasses; ++pass) {
        if (failed(OSSA_send(s.get(), block.get(), CONTEST_BLOCK_BYTES, 0), "TEST FAILED: send failed (%d)\n")) return;
        int count = 0;
        while (count < CONTEST_BLOCK_BYTES) {
            const int r = OSSA_recv(s.get(), block.get(), CONTEST_BLOCK_BYTES, 0);
            if (failed(r, "TEST FAILED:Unable to receive data error: (%d)\n")) return;
            if (r == 0) {
                ConPrintf("TEST FAILED: Connection Dropped ?\n");
                return;
            }
            count += r;
        }
        if (count > CONTEST_BLOCK_BYTES) {
            ConPrintf("TEST FAILED: Sent %d bytes but Received only %d bytes\n", CONTEST_BLOCK_BYTES, count);
            return;
        }
    }
    const uint32_t ms = elapsed_ms(start);
    ConPrintf("TEST PASSED in %d ms, Data Rate: %d bytes/sec\n", ms, rate(163840u, ms, 100));
}

// One read of "oob": false when it failed.
bool oob_read(SOCKET s, const char* failLine)
{
    uint8_t buf[kOobReadBytes];
    const int r = OSSA_recv(s, buf, sizeof buf, 0);
    if (failed(r, failLine)) return false;
    ConPrintf("Received %d normal bytes ( ", r);
    for (int i = 0; i < r; ++i) ConPrintf("%d ", buf[i]);
    ConPrintf(")\n");
    return true;
}

void oob_run(sockaddr_in6& a, int fInline)
{
    Held s(tcp_socket());
    if (failed(s.get(), "TEST FAILED: Socket create failed with error (%d)\n")) return;
    set_timeouts(s.get(), CONTEST_IO_TIMEOUT_SECONDS);
    if (fInline) {
        ConPrintf("\nConnected in INLINE mode\n");
        int one = 1;
        if (failed(OSSA_setsockopt(s.get(), SOL_SOCKET, SO_OOBINLINE, &one, sizeof one),
                   "TEST FAILED: setsockopt failed with error (%d)\n"))
            return;
    } else {
        ConPrintf("\nConnected in NORMAL mode\n");
    }
    if (failed(OSSA_connect(s.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Socket connect failed with error (%d)\n"))
        return;
    TaskSleep(CONTEST_CHILD_PAUSE_TICKS);
    oob_read(s.get(), "failed read 1 (%d)\n");
    uint8_t urgent[kOobReadBytes];
    const int r = OSSA_recv(s.get(), urgent, sizeof urgent, MSG_OOB);
    if (r >= 0) {
        if (fInline) ConPrintf("read 2 passed - should have failed\n");
        ConPrintf("Received %d OOB byte(s) (%d)\n", r, urgent[0]);
    } else if (!fInline) {
        ConPrintf("failed read 2 (%d)\n", fdError());
    }
    oob_read(s.get(), "failed read 3 (%d)\n");
}

void race_run(sockaddr_in6& a)
{
    static const char kCreate[] = "TEST FAILED: Error creating socket. Error: (%d)\n";
    Held l;
    if (!listen_on(l, a, kCreate, "TEST FAILED: Unable to Bind the socket. Error: (%d)\n",
                   "TEST FAILED: Listen failure. Error: (%d)\n"))
        return;
    {
        Held c(tcp_socket());
        if (failed(c.get(), kCreate) ||
            failed(OSSA_connect(c.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Unable to connect, Error: (%d)\n") ||
            failed(OSSA_send(c.get(), const_cast<char*>(CONTEST_HELLO), CONTEST_HELLO_BYTES, 0),
                   "TEST FAILED: Send failed. Error: (%d)\n"))
            return;
    }   // closed before anything is accepted
    sockaddr_in6 from;
    int len = SOCKADDR_IN6_LEN;
    Held child(OSSA_accept(l.get(), name(from), &len));
    if (failed(child.get(), "TEST FAILED: Accept error (%d)\n")) return;
    static const ReadLoopLines kLines = {
        "TEST FAILED: PEEK Read returned %d, error = %d\n", "TEST PASSED: Successful PEEK read (%d bytes)\n",
        "Data Receieved = '%s'\n", "TEST FAILED: Read returned %d, error = %d\n",
        "TEST PASSED: Successful read (%d bytes)\n", "Data Received = '%s'\n",
    };
    read_loop(child.get(), kLines);
}

void shutdown_run(sockaddr_in6& a)
{
    Held l;
    if (!listen_on(l, a, "TEST Failed: Socket create error (%d)\n", "TEST FAILED: Bind error (%d)\n",
                   "TEST FAILED: Listen failure (%d)\n"))
        return;
    Held c(tcp_socket());
    if (failed(c.get(), "TEST FAILED: Socket2 Create error (%d)\n") ||
        failed(OSSA_connect(c.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Connect failure (%d)\n") ||
        failed(OSSA_shutdown(c.get(), SHUT_WR), "TEST FAILED: Shutdown error (%d)\n"))
        return;
    {
        sockaddr_in6 from;
        int len = SOCKADDR_IN6_LEN;
        Held child(OSSA_accept(l.get(), name(from), &len));
        if (failed(child.get(), "TEST FAILED: Accept error (%d)\n") ||
            failed(OSSA_send(child.get(), const_cast<char*>(CONTEST_HELLO), CONTEST_HELLO_BYTES, 0),
                   "TEST FAILED: Send Error (%d)\n"))
            return;
    }
    static const ReadLoopLines kLines = {
        "TEST FAILED: PEEK Read returned %d, error = %d\n", "TEST PASSED: Successful PEEK read (%d bytes)\n",
        "Data Read = '%s'\n", "TEST FAILED: Read returned %d, error = %d\n",
        "TEST PASSED: Successful read (%d bytes)\n", "Data Read= '%s'\n",
    };
    read_loop(c.get(), kLines);
}

void reuse_run(sockaddr_in6& a)
{
    Held s(tcp_socket());
    if (failed(s.get(), "TEST FAILED: Socket create error (%d)\n")) return;
    ConPrintf("Connecting to local port 12345 (should fail)\n");
    if (OSSA_connect(s.get(), name(a), SOCKADDR_IN6_LEN) == 0) {
        ConPrintf("TEST FAILED: First connect passed unexpectedly - abort\n");
        return;
    }
    ConPrintf("Connect failed (%d)\n", fdError());
    a.sin6_port = HNC16(kEchoPort);
    ConPrintf("Connecting to local port 7 (should pass)\n");
    if (OSSA_connect(s.get(), name(a), SOCKADDR_IN6_LEN) == 0) ConPrintf("TEST PASSED: Connect Passed\n");
    else ConPrintf("TEST FAILED: Connect failed with error (%d)\n", fdError());
}

void connect_run(sockaddr_in6& a, void (*how)(SOCKET, const sockaddr*, int))
{
    Held s(tcp_socket());
    if (failed(s.get(), "TEST FAILED: Socket create failed with error (%d)\n")) return;
    set_int(s.get(), SO_BLOCKING, 0);
    how(s.get(), name(a), SOCKADDR_IN6_LEN);
}

void flood_run(sockaddr_in6& a)
{
    for (int i = 0; i < kFloodIterations; ++i) {
        Held s(tcp_socket());
        if (failed(s.get(), "TEST FAILED: Socket create failed with error (%d)\n") ||
            failed(OSSA_connect(s.get(), name(a), SOCKADDR_IN6_LEN), "failed socket connect (%d)\n")) {
            ConPrintf("TEST FAILED on iteration %d\n", i);
            return;
        }
        s.close();   // the local side closes first: every connection leaves a TIME_WAIT record
        TaskSleep(kFloodPauseTicks);
    }
    ConPrintf("TEST PASSED with %d iterations\n", kFloodIterations);
}

void timeout_run()
{
    Held s(udp_socket());
    if (failed(s.get(), "TEST FAILED: Socket create failed with error (%d)\n")) return;
    sockaddr_in6 a;
    std::memset(&a, 0, sizeof a);
    a.sin6_family = AF_INET6;
    a.sin6_port = HNC16(kOwnPort);
    if (failed(OSSA_bind(s.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Socket bind failed with error: (%d)\n")) return;
    timeout_waits(s.get(), "timeout!\n", "input data detected - error!\n");
}

struct ConversionCase {
    const char* text;
    const char* back;   // the text form expected back; null: only the conversion's result counts
    bool converts;
    const char* what;
};

constexpr ConversionCase kConversions[] = {
    {"::1", "::1", true, "Loopback Address"},
    {"::", "::", true, "Unspecified Address"},
    {"fe80:0000:0000:0000:a00:9ff:fedc:fbdc", "fe80::a00:9ff:fedc:fbdc", true, "Unicast (not Zero Compressed) Address"},
    {"fe80::a00:9ff:fedc:fbdc", "fe80::a00:9ff:fedc:fbdc", true, "Unicast (Zero Compressed) Address"},
    {"fe80:::a00:9ff:fedc:fbdc", nullptr, false, "Invalid Unicast Address"},
    {"4ffe::a00:1", nullptr, true, "Global Address"},
};

bool conversion_holds(const ConversionCase& c)
{
    IP6N ip{};
    const int rc = IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(c.text), &ip);
    if (!c.back) return (rc >= 0) == c.converts;
    char text[IPV6_ADDR_TEXT_LEN];
    IPv6IPAddressToString(ip, text);
    return std::strcmp(text, c.back) == 0;
}

struct Target6 {
    const sockaddr_in6* server;
    const char* File;
};

int recv6(const void* target, char* buf, uint32_t* size, uint16_t* code)
{
    const auto* t = static_cast<const Target6*>(target);
    return Nt6TftpRecv(t->server->sin6_addr.s6_addr, t->server->sin6_scope_id, t->File, buf, size, code);
}

// ---- Child tasks.

bool listen_12345(Held& l, sockaddr_in6& a)
{
    return listen_on(l, a, "TEST FAILED: Socket create failed with error (%d)\n",
                     "TEST FAILED: Socket bind failed with error (%d)\n",
                     "TEST FAILED: Socket listen failed with error (%d)\n");
}

const ListenerLines kListenerLines = {"TEST PASSED: ", "TEST FAILED: ", "Calling fdSelect() on shutdown socket ...\n", false};

void shutdown1_run(sockaddr_in6& a, int fClose)
{
    Held l;
    if (listen_12345(l, a)) listener_accept_test(l, fClose, SOCKADDR_IN6_LEN, kListenerLines);
}

void shutdown2_run(sockaddr_in6& a, int fClose)
{
    Held l;
    if (listen_12345(l, a)) listener_select_test(l, fClose, SOCKADDR_IN6_LEN, kListenerLines);
}

// "Receiver" of "share": counts two blocks, reports the rate, and shuts the receive side down on
// every path, which ends the test's wait. It drops the reference taken for it.
void V6TcpShareRX(uintptr_t sock, uintptr_t)
{
    const SOCKET s = reinterpret_cast<SOCKET>(sock);
    in_session([s] {
        ConPrintf("RX Child task spawned successfully\n");
        const Moment start = now();
        bool done = false;
        {
            Buffer buf(CONTEST_BLOCK_BYTES, true);
            if (!buf.get()) ConPrintf("TEST FAILED: RX Child failed temp buffer allocation\n");
            int count = 0;
            bool ok = buf.get() != nullptr;
            for (int pass = 0; ok && pass < kEchoPasses; ++pass) {
                while (ok && count < CONTEST_BLOCK_BYTES) {
                    const int r = OSSA_recv(s, buf.get(), CONTEST_BLOCK_BYTES, 0);
                    if (r < 0) ConPrintf("TEST FAILED: RX Child recv failed (%d)\n", fdError());
                    else if (r == 0) ConPrintf("TEST FAILED: RX Child connection dropped\n");
                    ok = r > 0;
                    count += ok ? r : 0;
                }
                count -= CONTEST_BLOCK_BYTES;
            }
            if (ok && count != 0) {
                ConPrintf("TEST FAILED: RX Child received %d too many bytes\n", count);
            } else if (ok) {
                const uint32_t ms = elapsed_ms(start);
                ConPrintf("TEST PASSED in %d ms, Data Rate: %d bytes/sec\n", ms, rate(16384u, ms, 1000));
            }
            done = ok;
        }
        OSSA_shutdown(s, SHUT_RD);
        if (done) TaskSleep(CONTEST_CHILD_PAUSE_TICKS);
        fdClose(s);
    });
}

// "Sender" of "share": sends the block twice, then drops the reference taken for it.
void V6TcpShareTX(uintptr_t sock, uintptr_t)
{
    const SOCKET s = reinterpret_cast<SOCKET>(sock);
    in_session([s] {
        ConPrintf("TX Child task spawned successfully\n");
        {
            Buffer block(CONTEST_BLOCK_BYTES, true);
            if (!block.get()) ConPrintf("TEST FAILED: TX Child Task failed temp buffer allocation\n");
            for (int i = 0; block.get() && i < kEchoPasses; ++i)
                if (failed(OSSA_send(s, block.get(), CONTEST_BLOCK_BYTES, 0), "TX Child send failed (%d)\n")) break;
        }
        fdClose(s);
    });
}

// Starts a child that shares the socket, its own reference taken here before the task exists;
// the child drops it at its end.
bool start_sharer(OSSA_TaskFxn fn, const char* taskName, SOCKET s)
{
    if (fdShare(s) < 0) return false;
    if (start_child(fn, taskName, reinterpret_cast<uintptr_t>(s), 0)) return true;
    fdClose(s);
    return false;
}

void share_run(sockaddr_in6& a)
{
    Held s(tcp_socket());
    if (failed(s.get(), "TEST FAILED: Socket Create failed with error (%d)\n")) return;
    set_timeouts(s.get(), CONTEST_IO_TIMEOUT_SECONDS);
    if (failed(OSSA_connect(s.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Connect failed with (%d)\n")) return;
    if (!start_sharer(V6TcpShareRX, "Receiver", s.get()) || !start_sharer(V6TcpShareTX, "Sender", s.get())) return;
    share_wait(s.get());
}

void udp_run(sockaddr_in6& a)
{
    static const char kCreate[] = "TEST FAILED: Socket create failed with error (%d)\n";
    Held s(udp_socket());
    if (failed(s.get(), kCreate) ||
        failed(OSSA_bind(s.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Socket bind failed with error (%d)\n"))
        return;
    for (uintptr_t n : {1u, 2u})
        if (!start_child(UdpShareRX, "Receiver", reinterpret_cast<uintptr_t>(s.get()), n)) return;
    if (!share_rx_send(AF_INET6, name(a), SOCKADDR_IN6_LEN, kCreate, nullptr)) return;
    ConPrintf("Sender closing...\n");
}

bool set_size(SOCKET s, int op, int value)
{
    return !failed(OSSA_setsockopt(s, SOL_SOCKET, op, &value, sizeof value), "TEST FAILED: setsockopt returned error (%d)\n");
}

bool status_open(StatusSet& d, sockaddr_in6& a)
{
    if (!listen_on(d.stcpl, a, "TEST FAILED: Socket create failed with error (%d)\n",
                   "TEST FAILED: Error binding socket (%d)\n", "TEST FAILED: Socket listen failed with error (%d)\n") ||
        !set_size(d.stcpl.get(), SO_SNDBUF, CONTEST_STATUS_SNDBUF) || !set_size(d.stcpl.get(), SO_RCVBUF, CONTEST_STATUS_RCVBUF))
        return false;
    d.sudp = udp_socket();
    if (failed(d.sudp.get(), "TEST FAILED: UDP Socket create failed with error (%d)\n") ||
        !set_size(d.sudp.get(), SO_RCVBUF, CONTEST_STATUS_UDP_RCVBUF) ||
        failed(OSSA_bind(d.sudp.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Socket bind returned error (%d)\n") ||
        failed(OSSA_connect(d.sudp.get(), name(a), SOCKADDR_IN6_LEN), "TEST FAILED: Connect failed to itself (%d)\n"))
        return false;
    SOCKET p1, p2;
    if (OSSA_pipe(&p1, &p2) != 0) {
        ConPrintf("TEST FAILED: Pipe create failed\n");
        return false;
    }
    d.pipe1 = p1;
    d.pipe2 = p2;
    d.stcp_peer = tcp_socket();
    return !failed(d.stcp_peer.get(), "TEST FAILED: TCP socket create failed with error (%d)\n");
}

void status_run(sockaddr_in6& a, char* buf)
{
    StatusSet d;
    if (status_open(d, a))
        status_report(d, name(a), SOCKADDR_IN6_LEN, "TEST FAILED: Socket connect failed with error (%d)\n",
                      "TEST FAILED: Socket accept failed with error (%d)\n", buf);
}

}  // namespace

extern "C" {

void V6TestIPv6ConversionAPI(void)
{
    ConPrintf("-------------------------------\n");
    ConPrintf("TESTING IPv6 Address Conversion\n");
    for (const ConversionCase& c : kConversions) ConPrintf("%s: %s\n", c.what, conversion_holds(c) ? "Success" : "Fail");
}

void V6TimeoutTest(void)
{
    banner("TESTING V6 socket timeout using fdselect()/recv() APIs \n");
    timeout_run();
}

void v6TestTFTP(int ntok, char* strIPAddress, char* File, char* ptrScopeId)
{
    sockaddr_in6 a;
    if (!target(ntok, strIPAddress, ptrScopeId, 0, &a, "Error: Invalid IP Address specified.\n", 3)) return;
    const Target6 t{&a, File};
    ConTftpRun(recv6, &t);
}

void V6TCPOOBTest(int ntok, char* strIPAddress, char* ptrScopeId, int fInline)
{
    with_target("TESTING V6 TCP OOB Test \n", ntok, strIPAddress, ptrScopeId, kOobPort, [=](sockaddr_in6& a) { oob_run(a, fInline); });
}

void V6TestTCPEcho(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING IPv6 TCPEcho \n", ntok, strIPAddress, ptrScopeId, kEchoPort, echo_run);
}

void V6TCPRaceTest(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING IPv6 TCP Listen/Accept Race Condition \n", ntok, strIPAddress, ptrScopeId, kRacePort, race_run);
}

void V6TCPShutdownWriteAPITest(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING Shutdown (write) condition \n", ntok, strIPAddress, ptrScopeId, kRacePort, shutdown_run);
}

void V6ReuseTest(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING Socket reuse across multiple connect() with different params \n", ntok, strIPAddress, ptrScopeId, kOwnPort, reuse_run);
}

void V6TCPConnectAPITest1(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING V6 TCP Non-blocking connect by polling on it continuously \n", ntok, strIPAddress, ptrScopeId, kEchoPort, [=](sockaddr_in6& a) { connect_run(a, connect_polled); });
}

void V6TCPConnectAPITest2(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING V6 TCP Non-blocking connect using timeout, i.e. fdselect() \n", ntok, strIPAddress, ptrScopeId, kEchoPort, [=](sockaddr_in6& a) { connect_run(a, connect_selected); });
}

void V6TCPConnectFlood(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING V6 TCP Connect (TIMEWAIT state) flood \n", ntok, strIPAddress, ptrScopeId, kEchoPort, flood_run);
}

void V6TCPShutdownTest1(int ntok, char* strIPAddress, char* ptrScopeId, int fClose)
{
    with_target(fClose ? "TESTING fdClose() API on V6 TCP Socket in Listen state using Accept \n"
                  : "TESTING shutdown() API on V6 TCP Socket in Listen state using Accept \n", ntok, strIPAddress, ptrScopeId, kOwnPort, [=](sockaddr_in6& a) { shutdown1_run(a, fClose); });
}

void V6TCPShutdownTest2(int ntok, char* strIPAddress, char* ptrScopeId, int fClose)
{
    with_target(fClose ? "TESTING fdClose() API on V6 TCP Socket in Listen state using fdSelect \n"
                  : "TESTING shutdown() API on V6 TCP Socket in Listen state using fdSelect \n", ntok, strIPAddress, ptrScopeId, kOwnPort, [=](sockaddr_in6& a) { shutdown2_run(a, fClose); });
}

void V6ShareTest(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING V6 TCPEcho using Socket Sharing between 2 tasks \n", ntok, strIPAddress, ptrScopeId, kEchoPort, share_run);
}

void V6UDPShareRxTest(int ntok, char* strIPAddress, char* ptrScopeId)
{
    with_target("TESTING V6 UDP Socket sharing \n", ntok, strIPAddress, ptrScopeId, kUdpPort, [](sockaddr_in6& a) {
        udp_run(a);
        ConPrintf("== End Shared UDP Echo Test ==\n\n");
    });
}

void V6StatusTest(int ntok, char* strIPAddress, char* ptrScopeId)
{
    Buffer buf(CONTEST_STATUS_BUFFER_BYTES, false);
    if (!buf.get()) {
        ConPrintf("TEST FAILED: Error allocating temp buffer\n");
        return;
    }
    sockaddr_in6 a;
    if (target(ntok, strIPAddress, ptrScopeId, kOwnPort, &a)) status_run(a, buf.get());
}

}  // extern "C"

// ---- The dispatcher.

namespace {

// A test of the table: the count of words after its name must be exactly `words` (0) or at
// least 1 (`words` -1); it gets that count and the words after its name.
struct V6TestRow {
    const char* name;
    int words;
    void (*run)(int ntok, char* tok[]);
};

constexpr int kAnyWords = -1;

constexpr V6TestRow kV6Tests[] = {
    {"zctest", 0, [](int, char*[]) { V6TestIPv6ConversionAPI(); }},
    {"tftp", kAnyWords, [](int n, char* t[]) { v6TestTFTP(n, t[0], n > 1 ? t[1] : nullptr, n > 2 ? t[2] : nullptr); }},
    {"oob", kAnyWords,
     [](int n, char* t[]) {
         V6TCPOOBTest(n, t[0], n > 1 ? t[1] : nullptr, 1);
         V6TCPOOBTest(n, t[0], n > 1 ? t[1] : nullptr, 0);
     }},
    {"echo", kAnyWords, [](int n, char* t[]) { V6TestTCPEcho(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"race", kAnyWords, [](int n, char* t[]) { V6TCPRaceTest(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"shutdown", kAnyWords, [](int n, char* t[]) { V6TCPShutdownWriteAPITest(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"reuse", kAnyWords, [](int n, char* t[]) { V6ReuseTest(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"share", kAnyWords, [](int n, char* t[]) { V6ShareTest(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"timeout", 0, [](int, char*[]) { V6TimeoutTest(); }},
    {"connect1", kAnyWords, [](int n, char* t[]) { V6TCPConnectAPITest1(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"connect2", kAnyWords, [](int n, char* t[]) { V6TCPConnectAPITest2(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"flood", kAnyWords, [](int n, char* t[]) { V6TCPConnectFlood(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"shutdown1", kAnyWords,
     [](int n, char* t[]) {
         V6TCPShutdownTest1(n, t[0], n > 1 ? t[1] : nullptr, 1);
         V6TCPShutdownTest1(n, t[0], n > 1 ? t[1] : nullptr, 0);
     }},
    {"shutdown2", kAnyWords,
     [](int n, char* t[]) {
         V6TCPShutdownTest2(n, t[0], n > 1 ? t[1] : nullptr, 1);
         V6TCPShutdownTest2(n, t[0], n > 1 ? t[1] : nullptr, 0);
     }},
    {"status", kAnyWords, [](int n, char* t[]) { V6StatusTest(n, t[0], n > 1 ? t[1] : nullptr); }},
    {"udp", kAnyWords, [](int n, char* t[]) { V6UDPShareRxTest(n, t[0], n > 1 ? t[1] : nullptr); }},
};

void CmdIPv6DisplayTestHelp()
{
    static const char kLocal[] = "                                  should be a 'local' OSSA Address\n";
    static const char kTheLocal[] = "                                  The IPAddress should be a 'local' OSSA Address\n";
    static const char* const kLines[] = {
        "\n[ipv6 test Command]\n",
        "The IPv6 Test Command Submenu is used to test various IPv6 API\n",
        "All commands are invoked as follows:-\n",
        "ipv6 test <Command>\n",
        "The following are a list of commands which are available\n\n",
        "zctest                          - Tests the Zero-Compression API. The TEST is VALID only\n",
        "                                  if Zero compression has been enabled in the stack.\n",
        "tftp <SrvIP> <File> [scopeid]   - Downloads file from the specified TFTP Server\n",
        "oob  <IPAddress> [scopeid]      - Tests the OOB. The IPAddress should be a 'local' OSSA address\n",
        "echo <IPAddress> [scopeid]      - Tests the ECHO Server and verifies data received. The IPAddress\n",
        "                                  should be a 'local' OSSA address.\n",
        "race <IPAddress> [scopeid]      - Ensures that TCP Sockets are able to receive data\n",
        "                                  after the peer socket is closed. The IPAddress should\n",
        "                                  be a 'local' OSSA Address\n",
        "shutdown <IPAddress> [scopeid]  - Tests the SOCKET Shutdown API by closing WRITE & ensuring READ\n",
        "                                  still works. The IPAddress should be a 'local' OSSA Address\n",
        "reuse <IPAddress> [scopeid]     - Tests socket REUSE across multiple connects. The IPAddress\n",
        kLocal,
        "share <IPAddress> [scopeid]     - Tests socket sharing between threads. The IPAddress\n",
        kLocal,
        "timeout                         - Tests the select TIMEOUT\n",
        "connect1 <IPAddress> [scopeid]  - Tests non-blocking connect API. The IPAddress\n",
        kLocal,
        "connect2 <IPAddress> [scopeid]  - Tests non-blocking connect API with timeout. The IPAddress\n",
        kLocal,
        "flood <IPAddress> [scopeid]     - Test multiple connects to the ECHO Server. The IPAddress\n",
        kLocal,
        "shutdown1 <IPAddress> [scopeid] - Test shutdown/close API on a listening socket using accept\n",
        kTheLocal,
        "shutdown2 <IPAddress> [scopeid] - Test shutdown/close API on a listening socket using select.\n",
        kTheLocal,
        "status <IPAddress> [scopeid]    - Test status conditions of UDP/TCP sockets & Pipes.\n",
        kTheLocal,
        "udp <IPAddress> [scopeid]       - Test UDP Sockets for sharing between tasks\n",
        kTheLocal,
    };
    ConPrintLines(kLines);
}

}  // namespace

extern "C" void ConCmdIPv6Test(int ntok, char* tok[])
{
    if (ntok == 0) return CmdIPv6DisplayTestHelp();
    const int after = ntok - 1;   // words after the test name
    for (const V6TestRow& row : kV6Tests) {
        if (std::strcmp(tok[0], row.name) != 0) continue;
        if (row.words == kAnyWords ? after >= 1 : after == row.words) row.run(after, tok + 1);
        return;
    }
}
