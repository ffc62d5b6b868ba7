// The 9-port switch's frame paths between its blocks.
//
// - A frame that passes a port's ingress checks in the switch core (a MAC port's receive side
//   or the host port) goes to the lookup engine at the same port number, an untagged one in the
//   VLAN of the port's VLAN register;
// - what the engine forwards to MAC ports leaves through the switch core's MAC port transmit
//   side, rewritten by the route slot the engine's egress operation names;
// - what the engine sends to the host leaves through the switch core's host port and the host
//   port's DMA receive thread, on the thread the engine chose;
// - frames from the host port's DMA transmit threads enter the switch core's host port.
// A frame the switch core's host port refuses (disabled, too long) is counted here. The host
// port's flow-id offset register sets the one offset both the engine and the DMA side number
// host-bound flows by. A MAC port in loopback turns a sent frame straight back into ingress:
// the engine hands over a frame's copies only once it is done with the frame, so a looped copy
// goes through it again before the next copy leaves.
#pragma once

#include <cstdint>
#include <span>

#include "sim/devices/switch/HostPortDma.h"
#include "sim/devices/switch/LookupEngine.h"
#include "sim/devices/switch/SwitchCore.h"

namespace vsoc {

class SwitchFrames final : public SwitchFabric, public HostPortIngress, private LookupEngine::Output {
public:
    struct Stats {
        std::uint64_t fromHostRefused = 0;   // the host port took no frame from packet DMA
        std::uint64_t toHostRefused = 0;     // the host port or its DMA side took no host-bound frame
        std::uint64_t loopDropped = 0;       // came back through MACs in loopback too often
    };
    static constexpr unsigned kMaxLoops = 64;

    SwitchFrames(SwitchCore& core, LookupEngine& engine, HostPortDma& hostPort)
        : core_(core), engine_(engine), hostPort_(hostPort)
    {
    }
    // Joins the blocks: the core's fabric, the host port's ingress.
    void join();

    void ingress(unsigned switchPort, std::span<const std::uint8_t> frame) override;
    void hostFlowIdOffset(std::uint32_t offset) override;
    void frameFromHost(std::span<const std::uint8_t> frame, unsigned thread, std::uint32_t checksumWord) override;

    const Stats& stats() const { return stats_; }
    void resetStats() { stats_ = {}; }

private:
    // The engine's copies leave through the switch core's MAC ports and its host port.
    void toPort(const LookupEngine::Egress& egress) override;
    void toHost(const LookupEngine::HostFrame& frame) override;

    SwitchCore& core_;
    LookupEngine& engine_;
    HostPortDma& hostPort_;
    Stats stats_;
    unsigned depth_ = 0;   // ingress calls on the stack: loopback re-enters
    unsigned loops_ = 0;   // copies come back since the frame from outside entered
};

}  // namespace vsoc
