// Exception handling.
//
// On the chip the entries are assembly in the exception modes; here the SoC enters them on
// its fault stack and hands over the host fault's registers (vsoc_exception_frame), from
// which the entries build the same raw frame. The handler runs with IRQs masked, takes no
// kernel lock and switches the thread type to Main so that printing may take its gates.
#include "korvo/family/arm/exc/Exception.h"

#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Swi.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/System.h"
#include "vsoc/Cpu.h"

#define EXC_STATE zel_korvo_family_arm_exc_Exception_Module__state__V
typedef zel_korvo_family_arm_exc_Exception_ExcContext ExcContext;
typedef zel_korvo_family_arm_exc_Exception_RawFrame RawFrame;

alignas(8) static uint8_t excStack[zel_korvo_family_arm_exc_Exception_excStackSize];

zel_korvo_family_arm_exc_Exception_Module_State zel_korvo_family_arm_exc_Exception_Module__state__V = {
    {0},
    {nullptr},
    {nullptr},
    {excStack},
    zel_korvo_family_arm_exc_Exception_excStackSize,
};

const zel_korvo_family_arm_exc_Exception_ExceptionHookFuncPtr zel_korvo_family_arm_exc_Exception_excHookFuncs__A[1] = {
    nullptr};

// The common entry: r0-r12, the fault registers and the exception CPSR, then the thread's
// banked sp and lr and the CPSR as System mode reads it. pc is the exception link register
// less 4, or less 8 for a data abort.
static void enter(qel_UInt cpsrAdjust, qel_UInt pcOffset)
{
    vsoc_exc_frame hw;
    (void)vsoc_exception_frame(&hw);
    RawFrame frame;
    for (int i = 0; i < 13; ++i) frame.r[i] = hw.r[i];
    frame.dfsr = vsoc_sysreg_read(VSOC_DFSR);
    frame.ifsr = vsoc_sysreg_read(VSOC_IFSR);
    frame.dfar = vsoc_sysreg_read(VSOC_DFAR);
    frame.ifar = vsoc_sysreg_read(VSOC_IFAR);
    const uint32_t excCpsr = vsoc_cpsr_read();
    frame.excCpsr = excCpsr + cpsrAdjust;
    vsoc_cpsr_write_c((excCpsr & ~VSOC_CPSR_MODE_MASK) | VSOC_MODE_SYS);
    frame.psr = vsoc_cpsr_read();
    frame.sp = hw.sp;
    frame.lr = hw.lr;
    vsoc_cpsr_write_c(excCpsr);
    zel_korvo_family_arm_exc_Exception_excHandler__I(&frame, hw.excLr - pcOffset);
}

void zel_korvo_family_arm_exc_Exception_excHandlerAsm__I(void)
{
    enter(0, 4);
}

// Data and prefetch aborts both run in Abort mode; the data abort's frame says 24, not 23.
void zel_korvo_family_arm_exc_Exception_excHandlerDataAsm__I(void)
{
    enter(1, 8);
}

static void fill_thread(ExcContext* ctx)
{
    const zel_korvo_family_arm_v7r_vardo3_Hwi_Module_State& hwi = zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V;
    ctx->threadHandle = nullptr;
    ctx->threadStack = hwi.isrStackBase;
    ctx->threadStackSize = hwi.isrStackSize;
    switch (ctx->threadType) {
    case zel_korvo_Korvo_ThreadType_Hwi:
    case zel_korvo_Korvo_ThreadType_Main:
        break;
    case zel_korvo_Korvo_ThreadType_Swi:
        ctx->threadHandle = zel_korvo_knl_Swi_Module__state__V.curSwi;
        break;
    case zel_korvo_Korvo_ThreadType_Task: {
        zel_korvo_knl_Task_Handle task = zel_korvo_knl_Task_self__E();
        ctx->threadHandle = task;
        ctx->threadStack = task ? task->stack : nullptr;
        ctx->threadStackSize = task ? task->stackSize : 0;
        break;
    }
    default:
        ctx->threadStack = nullptr;
        ctx->threadStackSize = 0;
        break;
    }
}

static qel_runtime_Error_Id error_of(qel_UInt type)
{
    switch (type) {
    case zel_korvo_family_arm_exc_Exception_Type_Supervisor: return zel_korvo_family_arm_exc_Exception_E_swi;
    case zel_korvo_family_arm_exc_Exception_Type_PreAbort: return zel_korvo_family_arm_exc_Exception_E_prefetchAbort;
    case zel_korvo_family_arm_exc_Exception_Type_DataAbort: return zel_korvo_family_arm_exc_Exception_E_dataAbort;
    case zel_korvo_family_arm_exc_Exception_Type_UndefInst:
        return zel_korvo_family_arm_exc_Exception_E_undefinedInstruction;
    default: return 0;
    }
}

void zel_korvo_family_arm_exc_Exception_excHandler__I(RawFrame* frame, qel_UInt pc)
{
    EXC_STATE.excActive[0] = 1;
    ExcContext local;
    if (!EXC_STATE.excContext[0]) EXC_STATE.excContext[0] = &local;
    ExcContext* ctx = EXC_STATE.excContext[0];

    const qel_UInt* r = frame->r;
    *ctx = ExcContext{zel_korvo_Korvo_getThreadType__E(),
                      nullptr,
                      nullptr,
                      0,
                      static_cast<zel_korvo_family_arm_exc_Exception_Type>(frame->excCpsr & VSOC_CPSR_MODE_MASK),
                      r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12],
                      frame->sp, frame->lr, pc, frame->psr,
                      frame->dfsr, frame->ifsr, frame->dfar, frame->ifar};
    fill_thread(ctx);
    zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Main);
    zel_korvo_family_arm_exc_Exception_excDumpContext__I(pc);
    if (zel_korvo_family_arm_exc_Exception_excHookFuncs__A[0]) zel_korvo_family_arm_exc_Exception_excHookFuncs__A[0](ctx);

    const qel_runtime_Error_Id id = error_of(ctx->type);
    if (id != 0) QEL_RAISE(nullptr, zel_korvo_family_arm_exc_Exception_Module__id, id, ctx->pc, ctx->lr);
    // The reserved vector (no type of the four): the faulting code cannot be resumed either.
    qel_runtime_System_abort__E("zel.korvo.family.arm.exc.Exception: reserved exception vector taken\n");
}

static const char* thread_name(zel_korvo_Korvo_ThreadType type)
{
    static const char* const kNames[] = {"Hwi", "Swi", "Task", "Main"};
    return type <= zel_korvo_Korvo_ThreadType_Main ? kNames[type] : "Main";
}

void zel_korvo_family_arm_exc_Exception_excDumpContext__I(qel_UInt)
{
    const ExcContext* c = EXC_STATE.excContext[0];
    const char* name = thread_name(c->threadType);
    qel_runtime_System_printf__E("Exception occurred in ThreadType_%s.\n", name);
    qel_runtime_System_printf__E("%s handle: 0x%x.\n", name, c->threadHandle);
    qel_runtime_System_printf__E("%s stack base: 0x%x.\n", name, c->threadStack);
    qel_runtime_System_printf__E("%s stack size: 0x%x.\n", name, c->threadStackSize);
    qel_runtime_System_printf__E("R0 = 0x%08x  R8  = 0x%08x\n", c->r0, c->r8);
    qel_runtime_System_printf__E("R1 = 0x%08x  R9  = 0x%08x\n", c->r1, c->r9);
    qel_runtime_System_printf__E("R2 = 0x%08x  R10 = 0x%08x\n", c->r2, c->r10);
    qel_runtime_System_printf__E("R3 = 0x%08x  R11 = 0x%08x\n", c->r3, c->r11);
    qel_runtime_System_printf__E("R4 = 0x%08x  R12 = 0x%08x\n", c->r4, c->r12);
    qel_runtime_System_printf__E("R5 = 0x%08x  SP(R13) = 0x%08x\n", c->r5, c->sp);
    qel_runtime_System_printf__E("R6 = 0x%08x  LR(R14) = 0x%08x\n", c->r6, c->lr);
    qel_runtime_System_printf__E("R7 = 0x%08x  PC(R15) = 0x%08x\n", c->r7, c->pc);
    qel_runtime_System_printf__E("PSR = 0x%08x\n", c->psr);
    qel_runtime_System_printf__E("DFSR = 0x%08x  IFSR = 0x%08x\n", c->dfsr, c->ifsr);
    qel_runtime_System_printf__E("DFAR = 0x%08x  IFAR = 0x%08x\n", c->dfar, c->ifar);
}

qel_Int zel_korvo_family_arm_exc_Exception_Module_startup__E(qel_Int)
{
    zel_korvo_family_arm_exc_Exception_initCore0__I();
    return -1;
}

// The SoC takes host faults on a stack of its own, so the Abort and Undefined modes have no
// stack pointer to set; what remains of the chip's vector table is the four entries (and the
// reserved one) that lead here.
void zel_korvo_family_arm_exc_Exception_initCore0__I(void)
{
    vsoc_vector_set(VSOC_VEC_UNDEF, zel_korvo_family_arm_exc_Exception_excHandlerAsm__I);
    vsoc_vector_set(VSOC_VEC_SVC, zel_korvo_family_arm_exc_Exception_excHandlerAsm__I);
    vsoc_vector_set(VSOC_VEC_PABT, zel_korvo_family_arm_exc_Exception_excHandlerAsm__I);
    vsoc_vector_set(VSOC_VEC_RESERVED, zel_korvo_family_arm_exc_Exception_excHandlerAsm__I);
    vsoc_vector_set(VSOC_VEC_DABT, zel_korvo_family_arm_exc_Exception_excHandlerDataAsm__I);
}
