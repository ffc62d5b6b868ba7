// One two-lane SerDes instance: its register space as plain 32-bit storage (the register
// tables write 16-bit halves of it by read-modify-write), and the per-lane PLL lock status.
//
// Modelled:
// - every register of the 64 KiB space stores what was written, and every write is logged
//   (offset and value) so tests can check the exact field writes of a set-up;
// - lane L's PLL lock bit (bit 0 of 0x4088 + 0x400 L) reads 1 once the PHY reset is released
//   (bit 31 of 0x40c) and the lane is enabled (bits 28-31 of 0x480 + 0x40 L not 0), at once;
// - fault switch: a PLL that never locks.
// Left out: the four-lane layout's status, the analogue behaviour behind the table values,
// the serial lines themselves (the switch's ports carry frames on their own wires).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/devices/BoundedLog.h"
#include "oku/src/ip/serdes_cd/V0/OkuSerdes.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class Serdes final {
public:
    struct Write {
        std::uint32_t offset;
        std::uint32_t value;
        bool operator==(const Write&) const = default;
    };

    explicit Serdes(std::uint32_t base);
    void attach(Bus& bus);

    // Test side.
    std::uint32_t peek(std::uint32_t offset) const;
    void poke(std::uint32_t offset, std::uint32_t value) { regs_[offset] = value; }
    const std::vector<Write>& writes() const { return writes_.entries(); }
    void clearWrites() { writes_.clear(); }
    void setPllNeverLocks(bool on) { pllNeverLocks_ = on; }
    // Registers cleared, log emptied, faults off.
    void reset();

    // Register behaviour (the table's entries).
    std::uint32_t load(std::uint32_t offset) const { return peek(offset); }
    void store(std::uint32_t offset, std::uint32_t value);
    std::uint32_t laneStatus(unsigned lane) const;

private:
    static const Register<Serdes> kRegisters[];

    std::uint32_t base_;
    std::map<std::uint32_t, std::uint32_t> regs_;
    BoundedLog<Write> writes_;
    bool pllNeverLocks_ = false;
    RegisterWindow<Serdes> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
