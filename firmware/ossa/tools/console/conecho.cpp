// The console's echo tests (conecho.h). Each test makes its socket and buffer, and frees them
// before it prints its end line, on every path.
#include "ossa/tools/console/conecho.h"

#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/connslook.h"
#include "ossa/tools/console/conprint.h"
#include "ossa/tools/console/console.h"

namespace {

// Block sizes double from first to last: 48, 96 and so on to 12288, nine rounds. The last size is
// also the buffer's, so it must remain the largest.
constexpr int kTcpFirst = 48, kTcpLast = 12288;
// Eight rounds, 8 to 1024 bytes, each sent as one datagram.
constexpr int kUdpFirst = 8, kUdpLast = 1024;
// Size of the stack buffer in oob_reads and the most that one read takes.
constexpr int kOobBytes = 48;
constexpr int32_t kTimeoutSeconds = 5;
constexpr uint32_t kOobPauseTicks = 2000;

// The port is given in host order and converted here, while the address is stored as it comes and
// so must already be in network order. peer(0, 0) names any local address and port.
sockaddr_in peer(uint32_t IPAddr, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(port);
    a.sin_addr.s_addr = IPAddr;
    return a;
}

// Both 5 s time-outs; a socket that refuses them runs on with its own.
void set_timeouts(SOCKET s)
{
    sockoptval::timeval32 tv = {kTimeoutSeconds, 0};
    OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void fill_pattern(uint8_t* p, int n)
{
    // Each byte is the low 8 bits of its index, so the pattern repeats every 256 bytes: byte 300
    // holds 44.
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i);
}

// Reports the first wrong byte only. Nothing is returned, so a mismatch is printed but does not
// stop the larger sizes from running.
void verify(const uint8_t* p, int n)
{
    for (int i = 0; i < n; ++i) {
        // The index is cut to 8 bits as in fill_pattern; compared whole, it would differ from byte
        // 256 on.
        if (p[i] == static_cast<uint8_t>(i)) continue;
        ConPrintf("verify failed at byte %d\n", i);
        return;
    }
    ConPrintf("passed\n");
}

// The end of a test: what it took, freed.
void release(SOCKET s, void* buf)
{
    // Either argument may be missing, so a test can call this once at its end wherever it failed.
    if (buf) mmBulkFree(buf);
    if (s != INVALID_SOCKET) fdClose(s);
}

// A connected TCP socket with both time-outs, or INVALID_SOCKET with the failure printed.
SOCKET tcp_to(uint32_t IPAddr, uint16_t port)
{
    const SOCKET s = OSSA_socket(AF_INET, SOCK_STREAMNC, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        ConPrintf("failed socket create (%d)\n", fdError());
        return s;
    }
    set_timeouts(s);
    const sockaddr_in to = peer(IPAddr, port);
    if (OSSA_connect(s, reinterpret_cast<const sockaddr*>(&to), SOCKADDR_IN_LEN) < 0) {
        // The error is read before fdClose, which could replace it. The socket is closed here and
        // INVALID_SOCKET returned, so the caller's release does not close it again.
        ConPrintf("failed connect (%d)\n", fdError());
        fdClose(s);
        return INVALID_SOCKET;
    }
    return s;
}

// One block of n bytes out and back; false when the test ends.
bool tcp_round(SOCKET s, uint8_t* buf, int n)
{
    fill_pattern(buf, n);
    ConPrintf("Sending %d bytes ... ", n);
    if (OSSA_send(s, buf, n, 0) < 0) {
        ConPrintf("send failed (%d)\n", fdError());
        return false;
    }
    // The same buffer receives the echo; clearing it keeps the pattern just sent from passing as
    // received data.
    std::memset(buf, 0, static_cast<size_t>(n));
    ConPrintf("receive ... ");
    // TCP keeps no block boundaries and an echo may arrive in pieces, so the call asks for all n
    // bytes. A smaller count, as when the peer closes early, ends the test below.
    const int got = OSSA_recv(s, buf, n, MSG_WAITALL);
    if (got < 0) {
        ConPrintf("recv failed (%d)\n", fdError());
        return false;
    }
    if (got != n) {
        ConPrintf("received %d (not %d) bytes\n", got, n);
        return false;
    }
    ConPrintf("verify ... ");
    verify(buf, n);
    return true;
}

bool udp_round(SOCKET s, uint8_t* buf, int n, const sockaddr_in& to)
{
    fill_pattern(buf, n);
    ConPrintf("Sending %d bytes . ", n);
    if (OSSA_sendto(s, buf, n, 0, reinterpret_cast<const sockaddr*>(&to), SOCKADDR_IN_LEN) < 0) {
        ConPrintf("send failed (%d)\n", fdError());
        return false;
    }
    std::memset(buf, 0, static_cast<size_t>(n));
    ConPrintf("receive . ");
    sockaddr_in from{};
    // Goes in as the room in from and comes back as the length of the address written.
    int len = SOCKADDR_IN_LEN;
    // The count is tested only for failure. A short reply shows up in verify through the cleared
    // buffer: 4 bytes back for 8 leave byte 4 at 0 where 4 is expected, giving "verify failed at
    // byte 4".
    if (OSSA_recvfrom(s, buf, n, MSG_WAITALL, reinterpret_cast<sockaddr*>(&from), &len) < 0) {
        ConPrintf("recv failed (%d)\n", fdError());
        return false;
    }
    ConPrintf("(");
    // The socket is not connected, so a reply need not come from the host that was asked; its
    // sender is printed.
    ConPrintIPN(from.sin_addr.s_addr);
    ConPrintf(":%d) verify . ", HNC16(from.sin_port));
    verify(buf, n);
    return true;
}

// Read r of the urgent-data test: its bytes, or -1 with nothing printed.
int read_normal(SOCKET s, uint8_t* buf)
{
    // The stream is read without MSG_WAITALL, so whatever has arrived, up to kOobBytes, is
    // returned in one go.
    const int n = OSSA_recv(s, buf, kOobBytes, 0);
    if (n < 0) return n;
    ConPrintf("Received %d normal bytes ( ", n);
    for (int i = 0; i < n; ++i) ConPrintf("%d ", buf[i]);
    ConPrintf(")\n");
    return n;
}

// Reads the stream, then the urgent data, then the stream again. A failed read is reported by its
// number and the following reads still run.
void oob_reads(SOCKET s, uint32_t fInline)
{
    uint8_t buf[kOobBytes];
    if (read_normal(s, buf) < 0) ConPrintf("failed read 1 (%d)\n", fdError());
    // In inline mode the urgent byte stays in the normal stream, so this read is expected to fail.
    // That is why a failure is printed only in normal mode and a success draws a remark only in
    // inline mode.
    const int urgent = OSSA_recv(s, buf, kOobBytes, MSG_OOB);
    if (urgent < 0) {
        if (!fInline) ConPrintf("failed read 2 (%d)\n", fdError());
    } else {
        if (fInline) ConPrintf("read 2 passed - should have failed\n");
        ConPrintf("Received %d OOB byte(s) (%d)\n", urgent, buf[0]);
    }
    if (read_normal(s, buf) < 0) ConPrintf("failed read 3 (%d)\n", fdError());
}

}  // namespace

extern "C" {

void EchoTcp(uint32_t IPAddr)
{
    ConPrintf("\n== Start TCP Echo Client Test ==\n");
    const SOCKET s = tcp_to(IPAddr, CON_ECHO_PORT);
    uint8_t* buf = nullptr;
    if (s != INVALID_SOCKET) {
        buf = static_cast<uint8_t*>(mmBulkAlloc(kTcpLast));
        if (!buf) ConPrintf("failed temp buffer allocation\n");
        // The rounds run in the loop's condition: a missing buffer skips them all, and the first
        // round that returns false ends them.
        for (int n = kTcpFirst; buf && n <= kTcpLast && tcp_round(s, buf, n); n *= 2) {
        }
    }
    release(s, buf);
    ConPrintf("== End TCP Echo Client Test ==\n\n");
}

void EchoUdp(uint32_t IPAddr)
{
    ConPrintf("\n== Start UDP Echo Client Test ==\n");
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    uint8_t* buf = nullptr;
    if (s == INVALID_SOCKET) {
        ConPrintf("failed socket create (%d)\n", fdError());
    } else {
        // Address 0 and port 0 leave the choice of the local end to the stack.
        const sockaddr_in local = peer(0, 0);
        if (OSSA_bind(s, reinterpret_cast<const sockaddr*>(&local), SOCKADDR_IN_LEN) < 0) {
            ConPrintf("failed bind (%d)\n", fdError());
        } else {
            set_timeouts(s);
            buf = static_cast<uint8_t*>(mmBulkAlloc(kUdpLast));
            if (!buf) ConPrintf("failed temp buffer allocation\n");
            const sockaddr_in to = peer(IPAddr, CON_ECHO_PORT);
            for (int n = kUdpFirst; buf && n <= kUdpLast && udp_round(s, buf, n, to); n *= 2) {
            }
        }
    }
    release(s, buf);
    ConPrintf("== End UDP Echo Client Test ==\n\n");
}

void OobTest(uint32_t IPAddr, uint32_t fInline)
{
    ConPrintf("\n== Start OOB Test ==\n");
    const SOCKET s = tcp_to(IPAddr, CON_OOB_PORT);
    // Kept apart from s: if the inline option is refused, the reads are skipped but s is still
    // valid, and release closes it.
    bool connected = s != INVALID_SOCKET;
    if (connected && fInline) {
        ConPrintf("\nConnected in INLINE mode\n");
        int one = 1;
        if (OSSA_setsockopt(s, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one) < 0) {
            ConPrintf("failed setsockopt (%d)\n", fdError());
            connected = false;
        }
    } else if (connected) {
        ConPrintf("\nConnected in NORMAL mode\n");
    }
    if (connected) {
        // The pause comes before the first read because that read does not wait for a full buffer
        // and would otherwise show only part of the data.
        zel_korvo_knl_Task_sleep__E(kOobPauseTicks);   // the peer's data has arrived by then
        oob_reads(s, fInline);
    }
    release(s, nullptr);
    ConPrintf("\n== End OOB Test ==\n\n");
}

void ConCmdEcho(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[Echo Command]\n",
        "\nRun TCP and UDP packet echo tests. Note that the\n",
        "'tcpurg' test requires a compatible target\n\n",
        "echo tcp x.x.x.x    - Run TCP echo test\n",
        "echo udp x.x.x.x    - Run UDP echo test\n",
        "echo tcpurg x.x.x.x - Run TCP urgent data test\n\n",
    };
    // Each form with the text it prints for an address it cannot use.
    static const struct {
        // Compared exactly, so unlike the words of "acct" it must be typed in lower case.
        const char* word;
        const char* badAddress;
        // Takes the address alone; a test with more parameters needs a wrapper, as "tcpurg" has.
        void (*run)(uint32_t);
    } kForms[] = {
        {"tcp", "Invalid address\n\n", EchoTcp},
        {"udp", "Invalid address\n", EchoUdp},
        {"tcpurg", "Invalid address\n",
         [](uint32_t a) {
             // Two complete tests, each on a connection of its own: normal mode first, then
             // inline.
             OobTest(a, 0);
             OobTest(a, 1);
         }},
    };
    if (ntok == 0) {
        ConPrintLines(kHelp);
        return;
    }
    for (const auto& f : kForms) {
        // The token count is part of the match, so "echo tcp" without an address passes every form
        // and ends at the command error.
        if (ntok != 2 || std::strcmp(tok[0], f.word) != 0) continue;
        uint32_t addr = 0;
        // addr is handed to a test only after a successful conversion.
        if (!ConStrToIPN(tok[1], &addr)) ConPrintf("%s", f.badAddress);
        else f.run(addr);
        return;
    }
    ConPrintf("\nCommand error. Type 'echo' for help\n");
}

}  // extern "C"
