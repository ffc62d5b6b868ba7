// The packet DMA engine's model: channel registers, the configuration the controller gives,
// and the steps in which enabled channels move one descriptor each.
#include "sim/devices/dma/DmaEngine.h"

#include <algorithm>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "sim/devices/memory/HostMemory.h"

namespace vsoc {
namespace {

constexpr std::uint32_t kTeardownIndicator = 1;
constexpr std::uint32_t kTeardownForced = 1u << 31;
constexpr std::uint32_t kWritableControl = DmaEngine::kCtlEnable | DmaEngine::kCtlTeardown |
                                           DmaEngine::kCtlPause | DmaEngine::kCtlForced;

constexpr std::uint32_t kCap2 = DmaEngine::kTxChannels | DmaEngine::kExtChannels << 9 |
                                DmaEngine::kRxChannels << 18;
constexpr std::uint32_t kCap3 = DmaEngine::kFlows | DmaEngine::kTxHighCapacity << 14 |
                                DmaEngine::kTxUltraHighCapacity << 23;

}  // namespace

const Register<DmaEngine> DmaEngine::kGeneralRegisters[] = {
    {0x00, 4, "REVISION", [](DmaEngine&, unsigned, unsigned) { return kRevision; }, nullptr},
    {0x20, 4, "CAP0", [](DmaEngine&, unsigned, unsigned) { return std::uint32_t{0}; }, nullptr},
    {0x24, 4, "CAP1", [](DmaEngine&, unsigned, unsigned) { return std::uint32_t{0}; }, nullptr},
    {0x28, 4, "CAP2", [](DmaEngine&, unsigned, unsigned) { return kCap2; }, nullptr},
    {0x2C, 4, "CAP3", [](DmaEngine&, unsigned, unsigned) { return kCap3; }, nullptr},
};

const Register<DmaEngine> DmaEngine::kTxRegisters[] = {
    {0x000, 4, "CTL", [](DmaEngine& e, unsigned n, unsigned) { return e.tx_[n].control; },
     [](DmaEngine& e, unsigned n, unsigned, std::uint32_t v) {
         e.writeControl(Direction::Tx, n, v);
     }},
    {0x200, 64, "PEER", [](DmaEngine& e, unsigned n, unsigned i) { return e.tx_[n].peer[i]; },
     [](DmaEngine& e, unsigned n, unsigned i, std::uint32_t v) {
         e.writePeer(Direction::Tx, n, i, v);
     }},
};

const Register<DmaEngine> DmaEngine::kRxRegisters[] = {
    {0x000, 4, "CTL", [](DmaEngine& e, unsigned n, unsigned) { return e.rx_[n].control; },
     [](DmaEngine& e, unsigned n, unsigned, std::uint32_t v) {
         e.writeControl(Direction::Rx, n, v);
     }},
    {0x200, 64, "PEER", [](DmaEngine& e, unsigned n, unsigned i) { return e.rx_[n].peer[i]; },
     [](DmaEngine& e, unsigned n, unsigned i, std::uint32_t v) {
         e.writePeer(Direction::Rx, n, i, v);
     }},
};

DmaEngine::DmaEngine(RingAccelerator& ra)
    : ra_(ra),
      tx_(kTxChannels + kExtChannels),
      rx_(kRxChannels),
      flows_(kFlows),
      generalWindow_("DMA engine general configuration", *this, kGeneralRegisters, 0x100, 1),
      txWindow_("DMA engine transmit channels", *this, kTxRegisters, kChannelPageBytes,
                kTxChannels + kExtChannels, WindowAccess::Leaf),
      rxWindow_("DMA engine receive channels", *this, kRxRegisters, kChannelPageBytes, kRxChannels,
                WindowAccess::Leaf)
{
    ra_.setListener(this);
}

DmaEngine::~DmaEngine()
{
    ra_.setListener(nullptr);
    Soc::get().sched.cancel(stepEvent_);
}

void DmaEngine::attach(Bus& bus)
{
    mapping_.map(bus, kGeneralConfigBase, generalWindow_);
    mapping_.map(bus, kTxRealTimeBase, txWindow_);
    mapping_.map(bus, kRxRealTimeBase, rxWindow_);
}

bool DmaEngine::configureTxChannel(unsigned n, const TxChannelConfig& config)
{
    if (n >= tx_.size())
        return false;
    tx_[n].teardownRing = config.teardownRing;
    tx_[n].suppressTeardownMessage = config.suppressTeardownMessage;
    return true;
}

bool DmaEngine::configureRxChannel(unsigned n, const RxChannelConfig& config)
{
    if (n >= rx_.size())
        return false;
    rx_[n].teardownRing = config.teardownRing;
    rx_[n].flowIdStart = config.flowIdStart;
    rx_[n].flowIdCount = config.flowIdCount;
    return true;
}

bool DmaEngine::configureFlow(unsigned flow, const FlowConfig& config)
{
    if (flow >= flows_.size())
        return false;
    flows_[flow].config = config;
    scheduleStep();
    return true;
}

bool DmaEngine::configureFlowSizeClasses(unsigned flow, const FlowSizeClasses& classes)
{
    if (flow >= flows_.size())
        return false;
    flows_[flow].classes = classes;
    scheduleStep();
    return true;
}

bool DmaEngine::pairThreads(std::uint32_t source, std::uint32_t destination)
{
    bool fromTx = source - kSourceThreadBase < kTxChannels;
    bool fromPeer = peerBySource_.count(source) != 0;
    bool toRx = destination - kDestinationThreadBase < kRxChannels;
    bool toPeer = peerByDestination_.count(destination) != 0;
    if (!((fromTx && (toRx || toPeer)) || (fromPeer && toRx)))
        return false;
    if (pairs_.count(source) != 0 || pairedDestinations_.count(destination) != 0)
        return false;
    pairs_.emplace(source, destination);
    pairedDestinations_.insert(destination);
    updateRoutes();
    scheduleStep();
    return true;
}

bool DmaEngine::unpairThreads(std::uint32_t source, std::uint32_t destination)
{
    auto it = pairs_.find(source);
    if (it == pairs_.end() || it->second != destination)
        return false;
    pairs_.erase(it);
    pairedDestinations_.erase(destination);
    updateRoutes();
    return true;
}

DmaEngine::Route DmaEngine::routeTo(std::uint32_t destination) const
{
    Route route;
    if (destination - kDestinationThreadBase < kRxChannels) {
        route.rxChannel = destination - kDestinationThreadBase;
    } else {
        auto peer = peerByDestination_.find(destination);
        route.peer = peer != peerByDestination_.end() ? peer->second : nullptr;
    }
    return route;
}

// The tables the data path reads, from the pairs.
void DmaEngine::updateRoutes()
{
    txRoutes_.fill(Route{});
    peerRoutes_.clear();
    for (const auto& [source, destination] : pairs_) {
        if (source - kSourceThreadBase < kTxChannels)
            txRoutes_[source - kSourceThreadBase] = routeTo(destination);
        else if (peerBySource_.count(source) != 0)
            peerRoutes_.emplace_back(source, destination - kDestinationThreadBase);
    }
    runnableTx_.clear();
    runnableTxBits_.fill(0);
    for (unsigned n = 0; n < tx_.size(); ++n)
        if (runnable(Direction::Tx, n)) {
            runnableTx_.push_back(n);
            runnableTxBits_[n / 32] |= 1u << (n % 32);
        }
}

bool DmaEngine::readThreadRegister(std::uint32_t thread, std::uint32_t reg,
                                   std::uint32_t& value) const
{
    if (reg != kThreadEnable && reg != kThreadRtEnable)
        return false;
    auto it = threadRegisters_.find({thread, reg});
    value = it == threadRegisters_.end() ? 0 : it->second;
    return true;
}

bool DmaEngine::writeThreadRegister(std::uint32_t thread, std::uint32_t reg, std::uint32_t value)
{
    if (reg != kThreadEnable && reg != kThreadRtEnable)
        return false;
    threadRegisters_[{thread, reg}] = value;
    return true;
}

void DmaEngine::attachPeer(StreamPeer& peer)
{
    if (peer.sourceThread() != StreamPeer::kNoThread)
        peerBySource_[peer.sourceThread()] = &peer;
    peerByDestination_[peer.destinationThread()] = &peer;
}

bool DmaEngine::sendFromThread(std::uint32_t sourceThread, const StreamPacket& packet)
{
    for (const auto& [source, rxChannel] : peerRoutes_)
        if (source == sourceThread)
            return queue(rxChannel, packet);
    return false;
}

unsigned DmaEngine::receiverOf(std::uint32_t sourceThread) const
{
    for (const auto& [source, rxChannel] : peerRoutes_)
        if (source == sourceThread) {
            const Channel& c = rx_[rxChannel];
            const bool enabled = (c.control & kCtlEnable) != 0 && (c.peer[kPeerRtEnable] & kPeerEnable) != 0;
            return enabled ? rxChannel : kNoReceiver;
        }
    return kNoReceiver;
}

void DmaEngine::setTeardownStuck(bool stuck)
{
    teardownStuck_ = stuck;
    scheduleStep();
}

// A change to one channel's ring or queue, after which that channel could move something
// (`ready()`) or not. While idle nothing else can have work, so there is nothing else to look at.
// The cheap checks come first: most rings are filled while the engine has no channel enabled.
// A step running only keeps the next step's place, as scheduleStep would; a place kept during
// a step was reserved in it, after it, so there is none to settle. While idle the step takes
// the place kept or reserved now, without keeping it first.
template <class Ready>
void DmaEngine::scheduleStepFor(Ready ready)
{
    if (stepEvent_.pending() || (activeTx_.nonEmpty == 0 && activeRx_.nonEmpty == 0))
        return;
    if (stepping_) {
        reservePlace();
        return;
    }
    if (!idle_) {
        scheduleStep();
        return;
    }
    settleNextStep();
    if (!ready()) {
        reservePlace();
        return;
    }
    idle_ = false;
    Soc::get().sched.scheduleAt(stepEvent_, nextStep_ ? *nextStep_ : placeNow());
    nextStep_.reset();
}

// A filled ring matters only to the transmit channel it feeds.
void DmaEngine::ringFilled(unsigned ring)
{
    scheduleStepFor([&] { return ring < kTxChannels && runnableTx(ring) && ra_.occupied(ring); });
}

// Room matters only to a channel held by a full ring; other releases leave the engine idle.
void DmaEngine::ringDrained(unsigned)
{
    if (!waitingForRoom_)
        return;
    settleNextStep();
    if (waitingForRoom_)
        scheduleStep();
}

// The error bit is the engine's: a write keeps it, except that enabling the channel anew
// clears it.
void DmaEngine::writeControl(Direction d, unsigned n, std::uint32_t value)
{
    writes_.push_back({d == Direction::Tx, n, 0x000, value});
    Channel& c = channel(d, n);
    bool enabling = (value & kCtlEnable) != 0 && (c.control & kCtlEnable) == 0;
    std::uint32_t error = enabling ? 0 : c.control & kCtlError;
    c.control = (value & kWritableControl) | error;
    updateActive(d, n);
}

void DmaEngine::writePeer(Direction d, unsigned n, unsigned index, std::uint32_t value)
{
    writes_.push_back({d == Direction::Tx, n, 0x200 + 4 * index, value});
    channel(d, n).peer[index] = value;
    updateActive(d, n);
}

void DmaEngine::updateActive(Direction d, unsigned n)
{
    bool enabled = (channel(d, n).control & kCtlEnable) != 0;
    if (d == Direction::Tx)
        activeTx_.assign(n, enabled);
    else
        activeRx_.assign(n, enabled);
    std::vector<unsigned>& list = d == Direction::Tx ? runnableTx_ : runnableRx_;
    auto at = std::lower_bound(list.begin(), list.end(), n);
    bool listed = at != list.end() && *at == n;
    bool now = runnable(d, n);
    if (now && !listed)
        list.insert(at, n);
    else if (!now && listed)
        list.erase(at);
    std::uint32_t& bits = d == Direction::Tx ? runnableTxBits_[n / 32] : runnableRxBits_[n / 32];
    bits = now ? bits | 1u << (n % 32) : bits & ~(1u << (n % 32));
    scheduleStep();
}

bool DmaEngine::runnable(Direction d, unsigned n) const
{
    const Channel& c = d == Direction::Tx ? tx_[n] : rx_[n];
    if (teardownRequested(d, c))
        return true;
    return running(d, c) && (d == Direction::Rx || (n < kTxChannels && txRoutes_[n].paired()));
}

bool DmaEngine::teardownRequested(Direction d, const Channel& c)
{
    bool requested = (c.control & kCtlTeardown) != 0 ||
                     (d == Direction::Rx && (c.peer[kPeerRtEnable] & kPeerTeardown) != 0);
    return requested && (c.control & kCtlEnable) != 0;
}

bool DmaEngine::running(Direction d, const Channel& c)
{
    return (c.control & kCtlEnable) != 0 && (c.peer[kPeerRtEnable] & kPeerEnable) != 0 &&
           (c.control & kCtlPause) == 0 && !teardownRequested(d, c);
}

// The next step goes where a step scheduled now would, kStepNanos on. While a step there would
// find nothing to do (mayProgress), only its place is kept; the step is scheduled there as
// soon as it may have work. A step running decides at its end, once its own work is done.
void DmaEngine::scheduleStep()
{
    if (stepEvent_.pending() || (activeTx_.nonEmpty == 0 && activeRx_.nonEmpty == 0))
        return;
    // The place a step scheduled now would take, unless one is kept that has not passed.
    settleNextStep();
    reservePlace();
    if (!stepping_)
        stepIfWork();
}

// The kept place gets the step if a step there could move anything; else the engine idles.
void DmaEngine::stepIfWork()
{
    idle_ = !mayProgress();
    if (idle_)
        return;
    Soc::get().sched.scheduleAt(stepEvent_, *nextStep_);
    nextStep_.reset();
}

Scheduler::Place DmaEngine::placeNow()
{
    return Soc::get().sched.reserveAfter(kStepNanos);
}

void DmaEngine::reservePlace()
{
    if (!nextStep_)
        nextStep_ = placeNow();
}

// A kept place that has passed is a step that ran and found nothing: no channel held back.
void DmaEngine::settleNextStep()
{
    if (!nextStep_ || !Soc::get().sched.passed(*nextStep_))
        return;
    nextStep_.reset();
    waitingForRoom_ = false;
}

// Whether a step could move anything now: a teardown to finish, a running transmit channel
// with a descriptor on its ring, a running receive channel with a packet waiting. What else a
// step looks at only holds a channel back, and what releases it tells the engine.
bool DmaEngine::mayProgress() const
{
    for (unsigned n : runnableTx_)
        if (teardownRequested(Direction::Tx, tx_[n]) || ra_.occupied(n))
            return true;
    for (unsigned n : runnableRx_)
        if (teardownRequested(Direction::Rx, rx_[n]) || !rx_[n].queued.empty())
            return true;
    return false;
}

// A step visits the channels active when it began, transmit before receive, each in channel
// order. A visit may take out its own channel (a teardown), which the walk has read already.
void DmaEngine::step()
{
    waitingForRoom_ = false;
    stepping_ = true;
    bool progressed = activeTx_.forEach([this](unsigned n) { return stepTx(n); });
    progressed |= activeRx_.forEach([this](unsigned n) { return stepRx(n); });
    stepping_ = false;
    idle_ = false;
    // As scheduleStep, less what cannot be at a step's end: its own event pending, or a kept
    // place to settle (only one reserved in the step, after it).
    if ((!progressed && !nextStep_) || (activeTx_.nonEmpty == 0 && activeRx_.nonEmpty == 0))
        return;
    reservePlace();
    stepIfWork();
}

bool DmaEngine::stepTx(unsigned n)
{
    Channel& c = tx_[n];
    if (teardownRequested(Direction::Tx, c))
        return finishTeardown(Direction::Tx, n);
    if (!running(Direction::Tx, c) || n >= kTxChannels || !txRoutes_[n].paired())
        return false;
    std::optional<std::uint64_t> descAddr = ra_.peek(n);
    if (!descAddr)
        return false;
    const std::uint64_t at = *descAddr;
    if (!hostReachable(at, sizeof(AnvlDma_AnvlHpdDesc))) {
        ra_.dropOldest(n);
        descriptorFault(c);
        return true;
    }
    // Only the words the engine reads: lengths, the return ring, the chain and data pointers.
    auto descInfo = hostLoad<std::uint32_t>(at + offsetof(OKU_FennpVosk5HMPD, descInfo));
    auto pktInfo2 = hostLoad<std::uint32_t>(at + offsetof(OKU_FennpVosk5HMPD, pktInfo2));
    auto bufInfo1 = hostLoad<std::uint32_t>(at + offsetof(OKU_FennpVosk5HMPD, bufInfo1));
    auto nextDescPtr = hostLoad<std::uint64_t>(at + offsetof(OKU_FennpVosk5HMPD, nextDescPtr));
    auto bufPtr = hostLoad<std::uint64_t>(at + offsetof(OKU_FennpVosk5HMPD, bufPtr));
    std::uint32_t length = descInfo & ANVLDMA_HPD_PKT_LEN_MASK;
    std::uint32_t returnRing = pktInfo2 & ANVLDMA_HPD_RETURN_QUEUE_MASK;
    bool bufferOk = length <= (bufInfo1 & ANVLDMA_HPD_PKT_LEN_MASK) &&
                    (length == 0 || hostReachable(bufPtr, length));
    if (nextDescPtr != 0 || !bufferOk || !ra_.configured(returnRing)) {
        ra_.dropOldest(n);
        descriptorFault(c);
        return true;
    }
    if (!ra_.hasRoom(returnRing)) {
        waitingForRoom_ = true;
        return false;
    }
    const StreamPacket packet{
        {length != 0 ? static_cast<const std::uint8_t*>(hostPointer(bufPtr)) : nullptr, length},
        hostLoad<std::array<std::uint32_t, 4>>(at + offsetof(AnvlDma_AnvlHpdDesc, psInfo))};
    if (!deliver(txRoutes_[n], packet))
        return false;
    ra_.dropOldest(n);
    ra_.push(returnRing, at);
    stats_.txPackets++;
    return true;
}

bool DmaEngine::stepRx(unsigned n)
{
    Channel& c = rx_[n];
    if (teardownRequested(Direction::Rx, c))
        return finishTeardown(Direction::Rx, n);
    if (!running(Direction::Rx, c) || c.queued.empty())
        return false;
    const QueuedPacket& packet = c.queued.front();
    const Flow& flow = flows_[flowFor(n, packet)];
    std::uint16_t freeRing = freeRingFor(flow, packet.data.size());
    std::uint16_t completionRing = flow.config.completionRing;
    if (!ra_.configured(freeRing) || !ra_.configured(completionRing)) {
        stats_.rxDropped++;
        popQueued(n);
        return true;
    }
    if (!ra_.hasRoom(completionRing)) {
        waitingForRoom_ = true;
        return false;
    }
    std::optional<std::uint64_t> descAddr = ra_.pop(freeRing);
    if (!descAddr && flow.config.dropWhenNoDescriptor) {
        stats_.rxDropped++;
        popQueued(n);
        return true;
    }
    if (!descAddr)
        return false;
    if (!hostReachable(*descAddr, sizeof(AnvlDma_AnvlHpdDesc))) {
        descriptorFault(c);
        return true;
    }
    // Only the words the engine writes back are read and written: the lengths, the data
    // pointer and the protocol-specific words.
    const std::uint64_t at = *descAddr;
    auto descInfo = hostLoad<std::uint32_t>(at + offsetof(OKU_FennpVosk5HMPD, descInfo));
    auto bufInfo1 = hostLoad<std::uint32_t>(at + offsetof(OKU_FennpVosk5HMPD, bufInfo1));
    auto orgBufLen = hostLoad<std::uint32_t>(at + offsetof(OKU_FennpVosk5HMPD, orgBufLen));
    auto orgBufPtr = hostLoad<std::uint64_t>(at + offsetof(OKU_FennpVosk5HMPD, orgBufPtr));
    auto length = static_cast<std::uint32_t>(packet.data.size());
    std::uint32_t room = std::min(orgBufLen, ANVLDMA_HPD_PKT_LEN_MASK);
    if (length > room) {
        length = room;
        stats_.rxTruncated++;
    }
    if (length != 0 && !hostReachable(orgBufPtr, length)) {
        descriptorFault(c);
        return true;
    }
    copyFrame(hostPointer(orgBufPtr), packet.data.data(), length);   // an empty frame touches neither
    hostStore(at + offsetof(OKU_FennpVosk5HMPD, descInfo), (descInfo & ~ANVLDMA_HPD_PKT_LEN_MASK) | length);
    hostStore(at + offsetof(OKU_FennpVosk5HMPD, bufPtr), orgBufPtr);
    hostStore(at + offsetof(OKU_FennpVosk5HMPD, bufInfo1), (bufInfo1 & ~ANVLDMA_HPD_PKT_LEN_MASK) | length);
    hostStore(at + offsetof(AnvlDma_AnvlHpdDesc, psInfo), packet.psInfo);
    ra_.push(completionRing, at);
    popQueued(n);
    stats_.rxPackets++;
    return true;
}

bool DmaEngine::finishTeardown(Direction d, unsigned n)
{
    if (teardownStuck_)
        return false;
    Channel& c = channel(d, n);
    bool forced = (c.control & kCtlForced) != 0 || (c.peer[kPeerRtEnable] & kPeerForced) != 0;
    c.control &= ~kCtlEnable;
    c.peer[kPeerRtEnable] &= ~kPeerEnable;
    updateActive(d, n);
    if (d == Direction::Rx) {
        stats_.rxDropped += c.queued.size();
        c.queued.clear();
        roomAgainFor(n);
    }
    if (c.teardownRing == kNoRing || (d == Direction::Tx && c.suppressTeardownMessage))
        return true;
    std::uint64_t message = kTeardownIndicator | (n & 0x3FF) << 4 | (forced ? kTeardownForced : 0);
    if (ra_.push(c.teardownRing, message))
        stats_.teardownMessages++;
    else
        stats_.lostTeardownMessages++;
    return true;
}

bool DmaEngine::deliver(const Route& route, const StreamPacket& packet)
{
    if (route.rxChannel == kNoChannel)
        return route.peer != nullptr && route.peer->accept(packet);
    return queue(route.rxChannel, packet);
}

bool DmaEngine::queue(unsigned rxChannel, const StreamPacket& packet)
{
    Channel& c = rx_[rxChannel];
    if (c.queued.full()) {
        c.senderRefused = true;
        return false;
    }
    c.queued.push(packet);
    scheduleStepFor([&] { return runnableRx(rxChannel); });
    return true;
}

void DmaEngine::roomAgainFor(unsigned rxChannel)
{
    Channel& c = rx_[rxChannel];
    if (!c.senderRefused)
        return;
    c.senderRefused = false;
    for (const auto& [source, channel] : peerRoutes_)
        if (channel == rxChannel)
            peerBySource_.at(source)->roomAgain();
}

void DmaEngine::PacketQueue::push(const StreamPacket& packet)
{
    if (slots_.empty())
        slots_.resize(kThreadQueuePackets);
    QueuedPacket& slot = slots_[(head_ + count_) % kThreadQueuePackets];
    // The slot's buffer stays from packet to packet: a resize within its capacity and a copy
    // that cannot overlap (the sender's data is never the queue's).
    slot.data.resize(packet.data.size());
    copyFrame(slot.data.data(), packet.data.data(), packet.data.size());
    slot.psInfo = packet.psInfo;
    slot.flowId = packet.flowId;
    count_++;
}

void DmaEngine::PacketQueue::pop()
{
    head_ = (head_ + 1) % kThreadQueuePackets;
    count_--;
}

unsigned DmaEngine::flowFor(unsigned rxChannel, const QueuedPacket& packet) const
{
    const Channel& c = rx_[rxChannel];
    bool forwarded = packet.flowId != StreamPacket::kNoFlow && packet.flowId >= c.flowIdStart &&
                     packet.flowId - c.flowIdStart < c.flowIdCount && packet.flowId < kFlows;
    return forwarded ? packet.flowId : rxChannel;
}

// Class 0 holds packets up to threshold 0, class 1 up to threshold 1, class 2 up to
// threshold 2, class 3 the rest; a threshold not in use ends the list before it.
std::uint16_t DmaEngine::freeRingFor(const Flow& flow, std::size_t bytes)
{
    const FlowSizeClasses& c = flow.classes;
    unsigned sizeClass = 0;
    // The comparison is in whole 32-byte units: a threshold rounded down from a byte count
    // (a flow's MTU) still holds a packet of that many bytes.
    while (sizeClass < 3 && (c.thresholdEnable & (1u << sizeClass)) != 0 &&
           bytes / 32 > std::size_t{c.thresholds[sizeClass]})
        sizeClass++;
    return sizeClass == 0 ? flow.config.freeRing : c.freeRings[sizeClass - 1];
}

void DmaEngine::descriptorFault(Channel& c)
{
    c.control |= kCtlError;
    stats_.descriptorErrors++;
}

}  // namespace vsoc
