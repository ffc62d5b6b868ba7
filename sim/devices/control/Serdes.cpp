// The SerDes model: plain storage with a write log, and the lanes' PLL lock.
#include "sim/devices/control/Serdes.h"

namespace vsoc {
namespace {

// The lane is a template parameter because the lambdas capture nothing and so have no other way to
// know it.
template <unsigned Lane>
constexpr Register<Serdes> laneStatusRegister()
{
    return {OKU_SERDES_LANE_PLL_CS + OKU_SERDES_LANE_TABLE_STRIDE * Lane, 4, "LANE_PLL_STATUS",
            [](Serdes& s, unsigned, unsigned) { return s.laneStatus(Lane); },
            [](Serdes& s, unsigned, unsigned, std::uint32_t v) {
                // A write is stored and logged like any other; laneStatus replaces the lock bit
                // when the word is read.
                s.store(OKU_SERDES_LANE_PLL_CS + OKU_SERDES_LANE_TABLE_STRIDE * Lane, v);
            }};
}

}  // namespace

// The lane status words come first: they win over the storage that covers the whole space.
const Register<Serdes> Serdes::kRegisters[] = {
    laneStatusRegister<0>(),
    laneStatusRegister<1>(),
    {0, OKU_SERDES_BYTES, "REGISTERS", [](Serdes& s, unsigned, unsigned word) { return s.load(4 * word); },
     [](Serdes& s, unsigned, unsigned word, std::uint32_t v) { s.store(4 * word, v); }},
};

Serdes::Serdes(std::uint32_t base)
    : base_(base), window_("serdes", *this, kRegisters, OKU_SERDES_BYTES, 1, WindowAccess::Leaf)
{
}

void Serdes::attach(Bus& bus)
{
    mapping_.map(bus, base_, window_);
}

std::uint32_t Serdes::peek(std::uint32_t offset) const
{
    // Uses find rather than indexing, so that looking at an unwritten register yields 0 without
    // creating an entry.
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

void Serdes::store(std::uint32_t offset, std::uint32_t value)
{
    regs_[offset] = value;
    // The map keeps the latest value while the log records each write, repeats included. poke
    // skips the log, so test set-up does not appear in it.
    writes_.push_back({offset, value});
}

std::uint32_t Serdes::laneStatus(unsigned lane) const
{
    const std::uint32_t offset = OKU_SERDES_LANE_PLL_CS + OKU_SERDES_LANE_TABLE_STRIDE * lane;
    // The lock is worked out afresh on each read, so reset release and lane enable may come in
    // either order, and undoing either one loses it.
    const bool released = OKU_fieldGet(peek(OKU_SERDES_PHY_CTRL), OKU_SERDES_PHY_RESET_RELEASE) != 0;
    const bool enabled =
        OKU_fieldGet(peek(OKU_SERDES_LANE_CTRL + OKU_SERDES_LANE_CTRL_STRIDE * lane), OKU_SERDES_LANE_ENABLE) != 0;
    const std::uint32_t lock = released && enabled && !pllNeverLocks_ ? OKU_SERDES_LANE_PLL_LOCKED.mask : 0;
    // The stored lock bit is masked off, so software cannot fake a lock by writing it: a stored
    // 0x5 reads as 0x4 while the lane is disabled.
    return (peek(offset) & ~OKU_SERDES_LANE_PLL_LOCKED.mask) | lock;
}

void Serdes::reset()
{
    regs_.clear();
    writes_.clear();
    pllNeverLocks_ = false;
}

}  // namespace vsoc
