// The switch's time-sync block.
//
// Modelled:
// - IDVER from the profile; CONTROL, the compare, generator (GENF, ESTF) and other registers
//   as storage, read back as written;
// - the 64-bit nanosecond counter, running while CONTROL bit 0 is set: each reference clock
//   (period ADD_VAL + 1 ns in 64-bit mode, 1 ns otherwise) adds its period, and every N clocks
//   (N the 42-bit PPM interval, 0 for none) one count more or less by CONTROL bit 7; a write
//   of TS_NUDGE_VAL moves it once by the signed 8-bit value (64-bit mode only); TS_LOAD_EN
//   bit 0 loads TS_LOAD_HIGH_VAL:TS_LOAD_VAL;
// - the event FIFO (kFifoDepth events; one more is dropped and counted): EVENT_0..3 show the
//   head, EVENT_POP bit 0 removes it, INTSTAT_RAW bit 0 reads 1 while an event waits, and the
//   interrupt line is high while one waits and INT_ENABLE bit 0 is set;
// - TS_PUSH bit 0 queues a software push event carrying the counter at once, so the line rises
//   in the same access (setPushIgnored makes the block drop pushes, for the timeout path);
// - a compare event when the counter reaches TS_COMP_HIGH_VAL:TS_COMP_VAL, armed by a non-zero
//   TS_COMP_LEN write;
// - for tests: hardware pushes, frame events of MAC ports and any raw event (roll-overs, an
//   undefined type) put straight into the FIFO.
// Left out: frame timestamping by the MAC ports' time-sync settings, the generator and compare
// outputs as signals, the output bit, half and full roll-over events of a real counter.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class TimeSync {
public:
    struct Profile {
        const char* name;
        std::uint32_t base;
        unsigned line;
    };
    static const Profile k9Port;
    static const Profile k2Port;
    static constexpr std::uint32_t kVersion = 0x4E8A0000u | (1u << 8) | 10u;   // id 0x4E8A, 1.10, RTL 0
    static constexpr std::size_t kFifoDepth = 128;

    // One FIFO entry as the EVENT registers show it.
    struct FifoEvent {
        std::uint64_t time;
        std::uint32_t eventType;   // 4 bits
        std::uint32_t msgType;     // 4 bits
        std::uint32_t seqId;       // 16 bits
        std::uint32_t portNum;     // 5 bits: the switch port, or the hardware push input
        std::uint32_t domain;      // 8 bits
    };
    struct Stats {
        std::uint64_t queued = 0;
        std::uint64_t fifoDropped = 0;
    };

    explicit TimeSync(const Profile& profile);
    void attach(Bus& bus);

    std::uint64_t counter() const;
    // Test inputs; each event carries the counter at the moment it is queued.
    void hardwarePush(unsigned input);
    void frameEvent(bool transmit, unsigned switchPort, unsigned msgType, unsigned seqId, unsigned domain);
    void queue(const FifoEvent& event);
    void queueNow(unsigned eventType, unsigned portNum = 0);

    void setPushIgnored(bool ignored) { pushIgnored_ = ignored; }
    std::size_t fifoSize() const { return fifo_.size(); }
    const Stats& stats() const { return stats_; }
    std::uint32_t reg(std::uint32_t offset) const { return regs_[offset / 4]; }
    void store(std::uint32_t offset, std::uint32_t value) { regs_[offset / 4] = value; }
    // Registers, counter, FIFO and fault switch back to reset.
    void reset();

private:
    static const Register<TimeSync> kRegisters[];

    bool running() const;
    bool mode64() const;
    std::uint64_t period() const;
    std::uint64_t interval() const;
    void rebase();   // folds the time run so far into the counter before a setting changes
    void writeControl(std::uint32_t value);
    void load();
    void nudge(std::uint32_t value);
    void push();
    void pop();
    void armCompare();
    void compareReached();
    std::uint32_t head(unsigned word) const;
    void updateLine();

    const Profile& profile_;
    std::array<std::uint32_t, OKU_ORLO_REGS_BYTES / 4> regs_{};
    std::uint64_t base_ = 0;      // counter value at baseTime_
    std::uint64_t baseTime_ = 0;  // virtual time of the last rebase
    std::deque<FifoEvent> fifo_;
    Stats stats_;
    bool pushIgnored_ = false;
    Event compareEvent_ = Event::member<&TimeSync::compareReached>(this);
    RegisterWindow<TimeSync> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
