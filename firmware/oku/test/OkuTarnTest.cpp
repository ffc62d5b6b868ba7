// Lookup-engine register layer against the model: status decoding, the age-out handshake and
// its fault switch, read-modify-writes that keep neighbouring bits, the mask-mux register
// numbering, and the policer window's valid bits and thread mapping.
#include <gtest/gtest.h>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "vsoc/Bus.h"
#include "vsoc/probe/Switch.h"

namespace {

// Each case drives the register layer through one base address and checks the far side through the
// model behind it, or goes the other way by setting model or raw register state and reading it
// back through the layer. The tests pass these pointers on and never dereference them. The raw bus
// writes and model() address the same engine as kRegs, while kRegs2 appears only in the table-size
// check. Comparing whole register words catches a misplaced field that a setter and getter with
// the same mistake would hide.
OKU_TarnRegs* const kRegs = reinterpret_cast<OKU_TarnRegs*>(OKU_SOC_ANVL9G_TARN_BASE);
OKU_TarnRegs* const kRegs2 = reinterpret_cast<OKU_TarnRegs*>(OKU_SOC_ANVL2G_TARN_BASE);

vsoc::LookupEngine& model()
{
    return vsoc::probe::lookupEngine9g();
}

class OkuTarnTest : public ::testing::Test {
protected:
    // Tests change the engine's depth, fault switch and registers through a reference, so the
    // reset runs on both sides of each one.
    void SetUp() override { model().reset(); }
    void TearDown() override { model().reset(); }
};

TEST_F(OkuTarnTest, StatusGivesTableSizePolicersDepthAndVersion)
{
    uint32_t entries = 0, policers = 0;
    OKU_ANVL_getTarnStatusNumTarnEntries(kRegs, &entries);
    OKU_ANVL_getTarnStatusNumPolicers(kRegs, &policers);
    EXPECT_EQ(entries, 1024u);
    EXPECT_EQ(policers, 96u);
    // The same getter through the other base must report that instance's size, 64 rather than
    // 1024.
    OKU_ANVL_getTarnStatusNumTarnEntries(kRegs2, &entries);
    EXPECT_EQ(entries, 64u);
    const struct {
        uint32_t depth;
        OKU_ANVL_TARN_RAMDEPTH_E want;
    } cases[] = {{32, OKU_TARN_RAMDEPTH_32}, {64, OKU_TARN_RAMDEPTH_64}, {128, OKU_TARN_RAMDEPTH_128}};
    for (const auto& c : cases) {
        model().setRamDepth(c.depth);
        EXPECT_EQ(OKU_ANVL_getTarnStatusRamDepth(kRegs), c.want);
    }
    OKU_ANVL_TARN_VERSION v = {};
    OKU_ANVL_getTarnVersionInfo(kRegs, &v);
    EXPECT_EQ(v.id, 0x29u);
    EXPECT_EQ(v.majorVer, 1u);
    EXPECT_EQ(v.minorVer, 4u);
    EXPECT_EQ(v.rtlVer, 8u);
}

TEST_F(OkuTarnTest, AgeOutCompletesWithinAFewReadsUnlessTheFaultHoldsIt)
{
    OKU_ANVL_setTarnControlReg(kRegs, 0x4);
    OKU_ANVL_startTarnAgeOutNow(kRegs);
    EXPECT_EQ(OKU_ANVL_isTarnAgeOutDone(kRegs), 0u);
    // The count starts at 1 because the check above already polled once and had to find the
    // operation pending.
    int reads = 1;
    while (OKU_ANVL_isTarnAgeOutDone(kRegs) == 0 && reads < 10) ++reads;
    EXPECT_LT(reads, 10);
    // The start request has to be gone from the control register by now, with the earlier setting
    // 0x4 still there.
    EXPECT_EQ(OKU_ANVL_getTarnControlReg(kRegs), 0x4u);

    model().setAgeOutStuck(true);
    OKU_ANVL_startTarnAgeOutNow(kRegs);
    // Ten polls match the bound of the loop above, within which a normal age-out has to finish.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(OKU_ANVL_isTarnAgeOutDone(kRegs), 0u);
}

TEST_F(OkuTarnTest, ReadModifyWritesKeepTheirNeighbours)
{
    model().setPeriodicAging(false);
    vsoc_wr32(OKU_SOC_ANVL9G_TARN_BASE + OKU_TARN_AGING_CTRL, 0xC0000000);
    OKU_ANVL_setTarnAgingTimerReg(kRegs, 3, 0x1234567);
    EXPECT_EQ(model().reg(OKU_TARN_AGING_CTRL), 0xC0234567u);   // prescale bits kept, period cut to 24 bits
    // The prescale selector sits in bits 31..30, so going from 3 to this value must clear bit 31
    // as well as write the new period: 0xC0234567 becomes 0x40000005.
    OKU_ANVL_setTarnAgingTimerReg(kRegs, OKU_TARN_AGT_PRESACLE_1000, 5);
    EXPECT_EQ(model().reg(OKU_TARN_AGING_CTRL), 0x40000005u);

    vsoc_wr32(OKU_SOC_ANVL9G_TARN_BASE + OKU_TARN_PORTCTL0 + 4 * 2, 0x780);   // mirror and trunk bits
    OKU_ANVL_TARN_PORTCONTROL ctl = {};
    ctl.portState = OKU_TARN_PORTSTATE_FORWARD;
    ctl.mcastLimit = 0x12;
    ctl.bcastLimit = 0x34;
    ctl.dropDoubleVlan = 1;
    OKU_ANVL_setTarnPortControlReg(kRegs, 2, &ctl);
    // From the top: broadcast limit 0x34, multicast limit 0x12, then 0x8783, which is the
    // double-VLAN bit 0x8000, the preset 0x780 and the forward state 3.
    EXPECT_EQ(model().reg(OKU_TARN_PORTCTL0 + 8), 0x34128783u);
    OKU_ANVL_TARN_PORTCONTROL back = {};
    OKU_ANVL_getTarnPortControlReg(kRegs, 2, &back);
    EXPECT_EQ(back.portState, OKU_TARN_PORTSTATE_FORWARD);
    EXPECT_EQ(back.bcastLimit, 0x34u);
    EXPECT_EQ(back.dropDoubleVlan, 1u);

    OKU_ANVL_setTarnIPNxtHdrWhitelist(kRegs, 6, 17, 58, 255);
    // The first argument takes the lowest byte: 6 is 0x06, 17 is 0x11, 58 is 0x3A and 255 is 0xFF.
    EXPECT_EQ(model().reg(OKU_TARN_NXT_HDR), 0xFF3A1106u);
    OKU_ANVL_setTarnPrescaleReg(kRegs, 250000);
    EXPECT_EQ(OKU_ANVL_getTarnPrescaleReg(kRegs), 250000u);
}

TEST_F(OkuTarnTest, MaskMuxWritersCountOnlyTheWritableRegisters)
{
    // Writer and reader number differently: writer index 0 lands in register 1, which the reader
    // calls index 1. Register 0 stays 0, as the loop below confirms.
    OKU_ANVL_setTarnVlanMaskMuxEntryReg(kRegs, 0, 0x2);
    uint32_t value = 9;
    OKU_ANVL_getTarnVlanMaskMuxEntryReg(kRegs, 1, &value);
    EXPECT_EQ(value, 0x2u);
    OKU_ANVL_setTarnVlanMaskMuxEntryReg(kRegs, 7, 0x3);   // no such writable register
    for (uint32_t r = 0; r < 8; ++r) EXPECT_EQ(model().reg(OKU_TARN_MSK_MUX0 + 4 * r), r == 1 ? 0x2u : 0u);
    // The 9 is a marker: an out-of-range read must leave the caller's variable alone rather than
    // store 0.
    value = 9;
    OKU_ANVL_getTarnVlanMaskMuxEntryReg(kRegs, 8, &value);
    EXPECT_EQ(value, 9u);
}

TEST_F(OkuTarnTest, PolicersStoreOnlyTheirValidCriteria)
{
    OKU_ANVL_TARN_POLICER_ENTRY thread = {};
    thread.validBitmap = OKU_TARN_POLICER_VALID_THREAD;
    thread.thread = 21;
    OKU_ANVL_setTarnPolicerEntry(kRegs, 4, &thread);
    OKU_ANVL_TARN_POLICER_ENTRY none = {};
    none.port = 5;
    none.cirIdleIncVal = 99;
    OKU_ANVL_setTarnPolicerEntry(kRegs, 4, &none);   // nothing valid: zero words, thread kept
    // The port and rate values set in the entry are dropped because no valid bit covers them.
    EXPECT_EQ(model().policer(4).cfg, (std::array<uint32_t, 8>{}));
    // Bit 15 marks the mapping as active and the low bits hold the thread, so 21 gives 0x8015. An
    // entry without the thread criterion does not undo it; the disable call at the end does.
    EXPECT_EQ(model().threadMap(4), 0x8000u | 21);

    OKU_ANVL_TARN_POLICER_ENTRY trunk = {};
    trunk.validBitmap = 0x2001;
    trunk.port = 3;
    OKU_ANVL_setTarnPolicerEntry(kRegs, 5, &trunk);
    // The port number starts at bit 25, so port 3 adds 0x06000000 and the word is 0xC6000000.
    EXPECT_EQ(model().policer(5).cfg[0], 0xC0000000u | 3u << 25);
    OKU_ANVL_TARN_POLICER_ENTRY back = {};
    OKU_ANVL_getTarnPolicerEntry(kRegs, 5, &back);
    EXPECT_EQ(back.validBitmap, 0x2001u);
    EXPECT_EQ(back.port, 3u);

    OKU_ANVL_TARN_POLICER_ENTRY egress = {};
    egress.validBitmap = OKU_TARN_POLICER_VALID_EGRESS | OKU_TARN_POLICER_VALID_DSTIP | OKU_TARN_POLICER_VALID_SRCMAC;
    // The mask and the destination index have all their bits set, 9 and 10 of them, so a field
    // stored too narrow would come back smaller.
    egress.destPortMask = 0x1FF;
    egress.dstIpIdx = 1023;
    egress.srcMacIdx = 7;
    OKU_ANVL_setTarnPolicerEntry(kRegs, 6, &egress);
    back = {};
    OKU_ANVL_getTarnPolicerEntry(kRegs, 6, &back);
    EXPECT_EQ(back.validBitmap, egress.validBitmap);
    EXPECT_EQ(back.destPortMask, 0x1FFu);
    EXPECT_EQ(back.dstIpIdx, 1023u);
    EXPECT_EQ(back.srcMacIdx, 7u);

    // Entry 4 still maps thread 21 from the first write, so the valid bit has something to lose
    // here.
    OKU_ANVL_disableTarnPolicerThread(kRegs, 4);
    back = {};
    OKU_ANVL_getTarnPolicerEntry(kRegs, 4, &back);
    EXPECT_EQ(back.validBitmap & OKU_TARN_POLICER_VALID_THREAD, 0u);
}

TEST_F(OkuTarnTest, PolicingControlHitStatisticsAndDefaultThread)
{
    const OKU_ANVL_TARN_POLICER_CONTROL ctl = {OKU_TARN_POLICER_CONTROL_POLICING_MATCH_MODE_NOMATCH_ENTRY0STATE,
                                               OKU_TARN_POLICER_CONTROL_YELLOWTHRESH_DROP_PERCENT_13, 1, 0, 1, 1, 0};
    OKU_ANVL_setTarnPolicerControlReg(kRegs, &ctl);
    EXPECT_EQ(model().reg(OKU_TARN_POLICECONTROL), 0x97E00000u);
    OKU_ANVL_TARN_POLICER_CONTROL back = {};
    OKU_ANVL_getTarnPolicerControlReg(kRegs, &back);
    EXPECT_EQ(back.policeMatchMode, ctl.policeMatchMode);
    EXPECT_EQ(back.yellowDropThresh, ctl.yellowDropThresh);
    EXPECT_EQ(back.enablePriorityOR, 1u);

    model().setPolicerHits(2, true, false, true);
    // The last field selects the policer whose hits the statistics register shows, so this write
    // must come before the read.
    OKU_ANVL_TARN_POLICER_TEST_CONTROL select = {0, 0, 0, 0, 2};
    OKU_ANVL_setTarnPolicerTestControlReg(kRegs, &select);
    OKU_ANVL_TARN_POLICER_HSTAT hits = {};
    OKU_ANVL_getTarnPolicerHstatReg(kRegs, &hits);
    EXPECT_EQ(hits.polHit, 1u);
    EXPECT_EQ(hits.polYellowhit, 1u);
    // The selection stays at 2, so the zero read afterwards comes from the clear and not from
    // looking at another policer.
    const OKU_ANVL_TARN_POLICER_TEST_CONTROL clearAll = {1, 0, 0, 0, 2};
    OKU_ANVL_setTarnPolicerTestControlReg(kRegs, &clearAll);
    OKU_ANVL_getTarnPolicerHstatReg(kRegs, &hits);
    EXPECT_EQ(hits.polHit, 0u);

    // Thread 63 sets six bits, so a narrower field would not return it whole.
    const OKU_ANVL_TARN_POLICER_GLOB_CONFIG def = {1, 63};
    OKU_ANVL_setTarnPolicerGlobConfig(kRegs, &def);
    OKU_ANVL_TARN_POLICER_GLOB_CONFIG got = {};
    OKU_ANVL_getTarnPolicerGlobConfig(kRegs, &got);
    EXPECT_EQ(got.defThreadEnable, 1u);
    EXPECT_EQ(got.defThread, 63u);
}

}  // namespace
