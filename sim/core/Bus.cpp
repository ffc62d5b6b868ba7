// The SoC bus: its page table, the routing of accesses and the firmware's out-of-line
// accessors. Those run the device side on the SoC's stack and take interrupts afterwards, on
// the firmware's stack.
#include "sim/core/Soc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vsoc {

std::uint64_t Device::read64(std::uint32_t offset)
{
    std::uint64_t low = read32(offset);
    std::uint64_t high = read32(offset + 4);
    return low | high << 32;
}

void Device::write64(std::uint32_t offset, std::uint64_t value)
{
    write32(offset, static_cast<std::uint32_t>(value));
    write32(offset + 4, static_cast<std::uint32_t>(value >> 32));
}

static_assert(Bus::kPageBits == 12 && Bus::kTableBits == 10, "vsoc_bus_page_of's decode");

namespace {

// Every first-level slot without pages of its own points here: no claim, so no leaf.
vsoc_bus_page emptyTable[std::size_t{1} << Bus::kTableBits] = {};

using LeafRead = std::uint32_t (*)(void*, std::uint32_t);
using LeafWrite = void (*)(void*, std::uint32_t, std::uint32_t);

// The device's own overriders of read32 and write32, looked up in its virtual table once, when
// it is mapped (g++'s bound member functions: on this ABI a member function is called as a
// plain function with the object first), so a leaf access is one indirect call. Other
// compilers (clang, for the fuzz build) go through a thunk and the virtual call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
LeafRead leafReadOf(Device& device) { return reinterpret_cast<LeafRead>(device.*(&Device::read32)); }
LeafWrite leafWriteOf(Device& device) { return reinterpret_cast<LeafWrite>(device.*(&Device::write32)); }
#pragma GCC diagnostic pop
#else
std::uint32_t leafReadThunk(void* device, std::uint32_t offset)
{
    return static_cast<Device*>(device)->read32(offset);
}
void leafWriteThunk(void* device, std::uint32_t offset, std::uint32_t value)
{
    static_cast<Device*>(device)->write32(offset, value);
}
LeafRead leafReadOf(Device&) { return leafReadThunk; }
LeafWrite leafWriteOf(Device&) { return leafWriteThunk; }
#endif

}  // namespace

Bus::Bus(Scheduler& sched) : sched_(&sched) { tables_.fill(emptyTable); }

Bus::Bus(Bus&& other) noexcept : sched_(other.sched_) { *this = std::move(other); }

Bus& Bus::operator=(Bus&& other) noexcept
{
    sched_ = other.sched_;
    ranges_ = std::move(other.ranges_);
    tables_ = other.tables_;
    owned_ = std::move(other.owned_);
    other.ranges_.clear();
    other.owned_.clear();
    other.tables_.fill(emptyTable);
    return *this;
}

vsoc_bus_page& Bus::page(std::uint32_t index)
{
    vsoc_bus_page*& table = tables_[index >> kTableBits];
    if (table == emptyTable) {
        owned_.push_back(std::make_unique<Table>());
        owned_.back()->fill(vsoc_bus_page{});
        table = owned_.back()->data();
    }
    return table[index & ((1u << kTableBits) - 1)];
}

// Each page the claims touch routes to its one claim, or to the search when several share it.
void Bus::rebuildPages(std::uint32_t base, std::uint32_t size)
{
    std::uint32_t first = base >> kPageBits;
    std::uint32_t last = static_cast<std::uint32_t>((std::uint64_t{base} + size - 1) >> kPageBits);
    for (std::uint32_t index = first; index <= last; ++index) {
        std::uint64_t start = std::uint64_t{index} << kPageBits;
        std::uint64_t end = start + (1u << kPageBits);
        const Range* only = nullptr;
        unsigned claims = 0;
        bool anyLeaf = false;
        for (const Range& r : ranges_) {
            if (r.base < end && start < std::uint64_t{r.base} + r.size) {
                only = &r;
                ++claims;
                anyLeaf = anyLeaf || (r.size >= 4 && r.device->leaf());
            }
        }
        vsoc_bus_page& p = page(index);
        p = vsoc_bus_page{};
        p.sharedLeaf = claims > 1 && anyLeaf;
        if (claims == 1) {
            p.size = only->size;
            p.device = only->device;
            if (only->size >= 4 && only->device->leaf())
                routeInline(p, *only);
            else
                p.base = only->base;
        }
    }
}

// The inline accessors take the claim's whole 32-bit accesses on the caller's stack.
void Bus::routeInline(vsoc_bus_page& p, const Range& leaf)
{
    p.base = leaf.base;
    p.leaf = leaf.device;
    p.leafLimit = leaf.size - 3;
    p.read32 = leafReadOf(*leaf.device);
    p.write32 = leafWriteOf(*leaf.device);
}

void Bus::map(std::uint32_t base, std::uint32_t size, Device& device)
{
    std::uint64_t end = std::uint64_t{base} + size;
    if (size == 0 || end > (std::uint64_t{1} << 32)) {
        std::fprintf(stderr, "vsoc: bus: %s claims an empty or wrapping range at 0x%08x\n",
                     device.name(), base);
        std::abort();
    }
    for (const Range& r : ranges_) {
        if (base < std::uint64_t{r.base} + r.size && r.base < end) {
            std::fprintf(stderr,
                         "vsoc: bus: %s at [0x%08x, 0x%08llx) overlaps %s at [0x%08x, 0x%08llx)\n",
                         device.name(), base, static_cast<unsigned long long>(end),
                         r.device->name(), r.base,
                         static_cast<unsigned long long>(std::uint64_t{r.base} + r.size));
            std::abort();
        }
    }
    auto at = std::upper_bound(ranges_.begin(), ranges_.end(), base,
                               [](std::uint32_t b, const Range& r) { return b < r.base; });
    ranges_.insert(at, Range{base, size, &device});
    rebuildPages(base, size);
}

void Bus::unmap(Device& device)
{
    std::vector<Range> gone;
    for (const Range& r : ranges_)
        if (r.device == &device)
            gone.push_back(r);
    std::erase_if(ranges_, [&device](const Range& r) { return r.device == &device; });
    for (const Range& r : gone)
        rebuildPages(r.base, r.size);
}

const Bus::Range* Bus::rangeOf(std::uint32_t addr) const
{
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                                  [](std::uint32_t a, const Range& r) { return a < r.base; });
    if (after == ranges_.begin())
        return nullptr;
    const Range& r = *(after - 1);
    return addr - r.base < r.size ? &r : nullptr;
}

// The page's own claim where one covers the page; the search where several share it.
bool Bus::claimOf(std::uint32_t addr, Range& claim) const
{
    const vsoc_bus_page& p = *vsoc_bus_page_of(tables(), addr);
    if (p.size == 0) {
        const Range* r = rangeOf(addr);
        if (r != nullptr)
            claim = *r;
        return r != nullptr;
    }
    claim = Range{p.base, p.size, static_cast<Device*>(p.device)};
    return addr - p.base < p.size;
}

// The page's `size` stays 0 (several claims share it), so every look-up by claim still
// searches; only the inline accessors take the remembered claim.
Device* Bus::sharedLeaf(std::uint32_t addr, std::uint32_t* offset)
{
    if (vsoc_bus_page_of(tables(), addr)->size != 0)
        return nullptr;
    const Range* r = rangeOf(addr);
    if (r == nullptr || r->size < 4 || addr - r->base > r->size - 4 || !r->device->leaf())
        return nullptr;
    routeInline(page(addr >> kPageBits), *r);
    *offset = addr - r->base;
    return r->device;
}

Device* Bus::find(std::uint32_t addr, std::uint32_t* offset) const
{
    Range r{};
    if (!claimOf(addr, r))
        return nullptr;
    *offset = addr - r.base;
    return r.device;
}

// Charges the access's cost before the device sees it: the access completes at the end of
// its time, after whatever became due meanwhile. Both words of a 64-bit access must lie in
// the one claim, so a device never sees an offset past its end: a high word outside it is a
// bus error at that word.
Bus::Target Bus::route(std::uint32_t addr, std::uint32_t bytes, const char* access)
{
    Range r{};
    bool claimed = claimOf(addr, r);
    std::uint32_t unmapped = addr;
    if (claimed && std::uint64_t{addr - r.base} + bytes > r.size) {
        unmapped = addr + 4;   // the high word of a 64-bit access
        claimed = false;
    }
    if (!claimed) {
        std::fprintf(stderr, "vsoc: bus error: %s of unmapped address 0x%08x\n", access, unmapped);
        vsoc_halt(3);
    }
    sched_->advance(kAccessCost);
    return Target{*r.device, addr - r.base};
}

std::uint32_t Bus::read32(std::uint32_t addr)
{
    auto [device, offset] = route(addr, 4, "read");
    return device.read32(offset);
}

void Bus::write32(std::uint32_t addr, std::uint32_t value)
{
    auto [device, offset] = route(addr, 4, "write");
    device.write32(offset, value);
}

std::uint64_t Bus::read64(std::uint32_t addr)
{
    auto [device, offset] = route(addr, 8, "read");
    return device.read64(offset);
}

void Bus::write64(std::uint32_t addr, std::uint64_t value)
{
    auto [device, offset] = route(addr, 8, "write");
    device.write64(offset, value);
}

}  // namespace vsoc

namespace {

// The device side runs on the SoC's stack; what it raised is taken afterwards, on the
// firmware's stack.
template <class Access>
void throughBus(Access&& access)
{
    vsoc::onSocStack([&access] { access(vsoc::Soc::get().bus); });
    vsoc_safe_point();
}

// A leaf claim in a page shared with other claims runs on the caller's stack too, as the
// inline accessors run one that has its page alone, when the access makes nothing due.
vsoc::Device* sharedLeaf(uint32_t addr, uint32_t* offset)
{
    if (!vsoc_bus_page_of(vsoc_bus_tables, addr)->sharedLeaf)
        return nullptr;
    vsoc_clock* c = vsoc_soc_clock;
    if (c->limit_words.low - c->now_words.low <= VSOC_BUS_ACCESS_COST)
        return nullptr;
    vsoc::Device* device = vsoc::Soc::get().bus.sharedLeaf(addr, offset);
    if (device != nullptr)
        vsoc_clock_charge(c, VSOC_BUS_ACCESS_COST);
    return device;
}

}  // namespace

using vsoc::Bus;

extern "C" uint32_t vsoc_rd32_slow(uint32_t addr)
{
    uint32_t value = 0;
    uint32_t offset = 0;
    if (vsoc::Device* leaf = sharedLeaf(addr, &offset)) {
        value = leaf->read32(offset);
        vsoc_safe_point();
        return value;
    }
    throughBus([&](Bus& bus) { value = bus.read32(addr); });
    return value;
}

extern "C" void vsoc_wr32_slow(uint32_t addr, uint32_t value)
{
    uint32_t offset = 0;
    if (vsoc::Device* leaf = sharedLeaf(addr, &offset)) {
        leaf->write32(offset, value);
        vsoc_safe_point();
        return;
    }
    throughBus([&](Bus& bus) { bus.write32(addr, value); });
}

namespace {

// The page of `addr` when both words of a 64-bit access lie in a leaf device's claim and the
// access makes nothing due (charged then, like one 32-bit access), else null.
const vsoc_bus_page* leafPage64(uint32_t addr)
{
    const vsoc_bus_page* p = vsoc_bus_page_of(vsoc_bus_tables, addr);
    const uint32_t offset = addr - p->base;
    if (offset >= p->leafLimit || p->leafLimit - offset <= 4 || !vsoc_clock_charge(vsoc_soc_clock, VSOC_BUS_ACCESS_COST))
        return nullptr;
    return p;
}

}  // namespace

// A leaf device takes a 64-bit access as its two 32-bit halves, low word first, on the
// caller's stack.
extern "C" uint64_t vsoc_rd64(uint32_t addr)
{
    uint64_t value = 0;
    if (const vsoc_bus_page* p = leafPage64(addr)) {
        const uint32_t offset = addr - p->base;
        value = p->read32(p->leaf, offset);
        value |= uint64_t{p->read32(p->leaf, offset + 4)} << 32;
        vsoc_safe_point();
        return value;
    }
    throughBus([&](Bus& bus) { value = bus.read64(addr); });
    return value;
}

extern "C" void vsoc_wr64(uint32_t addr, uint64_t value)
{
    if (const vsoc_bus_page* p = leafPage64(addr)) {
        const uint32_t offset = addr - p->base;
        p->write32(p->leaf, offset, static_cast<uint32_t>(value));
        p->write32(p->leaf, offset + 4, static_cast<uint32_t>(value >> 32));
        vsoc_safe_point();
        return;
    }
    throughBus([&](Bus& bus) { bus.write64(addr, value); });
}
