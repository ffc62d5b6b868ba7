// The I2C controller's model driven through its registers alone, and the devices on its bus:
// the EEPROM's record stream, master transfers with their status levels and the interrupt
// line, and an external master addressing a controller that is not a slave.
#include <gtest/gtest.h>

#include "SocFixture.h"
#include "oku/src/ip/i2c/OkuI2cRegs.h"
#include "sim/devices/board/BoardIdEeprom.h"
#include "sim/devices/board/I2cController.h"
#include "sim/devices/board/IoExpander.h"
#include "vsoc/Bus.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kBase = 0x40010000;
constexpr unsigned kLine = 77;

class I2cControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        c.attach(soc.bus, kBase);
        c.connect(expander);
    }
    std::uint32_t rd(std::uint32_t reg) { return vsoc_rd32(kBase + reg); }
    void wr(std::uint32_t reg, std::uint32_t v) { vsoc_wr32(kBase + reg, v); }
    // Bus steps: each one the model schedules from the last starts after the advance reached.
    void steps(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            soc.sched.advance(I2cController::kStepNanos);
    }
    static constexpr std::uint32_t con(std::uint32_t bits) { return I2C_CON_EN.mask | I2C_CON_MST.mask | bits; }

    Soc& soc = Soc::get();
    RecordingLines lines;
    I2cController c{"i2c", soc.sched, lines, kLine};
    IoExpander expander{0x21, 2};
};

TEST_F(I2cControllerTest, EepromContentsAreTheProfilesRecordsBackToBack)
{
    BoardIdEeprom::Profile p{.boardName = "AB", .designRev = "E2", .ddrRecord = true, .ddrCtrl = 0x1234,
                             .macs = {0x0A0B0C0D0E0Full}};
    const std::vector<std::uint8_t> b = BoardIdEeprom::build(p);
    ASSERT_EQ(b.size(), 73u);
    const std::vector<std::uint8_t> head(b.begin(), b.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0xAA, 0x55, 0x33, 0xEE, 0x01, 73 - 7, 0, 0x10, 46, 0}));
    EXPECT_EQ(b[10], 'A');
    EXPECT_EQ(b[12], 0);   // the name is NUL-padded
    EXPECT_EQ(b[26], 'E');
    EXPECT_EQ(b[27], '2');
    const std::vector<std::uint8_t> tail(b.begin() + 56, b.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x11, 2, 0, 0x34, 0x12, 0x13, 8, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                               0x0F, 0xFE}));
}

TEST_F(I2cControllerTest, AMasterWriteMovesFifoBytesAndEndsWithItsStop)
{
    wr(I2C_IRQENABLE_SET, I2C_INT_ACCESS_READY);
    wr(I2C_SA, 0x21);
    wr(I2C_CNT, 2);
    wr(I2C_CON, con(I2C_CON_TRX.mask | I2C_CON_STP.mask | I2C_CON_STT.mask));
    EXPECT_NE(rd(I2C_IRQSTATUS_RAW) & I2C_INT_BUS_BUSY, 0u);
    steps(1);   // the address
    EXPECT_NE(rd(I2C_IRQSTATUS_RAW) & I2C_INT_TRANSMIT_READY, 0u);
    wr(I2C_DATA, 0x02);   // output register of port 0
    wr(I2C_DATA, 0xA5);
    wr(I2C_IRQSTATUS, I2C_INT_TRANSMIT_READY);   // a level: stays while room and bytes are left
    EXPECT_EQ(rd(I2C_IRQSTATUS_RAW) & I2C_INT_TRANSMIT_READY, 0u);
    EXPECT_FALSE(lines.level[kLine]);
    steps(2);
    EXPECT_EQ(expander.output(0), 0xA5);
    EXPECT_EQ(rd(I2C_IRQSTATUS_RAW) & (I2C_INT_BUS_BUSY | I2C_INT_BUS_FREE | I2C_INT_ACCESS_READY),
              std::uint32_t{I2C_INT_BUS_FREE | I2C_INT_ACCESS_READY});
    EXPECT_TRUE(lines.level[kLine]);
    wr(I2C_IRQSTATUS, I2C_INT_ALL);
    EXPECT_FALSE(lines.level[kLine]);
}

TEST_F(I2cControllerTest, AnAbsentAddressIsNotAcknowledgedAndTheBusWaitsForTheStop)
{
    wr(I2C_SA, 0x55);
    wr(I2C_CNT, 1);
    wr(I2C_CON, con(I2C_CON_STT.mask));
    steps(1);
    EXPECT_EQ(rd(I2C_IRQSTATUS_RAW) & (I2C_INT_NO_ACK | I2C_INT_BUS_BUSY),
              std::uint32_t{I2C_INT_NO_ACK | I2C_INT_BUS_BUSY});
    wr(I2C_CON, rd(I2C_CON) | I2C_CON_STP.mask);
    EXPECT_EQ(rd(I2C_IRQSTATUS_RAW) & I2C_INT_BUS_BUSY, 0u);
    EXPECT_EQ(c.trace().back().kind, I2cController::BusEvent::Stop);
}

TEST_F(I2cControllerTest, AnExternalMasterFindsNoSlaveWhileTheControllerIsMaster)
{
    wr(I2C_OA, 0x70);
    wr(I2C_CON, con(0));
    c.externalMaster(0x70, {{.reads = false, .bytes = {1}}});
    steps(1);
    EXPECT_TRUE(c.externalMasterNacked());
    EXPECT_TRUE(c.externalMasterDone());
}

}  // namespace
}  // namespace vsoc::test
