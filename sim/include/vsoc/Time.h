// The SoC's virtual clock as the firmware's inline accessors see it: the time now and the
// earliest time at which the SoC has work to do (an event falls due, or the host clock must be
// followed). An access whose cost keeps the clock below the deadline needs nothing but the
// add; the SoC owns both fields and the firmware only ever adds costs below the deadline.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vsoc_clock {
    uint64_t now_ns;
    uint64_t deadline_ns;
} vsoc_clock;

// The SoC's own clock.
extern vsoc_clock* const vsoc_soc_clock;

#ifdef __cplusplus
}
#endif
