// The interrupt aggregator's model: status and enable words per virtual interrupt, the routes
// the controller programs, and the level of each routed line.
#include "sim/devices/dma/InterruptAggregator.h"

namespace vsoc {

// Keeps a pending flag per virtual interrupt and a count of pending ones per line, so a change of
// one bit settles the line's level without scanning its other virtual interrupts. Raised events
// and register writes meet in setStatus and setEnable, which go on through vintChanged to
// updateLine, where the interrupt manager is told of a level only when it flips. Adding or
// removing a route adjusts the same count. Whatever changes status, enable or a route must
// therefore keep flag and count in step, or a line sticks high or low.
const Register<InterruptAggregator> InterruptAggregator::kConfigRegisters[] = {
    {0x00, 8, "REVISION",
     [](InterruptAggregator&, unsigned, unsigned w) { return halfOf(kRevision, w); }, nullptr},
    {0x08, 8, "INTCAP",
     [](InterruptAggregator&, unsigned, unsigned w) {
         // 256 virtual interrupts and 4608 source events give 0x01001200, which leaves the upper
         // half zero.
         return halfOf(std::uint64_t{kVirtualInterrupts} << 16 | kSourceEvents, w);
     },
     nullptr},
    {0x10, 8, "AUXCAP",
     [](InterruptAggregator&, unsigned, unsigned w) {
         return halfOf(std::uint64_t{kMulticastEvents} << 32 | std::uint64_t{kLocalEvents} << 16 |
                           kGlobalEvents,
                       w);
     },
     nullptr},
};

// ENABLE_SET 0x00, ENABLE_CLEAR 0x08, STATUS_SET 0x10, STATUS_CLEAR 0x18, STATUSM 0x20.
std::uint32_t InterruptAggregator::readVint(unsigned vint, std::uint32_t offset)
{
    // Offset 0x14, for example, splits into register 0x10 and half 1, the upper word of
    // STATUS_SET.
    VintWord at = vintWordAt(offset);
    const Vint& v = vints_[vint];
    switch (at.reg) {
    case 0x00:
    case 0x08:
        return v.enable[at.half];
    case 0x10:
    case 0x18:
        return v.status[at.half];
    case 0x20:
        return v.status[at.half] & v.enable[at.half];
    default:
        return 0;
    }
}

void InterruptAggregator::writeVint(unsigned vint, std::uint32_t offset, std::uint32_t value)
{
    VintWord at = vintWordAt(offset);
    switch (at.reg) {
    case 0x00:
        setEnable(vint, at.half, value, 0);
        break;
    case 0x08:
        setEnable(vint, at.half, 0, value);
        break;
    case 0x10:
        setStatus(vint, at.half, value, 0);
        break;
    case 0x18:
        setStatus(vint, at.half, 0, value);
        break;
    // STATUSM is read-only and the rest of the page is reserved, so writes there are dropped.
    default:
        break;
    }
}

InterruptAggregator::InterruptAggregator()
    : eventMap_(kGlobalEvents),
      raised_(kGlobalEvents, 0),
      configWindow_("interrupt aggregator configuration", *this, kConfigRegisters, 0x100, 1),
      vintWindow_("interrupt aggregator virtual interrupts", *this)
{
}

void InterruptAggregator::attach(Bus& bus)
{
    mapping_.map(bus, kConfigBase, configWindow_);
    mapping_.map(bus, kVintBase, kVintStride * kVirtualInterrupts, vintWindow_);
}

bool InterruptAggregator::mapEvent(unsigned globalEvent, unsigned v, unsigned bit)
{
    if (globalEvent >= kGlobalEvents || v >= kVirtualInterrupts || bit >= kBitsPerVint)
        return false;
    // An event feeds one status bit at a time; it has to be unmapped before it can be mapped
    // elsewhere. Several events may share a bit.
    if (eventMap_[globalEvent].vint != kUnmapped)
        return false;
    // Bit 37 becomes half 1 with mask 0x20.
    eventMap_[globalEvent] = EventMap{v, bit / 32, 1u << (bit % 32)};
    return true;
}

bool InterruptAggregator::unmapEvent(unsigned globalEvent)
{
    if (globalEvent >= kGlobalEvents || eventMap_[globalEvent].vint == kUnmapped)
        return false;
    // A status bit the event has already set stays set until software clears it.
    eventMap_[globalEvent] = EventMap{};
    return true;
}

bool InterruptAggregator::routeVint(unsigned v, unsigned line)
{
    if (v >= kVirtualInterrupts || vints_[v].line != nullptr)
        return false;
    // Map nodes do not move, so the pointer kept in the Vint stays valid as more lines are added.
    // Entries are not erased when their last route goes; a later route to that line reuses them.
    Line& l = lines_.try_emplace(line, Line{line, {}, 0, false}).first->second;
    vints_[v].line = &l;
    l.vints.push_back(v);
    // Bits may have become pending before the route existed; counting them now raises the line at
    // once.
    l.pendingVints += pendingOf(vints_[v]) ? 1 : 0;
    updateLine(&l);
    return true;
}

bool InterruptAggregator::unrouteVint(unsigned v)
{
    if (v >= kVirtualInterrupts || vints_[v].line == nullptr)
        return false;
    Line* line = vints_[v].line;
    vints_[v].line = nullptr;
    std::erase(line->vints, v);
    // Takes back this virtual interrupt's share, so the line drops unless another one still holds
    // it.
    line->pendingVints -= pendingOf(vints_[v]) ? 1 : 0;
    updateLine(line);
    return true;
}

void InterruptAggregator::raise(unsigned globalEvent)
{
    if (globalEvent >= kGlobalEvents) {
        unmappedRaises_++;
        return;
    }
    // Counted before the mapping is looked up, so raisedCount includes events that were lost.
    raised_[globalEvent]++;
    const EventMap& m = eventMap_[globalEvent];
    if (m.vint == kUnmapped) {
        unmappedRaises_++;
        return;
    }
    setStatus(m.vint, m.half, m.mask, 0);
}

void InterruptAggregator::setStatus(unsigned v, unsigned half, std::uint32_t set, std::uint32_t clear)
{
    Vint& vint = vints_[v];
    vint.status[half] = (vint.status[half] | set) & ~clear;
    vintChanged(vint);
}

void InterruptAggregator::setEnable(unsigned v, unsigned half, std::uint32_t set, std::uint32_t clear)
{
    Vint& vint = vints_[v];
    vint.enable[half] = (vint.enable[half] | set) & ~clear;
    vintChanged(vint);
}

void InterruptAggregator::vintChanged(Vint& v)
{
    bool pending = pendingOf(v);
    // A second bit in an already pending virtual interrupt changes nothing for the line, and
    // counting it again would keep the line high after all bits are cleared. The null call still
    // lets a newly appeared interrupt manager receive the levels.
    if (pending == v.pending) {
        updateLine(nullptr);   // the line stays as it is
        return;
    }
    v.pending = pending;
    if (v.line != nullptr) {
        if (pending)
            v.line->pendingVints++;
        else
            v.line->pendingVints--;
    }
    updateLine(v.line);
}

// A line is asserted while any virtual interrupt routed to it has a pending unmasked bit.
void InterruptAggregator::updateLine(Line* line)
{
    // Must come before the new level is worked out: the sync hands over the old asserted levels,
    // and the change below then follows as an ordinary flip.
    if (Soc::get().interrupts != levelsGivenTo_) [[unlikely]]
        syncLines();
    if (line == nullptr)
        return;
    bool level = line->pendingVints != 0;
    if (level == line->asserted)
        return;
    line->asserted = level;
    if (levelsGivenTo_ != nullptr)
        levelsGivenTo_->setLevel(line->number, level);
}

// Out of line: it runs once per interrupt manager, and kept apart it leaves updateLine short.
__attribute__((noinline)) void InterruptAggregator::syncLines()
{
    InterruptInputs* inputs = Soc::get().interrupts;
    // With no interrupt manager yet, levels just stay in the lines; with the same one as before,
    // nothing is sent twice.
    if (inputs == levelsGivenTo_ || inputs == nullptr)
        return;
    levelsGivenTo_ = inputs;
    for (const auto& [number, line] : lines_)
        if (line.asserted)
            inputs->setLevel(number, true);
}

}  // namespace vsoc
