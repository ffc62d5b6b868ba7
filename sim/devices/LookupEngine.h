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
// Left out: forwarding frames by the table, learning, rate limiting and policing of traffic,
// mirroring and trunking.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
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

    explicit LookupEngine(const Profile& profile);
    ~LookupEngine();
    void attach(Bus& bus);

    unsigned entries() const { return static_cast<unsigned>(table_.size()); }
    const Entry& entry(unsigned index) const { return table_[index]; }
    void setEntry(unsigned index, const Entry& words) { table_[index] = words; }
    const Policer& policer(unsigned index) const { return policers_[index]; }
    void setPolicerHits(unsigned index, bool hit, bool red, bool yellow);
    std::uint32_t threadMap(unsigned index) const { return threadMap_[index]; }
    std::uint32_t reg(std::uint32_t offset) const;
    void store(std::uint32_t offset, std::uint32_t value);

    void setRamDepth(std::uint32_t depth) { ramDepth_ = depth; }
    void setAgeOutStuck(bool stuck) { ageOutStuck_ = stuck; }
    void setPeriodicAging(bool on);
    // Table, policers, thread map and registers cleared; profile and fault switches back.
    void reset();
    // Ages the table once, as the age-out bit and the aging timer do.
    void ageOnce();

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

    const Profile& profile_;
    std::uint32_t ramDepth_;
    std::vector<Entry> table_;
    std::vector<Policer> policers_;
    std::vector<std::uint32_t> threadMap_;
    std::array<std::uint32_t, OKU_TARN_REGS_BYTES / 4> regs_{};   // storage of the plain registers, by word
    std::uint32_t ageOutReadsLeft_ = 0;
    bool ageOutStuck_ = false;
    bool threadValueWritten_ = false;
    bool periodicAging_ = true;
    Event agingEvent_;
    RegisterWindow<LookupEngine> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
