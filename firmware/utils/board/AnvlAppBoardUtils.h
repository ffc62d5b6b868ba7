// The application's board utilities: the bring-up main runs before the kernel starts (devices
// powered, the board initialised for the 9-port switch and the console, the firmware's pads,
// the SerDes clocks, the expansion board's PHY lines, the QSGMII SerDes), and the board
// knowledge the switch configuration asks for when it opens the switch: each MAC port's PHY
// address, interface and PHY configuration (from the board's port wiring, BoardPorts.h), and
// the MAC addresses the expansion boards' ID EEPROMs carry.
//
// Bring-up runs once in the kernel's main thread; the port and address functions run in the
// task that opens the switch, share no data and take no lock. Failures are application
// assertions; with an assertion's wait flag cleared the port functions carry on with the PHY
// address 0xFFFFFFFF.
#pragma once

#include <stdint.h>

#include "board/src/BoardInit.h"
#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlTypes.h"

inline constexpr uint32_t ANVLAPPBOARDUTILS_INVALID_PHYADDR = 0xFFFFFFFFu;
// The pad tables this firmware writes into the main domain.
extern "C" {
extern const pinmuxBoardCfg_t gMaeloPinmuxData[];

void AnvlAppBoardUtils_initMaelo(void);
void AnvlAppBoardUtils_boardInit(const Board_initCfg* boardCfg);
Board_STATUS AnvlAppBoardUtils_configMaeloPinmux(void);
void AnvlAppBoardUtils_configSerdesClks(void);
void AnvlAppBoardUtils_enetExpCfg(void);

uint32_t AnvlAppBoardUtils_getPhyAddr(Anvl_Type anvlType, uint32_t portNum);
// Fill the port's interface and PHY configuration (and, for QSGMII, its SGMII mode) in place.
void AnvlAppBoardUtils_setPhyConfig(Anvl_Type anvlType, uint32_t portNum, AnvlMacPort_Config* macCfg,
                                    AnvlMacPort_Interface* interface, AnvlPhy_Config* phyCfg);
void AnvlAppBoardUtils_setPhyConfigRgmii(Anvl_Type anvlType, uint32_t portNum, AnvlMacPort_Config* macCfg,
                                         AnvlMacPort_Interface* interface, AnvlPhy_Config* phyCfg);
void AnvlAppBoardUtils_setPhyConfigQsgmii(Anvl_Type anvlType, uint32_t portNum, AnvlMacPort_Config* macCfg,
                                          AnvlMacPort_Interface* interface, AnvlPhy_Config* phyCfg);
// The Ethernet expansion board's addresses, then the QSGMII expansion board's, in EEPROM
// order, at most `maxMacEntries` and at most ANVL_RM_NUM_MACADDRESS_MAX in all.
void AnvlAppBoardUtils_getMacAddrList(uint8_t macAddr[][6], uint32_t maxMacEntries, uint32_t* pAvailMacEntries);
}
