// Kernel start and exit, the thread type, and the C-library lock.
//
// Start brings the kernel's services up in a fixed order and ends in the first task; it never
// returns, and main's stack becomes the interrupt stack. Exit takes the runtime's exit path,
// with the C-library lock removed so that the C library's own exit cannot block on a mutex
// once scheduling has stopped.
#include "korvo/Korvo.h"

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/gates/GateMutex.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "korvo/rts/Clib.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "korvo/utils/Load.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Gate.h"
#include "qel/runtime/Startup.h"
#include "qel/runtime/System.h"
#include "vsoc/Cpu.h"

zel_korvo_Korvo_Module_State zel_korvo_Korvo_Module__state__V = {
    {0, 1000000000},
    0,
    0,
    reinterpret_cast<qel_runtime_IGateProvider_Object*>(&zel_korvo_gates_GateMutex_Object__table__V[2]),   // rtsGate
    zel_korvo_Korvo_ThreadType_Main,
    {zel_korvo_Korvo_ThreadType_Main},
    zel_korvo_Korvo_startFunc__I,
    zel_korvo_Korvo_exitFunc__I,
};

#define KORVO_STATE zel_korvo_Korvo_Module__state__V

void zel_korvo_Korvo_start__E(void)
{
    KORVO_STATE.startFunc();
    __builtin_unreachable();
}

void zel_korvo_Korvo_exit__E(qel_Int status)
{
    KORVO_STATE.exitFunc(status);
    __builtin_unreachable();
}

void zel_korvo_Korvo_linkedWithIncorrectBootLibrary__E(void)
{
    for (;;) vsoc_wfi();
}

void zel_korvo_Korvo_startFunc__I(void)
{
    if (!qel_runtime_Startup_rtsDone__E()) zel_korvo_Korvo_linkedWithIncorrectBootLibrary__E();
    (void)qel_runtime_System_atexit__E(zel_korvo_Korvo_atExitFunc__I);
    zel_korvo_Korvo_registerRTSLock__I();
    zel_korvo_timers_ovtimer_Timer_startup__E();
    zel_korvo_family_arm_v7r_vardo3_Hwi_startup__E();
    zel_korvo_knl_Swi_startup__E();
    zel_korvo_utils_Load_startup__E();
    zel_korvo_knl_Task_startup__E();
}

void zel_korvo_Korvo_exitFunc__I(qel_Int status)
{
    zel_korvo_Korvo_removeRTSLock__I();
    zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Main);
    qel_runtime_System_exit__E(status);
}

void zel_korvo_Korvo_atExitFunc__I(qel_Int)
{
    zel_korvo_knl_Swi_disable__E();
    zel_korvo_knl_Task_disable__E();
    zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Main);
    if (KORVO_STATE.rtsGate) {
        zel_korvo_rts_registerLock(zel_korvo_rts_nop);
        zel_korvo_rts_registerUnlock(zel_korvo_rts_nop);
    }
}

void zel_korvo_Korvo_registerRTSLock__I(void)
{
    if (!KORVO_STATE.rtsGate) return;
    zel_korvo_rts_registerLock(zel_korvo_Korvo_rtsLock__I);
    zel_korvo_rts_registerUnlock(zel_korvo_Korvo_rtsUnlock__I);
}

void zel_korvo_Korvo_removeRTSLock__I(void)
{
    if (!KORVO_STATE.rtsGate) return;
    zel_korvo_rts_registerLock(zel_korvo_Korvo_nullFunc__I);
    zel_korvo_rts_registerUnlock(zel_korvo_Korvo_nullFunc__I);
}

void zel_korvo_Korvo_rtsLock__I(void)
{
    qel_UArg key = qel_runtime_IGateProvider_enter(KORVO_STATE.rtsGate);
    if (KORVO_STATE.rtsGateCount == 0) KORVO_STATE.rtsGateKey = key;
    ++KORVO_STATE.rtsGateCount;
}

void zel_korvo_Korvo_rtsUnlock__I(void)
{
    if (--KORVO_STATE.rtsGateCount == 0) qel_runtime_IGateProvider_leave(KORVO_STATE.rtsGate, KORVO_STATE.rtsGateKey);
}

void zel_korvo_Korvo_nullFunc__I(void) {}

void zel_korvo_Korvo_errorRaiseHook__I(qel_runtime_Error_Block* eb)
{
    if (eb->id == qel_runtime_Assert_E_assertFailed) {
        zel_korvo_Korvo_removeRTSLock__I();
        zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Main);
    }
    qel_runtime_Error_print__E(eb);
}
