// The SerDes register table functions. Each entry is one 16-bit half of a register, applied as
// one 32-bit read, the half replaced, one 32-bit write; entries stay separate writes in table
// order, also where two of them name the two halves of one register or repeat a write. A
// table's lane entries move by 0x400 per lane, its common entries stay where they are.
#include "oku/src/ip/serdes_cd/V0/OkuSerdesTables.h"

using namespace okuSerdesTables;

namespace {

// Binds each exported table function to one constexpr list and runs them all through a single
// loop, so the functions differ only in the list they name and in whether they take a lane. The
// size parameter lets that loop take a list of any length, and the default lane of 0 serves the
// functions without a lane argument.
template <size_t N>
void apply(const Table<N>& table, uint32_t base, uint32_t lane = 0)
{
    for (const W& w : table) {
        // The test is made per entry because one list can mix both kinds: for lane 2, offset
        // 0x4204 becomes 0x4a04, while 0x0c4 stays put.
        const uint32_t laneShift = w.offset >= OKU_SERDES_LANE_SPACE ? OKU_SERDES_LANE_TABLE_STRIDE * lane : 0;
        OKU_serdesWriteHalf(base + w.offset + laneShift, w.high != 0, w.value);
    }
}

}  // namespace

// Two-lane layout.
void oku_yop16m_cs_refclk19p2MHz_20b_SGMII_cmn(uint32_t base) { apply(kCs19p2Cmn, base); }
// Makes 13 writes to the QSGMII function's 12, as the low half of 0x090 is written twice in a row
// with 0x000e.
void oku_yop16m_cs_refclk19p2MHz_20b_SGMII_cmn_pll(uint32_t base) { apply(kCs19p2SgmiiCmnPll, base); }
void oku_yop16m_cs_refclk19p2MHz_20b_SGMII_ln(uint32_t base, uint32_t lane) { apply(kCs19p2SgmiiLn, base, lane); }
void oku_yop16m_cs_refclk100MHz_20b_SGMII_cmn_pll(uint32_t base) { apply(kCs100SgmiiQsgmiiCmnPll, base); }
// Leaves the high halves of 0x4070 and 0x407c as they were, where the 19.2 MHz function sets both
// to 0x5233.
void oku_yop16m_cs_refclk100MHz_20b_SGMII_ln(uint32_t base, uint32_t lane) { apply(kCs100SgmiiLn, base, lane); }
void oku_yop16m_cs_refclk156p25MHz_20b_SGMII_cmn(uint32_t base) { apply(kCs156Cmn, base); }
void oku_yop16m_cs_refclk156p25MHz_20b_SGMII_cmn_pll(uint32_t base) { apply(kCs156SgmiiXauiCmnPll, base); }
void oku_yop16m_cs_refclk156p25MHz_20b_SGMII_ln(uint32_t base, uint32_t lane) { apply(kCs156SgmiiLn, base, lane); }
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn(uint32_t base) { apply(kCs19p2Cmn, base); }
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_cmn_pll(uint32_t base) { apply(kCs19p2QsgmiiCmnPll, base); }
void oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_ln(uint32_t base, uint32_t lane) { apply(kCsQsgmiiLn, base, lane); }
void oku_yop16m_cs_refclk100MHz_20b_QSGMII_cmn_pll(uint32_t base) { apply(kCs100SgmiiQsgmiiCmnPll, base); }
void oku_yop16m_cs_refclk100MHz_20b_QSGMII_ln(uint32_t base, uint32_t lane) { apply(kCsQsgmiiLn, base, lane); }
void oku_yop16m_cs_refclk156p25MHz_20b_XAUI_cmn(uint32_t base) { apply(kCs156Cmn, base); }
void oku_yop16m_cs_refclk156p25MHz_20b_XAUI_cmn_pll(uint32_t base) { apply(kCs156SgmiiXauiCmnPll, base); }
void oku_yop16m_cs_refclk156p25MHz_20b_XAUI_ln(uint32_t base, uint32_t lane) { apply(kCs156XauiLn, base, lane); }
void oku_yop16m_cs_refclk156p25MHz_32b_XFI_cmn(uint32_t base) { apply(kCs156Cmn, base); }
void oku_yop16m_cs_refclk156p25MHz_32b_XFI_cmn_pll(uint32_t base) { apply(kCs156XfiCmnPll, base); }
void oku_yop16m_cs_refclk156p25MHz_32b_XFI_ln(uint32_t base, uint32_t lane) { apply(kCs156XfiLn, base, lane); }

// Four-lane layout.
void oku_yop16m_ct_20b_SGMII_cmn(uint32_t base, uint32_t lane) { apply(kCtSgmiiCmn, base, lane); }
// Every entry here is a lane register, so a call for one lane leaves the other lanes and the
// common registers alone.
void oku_yop16m_ct_20b_QSGMII_cmn(uint32_t base, uint32_t lane) { apply(kCtQsgmiiCmn, base, lane); }
void oku_yop16m_ct_20b_XAUI_cmn(uint32_t base, uint32_t lane) { apply(kCtXauiCmn, base, lane); }
// Of the 23 entries only the five from 0x4244 up follow the lane; a call for another lane writes
// the other 18 again with the same values.
void oku_yop16m_ct_refclk19p2MHz_refclk_related(uint32_t base, uint32_t lane) { apply(kCt19p2ClockRelated, base, lane); }
void oku_yop16m_ct_refclk156p25MHz_refclk_related(uint32_t base, uint32_t lane) { apply(kCt156ClockRelated, base, lane); }
void oku_yop16m_ct_refclk100MHz_20b_SGMII_QSGMII_cmn_pll_all_vco(uint32_t base) { apply(kCt100AllVco, base); }
// The single PLL 0 write at 0x104 lands at 0x184 for PLL 1.
void oku_yop16m_ct_refclk100MHz_20b_SGMII_QSGMII_cmn_pll1_all_vco(uint32_t base) { apply(kCt100AllVcoPll1, base); }
void oku_yop16m_ct_refclk19p2MHz_cmn_pll_all_vco(uint32_t base) { apply(kCt19p2AllVco, base); }
void oku_yop16m_ct_refclk19p2MHz_cmn_pll1_all_vco(uint32_t base) { apply(kCt19p2AllVcoPll1, base); }
// The divider is 0x0145 + 0x8555/65536, about 325.52, and 19.2 MHz times that gives 6250 MHz.
void oku_yop16m_ct_refclk19p2MHz_cmn_pll_6p25G_vco(uint32_t base) { apply(kCt19p2Vco6p25G, base); }
void oku_yop16m_ct_refclk19p2MHz_cmn_pll1_6p25G_vco(uint32_t base) { apply(kCt19p2Vco6p25GPll1, base); }
// Here the divider is 0x0104 + 0x6aab/65536, about 260.42, which gives 5000 MHz.
void oku_yop16m_ct_refclk19p2MHz_cmn_pll_10G_vco(uint32_t base) { apply(kCt19p2Vco10G, base); }
void oku_yop16m_ct_refclk19p2MHz_cmn_pll1_10G_vco(uint32_t base) { apply(kCt19p2Vco10GPll1, base); }
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll_all_vco(uint32_t base) { apply(kCt156XauiAllVco, base); }
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll1_all_vco(uint32_t base) { apply(kCt156XauiAllVcoPll1, base); }
// The divider is a whole 0x0028, so 40 times 156.25 MHz gives 6250 MHz with a zero fraction.
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll_6p25G_vco(uint32_t base) { apply(kCt156XauiVco6p25G, base); }
// The divider goes to 0x1a0 instead of 0x120, and the 0x340 entry to 0x380.
void oku_yop16m_ct_refclk156p25MHz_20b_XAUI_cmn_pll1_6p25G_vco(uint32_t base) { apply(kCt156XauiVco6p25GPll1, base); }
