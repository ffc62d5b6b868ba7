// A UART of the SoC: a 16550-style controller with 64-character FIFOs and the enhanced
// register set, reached through LCR-banked registers (operational mode, configuration mode A
// with LCR 0x80, configuration mode B with LCR 0xBF).
//
// Modelled:
// - the banked map: RHR/THR or DLL, IER or DLH, IIR/FCR or EFR, LCR, MCR (operational and
//   mode A), LSR, TLR (while MCR bit 6 and EFR bit 4 are set), MDR1, SCR, SSR, IER2, ISR2;
//   IER bits 7..4 take writes only while EFR bit 4 is set;
// - the UART runs while MDR1 selects 16x or 13x over-sampling and the divisor is not 0; it
//   comes out of reset disabled (MDR1 7). Transmission and reception wait while it is stopped;
// - transmit: THR writes fill the transmit FIFO (writes to a full FIFO are lost); one character
//   leaves every character time (kCharNanos unless set: two bus accesses, so a polled wait
//   completes within a few reads). LSR bits 5 and 6 are set while the FIFO is empty; SSR bit 0
//   while it is full. Internal loopback (MCR bit 4) turns transmitted characters into received
//   ones. The fault switch setTransmitStalled keeps every character in the FIFO;
// - receive: characters from the host side (receiveFromHost: kept until the FIFO has room, up
//   to kHostBacklog of them; what arrives beyond is dropped and counted in hostInputDropped)
//   or injected by tests (receive: with a parity, framing or break error; a full
//   FIFO loses it and latches overrun). LSR bit 0 data ready, bit 1 overrun, bits 2-4 the
//   errors of the character at the head of the FIFO, bit 7 any character with an error in
//   the FIFO; an LSR read clears overrun and the head character's error bits (reported);
// - FCR: FIFO clears, triggers (FCR codes, TLR in units of four, SCR granularity of one);
// - interrupts, by priority: line status (0x06: overrun or an error at the head), receive
//   data (0x04: the receive FIFO at its trigger), receive timeout (0x0C: characters below the
//   trigger and no receive activity for four character times), THR (0x02: the transmit FIFO
//   below its trigger), each enabled by its IER bit; IIR bit 0 set when none is pending.
//   ISR2 bit 0 receive FIFO empty, bit 1 transmit FIFO empty, enabled by IER2. One level line
//   to the interrupt manager while any enabled cause holds.
// Left out: baud timing (characters move at the model's character time whatever the divisor
// and line settings, which tests read back), FCR's rule that it takes effect only with the
// baud clock stopped, DMA requests, modem control and status, flow control, IrDA and the
// other modes, sleep and wake-up.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sim/devices/RegisterTable.h"

namespace vsoc {

class Uart {
public:
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr unsigned kFifoDepth = 64;
    static constexpr Nanos kCharNanos = 2 * Bus::kAccessCost;
    static constexpr unsigned kTimeoutChars = 4;
    static constexpr std::size_t kHostBacklog = 4096;
    // Errors a received character may carry (LSR bits).
    static constexpr std::uint8_t kParityError = 1u << 2, kFramingError = 1u << 3, kBreak = 1u << 4;
    // Where transmitted characters go; without one they are kept for transmitted().
    using Sink = std::function<void(const char* data, std::size_t length)>;

    Uart();
    ~Uart();   // cancels its events
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    void attach(Bus& bus, std::uint32_t base, Scheduler& sched, InterruptInputs& interrupts, unsigned line);

    // The line side.
    void setSink(Sink sink) { sink_ = std::move(sink); }
    void receiveFromHost(const char* data, std::size_t length);
    void receive(std::uint8_t byte, std::uint8_t errors = 0);
    // Called once, when the firmware first starts the UART.
    void onFirstStart(std::function<void()> fn) { onFirstStart_ = std::move(fn); }

    // For tests.
    std::string takeTransmitted();
    void setTransmitStalled(bool stalled);
    void setCharNanos(Nanos nanos) { charNanos_ = nanos; }
    void resetFaults();
    std::uint32_t divisor() const { return dll_ | dlh_ << 8; }
    std::uint32_t lcr() const { return lcr_; }
    std::uint32_t fcr() const { return fcr_; }
    std::uint32_t tlr() const { return tlr_; }
    std::uint32_t scr() const { return scr_; }
    std::uint32_t mdr1() const { return mdr1_; }
    std::uint32_t ier() const { return ier_; }
    std::uint32_t ier2() const { return ier2_; }
    std::size_t receiveLevel() const { return rx_.size(); }
    std::size_t transmitLevel() const { return tx_.size(); }
    std::uint64_t hostInputDropped() const { return hostInputDropped_; }
    bool lineAsserted() const { return lineAsserted_; }
    unsigned line() const { return line_; }
    bool running() const;

private:
    struct RxChar {
        std::uint8_t byte;
        std::uint8_t errors;
    };
    enum class Bank { Operational, ConfigA, ConfigB };

    static const Register<Uart> kRegisters[];

    Bank bank() const;
    std::uint32_t readData();
    void writeData(std::uint32_t value);
    std::uint32_t readIer() const;
    void writeIer(std::uint32_t value);
    std::uint32_t readIir() const;
    void writeFcrOrEfr(std::uint32_t value);
    std::uint32_t readMcr() const;
    void writeMcr(std::uint32_t value);
    std::uint32_t readLsr();
    bool tlrReachable() const;
    void writeMdr1(std::uint32_t value);
    std::uint32_t isr2() const;

    std::uint32_t identity() const;
    unsigned rxTrigger() const;
    unsigned txTrigger() const;
    bool errorAtHead() const;
    void pushReceived(RxChar c);
    void moveHostBacklog();
    void resumeIfRunning();
    void kickTransmitter();
    void transmitOne();
    void flushOutput();
    void restartTimeout();
    void onTimeout();
    void stateChanged();

    Scheduler* sched_ = nullptr;
    InterruptInputs* interrupts_ = nullptr;
    unsigned line_ = 0;
    std::uint32_t lcr_ = 0, dll_ = 0, dlh_ = 0, ier_ = 0, efr_ = 0, mcr_ = 0, fcr_ = 0, tlr_ = 0;
    std::uint32_t mdr1_ = 7, scr_ = 0, ier2_ = 0;
    std::deque<RxChar> rx_;
    std::deque<std::uint8_t> tx_;
    std::deque<char> hostBacklog_;
    std::string output_;        // characters sent, not yet handed to the sink
    std::string transmitted_;   // kept for tests when there is no sink
    std::uint64_t hostInputDropped_ = 0;
    bool overrun_ = false;
    bool rxTimedOut_ = false;
    bool stalled_ = false;
    bool started_ = false;
    bool lineAsserted_ = false;
    Nanos charNanos_ = kCharNanos;
    Sink sink_;
    std::function<void()> onFirstStart_;
    Event txEvent_;
    Event timeoutEvent_;
    RegisterWindow<Uart> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
