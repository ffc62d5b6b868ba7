// An 8-bit-per-port I2C IO expander with one, two or three ports.
//
// Modelled: a command byte selects a register, further bytes of a write transfer write it and
// the registers after it of the same kind (the pointer moves within the kind's ports); a read
// returns the selected register and moves the same way. The pointer is kept across stops.
// Registers per port: input (output pins read their driven level, input pins read the level
// a test applies, high by default), output (power-on 0xFF), polarity inversion (stored), and
// configuration (1 input, 0 output; power-on 0xFF). Register numbers: one port: input 0,
// output 1, polarity 2, configuration 3; two ports: 0-1, 2-3, 4-5, 6-7; three ports: 0-2,
// 4-6, 8-0x0A, 0x0C-0x0E. Every register write is logged. Left out: the interrupt output.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/devices/BoundedLog.h"
#include "sim/devices/board/I2cTarget.h"

namespace vsoc {

class IoExpander final : public I2cTarget {
public:
    struct Write {
        std::uint8_t reg;
        std::uint8_t value;
        bool operator==(const Write&) const = default;
    };

    IoExpander(std::uint16_t address, unsigned ports);

    std::uint8_t output(unsigned port) const { return output_[port]; }
    std::uint8_t config(unsigned port) const { return config_[port]; }
    // The level on a pin: driven by the output register when it is an output.
    bool pinLevel(unsigned port, unsigned pin) const;
    void setInputLevels(unsigned port, std::uint8_t levels) { external_[port] = levels; }
    const std::vector<Write>& writes() const { return writes_.entries(); }
    void clearWrites() { writes_.clear(); }
    void powerOn();

    std::uint16_t address() const override { return address_; }
    bool start(bool read) override;
    bool write(std::uint8_t byte) override;
    std::uint8_t read() override;

private:
    enum Kind { kInput, kOutput, kPolarity, kConfig, kKinds };
    struct Decoded {
        Kind kind;
        unsigned port;
    };
    bool decode(std::uint8_t reg, Decoded& d) const;
    std::uint8_t registerOf(std::uint8_t reg) const;
    void advance();

    std::uint16_t address_;
    unsigned ports_;
    unsigned stride_;   // register numbers between kinds: 1, 2 or 4
    std::array<std::uint8_t, 3> output_{}, polarity_{}, config_{}, external_{};
    std::uint8_t pointer_ = 0;
    bool commandNext_ = false;
    BoundedLog<Write> writes_;
};

}  // namespace vsoc
