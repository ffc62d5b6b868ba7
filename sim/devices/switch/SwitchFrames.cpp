// The 9-port switch's frame paths between switch core, lookup engine and host port DMA.
#include "sim/devices/switch/SwitchFrames.h"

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
    engine_.forward(switchPort, frame, core_.portVlanId(switchPort), *this);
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

void SwitchFrames::toPort(const LookupEngine::Egress& egress)
{
    core_.macPortTransmit(egress.port - 1, egress.frame, egress.routeIndex);
}

void SwitchFrames::toHost(const LookupEngine::HostFrame& h)
{
    if (!core_.hostPortTransmit(h.frame) || !hostPort_.frameToHost(h.frame, h.thread, core_.hostPortChecksumWord(h.frame)))
        ++stats_.toHostRefused;
}

}  // namespace vsoc
