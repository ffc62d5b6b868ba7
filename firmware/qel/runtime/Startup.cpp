// Start-up sequencer.
//
// The reset hook runs before any data is initialised, so it uses nothing but code and
// constants. The module passes: the runtime-support modules first (each called once), then
// passes over every module not yet done, in table order, so a module may wait for one later
// in the table and see it done in the next pass.
#include "qel/runtime/Startup.h"

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/v7r/Cache.h"
#include "qel/runtime/StartupHooks.h"
#include "qel/runtime/System.h"

qel_runtime_Startup_Module_State qel_runtime_Startup_Module__state__V = {nullptr, qel_FALSE, qel_FALSE};

#define STARTUP_STATE qel_runtime_Startup_Module__state__V

void qel_runtime_Startup_reset__I(void)
{
    AnvlAppUtils_setDLFOBitInACTRLReg();
    zel_korvo_family_arm_v7r_Cache_startup__I();
}

void qel_runtime_Startup_exec__E(void)
{
    if (STARTUP_STATE.execFlag) return;
    STARTUP_STATE.execFlag = qel_TRUE;
    for (qel_Int i = 0; i < qel_runtime_Startup_firstFxns__N; ++i) qel_runtime_Startup_firstFxns__C[i]();
    qel_runtime_Startup_execImpl__C();
}

void qel_runtime_Startup_exec__I(void)
{
    qel_Int state[qel_runtime_Startup_sfxnTab__N > 0 ? qel_runtime_Startup_sfxnTab__N : 1];
    qel_runtime_Startup_startMods__I(state, qel_runtime_Startup_sfxnTab__N);
}

void qel_runtime_Startup_startMods__I(qel_Int* state, qel_Int count)
{
    const qel_runtime_Startup_Table table = {qel_runtime_Startup_sfxnTab__C, qel_runtime_Startup_sfxnRts__C,
                                             count, qel_runtime_Startup_maxPasses__C};
    (void)qel_runtime_Startup_startTable(&table, state);
}

qel_Int qel_runtime_Startup_startTable(const qel_runtime_Startup_Table* table, qel_Int* state)
{
    for (qel_Int i = 0; i < table->count; ++i) state[i] = qel_runtime_Startup_NOTDONE;
    STARTUP_STATE.stateTab = state;

    for (qel_Int i = 0; i < table->count; ++i) {
        if (table->rts[i]) state[i] = table->sfxns[i](qel_runtime_Startup_NOTDONE);
    }
    STARTUP_STATE.rtsDoneFlag = qel_TRUE;

    for (qel_Int pass = 1; pass <= table->maxPasses; ++pass) {
        bool allDone = true;
        for (qel_Int i = 0; i < table->count; ++i) {
            if (state[i] == qel_runtime_Startup_DONE) continue;
            state[i] = table->sfxns[i](state[i]);
            if (state[i] != qel_runtime_Startup_DONE) allDone = false;
        }
        if (allDone) {
            STARTUP_STATE.stateTab = nullptr;
            return pass;
        }
    }
    qel_runtime_System_abort__E("qel.runtime.Startup: 'maxPasses' exceeded");
}

qel_Bool qel_runtime_Startup_rtsDone__E(void)
{
    return STARTUP_STATE.rtsDoneFlag;
}

qel_Bool qel_runtime_Startup_moduleDone(qel_Int index)
{
    return (STARTUP_STATE.stateTab == nullptr || STARTUP_STATE.stateTab[index] < 0) ? qel_TRUE : qel_FALSE;
}
