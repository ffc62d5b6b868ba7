// Task sleep: the caller blocks for a number of ticks, with its wait record and timeout element
// on its own stack; the clock Swi readies it when the tick count reaches the expiry tick, and
// the task takes its element off the clock queue when it runs again.
#include "korvo/knl/Clock.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "vsoc/Cpu.h"

void zel_korvo_knl_Task_sleepTimeout__I(qel_UArg arg)
{
    auto* elem = reinterpret_cast<zel_korvo_knl_Task_PendElem*>(arg);
    uint32_t hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Task_unblockI__E(elem->taskHandle, hwiKey);
    vsoc_irq_restore(hwiKey);
}

void zel_korvo_knl_Task_sleep__E(uint32_t ticks)
{
    if (ticks == 0) return;
    QEL_ASSERT(zel_korvo_knl_Task_Module__id, ticks != 0xFFFFFFFFu, zel_korvo_knl_Task_A_badTimeout);

    zel_korvo_knl_Task_PendElem elem;
    zel_korvo_knl_Clock_Object timeoutElem{{nullptr, nullptr}, ticks, 0, 0, qel_FALSE,
                                           zel_korvo_knl_Task_sleepTimeout__I, reinterpret_cast<qel_UArg>(&elem)};
    elem.clockHandle = &timeoutElem;

    uint32_t hwiKey = vsoc_irq_disable();
    QEL_ASSERT(zel_korvo_knl_Task_Module__id,
               !zel_korvo_knl_Task_Module__state__V.locked && !zel_korvo_knl_Swi_Module__state__V.locked,
               zel_korvo_knl_Task_A_sleepTaskDisabled);
    qel_UInt tskKey = zel_korvo_knl_Task_disable__E();
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    elem.taskHandle = self;
    zel_korvo_knl_Task_blockI__E(self);
    zel_korvo_knl_Clock_armTimeoutElem(&timeoutElem);
    zel_korvo_knl_Queue_selfLink(&elem.qElem);
    self->pendElem = &elem;
    vsoc_irq_restore(hwiKey);
    zel_korvo_knl_Task_restore__E(tskKey);   // switches away until the timeout readies it

    hwiKey = vsoc_irq_disable();
    zel_korvo_knl_Queue_unlink(&timeoutElem.elem);
    elem.clockHandle = nullptr;
    vsoc_irq_restore(hwiKey);
    self->pendElem = nullptr;
}
