// Runtime system services: at-exit handlers, the exit path and the abort path.
#pragma once

#include "qel/runtime/Types.h"

typedef void (*qel_runtime_System_AtexitHandler)(qel_Int status);

enum { qel_runtime_System_maxAtexitHandlers__C = 8 };

struct qel_runtime_System_Module_State {
    qel_runtime_System_AtexitHandler atexitHandlers[qel_runtime_System_maxAtexitHandlers__C];
    qel_Int numAtexitHandlers;
};

extern "C" {
extern qel_runtime_System_Module_State qel_runtime_System_Module__state__V;

qel_Int qel_runtime_System_Module_startup__E(qel_Int state);
qel_Bool qel_runtime_System_atexit__E(qel_runtime_System_AtexitHandler handler);
void qel_runtime_System_processAtExit__E(qel_Int status);
void qel_runtime_System_exit__E(qel_Int status) __attribute__((noreturn));
void qel_runtime_System_abort__E(qel_CString text) __attribute__((noreturn));
void qel_runtime_System_exitStd__E(qel_Int status) __attribute__((noreturn));
void qel_runtime_System_abortStd__E(void) __attribute__((noreturn));
}
