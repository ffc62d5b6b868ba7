// The cable of one MAC port of the switch: the virtual SoC's side of an Ethernet port, between
// the port's model (MAC, PHY, or a test's network device) and a host back-end (the user-mode
// network, a TAP device, a datagram tunnel, or nothing).
//
// Attach point for device models: a model implements WireEndpoint and calls
// `wires().port(n).attach(this)` (sim/wires/Wires.h) once, when it is created; it sends with
// `send(frame)` and reads `connected()` for the cable. From then on, on the CPU thread only:
// - frameReceived(frame) is called from a scheduler event, one frame per call, in arrival
//   order (unless an impairment reorders them); a frame from the host that arrives while the CPU is busy waits in the receive
//   queue until the CPU next reaches a safe point (host I/O is polled when it waits);
// - cableChanged(connected) is called when the back-end's link goes up or down (a TAP set
//   down or deleted).
// A model detaches (attach(nullptr)) before it goes.
//
// What the wire does to frames, in order:
// - outbound (send): length check, no cable means dropped, capture, impairment (loss, delay,
//   reordering), then the back-end;
// - inbound (from the back-end): length check, frames shorter than the Ethernet minimum padded
//   with zeros as the sender's MAC would, impairment, the bounded receive queue (a frame that
//   finds it full is dropped), then at delivery capture and the endpoint.
// Every frame dropped is counted in a named statistic (WireStats). On an impaired wire the
// frames still delayed on their way in count against the receive queue too.
// Left out: the FCS (frames are carried without it), line rate and serialisation time,
// collisions, pause frames and autonegotiation (the PHY model's business).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "oku/src/OkuEthFrame.h"
#include "sim/core/Soc.h"
#include "sim/wires/PcapWriter.h"
#include "sim/wires/WireImpairment.h"
#include "sim/wires/WireOptions.h"

namespace vsoc {

using Frame = std::vector<std::uint8_t>;

// What a port's model implements to be at the end of a wire.
class WireEndpoint {
public:
    virtual ~WireEndpoint() = default;
    // One frame from the far end (without FCS), on the CPU thread from a scheduler event.
    virtual void frameReceived(std::span<const std::uint8_t> frame) = 0;
    // The cable was plugged in (true) or pulled out (false).
    virtual void cableChanged(bool connected) = 0;
};

struct WireStats {
    std::uint64_t txFrames = 0;          // handed to the back-end
    std::uint64_t txBytes = 0;
    std::uint64_t rxFrames = 0;          // delivered to the endpoint
    std::uint64_t rxBytes = 0;
    std::uint64_t txNoCable = 0;         // sent while the cable was out
    std::uint64_t txBadLength = 0;       // sent shorter than a header or longer than kMaxFrameBytes
    std::uint64_t txImpairLost = 0;      // lost by the outbound impairment
    std::uint64_t txQueueOverflow = 0;   // the outbound delay line was full
    std::uint64_t txHostErrors = 0;      // the back-end could not take the frame
    std::uint64_t rxBadLength = 0;       // from the host, shorter than a header or too long
    std::uint64_t rxImpairLost = 0;
    std::uint64_t rxQueueOverflow = 0;   // arrived while the receive queue was full
    std::uint64_t rxNoEndpoint = 0;      // delivered with no model attached
    std::uint64_t rxForeign = 0;         // a datagram tunnel's datagram from another sender
};

class Wire;

// The host side of a wire. It delivers what the host sends through Wire::fromHost and reports
// its link through Wire::setCable, both on the CPU thread (from its pollers).
//
// A back-end that reads from a host descriptor reads through Wire::readFromHost: at most
// readBudget() frames per callback (counting every datagram it reads, the ones it drops
// included), and with the receive queue full its poller is removed until the wire calls
// resumeReading, once the queue has room again. Meanwhile the host's buffers hold the excess
// (or drop and count it), and the CPU is never held by a flood.
class WireBackend {
public:
    virtual ~WireBackend() = default;
    // Puts one frame on the host side; false when the host refused it.
    virtual bool transmit(std::span<const std::uint8_t> frame) = 0;
    // The receive queue has room again after readFromHost held this back-end: poll again.
    virtual void resumeReading() {}
    // Lines the back-end adds to the image's report at exit; none by default.
    virtual std::string haltLines() const { return {}; }
};

class Wire {
public:
    static constexpr std::size_t kHeaderBytes = OKU_ETH_HEADER_LEN;
    static constexpr std::size_t kMinFrameBytes = 60;       // without FCS
    static constexpr std::size_t kMaxFrameBytes = 16384;    // jumbo frames and then some
    static constexpr std::size_t kReceiveQueueFrames = 256;
    static constexpr std::size_t kDelayLineFrames = 4096;

    Wire(unsigned port, Scheduler& sched, std::size_t receiveQueueFrames = kReceiveQueueFrames);
    ~Wire();
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    unsigned port() const { return port_; }

    // The device side (see the file comment).
    void attach(WireEndpoint* endpoint) { endpoint_ = endpoint; }
    // Sends one frame (without FCS) to the far end. False when it never left the port (bad
    // length, no cable); a frame lost by the impairment has left.
    bool send(std::span<const std::uint8_t> frame);
    bool connected() const { return connected_; }
    const WireStats& stats() const { return stats_; }
    // The drop counters that are not zero, by name ("txNoCable 2, rxQueueOverflow 9"); empty
    // when nothing was dropped.
    std::string dropSummary() const;
    std::string backendHaltLines() const { return backend_ ? backend_->haltLines() : std::string(); }

    // Set-up. A wire starts with no back-end and no cable.
    void setBackend(std::unique_ptr<WireBackend> backend, bool connected);
    void setImpairment(const ImpairmentSpec& spec);
    bool capture(const std::string& path, std::string& error);
    // Drops the back-end, the capture and whatever is queued; the cable goes out.
    void close();

    // The back-end's side.
    void fromHost(std::span<const std::uint8_t> frame);
    // A back-end that reads frames from a host descriptor may read each straight into the
    // receive queue: receiveBuffer(bytes) is the queue's next slot, at least `bytes` long (and
    // keeping what an earlier call put in it), until receivedInPlace(length) takes its first
    // `length` bytes as fromHost takes a frame.
    std::span<std::uint8_t> receiveBuffer(std::size_t bytes);
    void receivedInPlace(std::size_t length);
    void setCable(bool connected);
    void countForeign() { ++stats_.rxForeign; }
    // A back-end that held frames it had taken (counted as sent) could not pass them on.
    void hostRefusedHeld(std::size_t frames, std::size_t bytes)
    {
        stats_.txFrames -= frames;
        stats_.txBytes -= bytes;
        stats_.txHostErrors += frames;
    }
    static constexpr std::size_t kReadsPerCallback = 64;
    // Frames a back-end may read now: the receive queue's room, at most kReadsPerCallback.
    std::size_t readBudget() const { return std::min(received_.room(), kReadsPerCallback); }
    // A back-end's read callback: calls readOne (which reads one datagram or frame from the
    // host, false when none is left) up to the budget; with the queue full, the back-end's
    // poller on `fd` is removed until resumeReading.
    template <class ReadOne>
    void readFromHost(int fd, ReadOne readOne)
    {
        for (std::size_t budget = readBudget(); budget > 0; --budget)
            if (!readOne())
                return;
        if (readBudget() == 0) {
            sched_.removePoller(fd);
            backendHeld_ = true;
        }
    }

private:
    // Frames waiting for their time, in (time, arrival) order, up to a capacity: a ring of
    // slots whose buffers are kept from frame to frame (they only grow), so a frame costs a copy
    // and no allocation once the slots exist, or not even the copy when it is read into its
    // slot (tail, then pushTail). The ring keeps one slot past its frames for the frame last
    // popped, which stays in place until the next pop. A frame delayed less than the one
    // before it (an impairment's reordering) moves forward past the later ones.
    class DelayLine {
    public:
        explicit DelayLine(std::size_t capacity) : capacity_(capacity), slots_(1) {}
        // False when full; a frame shorter than padTo is padded with zeros to it.
        bool push(Nanos when, std::span<const std::uint8_t> frame, std::size_t padTo = 0);
        // The next slot's buffer, at least `bytes` long; only while there is room.
        std::span<std::uint8_t> tail(std::size_t bytes);
        // The frame in the first `length` bytes of the tail's buffer joins the line.
        void pushTail(Nanos when, std::size_t length, std::size_t padTo = 0);
        bool due(Nanos now) const { return size_ != 0 && slots_[head_].when <= now; }
        // The earliest frame, out of the line; valid until the next pop.
        std::span<const std::uint8_t> pop();
        bool empty() const { return size_ == 0; }
        std::size_t room() const { return capacity_ - size_; }
        Nanos next() const { return slots_[head_].when; }
        void clear() { size_ = 0; }   // the frame last popped stays where it is

    private:
        struct Slot {
            Nanos when;
            Frame buffer;
            std::size_t length = 0;
        };
        // The ring's i-th slot from the head (i at most the ring's size).
        std::size_t at(std::size_t i) const { return head_ + i < ring_ ? head_ + i : head_ + i - ring_; }
        Slot& tailSlot(std::size_t bytes);
        Slot& tailGrown(std::size_t bytes);
        void join(Slot& slot, Nanos when, std::size_t length, std::size_t padTo);
        static std::size_t pad(Slot& slot, std::size_t length, std::size_t padTo);
        void grow();

        std::size_t capacity_;
        std::vector<Slot> slots_;   // grown up to the capacity and one as the line fills
        std::size_t ring_ = 1;      // slots_.size()
        std::size_t head_ = 0;
        std::size_t size_ = 0;
    };

    // When a frame of `length` bytes from the host joins the receive queue; none when it is
    // dropped (bad length, the impairment's loss), counted.
    std::optional<Nanos> arrival(std::size_t length);
    void scheduleReceive();
    void deliverDue();     // the receive queue's event
    void transmitDue();    // the outbound delay line's event
    void notifyCable();    // the cable event
    void transmitNow(std::span<const std::uint8_t> frame);
    void record(std::span<const std::uint8_t> frame);
    std::uint64_t captureTimestamp() const;

    unsigned port_;
    Scheduler& sched_;
    WireEndpoint* endpoint_ = nullptr;
    std::unique_ptr<WireBackend> backend_;
    bool connected_ = false;
    bool notifiedConnected_ = false;
    bool backendHeld_ = false;
    PcapWriter pcap_;
    WireImpairment txImpair_{ImpairmentSpec{}, 0};
    WireImpairment rxImpair_{ImpairmentSpec{}, 1};
    DelayLine received_;
    DelayLine outbound_{kDelayLineFrames};
    Frame spare_;   // receiveBuffer's buffer while the receive queue is full
    Event receiveEvent_ = Event::member<&Wire::deliverDue>(this);
    Event transmitEvent_ = Event::member<&Wire::transmitDue>(this);
    Event cableEvent_ = Event::member<&Wire::notifyCable>(this);
    WireStats stats_;
};

}  // namespace vsoc
