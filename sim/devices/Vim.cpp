// The vectored interrupt manager's model. Every change of a line's state recomputes the core's
// IRQ and FIQ inputs, so the core takes an interrupt at its next safe point.
#include "sim/devices/Vim.h"

#include <algorithm>

namespace vsoc {

const Vim::Register Vim::kRegisters[] = {
    {0x018, 1, 4, "IRQVECADDRESS", &Vim::readVecAddress, &Vim::writeIrqVecAddress},
    {0x01C, 1, 4, "FIQVECADDRESS", &Vim::readVecAddress, &Vim::writeFiqVecAddress},
    {0x020, 1, 4, "ACTIVEIRQ", &Vim::readActiveIrq, nullptr},
    {0x024, 1, 4, "ACTIVEFIQ", &Vim::readActiveFiq, nullptr},
    {0x404, kGroups, 0x20, "ENABLEDSTATUSCLEAR", &Vim::readNothing, &Vim::writeStatusClear},
    {0x408, kGroups, 0x20, "ENABLEDSET", &Vim::readEnabled, &Vim::writeEnableSet},
    {0x40C, kGroups, 0x20, "ENABLEDCLEAR", &Vim::readEnabled, &Vim::writeEnableClear},
    {0x418, kGroups, 0x20, "INTERRUPTMAP", &Vim::readFiqMap, &Vim::writeFiqMap},
    {0x41C, kGroups, 0x20, "TYPEMAP", &Vim::readTypeMap, &Vim::writeTypeMap},
    {0x1000, kLines, 4, "PRIORITY", &Vim::readPriority, &Vim::writePriority},
    {0x2000, kLines, 4, "VECTOR", &Vim::readVector, &Vim::writeVector},
};

Vim::Vim(Cpu& cpu) : cpu_(cpu) {}

const Vim::Register* Vim::find(std::uint32_t offset, unsigned* index) const
{
    for (const Register& r : kRegisters) {
        if (offset < r.offset || (offset - r.offset) % r.stride != 0)
            continue;
        std::uint32_t i = (offset - r.offset) / r.stride;
        if (i < r.count) {
            *index = i;
            return &r;
        }
    }
    return nullptr;
}

// The block's other registers read as 0 and ignore writes.
std::uint32_t Vim::read32(std::uint32_t offset)
{
    unsigned index = 0;
    const Register* r = find(offset, &index);
    std::uint32_t value = r != nullptr ? (this->*r->read)(index) : 0;
    updateCpuLines();
    return value;
}

void Vim::write32(std::uint32_t offset, std::uint32_t value)
{
    unsigned index = 0;
    const Register* r = find(offset, &index);
    if (r != nullptr && r->write != nullptr)
        (this->*r->write)(index, value);
    updateCpuLines();
}

void Vim::assign(Bits& bits, unsigned line, bool on)
{
    std::uint32_t bit = 1u << (line % 32);
    bits[line / 32] = on ? bits[line / 32] | bit : bits[line / 32] & ~bit;
}

void Vim::setLevel(unsigned line, bool asserted)
{
    if (line >= kLines)
        return;
    if (asserted && !test(asserted_, line))
        assign(status_, line, true);   // the rising edge latches both types
    assign(asserted_, line, asserted);
    updateCpuLines();
}

void Vim::pulse(unsigned line)
{
    if (line >= kLines)
        return;
    assign(status_, line, true);
    updateCpuLines();
}

// A level line whose source still asserts latches again at once.
void Vim::writeStatusClear(unsigned group, std::uint32_t value)
{
    std::uint32_t relatch = asserted_[group] & ~pulseType_[group];
    status_[group] &= ~(value & ~relatch);
}

int Vim::candidate(Kind kind) const
{
    std::uint32_t ceiling = UINT32_MAX;   // a line must rank strictly above every line in service
    for (unsigned line : inService_[kind])
        ceiling = std::min(ceiling, priority_[line]);
    int best = -1;
    for (unsigned g = 0; g < kGroups; ++g) {
        std::uint32_t kindMask = kind == kFiq ? fiqMap_[g] : ~fiqMap_[g];
        std::uint32_t ready = status_[g] & enabled_[g] & kindMask;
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

std::uint32_t Vim::takeActive(Kind kind)
{
    int line = candidate(kind);
    if (line < 0)
        return 0;
    inService_[kind].push_back(static_cast<unsigned>(line));
    return kActiveValid | static_cast<std::uint32_t>(line);
}

// Ends the service of the line written; a number not in service (0 after a spurious entry)
// changes nothing.
void Vim::endOfInterrupt(Kind kind, std::uint32_t line)
{
    auto& lines = inService_[kind];
    auto it = std::find(lines.begin(), lines.end(), line);
    if (it != lines.end())
        lines.erase(it);
}

void Vim::updateCpuLines()
{
    cpu_.setIrqLine(candidate(kIrq) >= 0);
    cpu_.setFiqLine(candidate(kFiq) >= 0);
}

}  // namespace vsoc
