// A wire's back-end that carries each frame in one UDP datagram to a fixed peer (another
// firmware instance's port, a test harness). Only datagrams from that peer's address and port
// are taken; others are counted and dropped. There is no link to lose: the cable is in while
// the tunnel is open.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

#include "sim/wires/Wire.h"

namespace vsoc {

class UdpTunnel final : public WireBackend {
public:
    // Binds spec.localPort (on the loopback address when the peer is a loopback address) and
    // polls it on `sched`. Nothing, with a message, when it cannot.
    static std::unique_ptr<UdpTunnel> open(const WireBackendSpec& spec, Wire& wire,
                                           Scheduler& sched, std::string& error);
    ~UdpTunnel() override;

    bool transmit(std::span<const std::uint8_t> frame) override;
    void resumeReading() override;

private:
    UdpTunnel(Wire& wire, Scheduler& sched) : wire_(wire), sched_(sched) {}
    void poll();
    void readSome();

    Wire& wire_;
    Scheduler& sched_;
    int fd_ = -1;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
};

}  // namespace vsoc
