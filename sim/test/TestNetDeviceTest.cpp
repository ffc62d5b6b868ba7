// The test network device: it takes port 0's wire when told, queues what the wire delivers up
// to its depth (counting what it drops), copies the oldest frame into the firmware's buffer,
// sends from the firmware's buffer, and drives its receive line from the two.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SocFixture.h"
#include "oku/src/OkuSocMap.h"
#include "sim/devices/testing/TestNetDevice.h"
#include "sim/wires/Wires.h"
#include "vsoc/Bus.h"

namespace vsoc::test {
namespace {

// Keeps what the wire transmits.
struct Capture : WireBackend {
    std::vector<Frame>* frames;
    explicit Capture(std::vector<Frame>* f) : frames(f) {}
    bool transmit(std::span<const std::uint8_t> frame) override
    {
        frames->emplace_back(frame.begin(), frame.end());
        return true;
    }
};

Frame frameOf(std::size_t length, std::uint8_t tag)
{
    return Frame(length, tag);
}

class TestNetDeviceTest : public SocTest {
protected:
    void SetUp() override
    {
        SocTest::SetUp();
        device.attach(soc.bus);
        wire().setBackend(std::make_unique<Capture>(&sent), true);
    }
    void TearDown() override
    {
        wire().close();
        SocTest::TearDown();
    }
    static Wire& wire() { return wires().port(TestNetDevice::kPort); }
    static std::uint32_t reg(std::uint32_t offset) { return vsoc_rd32(OKU_SOC_TESTNET_BASE + offset); }
    static void setReg(std::uint32_t offset, std::uint32_t value) { vsoc_wr32(OKU_SOC_TESTNET_BASE + offset, value); }
    // Takes the oldest frame into `buffer`; returns RX_STATUS.
    static std::uint32_t take(std::vector<std::uint8_t>& buffer)
    {
        setReg(OKU_SOC_TESTNET_RX_BUF_ADDR, reinterpret_cast<std::uintptr_t>(buffer.data()));
        setReg(OKU_SOC_TESTNET_RX_BUF_BYTES, static_cast<std::uint32_t>(buffer.size()));
        setReg(OKU_SOC_TESTNET_RX_TAKE, 1);
        return reg(OKU_SOC_TESTNET_RX_STATUS);
    }
    bool line() { return lines.level[OKU_SOC_TESTNET_IRQ_RX]; }
    // The host sends `frame`; the wire delivers it at once.
    void fromHost(const Frame& frame)
    {
        wire().fromHost(frame);
        soc.sched.advance(1);
    }

    RecordingLines lines;
    TestNetDevice device{lines};
    std::vector<Frame> sent;
};

TEST_F(TestNetDeviceTest, TakesTheWireWhenToldAndSendsFromTheFirmwaresBuffer)
{
    fromHost(frameOf(64, 1));
    EXPECT_EQ(reg(OKU_SOC_TESTNET_RX_WAITING), 0u);   // not yet on the wire
    Frame f = frameOf(64, 7);
    setReg(OKU_SOC_TESTNET_TX_BUF_ADDR, reinterpret_cast<std::uintptr_t>(f.data()));
    setReg(OKU_SOC_TESTNET_TX_LEN, 64);
    setReg(OKU_SOC_TESTNET_CTRL, OKU_SOC_TESTNET_CTRL_ON_WIRE);
    setReg(OKU_SOC_TESTNET_TX_SEND, 1);
    EXPECT_EQ(sent, (std::vector<Frame>{f}));
    fromHost(frameOf(64, 2));
    EXPECT_EQ(reg(OKU_SOC_TESTNET_RX_WAITING), 1u);
    setReg(OKU_SOC_TESTNET_CTRL, 0);   // stays on the wire
    EXPECT_EQ(reg(OKU_SOC_TESTNET_CTRL), OKU_SOC_TESTNET_CTRL_ON_WIRE);
    setReg(OKU_SOC_TESTNET_TX_BUF_ADDR, 0);   // a buffer the device cannot reach
    setReg(OKU_SOC_TESTNET_TX_SEND, 1);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(reg(OKU_SOC_TESTNET_TX_REFUSED), 1u);
}

// Frames are taken oldest first; one longer than the buffer is taken empty; nothing waiting
// reads as no frame. The line follows "enabled and frames wait".
TEST_F(TestNetDeviceTest, TakesTheOldestFrameIntoTheBufferWhileTheLineFollowsTheQueue)
{
    setReg(OKU_SOC_TESTNET_CTRL, OKU_SOC_TESTNET_CTRL_ON_WIRE);
    fromHost(frameOf(60, 1));
    fromHost(frameOf(100, 2));
    fromHost(frameOf(70, 3));
    EXPECT_FALSE(line());   // its interrupt is not enabled
    setReg(OKU_SOC_TESTNET_CTRL, OKU_SOC_TESTNET_CTRL_ON_WIRE | OKU_SOC_TESTNET_CTRL_RX_INT);
    EXPECT_TRUE(line());
    const struct {
        std::size_t buffer;
        std::uint32_t status;
        std::uint8_t first;
    } cases[] = {
        {80, OKU_SOC_TESTNET_RX_STATUS_TAKEN | 60, 1},
        {80, OKU_SOC_TESTNET_RX_STATUS_TAKEN, 0},   // 100 bytes do not fit: dropped, nothing copied
        {80, OKU_SOC_TESTNET_RX_STATUS_TAKEN | 70, 3},
        {80, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(c.buffer, 0);
        EXPECT_EQ(take(buffer), c.status);
        EXPECT_EQ(buffer[0], c.first);
    }
    EXPECT_FALSE(line());
    EXPECT_EQ(reg(OKU_SOC_TESTNET_RX_WAITING), 0u);
}

TEST_F(TestNetDeviceTest, AFullQueueDropsWhatArrivesAndCountsIt)
{
    for (std::size_t i = 0; i < TestNetDevice::kReceiveQueue + 2; ++i)
        device.frameReceived(frameOf(60, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(reg(OKU_SOC_TESTNET_RX_WAITING), TestNetDevice::kReceiveQueue);
    EXPECT_EQ(reg(OKU_SOC_TESTNET_RX_DROPPED), 2u);
    std::vector<std::uint8_t> buffer(60);
    EXPECT_EQ(take(buffer), OKU_SOC_TESTNET_RX_STATUS_TAKEN | 60);
    EXPECT_EQ(buffer[0], 0);   // the first to arrive
}

}  // namespace
}  // namespace vsoc::test
