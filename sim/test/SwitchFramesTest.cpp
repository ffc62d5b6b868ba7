// The order in which the copies of a frame leave the switch: the MAC ports' in port order, then
// the host's; a copy a MAC port in loopback turns back goes through the switch again, all its
// own copies leaving before the next copy of the first frame.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace vsoc::test
