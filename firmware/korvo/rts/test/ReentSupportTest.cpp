// Per-task errno and the POSIX-thread clean-up on a booted kernel.
#include <gtest/gtest.h>

#include <cerrno>

#include "korvo/Korvo.h"
#include "korvo/rts/ReentSupport.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "posix/korvo/PthreadCleanup.h"
#include "qel/runtime/Memory.h"

using namespace korvo_testing;

namespace {

qel_Int mainErrnoSeen = -1;
qel_Int* mainErrnoAddr = nullptr;
BeforeKernelStart recordMainErrno([] {
    mainErrnoAddr = __aeabi_errno_addr();
    mainErrnoSeen = *mainErrnoAddr;
});

TEST(ReentSupportTest, MainUsesTheSharedWordBeforeTheKernelStarts)
{
    EXPECT_EQ(mainErrnoSeen, 0);
    EXPECT_NE(mainErrnoAddr, __aeabi_errno_addr());
    EXPECT_EQ(zel_korvo_rts_zel_ReentSupport_Module__state__V.taskHId, 0);
}

// Two tasks take turns: each sets its own errno, gives way, and reads it back.
zel_korvo_knl_Task_Handle peer[2];
qel_Int seen[2];
qel_Int atStart[2];

void errno_task(qel_UArg me, qel_UArg value)
{
    atStart[me] = *__aeabi_errno_addr();
    *__aeabi_errno_addr() = static_cast<qel_Int>(value);
    block_self();
    ready(peer[1 - me]);
    seen[me] = *__aeabi_errno_addr();
}

TEST(ReentSupportTest, EachTaskReadsItsOwnErrnoAfterSwitches)
{
    *__aeabi_errno_addr() = 99;
    peer[0] = start_task(3, errno_task, 0, 34);   // ERANGE
    peer[1] = start_task(3, errno_task, 1, 22);   // EINVAL
    ready(peer[0]);
    EXPECT_EQ(atStart[0], 0);
    EXPECT_EQ(atStart[1], 0);
    EXPECT_EQ(seen[0], 34);
    EXPECT_EQ(seen[1], 22);
    EXPECT_EQ(*__aeabi_errno_addr(), 99);
}

TEST(ReentSupportDeathTest, ErrnoFromAnInterruptIsAFatalAssertion)
{
    EXPECT_EXIT(
        {
            zel_korvo_Korvo_setThreadType__E(zel_korvo_Korvo_ThreadType_Hwi);
            __aeabi_errno_addr();
        },
        testing::ExitedWithCode(134),
        "zel.korvo.rts.zel.ReentSupport: line [0-9]+: assertion failure: A_badThreadType: Cannot call a C runtime "
        "library API from a Hwi or Swi thread.");
}

TEST(PthreadCleanupTest, OneExitedThreadIsReclaimedPerCall)
{
    qel_runtime_Memory_Stats before;
    qel_runtime_IHeap_getStats(qel_runtime_Memory_defaultHeapInstance__C, &before);
    zel_korvo_knl_Task_Params p;
    zel_korvo_knl_Task_Params__init__S(&p);
    p.priority = -1;
    p.vitalTaskFlag = qel_FALSE;
    for (int i = 0; i < 2; ++i) {
        auto* obj = static_cast<pthread_Obj*>(qel_runtime_Memory_alloc__E(nullptr, sizeof(pthread_Obj), 0, nullptr));
        obj->task = zel_korvo_knl_Task_create([](qel_UArg, qel_UArg) {}, &p, nullptr);
        obj->next = zelposix_pthread_terminatedList;
        zelposix_pthread_terminatedList = obj;
    }
    pthread_Obj* second = zelposix_pthread_terminatedList->next;
    _pthread_cleanupFxn();
    EXPECT_EQ(zelposix_pthread_terminatedList, second);
    _pthread_cleanupFxn();
    EXPECT_EQ(zelposix_pthread_terminatedList, nullptr);
    _pthread_cleanupFxn();   // an empty list: nothing to do
    qel_runtime_Memory_Stats after;
    qel_runtime_IHeap_getStats(qel_runtime_Memory_defaultHeapInstance__C, &after);
    EXPECT_EQ(after.totalFreeSize, before.totalFreeSize);
}

TEST(ReentSupport, TheAbiErrnoIsNotTheHostLibrarysErrno)
{
    errno = 0;
    *__aeabi_errno_addr() = 77;
    EXPECT_EQ(errno, 0);
    errno = 5;
    EXPECT_EQ(*__aeabi_errno_addr(), 77);
    EXPECT_EQ(__aeabi_errno_addr(), zel_korvo_rts_zel_ReentSupport_getReent__E());
    *__aeabi_errno_addr() = 0;
    errno = 0;
}

}  // namespace
