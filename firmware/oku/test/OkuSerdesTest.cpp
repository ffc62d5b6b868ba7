// The SerDes layer on a booted kernel against the SerDes model: the QSGMII request's exact
// field writes, the codes for a rate or clock the tables do not have, the reference clock and
// lane selects, and the bounded wait for PLL lock.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "board/src/BoardInit.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"
#include "vsoc/probe/Control.h"

namespace {

using Write = vsoc::Serdes::Write;
constexpr uint32_t kBase = OKU_SOC_SERDES0_BASE;
constexpr uint32_t kMmr = OKU_SOC_CTRL_MMR_MAIN_BASE;
constexpr uint32_t kOtherHalves = 0xA5A5A5A5;   // what the halves a table does not name hold

vsoc::Serdes& serdes() { return vsoc::probe::serdes0(); }
vsoc::ControlModule& mmr() { return vsoc::probe::controlModule(); }

struct Field {
    uint32_t offset;
    bool high;
    uint16_t value;
};
// The board's tables at 100 MHz: the common PLL table, then the lane table per lane.
const Field kCmnPll[] = {{0x094, false, 0x2085}, {0x0a0, false, 0x0000}, {0x0c4, false, 0x0800}};
const Field kLane[] = {
    {0x4000, false, 0xfc08}, {0x4008, false, 0x0252}, {0x404c, false, 0x0004}, {0x4060, false, 0x0ffe},
    {0x4074, false, 0x0011}, {0x407c, true, 0x5233},  {0x40d4, false, 0x0000}, {0x4110, false, 0x0089},
    {0x411c, false, 0x3c3c}, {0x4124, false, 0x3222}, {0x4124, true, 0x0000},  {0x4130, false, 0x8422},
    {0x4180, false, 0x4111}, {0x4180, true, 0x4111},  {0x4188, false, 0x0002}, {0x41c0, true, 0x9595},
    {0x41d0, false, 0x0186}, {0x41d0, true, 0x0186},  {0x41d4, false, 0x0186}, {0x41d4, true, 0x0186},
    {0x41d8, false, 0x0186}, {0x4210, false, 0x0861}, {0x4210, true, 0x07e0},  {0x4214, false, 0x079e},
    {0x4214, true, 0x071d},  {0x4250, false, 0x03f5}, {0x429c, true, 0x0c01},  {0x42a0, false, 0x3c40},
    {0x42a0, true, 0x1c04},  {0x42c0, true, 0x0033},  {0x42e0, true, 0x0660},  {0x42f8, false, 0x00d5},
    {0x42fc, false, 0x0b6d}, {0x433c, false, 0x0102}, {0x433c, true, 0x0002},
};

std::vector<Field> boardFields()
{
    std::vector<Field> f(std::begin(kCmnPll), std::end(kCmnPll));
    for (uint32_t lane = 0; lane < 2; ++lane)
        for (const Field& e : kLane)
            f.push_back({e.offset + 0x400 * lane, e.high, e.value});
    return f;
}

// The words the fields leave, each register starting from kOtherHalves, in write order.
std::vector<Write> expectedWrites(const std::vector<Field>& fields)
{
    std::map<uint32_t, uint32_t> regs;
    std::vector<Write> w;
    for (const Field& f : fields) {
        auto it = regs.emplace(f.offset, kOtherHalves).first;
        const uint32_t mask = f.high ? 0xFFFF0000u : 0x0000FFFFu;
        it->second = (it->second & ~mask) | (uint32_t{f.value} << (f.high ? 16 : 0));
        w.push_back({f.offset, it->second});
    }
    return w;
}

OKU_SerdesLaneEnableParams boardRequest()
{
    OKU_SerdesLaneEnableParams p = {};
    p.baseAddr = kBase;
    p.numLanes = 2;
    p.laneMask = 0x3;
    p.refClock = OKU_SERDES_REFCLK_100MHZ;
    p.linkRate = OKU_SERDES_RATE_5G;
    p.phyType = OKU_SERDES_PHY_QSGMII;
    p.pcieGenType = 3;
    return p;
}

class Serdes : public ::testing::Test {
protected:
    void SetUp() override
    {
        serdes().reset();
        mmr().resetProfile();
        for (const Field& f : boardFields())
            serdes().poke(f.offset, kOtherHalves);
        ASSERT_EQ(Board_unlockMMR(), BOARD_STATUS_OK);
    }
    void TearDown() override
    {
        serdes().reset();
        mmr().resetProfile();
    }
};

TEST_F(Serdes, QsgmiiRequestWritesExactlyTheBoardTablesFieldByField)
{
    const OKU_SerdesLaneEnableParams p = boardRequest();
    EXPECT_EQ(OKU_serdesEthernetInit(&p), OKU_SERDES_RESULT_OK);
    EXPECT_EQ(serdes().writes(), expectedWrites(boardFields()));
    EXPECT_EQ(serdes().writes().size(), 73u);
}

TEST_F(Serdes, RatesAndClocksWithoutTablesReturnTheirCodes)
{
    const struct {
        uint32_t linkRate;
        uint32_t refClock;
        uint32_t result;
        bool tablesWritten;
    } cases[] = {
        {OKU_SERDES_RATE_1P25G, OKU_SERDES_REFCLK_100MHZ, OKU_SERDES_RESULT_BAD_RATE, true},
        {3, OKU_SERDES_REFCLK_100MHZ, OKU_SERDES_RESULT_BAD_RATE, true},
        {OKU_SERDES_RATE_5G, OKU_SERDES_REFCLK_156P25MHZ, OKU_SERDES_RESULT_BAD_REFCLK, false},
        {OKU_SERDES_RATE_5G, 5, OKU_SERDES_RESULT_BAD_REFCLK, false},
        {OKU_SERDES_RATE_1P25G, 5, OKU_SERDES_RESULT_BAD_REFCLK | OKU_SERDES_RESULT_BAD_RATE, false},
    };
    for (const auto& c : cases) {
        SetUp();
        OKU_SerdesLaneEnableParams p = boardRequest();
        p.linkRate = c.linkRate;
        p.refClock = c.refClock;
        EXPECT_EQ(OKU_serdesEthernetInit(&p), c.result) << c.linkRate << " " << c.refClock;
        EXPECT_EQ(serdes().writes(), c.tablesWritten ? expectedWrites(boardFields()) : std::vector<Write>{})
            << c.linkRate << " " << c.refClock;
    }
}

TEST_F(Serdes, ReferenceClockSelectSetsTheFieldsAndTheControlModuleSelect)
{
    mmr().poke(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS, 0);
    EXPECT_EQ(OKU_serdesRefclkSel(kMmr, kBase, OKU_SERDES_REFCLK_100MHZ, 0, 0, OKU_SERDES_PHY_QSGMII), 0u);
    const uint32_t refclk = serdes().peek(OKU_SERDES_REFCLK);
    EXPECT_EQ(OKU_fieldGet(refclk, OKU_SERDES_REFCLK_FREQ), 2u);
    EXPECT_EQ(OKU_fieldGet(refclk, OKU_SERDES_REFCLK_SRC_CTRL), 1u);
    EXPECT_EQ(mmr().peek(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS) & 3u, 3u);

    serdes().reset();
    mmr().poke(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS, 0x1);
    EXPECT_EQ(OKU_serdesRefclkSel(kMmr, kBase, 3, 0, 0, OKU_SERDES_PHY_QSGMII), OKU_SERDES_RESULT_BAD_REFCLK);
    EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_REFCLK), OKU_SERDES_REFCLK_FREQ), 0u);
    EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_REFCLK), OKU_SERDES_REFCLK_SRC_CTRL), 3u);
    EXPECT_EQ(mmr().peek(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS), 0x1u);
}

TEST_F(Serdes, LaneSelectAndDisableTouchOnlyTheirBits)
{
    mmr().poke(kMmr + 0x4084, 0xF3);
    mmr().poke(kMmr + 0x4080, 0x3);
    OKU_serdesIPSelect(kMmr, OKU_SERDES_PHY_QSGMII, 0, 0, 1);
    EXPECT_EQ(mmr().peek(kMmr + 0x4084), 0xF0u);
    EXPECT_EQ(mmr().peek(kMmr + 0x4080), 0x3u);
    OKU_serdesIPSelect(kMmr, OKU_SERDES_PHY_XFI, 0, 0, 0);
    EXPECT_EQ(mmr().peek(kMmr + 0x4080), 0x3u);

    serdes().poke(OKU_SERDES_PHY_CTRL, 0xFFFFFFFF);
    serdes().poke(0x480, 0xFFFFFFFF);
    serdes().poke(0x4c0, 0xFFFFFFFF);
    OKU_serdesDisablePllAndLanes(kBase, 2, 3);
    EXPECT_EQ(serdes().peek(OKU_SERDES_PHY_CTRL), 0x7FFFFFFFu);
    EXPECT_EQ(serdes().peek(0x480), 0x3FFFFFFFu);
    EXPECT_EQ(serdes().peek(0x4c0), 0x3FFFFFFFu);
}

TEST_F(Serdes, LaneBringUpWaitsForLockAndGivesUpOnAPllThatNeverLocks)
{
    const OKU_SerdesLaneEnableParams p = boardRequest();
    EXPECT_EQ(OKU_serdesLaneEnable(&p), OKU_SERDES_LANE_ENABLE_OK);
    EXPECT_EQ(OKU_serdesGetPLLStatus(kBase, 0x3, 0), OKU_SERDES_PLL_LOCKED);

    serdes().reset();
    serdes().setPllNeverLocks(true);
    EXPECT_EQ(OKU_serdesLaneEnable(&p), OKU_SERDES_LANE_ENABLE_PLL_TIMEOUT);
    EXPECT_EQ(OKU_serdesGetPLLStatus(kBase, 0x0, 0), OKU_SERDES_PLL_LOCKED);   // an empty mask
}

TEST_F(Serdes, BoardQsgmiiSetUpSucceedsAndFailsWithTheLock)
{
    EXPECT_EQ(Board_serdesCfgQsgmii(), BOARD_STATUS_OK);
    EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_PHY_CTRL), OKU_SERDES_PHY_RESET_RELEASE), 1u);
    EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_POR), OKU_SERDES_POR_HOLD), 0u);
    EXPECT_EQ(mmr().peek(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS) & 3u, 3u);

    serdes().reset();
    serdes().setPllNeverLocks(true);
    EXPECT_EQ(Board_serdesCfgQsgmii(), BOARD_STATUS_HW_FAILED);
}

}  // namespace
