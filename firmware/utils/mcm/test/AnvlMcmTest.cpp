// The switch manager on a booted kernel with the real 9-port switch driver on the virtual SoC's
// models: the handle count opening and closing the switch, the tick, core attach and detach
// with their refusals, the attach table across a close, clients waiting at once, and the
// initialisation's checks.
//
// The driver's command entry and its periodic tick are wrapped at link time: each call is noted
// (what, from which task, whether the switch was open) and passed on unchanged, so the tests
// see the commands the manager issues and when it ticks.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/knl/Clock.h"
#include "korvo/testing/KernelTest.h"
#include "korvo/testing/TaskControl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/mcm/AnvlMcm.h"
#include "vsoc/probe/Switch.h"

namespace {

// ---- What the driver saw ----------------------------------------------------------------------

struct Event {
    bool tick;                // a periodic tick, else a command
    uint32_t cmd;
    uint32_t coreId;
    uint32_t arg;             // the command's first input byte (port, PHY address), or 0
    bool switchOpen;          // the driver's instance was open when it was called
    bool hostPortEnabled;     // as last commanded when it was called
    uint32_t tickCount;       // kernel ticks
    int32_t status;           // a command's result
};

std::vector<Event> events;
bool hostPortEnabled = false;

Event event(bool tick, uint32_t cmd, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    uint32_t arg = 0;
    if (prms != nullptr && prms->inArgs != nullptr && prms->inArgsSize != 0)
        arg = *static_cast<const uint8_t*>(prms->inArgs);
    return {tick, cmd, coreId, arg, Anvl_getHandle(ANVL_9G) != nullptr, hostPortEnabled,
            zel_korvo_knl_Clock_Module__state__V.ticks, ANVL_SOK};
}

}  // namespace

extern "C" {
int32_t __real__Z10Anvl_ioctlP8Anvl_ObjjjPK14Anvl_IoctlPrms(Anvl_Handle, uint32_t, uint32_t, const Anvl_IoctlPrms*);
void __real__Z17Anvl_periodicTickP8Anvl_Obj(Anvl_Handle);

int32_t __wrap__Z10Anvl_ioctlP8Anvl_ObjjjPK14Anvl_IoctlPrms(Anvl_Handle h, uint32_t coreId, uint32_t cmd,
                                                             const Anvl_IoctlPrms* prms)
{
    const size_t at = events.size();
    events.push_back(event(false, cmd, coreId, prms));
    const int32_t status = __real__Z10Anvl_ioctlP8Anvl_ObjjjPK14Anvl_IoctlPrms(h, coreId, cmd, prms);
    events[at].status = status;
    if (status == ANVL_SOK && (cmd == ANVL_HOSTPORT_IOCTL_ENABLE || cmd == ANVL_HOSTPORT_IOCTL_DISABLE))
        hostPortEnabled = cmd == ANVL_HOSTPORT_IOCTL_ENABLE;
    return status;
}

void __wrap__Z17Anvl_periodicTickP8Anvl_Obj(Anvl_Handle h)
{
    events.push_back(event(true, 0, 0, nullptr));
    __real__Z17Anvl_periodicTickP8Anvl_Obj(h);
}
}

namespace {

constexpr uint32_t kSelfCore = 3;
constexpr uint32_t kTickPeriod = 100;
const std::vector<uint32_t> kPortOrder = {0, 2, 3, 7, 1, 4, 5, 6};

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// The ports the manager asked the link callback for, in order, what to do at the first, and a
// port whose arguments the driver refuses (no PHY with automatic speed), if any.
std::vector<uint32_t> linkCalls;
void (*atFirstLinkCall)() = nullptr;
int refusedLinkPort = -1;

void linkArgs(Anvl_OpenPortLinkInArgs* a, Anvl_MacPort port)
{
    if (linkCalls.empty() && atFirstLinkCall != nullptr)
        atFirstLinkCall();
    linkCalls.push_back(port);
    a->portNum = port;
    Anvl_initMacPortParams(&a->macConfig);
    Anvl_initPhyParams(&a->phyConfig);
    a->phyConfig.phyAddr = Board_anvl9gPorts[port].phyAddr;
    if (Board_anvl9gPorts[port].mode == BOARD_ETH_RGMII) {
        a->interface = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};
    } else {
        const uint8_t lane = Board_anvl9gPorts[port].mode == BOARD_ETH_QSGMII ? ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN
                                                                              : ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB;
        a->interface = {ANVL_MAC_LAYER_GMII, lane, ANVL_MAC_VARIANT_NONE};
        a->macConfig.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
    }
    a->linkConfig = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
    if (static_cast<int>(port) == refusedLinkPort)
        a->phyConfig.phyAddr = ANVL_PHY_INVALID_PHYADDR;
}

// The open configuration: the driver's defaults, this core and three clients in the partition,
// four MAC addresses, every public command to cores 0, 1, 3, 4 and 5.
Anvl_Config switchConfig()
{
    static Anvl_Config cfg;
    memset(&cfg, 0, sizeof cfg);
    Anvl_initParams(&cfg);
    AnvlRm_ResourceConfig& rm = cfg.resourceConfig;
    rm.selfCoreId = kSelfCore;
    rm.resourcePartitionInfo = {4, {{0, 1, 1, 1}, {kSelfCore, 4, 5, 1}, {4, 1, 2, 1}, {1, 2, 2, 1}}};
    rm.ioctlPermissionInfo.defaultPermittedCoreMask = 0x3b;
    rm.macList.numMacAddress = 4;
    for (uint8_t i = 0; i < 4; ++i) {
        const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(0x20 + i)};
        memcpy(rm.macList.macAddress[i], mac, sizeof mac);
    }
    cfg.dmaConfig.hFennDrv = AnvlAppUtils_fennOpen(ANVL_9G, nullptr);
    return cfg;
}

AnvlMcm_InitConfig initConfig(const Anvl_Config* cfg)
{
    AnvlMcm_InitConfig init;
    memset(&init, 0, sizeof init);
    init.anvlType = ANVL_9G;
    init.pAnvlCfg = cfg;
    init.setPortLinkCfg = linkArgs;
    for (size_t i = 0; i < kPortOrder.size(); ++i)
        init.macPortList[i] = static_cast<Anvl_MacPort>(kPortOrder[i]);
    init.numMacPorts = static_cast<uint8_t>(kPortOrder.size());
    init.periodicTaskPeriod = kTickPeriod;
    return init;
}

// The switch core's own word on whether its host port is enabled.
bool hostPortOn()
{
    return OKU_fieldGet(vsoc::probe::switchCore9g().word(OKU_ANVL_CONTROL_REG), OKU_ANVL_CONTROL_P0_ENABLE) != 0;
}

std::vector<uint32_t> commands(const std::vector<Event>& from)
{
    std::vector<uint32_t> cmds;
    for (const Event& e : from)
        if (!e.tick)
            cmds.push_back(e.cmd);
    return cmds;
}

size_t count(uint32_t cmd)
{
    size_t n = 0;
    for (const Event& e : events)
        n += !e.tick && e.cmd == cmd ? 1 : 0;
    return n;
}

std::vector<const Event*> ticks()
{
    std::vector<const Event*> found;
    for (const Event& e : events)
        if (e.tick)
            found.push_back(&e);
    return found;
}

int32_t driverCommand(uint32_t coreId, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(Anvl_getHandle(ANVL_9G), coreId, cmd, &prms);
}

// Whether the driver takes the key for a resource of its core: a MAC address taken and given back.
bool keyWorks(uint32_t coreId, uint32_t key)
{
    AnvlRm_AllocMacAddrOutArgs mac;
    if (driverCommand(coreId, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, &key, sizeof key, &mac, sizeof mac) != ANVL_SOK)
        return false;
    AnvlRm_FreeMacAddrInArgs back;
    memset(&back, 0, sizeof back);
    back.coreKey = key;
    memcpy(back.macAddr, mac.macAddr, sizeof back.macAddr);
    return driverCommand(coreId, ANVL_RM_IOCTL_FREE_MAC_ADDR, &back, sizeof back, nullptr, 0) == ANVL_SOK;
}

// ---- Initialisation ---------------------------------------------------------------------------------

void refusedConfigurationsCreateNothing()
{
    static Anvl_Config cfg = switchConfig();
    Anvl_Config noDma = cfg;
    noDma.dmaConfig.hFennDrv = nullptr;
    struct Case {
        const char* what;
        Anvl_Type type;
        const Anvl_Config* anvlCfg;
        AnvlMcm_setPortLinkCfg cb;
        std::vector<uint8_t> ports;
    };
    const Case cases[] = {
        {"no driver configuration", ANVL_9G, nullptr, linkArgs, {0}},
        {"no packet-DMA driver", ANVL_9G, &noDma, linkArgs, {0}},
        {"no link callback", ANVL_9G, &cfg, nullptr, {0}},
        {"9-port with nine ports", ANVL_9G, &cfg, linkArgs, {0, 1, 2, 3, 4, 5, 6, 7, 0}},
        {"2-port with port 1", ANVL_2G, &cfg, linkArgs, {1}},
        {"2-port with two ports", ANVL_2G, &cfg, linkArgs, {0, 1}},
        {"2-port with no port", ANVL_2G, &cfg, linkArgs, {}},
    };
    EXPECT_EQ(AnvlMcm_init(nullptr), ANVL_EINVALIDPARAMS);
    for (const Case& c : cases) {
        AnvlMcm_InitConfig init;
        memset(&init, 0, sizeof init);
        init.anvlType = c.type;
        init.pAnvlCfg = c.anvlCfg;
        init.setPortLinkCfg = c.cb;
        ASSERT_LE(c.ports.size(), ANVL_MCM_MAX_MAC_PORTS + 1);
        for (size_t i = 0; i < c.ports.size() && i < ANVL_MCM_MAX_MAC_PORTS; ++i)
            init.macPortList[i] = c.ports[i];
        init.numMacPorts = static_cast<uint8_t>(c.ports.size());
        init.periodicTaskPeriod = kTickPeriod;
        EXPECT_EQ(AnvlMcm_init(&init), ANVL_EINVALIDPARAMS) << c.what;
    }
    for (Anvl_Type type : {ANVL_2G, ANVL_9G}) {
        const AnvlMcm_Handle h = AnvlMcm_getObj(type);
        EXPECT_FALSE(h->isInitDone) << type;
        EXPECT_EQ(h->hMboxCmd, nullptr) << type;
        EXPECT_EQ(h->task, nullptr) << type;
    }

    // The 2-port switch's one port.
    AnvlMcm_InitConfig twoPort;
    memset(&twoPort, 0, sizeof twoPort);
    twoPort.anvlType = ANVL_2G;
    twoPort.pAnvlCfg = &cfg;
    twoPort.setPortLinkCfg = linkArgs;
    twoPort.numMacPorts = 1;
    twoPort.periodicTaskPeriod = kTickPeriod;
    EXPECT_EQ(AnvlMcm_init(&twoPort), ANVL_SOK);
    EXPECT_TRUE(AnvlMcm_getObj(ANVL_2G)->isInitDone);
}

// Death-test suites run before every other suite, shuffled or not, so this one finds both
// instances as the firmware starts, before the manager's suite initialises the 9-port one. It runs
// in a child, which keeps the instance it initialises to itself.
TEST(AnvlMcmInitDeathTest, AConfigurationThatDoesNotFitTheSwitchIsRefusedAndCreatesNothing)
{
    EXPECT_EXIT(korvo_testing::run_then_exit(refusedConfigurationsCreateNothing), testing::ExitedWithCode(0), "");
}

// Runs a client call in a task of its own below the server and waits for it a bounded time from
// above both, so a manager that stops answering fails the test instead of hanging it. When the
// call does not come back, the runner stays above for good.
struct BoundedCall {
    std::function<void()> call;
    zel_korvo_knl_Semaphore_Handle done;
};

void runBoundedCall(qel_UArg arg0, qel_UArg)
{
    auto* c = reinterpret_cast<BoundedCall*>(arg0);
    c->call();
    zel_korvo_knl_Semaphore_post__E(c->done);
}

zel_korvo_knl_Semaphore_Handle semaphore()
{
    zel_korvo_knl_Semaphore_Params p;
    zel_korvo_knl_Semaphore_Params__init__S(&p);
    return zel_korvo_knl_Semaphore_create(0, &p, nullptr);
}

constexpr uint32_t kAnswerTicks = 5000;
constexpr qel_Int kAboveClients = 5;

bool answeredInTime(std::function<void()> call)
{
    static BoundedCall c;   // outlives a call that never returns
    c.call = std::move(call);
    c.done = semaphore();
    const qel_Int runner = zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), kAboveClients);
    korvo_testing::start_task(1, runBoundedCall, reinterpret_cast<qel_UArg>(&c));
    if (!zel_korvo_knl_Semaphore_pend__E(c.done, kAnswerTicks))
        return false;
    zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), runner);
    zel_korvo_knl_Semaphore_delete(&c.done);
    return true;
}

class AnvlMcmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static Anvl_Config cfg = switchConfig();
        ASSERT_NE(cfg.dmaConfig.hFennDrv, nullptr);
        const AnvlMcm_InitConfig init = initConfig(&cfg);
        ASSERT_EQ(AnvlMcm_init(&init), ANVL_SOK);
    }
    void SetUp() override
    {
        AnvlMcm_getCmdIf(ANVL_9G, &cmdIf);
        events.clear();
        linkCalls.clear();
        atFirstLinkCall = nullptr;
        refusedLinkPort = -1;
    }
    // Every test leaves the switch closed.
    void TearDown() override
    {
        EXPECT_EQ(mcm()->refCnt, 0);
        EXPECT_EQ(Anvl_getHandle(ANVL_9G), nullptr);
    }
    static AnvlMcm_Handle mcm() { return AnvlMcm_getObj(ANVL_9G); }

    AnvlMcm_HandleInfo acquire()
    {
        AnvlMcm_HandleInfo info;
        memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(AnvlMcm_acquireHandleInfo(&cmdIf, &info), ANVL_SOK);
        return info;
    }
    Anvl_AttachCoreOutArgs attach(uint32_t coreId)
    {
        Anvl_AttachCoreOutArgs info;
        memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(AnvlMcm_coreAttach(&cmdIf, coreId, &info), ANVL_SOK);
        return info;
    }
    std::vector<uint32_t> attachedCores() const
    {
        std::vector<uint32_t> ids;
        const AnvlMcm_CoreAttachTable& t = mcm()->coreAttachTable;
        for (uint32_t i = 0; i < t.numCoresAttached; ++i)
            ids.push_back(t.entry[i].coreId);
        return ids;
    }

    AnvlMcm_CmdIf cmdIf;
};

// ---- Handles, the open and the close ------------------------------------------------------------

TEST_F(AnvlMcmTest, TheFirstHandleOpensTheSwitchAndASecondOnlyCounts)
{
    const AnvlMcm_HandleInfo first = acquire();
    ASSERT_NE(first.hAnvl, nullptr);
    EXPECT_EQ(first.hAnvl, Anvl_getHandle(ANVL_9G));
    EXPECT_EQ(first.hFennDrv, AnvlAppUtils_fennOpen(ANVL_9G, nullptr));
    EXPECT_EQ(linkCalls, kPortOrder);

    // The ports' links in the list's order, the host port forwarding and enabled, then the MDIO
    // bus from address 0 to 30.
    std::vector<uint32_t> expected(kPortOrder.size(), ANVL_IOCTL_OPEN_PORT_LINK);
    expected.push_back(ANVL_TARN_IOCTL_SET_PORT_STATE);
    expected.push_back(ANVL_HOSTPORT_IOCTL_ENABLE);
    expected.insert(expected.end(), ANVL_MCM_NUM_PHY_ADDRS, ANVL_MDIO_IOCTL_GET_ALIVE_STATUS);
    ASSERT_EQ(commands(events), expected);
    for (size_t i = 0; i < kPortOrder.size(); ++i)
        EXPECT_EQ(events[i].arg, kPortOrder[i]) << i;
    EXPECT_EQ(events[kPortOrder.size()].arg, 0u);   // the host port
    for (uint32_t a = 0; a < ANVL_MCM_NUM_PHY_ADDRS; ++a)
        EXPECT_EQ(events[kPortOrder.size() + 2 + a].arg, a);
    for (const Event& e : events)
        EXPECT_EQ(e.coreId, kSelfCore);
    EXPECT_TRUE(hostPortOn());

    events.clear();
    const AnvlMcm_HandleInfo second = acquire();
    EXPECT_EQ(second.hAnvl, first.hAnvl);
    EXPECT_EQ(second.hFennDrv, first.hFennDrv);
    EXPECT_EQ(mcm()->refCnt, 2);
    EXPECT_TRUE(commands(events).empty());

    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

TEST_F(AnvlMcmTest, TheSwitchTicksEveryPeriodWhileOpen)
{
    acquire();
    const uint32_t opened = zel_korvo_knl_Clock_Module__state__V.ticks;
    zel_korvo_knl_Task_sleep__E(5 * kTickPeriod + kTickPeriod / 2);
    const std::vector<const Event*> seen = ticks();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0]->tickCount, opened + kTickPeriod);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i]->tickCount - seen[i - 1]->tickCount, kTickPeriod);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

TEST_F(AnvlMcmTest, TheLastReleaseClosesWithOneFinalTickAfterTheHostPortIsDisabled)
{
    acquire();
    acquire();
    events.clear();
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    EXPECT_TRUE(events.empty());
    EXPECT_NE(Anvl_getHandle(ANVL_9G), nullptr);

    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    EXPECT_EQ(Anvl_getHandle(ANVL_9G), nullptr);
    EXPECT_FALSE(hostPortOn());
    std::vector<uint32_t> expected = {ANVL_HOSTPORT_IOCTL_DISABLE};
    expected.insert(expected.end(), kPortOrder.size(), ANVL_IOCTL_CLOSE_PORT_LINK);
    EXPECT_EQ(commands(events), expected);
    for (size_t i = 0; i < kPortOrder.size(); ++i)
        EXPECT_EQ(events[1 + i].arg, kPortOrder[i]) << i;
    // One tick, the last event: after the host port went off, before the driver closed.
    const std::vector<const Event*> seen = ticks();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &events.back());
    EXPECT_TRUE(seen[0]->switchOpen);
    EXPECT_FALSE(seen[0]->hostPortEnabled);

    events.clear();
    zel_korvo_knl_Task_sleep__E(3 * kTickPeriod);
    EXPECT_TRUE(events.empty());   // the tick task has ended
}

// The refused port is printed; the other ports, the host port and the tick open all the same, and
// the close goes through every step.
TEST_F(AnvlMcmTest, AMacPortWhoseLinkDoesNotOpenLeavesTheRestOfTheSwitchToOpenAndClose)
{
    refusedLinkPort = 3;
    const AnvlMcm_HandleInfo handles = acquire();
    ASSERT_NE(handles.hAnvl, nullptr);
    ASSERT_EQ(commands(events).size(), kPortOrder.size() + 2 + ANVL_MCM_NUM_PHY_ADDRS);
    for (size_t i = 0; i < kPortOrder.size(); ++i)
        EXPECT_EQ(events[i].status == ANVL_SOK, events[i].arg != 3u) << "port " << events[i].arg;
    EXPECT_EQ(events[kPortOrder.size()].status, ANVL_SOK);       // the host port forwarding
    EXPECT_EQ(events[kPortOrder.size() + 1].status, ANVL_SOK);   // and enabled
    EXPECT_TRUE(hostPortOn());
    zel_korvo_knl_Task_sleep__E(kTickPeriod + 1);
    EXPECT_EQ(ticks().size(), 1u);

    events.clear();
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    std::vector<uint32_t> expected = {ANVL_HOSTPORT_IOCTL_DISABLE};
    expected.insert(expected.end(), kPortOrder.size(), ANVL_IOCTL_CLOSE_PORT_LINK);
    EXPECT_EQ(commands(events), expected);
    EXPECT_EQ(Anvl_getHandle(ANVL_9G), nullptr);
}

TEST_F(AnvlMcmTest, AReleaseWithoutAHandleIsRefusedAndTheManagerKeepsServing)
{
    int32_t status = 1;
    ASSERT_TRUE(answeredInTime([&] { status = AnvlMcm_releaseHandleInfo(&cmdIf); }));
    EXPECT_EQ(status, ANVL_EFAIL);
    EXPECT_NE(acquire().hAnvl, nullptr);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

// The count's type holds 255 users; one more is refused, never counted round to none.
TEST_F(AnvlMcmTest, AHandleRequestBeyondTheCountsReachIsRefusedAndTheSwitchStaysOpen)
{
    const AnvlMcm_HandleInfo first = acquire();
    for (int user = 1; user < UINT8_MAX; ++user)
        acquire();
    ASSERT_EQ(mcm()->refCnt, UINT8_MAX);
    AnvlMcm_HandleInfo refused;
    memset(&refused, 0xA5, sizeof refused);
    EXPECT_LT(AnvlMcm_acquireHandleInfo(&cmdIf, &refused), 0);
    EXPECT_EQ(refused.hAnvl, nullptr);
    EXPECT_EQ(mcm()->refCnt, UINT8_MAX);
    EXPECT_EQ(Anvl_getHandle(ANVL_9G), first.hAnvl);

    for (int user = 0; user < UINT8_MAX; ++user)
        ASSERT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK) << user;
}

TEST_F(AnvlMcmTest, AnUnknownRequestIsAnsweredWithARefusal)
{
    AnvlMcm_mailboxObj msg;
    memset(&msg, 0, sizeof msg);
    msg.cmd = static_cast<AnvlMCM_Command>(17);
    bool answered = false;
    ASSERT_TRUE(answeredInTime([&] {
        (void)zel_korvo_knl_Mailbox_post__E(cmdIf.hMboxCmd, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
        answered = zel_korvo_knl_Mailbox_pend__E(cmdIf.hMboxResponse, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    }));
    ASSERT_TRUE(answered);
    EXPECT_EQ(msg.cmd, 22u);
    EXPECT_EQ(msg.msgBody.status, ANVL_EINVALIDPARAMS);
    EXPECT_NE(acquire().hAnvl, nullptr);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

// ---- Core attach and detach ---------------------------------------------------------------------

TEST_F(AnvlMcmTest, AttachingACoreTwiceGivesTheSameKeyWithOneDriverAttach)
{
    acquire();
    const Anvl_AttachCoreOutArgs first = attach(4);
    const Anvl_AttachCoreOutArgs second = attach(4);
    EXPECT_EQ(memcmp(&first, &second, sizeof first), 0);
    EXPECT_NE(first.rxMtu, 0u);
    EXPECT_EQ(count(ANVL_IOCTL_ATTACH_CORE), 1u);
    EXPECT_TRUE(keyWorks(4, first.coreKey));
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 4, first.coreKey), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 4, first.coreKey), ANVL_SOK);
    EXPECT_EQ(count(ANVL_IOCTL_DETACH_CORE), 1u);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

TEST_F(AnvlMcmTest, DetachingTheMiddleEntryMovesTheLastIntoItsSlot)
{
    acquire();
    const Anvl_AttachCoreOutArgs c0 = attach(0), c4 = attach(4), c1 = attach(1);
    ASSERT_EQ(attachedCores(), (std::vector<uint32_t>{0, 4, 1}));
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 4, c4.coreKey), ANVL_SOK);
    EXPECT_EQ(attachedCores(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(mcm()->coreAttachTable.entry[1].coreInfo.coreKey, c1.coreKey);
    EXPECT_EQ(mcm()->coreAttachTable.entry[2].coreId, ANVL_MCM_FREE_CORE_ID);
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 0, c0.coreKey), ANVL_SOK);
    EXPECT_EQ(attachedCores(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 1, c1.coreKey), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

TEST_F(AnvlMcmTest, ADetachWithAWrongKeyIsRefusedAndTheManagerKeepsServing)
{
    acquire();
    const Anvl_AttachCoreOutArgs c0 = attach(0);
    events.clear();
    int32_t wrongKey = 1, neverAttached = 1;
    ASSERT_TRUE(answeredInTime([&] { wrongKey = AnvlMcm_coreDetach(&cmdIf, 0, c0.coreKey + 1); }));
    ASSERT_TRUE(answeredInTime([&] { neverAttached = AnvlMcm_coreDetach(&cmdIf, 5, c0.coreKey); }));
    EXPECT_EQ(wrongKey, ANVL_EBADARGS);
    EXPECT_EQ(neverAttached, ANVL_EBADARGS);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(attachedCores(), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(keyWorks(0, c0.coreKey));

    const Anvl_AttachCoreOutArgs c4 = attach(4);
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 4, c4.coreKey), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 0, c0.coreKey), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

TEST_F(AnvlMcmTest, TheFirmwareCoreStaysAttachedUntilItsLastUserDetaches)
{
    acquire();
    const Anvl_AttachCoreOutArgs glue = attach(kSelfCore);
    const Anvl_AttachCoreOutArgs stats = attach(kSelfCore);
    ASSERT_EQ(glue.coreKey, stats.coreKey);
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, kSelfCore, glue.coreKey), ANVL_SOK);
    EXPECT_EQ(count(ANVL_IOCTL_DETACH_CORE), 0u);
    EXPECT_TRUE(keyWorks(kSelfCore, stats.coreKey));
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, kSelfCore, stats.coreKey), ANVL_SOK);
    EXPECT_EQ(count(ANVL_IOCTL_DETACH_CORE), 1u);
    EXPECT_FALSE(keyWorks(kSelfCore, stats.coreKey));
    EXPECT_TRUE(attachedCores().empty());
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

TEST_F(AnvlMcmTest, ARefusedAttachCarriesItsStatusAndNoKey)
{
    Anvl_AttachCoreOutArgs info;
    memset(&info, 0xA5, sizeof info);
    int32_t closed = 1;
    ASSERT_TRUE(answeredInTime([&] { closed = AnvlMcm_coreAttach(&cmdIf, 0, &info); }));
    EXPECT_EQ(closed, ANVL_EFAIL);   // the switch is closed
    EXPECT_EQ(info.coreKey, 0u);

    acquire();
    memset(&info, 0xA5, sizeof info);
    EXPECT_LT(AnvlMcm_coreAttach(&cmdIf, 2, &info), 0);   // no share in the partition
    const Anvl_AttachCoreOutArgs none = {};
    EXPECT_EQ(memcmp(&info, &none, sizeof info), 0);
    EXPECT_TRUE(attachedCores().empty());
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 2, 0), ANVL_EBADARGS);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    ASSERT_TRUE(answeredInTime([&] { closed = AnvlMcm_coreDetach(&cmdIf, 0, 0); }));
    EXPECT_EQ(closed, ANVL_EFAIL);   // closed again
}

TEST_F(AnvlMcmTest, ClosingTheSwitchForgetsItsAttachments)
{
    acquire();
    attach(0);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    EXPECT_TRUE(attachedCores().empty());

    acquire();
    events.clear();
    const Anvl_AttachCoreOutArgs after = attach(0);
    EXPECT_EQ(count(ANVL_IOCTL_ATTACH_CORE), 1u);   // the reopened driver knows no key yet
    EXPECT_TRUE(keyWorks(0, after.coreKey));
    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 0, after.coreKey), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
}

// ---- Clients waiting at once ----------------------------------------------------------------------

// Client A (below the server) asks for the first handle; while the server opens the switch,
// client B (above it) asks to attach a core, so both wait for a reply at once.
struct TwoClients {
    AnvlMcm_CmdIf cmdIf;
    zel_korvo_knl_Semaphore_Handle wakeB, doneA, doneB;
    int32_t statusA = 1, statusB = 1;
    AnvlMcm_HandleInfo handles{};
    Anvl_AttachCoreOutArgs attached{};
};
TwoClients* clients;

void clientA(qel_UArg, qel_UArg)
{
    clients->statusA = AnvlMcm_acquireHandleInfo(&clients->cmdIf, &clients->handles);
    zel_korvo_knl_Semaphore_post__E(clients->doneA);
}
void clientB(qel_UArg, qel_UArg)
{
    (void)zel_korvo_knl_Semaphore_pend__E(clients->wakeB, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    clients->statusB = AnvlMcm_coreAttach(&clients->cmdIf, 4, &clients->attached);
    zel_korvo_knl_Semaphore_post__E(clients->doneB);
}

TEST_F(AnvlMcmTest, TwoClientsWaitingAtOnceEachTakeTheirOwnReply)
{
    TwoClients both;
    both.cmdIf = cmdIf;
    both.wakeB = semaphore();
    both.doneA = semaphore();
    both.doneB = semaphore();
    clients = &both;
    atFirstLinkCall = [] { zel_korvo_knl_Semaphore_post__E(clients->wakeB); };
    korvo_testing::start_task(3, clientB);
    korvo_testing::start_task(1, clientA);
    // Above both clients while it waits, and for good when one does not finish: a client held
    // in a failed assertion would otherwise keep the test from ending.
    const qel_Int runner = zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), kAboveClients);
    const bool aDone = zel_korvo_knl_Semaphore_pend__E(both.doneA, kAnswerTicks);
    const bool bDone = zel_korvo_knl_Semaphore_pend__E(both.doneB, kAnswerTicks);
    ASSERT_TRUE(aDone && bDone) << "a client did not get its reply";
    zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), runner);
    EXPECT_EQ(both.statusA, ANVL_SOK);
    EXPECT_EQ(both.handles.hAnvl, Anvl_getHandle(ANVL_9G));
    EXPECT_EQ(both.statusB, ANVL_SOK);
    EXPECT_EQ(attachedCores(), (std::vector<uint32_t>{4}));
    EXPECT_TRUE(keyWorks(4, both.attached.coreKey));

    EXPECT_EQ(AnvlMcm_coreDetach(&cmdIf, 4, both.attached.coreKey), ANVL_SOK);
    EXPECT_EQ(AnvlMcm_releaseHandleInfo(&cmdIf), ANVL_SOK);
    zel_korvo_knl_Semaphore_delete(&both.wakeB);
    zel_korvo_knl_Semaphore_delete(&both.doneA);
    zel_korvo_knl_Semaphore_delete(&both.doneB);
}

// Clients above, at and below the server, two on some core ids, each taking a handle and its
// core's attachment and giving both back again and again while the others do the same.
struct Storm {
    AnvlMcm_CmdIf cmdIf;
    zel_korvo_knl_Semaphore_Handle done;
    int failures = 0;
};
Storm* storm;
constexpr uint32_t kStormCores[] = {0, kSelfCore, 4, 1, kSelfCore, 0};
constexpr qel_Int kStormPriorities[] = {1, 2, 3, 4, 3, 1};
constexpr int kStormRounds = 20;

void stormClient(qel_UArg index, qel_UArg)
{
    const uint32_t coreId = kStormCores[index];
    for (int round = 0; round < kStormRounds; ++round) {
        AnvlMcm_HandleInfo handles{};
        Anvl_AttachCoreOutArgs attached{};
        storm->failures += AnvlMcm_acquireHandleInfo(&storm->cmdIf, &handles) != ANVL_SOK || handles.hAnvl == nullptr;
        storm->failures += AnvlMcm_coreAttach(&storm->cmdIf, coreId, &attached) != ANVL_SOK;
        zel_korvo_knl_Task_sleep__E(1 + (index + round) % 3);
        storm->failures += AnvlMcm_coreDetach(&storm->cmdIf, coreId, attached.coreKey) != ANVL_SOK;
        storm->failures += AnvlMcm_releaseHandleInfo(&storm->cmdIf) != ANVL_SOK;
    }
    zel_korvo_knl_Semaphore_post__E(storm->done);
}

TEST_F(AnvlMcmTest, ClientsAttachingAndDetachingAtOnceAllGetTheirAnswersAndLeaveNothingBehind)
{
    Storm s;
    s.cmdIf = cmdIf;
    s.done = semaphore();
    storm = &s;
    const qel_Int runner = zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), kAboveClients);
    for (size_t i = 0; i < ANVL_UTILS_ARRAYSIZE(kStormCores); ++i)
        korvo_testing::start_task(kStormPriorities[i], stormClient, i);
    for (size_t i = 0; i < ANVL_UTILS_ARRAYSIZE(kStormCores); ++i)
        ASSERT_TRUE(zel_korvo_knl_Semaphore_pend__E(s.done, kAnswerTicks)) << "a client did not finish";
    zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), runner);
    EXPECT_EQ(s.failures, 0);
    EXPECT_TRUE(attachedCores().empty());
    EXPECT_EQ(count(ANVL_IOCTL_ATTACH_CORE), count(ANVL_IOCTL_DETACH_CORE));
    zel_korvo_knl_Semaphore_delete(&s.done);
}

// ---- A second initialisation ----------------------------------------------------------------------

TEST_F(AnvlMcmTest, ASecondInitialisationChangesNothing)
{
    static Anvl_Config cfg = switchConfig();
    AnvlMcm_InitConfig init = initConfig(&cfg);
    const AnvlMcm_Obj before = *mcm();
    init.periodicTaskPeriod = 7;
    init.numMacPorts = 1;
    EXPECT_EQ(AnvlMcm_init(&init), ANVL_SOK);
    EXPECT_EQ(mcm()->periodicTaskPeriod, kTickPeriod);
    EXPECT_EQ(mcm()->numMacPorts, kPortOrder.size());
    EXPECT_EQ(mcm()->hMboxCmd, before.hMboxCmd);
    EXPECT_EQ(mcm()->task, before.task);
}

// ---- Shutdown ---------------------------------------------------------------------------------------

// The server ends for good, so the test runs in a child and the other tests keep their server.
TEST_F(AnvlMcmTest, AShutdownIsAnsweredAndThenTheServerAnswersNoMore)
{
    EXPECT_EXIT(korvo_testing::run_then_exit([this] {
                    AnvlMcm_mailboxObj msg;
                    memset(&msg, 0, sizeof msg);
                    msg.cmd = MCM_SHUTDOWN;
                    ASSERT_TRUE(zel_korvo_knl_Mailbox_post__E(cmdIf.hMboxCmd, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER));
                    ASSERT_TRUE(zel_korvo_knl_Mailbox_pend__E(cmdIf.hMboxResponse, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER));
                    EXPECT_EQ(msg.cmd, MCM_RESPONSE_SHUTDOWN);
                    EXPECT_EQ(msg.msgBody.status, ANVL_SOK);

                    msg.cmd = MCM_GET_HANDLE;
                    ASSERT_TRUE(zel_korvo_knl_Mailbox_post__E(cmdIf.hMboxCmd, &msg, zel_korvo_knl_Semaphore_WAIT_FOREVER));
                    EXPECT_FALSE(zel_korvo_knl_Mailbox_pend__E(cmdIf.hMboxResponse, &msg, 10 * kTickPeriod));
                    EXPECT_EQ(Anvl_getHandle(ANVL_9G), nullptr);
                }),
                testing::ExitedWithCode(0), "");
}

}  // namespace
