// Start-up sequencer: the reset hook, and the module start-up functions run in passes until
// every module reports done (at most 32 passes).
#pragma once

#include "qel/runtime/Types.h"

// A module start-up function gets its state (0 at first) and returns the next; -1 is done.
typedef qel_Int (*qel_runtime_Startup_SFxn)(qel_Int state);

struct qel_runtime_Startup_Module_State {
    qel_Int* stateTab;
    qel_Bool execFlag;
    qel_Bool rtsDoneFlag;
};

enum { qel_runtime_Startup_DONE = -1, qel_runtime_Startup_NOTDONE = 0 };

// A table of module start-up functions with their runtime-support flags.
struct qel_runtime_Startup_Table {
    const qel_runtime_Startup_SFxn* sfxns;
    const qel_Bool* rts;
    qel_Int count;
    qel_Int maxPasses;
};

extern "C" {
extern qel_runtime_Startup_Module_State qel_runtime_Startup_Module__state__V;

void qel_runtime_Startup_reset__I(void);
void qel_runtime_Startup_exec__E(void);
void qel_runtime_Startup_exec__I(void);
void qel_runtime_Startup_startMods__I(qel_Int* state, qel_Int count);
qel_Bool qel_runtime_Startup_rtsDone__E(void);

// Whether module i of the running table is done (start-up over, or its entry negative).
qel_Bool qel_runtime_Startup_moduleDone(qel_Int index);

// The passes over a given table; returns the number of passes it took. When they run out it
// aborts with "qel.runtime.Startup: 'maxPasses' exceeded". startMods runs the configured
// table through it.
qel_Int qel_runtime_Startup_startTable(const qel_runtime_Startup_Table* table, qel_Int* state);
}
