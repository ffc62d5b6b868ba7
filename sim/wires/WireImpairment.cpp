#include "sim/wires/WireImpairment.h"

namespace vsoc {

WireImpairment::WireImpairment(const ImpairmentSpec& spec, std::uint64_t stream)
    : spec_(spec), active_(spec.any()), state_(spec.seed * 0x9E3779B97F4A7C15ull + stream)
{
}

std::optional<Nanos> WireImpairment::departure(Nanos now)
{
    // Both draws are taken for every frame, so one setting does not shift the other's sequence.
    bool lost = chance(spec_.lossPercent);
    bool held = chance(spec_.reorderPercent);
    if (lost)
        return std::nullopt;
    Nanos when = now + Nanos{spec_.delayMs} * 1000000;
    return held ? when + kReorderHoldNs : when;
}

bool WireImpairment::chance(double percent)
{
    double draw = static_cast<double>(next() >> 11) * 0x1.0p-53 * 100;
    return draw < percent;
}

std::uint64_t WireImpairment::next()
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace vsoc
