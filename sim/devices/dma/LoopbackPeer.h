// A loopback peer on the stream-thread interconnect: what the engine's transmit channel sends
// to its destination thread comes back at once from its source thread, to the receive channel
// that thread is paired with. It stands in for a peripheral (the switch's host port) so the
// whole transmit-to-receive path can run without one.
//
// Modelled: the two threads, back-pressure (a packet the receive side cannot take now is
// refused, so the transmit channel keeps it), an optional flow id stamped on every packet as
// a peripheral's classifier would.
// Left out: any delay, loss or change of the packet.
#pragma once

#include <cstdint>

#include "sim/devices/dma/DmaEngine.h"

namespace vsoc {

class LoopbackPeer final : public StreamPeer {
public:
    static constexpr std::uint32_t kSourceThread = 0x7000;
    static constexpr std::uint32_t kDestinationThread = 0xF000;   // bit 15: a destination

    explicit LoopbackPeer(DmaEngine& engine) : engine_(engine) { engine.attachPeer(*this); }

    void setFlowId(std::uint32_t flowId) { flowId_ = flowId; }

    std::uint32_t sourceThread() const override { return kSourceThread; }
    std::uint32_t destinationThread() const override { return kDestinationThread; }
    bool accept(const StreamPacket& packet) override
    {
        StreamPacket back = packet;
        back.flowId = flowId_;
        return engine_.sendFromThread(kSourceThread, back);
    }

private:
    DmaEngine& engine_;
    std::uint32_t flowId_ = StreamPacket::kNoFlow;
};

}  // namespace vsoc
