// The interrupt aggregator: collects the DMA hardware's global events into virtual interrupts
// of 64 status bits each, and drives one interrupt-manager line per routed virtual interrupt.
//
// Modelled:
// - the capability registers (REVISION, INTCAP, AUXCAP) of the configuration block;
// - per virtual interrupt ENABLE_SET / ENABLE_CLEAR (write 1 to unmask / mask a bit; both read
//   the enable mask), STATUS_SET (reads the raw status; writing 1 sets a bit, as a test or
//   software trigger would), STATUS_CLEAR (write 1 to clear; reads the raw status) and STATUSM
//   (status AND enable, read-only). Every register is 64 bits wide, reached as two 32-bit
//   halves, low half first; each half acts on its own 32 bits;
// - routes, added and removed by the device-management controller's model: a global event
//   mapped to (virtual interrupt, status bit), and a virtual interrupt routed to a line;
// - raising a global event sets its mapped status bit (an unmapped event is counted and
//   lost); a routed virtual interrupt holds its line asserted, as a level, while its masked
//   status is non-zero. A line that several virtual interrupts drive is their OR.
// - Until the interrupt manager's model exists (Soc::interrupts null) the levels are kept here
//   and handed to it by syncLines() (attachDevices calls it once every block is attached) or
//   on the first change after it appears.
// Enable bits start masked.
// Left out: the event map registers (IMAP), the local-to-global, multicast and global-counter
// blocks (the driver only records their addresses), and event multicast.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "sim/devices/RegisterTable.h"
#include "oku/src/OkuSocMap.h"

namespace vsoc {

class InterruptAggregator {
public:
    static constexpr std::uint32_t kConfigBase = OKU_SOC_INTAGGR_CFG_BASE;
    static constexpr std::uint32_t kVintBase = OKU_SOC_INTAGGR_INTR_BASE;
    static constexpr std::uint32_t kVintStride = 0x1000;
    static constexpr unsigned kVirtualInterrupts = 256;
    static constexpr unsigned kGlobalEvents = 4608;
    static constexpr unsigned kSourceEvents = 4608;
    static constexpr unsigned kLocalEvents = 512;
    static constexpr unsigned kMulticastEvents = 512;
    static constexpr unsigned kBitsPerVint = 64;
    static constexpr std::uint64_t kRevision = 0x00010000;

    InterruptAggregator();

    void attach(Bus& bus);

    // Routes, as the controller programs them. Each refuses (false, nothing changed) a number
    // out of range, a mapping or route that already exists, or a removal of one that does not.
    bool mapEvent(unsigned globalEvent, unsigned vint, unsigned bit);
    bool unmapEvent(unsigned globalEvent);
    bool routeVint(unsigned vint, unsigned line);
    bool unrouteVint(unsigned vint);

    // A source (the ring accelerator, the engine) signals a global event.
    void raise(unsigned globalEvent);

    // Hands the asserted lines to an interrupt manager that appeared since the last change.
    void syncLines();

    // Inspection.
    std::uint64_t status(unsigned vint) const { return wide(vints_.at(vint).status); }
    std::uint64_t enabled(unsigned vint) const { return wide(vints_.at(vint).enable); }
    bool lineAsserted(unsigned line) const
    {
        auto it = lines_.find(line);
        return it != lines_.end() && it->second.asserted;
    }
    std::uint64_t raisedCount(unsigned globalEvent) const { return raised_.at(globalEvent); }
    std::uint64_t unmappedRaises() const { return unmappedRaises_; }

private:
    // An interrupt-manager line with the virtual interrupts routed to it, and how many of them
    // have a pending unmasked bit.
    struct Line {
        unsigned number;
        std::vector<unsigned> vints;
        unsigned pendingVints = 0;
        bool asserted = false;
    };
    // The 64-bit words as their two halves (low first), as the registers act on them.
    using Halves = std::array<std::uint32_t, 2>;
    struct Vint {
        Halves enable{};
        Halves status{};
        Line* line = nullptr;   // where it is routed, null when not routed
        bool pending = false;   // pendingOf as of the last change
    };
    static std::uint64_t wide(const Halves& h) { return std::uint64_t{h[1]} << 32 | h[0]; }
    static constexpr unsigned kUnmapped = ~0u;
    // The status bit an event sets, as its half and mask.
    struct EventMap {
        unsigned vint = kUnmapped;
        unsigned half = 0;
        std::uint32_t mask = 0;
    };

    static const Register<InterruptAggregator> kConfigRegisters[];
    // The virtual interrupts' pages, decoded directly (every completion event's status is read
    // and cleared here); the rest of each page reserved. Each register is 64 bits, two words,
    // low first: a word is the register's offset in the page and the half.
    struct VintWord {
        std::uint32_t reg;
        unsigned half;   // 0 low, 1 high
    };
    static VintWord vintWordAt(std::uint32_t offset) { return VintWord{offset / 8 * 8, offset / 4 % 2}; }
    std::uint32_t readVint(unsigned vint, std::uint32_t offset);
    void writeVint(unsigned vint, std::uint32_t offset, std::uint32_t value);

    static bool pendingOf(const Vint& v)
    {
        return ((v.status[0] & v.enable[0]) | (v.status[1] & v.enable[1])) != 0;
    }
    // One half of the status or enable word: bits set, then bits cleared.
    void setStatus(unsigned v, unsigned half, std::uint32_t set, std::uint32_t clear);
    void setEnable(unsigned v, unsigned half, std::uint32_t set, std::uint32_t clear);
    // After a change of the virtual interrupt's status or enable.
    void vintChanged(Vint& v);
    void updateLine(Line* line);

    std::array<Vint, kVirtualInterrupts> vints_{};
    std::vector<EventMap> eventMap_;   // by global event
    std::vector<std::uint64_t> raised_;
    std::uint64_t unmappedRaises_ = 0;
    std::map<unsigned, Line> lines_;   // every line routed to once, by number
    InterruptInputs* levelsGivenTo_ = nullptr;
    RegisterWindow<InterruptAggregator> configWindow_;
    DecodedWindow<InterruptAggregator, kVintStride, &InterruptAggregator::readVint, &InterruptAggregator::writeVint>
        vintWindow_;
    BusMapping mapping_;
};

}  // namespace vsoc
