// The proxy block register layer on the virtual SoC's proxy block.
#include <gtest/gtest.h>

#include "oku/src/ip/proxy/OkuProxy.h"
#include "oku/src/OkuSocMap.h"

namespace {

constexpr uintptr_t kTargetRegs = OKU_SOC_PROXY_RING_TARGET_BASE;
const OKU_ProxyTargetParams kRings = {kTargetRegs, 1024, 0x1000};
const OKU_ProxyCfg kProxy = {OKU_SOC_PROXY_GLOBAL_BASE, OKU_SOC_PROXY_THREAD_CFG_BASE, 0x200, 1, &kRings};

uint32_t ctlOf(uint32_t thread) { return vsoc_rd32(kTargetRegs + thread * 0x1000); }

TEST(ProxyThread, ElementSizesAndRingsOutsideTheTargetAreRefused)
{
    struct Case {
        uint32_t elSz;
        uint32_t ring;
    };
    for (const Case& c : {Case{0, 5}, Case{2, 5}, Case{6, 5}, Case{12, 5}, Case{384, 5}, Case{511, 5}, Case{1024, 5},
                          Case{8, 1024}}) {
        const OKU_ProxyThreadCfg cfg = {1, c.elSz, c.ring, 0xFFFF};
        const uint32_t before = ctlOf(3);
        EXPECT_EQ(OKU_proxyCfgThread(&kProxy, 0, 3, &cfg), -1) << c.elSz << " " << c.ring;
        EXPECT_EQ(ctlOf(3), before) << c.elSz << " " << c.ring;   // nothing written
    }
    const OKU_ProxyThreadCfg cfg = {1, 8, 5, 0xFFFF};
    EXPECT_EQ(OKU_proxyCfgThread(&kProxy, 1, 3, &cfg), -1);   // no such target
    EXPECT_EQ(OKU_proxyCfgThread(&kProxy, 0, 64, &cfg), -1);  // beyond the block's threads
}

TEST(ProxyThread, TheControlWordCarriesSizeCodeModeAndRing)
{
    struct Case {
        uint32_t elSz;
        uint32_t code;
    };
    for (const Case& c : {Case{4, 0}, Case{8, 1}, Case{16, 2}, Case{32, 3}, Case{64, 4}, Case{128, 5}, Case{256, 6},
                          Case{512, 7}}) {
        const OKU_ProxyThreadCfg cfg = {1, c.elSz, 0x155, 0xFFFF};
        ASSERT_EQ(OKU_proxyCfgThread(&kProxy, 0, 3, &cfg), 0);
        EXPECT_EQ(ctlOf(3), c.code << 24 | 1u << 16 | 0x155u) << c.elSz;
    }
}

// A retarget writes the control word alone, the error event left as the whole configuration
// set it, and refuses a queue or target the block does not have, writing nothing.
TEST(ProxyThread, ARetargetWritesOnlyTheControlWordAndRefusesQueuesOutsideTheTarget)
{
    const uintptr_t event = OKU_SOC_PROXY_THREAD_CFG_BASE + 3 * 0x1000;
    const OKU_ProxyThreadCfg whole = {1, 8, 5, 0x123};
    ASSERT_EQ(OKU_proxyCfgThread(&kProxy, 0, 3, &whole), 0);
    const uintptr_t page = OKU_proxyGetThreadPage(&kProxy, 0, 3);
    const uint32_t queues = OKU_proxyGetQueueCount(&kProxy, 0);
    EXPECT_EQ(page, kTargetRegs + 3 * 0x1000);
    EXPECT_EQ(queues, 1024u);
    const OKU_ProxyThreadCfg cfg = {0, 8, 0x155, 0xFFFF};
    ASSERT_EQ(OKU_proxyRetargetThread(page, queues, &cfg), 0);
    EXPECT_EQ(ctlOf(3), 1u << 24 | 0x155u);
    EXPECT_EQ(vsoc_rd32(event), 0x123u);
    const OKU_ProxyThreadCfg outside = {1, 8, 1024, 0xFFFF};
    EXPECT_EQ(OKU_proxyRetargetThread(page, queues, &outside), -1);
    // No such target: no queues to point at.
    EXPECT_EQ(OKU_proxyGetQueueCount(&kProxy, 1), 0u);
    EXPECT_EQ(OKU_proxyRetargetThread(OKU_proxyGetThreadPage(&kProxy, 1, 3), OKU_proxyGetQueueCount(&kProxy, 1), &cfg), -1);
    EXPECT_EQ(ctlOf(3), 1u << 24 | 0x155u);
}

TEST(ProxyThread, AnElementEndsAtTheEndOfTheDataWindow)
{
    EXPECT_EQ(OKU_proxyGetDataAddr(&kProxy, 0, 36, 8), kTargetRegs + 36 * 0x1000 + 0x3F8);
    EXPECT_EQ(OKU_proxyGetDataAddr(&kProxy, 0, 0, 512), kTargetRegs + 0x200);
}

}  // namespace
