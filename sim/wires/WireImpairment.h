// Deterministic impairment of one direction of a wire: which frames are lost and when each of
// the others leaves. The same seed gives the same decisions for the same sequence of frames,
// whatever the host does, so a test of loss or reordering behaves the same on every run.
//
// - loss: that share of frames is dropped;
// - delay: every frame leaves that long after it entered;
// - reorder: that share of frames is held back kReorderHoldNs longer, so the frames that
//   enter within that time overtake it.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/core/Soc.h"
#include "sim/wires/WireOptions.h"

namespace vsoc {

class WireImpairment {
public:
    static constexpr Nanos kReorderHoldNs = 1000000;

    // `stream` tells the two directions of one wire apart.
    WireImpairment(const ImpairmentSpec& spec, std::uint64_t stream);

    bool active() const { return active_; }
    // When a frame entering at `now` leaves, or nothing when it is lost.
    std::optional<Nanos> departure(Nanos now);

private:
    bool chance(double percent);   // one draw, true with that probability
    std::uint64_t next();          // splitmix64

    ImpairmentSpec spec_;
    bool active_;   // whether these settings impair at all, decided once and asked for every frame
    std::uint64_t state_;
};

}  // namespace vsoc
