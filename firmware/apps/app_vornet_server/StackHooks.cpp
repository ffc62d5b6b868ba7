// The application's task hooks behind the network stack's hook set: every task a running task
// creates gets a descriptor session, and every exiting task's session is closed.
#include "korvo/Korvo.h"
#include "korvo/knl/Task.h"
#include "ossa/os/osif.h"
#include "ossa/stack/fdt/fdt.h"

void zel_ossa_config_global_taskCreateHook(zel_korvo_knl_Task_Handle h)
{
    // Tasks created from main, interrupts or at start-up get none here.
    if (zel_korvo_Korvo_getThreadType__E() != zel_korvo_Korvo_ThreadType_Task) return;
    if (h == zel_korvo_knl_Task_getIdleTask__E()) return;
    fdOpenSession(h);
}

void zel_ossa_config_global_taskExitHook(zel_korvo_knl_Task_Handle h)
{
    if (h != zel_korvo_knl_Task_getIdleTask__E()) fdCloseSession(h);
}
