// DMA events: parameter defaults. Registration is not built yet: until it is, every
// registration is refused, so an instance initialises only with its global master event
// skipped.
#include "drv/fenn/src/FennEvent.h"

#include <string.h>

void FennEventPrms_init(Fenn_EventPrms* eventPrms)
{
    if (eventPrms == nullptr) return;
    memset(eventPrms, 0, sizeof *eventPrms);
    eventPrms->eventType = FENN_EVENT_TYPE_DMA_COMPLETION;
    eventPrms->eventMode = FENN_EVENT_MODE_SHARED;
    eventPrms->intrPriority = 1;
    eventPrms->preferredCoreIntrNum = FENN_CORE_INTR_ANY;
    eventPrms->coreIntrNum = FENN_INTR_INVALID;
}

int32_t Fenn_eventRegister(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle, Fenn_EventPrms* eventPrms)
{
    if (drvHandle == nullptr || eventHandle == nullptr || eventPrms == nullptr) return FENN_EBADARGS;
    return FENN_EFAIL;
}
