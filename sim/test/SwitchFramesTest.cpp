// The order in which the copies of a frame leave the switch: the MAC ports' in port order, then
// the host's; a copy a MAC port in loopback turns back goes through the switch again, all its
// own copies leaving before the next copy of the first frame. A frame from a wire whose buffer
// the host side takes reaches the host and the MAC ports as a copied one does.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "DmaFixture.h"

#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"
#include "sim/core/Soc.h"
#include "sim/devices/dma/DmaEngine.h"
#include "sim/devices/dma/InterruptAggregator.h"
#include "sim/devices/dma/RingAccelerator.h"
#include "sim/devices/switch/HostPortDma.h"
#include "sim/devices/switch/LookupEngine.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/devices/switch/SwitchFrames.h"
#include "sim/devices/timers/Vim.h"
#include "sim/wires/Wire.h"

namespace vsoc::test {
namespace {

// Each frame a MAC port puts on its line, as the port and the host's copies gone out before it.
using Departures = std::vector<std::pair<unsigned, std::uint32_t>>;

struct Departure : WireBackend {
    Departure(unsigned port, const SwitchCore& core, Departures& log) : port(port), core(core), log(log) {}
    bool transmit(std::span<const std::uint8_t>) override
    {
        log.emplace_back(port, core.counter(0, OKU_ANVL_STAT_TX_GOOD_FRAMES));
        return true;
    }
    unsigned port;
    const SwitchCore& core;
    Departures& log;
};

// MAC ports 0, 1 and 3 on lines to back-ends, 2 enabled without a line or in loopback, 4 to 7
// disabled; every port forwarding, the host's copies on a default thread.
class SwitchFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startSocStack();
        soc.reset();
        frames.join();
        engine.setPeriodicAging(false);
        for (std::uint32_t p = 0; p < OKU_TARN_NUM_PORTS; ++p)
            engine.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
        engine.store(OKU_TARN_THREADMAPDEF, OKU_TARN_THREAD_VALID.mask | OKU_fieldMake(1, OKU_TARN_THREAD));
        core.setWord(OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_P0_ENABLE.mask);
        core.setWord(OKU_ANVL_STAT_PORT_EN, 1);
        core.setWord(OKU_anvlPortReg(0, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN.mask);
        for (unsigned p = 0; p < 4; ++p) {
            core.setWord(OKU_ULVAR_SL_reg(p, OKU_ULVAR_SL_MAC_CONTROL), OKU_ULVAR_SL_CTL_GMII_EN.mask);
            core.setWord(OKU_ULVAR_SL_reg(p, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN.mask);
            if (p == 2)
                continue;
            lines[p] = std::make_unique<Wire>(p, soc.sched);
            lines[p]->setBackend(std::make_unique<Departure>(p, core, departures), true);
            core.connectLine(p, lines[p].get());
        }
    }

    Soc& soc = Soc::get();
    Vim vim{soc.cpu};
    InterruptAggregator aggregator;
    RingAccelerator rings{aggregator};
    DmaEngine dma{rings};
    HostPortDma hostPort{dma};
    LookupEngine engine{LookupEngine::k9Port};
    SwitchCore core{SwitchCore::k9Port, vim};
    SwitchFrames frames{core, engine, hostPort};
    std::unique_ptr<Wire> lines[4];
    Departures departures;
};

TEST_F(SwitchFramesTest, CopiesLeaveInPortOrderThenToTheHostAndALoopedCopyGoesRoundFirst)
{
    constexpr int kFromHost = -1;
    const struct {
        const char* what;
        bool loopback;   // MAC port 2
        int from;        // the MAC port a broadcast arrives on, or the host
        Departures departures;
        std::uint32_t hostCopies;
    } cases[] = {
        {"from the host", false, kFromHost, {{0, 0}, {1, 0}, {3, 0}}, 0},
        {"from MAC 1", false, 1, {{0, 0}, {3, 0}}, 1},
        // The copy to MAC 2 floods again (to the host, too) before MAC 3 gets the first frame.
        {"from the host, MAC 2 in loopback", true, kFromHost, {{0, 0}, {1, 0}, {0, 0}, {1, 0}, {3, 0}, {3, 1}}, 1},
        {"from MAC 3, MAC 2 in loopback", true, 3, {{0, 0}, {1, 0}, {0, 0}, {1, 0}, {3, 0}}, 2},
    };
    for (const auto& c : cases) {
        departures.clear();
        core.setCounter(0, OKU_ANVL_STAT_TX_GOOD_FRAMES, 0);
        core.setWord(OKU_ULVAR_SL_reg(2, OKU_ULVAR_SL_MAC_CONTROL),
                     OKU_ULVAR_SL_CTL_GMII_EN.mask | (c.loopback ? OKU_ULVAR_SL_CTL_LOOPBACK.mask : 0));
        Frame broadcast(64, 0xFF);
        broadcast[6] = 0x02;
        if (c.from == kFromHost)
            frames.frameFromHost(broadcast, 0, 0);
        else
            core.macPortReceive(static_cast<unsigned>(c.from), broadcast);
        EXPECT_EQ(departures, c.departures) << c.what;
        EXPECT_EQ(core.counter(0, OKU_ANVL_STAT_TX_GOOD_FRAMES), c.hostCopies) << c.what;
    }
}


// A MAC port's receive side at the end of a wire, as the PHY hands frames over: with the wire's
// buffer, or without it.
struct MacSide final : WireEndpoint {
    MacSide(SwitchCore& core, bool lend) : core(core), lend(lend) {}
    void frameReceived(std::span<const std::uint8_t> frame, Frame* buffer) override
    {
        core.macPortReceive(0, frame, lend ? buffer : nullptr);
    }
    void cableChanged(bool) override {}
    SwitchCore& core;
    bool lend;
};

struct Kept final : WireBackend {
    explicit Kept(std::vector<Frame>& frames) : frames(frames) {}
    bool transmit(std::span<const std::uint8_t> frame) override
    {
        frames.emplace_back(frame.begin(), frame.end());
        return true;
    }
    std::vector<Frame>& frames;
};

// The switch between MAC port 0's wire, MAC port 1's line and the host port, whose receive
// thread goes to a DMA receive channel and flow over rings software fills.
class SwitchToHostTest : public DmaTest {
protected:
    static constexpr unsigned kRx = 121, kRxFree = 501, kRxDone = 502;
    void SetUp() override
    {
        DmaTest::SetUp();
        configureRing(kRxFree, 0);
        configureRing(kRxDone, 1);
        ASSERT_TRUE(engine.configureRxChannel(kRx, {0xFFFF, 0, 0}));
        ASSERT_TRUE(engine.configureFlow(kRx, {kRxDone, kRxFree}));
        ASSERT_TRUE(engine.pairThreads(HostPortDma::kRxThread, DmaEngine::kDestinationThreadBase + kRx));
        vsoc_wr32(rxRt(kRx, 0), DmaEngine::kCtlEnable);
        vsoc_wr32(rxRt(kRx, 0x220), vsoc_rd32(rxRt(kRx, 0x220)) | DmaEngine::kPeerEnable);
        frames.join();
        lookup.setPeriodicAging(false);
        for (std::uint32_t p = 0; p < 3; ++p)
            lookup.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
        lookup.store(OKU_TARN_THREADMAPDEF, OKU_TARN_THREAD_VALID.mask | OKU_fieldMake(1, OKU_TARN_THREAD));
        core.setWord(OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_P0_ENABLE.mask);
        for (unsigned p = 0; p < 2; ++p)
            core.setWord(OKU_ULVAR_SL_reg(p, OKU_ULVAR_SL_MAC_CONTROL), OKU_ULVAR_SL_CTL_GMII_EN.mask);
        line.setBackend(std::make_unique<Kept>(sent), true);
        core.connectLine(1, &line);
    }

    // The engine's, the switch's, the host port's and the wire's counts of frames and drops.
    std::vector<std::uint64_t> counts() const
    {
        return {engine.stats().rxPackets,      engine.stats().rxDropped,         frames.stats().toHostRefused,
                hostPort.stats().framesToHost, hostPort.stats().egressDropped,  in.stats().rxFrames,
                core.counter(1, OKU_ANVL_STAT_RX_GOOD_FRAMES)};
    }

    Vim vim{soc.cpu};
    HostPortDma hostPort{engine};
    LookupEngine lookup{LookupEngine::k9Port};
    SwitchCore core{SwitchCore::k9Port, vim};
    SwitchFrames frames{core, lookup, hostPort};
    Wire in{0, soc.sched};
    Wire line{1, soc.sched};
    std::vector<Frame> sent;
};

// One random sequence of frames (lengths, addresses flooding or learnt, bytes) from MAC port
// 0's wire, run with the wire's buffer handed on and without: the host's buffers, the
// descriptors' lengths and words, MAC port 1's frames and every count are the same.
TEST_F(SwitchToHostTest, AFrameWhoseBufferTheHostSideTakesArrivesAsACopiedOneDoes)
{
    const auto run = [&](bool lend) {
        const std::vector<std::uint64_t> before = counts();
        MacSide side(core, lend);
        in.attach(&side);
        sent.clear();
        std::mt19937 rng(51);
        std::vector<Frame> host;
        for (unsigned round = 0; round < 50; ++round) {
            const unsigned n = 1 + rng() % 4;
            for (unsigned i = 0; i < n; ++i) {
                OKU_FennpVosk5HMPD& h = descriptors[i].hostDesc;
                h = {};
                h.descInfo = 0x61000000;
                h.pktInfo2 = kRxDone;
                h.bufPtr = h.orgBufPtr = addressOf(buffers[i]);
                h.bufInfo1 = h.orgBufLen = kBufferBytes;
                pushBySoftware(kRxFree, addressOf(&descriptors[i]));
            }
            for (unsigned i = 0; i < n; ++i) {
                Frame f(14 + rng() % (kBufferBytes - 14));
                for (std::uint8_t& b : f) b = static_cast<std::uint8_t>(rng());
                static const std::uint8_t kTo[][6] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0x5E, 0, 0, 1}, {2, 9, 9, 9, 9, 9}};
                const auto& to = kTo[rng() % std::size(kTo)];
                std::copy(std::begin(to), std::end(to), f.begin());
                f[6] = 2;
                f[7] = static_cast<std::uint8_t>(rng() % 3);
                for (unsigned b = 8; b < 12; ++b) f[b] = 1;
                in.fromHost(f);
            }
            runFor(10000);
            for (std::uint32_t left = occupancy(kRxDone); left > 0; --left) {
                const std::uint64_t at = popBySoftware(kRxDone);
                const auto& d = *reinterpret_cast<const AnvlDma_AnvlHpdDesc*>(static_cast<std::uintptr_t>(at));
                const std::uint32_t length = d.hostDesc.descInfo & ANVLDMA_HPD_PKT_LEN_MASK;
                const auto* data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(d.hostDesc.orgBufPtr));
                host.emplace_back(data, data + length);
                host.back().push_back(static_cast<std::uint8_t>(d.psInfo[ANVLDMA_HPD_PS_CHKSUM_WORD]));
            }
        }
        in.attach(nullptr);
        EXPECT_FALSE(host.empty());
        std::vector<std::uint64_t> counts = this->counts();
        for (std::size_t i = 0; i < counts.size(); ++i) counts[i] -= before[i];
        return std::make_tuple(host, sent, counts);
    };
    const auto copied = run(false);
    EXPECT_EQ(run(true), copied);
}

}  // namespace
}  // namespace vsoc::test
