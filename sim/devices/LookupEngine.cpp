// The lookup engine's model: register table, table and policer windows, thread map, aging.
#include "sim/devices/LookupEngine.h"

namespace vsoc {
namespace {

enum : std::uint32_t {
    kModVer = 0x000, kStatus = 0x004, kControl = 0x008, kAgingCtrl = 0x014, kTblCtl = 0x020,
    kTblW2 = 0x034, kTblW1 = 0x038, kTblW0 = 0x03C, kMaskMux0 = 0x0C0, kEgressOp = 0x0FC,
    kPoliceCfg0 = 0x100, kPoliceTblCtl = 0x120, kPoliceTestCtl = 0x128, kPoliceHstat = 0x12C,
    kThreadMapCtl = 0x138, kThreadMapVal = 0x13C,
};

constexpr std::uint32_t kAgeOutNow = 1u << 29;
// In both the table and the policer control registers this bit selects storing the staged words;
// without it they are loaded.
constexpr std::uint32_t kStrobe = 1u << 31;
constexpr std::uint32_t kW2Bits = 0x7FF;
constexpr std::uint32_t kMaskMuxBits = 0x3;
// Table words: entry type W1[29:28], group bit W1[8], ageable W1[30], touched W1[31].
constexpr std::uint32_t kEntryTypeShift = 28, kEntryTypeMask = 3;
constexpr std::uint32_t kGroup = 1u << 8, kAgeable = 1u << 30, kTouched = 1u << 31;

using LE = LookupEngine;

// Turns a byte offset into a word index: 0x03C gives 15. The array size in the parameter type must
// equal that of regs_, or the calls don't compile.
std::uint32_t& word(std::array<std::uint32_t, 0x140 / 4>& regs, std::uint32_t offset)
{
    return regs[offset / 4];
}

// Plain storage at `Offset` (and the words after it), with the bits `Mask` kept.
template <std::uint32_t Offset, std::uint32_t Mask = 0xFFFFFFFFu>
constexpr Register<LE> stored(const char* name, std::uint32_t bytes = 4)
{
    // The mask is applied on the write, so reads show only the kept bits: 0xFFFF written under
    // mask 0x1FF reads back as 0x1FF.
    return {Offset, bytes, name,
            [](LE& e, unsigned, unsigned w) { return e.reg(Offset + 4 * w); },
            [](LE& e, unsigned, unsigned w, std::uint32_t v) { e.store(Offset + 4 * w, v & Mask); }};
}

}  // namespace

// One size unit and 12 policer units make 1024 entries and 96 policers. The 2-port profile below
// has 0 and 1, which make 64 entries and 8 policers.
const LookupEngine::Profile LookupEngine::k9Port = {
    "lookup engine (9-port)", OKU_SOC_ANVL9G_TARN_BASE, 0x00294104, 1, 12, 64, 1u << 30, 320000000};
const LookupEngine::Profile LookupEngine::k2Port = {
    "lookup engine (2-port)", OKU_SOC_ANVL2G_TARN_BASE, 0x00293904, 0, 1, 32, 0, 333333333};

const Register<LE> LookupEngine::kRegisters[] = {
    {kModVer, 4, "MOD_VER", [](LE& e, unsigned, unsigned) { return e.profile_.version; }, nullptr},
    {kStatus, 4, "TARN_STATUS", [](LE& e, unsigned, unsigned) { return e.status(); }, nullptr},
    {kControl, 4, "TARN_CONTROL", [](LE& e, unsigned, unsigned) { return e.readControl(); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeControl(v); }},
    stored<0x00C>("TARN_CTRL2"),
    stored<0x010, 0x000FFFFF>("TARN_PRESCALE"),
    {kAgingCtrl, 4, "TARN_AGING_CTRL", [](LE& e, unsigned, unsigned) { return e.reg(kAgingCtrl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeAgingControl(v); }},
    stored<0x01C>("TARN_NXT_HDR"),
    {kTblCtl, 4, "TARN_TBLCTL", [](LE& e, unsigned, unsigned) { return e.reg(kTblCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeTableControl(v); }},
    stored<kTblW2, kW2Bits>("TARN_TBLW2"),
    stored<kTblW1>("TARN_TBLW1"),
    stored<kTblW0>("TARN_TBLW0"),
    stored<0x040>("I0_TARN_PORTCTL0", 9 * 4),
    stored<0x090, 0x1FF>("TARN_UVLAN", 4 * 4),
    stored<0x0BC, 0x1FF>("TARN_OAM_LB_CTRL"),
    stored<kMaskMux0, kMaskMuxBits>("TARN_MSK_MUX", 8 * 4),
    stored<kEgressOp>("EGRESSOP"),
    stored<kPoliceCfg0>("POLICECFG", 8 * 4),
    {kPoliceTblCtl, 4, "POLICETBLCTL", [](LE& e, unsigned, unsigned) { return e.reg(kPoliceTblCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writePolicerControl(v); }},
    stored<0x124>("POLICECONTROL"),
    {kPoliceTestCtl, 4, "POLICETESTCTL", [](LE& e, unsigned, unsigned) { return e.reg(kPoliceTestCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writePolicerTest(v); }},
    {kPoliceHstat, 4, "POLICEHSTAT", [](LE& e, unsigned, unsigned) { return e.policerHitStatus(); }, nullptr},
    stored<0x134, 0x803F>("THREADMAPDEF"),
    {kThreadMapCtl, 4, "THREADMAPCTL", [](LE& e, unsigned, unsigned) { return e.reg(kThreadMapCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeThreadControl(v); }},
    {kThreadMapVal, 4, "THREADMAPVAL", [](LE& e, unsigned, unsigned) { return e.reg(kThreadMapVal); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) {
         e.store(kThreadMapVal, v & 0x803F);
         // Marks the value as fresh for the next THREADMAPCTL write. Loads from the map use
         // store() directly and so don't set this flag.
         e.threadValueWritten_ = true;
     }},
};

LookupEngine::LookupEngine(const Profile& profile)
    : profile_(profile),
      ramDepth_(profile.ramDepth),
      table_(profile.sizeUnits == 0 ? 64 : profile.sizeUnits * 1024),
      policers_(profile.policerUnits * 8),
      threadMap_(profile.policerUnits * 8),
      agingEvent_(Event::member<&LookupEngine::agingTick>(this)),
      window_(profile.name, *this, kRegisters, 0x140, 1)
{
}

LookupEngine::~LookupEngine()
{
    // A pending event would call agingTick() on an object that is gone.
    Soc::get().sched.cancel(agingEvent_);
}

void LookupEngine::attach(Bus& bus)
{
    mapping_.map(bus, profile_.base, window_);
}

std::uint32_t LookupEngine::reg(std::uint32_t offset) const
{
    // The offset isn't checked; it must lie within the register block.
    return regs_[offset / 4];
}

void LookupEngine::store(std::uint32_t offset, std::uint32_t value)
{
    // Plain storage with no mask and no side effect: storing to TBLCTL this way moves no table
    // entry.
    word(regs_, offset) = value;
}

void LookupEngine::reset()
{
    // Clearing AGING_CTRL below wouldn't by itself stop a tick already scheduled. Afterwards the
    // period is 0, so aging stays off until software writes the register again.
    Soc::get().sched.cancel(agingEvent_);
    for (Entry& e : table_) e = Entry{};
    for (Policer& p : policers_) p = Policer{};
    for (std::uint32_t& t : threadMap_) t = 0;
    regs_.fill(0);
    ramDepth_ = profile_.ramDepth;
    ageOutReadsLeft_ = 0;
    ageOutStuck_ = false;
    threadValueWritten_ = false;
    periodicAging_ = true;
}

std::uint32_t LookupEngine::status() const
{
    // Depths 128 and 32 have a bit each, and 64 shows as neither. With the profiles' own depths
    // the 9-port engine reads 0x40000C01 and the 2-port one 0x140.
    const std::uint32_t depth = ramDepth_ == 128 ? 1u << 7 : ramDepth_ == 32 ? 1u << 6 : 0;
    return profile_.sizeUnits | depth | profile_.policerUnits << 8 | profile_.vlanMaskFlags;
}

std::uint32_t LookupEngine::readControl()
{
    std::uint32_t& control = word(regs_, kControl);
    // The aging pass is already done at the write; the countdown only makes software wait for the
    // bit. With kAgeOutReads at 2, the first two reads return it set and the third clears it.
    // While stuck, the count stands still.
    if ((control & kAgeOutNow) != 0 && !ageOutStuck_) {
        if (ageOutReadsLeft_ == 0)
            control &= ~kAgeOutNow;
        else
            --ageOutReadsLeft_;
    }
    return control;
}

void LookupEngine::writeControl(std::uint32_t value)
{
    word(regs_, kControl) = value;
    if ((value & kAgeOutNow) != 0) {
        // Each write with the bit set ages the table again and restarts the count.
        ageOnce();
        ageOutReadsLeft_ = kAgeOutReads;
    }
}

void LookupEngine::ageOnce()
{
    for (Entry& e : table_) {
        const std::uint32_t type = e[1] >> kEntryTypeShift & kEntryTypeMask;
        const bool address = type == 1 || type == 3;
        // Entries of other types, group addresses and entries not marked ageable are never aged
        // out.
        if (!address || (e[1] & kGroup) != 0 || (e[1] & kAgeable) == 0)
            continue;
        // An idle entry takes two passes to go: the first clears its touched bit, the second
        // removes it unless the bit was set again in between. A removed entry is all zero, thus
        // type 0, and later passes skip it.
        if ((e[1] & kTouched) != 0)
            e[1] &= ~kTouched;
        else
            e = Entry{};
    }
}

void LookupEngine::writeTableControl(std::uint32_t value)
{
    // The strobe is not kept, so TBLCTL always reads back with bit 31 clear after this.
    store(kTblCtl, value & ~kStrobe);
    const std::uint32_t index = value & 0x3FF;
    // The index field reaches 1023, but the small table has 64 entries. An index past the end
    // leaves both the table and the staging words unchanged.
    if (index >= table_.size())
        return;
    Entry& e = table_[index];
    if ((value & kStrobe) != 0) {
        e = {reg(kTblW0), reg(kTblW1), reg(kTblW2) & kW2Bits};
    } else {
        // The entry keeps W0 first, whereas the registers lie the other way round, with W2 at the
        // lowest address.
        store(kTblW0, e[0]);
        store(kTblW1, e[1]);
        store(kTblW2, e[2]);
    }
}

void LookupEngine::writePolicerControl(std::uint32_t value)
{
    store(kPoliceTblCtl, value & ~kStrobe);
    const std::uint32_t index = value & 0x7F;
    // The field allows 0 to 127; with 96 policers, 96 and up do nothing.
    if (index >= policers_.size())
        return;
    Policer& p = policers_[index];
    if ((value & kStrobe) != 0) {
        // Only the configuration and egress word move through the window; the policer's hit flags
        // stay as they are in both directions.
        for (unsigned i = 0; i < p.cfg.size(); ++i) p.cfg[i] = reg(kPoliceCfg0 + 4 * i);
        p.egressOp = reg(kEgressOp);
    } else {
        for (unsigned i = 0; i < p.cfg.size(); ++i) store(kPoliceCfg0 + 4 * i, p.cfg[i]);
        store(kEgressOp, p.egressOp);
    }
}

void LookupEngine::setPolicerHits(unsigned index, bool hit, bool red, bool yellow)
{
    // The index isn't checked, so callers must keep it below the profile's policer count.
    policers_[index].hit = hit;
    policers_[index].red = red;
    policers_[index].yellow = yellow;
}

void LookupEngine::writePolicerTest(std::uint32_t value)
{
    // Only the selection is kept. The clear bits act once, during this write, and read back as 0.
    store(kPoliceTestCtl, value & 0x7F);
    const std::uint32_t index = value & 0x7F;
    for (unsigned i = 0; i < policers_.size(); ++i) {
        Policer& p = policers_[i];
        // Bit 31 clears all three flags of every policer, bit 28 those of the selected one: bit 28
        // with index 5 touches policer 5 alone. Bits 30 and 29 below clear red or yellow in every
        // policer, whatever the index.
        if ((value & 1u << 31) != 0 || ((value & 1u << 28) != 0 && i == index))
            p.hit = p.red = p.yellow = false;
        if ((value & 1u << 30) != 0)
            p.red = false;
        if ((value & 1u << 29) != 0)
            p.yellow = false;
    }
}

std::uint32_t LookupEngine::policerHitStatus() const
{
    // The policer shown is the one the last POLICETESTCTL write selected. Reading clears nothing;
    // hit and red together read 0xC0000000.
    const std::uint32_t index = reg(kPoliceTestCtl) & 0x7F;
    if (index >= policers_.size())
        return 0;
    const Policer& p = policers_[index];
    return std::uint32_t{p.hit} << 31 | std::uint32_t{p.red} << 30 | std::uint32_t{p.yellow} << 29;
}

void LookupEngine::writeThreadControl(std::uint32_t value)
{
    store(kThreadMapCtl, value & 0x7F);
    const std::uint32_t index = value & 0x7F;
    // Returning here leaves threadValueWritten_ set, so a value staged before a bad index is still
    // stored by the next write with a valid one.
    if (index >= threadMap_.size())
        return;
    if (threadValueWritten_)
        threadMap_[index] = reg(kThreadMapVal);
    // Using up the flag makes the next control write a pure load, unless a new value is written
    // first. Without this, selecting another policer to read it would overwrite its mapping.
    threadValueWritten_ = false;
    store(kThreadMapVal, threadMap_[index]);
}

void LookupEngine::writeAgingControl(std::uint32_t value)
{
    store(kAgingCtrl, value);
    scheduleAging();
}

void LookupEngine::setPeriodicAging(bool on)
{
    // Turning it off cancels the pending tick, while the age-out bit and ageOnce() keep working.
    periodicAging_ = on;
    scheduleAging();
}

// The aging period in nanoseconds: period x prescale clocks of the engine's clock.
void LookupEngine::scheduleAging()
{
    Scheduler& sched = Soc::get().sched;
    const std::uint32_t aging = reg(kAgingCtrl);
    const std::uint64_t period = aging & 0xFFFFFF;
    const std::uint32_t select = aging >> 30;
    // Select values 2 and 3 both count single clocks.
    const std::uint64_t prescale = select == 0 ? 1000000 : select == 1 ? 1000 : 1;
    // A period of 0 turns periodic aging off, as the switch does.
    if (!periodicAging_ || period == 0) {
        sched.cancel(agingEvent_);
        return;
    }
    // Multiplying before dividing keeps the fraction: period 320 with prescale 1000 is 320000
    // clocks, which at 320 MHz gives 1000000 ns.
    const std::uint64_t nanos = period * prescale * 1000000000ull / profile_.clockHz;
    // The delay is at least 1 ns, so that a tick which schedules the next one always moves time
    // forward.
    sched.scheduleAfter(agingEvent_, nanos == 0 ? 1 : nanos);
}

void LookupEngine::agingTick()
{
    ageOnce();
    // Each tick schedules the next from the register as it stands then.
    scheduleAging();
}

}  // namespace vsoc
