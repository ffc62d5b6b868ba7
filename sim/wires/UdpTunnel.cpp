#include "sim/wires/UdpTunnel.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vsoc {
namespace {

bool isLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

bool sameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        auto& x = reinterpret_cast<const sockaddr_in&>(a);
        auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, 16) == 0;
}

// This end's address: the peer's family, the loopback address for a loopback peer (nothing
// outside the host can send to it), else any address.
sockaddr_storage localAddress(const sockaddr_storage& peer, std::uint16_t port, socklen_t& length)
{
    sockaddr_storage local{};
    bool loopback = isLoopback(reinterpret_cast<const sockaddr*>(&peer));
    if (peer.ss_family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(local);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        length = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(local);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        length = sizeof in6;
    }
    return local;
}

}  // namespace

std::unique_ptr<UdpTunnel> UdpTunnel::open(const WireBackendSpec& spec, Wire& wire,
                                           Scheduler& sched, std::string& error)
{
    std::string where = "port " + std::to_string(wire.port()) + ": udp tunnel to " +
                        spec.peerHost + ":" + std::to_string(spec.peerPort);
    // An IPv4 address first, so a name such as localhost means the same peer at both ends.
    addrinfo* found = nullptr;
    int status = EAI_NONAME;
    for (int family : {AF_INET, AF_INET6}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_DGRAM;
        status = getaddrinfo(spec.peerHost.c_str(), std::to_string(spec.peerPort).c_str(), &hints,
                             &found);
        if (status == 0)
            break;
    }
    if (status != 0) {
        error = where + ": " + gai_strerror(status);
        return nullptr;
    }
    std::unique_ptr<UdpTunnel> tunnel(new UdpTunnel(wire, sched));
    std::memcpy(&tunnel->peer_, found->ai_addr, found->ai_addrlen);
    tunnel->peerLength_ = found->ai_addrlen;
    freeaddrinfo(found);

    socklen_t localLength = 0;
    sockaddr_storage local = localAddress(tunnel->peer_, spec.localPort, localLength);
    tunnel->fd_ = socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (tunnel->fd_ < 0 ||
        bind(tunnel->fd_, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
        error = where + ": cannot bind local port " + std::to_string(spec.localPort) + ": " +
                std::strerror(errno);
        return nullptr;
    }
    tunnel->poll();
    return tunnel;
}

UdpTunnel::~UdpTunnel()
{
    if (fd_ < 0)
        return;
    sched_.removePoller(fd_);
    ::close(fd_);
}

bool UdpTunnel::transmit(std::span<const std::uint8_t> frame)
{
    ssize_t sent = sendto(fd_, frame.data(), frame.size(), 0,
                          reinterpret_cast<const sockaddr*>(&peer_), peerLength_);
    return sent == static_cast<ssize_t>(frame.size());
}

void UdpTunnel::poll()
{
    sched_.addPoller(fd_, POLLIN, [this](short) { readSome(); });
}

void UdpTunnel::resumeReading() { poll(); }

// What the receive queue has room for, and never more than a callback's share: a flood
// waits in the socket (or is dropped by it) instead of holding the CPU.
void UdpTunnel::readSome()
{
    static std::uint8_t buffer[Wire::kMaxFrameBytes + 1];
    wire_.readFromHost(fd_, [this] {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(fd_, buffer, sizeof buffer, MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return false;   // drained (EAGAIN), or an error the next poll reports again
        if (!sameEndpoint(from, peer_)) {
            wire_.countForeign();
            return true;
        }
        // MSG_TRUNC gives the datagram's real length; one longer than the buffer arrives cut
        // to the buffer, which is still one byte too long for a frame.
        std::size_t length = std::min(static_cast<std::size_t>(n), sizeof buffer);
        wire_.fromHost(std::span(buffer, length));
        return true;
    });
}

}  // namespace vsoc
