// Lookup-engine entry operations on the model's table: reuse of the same entry, a full table,
// VLAN-aware mode, multicast ignore bits, exact reuse that leaves other users' entries alone,
// refused ignore counts, IPv6 pairs, VLAN entries and the mask-mux registers.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "drv/anvl/src/AnvlTarn.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "oku/src/OkuEthFrame.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Here k9 and k2 are register blocks of the two engines; in AnvlTarnTableTest.cpp k9 is a layout
// constant.
OKU_TarnRegs* const k9 = reinterpret_cast<OKU_TarnRegs*>(OKU_SOC_ANVL9G_TARN_BASE);
OKU_TarnRegs* const k2 = reinterpret_cast<OKU_TarnRegs*>(OKU_SOC_ANVL2G_TARN_BASE);
// The low bit of the first byte decides the kind: it is clear here, so multicast adds refuse this
// address, and set in kGroup, which is refused as a source.
constexpr uint8_t kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint8_t kGroup[6] = {0x01, 0x00, 0x5E, 0x12, 0x34, 0x56};

// Runs on both engines, the 1024-entry 9-port one and the 64-entry 2-port one, each starting
// empty. The first add after SetUp therefore takes index 0, which several tests rely on.
class AnvlTarnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        le9().reset();
        le2().reset();
        // VLAN-aware mode is a precondition for most tests below: without it AnvlTarn_addVlan
        // fails and address adds drop their VLAN id.
        OKU_ANVL_enableTarnVlanAware(k9);
        OKU_ANVL_enableTarnVlanAware(k2);
    }
    static vsoc::LookupEngine& le9() { return vsoc::probe::lookupEngine9g(); }
    static vsoc::LookupEngine& le2() { return vsoc::probe::lookupEngine2g(); }

    // Uses EXPECT because ASSERT needs a function that returns void. On failure the result is the
    // seed 0xFFFF, which lies outside both tables and so can't pass for a real index. A vlan of 0
    // asks for the VLAN-independent form.
    static uint32_t addUcast(OKU_TarnRegs* regs, const uint8_t* mac, uint32_t vlan, uint32_t port = 3)
    {
        uint32_t index = 0xFFFF;
        EXPECT_EQ(AnvlTarn_addUcastAddr(regs, port, mac, vlan, 0, 0, 1, 0, &index), ANVL_SOK);
        return index;
    }
    // Fills every entry of the 2-port table with distinct unicast entries.
    static void fill2Port()
    {
        // Entry i holds the address 00:02:00:00:10:00 plus i, so entry 5 ends in 10:05 and the
        // last one, 63, in 10:3F. No address in the tests below matches by accident.
        for (uint32_t i = 0; i < le2().entries(); ++i) le2().setEntry(i, {0x1000 + i, 0x10000002, 0});
    }
};

TEST_F(AnvlTarnTest, AddingTheSameUnicastTwiceReturnsTheSameIndex)
{
    const uint32_t first = addUcast(k9, kMac, 0);
    // Only the port differs, and the port is not part of the key, so the entry is rewritten
    // instead of a second one being added.
    const uint32_t again = addUcast(k9, kMac, 0, 5);
    EXPECT_EQ(first, again);
    OKU_ANVL_TARN_UNICASTADDR_ENTRY e = {};
    OKU_ANVL_getTarnUnicastAddrEntry(k9, first, &e, OKU_ANVL_TARNTABLE_TYPE_9PORT);
    EXPECT_EQ(e.portNumber, 5u);   // updated in place
    EXPECT_EQ(addUcast(k9, kMac, 4095), first + 1);   // the VLAN form is another entry
    EXPECT_EQ(addUcast(k9, kMac, 4095), first + 1);
    // Bits 29:28 of word 1 hold the entry type, so this shows that VLAN 4095, the highest id, was
    // really stored in the VLAN form.
    EXPECT_EQ(le9().entry(first + 1)[1] >> 28 & 3, uint32_t{OKU_TARN_ENTRYTYPE_VLANADDRESS});
    EXPECT_EQ(addUcast(k9, kMac, 4096), first);   // above 4095: no VLAN
}

TEST_F(AnvlTarnTest, AFullTableRefusesANewEntryAndAcceptsAnExistingOne)
{
    fill2Port();
    const uint8_t existing[6] = {0x00, 0x02, 0x00, 0x00, 0x10, 0x05};   // entry 5's address
    uint32_t index = 0xFFFF;
    // The search for an existing entry comes before the need for a free one: a new address gets
    // -16 with the index untouched, while entry 5's address succeeds in the same full table.
    EXPECT_EQ(AnvlTarn_addUcastAddr(k2, 1, kMac, 0, 0, 0, 0, 0, &index), -16);
    EXPECT_EQ(index, 0xFFFFu);
    EXPECT_EQ(AnvlTarn_addUcastAddr(k2, 1, existing, 0, 0, 0, 0, 0, &index), ANVL_SOK);
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(AnvlTarn_addMcastAddr(k2, kGroup, 0, 1, 0, 0, 0, &index), -16);
    // 7 is neither of the values a successful add reports, so it shows that a refused add leaves
    // the flag alone.
    uint8_t allocated = 7;
    EXPECT_EQ(AnvlTarn_addEtherType(k2, OKU_ETHERTYPE_PTP, &index, &allocated), -16);
    EXPECT_EQ(allocated, 7);
}

TEST_F(AnvlTarnTest, VlanAddFailsWhileTheEngineIsNotVlanAware)
{
    // Turns off what SetUp turned on. A VLAN entry has no fallback form and fails with -17 before
    // anything is written.
    OKU_ANVL_disableTarnVlanAware(k9);
    uint32_t index = 0xFFFF;
    EXPECT_EQ(AnvlTarn_addVlan(k9, 10, false, 0x1FF, 0x1FF, 0x1FF, 0, 0, false, false, false, &index), -17);
    EXPECT_EQ(index, 0xFFFFu);
    EXPECT_EQ(le9().entry(0), (vsoc::LookupEngine::Entry{}));
    // Unicast and multicast adds fall back to the VLAN-independent form instead.
    EXPECT_EQ(addUcast(k9, kMac, 10), 0u);
    EXPECT_EQ(le9().entry(0)[1] >> 28 & 3, uint32_t{OKU_TARN_ENTRYTYPE_ADDRESS});
}

TEST_F(AnvlTarnTest, AMulticastEntryWithIgnoreBitsIsStoredMasked)
{
    // With n bits ignored, bits 0 to n-2 are stored as ones and bit n-1 as zero, so the lowest
    // zero marks the count. For n = 10, 0x3456 loses its low ten bits, 0x3400, and gains 0x1FF,
    // giving 0x35FF. For n = 4, 0x56 becomes 0x50 | 0x7 = 0x57. With 0 the address is kept whole
    // and the flag stays clear.
    const struct {
        uint32_t ignore;
        uint8_t stored[6];
        uint32_t flag;
    } cases[] = {
        {10, {0x01, 0x00, 0x5E, 0x12, 0x35, 0xFF}, 1},
        {4, {0x01, 0x00, 0x5E, 0x12, 0x34, 0x57}, 1},
        {0, {0x01, 0x00, 0x5E, 0x12, 0x34, 0x56}, 0},
    };
    for (const auto& c : cases) {
        le9().reset();
        uint32_t index = 0xFFFF;
        // ASSERT, since the index is used to read the entry back; a failed add would leave it at
        // 0xFFFF.
        ASSERT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 0, 0x6, 0, 3, c.ignore, &index), ANVL_SOK);
        OKU_ANVL_TARN_MCASTADDR_ENTRY e = {};
        OKU_ANVL_getTarnMcastAddrEntry(k9, index, &e, OKU_ANVL_TARNTABLE_TYPE_9PORT);
        EXPECT_EQ(0, memcmp(e.macAddress, c.stored, 6)) << c.ignore;
        EXPECT_EQ(e.ignMBits, c.flag);
        EXPECT_EQ(e.portMask, 0x6u);
        EXPECT_EQ(e.mcastFwdState, 3u);
    }
}

TEST_F(AnvlTarnTest, BadMulticastAddsAreRefusedAndTraced)
{
    traced.clear();
    // 10 ignored bits are accepted in the test above, so 11 is the first count refused. The trace
    // prints the address bytes in hex without leading zeros, then the count after a slash.
    EXPECT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 0, 1, 0, 0, 11, nullptr), -3);
    EXPECT_EQ(traced, "AnvlTarn_validateAddMcastAddr: ANVLTARN:Bad MCast Addr:1:0:5e:12:34:56/11");
    EXPECT_EQ(AnvlTarn_addMcastAddr(k9, kMac, 0, 1, 0, 0, 0, nullptr), -3);
    uint32_t index = 0;
    // A group address can't be the source of a frame, so the same call is refused as SRC and
    // accepted below as DST.
    EXPECT_EQ(AnvlTarn_addMacAddrEntry(k9, kGroup, 0, 2, ANVL_TARN_ADDR_TYPE_SRC, &index), -3);
    // Index 0 being free proves that none of the three refused adds left an entry behind.
    EXPECT_EQ(AnvlTarn_getFreeEntry(k9, &index), ANVL_SOK);
    EXPECT_EQ(index, 0u);   // nothing was written
    EXPECT_EQ(AnvlTarn_addMacAddrEntry(k9, kGroup, 0, 2, ANVL_TARN_ADDR_TYPE_DST, &index), ANVL_SOK);
    // A group entry holds a port mask and not a port number, so port 2 is stored as 1 << 2.
    EXPECT_EQ(le9().entry(index)[2] >> 2 & 0x1FF, 1u << 2);
}

TEST_F(AnvlTarnTest, AddsNeverRewriteAnotherVlansOrKindsEntry)
{
    // This entry takes the lowest index on purpose. A lookup of kMac without VLAN meets it first,
    // so an add that reused the result of that lookup would overwrite VLAN 20's entry.
    const uint32_t inVlan20 = addUcast(k9, kMac, 20);
    const auto before = le9().entry(inVlan20);
    const uint32_t plain = addUcast(k9, kMac, 0);
    EXPECT_NE(plain, inVlan20);
    EXPECT_EQ(le9().entry(inVlan20), before);
    EXPECT_NE(addUcast(k9, kMac, 10), inVlan20);
    EXPECT_EQ(le9().entry(inVlan20), before);

    // A lookup without VLAN still finds the lowest entry of the address in any VLAN.
    uint32_t found = 0;
    EXPECT_EQ(AnvlTarn_findAddr(k9, kMac, 0, &found), ANVL_SOK);
    EXPECT_EQ(found, inVlan20);

    uint32_t group = 0, groupAgain = 0;
    ASSERT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 30, 0x3, 0, 0, 0, &group), ANVL_SOK);
    ASSERT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 0, 0x5, 0, 0, 0, &groupAgain), ANVL_SOK);
    EXPECT_NE(group, groupAgain);
    // The second add wrote 0x5, so 0x3 here shows that VLAN 30's group kept its own ports.
    EXPECT_EQ(le9().entry(group)[2] >> 2 & 0x1FF, 0x3u);
    ASSERT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 0, 0x7, 0, 0, 0, &found), ANVL_SOK);
    EXPECT_EQ(found, groupAgain);   // the same address in the same form: rewritten in place
}

TEST_F(AnvlTarnTest, ClassifierAddsReuseOnlyTheSameValueAndIgnoreCount)
{
    const uint8_t host[4] = {192, 168, 1, 77}, net[4] = {192, 168, 1, 0};
    uint32_t hostEntry = 0, netEntry = 0, found = 0;
    uint8_t allocated = 0;
    ASSERT_EQ(AnvlTarn_addIPv4Addr(k9, host, 0, &hostEntry, &allocated), ANVL_SOK);
    EXPECT_EQ(allocated, 1);
    // Kept to show that adding the network does not widen the host entry into a /24 match, which
    // would send other hosts' traffic to the host's classifier.
    const auto hostWords = le9().entry(hostEntry);
    ASSERT_EQ(AnvlTarn_addIPv4Addr(k9, net, 8, &netEntry, &allocated), ANVL_SOK);
    EXPECT_EQ(allocated, 1);
    EXPECT_NE(netEntry, hostEntry);
    EXPECT_EQ(le9().entry(hostEntry), hostWords);
    ASSERT_EQ(AnvlTarn_addIPv4Addr(k9, net, 8, &found, &allocated), ANVL_SOK);
    EXPECT_EQ(found, netEntry);
    EXPECT_EQ(allocated, 0);
    // The search itself matches by the caller's mask: the /8 search meets the host entry first.
    EXPECT_EQ(AnvlTarn_findIPv4Addr(k9, net, 8, &found), ANVL_SOK);
    EXPECT_EQ(found, hostEntry);

    const uint8_t v6[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    uint32_t a = 0, b = 0;
    ASSERT_EQ(AnvlTarn_addIPv6Addr(k9, v6, 0, &a, &allocated), ANVL_SOK);
    // The address is passed unmasked with 16 bits ignored and is stored without its 12:34. The
    // repeat below must mask its input before comparing, or it would miss entry b and allocate
    // another pair.
    ASSERT_EQ(AnvlTarn_addIPv6Addr(k9, v6, 16, &b, &allocated), ANVL_SOK);
    EXPECT_NE(a, b);
    ASSERT_EQ(AnvlTarn_addIPv6Addr(k9, v6, 16, &found, &allocated), ANVL_SOK);
    EXPECT_EQ(found, b);
    EXPECT_EQ(allocated, 0);
}

TEST_F(AnvlTarnTest, IgnoreCountsBeyondTheAddressAreRefused)
{
    const uint8_t v4[4] = {10, 0, 0, 1};
    const uint8_t v6[16] = {0xFE, 0x80};
    // 31 and 127 are the largest counts that leave one bit to compare; a count equal to the
    // address width is already refused. 0xFFFFFFFF covers a count that would wrap to 0 if one were
    // added to it.
    const struct {
        bool ipv6;
        uint32_t ignore;
        int32_t status;
    } cases[] = {{false, 31, ANVL_SOK}, {false, 32, -3}, {false, 200, -3},
                 {true, 127, ANVL_SOK}, {true, 128, -3},  {true, 0xFFFFFFFF, -3}};
    for (const auto& c : cases) {
        le9().reset();
        uint32_t index = 0xFFFF;
        // The allocated flag is optional, so the adds here pass null for it.
        const int32_t add = c.ipv6 ? AnvlTarn_addIPv6Addr(k9, v6, c.ignore, &index, nullptr)
                                   : AnvlTarn_addIPv4Addr(k9, v4, c.ignore, &index, nullptr);
        EXPECT_EQ(add, c.status) << c.ipv6 << " " << c.ignore;
        // After a refused add the table is empty, so -3 and not ANVL_ENOTFOUND shows that the
        // search checks the count itself.
        const int32_t find = c.ipv6 ? AnvlTarn_findIPv6Addr(k9, v6, c.ignore, &index)
                                    : AnvlTarn_findIPv4Addr(k9, v4, c.ignore, &index);
        EXPECT_EQ(find, c.status) << c.ipv6 << " " << c.ignore;
    }
}

TEST_F(AnvlTarnTest, IPv6EntriesUseFreePairsAndAreFoundByTheCallersMask)
{
    // With a depth of 32 the pair for index 0 would be entries 0 and 32. Entry 32 is in use, so
    // index 0 is skipped although it is free itself, and the pair goes to 1 and 33.
    le9().setRamDepth(32);
    le9().setEntry(32, {1, 0x10000002, 0});   // index 0's high half is taken
    const uint8_t addr[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    uint32_t index = 0xFFFF;
    ASSERT_EQ(AnvlTarn_addIPv6Addr(k9, addr, 0, &index, nullptr), ANVL_SOK);
    EXPECT_EQ(index, 1u);
    uint8_t other[16];
    memcpy(other, addr, 16);
    // Changes only the low eight bits, from 0x34 to 0x99, so the address matches with 8 bits
    // ignored and not with 0.
    other[15] = 0x99;
    uint32_t found = 0;
    EXPECT_EQ(AnvlTarn_findIPv6Addr(k9, other, 8, &found), ANVL_SOK);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(AnvlTarn_findIPv6Addr(k9, other, 0, &found), ANVL_ENOTFOUND);
    // Takes the index of the lower half and clears both, 1 and 33. Index 32 holds a unicast entry,
    // so the call below reports false.
    EXPECT_TRUE(AnvlTarn_delIPv6HighEntry(k9, 1));
    EXPECT_EQ(le9().entry(1), (vsoc::LookupEngine::Entry{}));
    EXPECT_EQ(le9().entry(33), (vsoc::LookupEngine::Entry{}));
    EXPECT_FALSE(AnvlTarn_delIPv6HighEntry(k9, 32));

    // Word 0 holds the most significant bits. Ignoring 48 bits clears all of word 3 and the low 16
    // of word 2, since 48 = 32 + 16. Ignoring 127 leaves a single bit, the top one of word 0.
    uint32_t words[4] = {~0u, ~0u, ~0u, ~0u};
    AnvlTarn_maskIPv6AddrRegWord(words, 48);
    EXPECT_EQ(words[1], ~0u);
    EXPECT_EQ(words[2], 0xFFFF0000u);
    EXPECT_EQ(words[3], 0u);
    uint32_t top[4] = {~0u, ~0u, ~0u, ~0u};
    AnvlTarn_maskIPv6AddrRegWord(top, 127);
    EXPECT_EQ(top[0], 0x80000000u);
}

TEST_F(AnvlTarnTest, VlanEntriesAreFoundByIdAndKind)
{
    uint32_t inner = 0, outer = 0, again = 0;
    // Add keeps the low twelve bits of the id, and 4097 & 0xFFF is 1. The later add for VLAN 1
    // therefore rewrites this entry, and its member mask 0x7 is what the lookup returns.
    ASSERT_EQ(AnvlTarn_addVlan(k9, 4097, false, 0x3FF, 0x0F0, 0x00F, 0x100, 0x2, true, true, false, &inner), ANVL_SOK);
    // Inner and outer entries with the same id are separate kinds and must not replace each other.
    ASSERT_EQ(AnvlTarn_addVlan(k9, 1, true, 0x3, 0, 0, 0, 0, false, false, false, &outer), ANVL_SOK);
    EXPECT_NE(inner, outer);
    ASSERT_EQ(AnvlTarn_addVlan(k9, 1, false, 0x7, 0x0F0, 0x00F, 0x100, 0x2, true, true, false, &again), ANVL_SOK);
    EXPECT_EQ(again, inner);   // VLAN 4097 was stored as VLAN 1

    uint32_t member = 0, unreg = 0, reg = 0, untag = 0, noLearn = 0, entry = 0;
    // Each flag starts as the opposite of the expected value, so a lookup that fails to write one
    // of them is noticed.
    bool check = false, limit = false, noFrag = true;
    ASSERT_EQ(AnvlTarn_findVlan(k9, 1, false, &member, &unreg, &reg, &untag, &noLearn, &check, &limit, &noFrag, &entry),
              ANVL_SOK);
    EXPECT_EQ(entry, inner);
    EXPECT_EQ(member, 0x7u);
    EXPECT_EQ(unreg, 0x0F0u);
    EXPECT_EQ(reg, 0x00Fu);
    EXPECT_EQ(untag, 0x100u);
    EXPECT_EQ(noLearn, 0x2u);
    EXPECT_TRUE(check);
    EXPECT_TRUE(limit);
    EXPECT_FALSE(noFrag);
    ASSERT_EQ(AnvlTarn_findVlan(k9, 1, true, &member, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &entry),
              ANVL_SOK);
    EXPECT_EQ(entry, outer);
    EXPECT_EQ(AnvlTarn_findVlan(k9, 4096, false, &member, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              -19);
    // All outputs are optional: a caller that only wants to know whether the VLAN exists can pass
    // null for each.
    EXPECT_EQ(AnvlTarn_findVlan(k9, 1, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              ANVL_SOK);
}

TEST_F(AnvlTarnTest, TheMaskMuxRegistersHoldOnlyMasksOfTheirWidth)
{
    // Only the 2-port engine keeps flood masks in shared registers, with the entry naming a
    // register by number. The 9-port entries hold the masks themselves.
    ASSERT_TRUE(AnvlTarn_isVlanMaskMuxRegSupported(k2));
    ASSERT_FALSE(AnvlTarn_isVlanMaskMuxRegSupported(k9));
    uint32_t v10 = 0, v11 = 0, v12 = 0;
    // Equal masks share one register; a mask equal to register 0 (0) names it.
    ASSERT_EQ(AnvlTarn_addVlan(k2, 10, false, 0x3, 0x3, 0x3, 0, 0, false, false, false, &v10), ANVL_SOK);
    // VLAN 10 put 0x3 in register 1 and names it twice. Here the unregistered mask 0 is served by
    // register 0 and the registered mask 0x1 takes the next free one, register 2.
    ASSERT_EQ(AnvlTarn_addVlan(k2, 11, false, 0x3, 0x0, 0x1, 0, 0, false, false, false, &v11), ANVL_SOK);
    OKU_ANVL_TARN_VLAN_ENTRY e = {};
    OKU_ANVL_getTarnVlanEntry(k2, v10, &e, OKU_ANVL_TARNTABLE_TYPE_4PORT);
    EXPECT_EQ(e.regMcastFloodIndex, 1u);
    EXPECT_EQ(e.unRegMcastFloodIndex, 1u);
    OKU_ANVL_getTarnVlanEntry(k2, v11, &e, OKU_ANVL_TARNTABLE_TYPE_4PORT);
    EXPECT_EQ(e.regMcastFloodIndex, 2u);
    EXPECT_EQ(e.unRegMcastFloodIndex, 0u);
    uint32_t reg = 0, unreg = 0;
    // The lookup turns the register numbers back into masks, so callers see 0x1 and 0x0 and not 2
    // and 0.
    ASSERT_EQ(AnvlTarn_findVlan(k2, 11, false, nullptr, &unreg, &reg, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              ANVL_SOK);
    EXPECT_EQ(reg, 0x1u);
    EXPECT_EQ(unreg, 0x0u);

    // A mask wider than the registers is refused and nothing is written.
    EXPECT_EQ(AnvlTarn_addVlan(k2, 12, false, 0x7, 0x7, 0x7, 0, 0, false, false, false, &v12), -3);
    EXPECT_EQ(AnvlTarn_findVlan(k2, 12, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              -19);

    // With the only free register taken by another mask, a new one finds none until an
    // entry naming a register goes.
    ASSERT_EQ(AnvlTarn_addVlan(k2, 13, false, 0x3, 0x2, 0x2, 0, 0, false, false, false, &v12), ANVL_SOK);
    // The setter's index is one below the number that entries use, so registers 4 to 7 are passed
    // as 3 to 6. VLANs 10, 11 and 13 name registers 1, 2 and 3, which makes 4 the lowest free one:
    // use is judged by the entries, not by a register's content.
    for (uint32_t r = 4; r <= 7; ++r) OKU_ANVL_setTarnVlanMaskMuxEntryReg(k2, r - 1, 0x3);
    uint32_t freeReg = 0;
    EXPECT_EQ(AnvlTarn_getVlanMaskMuxFreeEntry(k2, &freeReg), ANVL_SOK);
    EXPECT_EQ(freeReg, 4u);   // written but named by no entry: free
}

TEST_F(AnvlTarnTest, DeleteAllClearsEveryKindAndTheHostPortUpdateTouchesOnlyMulticast)
{
    uint32_t group = 0, vlanGroup = 0;
    // The host port is bit 0 of the mask. One group starts without it (0x1F6) and one with it
    // (0x1F7), so both directions of the update change at least one entry, in the plain and in the
    // VLAN form.
    ASSERT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 0, 0x1F6, 0, 0, 0, &group), ANVL_SOK);
    ASSERT_EQ(AnvlTarn_addMcastAddr(k9, kGroup, 7, 0x1F7, 0, 0, 0, &vlanGroup), ANVL_SOK);
    const uint32_t unicast = addUcast(k9, kMac, 0);
    // A unicast entry keeps its port number in the same bits as a group's mask, so an update that
    // ignored the entry type would change port 3 here.
    const auto unicastWords = le9().entry(unicast);
    AnvlTarn_updateMcastHostPortMask(k9, true);
    EXPECT_EQ(le9().entry(group)[2] >> 2 & 0x1FF, 0x1F7u);
    AnvlTarn_updateMcastHostPortMask(k9, false);
    EXPECT_EQ(le9().entry(group)[2] >> 2 & 0x1FF, 0x1F6u);
    EXPECT_EQ(le9().entry(vlanGroup)[2] >> 2 & 0x1FF, 0x1F6u);
    EXPECT_EQ(le9().entry(unicast), unicastWords);

    EXPECT_EQ(AnvlTarn_delAllEntries(k9), ANVL_SOK);
    // The three adds filled entries 0 to 2, so four entries cover them all. The second delete
    // shows that an empty table is not an error.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(le9().entry(i), (vsoc::LookupEngine::Entry{}));
    EXPECT_EQ(AnvlTarn_delAllEntries(k9), ANVL_SOK);
}

TEST_F(AnvlTarnTest, TypeLayoutAndPortsFollowTheEngine)
{
    EXPECT_EQ(AnvlTarn_getAnvlType(k9), ANVL_9G);
    EXPECT_EQ(AnvlTarn_getAnvlType(k2), ANVL_2G);
    EXPECT_EQ(AnvlTarn_getTarnTableType(k2), uint32_t{OKU_ANVL_TARNTABLE_TYPE_4PORT});
    EXPECT_EQ(AnvlTarn_getNumPorts(ANVL_9G), 9u);
    EXPECT_EQ(AnvlTarn_getMaxTarnEntries(k9), 1024u);
    EXPECT_EQ(AnvlTarn_getMaxTarnEntries(k2), 64u);
    const uint8_t oui[3] = {0x00, 0xA0, 0xC9};
    // found starts at 9 because the first add gives index 0; equal starting values would hide a
    // lookup that writes nothing.
    uint32_t index = 0, found = 9;
    ASSERT_EQ(AnvlTarn_addOuiAddr(k9, oui, &index, nullptr), ANVL_SOK);
    EXPECT_EQ(AnvlTarn_findOuiAddr(k9, oui, &found), ANVL_SOK);
    EXPECT_EQ(found, index);
}

// A clear at or past the entry count would alias an entry of the table (the window's index
// has ten bits): it clears nothing, traces an error and never asserts.
TEST_F(AnvlTarnTest, AClearAtOrPastTheEntryCountClearsNothingAndTracesAnError)
{
    AssertionsReturn returns;
    const vsoc::LookupEngine::Entry kept = {0x1000, 0x10000002, 0};
    // These are the entries that the out-of-range indexes below would wrap to, filled so that a
    // stray clear is visible.
    for (uint32_t i : {0u, 63u, 1023u}) le9().setEntry(i, kept);
    le2().setEntry(0, kept);
    const struct {
        OKU_TarnRegs* regs;
        uint32_t index;
        // The index less the table size: 1087 - 1024 = 63 and 2047 - 1024 = 1023 on the 9-port
        // engine, 64 - 64 = 0 on the 2-port one.
        uint32_t aliased;   // the entry the window would reach
    } cases[] = {{k9, 1024, 0}, {k9, 1087, 63}, {k9, 2047, 1023}, {k2, 64, 0}};
    for (const auto& c : cases) {
        // Emptied for each case, or the trace of an earlier one would satisfy the check below.
        printed.clear();
        traced.clear();
        AnvlTarn_clearTableEntry(c.regs, c.index);
        EXPECT_FALSE(asserted()) << c.index << ": " << printed;
        EXPECT_NE(traced.find("AnvlTarn_clearTableEntry"), std::string::npos) << c.index;
        vsoc::LookupEngine& le = c.regs == k9 ? le9() : le2();
        EXPECT_EQ(le.entry(c.aliased), kept) << c.index;
    }
    // The last valid index must still be cleared, which pins the limit to exactly the entry count.
    AnvlTarn_clearTableEntry(k9, 1023);
    EXPECT_EQ(le9().entry(1023), (vsoc::LookupEngine::Entry{}));
}

// Only a lower half is an IPv6 classifier: its pair lies inside the table and it is not the
// upper half of a lower pair. The upper halves read as addresses of their own; none of the
// lookups takes them.
TEST_F(AnvlTarnTest, OnlyTheLowerHalfOfAnIPv6PairIsTakenForAClassifier)
{
    AssertionsReturn returns;
    const uint32_t offset = OKU_ANVL_getTarnIPv6HighEntryOffset(k9);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(k9);
    const uint8_t addr[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34};
    uint8_t second[16];
    memcpy(second, addr, 16);
    second[15] = 0x56;
    // Pairs at (0, offset) and (2 offset, 3 offset): four IPv6 entries in a row, lower halves at
    // 0 and 2 offset. And a pair whose upper half is the table's last entry.
    const uint32_t last = count - 1 - offset;
    // The first two pairs make a run of IPv6 entries spaced one offset apart, so looking at the
    // single entry below is not enough: both offset and 2 * offset have an IPv6 entry under them,
    // but only the first is an upper half. The position in the run decides, counted from its
    // lowest entry.
    const std::pair<uint32_t, const uint8_t*> pairs[] = {{0, addr}, {2 * offset, second}, {last, addr}};
    for (const auto& [low, a] : pairs) {
        OKU_ANVL_TARN_IPv6_ENTRY e = {};
        memcpy(e.address, a, 16);
        OKU_ANVL_setTarnIPv6Entry(k9, low, &e, OKU_ANVL_TARNTABLE_TYPE_9PORT);
    }
    // This is where the second half would lie if 3 * offset were taken for a lower half. A delete
    // that did so would clear this entry too.
    le9().setEntry(4 * offset, {0x1000, 0x10000002, 0});   // an unrelated entry above the upper half
    std::vector<vsoc::LookupEngine::Entry> before;
    // The whole table is kept, so the last loop can show that the searches, adds and refused
    // deletes left every entry as it was.
    for (uint32_t i = 0; i < count; ++i) before.push_back(le9().entry(i));

    uint32_t found = 0xFFFF;
    EXPECT_EQ(AnvlTarn_findIPv6Addr(k9, second, 0, &found), ANVL_SOK);
    EXPECT_EQ(found, 2 * offset);   // the lower half of the second pair, though its entry below is IPv6
    for (uint32_t upper : {offset, 3 * offset, count - 1}) {
        OKU_ANVL_TARN_IPv6_ENTRY readsAs = {};
        // Builds the hardest input for the search: the very address and ignore count that the
        // upper half yields when decoded as a lower one. Comparing decoded values alone would
        // match it.
        OKU_ANVL_getTarnIPv6Entry(k9, upper, &readsAs, OKU_ANVL_TARNTABLE_TYPE_9PORT);
        found = 0xFFFF;
        EXPECT_EQ(AnvlTarn_findIPv6Addr(k9, readsAs.address, readsAs.numLSBIgnore, &found), ANVL_ENOTFOUND)
            << upper << " found " << found;
        uint32_t added = 0xFFFF;
        uint8_t allocated = 0;
        ASSERT_EQ(AnvlTarn_addIPv6Addr(k9, readsAs.address, readsAs.numLSBIgnore, &added, &allocated), ANVL_SOK);
        EXPECT_NE(added, upper);
        // A value of 1 means a new pair was written and the upper half was not reused.
        EXPECT_EQ(allocated, 1u) << upper;
        // Takes the new pair out again, so the next round starts from the same table and the final
        // comparison with the saved entries holds.
        EXPECT_TRUE(AnvlTarn_delIPv6HighEntry(k9, added));
        EXPECT_FALSE(AnvlTarn_delIPv6HighEntry(k9, upper)) << upper;
    }
    EXPECT_FALSE(asserted()) << printed;
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(le9().entry(i), before[i]) << i;
}

}  // namespace
}  // namespace anvl_test
