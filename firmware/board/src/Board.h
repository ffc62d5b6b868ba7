// Board support: result codes, board-wide settings, the board I2C bus, the IO expanders with
// the board control commands, and the board-ID EEPROMs with board detection.
//
// Everything here runs in the start-up thread (before the kernel runs) or, for the EEPROM
// queries, in the task that opens the switch; it allocates nothing, prints nothing and takes
// no lock. The module variables (the board I2C selection and handle, the settings) are
// unprotected: never use them from two tasks at once.
#pragma once

#include <stdint.h>

#include "board/src/BoardIdInfo.h"
#include "drv/i2c/src/I2C.h"

typedef int32_t Board_STATUS;
enum : int32_t {
    BOARD_STATUS_OK = 0,
    BOARD_STATUS_BAD_ARGUMENT = -1,         // also: no such instance, bad magic, bad record
    BOARD_STATUS_I2C_OPEN_FAILED = -3,
    BOARD_STATUS_I2C_TRANSFER_FAILED = -4,
    BOARD_STATUS_CLOCK_FAILED = -6,
    BOARD_STATUS_HW_FAILED = -10,           // a hardware step did not take effect
    BOARD_STATUS_MDIO_BUSY = -11,           // an MDIO controller never finished an access
    BOARD_STATUS_MDIO_NO_ACK = -12,         // a PHY did not acknowledge a register read
};

// SoC domains.
enum : uint32_t {
    BOARD_SOC_DOMAIN_MAIN = 0,
    BOARD_SOC_DOMAIN_WKUP = 1,
    BOARD_SOC_DOMAIN_MCU = 2,
    BOARD_SOC_DOMAINS = 3,
};
enum : uint32_t {
    BOARD_UART_PER_DOMAIN = 10,
    BOARD_I2C_PER_DOMAIN = 7,
};

typedef struct Board_initParams_s {
    uint32_t uartInst;
    uint32_t uartSocDomain;
    uint8_t pscMode;   // how device modules are switched on
} Board_initParams_t;

// The I2C bus Board_i2cInit opens.
typedef struct Board_I2cInitCfg_s {
    uint32_t i2cInst;
    uint32_t socDomain;
    uint8_t enableIntr;
} Board_I2cInitCfg_t;

// IO expanders.
enum i2cIoExpType_t : uint8_t {
    ONE_PORT_IOEXP = 0,
    TWO_PORT_IOEXP = 1,
    THREE_PORT_IOEXP = 2,
};
enum i2cIoExpPortNumber_t : uint8_t {
    PORTNUM_0 = 0,
    PORTNUM_1 = 1,
    PORTNUM_2 = 2,
};
enum i2cIoExpPinNumber_t : uint8_t {
    PIN_NUM_0 = 0,
    PIN_NUM_1 = 1,
    PIN_NUM_2 = 2,
    PIN_NUM_3 = 3,
    PIN_NUM_4 = 4,
    PIN_NUM_5 = 5,
    PIN_NUM_6 = 6,
    PIN_NUM_7 = 7,
};
enum i2cIoExpPinDirection_t : uint8_t {
    PIN_DIRECTION_OUTPUT = 0,
    PIN_DIRECTION_INPUT = 1,
};
enum i2cIoExpSignalLevel_t : uint8_t {
    GPIO_SIGNAL_LEVEL_LOW = 0,
    GPIO_SIGNAL_LEVEL_HIGH = 1,
};

// One pin request.
typedef struct Board_IoExpCfg_s {
    uint32_t slaveAddr;   // 7-bit address in the low 8 bits
    uint32_t i2cInst;
    uint8_t socDomain;
    uint8_t enableIntr;
    i2cIoExpType_t ioExpType;
    i2cIoExpPortNumber_t portNum;
    i2cIoExpPinNumber_t pinNum;
    i2cIoExpSignalLevel_t signalLevel;
} Board_IoExpCfg_t;

// Board control commands: one pin request of the caller's, or a fixed setting of one or two
// pins (named by expander address, then port 1's pins and levels).
enum : uint32_t {
    BOARD_CTRL_CMD_SET_IO_EXP_PIN_OUT = 0,     // arg: Board_IoExpCfg_t
    BOARD_CTRL_CMD_EXP20_PIN4_LOW_PIN5_HIGH = 1,
    BOARD_CTRL_CMD_EXP21_PIN0_HIGH = 2,
    BOARD_CTRL_CMD_TAVI_PHY_SELECT = 3,        // 0x20 pins 5 and 6 low: the industrial PHYs' lines
    BOARD_CTRL_CMD_EXP20_PIN5_PIN6_HIGH = 4,   // the reverse of the industrial PHYs' selection
    BOARD_CTRL_CMD_EXP20_PIN4_LOW = 5,
    BOARD_CTRL_CMD_EXP22_PIN1_HIGH_PIN2_LOW = 6,   // the reverse of UART 4's console routing
    BOARD_CTRL_CMD_EXP22_PIN1_HIGH_PIN2_LOW_ALT = 7,   // the same setting under a second number
    BOARD_CTRL_CMD_COUNT = 8,
};

// Board detection: the row number is the board id.
typedef struct Board_DetectCfg_s {
    uint32_t i2cInst;
    uint32_t slaveAddr;
    uint8_t socDomain;
    char bName[20];
} Board_DetectCfg_t;
enum : uint32_t {
    BOARD_ID_ETHERNET_EXPANSION = 0,
    BOARD_ID_INFOTAINMENT = 1,
    BOARD_ID_CAMERA_FUSION = 2,
    BOARD_ID_CAMERA_EXPANSION_A = 3,
    BOARD_ID_CAMERA_EXPANSION_B = 4,
    BOARD_ID_QSGMII_EXPANSION = 5,
    BOARD_ID_PLACEHOLDER = 6,
    BOARD_ID_SOM = 7,
    BOARD_ID_BASE_BOARD = 8,
    BOARD_ID_COUNT = 9,
};

extern "C" {
extern Board_initParams_t gBoardInitParams;
extern Board_I2cInitCfg_t gBoardI2cInitCfg;
extern I2C_Handle gBoardI2CHandle;
extern const uint32_t gBoardUartBaseAddr[BOARD_SOC_DOMAINS][BOARD_UART_PER_DOMAIN];
extern const uint32_t gBoardI2cBaseAddr[BOARD_SOC_DOMAINS][BOARD_I2C_PER_DOMAIN];
extern I2C_Handle gIoExpI2cHandle;
extern const Board_DetectCfg_t gBoardDetCfg[BOARD_ID_COUNT];

// Settings. Null pointers: -1.
Board_STATUS Board_getInitParams(Board_initParams_t* initParams);
Board_STATUS Board_setInitParams(const Board_initParams_t* initParams);
Board_STATUS Board_setI2cInitConfig(const Board_I2cInitCfg_t* i2cCfg);
// The domain of the core the firmware runs on.
uint32_t Board_getSocDomain(void);
void Board_setLorvRATCfg(void);
void Board_clearLorvRATCfg(void);
// Sleeps whole kernel ticks, rounded up, from a task; returns at once before the kernel runs.
void BOARD_delay(uint32_t usecs);

// Control-module partition locks: lockCtrl 0 unlocks, any other value locks. One partition
// by its key registers (0, or -10 when its lock state did not change), or all 17 partitions
// the board uses (the OR of their results; every one is tried).
Board_STATUS MMR_config(uint32_t kick0Addr, uint32_t kick1Addr, int32_t lockCtrl);
Board_STATUS Board_ctrlMMR(int32_t lockCtrl);
Board_STATUS Board_unlockMMR(void);

// The console UART of gBoardInitParams, polled, with its base and clock from the board's
// table when it sits in another domain; instance 4 also has its lines routed by the IO
// expander. -1 for a UART the table does not have, an expander failure as it came.
Board_STATUS Board_uartStdioInit(void);

// The board I2C bus selected in gBoardI2cInitCfg, in polling mode unless enableIntr.
Board_STATUS Board_i2cInit(void);
Board_STATUS Board_i2cDeInit(void);
// Selects {i2cInst, domainType, interrupts off} and opens it; NULL on failure. Pair each
// successful call with Board_i2cDeInit.
I2C_Handle Board_getI2CHandle(int32_t domainType, uint32_t i2cInst);

// IO expanders on gIoExpI2cHandle.
Board_STATUS Board_i2cIoExpInit(void);
void Board_i2cIoExpDeInit(void);
Board_STATUS Board_i2cIoExpReadDirPort(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum, uint8_t* data);
Board_STATUS Board_i2cIoExpReadOutputPort(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum, uint8_t* data);
Board_STATUS Board_i2cIoExpWritePort(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum, uint8_t data);
Board_STATUS Board_i2cIoExpSetPinDirection(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum,
                                           i2cIoExpPinNumber_t pinNum, i2cIoExpPinDirection_t direction);
Board_STATUS Board_i2cIoExpPinLevelSet(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum,
                                       i2cIoExpPinNumber_t pinNum, i2cIoExpSignalLevel_t signalLevel);
// Makes one pin an output at a level, the bus opened and closed around it; the first failure.
Board_STATUS Board_setIoExpPinOutput(const Board_IoExpCfg_t* cfg);
Board_STATUS Board_control(uint32_t cmd, void* arg);

// Board-ID EEPROMs.
Board_STATUS Board_getIDInfo_v2(Board_IDInfo_v2* info, int32_t slaveAddress);
Board_STATUS Board_getBoardData(Board_IDInfo_v2* info, uint32_t boardID);
// 1 when the board of that row is fitted (rows 0..7), else 0.
uint32_t Board_detectBoard(uint32_t boardID);
// 1 when that board's design revision is "E2", else 0.
uint32_t Board_isAlpha(uint32_t boardID);
Board_STATUS Board_readMacAddr(uint32_t boardID, uint8_t* macAddrBuf, uint32_t macBufSize, uint32_t* macAddrCnt);
Board_STATUS Board_readMacAddrCount(uint32_t boardID, uint32_t* macAddrCnt);
}
