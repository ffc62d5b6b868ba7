// The board brought up as main does for the tests that run the whole switch, with the console
// on a UART whose line stays inside the test. Kernel tests only.
#pragma once

#include <string>

#include "drv/pavclient/src/Pavclient.h"
#include "drv/uart/UART_stdio.h"
#include "drv/uart/test/UartFixture.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

namespace remote_srv_testing {

// For korvo_testing::BeforeKernelStart: the console opens first, so the bring-up leaves it there.
inline void bringUpSwitchBoard()
{
    (void)Pavclient_init(nullptr);
    (void)UART_stdioInit(uart_test::kInstance);
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
}

// What the console has written since the last call, carriage returns left in.
inline std::string consoleRaw() { return uart_test::line(); }

// The same without carriage returns.
inline std::string console()
{
    std::string out;
    for (char c : consoleRaw())
        if (c != '\r') out += c;
    return out;
}

}  // namespace remote_srv_testing
