// The SoC's virtual clock as the firmware's inline accessors see it: the time now and the
// limit of the accessors' fast path: the earliest time at which the SoC has work to do (an
// event falls due, or the host clock must be followed), or the last nanosecond of the 2^32 ns
// window the time now lies in if that comes first. Now and the limit share their
// high word whenever the firmware runs, so an access whose cost keeps the clock below the limit
// needs nothing but a 32-bit compare and add of the low words, which cannot carry. The SoC owns
// the fields and the firmware only ever adds costs below the limit.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The words of a 64-bit time on this little-endian host.
typedef union vsoc_time {
    uint64_t ns;
    struct {
        uint32_t low;
        uint32_t high;
    };
} vsoc_time;

typedef struct vsoc_clock {
    union {
        uint64_t now_ns;
        vsoc_time now_words;
    };
    union {
        uint64_t limit_ns;
        vsoc_time limit_words;
    };
} vsoc_clock;

// Charges `cost` if it keeps the clock below the limit; false (nothing charged) otherwise.
static inline __attribute__((always_inline)) int vsoc_clock_charge(vsoc_clock* c, uint32_t cost)
{
    uint32_t now = c->now_words.low;
    if (__builtin_expect(c->limit_words.low - now <= cost, 0))
        return 0;
    c->now_words.low = now + cost;
    return 1;
}

// The SoC's own clock.
extern vsoc_clock* const vsoc_soc_clock;

#ifdef __cplusplus
}
#endif
