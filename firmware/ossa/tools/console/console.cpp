// The console session (console.h): opening and the console slot, the task's banner, login and
// command loop, the word splitter and the command table, the built-in commands, and the
// console's output and input.
#include "ossa/tools/console/console.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/conacct.h"
#include "ossa/tools/console/conecho.h"
#include "ossa/tools/console/conipv6.h"
#include "ossa/tools/console/connslook.h"
#include "ossa/tools/console/conping.h"
#include "ossa/tools/console/conroute.h"
#include "ossa/tools/console/constat.h"
#include "ossa/tools/console/contest.h"
#include "ossa/tools/console/contftp.h"

extern "C" {
CONSTATS con_stats;
}

namespace {

// The slot while ConsoleOpen starts the task: taken, but no handle yet.
void* const kClaimed = reinterpret_cast<void*>(1);
constexpr int kLoginTries = 3;
constexpr uint8_t kCR = 13, kLF = 10, kBS = 8, kESC = 27, kNUL = 0;
constexpr int kDiscardNul = 1;   // the discard state after a NUL: any value but 0 and ESC

SOCKET scon = INVALID_SOCKET;   // guarded by hOutLock
void* hOutLock;                 // made by the first ConsoleOpen, never freed
void* hConsole;                 // guarded by the kernel lock
char Password[CON_PASSWORD_BYTES];
uint8_t InBuf[CON_INPUT_BYTES];
int InCnt;
int InIdx;
uint32_t FailedLogins;   // in a row, across sessions; a login clears it
sockaddr_in6 ClientAddr;   // the peer of the running console, copied for its banner
// While the login runs, the stack clock's millisecond by which it must end: the input ends then.
bool LoginTimed;
uint32_t LoginDeadline;

void send_all(SOCKET s, const char* p, int n)
{
    while (n > 0) {
        const int piece = n < CON_PRINT_BYTES - 1 ? n : CON_PRINT_BYTES - 1;
        if (OSSA_send(s, const_cast<char*>(p), piece, 0) < 0) return;
        p += piece;
        n -= piece;
    }
}

// Compares every byte of the two 32-byte fields, so the time taken does not show where a guess
// went wrong. An empty password matches nothing.
bool password_matches(const char* typed)
{
    char a[CON_PASSWORD_BYTES] = {};
    for (int i = 0; i < CON_PASSWORD_BYTES - 1 && typed[i]; ++i) a[i] = typed[i];
    uint8_t diff = Password[0] == '\0';
    for (int i = 0; i < CON_PASSWORD_BYTES; ++i) diff |= static_cast<uint8_t>(a[i] ^ Password[i]);
    std::memset(a, 0, sizeof a);
    return diff == 0;
}

// Whether the character at index i of a command line is part of a new password: the line so
// far begins with the word "pswd" and a space.
bool masked(const char* line, int i)
{
    static constexpr char kWord[] = "pswd ";
    constexpr int kLen = sizeof kWord - 1;
    if (i < kLen) return false;
    for (int k = 0; k < kLen; ++k)
        if ((line[k] | 0x20) != kWord[k]) return false;
    return true;
}

// Splits line into at most CON_MAX_WORDS words at single spaces; the number of words.
int split_words(char* line, char* tok[])
{
    int n = 1;
    tok[0] = line;
    for (char* p = line; *p; ++p) {
        if (*p != ' ') continue;
        *p = '\0';
        if (n == CON_MAX_WORDS) break;   // the rest of the line is dropped
        tok[n++] = p + 1;
    }
    return n;
}

void con_help(int, char*[])
{
    static const char* const kLines[] = {
        "\nOSSA Telnet Console\n",
        "\n[Help Command]\n\nThe basic commands are:\n",
        "  acct     - Manage PPP user accounts\n",
        "  bye      - Logoff the console\n",
        "  echo     - Perform echo test\n",
        "  help     - Displays this message\n",
        "  mem      - Display memory status\n",
        "  nslookup - Lookup hostname or IP address\n",
        "  pswd     - Change console password\n",
        "  ping     - Test echo request\n",
        "  quit     - Logoff the console\n",
        "  reboot   - Reboot system (terminates session)\n",
        "  route    - Maintain route table\n",
        "  shutdown - Shutdown stack (terminates session)\n",
        "  socket   - Print socket table\n",
        "  stat     - Print internal stack statistics\n",
        "  tftp     - Test TFTP file transfer\n",
        "  lli      - Test Static LLI (ARP) Configuration\n",
        "  vlan     - Add/Delete VLAN devices\n",
        "  ipaddr   - Configuration of IPAddress\n",
        "  ipv6     - IPv6 Configuration.\n",
        "  ping6    - Test echo request over IPv6\n",
        "  v6nslookup - Lookup hostname or IPv6 address\n",
        "\nSome commands have additional help information. For example\n",
        "entering 'route' gives more information on the route command.\n\n",
    };
    for (const char* line : kLines) ConPrintf("%s", line);
}

void con_reboot(int, char*[]) { NC_NetStop(1); }
void con_shutdown(int, char*[]) { NC_NetStop(0); }
void con_mem(int, char*[]) { _mmCheck(0, ConPrintf); }

void con_pswd(int ntok, char* tok[])
{
    if (ntok == 0 || ConsoleSetPassword(tok[0]) != 0) {
        ConPrintf("Usage: pswd newpassword\n\n");
        return;
    }
    ConPrintf("Console password changed; it is asked at the next login\n\n");
}

// "bye" and "quit" end the session in the command loop; they have no handler.
const CON_COMMAND kCommands[] = {
    {"help", con_help},   {"bye", nullptr},   {"quit", nullptr}, {"reboot", con_reboot},
    {"shutdown", con_shutdown}, {"mem", con_mem}, {"pswd", con_pswd},
    {"route", ConCmdRoute},
    {"lli", ConCmdLLI},
    {"ipaddr", ConCmdIPAddr},
    {"vlan", ConCmdVLAN},
    {"acct", ConCmdAcct},
    {"stat", ConCmdStat},
    {"socket", ConCmdSocket},
    {"ipv6", ConCmdIPv6},
    {"nslookup", ConCmdLookup},
    {"v6nslookup", ConCmdLookupIPv6},
    {"test", ConCmdTest},
    {"tftp", ConCmdTFTP},
    {"ping", ConCmdPing},
    {"ping6", ConCmdPing6},
    {"echo", ConCmdEcho},
};

// Runs one line's command: false when it ends the session.
bool dispatch(int nwords, char* tok[])
{
    if (tok[0][0] == '?') {
        con_help(nwords - 1, tok + 1);
        return true;
    }
    for (const CON_COMMAND& c : kCommands) {
        if (stricmp(tok[0], c.name) != 0) continue;
        if (!c.handler) return false;
        c.handler(nwords - 1, tok + 1);
        return true;
    }
    ConPrintf("Invalid command - Enter '?' or 'help' for a list of commands.\n");
    return true;
}

void print_peer(const sockaddr_in6* peer)
{
    ConPrintf("Welcome connection : ");
    if (peer->sin6_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
        ConPrintIPN(in->sin_addr.s_addr);
        ConPrintf(":%d\n", HNC16(in->sin_port));
    } else {
        char text[IPV6_ADDR_TEXT_LEN];
        IPv6IPAddressToString(peer->sin6_addr.s6_addr, text);
        ConPrintf("%s:%d\n", text, HNC16(peer->sin6_port));
    }
}

// Milliseconds the login has left (at most a day, so the sign shows a passed deadline).
int32_t login_ms_left() { return static_cast<int32_t>(LoginDeadline - llTimerGetMs()); }

// The pause ends at the login time-out at the latest.
void pause_after_failed_login()
{
    if (FailedLogins < CON_LOGIN_PAUSE_MAX_MS / CON_LOGIN_PAUSE_STEP_MS) ++FailedLogins;
    const uint32_t left = static_cast<uint32_t>(std::max<int32_t>(login_ms_left(), 0));
    TaskSleep(std::min(FailedLogins * CON_LOGIN_PAUSE_STEP_MS, left));
}

// The login: true once the password was given, false after the last failure or at the end of
// input, which comes at the latest CON_LOGIN_SECONDS after the first prompt.
bool login_tries(bool* inputEnded)
{
    char typed[CON_PASSWORD_BYTES];
    for (int i = 0; i < kLoginTries; ++i) {
        if (login_ms_left() <= 0) {
            *inputEnded = true;
            return false;
        }
        ConPrintf("\nPassword: ");
        int n = ConGetString(typed, sizeof typed, 2);
        // A line that fills the field is read on to its CR, so its rest is neither the next
        // try nor a command; a longer line is no password.
        bool longer = false;
        for (int more = n; more == CON_PASSWORD_BYTES - 1;) {
            char rest[CON_PASSWORD_BYTES];
            more = ConGetString(rest, sizeof rest, 2);
            std::memset(rest, 0, sizeof rest);
            if (more < 0) n = CON_EOF;
            else if (more > 0) longer = true;
        }
        const bool ok = n >= 0 && !longer && password_matches(typed);
        std::memset(typed, 0, sizeof typed);
        if (n < 0) {
            *inputEnded = true;
            return false;
        }
        if (ok) {
            FailedLogins = 0;
            return true;
        }
        ++con_stats.LoginFailures;
        pause_after_failed_login();
        ConPrintf("\nInvalid login\n");
    }
    return false;
}

bool login(bool* inputEnded)
{
    LoginDeadline = llTimerGetMs() + CON_LOGIN_SECONDS * 1000u;
    LoginTimed = true;
    const bool in = login_tries(inputEnded);
    LoginTimed = false;
    return in;
}

}  // namespace

extern "C" {

int ConsoleSetPassword(const char* password)
{
    const size_t n = std::strlen(password);
    if (n == 0 || n >= sizeof Password) return -1;
    std::memset(Password, 0, sizeof Password);
    std::memcpy(Password, password, n);
    return 0;
}

SOCKET ConsoleOpen(sockaddr* pClient)
{
    SOCKET s1 = INVALID_SOCKET, s2 = INVALID_SOCKET;
    if (OSSA_pipe(&s1, &s2) != 0) return INVALID_SOCKET;
    llEnter();
    const bool busy = hConsole != nullptr;
    if (!busy) hConsole = kClaimed;
    llExit();
    if (busy) {
        send_all(s2, "\nConsole is busy\n\n", 18);
        fdClose(s2);
        return s1;
    }
    if (!hOutLock) hOutLock = SemCreateBinary(1);
    std::memset(&ClientAddr, 0, sizeof ClientAddr);
    std::memcpy(&ClientAddr, pClient, pClient->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof ClientAddr);
    InCnt = InIdx = 0;
    void* h = hOutLock ? TaskCreate(console, "Console", _oscfg.TaskPriNorm, CON_TASK_STACK, reinterpret_cast<uintptr_t>(s2),
                                    reinterpret_cast<uintptr_t>(&ClientAddr), 0)
                       : nullptr;
    llEnter();
    if (!h) hConsole = nullptr;
    else if (hConsole == kClaimed) hConsole = h;   // unless the console has already ended
    llExit();
    if (!h) {
        send_all(s2, "\nCould not spawn console\n\n", 26);
        fdClose(s2);
    }
    return s1;
}

void ConsoleClose(void)
{
    llEnter();
    void* h = hConsole;
    hConsole = nullptr;
    llExit();
    if (h) fdCloseSession(TaskSelf());
}

void console(uintptr_t sCon, uintptr_t pClient)
{
    fdOpenSession(TaskSelf());
    SemPend(hOutLock, OSSA_WAIT_FOREVER);
    scon = reinterpret_cast<SOCKET>(sCon);
    SemPost(hOutLock);

    ConPrintf("\nOSSA Telnet Console\n");
    print_peer(reinterpret_cast<const sockaddr_in6*>(pClient));
    bool inputEnded = false;
    if (login(&inputEnded)) {
        ConPrintf("\n\nWelcome to the console program.\n");
        ConPrintf("Enter '?' or 'help' for a list of commands.\n\n");
        char line[CON_LINE_BYTES];
        char* tok[CON_MAX_WORDS];
        for (;;) {
            ConPrintf(">");
            const int n = ConGetString(line, sizeof line, CON_ECHO_COMMAND);
            if (n < 0) {
                inputEnded = true;
                break;
            }
            ConPrintf("\n");
            if (n == 0) continue;
            if (!dispatch(split_words(line, tok), tok)) break;
        }
    }
    if (!inputEnded) ConPrintf("\nGoodbye\n");

    // The output descriptor goes first, so no task writes into a closed pipe end; the pipe end
    // is closed while the task still has its descriptor session.
    SemPend(hOutLock, OSSA_WAIT_FOREVER);
    scon = INVALID_SOCKET;
    SemPost(hOutLock);
    fdClose(reinterpret_cast<SOCKET>(sCon));
    ConsoleClose();
}

int ConPrintf(const char* format, ...)
{
    char buf[CON_PRINT_BYTES];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n <= 0 || !hOutLock) {
        if (n > 0) ++con_stats.OutputDropped;
        va_end(again);
        return n < 0 ? 0 : n;
    }
    // A longer text is formatted whole into a block of its own and sent in pieces.
    char* text = buf;
    int len = n;
    if (n >= CON_PRINT_BYTES) {
        text = static_cast<char*>(mmBulkAlloc(n + 1));
        if (text) std::vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
        else text = buf, len = CON_PRINT_BYTES - 1;   // cut when there is no room
    }
    va_end(again);
    SemPend(hOutLock, OSSA_WAIT_FOREVER);
    if (scon != INVALID_SOCKET) send_all(scon, text, len);
    else ++con_stats.OutputDropped;
    SemPost(hOutLock);
    if (text != buf) mmBulkFree(text);
    return n;
}

void ConPrintIPN(uint32_t IPAddr)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&IPAddr);
    ConPrintf("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

int ConGetCh(void)
{
    for (;;) {
        while (InCnt) {
            const uint8_t c = InBuf[InIdx++];
            --InCnt;
            if (c != kLF) return c;
        }
        OSSA_fd_set rd = {1, {scon}};
        timeval tv = {CON_IDLE_SECONDS, 0};
        if (LoginTimed) {
            const int32_t left = login_ms_left();
            if (left <= 0) return CON_EOF;
            if (left < CON_IDLE_SECONDS * 1000) tv = {left / 1000, (left % 1000) * 1000};
        }
        if (scon == INVALID_SOCKET || fdSelect(0, &rd, nullptr, nullptr, &tv) <= 0) return CON_EOF;
        const int r = OSSA_recv(scon, InBuf, sizeof InBuf, 0);
        if (r > 0) {
            InCnt = r;
            InIdx = 0;
        } else if (r == 0 || fdError() != OSSA_EWOULDBLOCK) {
            return CON_EOF;
        }
    }
}

int ConGetString(char* buf, int max, int echo)
{
    if (max < 2) {
        if (max == 1) buf[0] = '\0';
        return 0;
    }
    int n = 0, discard = 0;
    while (n < max - 1) {
        const int c = ConGetCh();
        if (c == CON_EOF) {
            buf[n] = '\0';
            return CON_EOF;
        }
        if (discard) {
            discard = (discard == kESC && c == 'O') ? kDiscardNul : 0;
            continue;
        }
        if (c == kCR) break;
        if (c == kBS) {
            if (n > 0) {
                --n;
                ConPrintf("%c %c", kBS, kBS);
            }
        } else if (c == kESC || c == kNUL) {
            discard = c == kESC ? kESC : kDiscardNul;
        } else {
            buf[n++] = static_cast<char>(c);
            char echo_char = static_cast<char>(c);
            if (echo == CON_ECHO_COMMAND && masked(buf, n - 1)) echo_char = '*';
            if (echo == 1 || echo == CON_ECHO_COMMAND) ConPrintf("%c", echo_char);
            else if (echo == 2) ConPrintf("*");
        }
    }
    buf[n] = '\0';
    return n;
}

}  // extern "C"
