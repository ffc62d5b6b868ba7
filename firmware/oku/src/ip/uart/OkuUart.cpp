// UART register access layer: each function one register sequence; the banked registers are
// reached by switching LCR and putting it back.
#include "oku/src/ip/uart/OkuUart.h"

#include "oku/src/arch/r5/OkuArmR5.h"

namespace {

// The barrier makes the read complete before the code goes on, which matters when a following
// access depends on a mode change or a status just read.
uint32_t rd(uint32_t base, uint32_t offset)
{
    uint32_t value = OKU_regRead32(base + offset);
    OKU_armR5Dsb();
    return value;
}

// The barrier after the write makes a new LCR value reach the controller before the access to the
// register bank it selects.
void wr(uint32_t base, uint32_t offset, uint32_t value)
{
    OKU_regWrite32(base + offset, value);
    OKU_armR5Dsb();
}

uint32_t getField(uint32_t base, uint32_t offset, OKU_Field f) { return OKU_fieldGet(rd(base, offset), f); }

// Takes a value aligned to bit 0 and keeps the register's other bits by read-modify-write, so it
// suits only registers that read back what was written. FCR does not: its offset reads as IIR, so
// it is written whole with wr.
void setField(uint32_t base, uint32_t offset, OKU_Field f, uint32_t value)
{
    wr(base, offset, (rd(base, offset) & ~f.mask) | OKU_fieldMake(value, f));
}

// A field set to the same field of `saved` (a value in place).
void restoreField(uint32_t base, uint32_t offset, OKU_Field f, uint32_t saved)
{
    setField(base, offset, f, OKU_fieldGet(saved, f));
}

void restoreLcr(uint32_t base, uint32_t lcr) { wr(base, UART_LCR, lcr); }

// True when trig has no bits outside the FCR field, meaning it is already a code in place. For the
// receive field (bits 7..6) 0x00, 0x40, 0x80 and 0xC0 pass, while 0x08 fails and has to go to TLR
// instead.
bool isFcrTriggerCode(uint32_t trig, OKU_Field f) { return (trig & ~f.mask) == 0; }

// Both flags are needed: with only the FIFO empty, the last character can still be leaving the
// shift register.
bool transmitterEmpty(uint32_t lsr)
{
    return OKU_fieldGet(lsr, UART_LSR_TX_FIFO_E) != 0 && OKU_fieldGet(lsr, UART_LSR_TX_SR_E) != 0;
}

}  // namespace

// Operational mode only clears bit 7 and so keeps the line settings, but the two configuration
// modes overwrite all of LCR. The returned value is then the sole copy of the line settings, and
// the caller has to write it back. Nested calls must restore in reverse order.
uint32_t UARTRegConfigModeEnable(uint32_t baseAdd, uint32_t modeFlag)
{
    uint32_t lcr = rd(baseAdd, UART_LCR);
    switch (modeFlag) {
    case UART_REG_OPERATIONAL_MODE: wr(baseAdd, UART_LCR, lcr & ~UART_LCR_DIV_EN.mask); break;
    case UART_REG_CONFIG_MODE_A:
    case UART_REG_CONFIG_MODE_B: wr(baseAdd, UART_LCR, modeFlag); break;
    default: break;
    }
    return lcr;
}

// EFR is reachable only in configuration mode B, where its offset is not IIR or FCR. The old bit
// is returned so that nested users work: if an outer caller already enabled it, the inner restore
// writes 0x10 and leaves it on.
uint32_t UARTEnhanFuncEnable(uint32_t baseAdd)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_CONFIG_MODE_B);
    uint32_t efr = rd(baseAdd, UART_EFR);
    wr(baseAdd, UART_EFR, efr | UART_EFR_ENHANCED_EN.mask);
    restoreLcr(baseAdd, lcr);
    return efr & UART_EFR_ENHANCED_EN.mask;
}

void UARTEnhanFuncBitValRestore(uint32_t baseAdd, uint32_t enhanFnBitVal)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_CONFIG_MODE_B);
    restoreField(baseAdd, UART_EFR, UART_EFR_ENHANCED_EN, enhanFnBitVal);
    restoreLcr(baseAdd, lcr);
}

namespace {
// MCR bit 6 written with the enhanced functions on for the moment; returns the old bit.
uint32_t writeTcrTlrBit(uint32_t baseAdd, uint32_t bit)
{
    uint32_t efrBit = UARTEnhanFuncEnable(baseAdd);
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_CONFIG_MODE_A);
    uint32_t mcr = rd(baseAdd, UART_MCR);
    restoreField(baseAdd, UART_MCR, UART_MCR_TCR_TLR, bit);
    restoreLcr(baseAdd, lcr);
    UARTEnhanFuncBitValRestore(baseAdd, efrBit);
    return mcr & UART_MCR_TCR_TLR.mask;
}
}  // namespace

uint32_t UARTSubConfigTCRTLRModeEn(uint32_t baseAdd) { return writeTcrTlrBit(baseAdd, UART_MCR_TCR_TLR.mask); }

void UARTTCRTLRBitValRestore(uint32_t baseAdd, uint32_t tcrTlrBitVal) { (void)writeTcrTlrBit(baseAdd, tcrTlrBitVal); }

// For 48 MHz, 115200 baud and 16x, d is 1843200 and (48000000 + 921600) / 1843200 gives 26. The
// result is not limited to the 14 bits UARTDivisorLatchWrite programs: the same clock at 50 baud
// gives 60000, so the caller has to keep the rate high enough for a divisor of at most 16383.
uint32_t UARTDivisorValCompute(uint32_t moduleClk, uint32_t baudRate, uint32_t modeFlag, uint32_t mirOverSampRate)
{
    uint32_t overSampling = 0;
    // Only the three mode-select bits count; mode 1 shares the 16x over-sampling.
    switch (modeFlag & 0x7) {
    case UART16x_OPER_MODE:
    case 1: overSampling = 16; break;
    case UART13x_OPER_MODE: overSampling = 13; break;
    case UART_MIR_OPER_MODE: overSampling = mirOverSampRate; break;
    default: return 0;
    }
    // The bit time in clock units: none (baud 0, no MIR over-sampling rate) or one beyond 32
    // bits has no divisor.
    const uint64_t bitTime = uint64_t{overSampling} * baudRate;
    if (bitTime == 0 || bitTime > UINT32_MAX)
        return 0;
    const auto d = static_cast<uint32_t>(bitTime);
    // Adding half the denominator turns the truncating division into rounding to the nearest.
    return (moduleClk + d / 2) / d;
}

// Works in three steps, each with its own LCR save and restore: sleep mode off, divisor exchanged,
// sleep mode back. EFR bit 4 stays set throughout because the sleep bit in IER can be written only
// then. The returned old divisor can be passed straight back in, which is how
// UARTFIFORegisterWrite restarts the baud clock.
uint32_t UARTDivisorLatchWrite(uint32_t baseAdd, uint32_t divisorValue)
{
    uint32_t efrBit = UARTEnhanFuncEnable(baseAdd);

    // IER shares offset 0x04 with DLH, so it needs operational mode; in a configuration mode this
    // would alter the divisor.
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    uint32_t sleepBit = rd(baseAdd, UART_IER) & UART_IER_SLEEP.mask;
    setField(baseAdd, UART_IER, UART_IER_SLEEP, 0);
    restoreLcr(baseAdd, lcr);

    // The divisor changes with the UART disabled.
    lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_CONFIG_MODE_B);
    uint32_t old = getField(baseAdd, UART_DLL, UART_DLL_VALUE) |
                   OKU_fieldMake(getField(baseAdd, UART_DLH, UART_DLH_VALUE), UART_DIVISOR_HIGH);
    // Kept aligned to bit 0, so setField puts it back below; a UART that was already disabled
    // stays disabled.
    uint32_t mode = getField(baseAdd, UART_MDR1, UART_MDR1_MODE_SELECT);
    setField(baseAdd, UART_MDR1, UART_MDR1_MODE_SELECT, UART_DISABLED_MODE);
    // A divisor of 0x1A3 is split into 0xA3 for DLL and 0x01 for DLH; bits above 13 are dropped.
    wr(baseAdd, UART_DLL, OKU_fieldGet(divisorValue, UART_DLL_VALUE));
    wr(baseAdd, UART_DLH, OKU_fieldGet(divisorValue, UART_DIVISOR_HIGH));
    setField(baseAdd, UART_MDR1, UART_MDR1_MODE_SELECT, mode);
    restoreLcr(baseAdd, lcr);

    lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    // sleepBit is a value in place (0x10 or 0), hence restoreField rather than setField.
    restoreField(baseAdd, UART_IER, UART_IER_SLEEP, sleepBit);
    restoreLcr(baseAdd, lcr);

    UARTEnhanFuncBitValRestore(baseAdd, efrBit);
    return old;
}

// Clears bit 7 for good, with no saved value to restore; the other LCR bits stay, so 0xBF becomes
// 0x3F.
void UARTDivisorLatchDisable(uint32_t baseAdd) { setField(baseAdd, UART_LCR, UART_LCR_DIV_EN, 0); }

// Returns the old mode aligned to bit 0, so it can be passed back in to undo the change.
uint32_t UARTOperatingModeSelect(uint32_t baseAdd, uint32_t modeFlag)
{
    uint32_t old = getField(baseAdd, UART_MDR1, UART_MDR1_MODE_SELECT);
    setField(baseAdd, UART_MDR1, UART_MDR1_MODE_SELECT, modeFlag);
    return old;
}

// Each flag is cut to its own bits, so neither can disturb the other: 8 data bits (0x03) with even
// parity (0x18) gives 0x1B. Break and the divisor latch bit keep their values.
void UARTLineCharacConfig(uint32_t baseAdd, uint32_t wLenStbFlag, uint32_t parityFlag)
{
    uint32_t flags = (wLenStbFlag & UART_LCR_LINE_FLAGS.mask) | (parityFlag & UART_LCR_PARITY_FLAGS.mask);
    setField(baseAdd, UART_LCR, UART_LCR_CHAR_AND_PARITY, flags);
}

// The state is a value in place: 0x40 turns the break on, and a plain 1 would turn it off.
void UARTBreakCtl(uint32_t baseAdd, uint32_t breakState) { restoreField(baseAdd, UART_LCR, UART_LCR_BREAK_EN, breakState); }

// Expects 0x10 or 0 in place. LCR is not switched, so the caller must not be in configuration mode
// B, where MCR is not reachable.
void UARTLoopbackModeControl(uint32_t baseAdd, uint32_t controlFlag)
{
    restoreField(baseAdd, UART_MCR, UART_MCR_LOOPBACK_EN, controlFlag);
}

// Collects the FCR value in f while writing SCR and TLR directly, then writes FCR once at the end,
// because FCR cannot be read back and modified. FIFO enable is set on each path.
uint32_t UARTFIFOConfig(uint32_t baseAdd, uint32_t fifoConfig)
{
    uint32_t txGra = OKU_fieldGet(fifoConfig, UART_FIFO_CFG_TXGRA);
    uint32_t rxGra = OKU_fieldGet(fifoConfig, UART_FIFO_CFG_RXGRA);
    uint32_t txTrig = OKU_fieldGet(fifoConfig, UART_FIFO_CFG_TXTRIG);
    uint32_t rxTrig = OKU_fieldGet(fifoConfig, UART_FIFO_CFG_RXTRIG);

    // TLR answers only while EFR bit 4 and MCR bit 6 are both set, so both are held on until the
    // trigger levels are written.
    uint32_t efrBit = UARTEnhanFuncEnable(baseAdd);
    uint32_t tcrTlrBit = UARTSubConfigTCRTLRModeEn(baseAdd);

    uint32_t f = 0;
    // Granularity 1 means a six-bit level split over two registers: the upper four bits go to TLR
    // and the lower two belong in FCR. Level 9 puts 2 in TLR and leaves 1 for FCR, as 2 * 4 + 1.
    // Other granularity values take the coarse path.
    if (rxGra == 1) {
        uint32_t t = rxTrig & 0x3F;
        setField(baseAdd, UART_SCR, UART_SCR_RX_TRIG_GRANU1, 1);
        f = OKU_fieldMake(t, UART_FCR_RX_TRIG) | UART_FCR_FIFO_EN.mask;
        setField(baseAdd, UART_TLR, UART_TLR_RX_FIFO_TRIG_DMA, t >> 2);
    } else {
        setField(baseAdd, UART_SCR, UART_SCR_RX_TRIG_GRANU1, 0);
        setField(baseAdd, UART_TLR, UART_TLR_RX_FIFO_TRIG_DMA, 0);
        // On the coarse path just one of the two registers carries the level. A code that fits the
        // FCR field is used there with TLR at 0; anything else, such as 0x08, goes to TLR with the
        // FCR field at 0, and has to fit TLR's four bits.
        if (isFcrTriggerCode(rxTrig, UART_FCR_RX_TRIG)) {
            f = rxTrig | UART_FCR_FIFO_EN.mask;
        } else {
            setField(baseAdd, UART_TLR, UART_TLR_RX_FIFO_TRIG_DMA, rxTrig);
            f = UART_FCR_FIFO_EN.mask;
        }
    }

    // The transmit side follows the same scheme, with its FCR codes in bits 5..4, so 0x30 is a
    // code and 0x08 is a TLR level.
    if (txGra == 1) {
        uint32_t t = txTrig & 0x3F;
        setField(baseAdd, UART_SCR, UART_SCR_TX_TRIG_GRANU1, 1);
        f |= OKU_fieldMake(t, UART_FCR_TX_TRIG);
        setField(baseAdd, UART_TLR, UART_TLR_TX_FIFO_TRIG_DMA, t >> 2);
    } else {
        setField(baseAdd, UART_SCR, UART_SCR_TX_TRIG_GRANU1, 0);
        setField(baseAdd, UART_TLR, UART_TLR_TX_FIFO_TRIG_DMA, 0);
        f &= ~UART_FCR_TX_TRIG.mask;
        if (isFcrTriggerCode(txTrig, UART_FCR_TX_TRIG))
            f |= txTrig;
        else
            setField(baseAdd, UART_TLR, UART_TLR_TX_FIFO_TRIG_DMA, txTrig);
    }

    uint32_t dmaMode = OKU_fieldGet(fifoConfig, UART_FIFO_CFG_DMAMODE);
    // SCR bit 0 chooses where the DMA mode comes from: clear, it is FCR bit 3, which holds one
    // bit; set, it is SCR bits 2..1 and FCR bit 3 stays 0.
    if (OKU_fieldGet(fifoConfig, UART_FIFO_CFG_DMAENPATH) == 0) {
        setField(baseAdd, UART_SCR, UART_SCR_DMA_MODE_CTL, 0);
        f = (f & ~UART_FCR_DMA_MODE.mask) | OKU_fieldMake(dmaMode, UART_FCR_DMA_MODE);
    } else {
        setField(baseAdd, UART_SCR, UART_SCR_DMA_MODE_CTL, 1);
        setField(baseAdd, UART_SCR, UART_SCR_DMA_MODE_2, dmaMode);
    }

    // The clear requests are part of the returned value too, so writing that value to FCR again
    // would request the same FIFO clears again.
    f |= OKU_fieldMake(OKU_fieldGet(fifoConfig, UART_FIFO_CFG_RXCLR), UART_FCR_RX_FIFO_CLEAR) |
         OKU_fieldMake(OKU_fieldGet(fifoConfig, UART_FIFO_CFG_TXCLR), UART_FCR_TX_FIFO_CLEAR);

    UARTFIFORegisterWrite(baseAdd, f);
    // Undone in reverse order of the setup, after the last TLR access.
    UARTTCRTLRBitValRestore(baseAdd, tcrTlrBit);
    UARTEnhanFuncBitValRestore(baseAdd, efrBit);
    return f;
}

// A divisor of 0 stops the baud clock, and the first latch write hands back the running divisor
// for the second. Each helper restores the LCR it found, so mode A still holds when FCR is
// written; in mode B the same offset would be EFR.
void UARTFIFORegisterWrite(uint32_t baseAdd, uint32_t fcrValue)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_CONFIG_MODE_A);
    uint32_t divisor = UARTDivisorLatchWrite(baseAdd, 0);
    uint32_t efrBit = UARTEnhanFuncEnable(baseAdd);
    wr(baseAdd, UART_FCR, fcrValue);
    UARTEnhanFuncBitValRestore(baseAdd, efrBit);
    (void)UARTDivisorLatchWrite(baseAdd, divisor);
    restoreLcr(baseAdd, lcr);
}

// Bits 7..4 of IER accept writes only with EFR bit 4 set, hence the detour for them.
void UARTIntEnable(uint32_t baseAdd, uint32_t intFlag)
{
    if (OKU_fieldGet(intFlag, UART_IER_ENHANCED) != 0) {
        uint32_t efrBit = UARTEnhanFuncEnable(baseAdd);
        uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
        wr(baseAdd, UART_IER, intFlag & UART_IER_ENHANCED.mask);
        restoreLcr(baseAdd, lcr);
        UARTEnhanFuncBitValRestore(baseAdd, efrBit);
    }
    // Uses the register bank LCR selects at this point, so the caller must have LCR bit 7 clear;
    // otherwise offset 0x04 is DLH.
    wr(baseAdd, UART_IER, rd(baseAdd, UART_IER) | (intFlag & UART_IER_LOW.mask));
}

// The enhanced functions are switched on only when a bit in 7..4 is to be cleared, since the low
// bits do not need them. Interrupts not named in intFlag stay enabled.
void UARTIntDisable(uint32_t baseAdd, uint32_t intFlag)
{
    bool enhanced = OKU_fieldGet(intFlag, UART_IER_ENHANCED) != 0;
    uint32_t efrBit = enhanced ? UARTEnhanFuncEnable(baseAdd) : 0;
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    wr(baseAdd, UART_IER, rd(baseAdd, UART_IER) & ~(intFlag & 0xFFu));
    restoreLcr(baseAdd, lcr);
    if (enhanced)
        UARTEnhanFuncBitValRestore(baseAdd, efrBit);
}

// IER2 has an offset of its own, so no mode switch is needed; bits above the two enables are
// ignored.
void UARTInt2Enable(uint32_t baseAdd, uint32_t intFlag)
{
    wr(baseAdd, UART_IER2, rd(baseAdd, UART_IER2) | (intFlag & UART_IER2_EN.mask));
}

void UARTInt2Disable(uint32_t baseAdd, uint32_t intFlag)
{
    wr(baseAdd, UART_IER2, rd(baseAdd, UART_IER2) & ~(intFlag & UART_IER2_EN.mask));
}

// ISR2 has the same two-bit layout as IER2, so the result compares directly with the UART_INT2
// values.
uint32_t UARTInt2StatusGet(uint32_t baseAdd) { return getField(baseAdd, UART_ISR2, UART_IER2_EN); }

// The mask drops bit 0, the flag for nothing pending, so a result of 0 does not tell by itself
// whether an interrupt is pending.
uint32_t UARTIntIdentityGet(uint32_t baseAdd)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    uint32_t id = rd(baseAdd, UART_IIR) & UART_INTID_MASK;
    restoreLcr(baseAdd, lcr);
    return id;
}

uint32_t UARTReadStatus(uint32_t baseAdd)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    uint32_t lsr = rd(baseAdd, UART_LSR);
    restoreLcr(baseAdd, lcr);
    return lsr;
}

// Waiting for both flags means a byte is written only after the previous one has left completely,
// so the FIFO's depth is not used.
void UARTCharPut(uint32_t baseAdd, uint8_t byteTx)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    while (!transmitterEmpty(rd(baseAdd, UART_LSR))) {
    }
    wr(baseAdd, UART_THR, byteTx);
    restoreLcr(baseAdd, lcr);
}

uint32_t UARTCharPutNonBlocking(uint32_t baseAdd, uint8_t byteWrite)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    uint32_t lsr = rd(baseAdd, UART_LSR);
    uint32_t written = 0;
    // Either flag is enough here: with LSR at 0x20 the byte is accepted while the shift register
    // is still sending, where UARTCharPut would go on waiting.
    if ((lsr & (UART_LSR_TX_FIFO_E.mask | UART_LSR_TX_SR_E.mask)) != 0) {
        wr(baseAdd, UART_THR, byteWrite);
        written = 1;
    }
    restoreLcr(baseAdd, lcr);
    return written;
}

// RHR is read only once LSR reports data, since the read takes the byte out of the FIFO; with none
// waiting, pChar's target is left untouched.
uint32_t UARTCharGetNonBlocking2(uint32_t baseAdd, uint8_t* pChar)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    uint32_t got = 0;
    if (getField(baseAdd, UART_LSR, UART_LSR_RX_FIFO_E) != 0) {
        *pChar = static_cast<uint8_t>(getField(baseAdd, UART_RHR, UART_DATA));
        got = 1;
    }
    restoreLcr(baseAdd, lcr);
    return got;
}

// The caller must already be in operational mode, or the byte lands in DLL, and must know there is
// room, for instance from UARTTxFIFOFullStatusGet.
void UARTFIFOCharPut(uint32_t baseAdd, uint8_t byteTx) { wr(baseAdd, UART_THR, byteTx); }

uint32_t UARTIsTransmitterEmpty(uint32_t baseAdd)
{
    uint32_t lcr = UARTRegConfigModeEnable(baseAdd, UART_REG_OPERATIONAL_MODE);
    uint32_t empty = transmitterEmpty(rd(baseAdd, UART_LSR)) ? 1 : 0;
    restoreLcr(baseAdd, lcr);
    return empty;
}

uint32_t UARTTxFIFOFullStatusGet(uint32_t baseAdd) { return getField(baseAdd, UART_SSR, UART_SSR_TX_FIFO_FULL); }
