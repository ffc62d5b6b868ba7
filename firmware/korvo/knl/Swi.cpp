// Software-interrupt scheduler: its lock. The key of a disable is the previous flag; only the
// outermost restore releases the lock, then lets the task scheduler make any pending switch.
#include "korvo/knl/Swi.h"

#include "korvo/knl/Task.h"

zel_korvo_knl_Swi_Module_State zel_korvo_knl_Swi_Module__state__V = {qel_TRUE};

qel_UInt zel_korvo_knl_Swi_disable__E(void)
{
    qel_UInt key = zel_korvo_knl_Swi_Module__state__V.locked;
    zel_korvo_knl_Swi_Module__state__V.locked = qel_TRUE;
    return key;
}

void zel_korvo_knl_Swi_restore__E(qel_UInt key)
{
    if (key) return;
    zel_korvo_knl_Swi_Module__state__V.locked = qel_FALSE;
    zel_korvo_knl_Task_restore__E(zel_korvo_knl_Task_disable__E());
}

void zel_korvo_knl_Swi_startup__E(void)
{
    zel_korvo_knl_Swi_restore__E(qel_FALSE);
}
