// The UART's model: FIFOs as queues, the transmitter and the receive timeout as events, the
// interrupt identity computed from the state whenever it is read or the state changes.
#include "sim/devices/uart/Uart.h"

#include <algorithm>
#include <utility>

#include "oku/src/ip/uart/OkuUart.h"

namespace vsoc {
namespace {

constexpr std::uint32_t bit(OKU_Field f) { return f.mask; }
// Both tables are indexed by the trigger code in FCR and apply only while the matching TLR field
// is 0 and the SCR granularity bit is clear.
constexpr unsigned kRxTriggers[] = {8, 16, 56, 60};
constexpr unsigned kTxTriggers[] = {8, 16, 32, 56};
constexpr std::size_t kOutputBatch = 256;
constexpr std::uint32_t kIirFifosEnabled = 0xC0;

}  // namespace

// One offset serves several registers, so the handlers behind the first three entries choose by
// the current bank on each access. A null write handler marks a read-only register.
const Register<Uart> Uart::kRegisters[] = {
    {UART_RHR, 4, "RHR/THR/DLL", [](Uart& u, unsigned, unsigned) { return u.readData(); },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) { u.writeData(v); }},
    {UART_IER, 4, "IER/DLH", [](Uart& u, unsigned, unsigned) { return u.readIer(); },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) { u.writeIer(v); }},
    {UART_IIR, 4, "IIR/FCR/EFR",
     [](Uart& u, unsigned, unsigned) { return u.bank() == Bank::ConfigB ? u.efr_ : u.readIir(); },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) { u.writeFcrOrEfr(v); }},
    {UART_LCR, 4, "LCR", [](Uart& u, unsigned, unsigned) { return u.lcr_; },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) { u.lcr_ = v & 0xFF; }},
    {UART_MCR, 4, "MCR", [](Uart& u, unsigned, unsigned) { return u.readMcr(); },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) { u.writeMcr(v); }},
    {UART_LSR, 4, "LSR", [](Uart& u, unsigned, unsigned) { return u.readLsr(); }, nullptr},
    {UART_TLR, 4, "TLR", [](Uart& u, unsigned, unsigned) { return u.tlrReachable() ? u.tlr_ : 0; },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) {
         if (u.tlrReachable())
             u.tlr_ = v & 0xFF;
     }},
    {UART_MDR1, 4, "MDR1", [](Uart& u, unsigned, unsigned) { return u.mdr1_; },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) { u.writeMdr1(v); }},
    {UART_SCR, 4, "SCR", [](Uart& u, unsigned, unsigned) { return u.scr_; },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) {
         u.scr_ = v & 0xFF;
         // SCR's granularity bits change both trigger levels, so a write alone can raise or drop
         // the interrupt line.
         u.stateChanged();
     }},
    {UART_SSR, 4, "SSR",
     [](Uart& u, unsigned, unsigned) { return u.tx_.size() == kFifoDepth ? bit(UART_SSR_TX_FIFO_FULL) : 0u; },
     nullptr},
    {UART_IER2, 4, "IER2", [](Uart& u, unsigned, unsigned) { return u.ier2_; },
     [](Uart& u, unsigned, unsigned, std::uint32_t v) {
         u.ier2_ = v & UART_IER2_EN.mask;
         u.stateChanged();
     }},
    {UART_ISR2, 4, "ISR2", [](Uart& u, unsigned, unsigned) { return u.isr2(); }, nullptr},
};

Uart::Uart()
    : txEvent_(Event::member<&Uart::transmitOne>(this)),
      timeoutEvent_(Event::member<&Uart::onTimeout>(this)),
      window_("uart", *this, kRegisters, kSize, 1, WindowAccess::Leaf)
{
}

Uart::~Uart()
{
    // Both events are bound to this object, so neither may stay scheduled once it is gone. A UART
    // that was never attached has no scheduler.
    if (sched_ != nullptr) {
        sched_->cancel(txEvent_);
        sched_->cancel(timeoutEvent_);
    }
}

void Uart::attach(Bus& bus, std::uint32_t base, Scheduler& sched, InterruptInputs& interrupts, unsigned line)
{
    // The scheduler and interrupt inputs are stored before the window is mapped, because register
    // handlers use them. An FCR write that clears a FIFO dereferences sched_ without a check.
    sched_ = &sched;
    interrupts_ = &interrupts;
    line_ = line;
    mapping_.map(bus, base, window_);
}

Uart::Bank Uart::bank() const
{
    // Mode B must be tested first: its LCR value 0xBF also has the divisor bit set and would
    // otherwise pass for mode A.
    if (lcr_ == UART_REG_CONFIG_MODE_B)
        return Bank::ConfigB;
    return (lcr_ & bit(UART_LCR_DIV_EN)) != 0 ? Bank::ConfigA : Bank::Operational;
}

bool Uart::running() const
{
    std::uint32_t mode = mdr1_ & UART_MDR1_MODE_SELECT.mask;
    return (mode == UART16x_OPER_MODE || mode == UART13x_OPER_MODE) && divisor() != 0;
}

std::uint32_t Uart::readData()
{
    if (bank() != Bank::Operational)
        return dll_;
    if (rx_.empty())
        return 0;
    // Removing the character frees a place, so the backlog is moved only after the pop. The read
    // also counts as receive activity: it cancels a reported timeout and starts the wait again for
    // what remains.
    std::uint8_t byte = rx_.front().byte;
    rx_.pop_front();
    rxTimedOut_ = false;
    moveHostBacklog();
    restartTimeout();
    stateChanged();
    return byte;
}

void Uart::writeData(std::uint32_t value)
{
    if (bank() != Bank::Operational) {
        dll_ = value & UART_DLL_VALUE.mask;
        resumeIfRunning();
        return;
    }
    if (tx_.size() < kFifoDepth)
        tx_.push_back(static_cast<std::uint8_t>(value));
    kickTransmitter();
    stateChanged();
}

std::uint32_t Uart::readIer() const { return bank() == Bank::Operational ? ier_ : dlh_; }

void Uart::writeIer(std::uint32_t value)
{
    if (bank() != Bank::Operational) {
        dlh_ = value & UART_DLH_VALUE.mask;
        resumeIfRunning();
        return;
    }
    // Without the enhanced bit the upper four bits keep their old value: with ier_ 0x45, writing
    // 0xF2 gives 0x42.
    std::uint32_t writable = (efr_ & bit(UART_EFR_ENHANCED_EN)) != 0 ? 0xFFu : UART_IER_LOW.mask;
    ier_ = (ier_ & ~writable) | (value & writable);
    stateChanged();
}

std::uint32_t Uart::readIir() const
{
    std::uint32_t fifos = (fcr_ & bit(UART_FCR_FIFO_EN)) != 0 ? kIirFifosEnabled : 0;
    return identity() | fifos;
}

void Uart::writeFcrOrEfr(std::uint32_t value)
{
    if (bank() == Bank::ConfigB) {
        efr_ = value & 0xFF;
        return;
    }
    // The timeout goes with the characters it was waiting on. An overrun stays latched, since only
    // an LSR read clears it.
    if ((value & bit(UART_FCR_RX_FIFO_CLEAR)) != 0) {
        rx_.clear();
        rxTimedOut_ = false;
        sched_->cancel(timeoutEvent_);
    }
    if ((value & bit(UART_FCR_TX_FIFO_CLEAR)) != 0) {
        tx_.clear();
        sched_->cancel(txEvent_);
    }
    // The two clear bits act once and are not stored. The emptied receive FIFO may then fill from
    // the host backlog within this same write.
    fcr_ = value & ~(bit(UART_FCR_RX_FIFO_CLEAR) | bit(UART_FCR_TX_FIFO_CLEAR)) & 0xFF;
    moveHostBacklog();
    stateChanged();
}

std::uint32_t Uart::readMcr() const { return bank() == Bank::ConfigB ? 0 : mcr_; }

void Uart::writeMcr(std::uint32_t value)
{
    if (bank() != Bank::ConfigB)
        mcr_ = value & 0xFF;
}

bool Uart::errorAtHead() const { return !rx_.empty() && rx_.front().errors != 0; }

std::uint32_t Uart::readLsr()
{
    std::uint32_t lsr = 0;
    // A character's error flags already sit at their LSR bit positions, so they are merged without
    // shifting.
    if (!rx_.empty())
        lsr |= bit(UART_LSR_RX_FIFO_E) | rx_.front().errors;
    if (overrun_)
        lsr |= bit(UART_LSR_RX_OE);
    if (tx_.empty())
        lsr |= bit(UART_LSR_TX_FIFO_E) | bit(UART_LSR_TX_SR_E);
    // This scan runs before the head's errors are cleared, so the read that reports an error at
    // the head also shows the FIFO error bit.
    for (const RxChar& c : rx_) {
        if (c.errors != 0) {
            lsr |= bit(UART_LSR_RX_FIFO_STS);
            break;
        }
    }
    // Reading reports the line errors: they do not raise the line-status interrupt again.
    overrun_ = false;
    // Only the head is cleared. Errors further back are kept and raise line status when their
    // character reaches the head.
    if (!rx_.empty())
        rx_.front().errors = 0;
    stateChanged();
    return lsr;
}

bool Uart::tlrReachable() const
{
    return (mcr_ & bit(UART_MCR_TCR_TLR)) != 0 && (efr_ & bit(UART_EFR_ENHANCED_EN)) != 0;
}

void Uart::writeMdr1(std::uint32_t value)
{
    mdr1_ = value & 0xFF;
    if (running() && !started_) {
        // Set before the callback runs, so a mode write made from inside it cannot call it a
        // second time.
        started_ = true;
        if (onFirstStart_)
            onFirstStart_();
    }
    resumeIfRunning();
}

// A changed divisor or mode may start what waited for the UART.
void Uart::resumeIfRunning()
{
    kickTransmitter();
    moveHostBacklog();
}

std::uint32_t Uart::isr2() const
{
    std::uint32_t status = 0;
    if (rx_.empty())
        status |= UART_INT2_RX_EMPTY;
    if (tx_.empty())
        status |= UART_INT2_TX_EMPTY;
    return status;
}

unsigned Uart::rxTrigger() const
{
    // With TLR field 3 and code 2, fine granularity gives 3 << 2 | 2 = 14 and coarse gives 12;
    // with TLR field 0, coarse takes 56 from the table. The minimum of 1 keeps an empty FIFO from
    // counting as having reached its trigger.
    std::uint32_t code = OKU_fieldGet(fcr_, UART_FCR_RX_TRIG);
    std::uint32_t tlr = OKU_fieldGet(tlr_, UART_TLR_RX_FIFO_TRIG_DMA);
    if ((scr_ & bit(UART_SCR_RX_TRIG_GRANU1)) != 0)
        return std::max(1u, tlr << 2 | code);
    return tlr != 0 ? 4 * tlr : kRxTriggers[code];
}

unsigned Uart::txTrigger() const
{
    std::uint32_t code = OKU_fieldGet(fcr_, UART_FCR_TX_TRIG);
    std::uint32_t tlr = OKU_fieldGet(tlr_, UART_TLR_TX_FIFO_TRIG_DMA);
    // At least 1 here too: a trigger of 0 could never be above the FIFO level, and the THR
    // interrupt would stay silent.
    if ((scr_ & bit(UART_SCR_TX_TRIG_GRANU1)) != 0)
        return std::max(1u, tlr << 2 | code);
    return tlr != 0 ? 4 * tlr : kTxTriggers[code];
}

std::uint32_t Uart::identity() const
{
    // The order of these tests is the interrupt priority, and only the first enabled cause that
    // holds is reported. Nothing is consumed here, so a cause lasts until the state behind it
    // changes.
    if ((ier_ & UART_INT_LINE_STAT) != 0 && (overrun_ || errorAtHead()))
        return UART_INTID_RX_LINE_STAT_ERROR;
    if ((ier_ & UART_INT_RHR_CTI) != 0 && rx_.size() >= rxTrigger())
        return UART_INTID_RX_THRES_REACH;
    if ((ier_ & UART_INT_RHR_CTI) != 0 && rxTimedOut_ && !rx_.empty())
        return UART_INTID_CHAR_TIMEOUT;
    if ((ier_ & UART_INT_THR) != 0 && tx_.size() < txTrigger())
        return UART_INTID_TX_THRES_REACH;
    return bit(UART_IIR_IT_PENDING_N);
}

void Uart::receive(std::uint8_t byte, std::uint8_t errors)
{
    // The arriving character is the one lost; the queued ones stay as they are.
    if (rx_.size() == kFifoDepth) {
        overrun_ = true;
        stateChanged();
        return;
    }
    pushReceived(RxChar{byte, static_cast<std::uint8_t>(errors & (kParityError | kFramingError | kBreak))});
}

void Uart::pushReceived(RxChar c)
{
    rx_.push_back(c);
    rxTimedOut_ = false;
    restartTimeout();
    stateChanged();
}

// Input nobody reads must not grow without end: past the backlog it is dropped and counted.
void Uart::receiveFromHost(const char* data, std::size_t length)
{
    // The backlog never exceeds its limit, so the subtraction cannot wrap. The limit applies
    // before anything moves on to the FIFO: 5000 characters arriving at an empty backlog keep 4096
    // and drop 904, even if the FIFO has room.
    std::size_t room = kHostBacklog - hostBacklog_.size();
    std::size_t kept = length < room ? length : room;
    hostBacklog_.insert(hostBacklog_.end(), data, data + kept);
    hostInputDropped_ += length - kept;
    moveHostBacklog();
}

// Host input waits while the UART is stopped or its FIFO full.
void Uart::moveHostBacklog()
{
    while (running() && !hostBacklog_.empty() && rx_.size() < kFifoDepth) {
        rx_.push_back(RxChar{static_cast<std::uint8_t>(hostBacklog_.front()), 0});
        hostBacklog_.pop_front();
        rxTimedOut_ = false;
        restartTimeout();
    }
    // Called even when nothing moved; callers such as the divisor and mode writes rely on it to
    // bring the line up to date.
    stateChanged();
}

void Uart::restartTimeout()
{
    if (sched_ == nullptr)
        return;
    if (rx_.empty())
        sched_->cancel(timeoutEvent_);
    else
        sched_->scheduleAfter(timeoutEvent_, kTimeoutChars * charNanos_);
}

void Uart::onTimeout()
{
    // The event is not scheduled again here. The flag holds until a character arrives or is read,
    // or the FIFO is cleared.
    rxTimedOut_ = !rx_.empty();
    stateChanged();
}

void Uart::kickTransmitter()
{
    // At most one character is in flight: while the event is pending, further THR writes only
    // queue behind it and do not delay it.
    if (sched_ != nullptr && running() && !stalled_ && !tx_.empty() && !txEvent_.pending())
        sched_->scheduleAfter(txEvent_, charNanos_);
}

void Uart::transmitOne()
{
    // Stopping the UART does not cancel a scheduled event, so the conditions are checked again.
    // The character stays queued until a later kick.
    if (tx_.empty() || !running() || stalled_)
        return;
    std::uint8_t byte = tx_.front();
    tx_.pop_front();
    if ((mcr_ & bit(UART_MCR_LOOPBACK_EN)) != 0) {
        receive(byte);
    } else {
        output_.push_back(static_cast<char>(byte));
        // Output is handed over in batches, ending at a newline, at 256 characters or when the
        // FIFO runs empty, so no text is held back once transmission pauses.
        if (tx_.empty() || byte == '\n' || output_.size() >= kOutputBatch)
            flushOutput();
    }
    kickTransmitter();
    stateChanged();
}

void Uart::flushOutput()
{
    if (sink_)
        sink_(output_.data(), output_.size());
    else
        transmitted_ += output_;
    output_.clear();
}

std::string Uart::takeTransmitted()
{
    // Characters still in the current batch are moved first, so the result is complete up to the
    // last one sent. With a sink set they go there instead.
    flushOutput();
    return std::exchange(transmitted_, {});
}

void Uart::setTransmitStalled(bool stalled)
{
    stalled_ = stalled;
    if (stalled)
        sched_->cancel(txEvent_);
    // Has no effect while stalled; on release it restarts the characters that were held.
    kickTransmitter();
}

void Uart::resetFaults()
{
    setTransmitStalled(false);
    charNanos_ = kCharNanos;
}

void Uart::stateChanged()
{
    // The line is the OR of the IIR causes and the enabled ISR2 causes, and only a change is
    // passed on. Before attach the remembered level is left alone, so a cause that already holds
    // is still reported by the first call afterwards.
    bool asserted = identity() != bit(UART_IIR_IT_PENDING_N) || (ier2_ & isr2()) != 0;
    if (asserted == lineAsserted_ || interrupts_ == nullptr)
        return;
    lineAsserted_ = asserted;
    interrupts_->setLevel(line_, asserted);
}

}  // namespace vsoc
