// The DDR subsystem: the LPDDR4 controller with its PHY-independent sequencer and its PHY
// (three register blocks), the memory interface's ECC registers, the DDR clock control word,
// and the DDR space as sparse memory.
//
// Modelled:
// - the controller's identity (bits 31..16 of register 0) and its two version words, read
//   only; every other register of the three blocks stores what was written;
// - the start: once the sequencer's and then the controller's start bits are set, the
//   controller asks for ten frequency changes through the control module's handshake (one
//   request pending at a time, types 1, 2, 0, 3 in turn); after the tenth is acknowledged and
//   withdrawn, the sequencer's init-done bit (0) and the controller's MC_INIT_DONE (9) are
//   set; the acknowledge registers clear the bits written as 1;
// - ECC registers as storage; writing 1 to the single-bit error count clears it;
// - the DDR space, on the bus once the first start has finished (a claim that large costs
//   the bus's page tables a moment to build, so an image that never brings DDR up does not
//   pay for it): words read 0 until written; a fill of every word with its own address from
//   the start of the space is kept as one run, not word by word;
// - fault switches: another controller identity, register bits that do not keep what was
//   written, an error count that never clears.
// Left out: training, timing, refresh, the data path of the memory behind the registers,
// ECC errors themselves.
#pragma once

#include <cstdint>
#include <map>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/emif/OkuEmif.h"
#include "oku/src/ip/lpddr/OkuLpddr4.h"
#include "sim/devices/control/ControlModule.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class DdrSubsystem final : public DdrFreqHandshake {
public:
    static constexpr unsigned kFreqRounds = 10;

    DdrSubsystem();
    void attach(Bus& bus);

    // Test side.
    void setIdentity(std::uint32_t id) { identity_ = id; }
    // `bits` of the register at `offset` from the controller base read inverted.
    void setStuckBits(std::uint32_t offset, std::uint32_t bits) { stuck_[offset] = bits; }
    void setErrorCountStuck(bool on) { errorCountStuck_ = on; }
    unsigned freqChangesAcknowledged() const { return round_; }
    std::uint32_t peekController(std::uint32_t offset) const { return load(ctl_, offset); }
    std::uint32_t peekEmif(std::uint32_t offset) const { return load(emif_, offset); }
    std::uint32_t peekMemory(std::uint32_t address) const;
    std::uint32_t clockControl() const { return clockControl_; }
    // Registers and memory cleared, faults off, the handshake idle.
    void reset();

    // DdrFreqHandshake.
    std::uint32_t freqRequest() const override;
    void freqAcknowledge(std::uint32_t value) override;

    // Register behaviour (the tables' entries).
    std::uint32_t readController(std::uint32_t offset) const;
    void writeController(std::uint32_t offset, std::uint32_t value);
    std::uint32_t readEmif(std::uint32_t offset) const;
    void writeEmif(std::uint32_t offset, std::uint32_t value);
    std::uint32_t readMemory(std::uint32_t offset) const { return peekMemory(OKU_SOC_DDR_SPACE_BASE + offset); }
    void writeMemory(std::uint32_t offset, std::uint32_t value);
    std::uint32_t clockControlWord() const { return clockControl_; }
    void setClockControlWord(std::uint32_t v) { clockControl_ = v; }

private:
    static const Register<DdrSubsystem> kControllerRegisters[];
    static const Register<DdrSubsystem> kEmifRegisters[];
    static const Register<DdrSubsystem> kClockRegisters[];

    // Plain bus access to the DDR space (too large for a register table's word index).
    class Memory final : public Device {
    public:
        explicit Memory(DdrSubsystem& ddr) : ddr_(ddr) {}
        const char* name() const override { return "DDR"; }
        bool leaf() const override { return true; }
        std::uint32_t read32(std::uint32_t offset) override { return ddr_.readMemory(offset); }
        void write32(std::uint32_t offset, std::uint32_t value) override { ddr_.writeMemory(offset, value); }

    private:
        DdrSubsystem& ddr_;
    };

    static std::uint32_t load(const std::map<std::uint32_t, std::uint32_t>& m, std::uint32_t offset);
    void postRequest();

    std::map<std::uint32_t, std::uint32_t> ctl_;
    std::map<std::uint32_t, std::uint32_t> emif_;
    std::map<std::uint32_t, std::uint32_t> stuck_;
    std::map<std::uint32_t, std::uint32_t> memory_;   // words outside the filled run
    std::uint32_t filledBytes_ = 0;                    // [base, base + this) hold their addresses
    std::uint32_t clockControl_ = 0;
    std::uint32_t identity_ = LPDDR4_CTL_ID;
    bool errorCountStuck_ = false;
    bool starting_ = false;
    bool pending_ = false;
    bool acknowledged_ = false;
    unsigned round_ = 0;
    std::uint64_t ctlStatus_ = 0;
    std::uint32_t piStatus_ = 0;
    RegisterWindow<DdrSubsystem> ctlWindow_;
    RegisterWindow<DdrSubsystem> emifWindow_;
    RegisterWindow<DdrSubsystem> clockWindow_;
    Memory memoryDevice_{*this};
    BusMapping mapping_;
    Bus* bus_ = nullptr;
    bool memoryMapped_ = false;
};

}  // namespace vsoc
