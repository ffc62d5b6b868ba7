// The dual-mode timer's model. Nothing ticks: the counter is computed from virtual time, and
// its overflow and match are events on the SoC scheduler at the exact time of that count.
#include "sim/devices/timers/DualModeTimer.h"

namespace vsoc {
namespace {
constexpr std::uint64_t kNanosPerSecond = 1000000000;
// Counts from 0 to the overflow, one more than a 32-bit register can hold, hence the 64-bit type.
constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
constexpr std::uint64_t kPostedClocks = 4;
// Bit numbers in TWPS, also used as indexes into postedUntil_. No register here uses bit 3, so it
// always reads 0.
constexpr std::uint32_t kTwpsTclr = 0, kTwpsTcrr = 1, kTwpsTldr = 2, kTwpsTmar = 4;
}  // namespace

const DualModeTimer::Register DualModeTimer::kRegisters[] = {
    {0x10, "OCP_CFG", &DualModeTimer::readOcpCfg, &DualModeTimer::writeOcpCfg},
    {0x28, "TISR", &DualModeTimer::readTisr, &DualModeTimer::writeTisr},
    {0x2C, "TIER", &DualModeTimer::readTier, &DualModeTimer::writeTier},
    {0x34, "TWER", &DualModeTimer::readTwer, &DualModeTimer::writeTwer},
    {0x38, "TCLR", &DualModeTimer::readTclr, &DualModeTimer::writeTclr},
    {0x3C, "TCRR", &DualModeTimer::readTcrr, &DualModeTimer::writeTcrr},
    {0x40, "TLDR", &DualModeTimer::readTldr, &DualModeTimer::writeTldr},
    {0x48, "TWPS", &DualModeTimer::readTwps, nullptr},
    {0x4C, "TMAR", &DualModeTimer::readTmar, &DualModeTimer::writeTmar},
    {0x54, "TSICR", &DualModeTimer::readTsicr, &DualModeTimer::writeTsicr},
};

DualModeTimer::DualModeTimer(const char* name, Scheduler& sched, InterruptInputs& interrupts,
                             unsigned line)
    : name_(name), sched_(sched), interrupts_(interrupts), line_(line)
{
    // Builds a direct lookup by word offset: TCLR at 0x38 is word 14 and maps to table entry 4.
    // Entries are stored in a byte with 0xFF reserved for none, so the table must stay below 256
    // entries, index 255 excluded.
    decode_.fill(kNoRegister);
    for (std::size_t i = 0; i < std::size(kRegisters); ++i)
        decode_[kRegisters[i].offset / 4] = static_cast<std::uint8_t>(i);
}

DualModeTimer::~DualModeTimer()
{
    sched_.cancel(overflowEvent_);
    sched_.cancel(matchEvent_);
}

const DualModeTimer::Register* DualModeTimer::find(std::uint32_t offset) const
{
    // The range test has to precede the array access, as decode_ covers only kSize bytes.
    // Unaligned offsets match no register.
    if (offset % 4 != 0 || offset >= kSize || decode_[offset / 4] == kNoRegister)
        return nullptr;
    return &kRegisters[decode_[offset / 4]];
}

// The block's other registers read as 0 and ignore writes.
std::uint32_t DualModeTimer::read32(std::uint32_t offset)
{
    const Register* r = find(offset);
    return r != nullptr ? (this->*r->read)() : 0;
}

void DualModeTimer::write32(std::uint32_t offset, std::uint32_t value)
{
    const Register* r = find(offset);
    if (r != nullptr && r->write != nullptr)
        (this->*r->write)(value);
}

void DualModeTimer::setInputHz(std::uint64_t hz)
{
    // The count is read while hz_ still holds the old rate, then anchored so that only later time
    // runs at the new one. The rate must not be 0, since the time conversions divide by it.
    std::uint32_t now = tcrr();
    hz_ = hz;
    if (running())
        anchor(now);
}

// Whole seconds and the rest apart, so the products fit 64 bits for any run length.
std::uint64_t DualModeTimer::countsSinceAnchor(Nanos now) const
{
    Nanos elapsed = now - anchorTime_;
    // At 19.2 MHz, 2.5 s gives 2 * 19200000 + 9600000 = 48000000 counts. A partial clock is
    // rounded down.
    return elapsed / kNanosPerSecond * hz_ + elapsed % kNanosPerSecond * hz_ / kNanosPerSecond;
}

// The first nanosecond at which the counts since the anchor reach `counts`.
Nanos DualModeTimer::timeOfCount(std::uint64_t counts) const
{
    std::uint64_t rest = counts % hz_;
    // Rounds up to match the rounding down in countsSinceAnchor. One count at 19.2 MHz lasts about
    // 52.08 ns: at 52 ns the counter would still read 0, so the event is put at 53 ns.
    return anchorTime_ + counts / hz_ * kNanosPerSecond + (rest * kNanosPerSecond + hz_ - 1) / hz_;
}

std::uint32_t DualModeTimer::tcrr()
{
    if (!running())
        return held_;
    // With a run that began 1000 clocks after the anchor at value 100, 1250 clocks since the
    // anchor read as 350.
    return static_cast<std::uint32_t>(segBase_ + (countsSinceAnchor(sched_.now()) - segStart_));
}

// Starts a new run from this instant and reschedules both events, so any change to the count, the
// rate or the compare value of a running timer goes through here.
void DualModeTimer::anchor(std::uint32_t value)
{
    held_ = value;
    anchorTime_ = sched_.now();
    segStart_ = 0;
    segBase_ = value;
    schedule();
}

void DualModeTimer::schedule()
{
    // Cancelled up front because a new match may not be scheduled below, and a stale one must not
    // fire.
    sched_.cancel(matchEvent_);
    if (!running()) {
        sched_.cancel(overflowEvent_);
        return;
    }
    // A run that starts at 0xFFFFFF00 overflows 256 clocks after it began.
    sched_.schedule(overflowEvent_, timeOfCount(segStart_ + (kWrap - segBase_)));
    // A match lies ahead in this run when the compare value is above the current count (read
    // only with compare on: each read divides by the clock's rate).
    if ((tclr_ & kCompare) != 0 && tmar_ > tcrr()) {
        // The subtraction cannot go below 0: the compare value exceeds the current count, which is
        // at least segBase_ within a run.
        std::uint64_t counts = segStart_ + (tmar_ - segBase_);
        sched_.schedule(matchEvent_, timeOfCount(counts));
    }
}

void DualModeTimer::onOverflow()
{
    // Taken from the finished run's start and base, so it must be computed before either is
    // changed.
    std::uint64_t overflowAt = segStart_ + (kWrap - segBase_);
    setStatus(kOverflow);
    if ((tclr_ & kAutoReload) != 0) {
        // The next run starts at the exact overflow count, not at the current time, so a handler
        // reached late does not stretch the period. It lasts 2^32 minus TLDR clocks.
        segStart_ = overflowAt;
        segBase_ = tldr_;
        schedule();
        return;
    }
    tclr_ &= ~kStart;   // one-shot: the counter wraps to 0 and stops
    held_ = 0;
    // With the start bit cleared above, this only cancels what is pending.
    schedule();
}

void DualModeTimer::onMatch()
{
    setStatus(kMatch);
}

void DualModeTimer::setStatus(std::uint32_t bits)
{
    tisr_ |= bits;
    updateLine();
}

void DualModeTimer::updateLine()
{
    bool asserted = (tisr_ & tier_ & 7) != 0;
    // The controller is told of changes only; a second status bit while the line is already up
    // causes no call.
    if (asserted == lineAsserted_)
        return;
    lineAsserted_ = asserted;
    interrupts_.setLevel(line_, asserted);
}

void DualModeTimer::posted(std::uint32_t twpsBit)
{
    // Rounded up like the event times: four clocks at 19.2 MHz are 208.33 ns, so the write shows
    // as pending for 209 ns.
    if ((tsicr_ & kPostedMode) != 0)
        postedUntil_[twpsBit] = sched_.now() + (kPostedClocks * kNanosPerSecond + hz_ - 1) / hz_;
}

std::uint32_t DualModeTimer::readOcpCfg()
{
    // The reset bit is derived from time and never stored, so it clears by itself once kResetTime
    // has passed.
    std::uint32_t busy = sched_.now() < resetDoneAt_ ? kSoftReset : 0;
    return (ocpCfg_ & ~kSoftReset) | busy;
}

void DualModeTimer::resetRegisters()
{
    tisr_ = tier_ = twer_ = tclr_ = tldr_ = tmar_ = tsicr_ = 0;
    held_ = 0;
    for (Nanos& t : postedUntil_)
        t = 0;
    // TCLR is 0 by now, so the timer counts as stopped and both events are cancelled. The input
    // rate is no register and survives the reset.
    schedule();
    updateLine();
}

void DualModeTimer::writeOcpCfg(std::uint32_t value)
{
    // Bit 0 is masked out of the stored value. The registers are cleared at once in the write;
    // only the busy indication lasts for kResetTime.
    ocpCfg_ = value & 0xE;
    if ((value & kSoftReset) != 0) {
        resetRegisters();
        resetDoneAt_ = sched_.now() + kResetTime;
    }
}

void DualModeTimer::writeTisr(std::uint32_t value)
{
    // Only the bits written as 1 clear: with status 3, writing 2 leaves 1, and the line stays up
    // if that bit is enabled.
    tisr_ &= ~(value & 7);
    updateLine();
}

void DualModeTimer::writeTier(std::uint32_t value)
{
    tier_ = value & 7;
    updateLine();
}

void DualModeTimer::writeTclr(std::uint32_t value)
{
    // The start bit decides whether tcrr() returns the held or the live count, so it is read
    // before TCLR changes. Stopping then holds the count reached, and starting resumes from the
    // held one.
    std::uint32_t current = tcrr();
    tclr_ = value & 0x7FFF;
    posted(kTwpsTclr);
    if (running()) {
        anchor(current);   // also schedules a changed compare enable afresh
    } else {
        held_ = current;
        schedule();
    }
}

void DualModeTimer::writeTcrr(std::uint32_t value)
{
    posted(kTwpsTcrr);
    // A running timer needs its overflow and match moved to fit the new value; a stopped one just
    // keeps it until started.
    if (running())
        anchor(value);
    else
        held_ = value;
}

void DualModeTimer::writeTldr(std::uint32_t value)
{
    // Nothing is rescheduled: the value is read at the next overflow, so the current run keeps its
    // length.
    tldr_ = value;
    posted(kTwpsTldr);
}

void DualModeTimer::writeTmar(std::uint32_t value)
{
    tmar_ = value;
    posted(kTwpsTmar);
    // Anchoring at the present count leaves the counter value as it is and schedules the match for
    // the new compare value.
    if (running())
        anchor(tcrr());
}

std::uint32_t DualModeTimer::readTwps()
{
    std::uint32_t pending = 0;
    for (std::uint32_t bit = 0; bit < 5; ++bit)
        if (sched_.now() < postedUntil_[bit])
            pending |= 1u << bit;
    return pending;
}

}  // namespace vsoc
