// Processor exceptions that are not interrupts: undefined instruction, supervisor call,
// prefetch abort and data abort. Each is fatal: the faulting thread's state goes into a
// context record, the record is printed into the trace ring, an optional hook sees it, and
// the exception's error is raised without a block, which ends the program. The faulting code
// never resumes. The reserved vector leads to the same entry and is fatal too.
#pragma once

#include "korvo/Korvo.h"
#include "qel/runtime/Types.h"

enum zel_korvo_family_arm_exc_Exception_Type : qel_UInt {
    zel_korvo_family_arm_exc_Exception_Type_Supervisor = 0x13,
    zel_korvo_family_arm_exc_Exception_Type_PreAbort = 0x17,
    zel_korvo_family_arm_exc_Exception_Type_DataAbort = 0x18,
    zel_korvo_family_arm_exc_Exception_Type_UndefInst = 0x1B,
};

enum : uint32_t {
    zel_korvo_family_arm_exc_Exception_Module__id = 0x8043,
    zel_korvo_family_arm_exc_Exception_E_swi = 0x14AE0000,
    zel_korvo_family_arm_exc_Exception_E_prefetchAbort = 0x14CF0000,
    zel_korvo_family_arm_exc_Exception_E_dataAbort = 0x14FA0000,
    zel_korvo_family_arm_exc_Exception_E_undefinedInstruction = 0x15210000,
};

struct zel_korvo_family_arm_exc_Exception_ExcContext {
    zel_korvo_Korvo_ThreadType threadType;
    qel_Ptr threadHandle;
    qel_Ptr threadStack;
    qel_UInt threadStackSize;
    zel_korvo_family_arm_exc_Exception_Type type;
    qel_UInt r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12;
    qel_UInt sp;
    qel_UInt lr;
    qel_UInt pc;
    qel_UInt psr;
    qel_UInt dfsr;
    qel_UInt ifsr;
    qel_UInt dfar;
    qel_UInt ifar;
};

// What the entry leaves for the handler, lowest address first.
struct zel_korvo_family_arm_exc_Exception_RawFrame {
    qel_UInt psr;   // read in System mode at entry
    qel_UInt sp;
    qel_UInt lr;
    qel_UInt excCpsr;   // the exception mode's status word (+1 from the data-abort entry)
    qel_UInt ifar;
    qel_UInt dfar;
    qel_UInt ifsr;
    qel_UInt dfsr;
    qel_UInt r[13];
};
static_assert(sizeof(zel_korvo_family_arm_exc_Exception_RawFrame) == 21 * 4);

typedef void (*zel_korvo_family_arm_exc_Exception_ExceptionHookFuncPtr)(
    zel_korvo_family_arm_exc_Exception_ExcContext* context);

enum { zel_korvo_family_arm_exc_Exception_excStackSize = 4096 };

struct zel_korvo_family_arm_exc_Exception_Module_State {
    qel_UInt excActive[1];
    zel_korvo_family_arm_exc_Exception_ExcContext* excContext[1];
    qel_Ptr excStackBuffers[1];   // copy of the faulting thread's stack; none here
    qel_Ptr excStack[1];
    qel_UInt excStackSize;
};

extern "C" {
extern zel_korvo_family_arm_exc_Exception_Module_State zel_korvo_family_arm_exc_Exception_Module__state__V;
extern const zel_korvo_family_arm_exc_Exception_ExceptionHookFuncPtr zel_korvo_family_arm_exc_Exception_excHookFuncs__A[1];

void zel_korvo_family_arm_exc_Exception_excHandlerAsm__I(void);
void zel_korvo_family_arm_exc_Exception_excHandlerDataAsm__I(void);
void zel_korvo_family_arm_exc_Exception_excHandler__I(zel_korvo_family_arm_exc_Exception_RawFrame* frame, qel_UInt pc)
    __attribute__((noreturn));
void zel_korvo_family_arm_exc_Exception_excDumpContext__I(qel_UInt pc);
qel_Int zel_korvo_family_arm_exc_Exception_Module_startup__E(qel_Int state);
void zel_korvo_family_arm_exc_Exception_initCore0__I(void);
}
