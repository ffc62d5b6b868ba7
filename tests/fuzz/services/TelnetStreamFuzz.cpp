// Fuzz target: the network side of a telnet connection as the server parses it
// (telnetClientProcess in a session of the server daemon) on a running stack, from a client on
// the stack's own address (the loop-back path): commands, option negotiation, sub-negotiations,
// CR LF and CR NUL line ends, doubled IAC bytes. The terminal is a pipe whose other end the
// target holds: at the connection's start it writes a text with an IAC byte, a lone CR and
// line ends (the server's path towards the network), then only reads.
//
// Input: the bytes the client sends, after which it closes its sending half and reads both
// the client's and the terminal's side until each ends. Checked against a model of the
// protocol: every command the client sent gets its answer (the option replies in order, one
// "YES" for each AYT) and the terminal gets exactly the client's data; the session ends with
// its connection, closes the terminal, gives back its task and its instance (a bulk block), and
// leaves no connection on the server's port (the client's own closed connections may wait out
// their close). Between inputs: nothing carries over.
#include "ossa/nettools/telnet/telnet.h"
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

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

// Reads s once into `got`; false when it has ended.
bool readSome(SOCKET s, std::vector<uint8_t>& got)
{
    static uint8_t buf[1024];
    const int n = OSSA_recv(s, buf, sizeof buf, 0);
    if (n > 0)
        got.insert(got.end(), buf, buf + n);
    return n > 0;
}

using Command = std::array<uint8_t, 3>;   // IAC, the command, the option

// What the server owes the client's stream: the option commands it sends, in order (its own
// offers first), the "YES" answers to AYT, and the bytes the terminal gets. The parser's states
// and answers, from the client's side.
struct Owed {
    std::vector<Command> commands{{TELCMD_IAC, TELCMD_WILL, TELOPT_ECHO}, {TELCMD_IAC, TELCMD_WILL, TELOPT_SGA}};
    int yes = 0;
    std::vector<uint8_t> terminal;
};

Owed owedFor(std::span<const uint8_t> in)
{
    constexpr uint8_t kCR = 13, kNUL = 0;
    enum { Data, Iac, Cr, Sub, Option } state = Data;
    uint8_t verb = 0;
    bool local[256] = {}, remote[256] = {};
    local[TELOPT_ECHO] = local[TELOPT_SGA] = true;
    Owed o;
    const auto answer = [&o](uint8_t cmd, uint8_t opt) { o.commands.push_back({TELCMD_IAC, cmd, opt}); };
    for (size_t i = 0; i < in.size(); ++i) {
        const uint8_t c = in[i];
        switch (state) {
        case Cr:
            state = Data;
            if (c == kNUL)
                break;
            [[fallthrough]];   // read again as data
        case Data:
            if (c == TELCMD_IAC) {
                state = Iac;
            } else {
                o.terminal.push_back(c);
                state = c == kCR && !remote[TELOPT_BINARY] ? Cr : Data;
            }
            break;
        case Iac:
            state = Data;
            if (c == TELCMD_AYT) {
                ++o.yes;
            } else if (c == TELCMD_SB) {
                state = Sub;
            } else if (c >= TELCMD_WILL && c <= TELCMD_DONT) {
                verb = c;
                state = Option;
            } else if (c == TELCMD_IAC) {
                o.terminal.push_back(c);
            }
            break;
        case Sub:
            state = c == TELCMD_IAC ? Iac : Sub;
            break;
        case Option:
            state = Data;
            if (verb == TELCMD_WILL) {
                if (c != TELOPT_BINARY && c != TELOPT_SGA && c != TELOPT_TM)
                    answer(TELCMD_DONT, c);
                else if (c != TELOPT_TM && !remote[c])
                    answer(TELCMD_DO, c), remote[c] = true;
            } else if (verb == TELCMD_WONT) {
                if (remote[c])
                    answer(TELCMD_DONT, c), remote[c] = false;
            } else if (verb == TELCMD_DO) {
                if ((c == TELOPT_BINARY || c == TELOPT_ECHO || c == TELOPT_SGA || c == TELOPT_TM) && !local[c])
                    answer(TELCMD_WILL, c), local[c] = c != TELOPT_TM;
            } else if (local[c]) {
                answer(TELCMD_WONT, c), local[c] = false;
            }
            break;
        }
    }
    return o;
}

// The option commands in what the server sent, and the "YES"s among its data (the terminal's
// text holds none). A doubled IAC is a data byte.
void expectAnswers(const std::vector<uint8_t>& sent, const Owed& owed)
{
    static constexpr uint8_t kYes[] = {'Y', 'E', 'S'};
    std::vector<Command> commands;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] != TELCMD_IAC) {
            data.push_back(sent[i]);
        } else if (i + 1 < sent.size() && sent[i + 1] == TELCMD_IAC) {
            data.push_back(sent[++i]);
        } else {
            if (i + 2 >= sent.size())
                vornet_fuzz::fail("the server sent a cut command");
            commands.push_back({sent[i], sent[i + 1], sent[i + 2]});
            i += 2;
        }
    }
    if (commands != owed.commands)
        vornet_fuzz::fail("the option commands are not the answers owed");
    int yes = 0;
    for (auto at = data.begin(); (at = std::search(at, data.end(), std::begin(kYes), std::end(kYes))) != data.end();
         at += sizeof kYes)
        ++yes;
    if (yes != owed.yes)
        vornet_fuzz::fail("an AYT got no answer, or one not asked for");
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
    std::vector<uint8_t> fromServer, toTerminal;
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
            netOpen = readSome(s, fromServer);
        if (termOpen && terminal != INVALID_SOCKET && fdsetTestEntry(&rd, terminal))
            termOpen = readSome(terminal, toTerminal);
    }
    fdClose(terminal);
    fdClose(s);
    awaitSessions(service);
    letIdleRun();
    const Owed owed = owedFor(bytes);
    expectAnswers(fromServer, owed);
    if (toTerminal != owed.terminal)
        fail("the terminal did not get exactly the client's data");
    expectNoConnectionLeft(kPort);
    expectGivenBack(before, GivenBack::BulkAndTasks);   // the client's connection waits out its close
}
