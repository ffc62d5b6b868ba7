// Where the SoC's UARTs sit: register bases, core interrupt lines and module clocks, for the
// firmware's SoC tables and the device models alike.
#pragma once

#include <stdint.h>

enum : uint32_t {
    UART_SOC_INSTANCES = 10,
    // The MCU domain's UART, as the core sees it from cluster 0.
    UART_SOC_MCU_BASE = 0x40A00000,
    UART_SOC_MCU_INT_NUM = 30,
    UART_SOC_MCU_CLOCK_HZ = 96000000,
    // The main domain's UARTs, as cluster 1 sees them: instance i at base + i x stride.
    UART_SOC_MAIN_BASE = 0x02800000,
    UART_SOC_MAIN_STRIDE = 0x10000,
    UART_SOC_MAIN_CLOCK_HZ = 48000000,
    // The console: the main domain's UART 2.
    UART_SOC_CONSOLE_INSTANCE = 2,
};

constexpr uint32_t UART_socMainBase(uint32_t i) { return UART_SOC_MAIN_BASE + UART_SOC_MAIN_STRIDE * i; }

// Lines 158-160 for instances 0-2, 188-194 for instances 3-9.
constexpr uint32_t UART_socMainIntNum(uint32_t i) { return i < 3 ? 158 + i : 185 + i; }
