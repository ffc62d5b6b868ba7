// Board bring-up for the firmware and the board's answers about the switch's ports and MAC
// addresses.
#include "utils/board/AnvlAppBoardUtils.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "board/src/Board.h"
#include "board/src/BoardPinmuxData.h"
#include "board/src/BoardPorts.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"
#include "oku/src/OkuSocMap.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

// Board_init's steps for this firmware: the 9-port switch's port modes and the console UART.
constexpr Board_initCfg kBoardInitFlags = BOARD_CFG_PORTMODE_ANVL9G | BOARD_CFG_CONSOLE_UART;
constexpr uint8_t kRuskExpAnvl9g = 3;   // the 9-port switch's expansion-board pad tables
constexpr uint8_t kPscMode = 1;

// Devices kept in retention from the start.
constexpr uint32_t kRetentionDevices[] = {47, 49, 50, 51, 52, 279};

// The SerDes reference clocks, all 100 MHz, each device switched on after its clocks.
struct SerdesClockDevice {
    // Device number given to the clock and the device state calls alike.
    uint32_t device;
    // How many entries of `clocks` count. It is needed because 0 is a real clock number here:
    // device 297 has one clock, 9, and the 0 filling its second place must not be set.
    uint32_t numClocks;
    uint32_t clocks[2];
};
constexpr uint64_t kSerdesRefClkHz = 100000000;
constexpr SerdesClockDevice kSerdesClockDevices[] = {{292, 2, {0, 11}}, {293, 2, {0, 13}}, {297, 1, {9}}};

// The gigabit PHY's settings on this board.
constexpr uint32_t kPhyTxFifoDepth = 4;
// 35000 milliohms are 35 ohms.
constexpr uint32_t kPhyImpedanceMilliOhms = 35000;
// Clock delays in picoseconds, applied for the 9-port switch alone; the 2-port switch keeps the
// PHY driver's defaults.
constexpr uint32_t kAnvl9gTxDelayPs = 2750, kAnvl9gRxDelayPs = 2500;
// The structure is handed to the switch driver as a block with its size, so a change of its layout
// should stop the build here.
static_assert(sizeof(Px4417_Config) == 28);

constexpr uint32_t kMacBytes = 6;
// One ID EEPROM's addresses: the most the resource partition ever takes.
constexpr uint32_t kEepromMacBufBytes = ANVL_RM_NUM_MACADDRESS_MAX * kMacBytes;

// Asks the board anew on each call, so nothing has to be initialised before the first use.
bool qsgmiiBoardPresent() { return Board_detectBoard(BOARD_ID_QSGMII_EXPANSION) != 0; }

// The 9-port switch's wiring of a port, null for a port it does not have.
const Board_EthPort* anvl9gPort(uint32_t portNum)
{
    return portNum < BOARD_ANVL9G_PORTS ? &Board_anvl9gPorts[portNum] : nullptr;
}

// The 2-port switch has one external port, number 0, and it is RGMII. For the 9-port switch the
// wiring table decides; an unknown type or a port beyond the table answers false.
bool isRgmiiPort(Anvl_Type anvlType, uint32_t portNum)
{
    if (anvlType == ANVL_2G)
        return portNum == 0;
    const Board_EthPort* p = anvlType == ANVL_9G ? anvl9gPort(portNum) : nullptr;
    return p != nullptr && p->mode == BOARD_ETH_RGMII;
}

// True for the lanes' first port and for its sub-ports; setPhyConfigQsgmii tells the two apart
// later. The 2-port switch has none, so it answers false.
bool isQsgmiiPort(Anvl_Type anvlType, uint32_t portNum)
{
    const Board_EthPort* p = anvlType == ANVL_9G ? anvl9gPort(portNum) : nullptr;
    return p != nullptr && (p->mode == BOARD_ETH_QSGMII || p->mode == BOARD_ETH_QSGMII_SUB);
}

// RGMII and QSGMII are both GMII-layer interfaces without a variant here, so the sublayer is all
// that separates them.
void setInterface(AnvlMacPort_Interface* interface, AnvlMac_SublayerType sublayer)
{
    interface->layerType = ANVL_MAC_LAYER_GMII;
    interface->sublayerType = sublayer;
    interface->variantType = ANVL_MAC_VARIANT_NONE;
}

// The gigabit PHY's extended configuration for the switch type.
Px4417_Config gigabitPhyConfig(Anvl_Type anvlType)
{
    Px4417_Config cfg;
    // The defaults come first, and whatever is not set below keeps them, such as `ledMode[0]`.
    Px4417_initParams(&cfg);
    cfg.txClkShiftEnable = 1;
    cfg.rxClkShiftEnable = 1;
    cfg.txFifoDepth = kPhyTxFifoDepth;
    cfg.impedanceInMilliOhms = kPhyImpedanceMilliOhms;
    cfg.gpio0Mode = PX4417_GPIO0_LED3;
    cfg.ledMode[1] = PX4417_LED_LINKED_100BTX;
    cfg.ledMode[2] = PX4417_LED_RXTXACT;
    cfg.ledMode[3] = PX4417_LED_LINKED_1000BT;
    if (anvlType == ANVL_9G) {
        cfg.txDelayInPs = kAnvl9gTxDelayPs;
        cfg.rxDelayInPs = kAnvl9gRxDelayPs;
    }
    return cfg;
}

// Appends one expansion board's addresses after the `taken` ones already in the list, at
// most `room` of them; returns how many it took. The board holds at most `allowed`.
uint32_t takeBoardMacs(uint32_t boardId, uint8_t macAddr[][6], uint32_t taken, uint32_t room, uint32_t allowed)
{
    uint32_t count = 0;
    const Board_STATUS countStatus = Board_readMacAddrCount(boardId, &count);
    AnvlAppUtils_assert(countStatus == BOARD_STATUS_OK);
    // For the second board `allowed` is what the first has left of the partition's maximum, so the
    // assertion covers both boards together.
    AnvlAppUtils_assert(count <= allowed);
    uint8_t buf[kEepromMacBufBytes];
    uint32_t read = 0;
    const Board_STATUS readStatus = Board_readMacAddr(boardId, buf, sizeof buf, &read);
    AnvlAppUtils_assert(readStatus == BOARD_STATUS_OK);
    AnvlAppUtils_assert(read == count);
    // Only what the EEPROM gave and the list has room for, whatever an assertion let pass.
    uint32_t take = read < count ? read : count;
    // The smallest of the four numbers wins. With 5 addresses read and counted, room for 3 and 8
    // allowed, 3 are copied. Without the limit on `room` the copy could run past the caller's
    // list.
    take = take < room ? take : room;
    take = take < allowed ? take : allowed;
    // The EEPROM's addresses lie back to back. With 2 already taken, i = 1 copies bytes 6 to 11
    // into entry 3.
    for (uint32_t i = 0; i < take; ++i)
        memcpy(macAddr[taken + i], buf + i * kMacBytes, kMacBytes);
    return take;
}

}  // namespace

// Board_init works from the stored pin and start-up settings, so both are changed before it is
// called. Each is read, altered and written back, which keeps the fields not named here.
void AnvlAppBoardUtils_boardInit(const Board_initCfg* boardCfg)
{
    Board_PinmuxConfig_t pinmux;
    Board_STATUS s = Board_pinmuxGetCfg(&pinmux);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    pinmux.ruskExp = kRuskExpAnvl9g;
    s = Board_pinmuxSetCfg(&pinmux);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);

    Board_initParams_t params;
    s = Board_getInitParams(&params);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    params.uartInst = OKU_SOC_UART_CONSOLE_INSTANCE;
    params.uartSocDomain = BOARD_SOC_DOMAIN_MAIN;
    params.pscMode = kPscMode;
    s = Board_setInitParams(&params);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);

    s = Board_init(*boardCfg);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    // Detection just prints at this point. It follows Board_init, whose flags include the console
    // UART.
    if (Board_detectBoard(BOARD_ID_ETHERNET_EXPANSION) != 0)
        AnvlAppUtils_print("RUSK board detected\n");
    if (qsgmiiBoardPresent())
        AnvlAppUtils_print("QSGMII board detected\n");
}

// Applies the base table and then the expansion-board table. A failed update is asserted on the
// spot and is not passed on in the returned status.
Board_STATUS AnvlAppBoardUtils_configMaeloPinmux(void)
{
    Board_STATUS s = Board_pinmuxUpdate(gMaeloPinmuxData, BOARD_SOC_DOMAIN_MAIN);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    s = Board_pinmuxUpdate(gQ483V_MainPinmuxDataRuskAnvl9gQsgmii, BOARD_SOC_DOMAIN_MAIN);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    return BOARD_STATUS_OK;
}

void AnvlAppBoardUtils_configSerdesClks(void)
{
    for (const SerdesClockDevice& d : kSerdesClockDevices) {
        // Every rate is set before the device goes on: device 292 gets clocks 0 and 11 at 100 MHz
        // and is then switched on.
        for (uint32_t i = 0; i < d.numClocks; ++i)
            AnvlAppUtils_clkRateSet(d.device, d.clocks[i], kSerdesRefClkHz);
        AnvlAppUtils_setDeviceState(d.device, ANVLAPPUTILS_DEVICE_ON, 0);
    }
}

void AnvlAppBoardUtils_enetExpCfg(void)
{
    Board_STATUS s = Board_anvl9gEnetExpPhyReset(0);
    AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    // The coma mode setting concerns the QSGMII board's PHY, so it is skipped when that board is
    // absent.
    if (qsgmiiBoardPresent()) {
        s = Board_anvl9gEnetExpComaModeCfg(0);
        AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    }
}

// The order carries dependencies: board init uses the pin settings it has just stored, the pads
// follow it, and the reference clocks run before the PHY and SerDes set-up.
void AnvlAppBoardUtils_initMaelo(void)
{
    for (uint32_t dev : kRetentionDevices)
        AnvlAppUtils_setDeviceState(dev, ANVLAPPUTILS_DEVICE_RETENTION, 0);
    AnvlAppBoardUtils_boardInit(&kBoardInitFlags);
    const Board_STATUS pads = AnvlAppBoardUtils_configMaeloPinmux();
    AnvlAppUtils_assert(pads == BOARD_STATUS_OK);
    AnvlAppBoardUtils_configSerdesClks();
    AnvlAppBoardUtils_enetExpCfg();
    // Comes last because the SerDes needs the reference clocks and switched-on devices from
    // configSerdesClks.
    if (qsgmiiBoardPresent()) {
        const Board_STATUS s = Board_serdesCfgQsgmii();
        AnvlAppUtils_assert(s == BOARD_STATUS_OK);
    }
}

// A port the switch does not have is asserted, and the invalid marker is still returned should the
// assertion let execution continue.
uint32_t AnvlAppBoardUtils_getPhyAddr(Anvl_Type anvlType, uint32_t portNum)
{
    if (anvlType == ANVL_2G) {
        AnvlAppUtils_assert(portNum == 0);
        return portNum == 0 ? BOARD_ANVL2G_PHY_ADDR : ANVLAPPBOARDUTILS_INVALID_PHYADDR;
    }
    const Board_EthPort* p = anvlType == ANVL_9G ? anvl9gPort(portNum) : nullptr;
    AnvlAppUtils_assert(p != nullptr);
    return p != nullptr ? p->phyAddr : ANVLAPPBOARDUTILS_INVALID_PHYADDR;
}

// Chooses by switch type and then by the port's wiring. A 9-port switch port that is not RGMII
// goes to the QSGMII variant, which asserts that it really is one. For any other switch type the
// three outputs stay untouched.
void AnvlAppBoardUtils_setPhyConfig(Anvl_Type anvlType, uint32_t portNum, AnvlMacPort_Config* macCfg,
                                    AnvlMacPort_Interface* interface, AnvlPhy_Config* phyCfg)
{
    if (anvlType == ANVL_2G) {
        AnvlAppUtils_assert(portNum == 0);
        AnvlAppBoardUtils_setPhyConfigRgmii(anvlType, portNum, macCfg, interface, phyCfg);
    } else if (anvlType == ANVL_9G) {
        if (isRgmiiPort(anvlType, portNum))
            AnvlAppBoardUtils_setPhyConfigRgmii(anvlType, portNum, macCfg, interface, phyCfg);
        else
            AnvlAppBoardUtils_setPhyConfigQsgmii(anvlType, portNum, macCfg, interface, phyCfg);
    }
}

void AnvlAppBoardUtils_setPhyConfigRgmii(Anvl_Type anvlType, uint32_t portNum, AnvlMacPort_Config* /*macCfg*/,
                                         AnvlMacPort_Interface* interface, AnvlPhy_Config* phyCfg)
{
    AnvlAppUtils_assert(isRgmiiPort(anvlType, portNum));
    // Fills in the defaults, so it must come before the address and the extended settings, which
    // it would otherwise overwrite.
    Anvl_initPhyParams(phyCfg);
    phyCfg->phyAddr = AnvlAppBoardUtils_getPhyAddr(anvlType, portNum);
    const Px4417_Config gigabit = gigabitPhyConfig(anvlType);
    Anvl_setPhyExtendedParams(phyCfg, &gigabit, sizeof gigabit);
    setInterface(interface, ANVL_MAC_SUBLAYER_REDUCED);
}

void AnvlAppBoardUtils_setPhyConfigQsgmii(Anvl_Type anvlType, uint32_t portNum, AnvlMacPort_Config* macCfg,
                                          AnvlMacPort_Interface* interface, AnvlPhy_Config* phyCfg)
{
    // The message goes out before the assertion, so the console shows why start-up stopped on such
    // a board.
    if (Board_isAlpha(BOARD_ID_BASE_BOARD) != 0) {
        AnvlAppUtils_print("QSGMII DB not supported on alpha revision of EVM\n");
        AnvlAppUtils_assert(false);
    }
    AnvlAppUtils_assert(isQsgmiiPort(anvlType, portNum));
    Anvl_initPhyParams(phyCfg);
    phyCfg->phyAddr = AnvlAppBoardUtils_getPhyAddr(anvlType, portNum);
    const Board_EthPort* p = anvlType == ANVL_9G ? anvl9gPort(portNum) : nullptr;
    // A group's first port carries the lanes and becomes the main one, while its sub-ports become
    // subs. A port without wiring data counts as a sub.
    const bool lanesFirstPort = p != nullptr && p->mode == BOARD_ETH_QSGMII;
    setInterface(interface, lanesFirstPort ? ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN : ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB);
    // The one MAC setting changed here; the rest of `macCfg` stays as the caller prepared it.
    macCfg->sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
}

// Collects the addresses of the boards present into one list, the Ethernet expansion's first and
// the QSGMII board's after them. The list must have space for `maxMacEntries` addresses.
void AnvlAppBoardUtils_getMacAddrList(uint8_t macAddr[][6], uint32_t maxMacEntries, uint32_t* pAvailMacEntries)
{
    AnvlAppUtils_assert(pAvailMacEntries != nullptr);
    if (pAvailMacEntries == nullptr)
        return;
    uint32_t taken = 0;
    if (Board_detectBoard(BOARD_ID_ETHERNET_EXPANSION) != 0)
        taken += takeBoardMacs(BOARD_ID_ETHERNET_EXPANSION, macAddr, taken, maxMacEntries, ANVL_RM_NUM_MACADDRESS_MAX);
    // The second board gets what is left: if the list holds 8 and the first board gave 5, there is
    // room for 3. The first call takes no more than either limit, so neither subtraction can go
    // below zero.
    if (qsgmiiBoardPresent())
        taken += takeBoardMacs(BOARD_ID_QSGMII_EXPANSION, macAddr, taken, maxMacEntries - taken,
                               ANVL_RM_NUM_MACADDRESS_MAX - taken);
    *pAvailMacEntries = taken;
    // The count has already been stored, so the caller sees 0 even if the assertion returns.
    if (taken == 0) {
        AnvlAppUtils_print("AnvlAppBoardUtils_getMacAddrList Failed - RUSK/ENET board not present\n");
        AnvlAppUtils_assert(taken != 0);
    }
}
