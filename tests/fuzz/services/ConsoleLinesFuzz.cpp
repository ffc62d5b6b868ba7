// Fuzz target: command lines into a logged-in console (console.cpp) on a running stack, through
// its real command table: route, lli, ipaddr, vlan, acct, stat, socket, ipv6, nslookup,
// v6nslookup, tftp, ping, ping6, echo, mem, pswd, help, bye and the line editor. The console
// runs in its own task on a pipe, as the telnet server would hand it over (ConsoleOpen with a
// peer's address); one typist task per input types the password and a CR, then the input and a
// few CRs and "bye" one line at a time (as the console's line editor cuts them), each once the
// console has answered the one before, while the runner reads everything the console prints.
//
// The network commands find no peer on the device (its frames go nowhere) and wait out their
// own time-outs in virtual time; an input is read for 600 virtual seconds at most, after which
// its pipe is closed and the console runs its command to its end. Stopping the stack ("reboot",
// "shutdown") is counted here instead (NC_NetStop is wrapped), so that later inputs still have
// one. What the commands change (routes, ARP entries, addresses, VLANs, accounts) carries over
// between inputs, as on a device; the console password is set again for each. "test counter"
// starts its background counter once, which then counts in the idle loop for the rest of the run.
//
// Built with CONSOLE_FUZZ_CONFIGURED=1 (fuzz_console_selftests): the stack's IPv4 address comes
// from an interface-address entry of its configuration, as on the firmware, so the self-tests of
// "test" that look the own address up there ("race", "shutdown", "close1", "close2",
// "shutdown1", "shutdown2", "status", "reuse", "conflood") run instead of stopping at "Device not
// configured", and "test multicast" joins its groups on that interface.
//
// Checked: every complete line gets its answer within 900 virtual seconds: the prompt for the
// next, or for "bye" and "quit" the end of the session, in which the console closes its end of the
// pipe; what the session and its commands took in tasks and bulk blocks comes back (the counter
// of "test counter" stays, once started; blocks of the stack's tables may stay with what the
// commands changed); every console ends (its slot is free again before the next input), within
// 900 virtual seconds of its pipe's closing.
//
// Built a second time with CONSOLE_FUZZ_PEER=1 (fuzz_console_replies): a peer on the device
// (192.168.1.20, 2001:db8::20 and fe80::20) answers the ping, ping6 and echo udp commands as the
// input says. It answers ARP questions and neighbour solicitations for its addresses soundly;
// each echo request (ICMP, ICMPv6) and each UDP datagram to its port 7 takes the input's next
// reply record. Input: a byte choosing the command typed (kCommands), then reply records: a
// control byte, a 2-byte big-endian length (modulo kMaxReply + 1) and the bytes. Control: bit 0
// the fix-up, bit 1 no answer, bit 2 the reply sent twice, bit 3 the identifier and sequence
// number kept as given, bits 7..4 a delay of that many 100 ms first. The bytes: for ICMP an
// options byte (bits 5..2: the IPv4 header's options, that many 4-byte words, at most 10) and
// the options, then the ICMP message; for ICMPv6 the message; for UDP the payload. The fix-up
// copies the request's identifier and sequence number into the message (unless bit 3 says
// otherwise) and fills in its checksum; for UDP the reply is the request's payload with the
// bytes written over its start. Once the records are used up, requests go unanswered. "echo tcp"
// and "echo tcpurg" to the stack's own address meet a TCP peer of the target's instead, which
// takes the same records (serveTcp).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include <sys/time.h>

#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/tools/console/conecho.h"
#include "ossa/tools/console/console.h"
#include "ossa/tools/console/contest.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

constexpr char kPassword[] = "Sesame-7";
constexpr char kLogin[] = "Sesame-7\r";
// After the input: out of an ESC sequence and any partial line, then the end of the session.
constexpr char kBye[] = "\r\r\r\rbye\r";
constexpr char kBusy[] = "Console is busy";
constexpr char kPrompt = '>';
constexpr int kStatusToRead = 1, kStatusRoomAtPeer = 2;   // fdStatus requests of a pipe end
constexpr int kTypistPriority = 3;
constexpr uint32_t kTypistTicks = 10000;   // for the typist to finish its line, or to end
constexpr uint32_t kReadSeconds = 600;   // lines are typed until then
constexpr uint32_t kLineSeconds = 900;   // for each line's answer: past the console's idle limit
constexpr uint32_t kRetryTicks = 1000;
constexpr int kRetries = 900;

// One line as the console's line editor reads it: the bytes typed up to its end (a CR, or the
// character that fills the line buffer), and whether its command ends the session.
struct Line {
    std::span<const uint8_t> bytes;
    bool endsSession;
};

// Whether a line's command word (up to its first blank) is "bye" or "quit", in any case.
bool endsSession(const char* stored, size_t n)
{
    const std::string_view word(stored, std::find(stored, stored + n, ' ') - stored);
    const auto is = [word](std::string_view name) {
        return word.size() == name.size() &&
               std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) { return std::tolower(a) == b; });
    };
    return is("bye") || is("quit");
}

// The typed bytes cut into the lines the console reads, as its editor takes them: LF is never
// seen, ESC drops itself and the next byte (and one more after ESC O), NUL itself and the next,
// BS takes back a character, CR ends the line, and a line ends by itself once it fills the
// buffer. Bytes after the last line end form no line.
std::vector<Line> linesOf(std::span<const uint8_t> typed)
{
    constexpr uint8_t kCR = 13, kLF = 10, kBS = 8, kESC = 27, kNUL = 0, kAfterEscO = 1;
    std::vector<Line> lines;
    char stored[CON_LINE_BYTES];
    size_t n = 0, start = 0;
    uint8_t discard = 0;
    for (size_t i = 0; i < typed.size(); ++i) {
        const uint8_t c = typed[i];
        if (c == kLF)
            continue;
        bool ended = false;
        if (discard) {
            discard = discard == kESC && c == 'O' ? kAfterEscO : 0;
        } else if (c == kCR) {
            ended = true;
        } else if (c == kBS) {
            n -= n > 0;
        } else if (c == kESC || c == kNUL) {
            discard = c == kESC ? kESC : kAfterEscO;
        } else {
            stored[n++] = static_cast<char>(c);
            ended = n == CON_LINE_BYTES - 1;
        }
        if (ended) {
            lines.push_back({typed.subspan(start, i + 1 - start), n > 0 && endsSession(stored, n)});
            start = i + 1;
            n = 0;
        }
    }
    return lines;
}

// The typist task of an input types the login and then one line at a time, each as the runner
// hands it over once the console has answered the one before, so that every line's answer can be
// told apart; it ends when told there are no more. It runs above the runner, so the runner reads
// the console's output while the typist waits for room in the pipe. One task serves the whole
// input: a task per line would leave the idle task more ended tasks to delete than its passes
// between inputs reach (one each), and their stacks would fill the kernel heap over many inputs.
struct Typing {
    SOCKET s;
    std::span<const uint8_t> bytes;   // the line to type at the next `go`
    bool stop;                        // at the next `go`: no more lines, the typist ends
    void* go;                         // posted by the runner for each line and to stop
    void* done;                       // posted by the typist after each line and as it ends
};

void type(uintptr_t arg, uintptr_t)
{
    const auto& t = *reinterpret_cast<const Typing*>(arg);
    for (;;) {
        SemPend(t.go, OSSA_WAIT_FOREVER);
        if (t.stop)
            break;
        if (!t.bytes.empty())
            OSSA_send(t.s, const_cast<uint8_t*>(t.bytes.data()), static_cast<int>(t.bytes.size()), 0);
        SemPost(t.done);
    }
    SemPost(t.done);
}

// What the console did after the last bytes typed.
enum class Turn { Prompt, Ended, Silent };

// Reads the console's output until it waits for the next line: it has printed its prompt after
// the line's end (the first LF of the turn: the echo of a line holds none), taken every byte typed
// (its side of the pipe has all its room again) and has nothing more on its way; what tasks of a
// test print after the prompt does not matter. The runner runs only while the console waits, so
// this is read while the console waits for input, or (Ended) after it closed its end. Silent
// when neither comes within `seconds`.
Turn awaitTurn(SOCKET s, int room, uint32_t seconds)
{
    static uint8_t out[1024];
    bool lineEnded = false, prompted = false;
    const uint32_t until = llTimerGetTime(nullptr) + seconds;
    for (;;) {
        int free = 0, pending = 0;
        if (fdStatus(s, kStatusRoomAtPeer, &free) != 0 || fdStatus(s, kStatusToRead, &pending) != 0)
            vornet_fuzz::fail("the console's pipe has no status");
        if (prompted && free == room && pending == 0)
            return Turn::Prompt;
        const uint32_t now = llTimerGetTime(nullptr);
        if (now >= until)
            return Turn::Silent;
        OSSA_fd_set rd = {1, {s}};
        timeval tv = {static_cast<int32_t>(until - now), 0};
        if (fdSelect(0, &rd, nullptr, nullptr, &tv) <= 0)
            return Turn::Silent;
        const int n = OSSA_recv(s, out, sizeof out, 0);
        if (n <= 0)
            return Turn::Ended;
        for (int i = 0; i < n && !prompted; ++i) {
            prompted = lineEnded && out[i] == kPrompt;
            lineEnded = lineEnded || out[i] == '\n';
        }
    }
}

// A console on a pipe of its own, once the last one has ended; the runner's end.
SOCKET openConsole()
{
    static char banner[64];
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = HNC16(40000);
    peer.sin_addr.s_addr = IPN_ADDR(192, 168, 1, 20);
    for (int i = 0; i < kRetries; ++i) {
        SOCKET s = ConsoleOpen(reinterpret_cast<sockaddr*>(&peer));
        if (s == INVALID_SOCKET)
            vornet_fuzz::fail("the console has no pipe");
        int n = 0;
        while (n < static_cast<int>(sizeof banner) - 1) {
            const int r = OSSA_recv(s, banner + n, static_cast<int>(sizeof banner) - 1 - n, 0);
            if (r <= 0)
                break;
            n += r;
            banner[n] = '\0';
            if (std::strstr(banner, "\n") != nullptr && n > 1)
                break;
        }
        banner[n] = '\0';
        if (std::strstr(banner, kBusy) == nullptr)
            return s;
        fdClose(s);
        TaskSleep(kRetryTicks);
    }
    vornet_fuzz::fail("a console never ended");
}

constexpr bool kPeer = CONSOLE_FUZZ_PEER != 0;
constexpr bool kConfigured = CONSOLE_FUZZ_CONFIGURED != 0;

// The peer of CONSOLE_FUZZ_PEER.
constexpr const char* kCommands[] = {
    "ping 192.168.1.20\r",  "ping /r 192.168.1.20\r", "ping 192.168.1.255\r",
    "ping6 2001:db8::20\r", "ping6 fe80::20 1\r",     "echo udp 192.168.1.20\r",
    "echo tcp 192.168.1.10\r", "echo tcpurg 192.168.1.10\r",
};
// The TCP echo tests' ports on the stack's own address, by command; 0 for the others.
constexpr uint16_t kTcpPorts[] = {0, 0, 0, 0, 0, 0, CON_ECHO_PORT, CON_OOB_PORT};
static_assert(std::size(kTcpPorts) == std::size(kCommands));
constexpr uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x20};
constexpr uint8_t kStackMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr uint8_t kPeerIp[4] = {192, 168, 1, 20};
constexpr uint8_t kPeerIp6[2][16] = {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20},
                                     {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}};
constexpr uint32_t kMaxFrame = 1514;
constexpr uint32_t kMaxReply = 1024;
constexpr int kPeerPriority = 4;
constexpr uint8_t kFixUp = 0x01, kNoAnswer = 0x02, kTwice = 0x04, kKeepNumbers = 0x08;
constexpr int kDelayShift = 4;
constexpr uint32_t kDelayTicks = 100;
constexpr uint8_t kIcmp = 1, kUdp = 17, kIcmp6 = 58;
constexpr uint8_t kEchoRequest = 8, kEcho6Request = 128, kNeighbourSolicitation = 135, kNeighbourAdvert = 136;

// Frames the stack sent, queued by the device's send for the peer task.
struct Sent {
    uint32_t len;
    uint8_t frame[kMaxFrame];
};
constexpr int kOutbox = 8;
Sent outbox[kOutbox];
int outHead, outCount;
void* peerWake;
vornet_fuzz::Input* replies;   // the input's records while its console runs

void onSend(const uint8_t* f, uint32_t len)
{
    if (outCount == kOutbox || len > kMaxFrame)
        return;   // the peer misses it, as a busy one would
    Sent& s = outbox[(outHead + outCount) % kOutbox];
    s.len = len;
    std::memcpy(s.frame, f, len);
    ++outCount;
    SemPost(peerWake);
}

bool popSent(Sent& s)
{
    llEnter();
    const bool any = outCount > 0;
    if (any) {
        s = outbox[outHead];
        outHead = (outHead + 1) % kOutbox;
        --outCount;
    }
    llExit();
    return any;
}

struct Reply {
    uint8_t control;
    uint32_t len;
    uint8_t bytes[kMaxReply];
};

// The input's next record; false when there is none. Read under the kernel lock, under which
// the runner also ends the records' time.
bool takeReply(Reply& r)
{
    llEnter();
    const bool any = replies != nullptr && !replies->empty();
    if (any) {
        r.control = replies->byte();
        r.len = static_cast<uint32_t>(replies->byte() << 8 | replies->byte()) % (kMaxReply + 1);
        std::memset(r.bytes, 0, sizeof r.bytes);
        replies->copy(r.bytes, r.len);
    }
    llExit();
    return any;
}

// The next record that answers: false when there is none or it says no answer.
bool nextReply(Reply& r) { return takeReply(r) && !(r.control & kNoAnswer); }

void sendReply(const Reply& r, const uint8_t* f, uint32_t len)
{
    TaskSleep((r.control >> kDelayShift) * kDelayTicks);
    vornet_fuzz::receiveFrame(f, len);
    if (r.control & kTwice)
        vornet_fuzz::receiveFrame(f, len);
}

// The request's identifier and sequence number into a message of len bytes (unless the
// record keeps its own), and its checksum (at bytes 2..3) over `sumFrom`, the message with what
// goes before it.
void fixMessage(const Reply& r, uint8_t* msg, uint32_t len, const uint8_t* request, const uint8_t* sumFrom)
{
    if (len >= 8 && !(r.control & kKeepNumbers))
        std::memcpy(msg + 4, request + 4, 4);
    if (len >= 4) {
        OKU_putBe16(msg + 2, 0);
        OKU_putBe16(msg + 2, vornet_fuzz::ipChecksum(sumFrom, static_cast<uint32_t>(msg + len - sumFrom)));
    }
}

uint8_t replyFrame[kMaxFrame + 64 + kMaxReply];

void answerIcmp(const uint8_t* request)
{
    static Reply r;
    if (!nextReply(r))
        return;
    const uint32_t optionsLen = r.len == 0 ? 0 : std::min<uint32_t>((r.bytes[0] >> 2 & 0x0F) * 4, 40);
    const uint32_t msgLen = r.len > 1 + optionsLen ? r.len - 1 - optionsLen : 0;
    uint8_t* msg = replyFrame + vornet_fuzz::kEthIp + optionsLen;
    std::memcpy(msg, r.bytes + 1 + optionsLen, msgLen);
    if (r.control & kFixUp)
        fixMessage(r, msg, msgLen, request, msg);
    vornet_fuzz::ipv4Frame(replyFrame, kStackMac, kPeerMac, kIcmp, OKU_getBe32(kPeerIp), HNC32(vornet_fuzz::kStackIp),
                           msgLen, r.bytes + 1, optionsLen);
    sendReply(r, replyFrame, vornet_fuzz::kEthIp + optionsLen + msgLen);
}

// An IPv6 frame from the peer to the stack around an ICMPv6 message of len bytes, in
// replyFrame; returns its length.
constexpr uint32_t kEthIp6 = 14 + 40, kPseudo6 = 40;
uint32_t icmp6Frame(const uint8_t* msg, uint32_t len, const uint8_t* src, const uint8_t* dst, uint8_t hops)
{
    std::memcpy(replyFrame, kStackMac, 6);
    std::memcpy(replyFrame + 6, kPeerMac, 6);
    OKU_putBe16(replyFrame + 12, OKU_ETHERTYPE_IPV6);
    uint8_t* ip = replyFrame + 14;
    OKU_putBe32(ip, 0x60000000);
    OKU_putBe16(ip + 4, static_cast<uint16_t>(len));
    ip[6] = kIcmp6;
    ip[7] = hops;
    std::memcpy(ip + 8, src, 16);
    std::memcpy(ip + 24, dst, 16);
    std::memcpy(replyFrame + kEthIp6, msg, len);
    return kEthIp6 + len;
}

// Room for an ICMPv6 message behind the pseudo-header its checksum covers: the message's place
// once the pseudo-header for src, dst and len is laid out.
uint8_t icmp6Room[kPseudo6 + kMaxReply];
uint8_t* icmp6Message(const uint8_t* src, const uint8_t* dst, uint32_t len)
{
    std::memcpy(icmp6Room, src, 16);
    std::memcpy(icmp6Room + 16, dst, 16);
    OKU_putBe32(icmp6Room + 32, len);
    OKU_putBe32(icmp6Room + 36, kIcmp6);
    return icmp6Room + kPseudo6;
}

void answerIcmp6(const uint8_t* ip, const uint8_t* request)
{
    static Reply r;
    if (!nextReply(r))
        return;
    const uint8_t* src = ip + 24;   // the request's destination
    const uint8_t* dst = ip + 8;
    uint8_t* msg = icmp6Message(src, dst, r.len);
    std::memcpy(msg, r.bytes, r.len);
    if (r.control & kFixUp)
        fixMessage(r, msg, r.len, request, icmp6Room);
    sendReply(r, replyFrame, icmp6Frame(msg, r.len, src, dst, 64));
}

// A sound advertisement of the peer's address a solicitation asks for.
void answerSolicitation(const uint8_t* ip, const uint8_t* ns, uint32_t len)
{
    constexpr uint8_t kSolicitedOverride = 0x60;
    constexpr uint32_t kNaLen = 32;
    constexpr uint8_t kUnspecified[16] = {};
    if (len < 24 || std::memcmp(ip + 8, kUnspecified, 16) == 0)
        return;
    if (std::memcmp(ns + 8, kPeerIp6[0], 16) != 0 && std::memcmp(ns + 8, kPeerIp6[1], 16) != 0)
        return;
    uint8_t* na = icmp6Message(ns + 8, ip + 8, kNaLen);
    std::memset(na, 0, kNaLen);
    na[0] = kNeighbourAdvert;
    na[4] = kSolicitedOverride;
    std::memcpy(na + 8, ns + 8, 16);
    na[24] = 2;   // the target's link-layer address
    na[25] = 1;
    std::memcpy(na + 26, kPeerMac, 6);
    OKU_putBe16(na + 2, vornet_fuzz::ipChecksum(icmp6Room, kPseudo6 + kNaLen));
    vornet_fuzz::receiveFrame(replyFrame, icmp6Frame(na, kNaLen, ns + 8, ip + 8, 255));
}

void answerDatagram(const uint8_t* udp, uint32_t len)
{
    static Reply r;
    if (len < 8 || !nextReply(r))
        return;
    const uint32_t requestLen = std::min<uint32_t>(std::max<uint32_t>(OKU_getBe16(udp + 4), 8), len) - 8;
    uint8_t* payload = replyFrame + vornet_fuzz::kEthIpUdp;
    uint32_t n = r.len;
    if (r.control & kFixUp) {
        n = std::max(requestLen, r.len);
        std::memcpy(payload, udp + 8, requestLen);
    }
    std::memcpy(payload, r.bytes, r.len);
    const uint32_t frameLen = vornet_fuzz::udpFrame(replyFrame, kStackMac, kPeerMac, OKU_getBe32(kPeerIp),
                                                    HNC32(vornet_fuzz::kStackIp), CON_ECHO_PORT, OKU_getBe16(udp), n);
    sendReply(r, replyFrame, frameLen);
}

// What the peer makes of one frame the stack sent.
void answer(const Sent& s)
{
    const uint8_t* f = s.frame;
    if (s.len < 14)
        return;
    const uint16_t type = OKU_getBe16(f + 12);
    if (type == OKU_ETHERTYPE_ARP && s.len >= 42 && OKU_getBe16(f + 20) == 1 && std::memcmp(f + 38, kPeerIp, 4) == 0) {
        vornet_fuzz::answerArp(f + 22, f + 28, f + 38, kPeerMac);
    } else if (type == OKU_ETHERTYPE_IPV4 && s.len >= 34) {
        const uint8_t* ip = f + 14;
        const uint32_t hl = (ip[0] & 0x0F) * 4u;
        const uint32_t total = std::min<uint32_t>(OKU_getBe16(ip + 2), s.len - 14);
        if (hl < 20 || total < hl + 8)
            return;
        if (ip[9] == kIcmp && ip[hl] == kEchoRequest)
            answerIcmp(ip + hl);
        else if (ip[9] == kUdp && OKU_getBe16(ip + hl + 2) == CON_ECHO_PORT)
            answerDatagram(ip + hl, total - hl);
    } else if (type == OKU_ETHERTYPE_IPV6 && s.len >= kEthIp6 + 8 && f[14 + 6] == kIcmp6) {
        const uint8_t* ip = f + 14;
        const uint8_t* msg = ip + 40;
        const uint32_t len = std::min<uint32_t>(OKU_getBe16(ip + 4), s.len - kEthIp6);
        if (msg[0] == kNeighbourSolicitation)
            answerSolicitation(ip, msg, len);
        else if (msg[0] == kEcho6Request)
            answerIcmp6(ip, msg);
    }
}

void peerTask(uintptr_t, uintptr_t)
{
    static Sent s;
    for (;;) {
        SemPend(peerWake, OSSA_WAIT_FOREVER);
        while (popSent(s))
            answer(s);
    }
}

// The TCP peer of "echo tcp" and "echo tcpurg", which connect to the stack's own address (the
// loop-back path): a listener whose connections take the input's records in turn. A record's control: bit 0
// the reply is what the peer has read since its last one (waiting for some first), with the
// record's bytes written over its start, else the record's bytes alone (what came is dropped);
// bit 1 the connection closed after it; bit 2 sent twice; bit 3 sent as urgent data; bits 7..4
// a delay. Once the records are used up, each connection is closed as it comes.
constexpr uint8_t kCloseAfter = kNoAnswer, kUrgent = kKeepNumbers;
constexpr uint32_t kMaxEcho = 12288;   // the echo test's largest block
constexpr int32_t kTcpPeerSeconds = 6; // past the console's own 5 s time-outs
struct TcpPeer {
    SOCKET listener = INVALID_SOCKET;   // none while the command is not a TCP one
    volatile bool stop = false;
    void* done = nullptr;
};

bool readable(SOCKET s, int32_t seconds)
{
    OSSA_fd_set rd = {1, {s}};
    timeval tv = {seconds, 0};
    return fdSelect(0, &rd, nullptr, nullptr, &tv) > 0;
}

void serveTcp(SOCKET c)
{
    static Reply r;
    static uint8_t got[kMaxEcho];
    sockoptval::timeval32 tv = {kTcpPeerSeconds, 0};
    if (OSSA_setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        vornet_fuzz::fail("the TCP peer's connection takes no time-out");
    while (takeReply(r)) {
        TaskSleep((r.control >> kDelayShift) * kDelayTicks);
        if (r.control & kFixUp)
            readable(c, kTcpPeerSeconds);
        const int n = OSSA_recv(c, got, sizeof got, MSG_DONTWAIT);
        if (n == 0)
            return;   // the console closed its end
        uint8_t* reply = r.bytes;
        uint32_t len = r.len;
        if ((r.control & kFixUp) && n > 0) {
            std::memcpy(got, r.bytes, r.len);   // within what was read, or past it
            reply = got;
            len = std::max<uint32_t>(r.len, static_cast<uint32_t>(n));
        }
        for (int i = (r.control & kTwice) ? 2 : 1; i > 0 && len > 0; --i)
            OSSA_send(c, reply, static_cast<int>(len), (r.control & kUrgent) ? MSG_OOB : 0);
        if (r.control & kCloseAfter)
            return;
    }
}

void tcpPeerTask(uintptr_t arg, uintptr_t)
{
    auto& p = *reinterpret_cast<TcpPeer*>(arg);
    while (!p.stop) {
        if (!readable(p.listener, 1))
            continue;
        SOCKET c = OSSA_accept(p.listener, nullptr, nullptr);
        if (c == INVALID_SOCKET)
            continue;
        serveTcp(c);
        fdClose(c);
    }
    SemPost(p.done);
}

// A listener on port `port` with its peer task, or none for port 0.
void startTcpPeer(TcpPeer& p, uint16_t port)
{
    p.listener = INVALID_SOCKET;
    p.stop = false;
    if (port == 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(port);
    int on = 1;   // bound to any address, it shares the port with the last input's connections,
                  // bound to the stack's own, that still wait out their close
    p.listener = OSSA_socket(AF_INET, SOCK_STREAM, 0);
    if (p.listener == INVALID_SOCKET ||
        OSSA_setsockopt(p.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        OSSA_bind(p.listener, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) != 0 ||
        OSSA_listen(p.listener, 1) != 0 || (p.done = SemCreate(0)) == nullptr ||
        TaskCreate(tcpPeerTask, "tcp peer", kPeerPriority, 8192, reinterpret_cast<uintptr_t>(&p), 0, 0) == nullptr)
        vornet_fuzz::fail("the TCP peer cannot start");
}

// The peer task ended (its connection closed at its next record, its waits bounded), then its
// listener.
void stopTcpPeer(TcpPeer& p)
{
    if (p.listener == INVALID_SOCKET)
        return;
    p.stop = true;
    if (SemPend(p.done, 60000) != 1)
        vornet_fuzz::fail("the TCP peer did not end");
    SemDelete(p.done);
    fdClose(p.listener);
}

void startPeerOnce()
{
    if (peerWake != nullptr)
        return;
    if ((peerWake = SemCreate(0)) == nullptr || TaskCreate(peerTask, "peer", kPeerPriority, 8192, 0, 0, 0) == nullptr)
        vornet_fuzz::fail("the peer cannot start");
}

}  // namespace

int stackStops;   // NC_NetStop calls of "reboot" and "shutdown"

extern "C" void __wrap_NC_NetStop(int) { ++stackStops; }

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    if (kPeer)
        startPeerOnce();   // before the stack, which sends from its start
    startStackOnce(nullptr, kPeer ? onSend : nullptr, kConfigured ? StackAddress::Configured : StackAddress::Bound);
    if (ConsoleSetPassword(kPassword) != 0)
        fail("the console password cannot be set");
    // What the session and its commands' tasks take must come back when it ends: the background
    // counter of "test counter" stays, once started.
    Holdings before = holdings();
    const uint32_t countersBefore = PollRunning;
    Input records(bytes.empty() ? bytes : bytes.subspan(1));
    std::span<const uint8_t> typed = bytes;
    static TcpPeer tcpPeer;
    if (kPeer) {
        const size_t which = (bytes.empty() ? 0 : bytes[0]) % std::size(kCommands);
        typed = {reinterpret_cast<const uint8_t*>(kCommands[which]), std::strlen(kCommands[which])};
        replies = &records;
        startTcpPeer(tcpPeer, kTcpPorts[which]);
    }
    std::vector<uint8_t> typedThenBye(typed.begin(), typed.end());
    typedThenBye.insert(typedThenBye.end(), kBye, kBye + sizeof kBye - 1);
    const std::vector<Line> lines = linesOf(typedThenBye);
    SOCKET s = openConsole();
    int room = 0;   // of the console's side of the pipe, with nothing typed yet
    if (fdStatus(s, kStatusRoomAtPeer, &room) != 0)
        fail("the console's pipe has no status");
    Typing typing{s, {}, false, SemCreate(0), SemCreate(0)};
    if (typing.go == nullptr || typing.done == nullptr)
        fail("the typist has no semaphore");
    if (TaskCreate(type, "typist", kTypistPriority, 8192, reinterpret_cast<uintptr_t>(&typing), 0, 0) == nullptr)
        fail("the typist cannot start");
    bool lineOut = false;   // handed to the typist, which has not yet said it is done
    const auto typistDone = [&](const char* failure) {
        if (lineOut && SemPend(typing.done, kTypistTicks) != 1)
            fail(failure);
        lineOut = false;
    };
    // Once the console has answered a line, it has taken all of it: the typist's send is over.
    const auto typeLine = [&](std::span<const uint8_t> line) {
        typistDone("the typist did not finish a line the console took");
        typing.bytes = line;
        lineOut = true;
        SemPost(typing.go);
    };
    // Every line typed gets its answer: the prompt for the next one, or the end of the session
    // for "bye" and "quit". Lines are typed for kReadSeconds; an input whose commands take longer
    // has its console cut off after the line then running.
    typeLine({reinterpret_cast<const uint8_t*>(kLogin), sizeof kLogin - 1});
    Turn turn = awaitTurn(s, room, kLineSeconds);
    if (turn != Turn::Prompt)
        fail("the login got no prompt");
    const uint32_t until = llTimerGetTime(nullptr) + kReadSeconds;
    for (size_t i = 0; i < lines.size() && turn == Turn::Prompt && llTimerGetTime(nullptr) < until; ++i) {
        typeLine(lines[i].bytes);
        turn = awaitTurn(s, room, kLineSeconds);
        if (turn == Turn::Silent)
            fail("a complete line got no answer");
        if ((turn == Turn::Ended) != lines[i].endsSession)
            fail(lines[i].endsSession ? "the session did not end at its bye"
                                      : "a line got no answer: the console ended after it");
    }
    fdClose(s);   // the typist's send, if it still waits, fails
    typistDone("the typist did not end");
    typing.stop = true;
    SemPost(typing.go);
    if (SemPend(typing.done, kTypistTicks) != 1)
        fail("the typist did not end");
    SemDelete(typing.go);
    SemDelete(typing.done);
    llEnter();
    replies = nullptr;   // later requests go unanswered
    llExit();
    stopTcpPeer(tcpPeer);
    letIdleRun();
    if (turn == Turn::Ended) {
        before.tasks += static_cast<int>(PollRunning - countersBefore);
        expectGivenBack(before, GivenBack::BulkAndTasks);   // the commands' tables keep blocks
    }
}
