// Fuzz target: what a TFTP server sends, as the client takes it (NtTftpRecv, Nt6TftpRecv) on
// a running stack. The server is the target's own, a task with sockets on the stack's address
// (the loop-back path): port 69, the transfer port 3333 and a third port 3334 (a stranger once
// the transfer port is known), answering each packet the client sends as the input says.
//
// Input: a set-up byte, then for each packet the server receives (the request, each ACK) a
// count byte (0 to 3 answers, modulo 4) and that many answers, each a source byte (modulo 3:
// port 69, the transfer port, the third port), a 2-byte big-endian length (modulo 600, more
// than a packet) and the bytes. Set-up: bit 0 IPv6, bits 2..1 the file buffer (none, 100,
// 1000 or 3000 bytes), bit 3 the longest name the client takes. Once the input is used up, the
// server answers every packet with an ERROR from each of its ports, so the transfer ends.
//
// Checked: the result is one of the client's, the buffer is not written past its room, and a
// file received reports its size within what was stored or beyond it only when truncated.
// Between inputs: nothing carries over; each input has its own server and sockets.
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/nettools/tftp/tftp.h"
#include "ossa/os/osif.h"
#include "ossa/stack/sock6/sock6.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

using vornet_fuzz::Input;

constexpr uint16_t kPorts[3] = {TFTP_PORT, 3333, 3334};
constexpr int kServerPriority = 3;
constexpr uint32_t kRooms[4] = {0, 100, 1000, 3000};
constexpr uint32_t kMaxAnswerBytes = 600;
constexpr uint8_t kGuard = 0xEE;
constexpr uint8_t kEndTransfer[] = {0, 5, 0, 1, 'e', 'n', 'd', 0};   // ERROR 1 "end"

struct Server {
    Input* in;
    int family;
    SOCKET socks[3];
    void* ended;
};

SOCKET udpOn(int family, uint16_t port)
{
    SOCKET s = OSSA_socket(family, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in6 a{};
    int len = SOCKADDR_IN6_LEN;
    if (family == AF_INET) {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
        a4->sin_family = AF_INET;
        a4->sin_port = HNC16(port);
        a4->sin_addr.s_addr = vornet_fuzz::kStackIp;
        len = SOCKADDR_IN_LEN;
    } else {
        a.sin6_family = AF_INET6;
        a.sin6_port = HNC16(port);
        a.sin6_addr.s6_addr = vornet_fuzz::kStackIp6;
    }
    if (OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        fdClose(s);
        return INVALID_SOCKET;
    }
    return s;
}

// The answers to one packet of the client's, sent to `to`.
void answer(Server& srv, sockaddr* to, int toLen)
{
    static uint8_t out[kMaxAnswerBytes];
    if (srv.in->empty()) {
        for (SOCKET s : srv.socks)
            OSSA_sendto(s, const_cast<uint8_t*>(kEndTransfer), sizeof kEndTransfer, 0, to, toLen);
        return;
    }
    const int count = srv.in->byte() % 4;
    for (int i = 0; i < count; ++i) {
        const SOCKET from = srv.socks[srv.in->byte() % 3];
        const uint32_t len = static_cast<uint32_t>(srv.in->byte() << 8 | srv.in->byte()) % kMaxAnswerBytes;
        srv.in->copy(out, len);
        OSSA_sendto(from, out, static_cast<int>(len), 0, to, toLen);
    }
}

// Serves until the runner closes the sockets.
void serve(uintptr_t arg, uintptr_t)
{
    auto& srv = *reinterpret_cast<Server*>(arg);
    static uint8_t buf[TFTP_PACKET_BYTES + 64];
    for (;;) {
        OSSA_fd_set rd = {3, {srv.socks[0], srv.socks[1], srv.socks[2]}};
        if (fdSelect(0, &rd, nullptr, nullptr, nullptr) < 0)
            break;
        for (SOCKET s : srv.socks) {
            if (!fdsetTestEntry(&rd, s))
                continue;
            sockaddr_in6 from{};
            int len = sizeof from;
            if (OSSA_recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len) >= 0)
                answer(srv, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    SemPost(srv.ended);
}

}  // namespace

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    alignas(4) static char buffer[kRooms[3] + 64];
    static char longName[TFTP_MAX_NAME + 1];
    startStackOnce(nullptr);
    Input in(bytes);
    const uint8_t setUp = in.byte();
    Server srv{&in, setUp & 1 ? AF_INET6 : AF_INET, {}, SemCreate(0)};
    for (int i = 0; i < 3; ++i)
        if ((srv.socks[i] = udpOn(srv.family, kPorts[i])) == INVALID_SOCKET)
            fail("the server's sockets cannot be bound");
    if (srv.ended == nullptr ||
        TaskCreate(serve, "tftpserver", kServerPriority, 8192, reinterpret_cast<uintptr_t>(&srv), 0, 0) == nullptr)
        fail("the server cannot start");

    const uint32_t room = kRooms[(setUp >> 1) & 3];
    std::memset(buffer, kGuard, sizeof buffer);
    std::memset(longName, 'f', TFTP_MAX_NAME);
    const char* name = setUp & 8 ? longName : "file";
    uint32_t size = room;
    uint16_t code = 0;
    char* to = room ? buffer : nullptr;
    const int rc = srv.family == AF_INET ? NtTftpRecv(kStackIp, name, to, &size, &code)
                                         : Nt6TftpRecv(kStackIp6, 0, name, to, &size, &code);

    for (SOCKET s : srv.socks)
        fdClose(s);
    if (SemPend(srv.ended, 10000) != 1)
        fail("the server did not end");
    SemDelete(srv.ended);
    letIdleRun();

    if (rc < TFTP_GAVE_UP || rc > TFTP_RECEIVED || rc == TFTP_BAD_ARGUMENT || rc == TFTP_NO_MEMORY)
        fail("a result the transfer cannot have");
    for (uint32_t i = room; i < sizeof buffer; ++i)
        if (static_cast<uint8_t>(buffer[i]) != kGuard)
            fail("the buffer was written past its room");
    if ((rc == TFTP_RECEIVED && size > room) || (rc < 0 && size > room))
        fail("a size beyond the buffer reported as stored");
    if (rc == TFTP_TRUNCATED && size <= room)
        fail("a file that fits reported as truncated");
}
