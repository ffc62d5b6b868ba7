// The SerDes layer on a booted kernel against the SerDes model: every request of the table
// selection with its exact field writes, the tables whose entries are ours checked for their
// shape and their relations, lane offsets, the codes for a rate or clock the tables do not
// have, the reference clock and lane selects, loopback, the clock output and the bounded wait
// for PLL lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "board/src/BoardInit.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"
#include "oku/src/ip/serdes_cd/V0/OkuSerdesTables.h"
#include "vsoc/probe/Control.h"

namespace {

using Write = vsoc::Serdes::Write;
// Runs the SerDes layer against a model that records register writes, and compares that record, in
// order, with lists of half-register fields built here. Tables are composed by small helpers that
// shift entries to a lane or to the second PLL, replace or drop fields, and join lists;
// expectedWrites then turns the fields into the full words a read-modify-write leaves. The fixed
// tables are spelled out independently, while those the firmware chooses are imported and checked
// for shape and mutual relations instead. Later tests cover lane bring-up, where the model's lock
// state decides whether the wait ends or times out.
constexpr uint32_t kBase = OKU_SOC_SERDES0_BASE;
constexpr uint32_t kMmr = OKU_SOC_CTRL_MMR_MAIN_BASE;
// A nonzero pattern exposes a write that does not keep the other half: setting the low half of
// 0x4008 to 0x0252 must give 0xA5A50252, not 0x00000252.
constexpr uint32_t kOtherHalves = 0xA5A5A5A5;   // what the halves a table does not name hold

vsoc::Serdes& serdes() { return vsoc::probe::serdes0(); }
vsoc::ControlModule& mmr() { return vsoc::probe::controlModule(); }

// One 16-bit half of a 32-bit register: high selects bits 31 to 16, otherwise bits 15 to 0. The
// offset is that of the whole register in both cases.
struct Field {
    uint32_t offset;
    bool high;
    uint16_t value;
};
// The board's tables at 100 MHz: the common PLL table, then the lane table per lane.
const Field kCmnPll[] = {{0x094, false, 0x2085}, {0x0a0, false, 0x0000}, {0x0c4, false, 0x0800}};
// Offsets are those of lane 0. The order is part of the expectation, also where both halves of one
// register follow each other, as at 0x4124.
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

// Lane 1 repeats the lane table 0x400 higher, so 0x4000 becomes 0x4400. With 3 common and 35 lane
// entries this gives 3 + 2 * 35 = 73 fields.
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
        // emplace inserts only when the register is new, so a second field of the same register
        // builds on the first. For 0x4124, the low half 0x3222 gives 0xA5A53222, and the high half
        // 0x0000 then gives 0x00003222.
        auto it = regs.emplace(f.offset, kOtherHalves).first;
        const uint32_t mask = f.high ? 0xFFFF0000u : 0x0000FFFFu;
        it->second = (it->second & ~mask) | (uint32_t{f.value} << (f.high ? 16 : 0));
        w.push_back({f.offset, it->second});
    }
    return w;
}

// A valid request that the tests alter one field at a time. Members not set here are zero, which
// selects instance 0, no loopback, operating mode 0 and no clock output.
OKU_SerdesLaneEnableParams boardRequest()
{
    OKU_SerdesLaneEnableParams p = {};
    p.baseAddr = kBase;
    p.mainCtrlMMRbaseAddr = kMmr;
    p.numLanes = 2;
    p.laneMask = 0x3;
    p.refClock = OKU_SERDES_REFCLK_100MHZ;
    p.linkRate = OKU_SERDES_RATE_5G;
    p.phyType = OKU_SERDES_PHY_QSGMII;
    p.pcieGenType = 3;
    return p;
}

// Gives each test a reset SerDes and control module, with the registers of the board tables
// holding the pattern expectedWrites starts from. A test that resets the SerDes again loses that
// pattern and has to poke what it needs.
class Serdes : public ::testing::Test {
protected:
    void SetUp() override
    {
        serdes().reset();
        mmr().resetProfile();
        // The pokes come after the reset, which would wipe them. They must not appear in writes(),
        // since the tests compare that record with the layer's own writes.
        for (const Field& f : boardFields())
            serdes().poke(f.offset, kOtherHalves);
        // Done after the control module is reset, so that the unlock is not undone. A failure here
        // is fatal and keeps the test body from running.
        ASSERT_EQ(Board_unlockMMR(), BOARD_STATUS_OK);
    }
    void TearDown() override
    {
        serdes().reset();
        mmr().resetProfile();
    }
};

// Equality of the whole record checks offsets, values, order and the absence of extra writes at
// once.
TEST_F(Serdes, QsgmiiRequestWritesExactlyTheBoardTablesFieldByField)
{
    const OKU_SerdesLaneEnableParams p = boardRequest();
    EXPECT_EQ(OKU_serdesEthernetInit(&p), OKU_SERDES_RESULT_OK);
    EXPECT_EQ(serdes().writes(), expectedWrites(boardFields()));
    EXPECT_EQ(serdes().writes().size(), 73u);
}

// A bad rate is reported but does not stop the tables from being written, while a bad reference
// clock leaves the registers alone. When both are wrong, the two codes are combined with a bitwise
// or, so callers must test bits rather than compare with one code.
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
        // Called by hand to empty the write record and restore the pattern, since the fixture does
        // it only once per test and every case expects a fresh start.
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
    // Starts from 0 so that the 3 expected in the low two bits can only come from the call.
    mmr().poke(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS, 0);
    EXPECT_EQ(OKU_serdesRefclkSel(kMmr, kBase, OKU_SERDES_REFCLK_100MHZ, 0, 0, OKU_SERDES_PHY_QSGMII), 0u);
    const uint32_t refclk = serdes().peek(OKU_SERDES_REFCLK);
    EXPECT_EQ(OKU_fieldGet(refclk, OKU_SERDES_REFCLK_FREQ), 2u);
    EXPECT_EQ(OKU_fieldGet(refclk, OKU_SERDES_REFCLK_SRC_CTRL), 1u);
    EXPECT_EQ(mmr().peek(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS) & 3u, 3u);

    serdes().reset();
    // Starts from 1, a value that differs from both 0 and the 3 of a valid selection, so any
    // change by the refused clock would show. The SerDes source field still becomes 3 in that
    // case, so the refusal is not free of writes.
    mmr().poke(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS, 0x1);
    EXPECT_EQ(OKU_serdesRefclkSel(kMmr, kBase, 3, 0, 0, OKU_SERDES_PHY_QSGMII), OKU_SERDES_RESULT_BAD_REFCLK);
    EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_REFCLK), OKU_SERDES_REFCLK_FREQ), 0u);
    EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_REFCLK), OKU_SERDES_REFCLK_SRC_CTRL), 3u);
    EXPECT_EQ(mmr().peek(kMmr + OKU_SERDES_MMR_REFCLK_SEL_CS), 0x1u);
}

TEST_F(Serdes, LaneSelectAndDisableTouchOnlyTheirBits)
{
    // Bits 7 to 4 are set as well, so 0xF3 becoming 0xF0 shows that only the low two bits are
    // cleared. The register at 0x4080 must keep its 3 in both calls.
    mmr().poke(kMmr + 0x4084, 0xF3);
    mmr().poke(kMmr + 0x4080, 0x3);
    OKU_serdesIPSelect(kMmr, OKU_SERDES_PHY_QSGMII, 0, 0, 1);
    EXPECT_EQ(mmr().peek(kMmr + 0x4084), 0xF0u);
    EXPECT_EQ(mmr().peek(kMmr + 0x4080), 0x3u);
    OKU_serdesIPSelect(kMmr, OKU_SERDES_PHY_XFI, 0, 0, 0);
    EXPECT_EQ(mmr().peek(kMmr + 0x4080), 0x3u);

    // All ones make each cleared bit visible: the disable may drop only bit 31 of the PHY control
    // register and bits 31 and 30 of the two lane registers, which lie 0x40 apart.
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

    // The reset drops the lock reached by the first bring-up; without it the second call could
    // find the PLL already locked.
    serdes().reset();
    serdes().setPllNeverLocks(true);
    EXPECT_EQ(OKU_serdesLaneEnable(&p), OKU_SERDES_LANE_ENABLE_PLL_TIMEOUT);
    // With no lane in the mask there is nothing to be unlocked, so the status is locked even
    // though this PLL never locks. Callers cannot take that result as proof of a lock.
    EXPECT_EQ(OKU_serdesGetPLLStatus(kBase, 0x0, 0), OKU_SERDES_PLL_LOCKED);   // an empty mask
}

// Checks the state the whole board sequence leaves: PHY reset released, power-on hold dropped and
// the control module's clock select at 3. The lane layer's timeout has to surface as a board
// hardware failure, not be swallowed.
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

// ---- the whole selection ----

// A table as the test knows it: entries with lane 0's offsets; those from 0x4000 are lane
// registers, moved by 0x400 per lane.
using Entries = std::vector<Field>;
// The bound also covers offsets such as 0x8000, which therefore move with the lane too. A register
// above it that is shared by the lanes must not be passed through at().
constexpr uint32_t kLaneSpace = 0x4000;

// Copies a firmware table into the test's own form, turning the half selector into a bool. The
// template accepts tables of different lengths.
Entries entries(const auto& table)
{
    Entries e;
    for (const auto& w : table)
        e.push_back({w.offset, w.high != 0, w.value});
    return e;
}

// For lane 2, 0x4200 becomes 0x4a00 while 0x3c0 stays. A table with common entries thus repeats
// them unchanged for each lane it is applied to.
Entries at(const Entries& table, uint32_t lane = 0)
{
    Entries e;
    for (const Field& f : table)
        e.push_back({f.offset + (f.offset >= kLaneSpace ? 0x400 * lane : 0), f.high, f.value});
    return e;
}

// Joins in order, which matters because the result is compared with the write record position by
// position. The left list is taken by value, so the named constants stay intact.
Entries operator+(Entries a, const Entries& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Visits lanes in rising order and ignores mask bits at or above the lane count: mask 0xe with 2
// lanes yields lane 1 only, with 4 lanes it yields lanes 1, 2 and 3.
Entries perLane(uint32_t mask, uint32_t lanes, const std::function<Entries(uint32_t)>& lane)
{
    Entries e;
    for (uint32_t l = 0; l < lanes; ++l)
        if ((mask & (1u << l)) != 0)
            e = e + lane(l);
    return e;
}

// Offset and half must both match, so the other half of the same register keeps its value. If no
// entry matches, the table comes back unchanged.
Entries withValue(Entries t, uint32_t offset, bool high, uint16_t value)
{
    for (Field& f : t)
        if (f.offset == offset && f.high == high)
            f.value = value;
    return t;
}

// Removes the entries whose offset and half are both named, keeping the order of the rest.
Entries without(Entries t, const std::vector<std::pair<uint32_t, bool>>& fields)
{
    std::erase_if(t, [&](const Field& f) {
        return std::find(fields.begin(), fields.end(), std::make_pair(f.offset, f.high)) != fields.end();
    });
    return t;
}

// Maps first-PLL fields to the second PLL. Offsets from 0x100 to 0x13f move by 0x80, others by
// 0x40: 0x128 becomes 0x1a8, and 0x348 becomes 0x388.
Entries pll1(Entries t)
{
    for (Field& f : t)
        f.offset += f.offset >= 0x100 && f.offset <= 0x13f ? 0x80 : 0x40;
    return t;
}

// The fixed tables, written out here on their own.
const Entries kCs100CmnPll(std::begin(kCmnPll), std::end(kCmnPll));
const Entries kQsgmiiLn(std::begin(kLane), std::end(kLane));
const Entries kCs19p2Cmn = {{0x0d8, true, 0x0017}, {0x0dc, false, 0x0270}, {0x130, false, 0x0000}};
const Entries kCs19p2QsgmiiPll = {
    {0x084, true, 0x0104}, {0x088, false, 0x6aab}, {0x090, false, 0x000e}, {0x090, true, 0x1104},
    {0x094, false, 0x1104}, {0x09c, true, 0x0000}, {0x0a0, false, 0x0000}, {0x0a0, true, 0x0581},
    {0x0b8, true, 0x0027}, {0x0bc, false, 0x0060}, {0x0c4, false, 0x0000}, {0x0c4, true, 0x0040}};
// Same as the QSGMII table, except that the low half of 0x090 is written twice in a row. The
// second write leaves the same word but counts in the record, giving 13 writes instead of 12.
const Entries kCs19p2SgmiiPll = [] {
    Entries t = kCs19p2QsgmiiPll;
    t.insert(t.begin() + 3, t[2]);
    return t;
}();
const Entries kCs156Cmn = {{0x0dc, false, 0x017f}, {0x130, false, 0x6000}};
const Entries kCs156Pll = {{0x084, true, 0x001c},  {0x094, false, 0x2106}, {0x09c, false, 0x1003},
                           {0x0a0, false, 0x0000}, {0x0b8, true, 0x0027},  {0x0bc, false, 0x0062},
                           {0x0c4, false, 0x0800}};
const Entries kCs156XfiPll = {{0x084, true, 0x0021},  {0x090, true, 0x2106},  {0x094, false, 0x2106},
                              {0x09c, false, 0x1002}, {0x09c, true, 0x0000},  {0x0a0, false, 0x0000},
                              {0x0b8, true, 0x0027},  {0x0bc, false, 0x0062}, {0x0c4, false, 0x0800}};
// Every offset here lies in lane space, so the whole table moves with the lane. At 0x83e8 the high
// half is written before the low one, and the intermediate words depend on that order.
const Entries kCtQsgmiiCmn = {
    {0x4200, false, 0x00f3}, {0x4204, false, 0x04a2}, {0x4204, true, 0x04a2},  {0x8000, false, 0x091d},
    {0x8004, false, 0x0900}, {0x8004, true, 0x0100},  {0x4098, false, 0x0000}, {0x418c, false, 0x0003},
    {0x8210, true, 0x03c7},  {0x8214, false, 0x01c7}, {0x83c0, false, 0x0000}, {0x82e0, true, 0x0019},
    {0x82e4, false, 0x0019}, {0x83c8, true, 0x0098},  {0x83c4, false, 0x0c01}, {0x83c4, true, 0x0000},
    {0x83e8, true, 0x0000},  {0x83e8, false, 0x0010}, {0x83d0, false, 0x1001}, {0x8100, false, 0x018c}};
// Puts three common entries in front and changes the low half of 0x418c from 0x0003 to 0x00b3.
// Constants in this file are initialized from top to bottom, so the QSGMII table must stay above
// the ones derived from it.
const Entries kCtSgmiiCmn = Entries{{0x3c0, true, 0x3700}, {0x204, true, 0x0008}, {0x214, true, 0x0008}} +
                            withValue(kCtQsgmiiCmn, 0x418c, false, 0x00b3);
// Derived by changing one value and dropping three fields, which leaves 17 of 20 entries. The last
// entry, 0x8100, then moves to the high half; this relies on 0x8100 staying at the end of the
// QSGMII table.
const Entries kCtXauiCmn = [] {
    Entries t = without(withValue(kCtQsgmiiCmn, 0x83e8, false, 0x0031), {{0x418c, false}, {0x82e0, true}, {0x82e4, false}});
    t.back().high = true;
    return t;
}();
const Entries kCt100Pll = {{0x104, false, 0x0003}};
// Builds the five writes shared by the clocks, where a and b are the two halves of 0x108 and c the
// low half of 0x10c. The values for 0x128 and 0x104 are the same for each clock.
Entries allVco(uint16_t a, uint16_t b, uint16_t c)
{
    return {{0x128, false, 0x0004}, {0x108, false, a}, {0x108, true, b}, {0x10c, false, c}, {0x104, false, 0x0003}};
}
// Parameters are named after the half and offset they fill. The last one goes to both 0x138 and
// 0x13c. All offsets are first-PLL ones; pll1 derives the second set, for example 0x120 to 0x1a0.
Entries vco(uint16_t lo120, uint16_t hi120, uint16_t hi124, uint16_t lo340, uint16_t lo110, uint16_t lo138)
{
    return {{0x348, false, 0x0509}, {0x348, true, 0x0f00}, {0x34c, false, 0x0f08}, {0x120, false, lo120},
            {0x120, true, hi120},   {0x124, false, 0x0002}, {0x124, true, hi124},  {0x340, false, lo340},
            {0x110, false, lo110},  {0x138, false, lo138},  {0x13c, false, lo138}};
}
const Entries kCt19p2AllVco = allVco(0x00c0, 0x0004, 0x0260);
const Entries kCt156AllVco = allVco(0x061b, 0x0019, 0x1354);
const Entries kCt19p2Vco6p25 = vco(0x0145, 0x8555, 0x00da, 0x3102, 0x0260, 0x0099);
const Entries kCt19p2Vco10 = vco(0x0104, 0x6aab, 0x00ae, 0x0012, 0x0260, 0x0099);
const Entries kCt156Vco6p25 = vco(0x0028, 0x0000, 0x001c, 0x3102, 0x1354, 0x0138);

// The tables whose entries are the firmware's choice, taken from it (their shape and
// relations are checked below).
const Entries kCs156SgmiiLn = entries(okuSerdesTables::kCs156SgmiiLn);
const Entries kCs19p2SgmiiLn = entries(okuSerdesTables::kCs19p2SgmiiLn);
const Entries kCs100SgmiiLn = entries(okuSerdesTables::kCs100SgmiiLn);
const Entries kCs156XauiLn = entries(okuSerdesTables::kCs156XauiLn);
const Entries kCs156XfiLn = entries(okuSerdesTables::kCs156XfiLn);
const Entries kCt19p2Clock = entries(okuSerdesTables::kCt19p2ClockRelated);
const Entries kCt156Clock = entries(okuSerdesTables::kCt156ClockRelated);

Entries half(uint32_t offset, bool high, uint16_t value) { return {{offset, high, value}}; }
// The offset is above 0x4000, yet the register is not per lane. It is joined directly and never
// moved by at().
const Entries kCtCmnClear = half(0xc01c, false, 0);

// Adds the lane shift itself, so the result must not go through at() again. The parameters follow
// write order: lnB goes to 0x41cc first, then lnA to 0x41c8. For lane 2 these are 0x49cc and
// 0x49c8.
Entries ctEthLane(uint32_t l, uint16_t lnB, uint16_t lnA)
{
    const uint32_t s = 0x400 * l;
    return half(0x41cc + s, false, 0) + half(0x41cc + s, true, lnB) + half(0x41c8 + s, true, lnA);
}

// One row of the selection: the inputs, the returned code and the fields in write order. An empty
// field list demands that nothing is written, whatever the code.
struct Request {
    const char* name;
    uint32_t instance, phyType, refClock, linkRate;
    uint8_t laneMask;
    uint32_t result;
    Entries fields;
};

constexpr uint32_t kSgmii = OKU_SERDES_PHY_SGMII, kQsgmii = OKU_SERDES_PHY_QSGMII, kXaui = OKU_SERDES_PHY_XAUI,
                   kXfi = OKU_SERDES_PHY_XFI;
constexpr uint32_t k19p2 = OKU_SERDES_REFCLK_19P2MHZ, k100 = OKU_SERDES_REFCLK_100MHZ,
                   k156 = OKU_SERDES_REFCLK_156P25MHZ;
constexpr uint32_t kBadClk = OKU_SERDES_RESULT_BAD_REFCLK, kBadRate = OKU_SERDES_RESULT_BAD_RATE;

// The two-lane layout. Mask bits for lanes 2 and 3 are dropped without an error, as the row with
// mask 0xe expects.
Entries csLanes(uint8_t mask, const Entries& ln)
{
    return perLane(mask, 2, [&](uint32_t l) { return at(ln, l); });
}

// The clock-related table is added only at 19.2 MHz, after the common table of the same lane. Each
// lane is finished before the next begins.
Entries ctSgmii(uint8_t mask, bool at19p2)
{
    return kCtCmnClear + half(0x340, true, 0x0601) + perLane(mask, 4, [&](uint32_t l) {
               return ctEthLane(l, 0x0003, 0x0013) + at(kCtSgmiiCmn, l) + (at19p2 ? at(kCt19p2Clock, l) : Entries{});
           });
}

// Differs from SGMII in ways the write record shows: 0xc01c is cleared twice, both 0x340 and 0x380
// are set, and the clock-related table comes before the common one within each lane.
Entries ctXaui(uint8_t mask, const Entries& clock)
{
    return kCtCmnClear + kCtCmnClear + half(0x340, true, 0x0601) + half(0x380, true, 0x0601) +
           perLane(mask, 4, [&](uint32_t l) { return ctEthLane(l, 0x0000, 0x0001) + at(clock, l) + at(kCtXauiCmn, l); });
}

// Instance 0 rows use the two-lane tables and instance 4 rows the four-lane ones. On instance 0, a
// type without tables succeeds with no writes, unless the clock is bad. On instance 4, the clear
// of 0xc01c comes first and is expected even when the clock is then refused. A wrong rate still
// gets the full set of tables. The list is built once, on first use.
const std::vector<Request>& requests()
{
    static const std::vector<Request> r = {
        {"cs SGMII 19.2", 0, kSgmii, k19p2, 0, 0x3, 0, kCs19p2Cmn + kCs19p2SgmiiPll + csLanes(0x3, kCs19p2SgmiiLn)},
        {"cs SGMII 100", 0, kSgmii, k100, 0, 0x3, 0, kCs100CmnPll + csLanes(0x3, kCs100SgmiiLn)},
        {"cs SGMII 156.25", 0, kSgmii, k156, 0, 0x3, 0, kCs156Cmn + kCs156Pll + csLanes(0x3, kCs156SgmiiLn)},
        {"cs SGMII wrong rate", 0, kSgmii, k100, 4, 0x3, kBadRate, kCs100CmnPll + csLanes(0x3, kCs100SgmiiLn)},
        {"cs SGMII lanes 1-3", 0, kSgmii, k100, 0, 0xe, 0, kCs100CmnPll + csLanes(0x2, kCs100SgmiiLn)},
        {"cs SGMII other clock", 0, kSgmii, 3, 0, 0x3, kBadClk, {}},
        {"cs XAUI 156.25", 0, kXaui, k156, 2, 0x3, 0, kCs156Cmn + kCs156Pll + csLanes(0x3, kCs156XauiLn)},
        {"cs XAUI 100", 0, kXaui, k100, 2, 0x3, kBadClk, {}},
        {"cs QSGMII 19.2", 0, kQsgmii, k19p2, 4, 0x3, 0, kCs19p2Cmn + kCs19p2QsgmiiPll + csLanes(0x3, kQsgmiiLn)},
        {"cs QSGMII 100 lane 1", 0, kQsgmii, k100, 4, 0x2, 0, kCs100CmnPll + csLanes(0x2, kQsgmiiLn)},
        {"cs XFI 156.25", 0, kXfi, k156, 14, 0x3, 0, kCs156Cmn + kCs156XfiPll + csLanes(0x3, kCs156XfiLn)},
        {"cs XFI 19.2", 0, kXfi, k19p2, 14, 0x3, kBadClk, {}},
        {"cs type 0", 0, 0, k100, 4, 0x3, 0, {}},
        {"cs type 2", 0, 2, k100, 4, 0x3, 0, {}},
        {"cs type 4", 0, 4, k100, 4, 0x3, 0, {}},
        {"cs type 5", 0, 5, k100, 4, 0x3, 0, {}},
        {"cs type 9 and a bad clock", 0, 9, 5, 4, 0x3, kBadClk, {}},
        {"ct SGMII 19.2", 4, kSgmii, k19p2, 0, 0xf, 0,
         ctSgmii(0xf, true) + kCt19p2AllVco + pll1(kCt19p2AllVco) + kCt19p2Vco10 + pll1(kCt19p2Vco10)},
        {"ct SGMII 100", 4, kSgmii, k100, 0, 0xf, 0, ctSgmii(0xf, false) + kCt100Pll + pll1(kCt100Pll)},
        {"ct SGMII 100 wrong rate", 4, kSgmii, k100, 2, 0x9, kBadRate, ctSgmii(0x9, false) + kCt100Pll + pll1(kCt100Pll)},
        {"ct SGMII 156.25", 4, kSgmii, k156, 0, 0xf, 0, ctSgmii(0xf, false)},
        {"ct XAUI 156.25", 4, kXaui, k156, 2, 0xf, 0,
         ctXaui(0xf, kCt156Clock) + kCt156AllVco + pll1(kCt156AllVco) + kCt156Vco6p25 + pll1(kCt156Vco6p25)},
        {"ct XAUI 19.2", 4, kXaui, k19p2, 2, 0x6, 0,
         ctXaui(0x6, kCt19p2Clock) + kCt19p2AllVco + pll1(kCt19p2AllVco) + kCt19p2Vco6p25 + pll1(kCt19p2Vco6p25)},
        {"ct XAUI 100", 4, kXaui, k100, 2, 0xf, kBadClk, kCtCmnClear},
        {"ct QSGMII 100", 4, kQsgmii, k100, 4, 0x5, 0,
         kCtCmnClear + half(0x340, true, 0x0601) +
             perLane(0x5, 4, [](uint32_t l) { return ctEthLane(l, 0x0003, 0x0013) + at(kCtQsgmiiCmn, l); }) +
             kCt100Pll + pll1(kCt100Pll)},
        {"ct QSGMII 19.2", 4, kQsgmii, k19p2, 4, 0xf, kBadClk, kCtCmnClear},
        {"ct XFI", 4, kXfi, k156, 14, 0xf, 0, kCtCmnClear},
        {"ct type 0", 4, 0, k156, 14, 0xf, 0, kCtCmnClear},
    };
    return r;
}

TEST_F(Serdes, EveryRequestOfTheSelectionWritesItsTablesFieldByField)
{
    for (const Request& r : requests()) {
        // Clears the record and registers left by the previous row before the pattern is poked.
        // Only registers the row names get the pattern; a write to another one still fails,
        // because the records would differ.
        serdes().reset();
        for (const Field& f : r.fields)
            serdes().poke(f.offset, kOtherHalves);
        // numLanes stays 2 for the four-lane rows as well, yet mask 0xf must configure lanes 0 to
        // 3 there: the tables follow the mask.
        OKU_SerdesLaneEnableParams p = boardRequest();
        p.serdesInstance = r.instance;
        p.phyType = r.phyType;
        p.refClock = r.refClock;
        p.linkRate = r.linkRate;
        p.laneMask = r.laneMask;
        EXPECT_EQ(OKU_serdesEthernetInit(&p), r.result) << r.name;
        EXPECT_EQ(serdes().writes(), expectedWrites(r.fields)) << r.name;
    }
}

// Expected counts of low-half and high-half entries and the offset ranges of a table. The table is
// held by reference, so it must be one of the constants above, not a temporary.
struct Shape {
    const char* name;
    const Entries& table;
    size_t low, high;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;   // every entry in one; each end written
};

// Checks form without fixing values, so an entry may be changed as long as the counts, the
// alignment and the span of offsets hold.
TEST_F(Serdes, TablesOfOurChoosingKeepTheirCountSplitAndRange)
{
    const std::vector<std::pair<uint32_t, uint32_t>> csLane = {{0x4004, 0x433c}};
    const std::vector<std::pair<uint32_t, uint32_t>> clockCommon = {
        {0x208, 0x250}, {0x4244, 0x4244}, {0x8088, 0x8098}};
    // The two clock-related tables share their ranges except for where the first one starts: 0x044
    // at 19.2 MHz and 0x040 at 156.25 MHz.
    auto clock = [&](uint32_t first) {
        auto r = clockCommon;
        r.insert(r.begin(), {first, 0x0e8});
        return r;
    };
    const Shape shapes[] = {
        {"SGMII 156.25 lane", kCs156SgmiiLn, 18, 12, csLane},
        {"SGMII 19.2 lane", kCs19p2SgmiiLn, 18, 12, csLane},
        {"SGMII 100 lane", kCs100SgmiiLn, 18, 10, csLane},
        {"XAUI lane", kCs156XauiLn, 18, 13, csLane},
        {"XFI lane", kCs156XfiLn, 23, 16, {{0x4000, 0x433c}}},
        {"19.2 clock-related", kCt19p2Clock, 15, 8, clock(0x044)},
        {"156.25 clock-related", kCt156Clock, 15, 9, clock(0x040)},
    };
    for (const Shape& s : shapes) {
        size_t low = 0, high = 0;
        // Two flags per range: index 2 * i for its first offset and 2 * i + 1 for its last. A
        // range of a single offset, such as 0x4244, gets both from one entry.
        std::vector<bool> endsSeen(2 * s.ranges.size(), false);
        for (const Field& f : s.table) {
            (f.high ? high : low) += 1;
            bool inRange = false;
            for (size_t i = 0; i < s.ranges.size(); ++i) {
                // Both ends are inclusive, and one matching range is enough.
                inRange = inRange || (f.offset >= s.ranges[i].first && f.offset <= s.ranges[i].second);
                endsSeen[2 * i] = endsSeen[2 * i] || f.offset == s.ranges[i].first;
                endsSeen[2 * i + 1] = endsSeen[2 * i + 1] || f.offset == s.ranges[i].second;
            }
            EXPECT_TRUE(inRange) << s.name << " " << std::hex << f.offset;
            EXPECT_EQ(f.offset % 4, 0u) << s.name;
        }
        EXPECT_EQ(low, s.low) << s.name;
        EXPECT_EQ(high, s.high) << s.name;
        // Requires an entry at each end of each range, so a range cannot be wider than the table
        // really is.
        EXPECT_EQ(endsSeen, std::vector<bool>(endsSeen.size(), true)) << s.name;
    }
}

TEST_F(Serdes, TablesOfOurChoosingKeepTheirRelations)
{
    // SGMII lane tables: 19.2 MHz is 156.25 MHz with two high halves changed; 100 MHz lacks them.
    ASSERT_EQ(kCs156SgmiiLn.size(), kCs19p2SgmiiLn.size());
    // Entries are paired by index, so the tables must agree in order as well as in content.
    for (size_t i = 0; i < kCs156SgmiiLn.size(); ++i) {
        const Field &a = kCs156SgmiiLn[i], &b = kCs19p2SgmiiLn[i];
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.high, b.high);
        if (a.high && a.offset == 0x4070)
            EXPECT_EQ(std::make_pair(a.value, b.value), std::make_pair(uint16_t{0x0104}, uint16_t{0x5233}));
        else if (a.high && a.offset == 0x407c)
            EXPECT_EQ(std::make_pair(a.value, b.value), std::make_pair(uint16_t{0x5234}, uint16_t{0x5233}));
        else
            EXPECT_EQ(a.value, b.value) << std::hex << a.offset;
    }
    // Dropping two of the 30 entries leaves the 28 of the 100 MHz table. Field has no equality
    // operator, so both lists are turned into written words, which can be compared.
    EXPECT_EQ(expectedWrites(kCs100SgmiiLn), expectedWrites(without(kCs19p2SgmiiLn, {{0x4070, true}, {0x407c, true}})));

    // Clock-related tables: 156.25 MHz has one more first entry, then the same fields, with
    // values of its own in the named fields only.
    const std::map<std::pair<uint32_t, bool>, std::pair<uint16_t, uint16_t>> differ = {
        {{0x054, false}, {0x0027, 0x0028}}, {{0x064, false}, {0x0027, 0x0028}}, {{0x058, false}, {0x00a1, 0x00a4}},
        {{0x068, false}, {0x00a1, 0x00a4}}, {{0x0c8, false}, {0x0060, 0x0062}}, {{0x0c8, true}, {0x0060, 0x0062}},
        {{0x228, false}, {0x0240, 0x024a}}, {{0x250, false}, {0x0137, 0x0132}}, {{0x8088, true}, {0x0060, 0x0062}},
        {{0x8098, true}, {0x0060, 0x0062}}, {{0x4244, true}, {0x0780, 0x07a2}},
    };
    // The extra entry is at index 0 of the 156.25 MHz table, so every later comparison pairs index
    // i with i + 1. The size check also keeps that index in range.
    ASSERT_EQ(kCt156Clock.size(), kCt19p2Clock.size() + 1);
    EXPECT_EQ(expectedWrites({kCt156Clock[0]}), expectedWrites(half(0x040, true, 0x000a)));
    size_t differing = 0;
    for (size_t i = 0; i < kCt19p2Clock.size(); ++i) {
        const Field &a = kCt19p2Clock[i], &b = kCt156Clock[i + 1];
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.high, b.high);
        auto it = differ.find({a.offset, a.high});
        if (it == differ.end()) {
            EXPECT_EQ(a.value, b.value) << std::hex << a.offset;
            continue;
        }
        ++differing;
        // Pairs in the map are ordered 19.2 MHz first, 156.25 MHz second, the same as a and b
        // here.
        EXPECT_EQ(std::make_pair(a.value, b.value), it->second) << std::hex << a.offset;
    }
    // Catches a named field that is missing from the tables: it would never be looked up, and the
    // count would fall short of the 11 entries in the map.
    EXPECT_EQ(differing, differ.size());
}

// Calls each table function directly rather than through a request. Lanes start at 1 because at
// lane 0 a missing shift could not be seen. Values are not compared here, only the places and the
// number of writes.
TEST_F(Serdes, ALaneTableMovesItsLaneEntriesAndRewritesItsCommonOnes)
{
    const struct {
        const char* name;
        void (*apply)(uint32_t, uint32_t);
        const Entries& table;
        // 1 for the two-lane layout and 3 for the four-lane one.
        uint32_t lastLane;
    } tables[] = {
        {"cs SGMII 19.2", oku_yop16m_cs_refclk19p2MHz_20b_SGMII_ln, kCs19p2SgmiiLn, 1},
        {"cs SGMII 100", oku_yop16m_cs_refclk100MHz_20b_SGMII_ln, kCs100SgmiiLn, 1},
        {"cs SGMII 156.25", oku_yop16m_cs_refclk156p25MHz_20b_SGMII_ln, kCs156SgmiiLn, 1},
        {"cs QSGMII 19.2", oku_yop16m_cs_refclk19p2MHz_20b_QSGMII_ln, kQsgmiiLn, 1},
        {"cs QSGMII 100", oku_yop16m_cs_refclk100MHz_20b_QSGMII_ln, kQsgmiiLn, 1},
        {"cs XAUI", oku_yop16m_cs_refclk156p25MHz_20b_XAUI_ln, kCs156XauiLn, 1},
        {"cs XFI", oku_yop16m_cs_refclk156p25MHz_32b_XFI_ln, kCs156XfiLn, 1},
        {"ct SGMII", oku_yop16m_ct_20b_SGMII_cmn, kCtSgmiiCmn, 3},
        {"ct QSGMII", oku_yop16m_ct_20b_QSGMII_cmn, kCtQsgmiiCmn, 3},
        {"ct XAUI", oku_yop16m_ct_20b_XAUI_cmn, kCtXauiCmn, 3},
        {"ct 19.2 clock", oku_yop16m_ct_refclk19p2MHz_refclk_related, kCt19p2Clock, 3},
        {"ct 156.25 clock", oku_yop16m_ct_refclk156p25MHz_refclk_related, kCt156Clock, 3},
    };
    for (const auto& t : tables)
        for (uint32_t lane = 1; lane <= t.lastLane; ++lane) {
            serdes().reset();
            t.apply(kBase, lane);
            // Fatal, because the loop below indexes the record with the table's positions.
            ASSERT_EQ(serdes().writes().size(), t.table.size()) << t.name;
            for (size_t i = 0; i < t.table.size(); ++i) {
                const uint32_t lane0 = t.table[i].offset, written = serdes().writes()[i].offset;
                if (lane0 < kLaneSpace) {
                    EXPECT_EQ(written, lane0) << t.name;   // a common register, unmoved
                } else {
                    EXPECT_EQ(written, lane0 + 0x400 * lane) << t.name;
                }
            }
            // After the reset, lane 0's registers read 0 unless something wrote them. No moved
            // entry can land on one, since the lane offsets within each block span less than
            // 0x400.
            for (const Field& f : t.table)
                if (f.offset >= kLaneSpace)
                    EXPECT_EQ(serdes().peek(f.offset), 0u) << t.name << " wrote lane 0's " << std::hex << f.offset;
        }
}

// ---- lane bring-up ----

constexpr uint32_t kCtLocked = 1u << 22;   // the four-lane layout's PLL lock, in 0xe000

// Code 1 sets bit 3 and code 2 bit 2 in the two-lane layout; in the four-lane one they set bits 18
// and 16. Codes 0 and 7 set neither, and operating mode 3 ignores a valid code.
TEST_F(Serdes, LoopbackCodesSetTheirBitsAndOperatingModeThreeSkipsThem)
{
    const struct {
        uint32_t instance, code, mode, bits;
    } cases[] = {
        {0, 1, 0, 1u << 3}, {0, 2, 0, 1u << 2}, {0, 0, 0, 0}, {0, 7, 0, 0}, {0, 1, 3, 0},
        {4, 1, 0, 1u << 18}, {4, 2, 0, 1u << 16}, {4, 0, 0, 0}, {4, 2, 3, 0},
    };
    for (const auto& c : cases) {
        serdes().reset();
        // The four-lane layout looks for its lock here, so the bit is set by hand after the reset
        // to let the bring-up finish.
        serdes().poke(OKU_SERDES_CMN_STATUS, kCtLocked);
        OKU_SerdesLaneEnableParams p = boardRequest();
        p.serdesInstance = c.instance;
        // Only lane 1 is brought up, so a loopback bit that appears in lane 0's registers is an
        // error.
        p.laneMask = 0x2;
        p.loopbackMode[1] = c.code;
        p.operatingMode = c.mode;
        EXPECT_EQ(OKU_serdesLaneEnable(&p), OKU_SERDES_LANE_ENABLE_OK);
        // The lane stride depends on the register: 0x400 for this one, 0x200 for the setup
        // register below. The masks keep just the two loopback bits of each layout.
        const uint32_t cs = serdes().peek(OKU_SERDES_LOOPBACK_CS + 0x400) & 0xC;
        const uint32_t ct = serdes().peek(OKU_SERDES_LANE_SETUP + 0x200) & 0x50000;
        // Joining both values also demands that the layout not in use has none of its loopback
        // bits set.
        EXPECT_EQ(cs | ct, c.bits) << c.instance << " code " << c.code << " mode " << c.mode;
        EXPECT_EQ(serdes().peek(OKU_SERDES_LOOPBACK_CS) | (serdes().peek(OKU_SERDES_LANE_SETUP) & 0x50000), 0u);
    }
}

// The PLL never locks here, so success proves that the wait was skipped, and a timeout that it
// took place. Modes 2 and 5 skip it, as do PHY types 0 and 4 in mode 0; mode 3 still waits.
TEST_F(Serdes, OperatingModesTwoAndFiveAndClockProtocolsSkipTheLockWait)
{
    const struct {
        uint32_t mode, phyType, status;
    } cases[] = {
        {2, OKU_SERDES_PHY_QSGMII, OKU_SERDES_LANE_ENABLE_OK},
        {5, OKU_SERDES_PHY_QSGMII, OKU_SERDES_LANE_ENABLE_OK},
        {3, OKU_SERDES_PHY_QSGMII, OKU_SERDES_LANE_ENABLE_PLL_TIMEOUT},
        {0, 0, OKU_SERDES_LANE_ENABLE_OK},
        {0, 4, OKU_SERDES_LANE_ENABLE_OK},
    };
    for (const auto& c : cases) {
        serdes().reset();
        serdes().setPllNeverLocks(true);
        OKU_SerdesLaneEnableParams p = boardRequest();
        p.operatingMode = c.mode;
        p.phyType = c.phyType;
        EXPECT_EQ(OKU_serdesLaneEnable(&p), c.status) << c.mode << " " << c.phyType;
        // The PHY reset is released in each case, including the one that times out: a failed
        // bring-up does not put the PHY back into reset.
        EXPECT_EQ(OKU_fieldGet(serdes().peek(OKU_SERDES_PHY_CTRL), OKU_SERDES_PHY_RESET_RELEASE), 1u);
    }
}

// Output needs refClkOut set, PHY type 0 or 4, and refClkSrc 0. If the type or the source does not
// fit, the request still succeeds and leaves the clock registers as they were.
TEST_F(Serdes, TheReferenceClockIsDrivenOutOnlyForTheClockProtocolsFromTheControlModuleClock)
{
    const struct {
        uint32_t phyType, refClkSrc;
        bool out;
    } cases[] = {{0, 0, true}, {4, 0, true}, {OKU_SERDES_PHY_QSGMII, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        serdes().reset();
        // Both control module registers start at 3, which differs from the 0x100 and 0 expected
        // when the clock is driven, so a skipped write and an unwanted one both show.
        mmr().poke(kMmr + 0x8070, 0x3);
        mmr().poke(kMmr + 0x18090, 0x3);
        OKU_SerdesLaneEnableParams p = boardRequest();
        // No lanes are selected, so the lock wait has nothing to wait for, and the case looks at
        // the clock output alone.
        p.laneMask = 0;
        p.phyType = c.phyType;
        p.refClkSrc = c.refClkSrc;
        p.refClkOut = 1;
        EXPECT_EQ(OKU_serdesLaneEnable(&p), OKU_SERDES_LANE_ENABLE_OK);
        const uint32_t div = c.phyType == OKU_SERDES_PHY_QSGMII ? 0 : 0x2e;
        EXPECT_EQ(serdes().peek(OKU_SERDES_CMN_STATUS), c.out ? 0xC0u : 0u) << c.phyType;
        // For types 0 and 4 the word is 1 << 28 joined with 0x2e << 16, that is 0x102E0000.
        EXPECT_EQ(serdes().peek(OKU_SERDES_CLK_OUT_CT), c.out ? (1u << 28) | (div << 16) : 0u) << c.phyType;
        EXPECT_EQ(mmr().peek(kMmr + 0x8070), c.out ? 0x100u : 0x3u) << c.phyType;
        EXPECT_EQ(mmr().peek(kMmr + 0x18090), c.out ? 0u : 0x3u) << c.phyType;
    }

    // The four-lane layout drives its own clock output registers, in this order.
    serdes().reset();
    serdes().poke(OKU_SERDES_CMN_STATUS, kCtLocked);
    OKU_SerdesLaneEnableParams p = boardRequest();
    p.serdesInstance = OKU_SERDES_INSTANCE_CT;
    p.laneMask = 0;
    p.refClkOut = 1;
    EXPECT_EQ(OKU_serdesLaneEnable(&p), OKU_SERDES_LANE_ENABLE_OK);
    // 0x40c and 0xc010 are each written twice: cleared at the start, then given their single bit
    // only after the writes to 0x0a0, 0x098 and 0xc000. Comparing final register values would miss
    // that order.
    const std::vector<Write> clockOut = {{0x40c, 0},      {0xc010, 0},     {0x0a0, 0x0210},          {0x098, 0x0118},
                                         {0xc000, 0x0401}, {0x40c, 1u << 30}, {0xc010, 1u << 8}};
    // Fatal, because the range built next would run past the end of a shorter record. Only the
    // first seven writes are compared; the bring-up may go on to write more.
    ASSERT_GE(serdes().writes().size(), clockOut.size());
    EXPECT_EQ(std::vector<Write>(serdes().writes().begin(), serdes().writes().begin() + clockOut.size()), clockOut);
}

}  // namespace
