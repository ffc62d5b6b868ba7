// The 9-port switch's frame paths between switch core, lookup engine and host port DMA.
#include "sim/devices/switch/SwitchFrames.h"

#include <vector>

namespace vsoc {

void SwitchFrames::join()
{
    core_.setFabric(this);
    hostPort_.attachIngress(this);
}

void SwitchFrames::ingress(unsigned switchPort, std::span<const std::uint8_t> frame)
{
    if (depth_ == 0)
        loops_ = 0;
    else if (++loops_ > kMaxLoops) {
        ++stats_.loopDropped;
        return;
    }
    ++depth_;
    engine_.receive(switchPort, frame, core_.portVlanId(switchPort));
    deliver();
    --depth_;
}

void SwitchFrames::hostFlowIdOffset(std::uint32_t offset)
{
    engine_.setHostFlowIdOffset(offset);
    hostPort_.setFlowIdOffset(offset);
}

void SwitchFrames::frameFromHost(std::span<const std::uint8_t> frame, unsigned, std::uint32_t)
{
    if (!core_.hostPortReceive(frame))
        ++stats_.fromHostRefused;
}

// Takes the engine's output first: delivering to a MAC port in loopback comes back here.
void SwitchFrames::deliver()
{
    Batch& batch = batches_[depth_ - 1];
    batch.sent.swap(engine_.sent());
    batch.toHost.swap(engine_.toHost());
    for (const LookupEngine::Egress& e : batch.sent)
        core_.macPortTransmit(e.port - 1, e.frame, e.routeIndex);
    for (const LookupEngine::HostFrame& h : batch.toHost)
        if (!core_.hostPortTransmit(h.frame) || !hostPort_.frameToHost(h.frame, h.thread, core_.hostPortChecksumWord(h.frame)))
            ++stats_.toHostRefused;
    batch.sent.clear();
    batch.toHost.clear();
}

}  // namespace vsoc
