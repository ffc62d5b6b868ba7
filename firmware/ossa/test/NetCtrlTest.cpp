// One run of the stack on a booted kernel, in fast virtual time: NC_NetStart starts the clock,
// the interfaces and the executive, runs the boot task and the scheduler (layer timers firing on
// the 100 ms tick at exact times, devices polled and serviced), and a stop code ends the run as
// the caller's restart loop expects; the system open refuses bad priorities and modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "korvo/testing/KernelTest.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/StackFixture.h"
#include "ossa/test/TestNetDevice.h"
#include "qel/runtime/Error.h"
#include "vsoc/Random.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

constexpr uint32_t kProbeMsg = 900;
constexpr uint32_t kProbeTag = CFG_TAG_ACCOUNT;   // in the boot order, no provider of its own

std::string log;
uint32_t ticks() { return zel_korvo_knl_Clock_Module__state__V.ticks; }

// The test device: records its polls and services.
NETIF_DEVICE dev;
int stop_dev(NETIF_DEVICE*)
{
    log += "stop ";
    return 0;
}
int send_dev(NETIF_DEVICE*, PBM_Handle) { return -1; }
int polls[2];
void poll_dev(NETIF_DEVICE*, uint32_t timer) { ++polls[timer ? 1 : 0]; }
void service_dev(NETIF_DEVICE*)
{
    log += "service(after poll0=" + std::to_string(polls[0]) + ") ";
}
int init_dev(STKEVENT_Handle h)
{
    return ossa_testing::registerTestNetDevice(
        dev, h, nullptr, {.send = send_dev, .stop = stop_dev, .poll = poll_dev, .pkt_service = service_dev});
}

// What the probe layer does on its n-th timer firing.
struct Script {
    int stopAt;        // firing that stops the run
    int stopCode;
    bool byAbort;      // stop through a message at the abort level instead of NC_NetStop
};
Script script;
void (*onFirstFiring)();   // more work for the first firing, under the kernel lock
void* probeTimer;
int firings;
uint32_t firstFiring, lastFiring;

void probe_layer(uint32_t msg)
{
    if (msg == MSG_EXEC_SYSTEM_INIT) {
        firings = 0;
        probeTimer = TimerNew(probe_layer, 2, kProbeMsg);   // every second
    } else if (msg == MSG_EXEC_SYSTEM_SHUTDOWN) {
        TimerFree(probeTimer);
    } else if (msg == kProbeMsg) {
        lastFiring = ticks();
        if (++firings == 1) {
            firstFiring = lastFiring;
            NC_IPUpdate(0x0100000A, 1, 1);
            if (onFirstFiring) onFirstFiring();
            // A run without the device (its init left out) has nothing to poll.
            if (dev.pvt_data) STKEVENT_signal(static_cast<STKEVENT_Handle>(dev.pvt_data), STKEVENT_ETHERNET);
        }
        if (firings == script.stopAt) {
            if (script.byAbort)
                DbgPrintf(DBG_ERROR, "probe abort");
            else
                NC_NetStop(script.stopCode);
        }
    }
}

uint32_t bootStack;
void net_start()
{
    bootStack = static_cast<zel_korvo_knl_Task_Handle>(TaskSelf())->stackSize;
    log += "NetStart ";
    NC_BootComplete();   // a second completion in the same run starts nothing
}
void net_stop() { log += "NetStop "; }
void net_ip(uint32_t addr, uint32_t ifIdx, uint32_t fAdd)
{
    log += "ip(" + std::to_string(addr) + "," + std::to_string(ifIdx) + "," + std::to_string(fAdd) + ") ";
}

int service(void*, uint32_t Tag, uint32_t Item, uint32_t Op, void*)
{
    log += (Op == CFG_OP_ADD ? "+" : "-") + std::to_string(Tag) + "." + std::to_string(Item) + " ";
    return 0;
}

int startErrors;
int start_error_hook(uintptr_t code)
{
    startErrors = *reinterpret_cast<int*>(code);
    return 0;
}

class NetCtrlTest : public ::testing::Test {
protected:
    DebugLevels levels{DBG_INFO, DBG_NONE};
    void* cfg = nullptr;

    // The start-up task's clock: the stack clock function every 100 ticks, while the suite
    // runs; the stack clock's own test ticks it by hand.
    static inline zel_korvo_knl_Clock_Handle clock = nullptr;
    static void SetUpTestSuite()
    {
        zel_korvo_knl_Clock_Params p;
        zel_korvo_knl_Clock_Params__init__S(&p);
        p.period = 100;
        p.startFlag = qel_TRUE;
        clock = zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock);
        ASSERT_NE(clock, nullptr);
    }
    static void TearDownTestSuite()
    {
        if (clock) zel_korvo_knl_Clock_delete(&clock);
    }
    void SetUp() override
    {
        log.clear();
        polls[0] = polls[1] = 0;
        script = {3, 0, false};
        tasks[0].pHandler = probe_layer;
        dev.pvt_data = nullptr;   // set by the device's init in this test's run, if at all
        DREBDeviceTable[0].init = init_dev;
        ASSERT_EQ(NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT), 0);
        cfg = CfgNew();
        CfgSetService(cfg, kProbeTag, service);
        uint32_t v = 1;
        CfgAddEntry(cfg, kProbeTag, 1, 0, sizeof v, &v, nullptr);
    }
    void TearDown() override
    {
        CfgFree(cfg);
        NC_SystemClose();
        tasks[0].pHandler = nullptr;
        onFirstFiring = nullptr;
        DREBDeviceTable[0].init = nullptr;
        OSSA_netStartError = nullptr;
        TaskSetPri(TaskSelf(), kRunnerPriority);
    }
    int run() { return NC_NetStart(cfg, net_start, net_stop, net_ip); }
};

TEST_F(NetCtrlTest, RunAppliesTheConfigurationTicksTimersAndEndsWithTheStopCode)
{
    const struct {
        Script script;
        int result;
    } cases[] = {
        {{3, 1, false}, 1},   // a restart request
        {{2, 0, false}, 0},
        {{3, 0, true}, -1},   // a message at the abort level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        log.clear();
        polls[0] = polls[1] = 0;
        script = c.script;
        OSENVCFG saved = _oscfg;
        if (c.script.byAbort) _oscfg.DbgPrintLevel = _oscfg.DbgAbortLevel = DBG_ERROR;
        TraceCapture trace;
        int rc = run();
        _oscfg = saved;
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(log, "+8.1 NetStart ip(16777226,1,1) service(after poll0=1) -8.1 NetStop stop ");
        EXPECT_EQ(firings, c.script.stopAt);
        EXPECT_EQ(lastFiring - firstFiring, 1000u * (c.script.stopAt - 1));   // exact virtual seconds
        EXPECT_GE(polls[1], 10 * (c.script.stopAt - 1));
        EXPECT_EQ(static_cast<zel_korvo_knl_Task_Handle>(TaskSelf())->priority, _oscfg.TaskPriLow - 1);
        EXPECT_EQ(bootStack, KORVO_STACK_BYTES(2048u));
        EXPECT_FALSE(printed(trace, "Boot thread has not completed"));
    }
}

// The random source that keys TCP's sequence numbers is read at each start; failed reads are
// retried a few times, and a source that keeps failing stops the run with -1 and says why,
// whatever the debug print level.
int randomFailures, randomReads;
int flaky_random(void* p, size_t n)
{
    ++randomReads;
    if (randomFailures < 0 || randomReads <= randomFailures) return -1;
    std::memset(p, 0x5A, n);
    return 0;
}

TEST_F(NetCtrlTest, ARandomSourceThatKeepsFailingStopsTheRunAndSaysWhy)
{
    const struct {
        int failures;   // -1: every read
        int reads, result;
    } cases[] = {{0, 1, 0}, {2, 3, 0}, {-1, 3, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        script = {2, 0, false};
        randomFailures = c.failures;
        randomReads = 0;
        OSSA_randomSource = flaky_random;
        DebugLevels quiet{DBG_NONE, DBG_NONE};
        TraceCapture trace;
        const int rc = run();
        OSSA_randomSource = vsoc_random_fill;
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(randomReads, c.reads);
        EXPECT_EQ(printed(trace, "no random source for the sequence number key"), c.result == -1);
    }
}

TEST_F(NetCtrlTest, BootStackSizeComesFromTheFirstTenOsEntries)
{
    const struct {
        int fillers;   // tag-1 entries in front of item 10
        uint32_t want;
    } cases[] = {{0, 8192}, {9, 8192}, {10, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fillers);
        TearDown();
        SetUp();
        for (uint32_t i = 0; i < static_cast<uint32_t>(c.fillers); ++i)
            CfgAddEntry(cfg, CFG_TAG_OSENV, 1, CFG_ADD_DUPLICATE, sizeof i, &i, nullptr);
        uint32_t size = 8192;
        CfgAddEntry(cfg, CFG_TAG_OSENV, 10, 0, sizeof size, &size, nullptr);
        script = {1, 0, false};
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(bootStack, KORVO_STACK_BYTES(c.want));
    }
}

TEST_F(NetCtrlTest, NoInterfaceEndsTheRunWithoutABootTaskUnlessTheStartErrorHookTakesIt)
{
    DREBDeviceTable[0].init = nullptr;
    TraceCapture trace;
    EXPECT_EQ(run(), -2);
    EXPECT_TRUE(printed(trace, "Shutting down the stack, because DREBInit could not initialize any devices"));
    EXPECT_TRUE(printed(trace, "NC_NetStart: WARNING: Boot thread has not completed!"));
    EXPECT_EQ(log, "");   // nothing applied, no NetStart, no NetStop

    OSSA_netStartError = start_error_hook;
    startErrors = 0;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(startErrors, -2);
    EXPECT_EQ(log, "+8.1 NetStart ip(16777226,1,1) -8.1 NetStop ");
}

// Stops the run before the boot task gets the processor.
void early_stopper(uintptr_t, uintptr_t) { NC_NetStop(3); }
void start_early_stopper(uint32_t msg)
{
    if (msg == MSG_EXEC_SYSTEM_INIT) TaskCreate(early_stopper, "stopper", 6, 8192, 0, 0, 0);
}

TEST_F(NetCtrlTest, BootTaskOfAHaltedRunAppliesNothing)
{
    tasks[1].pHandler = start_early_stopper;
    TraceCapture trace;
    EXPECT_EQ(run(), 3);
    tasks[1].pHandler = nullptr;
    EXPECT_EQ(log, "stop ");
    EXPECT_TRUE(printed(trace, "NC_NetStart: WARNING: Boot thread has not completed!"));
}

TEST_F(NetCtrlTest, OpenRefusesBadPrioritiesAndModesAndStartNeedsAnOpenSystem)
{
    NC_SystemClose();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(log, "");
    const struct {
        int priority, mode, result;
        bool semaphore;
    } cases[] = {
        {NC_PRIORITY_HIGH(), NC_OPMODE_POLLING, -2, false},
        {NC_PRIORITY_LOW(), NC_OPMODE_POLLING, 0, false},
        {5, NC_OPMODE_INTERRUPT, -1, false},
        {NC_PRIORITY_LOW(), 3, -2, false},
        {NC_PRIORITY_LOW(), NC_OPMODE_INTERRUPT, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.priority << " " << c.mode);
        EXPECT_EQ(NC_SystemOpen(c.priority, c.mode), c.result);
        if (c.result == 0) EXPECT_EQ(stkEvent.hSemEvent != nullptr, c.semaphore);
        NC_SystemClose();
    }
    ASSERT_EQ(NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT), 0);
}

// IPv6 switched on during a run, on the device and on a VLAN over it: the shutdown switches it
// off everywhere, so nothing of it names a device once the devices are gone, and the next run
// switches it on again.
int ipv6Up[2];
void ipv6_on_device_and_vlan(uintptr_t, uintptr_t)
{
    uint8_t map[VLAN_PRIORITIES] = {};
    dev.ioctl = [](NETIF_DEVICE*, uint32_t, void*, uint32_t) { return 0; };   // takes the VLAN's groups
    const int vlan = VLANAddDevice(dev.index, 7, 0, map);
    llEnter();
    if (vlan > 0) DREBFindByIndex(static_cast<uint32_t>(vlan))->mac_address[5] ^= 0x40;   // its own link-local
    ipv6Up[0] = IPv6InterfaceInit(static_cast<int>(dev.index), nullptr);
    ipv6Up[1] = vlan > 0 ? IPv6InterfaceInit(vlan, nullptr) : vlan;
    llExit();
}
// The console's way: from a task of its own, as the timer runs under the kernel lock.
void start_ipv6_task() { TaskCreate(ipv6_on_device_and_vlan, "ipv6on", 6, 8192, 0, 0, 0); }

TEST_F(NetCtrlTest, ARestartSwitchesIpv6OffOnEveryInterfaceAndOnAgainInTheNextRun)
{
    onFirstFiring = start_ipv6_task;
    for (int runNo = 0; runNo < 2; ++runNo) {
        SCOPED_TRACE(runNo);
        ipv6Up[0] = ipv6Up[1] = 1;
        script = {2, 1, false};
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(ipv6Up[0], 0);
        EXPECT_EQ(ipv6Up[1], 0);
        EXPECT_EQ(MLDNodeListHead(), nullptr);   // no group of any interface left behind
        EXPECT_EQ(dev.ptr_ipv6device, nullptr);
    }
}

// A socket an application keeps across the restart, bound to the group it joins (as a multicast
// receiver binds), so no address removal closes it; under the kernel lock.
SOCK6* heldSocket;
void hold_group_socket(const ipv6_mreq& m)
{
    sockaddr_in6 at = {};
    at.sin6_family = AF_INET6;
    at.sin6_port = 5353;
    at.sin6_addr.s6_addr = m.ipv6mr_multiaddr;
    void* h = nullptr;
    if (Sock6New(AF_INET6, SOCK_DGRAM, 0, 0, 0, &h) != 0) return;
    heldSocket = static_cast<SOCK6*>(h);
    Sock6Bind(heldSocket, reinterpret_cast<sockaddr*>(&at));
    joinGroup(heldSocket, &m);
}

// Such a socket on a group of the VLAN: its membership must not outlive the VLAN.
void vlan_group_socket(uintptr_t, uintptr_t)
{
    uint8_t map[VLAN_PRIORITIES] = {};
    dev.ioctl = [](NETIF_DEVICE*, uint32_t, void*, uint32_t) { return 0; };
    const int vlan = VLANAddDevice(dev.index, 7, 0, map);
    IP6N group{};
    IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>("ff02::fb"), &group);
    llEnter();
    if (vlan > 0) hold_group_socket({group, static_cast<uint32_t>(vlan)});
    llExit();
}

TEST_F(NetCtrlTest, ARestartLeavesNoGroupMembershipNamingAVlan)
{
    onFirstFiring = [] { TaskCreate(vlan_group_socket, "member", 6, 8192, 0, 0, 0); };
    heldSocket = nullptr;
    script = {2, 1, false};
    EXPECT_EQ(run(), 1);
    ASSERT_NE(heldSocket, nullptr);
    EXPECT_EQ(MLDNodeListHead(), nullptr);
    llEnter();
    Sock6Close(&heldSocket->fd);   // the application's close, after the VLAN is gone
    llExit();
}

// Such a socket on eth0's all-nodes group: the driver's filter starts empty at each start, so
// the group's membership must end with the run and the next run's IPv6 start must ask the
// driver again.
int allNodesAdds;
int count_all_nodes(NETIF_DEVICE*, uint32_t cmd, void* mac, uint32_t size)
{
    static constexpr uint8_t allNodes[6] = {0x33, 0x33, 0, 0, 0, 1};
    if (cmd == DREB_ADD_MULTICAST_ADDRESS && size == sizeof allNodes && !std::memcmp(mac, allNodes, size))
        ++allNodesAdds;
    return 0;
}
void ipv6_on_with_receiver(uintptr_t, uintptr_t)
{
    dev.ioctl = count_all_nodes;
    llEnter();
    ipv6Up[0] = IPv6InterfaceInit(static_cast<int>(dev.index), nullptr);
    if (!heldSocket) hold_group_socket({IPV6_ALL_NODES_ADDRESS, dev.index});   // in the first run
    llExit();
}

TEST_F(NetCtrlTest, ARestartEndsAGroupReceiversMembershipSoTheNextRunProgramsTheGroupAgain)
{
    onFirstFiring = [] { TaskCreate(ipv6_on_with_receiver, "receiver", 6, 8192, 0, 0, 0); };
    heldSocket = nullptr;
    for (int runNo = 0; runNo < 2; ++runNo) {
        SCOPED_TRACE(runNo);
        allNodesAdds = 0;
        ipv6Up[0] = 1;
        script = {2, 1, false};
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(ipv6Up[0], 0);
        EXPECT_EQ(allNodesAdds, 1);
        EXPECT_EQ(MLDNodeListHead(), nullptr);
    }
    ASSERT_NE(heldSocket, nullptr);
    llEnter();
    Sock6Close(&heldSocket->fd);
    llExit();
}

TEST_F(NetCtrlTest, AddressChangesOutsideARunReachNoHook)
{
    NC_IPUpdate(1, 1, 1);
    EXPECT_EQ(log, "");
}

}  // namespace
