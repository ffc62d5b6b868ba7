// The time-sync block's model: register table, counter, event FIFO.
#include "sim/devices/switch/TimeSync.h"

namespace vsoc {
namespace {

using TS = TimeSync;

Nanos now()
{
    return Soc::get().sched.now();
}

// One entry can span several words: w is the word within it, so with Offset 0 word 5 lands on byte
// offset 0x14.
template <std::uint32_t Offset>
constexpr Register<TS> stored(const char* name, std::uint32_t bytes = 4)
{
    return {Offset, bytes, name, [](TS& m, unsigned, unsigned w) { return m.reg(Offset + 4 * w); },
            [](TS& m, unsigned, unsigned w, std::uint32_t v) { m.store(Offset + 4 * w, v); }};
}

}  // namespace

const TimeSync::Profile TimeSync::k9Port = {"time sync (9-port)", OKU_SOC_ANVL9G_ORLO_BASE, OKU_SOC_ANVL9G_IRQ_ORLO};
const TimeSync::Profile TimeSync::k2Port = {"time sync (2-port)", OKU_SOC_ANVL2G_ORLO_BASE, OKU_SOC_ANVL2G_IRQ_ORLO};

// The last entry spans the block from offset 0 and so overlaps the ones above. A register with
// side effects has to be matched by its own entry first, or a write to it would merely be stored.
const Register<TS> TimeSync::kRegisters[] = {
    {OKU_ORLO_IDVER_REG, 4, "IDVER", [](TS&, unsigned, unsigned) { return kVersion; }, nullptr},
    {OKU_ORLO_CONTROL_REG, 4, "CONTROL", [](TS& m, unsigned, unsigned) { return m.reg(OKU_ORLO_CONTROL_REG); },
     [](TS& m, unsigned, unsigned, std::uint32_t v) { m.writeControl(v); }},
    {OKU_ORLO_TS_PUSH_REG, 4, "TS_PUSH", nullptr,
     [](TS& m, unsigned, unsigned, std::uint32_t v) { if ((v & 1u) != 0) m.push(); }},
    {OKU_ORLO_TS_LOAD_EN_REG, 4, "TS_LOAD_EN", nullptr,
     [](TS& m, unsigned, unsigned, std::uint32_t v) { if ((v & 1u) != 0) m.load(); }},
    {OKU_ORLO_TS_COMP_LEN_REG, 4, "TS_COMP_LEN", [](TS& m, unsigned, unsigned) { return m.reg(OKU_ORLO_TS_COMP_LEN_REG); },
     [](TS& m, unsigned, unsigned, std::uint32_t v) {
         // The length is stored first because armCompare reads it back from the register array.
         // Writing 0 therefore cancels a pending compare and arms none.
         m.store(OKU_ORLO_TS_COMP_LEN_REG, v);
         m.armCompare();
     }},
    {OKU_ORLO_INTSTAT_RAW_REG, 4, "INTSTAT_RAW", [](TS& m, unsigned, unsigned) { return m.fifoSize() != 0 ? 1u : 0u; },
     nullptr},
    {OKU_ORLO_INTSTAT_MASKED_REG, 4, "INTSTAT_MASKED",
     [](TS& m, unsigned, unsigned) { return m.fifoSize() != 0 ? m.reg(OKU_ORLO_INT_ENABLE_REG) & 1u : 0u; }, nullptr},
    {OKU_ORLO_INT_ENABLE_REG, 4, "INT_ENABLE", [](TS& m, unsigned, unsigned) { return m.reg(OKU_ORLO_INT_ENABLE_REG); },
     [](TS& m, unsigned, unsigned, std::uint32_t v) {
         // Events may already be waiting when the enable changes, so the line is worked out again
         // here: enabling with a filled FIFO raises it at once.
         m.store(OKU_ORLO_INT_ENABLE_REG, v & 1u);
         m.updateLine();
     }},
    {OKU_ORLO_EVENT_POP_REG, 4, "EVENT_POP", nullptr,
     [](TS& m, unsigned, unsigned, std::uint32_t v) { if ((v & 1u) != 0) m.pop(); }},
    {OKU_ORLO_EVENT_0_REG, 16, "EVENT_0_3", [](TS& m, unsigned, unsigned w) { return m.head(w); }, nullptr},
    {OKU_ORLO_TS_ADD_VAL_REG, 12, "TS_ADD_PPM", [](TS& m, unsigned, unsigned w) { return m.reg(OKU_ORLO_TS_ADD_VAL_REG + 4 * w); },
     [](TS& m, unsigned, unsigned w, std::uint32_t v) {
         // Time already elapsed has to be counted at the old period and PPM interval. Storing
         // first would recount the whole stretch since the last rebase at the new rate.
         m.rebase();
         m.store(OKU_ORLO_TS_ADD_VAL_REG + 4 * w, v);
     }},
    {OKU_ORLO_TS_NUDGE_VAL_REG, 4, "TS_NUDGE_VAL", [](TS& m, unsigned, unsigned) { return m.reg(OKU_ORLO_TS_NUDGE_VAL_REG); },
     [](TS& m, unsigned, unsigned, std::uint32_t v) { m.nudge(v); }},
    stored<0>("storage", OKU_ORLO_REGS_BYTES),   // load, compare, generators and the rest
};

TimeSync::TimeSync(const Profile& profile)
    : profile_(profile), window_(profile.name, *this, kRegisters, OKU_ORLO_REGS_BYTES, 1, WindowAccess::Leaf)
{
}

void TimeSync::attach(Bus& bus)
{
    mapping_.map(bus, profile_.base, window_);
}

void TimeSync::reset()
{
    // A compare left pending would later put an event into the FIFO that is emptied below.
    Soc::get().sched.cancel(compareEvent_);
    regs_.fill(0);
    base_ = 0;
    baseTime_ = now();
    fifo_.clear();
    stats_ = Stats{};
    pushIgnored_ = false;
    // Comes last, since the level depends on the FIFO and INT_ENABLE, both cleared by now; the
    // line drops.
    updateLine();
}

bool TimeSync::running() const
{
    return OKU_fieldGet(reg(OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_EN) != 0;
}

bool TimeSync::mode64() const
{
    return OKU_fieldGet(reg(OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_64B_MODE) != 0;
}

// Nanoseconds per reference clock, never 0, so counter() can divide by it. In 64-bit mode an
// ADD_VAL of 4 gives 5 ns.
std::uint64_t TimeSync::period() const
{
    return mode64() ? OKU_fieldGet(reg(OKU_ORLO_TS_ADD_VAL_REG), OKU_ORLO_ADD_VAL) + 1u : 1u;
}

std::uint64_t TimeSync::interval() const
{
    return std::uint64_t{OKU_fieldGet(reg(OKU_ORLO_TS_PPM_HIGH_VAL_REG), OKU_ORLO_PPM_HIGH)} << 32 |
           reg(OKU_ORLO_TS_PPM_LOW_VAL_REG);
}

// Computed on demand from the last base; nothing ticks. With base 1000, a 5 ns period and 10003 ns
// elapsed, 2000 whole clocks have passed and the value is 11000. A PPM interval of 1000 makes that
// 11002, or 10998 with the direction bit set.
std::uint64_t TimeSync::counter() const
{
    if (!running())
        return base_;
    const std::uint64_t clocks = (now() - baseTime_) / period();
    std::uint64_t value = base_ + clocks * period();
    // An interval of 0 means no adjustment, and the test also keeps the division below from
    // dividing by zero.
    if (const std::uint64_t n = interval(); n != 0) {
        const std::uint64_t adjust = clocks / n;
        value = OKU_fieldGet(reg(OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_PPM_DIR) != 0 ? value - adjust : value + adjust;
    }
    return value;
}

void TimeSync::rebase()
{
    // The count must be taken before baseTime_ moves; the other way round, the elapsed time would
    // come out as 0 and be lost.
    base_ = counter();
    baseTime_ = now();
}

void TimeSync::writeControl(std::uint32_t value)
{
    // Folding happens under the old CONTROL value. Clearing the enable bit thus freezes the count
    // reached so far, and setting it starts from now without counting the time spent stopped.
    rebase();
    store(OKU_ORLO_CONTROL_REG, value);
}

void TimeSync::load()
{
    base_ = std::uint64_t{reg(OKU_ORLO_TS_LOAD_HIGH_VAL_REG)} << 32 | reg(OKU_ORLO_TS_LOAD_VAL_REG);
    baseTime_ = now();
    // The jump changes the distance to the compare value, so the wait has to be computed afresh.
    armCompare();
}

void TimeSync::nudge(std::uint32_t value)
{
    // The value is stored in either mode; outside 64-bit mode the counter itself does not move.
    store(OKU_ORLO_TS_NUDGE_VAL_REG, value & 0xFFu);
    if (!mode64())
        return;
    rebase();
    // The low byte is sign-extended before the unsigned addition, which wraps for negative steps:
    // 0xFF moves the counter back by 1, 0x80 back by 128, 0x7F forward by 127.
    base_ += static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(value & 0xFFu)));
}

void TimeSync::push()
{
    if (!pushIgnored_)
        queueNow(0);
}

// Bypasses push(), so setPushIgnored does not suppress it.
void TimeSync::hardwarePush(unsigned input)
{
    queueNow(3, input);
}

// Event type 5 is used for transmit, 4 for receive. Arguments are cut to the width of their FIFO
// fields, so a sequence id of 0x12345 is queued as 0x2345.
void TimeSync::frameEvent(bool transmit, unsigned switchPort, unsigned msgType, unsigned seqId, unsigned domain)
{
    queue({counter(), transmit ? 5u : 4u, msgType & 0xFu, seqId & 0xFFFFu, switchPort & 0x1Fu, domain & 0xFFu});
}

void TimeSync::queueNow(unsigned eventType, unsigned portNum)
{
    queue({counter(), eventType & 0xFu, 0, 0, portNum & 0x1Fu, 0});
}

void TimeSync::queue(const FifoEvent& event)
{
    // When full, the newest event is the one lost and the waiting ones stay in order. The line
    // needs no update, as the FIFO was not empty before either.
    if (fifo_.size() >= kFifoDepth) {
        ++stats_.fifoDropped;
        return;
    }
    fifo_.push_back(event);
    ++stats_.queued;
    updateLine();
}

void TimeSync::pop()
{
    // Popping an empty FIFO does nothing. The line stays up until the last waiting event is gone.
    if (!fifo_.empty())
        fifo_.pop_front();
    updateLine();
}

// Reading does not consume: all four words come from the same event until a pop. The timestamp is
// split, low half in word 0 and high half in word 3.
std::uint32_t TimeSync::head(unsigned word) const
{
    if (fifo_.empty())
        return 0;
    const FifoEvent& e = fifo_.front();
    switch (word) {
    case 0: return static_cast<std::uint32_t>(e.time);
    case 1:
        return OKU_fieldMake(e.seqId, OKU_ORLO_EVENT1_SEQ_ID) | OKU_fieldMake(e.msgType, OKU_ORLO_EVENT1_MSG_TYPE) |
               OKU_fieldMake(e.eventType, OKU_ORLO_EVENT1_EVENT_TYPE) |
               OKU_fieldMake(e.portNum, OKU_ORLO_EVENT1_PORT_NUM);
    case 2: return OKU_fieldMake(e.domain, OKU_ORLO_EVENT2_DOMAIN);
    default: return static_cast<std::uint32_t>(e.time >> 32);
    }
}

// The compare fires when the counter reaches the compare value; the wait is taken at the
// counter's nominal rate, and a value already passed never fires.
void TimeSync::armCompare()
{
    Scheduler& sched = Soc::get().sched;
    // Each arming replaces the previous one, and the early return then leaves nothing pending.
    sched.cancel(compareEvent_);
    if (reg(OKU_ORLO_TS_COMP_LEN_REG) == 0 || !running())
        return;
    const std::uint64_t target =
        std::uint64_t{reg(OKU_ORLO_TS_COMP_HIGH_VAL_REG)} << 32 | reg(OKU_ORLO_TS_COMP_VAL_REG);
    const std::uint64_t current = counter();
    // Counter units are taken as nanoseconds: at 500 with a compare value of 800 the event comes
    // 300 ns later. Equal values give a wait of 0 and still fire.
    if (target >= current)
        sched.scheduleAfter(compareEvent_, target - current);
}

void TimeSync::compareReached()
{
    // The event carries the compare value itself, not counter(), so a PPM adjustment during the
    // wait does not show in its timestamp.
    queue({std::uint64_t{reg(OKU_ORLO_TS_COMP_HIGH_VAL_REG)} << 32 | reg(OKU_ORLO_TS_COMP_VAL_REG), 6, 0, 0, 0, 0});
}

void TimeSync::updateLine()
{
    const bool level = !fifo_.empty() && (reg(OKU_ORLO_INT_ENABLE_REG) & 1u) != 0;
    // Without an interrupt controller set in the Soc the level is simply not reported; the FIFO
    // works as before.
    if (InterruptInputs* lines = Soc::get().interrupts)
        lines->setLevel(profile_.line, level);
}

}  // namespace vsoc
