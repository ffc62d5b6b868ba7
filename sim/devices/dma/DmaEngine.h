// The packet DMA engine (main instance): transmit and receive channels that move packets
// between host packet descriptors in memory and stream threads, receive flows, and the
// stream-thread pairing that connects channels to their peers.
//
// Modelled:
// - capability registers CAP0..CAP3 and REVISION of the general configuration block. The
//   counts fit the default resource partition: kTxChannels and kRxChannels channels
//   (ultra-high-capacity ones first, then high-capacity ones, then normal ones), kExtChannels
//   external channels, kFlows receive flows (one default flow per receive channel, then the
//   flows shared out between cores); the rings owned by channels come first, so free ring
//   numbers start at kTxChannels + kExtChannels + kRxChannels;
// - per channel the real-time page's CTL (31 enable, 30 teardown, 29 pause, 28 forced
//   teardown, 0 error: set by the engine, cleared when the channel is enabled again) and
//   PEER0..PEER15 (PEER8: 31 peer enable, 30 peer teardown, 28 forced);
// - configuration through methods the device-management controller's model calls, one per
//   request: channel configuration (teardown ring, suppression of the teardown message,
//   forwarded flow range), flow configuration (completion ring, free ring of size class 0),
//   flow size classes (thresholds in 32-byte units, free rings of classes 1..3),
//   stream-thread pairing, and the stream threads' ENABLE and RT_ENABLE registers (stored);
// - a transmit channel runs while its CTL and PEER8 enable bits are set and it is not paused:
//   it takes the next descriptor address from its submission ring (the ring numbered as the
//   channel), reads the host packet descriptor and its single buffer, hands the packet (data
//   and protocol-specific words) to the destination thread it is paired with, and pushes the
//   descriptor onto the ring its return-queue field names. A destination that cannot take the
//   packet, or a full return ring, holds the descriptor in the submission ring (back-pressure);
// - a receive channel takes the packets queued on its destination thread in order, picks the
//   flow (the sender's flow id when the channel forwards that range, else the channel's
//   default flow), takes a descriptor from the flow's free ring of the packet's size class,
//   writes the packet into the buffer (lengths, protocol-specific words) and pushes the
//   descriptor onto the flow's completion ring. An empty free ring or a full completion ring
//   holds the packet until software adds descriptors, unless the flow's error handling is off:
//   then an empty free ring discards the packet (counted in rxDropped). A thread's queue holds
//   kThreadQueuePackets; a peer whose packet found it full is told when it has room again
//   (StreamPeer::roomAgain);
// - teardown: requested by CTL bit 30 (or, on a receive channel, PEER8 bit 30) while
//   enabled; it completes at the engine's next step: the enable bits of CTL and PEER8 clear
//   and one teardown message goes onto the channel's teardown ring (bits 3..0 indicator 1,
//   13..4 channel, 31 forced when CTL or PEER8 bit 28 is set), unless the channel has no
//   teardown ring or suppresses the message. The fault switch setTeardownStuck makes
//   teardowns never complete. A receive channel's teardown drops the packets still queued;
// - a record of every write to a channel's CTL and PEER registers, oldest first, so tests can
//   see the order software writes them in;
// - timing: the engine works in steps kStepNanos apart, one descriptor per channel per step,
//   started by doorbells and window accesses on any ring, channel register writes and packets
//   arriving from peers; it stops when nothing can progress;
// - faults in descriptors (an address the host cannot reach, a chained buffer, a return ring
//   that is not configured) set the channel's error bit and are counted; the descriptor is
//   dropped. A packet longer than its buffer is truncated and counted.
// Left out: configuration registers (the controller's), block-copy details beyond pairing a
// transmit thread with a receive thread, external channels' data paths, multi-buffer packets,
// tags, start-of-packet offsets, packet and byte counters, transfer-request and engine events.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "sim/devices/BoundedLog.h"
#include "sim/devices/RegisterTable.h"
#include "sim/devices/dma/RingAccelerator.h"
#include "oku/src/OkuSocMap.h"

namespace vsoc {

// A packet on the stream-thread interconnect as one side hands it to the other: the data stays
// the sender's and is valid for the call only, so a side that keeps the packet copies it.
struct StreamPacket {
    static constexpr std::uint32_t kNoFlow = ~0u;

    std::span<const std::uint8_t> data;
    std::array<std::uint32_t, 4> psInfo{};   // the descriptor's protocol-specific words
    std::uint32_t flowId = kNoFlow;          // a flow chosen by the sender, or none
};

// A peer of the engine on the interconnect (a peripheral's port, the loopback): one
// destination thread the engine's transmit channels send to, one source thread from which it
// sends to the engine's receive channels (DmaEngine::sendFromThread).
class StreamPeer {
public:
    virtual ~StreamPeer() = default;
    static constexpr std::uint32_t kNoThread = ~0u;
    // kNoThread: the peer only receives.
    virtual std::uint32_t sourceThread() const = 0;
    virtual std::uint32_t destinationThread() const = 0;
    // Takes the packet (copying what it keeps), or refuses it for now.
    virtual bool accept(const StreamPacket& packet) = 0;
    // The receive channel this peer's source thread sends to refused a packet (its queue was
    // full) and has since taken one on: there is room again. From the engine's step.
    virtual void roomAgain() {}
};

struct TxChannelConfig {
    std::uint16_t teardownRing = 0xFFFF;   // 0xFFFF: none
    bool suppressTeardownMessage = false;
};

struct RxChannelConfig {
    std::uint16_t teardownRing = 0xFFFF;
    std::uint16_t flowIdStart = 0;   // flow ids the channel takes from its sender
    std::uint16_t flowIdCount = 0;
};

struct FlowConfig {
    std::uint16_t completionRing = 0xFFFF;
    std::uint16_t freeRing = 0xFFFF;   // size class 0
    bool dropWhenNoDescriptor = false;   // error handling off: an empty selected ring discards
};

struct FlowSizeClasses {
    std::uint8_t thresholdEnable = 0;              // bit i: threshold i is in use
    std::array<std::uint16_t, 3> thresholds{};     // 32-byte units: class i holds packets of at most that many whole units
    std::array<std::uint16_t, 3> freeRings{0xFFFF, 0xFFFF, 0xFFFF};   // classes 1, 2, 3
};

class DmaEngine final : public RingListener {
public:
    static constexpr std::uint32_t kGeneralConfigBase = OKU_SOC_FENNP_GEN_CFG_BASE;
    static constexpr std::uint32_t kTxRealTimeBase = OKU_SOC_FENNP_TX_CHAN_RT_BASE;
    static constexpr std::uint32_t kRxRealTimeBase = OKU_SOC_FENNP_RX_CHAN_RT_BASE;
    static constexpr std::uint32_t kChannelPageBytes = 0x1000;

    static constexpr unsigned kTxChannels = 140;
    static constexpr unsigned kExtChannels = 160;
    static constexpr unsigned kRxChannels = 140;
    static constexpr unsigned kFlows = 300;
    static constexpr unsigned kTxUltraHighCapacity = 4;
    static constexpr unsigned kTxHighCapacity = 12;
    static constexpr std::uint32_t kRevision = 0x00010000;

    static constexpr std::uint32_t kSourceThreadBase = 0x1000;        // transmit channel 0
    static constexpr std::uint32_t kDestinationThreadBase = 0x9000;   // receive channel 0
    static constexpr std::uint32_t kThreadEnable = 0x002;             // thread registers
    static constexpr std::uint32_t kThreadRtEnable = 0x408;

    static constexpr std::uint32_t kCtlEnable = 1u << 31;
    static constexpr std::uint32_t kCtlTeardown = 1u << 30;
    static constexpr std::uint32_t kCtlPause = 1u << 29;
    static constexpr std::uint32_t kCtlForced = 1u << 28;
    static constexpr std::uint32_t kCtlError = 1u << 0;
    static constexpr std::uint32_t kPeerEnable = 1u << 31;
    static constexpr std::uint32_t kPeerTeardown = 1u << 30;
    static constexpr std::uint32_t kPeerForced = 1u << 28;
    static constexpr unsigned kPeerRtEnable = 8;   // PEER8

    static constexpr std::uint16_t kNoRing = 0xFFFF;
    static constexpr Nanos kStepNanos = 10;
    static constexpr std::size_t kThreadQueuePackets = 64;

    struct Stats {
        std::uint64_t txPackets = 0;
        std::uint64_t rxPackets = 0;
        std::uint64_t descriptorErrors = 0;
        std::uint64_t rxDropped = 0;       // no flow or free ring for it, or flushed by teardown
        std::uint64_t rxTruncated = 0;
        std::uint64_t teardownMessages = 0;
        std::uint64_t lostTeardownMessages = 0;   // teardown ring full or not configured
    };

    explicit DmaEngine(RingAccelerator& ra);
    ~DmaEngine() override;

    void attach(Bus& bus);

    // The controller's side. Each refuses (false, nothing changed) numbers out of range.
    bool configureTxChannel(unsigned channel, const TxChannelConfig& config);
    bool configureRxChannel(unsigned channel, const RxChannelConfig& config);
    bool configureFlow(unsigned flow, const FlowConfig& config);
    bool configureFlowSizeClasses(unsigned flow, const FlowSizeClasses& classes);
    // A transmit channel's source thread with a peer's or a receive channel's destination
    // thread, or a peer's source thread with a receive channel's destination thread. Refused:
    // other threads, or either thread already paired; unpairing a pair that does not exist.
    bool pairThreads(std::uint32_t source, std::uint32_t destination);
    bool unpairThreads(std::uint32_t source, std::uint32_t destination);
    // Only kThreadEnable and kThreadRtEnable exist.
    bool readThreadRegister(std::uint32_t thread, std::uint32_t reg, std::uint32_t& value) const;
    bool writeThreadRegister(std::uint32_t thread, std::uint32_t reg, std::uint32_t value);

    // Peers. A peer stays attached for the engine's life.
    void attachPeer(StreamPeer& peer);
    // A packet from a peer's source thread; false when its receive channel's queue is full
    // (or the thread is not paired), the packet then untouched.
    bool sendFromThread(std::uint32_t sourceThread, const StreamPacket& packet);
    // Whether a peer's source thread is paired with a receive channel that is enabled (one
    // whose teardown has finished is not, until software enables it again).
    bool sourceReceiving(std::uint32_t sourceThread) const { return receiverOf(sourceThread) != kNoReceiver; }
    // That receive channel, or kNoReceiver; a peer that sends several packets looks it up once
    // and sends each with sendToReceiver (false when the channel's queue is full, the packet
    // then untouched).
    static constexpr unsigned kNoReceiver = ~0u;
    unsigned receiverOf(std::uint32_t sourceThread) const;
    bool sendToReceiver(unsigned rxChannel, const StreamPacket& packet) { return queue(rxChannel, packet); }

    void setTeardownStuck(bool stuck);
    const Stats& stats() const { return stats_; }

    struct RegisterWrite {
        bool tx;                 // transmit bank (else receive)
        unsigned channel;
        std::uint32_t offset;    // within the channel's real-time page
        std::uint32_t value;
        bool operator==(const RegisterWrite&) const = default;
    };
    const std::vector<RegisterWrite>& registerWrites() const { return writes_.entries(); }
    void clearRegisterWrites() { writes_.clear(); }

    void ringFilled(unsigned ring) override;
    void ringDrained(unsigned ring) override;

private:
    enum class Direction { Tx, Rx };
    // The packets waiting on a receive channel's thread, oldest first: a ring of
    // kThreadQueuePackets slots (made at the first packet) whose buffers stay from packet to
    // packet.
    struct QueuedPacket {
        std::vector<std::uint8_t> data;
        std::array<std::uint32_t, 4> psInfo{};
        std::uint32_t flowId = StreamPacket::kNoFlow;
    };
    class PacketQueue {
    public:
        bool empty() const { return count_ == 0; }
        bool full() const { return count_ == kThreadQueuePackets; }
        std::size_t size() const { return count_; }
        const QueuedPacket& front() const { return slots_[head_]; }
        void push(const StreamPacket& packet);
        void pop();
        void clear() { head_ = count_ = 0; }

    private:
        std::vector<QueuedPacket> slots_;
        unsigned head_ = 0;
        unsigned count_ = 0;
    };
    // Where a source thread's packets go, resolved when the threads are paired: a peer's
    // destination thread or a receive channel's.
    static constexpr unsigned kNoChannel = ~0u;
    struct Route {
        StreamPeer* peer = nullptr;
        unsigned rxChannel = kNoChannel;
        bool paired() const { return peer != nullptr || rxChannel != kNoChannel; }
    };
    struct Channel {
        std::uint32_t control = 0;
        std::array<std::uint32_t, 16> peer{};
        std::uint16_t teardownRing = kNoRing;
        bool suppressTeardownMessage = false;
        std::uint16_t flowIdStart = 0;
        std::uint16_t flowIdCount = 0;
        PacketQueue queued;   // receive: packets waiting on its thread
        bool senderRefused = false;   // receive: a peer found the queue full since it last had room
    };
    struct Flow {
        FlowConfig config;
        FlowSizeClasses classes;
    };

    static const Register<DmaEngine> kGeneralRegisters[];
    static const Register<DmaEngine> kTxRegisters[];
    static const Register<DmaEngine> kRxRegisters[];

    Channel& channel(Direction d, unsigned n) { return d == Direction::Tx ? tx_[n] : rx_[n]; }
    void writeControl(Direction d, unsigned n, std::uint32_t value);
    void writePeer(Direction d, unsigned n, unsigned index, std::uint32_t value);
    void updateActive(Direction d, unsigned n);
    bool runnable(Direction d, unsigned n) const;
    static bool teardownRequested(Direction d, const Channel& c);
    static bool running(Direction d, const Channel& c);
    void scheduleStep();
    template <class Ready>
    void scheduleStepFor(Ready ready);
    static Scheduler::Place placeNow();   // where a step scheduled now goes
    void reservePlace();   // unless one is kept
    void settleNextStep();
    void stepIfWork();
    bool mayProgress() const;
    bool runnableTx(unsigned n) const { return (runnableTxBits_[n / 32] >> (n % 32) & 1) != 0; }
    bool runnableRx(unsigned n) const { return (runnableRxBits_[n / 32] >> (n % 32) & 1) != 0; }
    void step();
    bool stepTx(unsigned n);
    bool stepRx(unsigned n);
    bool finishTeardown(Direction d, unsigned n);
    // The head of its queue is done with: a refused sender hears of the room.
    void popQueued(unsigned rxChannel)
    {
        Channel& c = rx_[rxChannel];
        c.queued.pop();
        if (c.senderRefused) [[unlikely]]
            roomAgainFor(rxChannel);
    }
    void roomAgainFor(unsigned rxChannel);  // tells a refused sender its queue has room
    Route routeTo(std::uint32_t destination) const;
    void updateRoutes();
    bool deliver(const Route& route, const StreamPacket& packet);
    bool queue(unsigned rxChannel, const StreamPacket& packet);   // on the channel's thread
    unsigned flowFor(unsigned rxChannel, const QueuedPacket& packet) const;
    static std::uint16_t freeRingFor(const Flow& flow, std::size_t bytes);
    void descriptorFault(Channel& c);

    RingAccelerator& ra_;
    std::vector<Channel> tx_;
    std::vector<Channel> rx_;
    std::vector<Flow> flows_;
    // Enabled channels, one bit each, with a summary of the words holding any; a step walks
    // them in channel order as they were when it began: each word is read once, before its
    // channels are visited, and a visit can only take out the channel it visits.
    template <unsigned Channels>
    struct ActiveMask {
        std::array<std::uint32_t, (Channels + 31) / 32> words{};
        std::uint32_t nonEmpty = 0;

        void assign(unsigned n, bool on)
        {
            std::uint32_t& w = words[n / 32];
            w = on ? w | 1u << (n % 32) : w & ~(1u << (n % 32));
            nonEmpty = w != 0 ? nonEmpty | 1u << (n / 32) : nonEmpty & ~(1u << (n / 32));
        }
        template <class Visit>
        bool forEach(Visit visit) const
        {
            bool progressed = false;
            for (std::uint32_t ws = nonEmpty; ws != 0; ws &= ws - 1) {
                auto w = static_cast<unsigned>(__builtin_ctz(ws));
                for (std::uint32_t bits = words[w]; bits != 0; bits &= bits - 1)
                    progressed |= visit(w * 32 + static_cast<unsigned>(__builtin_ctz(bits)));
            }
            return progressed;
        }
    };
    ActiveMask<kTxChannels + kExtChannels> activeTx_;
    ActiveMask<kRxChannels> activeRx_;
    // The channels a step could move (a teardown requested, or running with somewhere to
    // send), in channel order: those whose ring or queue mayProgress looks at; and the same
    // as bits, for a change on one ring or queue.
    std::vector<unsigned> runnableTx_;
    std::vector<unsigned> runnableRx_;
    std::array<std::uint32_t, (kTxChannels + kExtChannels + 31) / 32> runnableTxBits_{};
    std::array<std::uint32_t, (kRxChannels + 31) / 32> runnableRxBits_{};
    std::map<std::uint32_t, std::uint32_t> pairs_;    // source thread -> destination thread
    std::set<std::uint32_t> pairedDestinations_;
    std::map<std::uint32_t, StreamPeer*> peerBySource_;
    std::map<std::uint32_t, StreamPeer*> peerByDestination_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> threadRegisters_;
    std::array<Route, kTxChannels> txRoutes_{};                    // by transmit channel
    std::vector<std::pair<std::uint32_t, unsigned>> peerRoutes_;   // a peer's source thread -> receive channel
    bool teardownStuck_ = false;
    bool waitingForRoom_ = false;   // a channel found its return or completion ring full
    Event stepEvent_ = Event::member<&DmaEngine::step>(this);
    // The next step's place while that step would find nothing to do: it stays out of the
    // scheduler until something may need it (scheduleStep), and has run, finding nothing, once
    // the place has passed.
    std::optional<Scheduler::Place> nextStep_;
    bool stepping_ = false;
    // The last look (mayProgress) found nothing to do, and nothing has changed since but
    // elements software added to rings: only a filled ring or a queued packet of a runnable
    // channel can give a step work then.
    bool idle_ = false;
    Stats stats_;
    BoundedLog<RegisterWrite> writes_;
    RegisterWindow<DmaEngine> generalWindow_;
    RegisterWindow<DmaEngine> txWindow_;
    RegisterWindow<DmaEngine> rxWindow_;
    BusMapping mapping_;
};

}  // namespace vsoc
