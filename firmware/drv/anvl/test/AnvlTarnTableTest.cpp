// Lookup-engine entry layouts against the model's table: each record kind in each layout
// gives exactly its three words, decodes to a record that packs to the same words, and the
// IPv6 pair lands at i and i + offset for every RAM depth.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "drv/anvl/test/AnvlFixture.h"
#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

using Words = vsoc::LookupEngine::Entry;
constexpr uint32_t k4 = OKU_ANVL_TARNTABLE_TYPE_4PORT, k9 = OKU_ANVL_TARNTABLE_TYPE_9PORT;
// kAgain differs from kAt, so the re-encoded record lands in an entry that the first write never
// touched and the second check can't pass on leftovers.
constexpr uint32_t kAt = 20, kAgain = 21;

// The driver writes through this pointer and the checks read the raw words through model(), so an
// encoder mistake is not hidden by a decoder that makes the same mistake.
OKU_TarnRegs* regs()
{
    return reinterpret_cast<OKU_TarnRegs*>(OKU_SOC_ANVL9G_TARN_BASE);
}
vsoc::LookupEngine& model()
{
    return vsoc::probe::lookupEngine9g();
}

// One row of the packing test. The record type is erased into the two closures, so rows of
// different kinds fit in one array.
struct Case {
    std::string name;
    uint32_t layout;
    // Writes the record at an index; decodes the entry at kAt and writes the result at kAgain.
    std::function<void(uint32_t index)> write;
    std::function<void()> roundTrip;
    Words words;
};

// Deduces Record from the setter and getter too, so a setter or getter of another record kind does
// not compile.
template <class Record>
Case make(const char* name, uint32_t layout, Record record,
          void (*set)(OKU_TarnRegs*, uint32_t, Record*, uint32_t),
          void (*get)(OKU_TarnRegs*, uint32_t, Record*, uint32_t), Words words)
{
    return Case{name, layout,
                [=](uint32_t index) {
                    // The setter takes a non-const pointer and may change the record, as the IPv4
                    // writer does when it masks the address. Each call therefore works on a copy.
                    Record r = record;
                    set(regs(), index, &r, layout);
                },
                [=]() {
                    Record r;
                    // A layout need not carry every field, so the record is zeroed first; a field
                    // the decoder leaves alone would otherwise go into the second write with an
                    // indeterminate value.
                    memset(&r, 0, sizeof r);
                    get(regs(), kAt, &r, layout);
                    set(regs(), kAgain, &r, layout);
                },
                words};
}

class AnvlTarnTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        model().reset();
    }
};

TEST_F(AnvlTarnTableTest, EachKindPacksIntoItsWordsAndUnpacksToItself)
{
    // Words are in rising order: word 1 has the entry type in bits 29:28, and word 2 has the port
    // or port mask from bit 2. For "unicast 9", port 8 gives 8 << 2 = 0x20, plus the low bit,
    // 0x21. The 4-port layout is narrower: the multicast mask 0x1FF keeps three bits, 0x7 << 2 | 3
    // = 0x1F, against 0x7FF with nine ports. The two VLAN rows share one record, but the 9-port
    // words hold the masks 0x1F0 and 0x00F, while the 4-port words hold the indexes 5 and 6
    // instead.
    const Case cases[] = {
        make<OKU_ANVL_TARN_UNICASTADDR_ENTRY>("unicast 9", k9, {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 1, 1, 1, 0, 8, 0},
             OKU_ANVL_setTarnUnicastAddrEntry, OKU_ANVL_getTarnUnicastAddrEntry, {0x22334455, 0x50000011, 0x021}),
        make<OKU_ANVL_TARN_UNICASTADDR_ENTRY>("unicast 9 trunk", k9, {{0, 0x11, 0x22, 0x33, 0x44, 0x55}, 0, 0, 1, 0, 2, 1},
             OKU_ANVL_setTarnUnicastAddrEntry, OKU_ANVL_getTarnUnicastAddrEntry, {0x22334455, 0x10000011, 0x409}),
        make<OKU_ANVL_TARN_UNICASTADDR_ENTRY>("unicast 4 trunk", k4, {{0, 0x11, 0x22, 0x33, 0x44, 0x55}, 0, 0, 1, 0, 6, 1},
             OKU_ANVL_setTarnUnicastAddrEntry, OKU_ANVL_getTarnUnicastAddrEntry, {0x22334455, 0x10000011, 0x019}),
        make<OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY>("vlan unicast 9", k9, {{0x02, 0, 0, 0, 0, 0x01}, 4095, 0, 0, 0, 1, 3, 0},
             OKU_ANVL_setTarnVlanUnicastAddrEntry, OKU_ANVL_getTarnVlanUnicastAddrEntry, {0x00000001, 0x3FFF0200, 0x00E}),
        make<OKU_ANVL_TARN_MCASTADDR_ENTRY>("multicast 9", k9, {{0x01, 0x00, 0x5E, 0x12, 0x35, 0xFF}, 3, 1, 0x1FF, 1},
             OKU_ANVL_setTarnMcastAddrEntry, OKU_ANVL_getTarnMcastAddrEntry, {0x5E1235FF, 0xD0000100, 0x7FF}),
        make<OKU_ANVL_TARN_MCASTADDR_ENTRY>("multicast 4", k4, {{0x01, 0x00, 0x5E, 0x12, 0x35, 0xFF}, 3, 1, 0x1FF, 1},
             OKU_ANVL_setTarnMcastAddrEntry, OKU_ANVL_getTarnMcastAddrEntry, {0x5E1235FF, 0xD0000100, 0x01F}),
        make<OKU_ANVL_TARN_VLANMCASTADDR_ENTRY>("vlan multicast 4", k4, {{0x01, 0, 0x5E, 0, 0, 0x01}, 100, 2, 0, 0x5, 0},
             OKU_ANVL_setTarnVlanMcastAddrEntry, OKU_ANVL_getTarnVlanMcastAddrEntry, {0x5E000001, 0xB0640100, 0x014}),
        make<OKU_ANVL_TARN_OUIADDR_ENTRY>("oui", k9, {{0x00, 0xA0, 0xC9}, 1, 1},
             OKU_ANVL_setTarnOUIAddrEntry, OKU_ANVL_getTarnOUIAddrEntry, {0xC9000000, 0x900000A0, 0}),
        make<OKU_ANVL_TARN_VLAN_ENTRY>("vlan 9", k9, {10, 0x1FF, 5, 6, 0x1F0, 0x00F, 0x100, 1, 0x3, 1, 1},
             OKU_ANVL_setTarnVlanEntry, OKU_ANVL_getTarnVlanEntry, {0x009F01FF, 0x200A80F1, 0x00E}),
        make<OKU_ANVL_TARN_VLAN_ENTRY>("vlan 4", k4, {10, 0x1FF, 5, 6, 0x1F0, 0x00F, 0x100, 1, 0x3, 1, 1},
             OKU_ANVL_setTarnVlanEntry, OKU_ANVL_getTarnVlanEntry, {0x00500007, 0x200A6000, 0x00E}),
        make<OKU_ANVL_TARN_OUTER_VLAN_ENTRY>("outer vlan 9", k9, {100, 0x3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             OKU_ANVL_setTarnOutVlanEntry, OKU_ANVL_getTarnOutVlanEntry, {0x00000003, 0xA0640000, 0}),
        make<OKU_ANVL_TARN_ETHERTYPE_ENTRY>("ethertype", k4, {OKU_ETHERTYPE_PTP},
             OKU_ANVL_setTarnEthertypeEntry, OKU_ANVL_getTarnEthertypeEntry, {0x000088F7, 0x20000000, 0x001}),
        make<OKU_ANVL_TARN_IPv4_ENTRY>("ipv4 masked", k9, {{192, 168, 17, 200}, 12},
             OKU_ANVL_setTarnIPv4Entry, OKU_ANVL_getTarnIPv4Entry, {0xC0A81000, 0xA0000000, 0x019}),
        make<OKU_ANVL_TARN_IPv4_ENTRY>("ipv4 whole", k4, {{10, 0, 0, 1}, 0},
             OKU_ANVL_setTarnIPv4Entry, OKU_ANVL_getTarnIPv4Entry, {0x0A000001, 0xA0000000, 0x001}),
    };
    // The comparison is on words, not on records, because a layout drops what it has no room for:
    // the decoded record may differ from the one written, yet must pack to the same entry.
    for (const Case& c : cases) {
        // Without the reset, an entry left at kAt or kAgain by the previous row could stand in for
        // a write that did nothing.
        model().reset();
        c.write(kAt);
        EXPECT_EQ(model().entry(kAt), c.words) << c.name;
        c.roundTrip();
        EXPECT_EQ(model().entry(kAgain), c.words) << c.name;
    }
}

TEST_F(AnvlTarnTableTest, TheIPv4WriterLeavesTheRecordMasked)
{
    // Ignoring 12 bits clears the last byte and the low nibble of 17 (0x11), which leaves 16
    // (0x10). A caller that reuses its record after the write sees the masked address.
    OKU_ANVL_TARN_IPv4_ENTRY e = {{192, 168, 17, 200}, 12};
    OKU_ANVL_setTarnIPv4Entry(regs(), 3, &e, k9);
    const uint8_t want[4] = {192, 168, 16, 0};
    EXPECT_EQ(0, memcmp(e.address, want, 4));
}

TEST_F(AnvlTarnTableTest, TheIPv6PairSitsAtIndexAndIndexPlusOffsetForEveryDepth)
{
    // The bytes A5 C3 lie on the middle of the address, near the place where the two entries
    // divide it. The high half's word 0 ends in 0xA, the upper nibble of A5, so a split at the
    // plain 64-bit boundary would show.
    const OKU_ANVL_TARN_IPv6_ENTRY written = {
        {0xFF, 0x02, 0, 0, 0, 0, 0, 0xA5, 0xC3, 0, 0, 0, 0, 0, 0x12, 0x34}, 12};
    const Words high = {0x0000000A, 0x6FF02000, 0x00C};
    const Words low = {0x00001000, 0xE3000000, 0x02C};
    for (uint32_t depth : {32u, 64u, 128u}) {
        // 130 is above each depth and has bit 7 set, so at depth 128 an offset joined by OR would
        // stay at 130, while the sum is 258.
        for (uint32_t index : {10u, 130u}) {
            model().reset();
            model().setRamDepth(depth);
            EXPECT_EQ(OKU_ANVL_getTarnIPv6HighEntryOffset(regs()), depth);
            OKU_ANVL_TARN_IPv6_ENTRY e = written;
            OKU_ANVL_setTarnIPv6Entry(regs(), index, &e, k9);
            EXPECT_EQ(model().entry(index), low) << depth << " " << index;
            EXPECT_EQ(model().entry(index + depth), high) << depth << " " << index;
            OKU_ANVL_TARN_IPv6_ENTRY back = {};
            // Read with the other layout on purpose: the pair was written as 9-port and must
            // decode alike as 4-port. The comparison is with e, which the setter has already
            // masked, not with the original address.
            OKU_ANVL_getTarnIPv6Entry(regs(), index, &back, k4);
            EXPECT_EQ(0, memcmp(back.address, e.address, 16));
            EXPECT_EQ(back.numLSBIgnore, 12u);
            EXPECT_EQ(back.address[15], 0);
            EXPECT_EQ(back.address[14], 0x10);
            EXPECT_EQ(OKU_ANVL_getTARNPolicerEntryType(regs(), index, k9), OKU_TARN_POLICER_ENTRYTYPE_IPV6);
        }
    }
}

TEST_F(AnvlTarnTableTest, DecodersAndAnUnknownLayout)
{
    OKU_ANVL_TARN_MCASTADDR_ENTRY oui = {{0x01, 0x00, 0x5E, 0, 0, 0}, 0, 0, 1, 0};
    OKU_ANVL_setTarnMcastAddrEntry(regs(), 4, &oui, k9);
    EXPECT_EQ(OKU_ANVL_getTARNAddressType(regs(), 4, k9), OKU_TARN_ADDRTYPE_OUI);
    EXPECT_EQ(OKU_ANVL_getTARNEntryType(regs(), 4, k9), OKU_TARN_ENTRYTYPE_ADDRESS);
    OKU_ANVL_clearTarnEntry(regs(), 4);
    EXPECT_EQ(OKU_ANVL_getTARNEntryType(regs(), 4, k9), OKU_TARN_ENTRYTYPE_FREE);
    EXPECT_EQ(model().entry(4), (Words{}));

    OKU_ANVL_TARN_UNICASTADDR_ENTRY u = {{0, 1, 2, 3, 4, 5}, 1, 0, 0, 0, 1, 0};
    OKU_ANVL_setTarnUnicastAddrEntry(regs(), 5, &u, 2);   // no such layout: nothing written
    EXPECT_EQ(model().entry(5), (Words{}));
    // The words are placed directly, since the setter refuses this layout. With a real address
    // entry present, the unchanged record and the FREE result must come from the unknown layout
    // and not from an empty entry. A decode would show, as the stored port is 0 and the record
    // says 1.
    model().setEntry(5, {0x02030405, 0x10000001, 0});
    OKU_ANVL_TARN_UNICASTADDR_ENTRY untouched = u;
    OKU_ANVL_getTarnUnicastAddrEntry(regs(), 5, &untouched, 2);
    EXPECT_EQ(0, memcmp(&untouched, &u, sizeof u));
    EXPECT_EQ(OKU_ANVL_getTARNEntryType(regs(), 5, 2), OKU_TARN_ENTRYTYPE_FREE);
    // The VLAN id is taken from bits 27:16 of word 1.
    EXPECT_EQ(OKU_ANVL_extractVid(0x0ABC0000, k4), 0xABCu);
    EXPECT_EQ(OKU_ANVL_extractVid(0x0ABC0000, 2), 0u);
}

}  // namespace
}  // namespace anvl_test
