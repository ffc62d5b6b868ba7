// The I2C controller's model: a master state machine and a slave script, both advanced by one
// device-owned step event; status levels are computed on every read.
#include "sim/devices/board/I2cController.h"

#include <algorithm>

#include "oku/src/ip/i2c/OkuI2cRegs.h"

namespace vsoc {
namespace {

// Runs I2C transfers byte by byte between the register interface, two FIFOs and the targets on the
// bus. Register writes set up state and call kick, which schedules the step event; step then
// advances either the scripted external master or the controller's own transfer, and stops
// rescheduling itself when it has to wait for software. Reading or writing the data register kicks
// it on again. Events are latched in latched_, while levels are derived from the current state,
// and updateLine turns the enabled ones into the interrupt line after a change.
constexpr std::uint32_t kLevels = I2C_INT_BUS_BUSY | I2C_INT_TRANSMIT_READY | I2C_INT_RECEIVE_READY;
// These bits show the state of the wires, so they are never stored from a write; readSysTest works
// them out from the faults.
constexpr std::uint32_t kSysTestInputs = I2C_SYSTEST_SCL_I.mask | I2C_SYSTEST_SDA_I.mask;

// True if at least one bit of the field is set, so it suits flags rather than comparing a wider
// field's value.
bool has(std::uint32_t value, OKU_Field f)
{
    return (value & f.mask) != 0;
}

}  // namespace

// The lambdas belong to a static member's initializer, which lets them reach the controller's
// private state. The window has a single page and these registers are one word each, so both index
// arguments go unused.
const Register<I2cController> I2cController::kRegisters[] = {
    {I2C_SYSC, 4, "SYSC", [](I2cController& c, unsigned, unsigned) { return c.sysc_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.writeSysc(v); }},
    {I2C_IRQSTATUS_RAW, 4, "IRQSTATUS_RAW", [](I2cController& c, unsigned, unsigned) { return c.raw(); },
     nullptr},
    {I2C_IRQSTATUS, 4, "IRQSTATUS",
     [](I2cController& c, unsigned, unsigned) { return c.raw() & c.enable_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.writeStatus(v); }},
    {I2C_IRQENABLE_SET, 4, "IRQENABLE_SET", [](I2cController& c, unsigned, unsigned) { return c.enable_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) {
         c.enable_ |= v & I2C_INT_ALL;
         // A status that is already set must raise the line as soon as it is enabled, without
         // waiting for another event.
         c.updateLine();
     }},
    {I2C_IRQENABLE_CLR, 4, "IRQENABLE_CLR", [](I2cController& c, unsigned, unsigned) { return c.enable_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) {
         c.enable_ &= ~v;
         c.updateLine();
     }},
    {I2C_SYSS, 4, "SYSS",
     [](I2cController& c, unsigned, unsigned) {
         // Reset completion is judged from the clock at the time of the read, so no event is
         // needed for it.
         return std::uint32_t{!c.faults_.resetNeverDone && c.sched_.now() >= c.resetDoneAt_};
     },
     nullptr},
    {I2C_BUF, 4, "BUF", [](I2cController& c, unsigned, unsigned) { return c.buf_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.writeBuf(v); }},
    {I2C_CNT, 4, "CNT",
     [](I2cController& c, unsigned, unsigned) {
         // During the data phase software sees what is left: a count of 4 reads 3 after one byte
         // has moved. The programmed count itself is untouched, so the next start uses it again.
         const bool moving = c.phase_ == Phase::Transmit || c.phase_ == Phase::Receive;
         return moving ? static_cast<std::uint32_t>(c.remaining_) : c.cnt_;
     },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.cnt_ = v & 0xFFFF; }},
    {I2C_DATA, 4, "DATA", [](I2cController& c, unsigned, unsigned) { return c.readData(); },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.writeData(v); }},
    {I2C_CON, 4, "CON", [](I2cController& c, unsigned, unsigned) { return c.con_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.writeCon(v); }},
    {I2C_OA, 4, "OA", [](I2cController& c, unsigned, unsigned) { return c.oa_[0]; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.oa_[0] = v & 0x3FF; }},
    {I2C_SA, 4, "SA", [](I2cController& c, unsigned, unsigned) { return c.sa_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.sa_ = v & 0x3FF; }},
    {I2C_PSC, 4, "PSC", [](I2cController& c, unsigned, unsigned) { return c.psc_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.psc_ = v & 0xFF; }},
    {I2C_SCLL, 4, "SCLL", [](I2cController& c, unsigned, unsigned) { return c.scll_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.scll_ = v & 0xFFFF; }},
    {I2C_SCLH, 4, "SCLH", [](I2cController& c, unsigned, unsigned) { return c.sclh_; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.sclh_ = v & 0xFFFF; }},
    {I2C_SYSTEST, 4, "SYSTEST", [](I2cController& c, unsigned, unsigned) { return c.readSysTest(); },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.writeSysTest(v); }},
    {I2C_BUFSTAT, 4, "BUFSTAT", [](I2cController& c, unsigned, unsigned) { return c.readBufStat(); },
     nullptr},
    {I2C_OA1, 4, "OA1", [](I2cController& c, unsigned, unsigned) { return c.oa_[1]; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.oa_[1] = v & 0x3FF; }},
    {I2C_OA2, 4, "OA2", [](I2cController& c, unsigned, unsigned) { return c.oa_[2]; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.oa_[2] = v & 0x3FF; }},
    {I2C_OA3, 4, "OA3", [](I2cController& c, unsigned, unsigned) { return c.oa_[3]; },
     [](I2cController& c, unsigned, unsigned, std::uint32_t v) { c.oa_[3] = v & 0x3FF; }},
};

I2cController::I2cController(const char* name, Scheduler& sched, InterruptInputs& interrupts,
                             unsigned line)
    : name_(name), sched_(sched), interrupts_(interrupts), fixedLine_(static_cast<int>(line)),
      step_(Event::member<&I2cController::step>(this)),
      window_(name, *this, kRegisters, I2C_REGS_BYTES, 1, WindowAccess::Leaf)
{
}

// The interrupt line is looked up in the router's routes rather than fixed. The controller keeps a
// pointer to the router, which must therefore outlive it.
I2cController::I2cController(const char* name, Scheduler& sched, InterruptInputs& interrupts,
                             const DeviceManager& router, std::uint16_t deviceId,
                             std::uint16_t eventIndex, std::uint16_t hostId)
    : name_(name), sched_(sched), interrupts_(interrupts), router_(&router), deviceId_(deviceId),
      eventIndex_(eventIndex), hostId_(hostId), step_(Event::member<&I2cController::step>(this)),
      window_(name, *this, kRegisters, I2C_REGS_BYTES, 1, WindowAccess::Leaf)
{
}

I2cController::~I2cController()
{
    // A step left pending would run on a destroyed controller.
    sched_.cancel(step_);
}

void I2cController::attach(Bus& bus, std::uint32_t base)
{
    mapping_.map(bus, base, window_);
}

// Returns registers, FIFOs and both state machines to their initial state, but keeps the faults
// and the connected targets. The software reset in writeSysc goes through here too.
void I2cController::powerOn()
{
    sched_.cancel(step_);
    sysc_ = latched_ = enable_ = buf_ = cnt_ = con_ = sa_ = 0;
    std::fill(std::begin(oa_), std::end(oa_), 0u);
    psc_ = scll_ = sclh_ = systest_ = 0;
    tx_.clear();
    rx_.clear();
    phase_ = Phase::Idle;
    reading_ = stopPending_ = busHeld_ = false;
    remaining_ = 0;
    target_ = nullptr;
    resetDoneAt_ = sched_.now() + kResetNanos;
    sclPulses_ = pulsesWhileStuck_ = 0;
    trace_.clear();
    slave_ = Slave{};
    // With the enables now zero this drops a line that was still asserted. assertedLine_ is left
    // alone above because it tells which one to drop.
    updateLine();
}

// Status.

bool I2cController::busBusy() const
{
    const bool slaveBusy = slave_.state == SlaveState::Data || slave_.state == SlaveState::Address;
    return busHeld_ || faults_.busHeldByOther || slaveBusy || phase_ == Phase::LostArbitration;
}

std::size_t I2cController::toWrite() const
{
    // remaining_ still includes the bytes waiting in the FIFO: with 10 remaining and 4 queued,
    // software owes 6. The comparison keeps the unsigned subtraction from wrapping when more bytes
    // were queued than the count asks for.
    return remaining_ > tx_.size() ? remaining_ - tx_.size() : 0;
}

bool I2cController::transmitReady() const
{
    // As master, software may fill the FIFO ahead, up to its size or the count. As slave, a byte
    // is asked for when the FIFO is empty and the external master still wants one.
    if (phase_ == Phase::Transmit)
        return toWrite() > 0 && tx_.size() < kFifoBytes;
    if (slave_.state != SlaveState::Data)
        return false;
    const MasterPhase& p = slave_.phases[slave_.phase];
    return p.reads && slave_.byte < p.count && tx_.empty();
}

std::uint32_t I2cController::raw() const
{
    std::uint32_t levels = 0;
    if (busBusy())
        levels |= I2C_INT_BUS_BUSY;
    if (transmitReady())
        levels |= I2C_INT_TRANSMIT_READY;
    if (!rx_.empty())
        levels |= I2C_INT_RECEIVE_READY;
    return latched_ | levels;
}

bool I2cController::slaveMode() const
{
    return has(con_, I2C_CON_EN) && !has(con_, I2C_CON_MST);
}

void I2cController::writeStatus(std::uint32_t v)
{
    // Writing a 1 clears a latched event. The level bits are left out because they follow the FIFO
    // and bus state and go away when that changes.
    latched_ &= ~(v & ~kLevels);
    updateLine();
}

// Registers with side effects.

void I2cController::writeSysc(std::uint32_t v)
{
    if (has(v, I2C_SYSC_SRST)) {
        const Faults kept = faults_;
        // The trace and pulse count record what happened on the bus, so they are carried over a
        // software reset. sysc_ is not stored on this path, so the reset bit reads back as 0.
        const auto trace = std::move(trace_);
        const unsigned pulses = sclPulses_;
        powerOn();
        faults_ = kept;
        trace_ = trace;
        sclPulses_ = pulses;
        return;
    }
    sysc_ = v;
}

void I2cController::writeBuf(std::uint32_t v)
{
    if (has(v, I2C_BUF_TXFIFO_CLR))
        tx_.clear();
    if (has(v, I2C_BUF_RXFIFO_CLR))
        rx_.clear();
    // The two clear bits act once and are not stored, so they read back as 0.
    buf_ = v & ~(I2C_BUF_TXFIFO_CLR.mask | I2C_BUF_RXFIFO_CLR.mask);
    updateLine();
}

std::uint32_t I2cController::readData()
{
    if (rx_.empty())
        return 0;
    const std::uint8_t b = rx_.front();
    rx_.pop_front();
    // Receiving, as master or slave, pauses while a byte waits here. Without this kick the next
    // byte would never be fetched, nor the end of the count reached.
    if (rx_.empty())
        kick();
    updateLine();
    return b;
}

void I2cController::writeData(std::uint32_t v)
{
    // A byte written to a full FIFO is dropped. The kick wakes a transfer that stopped for lack of
    // data; in an idle or held phase the step does nothing.
    if (tx_.size() < kFifoBytes)
        tx_.push_back(static_cast<std::uint8_t>(v));
    kick();
    updateLine();
}

// The start bit clears itself at once; the stop bit stays set until the stop is made.
void I2cController::writeCon(std::uint32_t v)
{
    con_ = v & ~I2C_CON_STT.mask;
    if (!has(v, I2C_CON_EN)) {
        // Disabled: whatever ran is abandoned and the bus let go.
        sched_.cancel(step_);
        con_ &= ~I2C_CON_STP.mask;
        phase_ = Phase::Idle;
        busHeld_ = stopPending_ = false;
        target_ = nullptr;
    } else if (has(v, I2C_CON_MST) && has(v, I2C_CON_STT)) {
        // A stop bit in the same write as the start is remembered and carried out at the end of
        // the count. Without it the bus stays held for a repeated start.
        stopPending_ = has(v, I2C_CON_STP);
        start(!has(v, I2C_CON_TRX));
    } else if (has(v, I2C_CON_MST) && has(v, I2C_CON_STP)) {
        requestStop();
    }
    updateLine();
}

std::uint32_t I2cController::readSysTest() const
{
    const bool sdaLow = faults_.sdaStuck;
    std::uint32_t v = systest_ & ~kSysTestInputs;
    if (!faults_.sclStuck)
        v |= I2C_SYSTEST_SCL_I.mask;
    if (!sdaLow)
        v |= I2C_SYSTEST_SDA_I.mask;
    return v;
}

void I2cController::writeSysTest(std::uint32_t v)
{
    const bool testMode = has(v, I2C_SYSTEST_ST_EN) &&
                          OKU_fieldGet(v, I2C_SYSTEST_TMODE) == I2C_SYSTEST_TMODE_LOOPBACK_IO;
    // The edge is found against the previous value, so this must come before systest_ is
    // overwritten.
    const bool rising = !has(systest_, I2C_SYSTEST_SCL_O) && has(v, I2C_SYSTEST_SCL_O);
    systest_ = v & ~kSysTestInputs;
    if (!testMode || !rising)
        return;
    sclPulses_++;
    // Clock pulses free a stuck data line: with sdaReleaseClocks at 9, the ninth rising edge
    // releases it. At 0 no number of pulses does, and the counter does not move.
    if (faults_.sdaStuck && faults_.sdaReleaseClocks != 0 &&
        ++pulsesWhileStuck_ >= faults_.sdaReleaseClocks)
        faults_.sdaStuck = false;
}

std::uint32_t I2cController::readBufStat() const
{
    // While transmitting this reports the bytes software still has to write, otherwise the FIFO's
    // fill level. Count 10 with 4 bytes queued and none sent gives 6.
    const std::size_t txStat = phase_ == Phase::Transmit ? toWrite() : tx_.size();
    return OKU_fieldMake(static_cast<std::uint32_t>(txStat), I2C_BUFSTAT_TXSTAT) |
           OKU_fieldMake(static_cast<std::uint32_t>(rx_.size()), I2C_BUFSTAT_RXSTAT) |
           OKU_fieldMake(kFifoDepthCode, I2C_BUFSTAT_FIFODEPTH);
}

// Master transfers.

void I2cController::start(bool read)
{
    if (faults_.busHeldByOther || faults_.loseNextArbitration) {
        latched_ |= I2C_INT_ARBITRATION_LOST;
        // Losing arbitration drops master mode, so software has to set it again before another
        // start.
        con_ &= ~(I2C_CON_MST.mask | I2C_CON_STP.mask);
        stopPending_ = false;
        phase_ = Phase::Idle;
        if (faults_.loseNextArbitration) {
            faults_.loseNextArbitration = false;
            // This phase keeps the bus busy until the next step reports it free. The flag is
            // cleared first, so one transfer is lost and a retry can succeed.
            phase_ = Phase::LostArbitration;   // the winner's transfer, until its stop
            kick();
        }
        return;
    }
    // Must be worked out before the phase and busHeld_ change below, as it depends on the old
    // values.
    const bool repeated = phase_ == Phase::Held && busHeld_;
    busHeld_ = true;
    reading_ = read;
    remaining_ = cnt_;
    phase_ = Phase::Address;
    // The trace holds the address as sent, with the direction in bit 0: target 0x50 is 0xA0 for a
    // write and 0xA1 for a read.
    const std::uint16_t addr = static_cast<std::uint16_t>(sa_ << 1 | (read ? 1 : 0));
    trace_.push_back({repeated ? BusEvent::RepeatedStart : BusEvent::Start, addr});
    kick();
}

// A stop on a held bus is made now; during a transfer, or before one, it waits for the end
// of the count.
void I2cController::requestStop()
{
    if (busHeld_ && phase_ == Phase::Held)
        stopNow();
    else
        stopPending_ = true;
}

void I2cController::stopNow()
{
    // After an unacknowledged address no target was selected, yet the bus still needs its stop.
    if (target_ != nullptr)
        target_->stop();
    target_ = nullptr;
    busHeld_ = false;
    stopPending_ = false;
    con_ &= ~I2C_CON_STP.mask;
    phase_ = Phase::Idle;
    latched_ |= I2C_INT_BUS_FREE | I2C_INT_ACCESS_READY;
    trace_.push_back({BusEvent::Stop, 0});
}

void I2cController::endOfCount()
{
    // Without a pending stop the bus stays held, so software can load a new count and direction
    // and issue a repeated start.
    latched_ |= I2C_INT_ACCESS_READY;
    if (stopPending_)
        stopNow();
    else
        phase_ = Phase::Held;
}

I2cTarget* I2cController::find(std::uint16_t address) const
{
    for (I2cTarget* t : targets_)
        if (t->address() == address)
            return t;
    return nullptr;
}

void I2cController::kick()
{
    // One event serves all causes, so several data writes before the step runs still schedule it
    // once. The step then kicks itself while it has bytes to move.
    if (!step_.pending() && !faults_.stepsStall)
        sched_.scheduleAfter(step_, kStepNanos);
}

void I2cController::step()
{
    // An external master's running script takes precedence; the controller's own transfer advances
    // only when no script is active.
    if (slave_.state == SlaveState::Address || slave_.state == SlaveState::Data)
        slaveStep();
    else
        masterStep();
    updateLine();
}

void I2cController::masterStep()
{
    switch (phase_) {
    case Phase::Address: {
        const bool tenBit = has(con_, I2C_CON_XSA);
        target_ = find(static_cast<std::uint16_t>(sa_ & (tenBit ? 0x3FF : 0x7F)));
        if (target_ == nullptr || !target_->start(reading_)) {
            target_ = nullptr;
            // The bus stays held after a missing acknowledge, and software ends it with a stop or
            // tries a repeated start.
            latched_ |= I2C_INT_NO_ACK | I2C_INT_ACCESS_READY;
            trace_.push_back({BusEvent::NoAck, 0});
            phase_ = Phase::Held;
            return;
        }
        phase_ = reading_ ? Phase::Receive : Phase::Transmit;
        // A count of 0 ends right after the address is acknowledged, with no data phase. A write
        // with nothing queued is not kicked here; writeData does that.
        if (remaining_ == 0)
            endOfCount();
        else if (reading_ || !tx_.empty())
            kick();
        return;
    }
    case Phase::Transmit: {
        if (tx_.empty())
            return;   // waits for software
        const std::uint8_t b = tx_.front();
        tx_.pop_front();
        // Counted before the target answers, so a refused byte is also taken off the remaining
        // count.
        remaining_--;
        trace_.push_back({BusEvent::Written, b});
        if (!target_->write(b)) {
            latched_ |= I2C_INT_NO_ACK | I2C_INT_ACCESS_READY;
            trace_.push_back({BusEvent::NoAck, 0});
            phase_ = Phase::Held;
        } else if (remaining_ == 0) {
            endOfCount();
        } else if (!tx_.empty()) {
            kick();
        }
        return;
    }
    case Phase::Receive:
        if (!rx_.empty())
            return;   // the next byte after software took this one
        // The end comes one step after software took the last byte: with a count of 2, access
        // ready follows the second read of the data register.
        if (remaining_ == 0) {
            endOfCount();
            return;
        }
        rx_.push_back(target_->read());
        remaining_--;
        trace_.push_back({BusEvent::Read, rx_.back()});
        return;
    case Phase::LostArbitration:
        phase_ = Phase::Idle;
        stopPending_ = false;
        con_ &= ~I2C_CON_STP.mask;
        latched_ |= I2C_INT_BUS_FREE | I2C_INT_ACCESS_READY;
        return;
    case Phase::Idle:
    case Phase::Held:
        return;
    }
}

// Slave mode.

void I2cController::externalMaster(std::uint16_t address, std::vector<MasterPhase> phases)
{
    // Replaces whatever script was there. An empty list of phases is done at once, though a step
    // is still scheduled.
    slave_ = Slave{};
    slave_.address = address;
    slave_.phases = std::move(phases);
    slave_.state = slave_.phases.empty() ? SlaveState::Done : SlaveState::Address;
    if (!step_.pending())
        sched_.scheduleAfter(step_, kStepNanos);
}

void I2cController::slaveStep()
{
    if (slave_.state == SlaveState::Address) {
        // Any of the four own addresses may match, provided the controller is enabled and not
        // master. The check is repeated for each phase, since each begins with an address.
        const bool ours = slaveMode() && std::find(std::begin(oa_), std::end(oa_),
                                                   slave_.address) != std::end(oa_);
        if (!ours) {
            slave_.nacked = true;
            slave_.state = SlaveState::Done;
            return;
        }
        latched_ |= I2C_INT_ADDRESSED_AS_SLAVE;
        slave_.state = SlaveState::Data;
        slave_.byte = 0;
        kick();
        return;
    }
    const MasterPhase& p = slave_.phases[slave_.phase];
    if (!p.reads) {
        // The phase ends on the step after software took its last byte, brought on by readData's
        // kick. A phase without bytes ends on its first data step.
        if (slave_.byte == p.bytes.size()) {
            slavePhaseEnd();
        } else if (rx_.empty()) {
            rx_.push_back(p.bytes[slave_.byte++]);   // the next one once software took it
        }
        return;
    }
    if (slave_.byte == p.count) {
        if (tx_.empty())
            latched_ |= I2C_INT_TRANSMIT_UNDERFLOW;
        slavePhaseEnd();
        return;
    }
    // No kick is made here: the step's updateLine signals the need for data, and writeData's kick
    // resumes the script.
    if (tx_.empty())
        return;   // transmit ready until software writes a byte
    slave_.read.push_back(tx_.front());
    tx_.pop_front();
    slave_.byte++;
    kick();
}

void I2cController::slavePhaseEnd()
{
    latched_ |= I2C_INT_ACCESS_READY;
    // After the last phase the index is past the end. That is harmless because phases are looked
    // up in the Data state, and the script moves to Done.
    if (++slave_.phase < slave_.phases.size()) {
        slave_.state = SlaveState::Address;   // a repeated start
        kick();
        return;
    }
    slave_.state = SlaveState::Done;
    latched_ |= I2C_INT_BUS_FREE;
}

// The interrupt line.

int I2cController::currentLine() const
{
    if (router_ == nullptr)
        return fixedLine_;
    // Routes are searched at each call, so a changed route takes effect at the next updateLine.
    // With no matching route the result is -1 and no line is driven.
    for (const IrqRoute& r : router_->irqRoutes())
        if (r.srcId == deviceId_ && r.srcIndex == eventIndex_ && r.dstId == hostId_)
            return r.dstHostIrq;
    return -1;
}

void I2cController::updateLine()
{
    const int line = (raw() & enable_) != 0 ? currentLine() : -1;
    if (line == assertedLine_)
        return;
    if (assertedLine_ >= 0)
        interrupts_.setLevel(static_cast<unsigned>(assertedLine_), false);
    assertedLine_ = line;
    if (line >= 0)
        interrupts_.setLevel(static_cast<unsigned>(line), true);
}

}  // namespace vsoc
