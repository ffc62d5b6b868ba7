// The vectored interrupt manager's model. Every change of a line's state brings the line each
// active register would present up to date, and with it the core's IRQ and FIQ inputs, so the
// core takes an interrupt at its next safe point. A change recomputes only what it can affect:
// a newly latched line is weighed against the current one, a line taken into service leaves
// nothing of its kind to present, and only the kinds whose ready lines or ceiling changed are
// searched again.
#include "sim/devices/timers/Vim.h"

#include <algorithm>

namespace vsoc {

namespace {

// The registers every interrupt reads or writes, decoded ahead of the table: IRQVECADDRESS
// (writes end an interrupt, reads 0), ACTIVEIRQ (read only) and each group's
// ENABLEDSTATUSCLEAR (write only, reads 0).
constexpr std::uint32_t kIrqVecAddress = 0x018;
constexpr std::uint32_t kActiveIrq = 0x020;
constexpr std::uint32_t kStatusClear = 0x404;
constexpr std::uint32_t kGroupStride = 0x20;

}  // namespace

// The other registers.
const Vim::Register Vim::kRegisters[] = {
    {0x01C, 1, 4, "FIQVECADDRESS", &Vim::readVecAddress, &Vim::writeFiqVecAddress},
    {0x024, 1, 4, "ACTIVEFIQ", &Vim::readActiveFiq, nullptr},
    {0x408, kGroups, kGroupStride, "ENABLEDSET", &Vim::readEnabled, &Vim::writeEnableSet},
    {0x40C, kGroups, kGroupStride, "ENABLEDCLEAR", &Vim::readEnabled, &Vim::writeEnableClear},
    {0x418, kGroups, kGroupStride, "INTERRUPTMAP", &Vim::readFiqMap, &Vim::writeFiqMap},
    {0x41C, kGroups, kGroupStride, "TYPEMAP", &Vim::readTypeMap, &Vim::writeTypeMap},
    {0x1000, kLines, 4, "PRIORITY", &Vim::readPriority, &Vim::writePriority},
    {0x2000, kLines, 4, "VECTOR", &Vim::readVector, &Vim::writeVector},
};

Vim::Vim(Cpu& cpu) : cpu_(cpu)
{
    for (std::size_t i = std::size(kRegisters); i-- > 0;)
        for (std::uint32_t n = 0; n < kRegisters[i].count; ++n)
            decode_[(kRegisters[i].offset + n * kRegisters[i].stride) / 4] =
                Decoded{static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(n)};
}

// Only the registers' own words decode: an unaligned offset reads as reserved space.
const Vim::Decoded* Vim::find(std::uint32_t offset) const
{
    if (offset % 4 != 0 || offset >= kSize || decode_[offset / 4].reg == kNoRegister)
        return nullptr;
    return &decode_[offset / 4];
}

// The block's other registers read as 0 and ignore writes. Only the active registers change
// state on a read; they update the core's lines themselves.
std::uint32_t Vim::read32(std::uint32_t offset)
{
    if (offset == kActiveIrq)
        return takeActive(kIrq);
    const Decoded* d = find(offset);
    return d != nullptr ? (this->*kRegisters[d->reg].read)(d->index) : 0;
}

void Vim::write32(std::uint32_t offset, std::uint32_t value)
{
    std::uint32_t group = (offset - kStatusClear) / kGroupStride;
    if (offset == kIrqVecAddress) {
        endOfInterrupt(kIrq, value);
    } else if (group < kGroups && offset == kStatusClear + group * kGroupStride) {
        writeStatusClear(group, value);
    } else if (const Decoded* d = find(offset); d != nullptr && kRegisters[d->reg].write != nullptr) {
        (this->*kRegisters[d->reg].write)(d->index, value);
    }
}

void Vim::setLevel(unsigned line, bool asserted)
{
    if (line >= kLines)
        return;
    // Only the rising edge changes what is ready: it latches both types. A falling edge
    // leaves the latched status, so the core's lines stay as they are.
    std::uint32_t& word = asserted_[line / 32];
    const std::uint32_t bit = 1u << (line % 32), was = word;
    if (!asserted) {
        word = was & ~bit;
        return;
    }
    word = was | bit;
    if ((was & bit) == 0)
        latch(line);
}

void Vim::pulse(unsigned line)
{
    if (line >= kLines)
        return;
    latch(line);
}

// A latched line can only add itself to what is ready (the ready lines follow status, enable
// and map everywhere else, so only its own bit can change): it is presented instead of the
// current candidate when it passes the ceiling and ranks above it (or ranks the same with a
// lower number).
void Vim::latch(unsigned line)
{
    unsigned group = line / 32;
    std::uint32_t bit = 1u << (line % 32);
    status_[group] |= bit;
    if ((enabled_[group] & bit) != 0) {
        Kind kind = (fiqMap_[group] & bit) != 0 ? kFiq : kIrq;
        ready_[kind][group] |= bit;
        readyGroups_[kind] |= 1u << group;
        int best = best_[kind];
        std::uint32_t priority = priority_[line];
        if (priority < ceiling_[kind] &&
            (best < 0 || priority < priority_[static_cast<unsigned>(best)] ||
             (priority == priority_[static_cast<unsigned>(best)] && static_cast<int>(line) < best)))
            present(kind, static_cast<int>(line));
    }
}

// A level line whose source still asserts latches again at once.
void Vim::writeStatusClear(unsigned group, std::uint32_t value)
{
    std::uint32_t relatch = asserted_[group] & ~pulseType_[group];
    status_[group] &= ~(value & ~relatch);
    researchGroup(group);
}

void Vim::writeEnableSet(unsigned group, std::uint32_t value)
{
    enabled_[group] |= value;
    researchGroup(group);
}

void Vim::writeEnableClear(unsigned group, std::uint32_t value)
{
    enabled_[group] &= ~value;
    researchGroup(group);
}

void Vim::writeFiqMap(unsigned group, std::uint32_t value)
{
    fiqMap_[group] = value;
    researchGroup(group);
}

void Vim::writePriority(unsigned line, std::uint32_t value)
{
    priority_[line] = value;
    updateCeilings();
    present(kIrq, candidate(kIrq));
    present(kFiq, candidate(kFiq));
}

unsigned Vim::refreshReady(unsigned group)
{
    std::uint32_t ready = status_[group] & enabled_[group];
    return setReady(kIrq, group, ready & ~fiqMap_[group]) | setReady(kFiq, group, ready & fiqMap_[group]);
}

unsigned Vim::setReady(Kind kind, unsigned group, std::uint32_t ready)
{
    if (ready == ready_[kind][group])
        return 0;
    ready_[kind][group] = ready;
    std::uint32_t bit = 1u << group;
    readyGroups_[kind] = ready != 0 ? readyGroups_[kind] | bit : readyGroups_[kind] & ~bit;
    return 1u << kind;
}

// Both kinds written out: this runs at every status clear.
void Vim::researchGroup(unsigned group)
{
    unsigned changed = refreshReady(group);
    if ((changed >> kIrq & 1) != 0)
        present(kIrq, candidate(kIrq));
    if ((changed >> kFiq & 1) != 0)
        present(kFiq, candidate(kFiq));
}

void Vim::updateCeilings()
{
    updateCeiling(kIrq);
    updateCeiling(kFiq);
}

void Vim::updateCeiling(Kind kind)
{
    ceiling_[kind] = UINT32_MAX;
    for (unsigned line : inService_[kind])
        ceiling_[kind] = std::min(ceiling_[kind], priority_[line]);
}

// A line must rank strictly above every line of its kind in service.
int Vim::candidate(Kind kind) const
{
    std::uint32_t ceiling = ceiling_[kind];
    int best = -1;
    for (std::uint32_t groups = readyGroups_[kind]; groups != 0; groups &= groups - 1) {
        auto g = static_cast<unsigned>(__builtin_ctz(groups));
        std::uint32_t ready = ready_[kind][g];
        while (ready != 0) {
            unsigned line = g * 32 + static_cast<unsigned>(__builtin_ctz(ready));
            ready &= ready - 1;
            if (priority_[line] >= ceiling)
                continue;
            if (best < 0 || priority_[line] < priority_[static_cast<unsigned>(best)])
                best = static_cast<int>(line);
        }
    }
    return best;
}

// A read with nothing to present still brings the core's lines up to date (the core may have
// seen an interrupt the manager no longer has).
std::uint32_t Vim::takeActive(Kind kind)
{
    int line = best_[kind];
    if (line < 0) {
        publish();
        return 0;
    }
    // The line presented ranked above every other ready line of its kind and passed the
    // ceiling: it is the ceiling now, and nothing of its kind is left to present.
    InService& in = inService_[kind];
    in.lines[in.count++] = static_cast<std::uint16_t>(line);
    ceiling_[kind] = priority_[static_cast<unsigned>(line)];
    present(kind, -1);
    return kActiveValid | static_cast<std::uint32_t>(line);
}

// Ends the service of the line written; a number not in service (0 after a spurious entry)
// changes nothing.
void Vim::endOfInterrupt(Kind kind, std::uint32_t line)
{
    InService& in = inService_[kind];
    if (in.count == 1 && in.lines[0] == line) {
        // The usual case, nothing nested: no ceiling is left.
        in.count = 0;
        ceiling_[kind] = UINT32_MAX;
        present(kind, candidate(kind));
        return;
    }
    endNested(kind, line);
}

// Out of line, so the usual case above stays short.
__attribute__((noinline)) void Vim::endNested(Kind kind, std::uint32_t line)
{
    InService& in = inService_[kind];
    std::uint16_t* end = in.lines.data() + in.count;
    std::uint16_t* it = std::find(in.lines.data(), end, line);
    if (it != end) {
        std::copy(it + 1, end, it);
        --in.count;
        updateCeiling(kind);
        present(kind, candidate(kind));
    }
}

void Vim::publish()
{
    cpu_.setIrqLine(best_[kIrq] >= 0);
    cpu_.setFiqLine(best_[kFiq] >= 0);
}

}  // namespace vsoc
