// The table codec: the three words of one entry composed or decoded locally, then moved
// through the window in one fixed sequence (words, then the control write with the strobe;
// or the control write, then the words). Only the layout-dependent places come from the
// layout tables.
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"

#include <stddef.h>

namespace {

// Local image of one entry. Setters finish it here before a register is written, so the window
// gets the three words in one go.
struct Words {
    uint32_t w[3];
};

// The one place that decides which table types are supported. NULL means unknown, and callers then
// skip the register access or return a fixed default.
const OKU_TarnLayout* layoutOf(uint32_t tarnType)
{
    switch (tarnType) {
    case OKU_ANVL_TARNTABLE_TYPE_4PORT: return &OKU_gTarnLayout4G;
    case OKU_ANVL_TARNTABLE_TYPE_9PORT: return &OKU_gTarnLayout9G;
    default: return NULL;
    }
}

// Clears the field before inserting, so writing the same field twice leaves the last value and the
// neighbouring bits survive.
void put(Words& words, uint32_t word, OKU_Field f, uint32_t value)
{
    words.w[word] = (words.w[word] & ~f.mask) | OKU_fieldMake(value, f);
}

uint32_t get(const Words& words, uint32_t word, OKU_Field f)
{
    return OKU_fieldGet(words.w[word], f);
}

// For fields whose place depends on the layout, which may be split into several pieces; the fixed
// fields use the overload above.
void put(Words& words, const OKU_TarnBits& bits, uint32_t value)
{
    OKU_tarnBitsPut(words.w, bits, value);
}

// The field's value, or `value` untouched when the layout does not store it.
void get(const Words& words, const OKU_TarnBits& bits, uint32_t& value)
{
    // A descriptor with no pieces marks a field this layout lacks. The caller's value is then
    // kept, so initialise the record if a defined value is needed.
    if (bits.pieces != 0)
        value = OKU_tarnBitsGet(words.w, bits);
}

// Writing the index without the WRITE bit makes this a load: the entry's words appear in TBLW0 to
// TBLW2.
void select(OKU_TarnRegs* regs, uint32_t index)
{
    OKU_tarnWrite(regs, OKU_TARN_TBLCTL, OKU_fieldMake(index, OKU_TARN_TBLCTL_INDEX));
}

// Depends on the window staying on this index between the select and the last read, so callers
// must not interleave table accesses.
Words load(OKU_TarnRegs* regs, uint32_t index)
{
    select(regs, index);
    // The braces guarantee left-to-right evaluation, so the registers are read in the order shown.
    // The third word is cut down to its used bits, which keeps anything else in that register out
    // of the decoded entry.
    return Words{{OKU_tarnRead(regs, OKU_TARN_TBLW0), OKU_tarnRead(regs, OKU_TARN_TBLW1),
                  OKU_fieldGet(OKU_tarnRead(regs, OKU_TARN_TBLW2), OKU_TARN_TBLW2_USED)}};
}

void store(OKU_TarnRegs* regs, uint32_t index, const Words& words)
{
    OKU_tarnWrite(regs, OKU_TARN_TBLW0, words.w[0]);
    OKU_tarnWrite(regs, OKU_TARN_TBLW1, words.w[1]);
    OKU_tarnWrite(regs, OKU_TARN_TBLW2, words.w[2]);
    // Index and strobe go out together after the data words, so the entry receives all three words
    // of this image.
    OKU_tarnWrite(regs, OKU_TARN_TBLCTL,
                  OKU_fieldMake(index, OKU_TARN_TBLCTL_INDEX) | OKU_fieldMake(1, OKU_TARN_TBLCTL_WRITE));
}

// ORs the address in rather than replacing it, so the words must still have zeros in the MAC bits;
// writeAt starts from a cleared image.
void putMac(Words& words, const uint8_t mac[6])
{
    uint32_t w0 = 0, w1 = 0;
    // The type argument is ignored by the mapping, since the address sits in the same bits in both
    // layouts, so a constant serves here.
    OKU_ANVL_mapMacAddr2TableWord(&w0, &w1, mac, OKU_ANVL_TARNTABLE_TYPE_9PORT);
    words.w[0] |= w0;
    words.w[1] |= w1;
}

// Marks an entry as a non-IPv6 classifier. The class number is split: bit 0 goes to the TOUCHED
// bit and the rest to word 2, so 3 is stored as 1 and 1. OKU_ANVL_getTARNPolicerEntryType joins
// them again.
void putClassifier(Words& words, uint32_t type)
{
    put(words, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_VLAN);
    // Zero here is what separates these classifiers from IPv6 entries, which share the entry type
    // but set this bit.
    put(words, 1, OKU_TARN_W1_AGEABLE, 0);
    put(words, 1, OKU_TARN_W1_TOUCHED, type & 1);
    put(words, 2, OKU_TARN_W2_CLASS_HI, type >> 1);
}

// Clears the `n` least significant bits of a big-endian byte string.
void clearLowBits(uint8_t* bytes, uint32_t len, uint32_t n)
{
    // Works from the last byte backwards. With len 4 and n 12, byte 3 becomes 0 and n drops to 4,
    // then byte 2 is masked with 0xF0 and the loop ends. If n exceeds the string, all bytes are
    // cleared and the loop stops at i = 0.
    for (uint32_t i = len; i > 0 && n > 0; --i) {
        if (n >= 8) {
            bytes[i - 1] = 0;
            n -= 8;
        } else {
            // The shift is done in 32 bits, and the cast drops what moves past bit 7: 0xFF << 4 is
            // 0xFF0, which leaves 0xF0.
            bytes[i - 1] = static_cast<uint8_t>(bytes[i - 1] & (0xFFu << n));
            n = 0;
        }
    }
}

// The piece count is part of the reference type, which lets putIpv6 and getIpv6 deduce N for
// either half.
constexpr const OKU_TarnIpv6Piece (&kIpv6High)[2] = OKU_TARN_IPV6_HIGH;
constexpr const OKU_TarnIpv6Piece (&kIpv6Low)[6] = OKU_TARN_IPV6_LOW;

uint32_t addrBit(const uint8_t addr[16], uint32_t bit)
{
    // Bit 0 is the lowest bit of the last byte, since the address is in network order. Bit 70 is
    // bit 6 of addr[7]: 15 - 70 / 8 = 7 and 70 % 8 = 6.
    return (addr[15 - bit / 8] >> (bit % 8)) & 1u;
}

// Copies the address bit by bit, because a piece need not start on a byte boundary. Both ends of a
// piece are inclusive; with addrLo 64 and wordLo 0, address bit 70 lands at word bit 6. Bits are
// only ORed in, so the image must start cleared.
template <size_t N>
void putIpv6(Words& words, const OKU_TarnIpv6Piece (&pieces)[N], const uint8_t addr[16])
{
    for (const OKU_TarnIpv6Piece& p : pieces)
        for (uint32_t bit = p.addrLo; bit <= p.addrHi; ++bit)
            words.w[p.word] |= addrBit(addr, bit) << (p.wordLo + bit - p.addrLo);
}

template <size_t N>
void getIpv6(const Words& words, const OKU_TarnIpv6Piece (&pieces)[N], uint8_t addr[16])
{
    OKU_TARN_getIpv6Half(words.w, pieces, addr);
}

// The unicast and multicast kinds with and without VLAN share their bodies.
template <class Record>
void putUnicast(Words& words, const OKU_TarnLayout& l, const Record& e)
{
    putMac(words, e.macAddress);
    put(words, 1, OKU_TARN_W1_AGEABLE, e.ageable);
    put(words, 2, OKU_TARN_W2_SECURE, e.secureEnable);
    put(words, 2, OKU_TARN_W2_BLOCK, e.blockEnable);
    put(words, l.ucastPort, e.portNumber);
    put(words, l.ucastTrunk, e.trunkFlag);
}

template <class Record>
void getUnicast(const Words& words, const OKU_TarnLayout& l, Record& e)
{
    OKU_ANVL_mapTableWord2MacAddr(words.w[0], words.w[1], e.macAddress, OKU_ANVL_TARNTABLE_TYPE_9PORT);
    // For address entries this bit is the ageable flag; for classifiers the same bit marks IPv6,
    // so the entry kind has to be known before decoding.
    e.ageable = get(words, 1, OKU_TARN_W1_AGEABLE);
    e.touched = get(words, 1, OKU_TARN_W1_TOUCHED);
    e.secureEnable = get(words, 2, OKU_TARN_W2_SECURE);
    e.blockEnable = get(words, 2, OKU_TARN_W2_BLOCK);
    get(words, l.ucastPort, e.portNumber);
    get(words, l.ucastTrunk, e.trunkFlag);
}

// Reuses bits of the unicast format with other meanings: the unicast type field holds the
// forwarding state, BLOCK holds superEnable and SECURE holds ignMBits. getMcast must keep the same
// mapping.
template <class Record>
void putMcast(Words& words, const OKU_TarnLayout& l, const Record& e)
{
    putMac(words, e.macAddress);
    put(words, 1, OKU_TARN_W1_UCAST_TYPE, e.mcastFwdState);
    put(words, 2, OKU_TARN_W2_BLOCK, e.superEnable);
    put(words, l.mcastPortMask, e.portMask);
    put(words, 2, OKU_TARN_W2_SECURE, e.ignMBits);
}

template <class Record>
void getMcast(const Words& words, const OKU_TarnLayout& l, Record& e)
{
    OKU_ANVL_mapTableWord2MacAddr(words.w[0], words.w[1], e.macAddress, OKU_ANVL_TARNTABLE_TYPE_9PORT);
    e.mcastFwdState = get(words, 1, OKU_TARN_W1_UCAST_TYPE);
    e.superEnable = get(words, 2, OKU_TARN_W2_BLOCK);
    get(words, l.mcastPortMask, e.portMask);
    e.ignMBits = get(words, 2, OKU_TARN_W2_SECURE);
}

// Inner and outer VLAN entries have the same body and differ only in the class number passed as
// `type`.
void putVlan(Words& words, const OKU_TarnLayout& l, const OKU_ANVL_TARN_VLAN_ENTRY& e, uint32_t type)
{
    put(words, 1, OKU_TARN_W1_VLAN_ID, e.vlanId);
    put(words, l.vlanMemList, e.vlanMemList);
    put(words, l.vlanUnregIndex, e.unRegMcastFloodIndex);
    put(words, l.vlanRegIndex, e.regMcastFloodIndex);
    put(words, l.vlanUnregMask, e.unRegMcastFloodMask);
    put(words, l.vlanRegMask, e.regMcastFloodMask);
    put(words, l.vlanUntagged, e.forceUntaggedEgress);
    // In a VLAN entry the BLOCK bit carries the ingress check flag.
    put(words, 2, OKU_TARN_W2_BLOCK, e.ingressCheckFlag);
    put(words, l.vlanNoLearn, e.noLearnMask);
    put(words, l.vlanLimitNxtHdr, e.limitIPNxtHdr);
    put(words, l.vlanNoFrag, e.disallowIPFragmentation);
    // Sets the entry type and class bits on top of the body, which is what makes the entry
    // recognisable as a classifier.
    putClassifier(words, type);
}

// Does not look at the entry type or class, so the caller must already know that the index holds a
// VLAN entry.
void getVlan(const Words& words, const OKU_TarnLayout& l, OKU_ANVL_TARN_VLAN_ENTRY& e)
{
    e.vlanId = get(words, 1, OKU_TARN_W1_VLAN_ID);
    get(words, l.vlanMemList, e.vlanMemList);
    get(words, l.vlanUnregIndex, e.unRegMcastFloodIndex);
    get(words, l.vlanRegIndex, e.regMcastFloodIndex);
    get(words, l.vlanUnregMask, e.unRegMcastFloodMask);
    get(words, l.vlanRegMask, e.regMcastFloodMask);
    get(words, l.vlanUntagged, e.forceUntaggedEgress);
    e.ingressCheckFlag = get(words, 2, OKU_TARN_W2_BLOCK);
    get(words, l.vlanNoLearn, e.noLearnMask);
    get(words, l.vlanLimitNxtHdr, e.limitIPNxtHdr);
    get(words, l.vlanNoFrag, e.disallowIPFragmentation);
}

// Reads or writes one entry of a known layout; an unknown layout touches nothing.
template <class Read>
void readAt(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType, Read read)
{
    // The layout is checked before the load, so an unknown type leaves the window untouched as
    // well as the caller's record.
    if (const OKU_TarnLayout* l = layoutOf(tarnType))
        read(load(regs, index), *l);
}

template <class Fill>
void writeAt(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType, Fill fill)
{
    const OKU_TarnLayout* l = layoutOf(tarnType);
    if (l == NULL)
        return;
    // Starting from zeros means a store replaces the whole entry. Fields that a setter does not
    // fill become 0 instead of keeping old table contents, and the OR-based helpers depend on it.
    Words words{};
    fill(words, *l);
    // Reached only after the image is complete, including its entry type.
    store(regs, index, words);
}

// Both halves of an IPv6 classifier: entry type 2 with W1[30] set.
void putIpv6Type(Words& words)
{
    // IPv6 shares the entry type with the VLAN-style classifiers, so the second bit is needed to
    // tell them apart.
    put(words, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_VLAN);
    put(words, 1, OKU_TARN_W1_AGEABLE, 1);
}

}  // namespace

void OKU_ANVL_getTarnUnicastAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_UNICASTADDR_ENTRY* entry,
                                      uint32_t tarnType)
{
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout& l) { getUnicast(w, l, *entry); });
}

void OKU_ANVL_setTarnUnicastAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_UNICASTADDR_ENTRY* entry,
                                      uint32_t tarnType)
{
    // The unicast type field is not written and so stays 0; the OUI setter is the one that gives
    // it a value.
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout& l) {
        putUnicast(w, l, *entry);
        put(w, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_ADDRESS);
    });
}

void OKU_ANVL_getTarnVlanUnicastAddrEntry(OKU_TarnRegs* regs, uint32_t index,
                                          OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY* entry, uint32_t tarnType)
{
    // The body is decoded by the shared helper, and only the VLAN id is added for this kind.
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout& l) {
        getUnicast(w, l, *entry);
        entry->vlanId = get(w, 1, OKU_TARN_W1_VLAN_ID);
    });
}

void OKU_ANVL_setTarnVlanUnicastAddrEntry(OKU_TarnRegs* regs, uint32_t index,
                                          OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY* entry, uint32_t tarnType)
{
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout& l) {
        putUnicast(w, l, *entry);
        put(w, 1, OKU_TARN_W1_VLAN_ID, entry->vlanId);
        // This type, in place of the plain address type, is what says that the VLAN id field is
        // part of the entry.
        put(w, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_VLANADDRESS);
    });
}

void OKU_ANVL_getTarnMcastAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_MCASTADDR_ENTRY* entry,
                                    uint32_t tarnType)
{
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout& l) { getMcast(w, l, *entry); });
}

void OKU_ANVL_setTarnMcastAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_MCASTADDR_ENTRY* entry,
                                    uint32_t tarnType)
{
    // Differs from the unicast setter only in the body. The stored entry type is the same, so the
    // address itself has to tell the two kinds apart on reading.
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout& l) {
        putMcast(w, l, *entry);
        put(w, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_ADDRESS);
    });
}

void OKU_ANVL_getTarnVlanMcastAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_VLANMCASTADDR_ENTRY* entry,
                                        uint32_t tarnType)
{
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout& l) {
        getMcast(w, l, *entry);
        entry->vlanId = get(w, 1, OKU_TARN_W1_VLAN_ID);
    });
}

void OKU_ANVL_setTarnVlanMcastAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_VLANMCASTADDR_ENTRY* entry,
                                        uint32_t tarnType)
{
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout& l) {
        putMcast(w, l, *entry);
        put(w, 1, OKU_TARN_W1_VLAN_ID, entry->vlanId);
        put(w, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_VLANADDRESS);
    });
}

void OKU_ANVL_getTarnOUIAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_OUIADDR_ENTRY* entry,
                                  uint32_t tarnType)
{
    // The layout argument is unnamed because the OUI bytes sit in fixed places; the table type is
    // still checked by readAt.
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout&) {
        entry->ouiAddress[0] = static_cast<uint8_t>(get(w, 1, OKU_TARN_W1_MAC_BYTE0));
        entry->ouiAddress[1] = static_cast<uint8_t>(get(w, 1, OKU_TARN_W1_MAC_BYTE1));
        entry->ouiAddress[2] = static_cast<uint8_t>(get(w, 0, OKU_TARN_W0_OUI_BYTE2));
    });
}

void OKU_ANVL_setTarnOUIAddrEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_OUIADDR_ENTRY* entry,
                                  uint32_t tarnType)
{
    // An OUI is the first three bytes of a MAC address: two go to the MAC byte fields of word 1
    // and the third to its own field in word 0. The rest of word 0 stays 0.
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout&) {
        put(w, 1, OKU_TARN_W1_MAC_BYTE0, entry->ouiAddress[0]);
        put(w, 1, OKU_TARN_W1_MAC_BYTE1, entry->ouiAddress[1]);
        put(w, 0, OKU_TARN_W0_OUI_BYTE2, entry->ouiAddress[2]);
        put(w, 1, OKU_TARN_W1_UCAST_TYPE, OKU_TARN_UCASTTYPE_UCAST_OUI);
        put(w, 1, OKU_TARN_W1_ENTRY_TYPE, OKU_TARN_ENTRYTYPE_ADDRESS);
    });
}

void OKU_ANVL_getTarnVlanEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_VLAN_ENTRY* entry, uint32_t tarnType)
{
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout& l) { getVlan(w, l, *entry); });
}

void OKU_ANVL_setTarnVlanEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_VLAN_ENTRY* entry, uint32_t tarnType)
{
    writeAt(regs, index, tarnType,
            [&](Words& w, const OKU_TarnLayout& l) { putVlan(w, l, *entry, OKU_TARN_POLICER_ENTRYTYPE_VLAN); });
}

void OKU_ANVL_getTarnOutVlanEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_OUTER_VLAN_ENTRY* entry,
                                  uint32_t tarnType)
{
    // The outer VLAN record is the same type as the inner one and the decoder ignores the class,
    // so one reader serves both. Use OKU_ANVL_getTARNPolicerEntryType to learn which one is
    // stored.
    OKU_ANVL_getTarnVlanEntry(regs, index, entry, tarnType);
}

void OKU_ANVL_setTarnOutVlanEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_OUTER_VLAN_ENTRY* entry,
                                  uint32_t tarnType)
{
    writeAt(regs, index, tarnType,
            [&](Words& w, const OKU_TarnLayout& l) { putVlan(w, l, *entry, OKU_TARN_POLICER_ENTRYTYPE_OVLAN); });
}

void OKU_ANVL_getTarnEthertypeEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_ETHERTYPE_ENTRY* entry,
                                    uint32_t tarnType)
{
    readAt(regs, index, tarnType,
           [&](const Words& w, const OKU_TarnLayout&) { entry->ethertype = get(w, 0, OKU_TARN_W0_ETHERTYPE); });
}

void OKU_ANVL_setTarnEthertypeEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_ETHERTYPE_ENTRY* entry,
                                    uint32_t tarnType)
{
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout&) {
        put(w, 0, OKU_TARN_W0_ETHERTYPE, entry->ethertype);
        putClassifier(w, OKU_TARN_POLICER_ENTRYTYPE_ETHERTYPE);
    });
}

void OKU_ANVL_getTarnIPv4Entry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv4_ENTRY* entry, uint32_t tarnType)
{
    readAt(regs, index, tarnType, [&](const Words& w, const OKU_TarnLayout&) {
        // Address byte 0 is the most significant and uses the same word 0 byte fields that hold
        // the last four bytes of a MAC address.
        for (uint32_t i = 0; i < 4; ++i) entry->address[i] = static_cast<uint8_t>(get(w, 0, OKU_TARN_W0_BYTE[i]));
        entry->numLSBIgnore = get(w, 2, OKU_TARN_W2_IPV4_IGNORE);
    });
}

void OKU_ANVL_setTarnIPv4Entry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv4_ENTRY* entry, uint32_t tarnType)
{
    writeAt(regs, index, tarnType, [&](Words& w, const OKU_TarnLayout&) {
        clearLowBits(entry->address, 4, entry->numLSBIgnore);
        for (uint32_t i = 0; i < 4; ++i) put(w, 0, OKU_TARN_W0_BYTE[i], entry->address[i]);
        put(w, 2, OKU_TARN_W2_IPV4_IGNORE, entry->numLSBIgnore);
        putClassifier(w, OKU_TARN_POLICER_ENTRYTYPE_IPV4);
    });
}

void OKU_ANVL_getTarnIPv6Entry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry, uint32_t tarnType)
{
    // An IPv6 classifier takes two entries. The ignore count is stored only in the high one, so it
    // is read here and not in the low half below.
    readAt(regs, OKU_ANVL_getTarnIPv6HighEntryIndex(regs, index), tarnType, [&](const Words& w, const OKU_TarnLayout&) {
        getIpv6(w, kIpv6High, entry->address);
        entry->numLSBIgnore = get(w, 2, OKU_TARN_W2_IPV6_IGNORE);
    });
    readAt(regs, OKU_ANVL_getTarnIPv6LowEntryIndex(regs, index), tarnType,
           [&](const Words& w, const OKU_TarnLayout&) { getIpv6(w, kIpv6Low, entry->address); });
}

namespace {

// The high entry goes first, so a search never meets a low entry without its high half.
void writeIpv6Entry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry, uint32_t tarnType)
{
    // Done once on the full address before it is split, because the ignored bits can reach from
    // the low half into the high one. As with IPv4, the caller's address is changed.
    clearLowBits(entry->address, 16, entry->numLSBIgnore);
    writeAt(regs, OKU_ANVL_getTarnIPv6HighEntryIndex(regs, index), tarnType, [&](Words& w, const OKU_TarnLayout&) {
        putIpv6(w, kIpv6High, entry->address);
        put(w, 2, OKU_TARN_W2_IPV6_IGNORE, entry->numLSBIgnore);
        putIpv6Type(w);
    });
    // The low half carries no ignore count, but still needs the IPv6 marking so that it is not
    // taken for another kind of entry.
    writeAt(regs, OKU_ANVL_getTarnIPv6LowEntryIndex(regs, index), tarnType, [&](Words& w, const OKU_TarnLayout&) {
        putIpv6(w, kIpv6Low, entry->address);
        putIpv6Type(w);
    });
}

}  // namespace

void OKU_ANVL_setTarnIPv6Entry_4G(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry)
{
    writeIpv6Entry(regs, index, entry, OKU_ANVL_TARNTABLE_TYPE_4PORT);
}

void OKU_ANVL_setTarnIPv6Entry_9G(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry)
{
    writeIpv6Entry(regs, index, entry, OKU_ANVL_TARNTABLE_TYPE_9PORT);
}

// An unknown type is dropped here, before writeIpv6Entry could alter the caller's address.
void OKU_ANVL_setTarnIPv6Entry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry, uint32_t tarnType)
{
    if (tarnType == OKU_ANVL_TARNTABLE_TYPE_4PORT)
        OKU_ANVL_setTarnIPv6Entry_4G(regs, index, entry);
    else if (tarnType == OKU_ANVL_TARNTABLE_TYPE_9PORT)
        OKU_ANVL_setTarnIPv6Entry_9G(regs, index, entry);
}

void OKU_ANVL_clearTarnEntry(OKU_TarnRegs* regs, uint32_t index)
{
    // Zeros mean the same in both layouts, so no table type is needed. An IPv6 classifier occupies
    // two entries, so clear both the index from the high helper and the one from the low helper.
    store(regs, index, Words{});
}

void OKU_ANVL_getTarnTableEntry(OKU_TarnRegs* regs, uint32_t index, uint32_t* w0, uint32_t* w1, uint32_t* w2)
{
    // The three words come from a single load and are handed out undecoded, with the third limited
    // to its used bits.
    const Words words = load(regs, index);
    *w0 = words.w[0];
    *w1 = words.w[1];
    *w2 = words.w[2];
}

OKU_ANVL_TARN_ENTRYTYPE OKU_ANVL_getTARNEntryType(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType)
{
    // An unknown type is reported as a free entry without any register access, so this result
    // alone does not prove that the slot is empty.
    if (layoutOf(tarnType) == NULL)
        return OKU_TARN_ENTRYTYPE_FREE;
    return static_cast<OKU_ANVL_TARN_ENTRYTYPE>(get(load(regs, index), 1, OKU_TARN_W1_ENTRY_TYPE));
}

OKU_ANVL_TARN_ADDRTYPE OKU_ANVL_getTARNAddressType(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType)
{
    if (layoutOf(tarnType) == NULL)
        return OKU_TARN_ADDRTYPE_UCAST;
    const Words words = load(regs, index);
    // The OUI test comes before the group bit, so an entry that passes it is never reported as
    // multicast or unicast.
    if (get(words, 0, OKU_TARN_W0_OUI_ZERO) == 0)
        return OKU_TARN_ADDRTYPE_OUI;
    return get(words, 1, OKU_TARN_W1_GROUP) != 0 ? OKU_TARN_ADDRTYPE_MCAST : OKU_TARN_ADDRTYPE_UCAST;
}

OKU_ANVL_TARN_POLICER_ENTRYTYPE OKU_ANVL_getTARNPolicerEntryType(OKU_TarnRegs* regs, uint32_t index,
                                                                 uint32_t tarnType)
{
    if (layoutOf(tarnType) == NULL)
        return OKU_TARN_POLICER_ENTRYTYPE_VLAN;
    const Words words = load(regs, index);
    // Tested first because the class bits only have a meaning when this bit is clear. The entry
    // type is not checked here, so call OKU_ANVL_getTARNEntryType first: in an address entry the
    // same bit means ageable.
    if (get(words, 1, OKU_TARN_W1_AGEABLE) != 0)
        return OKU_TARN_POLICER_ENTRYTYPE_IPV6;
    // Reverses the split made in putClassifier: upper part 1 and low bit 1 give 1 * 2 + 1 = 3.
    return static_cast<OKU_ANVL_TARN_POLICER_ENTRYTYPE>(get(words, 2, OKU_TARN_W2_CLASS_HI) * 2 +
                                                        get(words, 1, OKU_TARN_W1_TOUCHED));
}

void OKU_ANVL_mapMacAddr2TableWord(uint32_t* w0, uint32_t* w1, const uint8_t macAddr[6], uint32_t)
{
    *w1 = OKU_fieldMake(macAddr[0], OKU_TARN_W1_MAC_BYTE0) | OKU_fieldMake(macAddr[1], OKU_TARN_W1_MAC_BYTE1);
    *w0 = 0;
    // Bytes 2 to 5 fill word 0, while bytes 0 and 1 share word 1 with other fields. Both output
    // words are overwritten, so callers with an entry under construction merge them as putMac
    // does.
    for (uint32_t i = 0; i < 4; ++i) *w0 |= OKU_fieldMake(macAddr[2 + i], OKU_TARN_W0_BYTE[i]);
}

// Exact inverse of the mapping above. Other bits in w1, such as the entry type or VLAN id, are
// masked out by the field reads, so whole table words can be passed.
void OKU_ANVL_mapTableWord2MacAddr(uint32_t w0, uint32_t w1, uint8_t macAddr[6], uint32_t)
{
    macAddr[0] = static_cast<uint8_t>(OKU_fieldGet(w1, OKU_TARN_W1_MAC_BYTE0));
    macAddr[1] = static_cast<uint8_t>(OKU_fieldGet(w1, OKU_TARN_W1_MAC_BYTE1));
    for (uint32_t i = 0; i < 4; ++i) macAddr[2 + i] = static_cast<uint8_t>(OKU_fieldGet(w0, OKU_TARN_W0_BYTE[i]));
}

uint32_t OKU_ANVL_extractVid(uint32_t w1, uint32_t tarnType)
{
    // Works on a word that has already been loaded and touches no register. A result of 0 can also
    // mean an unknown table type.
    return layoutOf(tarnType) != NULL ? OKU_fieldGet(w1, OKU_TARN_W1_VLAN_ID) : 0;
}

uint32_t OKU_ANVL_getEthertypeMax(uint32_t tarnType)
{
    return layoutOf(tarnType) != NULL ? 0xFFFFu : 0;
}

// Largest ignore count for a 32-bit address, which leaves at least one bit to compare. The setter
// does not enforce it, so callers check against this value.
uint32_t OKU_ANVL_getIpv4IgnBitsMax(uint32_t tarnType)
{
    return layoutOf(tarnType) != NULL ? 31u : 0;
}

uint32_t OKU_ANVL_getIpv6IgnBitsMax(uint32_t tarnType)
{
    // Same rule for 128 bits; 0 for an unknown type means that no bits may be ignored.
    return layoutOf(tarnType) != NULL ? 127u : 0;
}

uint32_t OKU_ANVL_getTarnIPv6HighEntryOffset(const OKU_TarnRegs* regs)
{
    // The distance between the two halves follows the RAM depth that the status register reports;
    // depths without a case of their own use 64.
    switch (OKU_ANVL_getTarnStatusRamDepth(regs)) {
    case OKU_TARN_RAMDEPTH_32: return 32;
    case OKU_TARN_RAMDEPTH_128: return 128;
    default: return 64;
    }
}

uint32_t OKU_ANVL_getTarnIPv6HighEntryIndex(const OKU_TarnRegs* regs, uint32_t index)
{
    // With an offset of 64, the classifier at index 5 has its low half in entry 5 and its high
    // half in entry 69. The index should stay below the offset, or it falls into the range used
    // for high halves.
    return index + OKU_ANVL_getTarnIPv6HighEntryOffset(regs);
}

uint32_t OKU_ANVL_getTarnIPv6LowEntryIndex(const OKU_TarnRegs*, uint32_t index)
{
    // The low half sits at the caller's index. The unused register argument keeps the signature
    // parallel to the high helper.
    return index;
}
