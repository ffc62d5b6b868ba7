// Runtime exit and abort.
//
// Both enter the system gate and never leave it: from then on no interrupt, Swi or task
// switch runs. Exit runs the at-exit handlers newest first, each with the status, then the
// C library's exit; abort runs no handler.
#include "qel/runtime/System.h"

#include <cstring>

#include "korvo/rts/Clib.h"
#include "vsoc/Cpu.h"

qel_runtime_System_Module_State qel_runtime_System_Module__state__V = {};

#define SYSTEM_STATE qel_runtime_System_Module__state__V

// The system gate is the interrupt gate: it masks IRQs.
static qel_UArg system_gate_enter(void)
{
    return vsoc_irq_disable();
}

static void system_gate_leave(qel_UArg key)
{
    vsoc_irq_restore(key);
}

qel_Int qel_runtime_System_Module_startup__E(qel_Int)
{
    return -1;
}

qel_Bool qel_runtime_System_atexit__E(qel_runtime_System_AtexitHandler handler)
{
    qel_UArg key = system_gate_enter();
    bool kept = SYSTEM_STATE.numAtexitHandlers < qel_runtime_System_maxAtexitHandlers__C;
    if (kept) SYSTEM_STATE.atexitHandlers[SYSTEM_STATE.numAtexitHandlers++] = handler;
    system_gate_leave(key);
    return kept ? qel_TRUE : qel_FALSE;
}

void qel_runtime_System_processAtExit__E(qel_Int status)
{
    (void)system_gate_enter();
    for (qel_Int i = SYSTEM_STATE.numAtexitHandlers - 1; i >= 0; --i) SYSTEM_STATE.atexitHandlers[i](status);
}

void qel_runtime_System_exit__E(qel_Int status)
{
    qel_runtime_System_processAtExit__E(status);
    qel_runtime_System_exitStd__E(status);
}

void qel_runtime_System_abort__E(qel_CString text)
{
    (void)system_gate_enter();
    if (text) vsoc_host_write(text, static_cast<uint32_t>(std::strlen(text)));
    qel_runtime_System_abortStd__E();
}

void qel_runtime_System_exitStd__E(qel_Int status)
{
    zel_korvo_rts_exit(status);
}

void qel_runtime_System_abortStd__E(void)
{
    zel_korvo_rts_abort();
}
