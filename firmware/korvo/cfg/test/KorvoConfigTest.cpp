// The kernel as configured, on a booted kernel: the static tasks and the idle loop run, the
// MPU holds its 13 enabled regions and the caches are on, the time stamps' overflow clock and
// the seconds clock run, and the gates, hooks and lists are wired in their order.
#include <gtest/gtest.h>

#include <vector>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/cfg/KorvoHooks.h"
#include "korvo/family/arm/a15/TimestampProvider.h"
#include "korvo/family/arm/exc/Exception.h"
#include "korvo/family/arm/v7r/Cache.h"
#include "korvo/family/arm/v7r/vardo3/Core.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/gates/GateMutex.h"
#include "korvo/hal/Hwi.h"
#include "korvo/hal/SecondsClock.h"
#include "korvo/heaps/HeapBuf.h"
#include "korvo/heaps/HeapMem.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Mailbox.h"
#include "korvo/knl/Swi.h"
#include "korvo/rts/ReentSupport.h"
#include "korvo/timers/ovtimer/Timer.h"
#include "korvo/utils/Load.h"
#include "posix/korvo/PthreadCleanup.h"
#include "qel/runtime/SysMin.h"
#include "qel/runtime/System.h"
#include "sim/core/Soc.h"

namespace {

// The test runs as a task, so its sleep blocks it and leaves the processor to lower priorities.
// The idle task, at priority 0, then works through the idle list, where the load monitor's
// function ends its measuring windows and so raises timeSlotCnt.
TEST(KorvoConfigTest, StaticTasksAndTheIdleLoopRun)
{
    const uint32_t windows = zel_korvo_utils_Load_Module__state__V.timeSlotCnt;
    zel_korvo_knl_Task_sleep__E(600);
    // Strictly greater, so at least one window has to end within the 600 ticks; a window
    // configured longer than that needs a longer sleep here.
    EXPECT_GT(zel_korvo_utils_Load_Module__state__V.timeSlotCnt, windows);   // the idle functions ran
    // The network stack's task (an empty entry in test binaries) ran and ended.
    EXPECT_NE(zel_korvo_knl_Task_Object__table__V[0].mode, zel_korvo_knl_Task_Mode_INACTIVE);
    EXPECT_EQ(zel_korvo_knl_Task_getIdleTask__E(), &zel_korvo_knl_Task_Object__table__V[1]);
    EXPECT_EQ(zel_korvo_knl_Task_Object__table__V[1].priority, 0);
}

TEST(KorvoConfigTest, TheMpuHoldsThirteenEnabledRegionsAndTheCachesAreOn)
{
    // Looks at the simulated SoC's own region registers, not at the configuration's table, so it
    // checks what start-up really loaded.
    const auto& mpu = vsoc::Soc::get().cpu.mpu;
    int enabled = 0;
    // Bit 0 is a region's enable bit. The table has 16 entries and its last three are all zero, so
    // 16 - 3 = 13 are counted.
    for (const auto& r : mpu) enabled += r.sizeEnable & 1;
    EXPECT_EQ(enabled, 13);
    // 0x3F is the enable bit plus a size field of N = 31, hence 2^32 bytes. This entry covers all
    // 4 GB and has to stay at number 0, because higher numbers win where regions overlap.
    EXPECT_EQ(mpu[0].sizeEnable, 0x3Fu);
    // Numbers 12 and 13 are the two sides of the edge between used and empty entries. A region
    // added to the table moves this edge and the count above.
    EXPECT_EQ(mpu[12].base, 0xA2000000u);
    EXPECT_EQ(mpu[13].sizeEnable, 0u);
    EXPECT_EQ(vsoc_sysreg_read(VSOC_SCTLR) & 1u, 1u);
    EXPECT_EQ(zel_korvo_family_arm_v7r_Cache_getEnabled__E(), 3u);
}

TEST(KorvoConfigTest, TheOverflowClockAndTheSecondsClockRun)
{
    const zel_korvo_knl_Clock_Object& overflow = zel_korvo_knl_Clock_Object__table__V[0];
    EXPECT_TRUE(overflow.active);
    EXPECT_EQ(overflow.period, 4026u);
    EXPECT_EQ(overflow.fxn, zel_korvo_family_arm_a15_TimestampProvider_autoRefreshFxn__I);
    zel_korvo_interfaces_ISeconds_Time before, after;
    zel_korvo_hal_SecondsClock_getTime__E(&before);
    const uint32_t timeout = overflow.currTimeout;
    // Since 5000 ticks exceed the period of 4026, at least one expiry falls inside the sleep
    // whatever its phase, and currTimeout must have moved on by the end. A sleep shorter than the
    // period could miss it.
    zel_korvo_knl_Task_sleep__E(5000);   // past one overflow refresh and five seconds
    zel_korvo_hal_SecondsClock_getTime__E(&after);
    EXPECT_TRUE(zel_korvo_hal_SecondsClock_Module__state__V.clock.active);
    // secs counts whole seconds and the sleep can start anywhere within one. Five steps normally
    // fall into 5000 ticks, but only 4 show if the last is still due when the second reading is
    // taken.
    EXPECT_GE(after.secs - before.secs, 4u);
    EXPECT_LE(after.secs - before.secs, 5u);
    EXPECT_NE(overflow.currTimeout, timeout);
}

TEST(KorvoConfigTest, GatesAreTheStaticMutexGatesAndTheSystemGateMasksInterrupts)
{
    auto* gates = zel_korvo_gates_GateMutex_Object__table__V;
    // Users hold a gate through the generic provider type, so the casts only compare addresses.
    // The position in the table decides which gate each user gets.
    EXPECT_EQ(zelposix_mqGate, reinterpret_cast<qel_runtime_IGateProvider_Object*>(&gates[0]));
    EXPECT_EQ(zel_korvo_heaps_HeapMem_Module__gateObj__C, reinterpret_cast<qel_runtime_IGateProvider_Object*>(&gates[1]));
    EXPECT_EQ(zel_korvo_Korvo_Module__state__V.rtsGate, reinterpret_cast<qel_runtime_IGateProvider_Object*>(&gates[2]));
    for (int i = 0; i < zel_korvo_gates_GateMutex_Object__count__C; ++i) {
        EXPECT_EQ(gates[i].fxns, &zel_korvo_gates_GateMutex_Module__FXNS__C);
        // No owner and a semaphore count of 1 mean a free gate, so nothing that ran before may
        // have left one entered.
        EXPECT_EQ(gates[i].owner, nullptr) << i;
        EXPECT_EQ(gates[i].sem.count, 1u) << i;
    }
    // The heap's gate is held while a task allocates.
    void* p = qel_runtime_Memory_alloc__E(nullptr, 64, 0, nullptr);
    // Read after the allocation has returned, so a null owner shows that the gate was given back,
    // not that it was taken.
    EXPECT_EQ(gates[1].owner, nullptr);
    qel_runtime_Memory_free__E(nullptr, p, 64);
    qel_UArg key = qel_runtime_Gate_enterSystem__E();
    // EXPECT lets the test go on after a failure, so leaveSystem is still reached; an ASSERT would
    // return with interrupts masked. The check after leaving relies on IRQs having been enabled on
    // entry.
    EXPECT_NE(vsoc_cpsr_read() & VSOC_CPSR_I, 0u);
    qel_runtime_Gate_leaveSystem__E(key);
    EXPECT_EQ(vsoc_cpsr_read() & VSOC_CPSR_I, 0u);
}

TEST(KorvoConfigTest, HooksIdleFunctionsAndStartUpListsAreInTheirOrder)
{
    const auto& load = zel_korvo_knl_Task_hooks__A[2];
    EXPECT_EQ(zel_korvo_knl_Task_hooks__N, 3);
    EXPECT_EQ(zel_korvo_knl_Task_hooks__A[0].registerFxn, zel_korvo_rts_zel_ReentSupport_taskRegHook__I);
    EXPECT_EQ(load.registerFxn, zel_korvo_utils_Load_taskRegHook__E);
    EXPECT_EQ(load.createFxn, zel_korvo_utils_Load_taskCreateHook__E);
    EXPECT_EQ(load.switchFxn, zel_korvo_utils_Load_taskSwitchHook__E);
    EXPECT_EQ(load.deleteFxn, zel_korvo_utils_Load_taskDeleteHook__E);
    EXPECT_EQ(zel_korvo_knl_Swi_hooks__A[0].beginFxn, zel_korvo_utils_Load_swiBeginHook__E);
    EXPECT_EQ(zel_korvo_knl_Swi_hooks__A[0].endFxn, zel_korvo_utils_Load_swiEndHook__E);
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__A[0].beginFxn, zel_korvo_utils_Load_hwiBeginHook__E);
    EXPECT_EQ(zel_korvo_family_arm_v7r_vardo3_Hwi_hooks__A[0].endFxn, zel_korvo_utils_Load_hwiEndHook__E);
    EXPECT_EQ(zel_korvo_utils_Load_postUpdate__C, appPerfStatsKorvoLoadUpdate);

    // Copying a list into a vector lets one comparison cover both its length and its order.
    const std::vector<zel_korvo_cfg_VoidFxn> idle(zel_korvo_knl_Idle_funcList__A,
                                                  zel_korvo_knl_Idle_funcList__A + zel_korvo_knl_Idle_funcList__N);
    EXPECT_EQ(idle, (std::vector<zel_korvo_cfg_VoidFxn>{_pthread_cleanupFxn, zel_korvo_knl_Task_deleteTerminatedTasksFunc__I,
                                                        zel_korvo_utils_Load_idleFxn__E}));
    const std::vector<zel_korvo_cfg_VoidFxn> first(qel_runtime_Startup_firstFxns__C,
                                                   qel_runtime_Startup_firstFxns__C + qel_runtime_Startup_firstFxns__N);
    EXPECT_EQ(first, (std::vector<zel_korvo_cfg_VoidFxn>{zel_korvo_family_arm_v7r_Cache_initModuleState__I,
                                                         zel_korvo_heaps_HeapMem_init__I, zel_korvo_hal_Hwi_initStack}));
    const std::vector<qel_runtime_Startup_SFxn> modules(qel_runtime_Startup_sfxnTab__C,
                                                        qel_runtime_Startup_sfxnTab__C + qel_runtime_Startup_sfxnTab__N);
    EXPECT_EQ(modules, (std::vector<qel_runtime_Startup_SFxn>{
                           qel_runtime_System_Module_startup__E, qel_runtime_SysMin_Module_startup__E,
                           zel_korvo_knl_Clock_Module_startup__E, zel_korvo_knl_Mailbox_Module_startup__E,
                           zel_korvo_knl_Swi_Module_startup__E, zel_korvo_knl_Task_Module_startup__E,
                           zel_korvo_heaps_HeapBuf_Module_startup__E, zel_korvo_hal_Hwi_Module_startup__E,
                           zel_korvo_hal_SecondsClock_Module_startup__E, zel_korvo_timers_ovtimer_Timer_Module_startup__E,
                           zel_korvo_family_arm_v7r_vardo3_Core_Module_startup__E,
                           zel_korvo_family_arm_v7r_vardo3_Hwi_Module_startup__E,
                           zel_korvo_family_arm_exc_Exception_Module_startup__E,
                           zel_korvo_family_arm_a15_TimestampProvider_Module_startup__E}));
    // The flags run parallel to the module table, so these are positions in the list above: 0 is
    // System, 1 SysMin, 6 HeapBuf and 13 TimestampProvider. A module inserted before one of them
    // shifts the expected numbers too.
    std::vector<int> rts;
    for (int i = 0; i < qel_runtime_Startup_sfxnTab__N; ++i)
        if (qel_runtime_Startup_sfxnRts__C[i]) rts.push_back(i);
    EXPECT_EQ(rts, (std::vector<int>{0, 1, 6, 13}));
}

}  // namespace
