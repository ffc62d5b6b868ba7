// The console's ping commands (conping.h): the request both families send, the IPv4 sequence
// with its record-route option and option listing, and the IPv6 sequence.
#include "ossa/tools/console/conping.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/hal/lltimer.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/connslook.h"
#include "ossa/tools/console/conprint.h"
#include "ossa/tools/console/console.h"

extern "C" {
// Sends five echo requests per command through a raw socket and reports the replies. ConCmdPing
// resolves its target and leaves the sequence to Ping, which builds with BuildPing and judges with
// CheckPing; ConCmdPing6 runs its own sequence with CreatePing6Payload and CheckPing6. One buffer
// serves for sending and receiving, so the request is rebuilt before each send. IPv4 replies
// arrive with their IP header in front, IPv6 ones start at the ICMPv6 header. Both checks count
// short messages in these statistics, and the option listing counts options with an unusable
// length.
CONPINGSTATS con_ping_stats;
}

namespace {

constexpr int kProbes = 5;
constexpr int kDataBytes = CON_PING_BYTES - CON_PING_DATA_OFFSET;
constexpr uint8_t kPatternBase = 0x30;   // the byte at message offset i is i + 0x30
// An IPv4 header is at most 60 bytes, 20 of them fixed, which leaves 40 for options.
constexpr int kRecordRouteBytes = 40;
constexpr uint32_t kProbeSeconds = 2;
constexpr int kIpv4HeaderBytes = IPHDR_SIZE;

// The echo header's first words and the data pattern, the checksum left 0.
void fill_request(uint8_t* pBuf, uint8_t type, uint16_t ident, uint16_t seq)
{
    pBuf[0] = type;
    pBuf[1] = 0;
    // The checksum is computed over the message with this field at 0, so BuildPing must run
    // ICMPChecksum after this and not before.
    OKU_putBe16(pBuf + 2, 0);
    OKU_putBe16(pBuf + 4, ident);
    OKU_putBe16(pBuf + 6, seq);
    for (int i = CON_PING_DATA_OFFSET; i < CON_PING_BYTES; ++i) pBuf[i] = static_cast<uint8_t>(i + kPatternBase);
}

// The data of a reply of len bytes against the pattern, as far as both reach: the first
// difference is printed.
void check_data(const uint8_t* msg, int len)
{
    const int end = len < CON_PING_BYTES ? len : CON_PING_BYTES;
    for (int i = CON_PING_DATA_OFFSET; i < end; ++i) {
        const uint8_t want = static_cast<uint8_t>(i + kPatternBase);
        if (msg[i] == want) continue;
        ConPrintf("Data verification error in reply (%d 0x%x 0x%x)\n", i, msg[i], want);
        return;
    }
}

void print_address(const uint8_t* p)
{
    char text[IPN_TEXT_LEN];
    uint32_t a;
    std::memcpy(&a, p, sizeof a);
    NtIPN2Str(a, text);
    ConPrintf("%s ", text);
}

// The addresses of a route option at opt, count of them, each only when it lies whole within
// the option's bytes that the header holds (room).
void print_route(const char* title, const uint8_t* opt, int count, int room)
{
    ConPrintf("%s", title);
    // Addresses start after the type, length and pointer bytes. With a room of 11, the first needs
    // 7 bytes and the second 11, so both print; a third would need 15 and is left out.
    for (int i = 0; i < count && 3 + 4 * (i + 1) <= room; ++i) print_address(opt + 3 + 4 * i);
    ConPrintf("\n");
}

// The options of an IPv4 header of hl bytes (more than 20).
void list_options(const uint8_t* hdr, int hl)
{
    for (int p = kIpv4HeaderBytes; p < hl;) {
        const uint8_t type = hdr[p];
        if (type == IPOPT_EOL) return;
        if (type == IPOPT_NOP) {
            ConPrintf("NOP\n");
            ++p;
            continue;
        }
        if (type != IPOPT_RR && type != IPOPT_LSRR && type != IPOPT_SSRR) {
            ConPrintf("unknown option %x\n", type);
            ++p;
            continue;
        }
        // The length byte may itself lie past the header's end. It then counts as 0 and falls into
        // the case below.
        const int len = p + 1 < hl ? hdr[p + 1] : 0;
        if (len < 2) {   // a length that would not move the walk on
            ++con_ping_stats.BadOptions;
            return;
        }
        // The option may claim more bytes than the header has left, so print_route gets the
        // smaller of the two.
        const int room = len < hl - p ? len : hl - p;
        if (type == IPOPT_RR) {
            const int ptr = p + 2 < hl ? hdr[p + 2] : 0;
            // The pointer is the 1-based position of the next free slot, and 4 means none is
            // filled. A pointer of 12 gives (12 - 1) / 4 = 2 addresses. A full option of 39 bytes
            // has its pointer at 40, which is cut to 39 and gives 38 / 4 = 9.
            const int n = ptr < len ? ptr : len;
            if (n > 4) print_route("RR: ", hdr + p, (n - 4 + 3) / 4, room);
        } else {
            // A source route lists all its slots whatever the pointer says: a length of 11 gives
            // (11 - 3) / 4 = 2 addresses.
            print_route("SSRR/LSRR: ", hdr + p, len > 4 ? (len - 3) / 4 : 0, room);
        }
        p += len;
    }
}

// Frees what a sequence took and prints its closing line ("ping" only).
void end_ping(SOCKET s, void* buf, bool newline)
{
    // Both tests let a sequence call this from whatever stage it reached, with no buffer or no
    // socket yet.
    if (buf) mmBulkFree(buf);
    if (s != INVALID_SOCKET) fdClose(s);
    if (newline) ConPrintf("\n");
}

// Waits up to tv for the socket to be readable: 1, 0 on time-out, -1 printed as a failure.
int wait_readable(SOCKET s, timeval tv)
{
    // The set is a count followed by the sockets, here one. tv is a parameter by value, so
    // whatever fdSelect does to it leaves the caller's interval intact for the next wait.
    OSSA_fd_set rd = {1, {s}};
    const int r = fdSelect(0, &rd, nullptr, nullptr, &tv);
    if (r < 0) ConPrintf("failed select (%d)\n", fdError());
    return r < 0 ? -1 : r > 0;
}

}  // namespace

extern "C" {

void BuildPing(uint8_t* pBuf, uint16_t seq)
{
    fill_request(pBuf, ICMP_ECHO, CON_PING_IDENT, seq);
    llEnter();
    ICMPChecksum(reinterpret_cast<ICMPHDR*>(pBuf), CON_PING_BYTES);
    llExit();
}

int CheckPing(const uint8_t* pBuf, uint16_t sSeq, int cc, const sockaddr_in* from)
{
    // The datagram ends where its header says or where the bytes received end, whichever is first.
    const int hl = cc >= kIpv4HeaderBytes ? (pBuf[0] & 0x0F) * 4 : 0;
    // The total length from the header can be below cc, and the smaller one becomes the end, so
    // trailing bytes are not taken for echo data.
    const int total = cc >= kIpv4HeaderBytes ? OKU_getBe16(pBuf + 2) : 0;
    const int end = total < cc ? total : cc;
    // hl is 0 when fewer than 20 bytes came, so the first test catches that case too. A header
    // length field of 6 gives hl = 24, a header with 4 bytes of options.
    if (hl < kIpv4HeaderBytes || end < hl + CON_PING_DATA_OFFSET) {
        ++con_ping_stats.RcvShort;
        return 0;
    }
    const uint8_t* ic = pBuf + hl;
    const int icmpLen = end - hl;
    // A raw ICMP socket can also receive other ICMP messages. They are passed over silently and do
    // not count as replies.
    if (ic[0] != ICMP_ECHOREPLY) return 0;
    char text[IPN_TEXT_LEN];
    NtIPN2Str(from->sin_addr.s_addr, text);
    const uint16_t seq = OKU_getBe16(ic + 6);
    // A late reply to an earlier probe carries the old sequence number, so it is reported here but
    // not counted for the current probe.
    if (OKU_getBe16(ic + 4) != CON_PING_IDENT || seq != sSeq) {
        ConPrintf("Non-matching echo reply from %s\n", text);
        return 0;
    }
    ConPrintf("Reply from %s, %d bytes, Seq=%u, TTL = %d\n", text, icmpLen - CON_PING_DATA_OFFSET, seq, pBuf[8]);
    if (icmpLen != CON_PING_BYTES) ConPrintf("Data length error in reply (%d of %d)\n", cc, CON_PING_BYTES);
    check_data(ic, icmpLen);
    if (hl > kIpv4HeaderBytes) list_options(pBuf, hl);
    return 1;
}

void Ping(uint32_t IPAddr, int rrop)
{
    const SOCKET s = OSSA_socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s == INVALID_SOCKET) {
        ConPrintf("failed socket create (%d)\n", fdError());
        end_ping(s, nullptr, true);
        return;
    }
    if (rrop) {
        // The option starts with its type, its length and a pointer of 4, the first free slot; the
        // rest is zero. The 37 bytes after these three hold (40 - 3) / 4 = 9 addresses.
        uint8_t rr[kRecordRouteBytes] = {IPOPT_RR, kRecordRouteBytes, 4};
        if (OSSA_setsockopt(s, IPPROTO_IP, IP_OPTIONS, rr, sizeof rr) < 0) {
            ConPrintf("failed set IP options (%d)\n", fdError());
            end_ping(s, nullptr, true);
            return;
        }
    }
    int one = 1;
    // Without this option a socket may not send to a broadcast address.
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0) {
        ConPrintf("failed set IP broadcast (%d)\n", fdError());
        end_ping(s, nullptr, true);
        return;
    }
    const timeval wait = {0, 500000};
    auto* buf = static_cast<uint8_t*>(mmBulkAlloc(CON_PING_BUFFER4));
    if (!buf) {
        ConPrintf("failed allocate working buffer\n");
        end_ping(s, nullptr, true);
        return;
    }
    char text[IPN_TEXT_LEN];
    NtIPN2Str(IPAddr, text);
    ConPrintf("Pinging %s with %d data bytes\n\n", text, kDataBytes);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = IPAddr;
    for (uint16_t seq = 1; seq <= kProbes; ++seq) {
        BuildPing(buf, seq);
        const uint32_t sent = llTimerGetTime(nullptr);
        const int n = OSSA_sendto(s, buf, CON_PING_BYTES, 0, reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN_LEN);
        // A failed send does not end the sequence: the wait still runs, and without a reply the
        // probe closes with the time-out line.
        if (n < 0) ConPrintf("failed sento (%d)\n", fdError());
        else if (n != CON_PING_BYTES) ConPrintf("sento - partial write!\n");
        int replies = 0;
        // Keeps receiving until the probe's time is up instead of stopping at the first reply,
        // because a broadcast can be answered by several hosts.
        do {
            const int r = wait_readable(s, wait);
            if (r < 0) {
                end_ping(s, buf, true);
                return;
            }
            // In a do-while loop, continue goes to the condition, so an idle half second still
            // checks whether the time is up.
            if (r == 0) continue;
            sockaddr_in from{};
            int len = SOCKADDR_IN_LEN;
            const int cc = OSSA_recvfrom(s, buf, CON_PING_BUFFER4, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (cc < 0) {
                ConPrintf("failed recvfrom (%d)\n", fdError());
                end_ping(s, buf, true);
                return;
            }
            replies += CheckPing(buf, seq, cc, &from);
        } while (llTimerGetTime(nullptr) < sent + kProbeSeconds);
        ConPrintf(replies ? "\n" : "Reply timeout\n");
    }
    end_ping(s, buf, true);
}

void ConCmdPing(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[Ping Command]\n",
        "\nCalled to generate ICMP echo requests\n\n",
        "ping x.x.x.x     - Ping IP address\n",
        "ping /r 1.2.3.4  - Ping IP address with record route\n",
        "ping hostname    - Resolve 'hostname' and ping\n\n",
    };
    if (ntok == 0) {
        ConPrintLines(kHelp);
        return;
    }
    // The option is recognised only as the first of two words, in either case. The target is the
    // last word in both forms, hence tok[ntok - 1] below.
    const bool rr = ntok == 2 && stricmp(tok[0], "/r") == 0;
    if (ntok != 1 && !rr) {
        ConPrintf("\nCommand error. Type 'ping' for help\n");
        return;
    }
    uint32_t addr = 0;
    if (!ConStrToIPN(tok[ntok - 1], &addr)) {
        ConPrintf("Invalid address\n\n");
        return;
    }
    Ping(addr, rr);
}

// The probe number goes into the sequence field and the identifier stays 0.
void CreatePing6Payload(uint8_t* pBuf, uint16_t id) { fill_request(pBuf, ICMPV6_ECHO_REQUEST, 0, id); }

void CheckPing6(const uint8_t* pBuf, int num_bytes, const sockaddr_in6* from)
{
    // Must come before the memcpy, which reads a whole echo header.
    if (num_bytes < static_cast<int>(sizeof(ICMPV6_ECHO_HDR))) {
        ++con_ping_stats.RcvShort;
        return;
    }
    ICMPV6_ECHO_HDR h;
    std::memcpy(&h, pBuf, sizeof h);
    // Other ICMPv6 messages can reach the raw socket too and are ignored without a line.
    if (h.Type != ICMPV6_ECHO_REPLY) return;
    char text[IPV6_ADDR_TEXT_LEN] = {};
    IPv6IPAddressToString(from->sin6_addr.s6_addr, text);
    ConPrintf("Reply from %s, %d bytes, Seq=%u \n", text, num_bytes, HNC16(h.SequenceNum));
    if (num_bytes != CON_PING_BYTES) ConPrintf("Data length error in reply (%d of %d)\n", num_bytes, CON_PING_BYTES);
    check_data(pBuf, num_bytes);
}

void ConCmdPing6(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[Ping Command]\n",
        "\nCalled to generate ICMP echo requests\n\n",
        "ping x:x:x:x [scope-id] - Ping IP address\n",
        "scope-id - This is the interface ID on which the packet will be routed\n",
        "           and is applicable only if the address specified is Link Local\n",
    };
    if (ntok == 0 || ntok > 2) {
        ConPrintLines(kHelp);
        return;
    }
    IP6N target;
    if (IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(tok[0]), &target) != 0) {
        ConPrintf("Error: Invalid IPv6 Address detected\n");
        return;
    }
    // -1 stands for no scope given. A link-local address is valid on every link, so it cannot be
    // routed without the interface; for other targets the -1 is passed on in sin6_scope_id.
    const int scope = ntok == 2 ? std::atoi(tok[1]) : -1;
    if (IPv6IsLinkLocal(target) && scope == -1) {
        ConPrintf("Please specify the scope-id for link local addresses.\n");
        return;
    }
    const SOCKET s = OSSA_socket(AF_INET6, SOCK_RAW, IPV6_NEXTHDR_ICMPV6);
    if (s == INVALID_SOCKET) {
        ConPrintf("failed socket create (%d)\n", fdError());
        return;
    }
    auto* buf = static_cast<uint8_t*>(mmBulkAlloc(CON_PING_BUFFER6));
    if (!buf) {
        ConPrintf("failed allocate working buffer\n");
        end_ping(s, nullptr, false);
        return;
    }
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_addr.s6_addr = target;
    to.sin6_scope_id = static_cast<uint32_t>(scope);
    const timeval wait = {1, 0};
    for (uint16_t seq = 0; seq < kProbes; ++seq) {
        CreatePing6Payload(buf, seq);
        const int n = OSSA_sendto(s, buf, CON_PING_BYTES, 0, reinterpret_cast<sockaddr*>(&to), SOCKADDR_IN6_LEN);
        if (n < 0) ConPrintf("failed sendto (%d)\n", fdError());
        else if (n != CON_PING_BYTES) ConPrintf("sendto - partial write!\n");
        // Each probe gets one wait of up to a second and at most one receive, where the IPv4
        // sequence collects replies for its whole interval.
        const int r = wait_readable(s, wait);
        if (r < 0) {
            end_ping(s, buf, false);
            return;
        }
        if (r > 0) {
            sockaddr_in6 from{};
            int len = SOCKADDR_IN6_LEN;
            const int cc = OSSA_recvfrom(s, buf, CON_PING_BUFFER6, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (cc < 0) {
                ConPrintf("failed recvfrom (%d)\n", fdError());
                end_ping(s, buf, false);
                return;
            }
            CheckPing6(buf, cc, &from);
        } else {
            ConPrintf("Reply timeout\n");
        }
        // A select without sockets serves as a one-second sleep between probes. It works on a copy
        // because wait is const and fdSelect takes a pointer it may write through.
        timeval pause = wait;
        fdSelect(0, nullptr, nullptr, nullptr, &pause);
    }
    end_ping(s, buf, false);
}

}  // extern "C"
