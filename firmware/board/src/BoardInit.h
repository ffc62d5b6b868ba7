// Board bring-up: the flag word of Board_init and the steps it selects (port modes, PHYs,
// pads, module clocks and clock rates, DDR, console), and the SerDes set-up of the QSGMII
// expansion board. Start-up thread only, before the kernel runs; nothing here allocates,
// prints or takes a lock.
#pragma once

#include <stdint.h>

#include "board/src/Board.h"
#include "board/src/BoardPorts.h"
#include "oku/src/ip/lpddr/OkuLpddr4.h"

typedef uint32_t Board_initCfg;
enum : uint32_t {
    BOARD_CFG_MMR_UNLOCK = 0x00000002,
    BOARD_CFG_PLL_ALL = 0x00000004,
    BOARD_CFG_PLL_MCU = 0x00000008,
    BOARD_CFG_PLL_MAIN = 0x00000010,
    BOARD_CFG_CLOCKS_ALL = 0x00000020,
    BOARD_CFG_CLOCKS_MCU = 0x00000040,
    BOARD_CFG_CLOCKS_MAIN = 0x00000080,
    BOARD_CFG_DDR = 0x00000100,
    BOARD_CFG_PINMUX = 0x00000400,
    BOARD_CFG_CONSOLE_UART = 0x00000800,
    BOARD_CFG_PHY_ANVL2G = 0x00002000,
    BOARD_CFG_PHY_TAVI = 0x00040000,
    BOARD_CFG_DDR_ECC = 0x00100000,
    BOARD_CFG_PHY_ANVL9G = 0x01000000,
    BOARD_CFG_PORTMODE_ANVL2G = 0x02000000,
    BOARD_CFG_PORTMODE_ANVL9G = 0x04000000,
    BOARD_CFG_PORTMODE_TAVI = 0x08000000,
};

extern "C" {
// Runs the selected steps in their fixed order; the first failing step's status ends it. The
// device-management client is initialised first, until that has worked once; its failure
// does not change the result.
Board_STATUS Board_init(Board_initCfg cfg);

// Port modes: each written and read back (-10 on a mismatch; the 9-port loop stops there).
Board_STATUS Board_ethConfigAnvl9g(void);
Board_STATUS Board_anvl9gEthConfig(uint32_t portNum, int32_t mode);
Board_STATUS Board_ethConfigAnvl2g(void);
Board_STATUS Board_anvl2gMacModeConfig(uint32_t portNum, int32_t mode);
Board_STATUS Board_ethConfigTavi(void);

// PHY set-up of the three configurations, straight over their MDIO controllers: 0, or the
// first failed access's BOARD_STATUS_MDIO_BUSY or BOARD_STATUS_MDIO_NO_ACK (nothing further is
// written then), or the expander's failure before it.
Board_STATUS Board_anvl9gEthPhyConfig(void);
Board_STATUS Board_anvl2gEthPhyConfig(void);
Board_STATUS Board_taviEthPhyConfig(void);

// Clause-22 and extended (MMD 31) PHY register access over an MDIO controller's user access
// register, reporting nothing; a read without acknowledge leaves the value at the pointer as
// it was.
void Board_ethPhyRegWrite(uint32_t baseAddr, uint32_t phyAddr, uint32_t regAddr, int32_t data);
void BoardDiag_ethPhyRegRead(uint32_t baseAddr, uint32_t phyAddr, uint32_t regAddr, uint16_t* regData);
void Board_ethPhyExtendedRegRead(uint32_t baseAddr, uint32_t phyAddr, uint32_t regNum, uint16_t* pData);
void Board_ethPhyExtendedRegWrite(uint32_t baseAddr, uint32_t phyAddr, uint32_t regNum, int32_t regVal);

// The QSGMII expansion board's PHYs: 1 holds them in reset / puts them in COMA mode, any other
// value releases them (COMA: nothing done, 0, without that board).
Board_STATUS Board_anvl9gEnetExpPhyReset(int32_t enableFlag);
Board_STATUS Board_anvl9gEnetExpComaModeCfg(int32_t enableFlag);
// Pad multiplexing: three-level tables, each list ended by a -1 key.
typedef struct pinmuxPerCfg_s {
    int16_t pinOffset;   // from the domain's pad-configuration base; -1 ends the list
    uint32_t pinSettings;
} pinmuxPerCfg_t;
typedef struct pinmuxModuleCfg_s {
    int16_t modInstNum;   // -1 ends the list
    int16_t doPinConfig;  // the pads are written only when this is exactly 1
    const pinmuxPerCfg_t* instPins;
} pinmuxModuleCfg_t;
typedef struct pinmuxBoardCfg_s {
    int32_t moduleId;   // -1 ends the table
    const pinmuxModuleCfg_t* modulePinCfg;
} pinmuxBoardCfg_t;
typedef struct Board_PinmuxConfig_s {
    uint8_t autoCfg;
    uint8_t ruskExp;
    uint8_t csiExp;
    uint8_t enetExp;
    uint8_t fssCfg;
} Board_PinmuxConfig_t;
extern Board_PinmuxConfig_t gBoardPinmuxCfg;

// One table into one domain (0 main, 1 wake-up; any other: -1, nothing written).
Board_STATUS Board_pinmuxUpdate(const pinmuxBoardCfg_t* table, uint32_t domain);
Board_STATUS Board_pinmuxSetReg(int32_t domain, uint32_t offset, uint32_t muxData);
uint32_t Board_pinmuxGetBaseAddr(int32_t domain);
Board_STATUS Board_pinmuxGetCfg(Board_PinmuxConfig_t* p);
Board_STATUS Board_pinmuxSetCfg(const Board_PinmuxConfig_t* p);
Board_STATUS Board_pinmuxConfig(void);

// Module power and clock rates through the device-management controller.
Board_STATUS Board_moduleClockEnable(uint32_t moduleId);
Board_STATUS Board_moduleClockInitMcu(void);
Board_STATUS Board_moduleClockInitMain(void);
Board_STATUS Board_PLLInit(uint32_t modId, uint32_t clkId, uint64_t clkRate);
// Every row of the table is tried; the first failure is the result.
Board_STATUS Board_PLLInitMcu(void);
Board_STATUS Board_PLLInitMain(void);

// DDR bring-up, with the memory interface's ECC when eccEnable is 1; 0 or -10.
extern LPDDR4_Config gBoardDdrCfg;
extern LPDDR4_PrivateData gBoardDdrPd;
Board_STATUS Board_DDRInit(int32_t eccEnable);
// The controller's information handler: answers its frequency-change requests.
void Board_DDRInfoHandler(const LPDDR4_PrivateData* pd, int32_t infotype);
void Board_DDRChangeFreqAck(void);
// ECC on for the whole DDR space, every word written once, the error logs cleared.
Board_STATUS emif_ConfigureECC(void);

// SerDes instance 0 for the QSGMII board: -10 for a refused clock, tables or lane bring-up.
Board_STATUS Board_CfgQsgmii(void);
Board_STATUS Board_serdesCfgQsgmii(void);
}
