// Test ports at the ends of the 9-port switch's wires: the test plays the far end of each
// cable (what the switch sends out, frames it puts in), with the board's RGMII PHYs on those
// wires linked from scratch, quickly, before a test starts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "board/src/BoardPorts.h"
#include "osal/osal.h"
#include "sim/wires/Wires.h"
#include "sim/wires/test/WireFixture.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {

class TestWires {
public:
    explicit TestWires(std::initializer_list<unsigned> ports) : ports_(ports) {}
    TestWires(const TestWires&) = delete;
    TestWires& operator=(const TestWires&) = delete;

    // Plugs every port's cable into a test back-end and waits until its PHY has linked.
    void plug()
    {
        for (unsigned p : ports_) {
            auto backend = std::make_unique<vsoc::test::TestBackend>(vsoc::Soc::get().sched);
            backend->frames = &onWire[p];
            backend->times = &times_[p];
            wire(p).setBackend(std::move(backend), true);
            vsoc::Phy& phy = phyOf(p);
            phy.resetModel();
            phy.setNegotiationDelay(1'000'000);
            phy.cableChanged(true);   // the back-end came with its cable in: negotiate now
        }
        for (int tick = 0; tick < 100 && !linked(); ++tick) ASSERT_EQ(Osal_delay(1), 0);
        ASSERT_TRUE(linked()) << "the PHYs never linked";
    }
    void unplug()
    {
        for (unsigned p : ports_) wire(p).close();
    }
    static vsoc::Wire& wire(unsigned port) { return vsoc::wires().port(port); }
    static vsoc::Phy& phyOf(unsigned port)
    {
        // The models hold the board's RGMII PHYs in port order.
        unsigned i = 0;
        for (unsigned p = 0; p < port; ++p) i += Board_anvl9gPorts[p].phy == BOARD_ETH_PHY_GIGABIT_RGMII ? 1 : 0;
        return vsoc::probe::rgmiiPhys()[i];
    }
    // A frame from the far end of the port's cable.
    static void send(unsigned port, const vsoc::Frame& f) { wire(port).fromHost(f); }
    // Lets the frames travel for a few ticks.
    static void settle()
    {
        for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(Osal_delay(1), 0);
    }
    void clear()
    {
        for (auto& w : onWire) w.clear();
    }
    std::vector<uint8_t> tagsOn(unsigned port) const { return vsoc::test::tagsOf(onWire[port]); }

    std::vector<vsoc::Frame> onWire[8];   // what the switch sent out of each port

private:
    bool linked() const
    {
        for (unsigned p : ports_)
            if (!phyOf(p).linked()) return false;
        return true;
    }

    std::vector<unsigned> ports_;
    std::vector<vsoc::Nanos> times_[8];
};

}  // namespace anvl_test
