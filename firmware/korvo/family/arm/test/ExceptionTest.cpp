// Exceptions on a booted kernel: the dump of the faulting thread and the fatal error, for
// host faults in a task and in an interrupt context, a supervisor call, and the reserved vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvo/Korvo.h"
#include "korvo/family/arm/exc/Exception.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "sim/core/Soc.h"

using namespace korvo_testing;

namespace {

constexpr int kAbortStatus = 134;

std::string hex(const void* p)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// The dump's thread lines; the register lines; the error, with the record's pc and lr.
std::string dump(const std::string& type, const std::string& handle, const void* stack, unsigned size,
                 const std::string& error)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "0x%x", size);
    return "Exception occurred in ThreadType_" + type + ".\n" + type + " handle: " + handle + ".\n" + type +
           " stack base: " + hex(stack) + ".\n" + type + " stack size: " + sz +
           ".\n"
           "R0 = 0x[0-9a-f]{8}  R8  = 0x00000000\n"
           "(.*\n){7}"
           "PSR = 0x[0-9a-f]{8}\n"
           "DFSR = 0x[0-9a-f]{8}  IFSR = 0x[0-9a-f]{8}\n"
           "DFAR = 0x[0-9a-f]{8}  IFAR = 0x[0-9a-f]{8}\n"
           "zel.korvo.family.arm.exc.Exception: line [0-9]+: " +
           error + ": pc = 0x[0-9a-f]{8}, lr = 0x[0-9a-f]{8}.\nqel.runtime.Error.raise: terminating execution\n";
}

// The address is read at run time, so the compiler cannot treat the store as unreachable.
volatile uintptr_t nullAddress = 0;

// Not instrumented: the sanitizer would report the store before the core could fault.
__attribute__((noinline, no_sanitize_undefined)) void store_to_null(qel_UArg, qel_UArg)
{
    *reinterpret_cast<volatile int*>(nullAddress) = 1;
}

TEST(ExceptionDeathTest, NullStoreInATaskDumpsTheTaskAndEndsWithTheDataAbort)
{
    zel_korvo_knl_Task_Handle task = start_task(-1, store_to_null);   // inactive until the child runs it
    EXPECT_EXIT(zel_korvo_knl_Task_setPri__E(task, 3), testing::ExitedWithCode(kAbortStatus),
                dump("Task", hex(task), task->stack, task->stackSize, "E_dataAbort") + "$");
}

TEST(ExceptionDeathTest, UndefinedInstructionInAnInterruptReportsTheInterruptStack)
{
    const auto& hwi = zel_korvo_family_arm_v7r_vardo3_Hwi_Module__state__V;
    EXPECT_EXIT(
        {
            zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Hwi);
            __builtin_trap();
        },
        testing::ExitedWithCode(kAbortStatus),
        dump("Hwi", "0x0", hwi.isrStackBase, hwi.isrStackSize, "E_undefinedInstruction"));
}

// The record's pc is the faulting store, within the first 128 bytes of store_to_null (in the
// sanitizer build the store comes 65 bytes in, behind its checks), the same in the register dump
// and in the error; the fault address is 0 and the status says a write.
TEST(ExceptionDeathTest, DataAbortRecordsTheFaultingPcAndTheFaultAddress)
{
    const auto fn = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&store_to_null));
    const auto recordsTheStore = [fn](const std::string& out) {
        const auto hexAfter = [&out](const std::string& label) {
            const size_t at = out.find(label);
            return at == std::string::npos ? 0ul : std::strtoul(out.c_str() + at + label.size(), nullptr, 16);
        };
        const unsigned long pc = hexAfter("PC(R15) = 0x");
        return pc >= fn && pc < fn + 128 && hexAfter("E_dataAbort: pc = 0x") == pc &&
               out.find("\nDFSR = 0x00000805  ") != std::string::npos &&
               out.find("\nDFAR = 0x00000000  ") != std::string::npos;
    };
    EXPECT_EXIT(store_to_null(0, 0), testing::ExitedWithCode(kAbortStatus), testing::Truly(recordsTheStore));
}

TEST(ExceptionDeathTest, SupervisorCallInATaskDumpsTheTaskAndEndsWithItsError)
{
    zel_korvo_knl_Task_Handle self = zel_korvo_knl_Task_self__E();
    EXPECT_EXIT(vsoc::Soc::get().cpu.enter(VSOC_VEC_SVC, VSOC_MODE_SVC, VSOC_CPSR_I),
                testing::ExitedWithCode(kAbortStatus),
                dump("Task", hex(self), self->stack, self->stackSize, "E_swi") + "$");
}

TEST(ExceptionDeathTest, TheReservedVectorIsFatal)
{
    EXPECT_EXIT(vsoc::Soc::get().cpu.enter(VSOC_VEC_RESERVED, VSOC_MODE_SYS, VSOC_CPSR_I),
                testing::ExitedWithCode(kAbortStatus),
                "Exception occurred in ThreadType_Task.\n(.*\n){14}"
                "zel.korvo.family.arm.exc.Exception: reserved exception vector taken\n$");
}

}  // namespace
