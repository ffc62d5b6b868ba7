// The kernel's top level: kernel start, kernel exit, the current thread type and the lock
// with which the C library guards its own state while the kernel runs.
#pragma once

#include "qel/runtime/Types.h"

enum zel_korvo_Korvo_ThreadType : uint8_t {
    zel_korvo_Korvo_ThreadType_Hwi = 0,
    zel_korvo_Korvo_ThreadType_Swi = 1,
    zel_korvo_Korvo_ThreadType_Task = 2,
    zel_korvo_Korvo_ThreadType_Main = 3,
};

typedef void (*zel_korvo_Korvo_StartFuncPtr)(void);
typedef void (*zel_korvo_Korvo_ExitFuncPtr)(qel_Int status);

struct qel_runtime_IGateProvider_Object;
struct qel_runtime_Error_Block;

struct zel_korvo_Korvo_Module_State {
    qel_runtime_Types_FreqHz cpuFreq;
    qel_UInt rtsGateCount;
    qel_UArg rtsGateKey;
    qel_runtime_IGateProvider_Object* rtsGate;
    zel_korvo_Korvo_ThreadType threadType;
    zel_korvo_Korvo_ThreadType smpThreadType[1];
    zel_korvo_Korvo_StartFuncPtr startFunc;
    zel_korvo_Korvo_ExitFuncPtr exitFunc;
};

extern "C" {
extern zel_korvo_Korvo_Module_State zel_korvo_Korvo_Module__state__V;

void zel_korvo_Korvo_start__E(void) __attribute__((noreturn));
void zel_korvo_Korvo_exit__E(qel_Int status) __attribute__((noreturn));
inline zel_korvo_Korvo_ThreadType zel_korvo_Korvo_getThreadType__E(void)
{
    return zel_korvo_Korvo_Module__state__V.threadType;
}
// Returns the type it replaces (inline: every interrupt and Swi run sets it twice).
inline zel_korvo_Korvo_ThreadType zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType type)
{
    zel_korvo_Korvo_ThreadType old = zel_korvo_Korvo_Module__state__V.threadType;
    zel_korvo_Korvo_Module__state__V.threadType = type;
    return old;
}
void zel_korvo_Korvo_linkedWithIncorrectBootLibrary__E(void) __attribute__((noreturn));

void zel_korvo_Korvo_startFunc__I(void);
void zel_korvo_Korvo_exitFunc__I(qel_Int status);
void zel_korvo_Korvo_atExitFunc__I(qel_Int status);
void zel_korvo_Korvo_registerRTSLock__I(void);
void zel_korvo_Korvo_removeRTSLock__I(void);
void zel_korvo_Korvo_rtsLock__I(void);
void zel_korvo_Korvo_rtsUnlock__I(void);
void zel_korvo_Korvo_nullFunc__I(void);

// The runtime's raise hook: prints every raised error; after a failed assertion it first
// removes the C-library lock and forces thread type Main, so printing from any context
// cannot block or assert again.
void zel_korvo_Korvo_errorRaiseHook__I(qel_runtime_Error_Block* eb);
}
