// Each test starts from a SoC at power-on, with device work on the SoC's own stack as in a
// booted image, and a register block at kDeviceBase that logs what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/core/Soc.h"

namespace vsoc::test {

// Reads return the offset with its bits inverted, so a wrong word is visible.
class LoggingDevice : public Device {
public:
    std::vector<std::string> log;
    std::function<void(std::uint32_t offset, std::uint32_t value)> onWrite;

    const char* name() const override { return "logger"; }
    std::uint32_t read32(std::uint32_t offset) override
    {
        log.push_back("r " + std::to_string(offset));
        return ~offset;
    }
    void write32(std::uint32_t offset, std::uint32_t value) override
    {
        log.push_back("w " + std::to_string(offset) + "=" + std::to_string(value));
        if (onWrite)
            onWrite(offset, value);
    }
};

// Stands in for the interrupt manager: the level each line was last driven to.
class RecordingLines : public InterruptInputs {
public:
    std::map<unsigned, bool> level;
    void setLevel(unsigned line, bool asserted) override { level[line] = asserted; }
    void pulse(unsigned) override {}
};

class SocTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kDeviceBase = 0x40000000;
    static constexpr std::uint32_t kDeviceSize = 0x100;

    void SetUp() override
    {
        startSocStack();
        soc.reset();
        soc.bus.map(kDeviceBase, kDeviceSize, device);
    }
    void TearDown() override { soc.bus.unmap(device); }

    Soc& soc = Soc::get();
    LoggingDevice device;
};

}  // namespace vsoc::test
