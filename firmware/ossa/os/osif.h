// The stack's operating-system adaptation: the only layer through which the TCP/IP stack
// touches the kernel.
//
// It holds the kernel lock that serialises every piece of stack state (llEnter/llExit: the
// holder runs at TaskPriKern and has passed a counting-semaphore gate), task creation and the
// per-task environment slot, the stack's semaphore conventions, the interrupt critical section
// for the few records shared with interrupt and clock context, debug printing with a print
// and an abort level, bounded formatting, the operating-environment settings _oscfg, random
// bytes and a 4 us clock (osplatform.cpp).
//
// Only tasks call llEnter/llExit, never interrupts or clock functions. A task must not sleep
// while it holds the lock (the descriptor layer releases it around its waits).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "korvo/knl/Task.h"
#include "osal/HwiP.h"

// Operating-environment settings, written by the configuration database as OS items 1..10 in
// field order.
struct OSENVCFG {
    uint32_t DbgPrintLevel;   // messages of this level or higher are printed
    uint32_t DbgAbortLevel;   // messages of this level or higher stop the stack (code -1)
    int TaskPriLow;
    int TaskPriNorm;          // boot task, daemons
    int TaskPriHigh;          // network-interface driver tasks
    int TaskPriKern;          // every task inside llEnter runs at it
    int TaskStkLow;
    int TaskStkNorm;
    int TaskStkHigh;
    int TaskStkBoot;          // the configuration boot task
};
static_assert(sizeof(OSENVCFG) == 10 * 4);

enum : uint32_t { DBG_INFO = 1, DBG_WARN = 2, DBG_ERROR = 3, DBG_NONE = 4 };

// Handle type words: the first 32-bit word of every stack object passed as an untyped handle.
enum : uint32_t {
    HTYPE_TIMER = 2,
    HTYPE_LLI = 3,
    HTYPE_BIND = 9,
    HTYPE_SOCK = 10,
    HTYPE_SB = 11,
    HTYPE_REASM = 12,
    HTYPE_FDTABLE = 13,
    HTYPE_PIPE = 0x10,
    HTYPE_SOCK6 = 0x16,
    HTYPE_RAWETHSOCK = 0x17,
    HTYPE_CFG = 0x102,
    HTYPE_CFGENTRY = 0x103,
    HTYPE_EFSFILEHEADER = 0x104,
    HTYPE_EFSFILEPOINTER = 0x105,
    HTYPE_NODE = 0x1006,
    HTYPE_RT = 0x1008,
};

enum OSSA_SemaphoreP_Status : int { OSSA_SemaphoreP_OK = 0, OSSA_SemaphoreP_TIMEOUT = -1 };
constexpr uint32_t OSSA_WAIT_FOREVER = 0xFFFFFFFFu;   // semaphore timeout: no limit

typedef void (*OSSA_TaskFxn)(uintptr_t arg1, uintptr_t arg2);

extern "C" {

extern OSENVCFG _oscfg;

// Kernel lock. Task context only; the caller must not hold it already. A task above
// TaskPriKern is told so and still gets the lock, at its own priority.
void llEnter(void);
void llExit(void);
// Records a failed allocation; the next llExit broadcasts the low-resource message.
void NotifyLowResource(void);

// Tasks (handles are kernel task handles). Task context only.
void* TaskCreate(OSSA_TaskFxn pFun, const char* Name, int Priority, int StackSize, uintptr_t Arg1,
                 uintptr_t Arg2, uintptr_t argReserved);
// Inline: the kernel lock changes its holder's priority on every entry and exit.
inline void* TaskSelf(void) { return zel_korvo_knl_Task_self__E(); }
inline int TaskSetPri(void* h, int priority)
{
    return zel_korvo_knl_Task_setPri__E(static_cast<zel_korvo_knl_Task_Handle>(h), priority);
}
void TaskBlock(void* h);
void TaskDestroy(void* h);
// The per-task environment: slot 0 only, usable between _TaskInit and _TaskShutdown once the
// kernel has registered the stack's hook set.
void* TaskGetEnv(void* h, int Slot);
void TaskSetEnv(void* h, int Slot, void* hEnv);
void _TaskInit(void);
void _TaskShutdown(void);
// The stack's kernel task hook set: register, create, exit and delete functions.
void OSSA_hookInit(qel_Int id);
void OSSA_hookCreate(zel_korvo_knl_Task_Handle h, qel_runtime_Error_Block* eb);
void OSSA_hookExit(zel_korvo_knl_Task_Handle h);
void OSSA_hookDelete(zel_korvo_knl_Task_Handle h);
// The set itself, for slot [1] of the kernel's task hook table.
extern const zel_korvo_knl_Task_HookSet OSSA_taskHookSet;
// The application's task hooks the set forwards to: they open and close descriptor sessions.
void zel_ossa_config_global_taskCreateHook(zel_korvo_knl_Task_Handle h);
void zel_ossa_config_global_taskExitHook(zel_korvo_knl_Task_Handle h);

// Semaphores: timeouts in kernel ticks of 1 ms, OSSA_WAIT_FOREVER for none.
void* OSSA_SemaphoreP_create(uint32_t count);
void* OSSA_SemaphoreP_createBinary(uint32_t count);
OSSA_SemaphoreP_Status OSSA_SemaphoreP_pend(void* handle, uint32_t timeout);
void OSSA_SemaphoreP_post(void* handle);
void OSSA_SemaphoreP_delete(void* handle);
void* SemCreate(uint32_t Count);
void* SemCreateBinary(uint32_t Count);
int SemPend(void* hSem, uint32_t Timeout);   // 1 taken, 0 timed out
void SemReset(void* hSem, uint32_t Count);

// Interrupt critical section; sections nest by their keys. Any context. Inline: the packet
// buffers take one on every queue operation.
inline uintptr_t OEMSysCritOn(void) { return HwiP_disable(); }
inline void OEMSysCritOff(uintptr_t key) { HwiP_restore(key); }

// Debug print with an uptime prefix, and the stop at the abort level. Task context.
void DbgPrintf(uint32_t Level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formatting into a caller buffer of `size` bytes: the text is cut to fit and always ends in a
// terminator; the result is the number of characters stored, terminator excluded.
int OSSA_snprintf(char* s, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int OSSA_vsnprintf(char* s, size_t size, const char* format, va_list arg);
int stricmp(const char* s1, const char* s2);

// Random bytes from the SoC's source for the stack's secrets: 0 when all n are filled, -1 when
// the source failed. Any context; it does not block for long.
int OSSA_randomFill(void* p, size_t n);
// The source OSSA_randomFill reads (the SoC's); a test may stand in for it.
extern int (*OSSA_randomSource)(void* p, size_t n);
// A free-running clock in 4 us steps from the CPU's cycle count; it wraps after about 4.8 hours.
// Any context.
uint32_t OSSA_clock4us(void);
}

// The kernel's own sleep and exit, under the stack's names.
inline void TaskSleep(uint32_t ticks) { zel_korvo_knl_Task_sleep__E(ticks); }
[[noreturn]] inline void TaskExit() { zel_korvo_knl_Task_exit__E(); }

// Aliases the stack's callers use.
inline void SemPost(void* h) { OSSA_SemaphoreP_post(h); }
inline void SemPostBinary(void* h) { OSSA_SemaphoreP_post(h); }
inline void SemDelete(void* h) { OSSA_SemaphoreP_delete(h); }
inline void SemDeleteBinary(void* h) { OSSA_SemaphoreP_delete(h); }
inline int SemPendBinary(void* h, uint32_t t) { return SemPend(h, t); }
inline uintptr_t OSSA_HwiP_disable() { return OEMSysCritOn(); }
inline void OSSA_HwiP_restore(uintptr_t key) { OEMSysCritOff(key); }
