// Inter-VLAN routing on the 9-port switch: a uni-egress route rewriting a frame from one test
// port on its way out of another, and back to plain forwarding after the clear; the route ids
// multi-egress picks and the sets it refuses before writing anything; the undo after a lookup
// failure; the multi-egress clear's check.
#include <cstring>

#include "drv/anvl/src/AnvlInterVlan.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "drv/anvl/test/AnvlWires.h"
#include "oku/src/OkuByteOrder.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

using vsoc::Frame;
using Ids = std::vector<uint8_t>;

constexpr uint8_t kNewDa[6] = {0x02, 0xDA, 0, 0, 0, 1}, kNewSa[6] = {0x02, 0x5A, 0, 0, 0, 2};
constexpr uint8_t kGateway[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99}, kHost[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr AnvlMacPort_Interface kRgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_FORCED};

OKU_Xge_anvlRegs* coreRegs()
{
    return reinterpret_cast<OKU_Xge_anvlRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_CORE_BASE));
}

// A VLAN-tagged IPv4/UDP frame with a valid header checksum.
Frame taggedIpv4(uint16_t vid, uint8_t ttl)
{
    Frame f(64, 0);
    std::memcpy(f.data(), kGateway, 6);
    std::memcpy(f.data() + 6, kHost, 6);
    const uint8_t head[] = {0x81, 0x00, static_cast<uint8_t>(vid >> 8), static_cast<uint8_t>(vid), 0x08, 0x00,
                            0x45, 0, 0, 46, 0, 0, 0, 0, ttl, 17, 0, 0, 10, 0, 0, 1, 10, 0, 1, 1};
    std::memcpy(f.data() + 12, head, sizeof head);
    uint32_t sum = 0;
    for (size_t i = 18; i < 38; i += 2) sum += OKU_getBe16(&f[i]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    f[28] = static_cast<uint8_t>(~sum >> 8);
    f[29] = static_cast<uint8_t>(~sum);
    return f;
}

bool ipv4ChecksumValid(const Frame& f)
{
    uint32_t sum = 0;
    for (size_t i = 18; i < 38; i += 2) sum += OKU_getBe16(&f[i]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

Anvl_InterVlanEgressPortCfg egress(uint8_t port, uint32_t vid, bool untag = false)
{
    Anvl_InterVlanEgressPortCfg e = {};
    e.egressPort = port;
    std::memcpy(e.outPktModCfg.dstAddr, kNewDa, 6);
    std::memcpy(e.outPktModCfg.srcAddr, kNewSa, 6);
    e.outPktModCfg.vlanId = vid;
    e.outPktModCfg.replaceDASA = true;
    e.outPktModCfg.forceUntaggedEgress = untag;
    e.outPktModCfg.decrementTTL = true;
    return e;
}

Anvl_InterVlanRouteIngressPktMatchCfg ingress(uint8_t port, uint32_t vid)
{
    Anvl_InterVlanRouteIngressPktMatchCfg m = {};
    m.packetMatchEnableMask = ANVL_TARN_POLICER_MATCH_PORT;
    m.ingressPort = port;
    m.vlanId = vid;
    return m;
}

class AnvlInterVlanTest : public AnvlInstanceTest {
protected:
    void SetUp() override
    {
        AnvlInstanceTest::SetUp();
        vsoc::probe::switchCore9g().reset();
        vsoc::probe::lookupEngine9g().reset();
        vsoc::probe::lookupEngine9g().setPeriodicAging(false);
        h->anvlRegs = coreRegs();
        OKU_ANVL_enableVlanAware(coreRegs());
        AnvlTarn_Config cfg;
        AnvlTarn_initParams(&cfg);
        cfg.vlanConfig.tarnVlanAwareMode = true;
        cfg.policerGlobalConfig.policingEnable = false;
        h->tarn = AnvlTarn_open(ANVL_9G, &cfg);
        ASSERT_NE(h->tarn, nullptr);
        for (uint32_t p = 0; p < 9; ++p) {
            const AnvlTarn_SetPortStateInArgs forward = {p, ANVL_TARN_PORTSTATE_FORWARD};
            ASSERT_EQ(tarn(ANVL_TARN_IOCTL_SET_PORT_STATE, &forward, sizeof forward, nullptr, 0), ANVL_SOK);
        }
        for (uint32_t vid : {10u, 20u}) {
            const AnvlTarn_VlanEntryInfo v = vlanOnAllPorts(vid);
            AnvlTarn_AddEntryOutArgs out;
            ASSERT_EQ(tarn(ANVL_TARN_IOCTL_ADD_VLAN, &v, sizeof v, &out, sizeof out), ANVL_SOK);
        }
        AnvlMacPort_Config macCfg;
        Anvl_initMacPortParams(&macCfg);
        const AnvlMacPort_LinkConfig link = {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL};
        for (uint32_t p : {0u, 2u, 3u}) {
            h->macPort[p] = AnvlMacPort_open(ANVL_9G, p, &macCfg, &kRgmii, &link);
            ASSERT_NE(h->macPort[p], nullptr);
            ASSERT_EQ(Anvl_moduleCommand(AnvlMacPort_ioctl, h->macPort[p], ANVL_MACPORT_IOCTL_ENABLE, &link, sizeof link,
                                         nullptr, 0),
                      ANVL_SOK);
        }
        ASSERT_NO_FATAL_FAILURE(wires.plug());
        traced.clear();
    }
    void TearDown() override
    {
        wires.unplug();
        for (AnvlMacPort_Handle& p : h->macPort)
            if (p != nullptr) AnvlMacPort_close(p), p = nullptr;
        EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
        AnvlInstanceTest::TearDown();
    }

    int32_t tarn(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        return Anvl_tarnCommand(h, cmd, in, inSize, out, outSize);
    }
    // The route ids a MAC port has free.
    Ids freeIds(uint32_t port)
    {
        AnvlMacPort_InterVlanFreeRouteInfo info = {};
        EXPECT_EQ(AnvlMacPort_getInterVLANFreeRoutes(h->macPort[port], &info), ANVL_SOK);
        return Ids(info.freeRouteId, info.freeRouteId + info.numFreeRoutes);
    }
    void occupy(uint32_t port, uint8_t id)
    {
        const AnvlMacPort_SetSpecificInterVlanRouteInArgs in = {id, egress(static_cast<uint8_t>(port), 100 + id).outPktModCfg};
        ASSERT_EQ(Anvl_moduleCommand(AnvlMacPort_ioctl, h->macPort[port], ANVL_MACPORT_IOCTL_SET_SPECIFIC_INTERVLAN_ROUTE,
                                     &in, sizeof in, nullptr, 0),
                  ANVL_SOK);
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TestWires wires{0, 2, 3};
};

TEST_F(AnvlInterVlanTest, AUniEgressRouteRewritesTheFrameOnItsWayOutOfTheEgressPort)
{
    Anvl_SetInterVlanRouteUniEgressInArgs in = {ingress(0, 10), egress(3, 20)};
    in.inPktMatchCfg.enableTTLCheck = true;
    Anvl_SetInterVlanRouteUniEgressOutArgs out = {};
    ASSERT_EQ(Anvl_setInterVlanRouteUniEgress(h, &in, &out), ANVL_SOK);
    EXPECT_EQ(out.egressPortRouteId, 0u);
    EXPECT_EQ(out.ingressPacketClassifierInfo.destPortMask, 1u << 4);
    EXPECT_EQ(out.ingressPacketClassifierInfo.egressOpcode, 1u);
    EXPECT_EQ(count(traced, "requires TARN POLICECONTROL.POLICING_EN to be true"), 1u);

    TestWires::send(0, taggedIpv4(10, 64));
    ASSERT_NO_FATAL_FAILURE(TestWires::settle());
    EXPECT_TRUE(wires.onWire[2].empty());
    ASSERT_EQ(wires.onWire[3].size(), 1u);
    const Frame& f = wires.onWire[3][0];
    EXPECT_EQ(OKU_getBe16(&f[14]) & 0x0FFF, 20);
    EXPECT_EQ(std::memcmp(f.data(), kNewDa, 6), 0);
    EXPECT_EQ(std::memcmp(f.data() + 6, kNewSa, 6), 0);
    EXPECT_EQ(f[26], 63);   // TTL
    EXPECT_TRUE(ipv4ChecksumValid(f));
    // The route's TTL check: a frame that would leave with TTL 0 is dropped and counted.
    const uint64_t ttlDrops = vsoc::probe::lookupEngine9g().drops().ttl;
    TestWires::send(0, taggedIpv4(10, 1));
    ASSERT_NO_FATAL_FAILURE(TestWires::settle());
    EXPECT_EQ(wires.onWire[3].size(), 1u);
    EXPECT_EQ(vsoc::probe::lookupEngine9g().drops().ttl - ttlDrops, 1u);

    // A second route: policing is on already, no warning.
    const Anvl_SetInterVlanRouteUniEgressInArgs other = {ingress(2, 20), egress(0, 10)};
    ASSERT_EQ(Anvl_setInterVlanRouteUniEgress(h, &other, &out), ANVL_SOK);
    EXPECT_EQ(count(traced, "requires TARN POLICECONTROL.POLICING_EN to be true"), 1u);

    // Cleared: plain forwarding of the same frame, flooded in VLAN 10 and untouched.
    Anvl_ClearInterVlanRouteUniEgressInArgs clear = {in.inPktMatchCfg, in.egressCfg, ANVL_TARN_DEL_ALL_CLASSIFIERS};
    Anvl_ClearInterVlanRouteUniEgressOutArgs cleared = {0xFF};
    ASSERT_EQ(Anvl_clearInterVlanRouteUniEgress(h, &clear, &cleared), ANVL_SOK);
    EXPECT_EQ(cleared.egressPortRouteId, 0u);
    EXPECT_EQ(freeIds(3), (Ids{0, 1, 2, 3}));
    wires.clear();
    TestWires::send(0, taggedIpv4(10, 64));
    ASSERT_NO_FATAL_FAILURE(TestWires::settle());
    ASSERT_EQ(wires.onWire[2].size(), 1u);
    ASSERT_EQ(wires.onWire[3].size(), 1u);
    EXPECT_EQ(wires.onWire[3][0], taggedIpv4(10, 64));
    // Its policer is gone: clearing again fails in the lookup engine and touches no route.
    EXPECT_EQ(Anvl_clearInterVlanRouteUniEgress(h, &clear, &cleared), ANVL_EFAIL);
}

TEST_F(AnvlInterVlanTest, MultiEgressTakesTheLowestIdFreeOnEveryPortAndRefusesBeforeWritingAnything)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> occupied;   // (port, id) taken before
        std::vector<Anvl_InterVlanEgressPortCfg> ports;
        uint32_t numEgressPorts;   // 0xFF: the list's length
        int32_t status;
        uint8_t id;
        const char* trace;
    };
    const Case cases[] = {
        {"free {1,2,3} and {0,2}", {{2, 0}, {3, 1}, {3, 3}}, {egress(2, 30), egress(3, 30)}, 0xFF, ANVL_SOK, 2, ""},
        {"a port without a free route", {{3, 0}, {3, 1}, {3, 2}, {3, 3}}, {egress(2, 31), egress(3, 31)}, 0xFF,
         ANVL_EFAIL, 0, "Anvl_findCommonFreeSlot: no free routes\nAnvl_setInterVlanRouteMultiEgress: failed to find common free slot: -1\n"},
        {"no egress port", {}, {}, 0xFF, ANVL_EFAIL, 0, "Anvl_findCommonFreeSlot: no free routes\n"},
        {"a port named twice", {}, {egress(2, 32), egress(2, 33)}, 0xFF, ANVL_EINVALIDPARAMS, 0,
         "failed to validate interVLAN egress config for port 1: -3\n"},
        {"a port that is not open", {}, {egress(2, 34), egress(5, 34)}, 0xFF, ANVL_EINVALIDPARAMS, 0,
         "egress MAC port 5 is not open\n"},
        {"more than eight ports", {}, {egress(2, 35)}, 9, ANVL_EINVALIDPARAMS, 0, "9 egress ports exceed 8\n"},
    };
    for (const Case& c : cases) {
        for (uint32_t p : {2u, 3u})
            for (uint32_t r = 0; r < 4; ++r) ASSERT_EQ(AnvlMacPort_clearInterVLANRouteId(h->macPort[p], r), ANVL_SOK);
        for (const auto& [port, id] : c.occupied) occupy(port, id);
        const Ids before2 = freeIds(2), before3 = freeIds(3);
        Anvl_SetInterVlanRouteMultiEgressInArgs in = {};
        in.numEgressPorts = c.numEgressPorts == 0xFF ? static_cast<uint32_t>(c.ports.size()) : c.numEgressPorts;
        for (size_t i = 0; i < c.ports.size(); ++i) in.egressCfg[i] = c.ports[i];
        in.inPktMatchCfg = ingress(0, 10);
        Anvl_SetInterVlanRouteMultiEgressOutArgs out = {};
        traced.clear();
        EXPECT_EQ(Anvl_setInterVlanRouteMultiEgress(h, &in, &out), c.status) << c.what;
        EXPECT_NE(traced.find(c.trace), std::string::npos) << c.what << ": " << traced;
        if (c.status != ANVL_SOK) {
            EXPECT_EQ(freeIds(2), before2) << c.what;
            EXPECT_EQ(freeIds(3), before3) << c.what;
            continue;
        }
        EXPECT_EQ(out.egressPortRouteId, c.id) << c.what;
        EXPECT_EQ(out.ingressPacketClassifierInfo.destPortMask, (1u << 3) | (1u << 4)) << c.what;
        EXPECT_EQ(out.ingressPacketClassifierInfo.egressOpcode, c.id + 1u) << c.what;
        // Cleared with the same records: each port's route goes, the reply names the id.
        Anvl_ClearInterVlanRouteMultiEgressInArgs clear = {};
        clear.numEgressPorts = in.numEgressPorts;
        std::memcpy(clear.egressCfg, in.egressCfg, sizeof clear.egressCfg);
        clear.inPktMatchCfg = in.inPktMatchCfg;
        clear.delTarnEntryMask = ANVL_TARN_DEL_ALL_CLASSIFIERS;
        ASSERT_EQ(Anvl_validateClearInterVlanRouteMultiEgress(h, &clear), ANVL_SOK) << c.what;
        Anvl_ClearInterVlanRouteMultiEgressOutArgs cleared = {0xFF};
        ASSERT_EQ(Anvl_clearInterVlanRouteMultiEgress(h, &clear, &cleared), ANVL_SOK) << c.what;
        EXPECT_EQ(cleared.egressPortRouteId, c.id) << c.what;
        EXPECT_EQ(freeIds(2), (Ids{1, 2, 3})) << c.what;
        EXPECT_EQ(freeIds(3), (Ids{0, 2})) << c.what;
    }
}

TEST_F(AnvlInterVlanTest, SetsThatCannotCompleteLeaveNoRouteBehind)
{
    // VLAN replacement on a switch that is not VLAN aware: refused before any route is written.
    OKU_ANVL_disableVlanAware(coreRegs());
    Anvl_SetInterVlanRouteUniEgressInArgs in = {ingress(0, 10), egress(3, 20)};
    Anvl_SetInterVlanRouteUniEgressOutArgs out = {};
    EXPECT_EQ(Anvl_setInterVlanRouteUniEgress(h, &in, &out), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("requires AnvlConfig.vlanConfig.vlanAware to be true in Anvl_Open"), std::string::npos);
    EXPECT_EQ(freeIds(3), (Ids{0, 1, 2, 3}));
    // Untagged egress needs no VLAN awareness.
    in.egressCfg = egress(3, 0, true);
    EXPECT_EQ(Anvl_setInterVlanRouteUniEgress(h, &in, &out), ANVL_SOK);
    EXPECT_EQ(freeIds(3), (Ids{1, 2, 3}));
    OKU_ANVL_enableVlanAware(coreRegs());

    // The lookup engine refuses the match (no such ingress port): the route written is undone.
    in = {ingress(20, 10), egress(2, 20)};
    traced.clear();
    EXPECT_EQ(Anvl_setInterVlanRouteUniEgress(h, &in, &out), ANVL_EINVALIDPARAMS);
    EXPECT_NE(traced.find("Anvl_setInterVlanTarnConfig: failed to set interVLAN TARN config: -3\n"), std::string::npos);
    EXPECT_EQ(freeIds(2), (Ids{0, 1, 2, 3}));

    // A multi-egress clear whose routes carry different ids clears nothing.
    occupy(2, 1);
    occupy(3, 2);
    Anvl_ClearInterVlanRouteMultiEgressInArgs clear = {};
    clear.numEgressPorts = 2;
    clear.egressCfg[0] = egress(2, 101);
    clear.egressCfg[1] = egress(3, 102);
    EXPECT_EQ(Anvl_validateClearInterVlanRouteMultiEgress(h, &clear), ANVL_EFAIL);
    clear.egressCfg[1] = egress(5, 102);   // not open: not found
    EXPECT_EQ(Anvl_validateClearInterVlanRouteMultiEgress(h, &clear), ANVL_EFAIL);
    EXPECT_EQ(freeIds(2), (Ids{0, 2, 3}));
}

// Another flow's uni-egress route with the same rewrite already sits at a lower id on one of the
// ports: the undo of a multi-egress set the lookup engine refuses, and the multi-egress clear,
// touch only the id the multi-egress set wrote.
TEST_F(AnvlInterVlanTest, MultiEgressUndoAndClearTouchOnlyTheIdsTheSetWrote)
{
    AssertionsReturn assertions;
    const Anvl_SetInterVlanRouteUniEgressInArgs other = {ingress(3, 20), egress(2, 40)};
    Anvl_SetInterVlanRouteUniEgressOutArgs otherOut = {};
    ASSERT_EQ(Anvl_setInterVlanRouteUniEgress(h, &other, &otherOut), ANVL_SOK);
    ASSERT_EQ(otherOut.egressPortRouteId, 0u);

    Anvl_SetInterVlanRouteMultiEgressInArgs in = {};
    in.numEgressPorts = 2;
    in.egressCfg[0] = egress(2, 40);
    in.egressCfg[1] = egress(3, 40);
    in.inPktMatchCfg = ingress(20, 10);   // no such ingress port: the lookup engine refuses
    Anvl_SetInterVlanRouteMultiEgressOutArgs out = {};
    EXPECT_EQ(Anvl_setInterVlanRouteMultiEgress(h, &in, &out), ANVL_EINVALIDPARAMS);
    EXPECT_FALSE(asserted()) << printed;
    EXPECT_EQ(freeIds(2), (Ids{1, 2, 3}));   // the other flow's route stays
    EXPECT_EQ(freeIds(3), (Ids{0, 1, 2, 3}));

    // The same set with a match the lookup engine takes: id 1 on both ports. Port 2's lowest
    // route with that rewrite is the other flow's, yet the clear finds the id both share.
    in.inPktMatchCfg = ingress(0, 10);
    ASSERT_EQ(Anvl_setInterVlanRouteMultiEgress(h, &in, &out), ANVL_SOK);
    ASSERT_EQ(out.egressPortRouteId, 1u);
    Anvl_ClearInterVlanRouteMultiEgressInArgs clear = {};
    clear.numEgressPorts = in.numEgressPorts;
    std::memcpy(clear.egressCfg, in.egressCfg, sizeof clear.egressCfg);
    clear.inPktMatchCfg = in.inPktMatchCfg;
    clear.delTarnEntryMask = ANVL_TARN_DEL_ALL_CLASSIFIERS;
    ASSERT_EQ(Anvl_validateClearInterVlanRouteMultiEgress(h, &clear), ANVL_SOK);
    Anvl_ClearInterVlanRouteMultiEgressOutArgs cleared = {0xFF};
    ASSERT_EQ(Anvl_clearInterVlanRouteMultiEgress(h, &clear, &cleared), ANVL_SOK);
    EXPECT_EQ(cleared.egressPortRouteId, 1u);
    EXPECT_EQ(freeIds(2), (Ids{1, 2, 3}));
    EXPECT_EQ(freeIds(3), (Ids{0, 1, 2, 3}));
    EXPECT_FALSE(asserted()) << printed;
}

// A multi-egress set whose route is refused at any position of its list takes back the routes it
// wrote before that position and leaves the other ports alone.
TEST_F(AnvlInterVlanTest, AMultiEgressSetRefusedAtAnyPortTakesBackTheRoutesItWrote)
{
    const uint8_t ports[] = {0, 2, 3};
    for (size_t bad = 0; bad < std::size(ports); ++bad) {
        Anvl_SetInterVlanRouteMultiEgressInArgs in = {};
        in.numEgressPorts = std::size(ports);
        for (size_t i = 0; i < std::size(ports); ++i) in.egressCfg[i] = egress(ports[i], 50);
        in.egressCfg[bad].outPktModCfg.srcAddr[0] = 0x01;   // a multicast source: the port refuses it
        in.inPktMatchCfg = ingress(0, 10);
        Anvl_SetInterVlanRouteMultiEgressOutArgs out = {};
        EXPECT_EQ(Anvl_setInterVlanRouteMultiEgress(h, &in, &out), ANVL_EINVALIDPARAMS) << bad;
        for (uint8_t p : ports) EXPECT_EQ(freeIds(p), (Ids{0, 1, 2, 3})) << bad << " port " << unsigned(p);
    }
}

// Routes with the same rewrite on one port belong to different flows; each clear gives back the
// route its own policer names, whichever flow's route sits at the lower id.
TEST_F(AnvlInterVlanTest, ClearsGiveBackTheRouteTheirOwnPolicerNames)
{
    AssertionsReturn assertions;
    const auto multi = [](uint8_t vid) {
        Anvl_ClearInterVlanRouteMultiEgressInArgs c = {};
        c.numEgressPorts = 2;
        c.egressCfg[0] = egress(2, 40);
        c.egressCfg[1] = egress(3, 40);
        c.inPktMatchCfg = ingress(0, vid);
        c.delTarnEntryMask = ANVL_TARN_DEL_ALL_CLASSIFIERS;
        return c;
    };
    const auto setMulti = [&](uint8_t vid) {
        const Anvl_ClearInterVlanRouteMultiEgressInArgs c = multi(vid);
        Anvl_SetInterVlanRouteMultiEgressInArgs in = {};
        in.numEgressPorts = c.numEgressPorts;
        std::memcpy(in.egressCfg, c.egressCfg, sizeof in.egressCfg);
        in.inPktMatchCfg = c.inPktMatchCfg;
        Anvl_SetInterVlanRouteMultiEgressOutArgs out = {};
        EXPECT_EQ(Anvl_setInterVlanRouteMultiEgress(h, &in, &out), ANVL_SOK);
        return out.egressPortRouteId;
    };
    const auto clearMulti = [&](uint8_t vid) {
        const Anvl_ClearInterVlanRouteMultiEgressInArgs c = multi(vid);
        Anvl_ClearInterVlanRouteMultiEgressOutArgs out = {0xFF};
        EXPECT_EQ(Anvl_validateClearInterVlanRouteMultiEgress(h, &c), ANVL_SOK);
        EXPECT_EQ(Anvl_clearInterVlanRouteMultiEgress(h, &c, &out), ANVL_SOK);
        return out.egressPortRouteId;
    };

    // Two multi-egress flows with one rewrite: ids 0 and 1; the later one is cleared first.
    EXPECT_EQ(setMulti(10), 0u);
    EXPECT_EQ(setMulti(20), 1u);
    EXPECT_EQ(clearMulti(20), 1u);
    EXPECT_EQ(freeIds(2), (Ids{1, 2, 3}));
    EXPECT_EQ(freeIds(3), (Ids{1, 2, 3}));
    EXPECT_EQ(clearMulti(10), 0u);

    // A uni-egress flow shares the multi-egress route at id 1 of port 2; a second multi-egress
    // flow then takes id 0, freed meanwhile. The uni-egress clear leaves id 0 alone.
    occupy(2, 0);
    EXPECT_EQ(setMulti(10), 1u);
    const Anvl_SetInterVlanRouteUniEgressInArgs uni = {ingress(3, 20), egress(2, 40)};
    Anvl_SetInterVlanRouteUniEgressOutArgs uniOut = {};
    ASSERT_EQ(Anvl_setInterVlanRouteUniEgress(h, &uni, &uniOut), ANVL_SOK);
    EXPECT_EQ(uniOut.egressPortRouteId, 1u);
    ASSERT_EQ(AnvlMacPort_clearInterVLANRouteId(h->macPort[2], 0), ANVL_SOK);
    EXPECT_EQ(setMulti(20), 0u);
    Anvl_ClearInterVlanRouteUniEgressInArgs clearUni = {uni.inPktMatchCfg, uni.egressCfg, ANVL_TARN_DEL_ALL_CLASSIFIERS};
    Anvl_ClearInterVlanRouteUniEgressOutArgs uniCleared = {0xFF};
    ASSERT_EQ(Anvl_clearInterVlanRouteUniEgress(h, &clearUni, &uniCleared), ANVL_SOK);
    EXPECT_EQ(uniCleared.egressPortRouteId, 1u);
    EXPECT_EQ(freeIds(2), (Ids{2, 3}));
    EXPECT_EQ(clearMulti(20), 0u);
    EXPECT_EQ(clearMulti(10), 1u);
    EXPECT_EQ(freeIds(2), (Ids{0, 1, 2, 3}));
    EXPECT_EQ(freeIds(3), (Ids{0, 1, 2, 3}));
    EXPECT_FALSE(asserted()) << printed;
}

// The route commands set and delete the lookup engine's policer for the route's match: a client
// core (the uni-egress set fits the inter-core pass-through) neither sets a route over the
// firmware's route nor clears it, as it may not by the lookup-engine commands; a route of a
// match no policer serves is its to set.
TEST_F(AnvlInterVlanTest, AClientCoreNeitherChangesNorClearsTheFirmwaresRoute)
{
    const Anvl_SetInterVlanRouteUniEgressInArgs fw = {ingress(0, 10), egress(3, 20)};
    Anvl_SetInterVlanRouteUniEgressOutArgs out = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, &fw, sizeof fw, &out, sizeof out), ANVL_SOK);
    const Anvl_SetInterVlanRouteUniEgressInArgs over = {ingress(0, 10), egress(2, 20)};
    Anvl_SetInterVlanRouteMultiEgressInArgs overMulti = {};
    overMulti.numEgressPorts = 1;
    overMulti.egressCfg[0] = egress(2, 20);
    overMulti.inPktMatchCfg = ingress(0, 10);
    const Anvl_ClearInterVlanRouteUniEgressInArgs clear = {fw.inPktMatchCfg, fw.egressCfg,
                                                           ANVL_TARN_DEL_ALL_CLASSIFIERS};
    Anvl_ClearInterVlanRouteMultiEgressInArgs clearMulti = {};
    clearMulti.numEgressPorts = 1;
    clearMulti.egressCfg[0] = fw.egressCfg;
    clearMulti.inPktMatchCfg = fw.inPktMatchCfg;
    clearMulti.delTarnEntryMask = ANVL_TARN_DEL_ALL_CLASSIFIERS;
    Anvl_ClearInterVlanRouteUniEgressOutArgs cleared = {};
    const Request cases[] = {
        {"a uni-egress route over it", ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, &over, sizeof over, &out, sizeof out},
        {"a multi-egress route over it", ANVL_IOCTL_SET_INTERVLAN_ROUTE_MULTI_EGRESS, &overMulti, sizeof overMulti, &out,
         sizeof out},
        {"its uni-egress clear", ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_UNI_EGRESS, &clear, sizeof clear, &cleared,
         sizeof cleared},
        {"its multi-egress clear", ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS, &clearMulti, sizeof clearMulti,
         &cleared, sizeof cleared},
    };
    for (const Request& c : cases) {
        EXPECT_EQ(ioctl(kClientA, c.cmd, c.in, c.inSize, c.out, c.outSize), ANVL_ENOTPERMITTED) << c.what;
        wires.clear();
        TestWires::send(0, taggedIpv4(10, 64));
        ASSERT_NO_FATAL_FAILURE(TestWires::settle());
        EXPECT_TRUE(wires.onWire[2].empty()) << c.what;
        EXPECT_EQ(wires.onWire[3].size(), 1u) << c.what;
    }
    const Anvl_SetInterVlanRouteUniEgressInArgs own = {ingress(2, 20), egress(0, 10)};
    EXPECT_EQ(ioctl(kClientA, ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, &own, sizeof own, &out, sizeof out), ANVL_SOK);
}

}  // namespace
}  // namespace anvl_test
