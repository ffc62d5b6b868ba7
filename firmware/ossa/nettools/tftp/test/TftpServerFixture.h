// A scripted TFTP server on the stack's own addresses (the loop-back path), for the client's
// and the console's tests: a task with a socket on port 69 and one on a transfer port of its
// own, recording every packet it gets and answering it by a script.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "oku/src/OkuByteOrder.h"
#include "ossa/nettools/tftp/tftp.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

namespace ossa_testing::tftp_server {

constexpr uint16_t kTransferPort = 3333;
constexpr int kServerPriority = 3;
constexpr uint16_t RRQ = 1, DATA = 3, ACK = 4, ERR = 5;

struct Datagram {
    uint16_t fromPort;   // 69 or kTransferPort
    Bytes pkt;
};
struct Received {
    uint16_t atPort;
    Bytes pkt;
};
using Script = std::function<std::vector<Datagram>(const Received&)>;

inline Bytes packet(uint16_t op, uint16_t word, const Bytes& rest = {})
{
    Bytes p = {static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(op), static_cast<uint8_t>(word >> 8),
               static_cast<uint8_t>(word)};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}
inline uint16_t opcode(const Bytes& p) { return p.size() >= 2 ? OKU_getBe16(p.data()) : 0; }
inline uint16_t block(const Bytes& p) { return p.size() >= 4 ? OKU_getBe16(p.data() + 2) : 0; }

inline Bytes file_of(size_t n)
{
    Bytes f(n);
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(i * 7 + 3);
    return f;
}

// A server of one file from the transfer port: block 1 for a request, block n + 1 for ACK n, the
// block again for a repeated ACK. Blocks count on through 0 after 65535.
struct FileServer {
    Bytes file;
    size_t blocks() const { return file.size() / TFTP_DATA_BYTES + 1; }
    Datagram data(size_t i) const   // the i-th block, from 1
    {
        const size_t at = (i - 1) * TFTP_DATA_BYTES;
        const size_t n = std::min<size_t>(TFTP_DATA_BYTES, file.size() - at);
        return {kTransferPort, packet(DATA, static_cast<uint16_t>(i),
                                      Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + n)))};
    }
    size_t acked = 0;   // blocks acknowledged, wrap included
    std::vector<Datagram> operator()(const Received& r)
    {
        if (opcode(r.pkt) == RRQ) return {data(1)};
        if (opcode(r.pkt) != ACK) return {};
        if (acked > 0 && acked < blocks() && block(r.pkt) == static_cast<uint16_t>(acked)) return {data(acked + 1)};
        if (block(r.pkt) != static_cast<uint16_t>(acked + 1)) return {};
        ++acked;
        return acked < blocks() ? std::vector<Datagram>{data(acked + 1)} : std::vector<Datagram>{};
    }
};

struct Server {
    Script script;
    std::vector<Received> got;
    SOCKET s69 = INVALID_SOCKET, sx = INVALID_SOCKET;
    int family = AF_INET;
    void* ended = nullptr;
};

inline const IP6N kOurs6 = [] {
    IP6N a{};
    IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>("2001:db8::10"), &a);
    return a;
}();

inline int address_of(int family, uint16_t port, sockaddr_in6& out)
{
    std::memset(&out, 0, sizeof out);
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&out);
        a->sin_family = AF_INET;
        a->sin_port = HNC16(port);
        a->sin_addr.s_addr = kOurIp;
        return SOCKADDR_IN_LEN;
    }
    out.sin6_family = AF_INET6;
    out.sin6_port = HNC16(port);
    out.sin6_addr.s6_addr = kOurs6;
    return SOCKADDR_IN6_LEN;
}

inline SOCKET udp_on(int family, uint16_t port)
{
    SOCKET s = OSSA_socket(family, SOCK_DGRAM, 0);
    sockaddr_in6 a;
    const int len = address_of(family, port, a);
    if (s != INVALID_SOCKET && OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0) return s;
    if (s != INVALID_SOCKET) fdClose(s);
    return INVALID_SOCKET;
}

// Serves until the test closes its sockets.
inline void serve(uintptr_t arg, uintptr_t)
{
    auto& srv = *reinterpret_cast<Server*>(arg);
    uint8_t buf[TFTP_PACKET_BYTES + 64];
    for (;;) {
        OSSA_fd_set rd = {2, {srv.s69, srv.sx}};
        if (fdSelect(0, &rd, nullptr, nullptr, nullptr) < 0) break;
        for (SOCKET s : {srv.s69, srv.sx}) {
            if (!fdsetTestEntry(&rd, s)) continue;
            sockaddr_in6 from{};
            int len = sizeof from;
            const int n = OSSA_recvfrom(s, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) continue;
            const Received r{s == srv.s69 ? TFTP_PORT : kTransferPort, Bytes(buf, buf + n)};
            srv.got.push_back(r);
            for (Datagram& d : srv.script(r))
                OSSA_sendto(d.fromPort == TFTP_PORT ? srv.s69 : srv.sx, d.pkt.data(), static_cast<int>(d.pkt.size()), 0,
                            reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    SemPost(srv.ended);
}

// The server on both ports of the family, in a task of its own, until stop().
struct TftpServer {
    Server srv;
    bool start(Script script, int family = AF_INET)
    {
        srv.script = std::move(script);
        srv.family = family;
        srv.s69 = udp_on(family, TFTP_PORT);
        srv.sx = udp_on(family, kTransferPort);
        if (srv.s69 == INVALID_SOCKET || srv.sx == INVALID_SOCKET) return false;
        srv.ended = SemCreate(0);
        return TaskCreate(serve, "tftpserver", kServerPriority, 8192, reinterpret_cast<uintptr_t>(&srv), 0, 0) != nullptr;
    }
    // Closes its sockets and waits for its task to end; false when it did not.
    bool stop()
    {
        if (!srv.ended) return true;
        fdClose(srv.s69);
        fdClose(srv.sx);
        const bool ended = SemPend(srv.ended, 1000) == 1;
        SemDelete(srv.ended);
        srv.ended = nullptr;
        return ended;
    }
};

}  // namespace ossa_testing::tftp_server
