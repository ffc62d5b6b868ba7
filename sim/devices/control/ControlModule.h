// The SoC's three control modules (main, wake-up, MCU) as one model: register partitions behind
// a two-key lock, and the registers the firmware reads or programs in them.
//
// Modelled:
// - per partition the KICK0/KICK1 lock pair: the first key written to KICK0 and then the second
//   to KICK1 unlock the partition; any other value written to either relocks it. KICK0 bit 0
//   reads 1 while the partition is unlocked. Writes to a register of a locked partition are
//   ignored, so a read-back shows whether an unlock took effect;
// - the per-port Ethernet mode registers (main partition 1: one per MAC port of the 9-port
//   switch; MCU partition 1: MAC port 0 of the 2-port switch), plain storage;
// - the switches' port-clock control registers (main and MCU partition 2), plain storage that
//   keeps what a read-modify-write leaves;
// - the industrial subsystem's four control registers, the SerDes lane function and reference
//   clock selects (main partitions 1 and 2, 6), and the pad configuration registers with their
//   pad-proxy registers (main and wake-up partition 7), plain storage behind the lock;
// - the DDR frequency-change handshake (main partition 5): the request word reads what the DDR
//   model posts, an acknowledge written while the partition is unlocked reaches it;
// - the factory MAC address fuse (MCU partition 0), read only, set by the board profile;
// - the board profile: the port modes and the fused address the board's bring-up would leave,
//   restored by resetProfile().
// Registers are one table per control module; a register is added there by one line
// (`stored<offset>(name, bytes)` for plain storage behind the lock).
// Fault: a partition whose lock is stuck ignores its kick writes and keeps its lock state.
// Left out: every register not in the tables (they read 0 and ignore writes), the address
// translation of the wake-up domain.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>

#include "oku/src/OkuSocMap.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

// The side of the DDR frequency-change handshake that the DDR subsystem drives.
class DdrFreqHandshake {
public:
    virtual ~DdrFreqHandshake() = default;
    virtual std::uint32_t freqRequest() const = 0;
    virtual void freqAcknowledge(std::uint32_t value) = 0;
};

class ControlModule final {
public:
    enum Domain : unsigned { Main, Wakeup, Mcu, kDomains };
    static constexpr std::uint32_t kBytes =
        OKU_SOC_CTRL_MMR_PARTITION_BYTES * OKU_SOC_CTRL_MMR_PARTITIONS;

    // One control module: its registers' storage and its partitions' lock state.
    struct Block {
        struct Partition {
            bool firstKey = false;   // the first key was written, the second not yet
            bool unlocked = false;
            bool stuck = false;      // fault: kick writes change nothing
        };
        std::map<std::uint32_t, std::uint32_t> regs;   // offset within the module -> value
        std::array<Partition, OKU_SOC_CTRL_MMR_PARTITIONS> partitions{};

        std::uint32_t load(std::uint32_t offset) const;
        void store(std::uint32_t offset, std::uint32_t value);   // ignored while locked
        void writeKick(unsigned partition, unsigned which, std::uint32_t value);
        DdrFreqHandshake* ddr = nullptr;   // main module only
        std::set<std::uint32_t> ignoresWrites;   // offsets
    };

    ControlModule();
    void attach(Bus& bus);

    // The board profile's 9-port switch modes per MAC port, and the fused address.
    static constexpr std::array<std::uint32_t, 8> kProfileEnetModes{2, 4, 2, 2, 6, 6, 6, 2};
    static constexpr std::array<std::uint8_t, 6> kProfileMac{0x02, 0x76, 0x6E, 0x00, 0x00, 0x01};

    // Test and profile side: a register by its physical address, past the lock.
    std::uint32_t peek(std::uint32_t address) const;
    void poke(std::uint32_t address, std::uint32_t value);
    bool unlocked(Domain d, unsigned partition) const { return blocks_[d].partitions[partition].unlocked; }
    void setFusedMac(const std::array<std::uint8_t, 6>& mac);
    void setIgnoresWrites(std::uint32_t address, bool on);
    void setLockStuck(Domain d, unsigned partition, bool on);
    void setDdrHandshake(DdrFreqHandshake* ddr) { blocks_[Main].ddr = ddr; }
    // Every partition locked, every register cleared, faults off, the profile's values back.
    void resetProfile();

private:
    static const Register<Block> kMainRegisters[];
    static const Register<Block> kWakeupRegisters[];
    static const Register<Block> kMcuRegisters[];
    static constexpr std::array<std::uint32_t, kDomains> kBases{
        OKU_SOC_CTRL_MMR_MAIN_BASE, OKU_SOC_CTRL_MMR_WKUP_BASE, OKU_SOC_CTRL_MMR_MCU_BASE};

    // The module holding `address` (kDomains: none) and the offset within it.
    static unsigned domainAt(std::uint32_t address, std::uint32_t& offset);

    std::array<Block, kDomains> blocks_{};
    RegisterWindow<Block> mainWindow_;
    RegisterWindow<Block> wakeupWindow_;
    RegisterWindow<Block> mcuWindow_;
    BusMapping mapping_;
};

}  // namespace vsoc
