// What the wire tests share: a SoC at power-on in fast time, a test endpoint at the port's end
// of a wire (standing in for a port's model), a back-end the test plays the host with, and
// helpers that let the CPU wait, with a bound in virtual time, until something holds.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/core/Soc.h"
#include "sim/wires/Wire.h"

namespace vsoc::test {

// Records what reaches the port, with the virtual time of each; may answer each frame.
class TestEndpoint : public WireEndpoint {
public:
    explicit TestEndpoint(Scheduler& sched) : sched_(sched) {}

    std::vector<Frame> frames;
    std::vector<Nanos> times;
    std::vector<bool> cable;
    std::function<void(const Frame&)> onFrame;

    void frameReceived(std::span<const std::uint8_t> frame) override
    {
        frames.emplace_back(frame.begin(), frame.end());
        times.push_back(sched_.now());
        if (onFrame)
            onFrame(frames.back());
    }
    void cableChanged(bool connected) override { cable.push_back(connected); }

private:
    Scheduler& sched_;
};

// The host side played by the test: what the wire transmits, with the virtual time of each.
class TestBackend : public WireBackend {
public:
    explicit TestBackend(Scheduler& sched) : sched_(sched) {}
    std::vector<Frame>* frames = nullptr;
    std::vector<Nanos>* times = nullptr;
    bool refuse = false;

    bool transmit(std::span<const std::uint8_t> frame) override
    {
        if (refuse)
            return false;
        frames->emplace_back(frame.begin(), frame.end());
        times->push_back(sched_.now());
        return true;
    }

private:
    Scheduler& sched_;
};

// An Ethernet frame of `length` bytes whose payload starts with `tag`.
inline Frame testFrame(std::uint8_t tag, std::size_t length = 64)
{
    Frame f(length, 0);
    for (int i = 0; i < 6; ++i) {
        f[i] = 0xFF;                                     // broadcast
        f[6 + i] = static_cast<std::uint8_t>(i == 0 ? 0x02 : tag);   // locally administered
    }
    OKU_putBe16(&f[OKU_ETH_TYPE_OFFSET], OKU_ETHERTYPE_LOCAL_EXPERIMENTAL);
    if (length > OKU_ETH_HEADER_LEN)
        f[OKU_ETH_HEADER_LEN] = tag;
    return f;
}

inline std::vector<std::uint8_t> tagsOf(const std::vector<Frame>& frames)
{
    std::vector<std::uint8_t> tags;
    for (const Frame& f : frames)
        tags.push_back(f[OKU_ETH_HEADER_LEN]);
    return tags;
}

// A non-blocking UDP socket bound to 127.0.0.1 and a free port, which it tells.
inline int loopbackUdpSocket(std::uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A UDP port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t freeUdpPort()
{
    std::uint16_t port = 0;
    close(loopbackUdpSocket(port));
    return port;
}

class WireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        soc.sched.setPacing(Pacing::Fast);
    }

    // The CPU waits (host I/O is polled, events run) until `done` holds or `limit` of virtual
    // time has passed; returns `done()`.
    bool waitFor(const std::function<bool()>& done, Nanos limit = 2000000000)
    {
        bool expired = false;
        Event deadline([](void* p) { *static_cast<bool*>(p) = true; }, &expired);
        soc.sched.scheduleAfter(deadline, limit);
        soc.sched.waitUntil([&] { return done() || expired; });
        soc.sched.cancel(deadline);
        return done();
    }

    Soc& soc = Soc::get();
    Scheduler& sched = soc.sched;
};

}  // namespace vsoc::test
