// The console's "test" and "ipv6 test" self-tests through the telnet server on a running stack:
// a raw telnet client logs in and types each command; the transcript up to the next prompt, and
// what the test's child tasks print after it, is compared with the expected text. The stack's
// own address is bound through the configuration, as on the firmware; the test servers run
// behind the daemon over IPv4, and an IPv6 echo and out-of-band server of this file's own on the
// IPv6 address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/tftp/test/TftpServerFixture.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/telnet/test/TelnetFixture.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/TaskSupport.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/tools/console/console.h"
#include "ossa/tools/console/contest.h"
#include "ossa/tools/console/contestio.h"
#include "ossa/test/StackFixture.h"
#include "ossa/tools/servers/servers.h"

using namespace ossa_testing;

namespace {

constexpr char kPassword[] = "Sesame-7";
constexpr char kOurs6[] = "2001:db8::10";
constexpr uint32_t kChildrenMs = 3000;   // long enough for every child's pause and last line

std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Whether got is want, where each '#' of want stands for one decimal number (a sign allowed).
bool matches(const std::string& got, const std::string& want)
{
    size_t g = 0;
    for (size_t w = 0; w < want.size(); ++w) {
        if (want[w] != '#') {
            if (g >= got.size() || got[g++] != want[w]) return false;
            continue;
        }
        if (g < got.size() && got[g] == '-') ++g;
        const size_t digits = g;
        while (g < got.size() && got[g] >= '0' && got[g] <= '9') ++g;
        if (g == digits) return false;
    }
    return g == got.size();
}

// An IPv6 server of this file on the stack's IPv6 address: one connection at a time.
struct Server6 {
    uint16_t port;
    void (*serve)(SOCKET s);
    SOCKET listener = INVALID_SOCKET;
};

void echo6(SOCKET s)
{
    char buf[2048];
    sockoptval::timeval32 tv = {5, 0};
    OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (int r; (r = OSSA_recv(s, buf, sizeof buf, 0)) > 0;)
        if (OSSA_send(s, buf, r, 0) != r) return;
}

// 0..9 and 'c' as urgent data (the 'c' is the urgent byte), then 0..9, then the close.
void oob6(SOCKET s)
{
    char urgent[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 'c'};
    OSSA_send(s, urgent, sizeof urgent, MSG_OOB);
    OSSA_send(s, urgent, 10, 0);
}

void server6_task(uintptr_t arg, uintptr_t)
{
    auto* srv = reinterpret_cast<Server6*>(arg);
    fdOpenSession(TaskSelf());
    for (;;) {
        SOCKET s = OSSA_accept(srv->listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) break;   // the fixture closed the listener
        srv->serve(s);
        fdClose(s);
    }
    fdCloseSession(TaskSelf());
}

class ConTestTest : public TelnetClientTest {
protected:
    void SetUp() override
    {
        TelnetClientTest::SetUp();
        // The stack binds its address from the configuration, so the tests find it there.
        llEnter();
        BindFree(binding);
        binding = nullptr;
        llExit();
        CI_IPNET net{};
        net.NetType = 1;
        net.IPAddr = kOurIp;
        net.IPMask = kOurMask;
        std::strcpy(net.Domain, "vornet.test");
        // The device takes every multicast filter, as an Ethernet device does.
        testDev.ioctl = [](NETIF_DEVICE*, uint32_t, void*, uint32_t) { return 0; };
        ASSERT_GE(CfgAddEntry(config(), CFG_TAG_IFADDR, testDev.index, 0, sizeof net, &net, &netEntry), 0);
        llEnter();
        ASSERT_EQ(IPv6InterfaceInit(static_cast<int>(testDev.index), nullptr), 0);
        llExit();
        IP6N ours;
        ASSERT_EQ(IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(kOurs6), &ours), 0);
        ASSERT_EQ(IPv6AddAddress(static_cast<int>(testDev.index), ours, 64, INFINITE_LT, INFINITE_LT, 1), 0);
        for (Server6& srv : servers6) start_server6(srv, ours);
        for (const TESTSERVER& t : kTestServers) ASSERT_NE(add(t.Type, t.LocalPort, t.pCb, t.MaxSpawn), nullptr);
        ASSERT_EQ(ConsoleSetPassword(kPassword), 0);
        open_service(ConsoleOpen);
        console = connect_to(kPort);
        ASSERT_NE(console, INVALID_SOCKET);
        read_until(console, "Password: ");
        ASSERT_TRUE(send_text(console, std::string(kPassword) + "\r"));
        read_until(console, "\r\n>");
    }
    void TearDown() override
    {
        send_text(console, "bye\r");
        read_all(console);
        for (SOCKET s : clients) fdClose(s);
        clients.clear();
        for (Server6& srv : servers6) fdClose(srv.listener);
        TaskSleep(kSettleMs);
        llEnter();
        IPv6InterfaceDeInit(static_cast<int>(testDev.index));
        llExit();
        CfgRemoveEntry(config(), netEntry);
        ConTestTaskCreate = TaskCreate;
        TelnetClientTest::TearDown();
        testDev.ioctl = nullptr;
    }
    void start_server6(Server6& srv, const IP6N& ours)
    {
        srv.listener = OSSA_socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = HNC16(srv.port);
        a.sin6_addr.s6_addr = ours;
        ASSERT_EQ(OSSA_bind(srv.listener, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN6_LEN), 0);
        ASSERT_EQ(OSSA_listen(srv.listener, 8), 0);
        ASSERT_NE(TaskCreate(server6_task, "server6", static_cast<int>(kSessionPriority), 8192,
                             reinterpret_cast<uintptr_t>(&srv), 0, 0),
                  nullptr);
    }
    // The console's answer to one command: up to its next prompt, then what came within
    // settleMs after it (the child tasks' last lines), CR LF turned back into LF.
    // With an answer, it is typed once the command asks its y/n question.
    std::string run(const std::string& command, uint32_t settleMs = 0, const std::string& answer = "")
    {
        EXPECT_TRUE(send_text(console, command + "\r"));
        std::string got;
        if (!answer.empty()) {
            got = read_until(console, "(y/n)\r\n");
            EXPECT_TRUE(send_text(console, answer));
        }
        got += read_until(console, "\r\n>");
        if (settleMs) {
            TaskSleep(settleMs);
            char buf[600];
            for (int n; (n = OSSA_recv(console, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, static_cast<size_t>(n));
        }
        std::string out;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(got[i] == '\r' && i + 1 < got.size() && got[i + 1] == '\n')) out += got[i];
        const std::string echo = command + "\n";
        EXPECT_EQ(out.substr(0, echo.size()), echo);
        return out.substr(std::min(echo.size(), out.size()));
    }

    struct Case {
        std::string command;
        std::string transcript;   // '#' for any number; ends with the next prompt
        uint32_t settleMs = 0;
        std::string answer = "";   // typed at the command's y/n question
    };
    void expect_transcripts(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            const std::string got = run(c.command, c.settleMs, c.answer);
            EXPECT_TRUE(matches(got, c.transcript)) << "got:\n" << got << "\nwanted:\n" << c.transcript;
        }
    }

    SOCKET console = INVALID_SOCKET;
    void* netEntry = nullptr;
    Server6 servers6[2] = {{7, echo6}, {999, oob6}};
};

const std::string kHelp =
    "\n[Test Command]\n\nRun various TCP/IP stack tests.\n\n"
    "test echo x.x.x.x     - High volume TCP echo test\n"
    "test send x.x.x.x     - High volume TCP send test\n"
    "test race             - Race condition\n"
    "test shutdown         - Shutdown function\n"
    "test close1           - fdClose on LISTEN/ACCEPT socket\n"
    "test close2           - fdClose on LISTEN/SELECT socket\n"
    "test shutdown1        - Shutdown on LISTEN/ACCEPT socket\n"
    "test shutdown2        - Shutdown on LISTEN/SELECT socket\n"
    "test status           - Test the fdStatus() call\n"
    "test reuse            - Error socket reuse (uses echo)\n"
    "test config           - Getting various config info\n"
    "test timeout          - Select and socket timeouts\n"
    "test shared x.x.x.x   - Shared sockets (uses echo)\n"
    "test sharedrx x.x.x.x - Shared sockets on RX\n"
    "test connect1 x.x.x.x - Non-block Connect (uses echo)\n"
    "test connect2 x.x.x.x - Non-block Connect w/fdSelect (uses echo)\n"
    "test conflood         - Connection (TIMEWAIT) Flood (uses echo)\n"
    "test counter          - Install/Check background counting task\n\n>";
const std::string kCommandError = "\nCommand error. Type 'test' for help\n>";
const std::string kReadLoop =
    "Successful PEEK read (11 bytes)\nData = 'Hello World'\nSuccessful read (11 bytes)\nData = 'Hello World'\n"
    "Successful PEEK read (0 bytes)\nSuccessful read (0 bytes)\n";
const std::string kStatusBlock =
    "\nCurrent RECV/SEND Status\nstcp_child recv status is #\nsudp recv status is #\npipe2 recv status is #\n"
    "stcp_peer send status is #\nsudp send status is #\npipe1 send status is #\n";
const std::string kStatus =
    "\nSocket Type Check\nstcpl type is 1\nsudp type is 1\npipe1 type is 2\n"
    "stcp_peer (unconnected) recv status = #\nstcp_peer (unconnected) send status = #\n"
    "\nListening Status Check\nstcpl connection available = 0\nCalling connect...\n"
    "stcpl connection available = 1\nCalling accept...\nstcpl connection available = 0\n"
    "\nstcp_peer TCP send buffer size is #\nstcp_peer TCP recv buffer size is #\n"
    "stcp_child TCP send buffer size is #\nstcp_child TCP recv buffer size is #\n"
    "sudp UDP send buffer size is #\nsudp UDP recv buffer size is 1024\n" +
    kStatusBlock + "\nCalling Send Data...\n" + kStatusBlock + "\nCalling Recv Data...\n" + kStatusBlock +
    "\nCalling close on receive side (tcp_child and pipe2)\n"
    "\nCurrent RECV/SEND Status\nstcp_peer recv status is #\npipe1 recv status is #\n"
    "stcp_peer send status is #\npipe1 send status is #\n\nTest Complete - No errors detected\n\n>";

TEST_F(ConTestTest, TheIPv4TestsPrintTheirLinesOverTheOwnAddress)
{
    expect_transcripts({
        {"test", kHelp},
        {"test echo", kCommandError},
        {"test race 192.168.1.10", kCommandError},
        {"test frobnicate", kCommandError},
        {"test ECHO 192.168.1.10", kCommandError},
        {"test echo 1 2", kCommandError},
        {"test echo no.such.host", "Invalid address\n\n>"},
        {"test race", "\n== Test Listen/Accept Race Condition ==\n" + kReadLoop + "== End Test ==\n\n>"},
        {"test shutdown", "\n== Test shutdown(WRITE) Condition ==\n" + kReadLoop + "== End Test ==\n\n>"},
        {"test reuse",
         "\n== Test Error Socket Resue Test ==\nConnecting to local port 12345 (should fail)\nConnect failed (61)\n"
         "Connecting to local port 7 (should pass)\nConnect Passed\n\n== End Socket Error Reuse Test ==\n\n>"},
        {"test timeout",
         "\n== Start fdSelect()/recv() Timeout Test ==\n\nSetting fdSelect() timeout to 2 sec (1s + 1000000uS)\n"
         "Calling fdSelect() ... timeout!\n\nCalling fdSelect() [with no descriptors]... timeout!\n"
         "\nSetting recv() timeout to 2 sec (1s + 1000000uS)\nCalling recv() ... timeout!\n\n== End Timeout Test ==\n\n>"},
        {"test close1",
         "\n== Test fdClose() on Listen/Accept sondition ==\nCalling non-blocking Accept()...\n"
         "Accept correctly returned OSSA_EWOULDBLOCK\nCalling blocking Accept()...\n"
         "Child task spawned successfully - Calling fdClose()\nAccept correctly returned OSSA_EBADF\n== End Test ==\n\n>",
         kChildrenMs},
        {"test shutdown1",
         "\n== Test shutdown() on Listen/Accept sondition ==\nCalling non-blocking Accept()...\n"
         "Accept correctly returned OSSA_EWOULDBLOCK\nCalling blocking Accept()...\n"
         "Child task spawned successfully - Calling shutdown()\nAccept correctly returned OSSA_ECONNABORTED\n"
         "== End Test ==\n\n>",
         kChildrenMs},
        {"test close2",
         "\n== Test fdClose() on Listen/Select sondition ==\nCalling fdSelect() ...\n"
         "Child task spawned successfully - Calling fdClose()\nfdSelect correctly returned OSSA_EBADF\n== End Test ==\n\n>",
         kChildrenMs},
        {"test shutdown2",
         "\n== Test shutdown() on Listen/Select sondition ==\nCalling fdSelect() ...\n"
         "Child task spawned successfully - Calling shutdown()\nSocket is now readable\n"
         "Accept correctly returned OSSA_ECONNABORTED\n== End Test ==\n\n>",
         kChildrenMs},
        {"test status", kStatus},
        {"test config",
         "\nNumber of interfaces : 1\n\nIP Networks Installed:\n"
         "On IF-1, IP Addr='192.168.1.10', NetMask='255.255.255.0', Domain='vornet.test'\n"
         "\nManually Configured Routes:\nNone\n\nExternal DNS Server Information:\nNone\n\n"
         "External NBNS Server Information:\nNone\n\n>"},
        {"test echo 192.168.1.10",
         "\n== Start TCP Echo Client Test ==\nPassed in # ms, # bytes/sec\n== End TCP Echo Client Test ==\n\n>"},
        {"test shared 192.168.1.10",
         "\n== Start Shared TCP Socket Echo Test ==\nMain task waiting with select() for test to complete\n"
         "RX Child task spawned successfully\nTX Child task spawned successfully\nPassed in # ms, # bytes/sec\n"
         "== End Shared TCP Socket Echo Test ==\n\n>",
         kChildrenMs},
        // Each datagram wakes one receiver, whichever the stack hands it to.
        {"test sharedrx 192.168.1.10",
         "\n== Start Shared RX UDP Socket Test ==\nSender sleeping...\nRX Child task 1 spawned successfully\n"
         "RX Child task 2 spawned successfully\nSender sending...\nSender sleeping...\nRX child task # received 4 bytes\n"
         "Sender sending...\nSender sleeping...\nRX child task # received 4 bytes\nSender sending...\n"
         "Sender sleeping...\nRX child task # received 4 bytes\nSender closing...\n"
         "== End Shared UDP Echo Test ==\n\n>RX child task # recv failed (9)\nRX child task # recv failed (9)\n",
         kChildrenMs},
        {"test connect1 192.168.1.10",
         "\n== Start Non-Blocking Connect Test (polls connect()) ==\nConnect returned OSSA_EINPROGRESS\n"
         "Connect returned OSSA_EISCONN\n== End Non-Blocking Connect Test ==\n\n>"},
        {"test connect2 192.168.1.10",
         "\n== Start Non-Blocking Connect Test (uses fdSelect()) ==\nConnect returned OSSA_EINPROGRESS\n"
         "Setting fdSelect() timeout to 8 seconds\nSocket reports writable\nConnect returned OSSA_EISCONN\n"
         "== End Non-Blocking Connect Test ==\n\n>"},
        {"test conflood",
         "\n== Start Connect (TIMEWAIT) Flood Test ==\nPassed with 1000 iterations\n"
         "== End Connect (TIMEWAIT) Flood Test ==\n\n>"},
        {"test send 192.168.1.10",
         "\n== Start TCP Send Test ==\nPassed in # ms, # bytes/sec\n== End TCP Send Test ==\n\n>"},
    });
}

const std::string kBanner = "------------------------\n";
const std::string kV6Help =
    "\n[ipv6 test Command]\nThe IPv6 Test Command Submenu is used to test various IPv6 API\n"
    "All commands are invoked as follows:-\nipv6 test <Command>\n"
    "The following are a list of commands which are available\n\n"
    "zctest                          - Tests the Zero-Compression API. The TEST is VALID only\n"
    "                                  if Zero compression has been enabled in the stack.\n"
    "tftp <SrvIP> <File> [scopeid]   - Downloads file from the specified TFTP Server\n"
    "oob  <IPAddress> [scopeid]      - Tests the OOB. The IPAddress should be a 'local' OSSA address\n"
    "echo <IPAddress> [scopeid]      - Tests the ECHO Server and verifies data received. The IPAddress\n"
    "                                  should be a 'local' OSSA address.\n"
    "race <IPAddress> [scopeid]      - Ensures that TCP Sockets are able to receive data\n"
    "                                  after the peer socket is closed. The IPAddress should\n"
    "                                  be a 'local' OSSA Address\n"
    "shutdown <IPAddress> [scopeid]  - Tests the SOCKET Shutdown API by closing WRITE & ensuring READ\n"
    "                                  still works. The IPAddress should be a 'local' OSSA Address\n"
    "reuse <IPAddress> [scopeid]     - Tests socket REUSE across multiple connects. The IPAddress\n"
    "                                  should be a 'local' OSSA Address\n"
    "share <IPAddress> [scopeid]     - Tests socket sharing between threads. The IPAddress\n"
    "                                  should be a 'local' OSSA Address\n"
    "timeout                         - Tests the select TIMEOUT\n"
    "connect1 <IPAddress> [scopeid]  - Tests non-blocking connect API. The IPAddress\n"
    "                                  should be a 'local' OSSA Address\n"
    "connect2 <IPAddress> [scopeid]  - Tests non-blocking connect API with timeout. The IPAddress\n"
    "                                  should be a 'local' OSSA Address\n"
    "flood <IPAddress> [scopeid]     - Test multiple connects to the ECHO Server. The IPAddress\n"
    "                                  should be a 'local' OSSA Address\n"
    "shutdown1 <IPAddress> [scopeid] - Test shutdown/close API on a listening socket using accept\n"
    "                                  The IPAddress should be a 'local' OSSA Address\n"
    "shutdown2 <IPAddress> [scopeid] - Test shutdown/close API on a listening socket using select.\n"
    "                                  The IPAddress should be a 'local' OSSA Address\n"
    "status <IPAddress> [scopeid]    - Test status conditions of UDP/TCP sockets & Pipes.\n"
    "                                  The IPAddress should be a 'local' OSSA Address\n"
    "udp <IPAddress> [scopeid]       - Test UDP Sockets for sharing between tasks\n"
    "                                  The IPAddress should be a 'local' OSSA Address\n>";
const std::string kV6ReadLoop =
    "TEST PASSED: Successful PEEK read (11 bytes)\nDATA = 'Hello World'\nTEST PASSED: Successful read (11 bytes)\n"
    "READ = 'Hello World'\nTEST PASSED: Successful PEEK read (0 bytes)\nTEST PASSED: Successful read (0 bytes)\n";
std::string v6_read_loop(const std::string& peekData, const std::string& readData)
{
    std::string out = kV6ReadLoop;
    out.replace(out.find("DATA = "), 7, peekData);
    out.replace(out.find("READ = "), 7, readData);
    return out;
}

TEST_F(ConTestTest, TheIPv6TestsPrintTheirLinesOverTheOwnAddress)
{
    const std::string listenerAccept =
        "Calling non-blocking Accept()...\nAccept correctly returned OSSA_EWOULDBLOCK\nCalling blocking Accept()...\n";
    expect_transcripts({
        {"ipv6 test", kV6Help},
        {"ipv6 test frobnicate 2001:db8::10", ">"},
        {"ipv6 test zctest extra", ">"},
        {"ipv6 test timeout extra", ">"},
        {"ipv6 test echo", ">"},
        {"ipv6 test zctest",
         "-------------------------------\nTESTING IPv6 Address Conversion\nLoopback Address: Success\n"
         "Unspecified Address: Success\nUnicast (not Zero Compressed) Address: Success\n"
         "Unicast (Zero Compressed) Address: Success\nInvalid Unicast Address: Success\nGlobal Address: Success\n>"},
        {"ipv6 test echo fe80::1", kBanner + "TESTING IPv6 TCPEcho \nError: No scope identifier specified!\n>"},
        {"ipv6 test echo fe80::1 1 2", kBanner + "TESTING IPv6 TCPEcho \nError: No scope identifier specified!\n>"},
        {"ipv6 test echo 2001:db8::zz", kBanner + "TESTING IPv6 TCPEcho \nError: Invalid IP Address specified\n>"},
        {"ipv6 test timeout",
         kBanner + "TESTING V6 socket timeout using fdselect()/recv() APIs \n"
                   "\nSetting fdSelect() timeout to 2 sec (1s + 1000000uS)\nCalling fdSelect() ... timeout!\n"
                   "\nCalling fdSelect() [with no descriptors]...timeout!\n"
                   "\nSetting recv() timeout to 2 sec (1s + 1000000uS)\nCalling recv() ... timeout!\n>"},
        {"ipv6 test echo 2001:db8::10 7",
         kBanner + "TESTING IPv6 TCPEcho \nTEST PASSED in # ms, Data Rate: # bytes/sec\n>"},
        // Each read stops at the urgent mark: inline the urgent 'c' (99) starts the second read,
        // apart it is read on its own between the two.
        {"ipv6 test oob 2001:db8::10",
         kBanner + "TESTING V6 TCP OOB Test \n\nConnected in INLINE mode\n"
                   "Received 10 normal bytes ( 0 1 2 3 4 5 6 7 8 9 )\n"
                   "Received 11 normal bytes ( 99 0 1 2 3 4 5 6 7 8 9 )\n" +
             kBanner + "TESTING V6 TCP OOB Test \n\nConnected in NORMAL mode\n"
                       "Received 10 normal bytes ( 0 1 2 3 4 5 6 7 8 9 )\nReceived 1 OOB byte(s) (99)\n"
                       "Received 10 normal bytes ( 0 1 2 3 4 5 6 7 8 9 )\n>"},
        {"ipv6 test race 2001:db8::10",
         kBanner + "TESTING IPv6 TCP Listen/Accept Race Condition \n" +
             v6_read_loop("Data Receieved = ", "Data Received = ") + ">"},
        {"ipv6 test shutdown 2001:db8::10",
         kBanner + "TESTING Shutdown (write) condition \n" + v6_read_loop("Data Read = ", "Data Read= ") + ">"},
        {"ipv6 test reuse 2001:db8::10",
         kBanner + "TESTING Socket reuse across multiple connect() with different params \n"
                   "Connecting to local port 12345 (should fail)\nConnect failed (61)\n"
                   "Connecting to local port 7 (should pass)\nTEST PASSED: Connect Passed\n>"},
        {"ipv6 test connect1 2001:db8::10",
         kBanner + "TESTING V6 TCP Non-blocking connect by polling on it continuously \n"
                   "Connect returned OSSA_EINPROGRESS\nConnect returned OSSA_EISCONN\n>"},
        {"ipv6 test connect2 2001:db8::10",
         kBanner + "TESTING V6 TCP Non-blocking connect using timeout, i.e. fdselect() \n"
                   "Connect returned OSSA_EINPROGRESS\nSetting fdSelect() timeout to 8 seconds\n"
                   "Socket reports writable\nConnect returned OSSA_EISCONN\n>"},
        {"ipv6 test flood 2001:db8::10",
         kBanner + "TESTING V6 TCP Connect (TIMEWAIT state) flood \nTEST PASSED with 1000 iterations\n>"},
        {"ipv6 test shutdown1 2001:db8::10",
         kBanner + "TESTING fdClose() API on V6 TCP Socket in Listen state using Accept \n" + listenerAccept +
             "Child task spawned successfully - Calling fdClose()\nTEST PASSED: Accept correctly returned OSSA_EBADF\n" +
             kBanner + "TESTING shutdown() API on V6 TCP Socket in Listen state using Accept \n" + listenerAccept +
             "Child task spawned successfully - Calling shutdown()\n"
             "TEST PASSED: Accept correctly returned OSSA_ECONNABORTED\n>",
         kChildrenMs},
        {"ipv6 test shutdown2 2001:db8::10",
         kBanner + "TESTING fdClose() API on V6 TCP Socket in Listen state using fdSelect \n"
                   "Calling fdSelect() on shutdown socket ...\nChild task spawned successfully - Calling fdClose()\n"
                   "TEST PASSED: fdSelect correctly returned OSSA_EBADF\n" +
             kBanner + "TESTING shutdown() API on V6 TCP Socket in Listen state using fdSelect \n"
                       "Calling fdSelect() on shutdown socket ...\nChild task spawned successfully - Calling shutdown()\n"
                       "Socket is now readable\nTEST PASSED: Accept correctly returned OSSA_ECONNABORTED\n>",
         kChildrenMs},
        {"ipv6 test share 2001:db8::10",
         kBanner + "TESTING V6 TCPEcho using Socket Sharing between 2 tasks \n"
                   "Main task waiting with select() for test to complete\nRX Child task spawned successfully\n"
                   "TX Child task spawned successfully\nTEST PASSED in # ms, Data Rate: 16384 bytes/sec\n>",
         kChildrenMs},
        {"ipv6 test udp 2001:db8::10",
         kBanner + "TESTING V6 UDP Socket sharing \nSender sleeping...\nRX Child task 1 spawned successfully\n"
                   "RX Child task 2 spawned successfully\nSender sending...\nSender sleeping...\n"
                   "RX child task # received 4 bytes\nSender sending...\nSender sleeping...\n"
                   "RX child task # received 4 bytes\nSender sending...\nSender sleeping...\n"
                   "RX child task # received 4 bytes\nSender closing...\n== End Shared UDP Echo Test ==\n\n>"
                   "RX child task # recv failed (9)\nRX child task # recv failed (9)\n",
         kChildrenMs},
        {"ipv6 test status fe80::1", "Error: No scope identifier specified!\n>"},
        {"ipv6 test status 2001:db8::10", kStatus},
    });
}

// Stands in for the task creation of the self-tests: refuses the task of one name.
const char* refusedTask;
void* create_unless_refused(OSSA_TaskFxn fn, const char* name, int pri, int stack, uintptr_t a1, uintptr_t a2, uintptr_t r)
{
    return std::strcmp(name, refusedTask) == 0 ? nullptr : TaskCreate(fn, name, pri, stack, a1, a2, r);
}

// The test closes its socket when the sender cannot start, before the receiver has run; the
// receiver still holds a reference of its own, so its receive waits for data and gives up
// after its time-out instead of finding the socket gone.
TEST_F(ConTestTest, ASharedSocketOutlivesTheTestForAReceiverThatHasNotRunYet)
{
    refusedTask = "Sender";
    ConTestTaskCreate = create_unless_refused;
    constexpr uint32_t kPastTimeouts = 7000;
    const std::string got4 = run("test shared 192.168.1.10", kPastTimeouts);
    EXPECT_TRUE(matches(got4, "\n== Start Shared TCP Socket Echo Test ==\nError creating Sender Task\n"
                              "== End Shared TCP Socket Echo Test ==\n\n>RX Child task spawned successfully\n"
                              "RX Child recv failed (35)\n"))
        << got4;
    const std::string got6 = run("ipv6 test share 2001:db8::10", kPastTimeouts);
    EXPECT_TRUE(matches(got6, kBanner + "TESTING V6 TCPEcho using Socket Sharing between 2 tasks \n>"
                                        "RX Child task spawned successfully\nTEST FAILED: RX Child recv failed (35)\n"))
        << got6;
}

// What the stack holds once a run and its children have ended: blocks, bulk buffers and the
// tasks at the children's priority.
struct Holdings {
    uint32_t blocks, bulk;
    int tasks;
    bool operator==(const Holdings&) const = default;
};
Holdings holdings()
{
    return {blocks_in_use(), _mmStats.mmBulkCalls - _mmStats.mmBulkFrees, live_tasks_at(_oscfg.TaskPriNorm)};
}
std::ostream& operator<<(std::ostream& o, const Holdings& h)
{
    return o << h.blocks << " blocks, " << h.bulk << " bulk buffers, " << h.tasks << " tasks";
}
constexpr uint32_t kPastTimeWait = 70000;   // the TIME_WAIT records and the children's pauses

// A datagram socket on the own address's port 12345, which the tests' binds then find taken.
SOCKET take_port(int family)
{
    SOCKET s = OSSA_socket(family, SOCK_DGRAM, 17);
    sockaddr_in6 a6{};
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = HNC16(12345);
    a4.sin_addr.s_addr = kOurIp;
    a6.sin6_family = AF_INET6;
    a6.sin6_port = HNC16(12345);
    IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(kOurs6), &a6.sin6_addr.s6_addr);
    const int rc = family == AF_INET ? OSSA_bind(s, reinterpret_cast<sockaddr*>(&a4), SOCKADDR_IN_LEN)
                                     : OSSA_bind(s, reinterpret_cast<sockaddr*>(&a6), SOCKADDR_IN6_LEN);
    EXPECT_EQ(rc, 0);
    return s;
}

// Each test run again and again, on its passing and its failing paths (a child that cannot be
// started, a port already taken, a peer that does not answer), gives back every descriptor,
// buffer and child task it took.
TEST_F(ConTestTest, RepeatedRunsGiveBackWhatTheyTook)
{
    struct Probe {
        const char* command;
        const char* refused;   // the child task that cannot be created, or ""
        bool portTaken;
    };
    const Probe probes[] = {
        {"test race", "", false},
        {"test shutdown", "", true},
        {"test reuse", "", false},
        {"test close1", "", false},
        {"test close1", "CloseTask", false},
        {"test shutdown2", "", false},
        {"test shutdown2", "ShutdownTask", false},
        {"test status", "", false},
        {"test status", "", true},
        {"test timeout", "", true},
        {"test multicast", "", false},
        {"test shared 192.168.1.10", "", false},
        {"test shared 192.168.1.10", "Receiver", false},
        {"test sharedrx 192.168.1.10", "", false},
        {"test sharedrx 192.168.1.10", "Receiver", false},
        {"test echo 192.168.1.10", "", false},
        {"test connect2 192.168.1.10", "", false},
        {"ipv6 test race 2001:db8::10", "", false},
        {"ipv6 test oob 2001:db8::10", "", false},
        {"ipv6 test echo 2001:db8::10", "", false},
        {"ipv6 test echo 2001:db8::99", "", false},
        {"ipv6 test shutdown1 2001:db8::10", "", false},
        {"ipv6 test shutdown1 2001:db8::10", "CloseTask", false},
        {"ipv6 test shutdown2 2001:db8::10", "", false},
        {"ipv6 test share 2001:db8::10", "", false},
        {"ipv6 test share 2001:db8::10", "Sender", false},
        {"ipv6 test udp 2001:db8::10", "", false},
        {"ipv6 test udp 2001:db8::10", "Receiver", false},
        {"ipv6 test status 2001:db8::10", "", false},
        {"ipv6 test status 2001:db8::10", "", true},
        {"ipv6 test status fe80::1", "", false},
        {"ipv6 test tftp 2001:db8::10", "", false},
    };
    ConTestTaskCreate = create_unless_refused;
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::string(p.command) + (*p.refused ? std::string(" without ") + p.refused : "") +
                     (p.portTaken ? " on a taken port" : ""));
        refusedTask = p.refused;
        SOCKET taken4 = p.portTaken ? take_port(AF_INET) : INVALID_SOCKET;
        SOCKET taken6 = p.portTaken ? take_port(AF_INET6) : INVALID_SOCKET;
        run(p.command, kPastTimeWait);   // the first run may leave lasting entries (neighbours, routes)
        const Holdings before = holdings();
        for (int i = 0; i < 2; ++i) run(p.command, kPastTimeWait);
        EXPECT_EQ(holdings(), before);
        fdClose(taken4);
        fdClose(taken6);
    }
}

void close_at_once(SOCKET) {}
// Echoes the first 4 KB, then closes.
void echo_part(SOCKET s)
{
    char buf[4096];
    for (int n = 0, r; n < static_cast<int>(sizeof buf) && (r = OSSA_recv(s, buf, sizeof buf - n, 0)) > 0; n += r)
        OSSA_send(s, buf, r, 0);
}
// Reads everything and echoes nothing.
void discard(SOCKET s)
{
    char buf[2048];
    while (OSSA_recv(s, buf, sizeof buf, 0) > 0) {
    }
}

// Echo peers that close at once, close half-way or never answer: the transfers report it, the
// shared socket's wait still ends, and nothing stays behind.
TEST_F(ConTestTest, EchoPeersThatCloseOrGoSilent)
{
    const std::string echo = kBanner + "TESTING IPv6 TCPEcho \n";
    const std::string share = kBanner + "TESTING V6 TCPEcho using Socket Sharing between 2 tasks \n"
                                        "Main task waiting with select() for test to complete\n"
                                        "RX Child task spawned successfully\nTX Child task spawned successfully\n";
    struct PeerCase {
        void (*serve)(SOCKET);
        std::string echo, share;
    };
    const PeerCase cases[] = {
        // A peer that has closed resets what the sharing test's sender still sends: its receiver
        // sees the reset.
        {close_at_once, echo + "TEST FAILED: Connection Dropped ?\n>", share + ">TEST FAILED: RX Child recv failed (54)\n"},
        {echo_part, echo + "TEST FAILED: Connection Dropped ?\n>", share + ">TEST FAILED: RX Child recv failed (54)\n"},
        {discard, echo + "TEST FAILED:Unable to receive data error: (35)\n>", share + "TEST FAILED: RX Child recv failed (35)\n>"},
    };
    run("ipv6 test echo 2001:db8::10", kPastTimeWait);
    for (const PeerCase& c : cases) {
        servers6[0].serve = c.serve;
        const Holdings before = holdings();
        expect_transcripts({{"ipv6 test echo 2001:db8::10", c.echo}, {"ipv6 test share 2001:db8::10", c.share, 8000}});
        TaskSleep(kPastTimeWait);
        EXPECT_EQ(holdings(), before);
    }
}

// Without IPv6 on the interface the tests fail at their first step that needs it, with its
// error line, and leave nothing behind.
TEST_F(ConTestTest, WithoutIPv6TheTestsFailWithTheirLines)
{
    llEnter();
    IPv6InterfaceDeInit(static_cast<int>(testDev.index));
    llExit();
    const std::vector<Case> cases = {
        {"ipv6 test echo 2001:db8::10", kBanner + "TESTING IPv6 TCPEcho \nTEST FAILED: connect Failed with error: 65\n>"},
        {"ipv6 test race 2001:db8::10",
         kBanner + "TESTING IPv6 TCP Listen/Accept Race Condition \nTEST FAILED: Unable to connect, Error: (65)\n>"},
        {"ipv6 test flood 2001:db8::10",
         kBanner + "TESTING V6 TCP Connect (TIMEWAIT state) flood \nfailed socket connect (65)\nTEST FAILED on iteration 0\n>"},
        {"ipv6 test status 2001:db8::10", "TEST FAILED: Connect failed to itself (22)\n>"},
        {"ipv6 test share 2001:db8::10",
         kBanner + "TESTING V6 TCPEcho using Socket Sharing between 2 tasks \nTEST FAILED: Connect failed with (65)\n>"},
    };
    expect_transcripts(cases);   // the first runs may leave lasting entries
    TaskSleep(kPastTimeWait);
    const Holdings before = holdings();
    expect_transcripts(cases);
    TaskSleep(kPastTimeWait);
    EXPECT_EQ(holdings(), before);
}

// Four datagrams to the groups: one to 224.1.2.5, which both sockets joined, counts twice.
TEST_F(ConTestTest, MulticastCountsTheDatagramsOfBothSockets)
{
    ASSERT_TRUE(send_text(console, "test multicast\r"));
    std::string got = read_until(console, crlf(" - Group 224.1.2.6\n-----------------------------------------\n"));
    for (const char* group : {"224.1.2.5", "224.1.2.4", "224.1.2.6"}) {
        const uint32_t g = inet_addr(group);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&g);
        const Bytes mac = {0x01, 0x00, 0x5e, static_cast<uint8_t>(b[1] & 0x7f), b[2], b[3]};
        Ipv4Spec spec;
        spec.dst = g;
        spec.proto = 17;
        receive(ether(mac, kPeerMac, 0x0800, ipv4(spec, udp(5000, 4040, "group", kPeerIp, g))));
        TaskSleep(10);
    }
    got += read_until(console, "\r\n>");
    EXPECT_TRUE(matches(got, crlf("test multicast\n=== Executing Multicast Test on Interface 1 ===\n"
                                  "-----------------------------------------\nSocket Identifier # has joined the following:-\n"
                                  " - Group 224.1.2.4\n - Group 224.1.2.5\n-----------------------------------------\n"
                                  "-----------------------------------------\nSocket Identifier # has joined the following:-\n"
                                  " - Group 224.1.2.5\n - Group 224.1.2.6\n-----------------------------------------\n"
                                  "Socket Identifier # received 5 bytes of multicast data\n"
                                  "Socket Identifier # received 5 bytes of multicast data\n"
                                  "Socket Identifier # received 5 bytes of multicast data\n"
                                  "Socket Identifier # received 5 bytes of multicast data\n"
                                  "Leaving group 224.1.2.6 through IP_DROP_MEMBERSHIP\n== End Multicast Test ==\n\n>")))
        << got;
}

// Without traffic the test ends at its limit and the console answers again.
TEST_F(ConTestTest, MulticastEndsAtItsLimitWithoutTraffic)
{
    const std::string got = run("test multicast");
    EXPECT_TRUE(matches(got, "=== Executing Multicast Test on Interface 1 ===\n"
                             "-----------------------------------------\nSocket Identifier # has joined the following:-\n"
                             " - Group 224.1.2.4\n - Group 224.1.2.5\n-----------------------------------------\n"
                             "-----------------------------------------\nSocket Identifier # has joined the following:-\n"
                             " - Group 224.1.2.5\n - Group 224.1.2.6\n-----------------------------------------\n"
                             "No more multicast data within 20 seconds\n"
                             "Leaving group 224.1.2.6 through IP_DROP_MEMBERSHIP\n== End Multicast Test ==\n\n>"))
        << got;
    EXPECT_TRUE(matches(run("test"), kHelp));
}


// The files of the console's TFTP tests: "f<size>" is that many letters; "missing", "unnamed" and
// "unended" are answered with an ERROR whose message ends with its zero, is empty, or has no zero;
// "longest" with the longest unterminated message a datagram holds, "oversized" with one longer,
// which the client cuts to that.
std::string letters(size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += static_cast<char>('A' + i % 26);
    return out;
}

struct ConsoleFiles {
    tftp_server::FileServer current;
    std::vector<tftp_server::Datagram> operator()(const tftp_server::Received& r)
    {
        using namespace tftp_server;
        if (opcode(r.pkt) == RRQ) {
            const std::string name(reinterpret_cast<const char*>(r.pkt.data()) + 2);
            const auto error = [](uint16_t code, const std::string& text) {
                return std::vector<Datagram>{{kTransferPort, packet(ERR, code, Bytes(text.begin(), text.end()))}};
            };
            if (name == "missing") return error(1, std::string("File not found", 15));
            if (name == "unnamed") return error(2, "");
            if (name == "unended") return error(3, "Disk full");
            if (name == "longest") return error(4, letters(TFTP_DATA_BYTES));
            if (name == "oversized") return error(4, letters(TFTP_DATA_BYTES + 100));
            const std::string text = letters(std::stoul(name.substr(1)));
            current = FileServer{Bytes(text.begin(), text.end())};
        }
        return current(r);
    }
};

// "tftp" and "ipv6 test tftp" fetch a file and show it on a yes; the server's error shows its
// code and the message it sent, and nothing of an earlier file's bytes in the buffer.
TEST_F(ConTestTest, TheTftpCommandsShowTheFileOrTheServersError)
{
    tftp_server::TftpServer server4, server6;
    ASSERT_TRUE(server4.start(ConsoleFiles{}));
    ASSERT_TRUE(server6.start(ConsoleFiles{}, AF_INET6));
    expect_transcripts({
        {"tftp", "\n[TFTP Command]\n\nCalled to retrieve a file from a TFTP server.\n\n"
                 "tftp x.x.x.x myfile  - Retrieve 'myfile' from IP address\n"
                 "tftp hostname myfile - Resolve 'hostname' and retrieve 'myfile'\n\n>"},
        {"tftp 192.168.1.10", "\nIllegal argument. Type 'tftp' for help\n>"},
        {"ipv6 test tftp 2001:db8::zz f", "Error: Invalid IP Address specified.\n>"},
        {"ipv6 test tftp fe80::1 f", "Error: No scope identifier specified!\n>"},
    });
    const std::string retrieved = "\nFile Retrieved: Size is ";
    for (const std::string& at : {std::string("tftp 192.168.1.10 "), std::string("ipv6 test tftp 2001:db8::10 ")}) {
        expect_transcripts({
            {at + "f1300", retrieved + "1300\n\nDisplay (1300 bytes) (y/n)\n" + letters(1300) + "\n>", 0, "xy"},
            {at + "f5000", retrieved + "5000\n\nDisplay (3000 bytes) (y/n)\n\n>", 0, "N"},
            {at + "f3000", retrieved + "3000\n\nDisplay (3000 bytes) (y/n)\n\n>", 0, "n"},
            {at + "unnamed", "\nTFTP Reported Error: -1\nTFTP Server Error: 2 ()\n>"},
            {at + "missing", "\nTFTP Reported Error: -1\nTFTP Server Error: 1 (File not found)\n>"},
            {at + "f3000", retrieved + "3000\n\nDisplay (3000 bytes) (y/n)\n\n>", 0, "n"},
            {at + "unended", "\nTFTP Reported Error: -1\nTFTP Server Error: 3 (Disk full)\n>"},
            {at + "longest", "\nTFTP Reported Error: -1\nTFTP Server Error: 4 (" + letters(TFTP_DATA_BYTES) + ")\n>"},
            {at + "f3000", retrieved + "3000\n\nDisplay (3000 bytes) (y/n)\n\n>", 0, "n"},
            {at + "oversized", "\nTFTP Reported Error: -1\nTFTP Server Error: 4 (" + letters(TFTP_DATA_BYTES) + ")\n>"},
        });
    }
    EXPECT_TRUE(server4.stop());
    EXPECT_TRUE(server6.stop());
}

std::string echo_sizes(int from, int to, const std::string& sending, const std::string& receive)
{
    std::string out;
    for (int n = from; n <= to; n *= 2) out += "Sending " + std::to_string(n) + sending + receive + "passed\n";
    return out;
}

// "echo" against the test servers on the own address: every block of both echo tests comes back
// whole, and the urgent byte is read apart in normal mode and among the data inline.
TEST_F(ConTestTest, TheEchoCommandsCheckTheOwnTestServers)
{
    const std::string oob = "\n== Start OOB Test ==\n\nConnected in ";
    expect_transcripts({
        {"echo", "\n[Echo Command]\n\nRun TCP and UDP packet echo tests. Note that the\n"
                 "'tcpurg' test requires a compatible target\n\n"
                 "echo tcp x.x.x.x    - Run TCP echo test\necho udp x.x.x.x    - Run UDP echo test\n"
                 "echo tcpurg x.x.x.x - Run TCP urgent data test\n\n>"},
        {"echo tcp", "\nCommand error. Type 'echo' for help\n>"},
        {"echo ping 192.168.1.10", "\nCommand error. Type 'echo' for help\n>"},
        {"echo tcp 300.1.1.1", "Invalid address\n\n>"},
        {"echo udp 300.1.1.1", "Invalid address\n>"},
        {"echo tcpurg 300.1.1.1", "Invalid address\n>"},
        {"echo tcp 192.168.1.10", "\n== Start TCP Echo Client Test ==\n" + echo_sizes(48, 12288, " bytes ... ", "receive ... verify ... ") +
                                      "== End TCP Echo Client Test ==\n\n>"},
        {"echo udp 192.168.1.10", "\n== Start UDP Echo Client Test ==\n" +
                                      echo_sizes(8, 1024, " bytes . ", "receive . (192.168.1.10:7) verify . ") +
                                      "== End UDP Echo Client Test ==\n\n>"},
        {"echo tcpurg 192.168.1.10",
         oob + "NORMAL mode\nReceived 10 normal bytes ( 0 1 2 3 4 5 6 7 8 9 )\nReceived 1 OOB byte(s) (99)\n"
               "Received 10 normal bytes ( 0 1 2 3 4 5 6 7 8 9 )\n\n== End OOB Test ==\n\n" +
             oob + "INLINE mode\nReceived 10 normal bytes ( 0 1 2 3 4 5 6 7 8 9 )\n"
                   "Received 11 normal bytes ( 99 0 1 2 3 4 5 6 7 8 9 )\n\n== End OOB Test ==\n\n>"},
    });
}

// The most of its stack the running console task has used: from its top down to the lowest
// byte that no longer holds the kernel's fill. 0 when no console runs.
size_t console_stack_used()
{
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t)) {
        if (t->mode == zel_korvo_knl_Task_Mode_TERMINATED || t->priority != _oscfg.TaskPriNorm ||
            t->stackSize != KORVO_STACK_BYTES(CON_TASK_STACK))
            continue;
        const auto* bytes = static_cast<const uint8_t*>(t->stack);
        size_t untouched = 0;
        while (untouched < t->stackSize && bytes[untouched] == zel_korvo_family_arm_TaskSupport_stackFill) ++untouched;
        return t->stackSize - untouched;
    }
    return 0;
}

// Every command family with its deepest paths in one session, then the console task's stack:
// what it used is recorded with the test's result (the figure for its size), and it kept its
// fill at the low end (no overflow).
TEST_F(ConTestTest, TheConsoleTaskStackHoldsEveryCommand)
{
    tftp_server::TftpServer server;
    ASSERT_TRUE(server.start(ConsoleFiles{}));
    for (const char* command :
         {"help", "route", "route print", "lli print", "ipaddr", "vlan", "acct print", "stat ip", "stat tcp", "socket tcp",
          "mem", "nslookup 192.168.1.10", "nslookup nowhere.vornet.test", "v6nslookup 2001:db8::10",
          "ping 192.168.1.10", "ping6 2001:db8::10", "echo udp 192.168.1.10", "echo tcp 192.168.1.10",
          "echo tcpurg 192.168.1.10", "tftp 192.168.1.10 missing", "ipv6", "ipv6 route", "ipv6 stat tcp",
          "test config", "test status", "test close1", "test shutdown2", "test race", "test reuse",
          "test connect2 192.168.1.10", "ipv6 test zctest", "ipv6 test status 2001:db8::10",
          "ipv6 test oob 2001:db8::10", "ipv6 test race 2001:db8::10", "ipv6 test share 2001:db8::10"}) {
        SCOPED_TRACE(command);
        run(command, kChildrenMs);
    }
    const size_t used = console_stack_used();
    RecordProperty("console_stack_used_bytes", std::to_string(used));
    RecordProperty("console_stack_bytes", std::to_string(KORVO_STACK_BYTES(CON_TASK_STACK)));
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, static_cast<size_t>(KORVO_STACK_BYTES(CON_TASK_STACK)));
    EXPECT_TRUE(server.stop());
}

bool task_exists(void* handle)
{
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t))
        if (static_cast<void*>(t) == handle) return true;
    return false;
}

// The background counter counts only where the processor would wait: the idle task still runs
// (it deletes a task that ended), the console answers, and a later "counter", even one typed
// ahead before the counter first ran, starts no second task. The counter, once started, counts
// for the rest of the binary.
TEST_F(ConTestTest, TheBackgroundCounterLeavesTheProcessorItsIdleTime)
{
    constexpr uint32_t kIdleMs = 20;
    constexpr int kCounterPriority = 1;
    const int others = live_tasks_at(kCounterPriority);
    // Typed ahead: the second line is read before the new task has first run.
    ASSERT_TRUE(send_text(console, "test counter\rtest counter\r"));
    EXPECT_EQ(read_until(console, "\r\n>"), crlf("test counter\n[Launching Background Task]\nCounter = 0\n>"));
    EXPECT_EQ(read_until(console, "\r\n>"), crlf("test counter\nCounter = 0\n>"));
    void* brief = TaskCreate([](uintptr_t, uintptr_t) {}, "brief", static_cast<int>(kSessionPriority), 4096, 0, 0, 0);
    ASSERT_NE(brief, nullptr);
    TaskSleep(kIdleMs);
    EXPECT_FALSE(task_exists(brief)) << "the idle task never ran to delete the ended task";
    const std::string got = run("test counter");
    EXPECT_TRUE(matches(got, "Counter = #\n>")) << got;
    EXPECT_NE(got, "Counter = 0\n>");
    EXPECT_EQ(live_tasks_at(kCounterPriority), others + 1);
}

}  // namespace
