// The lookup engine: the table window's load and store, the age-out bit with its fault switch,
// the thread map's store and load through one control register, the policer window and hit
// flags, the status word per profile, and the switch subsystem's version words.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/core/Soc.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"
#include "sim/devices/switch/LookupEngine.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchSubsystem.h"
#include "sim/devices/timers/Vim.h"
#include "vsoc/Bus.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kBase = OKU_SOC_ANVL9G_TARN_BASE;
constexpr std::uint32_t kControl = kBase + 0x08, kTblCtl = kBase + 0x20, kW2 = kBase + 0x34, kW1 = kBase + 0x38,
                        kW0 = kBase + 0x3C, kThreadCtl = kBase + 0x138, kThreadVal = kBase + 0x13C;

class LookupEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        le.attach(soc.bus);
        ss.attach(soc.bus);
        core.attach(soc.bus);
    }

    Soc& soc = Soc::get();
    LookupEngine le{LookupEngine::k9Port};
    SwitchSubsystem ss{SwitchSubsystem::k9Port};
    Vim vim{soc.cpu};
    SwitchCore core{SwitchCore::k9Port, vim};
};

// A 64-byte frame from station 02:sa:sa:sa:sa:sa to station 02:da:da:da:da:da.
LookupEngine::Frame stationFrame(std::uint8_t da, std::uint8_t sa)
{
    LookupEngine::Frame f(64, 0);
    for (unsigned i = 0; i < 6; ++i) {
        f[i] = i == 0 ? 0x02 : da;
        f[6 + i] = i == 0 ? 0x02 : sa;
    }
    return f;
}

// A static unicast entry for station 02:id:id:id:id:id on lookup-engine port `port`.
LookupEngine::Entry stationEntry(std::uint8_t id, unsigned port)
{
    LookupEngine::Entry e{};
    e[1] = OKU_fieldMake(0x02, OKU_TARN_W1_MAC_BYTE0) | OKU_fieldMake(id, OKU_TARN_W1_MAC_BYTE1) |
           OKU_fieldMake(OKU_TARN_ENTRYTYPE_ADDRESS, OKU_TARN_W1_ENTRY_TYPE);
    e[0] = std::uint32_t{id} * 0x01010101u;
    OKU_tarnBitsPut(e.data(), LookupEngine::k9Port.layout->ucastPort, port);
    return e;
}

TEST_F(LookupEngineTest, TheWindowStoresWithTheStrobeAndLoadsWithout)
{
    vsoc_wr32(kW0, 0x11111111);
    vsoc_wr32(kW1, 0x22222222);
    vsoc_wr32(kW2, 0xFFFFFFFF);
    vsoc_wr32(kTblCtl, 0x80000000 | 1000);
    EXPECT_EQ(le.entry(1000), (LookupEngine::Entry{0x11111111, 0x22222222, 0x7FF}));
    vsoc_wr32(kTblCtl, 3);   // a free entry: zero words
    EXPECT_EQ(vsoc_rd32(kW0), 0u);
    le.setEntry(5, {1, 2, 3});
    vsoc_wr32(kTblCtl, 5);
    EXPECT_EQ(vsoc_rd32(kW0), 1u);
    EXPECT_EQ(vsoc_rd32(kW1), 2u);
    EXPECT_EQ(vsoc_rd32(kW2), 3u);
}

TEST_F(LookupEngineTest, AgeOutNowAgesOnceAndClearsItselfUnlessStuck)
{
    constexpr std::uint32_t kUcastAgeable = 1u << 28 | 1u << 30, kTouched = 1u << 31;
    le.setEntry(0, {0x01, kUcastAgeable, 0});              // aged out
    le.setEntry(1, {0x02, kUcastAgeable | kTouched, 0});   // loses its touched bit
    le.setEntry(2, {0x03, 1u << 28, 0});                   // static: stays
    le.setEntry(3, {0x04, kUcastAgeable | 1u << 8, 0});    // multicast: its forward state, stays
    vsoc_wr32(kControl, 1u << 29 | 0x4);
    EXPECT_EQ(le.entry(0), (LookupEngine::Entry{}));
    EXPECT_EQ(le.entry(1)[1], kUcastAgeable);
    EXPECT_EQ(le.entry(2)[1], 1u << 28);
    EXPECT_EQ(le.entry(3)[1], kUcastAgeable | 1u << 8);
    unsigned reads = 1;
    while ((vsoc_rd32(kControl) & 1u << 29) != 0) ++reads;
    EXPECT_EQ(reads, LookupEngine::kAgeOutReads + 1);
    EXPECT_EQ(vsoc_rd32(kControl), 0x4u);

    le.setAgeOutStuck(true);
    vsoc_wr32(kControl, 1u << 29);
    for (int i = 0; i < 10; ++i) EXPECT_NE(vsoc_rd32(kControl) & 1u << 29, 0u);
}

TEST_F(LookupEngineTest, TheThreadMapStoresValueThenControlAndLoadsControlThenValue)
{
    vsoc_wr32(kThreadVal, 0x8000 | 17);
    vsoc_wr32(kThreadCtl, 5);
    EXPECT_EQ(le.threadMap(5), 0x8000u | 17);
    vsoc_wr32(kThreadCtl, 6);   // no value written since: a load of policer 6
    EXPECT_EQ(vsoc_rd32(kThreadVal), 0u);
    EXPECT_EQ(le.threadMap(5), 0x8000u | 17);
    vsoc_wr32(kThreadCtl, 5);
    EXPECT_EQ(vsoc_rd32(kThreadVal), 0x8000u | 17);
    vsoc_wr32(kThreadVal, 0);
    vsoc_wr32(kThreadCtl, 5);   // the disable form
    EXPECT_EQ(le.threadMap(5), 0u);
}

TEST_F(LookupEngineTest, PolicerWindowAndHitFlags)
{
    vsoc_wr32(kBase + 0x100, 0x80000000 | 3 << 25);
    vsoc_wr32(kBase + 0x11C, 1234);
    vsoc_wr32(kBase + 0x0FC, 0x01000003);
    vsoc_wr32(kBase + 0x120, 0x80000000 | 9);
    EXPECT_EQ(le.policer(9).cfg[0], 0x80000000u | 3 << 25);
    EXPECT_EQ(le.policer(9).cfg[7], 1234u);
    vsoc_wr32(kBase + 0x100, 0);
    vsoc_wr32(kBase + 0x120, 9);
    EXPECT_EQ(vsoc_rd32(kBase + 0x100), 0x80000000u | 3 << 25);
    EXPECT_EQ(vsoc_rd32(kBase + 0x0FC), 0x01000003u);

    le.setPolicerHits(9, true, true, true);
    le.setPolicerHits(10, true, false, false);
    vsoc_wr32(kBase + 0x128, 9);
    EXPECT_EQ(vsoc_rd32(kBase + 0x12C), 0xE0000000u);
    vsoc_wr32(kBase + 0x128, 1u << 30 | 9);   // clear all red hits
    EXPECT_EQ(vsoc_rd32(kBase + 0x12C), 0xA0000000u);
    vsoc_wr32(kBase + 0x128, 1u << 28 | 9);   // clear the selected one
    EXPECT_EQ(vsoc_rd32(kBase + 0x12C), 0u);
    vsoc_wr32(kBase + 0x128, 10);
    EXPECT_EQ(vsoc_rd32(kBase + 0x12C), 0x80000000u);
}

// The lookups see an entry wherever it lies, however the entries before and after it came and
// went: written through the window, learnt, freed by a store or by aging.
TEST_F(LookupEngineTest, FramesFindTheirEntryWhereverItLiesInTheTable)
{
    constexpr unsigned kFiller = 700;   // non-address entries ahead of the learnt ones
    const LookupEngine::Entry vlanEntry{0, OKU_fieldMake(OKU_TARN_ENTRYTYPE_VLAN, OKU_TARN_W1_ENTRY_TYPE), 0};
    for (std::uint32_t p = 0; p < 4; ++p)
        le.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
    for (unsigned i = 0; i < kFiller; ++i) le.setEntry(i, vlanEntry);
    const auto frame = [](std::uint8_t da, std::uint8_t sa) {
        LookupEngine::Frame f(64, 0);
        for (unsigned i = 0; i < 6; ++i) {
            f[i] = da == 0xFF ? 0xFF : (i == 0 ? 0x02 : da);
            f[6 + i] = i == 0 ? 0x02 : sa;
        }
        return f;
    };
    const auto portsReached = [&](unsigned in, std::uint8_t da, std::uint8_t sa) {
        le.sent().clear();
        le.receive(in, frame(da, sa));
        std::vector<unsigned> ports;
        for (const LookupEngine::Egress& e : le.sent()) ports.push_back(e.port);
        return ports;
    };
    EXPECT_EQ(portsReached(1, 0xFF, 0xA), (std::vector<unsigned>{2, 3}));   // A learnt on port 1
    EXPECT_EQ(portsReached(2, 0xA, 0xB), (std::vector<unsigned>{1}));       // B learnt on port 2
    EXPECT_EQ(le.entry(kFiller + 1)[1] & OKU_TARN_W1_ENTRY_TYPE.mask,
              OKU_fieldMake(OKU_TARN_ENTRYTYPE_ADDRESS, OKU_TARN_W1_ENTRY_TYPE));
    for (unsigned i = 0; i < kFiller; ++i) le.setEntry(i, {});
    EXPECT_EQ(portsReached(3, 0xB, 0xC), (std::vector<unsigned>{2}));       // C learnt at 0
    le.setEntry(kFiller + 1, {});                                             // B freed
    EXPECT_EQ(portsReached(3, 0xB, 0xC), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(portsReached(3, 0xA, 0xC), (std::vector<unsigned>{1}));
    le.ageOnce();   // the touched entry (C) loses its mark, the others (A) age out
    le.ageOnce();   // and C ages out too
    EXPECT_EQ(portsReached(2, 0xA, 0xD), (std::vector<unsigned>{1, 3}));
}

// Frames between the same stations reuse the engine's last searches; each change of the table
// between two such frames (a store, a delete, learning, aging, a VLAN entry's members) takes
// effect for the next one.
TEST_F(LookupEngineTest, EveryTableChangeBetweenTwoFramesOfTheSameStationsTakesEffectForTheNext)
{
    using Entry = LookupEngine::Entry;
    constexpr std::uint8_t A = 0xA, B = 0xB;
    constexpr std::uint32_t kVid = 5;
    const OKU_TarnLayout& layout = *LookupEngine::k9Port.layout;
    for (std::uint32_t p = 0; p < 4; ++p)
        le.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
    const auto store = [](unsigned index, const Entry& e) {
        vsoc_wr32(kW0, e[0]);
        vsoc_wr32(kW1, e[1]);
        vsoc_wr32(kW2, e[2]);
        vsoc_wr32(kTblCtl, 0x80000000u | index);
    };
    const auto vlan = [&](std::uint32_t members) {
        Entry e{};
        e[1] = OKU_fieldMake(OKU_TARN_ENTRYTYPE_VLAN, OKU_TARN_W1_ENTRY_TYPE) | OKU_fieldMake(kVid, OKU_TARN_W1_VLAN_ID);
        OKU_tarnBitsPut(e.data(), layout.vlanMemList, members);
        return e;
    };
    const auto portsReached = [&](unsigned in, std::uint8_t da, std::uint8_t sa) {
        le.sent().clear();
        le.receive(in, stationFrame(da, sa), kVid);
        std::vector<unsigned> ports;
        for (const LookupEngine::Egress& e : le.sent()) ports.push_back(e.port);
        return ports;
    };
    store(10, stationEntry(B, 2));
    const struct {
        const char* change;
        std::function<void()> make;
        std::vector<unsigned> ports;   // where the next frame from A (port 1) to B goes
    } steps[] = {
        {"none", [] {}, {2}},
        {"B moved to port 3 by a store", [&] { store(10, stationEntry(B, 3)); }, {3}},
        {"an entry for B ahead of it", [&] { store(4, stationEntry(B, 2)); }, {2}},
        {"that entry deleted", [&] { store(4, {}); }, {3}},
        {"the last entry for B deleted", [&] { store(10, {}); }, {2, 3}},
        {"B learnt on port 2", [&] { portsReached(2, A, B); }, {2}},
        {"B aged out", [&] { le.ageOnce(); }, {2, 3}},
        {"VLAN aware, the VLAN of ports 1 and 2",
         [&] {
             store(20, vlan(0b0110));
             le.store(OKU_TARN_CONTROL, OKU_TARN_CONTROL_VLAN_AWARE.mask);
         },
         {2}},
        {"the VLAN's members 1 and 3", [&] { store(20, vlan(0b1010)); }, {3}},
        {"the VLAN entry deleted", [&] { store(20, {}); }, {}},
    };
    for (const auto& s : steps) {
        s.make();
        EXPECT_EQ(portsReached(1, B, A), s.ports) << "after: " << s.change;
        EXPECT_EQ(portsReached(1, B, A), s.ports) << "again after: " << s.change;
    }
}

// The engine keeps the set of forwarding ports with their control registers; every change of a
// port's state, through the window, the storage or a reset, takes effect for the next frame.
TEST_F(LookupEngineTest, EveryPortStateChangeBetweenTwoFramesTakesEffectForTheNext)
{
    const auto portControl = [](unsigned port) { return kBase + OKU_TARN_PORTCTL0 + 4 * port; };
    const auto state = [](std::uint32_t s) { return OKU_fieldMake(s, OKU_TARN_PORT_STATE); };
    const auto flood = [&] {   // a broadcast from port 1
        LookupEngine::Frame f(64, 0xFF);
        f[6] = 0x02;
        le.sent().clear();
        le.receive(1, f);
        std::vector<unsigned> ports;
        for (const LookupEngine::Egress& e : le.sent()) ports.push_back(e.port);
        return ports;
    };
    const auto forwardAll = [&] {
        for (unsigned p = 1; p < 4; ++p) vsoc_wr32(portControl(p), state(OKU_TARN_PORTSTATE_FORWARD));
    };
    const struct {
        const char* change;
        std::function<void()> make;
        std::vector<unsigned> ports;
    } steps[] = {
        {"ports 1 to 3 forwarding", forwardAll, {2, 3}},
        {"port 2 blocked through the window", [&] { vsoc_wr32(portControl(2), state(OKU_TARN_PORTSTATE_BLOCKED)); }, {3}},
        {"port 2 learning", [&] { vsoc_wr32(portControl(2), state(OKU_TARN_PORTSTATE_LEARN)); }, {3}},
        {"port 2 forwarding again", [&] { vsoc_wr32(portControl(2), state(OKU_TARN_PORTSTATE_FORWARD)); }, {2, 3}},
        {"port 3 disabled in storage", [&] { le.store(OKU_TARN_PORTCTL0 + 12, 0); }, {2}},
        {"port 4 forwarding with other bits set",
         [&] { le.store(OKU_TARN_PORTCTL0 + 16, state(OKU_TARN_PORTSTATE_FORWARD) | OKU_TARN_PORT_NO_LEARN.mask); },
         {2, 4}},
        {"port 8, the last, forwarding", [&] { vsoc_wr32(portControl(8), state(OKU_TARN_PORTSTATE_FORWARD)); }, {2, 4, 8}},
        {"a reset", [&] { le.reset(); }, {}},
        {"forwarding after the reset", forwardAll, {2, 3}},
    };
    for (const auto& s : steps) {
        s.make();
        EXPECT_EQ(flood(), s.ports) << "after: " << s.change;
    }
}

// The engine forwards a frame like the one before it as it did that one; each change between
// two such frames of a register the forwarding reads (through the window or the storage), of
// the host's flow offset, of the table or of the policers takes effect for the next one, and
// every frame from a station marks its entry as seen for aging.
TEST_F(LookupEngineTest, EveryRegisterChangeBetweenTwoLikeFramesTakesEffectForTheNext)
{
    using Entry = LookupEngine::Entry;
    constexpr std::uint8_t A = 0xA, B = 0xB;
    const auto regAt = [](std::uint32_t offset) { return kBase + offset; };
    const auto state = [](std::uint32_t s) { return OKU_fieldMake(s, OKU_TARN_PORT_STATE); };
    for (std::uint32_t p = 0; p < 4; ++p) vsoc_wr32(regAt(OKU_TARN_PORTCTL0 + 4 * p), state(OKU_TARN_PORTSTATE_FORWARD));
    const Entry b = stationEntry(B, 2);
    le.setEntry(10, b);
    struct Reached {
        std::vector<unsigned> ports;
        std::vector<std::uint32_t> flows;   // of the frames to the host
        bool operator==(const Reached&) const = default;
    };
    const auto send = [&](unsigned in, std::uint8_t da, std::uint8_t sa) {
        le.sent().clear();
        le.toHost().clear();
        le.receive(in, stationFrame(da, sa));
        Reached r;
        for (const LookupEngine::Egress& e : le.sent()) r.ports.push_back(e.port);
        for (const LookupEngine::HostFrame& h : le.toHost()) r.flows.push_back(h.flow);
        return r;
    };
    const auto thread = [](std::uint32_t t) { return OKU_TARN_THREAD_VALID.mask | OKU_fieldMake(t, OKU_TARN_THREAD); };
    const auto policer = [&](std::uint32_t cfg0) {
        vsoc_wr32(regAt(OKU_TARN_POLICECFG0), cfg0);
        vsoc_wr32(regAt(OKU_TARN_POLICETBLCTL), OKU_TARN_POLICETBLCTL_WRITE.mask);
    };
    const struct {
        const char* change;
        std::function<void()> make;
        Reached reached;   // where the next frame from A (port 1) to B goes
    } steps[] = {
        {"none", [] {}, {{2}, {}}},
        {"the default thread 3", [&] { vsoc_wr32(regAt(OKU_TARN_THREADMAPDEF), thread(3)); }, {{2}, {}}},
        {"bypass on", [&] { vsoc_wr32(regAt(OKU_TARN_CONTROL), OKU_TARN_CONTROL_BYPASS.mask); }, {{2}, {3}}},
        {"the host's flow offset 10", [&] { le.setHostFlowIdOffset(10); }, {{2}, {13}}},
        {"the default thread 4 in storage", [&] { le.store(OKU_TARN_THREADMAPDEF, thread(4)); }, {{2}, {14}}},
        {"bypass off in storage", [&] { le.store(OKU_TARN_CONTROL, 0); }, {{2}, {}}},
        {"port 2 blocked", [&] { vsoc_wr32(regAt(OKU_TARN_PORTCTL0 + 8), state(OKU_TARN_PORTSTATE_BLOCKED)); }, {{}, {}}},
        {"port 2 forwarding", [&] { vsoc_wr32(regAt(OKU_TARN_PORTCTL0 + 8), state(OKU_TARN_PORTSTATE_FORWARD)); }, {{2}, {}}},
        {"port 1 learning only", [&] { vsoc_wr32(regAt(OKU_TARN_PORTCTL0 + 4), state(OKU_TARN_PORTSTATE_LEARN)); }, {{}, {}}},
        {"port 1 forwarding", [&] { vsoc_wr32(regAt(OKU_TARN_PORTCTL0 + 4), state(OKU_TARN_PORTSTATE_FORWARD)); }, {{2}, {}}},
        {"VLAN aware, the unknown VLAN without port 1, checked at port 1",
         [&] {
             vsoc_wr32(regAt(OKU_TARN_UVLAN_MEMBER), 0b1100);
             vsoc_wr32(regAt(OKU_TARN_PORTCTL0 + 4),
                       state(OKU_TARN_PORTSTATE_FORWARD) | OKU_TARN_PORT_VID_INGRESS_CHECK.mask);
             vsoc_wr32(regAt(OKU_TARN_CONTROL), OKU_TARN_CONTROL_VLAN_AWARE.mask);
         },
         {{}, {}}},
        {"the unknown VLAN with port 1", [&] { vsoc_wr32(regAt(OKU_TARN_UVLAN_MEMBER), 0b1110); }, {{2}, {}}},
        {"B's entry deleted: flooded to the unknown VLAN", [&] { le.setEntry(10, {}); }, {{2, 3}, {}}},
        {"B's entry back", [&] { le.setEntry(10, b); }, {{2}, {}}},
        {"a policer on port 1 to nowhere",
         [&] {
             vsoc_wr32(regAt(OKU_TARN_EGRESSOP), OKU_fieldMake(1, OKU_TARN_EGRESSOP_OP));
             policer(OKU_TARN_POLICE_VALID_HI.mask | OKU_fieldMake(1, OKU_TARN_POLICECFG0_PORT));
         },
         {{}, {}}},
        {"the policer cleared", [&] { policer(0); }, {{2}, {}}},
    };
    for (const auto& s : steps) {
        s.make();
        EXPECT_EQ(send(1, B, A), s.reached) << "after: " << s.change;
        EXPECT_EQ(send(1, B, A), s.reached) << "again after: " << s.change;
    }
    // An entry learnt from a frame is marked seen by the next like frame: the aging pass after
    // them keeps it, the next one without a frame from A ages it out.
    le.ageOnce();
    le.ageOnce();
    EXPECT_EQ(send(2, A, B).ports, (std::vector<unsigned>{1, 3})) << "A aged out";
    send(1, B, A);
    send(1, B, A);
    le.ageOnce();
    EXPECT_EQ(send(2, A, B).ports, (std::vector<unsigned>{1})) << "A seen after it was learnt";
    le.ageOnce();
    EXPECT_EQ(send(2, A, B).ports, (std::vector<unsigned>{1, 3})) << "A not seen since the last pass";
}

TEST_F(LookupEngineTest, StatusWordPerProfileAndRamDepth)
{
    const struct {
        std::uint32_t depth, bits;
    } cases[] = {{32, 1u << 6}, {64, 0}, {128, 1u << 7}};
    for (const auto& c : cases) {
        le.setRamDepth(c.depth);
        EXPECT_EQ(vsoc_rd32(kBase + 0x04), 1u | c.bits | 12u << 8 | 1u << 30) << c.depth;
    }
    EXPECT_EQ(vsoc_rd32(kBase), 0x00294104u);
    EXPECT_EQ(vsoc_rd32(kBase + 0xC4) , 0u);
    vsoc_wr32(kBase + 0xC4, 0x1FF);
    EXPECT_EQ(vsoc_rd32(kBase + 0xC4), 0x3u);   // mask-mux registers hold 2 bits
}

TEST_F(LookupEngineTest, TheSubsystemAndCoreVersionWordsAndCoreStorage)
{
    EXPECT_EQ(vsoc_rd32(OKU_SOC_ANVL9G_SS_BASE), 0x6BA01901u);
    EXPECT_EQ(vsoc_rd32(OKU_SOC_ANVL9G_CORE_BASE), 0x6BA87101u);
    vsoc_wr32(OKU_SOC_ANVL9G_CORE_BASE + 0x1008, 0x40);
    EXPECT_EQ(vsoc_rd32(OKU_SOC_ANVL9G_CORE_BASE + 0x1008), 0x40u);
    ss.setRgmiiStatus(2, 0xB);
    EXPECT_EQ(vsoc_rd32(OKU_SOC_ANVL9G_SS_BASE + 0x38), 0xBu);
}

}  // namespace
}  // namespace vsoc::test
