// The switch's address lookup engine: its register block, the table it forwards by, the
// policer table and the per-policer thread map.
//
// Modelled:
// - MOD_VER and TARN_STATUS from the profile: table size, policer count, the RAM-depth bits
//   that fix the IPv6 high-entry offset (setRamDepth: 32, 64 or 128) and the two VLAN-mask
//   flags (the 9-port profile keeps flood masks in the entries);
// - the table window: a write of TBLCTL with bit 31 clear loads the entry into the staging
//   words TBLW0..2, with bit 31 set stores them into the entry (indices past the table size
//   are ignored); TBLW2 holds 11 bits. Entries are kept as the three words the firmware wrote;
//   entry() and setEntry() let tests read and seed them;
// - TARN_CONTROL bit 29 (age out now): the engine ages once at the write (ageable unicast
//   entries not touched since the last pass are removed, touched ones lose their touched bit)
//   and the bit reads 1 for kAgeOutReads more reads, then 0; setAgeOutStuck keeps it at 1;
// - periodic aging every AGING_CTRL period x prescale (1 M, 1000 or 1 clock of the engine's
//   clock, bits 31..30), while setPeriodicAging(true) (the default);
// - the policer staging window: POLICETBLCTL with bit 31 stores the staged POLICECFG0..7 and
//   EGRESSOP into the policer, without it loads them; POLICETESTCTL selects the policer whose
//   hit flags POLICEHSTAT shows, and its bits 28..31 clear selected or all hit flags; hits are
//   set by tests (setPolicerHits);
// - the thread map: a THREADMAPCTL write stores THREADMAPVAL into the policer's mapping when
//   THREADMAPVAL was written since the previous THREADMAPCTL write, then loads THREADMAPVAL
//   from the mapping, so "value then control" stores and "control then value" loads;
// - port control, unknown-VLAN, loopback, CTRL2, prescale, next-header and THREADMAPDEF
//   registers as storage; mask-mux registers hold 2 bits.
// - forwarding of frames handed to a lookup-engine port (forward; receive in tests): the ingress port's
//   state (disabled and blocked drop, learn only learns), the VLAN from the tag (untagged: the
//   port VLAN the caller names)
//   with its entry's members and flood masks or the unknown-VLAN registers, the VID ingress
//   check, learning of the source address as an ageable unicast entry (first free entry; a
//   known address is touched), forwarding by destination (unicast entry to its port, blocked
//   entries drop; multicast entry with its ignore bits to its port mask; broadcast, unknown
//   unicast and unknown multicast flood), never back to the ingress port nor to a port that is
//   not forwarding; then the policers in index order, the first whose every valid criterion
//   holds (port, OUI, MAC addresses, inner VLAN, ethertype, IPv4 and IPv6 source and
//   destination with their ignored low bits) setting its hit flag and steering to its thread or applying its egress operation
//   (the destination becomes destPortMask, 0 drops; its operation code is the route slot the
//   MAC ports rewrite the frame by; with the TTL check an IP frame of TTL 1 or 0 drops); the host port gets a frame with the
//   policer's thread, else the enabled default thread (no thread: dropped), on flow
//   hostFlowIdOffset + thread; bypass copies every MAC-port frame to the host. Frames leave
//   to the caller's Output (forward), or into sent() (MAC ports) and toHost() (receive);
//   every drop is counted in drops().
// Left out: rate limiting, metering colours, and priority criteria (a policer that names them
// never matches), the VLAN of an address entry (addresses are found in any VLAN), untagging and route rewriting at egress, mirroring and trunking.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "oku/src/OkuEthFrame.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class LookupEngine final {
public:
    struct Profile {
        const char* name;
        std::uint32_t base;
        std::uint32_t version;
        std::uint32_t sizeUnits;      // TARN_STATUS bits 4..0: 1024-entry units, 0: 64 entries
        std::uint32_t policerUnits;   // bits 15..8: units of 8 policers
        std::uint32_t ramDepth;       // 32, 64 or 128
        std::uint32_t vlanMaskFlags;  // bits 31..30
        std::uint64_t clockHz;
        unsigned ports;                  // lookup-engine ports
        const OKU_TarnLayout* layout;    // where the entry fields sit
    };
    static const Profile k9Port;
    static const Profile k2Port;

    using Entry = std::array<std::uint32_t, 3>;
    struct Policer {
        std::array<std::uint32_t, 8> cfg{};   // POLICECFG0..7 (5 unused)
        std::uint32_t egressOp = 0;
        bool hit = false, red = false, yellow = false;
    };

    static constexpr unsigned kAgeOutReads = 2;

    using Frame = std::vector<std::uint8_t>;
    // The engine's output names the frame handed to forward (a view, valid while that frame
    // is): the switch copies a frame only where a port rewrites or queues it.
    struct Egress {
        unsigned port;   // lookup-engine port
        std::span<const std::uint8_t> frame;
        unsigned routeIndex = 0;   // the egress port's route slot (1..4) a policer names, 0 none
    };
    struct HostFrame {
        std::uint32_t thread;
        std::uint32_t flow;
        std::span<const std::uint8_t> frame;
    };
    // Frames the engine dropped, by reason.
    struct Drops {
        std::uint64_t runt = 0;         // shorter than an Ethernet header
        std::uint64_t portState = 0;    // ingress port disabled or blocked
        std::uint64_t vlanMember = 0;   // VID ingress check: not a member
        std::uint64_t blocked = 0;      // destination entry blocked
        std::uint64_t egressOp = 0;     // egress operation with no destination
        std::uint64_t noThread = 0;     // host-bound without a thread
        std::uint64_t noDestination = 0;
        std::uint64_t ttl = 0;          // a policer's TTL check: IPv4 TTL or IPv6 hop limit <= 1
    };

    explicit LookupEngine(const Profile& profile);
    ~LookupEngine();
    void attach(Bus& bus);

    unsigned entries() const { return static_cast<unsigned>(table_.size()); }
    const Entry& entry(unsigned index) const { return table_[index]; }
    void setEntry(unsigned index, const Entry& words)
    {
        table_[index] = words;
        entryWritten(index);
    }
    const Policer& policer(unsigned index) const { return policers_[index]; }
    void setPolicerHits(unsigned index, bool hit, bool red, bool yellow);
    std::uint32_t threadMap(unsigned index) const { return threadMap_[index]; }
    std::uint32_t reg(std::uint32_t offset) const { return regs_[offset / 4]; }
    void store(std::uint32_t offset, std::uint32_t value)
    {
        regs_[offset / 4] = value;
        if (offset - OKU_TARN_PORTCTL0 < OKU_TARN_NUM_PORTS * 4)
            portControlWritten();
        if (forwardsBy(offset))
            forgetDecisions();
    }

    void setRamDepth(std::uint32_t depth) { ramDepth_ = depth; }
    void setAgeOutStuck(bool stuck) { ageOutStuck_ = stuck; }
    void setPeriodicAging(bool on);
    // Table, policers, thread map and registers cleared; profile and fault switches back.
    void reset();
    // Ages the table once, as the age-out bit and the aging timer do.
    void ageOnce();

    // Who takes the frames the engine forwards: the MAC ports' copies in port order, then the
    // host's. Called from within forward, after the engine is done with the frame, so a copy
    // may come straight back into forward (a MAC port in loopback).
    class Output {
    public:
        virtual ~Output() = default;
        virtual void toPort(const Egress& egress) = 0;
        virtual void toHost(const HostFrame& frame) = 0;
    };
    // Looks up, learns and forwards one frame arriving at lookup-engine `port` to `out`; an
    // untagged frame belongs to the port's VLAN `portVid`. Most frames go as the one before
    // them went (inline, where the caller is); the others through the whole path.
    void forward(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid, Output& out)
    {
        if (!decided(port, frame, portVid, out))
            forwardAnew(port, frame, portVid, out);
    }
    // For tests: forward() into sent() and toHost(), which keep the copies until the caller
    // clears them (the switch's own frame paths never read them).
    void receive(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid = 0)
    {
        forward(port, frame, portVid, kept_);
    }
    std::vector<Egress>& sent() { return sent_; }
    std::vector<HostFrame>& toHost() { return toHost_; }
    const Drops& drops() const { return drops_; }
    // The host port's flow-id offset: a host-bound thread t arrives on flow offset + t.
    void setHostFlowIdOffset(std::uint32_t offset) { hostFlowIdOffset_ = offset; }

private:
    static const Register<LookupEngine> kRegisters[];

    std::uint32_t status() const;
    std::uint32_t readControl();
    void writeControl(std::uint32_t value);
    void writeTableControl(std::uint32_t value);
    void writePolicerControl(std::uint32_t value);
    void writePolicerTest(std::uint32_t value);
    std::uint32_t policerHitStatus() const;
    void writeThreadControl(std::uint32_t value);
    void writeAgingControl(std::uint32_t value);
    void scheduleAging();
    void agingTick();

    struct VlanView {
        std::uint32_t members, unregFlood, regFlood, noLearn;
        bool ingressCheck;
        int index;   // -1: unknown VLAN
    };
    struct Parsed;
    VlanView vlanOf(std::uint32_t vid) const;
    VlanView decodeVlan(std::uint32_t vid) const;
    int findVlan(std::uint32_t vid) const;
    std::uint32_t maskMux(std::uint32_t index) const;
    int findAddress(const std::uint8_t mac[6], bool group) const;
    int searchAddress(const std::uint8_t mac[6], bool group) const;
    // What a search is for: an address (its first two bytes and bit 16 for a multicast entry
    // in `high`, its last four in `low`) or a VLAN id (in `low`, bit 31 of `high` set).
    struct SearchKey {
        std::uint32_t high, low;
    };
    // The last few table searches and the entry each found (-1: none), forgotten whenever an
    // entry changes: frames between the same stations search the table once.
    struct Search {
        SearchKey key;
        int index;
    };
    static SearchKey addressKey(const std::uint8_t mac[6], bool group);
    static SearchKey vlanKey(std::uint32_t vid) { return {1u << 31, vid}; }
    static constexpr unsigned kSearchesKept = 4;
    template <class Find>
    int searched(SearchKey key, Find find) const;
    int keep(SearchKey key, int index) const;   // a search not kept before, kept; its index
    void forgetSearches()
    {
        searchesKept_ = nextSearch_ = 0;
        vlanKept_ = false;
        forgetDecisions();
    }
    void forgetDecisions()
    {
        for (Decision& d : decisions_) d.port = kNoDecision;
    }
    // The registers the forwarding of a frame reads (without policers): port control, control,
    // the unknown-VLAN masks, the mask-mux registers and the default thread.
    static constexpr bool forwardsBy(std::uint32_t offset)
    {
        return offset - OKU_TARN_PORTCTL0 < OKU_TARN_NUM_PORTS * 4 || offset == OKU_TARN_CONTROL ||
               offset - OKU_TARN_UVLAN_MEMBER < 4 * 4 || offset - OKU_TARN_MSK_MUX0 < OKU_TARN_NUM_MASK_MUX * 4 ||
               offset == OKU_TARN_THREADMAPDEF;
    }
    // The source's entry learnt or touched (-1: none).
    int learn(unsigned port, const Parsed& f, std::uint32_t noLearn);
    // What the engine did with the last frames it forwarded while no policer had criteria (one
    // each of the last kDecisionsKept kinds: a conversation's two ways through the switch),
    // kept until a table entry or a register they read changes: a frame with the same header
    // from the same port is forwarded the same way (its source's entry touched again) without
    // the searches.
    static constexpr unsigned kNoDecision = ~0u;   // the port of a slot that holds none
    struct Decision {
        std::array<std::uint32_t, 4> header;   // the frame's first 16 bytes
        unsigned port = kNoDecision;
        std::uint32_t portVid;
        bool tagRoom;      // the frame was long enough for a VLAN tag
        int source;        // the source's entry, -1 none
        std::uint32_t dest;
        bool threaded;
        std::uint32_t thread;
    };
    static constexpr std::size_t kDecisionBytes = sizeof(Decision::header);
    static constexpr unsigned kDecisionsKept = 2;
    // A frame like one kept, forwarded as it was; false for any other. A decision is kept
    // only from a port in the forward state, with no policer in use, for a frame longer than
    // a header, and is dropped at any change to what it read, so such a frame passes every
    // check before the searches.
    bool decided(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid, Output& out);
    // Out of line, so the callers of forward stay small.
    [[gnu::noinline]] void forwardAnew(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid,
                                       Output& out);
    void keepDecision(unsigned port, std::span<const std::uint8_t> frame, std::uint32_t portVid, int source,
                      std::uint32_t dest, bool threaded, std::uint32_t thread);
    void output(Output& out, std::span<const std::uint8_t> frame, std::uint32_t dest, bool threaded, std::uint32_t thread,
                unsigned route);
    // What receive() forwards to: sent_ and toHost_.
    struct Kept final : Output {
        explicit Kept(LookupEngine& engine) : engine(engine) {}
        void toPort(const Egress& egress) override { engine.sent_.push_back(egress); }
        void toHost(const HostFrame& frame) override { engine.toHost_.push_back(frame); }
        LookupEngine& engine;
    };
    // A frame from an ageable entry's address marks it as seen since the last aging pass.
    static void touch(Entry& e)
    {
        if (OKU_fieldGet(e[1], OKU_TARN_W1_AGEABLE) != 0)
            e[1] |= OKU_TARN_W1_TOUCHED.mask;
    }
    bool policerMatches(const Policer& p, unsigned port, const Parsed& f, int vlanIndex) const;
    std::uint32_t portState(unsigned port) const;
    void portControlWritten();
    // The searches stop at the last entry in use and the last policer with criteria: the
    // entries and policers past them are free and match nothing.
    void entryWritten(unsigned index);
    void policerWritten(unsigned index);

    const Profile& profile_;
    std::uint32_t ramDepth_;
    std::vector<Entry> table_;
    std::vector<Policer> policers_;
    unsigned entriesUsed_ = 0;    // one past the last entry that is not free
    unsigned policersUsed_ = 0;   // one past the last policer with a criterion word set
    mutable std::array<Search, kSearchesKept> searches_{};
    mutable unsigned searchesKept_ = 0;
    mutable unsigned nextSearch_ = 0;   // the slot the next search not kept takes
    // The view of the VLAN last found in the table, kept with the searches: decoding an entry's
    // masks costs more than finding it.
    mutable bool vlanKept_ = false;
    mutable std::uint32_t keptVid_ = 0;
    mutable VlanView keptVlan_{};
    std::uint32_t forwarding_ = 0;   // the ports in the forward state, by bit, as their control says
    std::array<Decision, kDecisionsKept> decisions_{};
    unsigned nextDecision_ = 0;   // the slot the next decision takes
    std::vector<std::uint32_t> threadMap_;
    std::array<std::uint32_t, OKU_TARN_REGS_BYTES / 4> regs_{};   // storage of the plain registers, by word
    std::uint32_t ageOutReadsLeft_ = 0;
    bool ageOutStuck_ = false;
    bool threadValueWritten_ = false;
    bool periodicAging_ = true;
    std::vector<Egress> sent_;
    std::vector<HostFrame> toHost_;
    Kept kept_{*this};
    Drops drops_;
    std::uint32_t hostFlowIdOffset_ = 0;
    Event agingEvent_;
    RegisterWindow<LookupEngine> window_;
    BusMapping mapping_;
};

[[gnu::always_inline]] inline void LookupEngine::output(Output& out, std::span<const std::uint8_t> frame,
                                                       std::uint32_t dest, bool threaded, std::uint32_t thread,
                                                       unsigned route)
{
    const bool toHost = (dest & 1u) != 0;
    if (toHost && !threaded)
        ++drops_.noThread;
    const HostFrame host{thread, hostFlowIdOffset_ + thread, frame};
    for (std::uint32_t left = dest & ~1u; left != 0; left &= left - 1)
        out.toPort({static_cast<unsigned>(std::countr_zero(left)), frame, route});
    if (toHost && threaded)
        out.toHost(host);
}

[[gnu::always_inline]] inline bool LookupEngine::decided(unsigned port, std::span<const std::uint8_t> frame,
                                                       std::uint32_t portVid, Output& out)
{
    if (frame.size() < kDecisionBytes)
        return false;
    const bool tagRoom = frame.size() >= OKU_ETH_HEADER_LEN + OKU_ETH_VLAN_TAG_LEN;
    for (const Decision& d : decisions_) {
        if (d.port != port || d.portVid != portVid || d.tagRoom != tagRoom)
            continue;
        std::uint32_t differ = 0;
        for (std::size_t i = 0; i < d.header.size(); ++i) {
            std::uint32_t word;
            std::memcpy(&word, frame.data() + i * sizeof word, sizeof word);
            differ |= word ^ d.header[i];
        }
        if (differ != 0)
            continue;
        if (d.source >= 0)
            touch(table_[static_cast<unsigned>(d.source)]);
        output(out, frame, d.dest, d.threaded, d.thread, 0);
        return true;
    }
    return false;
}

}  // namespace vsoc
