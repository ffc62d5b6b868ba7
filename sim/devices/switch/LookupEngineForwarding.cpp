// The lookup engine's frame path: ingress state, VLAN, learning, destination lookup, policers,
// then delivery to the MAC ports and the host. Entries are decoded with the layout the
// firmware writes them in.
#include <bit>
#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "sim/devices/switch/LookupEngine.h"

namespace vsoc {
namespace {

// Decides where one arriving frame goes and hands it to the caller's Output, learning its source
// address on the way. forwardAnew runs the steps in order: port state, VLAN view, membership
// check, learning, destination search, policers, then the port mask and the thread. The helpers
// above it decode table words into addresses and classifiers. Searches go through a small ring of
// recent results, and with no policer in use the whole outcome is kept as a decision, so the
// inline decided can repeat it. Both shortcuts hold only while the table, and for decisions the
// registers behind them, stay unchanged.
constexpr std::uint32_t kClassVlan = 0, kClassEthertype = 2, kClassIpv4 = 3, kClassIpv6 = 4;

using Entry = LookupEngine::Entry;

// A frame long enough to carry a VLAN tag whose EtherType names one.
bool vlanTagged(std::span<const std::uint8_t> frame, std::uint32_t type)
{
    // The length test lets callers read the tag and the EtherType after it without a check of
    // their own: both end at byte 18. A 17-byte frame with a VLAN EtherType counts as untagged.
    return (type == OKU_ETHERTYPE_VLAN || type == OKU_ETHERTYPE_SVLAN) &&
           frame.size() >= OKU_ETH_HEADER_LEN + OKU_ETH_VLAN_TAG_LEN;
}

std::uint32_t type(const Entry& e)
{
    return OKU_fieldGet(e[1], OKU_TARN_W1_ENTRY_TYPE);
}

bool isAddress(const Entry& e)
{
    return type(e) == OKU_TARN_ENTRYTYPE_ADDRESS || type(e) == OKU_TARN_ENTRYTYPE_VLANADDRESS;
}

// The classifier kind of a type-2 entry: 0 VLAN, 1 outer VLAN, 2 ethertype, 3 IPv4, 4 IPv6.
std::uint32_t classifier(const Entry& e)
{
    if (OKU_fieldGet(e[1], OKU_TARN_W1_AGEABLE) != 0)
        return 4;
    // Classifier entries reuse bits that mean ageable and touched in an address entry, so the
    // result has meaning only once type() says VLAN. With CLASS_HI 1 and TOUCHED 1 this gives 1 *
    // 2 + 1 = 3, IPv4.
    return OKU_fieldGet(e[2], OKU_TARN_W2_CLASS_HI) * 2 + OKU_fieldGet(e[1], OKU_TARN_W1_TOUCHED);
}

void macOf(const Entry& e, std::uint8_t mac[6])
{
    mac[0] = static_cast<std::uint8_t>(OKU_fieldGet(e[1], OKU_TARN_W1_MAC_BYTE0));
    mac[1] = static_cast<std::uint8_t>(OKU_fieldGet(e[1], OKU_TARN_W1_MAC_BYTE1));
    for (unsigned i = 0; i < 4; ++i) mac[2 + i] = static_cast<std::uint8_t>(OKU_fieldGet(e[0], OKU_TARN_W0_BYTE[i]));
}

// All fields but the six address bytes stay zero. searchAddress relies on that to compare whole
// words, and learn adds the type, ageable bit and port afterwards.
Entry addressEntry(const std::uint8_t mac[6])
{
    Entry e{};
    e[1] = OKU_fieldMake(mac[0], OKU_TARN_W1_MAC_BYTE0) | OKU_fieldMake(mac[1], OKU_TARN_W1_MAC_BYTE1);
    for (unsigned i = 0; i < 4; ++i) e[0] |= OKU_fieldMake(mac[2 + i], OKU_TARN_W0_BYTE[i]);
    return e;
}

// The number of ignored low address bits of a multicast entry (stored as a 0 then n-1 ones).
unsigned ignoredBits(const Entry& e)
{
    if (OKU_fieldGet(e[2], OKU_TARN_W2_SECURE) == 0)
        return 0;
    // Counts the ones from bit 0 up, plus one for the 0 that ends them: low bits 0111 give n = 4.
    // The bound stops at 10, reached with nine ones.
    unsigned n = 1;
    while (n < 10 && (e[0] >> (n - 1) & 1u) != 0) ++n;
    return n;
}

// Two addresses equal but for their `ignored` low bits (fewer than 16: a multicast entry ignores
// at most 10).
bool sameMac(const std::uint8_t a[6], const std::uint8_t b[6], unsigned ignored)
{
    // With 4 ignored bits keep is 0xFFF0, so the last four bits may differ; with 0 it is 0xFFFF
    // and the match is exact. Only the last two bytes are masked, the first four must be equal.
    const std::uint32_t keep = 0xFFFFu & ~((1u << ignored) - 1);
    return std::memcmp(a, b, 4) == 0 && ((OKU_getBe16(a + 4) ^ OKU_getBe16(b + 4)) & keep) == 0;
}

// Writes the index to out even when the criterion is not valid, so use it only after a true
// result.
bool criterion(std::uint32_t word, OKU_Field valid, OKU_Field index, std::uint32_t& out)
{
    out = OKU_fieldGet(word, index);
    return OKU_fieldGet(word, valid) != 0;
}

// An IPv4 classifier entry that holds the address, its ignored low bits aside.
bool ipv4Matches(const Entry& e, const std::uint8_t ip[4])
{
    if (type(e) != OKU_TARN_ENTRYTYPE_VLAN || classifier(e) != kClassIpv4)
        return false;
    const std::uint32_t ignored = OKU_fieldGet(e[2], OKU_TARN_W2_IPV4_IGNORE);
    std::uint32_t stored = 0, seen = 0;
    for (unsigned i = 0; i < 4; ++i) {
        stored = stored << 8 | OKU_fieldGet(e[0], OKU_TARN_W0_BYTE[i]);
        seen = seen << 8 | ip[i];
    }
    // Shifting a 32-bit value by 32 is undefined, so 32 or more ignored bits are handled apart and
    // match any address. With 8 ignored bits keep is 0xFFFFFF00.
    const std::uint32_t keep = ignored >= 32 ? 0 : ~0u << ignored;
    return (stored & keep) == (seen & keep);
}

// An IPv6 classifier (its low and high entries) that holds the address, its ignored low bits aside.
bool ipv6Matches(const Entry& low, const Entry& high, const std::uint8_t ip[16])
{
    if (type(low) != OKU_TARN_ENTRYTYPE_VLAN || classifier(low) != kClassIpv6 || type(high) != OKU_TARN_ENTRYTYPE_VLAN)
        return false;
    std::uint8_t stored[16] = {};
    OKU_TARN_getIpv6Half(high.data(), OKU_TARN_IPV6_HIGH, stored);
    OKU_TARN_getIpv6Half(low.data(), OKU_TARN_IPV6_LOW, stored);
    // The ignore count is read from the high entry only and covers the whole 128-bit address, not
    // one half.
    const unsigned ignored = OKU_fieldGet(high[2], OKU_TARN_W2_IPV6_IGNORE);
    for (unsigned bit = ignored; bit < 128; ++bit) {
        // Bit 0 is the lowest bit of the last byte. With 64 bits ignored the loop starts at bit
        // 64, which is bit 0 of byte 7, so only bytes 7 down to 0 are compared. A count of 128 or
        // more compares nothing and matches.
        const unsigned byte = 15 - bit / 8, mask = 1u << (bit % 8);
        if ((stored[byte] & mask) != (ip[byte] & mask))
            return false;
    }
    return true;
}

// An IPv4 frame whose TTL, or an IPv6 frame whose hop limit, is 1 or 0 (tagged or not).
bool ttlExpires(std::span<const std::uint8_t> frame)
{
    std::size_t at = OKU_ETH_TYPE_OFFSET;
    std::uint32_t type = OKU_getBe16(&frame[at]);
    if (vlanTagged(frame, type)) {
        at += OKU_ETH_VLAN_TAG_LEN;
        type = OKU_getBe16(&frame[at]);
    }
    const std::size_t ip = at + 2;
    if (type == OKU_ETHERTYPE_IPV4 && frame.size() >= ip + 20)
        return frame[ip + 8] <= 1;
    if (type == OKU_ETHERTYPE_IPV6 && frame.size() >= ip + 40)
        return frame[ip + 7] <= 1;
    return false;
}

}  // namespace

// The parts of a frame the lookups and policers read. The IP address arrays are filled only when
// ipv4 or ipv6 is true, so test the flag before reading them.
struct LookupEngine::Parsed {
    std::uint8_t da[6], sa[6];
    // The tag's VID, or the caller's port VLAN for an untagged frame.
    std::uint32_t vid;
    // The type after the tag when there is one, so policers match the inner protocol.
    std::uint32_t etherType;
    bool ipv4;                   // a whole IPv4 header follows
    std::uint8_t sip[4], dip[4];
    bool ipv6;                   // a whole IPv6 header follows
    std::uint8_t sip6[16], dip6[16];
};

std::uint32_t LookupEngine::portState(unsigned port) const
{
    return OKU_fieldGet(reg(OKU_TARN_PORTCTL0 + 4 * port), OKU_TARN_PORT_STATE);
}

// Rebuilds the egress mask from all port control registers; store calls it after the new value is
// in place. forwardAnew masks destinations with the result, so a port control changed without it
// would leave frames going by the old states.
void LookupEngine::portControlWritten()
{
    forwarding_ = 0;
    for (unsigned p = 0; p < OKU_TARN_NUM_PORTS; ++p)
        if (portState(p) == OKU_TARN_PORTSTATE_FORWARD)
            forwarding_ |= 1u << p;
}

std::uint32_t LookupEngine::maskMux(std::uint32_t index) const
{
    // An index past the registers gives an empty mask, so nothing is flooded by it.
    return index < OKU_TARN_NUM_MASK_MUX ? reg(OKU_TARN_MSK_MUX0 + 4 * index) : 0;
}

// Bit 16 lies above the two address bytes and keeps unicast and multicast searches apart; VLAN
// keys set bit 31, so they cannot equal an address key. The low word is in host byte order, which
// is enough since keys are only compared for equality.
LookupEngine::SearchKey LookupEngine::addressKey(const std::uint8_t mac[6], bool group)
{
    std::uint32_t low;
    std::memcpy(&low, mac + 2, sizeof low);
    return {std::uint32_t{mac[0]} << 8 | mac[1] | (group ? 1u << 16 : 0), low};
}

// Runs find only when no kept search has the same key. A result of -1 is kept too, so an entry
// that appears later is found only if the kept searches are forgotten when it is written.
template <class Find>
int LookupEngine::searched(SearchKey key, Find find) const
{
    for (unsigned i = 0; i < searchesKept_; ++i)
        if (searches_[i].key.low == key.low && searches_[i].key.high == key.high)
            return searches_[i].index;
    return keep(key, find());
}

int LookupEngine::keep(SearchKey key, int index) const
{
    // The slots are filled as a ring: the fifth search overwrites slot 0. searchesKept_ stops at 4
    // and bounds the slots that searched may read, so after forgetSearches old contents are not
    // looked at.
    searches_[nextSearch_] = {key, index};
    nextSearch_ = (nextSearch_ + 1) % kSearchesKept;
    searchesKept_ = std::min(searchesKept_ + 1, kSearchesKept);
    return index;
}

// The first VLAN entry of `vid`, -1 when there is none.
int LookupEngine::findVlan(std::uint32_t vid) const
{
    return searched(vlanKey(vid), [&] {
        for (unsigned i = 0; i < entriesUsed_; ++i) {
            const Entry& e = table_[i];
            if (type(e) == OKU_TARN_ENTRYTYPE_VLAN && classifier(e) == kClassVlan &&
                OKU_fieldGet(e[1], OKU_TARN_W1_VLAN_ID) == vid)
                return static_cast<int>(i);
        }
        return -1;
    });
}

// A view whose masks sit in the entry is kept until the table changes; one whose masks sit in
// the mask-mux registers is decoded each time.
inline LookupEngine::VlanView LookupEngine::vlanOf(std::uint32_t vid) const
{
    return vlanKept_ && keptVid_ == vid ? keptVlan_ : decodeVlan(vid);
}

LookupEngine::VlanView LookupEngine::decodeVlan(std::uint32_t vid) const
{
    if (const int i = findVlan(vid); i >= 0) {
        const Entry& e = table_[static_cast<unsigned>(i)];
        const OKU_TarnLayout& l = *profile_.layout;
        const bool inEntry = profile_.vlanMaskFlags != 0;
        // For a VLAN entry, the bit read through OKU_TARN_W2_BLOCK is its VID ingress check, while
        // in a unicast address entry the same bit blocks the destination. The entry's index goes
        // along because policers name a VLAN by index, not by id.
        const VlanView view = {
            OKU_tarnBitsGet(e.data(), l.vlanMemList),
            inEntry ? OKU_tarnBitsGet(e.data(), l.vlanUnregMask) : maskMux(OKU_tarnBitsGet(e.data(), l.vlanUnregIndex)),
            inEntry ? OKU_tarnBitsGet(e.data(), l.vlanRegMask) : maskMux(OKU_tarnBitsGet(e.data(), l.vlanRegIndex)),
            OKU_tarnBitsGet(e.data(), l.vlanNoLearn), OKU_fieldGet(e[2], OKU_TARN_W2_BLOCK) != 0, i};
        if (inEntry) {
            vlanKept_ = true;
            keptVid_ = vid;
            keptVlan_ = view;
        }
        return view;
    }
    // An unknown VLAN has no learning limits and no ingress check of its own, but the port's check
    // bit can still test against these members. Index -1 keeps any VLAN criterion from matching.
    return {reg(OKU_TARN_UVLAN_MEMBER), reg(OKU_TARN_UVLAN_URCAST), reg(OKU_TARN_UVLAN_RMCAST), 0, false, -1};
}

// The lowest address entry for `mac`: a unicast one, or a multicast one under its ignore bits.
inline int LookupEngine::findAddress(const std::uint8_t mac[6], bool group) const
{
    return searched(addressKey(mac, group), [&] { return searchAddress(mac, group); });
}

// A unicast address is compared as the entry's words hold it.
int LookupEngine::searchAddress(const std::uint8_t mac[6], bool group) const
{
    constexpr std::uint32_t kMacBits1 = OKU_TARN_W1_MAC_BYTE0.mask | OKU_TARN_W1_MAC_BYTE1.mask;
    const Entry key = addressEntry(mac);
    for (unsigned i = 0; i < entriesUsed_; ++i) {
        const Entry& e = table_[i];
        if (!isAddress(e) || (OKU_fieldGet(e[1], OKU_TARN_W1_GROUP) != 0) != group)
            continue;
        if (!group) {
            // key[1] holds nothing but two address bytes, so the entry's type, ageable, touched
            // and other bits must be masked off before comparing.
            if (e[0] == key[0] && (e[1] & kMacBits1) == key[1])
                return static_cast<int>(i);
            continue;
        }
        std::uint8_t stored[6];
        macOf(e, stored);
        if (sameMac(stored, mac, ignoredBits(e)))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the index so that a kept decision can touch the same entry again. It is -1 for a group
// source address, when the port or the VLAN forbids learning, and when the table has no free
// entry.
int LookupEngine::learn(unsigned port, const Parsed& f, std::uint32_t noLearn)
{
    const std::uint32_t control = reg(OKU_TARN_PORTCTL0 + 4 * port);
    if ((f.sa[0] & 1u) != 0 || OKU_fieldGet(control, OKU_TARN_PORT_NO_LEARN) != 0 || (noLearn >> port & 1u) != 0)
        return -1;
    const int known = findAddress(f.sa, false);
    if (known >= 0) {
        // Changing only the touched bit needs no entryWritten: no address search reads it, so kept
        // searches and decisions stay right.
        touch(table_[static_cast<unsigned>(known)]);
        return known;
    }
    // Goes through the whole table, not just entriesUsed_, because the first free entry may lie
    // past the last one in use.
    for (unsigned i = 0; i < table_.size(); ++i) {
        Entry& e = table_[i];
        if (type(e) != OKU_TARN_ENTRYTYPE_FREE)
            continue;
        e = addressEntry(f.sa);
        e[1] |= OKU_fieldMake(OKU_TARN_ENTRYTYPE_ADDRESS, OKU_TARN_W1_ENTRY_TYPE) | OKU_TARN_W1_AGEABLE.mask;
        OKU_tarnBitsPut(e.data(), profile_.layout->ucastPort, port);
        // Must follow the change: the kept search for this address says -1, and entriesUsed_ may
        // have to grow before searchAddress can reach the entry.
        entryWritten(i);
        return static_cast<int>(i);
    }
    return -1;
}

// Every criterion the policer holds must match; priority and IP criteria are not modelled and
// never match. A policer without criteria (the no-match policer) matches nothing here.
bool LookupEngine::policerMatches(const Policer& p, unsigned port, const Parsed& f, int vlanIndex) const
{
    std::uint32_t v = 0;
    // Tells a policer whose criteria all held from one that has none, since both get to the end
    // without a mismatch.
    bool any = false;
    if (OKU_fieldGet(p.cfg[0], OKU_TARN_POLICE_VALID_HI) != 0) {
        if (OKU_fieldGet(p.cfg[0], OKU_TARN_POLICECFG0_PORT) != port)
            return false;
        any = true;
    }
    if (OKU_fieldGet(p.cfg[0], OKU_TARN_POLICECFG0_PRI_VALID) != 0)
        return false;
    const auto entryAt = [&](std::uint32_t index) -> const Entry* {
        // Policer words may name any index, so one past the table becomes null and the criterion
        // fails.
        return index < table_.size() ? &table_[index] : nullptr;
    };
    if (criterion(p.cfg[0], OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, v)) {   // OUI of the source
        const Entry* e = entryAt(v);
        std::uint8_t oui[6];
        if (e == nullptr || !isAddress(*e))
            return false;
        macOf(*e, oui);
        if (std::memcmp(oui, f.sa, 3) != 0)
            return false;
        any = true;
    }
    const struct {
        std::uint32_t word;
        OKU_Field valid, index;
        const std::uint8_t* mac;
    } macs[] = {{p.cfg[1], OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICE_INDEX_HI, f.da},
                {p.cfg[1], OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, f.sa}};
    for (const auto& m : macs) {
        if (!criterion(m.word, m.valid, m.index, v))
            continue;
        const Entry* e = entryAt(v);
        std::uint8_t stored[6];
        if (e == nullptr || !isAddress(*e))
            return false;
        macOf(*e, stored);
        if (!sameMac(stored, m.mac, 0))
            return false;
        any = true;
    }
    if (criterion(p.cfg[2], OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICE_INDEX_HI, v))
        return false;   // outer VLANs are not parsed
    if (criterion(p.cfg[2], OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, v)) {
        // The sign is tested first because -1 converted to unsigned would be a large index. Since
        // findVlan returns the lowest entry of a VID, a policer naming a later duplicate does not
        // match.
        if (vlanIndex < 0 || static_cast<std::uint32_t>(vlanIndex) != v)
            return false;
        any = true;
    }
    if (criterion(p.cfg[3], OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICE_INDEX_HI, v)) {
        const Entry* e = entryAt(v);
        if (e == nullptr || type(*e) != OKU_TARN_ENTRYTYPE_VLAN || classifier(*e) != kClassEthertype ||
            OKU_fieldGet((*e)[0], OKU_TARN_W0_ETHERTYPE) != f.etherType)
            return false;
        any = true;
    }
    const struct {
        std::uint32_t word;
        OKU_Field valid, index;
        const std::uint8_t *ip, *ip6;
    } ips[] = {{p.cfg[3], OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, f.sip, f.sip6},
               {p.cfg[4], OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICE_INDEX_HI, f.dip, f.dip6}};
    for (const auto& m : ips) {
        if (!criterion(m.word, m.valid, m.index, v))
            continue;
        const Entry* e = entryAt(v);
        // An IPv6 address takes two entries ramDepth_ apart: with a depth of 64, a low entry at 5
        // has its high entry at 69. For an IPv4 entry this pointer is not used, so null does no
        // harm there.
        const Entry* high = entryAt(v + ramDepth_);
        // classifier is asked before the type is known, so an ageable address entry also reads as
        // IPv6 here; the type tests in ipv6Matches and ipv4Matches turn such entries away.
        const bool hit = e != nullptr && (classifier(*e) == kClassIpv6 ? f.ipv6 && high != nullptr && ipv6Matches(*e, *high, m.ip6)
                                                                         : f.ipv4 && ipv4Matches(*e, m.ip));
        if (!hit)
            return false;
        any = true;
    }
    return any;
}

void LookupEngine::forwardAnew(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid, Output& out)
{
    if (frame.size() < OKU_ETH_HEADER_LEN) {
        ++drops_.runt;
        return;
    }
    const std::uint32_t state = portState(port);
    if (state == OKU_TARN_PORTSTATE_DISABLED || state == OKU_TARN_PORTSTATE_BLOCKED) {
        ++drops_.portState;
        return;
    }
    Parsed f;
    f.vid = portVid;
    std::memcpy(f.da, frame.data(), OKU_ETH_ADDR_LEN);
    std::memcpy(f.sa, frame.data() + OKU_ETH_ADDR_LEN, OKU_ETH_ADDR_LEN);
    f.etherType = OKU_getBe16(&frame[OKU_ETH_TYPE_OFFSET]);
    const bool tagged = vlanTagged(frame, f.etherType);
    if (tagged) {
        f.vid = OKU_getBe16(&frame[OKU_ETH_HEADER_LEN]) & 0xFFFu;
        f.etherType = OKU_getBe16(&frame[OKU_ETH_HEADER_LEN + 2]);
    }
    // Only the policers look at IP addresses.
    const std::size_t ip = OKU_ETH_HEADER_LEN + (tagged ? OKU_ETH_VLAN_TAG_LEN : 0);
    f.ipv4 = policersUsed_ != 0 && f.etherType == OKU_ETHERTYPE_IPV4 && frame.size() >= ip + 20;
    if (f.ipv4) {
        std::memcpy(f.sip, &frame[ip + 12], 4);
        std::memcpy(f.dip, &frame[ip + 16], 4);
    }
    f.ipv6 = policersUsed_ != 0 && f.etherType == OKU_ETHERTYPE_IPV6 && frame.size() >= ip + 40;
    if (f.ipv6) {
        std::memcpy(f.sip6, &frame[ip + 8], 16);
        std::memcpy(f.dip6, &frame[ip + 24], 16);
    }
    const std::uint32_t allPorts = (1u << profile_.ports) - 1;
    const bool vlanAware = OKU_fieldGet(reg(OKU_TARN_CONTROL), OKU_TARN_CONTROL_VLAN_AWARE) != 0;
    // Held by value, so an entry learnt below cannot change the masks this frame is flooded by,
    // even though that drops the kept view. Without VLAN awareness each port is a member.
    const VlanView vlan = vlanAware ? vlanOf(f.vid) : VlanView{allPorts, allPorts, allPorts, 0, false, -1};
    const bool ingressCheck =
        vlan.ingressCheck || OKU_fieldGet(reg(OKU_TARN_PORTCTL0 + 4 * port), OKU_TARN_PORT_VID_INGRESS_CHECK) != 0;
    // Comes before learn, so a frame from a port outside the VLAN leaves no entry behind.
    if (vlanAware && ingressCheck && (vlan.members >> port & 1u) == 0) {
        ++drops_.vlanMember;
        return;
    }
    const int source = learn(port, f, vlan.noLearn);
    if (state == OKU_TARN_PORTSTATE_LEARN)
        return;

    std::uint32_t dest;
    const bool group = (f.da[0] & 1u) != 0;
    // Searched after learn, so the source's own new entry is already visible. A blocked
    // destination returns before the policers run and sets no hit flag.
    const int hit = findAddress(f.da, group);
    if (hit >= 0) {
        const Entry& e = table_[static_cast<unsigned>(hit)];
        if (!group && OKU_fieldGet(e[2], OKU_TARN_W2_BLOCK) != 0) {
            ++drops_.blocked;
            return;
        }
        dest = group ? OKU_tarnBitsGet(e.data(), profile_.layout->mcastPortMask)
                     : 1u << OKU_tarnBitsGet(e.data(), profile_.layout->ucastPort);
    } else {
        const bool broadcast = std::memcmp(f.da, "\xFF\xFF\xFF\xFF\xFF\xFF", 6) == 0;
        // Broadcast and unknown unicast go to all members; unknown multicast goes only to those
        // also in the unregistered flood mask. Members 0111 with flood mask 0011 give 0011.
        dest = group && !broadcast ? vlan.unregFlood & vlan.members : vlan.members;
    }

    std::uint32_t thread = 0;
    bool threaded = false;
    unsigned route = 0;
    for (unsigned i = 0; i < policersUsed_; ++i) {
        Policer& p = policers_[i];
        if (!policerMatches(p, port, f, vlan.index))
            continue;
        p.hit = true;
        if (OKU_fieldGet(threadMap_[i], OKU_TARN_THREAD_VALID) != 0) {
            threaded = true;
            thread = OKU_fieldGet(threadMap_[i], OKU_TARN_THREAD);
        }
        route = OKU_fieldGet(p.egressOp, OKU_TARN_EGRESSOP_OP);
        // A nonzero operation replaces the looked-up destination altogether; with 0 the policer
        // leaves it as it was and can only steer to a thread.
        if (route != 0) {
            dest = OKU_fieldGet(p.egressOp, OKU_TARN_EGRESSOP_DEST_PORT_MASK);
            if (dest == 0) {
                ++drops_.egressOp;
                return;
            }
            if (OKU_fieldGet(p.egressOp, OKU_TARN_EGRESSOP_TTL_CHECK) != 0 && ttlExpires(frame)) {
                ++drops_.ttl;
                return;
            }
        }
        // The first match ends the search, so lower-numbered policers take precedence and later
        // ones get no hit flag.
        break;
    }
    const bool bypass = OKU_fieldGet(reg(OKU_TARN_CONTROL), OKU_TARN_CONTROL_BYPASS) != 0 && port != 0;
    // Only a policer's thread pulls the frame to the host, port 0. The default thread is looked up
    // further down, for frames already bound there, and so never adds the host as a destination.
    if (threaded || bypass)
        dest |= 1u;
    // Applies to looked-up, flooded and policer destinations alike. With three ports, all
    // forwarding, a flood 0111 from port 1 becomes 0101: the host and port 2.
    dest &= allPorts & ~(1u << port) & forwarding_;
    if (dest == 0) {
        ++drops_.noDestination;
        return;
    }
    if ((dest & 1u) != 0) {
        const std::uint32_t def = reg(OKU_TARN_THREADMAPDEF);
        if (!threaded && OKU_fieldGet(def, OKU_TARN_THREAD_VALID) != 0) {
            threaded = true;
            thread = OKU_fieldGet(def, OKU_TARN_THREAD);
        }
    }
    // Stored before output, because a looped-back copy may re-enter forward and learn an entry,
    // which drops kept decisions; storing afterwards would keep one made from the older table.
    // With policers in use nothing is kept, as they look beyond the header and set hit flags.
    if (policersUsed_ == 0)
        keepDecision(port, frame, portVid, source, dest, threaded, thread);
    output(out, frame, dest, threaded, thread, route);
}

void LookupEngine::keepDecision(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid, int source,
                                std::uint32_t dest, bool threaded, std::uint32_t thread)
{
    // Frames of 14 or 15 bytes are forwarded but not kept, as there are not 16 bytes to compare.
    if (frame.size() < kDecisionBytes)
        return;
    Decision& d = decisions_[nextDecision_];
    // The 16 bytes hold both addresses, the EtherType and, if tagged, the VID, which is all the
    // frame content read without policers. Whether a tag counts also depends on length, so that is
    // kept apart: 17 and 18 bytes with the same header can belong to different VLANs.
    d = {{}, port, portVid, frame.size() >= OKU_ETH_HEADER_LEN + OKU_ETH_VLAN_TAG_LEN, source, dest, threaded, thread};
    std::memcpy(d.header.data(), frame.data(), kDecisionBytes);
    nextDecision_ = (nextDecision_ + 1) % kDecisionsKept;
}

}  // namespace vsoc
