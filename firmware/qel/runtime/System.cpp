// Runtime exit and abort, the at-exit handlers and the system gate.
//
// Both exit and abort enter the system gate and never leave it: from then on no interrupt,
// Swi or task switch runs. Exit runs the at-exit handlers newest first, each with the status,
// flushes the trace ring, then the C library's exit; abort writes its text into the ring,
// flushes it, and runs no handler.
#include "qel/runtime/System.h"

#include "korvo/rts/Clib.h"
#include "qel/runtime/Gate.h"
#include "qel/runtime/SysMin.h"

qel_runtime_System_Module_State qel_runtime_System_Module__state__V = {};

#define SYSTEM_STATE qel_runtime_System_Module__state__V

// The system gate is the configured static interrupt gate.
qel_UArg qel_runtime_System_Module_GateProxy_enter__E(void)
{
    return qel_runtime_IGateProvider_enter(qel_runtime_System_Module__gateObj__C);
}

void qel_runtime_System_Module_GateProxy_leave__E(qel_UArg key)
{
    qel_runtime_IGateProvider_leave(qel_runtime_System_Module__gateObj__C, key);
}

qel_UArg qel_runtime_Gate_enterSystem__E(void)
{
    return qel_runtime_System_Module_GateProxy_enter__E();
}

void qel_runtime_Gate_leaveSystem__E(qel_UArg key)
{
    qel_runtime_System_Module_GateProxy_leave__E(key);
}

qel_Bool qel_runtime_System_Module_GateProxy_query__E(qel_Int quality)
{
    return qel_runtime_System_Module__gateObj__C->fxns->query(quality);
}

qel_Int qel_runtime_System_Module_startup__E(qel_Int)
{
    return -1;
}

void qel_runtime_System_flush__E(void)
{
    qel_runtime_SysMin_flush__E();
}

qel_Bool qel_runtime_System_atexit__E(qel_runtime_System_AtexitHandler handler)
{
    qel_UArg key = qel_runtime_System_Module_GateProxy_enter__E();
    bool kept = SYSTEM_STATE.numAtexitHandlers < qel_runtime_System_maxAtexitHandlers__C;
    if (kept) SYSTEM_STATE.atexitHandlers[SYSTEM_STATE.numAtexitHandlers++] = handler;
    qel_runtime_System_Module_GateProxy_leave__E(key);
    return kept ? qel_TRUE : qel_FALSE;
}

void qel_runtime_System_processAtExit__E(qel_Int status)
{
    (void)qel_runtime_System_Module_GateProxy_enter__E();
    for (qel_Int i = SYSTEM_STATE.numAtexitHandlers - 1; i >= 0; --i) SYSTEM_STATE.atexitHandlers[i](status);
    qel_runtime_SysMin_exit__E(status);
}

void qel_runtime_System_exit__E(qel_Int status)
{
    qel_runtime_System_processAtExit__E(status);
    qel_runtime_System_exitStd__E(status);
}

void qel_runtime_System_abort__E(qel_CString text)
{
    (void)qel_runtime_System_Module_GateProxy_enter__E();
    qel_runtime_SysMin_abort__E(text);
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
