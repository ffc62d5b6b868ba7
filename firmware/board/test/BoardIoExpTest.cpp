// IO expanders and board control commands on a booted kernel, against the expander models on
// the main-domain buses: which registers each operation reaches, read-modify-write of one
// pin, the refusals before any transfer, and a pin setting that drives the level after a failed
// direction.
#include <gtest/gtest.h>

#include <vector>

#include "board/src/Board.h"
#include "drv/i2c/test/I2cFixture.h"
#include "korvo/knl/Task.h"

namespace {

using namespace i2c_testing;
using Write = vsoc::IoExpander::Write;

Board_IoExpCfg_t pinRequest(uint32_t slave, i2cIoExpType_t type, i2cIoExpPortNumber_t port, i2cIoExpPinNumber_t pin,
                            i2cIoExpSignalLevel_t level)
{
    return {.slaveAddr = slave, .i2cInst = 0, .socDomain = BOARD_SOC_DOMAIN_MAIN, .enableIntr = 0, .ioExpType = type,
            .portNum = port, .pinNum = pin, .signalLevel = level};
}

// The expanders' bus opened for the register operations, closed at the end.
struct OpenBus {
    OpenBus()
    {
        const Board_I2cInitCfg_t cfg = {.i2cInst = 0, .socDomain = BOARD_SOC_DOMAIN_MAIN, .enableIntr = 0};
        (void)Board_setI2cInitConfig(&cfg);
        // A constructor cannot return the result, so a test has to assert status before it uses
        // the bus.
        status = Board_i2cIoExpInit();
    }
    ~OpenBus() { Board_i2cIoExpDeInit(); }
    Board_STATUS status;
};

class BoardIoExp : public ::testing::Test {
protected:
    void SetUp() override { buses().powerOn(); }
};

TEST_F(BoardIoExp, SettingOnePinWritesThePortWithOnlyThatBitChanged)
{
    const struct {
        uint8_t before;
        i2cIoExpPinNumber_t pin;
        i2cIoExpSignalLevel_t level;
        uint8_t after;
    } cases[] = {
        {0x7F, PIN_NUM_7, GPIO_SIGNAL_LEVEL_HIGH, 0xFF},
        {0xFF, PIN_NUM_0, GPIO_SIGNAL_LEVEL_LOW, 0xFE},
        {0x00, PIN_NUM_1, GPIO_SIGNAL_LEVEL_HIGH, 0x02},
    };
    vsoc::IoExpander& e = buses().expander22;
    for (const auto& c : cases) {
        buses().powerOn();
        {
            // The inner scope closes the bus again. Board_setIoExpPinOutput opens it itself and
            // would fail with BOARD_STATUS_I2C_OPEN_FAILED on an instance still in use.
            OpenBus bus;
            ASSERT_EQ(bus.status, BOARD_STATUS_OK);
            ASSERT_EQ(Board_i2cIoExpWritePort(0x22, THREE_PORT_IOEXP, PORTNUM_2, c.before), BOARD_STATUS_OK);
        }
        e.clearWrites();
        const Board_IoExpCfg_t req = pinRequest(0x22, THREE_PORT_IOEXP, PORTNUM_2, c.pin, c.level);
        EXPECT_EQ(Board_setIoExpPinOutput(&req), BOARD_STATUS_OK);
        const uint8_t config = static_cast<uint8_t>(0xFF & ~(1u << c.pin));   // the pin becomes an output
        // The direction register 0x0E is written before the output register 0x06. In the first
        // case pin 7 clears bit 7 of the all-inputs 0xFF, giving 0x7F, and the level step writes
        // 0x7F | 0x80 = 0xFF.
        EXPECT_EQ(e.writes(), (std::vector<Write>{{0x0E, config}, {0x06, c.after}})) << int(c.pin);
        EXPECT_EQ(e.pinLevel(2, c.pin), c.level == GPIO_SIGNAL_LEVEL_HIGH) << int(c.pin);
        EXPECT_EQ(gIoExpI2cHandle, nullptr);
        EXPECT_EQ(gBoardI2CHandle, nullptr);
    }
}

TEST_F(BoardIoExp, EachExpanderTypeReachesItsRegistersAndRefusesPortsItLacks)
{
    vsoc::IoExpander onePort{0x27, 1};
    buses().main(0).connect(onePort);
    const struct {
        uint8_t slave;
        i2cIoExpType_t type;
        i2cIoExpPortNumber_t port;
        Board_STATUS status;
        // Port 2 of the three-port type is register 4 + 2 = 0x06, port 1 of the two-port type 2 +
        // 1 = 0x03. The one-port type disregards the port number, so PORTNUM_2 is accepted and
        // reaches 0x01. Type 3 is unknown and refused, with no register to expect.
        uint8_t outputReg;
    } cases[] = {
        {0x22, THREE_PORT_IOEXP, PORTNUM_2, BOARD_STATUS_OK, 0x06},
        {0x20, TWO_PORT_IOEXP, PORTNUM_1, BOARD_STATUS_OK, 0x03},
        {0x20, TWO_PORT_IOEXP, PORTNUM_2, BOARD_STATUS_BAD_ARGUMENT, 0},
        {0x27, ONE_PORT_IOEXP, PORTNUM_2, BOARD_STATUS_OK, 0x01},
        {0x27, static_cast<i2cIoExpType_t>(3), PORTNUM_0, BOARD_STATUS_BAD_ARGUMENT, 0},
    };
    OpenBus bus;
    ASSERT_EQ(bus.status, BOARD_STATUS_OK);
    for (const auto& c : cases) {
        buses().main(0).clearTrace();
        EXPECT_EQ(Board_i2cIoExpWritePort(c.slave, c.type, c.port, 0x3C), c.status) << int(c.slave) << int(c.port);
        uint8_t dir = 0;
        EXPECT_EQ(Board_i2cIoExpReadDirPort(c.slave, c.type, c.port, &dir), c.status) << int(c.slave);
        if (c.status != BOARD_STATUS_OK) {
            EXPECT_EQ(traceText(buses().main(0)), "") << "refused before any transfer";
            continue;
        }
        char expected[48];
        // For slave 0x22 this gives "S44 W06 W3c P S44 W0e P S45 Rff P": the address moves up one
        // bit to make room for the read flag, and the direction register lies 2, 4 or 8 above the
        // output register for one, two or three ports. The ff read back means all pins are still
        // inputs.
        std::snprintf(expected, sizeof expected, "S%02x W%02x W3c P S%02x W%02x P S%02x Rff P", c.slave << 1,
                      c.outputReg, c.slave << 1, c.outputReg + (c.type == ONE_PORT_IOEXP ? 2 : c.type == TWO_PORT_IOEXP ? 4 : 8),
                      c.slave << 1 | 1);
        EXPECT_EQ(traceText(buses().main(0)), expected);
    }
}

// No OpenBus is made here, so the test relies on earlier ones having closed the bus. The answer is
// a refusal, BAD_ARGUMENT, and not a transfer error.
TEST_F(BoardIoExp, RegisterOperationsWithoutAnOpenBusAreRefused)
{
    uint8_t v = 0;
    EXPECT_EQ(Board_i2cIoExpReadOutputPort(0x22, THREE_PORT_IOEXP, PORTNUM_0, &v), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_i2cIoExpWritePort(0x22, THREE_PORT_IOEXP, PORTNUM_0, 0), BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_i2cIoExpSetPinDirection(0x22, THREE_PORT_IOEXP, PORTNUM_0, PIN_NUM_0, PIN_DIRECTION_OUTPUT),
              BOARD_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(Board_i2cIoExpPinLevelSet(0x22, THREE_PORT_IOEXP, PORTNUM_0, PIN_NUM_0, GPIO_SIGNAL_LEVEL_LOW),
              BOARD_STATUS_BAD_ARGUMENT);
}

// The expander answers again at the event's time, as after a transient bus fault.
struct ExpanderReturns {
    vsoc::Event event{[](void*) { buses().main(0).connect(buses().expander22); }, nullptr};
    explicit ExpanderReturns(vsoc::Nanos after) { vsoc::Soc::get().sched.scheduleAfter(event, after); }
    // Cancelled so that the scheduler is not left with an event whose object is gone when the test
    // ends before it fires.
    ~ExpanderReturns() { vsoc::Soc::get().sched.cancel(event); }
};

TEST_F(BoardIoExp, APinSettingTriesTheLevelAfterAFailedDirectionAndOrsTheResults)
{
    // Opening the bus fails: no transfer at all.
    I2C_Handle busy = openInstance(0, false);
    // Holding instance 0 open makes the board layer's own open fail. It has to be closed again
    // below, or the later parts would stop at the same point.
    ASSERT_NE(busy, nullptr);
    buses().main(0).clearTrace();
    const Board_IoExpCfg_t req = pinRequest(0x22, THREE_PORT_IOEXP, PORTNUM_2, PIN_NUM_1, GPIO_SIGNAL_LEVEL_LOW);
    EXPECT_EQ(Board_setIoExpPinOutput(&req), BOARD_STATUS_I2C_OPEN_FAILED);
    EXPECT_EQ(traceText(buses().main(0)), "");
    I2C_close(busy);
    EXPECT_EQ(Board_setIoExpPinOutput(nullptr), BOARD_STATUS_BAD_ARGUMENT);

    // The expander does not answer: both steps are tried and fail.
    buses().main(0).disconnect(buses().expander22);
    EXPECT_EQ(Board_setIoExpPinOutput(&req), BOARD_STATUS_I2C_TRANSFER_FAILED);
    // 0x44 is slave 0x22 shifted left by one. Each step begins by reading its register and is
    // refused at the address, so the second attempt shows that the level step ran after the
    // direction had failed.
    EXPECT_EQ(traceText(buses().main(0)), "S44 N P S44 N P");

    // It answers again by the level step: the level is driven, the direction's failure stays.
    buses().powerOn();
    buses().main(0).disconnect(buses().expander22);
    zel_korvo_knl_Task_sleep__E(1);   // start on a tick: each register access waits for the next
    // The 1.5 ms have to fall between the two reads. A different tick length or number of waits
    // per register access would need another value here.
    ExpanderReturns back(1500000);   // after the direction's read (a tick in), before the level's (three)
    EXPECT_EQ(Board_setIoExpPinOutput(&req), BOARD_STATUS_I2C_TRANSFER_FAILED);
    // The level step clears bit 1 of 0xFF, giving 0xFD. There is no write to 0x0E because the
    // direction's read failed, and the level's success does not erase that error, since the
    // results are ORed.
    EXPECT_EQ(buses().expander22.writes(), (std::vector<Write>{{0x06, 0xFD}}));
}

TEST_F(BoardIoExp, BoardCommandsSetTheirPinsInOrder)
{
    const struct {
        uint32_t cmd;
        vsoc::IoExpander* expander;
        // Each pin takes a direction write and then a level write. In the first case pin 4 gives
        // 0xEF in 0x07 and, driven low, 0xEF in 0x03; pin 5 then lowers 0x07 to 0xCF, while its
        // high level leaves 0x03 at 0xEF. The order is part of the comparison.
        std::vector<Write> writes;
    } cases[] = {
        {BOARD_CTRL_CMD_EXP20_PIN4_LOW_PIN5_HIGH, &buses().expander20, {{0x07, 0xEF}, {0x03, 0xEF}, {0x07, 0xCF}, {0x03, 0xEF}}},
        {BOARD_CTRL_CMD_EXP21_PIN0_HIGH, &buses().expander21, {{0x07, 0xFE}, {0x03, 0xFF}}},
        {BOARD_CTRL_CMD_TAVI_PHY_SELECT, &buses().expander20, {{0x07, 0xDF}, {0x03, 0xDF}, {0x07, 0x9F}, {0x03, 0x9F}}},
        {BOARD_CTRL_CMD_EXP22_PIN1_HIGH_PIN2_LOW, &buses().expander22, {{0x0D, 0xFD}, {0x05, 0xFF}, {0x0D, 0xF9}, {0x05, 0xFB}}},
        {BOARD_CTRL_CMD_EXP22_PIN1_HIGH_PIN2_LOW_ALT, &buses().expander22, {{0x0D, 0xFD}, {0x05, 0xFF}, {0x0D, 0xF9}, {0x05, 0xFB}}},
    };
    for (const auto& c : cases) {
        buses().powerOn();
        EXPECT_EQ(Board_control(c.cmd, nullptr), BOARD_STATUS_OK) << c.cmd;
        EXPECT_EQ(c.expander->writes(), c.writes) << c.cmd;
    }
    EXPECT_EQ(Board_control(BOARD_CTRL_CMD_COUNT, nullptr), BOARD_STATUS_BAD_ARGUMENT);
    const Board_IoExpCfg_t reset = pinRequest(0x22, THREE_PORT_IOEXP, PORTNUM_2, PIN_NUM_1, GPIO_SIGNAL_LEVEL_LOW);
    buses().powerOn();
    EXPECT_EQ(Board_control(BOARD_CTRL_CMD_SET_IO_EXP_PIN_OUT, const_cast<Board_IoExpCfg_t*>(&reset)), BOARD_STATUS_OK);
    EXPECT_FALSE(buses().expander22.pinLevel(2, 1));
}

// Within one pin the level is still tried after a failed direction, but between pins a failure
// ends the command. Going on to pin 5 would put four refused addresses in the trace instead of
// two.
TEST_F(BoardIoExp, ACommandWhoseFirstPinFailsLeavesTheSecondAlone)
{
    buses().main(0).disconnect(buses().expander20);
    buses().main(0).clearTrace();
    EXPECT_EQ(Board_control(BOARD_CTRL_CMD_EXP20_PIN4_LOW_PIN5_HIGH, nullptr), BOARD_STATUS_I2C_TRANSFER_FAILED);
    EXPECT_EQ(traceText(buses().main(0)), "S40 N P S40 N P");   // the first pin's two steps only
}

}  // namespace
