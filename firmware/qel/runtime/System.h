// Runtime system services: the system gate, formatted output, at-exit handlers, and the exit
// and abort paths.
//
// The formatter prints integers, characters, strings and pointers (no floating point) into a
// caller's buffer or, character by character, into the trace ring; "%$L" prints an object
// label, "%$F" a source site (file, line), "%$S" a nested format whose arguments follow in
// the same list. It keeps all state on the caller's stack and may be used from any context.
#pragma once

#include <stdarg.h>

#include "qel/runtime/Types.h"

typedef void (*qel_runtime_System_AtexitHandler)(qel_Int status);

enum { qel_runtime_System_maxAtexitHandlers__C = 8 };

struct qel_runtime_System_Module_State {
    qel_runtime_System_AtexitHandler atexitHandlers[qel_runtime_System_maxAtexitHandlers__C];
    qel_Int numAtexitHandlers;
};

// One conversion as parsed, handed to the extension function.
struct qel_runtime_System_ParseData {
    qel_Int width;
    qel_Bool lFlag;
    qel_Bool lJust;
    qel_Int precis;
    qel_UInt len;
    qel_Int zpad;
    char* end;
    qel_Bool aFlag;
    const char* ptr;
};

typedef qel_Int (*qel_runtime_System_ExtendFxn)(char** bufp, qel_CString* fmt, va_list* va,
                                                qel_runtime_System_ParseData* parse);

enum { qel_runtime_System_scratchSize = 16 };

struct qel_runtime_IGateProvider_Object;

extern "C" {
extern qel_runtime_System_Module_State qel_runtime_System_Module__state__V;
extern qel_runtime_IGateProvider_Object* const qel_runtime_System_Module__gateObj__C;
extern const qel_runtime_System_ExtendFxn qel_runtime_System_extendFxn__C;

// The system gate: it masks IRQs; it neither blocks nor can be preempted.
qel_UArg qel_runtime_System_Module_GateProxy_enter__E(void);
void qel_runtime_System_Module_GateProxy_leave__E(qel_UArg key);
// The system gate under the runtime's Gate names.
qel_UArg qel_runtime_Gate_enterSystem__E(void);
void qel_runtime_Gate_leaveSystem__E(qel_UArg key);
qel_Bool qel_runtime_System_Module_GateProxy_query__E(qel_Int quality);

qel_Int qel_runtime_System_Module_startup__E(qel_Int state);

qel_Int qel_runtime_System_printf__E(qel_CString fmt, ...);
qel_Int qel_runtime_System_aprintf__E(qel_CString fmt, ...);
qel_Int qel_runtime_System_vprintf__E(qel_CString fmt, va_list va);
qel_Int qel_runtime_System_printf_va__F(qel_CString fmt, va_list va);
qel_Int qel_runtime_System_avprintf__E(qel_CString fmt, va_list va);
qel_Int qel_runtime_System_aprintf_va__F(qel_CString fmt, va_list va);
qel_Int qel_runtime_System_vsnprintf__E(char* buf, qel_UInt size, qel_CString fmt, va_list va);
void qel_runtime_System_flush__E(void);

qel_Int qel_runtime_System_doPrint__I(char* buf, qel_UInt size, qel_CString fmt, va_list* va, qel_Bool aFlag);
char* qel_runtime_System_formatNum__I(char* end, qel_UInt value, qel_Int zpad, qel_Int base);
void qel_runtime_System_putchar__I(char** bufp, char c, qel_UInt* remaining);
qel_Int qel_runtime_System_printfExtend__I(char** bufp, qel_CString* fmt, va_list* va,
                                           qel_runtime_System_ParseData* parse);

qel_Bool qel_runtime_System_atexit__E(qel_runtime_System_AtexitHandler handler);
void qel_runtime_System_processAtExit__E(qel_Int status);
void qel_runtime_System_exit__E(qel_Int status) __attribute__((noreturn));
void qel_runtime_System_abort__E(qel_CString text) __attribute__((noreturn));
void qel_runtime_System_exitStd__E(qel_Int status) __attribute__((noreturn));
void qel_runtime_System_abortStd__E(void) __attribute__((noreturn));
}
