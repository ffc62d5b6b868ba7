// A 9-port driver instance with the modules this test binary needs opened by hand, as the
// driver open will: the resource manager from a partition and a permission table, then the
// magic word last.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/test/AnvlFixture.h"

namespace anvl_test {

inline constexpr uint32_t kSelfCore = 1;          // the firmware's own core
inline constexpr uint32_t kClientA = 4, kClientB = 9, kStranger = 7;
inline constexpr uint32_t kRxStartFlow = 16;

// Partition: self 1 tx / 2 rx / 1 mac, client A 4 / 3 / 2, client B 2 / 2 / 1.
inline AnvlRm_Config partitionConfig()
{
    AnvlRm_Config cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.anvlType = ANVL_9G;
    cfg.rxStartFlowIdx = kRxStartFlow;
    cfg.rxFlowIdxCnt = 64;
    cfg.resourcePartitionInfo = {3, {{kSelfCore, 1, 2, 1}, {kClientA, 4, 3, 2}, {kClientB, 2, 2, 1}}};
    cfg.ioctlPermissionInfo.defaultPermittedCoreMask = 1u << kSelfCore | 1u << kClientA | 1u << kClientB;
    cfg.macList.numMacAddress = 4;
    for (uint8_t i = 0; i < 4; ++i) {
        const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(0x10 + i)};
        memcpy(cfg.macList.macAddress[i], mac, 6);
    }
    return cfg;
}

// A command a test issues, with its records.
struct Request {
    const char* what;
    uint32_t cmd;
    const void* in;
    uint32_t inSize;
    void* out;
    uint32_t outSize;
};

// A VLAN entry whose members and flood masks are every lookup-engine port.
inline AnvlTarn_VlanEntryInfo vlanOnAllPorts(uint32_t vid)
{
    AnvlTarn_VlanEntryInfo v;
    memset(&v, 0, sizeof v);
    v.vlanIdInfo.vlanId = vid;
    v.vlanMemberList = v.unregMcastFloodMask = v.regMcastFloodMask = 0x1FF;
    return v;
}

class AnvlInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installDriverUtilities();
        static bool initialised = false;
        if (!initialised) {
            AnvlOsal_Prms osal;
            Anvl_initOsalPrms(&osal);
            const AnvlUtils_Prms utils = {printCb, traceCb, nullptr, nullptr};
            Anvl_init(ANVL_9G, &osal, &utils);
            initialised = true;
        }
        h = Anvl_getObj(ANVL_9G);
        void* lock = h->lock;
        memset(h, 0, sizeof *h);
        h->lock = lock;
        h->anvlType = ANVL_9G;
        h->selfCoreId = kSelfCore;
        openRm(partitionConfig());
        h->magic = ANVL_DRV_MAGIC;
    }
    void TearDown() override
    {
        h->magic = ANVL_NO_MAGIC;
        if (h->hRm != nullptr)
            AnvlRm_close(h->hRm);
    }

    void openRm(const AnvlRm_Config& cfg)
    {
        h->hRm = AnvlRm_Open(&cfg);
        ASSERT_NE(h->hRm, nullptr);
    }

    int32_t ioctl(uint32_t core, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return Anvl_ioctl(h, core, cmd, &prms);
    }
    int32_t priv(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return AnvlRm_ioctlPriv(h->hRm, cmd, &prms);
    }
    // The lookup engine opened with its defaults, every port forwarding.
    void openTarnForwarding()
    {
        AnvlTarn_Config cfg;
        AnvlTarn_initParams(&cfg);
        h->tarn = AnvlTarn_open(ANVL_9G, &cfg);
        ASSERT_NE(h->tarn, nullptr);
        for (uint32_t p = 0; p < 9; ++p) {
            const AnvlTarn_SetPortStateInArgs forward = {p, ANVL_TARN_PORTSTATE_FORWARD};
            ASSERT_EQ(ioctl(kSelfCore, ANVL_TARN_IOCTL_SET_PORT_STATE, &forward, sizeof forward, nullptr, 0), ANVL_SOK);
        }
    }
    uint32_t attach(uint32_t core)
    {
        uint32_t key = 0;
        EXPECT_EQ(priv(ANVL_RM_IOCTL_ATTACH, &core, 4, &key, 4), ANVL_SOK);
        return key;
    }

    Anvl_Handle h = nullptr;
};

}  // namespace anvl_test
