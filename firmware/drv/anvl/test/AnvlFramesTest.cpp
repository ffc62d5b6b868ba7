// Frames across the 9-port switch on the virtual SoC: from a wire through its PHY and MAC port
// into the lookup engine, out of the other MAC ports onto their wires and to the host port's
// DMA flow; from a DMA transmit channel out of a MAC port; a MAC in loopback feeding its frames
// back in; time-sync events of PTP frames crossing MAC ports; and the drops on the way, counted.
#include "drv/anvl/src/AnvlTarn.h"
#include "drv/anvl/test/AnvlDmaFixture.h"
#include "drv/anvl/test/AnvlWires.h"
#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "vsoc/probe/Switch.h"

namespace anvl_dma_test {
namespace {

using vsoc::Frame;

constexpr uint32_t kThread = 3;
constexpr unsigned kPorts[] = {0, 2, 3};   // MAC ports with a cable
constexpr uint8_t kA[6] = {0x02, 0, 0, 0, 0, 0x0A}, kB[6] = {0x02, 0, 0, 0, 0, 0x0B}, kH[6] = {0x02, 0, 0, 0, 0, 0x01};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kPtpGroup[6] = {0x01, 0x1B, 0x19, 0x00, 0x00, 0x00};

OKU_Xge_anvlRegs* coreRegs()
{
    return reinterpret_cast<OKU_Xge_anvlRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_CORE_BASE));
}

OKU_orloRegs* orloRegs()
{
    return reinterpret_cast<OKU_orloRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_ORLO_BASE));
}

Frame frame(const uint8_t* da, const uint8_t* sa, uint16_t type, uint8_t tag)
{
    Frame f(64, 0);
    std::memcpy(f.data(), da, 6);
    std::memcpy(f.data() + 6, sa, 6);
    f[12] = static_cast<uint8_t>(type >> 8);
    f[13] = static_cast<uint8_t>(type);
    f[14] = tag;
    return f;
}

class AnvlFramesTest : public DmaLayer {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DmaLayer::SetUp());
        vsoc::LookupEngine& tarn = vsoc::probe::lookupEngine9g();
        vsoc::probe::switchCore9g().reset();
        tarn.reset();
        tarn.setPeriodicAging(false);
        vsoc::probe::timeSync9g().reset();
        vsoc::probe::frames9g().resetStats();
        for (uint32_t p = 0; p < 9; ++p)
            tarn.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
        tarn.store(OKU_TARN_THREADMAPDEF, OKU_TARN_THREAD_VALID.mask | OKU_fieldMake(kThread, OKU_TARN_THREAD));
        // The one flow-id offset: the host port's register numbers the flows of the DMA side.
        hostPort().setFlowIdOffset(0);
        OKU_ANVL_setPort0FlowIdOffset(coreRegs(), AnvlDma_getRxChFlowStartIdx(dma));
        OKU_ANVL_enablePort0(coreRegs());
        for (unsigned p : kPorts) OKU_ULVAR_SL_setMacControlReg(coreRegs(), p, OKU_ULVAR_SL_CTL_GMII_EN.mask);
        ASSERT_NO_FATAL_FAILURE(wires.plug());
        tx = openTx(txPrms(0, 8));
        ASSERT_NE(tx, nullptr);
        flow = openFlow(flowPrms(kThread, 8));
        ASSERT_NE(flow, nullptr);
        AnvlDma_PktInfoQ offer = queueOf({}), leftover = queueOf({});
        for (uint32_t i = 0; i < 8; ++i) AnvlUtils_enQ(&offer, &pk.make(32 + i, 1536, 1536)->node);
        ASSERT_EQ(AnvlDma_submitRxPackets(flow, &offer, &leftover), ANVL_SOK);
    }
    void TearDown() override
    {
        wires.unplug();
        vsoc::probe::switchCore9g().reset();
        vsoc::probe::lookupEngine9g().reset();
        DmaLayer::TearDown();
    }

    static vsoc::Wire& wire(unsigned port) { return anvl_test::TestWires::wire(port); }
    // Lets the frames travel, then what each linked wire carried and what the host's flow got.
    void settle()
    {
        ASSERT_NO_FATAL_FAILURE(anvl_test::TestWires::settle());
        AnvlDma_PktInfoQ more;
        ASSERT_EQ(AnvlDma_retrieveRxPackets(flow, &more), ANVL_SOK);
        for (AnvlDma_PktInfo* p : contents(more))
            atHost.emplace_back(static_cast<const uint8_t*>(p->bufPtr), static_cast<const uint8_t*>(p->bufPtr) + p->userBufLen);
    }
    void fromHost(const Frame& f)
    {
        AnvlDma_PktInfo* p = pk.make(0, static_cast<uint32_t>(f.size()));
        std::memcpy(pk.buf[0], f.data(), f.size());
        AnvlDma_PktInfoQ q = queueOf({p}), leftover = queueOf({});
        ASSERT_EQ(AnvlDma_submitTxReadyPackets(tx, &q, &leftover), ANVL_SOK);
    }
    void clear()
    {
        wires.clear();
        atHost.clear();
    }
    std::vector<uint8_t> tagsOn(unsigned port) const { return wires.tagsOn(port); }
    std::vector<uint8_t> tagsAtHost() const { return vsoc::test::tagsOf(atHost); }

    anvl_test::TestWires wires{0, 2, 3};
    std::vector<Frame> atHost;
    AnvlDma_TxChHandle tx = nullptr;
    AnvlDma_RxFlowHandle flow = nullptr;
};

using Tags = std::vector<uint8_t>;

TEST_F(AnvlFramesTest, AWireFrameFloodsToTheOtherPortsAndTheHostThenGoesOnlyWhereItsDestinationWasLearnt)
{
    wire(0).fromHost(frame(kBroadcast, kA, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 1));
    settle();
    EXPECT_EQ(tagsOn(0), Tags{});
    EXPECT_EQ(tagsOn(2), Tags{1});
    EXPECT_EQ(tagsOn(3), Tags{1});
    EXPECT_EQ(tagsAtHost(), Tags{1});   // on the default thread's flow, numbered by the register's offset
    clear();
    wire(2).fromHost(frame(kA, kB, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 2));
    settle();
    EXPECT_EQ(tagsOn(0), Tags{2});
    EXPECT_EQ(tagsOn(3), Tags{});
    EXPECT_EQ(tagsAtHost(), Tags{});
    EXPECT_EQ(vsoc::probe::switchCore9g().counter(1, OKU_ANVL_STAT_RX_GOOD_FRAMES), 0u);   // statistics off
}

// VLAN aware, an untagged frame belongs to the VLAN its switch port's VLAN register names.
TEST_F(AnvlFramesTest, AnUntaggedFrameTravelsInItsPortsVlan)
{
    OKU_TarnRegs* tarn = reinterpret_cast<OKU_TarnRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_TARN_BASE));
    vsoc::LookupEngine& engine = vsoc::probe::lookupEngine9g();
    engine.store(OKU_TARN_CONTROL, engine.reg(OKU_TARN_CONTROL) | OKU_TARN_CONTROL_VLAN_AWARE.mask);
    constexpr uint32_t kVid = 5, kMembers = 1u << 1 | 1u << 4;   // MAC ports 0 and 3
    uint32_t entry = 0;
    ASSERT_EQ(AnvlTarn_addVlan(tarn, kVid, false, kMembers, 0, 0, 0, 0, false, false, false, &entry), ANVL_SOK);
    OKU_ANVL_setPortVlanReg(coreRegs(), 1, kVid, 0, 0);
    wire(0).fromHost(frame(kBroadcast, kA, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 1));
    settle();
    EXPECT_EQ(tagsOn(3), Tags{1});
    EXPECT_EQ(tagsOn(2), Tags{});
    EXPECT_EQ(tagsAtHost(), Tags{});
}

TEST_F(AnvlFramesTest, AFrameFromTheHostLeavesOnThePortItsDestinationWasLearntOn)
{
    wire(3).fromHost(frame(kBroadcast, kA, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 1));
    settle();
    clear();
    fromHost(frame(kA, kH, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 7));
    settle();
    EXPECT_EQ(tagsOn(3), Tags{7});
    EXPECT_EQ(tagsOn(0), Tags{});
    EXPECT_EQ(tagsOn(2), Tags{});
}

TEST_F(AnvlFramesTest, AMacInLoopbackFeedsItsFramesBackIntoTheSwitch)
{
    OKU_ULVAR_SL_setMacControlReg(coreRegs(), 2, OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_LOOPBACK.mask);
    fromHost(frame(kBroadcast, kH, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 5));
    settle();
    // Out of MAC ports 0 and 3 from the host, and again as MAC port 2's own received frame.
    EXPECT_EQ(tagsOn(0), (Tags{5, 5}));
    EXPECT_EQ(tagsOn(3), (Tags{5, 5}));
    EXPECT_EQ(tagsOn(2), Tags{});
    EXPECT_EQ(tagsAtHost(), Tags{5});

    // MACs in loopback hand a flooded frame back and forth: bounded, dropped and counted.
    for (uint32_t p : {0u, 3u, 4u, 5u, 6u, 7u})
        OKU_ULVAR_SL_setMacControlReg(coreRegs(), p, OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_LOOPBACK.mask);
    clear();
    fromHost(frame(kBroadcast, kH, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 6));
    settle();
    EXPECT_GT(vsoc::probe::frames9g().stats().loopDropped, 0u);
    EXPECT_LE(tagsAtHost().size(), vsoc::SwitchFrames::kMaxLoops + 1);
}

TEST_F(AnvlFramesTest, PtpFramesMakeTimeSyncEventsWhereThePortsConfigurationSaysSo)
{
    OKU_ORLO_enableOrlo(orloRegs());
    OKU_ANVL_TSCONFIG rx = {}, txCfg = {};
    rx.tsRxAnnexFEnable = 1;
    txCfg.tsTxAnnexFEnable = 1;
    for (OKU_ANVL_TSCONFIG* c : {&rx, &txCfg}) {
        c->tsLType1 = OKU_ETHERTYPE_PTP;
        c->tsMsgTypeEnable = 1u << 0;   // Sync
        c->tsSeqIdOffset = 30;
        c->tsDomainOffset = 4;
    }
    OKU_ANVL_setPortTimeSyncConfig(coreRegs(), 1, &rx);   // MAC port 0
    OKU_ANVL_setPortTimeSyncConfig(coreRegs(), 4, &txCfg);   // MAC port 3
    Frame sync = frame(kPtpGroup, kA, OKU_ETHERTYPE_PTP, 0);
    sync[14 + 4] = 24;      // domain
    sync[14 + 31] = 0x77;   // sequence id
    wire(0).fromHost(sync);
    settle();
    struct Seen {
        uint32_t eventType, port, seq, domain;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    while (OKU_ORLO_isRawInterruptStatusBitSet(orloRegs()) != 0) {
        OKU_ORLO_EVENTINFO e;
        OKU_ORLO_getEventInfo(orloRegs(), &e);
        seen.push_back({e.eventType, e.portNo, e.seqId, e.domain});
        OKU_ORLO_popEvent(orloRegs());
    }
    // Received on switch port 1 (MAC 0), sent on switch port 4 (MAC 3); MAC 2 has no configuration.
    EXPECT_EQ(seen, (std::vector<Seen>{{4, 1, 0x77, 24}, {5, 4, 0x77, 24}}));
}

TEST_F(AnvlFramesTest, FramesTheSwitchCannotTakeAreDroppedAndCounted)
{
    // Host port disabled: a frame from the host and a host-bound frame are refused and counted.
    OKU_ANVL_disablePort0(coreRegs());
    fromHost(frame(kBroadcast, kH, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 1));
    wire(0).fromHost(frame(kBroadcast, kA, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 2));
    settle();
    EXPECT_EQ(vsoc::probe::frames9g().stats().fromHostRefused, 1u);
    EXPECT_EQ(vsoc::probe::frames9g().stats().toHostRefused, 1u);
    EXPECT_EQ(tagsOn(2), Tags{2});
    EXPECT_EQ(tagsAtHost(), Tags{});
    // A PHY without link passes nothing to its MAC.
    const uint64_t before = vsoc::probe::rgmiiPhys()[1].framesLinkDown();
    vsoc::probe::rgmiiPhys()[1].write(0, 1u << 11);   // power down
    clear();
    wire(2).fromHost(frame(kBroadcast, kB, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 3));
    settle();
    EXPECT_EQ(vsoc::probe::rgmiiPhys()[1].framesLinkDown() - before, 1u);
    EXPECT_EQ(tagsOn(0), Tags{});
    // Longer than the MAC port's receive maximum: counted as oversized, not forwarded.
    OKU_ANVL_PORTSTAT stat = {};
    stat.statEnable[1] = 1;
    OKU_ANVL_setPortStatsEnableReg(coreRegs(), &stat);
    Frame big = frame(kBroadcast, kA, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL, 4);
    big.resize(1515);
    wire(0).fromHost(big);
    settle();
    EXPECT_EQ(vsoc::probe::switchCore9g().counter(1, OKU_ANVL_STAT_RX_OVERSIZED), 1u);
    EXPECT_EQ(tagsOn(3), Tags{});
}

}  // namespace
}  // namespace anvl_dma_test
