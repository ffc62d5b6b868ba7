// The 9-port switch's host port on the packet DMA interconnect.
#include "sim/devices/switch/HostPortDma.h"

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "sim/core/Soc.h"

namespace vsoc {

// One of the host port's transmit stream threads: a destination of the engine's transmit
// channels, with no source thread of its own.
class HostPortDma::TxThread final : public StreamPeer {
public:
    TxThread(HostPortDma& port, unsigned index) : port_(port), index_(index) {}
    std::uint32_t sourceThread() const override { return kNoThread; }
    std::uint32_t destinationThread() const override { return kFirstTxThread + index_; }
    bool accept(const StreamPacket& packet) override { return port_.fromHost(index_, packet); }

private:
    HostPortDma& port_;
    unsigned index_;
};

namespace {

// The host port's receive stream thread: only a source; nothing is sent to it.
class RxThread final : public StreamPeer {
public:
    std::uint32_t sourceThread() const override { return HostPortDma::kRxThread; }
    std::uint32_t destinationThread() const override { return kNoThread; }
    bool accept(const StreamPacket&) override { return false; }
};

}  // namespace

HostPortDma::HostPortDma(DmaEngine& engine) : engine_(engine), rxThread_(std::make_unique<RxThread>())
{
    for (unsigned i = 0; i < kTxThreads; ++i) {
        txThreads_.push_back(std::make_unique<TxThread>(*this, i));
        engine_.attachPeer(*txThreads_.back());
    }
    engine_.attachPeer(*rxThread_);
}

HostPortDma::~HostPortDma() = default;

void HostPortDma::setIngressStalled(bool stalled)
{
    stalled_ = stalled;
    // Released: the engine retries the channels it holds at its next step.
    if (!stalled)
        engine_.ringFilled(0);
}

bool HostPortDma::fromHost(unsigned thread, const StreamPacket& packet)
{
    if (stalled_)
        return false;
    if (ingress_ == nullptr) {
        stats_.ingressDropped++;
        return true;
    }
    stats_.framesFromHost++;
    ingress_->frameFromHost(packet.data, thread, packet.psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD]);
    return true;
}

bool HostPortDma::frameToHost(std::span<const std::uint8_t> frame, unsigned thread, std::uint32_t checksumWord)
{
    if (thread >= kThreads) {
        stats_.egressDropped++;
        return false;
    }
    StreamPacket packet;
    packet.data = frame;
    packet.psInfo[ANVLDMA_HPD_PS_TS_WORD] = static_cast<std::uint32_t>(Soc::get().sched.now());
    packet.psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD] = checksumWord;
    packet.flowId = flowIdOffset_ + thread;
    if (!engine_.sendFromThread(kRxThread, packet)) {
        stats_.egressDropped++;
        return false;
    }
    stats_.framesToHost++;
    return true;
}

}  // namespace vsoc
