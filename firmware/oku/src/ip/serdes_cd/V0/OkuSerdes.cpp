// SerDes lane and PLL control over the register layer's fields.
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"

#include <stddef.h>

namespace {

// These counts are loop rounds of OKU_serdesCycleDelay, not units of time, so the real length of
// each wait depends on how fast the core runs the loop.
constexpr uint64_t kPorHoldRounds = 1000;
constexpr uint64_t kRefclkSettleRounds = 1000;
constexpr uint64_t kLaneSettleRounds = 100;
constexpr uint32_t kLoopbackSkipped = 3;   // operating mode without the loopback set-up
constexpr uint32_t kRefclkOutProtoA = 0, kRefclkOutProtoB = 4;   // protocols with a clock output

// Each instance number other than the CT one is handled as the two-lane layout.
bool isCt(uint32_t serdesInstance) { return serdesInstance == OKU_SERDES_INSTANCE_CT; }
// Besides the clock output, this test decides which enable field OKU_serdesEnableLanes writes and
// whether OKU_serdesLaneEnable waits for the PLL lock.
bool clockOutProtocol(uint32_t phyType) { return phyType == kRefclkOutProtoA || phyType == kRefclkOutProtoB; }
uint32_t laneCtrl(uint32_t base, uint32_t lane) { return base + OKU_SERDES_LANE_CTRL + OKU_SERDES_LANE_CTRL_STRIDE * lane; }

// The lane must stay below 32 for the shift to be defined; the callers pass loop counters bounded
// by the layout's lane count.
bool laneSet(uint32_t laneMask, uint32_t lane) { return (laneMask & (1u << lane)) != 0; }

using CommonTable = void (*)(uint32_t baseAddr);
using LaneTable = void (*)(uint32_t baseAddr, uint32_t laneNum);

// The two-lane layout's selection: per protocol its line rate, per reference clock its tables
// (a common table where the row has one, the common PLL table, the lane table for lanes 0, 1).
struct CsRow {
    uint32_t phyType, linkRate, refClock;
    CommonTable cmn, cmnPll;
    LaneTable lane;
};
// Two rules hold for a new row. Rows of one protocol carry the same line rate, because csTables
// compares the rate with the first of them only. A protocol and clock pair appears once, because
// csTables keeps the last match.
constexpr CsRow kCsRows[] = {
    {OKU_SERDES_PHY_SGMII, OKU_SERDES_RATE_1P25G, OKU_SERDES_REFCLK_19P2MHZ, oku_yop16m_cs_refclk19p2MHz_20b_SGMII_cmn,
     oku_yop16m_cs_refclk19p2MHz_20b_SGMII_cmn_pll, oku_yop16m_cs_refclk19p2MHz_20b_SGMII_ln},
    {OKU_SERDES_PHY_SGMII, OKU_SERDES_RATE_1P25G, OKU_SERDES_REFCLK_100MHZ, nullptr,
     oku_yop16m_cs_refclk100MHz_20b_SGMII_cmn_pll, oku_yop16m_cs_refclk100MHz_20b_SGMII_ln},
    {OKU_SERDES_PHY_SGMII, OKU_SERDES_RATE_1P25G, OKU_SERDES_REFCLK_156P25MHZ, oku_yop16m_cs_refclk156p25MHz_20b_SGMII_cmn,
     oku_yop16m_cs_refclk156p25MHz_20b_SGMII_cmn_pll, oku_yop16m_cs_refclk156p25MHz_20b_SGMII_ln},
    {OKU_SERDES_PHY_XAUI, OKU_SERDES_RATE_3P125G, OKU_SERDES_REFCLK_156P25MHZ, oku_yop16m_cs_refclk156p25MHz_20b_XAUI_cmn,
     oku_yop16m_cs_refclk156p25MHz_20b_XAUI_cmn_pll, oku_yop16m_cs_refclk156p25MHz_20b_XAUI_ln},
    {OKU_SERDES_PHY_QSGMII, OKU_SERDES_RATE_5G, OKU_SERDES_REFCLK_100MHZ, nullptr,
     oku_yop16m_cs_refclk100MHz_20b_QSGMII_cmn_pll, oku_yop16m_cs_refclk100MHz_20b_QSGMII_ln},
    {OKU_SERDES_PHY_QSGMII, OKU_SERDES_RATE_5G, OKU_SERDES_REFCLK_19P2MHZ, oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn,
     oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn_pll, oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_ln},
    {OKU_SERDES_PHY_XFI, OKU_SERDES_RATE_10P3125G, OKU_SERDES_REFCLK_156P25MHZ, oku_yop16m_cs_refclk156p25MHz_32b_XFI_cmn,
     oku_yop16m_cs_refclk156p25MHz_32b_XFI_cmn_pll, oku_yop16m_cs_refclk156p25MHz_32b_XFI_ln},
};
// Mask bits for lanes 2 and up are ignored by csTables: a mask of 0x7 writes the lane tables of
// lanes 0 and 1 only.
constexpr uint32_t kCsTableLanes = 2;

// A protocol with no row gets nothing written and no bit; one whose rows lack the clock gets
// BAD_REFCLK and nothing written; the rate is checked against the protocol's rows.
uint32_t csTables(const OKU_SerdesLaneEnableParams& p)
{
    uint32_t result = OKU_SERDES_RESULT_OK;
    const CsRow* row = nullptr;
    bool protocolKnown = false;
    // The loop runs through all the rows instead of stopping at the clock match, so it can tell an
    // unknown protocol (no row seen) from a known one without the requested clock (rows seen,
    // `row` still null). QSGMII at 156.25 MHz is the second case.
    for (const CsRow& r : kCsRows) {
        if (r.phyType != p.phyType)
            continue;
        // Checked on the protocol's first row only. SGMII asked for at 5G and 100 MHz raises
        // BAD_RATE here, yet still finds its row and has its tables written.
        if (!protocolKnown && r.linkRate != p.linkRate)
            result |= OKU_SERDES_RESULT_BAD_RATE;
        protocolKnown = true;
        if (r.refClock == p.refClock)
            row = &r;
    }
    // The result is still OK at this point, because the rate bit can be raised only on a row of
    // the requested protocol.
    if (!protocolKnown)
        return result;
    if (row == nullptr)
        return result | OKU_SERDES_RESULT_BAD_REFCLK;
    // The 100 MHz rows have no common table, hence the null test; the PLL and lane tables are
    // present in every row and are called without one.
    if (row->cmn != nullptr)
        row->cmn(p.baseAddr);
    row->cmnPll(p.baseAddr);
    for (uint32_t l = 0; l < kCsTableLanes; ++l)
        if (laneSet(p.laneMask, l))
            row->lane(p.baseAddr, l);
    return result;
}

// The four-lane layout's per-lane Ethernet set-up ahead of a lane's tables: 0x41cc's low half
// cleared, then its high half set; 0x41c8's high half set.
void ctEthernetLane(uint32_t base, uint32_t lane, uint16_t lnB, uint16_t lnA)
{
    // The table stride applies to both registers, so one shift serves the three writes.
    const uint32_t shift = OKU_SERDES_LANE_TABLE_STRIDE * lane;
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_LN_B + shift, false, 0);
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_LN_B + shift, true, lnB);
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_LN_A + shift, true, lnA);
}

constexpr uint16_t kCtEthPll = 0x0601;
constexpr uint16_t kCtSgmiiLnB = 0x0003, kCtSgmiiLnA = 0x0013, kCtXauiLnB = 0x0000, kCtXauiLnA = 0x0001;

// N is deduced from the array, so a list can grow or shrink without a count to keep in step. The
// tables run in array order.
template <size_t N>
void applyAll(const CommonTable (&tables)[N], uint32_t base)
{
    for (CommonTable t : tables)
        t(base);
}

// At file scope because both ctSgmii and ctQsgmii apply it; a change here affects both protocols.
constexpr CommonTable kCt100SgmiiQsgmiiPll[] = {oku_yop16m_ct_refclk100MHz_20b_SGMII_QSGMII_cmn_pll_all_vco,
                                                oku_yop16m_ct_refclk100MHz_20b_SGMII_QSGMII_cmn_pll1_all_vco};

// SGMII at 156.25 MHz, or at a clock the entry check refused, gets the register steps and the
// lane tables but no PLL table.
uint32_t ctSgmii(const OKU_SerdesLaneEnableParams& p)
{
    // The first two tables also open ctXaui's 19.2 MHz list; only the last two differ between the
    // protocols.
    static constexpr CommonTable k19p2Pll[] = {
        oku_yop16m_ct_refclk19p2MHz_cmn_pll_all_vco, oku_yop16m_ct_refclk19p2MHz_cmn_pll1_all_vco,
        oku_yop16m_ct_refclk19p2MHz_cmn_pll_10G_vco, oku_yop16m_ct_refclk19p2MHz_cmn_pll1_10G_vco};
    const uint32_t base = p.baseAddr;
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_PLL0, true, kCtEthPll);
    for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l) {
        if (!laneSet(p.laneMask, l))
            continue;
        ctEthernetLane(base, l, kCtSgmiiLnB, kCtSgmiiLnA);
        oku_yop16m_ct_20b_SGMII_cmn(base, l);
        // Of the clocks handled here only 19.2 MHz has a per-lane clock table, and it runs after
        // the lane's protocol table.
        if (p.refClock == OKU_SERDES_REFCLK_19P2MHZ)
            oku_yop16m_ct_refclk19p2MHz_refclk_related(base, l);
    }
    if (p.refClock == OKU_SERDES_REFCLK_100MHZ)
        applyAll(kCt100SgmiiQsgmiiPll, base);
    else if (p.refClock == OKU_SERDES_REFCLK_19P2MHZ)
        applyAll(k19p2Pll, base);
    // The rate picks no table in this function; it only decides the result bit, after everything
    // has been written.
    return p.linkRate == OKU_SERDES_RATE_1P25G ? OKU_SERDES_RESULT_OK : OKU_SERDES_RESULT_BAD_RATE;
}

uint32_t ctXaui(const OKU_SerdesLaneEnableParams& p)
{
    static constexpr CommonTable k156Pll[] = {oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll_all_vco,
                                              oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll1_all_vco,
                                              oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll_6p25G_vco,
                                              oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll1_6p25G_vco};
    static constexpr CommonTable k19p2Pll[] = {
        oku_yop16m_ct_refclk19p2MHz_cmn_pll_all_vco, oku_yop16m_ct_refclk19p2MHz_cmn_pll1_all_vco,
        oku_yop16m_ct_refclk19p2MHz_cmn_pll_6p25G_vco, oku_yop16m_ct_refclk19p2MHz_cmn_pll1_6p25G_vco};
    const uint32_t base = p.baseAddr;
    const uint32_t result = p.linkRate == OKU_SERDES_RATE_3P125G ? OKU_SERDES_RESULT_OK : OKU_SERDES_RESULT_BAD_RATE;
    const bool at156 = p.refClock == OKU_SERDES_REFCLK_156P25MHZ;
    // 100 MHz passes the entry check of OKU_serdesEthernetInit but has no XAUI tables in this
    // layout, so it is refused here. Returning before the writes below means that only the clear
    // already done by ctTables has reached the hardware.
    if (!at156 && p.refClock != OKU_SERDES_REFCLK_19P2MHZ)
        return result | OKU_SERDES_RESULT_BAD_REFCLK;
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_CMN, false, 0);
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_PLL0, true, kCtEthPll);
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_PLL1, true, kCtEthPll);
    for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l) {
        if (!laneSet(p.laneMask, l))
            continue;
        // The clock table comes before the protocol table for each lane, the reverse of the order
        // in ctSgmii. Keep the two orders apart when merging or copying these loops.
        ctEthernetLane(base, l, kCtXauiLnB, kCtXauiLnA);
        (at156 ? oku_yop16m_ct_refclk156p25MHz_refclk_related : oku_yop16m_ct_refclk19p2MHz_refclk_related)(base, l);
        oku_yop16m_ct_20b_XAUI_cmn(base, l);
    }
    if (at156)
        applyAll(k156Pll, base);
    else
        applyAll(k19p2Pll, base);
    return result;
}

uint32_t ctQsgmii(const OKU_SerdesLaneEnableParams& p)
{
    const uint32_t base = p.baseAddr;
    const uint32_t result = p.linkRate == OKU_SERDES_RATE_5G ? OKU_SERDES_RESULT_OK : OKU_SERDES_RESULT_BAD_RATE;
    // Unlike the two-lane layout, which has a 19.2 MHz row for QSGMII, this one takes 100 MHz
    // only. A 19.2 MHz request at the wrong rate returns both bits.
    if (p.refClock != OKU_SERDES_REFCLK_100MHZ)
        return result | OKU_SERDES_RESULT_BAD_REFCLK;
    OKU_serdesWriteHalf(base + OKU_SERDES_CT_ETH_PLL0, true, kCtEthPll);
    for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l) {
        if (!laneSet(p.laneMask, l))
            continue;
        ctEthernetLane(base, l, kCtSgmiiLnB, kCtSgmiiLnA);
        oku_yop16m_ct_20b_QSGMII_cmn(base, l);
    }
    // The PLL tables are common to the lanes, so they are applied once after the loop, even when
    // the mask selects no lane.
    applyAll(kCt100SgmiiQsgmiiPll, base);
    return result;
}

// The four-lane layout: 0xc01c's low half cleared, then the protocol's steps. XFI and the
// protocols without tables here get nothing more and no bit.
uint32_t ctTables(const OKU_SerdesLaneEnableParams& p)
{
    OKU_serdesWriteHalf(p.baseAddr + OKU_SERDES_CT_ETH_CMN, false, 0);
    switch (p.phyType) {
    case OKU_SERDES_PHY_SGMII:
        return ctSgmii(p);
    case OKU_SERDES_PHY_XAUI:
        return ctXaui(p);
    case OKU_SERDES_PHY_QSGMII:
        return ctQsgmii(p);
    default:
        return OKU_SERDES_RESULT_OK;
    }
}

}  // namespace

void OKU_serdesCycleDelay(uint64_t count)
{
    // The counter is volatile so that the compiler has to perform each load and store; otherwise
    // it could drop a loop with no other effect. A count of 0 returns at once.
    volatile uint64_t i = 0;
    while (i < count)
        i = i + 1;
}

void OKU_serdesPorReset(uint32_t baseAddr)
{
    OKU_regWriteField(baseAddr + OKU_SERDES_POR, OKU_SERDES_POR_HOLD, 1);
    // Without this wait the hold bit would be high only for the time between two register
    // accesses.
    OKU_serdesCycleDelay(kPorHoldRounds);
    OKU_regWriteField(baseAddr + OKU_SERDES_POR, OKU_SERDES_POR_HOLD, 0);
}

// The first matching branch makes the single write. A combination that matches none, such as
// protocol 0 with lane 2, writes nothing, and the caller is not told. For protocol 0, instance 2,
// lane 1 the offset from the lane select base is 0x10 * 2 + 4 * 1 = 0x24.
void OKU_serdesIPSelect(uint32_t mmr, uint32_t phyType, uint32_t phyInstanceNum, uint32_t serdesInstance,
                        uint32_t lane)
{
    // The offsets are not evenly spaced: lanes in a pair are 4 apart, but the second pair starts
    // 0x10 after the first, so a plain stride would not reach them. The `lane < 4` test below
    // keeps the index inside this table.
    static constexpr uint32_t kCsEthLane[] = {0x4080, 0x4084, 0x4090, 0x4094};
    const bool ethernet = phyType == OKU_SERDES_PHY_SGMII || phyType == OKU_SERDES_PHY_QSGMII || phyType == OKU_SERDES_PHY_XAUI;
    if (ethernet && phyInstanceNum == 0 && !isCt(serdesInstance) && lane < 4)
        OKU_regWriteField(mmr + kCsEthLane[lane], OKU_SERDES_MMR_SEL, 0);
    else if (ethernet && phyInstanceNum == 0 && isCt(serdesInstance) && lane < 4)
        OKU_regWriteField(mmr + OKU_SERDES_MMR_LANE_SEL_CT + 4 * lane, OKU_SERDES_MMR_SEL, 2);
    else if (phyType == 0 && phyInstanceNum < 4 && lane < 2)
        OKU_regWriteField(mmr + OKU_SERDES_MMR_LANE_SEL + 0x10 * phyInstanceNum + 4 * lane, OKU_SERDES_MMR_SEL, 1);
    else if (phyType == 4 && phyInstanceNum < 2)
        OKU_regWriteField(mmr + (phyInstanceNum == 0 ? 0x4084 : 0x4094), OKU_SERDES_MMR_SEL, 2);
    else if (phyType == 2 && phyInstanceNum == 0 && lane < 2)
        OKU_regWriteField(mmr + (lane == 0 ? 0x4090 : 0x4094), OKU_SERDES_MMR_SEL, 3);
    else if (phyType == 5 && phyInstanceNum == 0 && lane < 4)
        OKU_regWriteField(mmr + OKU_SERDES_MMR_LANE_SEL_CT + 4 * lane, OKU_SERDES_MMR_SEL, 0);
}

uint32_t OKU_serdesRefclkSel(uint32_t mmr, uint32_t baseAddr, uint32_t refClk, uint32_t refClkSrc,
                             uint32_t serdesInstance, uint32_t)
{
    const uint32_t refclk = baseAddr + OKU_SERDES_REFCLK, phy = baseAddr + OKU_SERDES_PHY_CTRL;
    // The two named clocks are tested before the range, so they keep their own values whatever
    // their codes are. A code above 5 that is neither of them leaves the frequency field as it
    // was.
    if (refClk == OKU_SERDES_REFCLK_100MHZ)
        OKU_regWriteField(refclk, OKU_SERDES_REFCLK_FREQ, 2);
    else if (refClk == OKU_SERDES_REFCLK_156P25MHZ)
        OKU_regWriteField(refclk, OKU_SERDES_REFCLK_FREQ, 3);
    else if (refClk <= 5)
        OKU_regWriteField(refclk, OKU_SERDES_REFCLK_FREQ, 0);
    const bool lowCode = refClk <= 6;
    // This path ends with OK for any clock code and never touches the main control registers; only
    // the path for source 0 writes the select there and can report BAD_REFCLK.
    if (refClkSrc != 0) {   // the alternative input
        OKU_regWriteField(refclk, OKU_SERDES_REFCLK_SRC_ALT, lowCode ? 2 : 0);
        if (isCt(serdesInstance)) {
            OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B24, 0);
            OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B28, 0);
            OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B29, 0);
            OKU_serdesCycleDelay(kRefclkSettleRounds);
        } else {
            // One write clears B24 and sets B25 together, so the register never holds both set or
            // both clear in between, as two field writes would allow.
            OKU_regWrite32(phy, (OKU_regRead32(phy) & ~OKU_SERDES_PHY_CTRL_B24.mask) | OKU_SERDES_PHY_CTRL_B25.mask);
            OKU_serdesCycleDelay(kRefclkSettleRounds);
            OKU_regWriteField(baseAddr + OKU_SERDES_ALT_CLK2_CS, OKU_field(8, 8), 1);
            OKU_regWriteField(baseAddr + OKU_SERDES_ALT_CLK2_CS, OKU_field(0, 0), 1);
            OKU_regWriteField(baseAddr + OKU_SERDES_ALT_CLK_CS, OKU_field(1, 1), 1);
            // In this layout B28 and B29 are cleared after the settle delay and the alternative
            // clock registers; the CT branch above clears them before its delay.
            OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B28, 0);
            OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B29, 0);
        }
        return OKU_SERDES_RESULT_OK;
    }
    OKU_regWriteField(refclk, OKU_SERDES_REFCLK_SRC_CTRL, lowCode ? 3 : 1);
    // Undoes the choice made by the alternative path. The two-lane layout again swaps B24 and B25
    // in one write, while CT has only B24 to set.
    if (isCt(serdesInstance))
        OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B24, 1);
    else
        OKU_regWrite32(phy, (OKU_regRead32(phy) & ~OKU_SERDES_PHY_CTRL_B25.mask) | OKU_SERDES_PHY_CTRL_B24.mask);
    OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B28, 1);
    OKU_regWriteField(phy, OKU_SERDES_PHY_CTRL_B29, 1);
    OKU_serdesCycleDelay(kRefclkSettleRounds);

    // These select values are not the frequency field's values: 100 MHz is 2 there and 3 here,
    // 156.25 MHz is 3 there and 2 here. Any other clock except 19.2 MHz returns BAD_REFCLK, by
    // which time the SerDes's own registers have already been changed.
    uint32_t select = 0;
    if (refClk == OKU_SERDES_REFCLK_19P2MHZ)
        select = 0;
    else if (refClk == OKU_SERDES_REFCLK_100MHZ)
        select = 3;
    else if (refClk == OKU_SERDES_REFCLK_156P25MHZ)
        select = 2;
    else
        return OKU_SERDES_RESULT_BAD_REFCLK;
    // Two-lane instances have their selects 0x10 apart, so instance 2 uses the base + 0x20. The
    // bound keeps a larger instance number from writing to some other control register.
    if (isCt(serdesInstance))
        OKU_regWriteField(mmr + OKU_SERDES_MMR_REFCLK_SEL_CT, OKU_SERDES_MMR_SEL, select);
    else if (serdesInstance < OKU_SERDES_CS_INSTANCES)
        OKU_regWriteField(mmr + OKU_SERDES_MMR_REFCLK_SEL_CS + 0x10 * serdesInstance, OKU_SERDES_MMR_SEL, select);
    return OKU_SERDES_RESULT_OK;
}

// Takes the steps of OKU_serdesLaneEnable in reverse: the reset release bit is dropped first, then
// the lanes are changed.
void OKU_serdesDisablePllAndLanes(uint32_t baseAddr, uint32_t numLanes, int32_t laneMask)
{
    OKU_regWriteField(baseAddr + OKU_SERDES_PHY_CTRL, OKU_SERDES_PHY_RESET_RELEASE, 0);
    // A lane is touched only when it is below numLanes and in the mask: numLanes 2 with mask 0x5
    // reaches lane 0 alone. The second bound keeps a large numLanes from running past the lane
    // registers.
    for (uint32_t l = 0; l < numLanes && l < OKU_SERDES_MAX_LANES; ++l)
        if ((static_cast<uint32_t>(laneMask) & (1u << l)) != 0)
            OKU_regWriteField(laneCtrl(baseAddr, l), OKU_SERDES_LANE_OFF, 0);
}

// The entry checks, then the tables of the layout's row for the protocol and clock. No bit stops
// the writes that follow it: a row's tables are written also when its rate is wrong. A request
// for which no row exists raises no bit of its own (only the entry checks'): it names no
// reference clock that a row lacks, so BAD_REFCLK would mislead.
uint32_t OKU_serdesEthernetInit(const OKU_SerdesLaneEnableParams* params)
{
    const OKU_SerdesLaneEnableParams& p = *params;
    uint32_t result = OKU_SERDES_RESULT_OK;
    // The checks here ask only whether each value is known at all; whether it suits the protocol
    // is left to the layout's function. Both bits can be raised by one call.
    if (p.refClock != OKU_SERDES_REFCLK_19P2MHZ && p.refClock != OKU_SERDES_REFCLK_100MHZ &&
        p.refClock != OKU_SERDES_REFCLK_156P25MHZ)
        result |= OKU_SERDES_RESULT_BAD_REFCLK;
    if (p.linkRate != OKU_SERDES_RATE_1P25G && p.linkRate != OKU_SERDES_RATE_3P125G &&
        p.linkRate != OKU_SERDES_RATE_5G && p.linkRate != OKU_SERDES_RATE_10P3125G)
        result |= OKU_SERDES_RESULT_BAD_RATE;
    // Combined with OR, so a bit raised by the entry check and again by the layout's function
    // counts once.
    return result | (isCt(p.serdesInstance) ? ctTables(p) : csTables(p));
}

void OKU_serdesSetLoopback(uint32_t baseAddr, uint32_t laneNum, uint32_t loopbackMode, uint32_t serdesInstance, uint32_t)
{
    // The function only ever sets a bit. Any mode but 1 and 2 leaves the lane's loopback bits as
    // they are rather than clearing them.
    if (loopbackMode != 1 && loopbackMode != 2)
        return;
    // The layouts differ in register, field and lane stride, so all three have to change together.
    if (isCt(serdesInstance))
        OKU_regWriteField(baseAddr + OKU_SERDES_LANE_SETUP + OKU_SERDES_LANE_SETUP_STRIDE * laneNum,
                 loopbackMode == 1 ? OKU_SERDES_LOOPBACK_CT_1 : OKU_SERDES_LOOPBACK_CT_2, 1);
    else
        OKU_regWriteField(baseAddr + OKU_SERDES_LOOPBACK_CS + OKU_SERDES_LANE_TABLE_STRIDE * laneNum,
                 loopbackMode == 1 ? OKU_SERDES_LOOPBACK_CS_1 : OKU_SERDES_LOOPBACK_CS_2, 1);
}

void OKU_serdesOutClkEn(uint32_t baseAddr, uint32_t, uint32_t phyType)
{
    OKU_regWriteField(baseAddr + OKU_SERDES_CMN_STATUS, OKU_SERDES_OUT_CLK_EN, 3);
    OKU_regWriteField(baseAddr + OKU_SERDES_CLK_OUT_CT, OKU_SERDES_CLK_OUT_EN, 1);
    if (clockOutProtocol(phyType))
        OKU_regWriteField(baseAddr + OKU_SERDES_CLK_OUT_CT, OKU_SERDES_CLK_OUT_DIV, 0x2e);
}

void OKU_serdesEnableLanes(uint32_t baseAddr, uint32_t laneNum, uint32_t phyType)
{
    const uint32_t ctrl = laneCtrl(baseAddr, laneNum);
    // Both writes go through a field, so the other bits of the lane's control register are kept.
    // Protocols 0 and 4 set only the top enable field; the others write 7 to the full one.
    if (clockOutProtocol(phyType))
        OKU_regWriteField(ctrl, OKU_SERDES_LANE_ENABLE_TOP, 1);
    else
        OKU_regWriteField(ctrl, OKU_SERDES_LANE_ENABLE, 0x7);
    if (phyType == OKU_SERDES_PHY_SGMII || phyType == 2) {
        OKU_regWriteField(ctrl, OKU_SERDES_LANE_B22, 0);
        OKU_regWriteField(ctrl, OKU_SERDES_LANE_B23, 1);
    }
    if (phyType == OKU_SERDES_PHY_SGMII || phyType == 2 || phyType == OKU_SERDES_PHY_QSGMII) {
        // This replaces the whole register, whereas the next write replaces only the low half of
        // the lane's set-up register and keeps the high half.
        OKU_regWrite32(baseAddr + OKU_SERDES_LANE_CTRL2 + OKU_SERDES_LANE_CTRL_STRIDE * laneNum, OKU_SERDES_LANE_CTRL2_VALUE);
        OKU_regWriteField(baseAddr + OKU_SERDES_LANE_SETUP + OKU_SERDES_LANE_SETUP_STRIDE * laneNum, OKU_SERDES_HALF_LOW,
                 OKU_SERDES_LANE_SETUP_VALUE);
    }
}

void OKU_serdesReleaseReset(uint32_t baseAddr)
{
    OKU_regWriteField(baseAddr + OKU_SERDES_PHY_CTRL, OKU_SERDES_PHY_RESET_RELEASE, 1);
}

uint32_t OKU_serdesGetPLLStatus(uint32_t baseAddr, uint32_t laneMask, uint32_t serdesInstance)
{
    // This layout reports lock through one common bit, so the lane mask plays no part.
    if (isCt(serdesInstance))
        return OKU_fieldGet(OKU_regRead32(baseAddr + OKU_SERDES_CMN_STATUS), OKU_SERDES_CT_PLL_LOCKED);
    // Starting at 1 and combining with AND means a single unlocked lane gives 0: lanes reading 1
    // and 0 return 0. With an empty mask no register is read and the result is 1.
    uint32_t locked = 1;
    for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l)
        if ((laneMask & (1u << l)) != 0)
            locked &= OKU_fieldGet(OKU_regRead32(baseAddr + OKU_SERDES_LANE_PLL_CS + OKU_SERDES_LANE_TABLE_STRIDE * l),
                                   OKU_SERDES_LANE_PLL_LOCKED);
    return locked;
}

// The order is loopback, clock output, lane enables, reset release, then the wait for lock. A
// timeout returns with the lanes enabled and the reset released, so undoing that is up to the
// caller, for which OKU_serdesDisablePllAndLanes has the matching steps.
uint32_t OKU_serdesLaneEnable(const OKU_SerdesLaneEnableParams* params)
{
    const OKU_SerdesLaneEnableParams& p = *params;
    const uint32_t base = p.baseAddr;
    if (p.operatingMode != kLoopbackSkipped)
        for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l)
            if ((p.laneMask & (1u << l)) != 0)
                OKU_serdesSetLoopback(base, l, p.loopbackMode[l], p.serdesInstance, p.phyType);
    // The clock is driven out only when the main input (source 0) is in use; with the alternative
    // input a request for the output is passed over.
    if (p.refClkOut == 1 && p.refClkSrc == 0) {
        if (isCt(p.serdesInstance)) {
            // Bit 30 here and bit 8 of 0xc010 are lowered before the three low-half writes and
            // raised again, in the same order, after them. New writes to this group belong between
            // the two pairs.
            OKU_regWriteField(base + OKU_SERDES_PHY_CTRL, OKU_field(30, 30), 0);
            OKU_regWriteField(base + 0xc010, OKU_field(8, 8), 0);
            OKU_regWriteField(base + 0x0a0, OKU_SERDES_HALF_LOW, 0x0210);
            OKU_regWriteField(base + OKU_SERDES_CLK_OUT_CT, OKU_SERDES_HALF_LOW, 0x0118);
            OKU_regWriteField(base + 0xc000, OKU_SERDES_HALF_LOW, 0x0401);
            OKU_regWriteField(base + OKU_SERDES_PHY_CTRL, OKU_field(30, 30), 1);
            OKU_regWriteField(base + 0xc010, OKU_field(8, 8), 1);
        } else if (clockOutProtocol(p.phyType)) {
            // The SerDes is recognised by its base address, and neighbours share a source
            // register. Base 0x05020000 writes 0 to the select at 0x8078, sets bit 8 there and
            // writes 0 to the select at 0x18094. A base not in the list gets only the
            // OKU_serdesOutClkEn step.
            static constexpr struct {
                uint32_t base, outSel, outValue, srcReg;
            } kOut[] = {{0x05000000, 0x8070, 0, 0x18090}, {0x05010000, 0x8074, 1, 0x18090},
                        {0x05020000, 0x8078, 0, 0x18094}, {0x05030000, 0x807c, 1, 0x18094}};
            OKU_serdesOutClkEn(base, p.refClock, p.phyType);
            for (const auto& o : kOut) {
                if (o.base != base)
                    continue;
                // The select is written before bit 8 of the same register is set, so the choice is
                // in place when that bit goes high.
                OKU_regWriteField(p.mainCtrlMMRbaseAddr + o.outSel, OKU_SERDES_MMR_SEL, o.outValue);
                OKU_regWriteField(p.mainCtrlMMRbaseAddr + o.outSel, OKU_field(8, 8), 1);
                OKU_regWriteField(p.mainCtrlMMRbaseAddr + o.srcReg, OKU_SERDES_MMR_SEL, 0);
            }
        }
    }
    for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l)
        if ((p.laneMask & (1u << l)) != 0)
            OKU_serdesEnableLanes(base, l, p.phyType);
    // Gives protocol 4 the B22 and B23 setting that OKU_serdesEnableLanes makes for SGMII and
    // protocol 2, in a second pass after all selected lanes have been enabled.
    if (p.phyType == kRefclkOutProtoB)
        for (uint32_t l = 0; l < OKU_SERDES_MAX_LANES; ++l)
            if ((p.laneMask & (1u << l)) != 0) {
                OKU_regWriteField(laneCtrl(base, l), OKU_SERDES_LANE_B22, 0);
                OKU_regWriteField(laneCtrl(base, l), OKU_SERDES_LANE_B23, 1);
            }
    // One release bit serves the whole PHY, so it comes after the loops, when every selected lane
    // has its settings.
    OKU_serdesReleaseReset(base);
    OKU_serdesCycleDelay(kLaneSettleRounds);
    // Operating modes 2 and 5 and protocols 0 and 4 skip the wait, so for them an OK result says
    // nothing about the PLL lock.
    const bool waitLock = p.operatingMode != 2 && p.operatingMode != 5 && !clockOutProtocol(p.phyType);
    if (waitLock) {
        // The bound counts status checks, not time, as there is no delay between them. A lock seen
        // on the first check leaves `polls` at 0; the timeout is returned on failed check number
        // OKU_SERDES_PLL_LOCK_POLLS.
        uint32_t polls = 0;
        while (OKU_serdesGetPLLStatus(base, p.laneMask, p.serdesInstance) != OKU_SERDES_PLL_LOCKED)
            if (++polls == OKU_SERDES_PLL_LOCK_POLLS)
                return OKU_SERDES_LANE_ENABLE_PLL_TIMEOUT;
    }
    // Reached with or without the lock wait, so a call that skips the wait still spends 200 rounds
    // in total after the reset release.
    OKU_serdesCycleDelay(kLaneSettleRounds);
    return OKU_SERDES_LANE_ENABLE_OK;
}
