// The console's "test" command (contest.h): the dispatcher with its table and help, and the
// IPv4 self-tests. Each test prints its start line, its steps and its end line; a failed set-up
// call prints the step's line with the error number and ends the test, whose holders close every
// socket it still has exactly once. The tests with child tasks hand each child the references
// it needs before the child exists, so no close of the test's own can pull a socket from under
// a child that has not run yet.
#include "ossa/tools/console/contest.h"

#include <sys/time.h>

#include <cstring>

#include "korvo/knl/Idle.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dns/dns.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/netctrl/netsrv.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/connslook.h"
#include "ossa/tools/console/conprint.h"
#include "ossa/tools/console/contestio.h"

using namespace contest;

extern "C" {
volatile uint32_t PollCount;
volatile uint32_t PollRunning;
void* (*ConTestTaskCreate)(OSSA_TaskFxn, const char*, int, int, uintptr_t, uintptr_t, uintptr_t) = TaskCreate;
}

namespace {

constexpr uint16_t kEchoPort = 7, kNullPort = 1001, kOwnPort = 12345, kSharedRxPort = 1234, kGroupPort = 4040;
constexpr int kEchoBlocks = 2500, kSendBlocks = 25000, kFloodIterations = 1000;
constexpr int kBacklog = 1;
constexpr uint32_t kFloodPauseTicks = 6;
constexpr int kMulticastDatagrams = 4;
constexpr uint32_t kCounterSteps = 10000;
constexpr int kCounterPriority = 1, kCounterStack = 1000;
constexpr uint32_t kSysInfoNbnsServers = 44;   // system information item: NBNS name servers (DHCP option 44)

sockaddr_in address(uint32_t ip, uint16_t port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = HNC16(port);
    a.sin_addr.s_addr = ip;
    return a;
}
int descriptor_value(SOCKET s) { return static_cast<int>(reinterpret_cast<uintptr_t>(s)); }
sockaddr* name(sockaddr_in& a) { return reinterpret_cast<sockaddr*>(&a); }

SOCKET tcp_socket() { return OSSA_socket(AF_INET, SOCK_STREAM, CONTEST_PROTO_TCP); }
SOCKET tcp_nc_socket() { return OSSA_socket(AF_INET, SOCK_STREAMNC, CONTEST_PROTO_TCP); }
SOCKET udp_socket() { return OSSA_socket(AF_INET, SOCK_DGRAM, CONTEST_PROTO_UDP); }

const ReadLoopLines kReadLines = {
    "PEEK Read returned %d, error = %d\n", "Successful PEEK read (%d bytes)\n", "Data = '%s'\n",
    "Read returned %d, error = %d\n",      "Successful read (%d bytes)\n",      "Data = '%s'\n",
};

// A listener on the address, backlog 1, with the family's three failure lines.
bool listen_on(Held& l, sockaddr_in& a)
{
    l = tcp_socket();
    return !failed(l.get(), "failed socket create (%d)\n") &&
           !failed(OSSA_bind(l.get(), name(a), SOCKADDR_IN_LEN), "failed bind (%d)\n") &&
           !failed(OSSA_listen(l.get(), kBacklog), "failed listen (%d)\n");
}

// A no-copy stream socket connected to the address with the transfers' time-outs.
bool connect_nc(Held& s, sockaddr_in& a)
{
    s = tcp_nc_socket();
    if (failed(s.get(), "failed socket create (%d)\n")) return false;
    set_timeouts(s.get(), CONTEST_IO_TIMEOUT_SECONDS);
    return !failed(OSSA_connect(s.get(), name(a), SOCKADDR_IN_LEN), "failed connect (%d)\n");
}

bool have_block(const Buffer& block)
{
    if (!block.get()) ConPrintf("failed temp buffer allocation\n");
    return block.get() != nullptr;
}

void echo_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kEchoPort);
    Held s;
    if (!connect_nc(s, a)) return;
    Buffer block(CONTEST_BLOCK_BYTES, true);
    if (!have_block(block)) return;
    const Moment start = now();
    for (int i = 0; i < kEchoBlocks; ++i) {
        if (failed(OSSA_send(s.get(), block.get(), CONTEST_BLOCK_BYTES, 0), "send failed (%d)\n")) return;
        const int32_t got = receive_nc(s.get(), CONTEST_BLOCK_BYTES, 0, "recv failed (%d)\n", "connection dropped\n");
        if (got < 0) return;
        if (got != CONTEST_BLOCK_BYTES) {
            ConPrintf("received %d (not %d) bytes\n", got, CONTEST_BLOCK_BYTES);
            return;
        }
    }
    const uint32_t ms = elapsed_ms(start);
    ConPrintf("Passed in %d ms, %d bytes/sec\n", ms, rate(204800000u, ms, 100));
}

void send_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kNullPort);
    Held s;
    if (!connect_nc(s, a)) return;
    Buffer block(CONTEST_BLOCK_BYTES, true);
    if (!have_block(block)) return;
    const Moment start = now();
    for (int i = 0; i < kSendBlocks; ++i)
        if (failed(OSSA_send(s.get(), block.get(), CONTEST_BLOCK_BYTES, 0), "send failed (%d)\n")) return;
    const uint32_t ms = elapsed_ms(start);
    ConPrintf("Passed in %d ms, %d bytes/sec\n", ms, rate(2048000000u, ms, 100));
}

void race_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kOwnPort);
    Held l;
    if (!listen_on(l, a)) return;
    {
        Held c(tcp_socket());
        if (failed(c.get(), "failed socket create2 (%d)\n") ||
            failed(OSSA_connect(c.get(), name(a), SOCKADDR_IN_LEN), "failed connect (%d)\n") ||
            failed(OSSA_send(c.get(), const_cast<char*>(CONTEST_HELLO), CONTEST_HELLO_BYTES, 0), "failed send (%d)\n"))
            return;
    }   // closed before anything is accepted
    sockaddr_in from;
    int len = SOCKADDR_IN_LEN;
    Held child(OSSA_accept(l.get(), name(from), &len));
    if (failed(child.get(), "failed accept (%d)\n")) return;
    read_loop(child.get(), kReadLines);
}

void shutdown_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kOwnPort);
    Held l;
    if (!listen_on(l, a)) return;
    Held c(tcp_socket());
    if (failed(c.get(), "failed socket create2 (%d)\n") ||
        failed(OSSA_connect(c.get(), name(a), SOCKADDR_IN_LEN), "failed connect (%d)\n") ||
        failed(OSSA_shutdown(c.get(), SHUT_WR), "failed shutdown (%d)\n"))
        return;
    {
        sockaddr_in from;
        int len = SOCKADDR_IN_LEN;
        Held child(OSSA_accept(l.get(), name(from), &len));
        if (failed(child.get(), "failed accept (%d)\n") ||
            failed(OSSA_send(child.get(), const_cast<char*>(CONTEST_HELLO), CONTEST_HELLO_BYTES, 0), "failed send (%d)\n"))
            return;
    }
    read_loop(c.get(), kReadLines);
}

void reuse_run(uint32_t ip)
{
    Held s(tcp_socket());
    if (failed(s.get(), "failed socket create (%d)\n")) return;
    sockaddr_in a = address(ip, kOwnPort);
    ConPrintf("Connecting to local port 12345 (should fail)\n");
    if (OSSA_connect(s.get(), name(a), SOCKADDR_IN_LEN) == 0) {
        ConPrintf("First connect passed unexpectedly - abort\n");
        return;
    }
    ConPrintf("Connect failed (%d)\n", fdError());
    a.sin_port = HNC16(kEchoPort);
    ConPrintf("Connecting to local port 7 (should pass)\n");
    if (OSSA_connect(s.get(), name(a), SOCKADDR_IN_LEN) == 0) ConPrintf("Connect Passed\n");
    else ConPrintf("Connect failed (%d)\n", fdError());
}

// connect1 (polled) and connect2 (fdSelect) on a non-blocking no-copy socket.
void connect_run(uint32_t ip, void (*how)(SOCKET, const sockaddr*, int))
{
    Held s(tcp_nc_socket());
    if (failed(s.get(), "failed socket create (%d)\n")) return;
    sockaddr_in a = address(ip, kEchoPort);
    set_int(s.get(), SO_BLOCKING, 0);
    how(s.get(), name(a), SOCKADDR_IN_LEN);
}

void flood_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kEchoPort);
    for (int i = 0; i < kFloodIterations; ++i) {
        Held s(tcp_nc_socket());
        if (failed(s.get(), "failed socket create (%d)\n") ||
            failed(OSSA_connect(s.get(), name(a), SOCKADDR_IN_LEN), "failed socket connect (%d)\n")) {
            ConPrintf("Failed on iteration %d\n", i);
            return;
        }
        s.close();   // the firmware closes first: every connection leaves a TIME_WAIT record
        TaskSleep(kFloodPauseTicks);
    }
    ConPrintf("Passed with %d iterations\n", kFloodIterations);
}

void timeout_run()
{
    Held s(udp_socket());
    if (failed(s.get(), "failed socket create (%d)\n")) return;
    sockaddr_in a = address(0, kOwnPort);
    if (failed(OSSA_bind(s.get(), name(a), SOCKADDR_IN_LEN), "failed socket bind (%d)\n")) return;
    timeout_waits(s.get(), " timeout!\n", " input data detected - error!\n");
}

// "multicast": false after an "Error:" line, which ends the test without its end line.
bool multicast_join(SOCKET s, uint32_t ifAddr, const char* g1, const char* g2, ip_mreq* last)
{
    for (const char* g : {g1, g2}) {
        *last = {inet_addr(g), ifAddr};
        if (OSSA_setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, last, sizeof *last) < 0) {
            ConPrintf("Error: Unable to join multicast group\n");
            return false;
        }
    }
    ConPrintf("-----------------------------------------\n");
    ConPrintf("Socket Identifier %d has joined the following:-\n", descriptor_value(s));
    ConPrintf(" - Group %s\n", g1);
    ConPrintf(" - Group %s\n", g2);
    ConPrintf("-----------------------------------------\n");
    return true;
}

// Counts the datagrams both sockets receive until four have come or the overall limit has
// passed, so the console comes back without traffic.
void multicast_receive(SOCKET s1, SOCKET s2)
{
    const Moment start = now();
    const uint32_t limitMs = CONTEST_MULTICAST_LIMIT_SECONDS * 1000;
    int counted = 0;
    while (counted < kMulticastDatagrams) {
        const uint32_t ms = elapsed_ms(start);
        if (ms >= limitMs) {
            ConPrintf("No more multicast data within %d seconds\n", CONTEST_MULTICAST_LIMIT_SECONDS);
            return;
        }
        const uint32_t left = limitMs - ms;
        timeval tv = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        OSSA_fd_set rd = {2, {s1, s2}};
        if (fdSelect(0, &rd, nullptr, nullptr, &tv) <= 0) continue;
        for (SOCKET s : {s1, s2}) {
            if (!fdsetTestEntry(&rd, s)) continue;
            char buf[1000];
            const int r = OSSA_recv(s, buf, sizeof buf, 0);
            if (r < 0) ConPrintf("Error: Unable to receive data\n");
            else ConPrintf("Socket Identifier %d received %d bytes of multicast data\n", descriptor_value(s), r);
            ++counted;
        }
    }
}

bool multicast_run()
{
    Held s1(udp_socket());
    Held s2;
    if (s1.open()) s2 = udp_socket();
    if (!s2.open()) {
        ConPrintf("Error: Unable to create socket\n");
        return false;
    }
    sockaddr_in local = address(0, kGroupPort);
    CI_IPNET net;
    if (CfgGetImmediate(nullptr, CFG_TAG_IFADDR, 1, 1, sizeof net, &net) != sizeof net) {
        ConPrintf("Error: Unable to get IP Address Information\n");
        return false;
    }
    for (SOCKET s : {s1.get(), s2.get()}) {
        int one = 1;
        if (OSSA_setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) < 0) {
            ConPrintf("Error: Unable to set the reuse port socket option\n");
            return false;
        }
    }
    for (SOCKET s : {s1.get(), s2.get()}) {
        if (OSSA_bind(s, name(local), SOCKADDR_IN_LEN) < 0) {
            ConPrintf("Error: Unable to bind the socket.\n");
            return false;
        }
    }
    ip_mreq last;
    if (!multicast_join(s1.get(), net.IPAddr, "224.1.2.4", "224.1.2.5", &last) ||
        !multicast_join(s2.get(), net.IPAddr, "224.1.2.5", "224.1.2.6", &last))
        return false;
    multicast_receive(s1.get(), s2.get());
    if (OSSA_setsockopt(s2.get(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &last, sizeof last) < 0) {
        ConPrintf("Error: Unable to leave multicast group\n");
        return false;
    }
    char text[IPN_TEXT_LEN];
    NtIPN2Str(last.imr_multiaddr, text);
    ConPrintf("Leaving group %s through IP_DROP_MEMBERSHIP\n", text);
    return true;
}

// Prints each record of a configuration list (instances 1, 2, ... until one is not `size`
// bytes); the number printed.
template <typename Record, typename Print>
int print_entries(uint32_t tag, uint32_t item, Print print)
{
    int n = 0;
    Record r;
    while (CfgGetImmediate(nullptr, tag, item, static_cast<uint32_t>(n + 1), sizeof r, &r) == sizeof r) print(++n, r);
    return n;
}

void print_servers(uint32_t item, const char* line)
{
    const int n = print_entries<uint32_t>(CFG_TAG_SYSTEMINFO, item, [line](int i, uint32_t ip) {
        char text[IPN_TEXT_LEN];
        NtIPN2Str(ip, text);
        ConPrintf(line, i, text);
    });
    ConPrintf(n ? "\n" : "None\n\n");
}

void config_run()
{
    uint16_t count = 0;
    int rc = DREBIoctl(DREB_GET_NUM_DREB_OBJ, nullptr, &count, sizeof count);
    if (rc < 0) {
        ConPrintf("ConfigTest: DREBIOCTL (DREB_GET_NUM_DREB_OBJ) Failed with error code: %d\n", rc);
        ConPrintf("CONTEST has FAILED\n");
        return;
    }
    ConPrintf("\nNumber of interfaces : %d\n", count);
    Buffer list(count * 2, false);
    if (!list.get()) {
        ConPrintf("\nOOM Error\nCONTEST has FAILED\n");
        return;
    }
    rc = DREBIoctl(DREB_GET_ALL_INDEX, nullptr, list.get(), count * 2u);
    if (rc < 0) {
        ConPrintf("ConfigTest: DREBIOCTL (DREB_GET_ALL_INDEX) Failed with error code: %d\n", rc);
        ConPrintf("CONTEST has FAILED\n");
        return;
    }
    ConPrintf("\nIP Networks Installed:\n");
    for (int i = 0; i < count; ++i) {
        uint16_t index;
        std::memcpy(&index, list.get() + i * 2, sizeof index);
        print_entries<CI_IPNET>(CFG_TAG_IFADDR, index, [index](int, const CI_IPNET& net) {
            char addr[IPN_TEXT_LEN], mask[IPN_TEXT_LEN];
            NtIPN2Str(net.IPAddr, addr);
            NtIPN2Str(net.IPMask, mask);
            ConPrintf("On IF-%d, IP Addr='%s', ", index, addr);
            ConPrintf("NetMask='%s', Domain='%.63s'\n", mask, net.Domain);
        });
    }
    ConPrintf("\nManually Configured Routes:\n");
    const int routes = print_entries<CI_ROUTE>(CFG_TAG_ROUTE, 0, [](int, const CI_ROUTE& r) {
        char text[IPN_TEXT_LEN];
        NtIPN2Str(r.IPDestAddr, text);
        ConPrintf("Route, Dest='%s', ", text);
        NtIPN2Str(r.IPDestMask, text);
        ConPrintf("Mask='%s', ", text);
        NtIPN2Str(r.IPGateAddr, text);
        ConPrintf("Gateway='%s'\n", text);
    });
    if (routes == 0) ConPrintf("None\n");
    ConPrintf("\nExternal DNS Server Information:\n");
    print_servers(DNS_SYSINFO_NAMESERVER, "DNS Server %d = '%s'\n");
    ConPrintf("External NBNS Server Information:\n");
    print_servers(kSysInfoNbnsServers, "NBNS Server %d = '%s'\n");
}

}  // namespace

extern "C" {

void EchoTest(uint32_t IPAddr)
{
    ConPrintf("\n== Start TCP Echo Client Test ==\n");
    echo_run(IPAddr);
    ConPrintf("== End TCP Echo Client Test ==\n\n");
}

void SendTest(uint32_t IPAddr)
{
    ConPrintf("\n== Start TCP Send Test ==\n");
    send_run(IPAddr);
    ConPrintf("== End TCP Send Test ==\n\n");
}

void RaceTest(uint32_t IPAddr)
{
    ConPrintf("\n== Test Listen/Accept Race Condition ==\n");
    race_run(IPAddr);
    ConPrintf("== End Test ==\n\n");
}

void ShutdownTest(uint32_t IPAddr)
{
    ConPrintf("\n== Test shutdown(WRITE) Condition ==\n");
    shutdown_run(IPAddr);
    ConPrintf("== End Test ==\n\n");
}

void ReuseTest(uint32_t IPAddr)
{
    ConPrintf("\n== Test Error Socket Resue Test ==\n");
    reuse_run(IPAddr);
    ConPrintf("\n== End Socket Error Reuse Test ==\n\n");
}

void ConnectTest1(uint32_t IPAddr)
{
    ConPrintf("\n== Start Non-Blocking Connect Test (polls connect()) ==\n");
    connect_run(IPAddr, connect_polled);
    ConPrintf("== End Non-Blocking Connect Test ==\n\n");
}

void ConnectTest2(uint32_t IPAddr)
{
    ConPrintf("\n== Start Non-Blocking Connect Test (uses fdSelect()) ==\n");
    connect_run(IPAddr, connect_selected);
    ConPrintf("== End Non-Blocking Connect Test ==\n\n");
}

void ConnectFlood(uint32_t IPAddr)
{
    ConPrintf("\n== Start Connect (TIMEWAIT) Flood Test ==\n");
    flood_run(IPAddr);
    ConPrintf("== End Connect (TIMEWAIT) Flood Test ==\n\n");
}

void TimeoutTest(void)
{
    ConPrintf("\n== Start fdSelect()/recv() Timeout Test ==\n");
    timeout_run();
    ConPrintf("\n== End Timeout Test ==\n\n");
}

void MulticastTest(void)
{
    ConPrintf("=== Executing Multicast Test on Interface 1 ===\n");
    if (multicast_run()) ConPrintf("== End Multicast Test ==\n\n");
}

void ConfigTest(void) { config_run(); }

}  // extern "C"

// ---- The tests with child tasks, the descriptor status test and the background counter.

namespace {

const ListenerLines kListenerLines = {"", "", "Calling fdSelect() ...\n", true};

void shutdown1_run(uint32_t ip, int fClose)
{
    sockaddr_in a = address(ip, kOwnPort);
    Held l;
    if (listen_on(l, a)) listener_accept_test(l, fClose, SOCKADDR_IN_LEN, kListenerLines);
}

void shutdown2_run(uint32_t ip, int fClose)
{
    sockaddr_in a = address(ip, kOwnPort);
    Held l;
    if (listen_on(l, a)) listener_select_test(l, fClose, SOCKADDR_IN_LEN, kListenerLines);
}

// "Receiver" of "shared": counts the echoed blocks, reports the rate and shuts the receive side
// down on every path, which ends the test's wait. It drops the reference taken for it.
void TcpShareRX(uintptr_t, uintptr_t sock)
{
    const SOCKET s = reinterpret_cast<SOCKET>(sock);
    in_session([s] {
        ConPrintf("RX Child task spawned successfully\n");
        const Moment start = now();
        int32_t carry = 0;
        for (int i = 0; i < kEchoBlocks && carry >= 0; ++i) {
            const int32_t got =
                receive_nc(s, CONTEST_BLOCK_BYTES, carry, "RX Child recv failed (%d)\n", "RX Child connection dropped\n");
            carry = got < 0 ? -1 : got - CONTEST_BLOCK_BYTES;
        }
        const bool done = carry >= 0;
        if (done) {
            if (carry) ConPrintf("RX Child received %d too many bytes\n", carry);
            const uint32_t ms = elapsed_ms(start);
            ConPrintf("Passed in %d ms, %d bytes/sec\n", ms, rate(20480000u, ms, 1000));
        }
        OSSA_shutdown(s, SHUT_RD);
        if (done) TaskSleep(CONTEST_CHILD_PAUSE_TICKS);
        fdClose(s);
    });
}

// "Sender" of "shared": sends the blocks, then drops the reference taken for it.
void TcpShareTX(uintptr_t, uintptr_t sock)
{
    const SOCKET s = reinterpret_cast<SOCKET>(sock);
    in_session([s] {
        ConPrintf("TX Child task spawned successfully\n");
        {
            Buffer block(CONTEST_BLOCK_BYTES, true);
            if (!block.get()) ConPrintf("TX Child failed temp buffer allocation\n");
            for (int i = 0; block.get() && i < kEchoBlocks; ++i)
                if (failed(OSSA_send(s, block.get(), CONTEST_BLOCK_BYTES, 0), "TX Child send failed (%d)\n")) break;
        }
        fdClose(s);
    });
}

// Starts a child that shares the socket. Its own reference is taken here, before the task
// exists, so the test may close its reference at any time after; the child drops it at its end.
bool start_sharer(OSSA_TaskFxn fn, const char* taskName, SOCKET s, const char* failLine)
{
    if (fdShare(s) < 0) {
        ConPrintf("%s", failLine);
        return false;
    }
    if (!start_child(fn, taskName, reinterpret_cast<uintptr_t>(TaskSelf()), reinterpret_cast<uintptr_t>(s))) {
        fdClose(s);
        ConPrintf("%s", failLine);
        return false;
    }
    return true;
}

void share_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kEchoPort);
    Held s;
    if (!connect_nc(s, a)) return;
    if (!start_sharer(TcpShareRX, "Receiver", s.get(), "Error creating Receiver Task\n") ||
        !start_sharer(TcpShareTX, "Sender", s.get(), "Error creating Sender Task\n"))
        return;
    share_wait(s.get());
}

void sharedrx_run(uint32_t ip)
{
    sockaddr_in a = address(ip, kSharedRxPort);
    Held s(udp_socket());
    if (failed(s.get(), "failed socket create (%d)\n") ||
        failed(OSSA_bind(s.get(), name(a), SOCKADDR_IN_LEN), "failed bind (%d)\n"))
        return;
    for (uintptr_t n : {1u, 2u}) {
        if (!start_child(UdpShareRX, "Receiver", reinterpret_cast<uintptr_t>(s.get()), n)) {
            ConPrintf(n == 1 ? "Error creating first Receiver Task\n" : "Error creating second Receiver Task\n");
            return;
        }
    }
    if (!share_rx_send(AF_INET, name(a), SOCKADDR_IN_LEN, "failed socket create (%d)\n",
                       "ShareRxTest: error sending to host.\n"))
        return;
    ConPrintf("Sender closing...\n");
}

bool set_size(SOCKET s, int op, int value)
{
    return !failed(OSSA_setsockopt(s, SOL_SOCKET, op, &value, sizeof value), "failed setsockopt (%d)\n");
}

// The sockets and the pipe of "status", opened and set up; false after a failure line.
bool status_open(StatusSet& d, sockaddr_in& a)
{
    if (!listen_on(d.stcpl, a) || !set_size(d.stcpl.get(), SO_SNDBUF, CONTEST_STATUS_SNDBUF) ||
        !set_size(d.stcpl.get(), SO_RCVBUF, CONTEST_STATUS_RCVBUF))
        return false;
    d.sudp = udp_socket();
    if (failed(d.sudp.get(), "failed socket create (%d)\n") || !set_size(d.sudp.get(), SO_RCVBUF, CONTEST_STATUS_UDP_RCVBUF) ||
        failed(OSSA_bind(d.sudp.get(), name(a), SOCKADDR_IN_LEN), "failed bind (%d)\n") ||
        failed(OSSA_connect(d.sudp.get(), name(a), SOCKADDR_IN_LEN), "failed connect (%d)\n"))
        return false;
    SOCKET p1, p2;
    if (OSSA_pipe(&p1, &p2) != 0) {
        ConPrintf("pipe create failed\n");
        return false;
    }
    d.pipe1 = p1;
    d.pipe2 = p2;
    d.stcp_peer = tcp_socket();
    return !failed(d.stcp_peer.get(), "failed socket create (%d)\n");
}

void status_run(uint32_t ip)
{
    Buffer buf(CONTEST_STATUS_BUFFER_BYTES, false);
    if (!buf.get()) {
        ConPrintf("failed to allocate temp buffer\n");
        return;
    }
    sockaddr_in a = address(ip, kOwnPort);
    StatusSet d;
    if (status_open(d, a))
        status_report(d, name(a), SOCKADDR_IN_LEN, "failed connect (%d)\n", "failed accept (%d)\n", buf.get());
}

// The background counter: counts one pass each time the idle loop is about to wait, so it uses
// only processor time no task wants and the processor still waits (and takes what arrives) on
// every pass. A task that counted without end would never let the processor wait. Each step
// of a pass stores its index.
void* hCountPass;   // posted by the idle loop's wait hook; made by the first "counter"

void post_count_pass() { SemPost(hCountPass); }

void PollCounter(uintptr_t, uintptr_t)
{
    PollRunning = 1;
    for (;;) {
        SemPend(hCountPass, OSSA_WAIT_FOREVER);
        volatile uint32_t index = 0;
        while (index < kCounterSteps) index = index + 1;
        PollCount = PollCount + 1;
    }
}

// The counter once created, before it has first run: a second "counter" typed ahead (the
// console never blocked in between) must not start another.
void* hCounter;

void counter_run()
{
    if (PollRunning == 0 && !hCounter) {
        ConPrintf("[Launching Background Task]\n");
        if (!hCountPass) hCountPass = SemCreateBinary(0);
        if (hCountPass) hCounter = TaskCreate(PollCounter, "Counter", kCounterPriority, kCounterStack, 0, 0, 0);
        if (hCounter) zel_korvo_knl_Idle_setWaitHook__E(post_count_pass);
        else ConPrintf("Error creating Background Task\n");
    }
    ConPrintf("Counter = %d\n", PollCount);
    PollCount = 0;
}

}  // namespace

extern "C" {

void ShutdownTest1(uint32_t IPAddr, int fClose)
{
    ConPrintf(fClose ? "\n== Test fdClose() on Listen/Accept sondition ==\n" : "\n== Test shutdown() on Listen/Accept sondition ==\n");
    shutdown1_run(IPAddr, fClose);
    ConPrintf("== End Test ==\n\n");
}

void ShutdownTest2(uint32_t IPAddr, int fClose)
{
    ConPrintf(fClose ? "\n== Test fdClose() on Listen/Select sondition ==\n" : "\n== Test shutdown() on Listen/Select sondition ==\n");
    shutdown2_run(IPAddr, fClose);
    ConPrintf("== End Test ==\n\n");
}

void ShareTest(uint32_t IPAddr)
{
    ConPrintf("\n== Start Shared TCP Socket Echo Test ==\n");
    share_run(IPAddr);
    ConPrintf("== End Shared TCP Socket Echo Test ==\n\n");
}

void ShareRxTest(uint32_t IPAddr)
{
    ConPrintf("\n== Start Shared RX UDP Socket Test ==\n");
    sharedrx_run(IPAddr);
    ConPrintf("== End Shared UDP Echo Test ==\n\n");
}

void StatusTest(uint32_t IPAddr) { status_run(IPAddr); }

}  // extern "C"

// ---- The dispatcher.

namespace {

enum class Target { Given, Own, None };

struct TestRow {
    int ntok;
    const char* word;
    Target target;
    void (*run)(uint32_t IPAddr);
};

constexpr TestRow kTests[] = {
    {2, "echo", Target::Given, EchoTest},
    {2, "send", Target::Given, SendTest},
    {1, "race", Target::Own, RaceTest},
    {1, "shutdown", Target::Own, ShutdownTest},
    {1, "close1", Target::Own, [](uint32_t ip) { ShutdownTest1(ip, 1); }},
    {1, "shutdown1", Target::Own, [](uint32_t ip) { ShutdownTest1(ip, 0); }},
    {1, "close2", Target::Own, [](uint32_t ip) { ShutdownTest2(ip, 1); }},
    {1, "shutdown2", Target::Own, [](uint32_t ip) { ShutdownTest2(ip, 0); }},
    {1, "status", Target::Own, StatusTest},
    {1, "reuse", Target::Own, ReuseTest},
    {1, "config", Target::None, [](uint32_t) { ConfigTest(); }},
    {1, "timeout", Target::None, [](uint32_t) { TimeoutTest(); }},
    {1, "multicast", Target::None, [](uint32_t) { MulticastTest(); }},
    {2, "shared", Target::Given, ShareTest},
    {2, "sharedrx", Target::Given, ShareRxTest},
    {2, "connect1", Target::Given, ConnectTest1},
    {2, "connect2", Target::Given, ConnectTest2},
    {1, "conflood", Target::Own, ConnectFlood},
    {1, "counter", Target::None, [](uint32_t) { counter_run(); }},
};

void test_help()
{
    static const char* const kLines[] = {
        "\n[Test Command]\n",
        "\nRun various TCP/IP stack tests.\n\n",
        "test echo x.x.x.x     - High volume TCP echo test\n",
        "test send x.x.x.x     - High volume TCP send test\n",
        "test race             - Race condition\n",
        "test shutdown         - Shutdown function\n",
        "test close1           - fdClose on LISTEN/ACCEPT socket\n",
        "test close2           - fdClose on LISTEN/SELECT socket\n",
        "test shutdown1        - Shutdown on LISTEN/ACCEPT socket\n",
        "test shutdown2        - Shutdown on LISTEN/SELECT socket\n",
        "test status           - Test the fdStatus() call\n",
        "test reuse            - Error socket reuse (uses echo)\n",
        "test config           - Getting various config info\n",
        "test timeout          - Select and socket timeouts\n",
        "test shared x.x.x.x   - Shared sockets (uses echo)\n",
        "test sharedrx x.x.x.x - Shared sockets on RX\n",
        "test connect1 x.x.x.x - Non-block Connect (uses echo)\n",
        "test connect2 x.x.x.x - Non-block Connect w/fdSelect (uses echo)\n",
        "test conflood         - Connection (TIMEWAIT) Flood (uses echo)\n",
        "test counter          - Install/Check background counting task\n\n",
    };
    ConPrintLines(kLines);
}

}  // namespace

extern "C" void ConCmdTest(int ntok, char* tok[])
{
    if (ntok == 0) {
        test_help();
        return;
    }
    for (const TestRow& row : kTests) {
        if (row.ntok != ntok || std::strcmp(tok[0], row.word) != 0) continue;
        uint32_t ip = 0;
        if (row.target == Target::Given && !ConStrToIPN(tok[1], &ip)) {
            ConPrintf("Invalid address\n\n");
            return;
        }
        if (row.target == Target::Own && !NtGetPublicHost(&ip, 0, nullptr)) {
            ConPrintf("Device not configured\n");
            return;
        }
        row.run(ip);
        return;
    }
    ConPrintf("\nCommand error. Type 'test' for help\n");
}
