// Lookup-engine policers: allocation, one criterion at a time with its classifier entry, rates,
// hit statistics, the policer search, creation with its undo, deletion, threads, the default
// thread, the global policing control with the no-match policer, egress operations and the
// port-mirroring match entry. The hardware policer table is the only record.
//
// Classifier entries are shared: a policer deletion clears one only when no remaining policer
// still names it, so deleting one flow's steering never pulls an entry from under another's.
// An address entry stays static while policers use it (a learnt one found is made static);
// the last policer to let go gives it back: made ageable again, or removed if they added it.
#include <stddef.h>
#include <string.h>

#include "drv/anvl/src/AnvlTarnPriv.h"
#include "drv/anvl/src/AnvlTrace.h"

namespace {

// Builds and takes apart policers by reading a whole hardware entry, changing some members and
// writing it back. Creation takes the first free policer, turns each requested criterion into a
// lookup-table index, links that index with its valid bit and sets the thread last; a failure on
// the way frees the policer and the entries added. The search runs the other way: it looks up the
// table index of each criterion and compares it with what a policer stores. Thread and egress
// requests first find or create their policer by that search and then change it. The policing mode
// and the default thread share one control register, so each writer reads it first and keeps the
// other's bits.
constexpr uint32_t kNoMatchPolicer = 0;
// The exact valid bits that mark policer 0 as the no-match policer: both rates and no criterion.
// Being nonzero, they also keep AnvlTarn_allocPolicerEntry from handing policer 0 out.
constexpr uint32_t kNoMatchValid = OKU_TARN_POLICER_VALID_PIR | OKU_TARN_POLICER_VALID_CIR;
// All ones lies far above ANVL_TARN_THREAD_MAX, so it would be refused if it were ever taken for a
// real thread.
constexpr uint32_t kAnyThread = 0xFFFFFFFFu;

// Returns a copy. A change to it has no effect until the caller writes it back, and two copies
// taken before a write would overwrite each other's changes.
OKU_ANVL_TARN_POLICER_ENTRY readPolicer(OKU_TarnRegs* regs, uint32_t index)
{
    OKU_ANVL_TARN_POLICER_ENTRY e = {};
    OKU_ANVL_getTarnPolicerEntry(regs, index, &e);
    return e;
}

uint32_t numPolicers(const OKU_TarnRegs* regs)
{
    // Read from the block on each call, so loops and range checks follow the device at hand and
    // not a compile-time limit.
    uint32_t n = 0;
    OKU_ANVL_getTarnStatusNumPolicers(regs, &n);
    return n;
}

// Converts bits per second to the increment the hardware adds per clock, in units of 1/32768 bit.
// At 320 MHz a rate of 100,000,000 gives 100,000,000 * 32768 / 320,000,000 = 10240. The product
// needs 64 bits. The division truncates, so at that clock a rate of 9765 or less becomes 0.
// tarnFreq must not be zero.
uint32_t idleIncrement(uint32_t rate, uint32_t tarnFreq)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(rate) * 32768u / tarnFreq);
}

// The inverse of idleIncrement, with the shift by 15 standing for the division by 32768. Both
// directions round down: at 320 MHz a rate of 1,000,000 is stored as 102 and comes back as
// 996,093, so a rate read back is not a reliable test for equality.
uint32_t rateOf(uint32_t idle, uint32_t tarnFreq)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(idle) * tarnFreq) >> 15);
}

// Carries the rates and the clock that scales them together, because each linking step writes the
// rates again.
struct Rates {
    uint32_t peak, commit, freq;
};

// Sets the criterion's valid bits and field, keeping everything else, then the rates.
int32_t linkCriterion(OKU_TarnRegs* regs, uint32_t index, uint32_t validBits,
                      uint32_t OKU_ANVL_TARN_POLICER_ENTRY::*field, uint32_t value, const Rates& r)
{
    // The entry is read again for each criterion, so the ones linked earlier survive. Bits are
    // only added here, never cleared; a policer starts clean because allocation picks one whose
    // bitmap is 0. The index is not checked, so callers must have validated it.
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, index);
    e.validBitmap |= validBits;
    e.*field = value;
    OKU_ANVL_setTarnPolicerEntry(regs, index, &e);
    // Runs after the write above because it reads the entry again; the other way round, the write
    // of the older copy would drop the rates. It also clears the policer's hit flags.
    return AnvlTarn_setPolicerRateLimit(regs, index, r.peak, r.commit, r.freq);
}

// The checks every classifier criterion makes before it links.
int32_t checkIndices(OKU_TarnRegs* regs, uint32_t policer, uint32_t entry)
{
    // Runs after the table entry exists, because only then is its index known. A refusal can
    // therefore leave a new entry behind, which the caller learns through its allocated flag and
    // has to undo.
    if (AnvlTarn_validatePolicerIndex(regs, policer) != ANVL_SOK || entry >= AnvlTarn_getMaxTarnEntries(regs))
        return ANVL_EINVALIDPARAMS;
    return ANVL_SOK;
}

// A re-search that must find the same entry. The index is read through its pointer, after
// the search that fills it has run.
int32_t sameEntry(int32_t found, const uint32_t* foundIndex, uint32_t entry)
{
    if (found != ANVL_SOK)
        return found;
    return *foundIndex == entry ? ANVL_SOK : ANVL_EINVALIDPARAMS;
}

int32_t AnvlTarn_setOuiPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, const uint8_t oui[3], const Rates& r,
                                    uint32_t* entry, uint8_t* allocated)
{
    // Adds the OUI or reuses its entry; allocated tells which. Both outputs are set before the
    // later checks can fail, so AnvlTarn_setPolicer can remove a new entry that never got linked.
    int32_t status = AnvlTarn_addOuiAddr(regs, oui, entry, allocated);
    if (status != ANVL_SOK)
        return status;
    status = checkIndices(regs, policer, *entry);
    uint32_t again = 0;
    if (status == ANVL_SOK)
        status = sameEntry(AnvlTarn_findOuiAddr(regs, oui, &again), &again, *entry);
    if (status != ANVL_SOK)
        return status;
    return linkCriterion(regs, policer, OKU_TARN_POLICER_VALID_OUI, &OKU_ANVL_TARN_POLICER_ENTRY::ouiIdx, *entry, r);
}

int32_t AnvlTarn_setEtherTypePolicerEntry(OKU_TarnRegs* regs, uint32_t policer, uint32_t etherType, const Rates& r,
                                          uint32_t* entry, uint8_t* allocated)
{
    int32_t status = AnvlTarn_addEtherType(regs, etherType, entry, allocated);
    if (status != ANVL_SOK)
        return status;
    status = checkIndices(regs, policer, *entry);
    // The largest EtherType depends on the table type of this block. The value is refused only
    // after the entry was made, so the undo has to remove it.
    if (status == ANVL_SOK && etherType > OKU_ANVL_getEthertypeMax(AnvlTarn_getTarnTableType(regs)))
        status = ANVL_EINVALIDPARAMS;
    uint32_t again = 0;
    if (status == ANVL_SOK)
        status = sameEntry(AnvlTarn_findEtherType(regs, etherType, &again), &again, *entry);
    if (status != ANVL_SOK)
        return status;
    return linkCriterion(regs, policer, OKU_TARN_POLICER_VALID_ETHERTYPE, &OKU_ANVL_TARN_POLICER_ENTRY::ethertypeIdx,
                         *entry, r);
}

int32_t AnvlTarn_setMacAddrPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, const AnvlTarn_MacAddrInfo& addr,
                                        uint32_t port, ANVL_TARN_ADDR_TYPE side, const Rates& r, uint32_t* entry,
                                        uint8_t* allocated)
{
    *allocated = 0;
    // An address already in the table is used as it is, and its port is not compared with the one
    // passed in; port and side matter only for a new entry. Any failure of the search counts as
    // absent.
    if (AnvlTarn_findAddr(regs, addr.addr, addr.vlanId, entry) != ANVL_SOK) {
        const int32_t added = AnvlTarn_addMacAddrEntry(regs, addr.addr, addr.vlanId, port, side, entry);
        if (added != ANVL_SOK)
            return added;
        *allocated = 1;
        // The mark has to be set before the checks below. Once the policer is linked, it tells
        // giveBackAddr that the policers brought this entry in and that the last one to go removes
        // it.
        AnvlTarn_setPolicerAddrChange(regs, *entry, ANVL_TARN_POLICER_ADDR_ADDED);
    }
    int32_t status = checkIndices(regs, policer, *entry);
    // A multicast address cannot be a source, so it is refused here although the same address
    // would be accepted as a destination.
    if (status == ANVL_SOK && side == ANVL_TARN_ADDR_TYPE_SRC && AnvlTarn_isMcastAddr(addr.addr))
        status = ANVL_EINVALIDPARAMS;
    if (status != ANVL_SOK)
        return status;
    // The classifier must not age out from under the policer.
    if (AnvlTarn_setAddrAgeable(regs, *entry, false))
        AnvlTarn_setPolicerAddrChange(regs, *entry, ANVL_TARN_POLICER_ADDR_MADE_STATIC);
    const bool src = side == ANVL_TARN_ADDR_TYPE_SRC;
    // The valid bit and the member must be chosen by the same test. Mixing them would mark one
    // side valid while the index sits in the other.
    return linkCriterion(regs, policer, src ? OKU_TARN_POLICER_VALID_SRCMAC : OKU_TARN_POLICER_VALID_DSTMAC,
                         src ? &OKU_ANVL_TARN_POLICER_ENTRY::srcMacIdx : &OKU_ANVL_TARN_POLICER_ENTRY::dstMacIdx,
                         *entry, r);
}

int32_t AnvlTarn_setVlanPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, uint32_t vlanId, bool outer, const Rates& r,
                                     uint32_t* entry, uint8_t* allocated)
{
    *allocated = 0;
    // Only the index is wanted, so the property outputs are passed as null. A VLAN already present
    // keeps its member list and flood masks; a missing one is added with just its number and inner
    // or outer kind.
    if (AnvlTarn_findVlan(regs, vlanId, outer, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          entry) != ANVL_SOK) {
        const int32_t added = AnvlTarn_addVlanEntry(regs, vlanId, outer, entry);
        if (added != ANVL_SOK)
            return added;
        *allocated = 1;
    }
    const int32_t status = checkIndices(regs, policer, *entry);
    if (status != ANVL_SOK)
        return status;
    // Here the inner VLAN is the plain VLAN bit and vlanIdx, and the outer VLAN has its own bit
    // and member.
    return linkCriterion(regs, policer, outer ? OKU_TARN_POLICER_VALID_OVLAN : OKU_TARN_POLICER_VALID_VLAN,
                         outer ? &OKU_ANVL_TARN_POLICER_ENTRY::ovlanIdx : &OKU_ANVL_TARN_POLICER_ENTRY::vlanIdx, *entry,
                         r);
}

// Links an IPv4 or IPv6 classifier entry the caller made as the policer's source or
// destination address; the caller sets the rates.
int32_t AnvlTarn_setIPPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, uint32_t entry, ANVL_TARN_ADDR_TYPE side)
{
    // Performs no range check and cannot fail; the one caller shown has validated both indices
    // first and ignores the result.
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, policer);
    if (side == ANVL_TARN_ADDR_TYPE_SRC) {
        e.validBitmap |= OKU_TARN_POLICER_VALID_SRCIP;
        e.srcIpIdx = entry;
    } else {
        e.validBitmap |= OKU_TARN_POLICER_VALID_DSTIP;
        e.dstIpIdx = entry;
    }
    OKU_ANVL_setTarnPolicerEntry(regs, policer, &e);
    return ANVL_SOK;
}

int32_t AnvlTarn_setIPSrcDstPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, const AnvlTarn_IpAddrClassifierInfo& ip,
                                         ANVL_TARN_ADDR_TYPE side, const Rates& r, uint32_t* entry, uint8_t* allocated)
{
    // One test picks the address, the ignore count and the functions for both the add and the
    // re-search. Any type other than IPV4 is handled as IPv6.
    const bool v4 = ip.ipAddrtype == ANVL_TARN_IPADDR_CLASSIFIER_IPV4;
    int32_t status = v4 ? AnvlTarn_addIPv4Addr(regs, ip.ipv4.ipv4Addr, ip.ipv4.numLSBIgnoreBits, entry, allocated)
                        : AnvlTarn_addIPv6Addr(regs, ip.ipv6.ipv6Addr, ip.ipv6.numLSBIgnoreBits, entry, allocated);
    if (status != ANVL_SOK)
        return status;
    status = checkIndices(regs, policer, *entry);
    uint32_t again = 0;
    if (status == ANVL_SOK)
        status = sameEntry(v4 ? AnvlTarn_findIPv4Addr(regs, ip.ipv4.ipv4Addr, ip.ipv4.numLSBIgnoreBits, &again)
                              : AnvlTarn_findIPv6Addr(regs, ip.ipv6.ipv6Addr, ip.ipv6.numLSBIgnoreBits, &again),
                           &again, *entry);
    if (status != ANVL_SOK)
        return status;
    AnvlTarn_setIPPolicerEntry(regs, policer, *entry, side);
    // Must follow the link, since it reads the entry back and writes it whole. For the other
    // criteria linkCriterion does this step.
    return AnvlTarn_setPolicerRateLimit(regs, policer, r.peak, r.commit, r.freq);
}

int32_t AnvlTarn_setPortPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, uint32_t port, bool trunk, const Rates& r)
{
    // The port limit comes from the device type, so a port that exists on a larger device is
    // refused on a smaller one. The same limit applies when the number names a trunk.
    if (AnvlTarn_validatePolicerIndex(regs, policer) != ANVL_SOK ||
        port >= AnvlTarn_getNumPorts(AnvlTarn_getAnvlType(regs)))
        return ANVL_EINVALIDPARAMS;
    // A port and a trunk share one member of the entry; the additional bit tells them apart.
    const uint32_t bits = OKU_TARN_POLICER_VALID_PORT | (trunk ? OKU_TARN_POLICER_VALID_PORT_IS_TRUNK : 0u);
    return linkCriterion(regs, policer, bits, &OKU_ANVL_TARN_POLICER_ENTRY::port, port, r);
}

int32_t AnvlTarn_setPriorityPolicerEntry(OKU_TarnRegs* regs, uint32_t policer, uint32_t priority, const Rates& r)
{
    // The priority is a three-bit value, so 7 is the last one accepted.
    if (AnvlTarn_validatePolicerIndex(regs, policer) != ANVL_SOK || priority > 7)
        return ANVL_EINVALIDPARAMS;
    return linkCriterion(regs, policer, OKU_TARN_POLICER_VALID_PRI, &OKU_ANVL_TARN_POLICER_ENTRY::pri, priority, r);
}

// One classifier kind: its valid bit, its delete-mask bit and the policer field naming it.
struct ClassifierKind {
    // Valid bits are the hardware entry's, while deleteBit belongs to the mask of a delete
    // request. The two need not be equal for a kind, so neither may stand in for the other.
    uint32_t valid;
    uint32_t deleteBit;
    uint32_t OKU_ANVL_TARN_POLICER_ENTRY::*index;
    bool ip;    // an IPv4 or IPv6 entry
    bool mac;   // an address entry, given back by the last policer that uses it
};

// The single list that deletion and the in-use scan both walk. A classifier kind missing here
// would neither be freed with its policer nor protect its entry from being cleared by another's
// deletion. Port and priority are absent because they are stored as values and name no table
// entry.
constexpr ClassifierKind kClassifiers[] = {
    {OKU_TARN_POLICER_VALID_OUI, 0x2, &OKU_ANVL_TARN_POLICER_ENTRY::ouiIdx, false, false},
    {OKU_TARN_POLICER_VALID_DSTMAC, 0x8, &OKU_ANVL_TARN_POLICER_ENTRY::dstMacIdx, false, true},
    {OKU_TARN_POLICER_VALID_SRCMAC, 0x10, &OKU_ANVL_TARN_POLICER_ENTRY::srcMacIdx, false, true},
    {OKU_TARN_POLICER_VALID_OVLAN, 0x20, &OKU_ANVL_TARN_POLICER_ENTRY::ovlanIdx, false, false},
    {OKU_TARN_POLICER_VALID_VLAN, 0x40, &OKU_ANVL_TARN_POLICER_ENTRY::vlanIdx, false, false},
    {OKU_TARN_POLICER_VALID_ETHERTYPE, 0x80, &OKU_ANVL_TARN_POLICER_ENTRY::ethertypeIdx, false, false},
    {OKU_TARN_POLICER_VALID_SRCIP, 0x100, &OKU_ANVL_TARN_POLICER_ENTRY::srcIpIdx, true, false},
    {OKU_TARN_POLICER_VALID_DSTIP, 0x200, &OKU_ANVL_TARN_POLICER_ENTRY::dstIpIdx, true, false},
};

bool namesEntry(const OKU_ANVL_TARN_POLICER_ENTRY& p, uint32_t entry)
{
    for (const ClassifierKind& k : kClassifiers) {
        // The valid bit has to be tested first. Freeing a policer zeroes only its bitmap, so an
        // old index can remain in a member, and index 0 is itself a real entry.
        if ((p.validBitmap & k.valid) != 0 && p.*k.index == entry)
            return true;
    }
    return false;
}

bool entryInUse(OKU_TarnRegs* regs, uint32_t entry)
{
    // Reads the whole policer table until a policer names the entry. A deletion can run this once
    // per classifier kind, up to eight passes, which is the cost of keeping no use counts.
    const uint32_t n = numPolicers(regs);
    for (uint32_t i = 0; i < n; ++i) {
        if (namesEntry(readPolicer(regs, i), entry))
            return true;
    }
    return false;
}

void clearClassifier(OKU_TarnRegs* regs, uint32_t entry, bool ip)
{
    // For an IP entry the IPv6 deletion is tried first, and a true result means it has dealt with
    // the entry. Otherwise, as for other kinds, the single table entry is cleared.
    if (!ip || !AnvlTarn_delIPv6HighEntry(regs, entry))
        AnvlTarn_clearTableEntry(regs, entry);
}

// An address entry no policer uses any more goes back to what it was before the policers: a
// learnt entry they made static ages again, one they added is removed. False when they
// changed nothing (the deletion mask then decides).
bool giveBackAddr(OKU_TarnRegs* regs, uint32_t entry)
{
    switch (AnvlTarn_getPolicerAddrChange(regs, entry)) {
    case ANVL_TARN_POLICER_ADDR_MADE_STATIC:
        (void)AnvlTarn_setAddrAgeable(regs, entry, true);
        // Without this reset the entry would still look changed by a policer, and a later deletion
        // would wrongly give it back a second time.
        AnvlTarn_setPolicerAddrChange(regs, entry, ANVL_TARN_POLICER_ADDR_UNCHANGED);
        return true;
    case ANVL_TARN_POLICER_ADDR_ADDED:
        // Removal here does not depend on the caller's delete mask: an address brought in by
        // policers goes with the last of them even when the mask is 0.
        AnvlTarn_clearTableEntry(regs, entry);
        return true;
    default:
        return false;
    }
}

// The policer that matches, or a new one with no rates and no thread.
int32_t findOrCreate(OKU_TarnRegs* regs, uint32_t tarnFreqHz, const AnvlTarn_PolicerMatchParams* match,
                     uint32_t* index)
{
    // An existing policer is returned untouched, with its rates and thread, so repeating a thread
    // or egress request does not use up another policer.
    if (AnvlTarn_getPolicerIndex(regs, match, index) == ANVL_SOK)
        return ANVL_SOK;
    AnvlTarn_SetPolicerEntryOutArgs created = {};
    created.policerEntryIndex = kAnyThread;
    // A creation that fails has already undone its own entries, so the status can simply be passed
    // on.
    const int32_t status = AnvlTarn_setPolicer(regs, match, 0, 0, tarnFreqHz, false, kAnyThread, &created);
    if (status != ANVL_SOK)
        return status;
    // An empty match takes no policer: there is nothing to configure.
    if (created.policerEntryIndex == kAnyThread)
        return ANVL_EINVALIDPARAMS;
    *index = created.policerEntryIndex;
    return ANVL_SOK;
}

bool checkIp(OKU_TarnRegs* regs, const AnvlTarn_IpAddrClassifierInfo& ip, uint32_t* entry)
{
    // Makes the same choice as AnvlTarn_setIPSrcDstPolicerEntry, IPv4 or else IPv6. The two must
    // agree, or a policer could be created that the search never finds.
    if (ip.ipAddrtype == ANVL_TARN_IPADDR_CLASSIFIER_IPV4)
        return AnvlTarn_findIPv4Addr(regs, ip.ipv4.ipv4Addr, ip.ipv4.numLSBIgnoreBits, entry) == ANVL_SOK;
    return AnvlTarn_findIPv6Addr(regs, ip.ipv6.ipv6Addr, ip.ipv6.numLSBIgnoreBits, entry) == ANVL_SOK;
}

}  // namespace

// This and the two functions after it give the rest of the module access to helpers that are local
// to this file, so there is one definition of what naming an entry means.
bool AnvlTarn_policerNamesEntry(const OKU_ANVL_TARN_POLICER_ENTRY* policer, uint32_t entry)
{
    return namesEntry(*policer, entry);
}

OKU_ANVL_TARN_POLICER_ENTRY AnvlTarn_readPolicer(OKU_TarnRegs* regs, uint32_t index)
{
    return readPolicer(regs, index);
}

uint32_t AnvlTarn_getNumPolicers(const OKU_TarnRegs* regs)
{
    return numPolicers(regs);
}

int32_t AnvlTarn_allocPolicerEntry(OKU_TarnRegs* regs, uint32_t* index)
{
    const uint32_t n = numPolicers(regs);
    for (uint32_t i = 0; i < n; ++i) {
        // Finds a free policer but reserves nothing: it stays free until a valid bit is written. A
        // second call before that would return the same index.
        if (readPolicer(regs, i).validBitmap == 0) {
            *index = i;
            return ANVL_SOK;
        }
    }
    return ANVL_ENOPOLICER;
}

int32_t AnvlTarn_validatePolicerIndex(OKU_TarnRegs* regs, uint32_t index)
{
    // The count is one past the last index: with 8 policers, 7 passes and 8 is refused.
    return index < numPolicers(regs) ? ANVL_SOK : ANVL_EINVALIDPARAMS;
}

// Sets both rates and their valid bits and leaves criteria, thread and egress settings alone. The
// index is not checked here. Hit flags are cleared last, so later statistics refer to the new
// rates.
int32_t AnvlTarn_setPolicerRateLimit(OKU_TarnRegs* regs, uint32_t index, uint32_t peak, uint32_t commit,
                                     uint32_t tarnFreq)
{
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, index);
    e.validBitmap |= OKU_TARN_POLICER_VALID_PIR | OKU_TARN_POLICER_VALID_CIR;
    e.pirIdleIncVal = idleIncrement(peak, tarnFreq);
    e.cirIdleIncVal = idleIncrement(commit, tarnFreq);
    OKU_ANVL_setTarnPolicerEntry(regs, index, &e);
    AnvlTarn_clearSelectedPolicerStats(regs, index);
    return ANVL_SOK;
}

void AnvlTarn_clearSelectedPolicerStats(OKU_TarnRegs* regs, uint32_t index)
{
    // The values go by position: the three global clears stay 0, then comes the clear for one
    // policer and then its index. Changing the order of the structure would clear something else.
    const OKU_ANVL_TARN_POLICER_TEST_CONTROL ctl = {0, 0, 0, 1, index};
    OKU_ANVL_setTarnPolicerTestControlReg(regs, &ctl);
}

void AnvlTarn_clearGlobalPolicerStats(OKU_TarnRegs* regs, bool clearAllHit, bool clearRedHit, bool clearYellowHit)
{
    // Here only the global clears are used; the single-policer clear is 0, so the index 0 in last
    // place does not touch policer 0 on its own.
    const OKU_ANVL_TARN_POLICER_TEST_CONTROL ctl = {clearAllHit ? 1u : 0u, clearRedHit ? 1u : 0u,
                                                    clearYellowHit ? 1u : 0u, 0, 0};
    OKU_ANVL_setTarnPolicerTestControlReg(regs, &ctl);
}

void AnvlTarn_getPolicerStats(OKU_TarnRegs* regs, uint32_t index, bool* hit, bool* redHit, bool* yellowHit,
                              bool clearStats)
{
    // The hit register shows the policer selected here, so the selection must be written before
    // the read. The fourth value is 0, so selecting does not clear.
    const OKU_ANVL_TARN_POLICER_TEST_CONTROL select = {0, 0, 0, 0, index};
    OKU_ANVL_setTarnPolicerTestControlReg(regs, &select);
    OKU_ANVL_TARN_POLICER_HSTAT hstat = {};
    OKU_ANVL_getTarnPolicerHstatReg(regs, &hstat);
    *hit = hstat.polHit != 0;
    *redHit = hstat.polRedhit != 0;
    *yellowHit = hstat.polYellowhit != 0;
    // Clears only after the flags have been copied out; clearing earlier would always report no
    // hits.
    if (clearStats)
        AnvlTarn_clearSelectedPolicerStats(regs, index);
}

int32_t AnvlTarn_delPolicerEntry(OKU_TarnRegs* regs, uint32_t index, uint32_t delTarnEntryMask)
{
    if (AnvlTarn_validatePolicerIndex(regs, index) != ANVL_SOK)
        return ANVL_EINVALIDPARAMS;
    AnvlTarn_clearSelectedPolicerStats(regs, index);
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, index);
    // Keeps the criteria and their indices, because the write below destroys the bitmap that says
    // which of them count.
    const OKU_ANVL_TARN_POLICER_ENTRY named = e;
    // Free the policer first, so the scan below sees only the policers that remain.
    e.validBitmap = 0;
    OKU_ANVL_setTarnPolicerEntry(regs, index, &e);
    // The thread is switched off by a separate call and not left to the cleared bitmap.
    OKU_ANVL_disableTarnPolicerThread(regs, index);
    for (const ClassifierKind& k : kClassifiers) {
        const uint32_t entry = named.*k.index;
        // For example, if policers 3 and 5 both name OUI entry 12, deleting 3 still finds 5 and
        // keeps the entry; deleting 5 afterwards finds no user and goes on to the mask.
        if ((named.validBitmap & k.valid) == 0 || entryInUse(regs, entry))
            continue;
        // Comes before the mask test because restoring an address is owed whatever the caller
        // asked for. When it returns true the entry is settled, and a set delete bit must not
        // remove a learnt address that was just restored.
        if (k.mac && giveBackAddr(regs, entry))
            continue;
        if ((delTarnEntryMask & k.deleteBit) != 0)
            clearClassifier(regs, entry, k.ip);
    }
    return ANVL_SOK;
}

int32_t AnvlTarn_setPolicer(OKU_TarnRegs* regs, const AnvlTarn_PolicerMatchParams* match, uint32_t peak,
                            uint32_t commit, uint32_t tarnFreqHz, bool threadIdEnable, uint32_t threadId,
                            AnvlTarn_SetPolicerEntryOutArgs* out)
{
    const uint32_t mask = match->policerMatchEnableMask;
    // Nothing to match means no policer is taken and out stays unwritten. A thread cannot go
    // without a policer, so asking for one is an error.
    if (mask == 0)
        return threadIdEnable ? ANVL_EINVALIDPARAMS : ANVL_SOK;
    uint32_t policer = 0;
    // Takes a new policer without looking for one that already has this match; findOrCreate does
    // that search for its callers.
    int32_t status = AnvlTarn_allocPolicerEntry(regs, &policer);
    if (status != ANVL_SOK)
        return status;
    // Written before any criterion is tried, so after a failure it names a policer that has been
    // freed again.
    out->policerEntryIndex = policer;
    const Rates r = {peak, commit, tarnFreqHz};

    // Entries this call added: undone on failure, whether or not they got linked.
    uint32_t added[8];
    // Eight slots are enough: of the ten criteria, port and priority add no table entry, and each
    // of the other eight records at most one.
    bool addedIp[8];
    uint32_t numAdded = 0;
    uint8_t allocated = 0;
    // Called after each table criterion whether it succeeded or not, so an entry that was added
    // and then refused is still recorded. allocated goes back to 0 so that the next criterion
    // cannot inherit it.
    const auto record = [&](const uint32_t& entry, bool ip) {
        if (allocated != 0) {
            added[numAdded] = entry;
            addedIp[numAdded] = ip;
            ++numAdded;
        }
        allocated = 0;
    };
    if ((mask & ANVL_TARN_POLICER_MATCH_OUI) != 0) {
        // The first criterion linked also makes the policer count as taken, since its valid bit
        // makes the bitmap nonzero.
        status = AnvlTarn_setOuiPolicerEntry(regs, policer, match->oui.ouiAddr, r, &out->ouiTarnEntryIndex, &allocated);
        record(out->ouiTarnEntryIndex, false);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_SRC_IP) != 0) {
        // The source and destination IP are linked by the same function, and side alone decides
        // which member gets the index. True marks the entry for IP-style removal.
        status = AnvlTarn_setIPSrcDstPolicerEntry(regs, policer, match->srcIp, ANVL_TARN_ADDR_TYPE_SRC, r,
                                                  &out->srcIpTarnEntryIndex, &allocated);
        record(out->srcIpTarnEntryIndex, true);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_DST_IP) != 0) {
        status = AnvlTarn_setIPSrcDstPolicerEntry(regs, policer, match->dstIp, ANVL_TARN_ADDR_TYPE_DST, r,
                                                  &out->dstIpTarnEntryIndex, &allocated);
        record(out->dstIpTarnEntryIndex, true);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_ETHERTYPE) != 0) {
        status = AnvlTarn_setEtherTypePolicerEntry(regs, policer, match->etherType.etherType, r,
                                                   &out->etherTypeTarnEntryIndex, &allocated);
        record(out->etherTypeTarnEntryIndex, false);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_SRC_MAC) != 0) {
        status =
            AnvlTarn_setMacAddrPolicerEntry(regs, policer, match->srcMacAddr.addr, match->srcMacAddr.ingressPortNum,
                                            ANVL_TARN_ADDR_TYPE_SRC, r, &out->srcMacTarnEntryIndex, &allocated);
        record(out->srcMacTarnEntryIndex, false);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_DST_MAC) != 0) {
        status = AnvlTarn_setMacAddrPolicerEntry(regs, policer, match->dstMacAddr.addr, match->dstMacAddr.egressPortNum,
                            ANVL_TARN_ADDR_TYPE_DST, r, &out->dstMacTarnEntryIndex, &allocated);
        record(out->dstMacTarnEntryIndex, false);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_IVLAN) != 0) {
        // False selects the inner VLAN here and true the outer one below, so one VLAN number used
        // for both gives two separate searches.
        status = AnvlTarn_setVlanPolicerEntry(regs, policer, match->ivlanId, false, r, &out->ivlanTarnEntryIndex,
                                              &allocated);
        record(out->ivlanTarnEntryIndex, false);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_OVLAN) != 0) {
        status =
            AnvlTarn_setVlanPolicerEntry(regs, policer, match->ovlanId, true, r, &out->ovlanTarnEntryIndex, &allocated);
        record(out->ovlanTarnEntryIndex, false);
    }
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_PORT) != 0)
        status = AnvlTarn_setPortPolicerEntry(regs, policer, match->portNum, match->portIsTrunk, r);
    if (status == ANVL_SOK && (mask & ANVL_TARN_POLICER_MATCH_PRI) != 0)
        status = AnvlTarn_setPriorityPolicerEntry(regs, policer, match->priority, r);
    // Must come after the criteria, because AnvlTarn_setThreadPolicerConfig refuses a policer
    // whose bitmap is still 0.
    if (status == ANVL_SOK && threadIdEnable)
        status = AnvlTarn_setThreadPolicerConfig(regs, policer, threadId);
    if (status == ANVL_SOK)
        return ANVL_SOK;

    // Undo: free the policer, then remove the entries this call added.
    AnvlTarn_delPolicerEntry(regs, policer, 0);
    // Mask 0 above leaves the table entries in place apart from addresses due back, so this loop
    // removes what this call added. Entries that existed before are not in the list and stay. An
    // entry refused before linking is named by no policer, so the deletion could not have found
    // it.
    for (uint32_t i = 0; i < numAdded; ++i) {
        if (!entryInUse(regs, added[i]))
            clearClassifier(regs, added[i], addedIp[i]);
    }
    return status;
}

int32_t AnvlTarn_getPolicerIndex(OKU_TarnRegs* regs, const AnvlTarn_PolicerMatchParams* match, uint32_t* index)
{
    // Unknown bits are dropped so that they cannot make a match impossible.
    const uint32_t wanted = match->policerMatchEnableMask & ANVL_TARN_POLICER_MATCH_ALL;
    const uint32_t n = numPolicers(regs);
    for (uint32_t i = 0; i < n; ++i) {
        const OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, i);
        // The cheap bitmap test comes first, since the full comparison searches the lookup table.
        // All wanted criteria must be valid, but further ones are allowed: a request for port and
        // inner VLAN (0x1 | 0x40 = 0x41) also accepts a policer that matches on priority as well.
        // The lowest index wins.
        if ((e.validBitmap & wanted) == wanted && AnvlTarn_checkPolicerMatch(regs, &e, match)) {
            *index = i;
            return ANVL_SOK;
        }
    }
    return ANVL_EFAIL;
}

// Compares values only. Whether the policer has a criterion enabled is the caller's test, as
// AnvlTarn_getPolicerIndex makes it; without it an old index in an unused member could match.
bool AnvlTarn_checkPolicerMatch(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_ENTRY* entry,
                                const AnvlTarn_PolicerMatchParams* match)
{
    const uint32_t mask = match->policerMatchEnableMask;
    bool matches = true;
    uint32_t found = 0;
    // The search is an argument of each call, so it has run and filled found before this body
    // reads found through its reference. A search that fails is a mismatch, so a value left over
    // from the previous search does no harm.
    const auto table = [&](uint32_t bit, bool hit, uint32_t stored) {
        if ((mask & bit) != 0 && !(hit && found == stored))
            matches = false;
    };
    if ((mask & ANVL_TARN_POLICER_MATCH_PORT) != 0 && match->portNum != entry->port)
        matches = false;
    if ((mask & ANVL_TARN_POLICER_MATCH_PRI) != 0 && match->priority != entry->pri)
        matches = false;
    // These searches run for criteria outside the mask too, and their results are then ignored.
    // The unused members of the request are read but cannot change the answer.
    table(ANVL_TARN_POLICER_MATCH_OUI, AnvlTarn_findOuiAddr(regs, match->oui.ouiAddr, &found) == ANVL_SOK,
          entry->ouiIdx);
    table(ANVL_TARN_POLICER_MATCH_SRC_MAC,
          AnvlTarn_findAddr(regs, match->srcMacAddr.addr.addr, match->srcMacAddr.addr.vlanId, &found) == ANVL_SOK,
          entry->srcMacIdx);
    table(ANVL_TARN_POLICER_MATCH_DST_MAC,
          AnvlTarn_findAddr(regs, match->dstMacAddr.addr.addr, match->dstMacAddr.addr.vlanId, &found) == ANVL_SOK,
          entry->dstMacIdx);
    table(ANVL_TARN_POLICER_MATCH_IVLAN,
          AnvlTarn_findVlan(regs, match->ivlanId, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, &found) ==
              ANVL_SOK,
          entry->vlanIdx);
    table(ANVL_TARN_POLICER_MATCH_OVLAN,
          AnvlTarn_findVlan(regs, match->ovlanId, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &found) ==
              ANVL_SOK,
          entry->ovlanIdx);
    table(ANVL_TARN_POLICER_MATCH_ETHERTYPE,
          AnvlTarn_findEtherType(regs, match->etherType.etherType, &found) == ANVL_SOK, entry->ethertypeIdx);
    // checkIp fills found in the same way as the direct searches, so the IP kinds fit the same
    // comparison.
    table(ANVL_TARN_POLICER_MATCH_SRC_IP, checkIp(regs, match->srcIp, &found), entry->srcIpIdx);
    table(ANVL_TARN_POLICER_MATCH_DST_IP, checkIp(regs, match->dstIp, &found), entry->dstIpIdx);
    return matches;
}

int32_t AnvlTarn_getPolicer(OKU_TarnRegs* regs, const AnvlTarn_PolicerMatchParams* match,
                            AnvlTarn_GetPolicerEntryOutArgs* out, uint32_t tarnFreqHz)
{
    uint32_t index = 0;
    // On failure out is left untouched, so a caller must look at the status before using the
    // record.
    const int32_t status = AnvlTarn_getPolicerIndex(regs, match, &index);
    if (status != ANVL_SOK)
        return status;
    const OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, index);
    out->policerMatchEnableMask = match->policerMatchEnableMask;
    out->port = e.port;
    out->portIsTrunk = (e.validBitmap & OKU_TARN_POLICER_VALID_PORT_IS_TRUNK) != 0;
    out->priority = e.pri;
    // The indices are copied without testing their valid bits. One is meaningful when its
    // criterion is in the request's mask, because the search has then proved it valid.
    out->ouiTarnEntryIndex = e.ouiIdx;
    out->srcMacTarnEntryIndex = e.srcMacIdx;
    out->dstMacTarnEntryIndex = e.dstMacIdx;
    out->ivlanTarnEntryIndex = e.vlanIdx;
    out->ovlanTarnEntryIndex = e.ovlanIdx;
    out->etherTypeTarnEntryIndex = e.ethertypeIdx;
    out->srcIpTarnEntryIndex = e.srcIpIdx;
    out->dstIpTarnEntryIndex = e.dstIpIdx;
    out->threadIdEnable = (e.validBitmap & OKU_TARN_POLICER_VALID_THREAD) != 0;
    out->threadId = e.thread;
    // The same clock must be passed as when the rate was set, or the increment converts to a
    // different rate.
    out->peakRateInBitsPerSec = rateOf(e.pirIdleIncVal, tarnFreqHz);
    out->commitRateInBitsPerSec = rateOf(e.cirIdleIncVal, tarnFreqHz);
    out->policerEntryIndex = index;
    out->egressOpEnabled = e.egressOp != 0;
    out->egressOpcode = e.egressOp;
    out->enableTTLCheck = e.enableTTLCheck != 0;
    out->egressTrunkIndex = e.egressTrunkIndex;
    out->destPortMask = e.destPortMask;
    return ANVL_SOK;
}

namespace {

int32_t AnvlTarn_validateThreadPolicer(OKU_TarnRegs* regs, uint32_t index, uint32_t threadId)
{
    // Accepts threads 0 to 63. The index is checked first because the next step reads that
    // policer.
    if (AnvlTarn_validatePolicerIndex(regs, index) != ANVL_SOK || threadId > ANVL_TARN_THREAD_MAX)
        return ANVL_EINVALIDPARAMS;
    // A thread only for a policer that has a criterion.
    return readPolicer(regs, index).validBitmap == 0 ? int32_t{ANVL_EINVALIDPARAMS} : int32_t{ANVL_SOK};
}

}  // namespace

int32_t AnvlTarn_setThreadPolicerConfig(OKU_TarnRegs* regs, uint32_t index, uint32_t threadId)
{
    const int32_t status = AnvlTarn_validateThreadPolicer(regs, index, threadId);
    if (status != ANVL_SOK)
        return status;
    // Read again after the validation, so the criteria and rates already in the entry are kept
    // when the thread is added.
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, index);
    e.validBitmap |= OKU_TARN_POLICER_VALID_THREAD;
    e.thread = threadId;
    OKU_ANVL_setTarnPolicerEntry(regs, index, &e);
    return ANVL_SOK;
}

int32_t AnvlTarn_configThreadPolicer(OKU_TarnRegs* regs, uint32_t tarnFreqHz, const AnvlTarn_PolicerMatchParams* match,
                                     bool threadIdEnable, uint32_t threadId, AnvlTarn_GetPolicerEntryOutArgs* out)
{
    // Before anything is made: a refused thread would leave the new policer behind.
    if (threadIdEnable && threadId > ANVL_TARN_THREAD_MAX)
        return ANVL_EINVALIDPARAMS;
    uint32_t index = 0;
    // A request that only switches the thread off still creates a policer when none matches.
    int32_t status = findOrCreate(regs, tarnFreqHz, match, &index);
    if (status != ANVL_SOK)
        return status;
    if (threadIdEnable) {
        status = AnvlTarn_setThreadPolicerConfig(regs, index, threadId);
        if (status != ANVL_SOK)
            return status;
    } else {
        OKU_ANVL_disableTarnPolicerThread(regs, index);
    }
    // The answer is read back from the hardware by searching again. If the policer was just
    // created, nothing matched before it, so this search arrives at the same one.
    return AnvlTarn_getPolicer(regs, match, out, tarnFreqHz);
}

int32_t AnvlTarn_delAllPolicerThreadId(OKU_TarnRegs* regs, uint32_t threadId)
{
    if (threadId > ANVL_TARN_THREAD_MAX)
        return ANVL_EINVALIDPARAMS;
    // Deleting frees a policer in place and moves no other, so going up by index misses none. The
    // full delete mask lets each one's classifier entries go once no other policer names them.
    const uint32_t n = numPolicers(regs);
    for (uint32_t i = 0; i < n; ++i) {
        const OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, i);
        if ((e.validBitmap & OKU_TARN_POLICER_VALID_THREAD) != 0 && e.thread == threadId)
            AnvlTarn_delPolicerEntry(regs, i, ANVL_TARN_DEL_ALL_CLASSIFIERS);
    }
    return ANVL_SOK;
}

bool AnvlTarn_isFlowPrioritySupported(const OKU_TarnRegs* regs)
{
    // The feature is looked up from the register address, so callers need no handle to ask.
    return (AnvlTarn_getAnvlIpInfoFromBaseAddr(regs)->featureBitmap & ANVL_FEATURE_FLOW_PRIORITY) != 0;
}

int32_t AnvlTarn_setPolicerDefaultThreadConfig(OKU_TarnRegs* regs, bool threadEnable, uint32_t threadVal,
                                               bool enablePriorityOR, bool disableMacPortDefaultThread)
{
    const OKU_ANVL_TARN_POLICER_GLOB_CONFIG cfg = {threadEnable ? 1u : 0u, threadVal};
    OKU_ANVL_setTarnPolicerGlobConfig(regs, &cfg);
    // On a block without the feature both flags are dropped without an error. The read before the
    // write keeps the policing mode and drop settings that AnvlTarn_setPolicerControl put in the
    // same register.
    if (AnvlTarn_isFlowPrioritySupported(regs)) {
        OKU_ANVL_TARN_POLICER_CONTROL ctl = {};
        OKU_ANVL_getTarnPolicerControlReg(regs, &ctl);
        ctl.enablePriorityOR = enablePriorityOR ? 1 : 0;
        ctl.disableMacPortDefaultThread = disableMacPortDefaultThread ? 1 : 0;
        OKU_ANVL_setTarnPolicerControlReg(regs, &ctl);
    }
    return ANVL_SOK;
}

int32_t AnvlTarn_getPolicerDefaultThreadConfig(OKU_TarnRegs* regs, AnvlTarn_GetDefaultThreadConfigOutArgs* out)
{
    OKU_ANVL_TARN_POLICER_GLOB_CONFIG cfg = {};
    OKU_ANVL_getTarnPolicerGlobConfig(regs, &cfg);
    out->defaultThreadEnable = cfg.defThreadEnable != 0;
    out->threadId = cfg.defThread;
    // Set before the feature test, so that a block without flow priority gives a defined false and
    // not whatever the caller's record held.
    out->enablePriorityOR = false;
    out->disableMacPortDefaultThread = false;
    if (AnvlTarn_isFlowPrioritySupported(regs)) {
        OKU_ANVL_TARN_POLICER_CONTROL ctl = {};
        OKU_ANVL_getTarnPolicerControlReg(regs, &ctl);
        out->enablePriorityOR = ctl.enablePriorityOR != 0;
        out->disableMacPortDefaultThread = ctl.disableMacPortDefaultThread != 0;
    }
    return ANVL_SOK;
}

namespace {

// Policer 0 becomes (or stays) the no-match policer. A policer 0 that serves anything else
// is refused with -3 rather than overwritten.
int32_t AnvlTarn_setNoMatchEntry0Policer(OKU_TarnRegs* regs, uint32_t tarnFreq, uint32_t peakRate, uint32_t commitRate)
{
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, kNoMatchPolicer);
    // A valid bit outside the two rate bits means a criterion, a thread or an egress operation is
    // configured there. With the rate bits alone it is already the no-match policer, and a
    // repeated request just replaces its rates.
    if (e.validBitmap != 0 && (e.validBitmap & ~kNoMatchValid) != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: policer 0 is in use\n", __func__);
        return ANVL_EINVALIDPARAMS;
    }
    e.validBitmap = kNoMatchValid;
    e.pirIdleIncVal = idleIncrement(peakRate, tarnFreq);
    e.cirIdleIncVal = idleIncrement(commitRate, tarnFreq);
    OKU_ANVL_setTarnPolicerEntry(regs, kNoMatchPolicer, &e);
    AnvlTarn_clearSelectedPolicerStats(regs, kNoMatchPolicer);
    return ANVL_SOK;
}

int32_t AnvlTarn_getNoMatchEntry0Policer(OKU_TarnRegs* regs, uint32_t tarnFreq, uint32_t* peakRate,
                                         uint32_t* commitRate)
{
    // A rate without its valid bit is reported as 0, because the increment in that member has no
    // meaning then.
    const OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, kNoMatchPolicer);
    *peakRate = (e.validBitmap & OKU_TARN_POLICER_VALID_PIR) != 0 ? rateOf(e.pirIdleIncVal, tarnFreq) : 0;
    *commitRate = (e.validBitmap & OKU_TARN_POLICER_VALID_CIR) != 0 ? rateOf(e.cirIdleIncVal, tarnFreq) : 0;
    return ANVL_SOK;
}

}  // namespace

int32_t AnvlTarn_setPolicerControl(OKU_TarnRegs* regs, uint32_t tarnFreqHz, const AnvlTarn_PolicerGlobalConfig* cfg)
{
    if (cfg->policerNoMatchMode == ANVL_TARN_POLICER_NOMATCH_MODE_UNREGULATED_TRAFFIC_POLICER) {
        // Done before the control register is touched: if policer 0 is taken, the call fails with
        // the old mode, drop and enable settings still in force. The other modes leave policer 0
        // as it is.
        const int32_t status = AnvlTarn_setNoMatchEntry0Policer(
            regs, tarnFreqHz, cfg->noMatchPolicer.peakRateInBitsPerSec, cfg->noMatchPolicer.commitRateInBitsPerSec);
        if (status != ANVL_SOK)
            return status;
    }
    OKU_ANVL_TARN_POLICER_CONTROL ctl = {};
    // Read first because the default-thread flags live in the same register and must survive this
    // write.
    OKU_ANVL_getTarnPolicerControlReg(regs, &ctl);
    // The masks limit the numbers to what the fields can hold, two bits for the mode and three for
    // the threshold. A value outside the enumeration is cut down and not refused: 5 & 3 becomes 1.
    ctl.policeMatchMode = static_cast<OKU_ANVL_TARN_POLICER_CONTROL_POLICING_MATCH_MODE>(cfg->policerNoMatchMode & 3u);
    ctl.yellowDropThresh = static_cast<OKU_ANVL_TARN_POLICER_CONTROL_YELLOWTHRESH>(cfg->yellowThresh & 7u);
    ctl.yellowDropEnable = cfg->yellowDropEnable ? 1 : 0;
    ctl.redDropEnable = cfg->redDropEnable ? 1 : 0;
    ctl.policingEnable = cfg->policingEnable ? 1 : 0;
    OKU_ANVL_setTarnPolicerControlReg(regs, &ctl);
    return ANVL_SOK;
}

int32_t AnvlTarn_getPolicerControl(OKU_TarnRegs* regs, uint32_t tarnFreqHz, AnvlTarn_GetPolicerGlobalConfigOutArgs* out)
{
    OKU_ANVL_TARN_POLICER_CONTROL ctl = {};
    OKU_ANVL_getTarnPolicerControlReg(regs, &ctl);
    out->policingEnable = ctl.policingEnable != 0;
    out->yellowDropEnable = ctl.yellowDropEnable != 0;
    out->redDropEnable = ctl.redDropEnable != 0;
    out->yellowThresh = static_cast<ANVL_TARN_POLICER_YELLOWTHRESH_E>(ctl.yellowDropThresh);
    out->policerNoMatchMode = static_cast<ANVL_TARN_POLICER_NOMATCH_MODE_E>(ctl.policeMatchMode);
    // Rates are filled in only when policer 0 decides the unmatched traffic. In the other modes
    // noMatchPolicer keeps the caller's contents.
    if (ctl.policeMatchMode == OKU_TARN_POLICER_CONTROL_POLICING_MATCH_MODE_NOMATCH_ENTRY0STATE)
        return AnvlTarn_getNoMatchEntry0Policer(regs, tarnFreqHz, &out->noMatchPolicer.peakRateInBitsPerSec,
                                                &out->noMatchPolicer.commitRateInBitsPerSec);
    return ANVL_SOK;
}

int32_t AnvlTarn_setInterVlanConfig(OKU_TarnRegs* regs, uint32_t tarnFreqHz,
                                    const AnvlTarn_SetInterVLANConfigInArgs* in,
                                    AnvlTarn_SetInterVLANConfigOutArgs* out)
{
    uint32_t index = 0;
    // The egress operation is attached to the policer that already serves this flow, so its thread
    // and rates stay in place.
    const int32_t status = findOrCreate(regs, tarnFreqHz, &in->policerMatch, &index);
    if (status != ANVL_SOK)
        return status;
    OKU_ANVL_TARN_POLICER_ENTRY e = readPolicer(regs, index);
    e.validBitmap |= OKU_TARN_POLICER_VALID_EGRESS;
    // The route index is stored directly as the egress operation number, and AnvlTarn_getPolicer
    // reports an operation of 0 as not enabled.
    e.egressOp = in->routeIndex;
    e.egressTrunkIndex = in->egressTrunkIndex;
    e.enableTTLCheck = in->enableTTLCheck ? 1 : 0;
    e.destPortMask = in->destPortMask;
    OKU_ANVL_setTarnPolicerEntry(regs, index, &e);
    return AnvlTarn_getPolicer(regs, &in->policerMatch, out, tarnFreqHz);
}

int32_t AnvlTarn_blockClassifierToHostPort(OKU_TarnRegs* regs, uint32_t tarnFreqHz,
                                           const AnvlTarn_PolicerMatchParams* match,
                                           AnvlTarn_BlockClassifierHostPortOutArgs* out)
{
    // By position: no TTL check, destination port mask 0, route index 1, egress trunk 0. Blocking
    // is thus an ordinary egress operation with an empty port mask, and it replaces one set
    // earlier for the same match.
    const AnvlTarn_SetInterVLANConfigInArgs in = {*match, false, 0, 1, 0};
    return AnvlTarn_setInterVlanConfig(regs, tarnFreqHz, &in, out);
}

int32_t AnvlTarn_getMirrorMatchIndex(OKU_TarnRegs* regs, const AnvlTarn_MirrorMatchParams* match, uint32_t* index)
{
    switch (match->entryType) {
    case ANVL_TARN_TBLENTRYTYPE_ADDR: {
        const AnvlTarn_MacDstAddrClassifierInfo& m = match->macAddrInfo;
        const int32_t found = AnvlTarn_findAddr(regs, m.addr.addr, m.addr.vlanId, index);
        // Only a plain not-found leads to an add; another error goes back to the caller, and
        // success returns the entry already there. This is stricter than the policer path, which
        // adds after any failed search.
        if (found != ANVL_ENOTFOUND)
            return found;
        return AnvlTarn_addMacAddrEntry(regs, m.addr.addr, m.addr.vlanId, m.egressPortNum, ANVL_TARN_ADDR_TYPE_DST,
                                        index);
    }
    case ANVL_TARN_TBLENTRYTYPE_VLAN: {
        const AnvlTarn_VlanIdInfo& v = match->vlanIdInfo;
        const int32_t found =
            AnvlTarn_findVlan(regs, v.vlanId, v.outerVlanFlag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, index);
        // A missing VLAN has its own status code, different from the one for addresses, so the two
        // tests cannot be shared.
        if (found != ANVL_ENOVLAN)
            return found;
        return AnvlTarn_addVlanEntry(regs, v.vlanId, v.outerVlanFlag, index);
    }
    case ANVL_TARN_TBLENTRYTYPE_ETHERTYPE:
        // The add functions from here on settle for themselves whether an entry exists. Passing
        // null for allocated means the caller is not told if this one is new.
        return AnvlTarn_addEtherType(regs, match->etherTypeInfo.etherType, index, nullptr);
    case ANVL_TARN_TBLENTRYTYPE_OUI:
        return AnvlTarn_addOuiAddr(regs, match->ouiInfo.ouiAddr, index, nullptr);
    case ANVL_TARN_TBLENTRYTYPE_IPV4:
        return AnvlTarn_addIPv4Addr(regs, match->ipv4Info.ipv4Addr, match->ipv4Info.numLSBIgnoreBits, index, nullptr);
    case ANVL_TARN_TBLENTRYTYPE_IPV6:
        return AnvlTarn_addIPv6Addr(regs, match->ipv6Info.ipv6Addr, match->ipv6Info.numLSBIgnoreBits, index, nullptr);
    default:
        return ANVL_EINVALIDPARAMS;
    }
}
