// The SoC bus: routes each register access to the device that claims its address, and the
// firmware's accessors in front of it. Claims never overlap (a configuration error aborts);
// an access nobody claims is a bus error that halts the SoC. Every access costs
// Bus::kAccessCost of virtual time, so polling loops see devices progress. The accessors run
// the device side on the SoC's stack and take interrupts afterwards, on the firmware's stack.
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"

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
}

void Bus::unmap(Device& device)
{
    std::erase_if(ranges_, [&device](const Range& r) { return r.device == &device; });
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

Device* Bus::find(std::uint32_t addr, std::uint32_t* offset) const
{
    const Range* r = rangeOf(addr);
    if (r == nullptr)
        return nullptr;
    *offset = addr - r->base;
    return r->device;
}

// Charges the access's cost before the device sees it: the access completes at the end of
// its time, after whatever became due meanwhile. Both words of a 64-bit access must lie in
// the one claim, so a device never sees an offset past its end: a high word outside it is a
// bus error at that word.
Bus::Target Bus::route(std::uint32_t addr, std::uint32_t bytes, const char* access)
{
    const Range* r = rangeOf(addr);
    std::uint32_t unmapped = addr;
    if (r != nullptr && std::uint64_t{addr - r->base} + bytes > r->size) {
        unmapped = addr + 4;   // the high word of a 64-bit access
        r = nullptr;
    }
    if (r == nullptr) {
        std::fprintf(stderr, "vsoc: bus error: %s of unmapped address 0x%08x\n", access, unmapped);
        vsoc_halt(3);
    }
    sched_->advance(kAccessCost);
    return Target{*r->device, addr - r->base};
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
    vsoc::Soc::get().deliver();
}

}  // namespace

using vsoc::Bus;

extern "C" uint32_t vsoc_rd32(uint32_t addr)
{
    uint32_t value = 0;
    throughBus([&](Bus& bus) { value = bus.read32(addr); });
    return value;
}

extern "C" void vsoc_wr32(uint32_t addr, uint32_t value)
{
    throughBus([&](Bus& bus) { bus.write32(addr, value); });
}

extern "C" uint64_t vsoc_rd64(uint32_t addr)
{
    uint64_t value = 0;
    throughBus([&](Bus& bus) { value = bus.read64(addr); });
    return value;
}

extern "C" void vsoc_wr64(uint32_t addr, uint64_t value)
{
    throughBus([&](Bus& bus) { bus.write64(addr, value); });
}
