// The bus: routing, claims, 64-bit accesses, costs and the accessors' stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SocFixture.h"
#include "sim/devices/RegisterTable.h"
#include "vsoc/Bus.h"

namespace vsoc::test {
namespace {

using BusTest = SocTest;

TEST_F(BusTest, RoutesEachAddressToTheDeviceThatClaimsIt)
{
    LoggingDevice other, neighbour;
    soc.bus.map(kDeviceBase + 0x1000, 0x10, other);
    soc.bus.map(kDeviceBase + 0x1020, 0x10, neighbour);   // the same page as `other`
    struct Case {
        std::uint32_t addr;
        Device* device;
        std::uint32_t offset;
    };
    const Case cases[] = {
        {kDeviceBase, &device, 0},
        {kDeviceBase + kDeviceSize - 1, &device, kDeviceSize - 1},
        {kDeviceBase + kDeviceSize, nullptr, 0},
        {kDeviceBase - 1, nullptr, 0},
        {kDeviceBase + 0x1000, &other, 0},
        {kDeviceBase + 0x100F, &other, 0xF},
        {kDeviceBase + 0x1010, nullptr, 0},
        {kDeviceBase + 0x1024, &neighbour, 4},
        {kDeviceBase + 0x1030, nullptr, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t offset = 0;
        EXPECT_EQ(soc.bus.find(c.addr, &offset), c.device) << std::hex << c.addr;
        if (c.device != nullptr) {
            EXPECT_EQ(offset, c.offset) << std::hex << c.addr;
        }
    }
    soc.bus.unmap(other);
    soc.bus.unmap(neighbour);
    std::uint32_t offset = 0;
    EXPECT_EQ(soc.bus.find(kDeviceBase + 0x1024, &offset), nullptr);
}

TEST_F(BusTest, AccessesReachTheDeviceInProgramOrderAndCostTime)
{
    vsoc_wr32(kDeviceBase + 8, 1);
    EXPECT_EQ(vsoc_rd32(kDeviceBase + 4), ~4u);
    vsoc_wr32(kDeviceBase, 2);
    EXPECT_EQ(device.log, (std::vector<std::string>{"w 8=1", "r 4", "w 0=2"}));
    EXPECT_EQ(soc.sched.now(), 3 * Bus::kAccessCost);
}

TEST_F(BusTest, WideAccessIsTwoWordsLowFirst)
{
    vsoc_wr64(kDeviceBase + 8, 0x0000000200000001ull);
    EXPECT_EQ(vsoc_rd64(kDeviceBase + 8), std::uint64_t{~12u} << 32 | ~8u);
    EXPECT_EQ(device.log, (std::vector<std::string>{"w 8=1", "w 12=2", "r 8", "r 12"}));
}

TEST_F(BusTest, DeviceSideRunsOffTheFirmwareStack)
{
    int firmwareLocal = 0;
    std::uintptr_t deviceLocal = 0;
    device.onWrite = [&](std::uint32_t, std::uint32_t) {
        int local = 0;
        deviceLocal = reinterpret_cast<std::uintptr_t>(&local);
    };
    vsoc_wr32(kDeviceBase, 0);
    auto here = reinterpret_cast<std::uintptr_t>(&firmwareLocal);
    EXPECT_GT(here > deviceLocal ? here - deviceLocal : deviceLocal - here, 1u << 20);
}

// A leaf device's access stays on the caller's stack while it makes nothing due; one whose
// cost makes an event due crosses to the SoC's stack, where the event runs first.
TEST_F(BusTest, LeafAccessStaysOnTheCallersStackUntilAnEventFallsDue)
{
    struct Leaf : LoggingDevice {
        bool leaf() const override { return true; }
    } leaf;
    constexpr std::uint32_t kLeafBase = kDeviceBase + 0x10000;
    soc.bus.map(kLeafBase, 0x100, leaf);
    std::uintptr_t deviceLocal = 0;
    leaf.onWrite = [&](std::uint32_t, std::uint32_t) {
        int local = 0;
        deviceLocal = reinterpret_cast<std::uintptr_t>(&local);
    };
    int firmwareLocal = 0;
    auto here = reinterpret_cast<std::uintptr_t>(&firmwareLocal);
    auto distance = [&] { return here > deviceLocal ? here - deviceLocal : deviceLocal - here; };

    vsoc_wr32(kLeafBase, 1);
    EXPECT_LT(distance(), 1u << 16);
    EXPECT_EQ(soc.sched.now(), Bus::kAccessCost);

    std::string order;
    Event due([](void* p) { *static_cast<std::string*>(p) += "event "; }, &order);
    leaf.onWrite = [&](std::uint32_t, std::uint32_t) {
        int local = 0;
        deviceLocal = reinterpret_cast<std::uintptr_t>(&local);
        order += "write";
    };
    soc.sched.scheduleAfter(due, Bus::kAccessCost);
    vsoc_wr32(kLeafBase, 2);
    EXPECT_EQ(order, "event write");
    EXPECT_GT(distance(), 1u << 20);
    EXPECT_EQ(leaf.log, (std::vector<std::string>{"w 0=1", "w 0=2"}));
    soc.bus.unmap(leaf);
}

// The inline accessors compare and add only the low words of the time: an access that takes
// the time into the next 2^32 ns crosses to the SoC's stack, and the accesses after it see the
// events of the new window when they fall due (a limit left in the old window would let the
// last write below run ahead of its event).
TEST_F(BusTest, LeafAccessesAcrossA32BitWindowOfTimeRunEventsWhenTheyFallDue)
{
    struct Leaf : LoggingDevice {
        bool leaf() const override { return true; }
    } leaf;
    constexpr std::uint32_t kLeafBase = kDeviceBase + 0x10000;
    constexpr Nanos kWindow = Nanos{1} << 32;
    soc.bus.map(kLeafBase, 0x100, leaf);
    std::string order;
    leaf.onWrite = [&](std::uint32_t, std::uint32_t value) {
        order += 'w';
        order += std::to_string(value);
        order += ' ';
    };
    Event due([](void* p) { *static_cast<std::string*>(p) += "event "; }, &order);
    soc.sched.advance(kWindow - 30 - soc.sched.now());
    soc.sched.schedule(due, kWindow + 50);
    const Nanos after[] = {kWindow - 10, kWindow + 10, kWindow + 30, kWindow + 50, kWindow + 70};
    for (std::uint32_t i = 0; i < std::size(after); ++i) {
        vsoc_wr32(kLeafBase, i + 1);
        EXPECT_EQ(soc.sched.now(), after[i]) << "write " << i + 1;
    }
    EXPECT_EQ(order, "w1 w2 w3 event w4 w5 ");
    soc.bus.unmap(leaf);
}

// A leaf claim keeps its accesses on the caller's stack in a page it shares with a claim that
// is no leaf; the other claim's still cross to the SoC's stack.
TEST_F(BusTest, LeafClaimInASharedPageStaysOnTheCallersStack)
{
    struct Leaf : LoggingDevice {
        bool leaf() const override { return true; }
    } leaf;
    LoggingDevice other;
    constexpr std::uint32_t kLeafBase = kDeviceBase + 0x10000, kOtherBase = kLeafBase + 0x100;
    soc.bus.map(kLeafBase, 0x100, leaf);
    soc.bus.map(kOtherBase, 0x100, other);
    std::uintptr_t deviceLocal = 0;
    auto where = [&](std::uint32_t, std::uint32_t) {
        int local = 0;
        deviceLocal = reinterpret_cast<std::uintptr_t>(&local);
    };
    leaf.onWrite = where;
    other.onWrite = where;
    int firmwareLocal = 0;
    auto here = reinterpret_cast<std::uintptr_t>(&firmwareLocal);
    auto distance = [&] { return here > deviceLocal ? here - deviceLocal : deviceLocal - here; };

    vsoc_wr32(kLeafBase + 0xFC, 1);
    EXPECT_LT(distance(), 1u << 16);
    EXPECT_EQ(soc.sched.now(), Bus::kAccessCost);
    vsoc_wr32(kOtherBase, 2);
    EXPECT_GT(distance(), 1u << 20);
    EXPECT_EQ(vsoc_rd32(kLeafBase + 4), ~4u);
    EXPECT_EQ(soc.sched.now(), 3 * Bus::kAccessCost);
    EXPECT_EQ(leaf.log, (std::vector<std::string>{"w 252=1", "r 4"}));
    EXPECT_EQ(other.log, (std::vector<std::string>{"w 0=2"}));
    soc.bus.unmap(other);
    soc.bus.unmap(leaf);
}

// Two leaf claims in one page: accesses that alternate between them each reach their own
// device, on the caller's stack and for one access's cost, and a remap of the page forgets
// the claim its accesses last reached.
TEST_F(BusTest, AccessesAlternatingBetweenTwoLeafClaimsOfAPageEachReachTheirOwn)
{
    struct Leaf : LoggingDevice {
        bool leaf() const override { return true; }
    } first, second;
    constexpr std::uint32_t kFirstBase = kDeviceBase + 0x10000, kSecondBase = kFirstBase + 0x100;
    soc.bus.map(kFirstBase, 0x100, first);
    soc.bus.map(kSecondBase, 0x100, second);
    for (std::uint32_t i = 0; i < 3; ++i) {
        vsoc_wr32(kFirstBase + 4 * i, i);
        EXPECT_EQ(vsoc_rd32(kSecondBase + 4 * i), ~(4 * i));
        EXPECT_EQ(vsoc_rd32(kFirstBase + 0xFC), ~0xFCu);
    }
    EXPECT_EQ(soc.sched.now(), 9 * Bus::kAccessCost);
    EXPECT_EQ(first.log, (std::vector<std::string>{"w 0=0", "r 252", "w 4=1", "r 252", "w 8=2", "r 252"}));
    EXPECT_EQ(second.log, (std::vector<std::string>{"r 0", "r 4", "r 8"}));
    soc.bus.unmap(first);
    LoggingDevice other;
    soc.bus.map(kFirstBase, 0x100, other);
    vsoc_wr32(kFirstBase, 7);
    EXPECT_EQ(other.log, (std::vector<std::string>{"w 0=7"}));
    EXPECT_EQ(first.log.size(), 6u);
    soc.bus.unmap(other);
    soc.bus.unmap(second);
}

// A leaf device takes a wide access as two words, low first, on the caller's stack and for one
// access's cost; one whose high word lies past the claim is still a bus error.
TEST_F(BusTest, LeafWideAccessIsTwoWordsLowFirstOnTheCallersStack)
{
    struct Leaf : LoggingDevice {
        bool leaf() const override { return true; }
    } leaf;
    constexpr std::uint32_t kLeafBase = kDeviceBase + 0x10000, kLeafSize = 0x100;
    soc.bus.map(kLeafBase, kLeafSize, leaf);
    std::uintptr_t deviceLocal = 0;
    leaf.onWrite = [&](std::uint32_t, std::uint32_t) {
        int local = 0;
        deviceLocal = reinterpret_cast<std::uintptr_t>(&local);
    };
    int firmwareLocal = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&firmwareLocal);

    vsoc_wr64(kLeafBase + kLeafSize - 8, 0x0000000200000001ull);
    EXPECT_LT(here > deviceLocal ? here - deviceLocal : deviceLocal - here, 1u << 16);
    EXPECT_EQ(vsoc_rd64(kLeafBase + 8), std::uint64_t{~12u} << 32 | ~8u);
    EXPECT_EQ(leaf.log, (std::vector<std::string>{"w 248=1", "w 252=2", "r 8", "r 12"}));
    EXPECT_EQ(soc.sched.now(), 2 * Bus::kAccessCost);
    EXPECT_EXIT(vsoc_rd64(kLeafBase + kLeafSize - 4), testing::ExitedWithCode(3),
                "vsoc: bus error: read of unmapped address 0x40010100");
    soc.bus.unmap(leaf);
}

// A decoded window of several pages hands its model each word's page and the offset within
// it: at each page's first and last word, and for a wide access whose words lie in two pages,
// here also in two of the bus's tables (the window straddles a 4 MiB boundary).
TEST_F(BusTest, DecodedWindowHandsItsModelEachWordsPageAndOffset)
{
    struct Model {
        std::vector<std::string> log;
        std::uint32_t read(unsigned page, std::uint32_t offset)
        {
            log.push_back("r " + std::to_string(page) + ":" + std::to_string(offset));
            return page << 16 | offset;
        }
        void write(unsigned page, std::uint32_t offset, std::uint32_t value)
        {
            log.push_back("w " + std::to_string(page) + ":" + std::to_string(offset) + "=" + std::to_string(value));
        }
    } model;
    DecodedWindow<Model, 0x1000, &Model::read, &Model::write> window{"decoded", model};
    constexpr std::uint32_t kBase = 0x403FE000;   // pages 2 and 3 in the next table
    soc.bus.map(kBase, 4 * 0x1000, window);
    EXPECT_EQ(vsoc_rd32(kBase), 0u);
    EXPECT_EQ(vsoc_rd32(kBase + 0xFFC), 0xFFCu);
    EXPECT_EQ(vsoc_rd32(kBase + 0x1000), 1u << 16);
    EXPECT_EQ(vsoc_rd64(kBase + 0x1FFC), std::uint64_t{2u << 16} << 32 | (1u << 16 | 0xFFC));
    vsoc_wr64(kBase + 0xFFC, 0x0000000200000001ull);
    vsoc_wr32(kBase + 0x3FFC, 3);
    EXPECT_EQ(model.log, (std::vector<std::string>{"r 0:0", "r 0:4092", "r 1:0", "r 1:4092", "r 2:0", "w 0:4092=1",
                                                   "w 1:0=2", "w 3:4092=3"}));
    soc.bus.unmap(window);
}

TEST_F(BusTest, OverlappingClaimAborts)
{
    LoggingDevice other;
    EXPECT_DEATH(soc.bus.map(kDeviceBase + kDeviceSize - 4, 8, other),
                 "logger at \\[0x400000fc, 0x40000104\\) overlaps logger");
}

TEST_F(BusTest, UnmappedAccessIsABusError)
{
    EXPECT_EXIT(vsoc_rd32(0x3000), testing::ExitedWithCode(3),
                "vsoc: bus error: read of unmapped address 0x00003000");
    EXPECT_EXIT(vsoc_wr64(kDeviceBase + kDeviceSize, 0), testing::ExitedWithCode(3),
                "vsoc: bus error: write of unmapped address 0x40000100");
}

// A device sees only offsets inside its claim: a wide access whose high word lies past the
// end is a bus error before any word of it reaches the device.
TEST_F(BusTest, WideAccessOverTheEndOfAClaimIsABusError)
{
    EXPECT_EXIT(vsoc_rd64(kDeviceBase + kDeviceSize - 4), testing::ExitedWithCode(3),
                "vsoc: bus error: read of unmapped address 0x40000100");
    EXPECT_EXIT(vsoc_wr64(kDeviceBase + kDeviceSize - 4, 0), testing::ExitedWithCode(3),
                "vsoc: bus error: write of unmapped address 0x40000100");
    EXPECT_EXIT(vsoc_rd64(0xFFFFFFFC), testing::ExitedWithCode(3),
                "vsoc: bus error: read of unmapped address 0xfffffffc");
    EXPECT_TRUE(device.log.empty());
}

}  // namespace
}  // namespace vsoc::test
