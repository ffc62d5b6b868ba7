// The 9-port switch driver opened the way the switch manager opens it, on freshly reset switch
// models: Anvl_init with the default OS hooks wrapped so a test can refuse one interrupt line
// and see how many handlers are registered, Anvl_initParams, the partition and permission
// table of AnvlInstance.h (self core 1, clients 4 and 9) and the DMA tests' packet DMA driver.
// A test binary using it runs Pavclient_init before the kernel starts.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlOpen.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/test/AnvlDmaFixture.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "osal/HwiP.h"
#include "osal/osal.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {

// The default OS hooks, counting the handlers they hold, refusing registration on one line,
// and following how deep interrupts are masked (the deepest nesting seen, and the depth at
// each handler's unregistration).
struct DriverHooks {
    static inline uint32_t refusedLine = ~0u;
    static inline int registered = 0;
    static inline int maskDepth = 0;
    static inline int deepestMask = 0;
    static inline int maskDepthAtUnregister = -1;

    static uintptr_t disableAllIntr()
    {
        if (++maskDepth > deepestMask)
            deepestMask = maskDepth;
        return HwiP_disable();
    }
    static void restoreAllIntr(uintptr_t cookie)
    {
        --maskDepth;
        HwiP_restore(cookie);
    }

    static void* registerIntr(AnvlOsal_IsrFxn isr, uint32_t line, uint32_t priority, void* arg)
    {
        if (line == refusedLine)
            return nullptr;
        void* handle = AnvlUtils_registerIntr(isr, line, priority, arg);
        if (handle != nullptr)
            ++registered;
        return handle;
    }
    static void unRegisterIntr(void* handle)
    {
        maskDepthAtUnregister = maskDepth;
        --registered;
        AnvlUtils_unRegisterIntr(handle);
    }
    static AnvlOsal_Prms prms()
    {
        AnvlOsal_Prms p;
        Anvl_initOsalPrms(&p);
        p.disableAllIntr = disableAllIntr;
        p.restoreAllIntr = restoreAllIntr;
        p.registerIntr = registerIntr;
        p.unRegisterIntr = unRegisterIntr;
        return p;
    }
};

inline constexpr AnvlMacPort_Interface kRgmii = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_NONE};
inline constexpr AnvlMacPort_Interface kRgmiiForced = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED,
                                                       ANVL_MAC_VARIANT_FORCED};
inline constexpr AnvlMacPort_Interface kQsgmiiSub = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB,
                                                     ANVL_MAC_VARIANT_NONE};

// An OPEN_PORT_LINK record: the MAC's and the PHY's defaults, the PHY at `phyAddr` (none by
// default).
inline Anvl_OpenPortLinkInArgs portLinkArgs(uint8_t port, const AnvlMacPort_Interface& intf,
                                            AnvlMacPort_LinkConfig link,
                                            uint32_t phyAddr = ANVL_PHY_INVALID_PHYADDR)
{
    Anvl_OpenPortLinkInArgs a;
    memset(&a, 0, sizeof a);
    a.portNum = port;
    a.interface = intf;
    a.linkConfig = link;
    Anvl_initMacPortParams(&a.macConfig);
    Anvl_initPhyParams(&a.phyConfig);
    a.phyConfig.phyAddr = phyAddr;
    return a;
}

// The open configuration the tests start from: every default, the partition above, the DMA
// tests' packet DMA driver.
inline Anvl_Config driverConfig()
{
    Anvl_Config cfg;
    memset(&cfg, 0, sizeof cfg);
    Anvl_initParams(&cfg);
    const AnvlRm_Config rm = partitionConfig();
    cfg.resourceConfig.selfCoreId = kSelfCore;
    cfg.resourceConfig.resourcePartitionInfo = rm.resourcePartitionInfo;
    cfg.resourceConfig.ioctlPermissionInfo = rm.ioctlPermissionInfo;
    cfg.resourceConfig.macList = rm.macList;
    cfg.dmaConfig.hFennDrv = anvl_dma_test::driver();
    return cfg;
}

class AnvlDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vsoc::probe::switchCore9g().reset();
        vsoc::probe::switch9g().reset();
        vsoc::probe::lookupEngine9g().reset();
        vsoc::probe::timeSync9g().reset();
        vsoc::probe::mdio9g().reset();
        vsoc::probe::controlModule().resetProfile();
        vsoc::probe::hostPort9g().resetStats();
        DriverHooks::refusedLine = ~0u;
        DriverHooks::registered = 0;
        init();
        cfg = driverConfig();
    }
    void TearDown() override
    {
        if (h != nullptr)
            EXPECT_EQ(Anvl_close(h), ANVL_SOK);
        Anvl_deinit(ANVL_9G);
        EXPECT_EQ(DriverHooks::registered, 0);
    }

    // The switch manager's init: the instance cleared, the hooks and utilities installed.
    static void init()
    {
        const AnvlOsal_Prms osal = DriverHooks::prms();
        const AnvlUtils_Prms utils = {printCb, traceCb, nullptr, nullptr};
        Anvl_init(ANVL_9G, &osal, &utils);
        printed.clear();
        traced.clear();
        onTrace = nullptr;
    }
    // Closes (when open) and initialises again, as the manager does between two opens.
    void reinit()
    {
        if (h != nullptr)
            EXPECT_EQ(Anvl_close(h), ANVL_SOK);
        h = nullptr;
        Anvl_deinit(ANVL_9G);
        init();
    }
    Anvl_Handle open()
    {
        h = Anvl_open(ANVL_9G, &cfg);
        return h;
    }

    int32_t ioctl(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                  uint32_t core = kSelfCore)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return Anvl_ioctl(Anvl_getObj(ANVL_9G), core, cmd, &prms);
    }

    int32_t openPortLink(const Anvl_OpenPortLinkInArgs& args)
    {
        return ioctl(ANVL_IOCTL_OPEN_PORT_LINK, &args, sizeof args, nullptr, 0);
    }
    bool isLinkUp(uint8_t port)
    {
        bool up = false;
        EXPECT_EQ(ioctl(ANVL_IOCTL_IS_PORT_LINK_UP, &port, 1, &up, 1), ANVL_SOK);
        return up;
    }
    // Runs the switch manager's tick every 100 ms of virtual time until `done` holds, at most
    // `ticks` times; whether it came to hold.
    template <class Done>
    bool tickUntil(Done done, int ticks = 100)
    {
        for (int i = 0; i < ticks && !done(); ++i) {
            Anvl_periodicTick(h);
            if (!done() && Osal_delay(100) != 0)
                return false;
        }
        return done();
    }

    Anvl_Config cfg;
    Anvl_Handle h = nullptr;
};

}  // namespace anvl_test
