// The I2C controller's register map and fields: one declaration shared by the register layer
// and the controller's model. Offsets are from the controller's base address.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    I2C_SYSC = 0x10,
    I2C_IRQSTATUS_RAW = 0x24,
    I2C_IRQSTATUS = 0x28,          // masked by the enables; writing 1 clears a bit
    I2C_IRQENABLE_SET = 0x2C,
    I2C_IRQENABLE_CLR = 0x30,
    I2C_SYSS = 0x90,
    I2C_BUF = 0x94,
    I2C_CNT = 0x98,
    I2C_DATA = 0x9C,
    I2C_CON = 0xA4,
    I2C_OA = 0xA8,
    I2C_SA = 0xAC,
    I2C_PSC = 0xB0,
    I2C_SCLL = 0xB4,
    I2C_SCLH = 0xB8,
    I2C_SYSTEST = 0xBC,
    I2C_BUFSTAT = 0xC0,
    I2C_OA1 = 0xC4,
    I2C_OA2 = 0xC8,
    I2C_OA3 = 0xCC,
    I2C_REGS_BYTES = 0x100,
};

// Interrupt bits, the same in IRQSTATUS_RAW, IRQSTATUS, IRQENABLE_SET and IRQENABLE_CLR.
enum : uint32_t {
    I2C_INT_ARBITRATION_LOST = 0x0001,
    I2C_INT_NO_ACK = 0x0002,
    I2C_INT_ACCESS_READY = 0x0004,
    I2C_INT_RECEIVE_READY = 0x0008,
    I2C_INT_TRANSMIT_READY = 0x0010,
    I2C_INT_ACCESS_ERROR = 0x0080,
    I2C_INT_BUS_FREE = 0x0100,
    I2C_INT_ADDRESSED_AS_SLAVE = 0x0200,
    I2C_INT_TRANSMIT_UNDERFLOW = 0x0400,
    I2C_INT_RECEIVE_OVERRUN = 0x0800,
    I2C_INT_BUS_BUSY = 0x1000,
    I2C_INT_ALL = 0x7FFF,
};

inline constexpr OKU_Field I2C_SYSC_AUTOIDLE = OKU_field(0, 0);
inline constexpr OKU_Field I2C_SYSC_SRST = OKU_field(1, 1);
inline constexpr OKU_Field I2C_SYSC_IDLEMODE = OKU_field(4, 3);
inline constexpr OKU_Field I2C_SYSS_RDONE = OKU_field(0, 0);
inline constexpr OKU_Field I2C_BUF_TXFIFO_CLR = OKU_field(6, 6);
inline constexpr OKU_Field I2C_BUF_RXFIFO_CLR = OKU_field(14, 14);
inline constexpr OKU_Field I2C_DATA_BYTE = OKU_field(7, 0);

// CON: the command bits software writes to start, direct and end a transfer.
inline constexpr OKU_Field I2C_CON_STT = OKU_field(0, 0);       // start
inline constexpr OKU_Field I2C_CON_STP = OKU_field(1, 1);       // stop
inline constexpr OKU_Field I2C_CON_XOA0 = OKU_field(7, 7);      // 10-bit own address 0
inline constexpr OKU_Field I2C_CON_XSA = OKU_field(8, 8);       // 10-bit slave address
inline constexpr OKU_Field I2C_CON_TRX = OKU_field(9, 9);       // transmitter
inline constexpr OKU_Field I2C_CON_MST = OKU_field(10, 10);     // master
inline constexpr OKU_Field I2C_CON_OPMODE = OKU_field(13, 12);  // 1: high speed
inline constexpr OKU_Field I2C_CON_EN = OKU_field(15, 15);      // module enable
// High-speed operating mode, the value of I2C_CON_OPMODE.
enum : uint32_t { I2C_CON_OPMODE_HIGH_SPEED = 1 };

inline constexpr OKU_Field I2C_SCLL_SCLL = OKU_field(7, 0);
inline constexpr OKU_Field I2C_SCLL_HSSCLL = OKU_field(15, 8);
inline constexpr OKU_Field I2C_SCLH_SCLH = OKU_field(7, 0);
inline constexpr OKU_Field I2C_SCLH_HSSCLH = OKU_field(15, 8);

// SYSTEST: a test mode in which software drives and reads the bus lines directly.
inline constexpr OKU_Field I2C_SYSTEST_SCL_O = OKU_field(2, 2);
inline constexpr OKU_Field I2C_SYSTEST_SDA_I = OKU_field(6, 6);
inline constexpr OKU_Field I2C_SYSTEST_SCL_I = OKU_field(8, 8);
inline constexpr OKU_Field I2C_SYSTEST_TMODE = OKU_field(13, 12);   // 3: lines from SYSTEST
inline constexpr OKU_Field I2C_SYSTEST_FREE = OKU_field(14, 14);    // runs on in debug halt
inline constexpr OKU_Field I2C_SYSTEST_ST_EN = OKU_field(15, 15);   // test enable
enum : uint32_t { I2C_SYSTEST_TMODE_LOOPBACK_IO = 3 };

inline constexpr OKU_Field I2C_BUFSTAT_TXSTAT = OKU_field(5, 0);    // bytes still to be written
inline constexpr OKU_Field I2C_BUFSTAT_RXSTAT = OKU_field(13, 8);   // bytes to be read
inline constexpr OKU_Field I2C_BUFSTAT_FIFODEPTH = OKU_field(15, 14);   // depth = 8 << code
