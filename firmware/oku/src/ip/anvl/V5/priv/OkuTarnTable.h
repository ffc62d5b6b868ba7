// Lookup-engine table entries: how every kind of entry is packed into the three words of the
// table window and read back, in the 4-port layout (2-port switch) and the 9-port layout
// (9-port switch). The operations above fill plain records and call these; only this layer
// knows the words. A read selects the entry (index write) and reads the words; a write fills
// the words and stores them with the write strobe. A layout value other than 0 or 1 leaves
// the table and the record untouched (decoders return 0).
//
// The table window is one set of registers per switch: callers serialise (driver mutex).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"

typedef enum OKU_ANVL_TARNTABLE_TYPE {
    OKU_ANVL_TARNTABLE_TYPE_4PORT = 0,
    OKU_ANVL_TARNTABLE_TYPE_9PORT = 1,
} OKU_ANVL_TARNTABLE_TYPE;

typedef enum OKU_ANVL_TARN_ENTRYTYPE {
    OKU_TARN_ENTRYTYPE_FREE = 0,
    OKU_TARN_ENTRYTYPE_ADDRESS = 1,
    OKU_TARN_ENTRYTYPE_VLAN = 2,
    OKU_TARN_ENTRYTYPE_VLANADDRESS = 3,
} OKU_ANVL_TARN_ENTRYTYPE;

typedef enum OKU_ANVL_TARN_UCASTTYPE {
    OKU_TARN_UCASTTYPE_UCAST_NOAGE = 0,
    OKU_TARN_UCASTTYPE_UCAST_AGENOTOUCH = 1,
    OKU_TARN_UCASTTYPE_UCAST_OUI = 2,
    OKU_TARN_UCASTTYPE_UCAST_AGETOUCH = 3,
} OKU_ANVL_TARN_UCASTTYPE;

typedef enum OKU_ANVL_TARN_POLICER_ENTRYTYPE {
    OKU_TARN_POLICER_ENTRYTYPE_VLAN = 0,
    OKU_TARN_POLICER_ENTRYTYPE_OVLAN = 1,
    OKU_TARN_POLICER_ENTRYTYPE_ETHERTYPE = 2,
    OKU_TARN_POLICER_ENTRYTYPE_IPV4 = 3,
    OKU_TARN_POLICER_ENTRYTYPE_IPV6 = 4,
} OKU_ANVL_TARN_POLICER_ENTRYTYPE;

typedef enum OKU_ANVL_TARN_ADDRTYPE {
    OKU_TARN_ADDRTYPE_UCAST = 0,
    OKU_TARN_ADDRTYPE_MCAST = 1,
    OKU_TARN_ADDRTYPE_OUI = 2,
} OKU_ANVL_TARN_ADDRTYPE;

// Fields every layout places alike.
inline constexpr OKU_Field OKU_TARN_TBLCTL_INDEX = OKU_field(9, 0);
inline constexpr OKU_Field OKU_TARN_TBLCTL_WRITE = OKU_field(31, 31);
inline constexpr OKU_Field OKU_TARN_TBLW2_USED = OKU_field(10, 0);
inline constexpr OKU_Field OKU_TARN_W1_ENTRY_TYPE = OKU_field(29, 28);
inline constexpr OKU_Field OKU_TARN_W1_UCAST_TYPE = OKU_field(31, 30);   // also the multicast forward state
inline constexpr OKU_Field OKU_TARN_W1_AGEABLE = OKU_field(30, 30);      // also the IPv6 mark
inline constexpr OKU_Field OKU_TARN_W1_TOUCHED = OKU_field(31, 31);
inline constexpr OKU_Field OKU_TARN_W1_VLAN_ID = OKU_field(27, 16);
inline constexpr OKU_Field OKU_TARN_W1_MAC_BYTE0 = OKU_field(15, 8);
inline constexpr OKU_Field OKU_TARN_W1_MAC_BYTE1 = OKU_field(7, 0);
inline constexpr OKU_Field OKU_TARN_W1_GROUP = OKU_field(8, 8);
inline constexpr OKU_Field OKU_TARN_W0_OUI_ZERO = OKU_field(23, 0);
inline constexpr OKU_Field OKU_TARN_W0_OUI_BYTE2 = OKU_field(31, 24);
inline constexpr OKU_Field OKU_TARN_W2_CLASS_HI = OKU_field(0, 0);      // classifier type bit 1
inline constexpr OKU_Field OKU_TARN_W2_SECURE = OKU_field(0, 0);        // also the ignore-bits flag
inline constexpr OKU_Field OKU_TARN_W2_BLOCK = OKU_field(1, 1);         // also super, ingress check
// Word 0 as four bytes, most significant first (MAC bytes 2..5, IPv4 bytes 0..3).
inline constexpr OKU_Field OKU_TARN_W0_BYTE[4] = {OKU_field(31, 24), OKU_field(23, 16), OKU_field(15, 8),
                                                  OKU_field(7, 0)};
inline constexpr OKU_Field OKU_TARN_W0_ETHERTYPE = OKU_field(15, 0);
inline constexpr OKU_Field OKU_TARN_W2_IPV4_IGNORE = OKU_field(5, 1);
inline constexpr OKU_Field OKU_TARN_W2_IPV6_IGNORE = OKU_field(6, 0);   // high entry

// An IPv6 classifier is two entries, the low one at its index and the high one a RAM depth
// above; each holds ranges of the address's bits (127 = most significant) in its words.
typedef struct OKU_TarnIpv6Piece {
    uint8_t addrHi, addrLo, word, wordLo;
} OKU_TarnIpv6Piece;
inline constexpr OKU_TarnIpv6Piece OKU_TARN_IPV6_HIGH[2] = {{127, 100, 1, 0}, {99, 68, 0, 0}};
inline constexpr OKU_TarnIpv6Piece OKU_TARN_IPV6_LOW[6] = {{67, 64, 2, 3}, {63, 63, 1, 31}, {62, 60, 2, 0},
                                                           {59, 56, 1, 24}, {55, 32, 1, 0},  {31, 0, 0, 0}};
// The address bits one half's words hold, into `addr` (network order); other bits untouched.
template <size_t N>
inline void OKU_TARN_getIpv6Half(const uint32_t words[3], const OKU_TarnIpv6Piece (&pieces)[N], uint8_t addr[16])
{
    for (const OKU_TarnIpv6Piece& p : pieces)
        for (uint32_t bit = p.addrLo; bit <= p.addrHi; ++bit) {
            uint8_t& b = addr[15 - bit / 8];
            const uint32_t v = (words[p.word] >> (p.wordLo + bit - p.addrLo)) & 1u;
            b = static_cast<uint8_t>((b & ~(1u << (bit % 8))) | (v << (bit % 8)));
        }
}

typedef struct OKU_ANVL_TARN_UNICASTADDR_ENTRY {
    uint8_t macAddress[6];
    uint32_t ageable;
    uint32_t touched;
    uint32_t secureEnable;
    uint32_t blockEnable;
    uint32_t portNumber;
    uint32_t trunkFlag;
} OKU_ANVL_TARN_UNICASTADDR_ENTRY;

typedef struct OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY {
    uint8_t macAddress[6];
    uint32_t vlanId;
    uint32_t ageable;
    uint32_t touched;
    uint32_t secureEnable;
    uint32_t blockEnable;
    uint32_t portNumber;
    uint32_t trunkFlag;
} OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY;

typedef struct OKU_ANVL_TARN_MCASTADDR_ENTRY {
    uint8_t macAddress[6];
    uint32_t mcastFwdState;
    uint32_t superEnable;
    uint32_t portMask;
    uint32_t ignMBits;
} OKU_ANVL_TARN_MCASTADDR_ENTRY;

typedef struct OKU_ANVL_TARN_VLANMCASTADDR_ENTRY {
    uint8_t macAddress[6];
    uint32_t vlanId;
    uint32_t mcastFwdState;
    uint32_t superEnable;
    uint32_t portMask;
    uint32_t ignMBits;
} OKU_ANVL_TARN_VLANMCASTADDR_ENTRY;

typedef struct OKU_ANVL_TARN_OUIADDR_ENTRY {
    uint8_t ouiAddress[3];
    uint32_t ageable;
    uint32_t touched;
} OKU_ANVL_TARN_OUIADDR_ENTRY;

typedef struct OKU_ANVL_TARN_VLAN_ENTRY {
    uint32_t vlanId;
    uint32_t vlanMemList;
    uint32_t unRegMcastFloodIndex;
    uint32_t regMcastFloodIndex;
    uint32_t unRegMcastFloodMask;
    uint32_t regMcastFloodMask;
    uint32_t forceUntaggedEgress;
    uint32_t ingressCheckFlag;
    uint32_t noLearnMask;
    uint32_t limitIPNxtHdr;
    uint32_t disallowIPFragmentation;
} OKU_ANVL_TARN_VLAN_ENTRY;

typedef OKU_ANVL_TARN_VLAN_ENTRY OKU_ANVL_TARN_OUTER_VLAN_ENTRY;

typedef struct OKU_ANVL_TARN_ETHERTYPE_ENTRY {
    uint32_t ethertype;
} OKU_ANVL_TARN_ETHERTYPE_ENTRY;

typedef struct OKU_ANVL_TARN_IPv4_ENTRY {
    uint8_t address[4];
    uint32_t numLSBIgnore;
} OKU_ANVL_TARN_IPv4_ENTRY;

typedef struct OKU_ANVL_TARN_IPv6_ENTRY {
    uint8_t address[16];
    uint32_t numLSBIgnore;
} OKU_ANVL_TARN_IPv6_ENTRY;

// A field of a layout: up to two pieces, each taking value bits from `valueShift` upwards
// into the named bits of one word. No pieces: the layout does not store the field.
typedef struct OKU_TarnPiece {
    uint8_t word;
    uint8_t valueShift;
    OKU_Field field;
} OKU_TarnPiece;

typedef struct OKU_TarnBits {
    uint8_t pieces;
    OKU_TarnPiece piece[2];
} OKU_TarnBits;

// Where one layout places the fields in which the layouts differ.
typedef struct OKU_TarnLayout {
    OKU_TarnBits ucastPort;
    OKU_TarnBits ucastTrunk;
    OKU_TarnBits mcastPortMask;
    OKU_TarnBits vlanMemList;
    OKU_TarnBits vlanUnregIndex;
    OKU_TarnBits vlanRegIndex;
    OKU_TarnBits vlanUnregMask;
    OKU_TarnBits vlanRegMask;
    OKU_TarnBits vlanUntagged;
    OKU_TarnBits vlanNoLearn;
    OKU_TarnBits vlanLimitNxtHdr;
    OKU_TarnBits vlanNoFrag;
} OKU_TarnLayout;

// The 2-port table layout: 2-bit unicast port, 3-bit masks, and VLAN flood masks held in the
// mask-mux registers (the entry holds their numbers).
inline constexpr OKU_TarnLayout OKU_gTarnLayout4G = {
    .ucastPort = {1, {{2, 0, OKU_field(3, 2)}}},
    .ucastTrunk = {1, {{2, 0, OKU_field(4, 4)}}},
    .mcastPortMask = {1, {{2, 0, OKU_field(4, 2)}}},
    .vlanMemList = {1, {{0, 0, OKU_field(2, 0)}}},
    .vlanUnregIndex = {1, {{0, 0, OKU_field(22, 20)}}},
    .vlanRegIndex = {1, {{1, 0, OKU_field(14, 12)}}},
    .vlanUnregMask = {},
    .vlanRegMask = {},
    .vlanUntagged = {1, {{0, 0, OKU_field(26, 24)}}},
    .vlanNoLearn = {1, {{2, 0, OKU_field(4, 2)}}},
    .vlanLimitNxtHdr = {},
    .vlanNoFrag = {},
};

// The 9-port table layout: 4-bit unicast port, 9-bit masks, and VLAN flood masks held in the
// entry.
inline constexpr OKU_TarnLayout OKU_gTarnLayout9G = {
    .ucastPort = {1, {{2, 0, OKU_field(5, 2)}}},
    .ucastTrunk = {1, {{2, 0, OKU_field(10, 10)}}},
    .mcastPortMask = {1, {{2, 0, OKU_field(10, 2)}}},
    .vlanMemList = {1, {{0, 0, OKU_field(8, 0)}}},
    .vlanUnregIndex = {},
    .vlanRegIndex = {},
    .vlanUnregMask = {1, {{0, 0, OKU_field(20, 12)}}},
    .vlanRegMask = {1, {{1, 0, OKU_field(12, 4)}}},
    .vlanUntagged = {2, {{0, 0, OKU_field(31, 24)}, {1, 8, OKU_field(0, 0)}}},
    .vlanNoLearn = {1, {{2, 0, OKU_field(10, 2)}}},
    .vlanLimitNxtHdr = {1, {{0, 0, OKU_field(23, 23)}}},
    .vlanNoFrag = {1, {{1, 0, OKU_field(15, 15)}}},
};

// One field of a layout read from, or written into, an entry's three words.
inline uint32_t OKU_tarnBitsGet(const uint32_t words[3], const OKU_TarnBits& bits)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bits.pieces; ++i)
        v |= OKU_fieldGet(words[bits.piece[i].word], bits.piece[i].field) << bits.piece[i].valueShift;
    return v;
}
inline void OKU_tarnBitsPut(uint32_t words[3], const OKU_TarnBits& bits, uint32_t value)
{
    for (uint32_t i = 0; i < bits.pieces; ++i) {
        uint32_t& w = words[bits.piece[i].word];
        w = (w & ~bits.piece[i].field.mask) | OKU_fieldMake(value >> bits.piece[i].valueShift, bits.piece[i].field);
    }
}

#define OKU_TARN_ENTRY_ACCESSORS(kind, Record)                                                             \
    void OKU_ANVL_getTarn##kind##Entry(OKU_TarnRegs* regs, uint32_t index, Record* entry, uint32_t tarnType); \
    void OKU_ANVL_setTarn##kind##Entry(OKU_TarnRegs* regs, uint32_t index, Record* entry, uint32_t tarnType)

OKU_TARN_ENTRY_ACCESSORS(UnicastAddr, OKU_ANVL_TARN_UNICASTADDR_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(VlanUnicastAddr, OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(McastAddr, OKU_ANVL_TARN_MCASTADDR_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(VlanMcastAddr, OKU_ANVL_TARN_VLANMCASTADDR_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(OUIAddr, OKU_ANVL_TARN_OUIADDR_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(Vlan, OKU_ANVL_TARN_VLAN_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(OutVlan, OKU_ANVL_TARN_OUTER_VLAN_ENTRY);
OKU_TARN_ENTRY_ACCESSORS(Ethertype, OKU_ANVL_TARN_ETHERTYPE_ENTRY);
// The writer first clears the record's `numLSBIgnore` low address bits.
OKU_TARN_ENTRY_ACCESSORS(IPv4, OKU_ANVL_TARN_IPv4_ENTRY);
// Two entries: the low one at the index, the high one at index + the high-entry offset; the
// writer clears the ignored bits in the record and writes the high entry first.
OKU_TARN_ENTRY_ACCESSORS(IPv6, OKU_ANVL_TARN_IPv6_ENTRY);

#undef OKU_TARN_ENTRY_ACCESSORS

// The IPv6 writer of each layout, which the writer above chooses by table type.
void OKU_ANVL_setTarnIPv6Entry_4G(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry);
void OKU_ANVL_setTarnIPv6Entry_9G(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_IPv6_ENTRY* entry);

void OKU_ANVL_clearTarnEntry(OKU_TarnRegs* regs, uint32_t index);
void OKU_ANVL_getTarnTableEntry(OKU_TarnRegs* regs, uint32_t index, uint32_t* w0, uint32_t* w1, uint32_t* w2);
OKU_ANVL_TARN_ENTRYTYPE OKU_ANVL_getTARNEntryType(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType);
OKU_ANVL_TARN_ADDRTYPE OKU_ANVL_getTARNAddressType(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType);
OKU_ANVL_TARN_POLICER_ENTRYTYPE OKU_ANVL_getTARNPolicerEntryType(OKU_TarnRegs* regs, uint32_t index,
                                                                 uint32_t tarnType);
void OKU_ANVL_mapMacAddr2TableWord(uint32_t* w0, uint32_t* w1, const uint8_t macAddr[6], uint32_t tarnType);
void OKU_ANVL_mapTableWord2MacAddr(uint32_t w0, uint32_t w1, uint8_t macAddr[6], uint32_t tarnType);
uint32_t OKU_ANVL_extractVid(uint32_t w1, uint32_t tarnType);
uint32_t OKU_ANVL_getEthertypeMax(uint32_t tarnType);
uint32_t OKU_ANVL_getIpv4IgnBitsMax(uint32_t tarnType);
uint32_t OKU_ANVL_getIpv6IgnBitsMax(uint32_t tarnType);
uint32_t OKU_ANVL_getTarnIPv6HighEntryOffset(const OKU_TarnRegs* regs);
uint32_t OKU_ANVL_getTarnIPv6HighEntryIndex(const OKU_TarnRegs* regs, uint32_t index);
uint32_t OKU_ANVL_getTarnIPv6LowEntryIndex(const OKU_TarnRegs* regs, uint32_t index);
