// The switch's host port on the packet DMA interconnect (9-port switch): the DMA engine's
// transmit channels paired with the host port's transmit stream threads hand their frames to
// the switch's host-port ingress; frames the switch sends to the host leave on the host port's
// receive stream thread, towards the DMA receive channel paired with it, on the flow that the
// thread the switch chose selects (flow = flow-id offset + thread).
//
// Modelled:
// - kTxThreads destination threads from kFirstTxThread, one source thread kRxThread;
// - ingress: every frame a transmit channel sends is handed to the attached switch side with
//   the thread it came on and the descriptor's checksum word; with nothing attached it is
//   dropped and counted. The fault switch setIngressStalled makes the host port take nothing,
//   so the transmit channels keep their frames on their submission rings (back-pressure);
// - egress to the host: the receive protocol words are filled (word 1 the virtual time in
//   nanoseconds, low 32 bits, at which the host port took the frame, as the receive timestamp;
//   word 2 the checksum word the switch gives); a thread at or above kThreads is dropped and
//   counted. A frame the DMA receive channel's queue cannot take yet waits, in order, in the
//   host port's share of the switch's packet memory (kEgressBufferBytes; a frame that finds it
//   full is dropped and counted) and is offered again once the engine has room: the wires
//   bring a burst at once (they leave out line rate), and the switch buffers what a port
//   cannot pass on at once rather than losing it. Nothing waits for a receive channel that is
//   not enabled: a frame that would is dropped and counted, and the channel's teardown drops
//   (and counts) what waited, so no frame reaches the flows of a later open. The DMA engine
//   then fills the descriptor's lengths, drops a frame whose flow has no buffer (error handling
//   off) and truncates one longer than its buffer, each counted in its own statistics.
// Left out: the host port's own registers (the flow-id offset is set through setFlowIdOffset
// until the switch model owns that register), priorities, shaping, the host port's MTU check,
// tags, checksum computation (the switch side supplies the word).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "sim/devices/dma/DmaEngine.h"

namespace vsoc {

// What the switch's lookup engine offers its host port: frames arriving from the host.
class HostPortIngress {
public:
    virtual ~HostPortIngress() = default;
    // A frame from the host on transmit thread `thread` (0-based), with the descriptor's
    // checksum word. The switch takes it (and may drop it); nothing is refused.
    virtual void frameFromHost(std::span<const std::uint8_t> frame, unsigned thread, std::uint32_t checksumWord) = 0;
};

class HostPortDma {
public:
    static constexpr std::uint32_t kFirstTxThread = 0xCA00;
    static constexpr unsigned kTxThreads = 8;
    static constexpr std::uint32_t kRxThread = 0x4A00;
    static constexpr unsigned kThreads = 64;   // receive threads the lookup engine may choose

    struct Stats {
        std::uint64_t framesFromHost = 0;
        std::uint64_t framesToHost = 0;
        std::uint64_t ingressDropped = 0;   // no switch side attached
        std::uint64_t egressDropped = 0;    // bad thread, no enabled receive channel, or the packet memory full
        std::uint64_t egressHeld = 0;       // waited for room in the receive channel's queue
    };
    // The host port's share of the switch's packet memory for host-bound frames waiting for
    // the DMA receive channel: a gigabit peer's burst (the wire's receive queue of full-size
    // frames) fits whole.
    static constexpr std::size_t kEgressBufferBytes = 512 * 1024;


    explicit HostPortDma(DmaEngine& engine);
    ~HostPortDma();
    HostPortDma(const HostPortDma&) = delete;
    HostPortDma& operator=(const HostPortDma&) = delete;

    void attachIngress(HostPortIngress* ingress) { ingress_ = ingress; }
    HostPortIngress* ingress() const { return ingress_; }
    void setFlowIdOffset(std::uint32_t offset) { flowIdOffset_ = offset; }
    void setIngressStalled(bool stalled);
    std::uint32_t flowIdOffset() const { return flowIdOffset_; }

    // A frame from the switch to the host on receive thread `thread`; false when dropped. It
    // reaches the DMA receive channel at once, or after the frames still waiting for it.
    bool frameToHost(std::span<const std::uint8_t> frame, unsigned thread, std::uint32_t checksumWord);
    // Host-bound frames waiting for the receive channel.
    std::size_t egressWaiting() const { return egress_.size(); }

    const Stats& stats() const { return stats_; }
    void resetStats() { stats_ = {}; }

private:
    class TxThread;
    class RxThread;
    // A host-bound frame in the host port's packet memory, with its receive protocol words.
    struct EgressFrame {
        std::vector<std::uint8_t> data;
        std::array<std::uint32_t, 4> psInfo{};
        std::uint32_t flowId = 0;
    };
    bool fromHost(unsigned thread, const StreamPacket& packet);
    // A frame the receive channel did not take at once: held for room, or dropped when nothing
    // receives or the packet memory is full.
    [[gnu::noinline]] bool holdOrDrop(const StreamPacket& packet, bool receiving);
    void offerWaiting();   // the waiting frames, oldest first, while the engine takes them

    DmaEngine& engine_;
    HostPortIngress* ingress_ = nullptr;
    bool stalled_ = false;
    std::uint32_t flowIdOffset_ = 0;
    std::vector<std::unique_ptr<TxThread>> txThreads_;
    std::unique_ptr<StreamPeer> rxThread_;
    std::deque<EgressFrame> egress_;
    std::size_t egressBytes_ = 0;
    Event egressRoom_ = Event::member<&HostPortDma::offerWaiting>(this);   // after the engine's step
    Stats stats_;
};

// A stand-in for the switch side, for tests of the DMA path alone: every frame from the host
// comes straight back to the host on one receive thread. The switch side it stood in for is
// back when it goes.
class HostPortLoopback final : public HostPortIngress {
public:
    explicit HostPortLoopback(HostPortDma& port) : port_(port), previous_(port.ingress()) { port.attachIngress(this); }
    ~HostPortLoopback() override { port_.attachIngress(previous_); }

    void setThread(unsigned thread) { thread_ = thread; }
    void frameFromHost(std::span<const std::uint8_t> frame, unsigned, std::uint32_t checksumWord) override
    {
        port_.frameToHost(frame, thread_, checksumWord);
    }

private:
    HostPortDma& port_;
    HostPortIngress* previous_;
    unsigned thread_ = 0;
};

}  // namespace vsoc
