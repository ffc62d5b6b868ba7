// Frames through the lookup-engine model, set up by commands through the command entry:
// learning and forwarding to a learnt port, aging out, flooding never back to the ingress
// port, a threaded policer delivering to its flow with its hit flag, and egress operations.
#include <cstring>

#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "oku/src/OkuEthFrame.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

using Frame = vsoc::LookupEngine::Frame;

// Both host addresses have the low bit of their first byte clear, so they are unicast and can be
// learnt when they appear as a source.
constexpr uint8_t kHostA[6] = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kHostB[6] = {0x00, 0x0B, 0x00, 0x00, 0x00, 0x02};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Not zero, so that a flow number can't be mistaken for a thread number: thread 5 must arrive on
// flow 21 and thread 9 on flow 25.
constexpr uint32_t kFlowOffset = 16;

vsoc::LookupEngine& le9()
{
    return vsoc::probe::lookupEngine9g();
}

// Builds an untagged Ethernet header (destination at byte 0, source at 6, type at 12, high byte
// first) in front of zero padding. IPv4, 0x0800, becomes 08 at byte 12 and 00 at byte 13. Sixty
// bytes is the Ethernet minimum without the checksum.
Frame frame(const uint8_t* da, const uint8_t* sa, uint16_t etherType)
{
    Frame f(60, 0);
    std::memcpy(f.data(), da, 6);
    std::memcpy(f.data() + 6, sa, 6);
    f[12] = static_cast<uint8_t>(etherType >> 8);
    f[13] = static_cast<uint8_t>(etherType);
    return f;
}

// Drains the record of sent frames as it reads it, so each call reports only what went out since
// the call before. The ports come back in the recorded order, and the expected vectors depend on
// that order.
std::vector<unsigned> sentPorts()
{
    std::vector<unsigned> ports;
    for (const auto& e : le9().sent()) ports.push_back(e.port);
    le9().sent().clear();
    return ports;
}

class AnvlTarnFrameTest : public AnvlInstanceTest {
protected:
    void SetUp() override
    {
        AnvlInstanceTest::SetUp();
        le9().reset();
        // The aging test counts its passes by hand with ageOnce(); a periodic pass in between
        // would drop an entry too early. The model is reset before the open, since a later reset
        // would undo what the open programmed.
        le9().setPeriodicAging(false);
        le9().setHostFlowIdOffset(kFlowOffset);
        // A fatal failure inside a helper ends only that helper. This macro carries it up, so that
        // SetUp stops as well.
        ASSERT_NO_FATAL_FAILURE(openTarnForwarding());
    }
    void TearDown() override
    {
        // Closed before the base class tears down, and checked with EXPECT so that a failing close
        // still lets the rest of the teardown run.
        EXPECT_EQ(AnvlTarn_close(h->tarn), ANVL_SOK);
        h->tarn = nullptr;
        AnvlInstanceTest::TearDown();
    }
    static AnvlTarn_PolicerMatchParams etherType(uint32_t value)
    {
        AnvlTarn_PolicerMatchParams m = {};
        m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_ETHERTYPE;
        m.etherType.etherType = value;
        return m;
    }
};

TEST_F(AnvlTarnFrameTest, ALearntAddressIsForwardedToItsPortAndAgesOut)
{
    le9().receive(3, frame(kBroadcast, kHostA, OKU_ETHERTYPE_IPV4));
    EXPECT_EQ(sentPorts(), (std::vector<unsigned>{1, 2, 4, 5, 6, 7, 8}));   // flooded, not back to 3
    const AnvlTarn_MacAddrInfo a = {{0x00, 0x0A, 0x00, 0x00, 0x00, 0x01}, 0};
    AnvlTarn_GetUcastEntryOutArgs learnt = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_LOOKUP_UNICAST, &a, sizeof a, &learnt, sizeof learnt), ANVL_SOK);
    EXPECT_EQ(learnt.unicastInfo.portNum, 3u);
    EXPECT_TRUE(learnt.unicastInfo.ageable);

    // This frame does two things: it must leave by port 3 alone, where A was learnt, and it
    // teaches the engine that B is on port 6, which the reply below relies on.
    le9().receive(6, frame(kHostA, kHostB, OKU_ETHERTYPE_IPV4));
    EXPECT_EQ(sentPorts(), (std::vector<unsigned>{3}));
    le9().receive(3, frame(kHostB, kHostA, OKU_ETHERTYPE_IPV4));   // A talks again: touched
    EXPECT_EQ(sentPorts(), (std::vector<unsigned>{6}));
    le9().ageOnce();   // clears the touch
    // The lookup must not count as traffic: if it marked the entry as touched, the next pass would
    // keep it.
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_LOOKUP_UNICAST, &a, sizeof a, &learnt, sizeof learnt), ANVL_SOK);
    le9().ageOnce();   // untouched since: gone
    EXPECT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_LOOKUP_UNICAST, &a, sizeof a, &learnt, sizeof learnt), ANVL_ENOTFOUND);
    le9().receive(6, frame(kHostA, kHostB, OKU_ETHERTYPE_IPV4));
    EXPECT_EQ(sentPorts(), (std::vector<unsigned>{1, 2, 3, 4, 5, 7, 8}));   // unknown again: flooded
}

TEST_F(AnvlTarnFrameTest, PortStatesDecideWhatIsLearntAndForwarded)
{
    const AnvlTarn_SetPortStateInArgs learnOnly = {2, ANVL_TARN_PORTSTATE_LEARN};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_PORT_STATE, &learnOnly, sizeof learnOnly, nullptr, 0), ANVL_SOK);
    const AnvlTarn_SetPortStateInArgs disabled = {5, ANVL_TARN_PORTSTATE_DISABLED};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_PORT_STATE, &disabled, sizeof disabled, nullptr, 0), ANVL_SOK);
    // Nothing is sent, yet A is now known on port 2; the frame to A further down depends on that.
    le9().receive(2, frame(kBroadcast, kHostA, OKU_ETHERTYPE_IPV4));
    EXPECT_TRUE(sentPorts().empty());   // a learning port only learns
    le9().receive(5, frame(kBroadcast, kHostB, OKU_ETHERTYPE_IPV4));
    // Exactly one, so the frame taken in by the learning port before it was not counted as a
    // port-state drop.
    EXPECT_EQ(le9().drops().portState, 1u);
    le9().receive(7, frame(kHostA, kHostB, OKU_ETHERTYPE_IPV4));
    EXPECT_TRUE(sentPorts().empty());   // A is on a port that does not forward
    // Ten bytes are fewer than the 14 of an Ethernet header, so the frame is counted as a runt.
    le9().receive(7, Frame(10, 0));
    EXPECT_EQ(le9().drops().runt, 1u);
}

TEST_F(AnvlTarnFrameTest, AThreadedPolicerDeliversToOffsetPlusThreadAndSetsItsHitFlag)
{
    AnvlTarn_SetPolicerEntryInArgs in = {};
    in.policerMatch = etherType(OKU_ETHERTYPE_PTP);
    in.threadIdEnable = true;
    in.threadId = 5;
    AnvlTarn_SetPolicerEntryOutArgs out = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_POLICER, &in, sizeof in, &out, sizeof out), ANVL_SOK);
    // The first read leaves clearStats false, and so shows the flag before any traffic without
    // changing it.
    AnvlTarn_GetPolicerStatsInArgs stats = {etherType(OKU_ETHERTYPE_PTP), false};
    AnvlTarn_GetPolicerStatsOutArgs hits = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER_STATS, &stats, sizeof stats, &hits, sizeof hits), ANVL_SOK);
    EXPECT_FALSE(hits.policerHit);

    le9().receive(4, frame(kHostB, kHostA, OKU_ETHERTYPE_PTP));
    ASSERT_EQ(le9().toHost().size(), 1u);
    EXPECT_EQ(le9().toHost()[0].thread, 5u);
    EXPECT_EQ(le9().toHost()[0].flow, kFlowOffset + 5);
    stats.clearStats = true;
    // A clearing read returns the flag as it was and clears it afterwards, so this one still
    // reports the hit and only the next one shows it gone.
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER_STATS, &stats, sizeof stats, &hits, sizeof hits), ANVL_SOK);
    EXPECT_TRUE(hits.policerHit);
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_GET_POLICER_STATS, &stats, sizeof stats, &hits, sizeof hits), ANVL_SOK);
    EXPECT_FALSE(hits.policerHit);   // cleared by the read before

    // Emptied by hand, because toHost() keeps the policed frame and the checks below count only
    // what follows.
    le9().toHost().clear();
    le9().receive(4, frame(kHostB, kHostA, OKU_ETHERTYPE_IPV4));   // no policer, no default thread: host copy dropped
    EXPECT_TRUE(le9().toHost().empty());
    EXPECT_EQ(le9().drops().noThread, 1u);
    const AnvlTarn_SetDefaultThreadConfigInArgs def = {true, 9, false, false};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG, &def, sizeof def, nullptr, 0), ANVL_SOK);
    le9().receive(4, frame(kHostB, kHostA, OKU_ETHERTYPE_IPV4));
    ASSERT_EQ(le9().toHost().size(), 1u);
    EXPECT_EQ(le9().toHost()[0].flow, kFlowOffset + 9);
}

TEST_F(AnvlTarnFrameTest, AnEgressOperationRedirectsAndABlockedClassifierDrops)
{
    AnvlTarn_SetInterVLANConfigInArgs route = {};
    route.policerMatch = etherType(OKU_ETHERTYPE_IPV4);
    route.destPortMask = 1u << 7;
    route.routeIndex = 2;
    AnvlTarn_SetInterVLANConfigOutArgs out = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, &route, sizeof route, &out, sizeof out), ANVL_SOK);
    EXPECT_TRUE(out.egressOpEnabled);
    EXPECT_EQ(out.egressOpcode, 2u);
    // A broadcast from port 1 would flood to ports 2 to 8; the egress operation replaces that set
    // with port 7 alone.
    le9().receive(1, frame(kBroadcast, kHostA, OKU_ETHERTYPE_IPV4));
    EXPECT_EQ(sentPorts(), (std::vector<unsigned>{7}));

    const AnvlTarn_PolicerMatchParams arp = etherType(OKU_ETHERTYPE_ARP);
    AnvlTarn_BlockClassifierHostPortOutArgs blocked = {};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, &arp, sizeof arp, &blocked, sizeof blocked),
              ANVL_SOK);
    EXPECT_EQ(blocked.destPortMask, 0u);
    le9().receive(1, frame(kBroadcast, kHostA, OKU_ETHERTYPE_ARP));
    EXPECT_TRUE(sentPorts().empty());
    // One drop: the blocked ARP frame is counted here, while the redirected IPv4 frame before it
    // is not.
    EXPECT_EQ(le9().drops().egressOp, 1u);
}

}  // namespace
}  // namespace anvl_test
