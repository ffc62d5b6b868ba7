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

// The host port's receive stream thread: only a source; nothing is sent to it. Room again in
// the receive channel's queue offers the waiting frames once the engine's step is over.
class HostPortDma::RxThread final : public StreamPeer {
public:
    explicit RxThread(HostPortDma& port) : port_(port) {}
    std::uint32_t sourceThread() const override { return kRxThread; }
    std::uint32_t destinationThread() const override { return kNoThread; }
    bool accept(const StreamPacket&) override { return false; }
    void roomAgain() override
    {
        if (!port_.egress_.empty() && !port_.egressRoom_.pending())
            Soc::get().sched.scheduleAfter(port_.egressRoom_, 0);
    }

private:
    HostPortDma& port_;
};

HostPortDma::HostPortDma(DmaEngine& engine) : engine_(engine), rxThread_(std::make_unique<RxThread>(*this))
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
    const unsigned receiver = engine_.receiverOf(kRxThread);
    if (receiver != DmaEngine::kNoReceiver && egress_.empty() && engine_.sendToReceiver(receiver, packet)) {
        stats_.framesToHost++;
        return true;
    }
    return holdOrDrop(packet, receiver != DmaEngine::kNoReceiver);
}

// Out of line: the usual frame goes to the receive channel at once.
bool HostPortDma::holdOrDrop(const StreamPacket& packet, bool receiving)
{
    if (!receiving || egressBytes_ + packet.data.size() > kEgressBufferBytes) {
        stats_.egressDropped++;
        return false;
    }
    egress_.push_back({{packet.data.begin(), packet.data.end()}, packet.psInfo, packet.flowId});
    egressBytes_ += packet.data.size();
    stats_.egressHeld++;
    return true;
}

void HostPortDma::offerWaiting()
{
    // The receive channel went (its teardown makes room too): what waited for it is lost, not
    // kept for the channel a later open enables.
    const unsigned receiver = engine_.receiverOf(kRxThread);
    if (receiver == DmaEngine::kNoReceiver) {
        stats_.egressDropped += egress_.size();
        egress_.clear();
        egressBytes_ = 0;
        return;
    }
    while (!egress_.empty()) {
        const EgressFrame& f = egress_.front();
        StreamPacket packet;
        packet.data = f.data;
        packet.psInfo = f.psInfo;
        packet.flowId = f.flowId;
        if (!engine_.sendToReceiver(receiver, packet))
            return;   // the engine says when it has room again
        stats_.framesToHost++;
        egressBytes_ -= f.data.size();
        egress_.pop_front();
    }
}

}  // namespace vsoc
