// Half-second layer timers: one list ordered by the distance of each trigger from MasterTicks,
// so the order survives the wrap of the counter. A tick with nothing due costs one compare.
#include "ossa/os/osif.h"
#include "ossa/os/mem.h"
#include "ossa/stack/res/exec.h"

uint32_t MasterTicks;

namespace {

TTIMER* ptFirst;

uint32_t distance(const TTIMER* t) { return t->Trigger - MasterTicks; }

// Among timers due at the same tick the one inserted last comes first.
void TimerListInsert(TTIMER* t)
{
    t->Trigger = MasterTicks + t->Period;
    TTIMER** at = &ptFirst;
    while (*at && distance(*at) < distance(t)) at = &(*at)->pNext;
    t->pNext = *at;
    *at = t;
}

void TimerListUnlink(TTIMER* t)
{
    for (TTIMER** at = &ptFirst; *at; at = &(*at)->pNext) {
        if (*at == t) {
            *at = t->pNext;
            t->pNext = nullptr;
            return;
        }
    }
}

}  // namespace

void* TimerNew(ExecHandler pHandler, uint32_t HSCount, uint32_t Msg)
{
    if (HSCount == 0) return nullptr;   // a timer due on every pass of its own tick
    auto* t = static_cast<TTIMER*>(mmAlloc(sizeof(TTIMER)));
    if (!t) {
        // Exhaustion is reported, not fatal: the layer runs without its timer.
        DbgPrintf(DBG_WARN, "TimerNew: OOM");
        NotifyLowResource();
        return nullptr;
    }
    *t = {HTYPE_TIMER, nullptr, pHandler, Msg, 0, HSCount};
    TimerListInsert(t);
    return t;
}

void TimerFree(void* h)
{
    auto* t = static_cast<TTIMER*>(h);
    TimerListUnlink(t);
    t->Type = 0;
    mmFree(t);
}

void TimerHSTick(void)
{
    ++MasterTicks;
    // Re-inserted before its handler runs, so a handler may free its own timer.
    while (ptFirst && ptFirst->Trigger == MasterTicks) {
        TTIMER* t = ptFirst;
        ptFirst = t->pNext;
        TimerListInsert(t);
        t->pHandler(t->Msg);
    }
}
