// The bring-up sequence: the device-management client first (until its init has worked once),
// then each step the flag word selects, in one fixed order; the first failing step ends the
// call with its status and nothing done so far is undone.
#include "board/src/BoardInit.h"

#include "drv/pavclient/src/Pavclient.h"

namespace {

// 1 once Board_init has initialised the device-management client.
uint8_t gBoardPavclientInitDone = 0;

Board_STATUS clocksAll(Board_initCfg)
{
    const Board_STATUS s = Board_moduleClockInitMcu();
    return s != BOARD_STATUS_OK ? s : Board_moduleClockInitMain();
}
Board_STATUS pllAll(Board_initCfg)
{
    const Board_STATUS s = Board_PLLInitMcu();
    return s != BOARD_STATUS_OK ? s : Board_PLLInitMain();
}
Board_STATUS ddr(Board_initCfg cfg) { return Board_DDRInit((cfg & BOARD_CFG_DDR_ECC) != 0 ? 1 : 0); }

template <Board_STATUS (*Step)(void)>
Board_STATUS plain(Board_initCfg)
{
    return Step();
}

struct Step {
    uint32_t bit;
    Board_STATUS (*run)(Board_initCfg cfg);
};
constexpr Step kSteps[] = {
    {BOARD_CFG_MMR_UNLOCK, plain<Board_unlockMMR>},
    {BOARD_CFG_PORTMODE_ANVL2G, plain<Board_ethConfigAnvl2g>},
    {BOARD_CFG_PORTMODE_ANVL9G, plain<Board_ethConfigAnvl9g>},
    {BOARD_CFG_PORTMODE_TAVI, plain<Board_ethConfigTavi>},
    {BOARD_CFG_CLOCKS_ALL, clocksAll},
    {BOARD_CFG_CLOCKS_MCU, plain<Board_moduleClockInitMcu>},
    {BOARD_CFG_CLOCKS_MAIN, plain<Board_moduleClockInitMain>},
    {BOARD_CFG_PINMUX, plain<Board_pinmuxConfig>},
    {BOARD_CFG_PLL_ALL, pllAll},
    {BOARD_CFG_PLL_MCU, plain<Board_PLLInitMcu>},
    {BOARD_CFG_PLL_MAIN, plain<Board_PLLInitMain>},
    {BOARD_CFG_DDR, ddr},
    {BOARD_CFG_PHY_ANVL2G, plain<Board_anvl2gEthPhyConfig>},
    {BOARD_CFG_PHY_TAVI, plain<Board_taviEthPhyConfig>},
    {BOARD_CFG_PHY_ANVL9G, plain<Board_anvl9gEthPhyConfig>},
    {BOARD_CFG_CONSOLE_UART, plain<Board_uartStdioInit>},
};

}  // namespace

// A client init that fails does not end the bring-up (the steps that need the controller
// report their own failures); the next call tries it again.
Board_STATUS Board_init(Board_initCfg cfg)
{
    if (gBoardPavclientInitDone != 1) {
        const Pavclient_ConfigPrms_t prms = {};   // polled, no board configuration, not secure
        if (Pavclient_init(&prms) == PAVCLIENT_SOK)
            gBoardPavclientInitDone = 1;
    }
    for (const Step& step : kSteps) {
        if ((cfg & step.bit) == 0)
            continue;
        const Board_STATUS s = step.run(cfg);
        if (s != BOARD_STATUS_OK)
            return s;
    }
    return BOARD_STATUS_OK;
}
