// The firmware's own pads, in the main domain: the wake-up I2C's lines (the board-ID EEPROMs),
// the debug subsystem, the GPIOs (the last group the PHY reset lines), the main I2C (the IO
// expanders), the system pads and the console UART's lines. Written in table order, so a pad
// listed twice keeps its last setting.
#include "utils/board/AnvlAppBoardUtils.h"

namespace {

// The groups by the module they serve; the board layer reads only the -1 end marker.
enum : int32_t { kWkupI2c, kDebugss, kGpio, kI2c, kSystem, kUart };
constexpr int16_t kEnd = -1;
constexpr int16_t kConfigure = 1;
constexpr uint32_t kGpioPad = 0x50007;

constexpr pinmuxPerCfg_t gWkup_i2c0PinCfg[] = {{0x0F8, 0x60000}, {0x0FC, 0x60000}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gDebugss0PinCfg[] = {{0x284, 0x50000}, {0x288, 0x10000}, {0x28C, 0x50000}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gGpio0PinCfg[] = {{0x000, kGpioPad}, {0x188, kGpioPad}, {0x18C, kGpioPad},
                                           {0x1D8, kGpioPad}, {0x200, kGpioPad}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gGpio1PinCfg[] = {{0x204, kGpioPad}, {0x210, kGpioPad}, {0x218, kGpioPad}, {0x21C, kGpioPad},
                                           {0x230, kGpioPad}, {0x234, kGpioPad}, {0x25C, kGpioPad}, {0x260, kGpioPad},
                                           {0x264, kGpioPad}, {0x268, kGpioPad}, {0x26C, kGpioPad}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gGpio2PinCfg_phyReset[] = {{0x0F8, kGpioPad}, {0x0FC, kGpioPad}, {0x184, kGpioPad}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gI2c0PinCfg[] = {{0x220, 0x60000}, {0x224, 0x60000}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gSystem0PinCfg[] = {{0x1A4, 0x50003}, {0x23C, 0x10002}, {0x27C, 0x10000},
                                             {0x278, 0x10000}, {0x280, 0x50000}, {0x238, 0x10002}, {kEnd, 0}};
constexpr pinmuxPerCfg_t gUart2PinCfg[] = {{0x1DC, 0x50003}, {0x1E0, 0x10003}, {kEnd, 0}};

constexpr pinmuxModuleCfg_t kWkupI2cInstances[] = {{0, kConfigure, gWkup_i2c0PinCfg}, {kEnd, 0, nullptr}};
constexpr pinmuxModuleCfg_t kDebugssInstances[] = {{0, kConfigure, gDebugss0PinCfg}, {kEnd, 0, nullptr}};
constexpr pinmuxModuleCfg_t kGpioInstances[] = {{0, kConfigure, gGpio0PinCfg},
                                                {1, kConfigure, gGpio1PinCfg},
                                                {2, kConfigure, gGpio2PinCfg_phyReset},
                                                {kEnd, 0, nullptr}};
constexpr pinmuxModuleCfg_t kI2cInstances[] = {{0, kConfigure, gI2c0PinCfg}, {kEnd, 0, nullptr}};
constexpr pinmuxModuleCfg_t kSystemInstances[] = {{0, kConfigure, gSystem0PinCfg}, {kEnd, 0, nullptr}};
constexpr pinmuxModuleCfg_t kUartInstances[] = {{2, kConfigure, gUart2PinCfg}, {kEnd, 0, nullptr}};

}  // namespace

const pinmuxBoardCfg_t gMaeloPinmuxData[] = {
    {kWkupI2c, kWkupI2cInstances}, {kDebugss, kDebugssInstances}, {kGpio, kGpioInstances},
    {kI2c, kI2cInstances},         {kSystem, kSystemInstances},   {kUart, kUartInstances},
    {-1, nullptr},
};
