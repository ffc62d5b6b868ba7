// Test support for the I2C driver and its users: the board's buses on the virtual SoC, the
// bus trace of a controller as text, and one instance opened for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drv/i2c/src/I2C.h"
#include "drv/i2c/src/I2C_v1.h"
#include "vsoc/probe/Board.h"

namespace i2c_testing {

inline vsoc::BoardBuses& buses()
{
    return vsoc::probe::boardBuses();
}

// "S40 W0c Sr41 R55 P": start or repeated start with the address byte, bytes written and
// read, N for a byte or address not acknowledged, P for a stop.
inline std::string traceText(const vsoc::I2cController& c)
{
    std::string out;
    char buf[8];
    for (const auto& e : c.trace()) {
        switch (e.kind) {
        case vsoc::I2cController::BusEvent::Start: std::snprintf(buf, sizeof buf, "S%02x", e.value); break;
        case vsoc::I2cController::BusEvent::RepeatedStart: std::snprintf(buf, sizeof buf, "Sr%02x", e.value); break;
        case vsoc::I2cController::BusEvent::Stop: std::snprintf(buf, sizeof buf, "P"); break;
        case vsoc::I2cController::BusEvent::Written: std::snprintf(buf, sizeof buf, "W%02x", e.value); break;
        case vsoc::I2cController::BusEvent::Read: std::snprintf(buf, sizeof buf, "R%02x", e.value); break;
        case vsoc::I2cController::BusEvent::NoAck: std::snprintf(buf, sizeof buf, "N"); break;
        }
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

// Instance `index` with its interrupts allowed or not, opened with `params` (or defaults).
inline I2C_Handle openInstance(uint32_t index, bool enableIntr, const I2C_Params* params = nullptr)
{
    I2C_init();
    I2C_HwAttrs cfg;
    if (I2C_socGetInitCfg(index, &cfg) != 0)
        return nullptr;
    cfg.enableIntr = enableIntr ? 1 : 0;
    (void)I2C_socSetInitCfg(index, &cfg);
    return I2C_open(index, params);
}

inline I2C_Transaction transaction(uint32_t slave, const void* tx, size_t txCount, void* rx, size_t rxCount)
{
    I2C_Transaction t;
    I2C_transactionInit(&t);
    t.slaveAddress = slave;
    t.writeBuf = tx;
    t.writeCount = txCount;
    t.readBuf = rx;
    t.readCount = rxCount;
    return t;
}

}  // namespace i2c_testing
