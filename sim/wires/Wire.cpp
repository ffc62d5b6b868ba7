#include "sim/wires/Wire.h"

#include <algorithm>
#include <ctime>

#include "sim/devices/memory/HostMemory.h"

namespace vsoc {

// The next slot as it usually is inline; a new slot or a larger buffer out of line. The slot
// after the frames is the tail unless it holds the frame last popped.
inline Wire::DelayLine::Slot& Wire::DelayLine::tailSlot(std::size_t bytes)
{
    if (size_ + 1 != ring_) [[likely]] {
        Slot& slot = slots_[at(size_)];
        if (slot.buffer.size() >= bytes) [[likely]]
            return slot;
    }
    return tailGrown(bytes);
}

Wire::DelayLine::Slot& Wire::DelayLine::tailGrown(std::size_t bytes)
{
    if (size_ + 1 == ring_)
        grow();
    Slot& slot = slots_[at(size_)];
    if (slot.buffer.size() < bytes)
        slot.buffer.resize(bytes);
    return slot;
}

std::span<std::uint8_t> Wire::DelayLine::tail(std::size_t bytes)
{
    return tailSlot(bytes).buffer;
}

// The tail slot, holding its frame's first `length` bytes, joins the line.
inline void Wire::DelayLine::join(Slot& slot, Nanos when, std::size_t length, std::size_t padTo)
{
    std::size_t i = size_++;
    slot.when = when;
    if (length < padTo)
        length = pad(slot, length, padTo);
    slot.length = length;
    for (; i > 0 && slots_[at(i - 1)].when > when; --i)
        std::swap(slots_[at(i - 1)], slots_[at(i)]);
}

void Wire::DelayLine::pushTail(Nanos when, std::size_t length, std::size_t padTo)
{
    join(slots_[at(size_)], when, length, padTo);
}

std::size_t Wire::DelayLine::pad(Slot& slot, std::size_t length, std::size_t padTo)
{
    if (slot.buffer.size() < padTo)
        slot.buffer.resize(padTo);
    std::fill(slot.buffer.begin() + static_cast<std::ptrdiff_t>(length), slot.buffer.begin() + static_cast<std::ptrdiff_t>(padTo),
              0);
    return padTo;
}

bool Wire::DelayLine::push(Nanos when, std::span<const std::uint8_t> frame, std::size_t padTo)
{
    if (size_ >= capacity_)
        return false;
    Slot& slot = tailSlot(frame.size());
    copyFrame(slot.buffer.data(), frame.data(), frame.size());   // the slot's buffer is the line's own, never the frame's
    join(slot, when, frame.size(), padTo);
    return true;
}

// A ring whose only free slot holds the frame last popped takes a new slot after its frames,
// before that one.
void Wire::DelayLine::grow()
{
    const std::size_t tail = at(size_);
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(tail), Slot{});
    ++ring_;
    if (tail < head_)
        ++head_;
}

std::span<const std::uint8_t> Wire::DelayLine::pop()
{
    const Slot& slot = slots_[head_];
    head_ = at(1);
    --size_;
    return std::span(slot.buffer.data(), slot.length);
}

Wire::Wire(unsigned port, Scheduler& sched, std::size_t receiveQueueFrames)
    : port_(port), sched_(sched), received_(receiveQueueFrames)
{
}

Wire::~Wire() { close(); }

bool Wire::send(std::span<const std::uint8_t> frame)
{
    if (frame.size() < kHeaderBytes || frame.size() > kMaxFrameBytes) {
        ++stats_.txBadLength;
        return false;
    }
    if (!connected_) {
        ++stats_.txNoCable;
        return false;
    }
    record(frame);
    if (!txImpair_.active()) {
        transmitNow(frame);
        return true;
    }
    std::optional<Nanos> when = txImpair_.departure(sched_.now());
    if (!when) {
        ++stats_.txImpairLost;
        return true;
    }
    if (!outbound_.push(*when, frame)) {
        ++stats_.txQueueOverflow;
        return true;
    }
    sched_.schedule(transmitEvent_, outbound_.next());
    return true;
}

void Wire::transmitNow(std::span<const std::uint8_t> frame)
{
    if (backend_ == nullptr || !backend_->transmit(frame)) {
        ++stats_.txHostErrors;
        return;
    }
    ++stats_.txFrames;
    stats_.txBytes += frame.size();
}

void Wire::transmitDue()
{
    while (outbound_.due(sched_.now())) {
        const std::span<const std::uint8_t> frame = outbound_.pop();
        // The cable may have gone while the frame was on its way.
        if (connected_)
            transmitNow(frame);
        else
            ++stats_.txNoCable;
    }
    if (!outbound_.empty())
        sched_.schedule(transmitEvent_, outbound_.next());
}

std::optional<Nanos> Wire::arrival(std::size_t length)
{
    if (length < kHeaderBytes || length > kMaxFrameBytes) {
        ++stats_.rxBadLength;
        return std::nullopt;
    }
    Nanos when = sched_.now();
    if (rxImpair_.active()) {
        std::optional<Nanos> departure = rxImpair_.departure(when);
        if (!departure) {
            ++stats_.rxImpairLost;
            return std::nullopt;
        }
        when = *departure;
    }
    return when;
}

void Wire::scheduleReceive()
{
    if (!receiveEvent_.pending() || received_.next() < receiveEvent_.when())
        sched_.schedule(receiveEvent_, received_.next());
}

void Wire::fromHost(std::span<const std::uint8_t> frame)
{
    const std::optional<Nanos> when = arrival(frame.size());
    if (!when)
        return;
    if (!received_.push(*when, frame, kMinFrameBytes)) {
        ++stats_.rxQueueOverflow;
        return;
    }
    scheduleReceive();
}

std::span<std::uint8_t> Wire::receiveBuffer(std::size_t bytes)
{
    if (received_.room() != 0)
        return received_.tail(bytes);
    if (spare_.size() < bytes)
        spare_.resize(bytes);
    return spare_;
}

void Wire::receivedInPlace(std::size_t length)
{
    const std::optional<Nanos> when = arrival(length);
    if (!when)
        return;
    if (received_.room() == 0) {
        ++stats_.rxQueueOverflow;
        return;
    }
    received_.pushTail(*when, length, kMinFrameBytes);
    scheduleReceive();
}

// One frame per call of the endpoint; the endpoint may send, or close the wire, from it.
void Wire::deliverDue()
{
    while (received_.due(sched_.now())) {
        const std::span<const std::uint8_t> frame = received_.pop();
        record(frame);
        if (endpoint_ == nullptr) {
            ++stats_.rxNoEndpoint;
            continue;
        }
        ++stats_.rxFrames;
        stats_.rxBytes += frame.size();
        endpoint_->frameReceived(frame);
    }
    if (!received_.empty())
        sched_.schedule(receiveEvent_, received_.next());
    if (backendHeld_ && received_.room() > 0 && backend_ != nullptr) {
        backendHeld_ = false;
        backend_->resumeReading();
    }
}

void Wire::setCable(bool connected)
{
    if (connected == connected_)
        return;
    connected_ = connected;
    sched_.schedule(cableEvent_, sched_.now());
}

// A cable that went out and back in before the event ran is no change to the endpoint.
void Wire::notifyCable()
{
    if (notifiedConnected_ == connected_)
        return;
    notifiedConnected_ = connected_;
    if (endpoint_ != nullptr)
        endpoint_->cableChanged(connected_);
}

void Wire::setBackend(std::unique_ptr<WireBackend> backend, bool connected)
{
    backend_ = std::move(backend);
    backendHeld_ = false;
    connected_ = connected;
    notifiedConnected_ = connected;
}

void Wire::setImpairment(const ImpairmentSpec& spec)
{
    txImpair_ = WireImpairment(spec, 0);
    rxImpair_ = WireImpairment(spec, 1);
}

bool Wire::capture(const std::string& path, std::string& error)
{
    sched_.removeHostFlush(this);
    if (pcap_.open(path, error)) {
        sched_.addHostFlush(this, [this](bool halting) { halting ? pcap_.flush() : pcap_.flushHeld(); });
        return true;
    }
    error = "port " + std::to_string(port_) + ": " + error;
    return false;
}

void Wire::close()
{
    sched_.cancel(receiveEvent_);
    sched_.cancel(transmitEvent_);
    sched_.cancel(cableEvent_);
    received_.clear();
    outbound_.clear();
    backend_.reset();
    backendHeld_ = false;
    sched_.removeHostFlush(this);
    pcap_.close();
    connected_ = false;
    notifiedConnected_ = false;
}

std::string Wire::dropSummary() const
{
    static constexpr struct {
        const char* name;
        std::uint64_t WireStats::*counter;
    } kDrops[] = {
        {"txNoCable", &WireStats::txNoCable},       {"txBadLength", &WireStats::txBadLength},
        {"txImpairLost", &WireStats::txImpairLost}, {"txQueueOverflow", &WireStats::txQueueOverflow},
        {"txHostErrors", &WireStats::txHostErrors}, {"rxBadLength", &WireStats::rxBadLength},
        {"rxImpairLost", &WireStats::rxImpairLost}, {"rxQueueOverflow", &WireStats::rxQueueOverflow},
        {"rxNoEndpoint", &WireStats::rxNoEndpoint}, {"rxForeign", &WireStats::rxForeign},
    };
    std::string out;
    for (const auto& d : kDrops) {
        if (stats_.*d.counter == 0)
            continue;
        out += (out.empty() ? "" : ", ") + std::string(d.name) + " " + std::to_string(stats_.*d.counter);
    }
    return out;
}

void Wire::record(std::span<const std::uint8_t> frame)
{
    if (pcap_.isOpen())
        pcap_.write(frame, captureTimestamp());
}

// Virtual time in fast pacing, where it has nothing to do with the host's clock; the host's
// clock in real time, so a capture lines up with one taken on the host side.
std::uint64_t Wire::captureTimestamp() const
{
    if (sched_.pacing() == Pacing::Fast)
        return sched_.now();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000 + std::uint64_t(ts.tv_nsec);
}

}  // namespace vsoc
