// The vectored interrupt manager of the real-time core: 512 input lines in 16 groups of 32.
//
// Implements: per-line enable (set/clear registers), pending status with write-1-to-clear,
// priority, IRQ/FIQ map and level/pulse type; the active-IRQ and active-FIQ registers, which
// present the highest-priority pending, enabled line of their kind that is not in service and
// ranks above every line of that kind in service (a read that presents a line puts it in
// service); end of interrupt by writing the line's number to the vector-address register; the
// core's IRQ and FIQ inputs, raised while such a line exists. Priority order: a lower value
// ranks higher; among equal priorities the lower line number is presented first, and a line
// nests over one in service only with a strictly higher rank.
// Level lines latch their status while the source is asserted and latch again at once when
// cleared with the source still asserted; pulse lines latch on each pulse or rising edge.
// Left out: the revision, info, group-status, raw-status and priority-index registers, the
// decimal vector register, and the core's use of VECTOR[n] as the IRQ address (the core takes
// its IRQ vector; every IRQ line's VECTOR holds the same dispatcher, so nothing differs).
// The model keeps, per kind, the ready lines (pending and enabled) of each group and a summary
// word of the groups with any, and the line its active register would present now, updated
// on every change; its registers are a leaf on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "oku/src/OkuSocMap.h"
#include "sim/core/Soc.h"

namespace vsoc {

class Vim : public Device, public InterruptInputs {
public:
    static constexpr std::uint32_t kBase = OKU_SOC_VIM_BASE;
    static constexpr std::uint32_t kSize = 0x3000;
    static constexpr unsigned kLines = 512;
    static constexpr unsigned kGroups = kLines / 32;
    static constexpr std::uint32_t kActiveValid = 1u << 31;

    explicit Vim(Cpu& cpu);

    const char* name() const override { return "vim"; }
    bool leaf() const override { return true; }
    std::uint32_t read32(std::uint32_t offset) override;
    void write32(std::uint32_t offset, std::uint32_t value) override;

    void setLevel(unsigned line, bool asserted) override;
    void pulse(unsigned line) override;

    // For tests: the state firmware cannot read back directly.
    bool pending(unsigned line) const { return test(status_, line); }
    bool enabled(unsigned line) const { return test(enabled_, line); }
    bool isFiq(unsigned line) const { return test(fiqMap_, line); }
    bool isPulse(unsigned line) const { return test(pulseType_, line); }
    std::uint32_t priority(unsigned line) const { return priority_[line]; }
    std::uint32_t vector(unsigned line) const { return vector_[line]; }
    std::vector<unsigned> irqInService() const { return {inService_[kIrq].begin(), inService_[kIrq].end()}; }

private:
    using Bits = std::array<std::uint32_t, kGroups>;
    enum Kind { kIrq, kFiq };

    // One register, or an array of them (count > 1) at `stride` bytes apart: the registers
    // read32 and write32 do not decode first.
    struct Register {
        std::uint32_t offset;
        std::uint32_t count;
        std::uint32_t stride;
        const char* name;
        std::uint32_t (Vim::*read)(unsigned index);
        void (Vim::*write)(unsigned index, std::uint32_t value);
    };
    static const Register kRegisters[];
    static constexpr std::uint8_t kNoRegister = 0xFF;
    // A register word: its entry of kRegisters and its index in the entry's array.
    struct Decoded {
        std::uint8_t reg = kNoRegister;
        std::uint16_t index = 0;
    };
    const Decoded* find(std::uint32_t offset) const;

    std::uint32_t readVecAddress(unsigned) { return 0; }
    void writeFiqVecAddress(unsigned, std::uint32_t value) { endOfInterrupt(kFiq, value); }
    std::uint32_t readActiveFiq(unsigned) { return takeActive(kFiq); }
    void writeStatusClear(unsigned group, std::uint32_t value);
    std::uint32_t readEnabled(unsigned group) { return enabled_[group]; }
    void writeEnableSet(unsigned group, std::uint32_t value);
    void writeEnableClear(unsigned group, std::uint32_t value);
    std::uint32_t readFiqMap(unsigned group) { return fiqMap_[group]; }
    void writeFiqMap(unsigned group, std::uint32_t value);
    std::uint32_t readTypeMap(unsigned group) { return pulseType_[group]; }
    void writeTypeMap(unsigned group, std::uint32_t value) { pulseType_[group] = value; }
    std::uint32_t readPriority(unsigned line) { return priority_[line]; }
    void writePriority(unsigned line, std::uint32_t value);
    std::uint32_t readVector(unsigned line) { return vector_[line]; }
    void writeVector(unsigned line, std::uint32_t value) { vector_[line] = value; }

    static bool test(const Bits& bits, unsigned line) { return (bits[line / 32] >> (line % 32) & 1) != 0; }

    // The line the kind's active register would present, or -1.
    int candidate(Kind kind) const;
    std::uint32_t takeActive(Kind kind);
    void endOfInterrupt(Kind kind, std::uint32_t line);
    void endNested(Kind kind, std::uint32_t line);   // any other case of endOfInterrupt
    void latch(unsigned line);
    // After a change of the group's status, enable or map: the kinds (bit per Kind) whose
    // ready lines changed.
    unsigned refreshReady(unsigned group);
    unsigned setReady(Kind kind, unsigned group, std::uint32_t ready);   // the kind's bit if changed
    void researchGroup(unsigned group);  // refreshReady, then the changed kinds' candidates
    void updateCeilings();               // after a change of a priority
    void updateCeiling(Kind kind);       // after a change of the kind's lines in service
    void publish();                      // the core's lines from the candidates
    // A new candidate of the kind, and with it the core's line of that kind.
    void present(Kind kind, int line)
    {
        best_[kind] = line;
        if (kind == kIrq)
            cpu_.setIrqLine(line >= 0);
        else
            cpu_.setFiqLine(line >= 0);
    }

    Cpu& cpu_;
    Bits enabled_{}, status_{}, asserted_{}, fiqMap_{}, pulseType_{};
    Bits ready_[2]{};                    // per kind: pending and enabled lines
    std::uint32_t readyGroups_[2]{};     // per kind: the groups with a ready line
    int best_[2]{-1, -1};                // per kind: candidate(kind), kept current
    std::uint32_t ceiling_[2]{UINT32_MAX, UINT32_MAX};   // per kind: best priority in service
    std::array<Decoded, kSize / 4> decode_{};   // by word offset
    std::array<std::uint32_t, kLines> priority_{}, vector_{};
    // Per kind: the lines in service, oldest first. A line in service bounds the ceiling, so
    // it is not presented again before its end: at most every line is in service at once.
    struct InService {
        std::array<std::uint16_t, kLines> lines;
        unsigned count = 0;
        const std::uint16_t* begin() const { return lines.data(); }
        const std::uint16_t* end() const { return lines.data() + count; }
    };
    InService inService_[2];
};

}  // namespace vsoc
