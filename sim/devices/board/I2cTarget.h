// A device on an I2C bus as a controller's model drives it: addressed by a start (or a
// repeated start) with the direction, then one byte at a time, until a stop.
#pragma once

#include <cstdint>

namespace vsoc {

class I2cTarget {
public:
    virtual ~I2cTarget() = default;
    virtual std::uint16_t address() const = 0;
    // A start or repeated start naming this device; false: no acknowledge.
    virtual bool start(bool read) = 0;
    // A byte the master sends; false: not acknowledged.
    virtual bool write(std::uint8_t byte) = 0;
    // The next byte the device sends.
    virtual std::uint8_t read() = 0;
    virtual void stop() {}
};

}  // namespace vsoc
