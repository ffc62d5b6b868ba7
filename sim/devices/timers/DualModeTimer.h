// A dual-mode timer: a 32-bit up-counter clocked from its input clock (19.2 MHz unless set),
// counting from virtual time, so it advances exactly as the cycle counter does, also while
// software spins with IRQs masked.
//
// Implements: soft reset (OCP_CFG bit 0, reads 1 while the reset runs); the counter TCRR,
// live while started and writable; start, auto-reload and compare enable in TCLR (the other
// TCLR fields are stored); overflow (0xFFFFFFFF -> reload from TLDR with auto-reload, else the
// counter stops at 0 and the start bit clears) and compare match (TCRR reaching TMAR) setting
// the TISR status bits, which are write-1-to-clear; a level interrupt line asserted while
// TISR & TIER is not 0; TWER and TSICR stored; in posted mode (TSICR bit 2) a write to TCLR,
// TCRR, TLDR or TMAR shows as pending in TWPS for four input clocks, in non-posted mode not at
// all. Left out: capture, PWM and trigger outputs, wake-up, idle modes, the other registers.
// Its registers are a leaf on the bus.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/Soc.h"

namespace vsoc {

class DualModeTimer : public Device {
public:
    static constexpr std::uint64_t kDefaultInputHz = 19200000;
    static constexpr std::uint32_t kSize = 0x1000;
    static constexpr std::uint32_t kMatch = 1u << 0, kOverflow = 1u << 1, kCapture = 1u << 2;

    DualModeTimer(const char* name, Scheduler& sched, InterruptInputs& interrupts, unsigned line);
    ~DualModeTimer() override;   // cancels its overflow and match events

    const char* name() const override { return name_; }
    bool leaf() const override { return true; }
    std::uint32_t read32(std::uint32_t offset) override;
    void write32(std::uint32_t offset, std::uint32_t value) override;

    // The input clock. A model at another rate than the firmware expects fails its check.
    void setInputHz(std::uint64_t hz);
    std::uint64_t inputHz() const { return hz_; }
    unsigned line() const { return line_; }
    bool running() const { return (tclr_ & kStart) != 0; }
    std::uint32_t counter() { return tcrr(); }

private:
    static constexpr std::uint32_t kStart = 1u << 0, kAutoReload = 1u << 1, kCompare = 1u << 6;
    static constexpr std::uint32_t kPostedMode = 1u << 2;
    static constexpr std::uint32_t kSoftReset = 1u << 0;
    static constexpr Nanos kResetTime = 100;

    struct Register {
        std::uint32_t offset;
        const char* name;
        std::uint32_t (DualModeTimer::*read)();
        void (DualModeTimer::*write)(std::uint32_t value);
    };
    static const Register kRegisters[];
    static constexpr std::uint8_t kNoRegister = 0xFF;
    const Register* find(std::uint32_t offset) const;

    std::uint32_t readOcpCfg();
    void writeOcpCfg(std::uint32_t value);
    std::uint32_t readTisr() { return tisr_; }
    void writeTisr(std::uint32_t value);
    std::uint32_t readTier() { return tier_; }
    void writeTier(std::uint32_t value);
    std::uint32_t readTwer() { return twer_; }
    void writeTwer(std::uint32_t value) { twer_ = value & 7; }
    std::uint32_t readTclr() { return tclr_; }
    void writeTclr(std::uint32_t value);
    std::uint32_t readTcrr() { return tcrr(); }
    void writeTcrr(std::uint32_t value);
    std::uint32_t readTldr() { return tldr_; }
    void writeTldr(std::uint32_t value);
    std::uint32_t readTwps();
    std::uint32_t readTmar() { return tmar_; }
    void writeTmar(std::uint32_t value);
    std::uint32_t readTsicr() { return tsicr_; }
    void writeTsicr(std::uint32_t value) { tsicr_ = value & 0xE; }

    // Input clocks elapsed since the counter was anchored, and the time of a given count.
    std::uint64_t countsSinceAnchor(Nanos now) const;
    Nanos timeOfCount(std::uint64_t counts) const;
    std::uint32_t tcrr();
    void anchor(std::uint32_t value);   // the counter holds `value` now
    void schedule();
    void onOverflow();
    void onMatch();
    void setStatus(std::uint32_t bits);
    void updateLine();
    void posted(std::uint32_t twpsBit);
    void resetRegisters();

    const char* name_;
    Scheduler& sched_;
    InterruptInputs& interrupts_;
    unsigned line_;
    std::uint64_t hz_ = kDefaultInputHz;

    std::uint32_t ocpCfg_ = 0, tisr_ = 0, tier_ = 0, twer_ = 0, tclr_ = 0, tldr_ = 0, tmar_ = 0;
    std::uint32_t tsicr_ = 0;
    std::uint32_t held_ = 0;         // the counter while stopped
    // While started: input clocks count from anchorTime_; the current run from the last
    // reload began segStart_ clocks after it, at the value segBase_. Reloads keep the anchor,
    // so periods do not drift by rounding.
    Nanos anchorTime_ = 0;
    std::uint64_t segStart_ = 0;
    std::uint32_t segBase_ = 0;
    Nanos resetDoneAt_ = 0;
    Nanos postedUntil_[5] = {};      // per TWPS bit 0..4
    Event overflowEvent_ = Event::member<&DualModeTimer::onOverflow>(this);
    Event matchEvent_ = Event::member<&DualModeTimer::onMatch>(this);
    bool lineAsserted_ = false;
    std::array<std::uint8_t, kSize / 4> decode_;   // word offset -> entry of kRegisters
};

}  // namespace vsoc
