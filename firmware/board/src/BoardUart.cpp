// The console UART's set-up: the instance and domain of the board settings, polled.
#include "board/src/Board.h"

#include "drv/uart/UART.h"
#include "drv/uart/UART_stdio.h"
#include "oku/src/OkuSocMap.h"

const uint32_t gBoardUartBaseAddr[BOARD_SOC_DOMAINS][BOARD_UART_PER_DOMAIN] = {
    {OKU_SOC_uartMainBase(0), OKU_SOC_uartMainBase(1), OKU_SOC_uartMainBase(2), OKU_SOC_uartMainBase(3),
     OKU_SOC_uartMainBase(4), OKU_SOC_uartMainBase(5), OKU_SOC_uartMainBase(6), OKU_SOC_uartMainBase(7),
     OKU_SOC_uartMainBase(8), OKU_SOC_uartMainBase(9)},
    {OKU_SOC_UART_WKUP_BASE, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {OKU_SOC_UART_MCU_BASE, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

constexpr uint32_t kRoutedUart = 4;
constexpr uint32_t kOtherDomainClockHz = 96000000;

// UART 4's lines go to the connector through two pins of the three-port expander.
Board_STATUS routeUart4()
{
    const Board_IoExpCfg_t pins[] = {
        {.slaveAddr = 0x22, .i2cInst = 0, .socDomain = BOARD_SOC_DOMAIN_MAIN, .enableIntr = 0, .ioExpType = THREE_PORT_IOEXP,
         .portNum = PORTNUM_1, .pinNum = PIN_NUM_1, .signalLevel = GPIO_SIGNAL_LEVEL_LOW},
        {.slaveAddr = 0x22, .i2cInst = 0, .socDomain = BOARD_SOC_DOMAIN_MAIN, .enableIntr = 0, .ioExpType = THREE_PORT_IOEXP,
         .portNum = PORTNUM_1, .pinNum = PIN_NUM_2, .signalLevel = GPIO_SIGNAL_LEVEL_HIGH},
    };
    for (const Board_IoExpCfg_t& pin : pins) {
        const Board_STATUS s = Board_control(BOARD_CTRL_CMD_SET_IO_EXP_PIN_OUT, const_cast<Board_IoExpCfg_t*>(&pin));
        if (s != BOARD_STATUS_OK)
            return s;
    }
    return BOARD_STATUS_OK;
}

}  // namespace

Board_STATUS Board_uartStdioInit(void)
{
    const uint32_t inst = gBoardInitParams.uartInst, domain = gBoardInitParams.uartSocDomain;
    UART_init();   // the SoC's records first, so the domain's base below is the one that stays
    UART_HwAttrs cfg;
    if (UART_socGetInitCfg(inst, &cfg) != 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    if (domain != Board_getSocDomain()) {
        const uint32_t base =
            domain < BOARD_SOC_DOMAINS && inst < BOARD_UART_PER_DOMAIN ? gBoardUartBaseAddr[domain][inst] : 0;
        if (base == 0)
            return BOARD_STATUS_BAD_ARGUMENT;
        cfg.baseAddr = base;
        cfg.frequency = domain == BOARD_SOC_DOMAIN_MAIN ? OKU_SOC_UART_MAIN_CLOCK_HZ : kOtherDomainClockHz;
    }
    cfg.enableInterrupt = 0;
    if (UART_socSetInitCfg(inst, &cfg) != 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    if (inst == kRoutedUart) {
        const Board_STATUS s = routeUart4();
        if (s != BOARD_STATUS_OK)
            return s;
    }
    (void)UART_stdioInit(inst);   // the console's own result is not the board's
    return BOARD_STATUS_OK;
}
