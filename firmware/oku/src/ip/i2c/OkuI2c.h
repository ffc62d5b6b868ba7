// I2C controller register layer: clock dividers, addresses, the data counter and data
// register, the FIFOs, the control register's commands, the interrupt status and enables, the
// system-test register and the module's reset and idle configuration.
//
// Every function takes the controller's base address. No state, no lock, no wait and no
// argument check: each one is one access or one read-modify-write of one register, not
// atomic against another writer of that register.
#pragma once

#include <stdint.h>

#include "oku/src/ip/i2c/OkuI2cRegs.h"

// Selectors of I2CBufferStatus.
enum : uint32_t {
    I2C_TX_BUFFER_STATUS = 0,
    I2C_RX_BUFFER_STATUS = 1,
    I2C_FIFO_DEPTH = 2,
};
// Directions of I2CFIFOClear.
enum : uint32_t {
    I2C_TX_MODE = 1,
    I2C_RX_MODE = 0,
};

extern "C" {
// PSC, SCLL and SCLH for bus clock `outputClk` from module clock `sysClk`, the prescaler
// chosen so the internal clock is at most 1 MHz above `internalClk`. A bus clock above
// 400 kHz is a high-speed one: no prescaler, and the high-speed fields of SCLL and SCLH.
void I2CMasterInitExpClk(uint32_t baseAddr, uint32_t sysClk, uint32_t internalClk, uint32_t outputClk);
// Own address `slot` 0..3; another slot writes nothing.
void I2COwnAddressSet(uint32_t baseAddr, uint32_t slaveAdd, uint32_t slot);
void I2CMasterSlaveAddrSet(uint32_t baseAddr, uint32_t slaveAdd);
void I2CSetDataCount(uint32_t baseAddr, uint32_t count);
uint32_t I2CDataCountGet(uint32_t baseAddr);
void I2CMasterDataPut(uint32_t baseAddr, uint8_t data);
uint8_t I2CMasterDataGet(uint32_t baseAddr);
uint8_t I2CSlaveDataGet(uint32_t baseAddr);
// I2C_TX_MODE clears the transmit FIFO, any other direction the receive FIFO.
void I2CFIFOClear(uint32_t baseAddr, uint32_t flag);
// Transmit level, receive level or depth code by selector; 0 for another selector.
uint32_t I2CBufferStatus(uint32_t baseAddr, uint32_t flag);
// CON = the command bits with the module enable.
void I2CMasterControl(uint32_t baseAddr, uint32_t cmd);
// CON = value, exactly.
void I2CConfig(uint32_t baseAddr, uint32_t conParams);
void I2CMasterStart(uint32_t baseAddr);
void I2CMasterStop(uint32_t baseAddr);
void I2CMasterEnable(uint32_t baseAddr);
void I2CMasterDisable(uint32_t baseAddr);
// The raw bus-busy status, 0 or 1.
uint32_t I2CMasterBusBusy(uint32_t baseAddr);
void I2CMasterIntEnableEx(uint32_t baseAddr, uint32_t intFlag);
void I2CSlaveIntEnableEx(uint32_t baseAddr, uint32_t intFlag);
void I2CMasterIntDisableEx(uint32_t baseAddr, uint32_t intFlag);
void I2CSlaveIntDisableEx(uint32_t baseAddr, uint32_t intFlag);
void I2CMasterIntClearEx(uint32_t baseAddr, uint32_t intFlag);
void I2CSlaveIntClearEx(uint32_t baseAddr, uint32_t intFlag);
uint32_t I2CMasterIntRawStatus(uint32_t baseAddr);
uint32_t I2CSlaveIntRawStatus(uint32_t baseAddr);
uint32_t I2CMasterIntRawStatusEx(uint32_t baseAddr, uint32_t intFlag);
uint32_t I2CMasterIntStatus(uint32_t baseAddr);
// The enables among `intFlag`.
uint32_t I2CGetEnabledIntStatus(uint32_t baseAddr, uint32_t intFlag);
void I2CMasterEnableFreeRun(uint32_t baseAddr);
uint32_t I2CMasterGetSysTest(uint32_t baseAddr);
void I2CMasterSetSysTest(uint32_t baseAddr, uint32_t sysTest);
void I2CSoftReset(uint32_t baseAddr);
void I2CAutoIdleDisable(uint32_t baseAddr);
void I2CSyscInit(uint32_t baseAddr, uint32_t syscFlag);
// The reset-done bit, 0 or 1.
uint32_t I2CSystemStatusGet(uint32_t baseAddr);
}
