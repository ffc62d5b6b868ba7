// Lookup-engine entry operations over the hardware table.
#include "drv/anvl/src/AnvlTarn.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/src/AnvlTarnPriv.h"

#include "drv/anvl/src/AnvlTrace.h"

namespace {

constexpr OKU_Field kVidBits = OKU_field(11, 0);   // the VLAN id an entry can hold

// Per-entry notes kept in memory beside the hardware table, one row per engine type and one cell
// per entry index. Static storage starts every cell at zero, and AnvlTarn_clearTableEntry resets
// the cell of an entry it clears.
AnvlTarn_PolicerAddrChange gPolicerAddrChange[ANVL_NUM_TYPES][ANVL_TARN_MAX_ENTRIES];

// One entry's three words, read through the window once.
struct RawEntry {
    // As the helpers below read them, w0 holds low address bytes, an EtherType or an IPv4 address.
    // w1 holds the entry type, group bit and VLAN id, and w2 the upper classifier bits and the
    // IPv4 ignore count.
    uint32_t w0, w1, w2;
};

// Gives the predicates below a copy, so they can test several fields without going back to the
// table. The index is not checked here, so the caller must keep it below
// AnvlTarn_getMaxTarnEntries.
RawEntry readEntry(OKU_TarnRegs* regs, uint32_t index)
{
    RawEntry e;
    OKU_ANVL_getTarnTableEntry(regs, index, &e.w0, &e.w1, &e.w2);
    return e;
}

uint32_t entryType(const RawEntry& e)
{
    return OKU_fieldGet(e.w1, OKU_TARN_W1_ENTRY_TYPE);
}

// Covers unicast and group addresses alike, with or without a VLAN id. Callers that need one kind
// test the group bit as well.
bool isAddressEntry(const RawEntry& e)
{
    const uint32_t t = entryType(e);
    return t == OKU_TARN_ENTRYTYPE_ADDRESS || t == OKU_TARN_ENTRYTYPE_VLANADDRESS;
}

// An OUI classifier: an address entry with the unicast type the OUI writer sets, nothing in
// the low address bytes and the group bit clear. Its bytes would also read as an address whose
// last three bytes are 0; a group entry's same two bits hold its forward state.
bool isOuiEntry(const RawEntry& e)
{
    return entryType(e) == OKU_TARN_ENTRYTYPE_ADDRESS &&
           OKU_fieldGet(e.w1, OKU_TARN_W1_UCAST_TYPE) == OKU_TARN_UCASTTYPE_UCAST_OUI &&
           OKU_fieldGet(e.w1, OKU_TARN_W1_GROUP) == 0 && OKU_fieldGet(e.w0, OKU_TARN_W0_OUI_ZERO) == 0;
}

// An address entry an address search may take: OUI classifiers are not addresses.
bool isSearchedAddress(const RawEntry& e)
{
    return isAddressEntry(e) && !isOuiEntry(e);
}

// The classifier type of a type-2 entry; any other entry gives none.
constexpr uint32_t kNoClassifier = 0xFF;
// The type number is split over two words: CLASS_HI gives the upper bits and TOUCHED the lowest
// one, so CLASS_HI 2 with TOUCHED 1 reads as 2 * 2 + 1 = 5. IPv6 is marked by the AGEABLE bit
// instead, which must be tested before the split number is put together.
uint32_t classifierType(const RawEntry& e)
{
    if (entryType(e) != OKU_TARN_ENTRYTYPE_VLAN)
        return kNoClassifier;
    if (OKU_fieldGet(e.w1, OKU_TARN_W1_AGEABLE) != 0)
        return OKU_TARN_POLICER_ENTRYTYPE_IPV6;
    return OKU_fieldGet(e.w2, OKU_TARN_W2_CLASS_HI) * 2 + OKU_fieldGet(e.w1, OKU_TARN_W1_TOUCHED);
}

// Decodes the entry's words back to six bytes rather than comparing words, because the bit layout
// depends on the table type. `tarnType` must therefore be the type of the engine the entry was
// read from.
bool sameMac(const RawEntry& e, const uint8_t mac[6], uint32_t tarnType)
{
    uint8_t stored[6];
    OKU_ANVL_mapTableWord2MacAddr(e.w0, e.w1, stored, tarnType);
    return memcmp(stored, mac, 6) == 0;
}

// Id 0 and ids above the maximum name no VLAN. AnvlTarn_findAddr then matches any VLAN, while
// AnvlTarn_addUcastAddr writes the VLAN-independent form.
bool namesVlan(uint32_t vlanId)
{
    return vlanId >= 1 && vlanId <= ANVL_TARN_VLAN_ID_MAX;
}

// The walk every search shares: the lowest index whose entry satisfies `match`.
template <class Match>
int32_t scan(OKU_TarnRegs* regs, Match match, uint32_t* entry)
{
    // The table size comes from the hardware, so the same walk serves engines with different entry
    // counts.
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    for (uint32_t i = 0; i < count; ++i) {
        // `match` also receives the index because the IPv6 searches must look at neighbouring
        // entries. `*entry` is written on a hit and left alone otherwise, which lets reuseOrTake
        // fill the same variable later.
        if (match(i, readEntry(regs, i))) {
            *entry = i;
            return ANVL_SOK;
        }
    }
    return ANVL_ENOTFOUND;
}

// The entry an add may reuse: the address in exactly that VLAN form (0: VLAN-independent).
int32_t findExactAddr(OKU_TarnRegs* regs, const uint8_t mac[6], bool vlanForm, uint32_t vid, uint32_t* entry)
{
    // Unlike AnvlTarn_findAddr, this does not treat a missing VLAN id as a wildcard. Adding an
    // address without a VLAN must not overwrite the entry that holds the same address for one
    // VLAN, nor the reverse.
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t type = vlanForm ? OKU_TARN_ENTRYTYPE_VLANADDRESS : OKU_TARN_ENTRYTYPE_ADDRESS;
    return scan(regs,
                [&](uint32_t, const RawEntry& e) {
                    // The type test separates the two forms before the VLAN id is looked at, so
                    // the id is extracted from w1 just for entries of the VLAN form.
                    return isSearchedAddress(e) && entryType(e) == type && sameMac(e, mac, tarnType) &&
                           (!vlanForm || OKU_ANVL_extractVid(e.w1, tarnType) == vid);
                },
                entry);
}

// An existing entry, or else a free one; -16 when the table is full.
int32_t reuseOrTake(OKU_TarnRegs* regs, int32_t found, uint32_t* index, uint8_t* entryAllocated)
{
    // `found` is the status of the caller's search, which has already put the matching index in
    // `*index`. Any other status leads to the search for a free entry, which overwrites it.
    if (found == ANVL_SOK) {
        if (entryAllocated != nullptr)
            *entryAllocated = 0;
        return ANVL_SOK;
    }
    if (AnvlTarn_getFreeEntry(regs, index) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    // Set once an entry has really been found, so a full table leaves the caller's flag as it was.
    // The entry is not marked as taken here: it stays free in the table until the caller writes
    // it.
    if (entryAllocated != nullptr)
        *entryAllocated = 1;
    return ANVL_SOK;
}

void storeIndex(uint32_t* out, uint32_t index)
{
    if (out != nullptr)
        *out = index;
}

// Builds a mask that drops the lowest `numIgnBits` bits: 8 gives ~0xFF = 0xFFFFFF00 and 0 keeps
// all 32. Counts of 32 or more are answered apart because shifting a 32-bit value by its full
// width is undefined in C++.
uint32_t ipv4KeepMask(uint32_t numIgnBits)
{
    return numIgnBits >= 32 ? 0 : ~((1u << numIgnBits) - 1u);
}

bool validIpv4Ignore(uint32_t numIgnBits)
{
    return numIgnBits <= OKU_ANVL_getIpv4IgnBitsMax(OKU_ANVL_TARNTABLE_TYPE_9PORT);
}

bool validIpv6Ignore(uint32_t numIgnBits)
{
    return numIgnBits <= OKU_ANVL_getIpv6IgnBitsMax(OKU_ANVL_TARNTABLE_TYPE_9PORT);
}

// The IPv6 classifier at `index` (its low entry), as four words of its stored address.
void storedIpv6(OKU_TarnRegs* regs, uint32_t index, uint32_t words[4], uint32_t* numLSBIgnore)
{
    // The driver call joins both halves of the pair, so `index` must be one that isIpv6LowerHalf
    // has accepted. The octets are then turned into the word form that the search keys use.
    OKU_ANVL_TARN_IPv6_ENTRY e = {};
    OKU_ANVL_getTarnIPv6Entry(regs, index, &e, AnvlTarn_getTarnTableType(regs));
    AnvlTarn_mapIPv6AddrOctet2RegWord(e.address, words);
    *numLSBIgnore = e.numLSBIgnore;
}

bool isIpv6Half(const RawEntry& e)
{
    return classifierType(e) == OKU_TARN_POLICER_ENTRYTYPE_IPV6;
}

// Whether the IPv6 entry `e` at `index` is the lower half of a classifier: its upper half lies
// inside the table and it is not itself the upper half of a lower pair. Pairs may stack one
// offset apart (i, i + offset, i + 2 offset, ...), so the halves below it alternate from the
// lowest one, which is a lower half.
bool isIpv6LowerHalf(OKU_TarnRegs* regs, uint32_t index, const RawEntry& e)
{
    // Tested first because it needs no further table reads, so other entries leave a search
    // quickly.
    if (!isIpv6Half(e))
        return false;
    const uint32_t offset = OKU_ANVL_getTarnIPv6HighEntryOffset(regs);
    // Checked before the pair is read as a whole, since an upper index past the table end cannot
    // belong to it.
    if (OKU_ANVL_getTarnIPv6HighEntryIndex(regs, index) >= AnvlTarn_getMaxTarnEntries(regs))
        return false;
    uint32_t halvesBelow = 0;
    // Walks down one offset at a time while IPv6 halves continue. With an offset of 64 and halves
    // at 2, 66 and 130, index 130 has two below it and is a lower half, while 66 has one and is an
    // upper half. The test `i >= offset` keeps the unsigned subtraction from wrapping below zero.
    for (uint32_t i = index; i >= offset && isIpv6Half(readEntry(regs, i - offset)); i -= offset) ++halvesBelow;
    return halvesBelow % 2 == 0;
}

int32_t validateAddMcastAddr(const uint8_t mac[6], uint32_t numIgnBits)
{
    // Multicast entries need the group bit in the first address byte and an ignore count within
    // the supported range. AnvlTarn_addMcastAddr calls this before it encodes anything.
    if (numIgnBits <= ANVL_TARN_MCAST_IGN_BITS_MAX && AnvlTarn_isMcastAddr(mac))
        return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVLTARN:Bad MCast Addr:%x:%x:%x:%x:%x:%x/%d", "AnvlTarn_validateAddMcastAddr",
               mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], static_cast<int>(numIgnBits));
    return ANVL_EINVALIDPARAMS;
}

// The lowest allocatable mask-mux register that no VLAN entry names and that is not
// `reserved` (0: none reserved).
int32_t freeMaskMux(OKU_TarnRegs* regs, uint32_t reserved, uint32_t* maskMuxIndex)
{
    // Usage is worked out afresh from the table on each call instead of being counted, so a
    // register becomes available again once the last VLAN entry naming it has been cleared or
    // rewritten.
    bool inUse[OKU_TARN_NUM_MASK_MUX] = {};
    // `reserved` must be below OKU_TARN_NUM_MASK_MUX because it indexes the array directly. With 0
    // the assignment stores false, which changes nothing.
    inUse[reserved] = reserved != 0;
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = classifierType(readEntry(regs, i));
        if (c != OKU_TARN_POLICER_ENTRYTYPE_VLAN && c != OKU_TARN_POLICER_ENTRYTYPE_OVLAN)
            continue;
        OKU_ANVL_TARN_VLAN_ENTRY v = {};
        OKU_ANVL_getTarnVlanEntry(regs, i, &v, tarnType);
        // The index comes from a hardware field, so it is checked against the array size before it
        // is used to mark a register.
        if (v.unRegMcastFloodIndex < OKU_TARN_NUM_MASK_MUX) inUse[v.unRegMcastFloodIndex] = true;
        if (v.regMcastFloodIndex < OKU_TARN_NUM_MASK_MUX) inUse[v.regMcastFloodIndex] = true;
    }
    // The search starts at 1, so register 0 is not given out, whatever the VLAN entries name.
    for (uint32_t r = 1; r < OKU_TARN_NUM_MASK_MUX; ++r) {
        if (!inUse[r]) {
            *maskMuxIndex = r;
            return ANVL_SOK;
        }
    }
    return ANVL_ETABLEFULL;
}

int32_t placeVlanMask(OKU_TarnRegs* regs, uint32_t mask, uint32_t reserved, uint32_t* maskMuxIndex)
{
    // Bits that the register field cannot hold are refused, since a mask cut short would flood to
    // other ports than the caller asked for.
    if ((mask & ~OKU_TARN_MASK_MUX.mask) != 0)
        return ANVL_EINVALIDPARAMS;
    // An equal mask is looked for first so that VLANs with the same flood ports share one
    // register. The registers are few, and a VLAN whose mask is already present can still be added
    // when none is free.
    for (uint32_t r = 0; r < OKU_TARN_NUM_MASK_MUX; ++r) {
        uint32_t value = 0;
        OKU_ANVL_getTarnVlanMaskMuxEntryReg(regs, r, &value);
        if (value == mask) {
            *maskMuxIndex = r;
            return ANVL_SOK;
        }
    }
    uint32_t r = 0;
    // Register contents are not changed while a VLAN entry names them, because other VLANs may
    // depend on the same value. A new mask therefore needs a register that no entry uses.
    if (freeMaskMux(regs, reserved, &r) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    OKU_ANVL_setTarnVlanMaskMuxEntryReg(regs, r - 1, mask);
    *maskMuxIndex = r;
    return ANVL_SOK;
}

// The fields the unicast and multicast records share with their VLAN forms.
template <class Record>
void fillUnicast(Record& e, const uint8_t mac[6], uint32_t port, uint32_t blocked, uint32_t secure, uint32_t ageable,
                 uint32_t trunk)
{
    // Works for both record types because they use the same field names. Fields it does not set,
    // such as the VLAN id, keep what the caller gave them, so callers start from a zeroed record.
    memcpy(e.macAddress, mac, 6);
    e.ageable = ageable;
    e.secureEnable = secure;
    e.blockEnable = blocked;
    e.portNumber = port;
    e.trunkFlag = trunk;
}

template <class Record>
void fillMcast(Record& e, const uint8_t mac[6], uint32_t portMask, uint32_t super, uint32_t fwdState, uint32_t ignFlag)
{
    // `mac` must already be in its stored form when `ignFlag` is 1, with the ignore count encoded
    // in the low address bits by AnvlTarn_mapMcastMaskBits2RegCfg.
    memcpy(e.macAddress, mac, 6);
    e.mcastFwdState = fwdState;
    e.superEnable = super;
    e.portMask = portMask;
    e.ignMBits = ignFlag;
}

// The host port's bit set or cleared in a multicast record (bits above the ports cleared).
template <class Record>
void setHostPort(Record& e, bool add)
{
    e.portMask = add ? (e.portMask | 1u) : (e.portMask & 0x1FEu);
}

// Lets a caller pass null for each result it does not want. Both arguments deduce T, so the value
// must have exactly the type the pointer refers to.
template <class T>
void setIf(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}

}  // namespace

// Identifies the engine by comparing the address of its register window with the bases in the SoC
// table. The rest of the code needs this because it is handed a register pointer and must find out
// which engine type it belongs to.
const AnvlSoc_AnvlIpInfo* AnvlTarn_getAnvlIpInfoFromBaseAddr(const OKU_TarnRegs* regs)
{
    const AnvlSoc_AnvlIpInfoTbl* ipInfoTbl = AnvlSoc_getIPInfoTbl();
    const uint32_t base = OKU_tarnAddr(regs, 0);
    uint32_t i = 0;
    while (i < ipInfoTbl->numAnvlIPs && ipInfoTbl->info[i].tarnInfo.regBaseAddr != base) ++i;
    // An unknown base is a programming error. If the assertion returns, the function still avoids
    // indexing past the table and gives nullptr.
    Anvl_assert(i < ipInfoTbl->numAnvlIPs);
    return i < ipInfoTbl->numAnvlIPs ? &ipInfoTbl->info[i] : nullptr;
}

// The type found here selects the table layout, the port count and the row of policer notes.
Anvl_Type AnvlTarn_getAnvlType(const OKU_TarnRegs* regs)
{
    const AnvlSoc_AnvlIpInfo* ipInfo = AnvlTarn_getAnvlIpInfoFromBaseAddr(regs);
    Anvl_assert(ipInfo->tarnInfo.regBaseAddr == OKU_tarnAddr(regs, 0));
    return static_cast<Anvl_Type>(ipInfo->anvlType);
}

uint32_t AnvlTarn_getTarnTableType(const OKU_TarnRegs* regs)
{
    // Indexed by the numeric value of Anvl_Type, so the order must follow that enumeration. A new
    // engine type needs an element here and in AnvlTarn_getNumPorts.
    static const uint32_t tarnTableType[] = {OKU_ANVL_TARNTABLE_TYPE_4PORT, OKU_ANVL_TARNTABLE_TYPE_9PORT};
    const uint32_t anvlType = AnvlTarn_getAnvlType(regs);
    Anvl_assert(anvlType < ANVL_UTILS_ARRAYSIZE(tarnTableType));
    return tarnTableType[anvlType];
}

uint32_t AnvlTarn_getNumPorts(Anvl_Type anvlType)
{
    // Also indexed by Anvl_Type. The counts include the host port, which is port 0, so valid port
    // numbers run from 0 to one less than the count.
    static const uint32_t numPorts[] = {2, 9};
    Anvl_assert(static_cast<uint32_t>(anvlType) < ANVL_UTILS_ARRAYSIZE(numPorts));
    return numPorts[anvlType];
}

// Read from the status register at each call and not cached. Loops in this code fetch it once
// before they start.
uint32_t AnvlTarn_getMaxTarnEntries(const OKU_TarnRegs* regs)
{
    uint32_t count = 0;
    OKU_ANVL_getTarnStatusNumTarnEntries(regs, &count);
    return count;
}

int32_t AnvlTarn_getFreeEntry(OKU_TarnRegs* regs, uint32_t* entry)
{
    // The shared walk reports a miss as not found. For free entries a miss means that the table is
    // full, so the status is translated.
    const int32_t status =
        scan(regs, [](uint32_t, const RawEntry& e) { return entryType(e) == OKU_TARN_ENTRYTYPE_FREE; }, entry);
    return status == ANVL_SOK ? ANVL_SOK : ANVL_ETABLEFULL;
}

void AnvlTarn_clearTableEntry(OKU_TarnRegs* regs, uint32_t entry)
{
    // The window's index would wrap onto another entry.
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    if (entry >= count) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: entry %u is outside the table (%u entries)\n", "AnvlTarn_clearTableEntry",
                   entry, count);
        return;
    }
    OKU_ANVL_clearTarnEntry(regs, entry);
    // Without this reset, the next entry placed at this index would inherit the note of the one
    // just removed.
    AnvlTarn_setPolicerAddrChange(regs, entry, ANVL_TARN_POLICER_ADDR_UNCHANGED);
}

AnvlTarn_PolicerAddrChange AnvlTarn_getPolicerAddrChange(const OKU_TarnRegs* regs, uint32_t entry)
{
    // The array has ANVL_TARN_MAX_ENTRIES cells per row, and an index beyond them reads as
    // unchanged. AnvlTarn_setPolicerAddrChange ignores the same indexes.
    return entry < ANVL_TARN_MAX_ENTRIES ? gPolicerAddrChange[AnvlTarn_getAnvlType(regs)][entry]
                                         : ANVL_TARN_POLICER_ADDR_UNCHANGED;
}

void AnvlTarn_setPolicerAddrChange(const OKU_TarnRegs* regs, uint32_t entry, AnvlTarn_PolicerAddrChange change)
{
    if (entry < ANVL_TARN_MAX_ENTRIES)
        gPolicerAddrChange[AnvlTarn_getAnvlType(regs)][entry] = change;
}

void AnvlTarn_forgetPolicerAddrChanges(const OKU_TarnRegs* regs)
{
    // Zeroes one row, that of this engine's type, and leaves the other engine types' notes alone.
    memset(gPolicerAddrChange[AnvlTarn_getAnvlType(regs)], 0, sizeof gPolicerAddrChange[0]);
}

int32_t AnvlTarn_delAllEntries(OKU_TarnRegs* regs)
{
    // Done for the whole row up front because the loop below skips entries that are already free,
    // and so would not reset their notes.
    AnvlTarn_forgetPolicerAddrChanges(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    for (uint32_t i = 0; i < count; ++i) {
        // Free entries are skipped to save a table write for each. The two halves of an IPv6 pair
        // need no special handling here, as each is a non-free entry and is cleared on its own.
        if (entryType(readEntry(regs, i)) != OKU_TARN_ENTRYTYPE_FREE)
            AnvlTarn_clearTableEntry(regs, i);
    }
    return ANVL_SOK;
}

// Without a VLAN id from 1 to the maximum, the lowest entry with this address wins, whatever its
// form. With such an id the entry's id must match, so a VLAN-independent entry is not taken as a
// fallback.
int32_t AnvlTarn_findAddr(OKU_TarnRegs* regs, const uint8_t macAddr[6], uint32_t vlanId, uint32_t* entry)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    return scan(regs,
                [&](uint32_t, const RawEntry& e) {
                    return isSearchedAddress(e) && sameMac(e, macAddr, tarnType) &&
                           (!namesVlan(vlanId) || OKU_ANVL_extractVid(e.w1, tarnType) == vlanId);
                },
                entry);
}

int32_t AnvlTarn_addUcastAddr(OKU_TarnRegs* regs, uint32_t portNum, const uint8_t macAddr[6], uint32_t vlanId,
                              uint32_t blocked, uint32_t secure, uint32_t ageable, uint32_t trunk, uint32_t* entry)
{
    // An engine that is not VLAN aware gets the VLAN-independent form, whatever id the caller
    // passed. AnvlTarn_addVlan refuses in the same situation.
    if (OKU_ANVL_isTarnVlanAwareEnabled(regs) == 0)
        vlanId = 0;
    const bool vlanForm = namesVlan(vlanId);
    uint32_t index = 0;
    // The search result and the free-entry search share `index`. Passing its address keeps this
    // correct, since the search has finished before reuseOrTake runs and reads it. An existing
    // entry is rewritten in place, so adding an address twice updates its port and flags and does
    // not create a duplicate.
    if (reuseOrTake(regs, findExactAddr(regs, macAddr, vlanForm, vlanId, &index), &index, nullptr) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    if (vlanForm) {
        // Starts zeroed so that fields not filled below, such as the touched flag, reach the table
        // as 0.
        OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY e = {};
        e.vlanId = vlanId;
        fillUnicast(e, macAddr, portNum, blocked, secure, ageable, trunk);
        OKU_ANVL_setTarnVlanUnicastAddrEntry(regs, index, &e, tarnType);
    } else {
        OKU_ANVL_TARN_UNICASTADDR_ENTRY e = {};
        fillUnicast(e, macAddr, portNum, blocked, secure, ageable, trunk);
        OKU_ANVL_setTarnUnicastAddrEntry(regs, index, &e, tarnType);
    }
    storeIndex(entry, index);
    return ANVL_SOK;
}

int32_t AnvlTarn_addMacAddrEntry(OKU_TarnRegs* regs, const uint8_t macAddr[6], uint32_t vlanId, uint32_t portNum,
                                 ANVL_TARN_ADDR_TYPE addrType, uint32_t* entry)
{
    // The port comes from the caller's record: a wider one would be cut to another port.
    if (portNum >= AnvlTarn_getNumPorts(AnvlTarn_getAnvlType(regs)))
        return ANVL_EINVALIDPARAMS;
    // The group bit of the address decides the kind of entry. A unicast address is stored with the
    // blocked, secure, ageable and trunk flags all clear.
    if (!AnvlTarn_isMcastAddr(macAddr))
        return AnvlTarn_addUcastAddr(regs, portNum, macAddr, vlanId, 0, 0, 0, 0, entry);
    // A group address cannot be the source of a frame, so a source match on one is refused before
    // anything is written.
    if (addrType == ANVL_TARN_ADDR_TYPE_SRC)
        return ANVL_EINVALIDPARAMS;
    // Multicast entries hold a port mask instead of a port number: port 3 becomes 1 << 3 = 0x08.
    // The range check above also keeps this shift small.
    return AnvlTarn_addMcastAddr(regs, macAddr, vlanId, 1u << portNum, 0, 0, 0, entry);
}

// Rewrites each group entry in place with the host port added or removed, leaving its other ports
// as they were. Broadcast is a group address too, so removing the host port also takes it off the
// broadcast entry. AnvlTarn_setRxFilterBcast puts it back afterwards.
void AnvlTarn_updateMcastHostPortMask(OKU_TarnRegs* regs, bool addHostPort)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    for (uint32_t i = 0; i < count; ++i) {
        const RawEntry raw = readEntry(regs, i);
        // In a unicast entry the same words hold a port number and flags, so reading it as a
        // multicast record and writing it back would corrupt it.
        if (!isAddressEntry(raw) || OKU_fieldGet(raw.w1, OKU_TARN_W1_GROUP) == 0)
            continue;
        // The two forms have separate records and write calls. Using the wrong one would lose the
        // VLAN id or invent one.
        if (entryType(raw) == OKU_TARN_ENTRYTYPE_ADDRESS) {
            OKU_ANVL_TARN_MCASTADDR_ENTRY e = {};
            OKU_ANVL_getTarnMcastAddrEntry(regs, i, &e, tarnType);
            setHostPort(e, addHostPort);
            OKU_ANVL_setTarnMcastAddrEntry(regs, i, &e, tarnType);
        } else {
            OKU_ANVL_TARN_VLANMCASTADDR_ENTRY e = {};
            OKU_ANVL_getTarnVlanMcastAddrEntry(regs, i, &e, tarnType);
            setHostPort(e, addHostPort);
            OKU_ANVL_setTarnVlanMcastAddrEntry(regs, i, &e, tarnType);
        }
    }
}

int32_t AnvlTarn_addMcastAddr(OKU_TarnRegs* regs, const uint8_t macAddr[6], uint32_t vlanId, uint32_t portMask,
                              uint32_t super, uint32_t fwdState, uint32_t numIgnBits, uint32_t* entry)
{
    const int32_t valid = validateAddMcastAddr(macAddr, numIgnBits);
    if (valid != ANVL_SOK)
        return valid;
    if (OKU_ANVL_isTarnVlanAwareEnabled(regs) == 0)
        vlanId = 0;
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    uint8_t stored[6];
    uint32_t ignFlag = 0;
    // From here on the encoded address is used for both the search and the write. Two requests
    // that differ just in ignored bits give the same `stored` bytes and so reuse one entry, while
    // the same address with another ignore count gets its own.
    AnvlTarn_mapMcastMaskBits2RegCfg(macAddr, numIgnBits, stored, &ignFlag, tarnType);
    const bool vlanForm = vlanId != 0;
    const uint32_t vid = OKU_fieldGet(vlanId, kVidBits);
    uint32_t index = 0;
    if (reuseOrTake(regs, findExactAddr(regs, stored, vlanForm, vid, &index), &index, nullptr) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    if (vlanForm) {
        OKU_ANVL_TARN_VLANMCASTADDR_ENTRY e = {};
        e.vlanId = vid;
        fillMcast(e, stored, portMask, super, fwdState, ignFlag);
        OKU_ANVL_setTarnVlanMcastAddrEntry(regs, index, &e, tarnType);
    } else {
        OKU_ANVL_TARN_MCASTADDR_ENTRY e = {};
        fillMcast(e, stored, portMask, super, fwdState, ignFlag);
        OKU_ANVL_setTarnMcastAddrEntry(regs, index, &e, tarnType);
    }
    storeIndex(entry, index);
    return ANVL_SOK;
}

int32_t AnvlTarn_findEtherType(OKU_TarnRegs* regs, uint32_t etherType, uint32_t* entry)
{
    return scan(regs,
                [&](uint32_t, const RawEntry& e) {
                    // The classifier type is tested first because w0 means something else in other
                    // kinds of entry.
                    return classifierType(e) == OKU_TARN_POLICER_ENTRYTYPE_ETHERTYPE &&
                           OKU_fieldGet(e.w0, OKU_TARN_W0_ETHERTYPE) == etherType;
                },
                entry);
}

int32_t AnvlTarn_addEtherType(OKU_TarnRegs* regs, uint32_t etherType, uint32_t* entry, uint8_t* entryAllocated)
{
    uint32_t index = 0;
    // EtherTypes are unique in the table: a second add returns the existing index and reports
    // `*entryAllocated` as 0. A caller can use that flag to tell whether it created the entry.
    if (reuseOrTake(regs, AnvlTarn_findEtherType(regs, etherType, &index), &index, entryAllocated) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    OKU_ANVL_TARN_ETHERTYPE_ENTRY e = {etherType};
    OKU_ANVL_setTarnEthertypeEntry(regs, index, &e, AnvlTarn_getTarnTableType(regs));
    storeIndex(entry, index);
    return ANVL_SOK;
}

int32_t AnvlTarn_findIPv4Addr(OKU_TarnRegs* regs, const uint8_t ipv4Addr[4], uint32_t numIgnBits, uint32_t* entry)
{
    // Checked before any table access, so a bad count is reported as a parameter error and not as
    // a missing address.
    if (!validIpv4Ignore(numIgnBits))
        return ANVL_EINVALIDPARAMS;
    const uint32_t keep = ipv4KeepMask(numIgnBits);
    const uint32_t key = AnvlTarn_mapIPv4AddrOctet2RegWord(ipv4Addr) & keep;
    return scan(regs,
                [&](uint32_t, const RawEntry& e) {
                    return classifierType(e) == OKU_TARN_POLICER_ENTRYTYPE_IPV4 && (e.w0 & keep) == key;
                },
                entry);
}

int32_t AnvlTarn_addIPv4Addr(OKU_TarnRegs* regs, const uint8_t ipv4Addr[4], uint32_t numIgnBits, uint32_t* entry,
                             uint8_t* entryAllocated)
{
    if (!validIpv4Ignore(numIgnBits))
        return ANVL_EINVALIDPARAMS;
    const uint32_t key = AnvlTarn_mapIPv4AddrOctet2RegWord(ipv4Addr) & ipv4KeepMask(numIgnBits);
    uint32_t index = 0;
    const int32_t found = scan(regs,
                               [&](uint32_t, const RawEntry& e) {
                                   // Stricter than AnvlTarn_findIPv4Addr: the ignore count must be
                                   // equal too. The same prefix with 8 and with 16 ignored bits
                                   // are two different classifiers and must not replace each
                                   // other.
                                   return classifierType(e) == OKU_TARN_POLICER_ENTRYTYPE_IPV4 && e.w0 == key &&
                                          OKU_fieldGet(e.w2, OKU_TARN_W2_IPV4_IGNORE) == numIgnBits;
                               },
                               &index);
    if (reuseOrTake(regs, found, &index, entryAllocated) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    OKU_ANVL_TARN_IPv4_ENTRY e = {};
    memcpy(e.address, ipv4Addr, 4);
    e.numLSBIgnore = numIgnBits;
    OKU_ANVL_setTarnIPv4Entry(regs, index, &e, AnvlTarn_getTarnTableType(regs));
    storeIndex(entry, index);
    return ANVL_SOK;
}

int32_t AnvlTarn_findIPv6Addr(OKU_TarnRegs* regs, const uint8_t ipv6Addr[16], uint32_t numLSBIgnore, uint32_t* entry)
{
    if (!validIpv6Ignore(numLSBIgnore))
        return ANVL_EINVALIDPARAMS;
    uint32_t key[4];
    AnvlTarn_mapIPv6AddrOctet2RegWord(ipv6Addr, key);
    // The key is masked once here, while each stored address is masked with the same count during
    // the walk, so that the ignored bits cannot make equal prefixes differ.
    AnvlTarn_maskIPv6AddrRegWord(key, numLSBIgnore);
    return scan(regs,
                [&](uint32_t i, const RawEntry& e) {
                    // Without this test an upper half could be taken for the start of a
                    // classifier, and the pair read from it would mix two unrelated entries.
                    if (!isIpv6LowerHalf(regs, i, e))
                        return false;
                    uint32_t words[4], storedIgnore = 0;
                    storedIpv6(regs, i, words, &storedIgnore);
                    AnvlTarn_maskIPv6AddrRegWord(words, numLSBIgnore);
                    return memcmp(words, key, sizeof key) == 0;
                },
                entry);
}

int32_t AnvlTarn_addIPv6Addr(OKU_TarnRegs* regs, const uint8_t ipv6Addr[16], uint32_t numLSBIgnore, uint32_t* entry,
                             uint8_t* entryAllocated)
{
    if (!validIpv6Ignore(numLSBIgnore))
        return ANVL_EINVALIDPARAMS;
    uint32_t key[4];
    AnvlTarn_mapIPv6AddrOctet2RegWord(ipv6Addr, key);
    AnvlTarn_maskIPv6AddrRegWord(key, numLSBIgnore);
    uint32_t index = 0;
    const int32_t found = scan(regs,
                               [&](uint32_t i, const RawEntry& e) {
                                   if (!isIpv6LowerHalf(regs, i, e))
                                       return false;
                                   uint32_t words[4], storedIgnore = 0;
                                   storedIpv6(regs, i, words, &storedIgnore);
                                   // The ignore count must match as well as the address, so the
                                   // same prefix with another count is added as a separate
                                   // classifier.
                                   return storedIgnore == numLSBIgnore && memcmp(words, key, sizeof key) == 0;
                               },
                               &index);
    if (found == ANVL_SOK) {
        if (entryAllocated != nullptr)
            *entryAllocated = 0;
    } else {
        // An IPv6 classifier fills two entries a fixed offset apart, so the single free entry that
        // reuseOrTake finds is not enough. Both halves must be free at the same time.
        const uint32_t offset = OKU_ANVL_getTarnIPv6HighEntryOffset(regs);
        const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
        // Lower halves stop where their upper half would leave the table: 512 entries with an
        // offset of 64 allow indexes 0 to 447. A table no larger than the offset allows none, and
        // the comparison keeps the unsigned subtraction from wrapping.
        const uint32_t usable = count > offset ? count - offset : 0;
        bool free = false;
        for (index = 0; index < usable && !free; ++index) {
            free = entryType(readEntry(regs, OKU_ANVL_getTarnIPv6LowEntryIndex(regs, index))) == OKU_TARN_ENTRYTYPE_FREE &&
                   entryType(readEntry(regs, OKU_ANVL_getTarnIPv6HighEntryIndex(regs, index))) == OKU_TARN_ENTRYTYPE_FREE;
        }
        if (!free)
            return ANVL_ETABLEFULL;
        // The loop increments `index` once more after the pair is found, before its condition sees
        // `free`. A pair found at 5 leaves the loop with 6, and this step brings it back to 5.
        --index;
        if (entryAllocated != nullptr)
            *entryAllocated = 1;
    }
    OKU_ANVL_TARN_IPv6_ENTRY e = {};
    memcpy(e.address, ipv6Addr, 16);
    e.numLSBIgnore = numLSBIgnore;
    OKU_ANVL_setTarnIPv6Entry(regs, index, &e, AnvlTarn_getTarnTableType(regs));
    storeIndex(entry, index);
    return ANVL_SOK;
}

bool AnvlTarn_delIPv6HighEntry(OKU_TarnRegs* regs, uint32_t entry)
{
    // The range test comes first so that an index outside the table is not read. False means that
    // nothing was changed, so the caller can treat the entry as an ordinary single one.
    if (entry >= AnvlTarn_getMaxTarnEntries(regs) || !isIpv6LowerHalf(regs, entry, readEntry(regs, entry)))
        return false;
    // Both halves go together, since a lone half would still count as an IPv6 entry and upset the
    // pairing of the halves stacked above it. The pairing was checked above, before either half
    // was cleared.
    AnvlTarn_clearTableEntry(regs, OKU_ANVL_getTarnIPv6HighEntryIndex(regs, entry));
    AnvlTarn_clearTableEntry(regs, OKU_ANVL_getTarnIPv6LowEntryIndex(regs, entry));
    return true;
}

int32_t AnvlTarn_findOuiAddr(OKU_TarnRegs* regs, const uint8_t oui[3], uint32_t* entry)
{
    return scan(regs,
                [&](uint32_t, const RawEntry& e) {
                    // The three bytes are spread over two words: the first two lie in w1 and the
                    // third in w0.
                    return isOuiEntry(e) && OKU_fieldGet(e.w1, OKU_TARN_W1_MAC_BYTE0) == oui[0] &&
                           OKU_fieldGet(e.w1, OKU_TARN_W1_MAC_BYTE1) == oui[1] &&
                           OKU_fieldGet(e.w0, OKU_TARN_W0_OUI_BYTE2) == oui[2];
                },
                entry);
}

int32_t AnvlTarn_addOuiAddr(OKU_TarnRegs* regs, const uint8_t oui[3], uint32_t* entry, uint8_t* entryAllocated)
{
    // With the group bit its entry would be a group address's (no source address has one).
    if ((oui[0] & 1u) != 0)
        return ANVL_EINVALIDPARAMS;
    uint32_t index = 0;
    // Each OUI has one entry, so a repeated add rewrites it and reports `*entryAllocated` as 0.
    if (reuseOrTake(regs, AnvlTarn_findOuiAddr(regs, oui, &index), &index, entryAllocated) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    OKU_ANVL_TARN_OUIADDR_ENTRY e = {};
    memcpy(e.ouiAddress, oui, 3);
    OKU_ANVL_setTarnOUIAddrEntry(regs, index, &e, AnvlTarn_getTarnTableType(regs));
    storeIndex(entry, index);
    return ANVL_SOK;
}

bool AnvlTarn_isMcastAddr(const uint8_t macAddr[6])
{
    // The lowest bit of the first byte marks a group address in Ethernet. Broadcast, with all
    // bytes 0xFF, counts as one too.
    return (macAddr[0] & 1u) != 0;
}

void AnvlTarn_mapMcastMaskBits2RegCfg(const uint8_t macAddr[6], uint32_t numIgnBits, uint8_t maskedAddr[6],
                                      uint32_t* ignFlag, uint32_t tarnType)
{
    // With nothing ignored the address is stored unchanged. This case must leave early because the
    // encoding below shifts by `numIgnBits - 1`.
    if (numIgnBits == 0) {
        memcpy(maskedAddr, macAddr, 6);
        *ignFlag = 0;
        return;
    }
    uint32_t w0 = 0, w1 = 0;
    OKU_ANVL_mapMacAddr2TableWord(&w0, &w1, macAddr, tarnType);
    // Encodes the count n in the address itself: the low n bits become a 0 followed by n - 1 ones.
    // For n = 3 they become 011, and for n = 1 just 0. AnvlTarn_lookupMcastAddr recovers n by
    // counting the trailing ones and adding 1. For n = 32 the pattern is 0x7FFFFFFF, written out
    // because a shift by 32 is undefined.
    if (numIgnBits >= 32)
        w0 = 0x7FFFFFFFu;
    else
        w0 = (w0 & ~((1u << numIgnBits) - 1u)) | ((1u << (numIgnBits - 1)) - 1u);
    OKU_ANVL_mapTableWord2MacAddr(w0, w1, maskedAddr, tarnType);
    *ignFlag = 1;
}

uint32_t AnvlTarn_mapIPv4AddrOctet2RegWord(const uint8_t ipv4Addr[4])
{
    uint32_t word = 0;
    // Each octet goes to the position that OKU_TARN_W0_BYTE gives it, so the result can be
    // compared directly with w0 of an IPv4 entry.
    for (uint32_t i = 0; i < 4; ++i) word |= OKU_fieldMake(ipv4Addr[i], OKU_TARN_W0_BYTE[i]);
    return word;
}

void AnvlTarn_mapIPv6AddrOctet2RegWord(const uint8_t ipv6Addr[16], uint32_t words[4])
{
    // words[0] receives the first four octets and words[3] the last four, so the least significant
    // bits of the address are in words[3]. AnvlTarn_maskIPv6AddrRegWord relies on that order.
    for (uint32_t k = 0; k < 4; ++k) words[k] = AnvlTarn_mapIPv4AddrOctet2RegWord(&ipv6Addr[4 * k]);
}

void AnvlTarn_maskIPv6AddrRegWord(uint32_t words[4], uint32_t numIgnBits)
{
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t below = 32 * (3 - k);   // bits held by the words after this one
        // Spreads the ignored bits from the last word upwards. For 40 bits, words[3] has 0 below
        // it and loses everything, words[2] has 32 below it and loses 40 - 32 = 8, and words[1]
        // and words[0] lose nothing.
        const uint32_t lose = numIgnBits <= below ? 0 : numIgnBits - below;
        words[k] &= ipv4KeepMask(lose);
    }
}

int32_t AnvlTarn_findVlan(OKU_TarnRegs* regs, uint32_t vlanId, bool outerVlanFlag, uint32_t* vlanMemberList,
                          uint32_t* unregMcastFloodMask, uint32_t* regMcastFloodMask, uint32_t* forceUntaggedEgress,
                          uint32_t* noLearnMask, bool* vidIngressCheck, bool* limitIpNxtHdr,
                          bool* disallowFragmentation, uint32_t* entry)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    // Inner and outer VLANs are separate classifiers, so the same id can exist once as each. The
    // kind also decides which record reader is used below.
    const uint32_t kind = outerVlanFlag ? OKU_TARN_POLICER_ENTRYTYPE_OVLAN : OKU_TARN_POLICER_ENTRYTYPE_VLAN;
    uint32_t index = 0;
    const int32_t found = scan(regs,
                               [&](uint32_t, const RawEntry& e) {
                                   return classifierType(e) == kind && OKU_ANVL_extractVid(e.w1, tarnType) == vlanId;
                               },
                               &index);
    // The general miss status becomes the VLAN-specific one. None of the outputs has been written
    // at this point.
    if (found != ANVL_SOK)
        return ANVL_ENOVLAN;
    OKU_ANVL_TARN_VLAN_ENTRY v = {};
    if (outerVlanFlag)
        OKU_ANVL_getTarnOutVlanEntry(regs, index, &v, tarnType);
    else
        OKU_ANVL_getTarnVlanEntry(regs, index, &v, tarnType);
    uint32_t unreg = 0, reg = 0;
    // The masks are fetched through this helper because, depending on the engine, the record holds
    // either the masks or indexes of registers that hold them.
    AnvlTarn_getVlanFloodMasks(regs, &v, &unreg, &reg);
    // On engines without the VLAN IP filter feature, both filter results are reported as false
    // whatever the record contains.
    const bool ipFilters = (AnvlTarn_getAnvlIpInfoFromBaseAddr(regs)->featureBitmap & ANVL_FEATURE_VLAN_IP_FILTER) != 0;
    setIf(vlanMemberList, v.vlanMemList);
    setIf(unregMcastFloodMask, unreg);
    setIf(regMcastFloodMask, reg);
    setIf(forceUntaggedEgress, v.forceUntaggedEgress);
    setIf(noLearnMask, v.noLearnMask);
    setIf(vidIngressCheck, v.ingressCheckFlag != 0);
    setIf(limitIpNxtHdr, ipFilters && v.limitIPNxtHdr != 0);
    setIf(disallowFragmentation, ipFilters && v.disallowIPFragmentation != 0);
    setIf(entry, index);
    return ANVL_SOK;
}

void AnvlTarn_getVlanFloodMasks(OKU_TarnRegs* regs, const OKU_ANVL_TARN_VLAN_ENTRY* v, uint32_t* unreg,
                                uint32_t* reg)
{
    *unreg = v->unRegMcastFloodMask;
    *reg = v->regMcastFloodMask;
    // On engines with mask registers the record carries indexes, so the masks copied above are
    // replaced by the contents of the registers they name.
    if (AnvlTarn_isVlanMaskMuxRegSupported(regs)) {
        OKU_ANVL_getTarnVlanMaskMuxEntryReg(regs, v->unRegMcastFloodIndex, unreg);
        OKU_ANVL_getTarnVlanMaskMuxEntryReg(regs, v->regMcastFloodIndex, reg);
    }
}

int32_t AnvlTarn_addVlan(OKU_TarnRegs* regs, uint32_t vlanId, bool outerVlanFlag, uint32_t vlanMemberList,
                         uint32_t unregMcastFloodMask, uint32_t regMcastFloodMask, uint32_t forceUntaggedEgress,
                         uint32_t noLearnMask, bool vidIngressCheck, bool limitIPNxtHdr, bool disallowIPFragmentation,
                         uint32_t* entry)
{
    // Refused before the table is touched. A VLAN has no VLAN-independent form to fall back on, as
    // an address has.
    if (OKU_ANVL_isTarnVlanAwareEnabled(regs) == 0)
        return ANVL_EVLANAWARE;
    // Cut to the 12 bits an entry stores, so that the search compares the same id that will be
    // written.
    vlanId = OKU_fieldGet(vlanId, kVidBits);
    uint32_t index = 0;
    // The outputs are not needed, so null is passed for all but the index. An existing VLAN is
    // rewritten in place with the new settings. They are not merged with the old ones.
    const int32_t found = AnvlTarn_findVlan(regs, vlanId, outerVlanFlag, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, &index);
    if (found != ANVL_SOK && AnvlTarn_getFreeEntry(regs, &index) != ANVL_SOK)
        return ANVL_ETABLEFULL;
    OKU_ANVL_TARN_VLAN_ENTRY v = {};
    v.vlanId = vlanId;
    v.vlanMemList = vlanMemberList & ANVL_TARN_PORT_MASK;
    v.forceUntaggedEgress = forceUntaggedEgress & ANVL_TARN_PORT_MASK;
    v.ingressCheckFlag = vidIngressCheck ? 1 : 0;
    v.noLearnMask = noLearnMask & ANVL_TARN_PORT_MASK;
    v.limitIPNxtHdr = limitIPNxtHdr ? 1 : 0;
    v.disallowIPFragmentation = disallowIPFragmentation ? 1 : 0;
    // The flood masks are handed over separately because the engine decides whether they go into
    // the record or into mask registers. This call also writes the entry.
    const int32_t status = AnvlTarn_setVlanMcastPortMask(regs, &v, index, outerVlanFlag ? 1 : 0,
                                                         regMcastFloodMask & ANVL_TARN_PORT_MASK,
                                                         unregMcastFloodMask & ANVL_TARN_PORT_MASK);
    storeIndex(entry, index);
    return status;
}

int32_t AnvlTarn_addVlanEntry(OKU_TarnRegs* regs, uint32_t vlanId, bool outVlanFlag, uint32_t* entry)
{
    uint32_t member = 0, unreg = 0, reg = 0, untagged = 0;
    // Takes the settings the engine applies to unknown VLANs, so making a VLAN known this way
    // keeps its member ports, flood masks and untagged egress ports as they were.
    OKU_ANVL_getTarnUnkownVlanReg(regs, &member, &unreg, &reg, &untagged);
    return AnvlTarn_addVlan(regs, vlanId, outVlanFlag, member, unreg, reg, untagged, 0, false, false, false, entry);
}

int32_t AnvlTarn_setVlanMcastPortMask(OKU_TarnRegs* regs, OKU_ANVL_TARN_VLAN_ENTRY* vlanEntry, uint32_t entry,
                                      uint32_t outerVlanFlag, uint32_t regMcastFloodMask,
                                      uint32_t unregMcastFloodMask)
{
    if (AnvlTarn_isVlanMaskMuxRegSupported(regs)) {
        // Mask registers are settled before the entry is written, so the entry does not name a
        // register without its mask. If either mask cannot be placed, the function returns with
        // the table entry unchanged.
        int32_t status = placeVlanMask(regs, regMcastFloodMask, 0, &vlanEntry->regMcastFloodIndex);
        if (status != ANVL_SOK)
            return status;
        // The register just chosen is not named by any table entry yet, so the usage scan alone
        // would offer it again. Passing it as reserved stops the second mask from overwriting the
        // first. Equal masks still share one register, as placeVlanMask finds the match before it
        // allocates.
        status = placeVlanMask(regs, unregMcastFloodMask, vlanEntry->regMcastFloodIndex,
                               &vlanEntry->unRegMcastFloodIndex);
        if (status != ANVL_SOK)
            return status;
    } else {
        vlanEntry->regMcastFloodMask = regMcastFloodMask;
        vlanEntry->unRegMcastFloodMask = unregMcastFloodMask;
    }
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    if (outerVlanFlag == 1)
        OKU_ANVL_setTarnOutVlanEntry(regs, entry, vlanEntry, tarnType);
    else
        OKU_ANVL_setTarnVlanEntry(regs, entry, vlanEntry, tarnType);
    return ANVL_SOK;
}

// Places a mask without tying it to a VLAN. Until an entry names the register, a later allocation
// may hand it out again.
int32_t AnvlTarn_addVlanMask(OKU_TarnRegs* regs, uint32_t mask, uint32_t* maskMuxIndex)
{
    return placeVlanMask(regs, mask, 0, maskMuxIndex);
}

int32_t AnvlTarn_getVlanMaskMuxFreeEntry(OKU_TarnRegs* regs, uint32_t* maskMuxIndex)
{
    return freeMaskMux(regs, 0, maskMuxIndex);
}

bool AnvlTarn_isVlanMaskMuxRegSupported(const OKU_TarnRegs* regs)
{
    uint8_t msk08 = 0, msk12 = 0;
    OKU_ANVL_getTarnStatusVlanMask(regs, &msk08, &msk12);
    // An engine that reports either of the two mask widths keeps the flood masks inside its VLAN
    // entries. Neither being set means that entries refer to mask registers.
    return msk08 == 0 && msk12 == 0;
}

// The unicast record of an address entry, in either VLAN form; its VLAN id 0 for the
// VLAN-independent form.
namespace {

OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY readUnicast(OKU_TarnRegs* regs, uint32_t index, const RawEntry& raw,
                                                uint32_t tarnType)
{
    OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY v = {};
    if (entryType(raw) == OKU_TARN_ENTRYTYPE_VLANADDRESS) {
        // This form already has the target layout and is returned as read.
        OKU_ANVL_getTarnVlanUnicastAddrEntry(regs, index, &v, tarnType);
        return v;
    }
    Anvl_assert(entryType(raw) == OKU_TARN_ENTRYTYPE_ADDRESS);
    OKU_ANVL_TARN_UNICASTADDR_ENTRY u = {};
    OKU_ANVL_getTarnUnicastAddrEntry(regs, index, &u, tarnType);
    // The VLAN-independent record is copied field by field because its layout differs. `vlanId`
    // stays 0 from the zeroed result.
    memcpy(v.macAddress, u.macAddress, 6);
    v.ageable = u.ageable;
    v.touched = u.touched;
    v.secureEnable = u.secureEnable;
    v.blockEnable = u.blockEnable;
    v.portNumber = u.portNumber;
    v.trunkFlag = u.trunkFlag;
    return v;
}

bool isUnicastAddressEntry(const RawEntry& e)
{
    return isAddressEntry(e) && OKU_fieldGet(e.w1, OKU_TARN_W1_GROUP) == 0;
}

}  // namespace

// Returns true just when the entry was rewritten. A group address, another kind of entry or one
// already in the wanted state gives false and causes no write. `entry` must lie inside the table.
bool AnvlTarn_setAddrAgeable(OKU_TarnRegs* regs, uint32_t entry, bool ageable)
{
    const RawEntry raw = readEntry(regs, entry);
    // The group test matters because a multicast entry uses the same bits for its forwarding
    // state, so changing them there would alter how it forwards.
    if (!isUnicastAddressEntry(raw) || (OKU_fieldGet(raw.w1, OKU_TARN_W1_AGEABLE) != 0) == ageable)
        return false;
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    if (entryType(raw) == OKU_TARN_ENTRYTYPE_VLANADDRESS) {
        OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY v = {};
        // The full record is read and written back so that the port, flags and VLAN id survive the
        // change.
        OKU_ANVL_getTarnVlanUnicastAddrEntry(regs, entry, &v, tarnType);
        v.ageable = ageable ? 1 : 0;
        OKU_ANVL_setTarnVlanUnicastAddrEntry(regs, entry, &v, tarnType);
    } else {
        OKU_ANVL_TARN_UNICASTADDR_ENTRY u = {};
        OKU_ANVL_getTarnUnicastAddrEntry(regs, entry, &u, tarnType);
        u.ageable = ageable ? 1 : 0;
        OKU_ANVL_setTarnUnicastAddrEntry(regs, entry, &u, tarnType);
    }
    return true;
}

namespace {

// Both multicast forms read as the VLAN form; the VLAN id is 0 for the VLAN-independent one.
OKU_ANVL_TARN_VLANMCASTADDR_ENTRY readMcast(OKU_TarnRegs* regs, uint32_t index, uint32_t tarnType)
{
    OKU_ANVL_TARN_VLANMCASTADDR_ENTRY m = {};
    // The entry is read again because callers have just its index. It must be an address entry,
    // and the callers ensure this by taking the index from AnvlTarn_findAddr or adding the entry
    // first.
    const uint32_t type = entryType(readEntry(regs, index));
    if (type == OKU_TARN_ENTRYTYPE_VLANADDRESS) {
        OKU_ANVL_getTarnVlanMcastAddrEntry(regs, index, &m, tarnType);
        return m;
    }
    Anvl_assert(type == OKU_TARN_ENTRYTYPE_ADDRESS);
    OKU_ANVL_TARN_MCASTADDR_ENTRY e = {};
    OKU_ANVL_getTarnMcastAddrEntry(regs, index, &e, tarnType);
    memcpy(m.macAddress, e.macAddress, 6);
    m.mcastFwdState = e.mcastFwdState;
    m.superEnable = e.superEnable;
    m.portMask = e.portMask;
    m.ignMBits = e.ignMBits;
    return m;
}

void writeMcast(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_VLANMCASTADDR_ENTRY& m, bool vlanForm,
                uint32_t tarnType)
{
    // Counterpart of readMcast. The common record no longer tells which form it came from, so the
    // caller passes it on. Writing the wrong form would turn an entry for one VLAN into one for
    // all, or the reverse.
    if (vlanForm) {
        OKU_ANVL_setTarnVlanMcastAddrEntry(regs, index, &m, tarnType);
        return;
    }
    OKU_ANVL_TARN_MCASTADDR_ENTRY e = {};
    fillMcast(e, m.macAddress, m.portMask, m.superEnable, m.mcastFwdState, m.ignMBits);
    OKU_ANVL_setTarnMcastAddrEntry(regs, index, &e, tarnType);
}

}  // namespace

int32_t AnvlTarn_lookupUcastAddr(OKU_TarnRegs* regs, const uint8_t addr[6], uint32_t vlanId,
                                 AnvlTarn_GetUcastEntryOutArgs* out)
{
    uint32_t index = 0;
    const int32_t status = AnvlTarn_findAddr(regs, addr, vlanId, &index);
    if (status != ANVL_SOK)
        return status;
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY e = readUnicast(regs, index, readEntry(regs, index), tarnType);
    // Blocked plus secure is how a supervisory entry is stored.
    const bool super = e.blockEnable != 0 && e.secureEnable != 0;
    // The stored pair of bits is split into three exclusive results: both set gives super alone,
    // with blocked and secure false. One bit set gives just that property.
    out->unicastInfo.portNum = e.portNumber;
    out->unicastInfo.blocked = !super && e.blockEnable != 0;
    out->unicastInfo.secure = !super && e.secureEnable != 0;
    out->unicastInfo.super = super;
    out->unicastInfo.ageable = e.ageable != 0;
    out->unicastInfo.trunk = e.trunkFlag != 0;
    out->touched = e.touched != 0;
    out->tarnEntryIndex = index;
    return ANVL_SOK;
}

int32_t AnvlTarn_lookupMcastAddr(OKU_TarnRegs* regs, const uint8_t addr[6], uint32_t vlanId, uint32_t numIgnBits,
                                 AnvlTarn_GetMcastEntryOutArgs* out)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    uint8_t stored[6];
    uint32_t ignFlag = 0;
    // Encodes the address exactly as AnvlTarn_addMcastAddr did, so the caller must pass the ignore
    // count used when adding. Another count gives other stored bytes and usually finds nothing.
    AnvlTarn_mapMcastMaskBits2RegCfg(addr, numIgnBits, stored, &ignFlag, tarnType);
    uint32_t index = 0;
    const int32_t status = AnvlTarn_findAddr(regs, stored, vlanId, &index);
    if (status != ANVL_SOK)
        return status;
    const OKU_ANVL_TARN_VLANMCASTADDR_ENTRY m = readMcast(regs, index, tarnType);
    uint32_t ignBits = m.ignMBits;
    if (ignBits == 1) {
        const RawEntry raw = readEntry(regs, index);
        // Undoes the encoding of the ignore count. The flag already counts as 1, and each trailing
        // one in w0 adds one more: low bits 011 give 1 + 2 = 3. The zero above the ones ends the
        // loop.
        for (uint32_t bit = 0; bit < ANVL_TARN_MCAST_IGN_BITS_MAX && (raw.w0 >> bit & 1u) != 0; ++bit) ++ignBits;
    }
    out->outInfo.portMask = m.portMask;
    out->outInfo.fwdState = static_cast<ANVL_TARN_FWDSTLVL_E>(m.mcastFwdState);
    out->outInfo.superFlag = m.superEnable != 0;
    out->outInfo.numIgnBits = ignBits;
    out->tarnIndex = index;
    return ANVL_SOK;
}

int32_t AnvlTarn_delPortUcastEntries(OKU_TarnRegs* regs, uint32_t portNum)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    for (uint32_t i = 0; i < count; ++i) {
        const RawEntry raw = readEntry(regs, i);
        if (!isUnicastAddressEntry(raw))
            continue;
        const OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY e = readUnicast(regs, i, raw, tarnType);
        // Removes what ageing could have removed: ageable entries of this port. Secure, blocked
        // and trunk entries stay.
        if (e.portNumber == portNum && e.ageable != 0 && e.secureEnable == 0 && e.blockEnable == 0 &&
            e.trunkFlag == 0)
            OKU_ANVL_clearTarnEntry(regs, i);
    }
    return ANVL_ENOTFOUND;
}

void AnvlTarn_updateVlanMcastHostPortMask(OKU_TarnRegs* regs, bool updateRegMcast, bool updateUnregMcast,
                                          bool addHostPort)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    // Sets or clears bit 0, the host port: 0x06 becomes 0x07 when adding, and 0x07 becomes 0x06
    // when removing.
    const auto apply = [addHostPort](uint32_t mask) { return addHostPort ? (mask | 1u) : (mask & 0x1FEu); };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = classifierType(readEntry(regs, i));
        if (kind != OKU_TARN_POLICER_ENTRYTYPE_VLAN && kind != OKU_TARN_POLICER_ENTRYTYPE_OVLAN)
            continue;
        const bool outer = kind == OKU_TARN_POLICER_ENTRYTYPE_OVLAN;
        OKU_ANVL_TARN_VLAN_ENTRY v = {};
        if (outer)
            OKU_ANVL_getTarnOutVlanEntry(regs, i, &v, tarnType);
        else
            OKU_ANVL_getTarnVlanEntry(regs, i, &v, tarnType);
        // VLANs without the host port as a member are left alone, so the host is not added to the
        // flooding of a VLAN it does not belong to.
        if ((v.vlanMemList & 1u) == 0)
            continue;
        uint32_t unreg = 0, reg = 0;
        AnvlTarn_getVlanFloodMasks(regs, &v, &unreg, &reg);
        if (updateUnregMcast)
            unreg = apply(unreg);
        if (updateRegMcast)
            reg = apply(reg);
        // Both masks are written back even if one is unchanged, because the call takes the pair.
        // With mask registers, a changed mask moves the VLAN to another register and leaves the
        // old one intact for VLANs that share it.
        if (AnvlTarn_setVlanMcastPortMask(regs, &v, i, outer ? 1 : 0, reg, unreg) != ANVL_SOK)
            return;
    }
}

int32_t AnvlTarn_setRxFilterBcast(OKU_TarnRegs* regs)
{
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // With bypass on, the lookup table would not decide where frames go, so the filter set up
    // below would have no effect.
    if (OKU_ANVL_isTarnBypassEnabled(regs) != 0)
        OKU_ANVL_disableTarnBypass(regs);
    if (OKU_ANVL_isTarnVlanAwareEnabled(regs) != 0) {
        uint32_t member = 0, unreg = 0, reg = 0, untag = 0;
        OKU_ANVL_getTarnUnkownVlanReg(regs, &member, &unreg, &reg, &untag);
        // Unknown VLANs get the same treatment as known ones below: the host joins the flooding of
        // registered multicast and leaves that of unregistered multicast. The other ports in both
        // masks are kept.
        OKU_ANVL_setTarnUnknwnVlanRegMcastReg(regs, reg | 1u);
        OKU_ANVL_setTarnUnknwnVlanUnregMcastReg(regs, unreg & 0x1FEu);
        AnvlTarn_updateVlanMcastHostPortMask(regs, true, false, true);
        AnvlTarn_updateVlanMcastHostPortMask(regs, false, true, false);
    }
    // Must run before the broadcast entry is handled, because it takes the host port off every
    // group entry, broadcast included. Run later, it would undo the line that adds the host to
    // broadcast.
    AnvlTarn_updateMcastHostPortMask(regs, false);
    uint32_t index = 0;
    // VLAN id 0 matches the broadcast address in either form, so an existing entry for one VLAN is
    // used and no second one is added.
    if (AnvlTarn_findAddr(regs, kBroadcast, 0, &index) != ANVL_SOK) {
        const int32_t status =
            AnvlTarn_addMcastAddr(regs, kBroadcast, 0, 1u, 0, ANVL_TARN_FWDSTLVL_FORWARDING, 0, &index);
        if (status != ANVL_SOK)
            return status;
    }
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    OKU_ANVL_TARN_VLANMCASTADDR_ENTRY m = readMcast(regs, index, tarnType);
    // Needed when the entry already existed, since its host bit has just been cleared. For a newly
    // added entry the bit is already set and this changes nothing.
    m.portMask |= 1u;
    writeMcast(regs, index, m, entryType(readEntry(regs, index)) == OKU_TARN_ENTRYTYPE_VLANADDRESS, tarnType);
    // The host port starts forwarding last, after the table and flood masks are in place, so it
    // does not receive frames under the former settings.
    OKU_ANVL_setTarnPortState(regs, 0, OKU_TARN_PORTSTATE_FORWARD);
    return ANVL_SOK;
}

int32_t AnvlTarn_getPortMacAddr(OKU_TarnRegs* regs, uint32_t portNum, AnvlTarn_MacAddrInfo* macAddrBuffer,
                                uint32_t maxNumAddr, uint32_t* portTotalMacAddr)
{
    const uint32_t tarnType = AnvlTarn_getTarnTableType(regs);
    const uint32_t count = AnvlTarn_getMaxTarnEntries(regs);
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RawEntry raw = readEntry(regs, i);
        if (!isUnicastAddressEntry(raw))
            continue;
        const OKU_ANVL_TARN_VLANUNICASTADDR_ENTRY e = readUnicast(regs, i, raw, tarnType);
        if (e.portNumber != portNum)
            continue;
        // Entries past the buffer's end are counted but not stored. With room for 4 and 6 matches,
        // four are copied and the total is 6, so the caller can see that the list was cut. A
        // `maxNumAddr` of 0 just counts.
        if (total < maxNumAddr) {
            memcpy(macAddrBuffer[total].addr, e.macAddress, 6);
            macAddrBuffer[total].vlanId = e.vlanId;
        }
        ++total;
    }
    *portTotalMacAddr = total;
    // The result depends on the matches, not on what was copied, so a full or empty buffer still
    // gives success when the port has addresses.
    return total != 0 ? ANVL_SOK : ANVL_ENOTFOUND;
}
