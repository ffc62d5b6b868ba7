// Register access layer of the SoC's UART: a 16550-compatible controller with the enhanced
// register set (enhanced feature register, trigger-level register, mode definition register,
// supplementary control and status, a second interrupt enable and status pair).
//
// Several registers share an offset and are selected by the line control register (LCR):
// operational mode (LCR bit 7 clear), configuration mode A (0x80) and configuration mode B
// (0xBF). A function that needs a banked register saves LCR, selects its mode and writes the
// saved LCR back before it returns, so the caller's line settings survive. Every access is
// followed by a data synchronisation barrier. No state, no lock, no argument checks; callers
// that race with the UART's interrupt handler protect themselves.
//
// The offsets and fields below are the controller's layout, shared with its device model.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    UART_RHR = 0x00,   // read, operational
    UART_THR = 0x00,   // write, operational
    UART_DLL = 0x00,   // configuration A or B
    UART_IER = 0x04,   // operational
    UART_DLH = 0x04,   // configuration A or B
    UART_IIR = 0x08,   // read, operational or configuration A
    UART_FCR = 0x08,   // write, operational or configuration A
    UART_EFR = 0x08,   // configuration B
    UART_LCR = 0x0C,
    UART_MCR = 0x10,   // operational or configuration A
    UART_LSR = 0x14,
    UART_TLR = 0x1C,   // while MCR bit 6 and EFR bit 4 are set
    UART_MDR1 = 0x20,
    UART_SCR = 0x40,
    UART_SSR = 0x44,
    UART_IER2 = 0x6C,
    UART_ISR2 = 0x70,
    UART_REGS_BYTES = 0x80,
};

// The register-access modes by the LCR value that selects them.
enum : uint32_t {
    UART_REG_OPERATIONAL_MODE = 0x7F,
    UART_REG_CONFIG_MODE_A = 0x80,
    UART_REG_CONFIG_MODE_B = 0xBF,
};

inline constexpr OKU_Field UART_DATA = OKU_field(7, 0);
inline constexpr OKU_Field UART_DLL_VALUE = OKU_field(7, 0);
inline constexpr OKU_Field UART_DLH_VALUE = OKU_field(5, 0);
inline constexpr OKU_Field UART_DIVISOR_HIGH = OKU_field(13, 8);   // of a divisor: DLH's part

inline constexpr OKU_Field UART_IER_LOW = OKU_field(3, 0);
inline constexpr OKU_Field UART_IER_ENHANCED = OKU_field(7, 4);   // writable with EFR bit 4 only
inline constexpr OKU_Field UART_IER_SLEEP = OKU_field(4, 4);
enum : uint32_t {
    UART_INT_RHR_CTI = 0x01,    // receive data and receive timeout
    UART_INT_THR = 0x02,
    UART_INT_LINE_STAT = 0x04,
};

inline constexpr OKU_Field UART_IIR_IT_PENDING_N = OKU_field(0, 0);   // 1: nothing pending
inline constexpr OKU_Field UART_IIR_IT_TYPE = OKU_field(5, 1);
enum : uint32_t {
    UART_INTID_MASK = 0x3E,
    UART_INTID_TX_THRES_REACH = 0x02,
    UART_INTID_RX_THRES_REACH = 0x04,
    UART_INTID_RX_LINE_STAT_ERROR = 0x06,
    UART_INTID_CHAR_TIMEOUT = 0x0C,
};

inline constexpr OKU_Field UART_FCR_FIFO_EN = OKU_field(0, 0);
inline constexpr OKU_Field UART_FCR_RX_FIFO_CLEAR = OKU_field(1, 1);
inline constexpr OKU_Field UART_FCR_TX_FIFO_CLEAR = OKU_field(2, 2);
inline constexpr OKU_Field UART_FCR_DMA_MODE = OKU_field(3, 3);
inline constexpr OKU_Field UART_FCR_TX_TRIG = OKU_field(5, 4);
inline constexpr OKU_Field UART_FCR_RX_TRIG = OKU_field(7, 6);

inline constexpr OKU_Field UART_EFR_ENHANCED_EN = OKU_field(4, 4);

inline constexpr OKU_Field UART_LCR_CHAR_LENGTH = OKU_field(1, 0);
inline constexpr OKU_Field UART_LCR_NB_STOP = OKU_field(2, 2);
inline constexpr OKU_Field UART_LCR_LINE_FLAGS = OKU_field(2, 0);   // length and stop bits
inline constexpr OKU_Field UART_LCR_PARITY_FLAGS = OKU_field(5, 3);
inline constexpr OKU_Field UART_LCR_CHAR_AND_PARITY = OKU_field(5, 0);
inline constexpr OKU_Field UART_LCR_BREAK_EN = OKU_field(6, 6);
inline constexpr OKU_Field UART_LCR_DIV_EN = OKU_field(7, 7);
inline constexpr OKU_Field UART_LCR_VALUE = OKU_field(7, 0);

inline constexpr OKU_Field UART_MCR_LOOPBACK_EN = OKU_field(4, 4);
inline constexpr OKU_Field UART_MCR_TCR_TLR = OKU_field(6, 6);

inline constexpr OKU_Field UART_LSR_RX_FIFO_E = OKU_field(0, 0);   // receive data ready
inline constexpr OKU_Field UART_LSR_RX_OE = OKU_field(1, 1);
inline constexpr OKU_Field UART_LSR_RX_PE = OKU_field(2, 2);
inline constexpr OKU_Field UART_LSR_RX_FE = OKU_field(3, 3);
inline constexpr OKU_Field UART_LSR_RX_BI = OKU_field(4, 4);
inline constexpr OKU_Field UART_LSR_TX_FIFO_E = OKU_field(5, 5);
inline constexpr OKU_Field UART_LSR_TX_SR_E = OKU_field(6, 6);
inline constexpr OKU_Field UART_LSR_RX_FIFO_STS = OKU_field(7, 7);   // an error in the FIFO

inline constexpr OKU_Field UART_TLR_TX_FIFO_TRIG_DMA = OKU_field(3, 0);
inline constexpr OKU_Field UART_TLR_RX_FIFO_TRIG_DMA = OKU_field(7, 4);

inline constexpr OKU_Field UART_MDR1_MODE_SELECT = OKU_field(2, 0);
enum : uint32_t {
    UART16x_OPER_MODE = 0,
    UART16x_AUTO_BAUD_OPER_MODE = 2,
    UART13x_OPER_MODE = 3,
    UART_MIR_OPER_MODE = 4,
    UART_DISABLED_MODE = 7,
};

inline constexpr OKU_Field UART_SCR_DMA_MODE_CTL = OKU_field(0, 0);
inline constexpr OKU_Field UART_SCR_DMA_MODE_2 = OKU_field(2, 1);
inline constexpr OKU_Field UART_SCR_TX_TRIG_GRANU1 = OKU_field(6, 6);
inline constexpr OKU_Field UART_SCR_RX_TRIG_GRANU1 = OKU_field(7, 7);

inline constexpr OKU_Field UART_SSR_TX_FIFO_FULL = OKU_field(0, 0);

inline constexpr OKU_Field UART_IER2_EN = OKU_field(1, 0);
enum : uint32_t {
    UART_INT2_RX_EMPTY = 0x01,
    UART_INT2_TX_EMPTY = 0x02,
};

// The FIFO configuration word of UARTFIFOConfig.
inline constexpr OKU_Field UART_FIFO_CFG_TXGRA = OKU_field(29, 26);
inline constexpr OKU_Field UART_FIFO_CFG_RXGRA = OKU_field(25, 22);
inline constexpr OKU_Field UART_FIFO_CFG_TXTRIG = OKU_field(21, 14);
inline constexpr OKU_Field UART_FIFO_CFG_RXTRIG = OKU_field(13, 6);
inline constexpr OKU_Field UART_FIFO_CFG_TXCLR = OKU_field(5, 5);
inline constexpr OKU_Field UART_FIFO_CFG_RXCLR = OKU_field(4, 4);
inline constexpr OKU_Field UART_FIFO_CFG_DMAENPATH = OKU_field(3, 3);
inline constexpr OKU_Field UART_FIFO_CFG_DMAMODE = OKU_field(2, 0);

constexpr uint32_t UART_FIFO_CONFIG(uint32_t txGra, uint32_t rxGra, uint32_t txTrig, uint32_t rxTrig,
                                    uint32_t txClr, uint32_t rxClr, uint32_t dmaEnPath, uint32_t dmaMode)
{
    return OKU_fieldMake(txGra, UART_FIFO_CFG_TXGRA) | OKU_fieldMake(rxGra, UART_FIFO_CFG_RXGRA) |
           OKU_fieldMake(txTrig, UART_FIFO_CFG_TXTRIG) | OKU_fieldMake(rxTrig, UART_FIFO_CFG_RXTRIG) |
           OKU_fieldMake(txClr, UART_FIFO_CFG_TXCLR) | OKU_fieldMake(rxClr, UART_FIFO_CFG_RXCLR) |
           OKU_fieldMake(dmaEnPath, UART_FIFO_CFG_DMAENPATH) | OKU_fieldMake(dmaMode, UART_FIFO_CFG_DMAMODE);
}

// Word length and stop bits (UARTLineCharacConfig's first flag) and parity (its second).
enum : uint32_t {
    UART_FRAME_WORD_LENGTH_5 = 0x00,
    UART_FRAME_WORD_LENGTH_6 = 0x01,
    UART_FRAME_WORD_LENGTH_7 = 0x02,
    UART_FRAME_WORD_LENGTH_8 = 0x03,
    UART_FRAME_NUM_STB_1 = 0x00,
    UART_FRAME_NUM_STB_2 = 0x04,
    UART_PARITY_NONE = 0x00,
    UART_ODD_PARITY = 0x08,
    UART_EVEN_PARITY = 0x18,
    UART_PARITY_REPR_1 = 0x28,
    UART_PARITY_REPR_0 = 0x38,
    UART_BREAK_COND_ENABLE = 0x40,
    UART_BREAK_COND_DISABLE = 0x00,
    UART_LOOPBACK_MODE_ENABLE = 0x10,
    UART_LOOPBACK_MODE_DISABLE = 0x00,
};

extern "C" {
// Selects a register-access mode; any other flag changes nothing. Returns the previous LCR.
uint32_t UARTRegConfigModeEnable(uint32_t baseAdd, uint32_t modeFlag);
// Sets EFR bit 4; returns its previous value in place (0x10 or 0).
uint32_t UARTEnhanFuncEnable(uint32_t baseAdd);
void UARTEnhanFuncBitValRestore(uint32_t baseAdd, uint32_t enhanFnBitVal);
// Makes TCR/TLR reachable (MCR bit 6); returns the previous bit in place (0x40 or 0).
uint32_t UARTSubConfigTCRTLRModeEn(uint32_t baseAdd);
void UARTTCRTLRBitValRestore(uint32_t baseAdd, uint32_t tcrTlrBitVal);
// The divisor for the mode's over-sampling, rounded to the nearest; 0 for modes 2, 5, 6, 7.
uint32_t UARTDivisorValCompute(uint32_t moduleClk, uint32_t baudRate, uint32_t modeFlag, uint32_t mirOverSampRate);
// Programs the low 14 bits of the divisor; returns the previous divisor.
uint32_t UARTDivisorLatchWrite(uint32_t baseAdd, uint32_t divisorValue);
void UARTDivisorLatchDisable(uint32_t baseAdd);
uint32_t UARTOperatingModeSelect(uint32_t baseAdd, uint32_t modeFlag);
void UARTLineCharacConfig(uint32_t baseAdd, uint32_t wLenStbFlag, uint32_t parityFlag);
void UARTBreakCtl(uint32_t baseAdd, uint32_t breakState);
void UARTLoopbackModeControl(uint32_t baseAdd, uint32_t controlFlag);
// Programs FCR, TLR and SCR from the configuration word; returns the FCR value written.
uint32_t UARTFIFOConfig(uint32_t baseAdd, uint32_t fifoConfig);
// Writes FCR with the baud clock stopped, as the controller requires.
void UARTFIFORegisterWrite(uint32_t baseAdd, uint32_t fcrValue);
void UARTIntEnable(uint32_t baseAdd, uint32_t intFlag);
void UARTIntDisable(uint32_t baseAdd, uint32_t intFlag);
void UARTInt2Enable(uint32_t baseAdd, uint32_t intFlag);
void UARTInt2Disable(uint32_t baseAdd, uint32_t intFlag);
uint32_t UARTInt2StatusGet(uint32_t baseAdd);
// IIR & 0x3E.
uint32_t UARTIntIdentityGet(uint32_t baseAdd);
uint32_t UARTReadStatus(uint32_t baseAdd);
// Waits without limit until the transmit FIFO and the transmitter are both empty.
void UARTCharPut(uint32_t baseAdd, uint8_t byteTx);
// 1 when written (the transmit FIFO or the transmitter was empty), 0 when not.
uint32_t UARTCharPutNonBlocking(uint32_t baseAdd, uint8_t byteWrite);
// 1 when a byte was stored through pChar, 0 when none was waiting.
uint32_t UARTCharGetNonBlocking2(uint32_t baseAdd, uint8_t* pChar);
// THR, without any check or mode change.
void UARTFIFOCharPut(uint32_t baseAdd, uint8_t byteTx);
uint32_t UARTIsTransmitterEmpty(uint32_t baseAdd);
uint32_t UARTTxFIFOFullStatusGet(uint32_t baseAdd);
}
