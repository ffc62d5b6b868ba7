// The ring accelerator: occupancy and indices against doorbells and the hardware's own pushes
// and pops, configuration limits, the FIFO windows of the queue modes, ring events.
#include <algorithm>
#include <iterator>

#include "DmaFixture.h"

namespace vsoc::test {
namespace {

using RingAcceleratorTest = DmaTest;

constexpr unsigned kRing = 7;

TEST_F(RingAcceleratorTest, OccupancyAndIndicesFollowDoorbellsAndHardwareMoves)
{
    configureRing(kRing, 0);
    enum Action { Doorbell, HardwarePop, HardwarePush };
    struct Step {
        Action action;
        std::uint32_t value;   // doorbell value, or the element pushed
        std::uint32_t occ, writeIndex, readIndex;
        std::uint64_t doorbellErrors;
    };
    const Step steps[] = {
        {Doorbell, 1, 1, 1, 0, 0},
        {Doorbell, 3, 4, 4, 0, 0},
        {HardwarePop, 0, 3, 4, 1, 0},
        {HardwarePush, 0xAB, 4, 5, 1, 0},
        {Doorbell, 0xFE, 2, 5, 3, 0},                // -2: software took two
        {Doorbell, 0x7F, 16, 3, 3, 1},               // +127 does not fit: clamped, counted
        {Doorbell, 0x80, 0, 3, 3, 2},                // -128: more than it holds
        {Doorbell, 0, 0, 3, 3, 3},                   // a zero count is an error too
    };
    for (const Step& s : steps) {
        if (s.action == Doorbell)
            vsoc_wr32(ringRt(kRing, 0x10), s.value);
        else if (s.action == HardwarePop)
            ASSERT_TRUE(ra.pop(kRing));
        else
            ASSERT_TRUE(ra.push(kRing, s.value));
        EXPECT_EQ(vsoc_rd32(ringRt(kRing, 0x18)), s.occ) << s.value;
        EXPECT_EQ(vsoc_rd32(ringRt(kRing, 0x20)), s.occ) << s.value;
        EXPECT_EQ(vsoc_rd32(ringRt(kRing, 0x1C)), s.writeIndex) << s.value;
        EXPECT_EQ(vsoc_rd32(ringRt(kRing, 0x24)), s.readIndex) << s.value;
        EXPECT_EQ(ra.doorbellErrors(), s.doorbellErrors) << s.value;
    }
}

// Only DB takes a write; the read-only registers ignore writes, and the rest of the page is
// reserved: it reads 0 and a write there changes nothing.
TEST_F(RingAcceleratorTest, ARealTimePageHasItsRegistersAndReservedSpace)
{
    constexpr unsigned kOther = kRing + 1;
    configureRing(kRing, 0);
    configureRing(kOther, 1);
    vsoc_wr32(ringRt(kRing, 0x10), 3);
    ASSERT_TRUE(ra.pop(kRing));
    for (std::uint32_t offset : {0x00u, 0x04u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x28u, 0x400u, 0xFFCu}) {
        vsoc_wr32(ringRt(kRing, offset), 1);
        EXPECT_EQ(occupancy(kRing), 2u) << offset;
        EXPECT_EQ(vsoc_rd32(ringRt(kRing, 0x1C)), 3u) << offset;
        EXPECT_EQ(vsoc_rd32(ringRt(kRing, 0x24)), 1u) << offset;
        if (offset != 0x18 && offset != 0x1C && offset != 0x20 && offset != 0x24) {
            EXPECT_EQ(vsoc_rd32(ringRt(kRing, offset)), 0u) << offset;
        }
    }
    EXPECT_EQ(ra.doorbellErrors(), 0u);
    EXPECT_EQ(occupancy(kOther), 0u);   // the next ring's page is its own
    vsoc_wr32(ringRt(kOther, 0x10), 1);
    EXPECT_EQ(occupancy(kOther), 1u);
    EXPECT_EQ(occupancy(kRing), 2u);
}

TEST_F(RingAcceleratorTest, SoftwareAndHardwareSeeEachOthersElementsInOrder)
{
    configureRing(kRing, 0);
    for (std::uint64_t v = 1; v <= kRingElements; ++v)
        pushBySoftware(kRing, v << 32 | v);
    EXPECT_FALSE(ra.push(kRing, 0));   // full
    for (std::uint64_t v = 1; v <= kRingElements; ++v)
        EXPECT_EQ(ra.pop(kRing), v << 32 | v);
    EXPECT_FALSE(ra.pop(kRing));   // empty
    // Across the wrap: the hardware fills, software drains; then from a read index past the
    // middle, so the hardware's pushes wrap to the ring's first slots.
    for (std::uint64_t v = 1; v <= 5; ++v)
        ASSERT_TRUE(ra.push(kRing, 100 + v));
    for (std::uint64_t v = 1; v <= 5; ++v)
        EXPECT_EQ(popBySoftware(kRing), 100 + v);
    EXPECT_EQ(occupancy(kRing), 0u);
    for (std::uint64_t v = 1; v <= kRingElements; ++v)
        ASSERT_TRUE(ra.push(kRing, 200 + v));
    for (std::uint64_t v = 1; v <= kRingElements; ++v)
        EXPECT_EQ(popBySoftware(kRing), 200 + v);
    EXPECT_EQ(occupancy(kRing), 0u);
}

TEST_F(RingAcceleratorTest, ConfigurationRefusesWhatTheRingCannotBe)
{
    configureRing(kRing, 0);
    pushBySoftware(kRing, 1);
    RingConfig good;
    good.address = addressOf(ringMemory[1]);
    good.elementCount = 8;
    struct Case {
        const char* what;
        unsigned ring;
        RingConfig config;
    };
    auto with = [&good](auto change) {
        RingConfig c = good;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"ring beyond the accelerator", RingAccelerator::kRings, good},
        {"no elements", kRing, with([](RingConfig& c) { c.elementCount = 0; })},
        {"more elements than OCC counts", kRing,
         with([](RingConfig& c) { c.elementCount = RingAccelerator::kMaxElements + 1; })},
        {"mode 4", kRing, with([](RingConfig& c) { c.mode = 4; })},
        {"element size code 8", kRing, with([](RingConfig& c) { c.elementSizeCode = 8; })},
        {"order id 16", kRing, with([](RingConfig& c) { c.orderId = 16; })},
        {"null memory", kRing, with([](RingConfig& c) { c.address = 0; })},
        {"memory above 4 GiB", kRing, with([](RingConfig& c) { c.address = 1ull << 32; })},
        {"memory wrapping the address space", kRing,
         with([](RingConfig& c) { c.address = 0xFFFFFFF8; })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ra.configure(c.ring, c.config)) << c.what;
        EXPECT_EQ(occupancy(kRing), 1u) << c.what;
    }
    EXPECT_TRUE(ra.configure(kRing, good));
    EXPECT_EQ(occupancy(kRing), 0u);   // configuring empties the ring
}

TEST_F(RingAcceleratorTest, QueueModeWindowPushesOnTheLastWordAndPopsOnReadingIt)
{
    configureRing(kRing, 0, /*mode=*/1);
    vsoc_wr32(ringFifo(kRing, 0x3F8), 0x11111111);
    EXPECT_EQ(occupancy(kRing), 0u);
    vsoc_wr32(ringFifo(kRing, 0x3FC), 0x22222222);
    EXPECT_EQ(occupancy(kRing), 1u);
    EXPECT_EQ(ringMemory[0][0], 0x2222222211111111ull);

    EXPECT_EQ(vsoc_rd32(ringFifo(kRing, 0x1F8)), 0x11111111u);
    EXPECT_EQ(occupancy(kRing), 1u);
    EXPECT_EQ(vsoc_rd32(ringFifo(kRing, 0x1FC)), 0x22222222u);
    EXPECT_EQ(occupancy(kRing), 0u);

    EXPECT_EQ(vsoc_rd32(ringFifo(kRing, 0x1FC)), 0u);   // empty: nothing to pop
    EXPECT_EQ(ra.windowErrors(), 1u);
    EXPECT_EQ(occupancy(kRing), 0u);
}

TEST_F(RingAcceleratorTest, ElementsTheAcceleratorAddsRaiseTheRingsEventDoorbellsDoNot)
{
    constexpr unsigned kEvent = 3000, kVint = 216, kBit = 5;
    configureRing(kRing, 0, /*mode=*/1);
    ASSERT_TRUE(ra.setEvent(kRing, kEvent));
    ASSERT_TRUE(ia.mapEvent(kEvent, kVint, kBit));

    ASSERT_TRUE(ra.push(kRing, 1));
    vsoc_wr32(ringFifo(kRing, 0x3F8), 2);
    vsoc_wr32(ringFifo(kRing, 0x3FC), 0);
    vsoc_wr32(ringRt(kRing, 0x10), 1);
    EXPECT_EQ(ia.raisedCount(kEvent), 2u);
    EXPECT_EQ(ia.status(kVint), 1ull << kBit);

    EXPECT_FALSE(ra.setEvent(kRing, kEvent + 1));   // one event per ring
    ASSERT_TRUE(ra.clearEvent(kRing));
    ASSERT_TRUE(ra.push(kRing, 3));
    EXPECT_EQ(ia.raisedCount(kEvent), 2u);
}

// The engine's 8-byte element in a ring of other elements: cut to a 4-byte one, zero-extended
// to a wider one; no ring beyond the accelerator's or without configuration takes one.
TEST_F(RingAcceleratorTest, TheEnginesElementIsCutOrZeroExtendedToTheRings)
{
    constexpr std::uint64_t kElement = 0x1111222233334444;
    auto* memory = reinterpret_cast<std::uint32_t*>(ringMemory[0]);
    for (std::uint8_t sizeCode : {0, 1, 2, 3}) {
        std::fill(std::begin(ringMemory[0]), std::end(ringMemory[0]), ~0ull);
        configureRing(kRing, 0, /*mode=*/0, sizeCode);
        ASSERT_TRUE(ra.push(kRing, kElement)) << +sizeCode;
        ASSERT_TRUE(ra.push(kRing, kElement + 1)) << +sizeCode;
        const std::uint32_t words = 1u << sizeCode;
        for (std::uint32_t e = 0; e < 2; ++e)
            for (std::uint32_t j = 0; j < words; ++j) {
                std::uint64_t element = kElement + e;
                std::uint32_t expected = j < 2 ? static_cast<std::uint32_t>(element >> (32 * j)) : 0;
                EXPECT_EQ(memory[e * words + j], expected) << +sizeCode << " " << e << " " << j;
            }
        EXPECT_EQ(memory[2 * words], ~0u) << +sizeCode;   // the next slot untouched
        EXPECT_EQ(ra.pop(kRing), sizeCode == 0 ? kElement & 0xFFFFFFFF : kElement) << +sizeCode;
    }
    EXPECT_FALSE(ra.push(kRing + 1, kElement));   // not configured
    EXPECT_FALSE(ra.push(RingAccelerator::kRings, kElement));
}

// Every element size, through the FIFO windows, across several wraps of a three-slot ring
// holding one or two elements: each element lands in its slot and comes back whole, in order.
TEST_F(RingAcceleratorTest, EveryElementSizeWrapsToTheRingsFirstSlot)
{
    constexpr std::uint32_t kSlots = 3;
    auto* memory = reinterpret_cast<std::uint32_t*>(ringMemory);
    auto word = [](std::uint32_t element, std::uint32_t sizeCode, std::uint32_t j) {
        return element << 20 | sizeCode << 16 | j;
    };
    for (std::uint8_t sizeCode = 0; sizeCode <= 7; ++sizeCode) {
        const std::uint32_t words = 1u << sizeCode, start = RingAccelerator::kWindowBytes - 4 * words;
        ASSERT_LE(kSlots * 4 * words, sizeof ringMemory);
        RingConfig config;
        config.address = addressOf(ringMemory);
        config.elementCount = kSlots;
        config.mode = 1;
        config.elementSizeCode = sizeCode;
        ASSERT_TRUE(ra.configure(kRing, config));
        std::uint32_t pushed = 0, popped = 0;
        auto push = [&] {
            for (std::uint32_t j = 0; j < words; ++j)
                vsoc_wr32(ringFifo(kRing, 0x200 + start + 4 * j), word(pushed, sizeCode, j));
            for (std::uint32_t j = 0; j < words; ++j)
                EXPECT_EQ(memory[pushed % kSlots * words + j], word(pushed, sizeCode, j)) << +sizeCode;
            ++pushed;
        };
        push();
        for (int round = 0; round < 7; ++round) {
            push();
            for (std::uint32_t j = 0; j < words; ++j)
                EXPECT_EQ(vsoc_rd32(ringFifo(kRing, start + 4 * j)), word(popped, sizeCode, j))
                    << +sizeCode << " element " << popped;
            ++popped;
            EXPECT_EQ(occupancy(kRing), 1u) << +sizeCode;
        }
        EXPECT_EQ(ra.windowErrors(), 0u) << +sizeCode;
    }
}

}  // namespace
}  // namespace vsoc::test
