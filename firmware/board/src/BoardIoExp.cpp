// IO expanders (one, two or three 8-bit ports behind configuration and output registers)
// and the board control commands that set their pins.
//
// A pin is set by read-modify-write of its port's register; every register access is one or
// two I2C transfers after a fixed delay, on the board I2C bus opened around each pin setting.
#include <stddef.h>

#include "board/src/Board.h"
#include "board/src/BoardI2cTransfer.h"

I2C_Handle gIoExpI2cHandle = nullptr;

namespace {

constexpr uint32_t kRegisterDelayUs = 200;
constexpr uint32_t kReadTurnaroundUs = 20000;
constexpr uint32_t kPinSettleUs = 1000;

enum RegisterKind { kOutputRegister, kConfigRegister };

// Register numbers of port 0's output and configuration registers per expander type; the
// other ports' follow. A one-port expander uses its registers whatever the port number.
struct ExpanderRegisters {
    uint8_t ports;
    uint8_t output;
    uint8_t config;
};
constexpr ExpanderRegisters kExpanderRegisters[] = {
    {1, 1, 3},       // ONE_PORT_IOEXP
    {2, 2, 6},       // TWO_PORT_IOEXP
    {3, 4, 0x0C},    // THREE_PORT_IOEXP
};

// The register number of a port's output or configuration register; false for a type or
// port the expanders do not have.
bool registerOf(i2cIoExpType_t type, i2cIoExpPortNumber_t port, RegisterKind kind, uint8_t* reg)
{
    if (type > THREE_PORT_IOEXP)
        return false;
    const ExpanderRegisters& r = kExpanderRegisters[type];
    if (r.ports > 1 && port >= r.ports)
        return false;
    const uint8_t first = kind == kOutputRegister ? r.output : r.config;
    *reg = static_cast<uint8_t>(first + (r.ports > 1 ? port : 0));
    return true;
}

Board_STATUS transfer(uint8_t slaveAddr, const uint8_t* tx, size_t txCount, uint8_t* rx, size_t rxCount)
{
    return board::i2cTransfer(gIoExpI2cHandle, slaveAddr, tx, txCount, rx, rxCount);
}

Board_STATUS writeRegister(uint8_t slaveAddr, uint8_t reg, uint8_t value)
{
    const uint8_t bytes[2] = {reg, value};
    BOARD_delay(kRegisterDelayUs);
    return transfer(slaveAddr, bytes, sizeof bytes, nullptr, 0);
}

Board_STATUS readRegister(uint8_t slaveAddr, uint8_t reg, uint8_t* value)
{
    BOARD_delay(kRegisterDelayUs);
    const Board_STATUS s = transfer(slaveAddr, &reg, 1, nullptr, 0);
    if (s != BOARD_STATUS_OK)
        return s;
    BOARD_delay(kReadTurnaroundUs);
    return transfer(slaveAddr, nullptr, 0, value, 1);
}

// The register of a port, after the checks every register operation makes first.
Board_STATUS portRegister(i2cIoExpType_t type, i2cIoExpPortNumber_t port, RegisterKind kind, uint8_t* reg)
{
    if (gIoExpI2cHandle == nullptr || !registerOf(type, port, kind, reg))
        return BOARD_STATUS_BAD_ARGUMENT;
    return BOARD_STATUS_OK;
}

Board_STATUS readPort(uint8_t slaveAddr, i2cIoExpType_t type, i2cIoExpPortNumber_t port, RegisterKind kind, uint8_t* data)
{
    uint8_t reg = 0;
    const Board_STATUS s = portRegister(type, port, kind, &reg);
    if (s != BOARD_STATUS_OK)
        return s;
    if (data == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    return readRegister(slaveAddr, reg, data);
}

uint8_t withBit(uint8_t value, i2cIoExpPinNumber_t pin, uint32_t level)
{
    const uint32_t cleared = value & ~(1u << pin);
    return static_cast<uint8_t>(cleared | ((level << pin) & 0xFF));
}

// The pins the numbered board commands set, in order; the second only after the first
// succeeded.
struct PinSetting {
    i2cIoExpPortNumber_t port;
    i2cIoExpPinNumber_t pin;
    i2cIoExpSignalLevel_t level;
};
struct BoardCommand {
    uint8_t slaveAddr;
    uint32_t i2cInst;
    i2cIoExpType_t type;
    uint32_t settings;
    PinSetting pins[2];
};
constexpr BoardCommand kBoardCommands[BOARD_CTRL_CMD_COUNT] = {
    [BOARD_CTRL_CMD_SET_IO_EXP_PIN_OUT] = {},   // the request is the caller's
    [BOARD_CTRL_CMD_EXP20_PIN4_LOW_PIN5_HIGH] =
        {0x20, 0, TWO_PORT_IOEXP, 2, {{PORTNUM_1, PIN_NUM_4, GPIO_SIGNAL_LEVEL_LOW}, {PORTNUM_1, PIN_NUM_5, GPIO_SIGNAL_LEVEL_HIGH}}},
    [BOARD_CTRL_CMD_EXP21_PIN0_HIGH] = {0x21, 1, TWO_PORT_IOEXP, 1, {{PORTNUM_1, PIN_NUM_0, GPIO_SIGNAL_LEVEL_HIGH}, {}}},
    [BOARD_CTRL_CMD_TAVI_PHY_SELECT] =
        {0x20, 0, TWO_PORT_IOEXP, 2, {{PORTNUM_1, PIN_NUM_5, GPIO_SIGNAL_LEVEL_LOW}, {PORTNUM_1, PIN_NUM_6, GPIO_SIGNAL_LEVEL_LOW}}},
    [BOARD_CTRL_CMD_EXP20_PIN5_PIN6_HIGH] =
        {0x20, 0, TWO_PORT_IOEXP, 2, {{PORTNUM_1, PIN_NUM_5, GPIO_SIGNAL_LEVEL_HIGH}, {PORTNUM_1, PIN_NUM_6, GPIO_SIGNAL_LEVEL_HIGH}}},
    [BOARD_CTRL_CMD_EXP20_PIN4_LOW] = {0x20, 0, TWO_PORT_IOEXP, 1, {{PORTNUM_1, PIN_NUM_4, GPIO_SIGNAL_LEVEL_LOW}, {}}},
    [BOARD_CTRL_CMD_EXP22_PIN1_HIGH_PIN2_LOW] =
        {0x22, 0, THREE_PORT_IOEXP, 2, {{PORTNUM_1, PIN_NUM_1, GPIO_SIGNAL_LEVEL_HIGH}, {PORTNUM_1, PIN_NUM_2, GPIO_SIGNAL_LEVEL_LOW}}},
    [BOARD_CTRL_CMD_EXP22_PIN1_HIGH_PIN2_LOW_ALT] =
        {0x22, 0, THREE_PORT_IOEXP, 2, {{PORTNUM_1, PIN_NUM_1, GPIO_SIGNAL_LEVEL_HIGH}, {PORTNUM_1, PIN_NUM_2, GPIO_SIGNAL_LEVEL_LOW}}},
};

Board_STATUS runCommand(const BoardCommand& c)
{
    Board_STATUS s = BOARD_STATUS_OK;
    for (uint32_t i = 0; i < c.settings && s == BOARD_STATUS_OK; ++i) {
        const Board_IoExpCfg_t cfg = {
            .slaveAddr = c.slaveAddr,
            .i2cInst = c.i2cInst,
            .socDomain = BOARD_SOC_DOMAIN_MAIN,
            .enableIntr = 0,
            .ioExpType = c.type,
            .portNum = c.pins[i].port,
            .pinNum = c.pins[i].pin,
            .signalLevel = c.pins[i].level,
        };
        s = Board_setIoExpPinOutput(&cfg);
    }
    return s;
}

}  // namespace

Board_STATUS Board_i2cIoExpInit(void)
{
    if (gIoExpI2cHandle == nullptr) {
        gIoExpI2cHandle = Board_getI2CHandle(static_cast<int32_t>(gBoardI2cInitCfg.socDomain), gBoardI2cInitCfg.i2cInst);
        if (gIoExpI2cHandle == nullptr)
            return BOARD_STATUS_I2C_OPEN_FAILED;
    }
    return BOARD_STATUS_OK;
}

void Board_i2cIoExpDeInit(void)
{
    (void)Board_i2cDeInit();
    gIoExpI2cHandle = nullptr;
}

Board_STATUS Board_i2cIoExpReadDirPort(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum, uint8_t* data)
{
    return readPort(slaveAddr, ioExpType, portNum, kConfigRegister, data);
}

Board_STATUS Board_i2cIoExpReadOutputPort(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum, uint8_t* data)
{
    return readPort(slaveAddr, ioExpType, portNum, kOutputRegister, data);
}

Board_STATUS Board_i2cIoExpWritePort(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum, uint8_t data)
{
    uint8_t reg = 0;
    const Board_STATUS s = portRegister(ioExpType, portNum, kOutputRegister, &reg);
    return s != BOARD_STATUS_OK ? s : writeRegister(slaveAddr, reg, data);
}

Board_STATUS Board_i2cIoExpSetPinDirection(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum,
                                           i2cIoExpPinNumber_t pinNum, i2cIoExpPinDirection_t direction)
{
    uint8_t reg = 0, value = 0;
    Board_STATUS s = portRegister(ioExpType, portNum, kConfigRegister, &reg);
    if (s == BOARD_STATUS_OK)
        s = readRegister(slaveAddr, reg, &value);
    if (s != BOARD_STATUS_OK)
        return s;
    return writeRegister(slaveAddr, reg, withBit(value, pinNum, direction == PIN_DIRECTION_OUTPUT ? 0 : 1));
}

Board_STATUS Board_i2cIoExpPinLevelSet(uint8_t slaveAddr, i2cIoExpType_t ioExpType, i2cIoExpPortNumber_t portNum,
                                       i2cIoExpPinNumber_t pinNum, i2cIoExpSignalLevel_t signalLevel)
{
    uint8_t value = 0;
    const Board_STATUS s = Board_i2cIoExpReadOutputPort(slaveAddr, ioExpType, portNum, &value);
    if (s != BOARD_STATUS_OK)
        return s;
    return Board_i2cIoExpWritePort(slaveAddr, ioExpType, portNum, withBit(value, pinNum, signalLevel));
}

// The level is driven even when the direction step failed, so that after a transient fault
// the level (a PHY's reset release among them) still reaches the pin. The result is both
// steps' or-ed: each is 0, -1 or -4, so a failure of either is never reported as success.
Board_STATUS Board_setIoExpPinOutput(const Board_IoExpCfg_t* cfg)
{
    if (cfg == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    const Board_I2cInitCfg_t bus = {.i2cInst = cfg->i2cInst, .socDomain = cfg->socDomain, .enableIntr = cfg->enableIntr};
    (void)Board_setI2cInitConfig(&bus);
    Board_STATUS s = Board_i2cIoExpInit();
    if (s != BOARD_STATUS_OK)
        return s;
    const uint8_t slave = static_cast<uint8_t>(cfg->slaveAddr & 0xFF);
    const Board_STATUS s1 =
        Board_i2cIoExpSetPinDirection(slave, cfg->ioExpType, cfg->portNum, cfg->pinNum, PIN_DIRECTION_OUTPUT);
    BOARD_delay(kPinSettleUs);
    const Board_STATUS s2 = Board_i2cIoExpPinLevelSet(slave, cfg->ioExpType, cfg->portNum, cfg->pinNum, cfg->signalLevel);
    BOARD_delay(kPinSettleUs);
    Board_i2cIoExpDeInit();
    return s1 | s2;
}

Board_STATUS Board_control(uint32_t cmd, void* arg)
{
    if (cmd >= BOARD_CTRL_CMD_COUNT)
        return BOARD_STATUS_BAD_ARGUMENT;
    if (cmd == BOARD_CTRL_CMD_SET_IO_EXP_PIN_OUT)
        return Board_setIoExpPinOutput(static_cast<const Board_IoExpCfg_t*>(arg));
    return runCommand(kBoardCommands[cmd]);
}
