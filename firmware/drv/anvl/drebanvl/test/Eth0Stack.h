// The network stack of the device tests: one run of NC_NetStart in a task of its own with
// "eth0" as the device table's only entry, 192.0.2.2/24 bound on it, and an ARP request for
// that address from a peer behind a MAC port.
#pragma once

#include <gtest/gtest.h>

#include "drv/anvl/drebanvl/dreb_ossa.h"
#include "drv/anvl/test/AnvlWires.h"
#include "korvo/knl/Clock.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/test/IpFixture.h"

namespace drebanvl_test {

using ossa_testing::Bytes;
inline constexpr uint32_t kOurIp = IPN_ADDR(192, 0, 2, 2), kPeerIp = IPN_ADDR(192, 0, 2, 1);

class Eth0Stack {
public:
    // Once per test binary: the stack's 100 ms clock and the run's two signals.
    static void createClock()
    {
        zel_korvo_knl_Clock_Params p;
        zel_korvo_knl_Clock_Params__init__S(&p);
        p.period = 100;
        p.startFlag = qel_TRUE;
        ASSERT_NE(zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock), nullptr);
        booted() = SemCreate(0);
        stopped() = SemCreate(0);
    }

    // Starts the stack (and so eth0) and binds the address.
    void start()
    {
        DREBDeviceTable[0].init = DREB_OSSA_init;
        ASSERT_EQ(NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT), 0);
        cfg() = CfgNew();
        ASSERT_NE(TaskCreate(run, "stack", 5, 16384, 0, 0, 0), nullptr);
        ASSERT_EQ(SemPend(booted(), 10000), 1);
        bind();
    }
    void stop()
    {
        unbind();
        NC_NetStop(0);
        SemPend(stopped(), OSSA_WAIT_FOREVER);
        CfgFree(cfg());
        NC_SystemClose();
        DREBDeviceTable[0].init = nullptr;
    }
    // The stack stops its devices and starts them again; the address is bound again.
    void restart()
    {
        unbind();
        NC_NetStop(1);
        ASSERT_EQ(SemPend(booted(), 10000), 1);
        bind();
    }

    void bind()
    {
        llEnter();
        binding_ = BindNew(&gNetIfDeviceObj, kOurIp, IPN_ADDR(255, 255, 255, 0));
        llExit();
        ASSERT_NE(binding_, nullptr);
    }
    void unbind()
    {
        llEnter();
        if (binding_ != nullptr)
            BindFree(binding_);
        binding_ = nullptr;
        llExit();
    }

    static Bytes hostMac() { return Bytes(gNetIfDeviceObj.mac_address, gNetIfDeviceObj.mac_address + 6); }
    static void arpFromPeer(unsigned port)
    {
        using namespace ossa_testing;
        const Bytes f = ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, kPeerMac, kPeerIp, Bytes(6, 0), kOurIp));
        anvl_test::TestWires::send(port, vsoc::Frame(f.begin(), f.end()));
    }
    // Frames of one EtherType the firmware sent out of a port.
    static std::vector<Bytes> sentOfType(const anvl_test::TestWires& wires, unsigned port, uint16_t type)
    {
        std::vector<Bytes> out;
        for (const vsoc::Frame& f : wires.onWire[port])
            if (f.size() >= 14 && OKU_getBe16(&f[12]) == type)
                out.emplace_back(f.begin(), f.end());
        return out;
    }
    // Lets virtual time run a tick at a time until `done` holds, at most `ticks`.
    template <class Done>
    static bool waitFor(Done done, int ticks = 3000)
    {
        for (int tick = 0; tick < ticks && !done(); ++tick) (void)Osal_delay(1);
        return done();
    }

private:
    static void run(uintptr_t, uintptr_t)
    {
        while (NC_NetStart(cfg(), [] { SemPost(booted()); }, [] {}, [](uint32_t, uint32_t, uint32_t) {}) > 0) {
        }
        SemPost(stopped());
    }
    static void*& cfg()
    {
        static void* c;
        return c;
    }
    static void*& booted()
    {
        static void* s;
        return s;
    }
    static void*& stopped()
    {
        static void* s;
        return s;
    }
    void* binding_ = nullptr;
};

}  // namespace drebanvl_test
