// I2C controller register layer.
#include "oku/src/ip/i2c/OkuI2c.h"

namespace {

// Programs an I2C controller's bus timing, addresses, byte count, data, FIFOs, control word and
// interrupts by direct register access. Start, stop, enable and disable change one control bit and
// keep the rest, whereas I2CMasterControl and I2CConfig replace the whole control word. The
// I2CSlave functions forward to their master counterparts, as both roles share one register set.
// Callers do the polling between steps, using the status getters.
constexpr uint32_t kInternalClockTolerance = 1000000;   // Hz above the wanted internal clock
constexpr uint32_t kMaxPrescaler = 255;
constexpr uint32_t kFastModeMaxHz = 400000;
// SCL low and high times are programmed short of the clock count by these fixed delays.
constexpr uint32_t kSclLowDelay = 7, kSclHighDelay = 5;
// Indexed by slot number. A table is needed because the first register, at 0xA8, is not adjacent
// to the other three, which start at 0xC4.
constexpr uint32_t kOwnAddressSlots[] = {I2C_OA, I2C_OA1, I2C_OA2, I2C_OA3};

void setBits(uint32_t addr, uint32_t bits)
{
    OKU_regWrite32(addr, OKU_regRead32(addr) | bits);
}

void clearBits(uint32_t addr, uint32_t bits)
{
    OKU_regWrite32(addr, OKU_regRead32(addr) & ~bits);
}

uint32_t prescalerFor(uint32_t sysClk, uint32_t internalClk)
{
    // Finds the smallest prescaler that is slow enough, as the clock is divided by p + 1. For 48
    // MHz in and 12 MHz wanted the limit is 13 MHz, so 48, 24 and 16 fail and p = 3 gives 12. The
    // search ends at 255 whatever the clock is then.
    uint32_t p = 0;
    while (p < kMaxPrescaler && sysClk / (p + 1) > internalClk + kInternalClockTolerance)
        ++p;
    return p;
}

}  // namespace

void I2CMasterInitExpClk(uint32_t baseAddr, uint32_t sysClk, uint32_t internalClk, uint32_t outputClk)
{
    const bool highSpeed = outputClk > kFastModeMaxHz;
    const uint32_t p = highSpeed ? 0 : prescalerFor(sysClk, internalClk);
    const uint32_t clk = sysClk / (p + 1);
    // Rounded up so that the bus does not run faster than asked: 12 MHz for 400 kHz gives 30
    // clocks, 15 high and 15 low, programmed as 10 and 8.
    const uint32_t divider = (clk + outputClk - 1) / outputClk;
    const uint32_t high = divider / 2;
    // The low phase takes the extra clock of an odd divider: 35 splits into 17 high and 18 low.
    const uint32_t low = divider - high;
    OKU_regWrite32(baseAddr + I2C_PSC, p);
    OKU_regWrite32(baseAddr + I2C_SCLL, OKU_fieldMake(low - kSclLowDelay, highSpeed ? I2C_SCLL_HSSCLL : I2C_SCLL_SCLL));
    OKU_regWrite32(baseAddr + I2C_SCLH, OKU_fieldMake(high - kSclHighDelay, highSpeed ? I2C_SCLH_HSSCLH : I2C_SCLH_SCLH));
}

void I2COwnAddressSet(uint32_t baseAddr, uint32_t slaveAdd, uint32_t slot)
{
    if (slot < sizeof kOwnAddressSlots / sizeof kOwnAddressSlots[0])
        OKU_regWrite32(baseAddr + kOwnAddressSlots[slot], slaveAdd);
}

void I2CMasterSlaveAddrSet(uint32_t baseAddr, uint32_t slaveAdd)
{
    OKU_regWrite32(baseAddr + I2C_SA, slaveAdd);
}

void I2CSetDataCount(uint32_t baseAddr, uint32_t count)
{
    OKU_regWrite32(baseAddr + I2C_CNT, count);
}

uint32_t I2CDataCountGet(uint32_t baseAddr)
{
    return OKU_regRead32(baseAddr + I2C_CNT);
}

void I2CMasterDataPut(uint32_t baseAddr, uint8_t data)
{
    OKU_regWrite32(baseAddr + I2C_DATA, data);
}

uint8_t I2CMasterDataGet(uint32_t baseAddr)
{
    return static_cast<uint8_t>(OKU_fieldGet(OKU_regRead32(baseAddr + I2C_DATA), I2C_DATA_BYTE));
}

uint8_t I2CSlaveDataGet(uint32_t baseAddr)
{
    return I2CMasterDataGet(baseAddr);
}

void I2CFIFOClear(uint32_t baseAddr, uint32_t flag)
{
    // The read-modify-write keeps the other buffer settings.
    setBits(baseAddr + I2C_BUF, flag == I2C_TX_MODE ? I2C_BUF_TXFIFO_CLR.mask : I2C_BUF_RXFIFO_CLR.mask);
}

uint32_t I2CBufferStatus(uint32_t baseAddr, uint32_t flag)
{
    const uint32_t status = OKU_regRead32(baseAddr + I2C_BUFSTAT);
    switch (flag) {
    case I2C_TX_BUFFER_STATUS:
        return OKU_fieldGet(status, I2C_BUFSTAT_TXSTAT);
    case I2C_RX_BUFFER_STATUS:
        return OKU_fieldGet(status, I2C_BUFSTAT_RXSTAT);
    case I2C_FIFO_DEPTH:
        // This is a code, not a byte count: 2 stands for 32 bytes.
        return OKU_fieldGet(status, I2C_BUFSTAT_FIFODEPTH);
    default:
        return 0;
    }
}

void I2CMasterControl(uint32_t baseAddr, uint32_t cmd)
{
    // The enable is added because the whole word is replaced; a command without it would switch
    // the module off.
    OKU_regWrite32(baseAddr + I2C_CON, cmd | I2C_CON_EN.mask);
}

void I2CConfig(uint32_t baseAddr, uint32_t conParams)
{
    OKU_regWrite32(baseAddr + I2C_CON, conParams);
}

void I2CMasterStart(uint32_t baseAddr)
{
    // Role and direction must already be in CON, since only the start bit is added.
    setBits(baseAddr + I2C_CON, I2C_CON_STT.mask);
}

void I2CMasterStop(uint32_t baseAddr)
{
    setBits(baseAddr + I2C_CON, I2C_CON_STP.mask);
}

void I2CMasterEnable(uint32_t baseAddr)
{
    setBits(baseAddr + I2C_CON, I2C_CON_EN.mask);
}

void I2CMasterDisable(uint32_t baseAddr)
{
    clearBits(baseAddr + I2C_CON, I2C_CON_EN.mask);
}

uint32_t I2CMasterBusBusy(uint32_t baseAddr)
{
    // The raw status shows a busy bus even when that interrupt is not enabled.
    return (OKU_regRead32(baseAddr + I2C_IRQSTATUS_RAW) & I2C_INT_BUS_BUSY) != 0 ? 1 : 0;
}

void I2CMasterIntEnableEx(uint32_t baseAddr, uint32_t intFlag)
{
    // Reading this register returns the enables in force, so writing them back with the new bits
    // drops none.
    setBits(baseAddr + I2C_IRQENABLE_SET, intFlag);
}

void I2CSlaveIntEnableEx(uint32_t baseAddr, uint32_t intFlag)
{
    I2CMasterIntEnableEx(baseAddr, intFlag);
}

void I2CMasterIntDisableEx(uint32_t baseAddr, uint32_t intFlag)
{
    OKU_regWrite32(baseAddr + I2C_IRQENABLE_CLR, intFlag);
}

void I2CSlaveIntDisableEx(uint32_t baseAddr, uint32_t intFlag)
{
    I2CMasterIntDisableEx(baseAddr, intFlag);
}

void I2CMasterIntClearEx(uint32_t baseAddr, uint32_t intFlag)
{
    // A plain write, because writing 1 clears: reading the status and writing it back would also
    // acknowledge pending interrupts the caller did not name.
    OKU_regWrite32(baseAddr + I2C_IRQSTATUS, intFlag);
}

void I2CSlaveIntClearEx(uint32_t baseAddr, uint32_t intFlag)
{
    I2CMasterIntClearEx(baseAddr, intFlag);
}

uint32_t I2CMasterIntRawStatus(uint32_t baseAddr)
{
    return OKU_regRead32(baseAddr + I2C_IRQSTATUS_RAW);
}

uint32_t I2CSlaveIntRawStatus(uint32_t baseAddr)
{
    return I2CMasterIntRawStatus(baseAddr);
}

uint32_t I2CMasterIntRawStatusEx(uint32_t baseAddr, uint32_t intFlag)
{
    return I2CMasterIntRawStatus(baseAddr) & intFlag;
}

uint32_t I2CMasterIntStatus(uint32_t baseAddr)
{
    return OKU_regRead32(baseAddr + I2C_IRQSTATUS);
}

uint32_t I2CGetEnabledIntStatus(uint32_t baseAddr, uint32_t intFlag)
{
    return OKU_regRead32(baseAddr + I2C_IRQENABLE_SET) & intFlag;
}

void I2CMasterEnableFreeRun(uint32_t baseAddr)
{
    setBits(baseAddr + I2C_SYSTEST, I2C_SYSTEST_FREE.mask);
}

uint32_t I2CMasterGetSysTest(uint32_t baseAddr)
{
    return OKU_regRead32(baseAddr + I2C_SYSTEST);
}

void I2CMasterSetSysTest(uint32_t baseAddr, uint32_t sysTest)
{
    OKU_regWrite32(baseAddr + I2C_SYSTEST, sysTest);
}

void I2CSoftReset(uint32_t baseAddr)
{
    // Only requests the reset; I2CSystemStatusGet reports 1 once it is done.
    setBits(baseAddr + I2C_SYSC, I2C_SYSC_SRST.mask);
}

void I2CAutoIdleDisable(uint32_t baseAddr)
{
    clearBits(baseAddr + I2C_SYSC, I2C_SYSC_AUTOIDLE.mask);
}

void I2CSyscInit(uint32_t baseAddr, uint32_t syscFlag)
{
    OKU_regWrite32(baseAddr + I2C_SYSC, syscFlag);
}

uint32_t I2CSystemStatusGet(uint32_t baseAddr)
{
    return OKU_fieldGet(OKU_regRead32(baseAddr + I2C_SYSS), I2C_SYSS_RDONE);
}
