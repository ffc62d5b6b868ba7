// What the inter-core targets share: the board brought up as main brings it up, the client
// cores started as in-process models, the proxy server (endpoints 26 and 28) with the whole
// switch behind it, and the steps an input is read as.
#pragma once

#include <cstdint>
#include <span>

#include "remote_device/test/RdevTestbed.h"
#include "tests/fuzz/FuzzTarget.h"

namespace rdev_fuzz {

// vornet_fuzz::startUp is here: the device-management client, the switch's board set-up and
// clocks, as main brings them up.

// The host-OS core (0) and the pool cores 4 and 1; fails the input when they do not start.
void startCores();
// startCores, then the proxy server and its endpoints, with the application's switch
// configuration and manager behind them.
void startProxyServer();

// A step of an input: a control byte, a 2-byte big-endian length (modulo 600, past the transport's
// buffer) and that many bytes of the packet.
struct Step {
    uint8_t control;
    rdev_testing::Bytes packet;
};
Step readStep(vornet_fuzz::Input& in);

// Reads the input's steps, at most 16, and hands each to `step(control, packet)`.
template <class F>
void forEachStep(std::span<const uint8_t> bytes, F step)
{
    constexpr int kMaxSteps = 16;
    vornet_fuzz::Input in(bytes);
    for (int i = 0; i < kMaxSteps && !in.empty(); ++i) {
        Step s = readStep(in);
        step(s.control, s.packet);
    }
}

}  // namespace rdev_fuzz
