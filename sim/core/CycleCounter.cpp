// The PMU's cycle counter, derived from virtual time at 1 GHz (one count per nanosecond).
// Nothing ticks: the count is the time since a base while running and a held value while
// stopped, so reading it is exact at any time. The overflow flag is derived the same way,
// from the number of 2^32 wraps since it was last cleared.
#include "sim/core/Soc.h"

namespace vsoc {

void CycleCounter::setRunning(bool running, Nanos now)
{
    if (running == running_)
        return;
    std::uint64_t c = count(now);
    running_ = running;
    setCount(c, now);
}

// A write replaces the low 32 bits only: the wraps already counted stay counted.
void CycleCounter::write(std::uint32_t value, Nanos now)
{
    setCount((count(now) & ~std::uint64_t{0xFFFFFFFFu}) | value, now);
}

// The reset does not clear an overflow already seen.
void CycleCounter::reset(Nanos now)
{
    overflowKept_ = overflowed(now);
    setCount(0, now);
    wrapsAtClear_ = 0;
}

bool CycleCounter::overflowed(Nanos now) const
{
    return overflowKept_ || wraps(now) > wrapsAtClear_;
}

void CycleCounter::clearOverflow(Nanos now)
{
    overflowKept_ = false;
    wrapsAtClear_ = wraps(now);
}

// Unsigned arithmetic: a base "before time 0" wraps and still gives the right count.
void CycleCounter::setCount(std::uint64_t c, Nanos now)
{
    if (running_)
        base_ = now - c;
    else
        held_ = c;
}

}  // namespace vsoc
