// Costs of the kernel's hot paths on the virtual SoC: one raw context swap, one task switch
// through the scheduler (ready a higher-priority task that blocks again at once), a semaphore
// post to a waiting higher-priority task and its pend again, an interrupt whose handler posts
// that semaphore (entry, handler, exit with the switch), and one bus access. Runs inside a
// booted kernel, like the firmware.
#include <benchmark/benchmark.h>

#include "bench/Bench.h"
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/family/arm/TaskSupport.h"
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"
#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"
#include "vsoc/Cpu.h"
#include "vsoc/probe/Timers.h"


namespace {

alignas(16) uint8_t coStack[64 * 1024];
zel_korvo_knl_Task_Object coObject;
zel_korvo_knl_Task_Handle benchTask;

void swap_to(zel_korvo_knl_Task_Handle from, zel_korvo_knl_Task_Handle to)
{
    zel_korvo_family_arm_TaskSupport_swap__E(&from->context, &to->context);
}

void bouncer(qel_UArg, qel_UArg)
{
    for (;;) swap_to(&coObject, benchTask);
}

void noop(void) {}

// Per iteration: two swaps (there and back), so the figure is twice one swap.
void BM_SwapRoundTrip(benchmark::State& state)
{
    zel_korvo_knl_Task_Object* co = &coObject;
    co->stack = coStack;
    co->stackSize = sizeof coStack;
    co->fxn = bouncer;
    co->context = zel_korvo_family_arm_TaskSupport_start__E(co, noop, noop, nullptr);
    uint32_t key = vsoc_irq_disable();
    for (auto _ : state) swap_to(benchTask, co);
    vsoc_irq_restore(key);
}
VORNET_BENCHMARK(BM_SwapRoundTrip);

void partner(qel_UArg, qel_UArg)
{
    for (;;) korvo_testing::block_self();
}

// Per iteration: ready the partner (a switch to it), which blocks (a switch back).
void BM_ScheduledSwitchPair(benchmark::State& state)
{
    static zel_korvo_knl_Task_Handle p = korvo_testing::start_task(10, partner);
    for (auto _ : state) korvo_testing::ready(p);
}
VORNET_BENCHMARK(BM_ScheduledSwitchPair);

zel_korvo_knl_Semaphore_Struct pingStorage;

void pend_forever(qel_UArg, qel_UArg)
{
    for (;;) zel_korvo_knl_Semaphore_pend__E(&pingStorage.obj, zel_korvo_knl_Semaphore_WAIT_FOREVER);
}

zel_korvo_knl_Semaphore_Handle waiting_semaphore()
{
    static zel_korvo_knl_Semaphore_Handle sem = [] {
        zel_korvo_knl_Semaphore_Handle s = zel_korvo_knl_Semaphore_construct(&pingStorage, 0, nullptr);
        korvo_testing::start_task(10, pend_forever);   // pends at once
        return s;
    }();
    return sem;
}

// Per iteration: post (a switch to the waiter), which pends again (a switch back).
void BM_SemaphorePostPendRoundTrip(benchmark::State& state)
{
    zel_korvo_knl_Semaphore_Handle sem = waiting_semaphore();
    for (auto _ : state) zel_korvo_knl_Semaphore_post__E(sem);
}
VORNET_BENCHMARK(BM_SemaphorePostPendRoundTrip);

// Per iteration: a pulse on a free line, taken at the next bus access; the handler posts the
// semaphore, and the interrupt's exit switches to the waiter, which pends again.
constexpr qel_Int kBenchLine = 100;
constexpr uint32_t kSafePoint = OKU_SOC_TIMER1_BASE;   // timer 1's first register, never used here

void BM_InterruptToTaskRoundTrip(benchmark::State& state)
{
    waiting_semaphore();
    static zel_korvo_family_arm_v7r_vardo3_Hwi_Struct hwi;
    static bool made = false;
    if (!made) {
        zel_korvo_family_arm_v7r_vardo3_Hwi_Params p;
        zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(&p);
        p.triggerType = zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE;
        zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&hwi, kBenchLine,
                                                      [](qel_UArg) { zel_korvo_knl_Semaphore_post__E(&pingStorage.obj); },
                                                      &p, nullptr);
        made = true;
    }
    vsoc::Vim& vim = vsoc::probe::vim();
    for (auto _ : state) {
        vim.pulse(kBenchLine);
        benchmark::DoNotOptimize(vsoc_rd32(kSafePoint));
    }
}
VORNET_BENCHMARK(BM_InterruptToTaskRoundTrip);

// A plain-storage register: a leaf, read on the caller's stack; the same register behind a
// device whose accesses cross to the SoC's stack.
class Scratch : public vsoc::Device {
public:
    explicit Scratch(bool leaf) : leaf_(leaf) {}
    const char* name() const override { return "scratch"; }
    bool leaf() const override { return leaf_; }
    std::uint32_t read32(std::uint32_t) override { return value; }
    void write32(std::uint32_t, std::uint32_t v) override { value = v; }
    std::uint32_t value = 0;

private:
    bool leaf_;
};

uint32_t mapped_scratch(bool leaf)
{
    static Scratch leafScratch(true), crossingScratch(false);
    static bool mapped = false;
    if (!mapped) {
        vsoc::Soc::get().bus.map(0x7FF00000, 0x1000, leafScratch);
        vsoc::Soc::get().bus.map(0x7FF01000, 0x1000, crossingScratch);
    }
    mapped = true;
    return leaf ? 0x7FF00000 : 0x7FF01000;
}

void BM_BusRead32(benchmark::State& state)
{
    uint32_t addr = mapped_scratch(true);
    for (auto _ : state) benchmark::DoNotOptimize(vsoc_rd32(addr));
}
VORNET_BENCHMARK(BM_BusRead32);

void BM_BusRead32CrossingToSocStack(benchmark::State& state)
{
    uint32_t addr = mapped_scratch(false);
    for (auto _ : state) benchmark::DoNotOptimize(vsoc_rd32(addr));
}
VORNET_BENCHMARK(BM_BusRead32CrossingToSocStack);

// Per iteration: one 1 ms tick of idle firmware in fast time. The benchmark's task sleeps a
// tick; the idle task runs its functions and waits for an interrupt, virtual time jumps to the
// timer's expiry, and the tick's interrupt, its clock Swi and the switch back follow.
void BM_IdleTick(benchmark::State& state)
{
    for (auto _ : state) zel_korvo_knl_Task_sleep__E(1);
}
VORNET_BENCHMARK(BM_IdleTick);

alignas(16) uint8_t runnerStack[1u << 20];
int gArgc;
char** gArgv;

void run(qel_UArg, qel_UArg)
{
    benchmark::Initialize(&gArgc, gArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zel_korvo_Korvo_exit__E(0);
}

}  // namespace

void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(int argc, char** argv)
{
    gArgc = argc;
    gArgv = argv;
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = 1;
    params.stack = runnerStack;
    params.stackSize = sizeof runnerStack;
    params.vitalTaskFlag = qel_FALSE;
    benchTask = zel_korvo_knl_Task_create(run, &params, nullptr);
    if (!benchTask) return 1;
    zel_korvo_Korvo_start__E();
}
