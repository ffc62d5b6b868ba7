// The lookup engine's model: register table, table and policer windows, thread map, aging.
#include "sim/devices/switch/LookupEngine.h"

#include <algorithm>

#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"

namespace vsoc {
namespace {

// Offsets and fields come from the register layer's header: one layout for both sides.
enum : std::uint32_t {
    kModVer = OKU_TARN_MOD_VER, kStatus = OKU_TARN_STATUS, kControl = OKU_TARN_CONTROL,
    kAgingCtrl = OKU_TARN_AGING_CTRL, kTblCtl = OKU_TARN_TBLCTL, kTblW2 = OKU_TARN_TBLW2, kTblW1 = OKU_TARN_TBLW1,
    kTblW0 = OKU_TARN_TBLW0, kMaskMux0 = OKU_TARN_MSK_MUX0, kEgressOp = OKU_TARN_EGRESSOP,
    kPoliceCfg0 = OKU_TARN_POLICECFG0, kPoliceTblCtl = OKU_TARN_POLICETBLCTL, kPoliceTestCtl = OKU_TARN_POLICETESTCTL,
    kPoliceHstat = OKU_TARN_POLICEHSTAT, kThreadMapCtl = OKU_TARN_THREADMAPCTL, kThreadMapVal = OKU_TARN_THREADMAPVAL,
};

constexpr std::uint32_t kAgeOutNow = OKU_TARN_CONTROL_AGE_OUT_NOW.mask;
constexpr std::uint32_t kStrobe = OKU_TARN_TBLCTL_WRITE.mask;
constexpr std::uint32_t kW2Bits = OKU_TARN_TBLW2_USED.mask;
constexpr std::uint32_t kMaskMuxBits = OKU_TARN_MASK_MUX.mask;
constexpr std::uint32_t kThreadBits = OKU_TARN_THREAD_VALID.mask | OKU_TARN_THREAD.mask;

using LE = LookupEngine;

std::uint32_t& word(std::array<std::uint32_t, OKU_TARN_REGS_BYTES / 4>& regs, std::uint32_t offset)
{
    return regs[offset / 4];
}

// Plain storage at `Offset` (and the words after it), with the bits `Mask` kept.
template <std::uint32_t Offset, std::uint32_t Mask = 0xFFFFFFFFu>
constexpr Register<LE> stored(const char* name, std::uint32_t bytes = 4)
{
    return {Offset, bytes, name,
            [](LE& e, unsigned, unsigned w) { return e.reg(Offset + 4 * w); },
            [](LE& e, unsigned, unsigned w, std::uint32_t v) { e.store(Offset + 4 * w, v & Mask); }};
}

}  // namespace

const LookupEngine::Profile LookupEngine::k9Port = {"lookup engine (9-port)",
                                                    OKU_SOC_ANVL9G_TARN_BASE,
                                                    0x00294104,
                                                    1,
                                                    12,
                                                    64,
                                                    OKU_TARN_STATUS_VLAN_MSK08.mask,
                                                    320000000,
                                                    9,
                                                    &OKU_gTarnLayout9G};
const LookupEngine::Profile LookupEngine::k2Port = {
    "lookup engine (2-port)", OKU_SOC_ANVL2G_TARN_BASE, 0x00293904, 0, 1, 32, 0, 333333333, 2, &OKU_gTarnLayout4G};

const Register<LE> LookupEngine::kRegisters[] = {
    {kModVer, 4, "MOD_VER", [](LE& e, unsigned, unsigned) { return e.profile_.version; }, nullptr},
    {kStatus, 4, "TARN_STATUS", [](LE& e, unsigned, unsigned) { return e.status(); }, nullptr},
    {kControl, 4, "TARN_CONTROL", [](LE& e, unsigned, unsigned) { return e.readControl(); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeControl(v); }},
    stored<OKU_TARN_CTRL2>("TARN_CTRL2"),
    stored<OKU_TARN_PRESCALE, OKU_TARN_PRESCALE_COUNT.mask>("TARN_PRESCALE"),
    {kAgingCtrl, 4, "TARN_AGING_CTRL", [](LE& e, unsigned, unsigned) { return e.reg(kAgingCtrl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeAgingControl(v); }},
    stored<OKU_TARN_NXT_HDR>("TARN_NXT_HDR"),
    {kTblCtl, 4, "TARN_TBLCTL", [](LE& e, unsigned, unsigned) { return e.reg(kTblCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeTableControl(v); }},
    stored<kTblW2, kW2Bits>("TARN_TBLW2"),
    stored<kTblW1>("TARN_TBLW1"),
    stored<kTblW0>("TARN_TBLW0"),
    stored<OKU_TARN_PORTCTL0>("I0_TARN_PORTCTL0", OKU_TARN_NUM_PORTS * 4),
    stored<OKU_TARN_UVLAN_MEMBER, OKU_TARN_PORT_MASK.mask>("TARN_UVLAN", 4 * 4),
    stored<OKU_TARN_OAM_LB_CTRL, OKU_TARN_PORT_MASK.mask>("TARN_OAM_LB_CTRL"),
    stored<kMaskMux0, kMaskMuxBits>("TARN_MSK_MUX", OKU_TARN_NUM_MASK_MUX * 4),
    stored<kEgressOp>("EGRESSOP"),
    stored<kPoliceCfg0>("POLICECFG", 8 * 4),
    {kPoliceTblCtl, 4, "POLICETBLCTL", [](LE& e, unsigned, unsigned) { return e.reg(kPoliceTblCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writePolicerControl(v); }},
    stored<OKU_TARN_POLICECONTROL>("POLICECONTROL"),
    {kPoliceTestCtl, 4, "POLICETESTCTL", [](LE& e, unsigned, unsigned) { return e.reg(kPoliceTestCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writePolicerTest(v); }},
    {kPoliceHstat, 4, "POLICEHSTAT", [](LE& e, unsigned, unsigned) { return e.policerHitStatus(); }, nullptr},
    stored<OKU_TARN_THREADMAPDEF, kThreadBits>("THREADMAPDEF"),
    {kThreadMapCtl, 4, "THREADMAPCTL", [](LE& e, unsigned, unsigned) { return e.reg(kThreadMapCtl); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) { e.writeThreadControl(v); }},
    {kThreadMapVal, 4, "THREADMAPVAL", [](LE& e, unsigned, unsigned) { return e.reg(kThreadMapVal); },
     [](LE& e, unsigned, unsigned, std::uint32_t v) {
         e.store(kThreadMapVal, v & kThreadBits);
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
      window_(profile.name, *this, kRegisters, OKU_TARN_REGS_BYTES, 1, WindowAccess::Leaf)
{
    portControlWritten();
}

LookupEngine::~LookupEngine()
{
    Soc::get().sched.cancel(agingEvent_);
}

void LookupEngine::attach(Bus& bus)
{
    mapping_.map(bus, profile_.base, window_);
}

void LookupEngine::reset()
{
    Soc::get().sched.cancel(agingEvent_);
    for (Entry& e : table_) e = Entry{};
    for (Policer& p : policers_) p = Policer{};
    entriesUsed_ = policersUsed_ = 0;
    forgetSearches();
    for (std::uint32_t& t : threadMap_) t = 0;
    regs_.fill(0);
    portControlWritten();
    ramDepth_ = profile_.ramDepth;
    ageOutReadsLeft_ = 0;
    ageOutStuck_ = false;
    threadValueWritten_ = false;
    periodicAging_ = true;
    sent_.clear();
    toHost_.clear();
    drops_ = Drops{};
    hostFlowIdOffset_ = 0;
}

std::uint32_t LookupEngine::status() const
{
    const std::uint32_t depth = ramDepth_ == 128 ? OKU_TARN_STATUS_RAMDEPTH_128.mask
                                : ramDepth_ == 32 ? OKU_TARN_STATUS_RAMDEPTH_32.mask
                                                  : 0;
    return OKU_fieldMake(profile_.sizeUnits, OKU_TARN_STATUS_NUM_ENTRIES) | depth |
           OKU_fieldMake(profile_.policerUnits, OKU_TARN_STATUS_NUM_POLICERS) | profile_.vlanMaskFlags;
}

std::uint32_t LookupEngine::readControl()
{
    std::uint32_t& control = word(regs_, kControl);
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
    forgetDecisions();
    if ((value & kAgeOutNow) != 0) {
        ageOnce();
        ageOutReadsLeft_ = kAgeOutReads;
    }
}

void LookupEngine::ageOnce()
{
    for (Entry& e : table_) {
        const std::uint32_t type = OKU_fieldGet(e[1], OKU_TARN_W1_ENTRY_TYPE);
        const bool address = type == OKU_TARN_ENTRYTYPE_ADDRESS || type == OKU_TARN_ENTRYTYPE_VLANADDRESS;
        if (!address || OKU_fieldGet(e[1], OKU_TARN_W1_GROUP) != 0 || OKU_fieldGet(e[1], OKU_TARN_W1_AGEABLE) == 0)
            continue;
        if (OKU_fieldGet(e[1], OKU_TARN_W1_TOUCHED) != 0)
            e[1] &= ~OKU_TARN_W1_TOUCHED.mask;
        else
            e = Entry{};
    }
    if (entriesUsed_ != 0)
        entryWritten(entriesUsed_ - 1);
}

namespace {
bool entryFree(const LookupEngine::Entry& e)
{
    return OKU_fieldGet(e[1], OKU_TARN_W1_ENTRY_TYPE) == OKU_TARN_ENTRYTYPE_FREE;
}

bool policerEmpty(const LookupEngine::Policer& p)
{
    for (std::uint32_t w : p.cfg)
        if (w != 0) return false;
    return true;
}
}  // namespace

void LookupEngine::entryWritten(unsigned index)
{
    forgetSearches();
    if (!entryFree(table_[index]))
        entriesUsed_ = std::max(entriesUsed_, index + 1);
    else if (index + 1 == entriesUsed_)
        while (entriesUsed_ != 0 && entryFree(table_[entriesUsed_ - 1])) --entriesUsed_;
}

void LookupEngine::policerWritten(unsigned index)
{
    forgetDecisions();   // a decision is kept only while no policer is in use
    if (!policerEmpty(policers_[index]))
        policersUsed_ = std::max(policersUsed_, index + 1);
    else if (index + 1 == policersUsed_)
        while (policersUsed_ != 0 && policerEmpty(policers_[policersUsed_ - 1])) --policersUsed_;
}

void LookupEngine::writeTableControl(std::uint32_t value)
{
    store(kTblCtl, value & ~kStrobe);
    const std::uint32_t index = OKU_fieldGet(value, OKU_TARN_TBLCTL_INDEX);
    if (index >= table_.size())
        return;
    Entry& e = table_[index];
    if ((value & kStrobe) != 0) {
        e = {reg(kTblW0), reg(kTblW1), reg(kTblW2) & kW2Bits};
        entryWritten(index);
    } else {
        store(kTblW0, e[0]);
        store(kTblW1, e[1]);
        store(kTblW2, e[2]);
    }
}

void LookupEngine::writePolicerControl(std::uint32_t value)
{
    store(kPoliceTblCtl, value & ~kStrobe);
    const std::uint32_t index = OKU_fieldGet(value, OKU_TARN_POLICETBLCTL_INDEX);
    if (index >= policers_.size())
        return;
    Policer& p = policers_[index];
    if ((value & kStrobe) != 0) {
        for (unsigned i = 0; i < p.cfg.size(); ++i) p.cfg[i] = reg(kPoliceCfg0 + 4 * i);
        p.egressOp = reg(kEgressOp);
        policerWritten(index);
    } else {
        for (unsigned i = 0; i < p.cfg.size(); ++i) store(kPoliceCfg0 + 4 * i, p.cfg[i]);
        store(kEgressOp, p.egressOp);
    }
}

void LookupEngine::setPolicerHits(unsigned index, bool hit, bool red, bool yellow)
{
    policers_[index].hit = hit;
    policers_[index].red = red;
    policers_[index].yellow = yellow;
}

void LookupEngine::writePolicerTest(std::uint32_t value)
{
    const std::uint32_t index = OKU_fieldGet(value, OKU_TARN_POLICETESTCTL_INDEX);
    store(kPoliceTestCtl, index);
    for (unsigned i = 0; i < policers_.size(); ++i) {
        Policer& p = policers_[i];
        if (OKU_fieldGet(value, OKU_TARN_POLICETESTCTL_CLR_ALL) != 0 ||
            (OKU_fieldGet(value, OKU_TARN_POLICETESTCTL_CLR_SELECTED) != 0 && i == index))
            p.hit = p.red = p.yellow = false;
        if (OKU_fieldGet(value, OKU_TARN_POLICETESTCTL_CLR_RED) != 0)
            p.red = false;
        if (OKU_fieldGet(value, OKU_TARN_POLICETESTCTL_CLR_YELLOW) != 0)
            p.yellow = false;
    }
}

std::uint32_t LookupEngine::policerHitStatus() const
{
    const std::uint32_t index = reg(kPoliceTestCtl);
    if (index >= policers_.size())
        return 0;
    const Policer& p = policers_[index];
    return OKU_fieldMake(p.hit, OKU_TARN_POLICEHSTAT_HIT) | OKU_fieldMake(p.red, OKU_TARN_POLICEHSTAT_RED) |
           OKU_fieldMake(p.yellow, OKU_TARN_POLICEHSTAT_YELLOW);
}

void LookupEngine::writeThreadControl(std::uint32_t value)
{
    const std::uint32_t index = OKU_fieldGet(value, OKU_TARN_THREADMAPCTL_INDEX);
    store(kThreadMapCtl, index);
    if (index >= threadMap_.size())
        return;
    if (threadValueWritten_)
        threadMap_[index] = reg(kThreadMapVal);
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
    periodicAging_ = on;
    scheduleAging();
}

// The aging period in nanoseconds: period x prescale clocks of the engine's clock.
void LookupEngine::scheduleAging()
{
    Scheduler& sched = Soc::get().sched;
    const std::uint32_t aging = reg(kAgingCtrl);
    const std::uint64_t period = OKU_fieldGet(aging, OKU_TARN_AGING_PERIOD);
    const std::uint32_t select = OKU_fieldGet(aging, OKU_TARN_AGING_PRESCALE_HI) << 1 |
                                 OKU_fieldGet(aging, OKU_TARN_AGING_PRESCALE_LO);
    const std::uint64_t prescale = select == 0 ? 1000000 : select == 1 ? 1000 : 1;
    if (!periodicAging_ || period == 0) {
        sched.cancel(agingEvent_);
        return;
    }
    const std::uint64_t nanos = period * prescale * 1000000000ull / profile_.clockHz;
    sched.scheduleAfter(agingEvent_, nanos == 0 ? 1 : nanos);
}

void LookupEngine::agingTick()
{
    ageOnce();
    scheduleAging();
}

}  // namespace vsoc
