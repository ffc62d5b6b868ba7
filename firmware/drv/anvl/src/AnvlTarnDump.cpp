// Text dumps of the lookup table and the policers through the print callback. Read-only:
// hit statistics are read without clearing them.
#include <stddef.h>

#include "drv/anvl/src/AnvlTarnPriv.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

// The mask keeps a computed index within 0 to 1023. A subtraction that goes below zero therefore
// wraps to the top of that range: index 5 less an offset of 8 gives 1021, not a huge unsigned
// number.
constexpr uint32_t kTableIndexMask = 0x3FF;

// Writes the three table words from most to least significant, with the low nibble of w2 first.
// With w2 = 0, w1 = 0x10001234 and w0 = 0x56789abc the text is RAW:[0 10001234 56789abc]. It also
// ends the line, so the entry printers below leave theirs open for it.
void printRaw(uint32_t w0, uint32_t w1, uint32_t w2)
{
    AnvlUtils_printf(" RAW:[%01x %02x%02x%02x", static_cast<unsigned>(w2 & 0xF), static_cast<unsigned>(w1 >> 24),
                     static_cast<unsigned>(w1 >> 16 & 0xFF), static_cast<unsigned>(w1 >> 8 & 0xFF));
    AnvlUtils_printf("%02x %02x%02x%02x%02x] \n", static_cast<unsigned>(w1 & 0xFF), static_cast<unsigned>(w0 >> 24),
                     static_cast<unsigned>(w0 >> 16 & 0xFF), static_cast<unsigned>(w0 >> 8 & 0xFF),
                     static_cast<unsigned>(w0 & 0xFF));
}

// A template because the records with and without a VLAN are different types that share these
// field names. The VLAN id is not common to both, so it comes in as a pointer, and nullptr means
// the record has none and the prefix is left out.
template <class Record>
void printUnicast(int index, const Record& e, const uint32_t* vlanId)
{
    const uint8_t* m = e.macAddress;
    if (vlanId != nullptr)
        AnvlUtils_printf("  %4d: VlanId:%03x, ", index, static_cast<unsigned>(*vlanId));
    else
        AnvlUtils_printf("  %4d: ", index);
    AnvlUtils_printf("Address: %02x%02x%02x%02x%02x%02x, Port: %03x Se=%x Bl=%d TOUCH=%d AGE=%d TRUNK=%d", m[0], m[1],
                     m[2], m[3], m[4], m[5], static_cast<unsigned>(e.portNumber), static_cast<unsigned>(e.secureEnable),
                     static_cast<int>(e.blockEnable), static_cast<int>(e.touched), static_cast<int>(e.ageable),
                     static_cast<int>(e.trunkFlag));
}

// Same split as printUnicast, but the port field here is a mask of member ports, not a port
// number: 005 means ports 0 and 2.
template <class Record>
void printMcast(int index, const Record& e, const uint32_t* vlanId)
{
    const uint8_t* m = e.macAddress;
    if (vlanId != nullptr)
        AnvlUtils_printf("  %4d: VlanId:%03x, ", index, static_cast<unsigned>(*vlanId));
    else
        AnvlUtils_printf("  %4d: ", index);
    AnvlUtils_printf("Address: %02x%02x%02x%02x%02x%02x, Member:%03x Su=%x FWDSTLVL=%d IGNMBITS=%d", m[0], m[1], m[2],
                     m[3], m[4], m[5], static_cast<unsigned>(e.portMask), static_cast<unsigned>(e.superEnable),
                     static_cast<int>(e.mcastFwdState), static_cast<int>(e.ignMBits));
}

// Inner and outer VLAN entries have separate read calls but fill the same record, so one format
// serves both and only the word "Outer" tells them apart.
void printVlan(OKU_TarnRegs* regs, int index, bool outer, uint32_t tarnType)
{
    OKU_ANVL_TARN_VLAN_ENTRY v = {};
    if (outer)
        OKU_ANVL_getTarnOutVlanEntry(regs, index, &v, tarnType);
    else
        OKU_ANVL_getTarnVlanEntry(regs, index, &v, tarnType);
    uint32_t reg = 0, unreg = 0;
    // The masks are resolved before printing because an entry may name mask-mux registers in place
    // of carrying its own masks. The printed values are thus the masks in force, not the selector.
    AnvlTarn_getVlanFloodMasks(regs, &v, &unreg, &reg);
    AnvlUtils_printf("  %4d: %sVlanid: %04x, UTagged: %x, Mult: %x, UMult: %x, Member: %x", index, outer ? "Outer " : "",
                     static_cast<unsigned>(v.vlanId), static_cast<unsigned>(v.forceUntaggedEgress),
                     static_cast<unsigned>(reg), static_cast<unsigned>(unreg), static_cast<unsigned>(v.vlanMemList));
}

void printIpv6(OKU_TarnRegs* regs, int index, uint32_t tarnType)
{
    OKU_ANVL_TARN_IPv6_ENTRY e = {};
    // This one read yields all 16 address bytes, although an IPv6 classifier takes up two table
    // entries. That is why printClassifier can pass over the other half.
    OKU_ANVL_getTarnIPv6Entry(regs, index, &e, tarnType);
    const uint8_t* a = e.address;
    AnvlUtils_printf("  %4d: IPv6:     , Address: %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:"
                     "%02x:%02x, IGNBITS:%d",
                     index, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13],
                     a[14], a[15], static_cast<int>(e.numLSBIgnore));
}

// Prints the entry's text; false for the second half of an IPv6 pair, which prints nothing.
bool printClassifier(OKU_TarnRegs* regs, uint32_t i, uint32_t tarnType, uint32_t* ipv6Pending)
{
    const int index = static_cast<int>(i);
    switch (OKU_ANVL_getTARNPolicerEntryType(regs, i, tarnType)) {
    case OKU_TARN_POLICER_ENTRYTYPE_VLAN:
        printVlan(regs, index, false, tarnType);
        return true;
    case OKU_TARN_POLICER_ENTRYTYPE_OVLAN:
        printVlan(regs, index, true, tarnType);
        return true;
    case OKU_TARN_POLICER_ENTRYTYPE_ETHERTYPE: {
        OKU_ANVL_TARN_ETHERTYPE_ENTRY e = {};
        OKU_ANVL_getTarnEthertypeEntry(regs, i, &e, tarnType);
        AnvlUtils_printf("  %4d: EtherType: %04x", index, static_cast<unsigned>(e.ethertype));
        return true;
    }
    case OKU_TARN_POLICER_ENTRYTYPE_IPV4: {
        OKU_ANVL_TARN_IPv4_ENTRY e = {};
        OKU_ANVL_getTarnIPv4Entry(regs, i, &e, tarnType);
        AnvlUtils_printf("  %4d: IPv4: Address: %02d:%02d:%02d:%02d, IGNBITS:%d", index, e.address[0], e.address[1],
                         e.address[2], e.address[3], static_cast<int>(e.numLSBIgnore));
        return true;
    }
    case OKU_TARN_POLICER_ENTRYTYPE_IPV6: {
        // ipv6Pending counts the pairs whose first half has been printed and whose second half has
        // not come up yet. While it is 0 an IPv6 entry can only be a first half, so the look back
        // at the partner is skipped.
        if (*ipv6Pending > 0) {
            // The partner sits a fixed offset below this entry. Its entry type is tested before
            // its policer type, so that an address or free entry at that index is not read as a
            // classifier. If both match, this is the second half and one pending pair is closed.
            const uint32_t first = (i - OKU_ANVL_getTarnIPv6HighEntryOffset(regs)) & kTableIndexMask;
            if (OKU_ANVL_getTARNEntryType(regs, first, tarnType) == OKU_TARN_ENTRYTYPE_VLAN &&
                OKU_ANVL_getTARNPolicerEntryType(regs, first, tarnType) == OKU_TARN_POLICER_ENTRYTYPE_IPV6) {
                --*ipv6Pending;
                return false;
            }
        }
        printIpv6(regs, index, tarnType);
        ++*ipv6Pending;
        return true;
    }
    // An unknown classifier type still returns true, so the caller prints its raw words and the
    // entry is not lost from the dump.
    default:
        return true;
    }
}

// There are four record layouts, chosen by VLAN form and by unicast or multicast, and each must be
// read with its own call. For example, vlanForm true with a unicast address uses the VLAN unicast
// record and prints its VLAN id, while vlanForm false passes nullptr for it.
void printAddress(OKU_TarnRegs* regs, uint32_t i, bool vlanForm, uint32_t tarnType)
{
    const int index = static_cast<int>(i);
    const bool mcast = OKU_ANVL_getTARNAddressType(regs, i, tarnType) == OKU_TARN_ADDRTYPE_MCAST;
    if (vlanForm && mcast) {
        OKU_ANVL_TARN_VLANMCASTADDR_ENTRY e = {};
        OKU_ANVL_getTarnVlanMcastAddrEntry(regs, i, &e, tarnType);
        printMcast(index, e, &e.vlanId);
    } else if (vlanForm) {
        OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY e = {};
        OKU_ANVL_getTarnVlanUnicastAddrEntry(regs, i, &e, tarnType);
        printUnicast(index, e, &e.vlanId);
    } else if (mcast) {
        OKU_ANVL_TARN_MCASTADDR_ENTRY e = {};
        OKU_ANVL_getTarnMcastAddrEntry(regs, i, &e, tarnType);
        printMcast(index, e, nullptr);
    } else {
        OKU_ANVL_TARN_UNICASTADDR_ENTRY e = {};
        OKU_ANVL_getTarnUnicastAddrEntry(regs, i, &e, tarnType);
        printUnicast(index, e, nullptr);
    }
}

}  // namespace

// Walks the table from index 0 up, in the order the IPv6 pairing in printClassifier depends on.
// The raw words are read once here to find the type and for printRaw; the typed printers read the
// entry again in their own layout.
void AnvlTarn_dumpTable(OKU_TarnRegs* regs)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    uint32_t freeEntries = 0, ipv6Pending = 0;
    AnvlUtils_printf("\n");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w0 = 0, w1 = 0, w2 = 0;
        OKU_ANVL_getTarnTableEntry(regs, i, &w0, &w1, &w2);
        // Bits of the third word outside the used field are dropped, so they do not show up in the
        // raw text.
        w2 &= OKU_TARN_TBLW2_USED.mask;
        // An entry whose low 48 bits hold exactly this pattern is passed over before its type is
        // looked at. It is neither printed nor counted as free, so printed and free entries need
        // not add up to the table size.
        if (w0 == 0xFFFFFFFEu && (w1 & 0xFFFFu) == 0xFFFFu)
            continue;
        bool printed = true;
        switch (OKU_fieldGet(w1, OKU_TARN_W1_ENTRY_TYPE)) {
        // The continue acts on the for loop, not on the switch, so a free entry is counted and
        // gets no raw line.
        case OKU_TARN_ENTRYTYPE_FREE:
            ++freeEntries;
            continue;
        case OKU_TARN_ENTRYTYPE_ADDRESS:
            printAddress(regs, i, false, tarnType);
            break;
        case OKU_TARN_ENTRYTYPE_VLANADDRESS:
            printAddress(regs, i, true, tarnType);
            break;
        default:
            printed = printClassifier(regs, i, tarnType, &ipv6Pending);
            break;
        }
        // False comes back only for the second half of an IPv6 pair, which has no open line to
        // finish.
        if (printed)
            printRaw(w0, w1, w2);
    }
    AnvlUtils_printf("\n\r");
    AnvlUtils_printf("%d Free Entries \r\n", static_cast<int>(freeEntries));
}

// A policer can match on several things at once, so it prints one item per valid bit, all under
// the same index. The valid bitmap decides what is shown; a field whose bit is clear is not
// printed, whatever it holds.
void AnvlTarn_dumpPolicerEntries(OKU_TarnRegs* regs)
{
    AnvlUtils_printf("\n");
    uint32_t n = 0, freePolicers = 0;
    OKU_ANVL_getTarnStatusNumPolicers(regs, &n);
    for (uint32_t i = 0; i < n; ++i) {
        OKU_ANVL_TARN_POLICER_ENTRY e = {};
        OKU_ANVL_getTarnPolicerEntry(regs, i, &e);
        const int p = static_cast<int>(i);
        const uint32_t v = e.validBitmap;
        // Whether the number is a port or a trunk is held in the bitmap as a further bit, not in
        // the port field.
        if ((v & OKU_TARN_POLICER_VALID_PORT) != 0)
            AnvlUtils_printf(" %4d: POLICER_PORT, PORT_NUM: %d ISTRUNK:%d\n", p, static_cast<int>(e.port),
                             (v & OKU_TARN_POLICER_VALID_PORT_IS_TRUNK) != 0 ? 1 : 0);
        if ((v & OKU_TARN_POLICER_VALID_PRI) != 0)
            AnvlUtils_printf(" %4d: POLICER_PRI, PRI:%d", p, static_cast<int>(e.pri));
        // These items share one shape: an index and one number. Each format must therefore take
        // exactly two ints, as both arguments of the call below are passed as int. The values are
        // lookup-table indexes, except the last, which is a thread id.
        const struct {
            uint32_t bit;
            const char* format;
            uint32_t value;
        } lines[] = {
            {OKU_TARN_POLICER_VALID_OUI, " %4d: POLICER_OUI, TARN Index: %d\n", e.ouiIdx},
            {OKU_TARN_POLICER_VALID_DSTMAC, " %4d: POLICER_DST_MAC,TARN Index: %d\n", e.dstMacIdx},
            {OKU_TARN_POLICER_VALID_SRCMAC, " %4d: POLICER_SRC_MAC,TARN Index: %d\n", e.srcMacIdx},
            {OKU_TARN_POLICER_VALID_OVLAN, " %4d: POLICER_OVLAN,TARN Index: %d\n", e.ovlanIdx},
            {OKU_TARN_POLICER_VALID_VLAN, " %4d: POLICER_VLAN,TARN Index: %d\n", e.vlanIdx},
            {OKU_TARN_POLICER_VALID_ETHERTYPE, " %4d: POLICER_ETHERTYPE,TARN Index: %d\n", e.ethertypeIdx},
            {OKU_TARN_POLICER_VALID_SRCIP, " %4d: POLICER_SRC_IP,TARN Index: %d\n", e.srcIpIdx},
            {OKU_TARN_POLICER_VALID_DSTIP, " %4d: POLICER_DST_IP,TARN Index: %d\n", e.dstIpIdx},
            {OKU_TARN_POLICER_VALID_THREAD, " %4d: POLICER_THREAD,THREAD ID:%d\n", e.thread},
        };
        for (const auto& line : lines) {
            if ((v & line.bit) != 0)
                AnvlUtils_printf(line.format, p, static_cast<int>(line.value));
        }
        // A rate is shown only when its bit is set and its increment is not zero; a valid rate of
        // zero leaves no line. The same holds for the second rate below.
        if ((v & OKU_TARN_POLICER_VALID_PIR) != 0 && e.pirIdleIncVal != 0)
            AnvlUtils_printf(" %4d: POLICER_PIR_IDL_INC_VAL: %d\n", p, static_cast<int>(e.pirIdleIncVal));
        if ((v & OKU_TARN_POLICER_VALID_CIR) != 0 && e.cirIdleIncVal != 0)
            AnvlUtils_printf(" %4d: POLICER_CIR_IDL_INC_VAL: %d\n", p, static_cast<int>(e.cirIdleIncVal));
        if ((v & OKU_TARN_POLICER_VALID_EGRESS) != 0)
            AnvlUtils_printf(" %4d: EGRESS_OP: %x \tTRUNK_IDX: %d \tTTL_CHECK: %d \tDEST_PORT_MASK: %x\n", p,
                             static_cast<unsigned>(e.egressOp), static_cast<int>(e.egressTrunkIndex),
                             static_cast<int>(e.enableTTLCheck), static_cast<unsigned>(e.destPortMask));
        // The test can stand after the prints because they all need a bit of v, so a policer with
        // none has printed nothing. It is counted as free here and its statistics are not read.
        if (v == 0) {
            ++freePolicers;
            continue;
        }
        bool hit = false, red = false, yellow = false;
        AnvlTarn_getPolicerStats(regs, i, &hit, &red, &yellow, false);
        AnvlUtils_printf(" %4d: POLICER_STATS: Hit: %d, RedHit: %d, YellowHit: %d\n", p, hit ? 1 : 0, red ? 1 : 0,
                         yellow ? 1 : 0);
    }
    AnvlUtils_printf("\n\r");
    AnvlUtils_printf("%d Free Entries \r\n", static_cast<int>(freePolicers));
}
