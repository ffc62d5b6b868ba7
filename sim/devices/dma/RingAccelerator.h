// The ring accelerator: rings of elements in memory through which software and the DMA
// engine pass descriptor addresses, with the occupancy and indices the hardware keeps.
//
// Modelled:
// - per-ring configuration (address, element count, mode, element size, order id), set by the
//   device-management controller's model through configure(); configuring resets the ring to
//   empty. Ring memory is plain host memory at the configured address;
// - the real-time page of each ring: DB (write: a signed 8-bit element count; positive
//   commits that many elements software wrote at the tail, negative releases that many
//   software read at the head), OCC and HWOCC (the occupancy, bits 20..0; both the same
//   count here), INDX (the write index: where the next element goes) and HWINDX (the read
//   index: the oldest element). A doorbell beyond what the ring can hold or holds is clamped
//   and counted as an error. The doorbell acts in every mode;
// - the FIFO window of each ring: RINGHEADDATA (0x000-0x1FF) and RINGTAILDATA (0x200-0x3FF),
//   128 words each, the element occupying the window's last element-size bytes. Writing the
//   tail window's last word pushes the element written there; reading the head window shows
//   the oldest element and reading its last word pops it;
// - the engine's own pushes and pops (push(), pop()) and the proxy block's element windows
//   (pushWindow(), readHeadWindow());
// - every element the accelerator itself adds (engine, FIFO window or proxy push) raises the
//   ring's global event at the interrupt aggregator when the controller gave it one; software
//   commits by doorbell raise nothing. Every change software makes (a doorbell, a window push
//   or pop) is reported to the listener (the engine), which may be waiting for an element or
//   for room on that ring.
// Left out: the ring configuration registers (only the controller writes them, here through
// configure()), monitors, the global configuration block, PEEKHEADDATA/PEEKTAILDATA, the
// credential half of modes 2 and 3 (their elements use the first half of the memory), order
// ids and credentials (stored, no effect).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "sim/devices/RegisterTable.h"
#include "oku/src/OkuSocMap.h"

namespace vsoc {

class InterruptAggregator;

struct RingConfig {
    std::uint64_t address = 0;
    std::uint32_t elementCount = 0;
    std::uint8_t mode = 0;              // 0 ring mode; 1, 2, 3 queue modes
    std::uint8_t elementSizeCode = 1;   // element bytes = 4 << code, up to 7 (512 bytes)
    std::uint8_t orderId = 0;           // 0..15
};

// Told when software added elements to a ring (a doorbell, a window push) or made room on it
// (a doorbell release, a window pop).
class RingListener {
public:
    virtual ~RingListener() = default;
    virtual void ringFilled(unsigned ring) = 0;
    virtual void ringDrained(unsigned ring) = 0;
};

class RingAccelerator {
public:
    static constexpr std::uint32_t kRealTimeBase = OKU_SOC_LOBBE_RT_BASE;
    static constexpr std::uint32_t kFifoBase = OKU_SOC_LOBBE_FIFO_BASE;
    static constexpr std::uint32_t kPageBytes = 0x1000;
    static constexpr unsigned kRings = 1024;
    static constexpr std::uint32_t kMaxElements = 0x1FFFFF;   // what OCC's 21 bits can count
    static constexpr std::uint32_t kWindowBytes = 0x200;
    static constexpr unsigned kNoEvent = ~0u;

    explicit RingAccelerator(InterruptAggregator& ia);

    void attach(Bus& bus);
    void setListener(RingListener* listener) { listener_ = listener; }

    // The controller's side. configure refuses (false, the ring unchanged) a ring number, mode,
    // element size or order id out of range, no elements or more than OCC counts, or memory
    // the host cannot reach.
    bool configure(unsigned ring, const RingConfig& config);
    bool setEvent(unsigned ring, unsigned globalEvent);
    bool clearEvent(unsigned ring);

    // The engine's side: one 64-bit element (the first 8 bytes of a wider one, zero-extended
    // from a narrower one). push fails on a full or unconfigured ring, pop on an empty one.
    // Inline for the engine's every step: the common 8-byte element goes straight into its slot.
    bool push(unsigned ring, std::uint64_t element)
    {
        if (ring >= kRings)
            return false;
        Ring& r = rings_[ring];
        if (r.config.elementSizeCode != 1)
            return pushResized(ring, element);
        return pushEight(r, &element);
    }
    std::optional<std::uint64_t> pop(unsigned ring);
    std::optional<std::uint64_t> peek(unsigned ring) const;   // the oldest, left in place
    void dropOldest(unsigned ring) { dropHead(rings_[ring]); }   // after a peek that found one
    bool hasRoom(unsigned ring) const
    {
        return configured(ring) && rings_[ring].occupancy < rings_[ring].config.elementCount;
    }

    // An element window of 128 words whose last `elementBytes` bytes hold the element (the FIFO
    // windows, the proxy's data windows). A write of the last word of `staging` pushes the
    // element staged there; a read shows the oldest element and its last word pops it.
    // An 8-byte element onto a ring of 8-byte elements, the common push, goes straight from the
    // staging into its slot.
    using Staging = std::array<std::uint8_t, kWindowBytes>;
    void writeTailWindow(unsigned ring, Staging& staging, unsigned elementBytes, unsigned word,
                         std::uint32_t value)
    {
        std::memcpy(staging.data() + 4 * word, &value, sizeof value);
        if (4 * (word + 1) != kWindowBytes)
            return;
        Ring& r = rings_[ring];
        if (elementBytes == sizeof(std::uint64_t) && r.config.elementSizeCode == 1)
            pushedFromWindow(ring, pushEight(r, staging.data() + kWindowBytes - sizeof(std::uint64_t)));
        else
            pushStaged(ring, staging, elementBytes);
    }
    std::uint32_t readHeadWindow(unsigned ring, unsigned elementBytes, unsigned word);

    // Inspection.
    bool configured(unsigned ring) const { return ring < kRings && rings_[ring].config.elementCount != 0; }
    std::uint32_t occupancy(unsigned ring) const { return rings_.at(ring).occupancy; }
    bool occupied(unsigned ring) const { return rings_[ring].occupancy != 0; }   // ring < kRings
    // The last doorbell software rang on the ring (signed elements) and its OCC/HWOCC reads.
    std::int32_t lastDoorbell(unsigned ring) const { return rings_.at(ring).lastDoorbell; }
    std::uint64_t occupancyReads(unsigned ring) const { return rings_.at(ring).occupancyReads; }
    std::uint64_t doorbellErrors() const { return doorbellErrors_; }
    std::uint64_t windowErrors() const { return windowErrors_; }

private:
    struct Ring {
        RingConfig config;
        std::uint8_t* memory = nullptr;   // the configured address in the host
        std::uint32_t head = 0;        // index of the oldest element
        std::uint32_t occupancy = 0;
        unsigned event = kNoEvent;
        Staging tailStaging{};         // the FIFO tail window's words as written
        std::int32_t lastDoorbell = 0;
        std::uint64_t occupancyReads = 0;
    };

    // The rings' real-time pages, decoded directly: software's every push and pop in ring mode
    // rings a doorbell and reads indices or occupancy here. DB at 0x10, OCC 0x18, INDX 0x1C,
    // HWOCC 0x20, HWINDX 0x24 (by word); the rest of each page reserved (reads 0, writes
    // ignored).
    std::uint32_t readRealTime(unsigned ring, std::uint32_t offset);
    void writeRealTime(unsigned ring, std::uint32_t offset, std::uint32_t value);
    std::uint32_t readOccupancy(unsigned ring);

    static const Register<RingAccelerator> kFifoRegisters[];

    static std::uint32_t elementBytes(const Ring& r) { return 4u << r.config.elementSizeCode; }
    // The slot of element `index` (below twice the element count: a head plus an occupancy).
    static std::uint8_t* slot(const Ring& r, std::uint32_t index)
    {
        if (index >= r.config.elementCount)
            index -= r.config.elementCount;
        return r.memory + (index << (r.config.elementSizeCode + 2));
    }
    void doorbell(unsigned ring, std::uint32_t value);
    void pushStaged(unsigned ring, const Staging& staging, unsigned elementBytes);
    // A push's refusal: the ring is unconfigured or full.
    static bool noSlotFree(const Ring& r) { return r.config.elementCount == 0 || r.occupancy == r.config.elementCount; }
    // An 8-byte element into a ring of 8-byte elements; false on a full or unconfigured ring.
    bool pushEight(Ring& r, const void* element)
    {
        if (noSlotFree(r))
            return false;
        std::memcpy(slot(r, r.head + r.occupancy), element, sizeof(std::uint64_t));
        added(r);
        return true;
    }
    // A window's push done (told to the listener) or refused (counted).
    void pushedFromWindow(unsigned ring, bool pushed)
    {
        if (pushed)
            softwareFilled(ring);
        else
            windowErrors_++;
    }
    bool pushElement(unsigned ring, std::span<const std::uint8_t> element);
    bool pushResized(unsigned ring, std::uint64_t element);   // into a ring of other elements
    void added(Ring& r);   // an element the accelerator wrote at the tail: counted, its event raised
    void dropHead(Ring& r);
    void softwareFilled(unsigned ring);
    void softwareDrained(unsigned ring);

    InterruptAggregator& ia_;
    RingListener* listener_ = nullptr;
    std::vector<Ring> rings_;
    std::uint64_t doorbellErrors_ = 0;
    std::uint64_t windowErrors_ = 0;
    DecodedWindow<RingAccelerator, kPageBytes, &RingAccelerator::readRealTime, &RingAccelerator::writeRealTime>
        realTimeWindow_{"ring accelerator real-time", *this};
    RegisterWindow<RingAccelerator> fifoWindow_;
    BusMapping mapping_;
};

}  // namespace vsoc
