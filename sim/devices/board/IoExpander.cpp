// The IO expander's model: four register kinds of one byte per port behind a command pointer.
#include "sim/devices/board/IoExpander.h"

namespace vsoc {

// Plays an I2C device from per-port byte arrays and one register pointer. After a start towards
// writing, the first byte becomes the pointer; later written bytes and every read go to the
// register that decode() finds there, and advance() then moves the pointer on. A start leaves the
// pointer alone, so a write of just the command byte followed by a repeated start selects what is
// read.
IoExpander::IoExpander(std::uint16_t address, unsigned ports)
    : address_(address), ports_(ports), stride_(ports == 1 ? 1 : ports == 2 ? 2 : 4)
{
    powerOn();
}

void IoExpander::powerOn()
{
    output_.fill(0xFF);
    config_.fill(0xFF);
    polarity_.fill(0);
    external_.fill(0xFF);
    pointer_ = 0;
}

bool IoExpander::pinLevel(unsigned port, unsigned pin) const
{
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << pin);
    return ((config_[port] & bit) != 0 ? external_[port] : output_[port]) & bit;
}

bool IoExpander::decode(std::uint8_t reg, Decoded& d) const
{
    // With three ports the stride is 4: register 6 is kind 1 (output), port 2, while 7 gives port
    // 3, a gap that belongs to no register.
    const unsigned kind = reg / stride_, port = reg % stride_;
    if (kind >= kKinds || port >= ports_)
        return false;
    d = {static_cast<Kind>(kind), port};
    return true;
}

std::uint8_t IoExpander::registerOf(std::uint8_t reg) const
{
    Decoded d{};
    if (!decode(reg, d))
        return 0xFF;
    switch (d.kind) {
    case kInput:
        return static_cast<std::uint8_t>((output_[d.port] & ~config_[d.port]) |
                                         (external_[d.port] & config_[d.port]));
    case kOutput:
        return output_[d.port];
    case kPolarity:
        return polarity_[d.port];
    default:
        return config_[d.port];
    }
}

void IoExpander::advance()
{
    Decoded d{};
    if (!decode(pointer_, d))
        return;
    // Wraps inside the kind: with three ports, output register 6 is followed by 4, not 7.
    const unsigned next = (d.port + 1) % ports_;
    pointer_ = static_cast<std::uint8_t>(d.kind * stride_ + next);
}

bool IoExpander::start(bool read)
{
    commandNext_ = !read;
    return true;
}

bool IoExpander::write(std::uint8_t byte)
{
    if (commandNext_) {
        commandNext_ = false;
        pointer_ = byte;
        return true;
    }
    Decoded d{};
    if (!decode(pointer_, d))
        return false;
    // A write to an input register is logged and acknowledged too, but changes no level.
    writes_.push_back({pointer_, byte});
    if (d.kind == kOutput)
        output_[d.port] = byte;
    else if (d.kind == kPolarity)
        polarity_[d.port] = byte;
    else if (d.kind == kConfig)
        config_[d.port] = byte;
    advance();
    return true;
}

std::uint8_t IoExpander::read()
{
    const std::uint8_t b = registerOf(pointer_);
    advance();
    return b;
}

}  // namespace vsoc
