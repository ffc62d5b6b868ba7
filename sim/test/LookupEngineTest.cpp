// The lookup engine: the table window's load and store, the age-out bit with its fault switch,
// the thread map's store and load through one control register, the policer window and hit
// flags, the status word per profile, and the switch subsystem's version words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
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

// On the 2-port engine a VLAN's flood masks sit in the mask-mux registers its entry names: each
// change of the one it names, through the window or the storage, takes effect for the next like
// frame.
TEST_F(LookupEngineTest, AMaskMuxChangeBetweenTwoLikeFramesTakesEffectForTheNext)
{
    constexpr std::uint32_t kVid = 5, kBase2 = OKU_SOC_ANVL2G_TARN_BASE;
    LookupEngine le2{LookupEngine::k2Port};
    le2.attach(soc.bus);
    for (std::uint32_t p = 0; p < 2; ++p)
        le2.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
    le2.store(OKU_TARN_CONTROL, OKU_TARN_CONTROL_VLAN_AWARE.mask);
    LookupEngine::Entry vlan{};
    vlan[1] = OKU_fieldMake(OKU_TARN_ENTRYTYPE_VLAN, OKU_TARN_W1_ENTRY_TYPE) | OKU_fieldMake(kVid, OKU_TARN_W1_VLAN_ID);
    OKU_tarnBitsPut(vlan.data(), LookupEngine::k2Port.layout->vlanMemList, 0b11);
    OKU_tarnBitsPut(vlan.data(), LookupEngine::k2Port.layout->vlanUnregIndex, 1);
    le2.setEntry(3, vlan);
    const auto sent = [&] {   // an unknown multicast from the host port in the port's VLAN
        LookupEngine::Frame f(64, 0);
        const std::uint8_t group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
        std::memcpy(f.data(), group, 6);
        f[6] = 0x02;
        le2.sent().clear();
        le2.receive(0, f, kVid);
        return le2.sent().size();
    };
    const struct {
        const char* change;
        std::function<void()> make;
        std::size_t sent;
    } steps[] = {
        {"none", [] {}, 0},
        {"the named register floods to port 1", [&] { vsoc_wr32(kBase2 + OKU_TARN_MSK_MUX0 + 4, 0b10); }, 1},
        {"another register cleared", [&] { vsoc_wr32(kBase2 + OKU_TARN_MSK_MUX0, 0); }, 1},
        {"the named register cleared in storage", [&] { le2.store(OKU_TARN_MSK_MUX0 + 4, 0); }, 0},
        {"the named register floods to port 1 again", [&] { vsoc_wr32(kBase2 + OKU_TARN_MSK_MUX0 + 4, 0b10); }, 1},
    };
    for (const auto& s : steps) {
        s.make();
        EXPECT_EQ(sent(), s.sent) << "after: " << s.change;
        EXPECT_EQ(sent(), s.sent) << "again after: " << s.change;
    }
}

// One random sequence of frames (a header like the last frame's or the one before it) and
// changes (registers through the window and the storage, entries through the window and
// directly, learning, aging, policers, the flow offset), run twice on each profile: as it
// stands, and with every search the engine keeps forgotten before each frame (an entry
// rewritten with its own words). Both runs must see the same: every
// frame's egress ports and routes, its host thread and flow, each naming the frame given, the
// drops, the table and the policer's hit flag.
TEST_F(LookupEngineTest, WhatTheEngineKeepsBetweenFramesNeverChangesWhereAFrameGoes)
{
    using Entry = LookupEngine::Entry;
    LookupEngine le2{LookupEngine::k2Port};
    le2.attach(soc.bus);
    const auto run = [&](LookupEngine& e, const LookupEngine::Profile& profile, bool forget) {
        e.reset();
        e.setPeriodicAging(false);
        const OKU_TarnLayout& layout = *profile.layout;
        const unsigned ports = std::min(profile.ports, 5u);
        const auto wr = [&](std::uint32_t offset, std::uint32_t v) { vsoc_wr32(profile.base + offset, v); };
        std::mt19937 rng(51);
        const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
        const auto mac = [&](std::uint8_t* at) {   // a station, a multicast group or broadcast
            static const std::uint8_t kMacs[][6] = {{2, 10, 10, 10, 10, 10}, {2, 11, 11, 11, 11, 11},
                                                    {2, 12, 12, 12, 12, 12}, {2, 13, 13, 13, 13, 13},
                                                    {1, 0, 0x5E, 0, 0, 1},   {1, 0, 0x5E, 0, 0, 2},
                                                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
            std::memcpy(at, kMacs[pick(std::size(kMacs))], 6);
        };
        const auto entry = [&]() {
            Entry x{};
            switch (pick(5)) {
            case 0:
                break;   // free
            case 1: {   // a station, maybe ageable or blocked
                std::uint8_t m[6];
                mac(m);
                m[0] = 2;
                x[1] = OKU_fieldMake(m[0], OKU_TARN_W1_MAC_BYTE0) | OKU_fieldMake(m[1], OKU_TARN_W1_MAC_BYTE1) |
                       OKU_fieldMake(OKU_TARN_ENTRYTYPE_ADDRESS, OKU_TARN_W1_ENTRY_TYPE) |
                       OKU_fieldMake(pick(2), OKU_TARN_W1_AGEABLE);
                for (unsigned i = 0; i < 4; ++i) x[0] |= OKU_fieldMake(m[2 + i], OKU_TARN_W0_BYTE[i]);
                x[2] = OKU_fieldMake(pick(4) == 0, OKU_TARN_W2_BLOCK);
                OKU_tarnBitsPut(x.data(), layout.ucastPort, pick(ports));
                break;
            }
            case 2:   // a multicast group, maybe ignoring its low bits
                x[1] = OKU_fieldMake(1, OKU_TARN_W1_MAC_BYTE0) | OKU_TARN_W1_GROUP.mask |
                       OKU_fieldMake(OKU_TARN_ENTRYTYPE_ADDRESS, OKU_TARN_W1_ENTRY_TYPE);
                x[0] = 0x005E0000u | (1 + pick(2));
                x[2] = OKU_fieldMake(pick(2), OKU_TARN_W2_SECURE);
                OKU_tarnBitsPut(x.data(), layout.mcastPortMask, pick(1u << ports));
                break;
            case 3: {   // a VLAN
                x[1] = OKU_fieldMake(OKU_TARN_ENTRYTYPE_VLAN, OKU_TARN_W1_ENTRY_TYPE) |
                       OKU_fieldMake(pick(3) * 5, OKU_TARN_W1_VLAN_ID);
                x[2] = OKU_fieldMake(pick(2), OKU_TARN_W2_BLOCK);
                OKU_tarnBitsPut(x.data(), layout.vlanMemList, pick(1u << ports));
                OKU_tarnBitsPut(x.data(), layout.vlanNoLearn, pick(4) == 0 ? pick(1u << ports) : 0);
                const bool inEntry = profile.vlanMaskFlags != 0;
                const unsigned masks = inEntry ? 1u << ports : OKU_TARN_NUM_MASK_MUX + 1;
                OKU_tarnBitsPut(x.data(), inEntry ? layout.vlanUnregMask : layout.vlanUnregIndex, pick(masks));
                OKU_tarnBitsPut(x.data(), inEntry ? layout.vlanRegMask : layout.vlanRegIndex, pick(masks));
                break;
            }
            case 4:   // an ethertype classifier
                x[1] = OKU_fieldMake(OKU_TARN_ENTRYTYPE_VLAN, OKU_TARN_W1_ENTRY_TYPE);
                x[2] = OKU_TARN_W2_CLASS_HI.mask;
                x[0] = pick(2) == 0 ? OKU_ETHERTYPE_IPV4 : 0x88F7;
                break;
            }
            return x;
        };
        std::ostringstream seen;
        for (unsigned p = 0; p < ports; ++p)
            wr(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
        std::uint8_t header[18] = {}, other[18] = {};   // the last frame's header, and the one before
        unsigned in = 0, otherIn = 0;
        std::uint32_t portVid = 0, otherVid = 0;
        for (unsigned step = 0; step < 3000; ++step) {
            const unsigned what = pick(20);
            if (what < 13) {   // the last frame's header again, or with one part of it new, or the one before
                const unsigned change = pick(14);
                if (change < 8) {
                    std::memcpy(other, header, sizeof header);
                    otherIn = in;
                    otherVid = portVid;
                } else if (change >= 12) {   // a conversation's other way
                    std::swap(header, other);
                    std::swap(in, otherIn);
                    std::swap(portVid, otherVid);
                }
                if (change == 0 || change == 6)
                    mac(header);
                if (change == 0 || change == 7)
                    mac(header + 6);
                const std::uint16_t types[] = {OKU_ETHERTYPE_VLAN, OKU_ETHERTYPE_SVLAN, OKU_ETHERTYPE_IPV4, 0x88F7};
                if (change == 0 || change == 1)
                    OKU_putBe16(header + 12, types[pick(4)]);
                if (change == 0 || change == 2)
                    OKU_putBe16(header + 14, static_cast<std::uint16_t>(pick(4) << 13 | pick(3) * 5));
                if (change == 0 || change == 3)
                    OKU_putBe16(header + 16, pick(2) == 0 ? OKU_ETHERTYPE_IPV4 : 0x88F7);
                if (change == 0 || change == 4)
                    in = pick(ports);
                if (change == 0 || change == 5)
                    portVid = pick(2) * 5;
                constexpr std::size_t kSizes[] = {14, 15, 16, 17, 18, 19, 60, 64};   // about the header's end
                std::vector<std::uint8_t> f(kSizes[pick(std::size(kSizes))]);
                for (std::uint8_t& b : f) b = static_cast<std::uint8_t>(rng());
                std::memcpy(f.data(), header, std::min(f.size(), sizeof header));
                if (f.size() > 26)
                    f[26] = static_cast<std::uint8_t>(pick(3));   // an IPv4 TTL
                if (forget)
                    e.setEntry(e.entries() - 1, e.entry(e.entries() - 1));
                e.sent().clear();
                e.toHost().clear();
                e.receive(in, f, portVid);
                for (const LookupEngine::Egress& out : e.sent())
                    seen << " to " << out.port << " route " << out.routeIndex << " same " << (out.frame.data() == f.data());
                for (const LookupEngine::HostFrame& h : e.toHost())
                    seen << " host " << h.thread << " flow " << h.flow << " same " << (h.frame.data() == f.data());
            } else if (what == 13) {
                wr(OKU_TARN_PORTCTL0 + 4 * pick(ports),
                   OKU_fieldMake(pick(5) == 0 ? pick(4) : std::uint32_t{OKU_TARN_PORTSTATE_FORWARD}, OKU_TARN_PORT_STATE) |
                       OKU_fieldMake(pick(4) == 0, OKU_TARN_PORT_NO_LEARN) |
                       OKU_fieldMake(pick(4) == 0, OKU_TARN_PORT_VID_INGRESS_CHECK));
            } else if (what == 14) {
                const std::uint32_t control = OKU_fieldMake(pick(3) != 0, OKU_TARN_CONTROL_VLAN_AWARE) |
                                              OKU_fieldMake(pick(4) == 0, OKU_TARN_CONTROL_BYPASS) |
                                              OKU_fieldMake(pick(4) == 0, OKU_TARN_CONTROL_AGE_OUT_NOW);
                if (pick(2) == 0)
                    wr(OKU_TARN_CONTROL, control);
                else
                    e.store(OKU_TARN_CONTROL, control & ~OKU_TARN_CONTROL_AGE_OUT_NOW.mask);
            } else if (what == 15 || what == 16) {
                const std::uint32_t reg = pick(2) == 0 ? OKU_TARN_UVLAN_MEMBER + 4 * pick(4)
                                                       : OKU_TARN_MSK_MUX0 + 4 * pick(OKU_TARN_NUM_MASK_MUX);
                wr(reg, pick(1u << ports));
            } else if (what == 17) {
                const std::uint32_t thread = OKU_fieldMake(pick(2), OKU_TARN_THREAD_VALID) | OKU_fieldMake(pick(4), OKU_TARN_THREAD);
                if (pick(2) == 0)
                    wr(OKU_TARN_THREADMAPDEF, thread);
                else
                    e.setHostFlowIdOffset(pick(3) * 8);
            } else if (what == 18) {   // an entry through the window or directly
                const unsigned index = pick(8);
                const Entry x = entry();
                if (pick(2) == 0) {
                    e.setEntry(index, x);
                } else {
                    wr(OKU_TARN_TBLW0, x[0]);
                    wr(OKU_TARN_TBLW1, x[1]);
                    wr(OKU_TARN_TBLW2, x[2]);
                    wr(OKU_TARN_TBLCTL, OKU_TARN_TBLCTL_WRITE.mask | index);
                }
            } else if (pick(2) == 0) {
                e.ageOnce();
            } else {   // policer 0 given a criterion (port, destination, ethertype) or cleared
                std::array<std::uint32_t, 8> cfg{};
                switch (pick(6)) {
                case 0:
                    cfg[0] = OKU_TARN_POLICE_VALID_HI.mask | OKU_fieldMake(pick(ports), OKU_TARN_POLICECFG0_PORT);
                    break;
                case 1:
                    cfg[1] = OKU_TARN_POLICE_VALID_HI.mask | OKU_fieldMake(pick(8), OKU_TARN_POLICE_INDEX_HI);
                    break;
                case 2:
                    cfg[3] = OKU_TARN_POLICE_VALID_HI.mask | OKU_fieldMake(pick(8), OKU_TARN_POLICE_INDEX_HI);
                    break;
                }
                for (unsigned i = 0; i < cfg.size(); ++i) wr(OKU_TARN_POLICECFG0 + 4 * i, cfg[i]);
                wr(OKU_TARN_EGRESSOP, pick(2) == 0 ? 0
                                                   : OKU_fieldMake(1 + pick(2), OKU_TARN_EGRESSOP_OP) |
                                                         OKU_fieldMake(pick(1u << ports), OKU_TARN_EGRESSOP_DEST_PORT_MASK) |
                                                         OKU_fieldMake(pick(2), OKU_TARN_EGRESSOP_TTL_CHECK));
                wr(OKU_TARN_POLICETBLCTL, OKU_TARN_POLICETBLCTL_WRITE.mask);
                wr(OKU_TARN_THREADMAPVAL, OKU_fieldMake(pick(2), OKU_TARN_THREAD_VALID) | OKU_fieldMake(7, OKU_TARN_THREAD));
                wr(OKU_TARN_THREADMAPCTL, 0);
            }
            const LookupEngine::Drops& d = e.drops();
            seen << "\n" << step << ": drops " << d.runt << ' ' << d.portState << ' ' << d.vlanMember << ' ' << d.blocked
                 << ' ' << d.egressOp << ' ' << d.noThread << ' ' << d.noDestination << ' ' << d.ttl << " hit "
                 << e.policer(0).hit << " table";
            for (unsigned i = 0; i < 16; ++i) seen << ' ' << e.entry(i)[0] << ':' << e.entry(i)[1] << ':' << e.entry(i)[2];
        }
        return seen.str();
    };
    for (LookupEngine* e : {&le, &le2}) {
        const LookupEngine::Profile& profile = e == &le ? LookupEngine::k9Port : LookupEngine::k2Port;
        std::istringstream kept(run(*e, profile, false)), fresh(run(*e, profile, true));
        for (std::string a, b; std::getline(fresh, b);) {
            std::getline(kept, a);
            ASSERT_EQ(a, b) << profile.name << ": the engine as it stands, then with nothing kept";
        }
    }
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
