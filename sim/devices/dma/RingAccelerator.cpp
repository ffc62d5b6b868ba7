// The ring accelerator's model: each ring is its configuration, the index of its oldest
// element and its occupancy; the write index follows from the two. Elements live in the
// ring's memory, so software reading or writing it in place sees what the hardware moved.
#include "sim/devices/dma/RingAccelerator.h"

#include <algorithm>
#include <cstring>

#include "sim/devices/memory/HostMemory.h"
#include "sim/devices/dma/InterruptAggregator.h"

namespace vsoc {
namespace {

// Twenty-one bits, the same limit as kMaxElements; configure() refuses larger rings, so the mask
// never cuts a real occupancy.
constexpr std::uint32_t kOccupancyMask = 0x1FFFFF;

// Copies of an element or a window word between a slot and the engine or a window: the common
// 8-byte element and whole words without a library call.
void copyElement(void* to, const void* from, std::size_t bytes)
{
    if (bytes == sizeof(std::uint64_t))
        std::memcpy(to, from, sizeof(std::uint64_t));
    else if (bytes == sizeof(std::uint32_t))
        std::memcpy(to, from, sizeof(std::uint32_t));
    else
        std::memcpy(to, from, bytes);
}

}  // namespace

std::uint32_t RingAccelerator::readOccupancy(unsigned ring)
{
    Ring& r = rings_[ring];
    // Reading OCC or HWOCC changes only this inspection counter, never the ring.
    ++r.occupancyReads;
    return r.occupancy & kOccupancyMask;
}

std::uint32_t RingAccelerator::readRealTime(unsigned ring, std::uint32_t offset)
{
    const Ring& r = rings_[ring];
    switch (offset / 4) {
    case 0x18 / 4:   // OCC
    case 0x20 / 4:   // HWOCC
        return readOccupancy(ring);
    case 0x1C / 4:   // INDX
        // The write index is derived, not stored: with 8 elements, head 6 and occupancy 3 it is 9
        // % 8 = 1. A full ring gives the same index as the head, so only the occupancy tells full
        // from empty. The zero test keeps an unconfigured ring from dividing by zero.
        return r.config.elementCount == 0 ? 0 : (r.head + r.occupancy) % r.config.elementCount;
    case 0x24 / 4:   // HWINDX
        return r.head;
    default:
        return 0;
    }
}

void RingAccelerator::writeRealTime(unsigned ring, std::uint32_t offset, std::uint32_t value)
{
    if (offset / 4 == 0x10 / 4)   // DB
        doorbell(ring, value);
}

const Register<RingAccelerator> RingAccelerator::kFifoRegisters[] = {
    {0x000, kWindowBytes, "RINGHEADDATA",
     [](RingAccelerator& ra, unsigned n, unsigned w) {
         return ra.readHeadWindow(n, elementBytes(ra.rings_[n]), w);
     },
     nullptr},
    {0x200, kWindowBytes, "RINGTAILDATA", nullptr,
     [](RingAccelerator& ra, unsigned n, unsigned w, std::uint32_t v) {
         // The staging belongs to the ring, so words written here stay until overwritten, even
         // after a push. The element size is the ring's own, unlike a proxy thread's, which may
         // differ from it.
         Ring& r = ra.rings_[n];
         ra.writeTailWindow(n, r.tailStaging, elementBytes(r), w, v);
     }},
};

RingAccelerator::RingAccelerator(InterruptAggregator& ia)
    : ia_(ia),
      rings_(kRings),
      fifoWindow_("ring accelerator FIFO windows", *this, kFifoRegisters, kPageBytes, kRings,
                  WindowAccess::Leaf)
{
}

void RingAccelerator::attach(Bus& bus)
{
    mapping_.map(bus, kRealTimeBase, kPageBytes * kRings, realTimeWindow_);
    mapping_.map(bus, kFifoBase, fifoWindow_);
}

bool RingAccelerator::configure(unsigned ring, const RingConfig& config)
{
    if (ring >= kRings || config.mode > 3 || config.elementSizeCode > 7 || config.orderId > 15 ||
        config.elementCount == 0 || config.elementCount > kMaxElements)
        return false;
    // Code 0 means 4 bytes, hence the shift by code + 2: 256 elements of code 1 need 256 << 3 =
    // 2048 bytes.
    std::uint64_t bytes = std::uint64_t{config.elementCount} << (config.elementSizeCode + 2);
    if (!hostReachable(config.address, bytes))
        return false;
    Ring& r = rings_[ring];
    r.config = config;
    r.memory = static_cast<std::uint8_t*>(hostPointer(config.address));
    // Only the position is reset. The ring's event, staged tail words, last doorbell and read
    // count survive a new configuration.
    r.head = 0;
    r.occupancy = 0;
    return true;
}

bool RingAccelerator::setEvent(unsigned ring, unsigned globalEvent)
{
    // A ring that already has an event refuses another, even the same one, until clearEvent() is
    // called.
    if (ring >= kRings || globalEvent >= InterruptAggregator::kGlobalEvents ||
        rings_[ring].event != kNoEvent)
        return false;
    rings_[ring].event = globalEvent;
    return true;
}

bool RingAccelerator::clearEvent(unsigned ring)
{
    if (ring >= kRings || rings_[ring].event == kNoEvent)
        return false;
    rings_[ring].event = kNoEvent;
    return true;
}

// The engine's element zero-extended or cut to the ring's.
bool RingAccelerator::pushResized(unsigned ring, std::uint64_t element)
{
    std::uint8_t bytes[sizeof element];
    std::memcpy(bytes, &element, sizeof element);
    return pushElement(ring, bytes);
}

// Elements are 4 bytes or a multiple of 8.
std::optional<std::uint64_t> RingAccelerator::peek(unsigned ring) const
{
    if (ring >= kRings || rings_[ring].occupancy == 0)
        return std::nullopt;
    const Ring& r = rings_[ring];
    // The head stays below the element count, so no wrap is needed here.
    const std::uint8_t* oldest = r.memory + (r.head << (r.config.elementSizeCode + 2));
    if (r.config.elementSizeCode == 0) {
        std::uint32_t narrow;
        std::memcpy(&narrow, oldest, sizeof narrow);
        return narrow;
    }
    std::uint64_t element;
    std::memcpy(&element, oldest, sizeof element);
    return element;
}

std::optional<std::uint64_t> RingAccelerator::pop(unsigned ring)
{
    std::optional<std::uint64_t> element = peek(ring);
    // An empty result from peek() also covers a ring number out of range, so dropHead() runs only
    // on a ring that holds an element. The listener is not told, since this pop is not software's.
    if (element)
        dropHead(rings_[ring]);
    return element;
}

void RingAccelerator::pushStaged(unsigned ring, const Staging& staging, unsigned elementBytes)
{
    // The element ends at the window's end: 8 bytes start at 512 - 8 = 504, and 512 bytes fill the
    // whole window.
    std::span<const std::uint8_t> element(staging.data() + kWindowBytes - elementBytes, elementBytes);
    pushedFromWindow(ring, pushElement(ring, element));
}

// The window reads as zeros up to the element; the element's words are its oldest element's,
// or zeros on an empty ring.
std::uint32_t RingAccelerator::readHeadWindow(unsigned ring, unsigned elementBytes, unsigned word)
{
    const Ring& r = rings_[ring];
    bool present = r.occupancy != 0;
    std::uint32_t value = 0;
    std::uint32_t start = kWindowBytes - elementBytes;   // where the element begins
    if (present && 4 * word >= start) {
        // A window element wider than the ring's must not read into the next slot. With 16 bytes
        // on a ring of 8, start is 496: words 124 and 125 carry data, 126 and 127 read 0.
        std::uint32_t copied = std::min(elementBytes, RingAccelerator::elementBytes(r));
        std::uint32_t at = 4 * word - start;
        if (at < copied)
            copyElement(&value, slot(r, r.head) + at, std::min<std::uint32_t>(sizeof value, copied - at));
    }
    // The pop comes after the copy, because dropHead() moves the head the copy used. Reading the
    // last word pops even if the other words were never read; on an empty ring only that read
    // counts as an error.
    if (4 * (word + 1) == kWindowBytes) {
        if (present) {
            dropHead(rings_[ring]);
            softwareDrained(ring);
        } else {
            windowErrors_++;
        }
    }
    return value;
}

void RingAccelerator::doorbell(unsigned ring, std::uint32_t value)
{
    Ring& r = rings_[ring];
    // Only the low byte counts, as a signed number: 0xFF is -1 and 0x80 is -128.
    auto delta = static_cast<std::int8_t>(value & 0xFF);
    r.lastDoorbell = delta;
    if (r.config.elementCount == 0 || delta == 0) {
        doorbellErrors_++;
        return;
    }
    if (delta > 0) {
        std::uint32_t room = r.config.elementCount - r.occupancy;
        // With 8 elements, 6 occupied and a doorbell of 5, 2 are added and one error is counted,
        // not three.
        auto added = std::min<std::uint32_t>(static_cast<std::uint32_t>(delta), room);
        if (added != static_cast<std::uint32_t>(delta))
            doorbellErrors_++;
        r.occupancy += added;
        softwareFilled(ring);
        return;
    }
    auto released = std::min<std::uint32_t>(static_cast<std::uint32_t>(-delta), r.occupancy);
    if (released != static_cast<std::uint32_t>(-delta))
        doorbellErrors_++;
    // Releasing 3 from head 6 on a ring of 8 moves the head to 9 % 8 = 1. Clamping to the
    // occupancy first keeps the head from passing the tail.
    r.head = (r.head + released) % r.config.elementCount;
    r.occupancy -= released;
    softwareDrained(ring);
}

bool RingAccelerator::pushElement(unsigned ring, std::span<const std::uint8_t> element)
{
    Ring& r = rings_[ring];
    if (noSlotFree(r))
        return false;
    std::uint8_t* tail = slot(r, r.head + r.occupancy);
    std::uint32_t size = elementBytes(r);
    auto copied = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(element.size()));
    copyElement(tail, element.data(), copied);
    // Zeroing the rest of a wider slot keeps bytes of an earlier element from showing up in this
    // one.
    if (copied != size)
        std::memset(tail + copied, 0, size - copied);
    added(r);
    return true;
}

void RingAccelerator::added(Ring& r)
{
    // The element is already in memory and is counted before the event is raised, so whatever
    // reacts to the event finds it on the ring.
    r.occupancy++;
    if (r.event != kNoEvent)
        ia_.raise(r.event);
}

// The caller must know the ring is not empty: the occupancy is unsigned and would wrap below zero.
void RingAccelerator::dropHead(Ring& r)
{
    r.head = r.head + 1 == r.config.elementCount ? 0 : r.head + 1;
    r.occupancy--;
}

void RingAccelerator::softwareFilled(unsigned ring)
{
    // Without a listener, ring changes still take effect and simply go unreported.
    if (listener_ != nullptr)
        listener_->ringFilled(ring);
}

void RingAccelerator::softwareDrained(unsigned ring)
{
    if (listener_ != nullptr)
        listener_->ringDrained(ring);
}

}  // namespace vsoc
