// Fuzz target: the network side of a telnet connection as the server parses it
// (telnetClientProcess in a session of the server daemon) on a running stack, from a client on
// the stack's own address (the loop-back path): commands, option negotiation, sub-negotiations,
// CR LF and CR NUL line ends, doubled IAC bytes. The terminal is a pipe whose other end the
// target holds: at the connection's start it writes a text with an IAC byte, a lone CR and
// line ends (the server's path towards the network), then only reads.
//
// Input: the bytes the client sends, after which it closes its sending half and reads both
// the client's and the terminal's side until each ends. Checked: the session ends with its
// connection, closes the terminal and gives back its task and its instance (a bulk block).
// Between inputs: nothing carries over.
#include "ossa/nettools/telnet/telnet.h"
#include <sys/time.h>

#include "ossa/os/osif.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

constexpr uint16_t kPort = 2323;
constexpr int32_t kClientSeconds = 30;
constexpr int kSelectSeconds = 30;
constexpr char kTermText[] = "login\r\n\xff\xfftext\rmore\n";

SOCKET terminal = INVALID_SOCKET;   // the target's end of the connection's pipe

SOCKET openTerminal(sockaddr*)
{
    SOCKET ours = INVALID_SOCKET, theirs = INVALID_SOCKET;
    if (OSSA_pipe(&ours, &theirs) != 0)
        return INVALID_SOCKET;
    terminal = ours;
    OSSA_send(ours, const_cast<char*>(kTermText), sizeof kTermText - 1, 0);
    return theirs;
}

// Reads s once; false when it has ended.
bool readSome(SOCKET s)
{
    static uint8_t buf[1024];
    return OSSA_recv(s, buf, sizeof buf, 0) > 0;
}

}  // namespace

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    static NTPARAM_TELNET params{1, kPort, openTerminal};
    static void* service = nullptr;
    startStackOnce(nullptr);
    if (service == nullptr) {
        NTARGS args{};
        args.CallMode = 2;   // every local address
        if ((service = TelnetOpen(&args, &params)) == nullptr)
            fail("the telnet service cannot be registered");
        TaskSleep(1);   // the daemon's pass makes the listener
    }
    terminal = INVALID_SOCKET;
    const Holdings before = holdings();
    SOCKET s = connectToStack(AF_INET, kPort, kClientSeconds);
    if (s == INVALID_SOCKET)
        fail("the telnet service takes no connection");
    if (!bytes.empty())
        OSSA_send(s, const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    OSSA_shutdown(s, SHUT_WR);
    bool netOpen = true, termOpen = true;
    while (netOpen || termOpen) {
        if (termOpen && terminal == INVALID_SOCKET) {
            TaskSleep(1);   // the session has not called back yet
            if (!netOpen)
                fail("the connection ended before the terminal was asked for");
        }
        OSSA_fd_set rd = {0, {}};
        if (netOpen)
            rd.fd[rd.count++] = s;
        if (termOpen && terminal != INVALID_SOCKET)
            rd.fd[rd.count++] = terminal;
        if (rd.count == 0)
            continue;
        timeval tv = {kSelectSeconds, 0};
        if (fdSelect(0, &rd, nullptr, nullptr, &tv) <= 0)
            fail("the session neither ended nor spoke");
        if (netOpen && fdsetTestEntry(&rd, s))
            netOpen = readSome(s);
        if (termOpen && terminal != INVALID_SOCKET && fdsetTestEntry(&rd, terminal))
            termOpen = readSome(terminal);
    }
    fdClose(terminal);
    fdClose(s);
    awaitSessions(service);
    letIdleRun();
    expectGivenBack(before, GivenBack::BulkAndTasks);   // the connection waits out its close
}
