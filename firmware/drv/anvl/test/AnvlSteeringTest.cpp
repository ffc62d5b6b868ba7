// Client cores on the 9-port switch: attach with the host port's frame sizes, the default flow
// held by one core at a time, destination-MAC steering to a client's flow and its removal,
// steering of another core or of an address another core owns refused, and a detach taking
// back what the core steered. Frames go through the lookup-engine model.
#include <array>
#include <cstring>
#include <string>

#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

using Frame = vsoc::LookupEngine::Frame;

constexpr uint32_t kReserved = 1;   // the driver's own flow (of the self core's share)
constexpr uint32_t kNoFrame = 0xFFFF;
constexpr uint8_t kPeer[6] = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

vsoc::LookupEngine& le9()
{
    return vsoc::probe::lookupEngine9g();
}

class AnvlSteeringTest : public AnvlInstanceTest {
protected:
    void SetUp() override
    {
        AnvlInstanceTest::SetUp();
        vsoc::probe::switchCore9g().reset();
        le9().reset();
        le9().setPeriodicAging(false);
        h->anvlRegs = reinterpret_cast<void*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_CORE_BASE));
        h->rsvdFlowId = kReserved;
        ASSERT_NO_FATAL_FAILURE(openTarnForwarding());
        AnvlHostPort_Config hostCfg;
        AnvlHostPort_initParams(&hostCfg);
        h->hostPort = AnvlHostPort_open(ANVL_9G, &hostCfg);
        ASSERT_NE(h->hostPort, nullptr);
        ASSERT_EQ(Anvl_moduleCommand(AnvlHostPort_ioctl, h->hostPort, ANVL_HOSTPORT_SET_FLOW_ID_OFFSET, &kRxStartFlow,
                                     sizeof kRxStartFlow, nullptr, 0),
                  ANVL_SOK);
        for (uint32_t p = 0; p < ANVL_NUM_TX_PRIORITIES; ++p)
            OKU_ANVL_setTxMaxLenPerPriority(static_cast<OKU_Xge_anvlRegs*>(h->anvlRegs), p, 2024);
        ASSERT_EQ(Anvl_setDefaultThreadCfg(h, kReserved), ANVL_SOK);
        keyA = attached(kClientA);
        keyB = attached(kClientB);
        flowA = allocFlow(keyA);
        flowA2 = allocFlow(keyA);
        flowB = allocFlow(keyB);
        allocMac(keyA, macA);
        allocMac(keyB, macB);
        traced.clear();
    }
    void TearDown() override
    {
        AnvlHostPort_close(h->hostPort);
        EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
        AnvlInstanceTest::TearDown();
    }

    uint32_t attached(uint32_t core)
    {
        Anvl_AttachCoreOutArgs out = {};
        EXPECT_EQ(Anvl_attachCore(h, core, &out), ANVL_SOK);
        return out.coreKey;
    }
    uint32_t allocFlow(uint32_t key)
    {
        AnvlRm_AllocRxFlowOutArgs out = {};
        EXPECT_EQ(ioctl(kSelfCore, ANVL_RM_IOCTL_ALLOC_RX_FLOW, &key, sizeof key, &out, sizeof out), ANVL_SOK);
        EXPECT_EQ(out.startIdx, kRxStartFlow);
        return out.flowIdx;
    }
    void allocMac(uint32_t key, uint8_t* mac)
    {
        AnvlRm_AllocMacAddrOutArgs out = {};
        EXPECT_EQ(ioctl(kSelfCore, ANVL_RM_IOCTL_ALLOC_MAC_ADDR, &key, sizeof key, &out, sizeof out), ANVL_SOK);
        std::memcpy(mac, out.macAddr, 6);
    }
    // The lookup engine's default thread, kNoFrame while disabled.
    uint32_t defaultHolder()
    {
        AnvlTarn_GetDefaultThreadConfigOutArgs cfg = {};
        EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &cfg, sizeof cfg), ANVL_SOK);
        return cfg.defaultThreadEnable ? cfg.threadId : kNoFrame;
    }
    // The thread a frame to `da` of `etherType` from lookup-engine port `ingress` reaches the
    // host on (kNoFrame: not at all); the MAC ports' copies stay in sent().
    static uint32_t threadFrom(unsigned ingress, const uint8_t* da, uint16_t etherType)
    {
        Frame f(60, 0);
        std::memcpy(f.data(), da, 6);
        std::memcpy(f.data() + 6, kPeer, 6);
        f[12] = static_cast<uint8_t>(etherType >> 8);
        f[13] = static_cast<uint8_t>(etherType);
        le9().toHost().clear();
        le9().sent().clear();
        le9().receive(ingress, f);
        return le9().toHost().size() == 1 ? le9().toHost()[0].thread : kNoFrame;
    }
    // The thread a frame to `da` from MAC port 2 reaches the host on.
    static uint32_t threadOf(const uint8_t* da) { return threadFrom(3, da, 0x0800); }
    // The thread a broadcast of `etherType` from MAC port 2 reaches the host on.
    static uint32_t threadOfEtherType(uint16_t etherType) { return threadFrom(3, kBroadcast, etherType); }
    static AnvlTarn_PolicerMatchParams etherTypeMatch(uint16_t etherType)
    {
        AnvlTarn_PolicerMatchParams m;
        std::memset(&m, 0, sizeof m);
        m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_ETHERTYPE;
        m.etherType.etherType = etherType;
        return m;
    }
    // A policer for `match` that steers to `flow`, without rates.
    static AnvlTarn_SetPolicerEntryInArgs steering(const AnvlTarn_PolicerMatchParams& match, uint32_t flow)
    {
        AnvlTarn_SetPolicerEntryInArgs in;
        std::memset(&in, 0, sizeof in);
        in.policerMatch = match;
        in.threadIdEnable = true;
        in.threadId = flow;
        return in;
    }
    Anvl_DefaultFlowInfo flowOf(uint32_t key, uint32_t flow) const { return {key, kRxStartFlow, flow}; }
    Anvl_MacDstFlowInfo macFlow(uint32_t key, uint32_t flow, const uint8_t* mac) const
    {
        Anvl_MacDstFlowInfo info = {key, kRxStartFlow, flow, {}};
        std::memcpy(info.macAddress, mac, 6);
        return info;
    }
    bool addressInTable(const uint8_t* mac)
    {
        AnvlTarn_MacAddrInfo a = {};
        std::memcpy(a.addr, mac, 6);
        AnvlTarn_GetUcastEntryOutArgs out = {};
        return ioctl(kSelfCore, ANVL_TARN_IOCTL_LOOKUP_UNICAST, &a, sizeof a, &out, sizeof out) == ANVL_SOK;
    }

    uint32_t keyA = 0, keyB = 0, flowA = 0, flowA2 = 0, flowB = 0;
    uint8_t macA[6] = {}, macB[6] = {};   // the pool addresses each client holds
};

TEST_F(AnvlSteeringTest, AttachRepliesWithTheKeyAndMtusAndASecondAttachWritesNothing)
{
    uint32_t coreKey = 0;
    ASSERT_EQ(AnvlRm_getCoreIdFromKey(h->hRm, keyA, &coreKey), ANVL_SOK);
    EXPECT_EQ(coreKey, kClientA);
    ASSERT_EQ(Anvl_detachCore(h, keyA), ANVL_SOK);
    Anvl_AttachCoreOutArgs out = {};
    ASSERT_EQ(Anvl_attachCore(h, kClientA, &out), ANVL_SOK);
    EXPECT_EQ(AnvlRm_validateCoreKey(h->hRm, out.coreKey), ANVL_SOK);
    EXPECT_EQ(out.rxMtu, 1518u);
    for (uint32_t mtu : out.txMtu) EXPECT_EQ(mtu, 2024u);

    Anvl_AttachCoreOutArgs again;
    std::memset(&again, 0x5A, sizeof again);
    const Anvl_AttachCoreOutArgs untouched = again;
    EXPECT_EQ(Anvl_attachCore(h, kClientA, &again), ANVL_EALREADYOPEN);
    EXPECT_EQ(std::memcmp(&again, &untouched, sizeof again), 0);
    EXPECT_NE(traced.find("Anvl_ioctlInternal: failed to attach core 4: -12\n"), std::string::npos) << traced;

    // Without the host port's receive length the attach still succeeds, with rxMtu 0.
    ASSERT_EQ(Anvl_detachCore(h, out.coreKey), ANVL_SOK);
    AnvlHostPort_Handle port = h->hostPort;
    h->hostPort = nullptr;
    ASSERT_EQ(Anvl_attachCore(h, kClientA, &out), ANVL_SOK);
    h->hostPort = port;
    EXPECT_EQ(out.rxMtu, 0u);
    EXPECT_NE(traced.find("Anvl_getRxMtuPort0: failed to get host port's RX MTU: -3\n"), std::string::npos);
}

TEST_F(AnvlSteeringTest, TheDefaultFlowIsHeldByOneCoreAtATime)
{
    enum Op { Register, Unregister, Detach };
    struct Step {
        const char* what;
        Op op;
        uint32_t key, flow, startIdx;
        int32_t status;
        uint32_t holder;   // 0xFFFFFFFF: the reserved flow
    };
    const uint32_t reserved = kReserved;
    const Step steps[] = {
        {"A takes it", Register, keyA, flowA, kRxStartFlow, ANVL_SOK, flowA},
        {"B while A holds it", Register, keyB, flowB, kRxStartFlow, ANVL_EINVALIDPARAMS, flowA},
        {"B gives back what it does not hold", Unregister, keyB, flowB, kRxStartFlow, ANVL_EINVALIDPARAMS, flowA},
        {"A with another flow base", Unregister, keyA, flowA, kRxStartFlow + 1, ANVL_EINVALIDPARAMS, flowA},
        {"A names B's flow", Unregister, keyA, flowB, kRxStartFlow, ANVL_EINVALIDPARAMS, flowA},
        {"A gives it back", Unregister, keyA, flowA, kRxStartFlow, ANVL_SOK, reserved},
        {"now B", Register, keyB, flowB, kRxStartFlow, ANVL_SOK, flowB},
        {"B detaches", Detach, keyB, 0, 0, ANVL_SOK, reserved},
    };
    for (const Step& s : steps) {
        traced.clear();
        const Anvl_DefaultFlowInfo info = {s.key, s.startIdx, s.flow};
        const int32_t status = s.op == Register     ? Anvl_registerRxDefaultFlow(h, &info)
                               : s.op == Unregister ? Anvl_unregisterRxDefaultFlow(h, &info)
                                                    : Anvl_detachCore(h, s.key);
        EXPECT_EQ(status, s.status) << s.what;
        EXPECT_EQ(defaultHolder(), s.holder) << s.what;
        EXPECT_EQ(threadOf(kBroadcast), s.holder) << s.what;   // where unsteered host-bound frames go
        if (s.status != ANVL_SOK)
            EXPECT_NE(traced.find("Anvl_ioctlInternal: Invalid Default Flow: " + std::to_string(s.flow) + "\n"),
                      std::string::npos)
                << s.what << ": " << traced;
    }
}

TEST_F(AnvlSteeringTest, DestinationMacSteeringDeliversToTheClientsFlowUntilUnregistered)
{
    const Anvl_MacDstFlowInfo a = macFlow(keyA, flowA, macA);
    EXPECT_EQ(threadOf(macA), kReserved);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &a), ANVL_SOK);
    EXPECT_NE(traced.find("Anvl_ioctlInternal: ANVL: Registered MAC address.TARN entry:"), std::string::npos);
    EXPECT_EQ(threadOf(macA), flowA);
    EXPECT_EQ(threadOf(kBroadcast), kReserved);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &a), ANVL_SOK);   // again: nothing added
    ASSERT_EQ(Anvl_unregisterDstMacRxFlow(h, &a), ANVL_SOK);
    EXPECT_EQ(threadOf(macA), kReserved);
    EXPECT_FALSE(addressInTable(macA));
    EXPECT_EQ(Anvl_unregisterDstMacRxFlow(h, &a), ANVL_EFAIL);   // never registered (any more)
}

TEST_F(AnvlSteeringTest, SteeringAnAddressAnotherCoreOwnsOrSteersIsRefused)
{
    const Anvl_MacDstFlowInfo a = macFlow(keyA, flowA, macA);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &a), ANVL_SOK);
    struct Case {
        const char* what;
        bool registering;
        Anvl_MacDstFlowInfo info;
        int32_t status;
    };
    const Case cases[] = {
        {"B removes A's steering", false, macFlow(keyB, flowB, macA), ANVL_EINVALIDPARAMS},
        {"B steers A's address", true, macFlow(keyB, flowB, macA), ANVL_EINVALIDPARAMS},
        {"A steers B's own address", true, macFlow(keyA, flowA, macB), ANVL_EINVALIDPARAMS},
        {"A steers to B's flow", true, macFlow(keyA, flowB, kPeer), ANVL_EINVALIDPARAMS},
        {"A steers its address to another flow", true, macFlow(keyA, flowA2, macA), ANVL_EINVALIDPARAMS},
        {"another flow base", true, {keyA, kRxStartFlow + 1, flowA, {0x02, 0, 0, 0, 0, 0x78}}, ANVL_EINVALIDPARAMS},
    };
    for (const Case& c : cases) {
        const int32_t status =
            c.registering ? Anvl_registerDstMacRxFlow(h, &c.info) : Anvl_unregisterDstMacRxFlow(h, &c.info);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(threadOf(macA), flowA) << c.what;
    }
    EXPECT_EQ(threadOf(macB), kReserved);
    // B steers the address it owns.
    const Anvl_MacDstFlowInfo b = macFlow(keyB, flowB, macB);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &b), ANVL_SOK);
    EXPECT_EQ(threadOf(macB), flowB);
}

// Steering an address takes every frame to it: a client core gets only a unicast address the
// partition gave it, never a group address (broadcast would stop flooding between the MAC
// ports) nor a host's; the firmware's own core steers any address no other core holds.
TEST_F(AnvlSteeringTest, AClientCoreSteersOnlyAUnicastAddressThePartitionGaveIt)
{
    constexpr uint8_t kGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    constexpr uint8_t kHost[6] = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x02};
    uint8_t notYetGiven[6];   // of A's share, never allocated
    std::memcpy(notYetGiven, h->hRm->cfg.macList.macAddress[2], 6);
    ASSERT_NE(std::memcmp(notYetGiven, macA, 6), 0);
    struct Case {
        const char* what;
        const uint8_t* mac;
        int32_t status;
    };
    const Case cases[] = {
        {"broadcast", kBroadcast, ANVL_EINVALIDPARAMS},
        {"a group address", kGroup, ANVL_EINVALIDPARAMS},
        {"a host's address", kHost, ANVL_EINVALIDPARAMS},
        {"an address of its share not allocated", notYetGiven, ANVL_EINVALIDPARAMS},
        {"the address it holds", macA, ANVL_SOK},
    };
    for (const Case& c : cases) {
        traced.clear();
        const Anvl_MacDstFlowInfo info = macFlow(keyA, flowA, c.mac);
        EXPECT_EQ(Anvl_registerDstMacRxFlow(h, &info), c.status) << c.what;
        EXPECT_EQ(threadOf(c.mac), c.status == ANVL_SOK ? flowA : kReserved) << c.what;
        if (c.status != ANVL_SOK)
            EXPECT_NE(traced.find("Anvl_ioctlInternal: MAC address held by another core or flow\n"), std::string::npos)
                << c.what << ": " << traced;
    }
    EXPECT_EQ(threadOf(kBroadcast), kReserved);

    const uint32_t selfKey = attached(kSelfCore);
    const uint32_t selfFlow = allocFlow(selfKey);
    const Anvl_MacDstFlowInfo firmware = macFlow(selfKey, selfFlow, kHost);
    EXPECT_EQ(Anvl_registerDstMacRxFlow(h, &firmware), ANVL_SOK);
    EXPECT_EQ(threadOf(kHost), selfFlow);
}

// A policer's MAC criterion finds or makes the address entry it names, as the register-MAC
// request does: through the commands that set a policer a client core names only a unicast
// address the partition gave it, checked before anything is made. A group address would become
// an entry towards the host port alone (the floods between the MAC ports stop) or, over the
// application's broadcast entry, bring every broadcast to the client; a host's address would
// take that host's frames off the wires. The firmware's own core names any address.
TEST_F(AnvlSteeringTest, AClientCoresPolicerNamesOnlyAUnicastAddressThePartitionGaveIt)
{
    constexpr uint8_t kGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    constexpr uint8_t kHost[6] = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x02};
    enum Criterion { Dst, Src };
    const auto match = [](Criterion c, const uint8_t* mac) {
        AnvlTarn_PolicerMatchParams m;
        std::memset(&m, 0, sizeof m);
        m.policerMatchEnableMask = c == Dst ? ANVL_TARN_POLICER_MATCH_DST_MAC : ANVL_TARN_POLICER_MATCH_SRC_MAC;
        std::memcpy(c == Dst ? m.dstMacAddr.addr.addr : m.srcMacAddr.addr.addr, mac, 6);
        return m;
    };
    // A frame to `da` from MAC port 0: whether it leaves MAC port 2, and the thread it reaches
    // the host on.
    const auto fromPort0 = [](const uint8_t* da, bool* leavesPort2) {
        const uint32_t thread = threadFrom(1, da, 0x0806);
        *leavesPort2 = false;
        for (const auto& e : le9().sent()) *leavesPort2 = *leavesPort2 || e.port == 3;
        return thread;
    };
    // The records of the commands that set a policer for a match: steering to A's flow, a
    // route, a block.
    AnvlTarn_SetPolicerEntryInArgs set;
    AnvlTarn_SetPolicerThreadConfigInArgs thread;
    AnvlTarn_SetInterVLANConfigInArgs route;
    AnvlTarn_PolicerMatchParams block;
    AnvlTarn_GetPolicerEntryOutArgs out = {};   // large enough for every reply
    const auto requests = [&](const AnvlTarn_PolicerMatchParams& m) {
        set = steering(m, flowA);
        thread = {m, true, flowA};
        route = {m, false, 0x4, 2, 0};
        block = m;
        return std::array<Request, 4>{{
            {"by a thread", ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &thread, sizeof thread, &out, sizeof out},
            {"by SET_POLICER", ANVL_TARN_IOCTL_SET_POLICER, &set, sizeof set, &out,
             sizeof(AnvlTarn_SetPolicerEntryOutArgs)},
            {"by a route", ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, &route, sizeof route, &out, sizeof out},
            {"by a block", ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, &block, sizeof block, &out, sizeof out},
        }};
    };
    struct Case {
        const char* what;
        Criterion criterion;
        const uint8_t* mac;
    };
    const Case cases[] = {
        {"broadcast", Dst, kBroadcast},
        {"a group address", Dst, kGroup},
        {"a host's address", Dst, kHost},
        {"a host's address as the source", Src, kHost},
        {"B's address", Dst, macB},
    };
    for (bool appsBroadcastEntry : {false, true}) {
        if (appsBroadcastEntry) {   // as the application keeps it: every port
            AnvlTarn_SetMcastEntryInArgs all;
            std::memset(&all, 0, sizeof all);
            std::memcpy(all.addr.addr, kBroadcast, 6);
            all.info.fwdState = ANVL_TARN_FWDSTLVL_FORWARDING;
            all.info.portMask = 0x1FF;
            AnvlTarn_AddEntryOutArgs added = {};
            ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_ADD_MULTICAST, &all, sizeof all, &added, sizeof added),
                      ANVL_SOK);
        }
        for (const Case& c : cases) {
            const AnvlTarn_PolicerMatchParams m = match(c.criterion, c.mac);
            for (const Request& r : requests(m)) {
                const std::string what =
                    std::string(c.what) + " " + r.what + (appsBroadcastEntry ? ", broadcast entry kept" : "");
                traced.clear();
                EXPECT_EQ(ioctl(kClientA, r.cmd, r.in, r.inSize, r.out, r.outSize), ANVL_EINVALIDPARAMS) << what;
                EXPECT_NE(traced.find("Anvl_ioctl: MAC address held by another core or flow\n"), std::string::npos)
                    << what << ": " << traced;
                bool leaves = false;
                EXPECT_EQ(fromPort0(c.mac, &leaves), kReserved) << what;
                EXPECT_TRUE(leaves) << what;
                AnvlTarn_GetPolicerEntryOutArgs found = {};
                EXPECT_NE(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER, &m, sizeof m, &found, sizeof found), ANVL_SOK)
                    << what;
                if ((c.mac[0] & 1u) == 0)
                    EXPECT_FALSE(addressInTable(c.mac)) << what;
            }
        }
    }
    // Its own address it steers by a thread; the firmware steers broadcast to a flow of its own.
    const AnvlTarn_SetPolicerThreadConfigInArgs own = {match(Dst, macA), true, flowA};
    EXPECT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &own, sizeof own, &out, sizeof out), ANVL_SOK);
    EXPECT_EQ(threadOf(macA), flowA);
    const AnvlTarn_SetPolicerThreadConfigInArgs firmware = {match(Dst, kBroadcast), true, kReserved + 1};
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &firmware, sizeof firmware, &out, sizeof out),
              ANVL_SOK);
    bool leaves = false;
    EXPECT_EQ(fromPort0(kBroadcast, &leaves), kReserved + 1);
    EXPECT_TRUE(leaves);
}

// A client core's lookup-engine commands steer frames only to flows of its own and take
// steering away only from them, whatever their records name; the firmware's own core steers
// anywhere.
TEST_F(AnvlSteeringTest, AClientCoreSteersOnlyToAndFromFlowsOfItsOwn)
{
    constexpr uint16_t kType = 0x88B5;
    const AnvlTarn_PolicerMatchParams match = etherTypeMatch(kType);
    const auto steer = [&](uint32_t flow) { return steering(match, flow); };
    const auto move = [&](uint32_t flow) { return AnvlTarn_SetPolicerThreadConfigInArgs{match, true, flow}; };
    const AnvlTarn_SetPolicerEntryInArgs toA = steer(flowA), toB = steer(flowB);
    const AnvlTarn_SetPolicerThreadConfigInArgs moveToA2 = move(flowA2), moveToB = move(flowB);
    const AnvlTarn_DelPolicerEntryInArgs del = {match, ANVL_TARN_POLICER_MATCH_ETHERTYPE};
    const AnvlTarn_SetDefaultThreadConfigInArgs defaultToA = {true, flowA, false, false};
    constexpr uint32_t kSet = sizeof(AnvlTarn_SetPolicerEntryOutArgs), kMove = sizeof(AnvlTarn_SetPolicerThreadConfigOutArgs);
    struct Step {
        const char* what;
        uint32_t core, cmd;
        const void* in;
        uint32_t inSize, outSize;
        int32_t status;
        uint32_t thread;   // where the EtherType reaches the host afterwards
    };
    const Step steps[] = {
        {"A steers it to B's flow", kClientA, ANVL_TARN_IOCTL_SET_POLICER, &toB, sizeof toB, kSet, ANVL_ENOTPERMITTED,
         kReserved},
        {"A steers it to its flow", kClientA, ANVL_TARN_IOCTL_SET_POLICER, &toA, sizeof toA, kSet, ANVL_SOK, flowA},
        {"B removes A's steering", kClientB, ANVL_TARN_IOCTL_DEL_POLICER, &del, sizeof del, 0, ANVL_ENOTPERMITTED, flowA},
        {"B moves it to its flow", kClientB, ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &moveToB, sizeof moveToB, kMove,
         ANVL_ENOTPERMITTED, flowA},
        {"A moves it to B's flow", kClientA, ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &moveToB, sizeof moveToB, kMove,
         ANVL_ENOTPERMITTED, flowA},
        {"B drops the policers of A's flow", kClientB, ANVL_TARN_IOCTL_DEL_ALL_POLICER_THREADID, &flowA, sizeof flowA, 0,
         ANVL_ENOTPERMITTED, flowA},
        {"A takes the default thread from the reserved flow", kClientA, ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG,
         &defaultToA, sizeof defaultToA, 0, ANVL_ENOTPERMITTED, flowA},
        {"A moves it to its other flow", kClientA, ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &moveToA2, sizeof moveToA2,
         kMove, ANVL_SOK, flowA2},
        {"A removes it", kClientA, ANVL_TARN_IOCTL_DEL_POLICER, &del, sizeof del, 0, ANVL_SOK, kReserved},
        {"the firmware steers it to B's flow", kSelfCore, ANVL_TARN_IOCTL_SET_POLICER, &toB, sizeof toB, kSet, ANVL_SOK,
         flowB},
    };
    uint8_t out[sizeof(AnvlTarn_GetPolicerEntryOutArgs)];
    for (const Step& s : steps) {
        EXPECT_EQ(ioctl(s.core, s.cmd, s.in, s.inSize, s.outSize != 0 ? out : nullptr, s.outSize), s.status) << s.what;
        EXPECT_EQ(threadOfEtherType(kType), s.thread) << s.what;
        EXPECT_EQ(defaultHolder(), kReserved) << s.what;
    }
}

// The lookup engine serves a frame by the first policer that matches it. A client core's new
// policer for a match another core's policer steers, or an egress block of that policer, would
// take that core's frames away: both are refused, whichever free slot the new policer would get.
TEST_F(AnvlSteeringTest, AClientCoreNeitherOvertakesNorBlocksAnotherCoresSteering)
{
    constexpr uint16_t kType = 0x88B5, kOther = 0x88B6;
    AnvlTarn_SetPolicerEntryOutArgs set = {};
    // A's steering of kType sits behind a slot that is free again.
    const AnvlTarn_SetPolicerEntryInArgs first = steering(etherTypeMatch(kOther), flowA);
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &first, sizeof first, &set, sizeof set), ANVL_SOK);
    const uint32_t freeSlot = set.policerEntryIndex;
    const AnvlTarn_SetPolicerEntryInArgs aSteers = steering(etherTypeMatch(kType), flowA);
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &aSteers, sizeof aSteers, &set, sizeof set), ANVL_SOK);
    ASSERT_GT(set.policerEntryIndex, freeSlot);
    const AnvlTarn_DelPolicerEntryInArgs drop = {etherTypeMatch(kOther), ANVL_TARN_POLICER_MATCH_ETHERTYPE};
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_DEL_POLICER, &drop, sizeof drop, nullptr, 0), ANVL_SOK);
    ASSERT_EQ(threadOfEtherType(kType), flowA);

    const AnvlTarn_SetPolicerEntryInArgs bSteers = steering(etherTypeMatch(kType), flowB);
    const AnvlTarn_PolicerMatchParams block = etherTypeMatch(kType);
    AnvlTarn_BlockClassifierHostPortOutArgs blocked = {};
    const Request cases[] = {
        {"B steers A's EtherType to its own flow", ANVL_TARN_IOCTL_SET_POLICER, &bSteers, sizeof bSteers, &set,
         sizeof set},
        {"B blocks A's EtherType towards the host", ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, &block, sizeof block,
         &blocked, sizeof blocked},
    };
    for (const Request& c : cases) {
        EXPECT_EQ(ioctl(kClientB, c.cmd, c.in, c.inSize, c.out, c.outSize), ANVL_ENOTPERMITTED) << c.what;
        EXPECT_EQ(threadOfEtherType(kType), flowA) << c.what;
    }
    // A adds to its own steering; B steers an EtherType nobody steers.
    const AnvlTarn_SetPolicerEntryInArgs again = steering(etherTypeMatch(kType), flowA2);
    EXPECT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &again, sizeof again, &set, sizeof set), ANVL_SOK);
    const AnvlTarn_SetPolicerEntryInArgs bOther = steering(etherTypeMatch(kOther), flowB);
    EXPECT_EQ(ioctl(kClientB, ANVL_TARN_IOCTL_SET_POLICER, &bOther, sizeof bOther, &set, sizeof set), ANVL_SOK);
    EXPECT_EQ(threadOfEtherType(kOther), flowB);
}

TEST_F(AnvlSteeringTest, ADetachTakesBackTheDefaultFlowAndTheSteeringOfTheCore)
{
    const Anvl_DefaultFlowInfo def = flowOf(keyA, flowA);
    const Anvl_MacDstFlowInfo a = macFlow(keyA, flowA, macA);
    const Anvl_MacDstFlowInfo b = macFlow(keyB, flowB, macB);
    ASSERT_EQ(Anvl_registerRxDefaultFlow(h, &def), ANVL_SOK);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &a), ANVL_SOK);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &b), ANVL_SOK);
    ASSERT_EQ(Anvl_detachCore(h, keyA), ANVL_SOK);
    EXPECT_EQ(defaultHolder(), kReserved);
    EXPECT_EQ(threadOf(macA), kReserved);
    EXPECT_FALSE(addressInTable(macA));
    EXPECT_EQ(threadOf(macB), flowB);   // another core's steering stays
    EXPECT_EQ(Anvl_detachCore(h, keyA), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("Anvl_ioctlInternal: failed to detach core: -3\n"), std::string::npos);
}

// Removing a classifier that another core's policer names ends that core's steering without a
// word: a client core removes only classifiers that no steering of another core names, and
// clears the table only while no other core steers; the firmware's own core may.
TEST_F(AnvlSteeringTest, AClientCoreRemovesNoClassifierOfAnotherCoresSteering)
{
    constexpr uint8_t kOui[3] = {0x00, 0x0A, 0x00};
    constexpr uint8_t kIpv4[4] = {192, 0, 2, 7};
    constexpr uint8_t kIpv6[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    constexpr uint32_t kVlan = 100;
    AnvlTarn_PolicerMatchParams matches[6];
    std::memset(matches, 0, sizeof matches);
    matches[0].policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC;
    std::memcpy(matches[0].dstMacAddr.addr.addr, macB, 6);
    matches[1] = etherTypeMatch(0x88B5);
    matches[2].policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_OUI;
    std::memcpy(matches[2].oui.ouiAddr, kOui, 3);
    matches[3].policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_IP;
    matches[3].dstIp.ipAddrtype = ANVL_TARN_IPADDR_CLASSIFIER_IPV4;
    std::memcpy(matches[3].dstIp.ipv4.ipv4Addr, kIpv4, 4);
    matches[4].policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_IP;
    matches[4].dstIp.ipAddrtype = ANVL_TARN_IPADDR_CLASSIFIER_IPV6;
    std::memcpy(matches[4].dstIp.ipv6.ipv6Addr, kIpv6, 16);
    matches[5].policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_IVLAN;
    matches[5].ivlanId = kVlan;
    AnvlTarn_SetPolicerEntryOutArgs set = {};
    for (const AnvlTarn_PolicerMatchParams& m : matches) {
        const AnvlTarn_SetPolicerEntryInArgs in = steering(m, flowB);
        ASSERT_EQ(ioctl(kClientB, ANVL_TARN_IOCTL_SET_POLICER, &in, sizeof in, &set, sizeof set), ANVL_SOK);
    }
    const auto allSteered = [&] {
        for (const AnvlTarn_PolicerMatchParams& m : matches) {
            AnvlTarn_GetPolicerEntryOutArgs found = {};
            if (ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER, &m, sizeof m, &found, sizeof found) != ANVL_SOK ||
                !found.threadIdEnable || found.threadId != flowB)
                return false;
        }
        return true;
    };
    AnvlTarn_MacAddrInfo addr = {};
    std::memcpy(addr.addr, macB, 6);
    const AnvlTarn_EtherTypeEntryInfo etherType = {0x88B5};
    AnvlTarn_OuiEntryInfo oui;
    std::memcpy(oui.ouiAddr, kOui, 3);
    AnvlTarn_Ipv4EntryInfo ipv4 = {{}, 0};
    std::memcpy(ipv4.ipv4Addr, kIpv4, 4);
    AnvlTarn_Ipv6EntryInfo ipv6 = {{}, 0};
    std::memcpy(ipv6.ipv6Addr, kIpv6, 16);
    const AnvlTarn_VlanIdInfo vlan = {kVlan, false};
    struct Case {
        const char* what;
        uint32_t cmd;
        const void* in;
        uint32_t inSize;
    };
    const Case cases[] = {
        {"the address", ANVL_TARN_IOCTL_REMOVE_ADDR, &addr, sizeof addr},
        {"the EtherType", ANVL_TARN_IOCTL_REMOVE_ETHERTYPE, &etherType, sizeof etherType},
        {"the OUI", ANVL_TARN_IOCTL_REMOVE_OUI, &oui, sizeof oui},
        {"the IPv4 address", ANVL_TARN_IOCTL_REMOVE_IPV4ADDR, &ipv4, sizeof ipv4},
        {"the IPv6 address", ANVL_TARN_IOCTL_REMOVE_IPV6ADDR, &ipv6, sizeof ipv6},
        {"the VLAN", ANVL_TARN_IOCTL_REMOVE_VLAN, &vlan, sizeof vlan},
        {"every entry", ANVL_TARN_IOCTL_DEL_ALL_ENTRIES, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ioctl(kClientA, c.cmd, c.in, c.inSize, nullptr, 0), ANVL_ENOTPERMITTED) << c.what;
        EXPECT_TRUE(allSteered()) << c.what;
    }
    // A removes a classifier no one steers by; the firmware removes B's.
    const AnvlTarn_EtherTypeEntryInfo unused = {0x88B7};
    AnvlTarn_AddEntryOutArgs added = {};
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_ADD_ETHERTYPE, &unused, sizeof unused, &added, sizeof added), ANVL_SOK);
    EXPECT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_REMOVE_ETHERTYPE, &unused, sizeof unused, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_REMOVE_ETHERTYPE, &etherType, sizeof etherType, nullptr, 0), ANVL_SOK);
    EXPECT_FALSE(allSteered());
}

// The firmware's blocks and inter-VLAN routes are policers with an egress operation and no
// thread: a client core neither changes such a policer (a route set over it, a block, a thread
// put on it, its deletion) nor removes its classifiers. A route over another core's steering is
// refused as a block is; over its own steering it is the client's to set.
TEST_F(AnvlSteeringTest, AClientCoreChangesNoEgressPolicerWithoutAThreadOfItsOwn)
{
    constexpr uint16_t kType = 0x88B5, kOwn = 0x88B6, kOthers = 0x88B7;
    const AnvlTarn_PolicerMatchParams blocked = etherTypeMatch(kType);
    AnvlTarn_BlockClassifierHostPortOutArgs out = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, &blocked, sizeof blocked, &out, sizeof out),
              ANVL_SOK);
    AnvlTarn_SetPolicerEntryOutArgs set = {};
    const AnvlTarn_SetPolicerEntryInArgs bSteers = steering(etherTypeMatch(kOthers), flowB);
    ASSERT_EQ(ioctl(kClientB, ANVL_TARN_IOCTL_SET_POLICER, &bSteers, sizeof bSteers, &set, sizeof set), ANVL_SOK);
    const AnvlTarn_SetPolicerEntryInArgs aSteers = steering(etherTypeMatch(kOwn), flowA);
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &aSteers, sizeof aSteers, &set, sizeof set), ANVL_SOK);

    const AnvlTarn_SetInterVLANConfigInArgs route = {blocked, false, 0x4, 2, 0};
    const AnvlTarn_SetInterVLANConfigInArgs routeOthers = {etherTypeMatch(kOthers), false, 0x4, 2, 0};
    const AnvlTarn_SetPolicerThreadConfigInArgs thread = {blocked, true, flowA};
    const AnvlTarn_DelPolicerEntryInArgs del = {blocked, ANVL_TARN_POLICER_MATCH_ETHERTYPE};
    const AnvlTarn_EtherTypeEntryInfo entry = {kType};
    struct Case {
        const char* what;
        uint32_t cmd;
        const void* in;
        uint32_t inSize, outSize;
    };
    const Case cases[] = {
        {"a route over the block", ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, &route, sizeof route, sizeof out},
        {"the block again", ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, &blocked, sizeof blocked, sizeof out},
        {"its thread on the block", ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &thread, sizeof thread, sizeof out},
        {"the block deleted", ANVL_TARN_IOCTL_DEL_POLICER, &del, sizeof del, 0},
        {"the block's classifier removed", ANVL_TARN_IOCTL_REMOVE_ETHERTYPE, &entry, sizeof entry, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ioctl(kClientA, c.cmd, c.in, c.inSize, c.outSize != 0 ? &out : nullptr, c.outSize),
                  ANVL_ENOTPERMITTED)
            << c.what;
        AnvlTarn_GetPolicerEntryOutArgs found = {};
        ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER, &blocked, sizeof blocked, &found, sizeof found),
                  ANVL_SOK)
            << c.what;
        EXPECT_TRUE(found.egressOpEnabled && found.destPortMask == 0 && !found.threadIdEnable) << c.what;
        EXPECT_EQ(threadOfEtherType(kType), kNoFrame) << c.what;
    }
    EXPECT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, &routeOthers, sizeof routeOthers, &out, sizeof out),
              ANVL_ENOTPERMITTED);
    EXPECT_EQ(threadOfEtherType(kOthers), flowB);
    const AnvlTarn_SetInterVLANConfigInArgs routeOwn = {etherTypeMatch(kOwn), false, 0x4, 2, 0};
    EXPECT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, &routeOwn, sizeof routeOwn, &out, sizeof out),
              ANVL_SOK);
}

// A narrower match (another core's criteria and one more) in a lower free slot would win the
// lookup: a client core's new policer is refused when a policer above its slot steers to a
// flow not its own with criteria the new match holds with the same values. Above the other
// core's policer it changes nothing and is the client's to set.
TEST_F(AnvlSteeringTest, AClientCoreDoesNotOvertakeAnotherCoresSteeringWithANarrowerMatch)
{
    constexpr uint16_t kType = 0x88B5, kFiller = 0x88B6, kBlocked = 0x88B7;
    AnvlTarn_SetPolicerEntryOutArgs set = {};
    const AnvlTarn_SetPolicerEntryInArgs filler = steering(etherTypeMatch(kFiller), flowB);
    ASSERT_EQ(ioctl(kClientB, ANVL_TARN_IOCTL_SET_POLICER, &filler, sizeof filler, &set, sizeof set), ANVL_SOK);
    const AnvlTarn_SetPolicerEntryInArgs bSteers = steering(etherTypeMatch(kType), flowB);
    ASSERT_EQ(ioctl(kClientB, ANVL_TARN_IOCTL_SET_POLICER, &bSteers, sizeof bSteers, &set, sizeof set), ANVL_SOK);
    const AnvlTarn_PolicerMatchParams block = etherTypeMatch(kBlocked);
    AnvlTarn_BlockClassifierHostPortOutArgs blocked = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, &block, sizeof block, &blocked,
                    sizeof blocked),
              ANVL_SOK);
    const AnvlTarn_DelPolicerEntryInArgs drop = {etherTypeMatch(kFiller), ANVL_TARN_POLICER_MATCH_ETHERTYPE};
    ASSERT_EQ(ioctl(kClientB, ANVL_TARN_IOCTL_DEL_POLICER, &drop, sizeof drop, nullptr, 0), ANVL_SOK);

    const auto fromPort3 = [](uint16_t type) {
        AnvlTarn_PolicerMatchParams m = etherTypeMatch(type);
        m.policerMatchEnableMask |= ANVL_TARN_POLICER_MATCH_PORT;
        m.portNum = 3;   // MAC port 2, where the frames come from
        return m;
    };
    const AnvlTarn_SetPolicerEntryInArgs narrower = steering(fromPort3(kType), flowA);
    const AnvlTarn_SetPolicerThreadConfigInArgs narrowerThread = {fromPort3(kType), true, flowA};
    const AnvlTarn_SetPolicerEntryInArgs pastTheBlock = steering(fromPort3(kBlocked), flowA);
    AnvlTarn_GetPolicerEntryOutArgs reply = {};
    const Request cases[] = {
        {"B's EtherType from port 3 to A", ANVL_TARN_IOCTL_SET_POLICER, &narrower, sizeof narrower, &set, sizeof set},
        {"the same by a thread", ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, &narrowerThread, sizeof narrowerThread, &reply,
         sizeof reply},
        {"the firmware's block from port 3 to A", ANVL_TARN_IOCTL_SET_POLICER, &pastTheBlock, sizeof pastTheBlock, &set,
         sizeof set},
    };
    for (const Request& c : cases) {
        EXPECT_EQ(ioctl(kClientA, c.cmd, c.in, c.inSize, c.out, c.outSize), ANVL_ENOTPERMITTED) << c.what;
        EXPECT_EQ(threadOfEtherType(kType), flowB) << c.what;
        EXPECT_EQ(threadOfEtherType(kBlocked), kNoFrame) << c.what;
    }
    // With the free slot taken, the narrower policer lands above B's and B keeps its frames.
    const AnvlTarn_SetPolicerEntryInArgs own = steering(etherTypeMatch(kFiller), flowA);
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &own, sizeof own, &set, sizeof set), ANVL_SOK);
    EXPECT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &narrower, sizeof narrower, &set, sizeof set), ANVL_SOK);
    EXPECT_EQ(threadOfEtherType(kType), flowB);
}

// A freed flow keeps no steering: its policers go with their classifiers and the default
// thread returns to the reserved flow, so another core can take it. A refused free takes
// nothing. The detach takes back the steering of every flow of the core's share, also of one
// it never allocated.
TEST_F(AnvlSteeringTest, AFreedFlowLosesItsSteeringAndADetachCoversTheWholeShare)
{
    constexpr uint16_t kType = 0x88B5, kOther = 0x88B6;
    const Anvl_DefaultFlowInfo def = flowOf(keyA, flowA);
    const Anvl_MacDstFlowInfo mac = macFlow(keyA, flowA, macA);
    ASSERT_EQ(Anvl_registerRxDefaultFlow(h, &def), ANVL_SOK);
    ASSERT_EQ(Anvl_registerDstMacRxFlow(h, &mac), ANVL_SOK);
    AnvlTarn_SetPolicerEntryOutArgs set = {};
    const AnvlTarn_SetPolicerEntryInArgs other = steering(etherTypeMatch(kType), flowA2);
    ASSERT_EQ(ioctl(kClientA, ANVL_TARN_IOCTL_SET_POLICER, &other, sizeof other, &set, sizeof set), ANVL_SOK);

    const AnvlRm_FreeRxFlowInArgs freeA = {keyA, flowA};
    EXPECT_EQ(ioctl(kClientB, ANVL_RM_IOCTL_FREE_RX_FLOW, &freeA, sizeof freeA, nullptr, 0), ANVL_ENOTPERMITTED);
    EXPECT_EQ(defaultHolder(), flowA);
    EXPECT_EQ(threadOf(macA), flowA);
    const AnvlRm_FreeRxFlowInArgs notHeld = {keyA, flowB};
    EXPECT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_FREE_RX_FLOW, &notHeld, sizeof notHeld, nullptr, 0), ANVL_EFAIL);

    ASSERT_EQ(ioctl(kClientA, ANVL_RM_IOCTL_FREE_RX_FLOW, &freeA, sizeof freeA, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(defaultHolder(), kReserved);
    EXPECT_EQ(threadOf(macA), kReserved);
    EXPECT_FALSE(addressInTable(macA));
    EXPECT_EQ(threadOfEtherType(kType), flowA2);   // the core's other flow keeps its steering
    const Anvl_DefaultFlowInfo bDef = flowOf(keyB, flowB);
    ASSERT_EQ(Anvl_registerRxDefaultFlow(h, &bDef), ANVL_SOK);

    const uint32_t neverAllocated = flowA2 + 1;   // A's third flow
    const AnvlTarn_SetPolicerEntryInArgs toShare = steering(etherTypeMatch(kOther), neverAllocated);
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_POLICER, &toShare, sizeof toShare, &set, sizeof set), ANVL_SOK);
    ASSERT_EQ(threadOfEtherType(kOther), neverAllocated);
    ASSERT_EQ(Anvl_detachCore(h, keyA), ANVL_SOK);
    EXPECT_EQ(threadOfEtherType(kOther), flowB);
    EXPECT_EQ(threadOfEtherType(kType), flowB);
    EXPECT_EQ(defaultHolder(), flowB);
}

}  // namespace
}  // namespace anvl_test
