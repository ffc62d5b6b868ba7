// Switch core, MAC-sliver and SGMII register layers against the switch core and SGMII models:
// field placement, the read-and-subtract statistics, the MAC's idle and reset handshakes, the
// route window and SGMII negotiation.
#include <gtest/gtest.h>

#include <cstring>

#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"
#include "oku/src/ip/anvl/V5/priv/OkuSgmii.h"
#include "sim/devices/Devices.h"

namespace {

// Runs the register-layer functions on the switch core and SGMII base addresses, where simulated
// devices answer. Tests either call a function and inspect the model's register, or prepare the
// model and check what the function returns. The fixture resets the switch core and SGMII models
// before each test, but not the subsystem model, so the test that uses that one resets it itself.
OKU_Xge_anvlRegs* const k9 = reinterpret_cast<OKU_Xge_anvlRegs*>(OKU_SOC_ANVL9G_CORE_BASE);
OKU_HalvekRegs* const kSgmii = reinterpret_cast<OKU_HalvekRegs*>(OKU_SOC_ANVL9G_SGMII_BASE);

class OkuAnvlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core().reset();
        vsoc::devices().sgmii9g.reset();
    }
    static vsoc::SwitchCore& core() { return vsoc::devices().switchCore9g; }
};

TEST_F(OkuAnvlTest, ControlRecordLeavesTheVlanTypeAndCastagnoliBitsAlone)
{
    // Bits 0 and 12 have no field in the record, so the setter has to merge its fields into the
    // register's present value. With bits 1, 11 and 16 added the result is 0x11803.
    core().setWord(OKU_ANVL_CONTROL_REG, 0x1001);   // VLAN type and Castagnoli CRC
    OKU_ANVL_CONTROL c;
    OKU_ANVL_getAnvlControlReg(k9, &c);
    EXPECT_EQ(c.fifoLb, 0u);
    c.vlanAware = 1;
    c.p8PassPriTag = 1;
    c.eeeEnable = 1;
    OKU_ANVL_setAnvlControlReg(k9, &c);
    EXPECT_EQ(core().word(OKU_ANVL_CONTROL_REG), 0x1001u | 1u << 1 | 1u << 11 | 1u << 16);
}

TEST_F(OkuAnvlTest, PortAndPriorityArgumentsBeyondTheTablesChangeNothing)
{
    // Port 8 is the last valid one and sets bit 11; port 9 must then leave the register as it is.
    OKU_ANVL_enablePortPassPriTag(k9, 8);
    EXPECT_EQ(core().word(OKU_ANVL_CONTROL_REG), 1u << 11);
    OKU_ANVL_enablePortPassPriTag(k9, 9);
    EXPECT_EQ(core().word(OKU_ANVL_CONTROL_REG), 1u << 11);
    OKU_ANVL_setTxMaxLenPerPriority(k9, 7, 0x4000);
    EXPECT_EQ(OKU_ANVL_getTxMaxLenPerPriority(k9, 7), 0u);
    OKU_ANVL_setTxMaxLenPerPriority(k9, 7, 1522);
    EXPECT_EQ(OKU_ANVL_getTxMaxLenPerPriority(k9, 7), 1522u);
    // An index past the table reads as 0 instead of returning a neighbouring register.
    EXPECT_EQ(OKU_ANVL_getTxMaxLenPerPriority(k9, 8), 0u);
    const uint32_t map[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    OKU_ANVL_setPortTxPriMapReg(k9, 9, map);
    OKU_ANVL_setPortTxPriMapReg(k9, 1, map);
    // Priority 0 sits in the lowest four bits: map[0] = 7 becomes the last hex digit and map[7] =
    // 0 the first.
    EXPECT_EQ(core().word(OKU_ANVL_ENETPORT_BASE + OKU_ANVL_PN_TX_PRI_MAP), 0x01234567u);
}

TEST_F(OkuAnvlTest, RatesKeepTheirTopBitsAndMacIndexZeroIsSwitchPortOne)
{
    const uint32_t cirReg = OKU_ANVL_ENETPORT_BASE + OKU_ANVL_PN_PRI_CIR + 4 * 3;
    core().setWord(cirReg, 0xF0000000);
    // 1u << 28 is one bit above the 28-bit rate field, so nothing of it is stored and the top four
    // bits survive. The second rate, 5, is still written by the same call.
    OKU_ANVL_setPriCirEir(k9, 0, 3, 1u << 28, 5);
    EXPECT_EQ(core().word(cirReg), 0xF0000000u);
    uint32_t cir = 0, eir = 0;
    OKU_ANVL_getPriCirEir(k9, 0, 3, &cir, &eir);
    EXPECT_EQ(eir, 5u);
    uint32_t e = 9, p = 9, t = 9;
    // The express count is 0x3F in the low bits and the transmit count 0x1F in bits 8 to 12. The
    // 0x3F from bit 16 up must be ignored for port 0, and p starting at 9 proves that a zero was
    // really written.
    core().setWord(OKU_ANVL_P0_BASE + OKU_ANVL_PN_BLK_CNT, 0x3F1F3F);
    OKU_ANVL_getPortBlockCountReg(k9, 0, &e, &p, &t);
    EXPECT_EQ(e, 0x3Fu);
    EXPECT_EQ(p, 0u);   // the host port has no preemptible queue
    EXPECT_EQ(t, 0x1Fu);
}

// These functions count switch ports, so 1 means the first MAC port, whereas the rate functions
// above use 0 for the same port. Ports 0 and 9 are ignored.
TEST_F(OkuAnvlTest, TimeSyncConfigTakesTheSwitchPortAndLeavesTheHostPortAlone)
{
    OKU_ANVL_TSCONFIG cfg = {};
    cfg.tsRxAnnexFEnable = 1;
    cfg.tsLType1 = 0x88F7;
    OKU_ANVL_setPortTimeSyncConfig(k9, 0, &cfg);
    OKU_ANVL_setPortTimeSyncConfig(k9, 9, &cfg);
    EXPECT_EQ(core().word(OKU_ANVL_ENETPORT_BASE + OKU_ANVL_PN_TS_CTL), 0u);
    EXPECT_EQ(core().word(OKU_ANVL_P0_BASE + OKU_ANVL_PN_TS_CTL), 0u);
    OKU_ANVL_setPortTimeSyncConfig(k9, 1, &cfg);   // MAC port 0
    EXPECT_EQ(core().word(OKU_ANVL_ENETPORT_BASE + OKU_ANVL_PN_TS_CTL), 1u);
    EXPECT_EQ(core().word(OKU_ANVL_ENETPORT_BASE + OKU_ANVL_PN_TS_SEQ_LTYPE), 0x88F7u);
    OKU_ANVL_TSCONFIG back = {};
    back.tsLType2 = 7;
    OKU_ANVL_getPortTimeSyncConfig(k9, 0, &back);
    EXPECT_EQ(back.tsLType2, 7u);   // untouched
    OKU_ANVL_getPortTimeSyncConfig(k9, 1, &back);
    EXPECT_EQ(back.tsRxAnnexFEnable, 1u);
    EXPECT_EQ(back.tsLType1, 0x88F7u);
}

TEST_F(OkuAnvlTest, StatisticsReadGivesTheCountsOnceThenZeros)
{
    core().setCounter(3, OKU_ANVL_STAT_RX_GOOD_FRAMES, 5);
    core().setCounter(3, 127, 0x12345678);
    OKU_ANVL_STATS s;
    OKU_ANVL_getPortStats(k9, 3, &s);
    EXPECT_EQ(s.val[OKU_ANVL_STAT_RX_GOOD_FRAMES], 5u);
    EXPECT_EQ(s.val[127], 0x12345678u);
    // The first read wrote back what it saw, which subtracted it from the counters. The record
    // still holds the old counts, so the second read has to overwrite them with zeros.
    OKU_ANVL_getPortStats(k9, 3, &s);
    for (uint32_t v : s.val) EXPECT_EQ(v, 0u);
}

TEST_F(OkuAnvlTest, AStatisticsWriteSubtractsSoLaterCountsSurvive)
{
    core().setCounter(0, 12, 100);
    // Like a reader that saw 60 while the counter ran on to 100: the 40 counted since then are
    // kept.
    vsoc_wr32(OKU_SOC_ANVL9G_CORE_BASE + OKU_ANVL_STATS_BASE + 4 * 12, 60);
    EXPECT_EQ(core().counter(0, 12), 40u);
}

TEST_F(OkuAnvlTest, TheStatisticsInterruptIsAssertedWhileACounterIsInItsUpperHalf)
{
    vsoc::Vim& vim = vsoc::devices().vim;
    core().setCounter(8, 25, vsoc::SwitchCore::kStatsIrqThreshold - 1);
    EXPECT_FALSE(core().statsInterruptAsserted());
    core().setCounter(8, 25, vsoc::SwitchCore::kStatsIrqThreshold);
    EXPECT_TRUE(core().statsInterruptAsserted());
    EXPECT_TRUE(vim.pending(OKU_SOC_ANVL9G_IRQ_STATS));
    OKU_ANVL_STATS s;
    // Reading port 8's statistics subtracts the count, which takes it below the threshold and
    // releases the interrupt.
    OKU_ANVL_getPortStats(k9, 8, &s);
    EXPECT_FALSE(core().statsInterruptAsserted());
}

TEST_F(OkuAnvlTest, MacIdleAndResetCompleteWithinAFewReadsUnlessFaulted)
{
    struct Case {
        bool idleNever, resetNever;
        bool idle, resetDone;
    };
    const Case cases[] = {{false, false, true, true}, {true, false, false, true}, {false, true, true, false}};
    for (const Case& c : cases) {
        core().reset();
        // Both faults are set explicitly for each case, so none carries over from the case before.
        core().setMacIdleNeverCompletes(c.idleNever);
        core().setMacResetNeverCompletes(c.resetNever);
        OKU_ULVAR_SL_setMacControlReg(k9, 2, 0x21);
        OKU_ULVAR_SL_enableIdleMode(k9, 2);
        OKU_ULVAR_SL_MACSTATUS st = {};
        // Idle appears only after several status reads, so the loop makes twice the number the
        // model needs and judges the last one. The reset loop below is bounded in the same way,
        // which keeps the faulted case from hanging.
        for (unsigned i = 0; i < 2 * vsoc::SwitchCore::kSettleReads; ++i) OKU_ULVAR_SL_getMacStatusReg(k9, 2, &st);
        EXPECT_EQ(st.idle == 1 && st.macTxIdle == 1, c.idle);
        OKU_ULVAR_SL_resetMac(k9, 2);
        uint32_t done = 0;
        for (unsigned i = 0; i < 2 * vsoc::SwitchCore::kSettleReads && done == 0; ++i)
            done = OKU_ULVAR_SL_isMACResetDone(k9, 2);
        EXPECT_EQ(done == 1, c.resetDone);
    }
}

TEST_F(OkuAnvlTest, RouteWindowShowsTheSlotThePointerNames)
{
    OKU_ANVL_INTERVLANCFG in = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, 1, 0, 1, 1, 0x1234};
    OKU_ULVAR_SL_setInterVLANCfg(k9, 4, 2, &in);
    OKU_ANVL_INTERVLANCFG out;
    // The 0xAA filling shows that reading the empty slot 3 really writes zeros. Slot 3 is read
    // before slot 2, so each read has to set the pointer itself.
    std::memset(&out, 0xAA, sizeof out);
    OKU_ULVAR_SL_getInterVLANCfg(k9, 4, 3, &out);
    EXPECT_EQ(out.replaceVid, 0u);
    EXPECT_EQ(out.vid, 0u);
    OKU_ULVAR_SL_getInterVLANCfg(k9, 4, 2, &out);
    EXPECT_EQ(std::memcmp(out.dstMacAddress, in.dstMacAddress, 6), 0);
    EXPECT_EQ(std::memcmp(out.srcMacAddress, in.srcMacAddress, 6), 0);
    // The VLAN id field is 12 bits wide, so 0x1234 is stored as 0x234.
    EXPECT_EQ(out.vid, 0x234u);
    EXPECT_EQ(out.decrementTtl, 1u);
    EXPECT_EQ(out.destForceUntaggedEgress, 0u);
    EXPECT_EQ(out.replaceDaSa, 1u);
    EXPECT_EQ(out.replaceVid, 1u);
    EXPECT_EQ(core().word(OKU_ULVAR_SL_reg(4, OKU_ULVAR_SL_INTERVLAN_D)), 0u);   // the slots live behind it
}

TEST_F(OkuAnvlTest, SubsystemLinkBitsAreReadByPortLaneAndBlock)
{
    vsoc::SwitchSubsystem& ss = vsoc::devices().switch9g;
    ss.reset();
    ss.setSgmiiLinks(1u << 5);
    ss.setQsgmiiSync(1u << 1);
    ss.setXgmiiLinks(1u << 1);
    auto* regs = reinterpret_cast<const OKU_Xge_anvl_ss_sRegs*>(OKU_SOC_ANVL9G_SS_BASE);
    EXPECT_EQ(OKU_ANVL_SS_getSGMIILinkStatus(regs, 5), 1u);
    EXPECT_EQ(OKU_ANVL_SS_getSGMIILinkStatus(regs, 4), 0u);
    EXPECT_EQ(OKU_ANVL_SS_getQSGMIIStatusRxSync(regs, 1), 1u);
    EXPECT_EQ(OKU_ANVL_SS_getXGMIILinkStatus(regs, 1), 1u);
    EXPECT_EQ(OKU_ANVL_SS_getXGMIILinkStatus(regs, 0), 0u);
    // Every link bit is set, so the 0 for block 2 comes from the function's own range check.
    ss.setXgmiiLinks(~0u);
    EXPECT_EQ(OKU_ANVL_SS_getXGMIILinkStatus(regs, 2), 0u);   // two blocks only
    // The fixture does not reset this model, so the links set here would stay up for later tests.
    ss.reset();
}

TEST_F(OkuAnvlTest, SgmiiNegotiationCompletesWithALinkAndReportsItsFaults)
{
    vsoc::SgmiiWrapper& sgmii = vsoc::devices().sgmii9g;
    OKU_SGMII_VERSION v;
    OKU_SGMII_getVersionInfo(kSgmii, 5, &v);
    EXPECT_EQ(v.ident_val, 0x4EC2u);
    EXPECT_EQ(v.major_version, 1u);
    EXPECT_EQ(v.minor_version, 2u);
    EXPECT_EQ(v.rtl_version, 2u);
    sgmii.setPhyLink(5, true, 0x9801);
    OKU_SGMII_enableAutoNegotiation(kSgmii, 5);
    OKU_SGMII_STATUS st = {};
    // Negotiation finishes only after a number of status reads; the checks use the last status
    // read.
    for (unsigned i = 0; i < vsoc::SgmiiWrapper::kSettleReads; ++i) OKU_SGMII_getStatus(kSgmii, 5, &st);
    EXPECT_EQ(st.bIsAutoNegComplete, 1u);
    EXPECT_EQ(st.bIsLocked, 1u);
    EXPECT_EQ(st.bIsLinkUp, 1u);
    OKU_SGMII_ADVABILITY lp = {};
    OKU_SGMII_getLinkPartnerAdvAbility(kSgmii, 5, &lp);
    EXPECT_EQ(lp.linkSpeed, OKU_SGMII_1000_MBPS);
    EXPECT_EQ(lp.duplexMode, OKU_SGMII_FULL_DUPLEX);
    EXPECT_EQ(lp.bLinkUp, 1u);
    sgmii.setNegotiationError(true);
    OKU_SGMII_getStatus(kSgmii, 5, &st);
    EXPECT_EQ(st.bIsAutoNegError, 1u);
    // Clears the negotiation error first, so that the PLL check runs with its own fault alone.
    sgmii.resetFaults();
    sgmii.setPllNeverLocks(true);
    EXPECT_EQ(OKU_SGMII_getSerdesPLLLockStatus(kSgmii, 5), 0u);
}

}  // namespace
