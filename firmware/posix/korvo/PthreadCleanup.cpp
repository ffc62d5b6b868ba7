// POSIX-thread clean-up. The list is read and unlinked under the task scheduler lock; the
// clean-up itself runs in the idle task, unlocked.
#include "posix/korvo/PthreadCleanup.h"

#include "qel/runtime/Memory.h"

pthread_Obj* zelposix_pthread_terminatedList = nullptr;

void _pthread_cleanupFxn(void)
{
    qel_UInt key = zel_korvo_knl_Task_disable__E();
    pthread_Obj* obj = zelposix_pthread_terminatedList;
    if (obj) zelposix_pthread_terminatedList = obj->next;
    zel_korvo_knl_Task_restore__E(key);
    if (!obj) return;

    if (obj->task) zel_korvo_knl_Task_delete(&obj->task);
    qel_runtime_Memory_free__E(nullptr, obj, sizeof *obj);
}
