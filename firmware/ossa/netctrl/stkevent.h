// The scheduler's event object: one binary semaphore the stack's scheduler sleeps on and one
// flag word per event kind. Signallers (the stack clock, network-device drivers; task, clock
// or interrupt context) set the word, then post; several signals before the scheduler wakes
// collapse into one pass.
#pragma once

#include <cstdint>

#include "ossa/os/osif.h"

enum : uint32_t {
    STKEVENT_TIMER = 0,      // the 100 ms tick
    STKEVENT_ETHERNET = 1,   // a device has received packets
    STKEVENT_SERIAL = 2,     // never signalled in this system
    STKEVENT_LINKUP = 3,
    STKEVENT_LINKDOWN = 4,
    STKEVENT_KINDS = 5,
};

struct STKEVENT {
    void* hSemEvent;   // null in polling mode
    volatile uint32_t EventCodes[STKEVENT_KINDS];
};
typedef STKEVENT* STKEVENT_Handle;

// Signals one event kind. Any context.
inline void STKEVENT_signal(STKEVENT_Handle h, uint32_t kind)
{
    h->EventCodes[kind] = 1;
    if (h->hSemEvent) SemPost(h->hSemEvent);
}
