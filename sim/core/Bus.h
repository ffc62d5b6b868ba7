// The SoC bus: routes each register access to the device that claims its address. Claims
// never overlap (a configuration error aborts); an access nobody claims is a bus error that
// halts the SoC. Every access costs Bus::kAccessCost of virtual time, so polling loops see
// devices progress.
//
// The address space is a two-level table of 4 KiB pages (1024 tables of 1024 pages), built
// when claims change; a page that one claim covers routes an access with two loads and a bound
// check. Pages shared by several small claims, or claimed by none, fall back to a search of
// the claims. The firmware's inline accessors (vsoc/Bus.h) read the same pages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/Scheduler.h"
#include "vsoc/Bus.h"

namespace vsoc {

// A block of registers. Offsets are relative to the base the block is mapped at. 64-bit
// accesses default to two 32-bit accesses, low word first.
class Device {
public:
    virtual ~Device() = default;
    virtual const char* name() const = 0;
    virtual std::uint32_t read32(std::uint32_t offset) = 0;
    virtual void write32(std::uint32_t offset, std::uint32_t value) = 0;
    virtual std::uint64_t read64(std::uint32_t offset);
    virtual void write64(std::uint32_t offset, std::uint64_t value);
    // A leaf device's 32-bit accesses only read or write its own state, with shallow frames,
    // and may schedule events but never run device work at once: they run on the caller's
    // stack, and a 64-bit access is its two halves (a leaf keeps the default read64 and
    // write64). Asked once, when the device is mapped.
    virtual bool leaf() const { return false; }
};

class Bus {
public:
    static constexpr Nanos kAccessCost = VSOC_BUS_ACCESS_COST;
    static constexpr unsigned kPageBits = 12;
    static constexpr unsigned kTableBits = 10;

    explicit Bus(Scheduler& sched);
    Bus(Bus&& other) noexcept;
    Bus& operator=(Bus&& other) noexcept;

    // Claims [base, base + size); overlapping claims are a configuration error (abort).
    void map(std::uint32_t base, std::uint32_t size, Device& device);
    void unmap(Device& device);
    Device* find(std::uint32_t addr, std::uint32_t* offset) const;
    // The leaf device whose claim, in a page several claims share, takes a whole 32-bit
    // access at `addr`, else null. The page then routes that claim's accesses through the
    // inline accessors, as a page of its own does, until an access finds another leaf claim
    // there: a driver's run of accesses to one block of a shared page stays on its stack.
    Device* sharedLeaf(std::uint32_t addr, std::uint32_t* offset);

    // Unmapped addresses, and 64-bit accesses whose high word lies past the end of the claim,
    // are a bus error: the SoC halts with status 3.
    std::uint32_t read32(std::uint32_t addr);
    void write32(std::uint32_t addr, std::uint32_t value);
    std::uint64_t read64(std::uint32_t addr);
    void write64(std::uint32_t addr, std::uint64_t value);

    // The first-level table the inline accessors read (the SoC's own bus exports it).
    constexpr vsoc_bus_page* const* tables() const { return tables_.data(); }

private:
    struct Range {
        std::uint32_t base;
        std::uint32_t size;
        Device* device;
    };
    struct Target {
        Device& device;
        std::uint32_t offset;
    };
    using Table = std::array<vsoc_bus_page, std::size_t{1} << kTableBits>;

    const Range* rangeOf(std::uint32_t addr) const;
    bool claimOf(std::uint32_t addr, Range& claim) const;
    Target route(std::uint32_t addr, std::uint32_t bytes, const char* access);
    void rebuildPages(std::uint32_t base, std::uint32_t size);
    static void routeInline(vsoc_bus_page& p, const Range& leaf);
    vsoc_bus_page& page(std::uint32_t index);

    Scheduler* sched_;
    std::vector<Range> ranges_;   // sorted by base
    std::array<vsoc_bus_page*, std::size_t{1} << (32 - kPageBits - kTableBits)> tables_;
    std::vector<std::unique_ptr<Table>> owned_;
};

}  // namespace vsoc
