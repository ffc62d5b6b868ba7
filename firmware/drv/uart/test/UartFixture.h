// A UART instance of the virtual SoC opened by the driver for one test and closed after it,
// with its model at hand to feed the line and read what went out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "drv/uart/UART.h"
#include "korvo/knl/Clock.h"
#include "oku/src/ip/uart/OkuUart.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Uart.h"

namespace uart_test {

// An instance the console does not use: its line stays inside the test.
constexpr uint32_t kInstance = 5;

inline vsoc::Uart& model(uint32_t instance = kInstance) { return vsoc::probe::uarts()[instance]; }

inline uint32_t ticks() { return zel_korvo_knl_Clock_Module__state__V.ticks; }

// What has gone out on the line once the transmit FIFO has drained (a few register reads).
inline std::string line(uint32_t instance = kInstance)
{
    for (int i = 0; i < 100 && model(instance).transmitLevel() > 0; ++i)
        (void)UARTReadStatus(OKU_SOC_uartMainBase(instance));
    return model(instance).takeTransmitted();
}

class UartInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        UART_init();
        ASSERT_EQ(UART_socGetInitCfg(kInstance, &saved_), 0);
        model().resetFaults();
        (void)model().takeTransmitted();
    }

    void TearDown() override
    {
        model().resetFaults();
        if (handle_ != nullptr)
            UART_close(handle_);
        (void)UART_socSetInitCfg(kInstance, &saved_);
    }

    // Opens the instance polled (interrupts 0) or interrupt-driven (1) with the parameters.
    UART_Handle open(uint32_t enableInterrupt, const UART_Params* params = nullptr)
    {
        UART_HwAttrs attrs = saved_;
        attrs.enableInterrupt = enableInterrupt;
        EXPECT_EQ(UART_socSetInitCfg(kInstance, &attrs), 0);
        handle_ = UART_open(kInstance, params);
        return handle_;
    }

    void feed(const std::string& bytes, uint8_t errors = 0)
    {
        for (char c : bytes)
            model().receive(static_cast<uint8_t>(c), errors);
    }

    UART_Handle handle_ = nullptr;
    UART_HwAttrs saved_{};
};

}  // namespace uart_test
