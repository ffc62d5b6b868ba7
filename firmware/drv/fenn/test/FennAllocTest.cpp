// Rings, proxy threads and flows that the controller configures.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "drv/fenn/src/FennFlow.h"
#include "drv/fenn/src/FennProxy.h"
#include "drv/fenn/src/FennRing.h"
#include "drv/fenn/test/FennFixture.h"
#include "korvo/testing/TraceCapture.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Dma.h"

namespace {

using korvo_testing::TraceCapture;
using vsoc::DeviceManager;


// At 8 bytes an element, 128 elements take 1024 bytes, the boundary that the memory-size cases
// below are built around.
constexpr uint32_t kElems = 128;
// Holds 2048 bytes, twice what kElems needs, because a ring in mode 2 is checked against double
// the memory. The alignment matters too: one case passes this address plus 8 to provoke the
// alignment error.
alignas(FENN_RING_MEM_ALIGN) uint64_t gMem[2 * kElems];

// The device manager outlives a single test, so a fault set in one would still refuse requests in
// the next if TearDown did not clear it.
class Controlled : public fenn_test::DriverInstance {
protected:
    void TearDown() override { dm().clearFaults(); }
    static DeviceManager& dm() { return vsoc::probe::deviceManager(); }

    // Starts from the driver's defaults and sets just memory and count. A test that needs another
    // size limit, mode, order id or element size must overwrite the field afterwards.
    Fenn_RingPrms ringPrms(void* mem, uint32_t elems)
    {
        Fenn_RingPrms p;
        FennRingPrms_init(&p);
        p.ringMem = mem;
        p.elemCnt = elems;
        return p;
    }
};

// Rings are numbered with those of the transmit channels first, then the external and the receive
// channels. The sum is therefore the number of the first ring that belongs to no channel.
uint32_t channelRingBase(Fenn_DrvHandle drv)
{
    return drv->fennpRegs.txChanCnt + drv->fennpRegs.txExtKebChanCnt + drv->fennpRegs.rxChanCnt;
}

TEST_F(Controlled, AnyRingIsThisCoresFirstAndTheControllerConfiguresIt)
{
    Fenn_RingObj ring;
    const Fenn_RingPrms p = ringPrms(gMem, kElems);
    ASSERT_EQ(Fenn_ringAlloc(drv, &ring, FENN_RING_ANY, &p), FENN_SOK);
    const uint16_t num = Fenn_ringGetNum(&ring);
    // The partition counts its free rings from the end of the channel rings, so the core's first
    // one is entry 304 on top of that base.
    EXPECT_EQ(num, channelRingBase(drv) + 304);
    const vsoc::DmaRingConfig* cfg = dm().ring(211, num);
    ASSERT_NE(cfg, nullptr);
    // Six low bits: the request has to mark six parameters as valid.
    EXPECT_EQ(cfg->validParams, 0x3Fu);
    EXPECT_EQ(cfg->addr, reinterpret_cast<uintptr_t>(gMem));
    EXPECT_EQ(cfg->count, kElems);
    EXPECT_EQ(cfg->elementSize, 1);
    // Pushing through the driver and popping from the accelerator model by number shows that both
    // sides mean the same ring.
    ASSERT_EQ(Fenn_ringQueueRaw(&ring, 77), FENN_SOK);
    EXPECT_EQ(vsoc::probe::ringAccelerator().pop(num), std::optional<uint64_t>{77});
    ASSERT_EQ(Fenn_ringFree(&ring), FENN_SOK);
    // Getting the same number again proves that the free gave it back to the pool, as the search
    // takes the lowest free ring.
    ASSERT_EQ(Fenn_ringAlloc(drv, &ring, FENN_RING_ANY, &p), FENN_SOK);
    EXPECT_EQ(Fenn_ringGetNum(&ring), num);
}

TEST_F(Controlled, RingParameterFailures)
{
    struct Case {
        void* mem;
        uint32_t elems;
        uint32_t memSize;
        uint8_t mode;
        uint8_t orderId;
        uint16_t ringNum;
        int32_t status;
        const char* message;
    };
    const uint16_t any = FENN_RING_ANY;
    // 128 elements of 8 bytes need 1024 bytes, so 1023 is one short; mode 2 doubles the need to
    // 2048, so 1024 is refused and 2048 fits. Order id 15 and ring 1023 are the last accepted
    // values. Rows about other checks pass FENN_INIT_DONE as the size, which switches the size
    // comparison off. The first row expects both complaints before the refusal.
    const Case cases[] = {
        {nullptr, 0, FENN_INIT_DONE, 0, 0, any, FENN_EINVALID_PARAMS,
         "[FENN] [Error] Ring memory should not be NULL_PTR!!!\n[FENN] [Error] Ring element count should not be zero!!!\n"},
        {reinterpret_cast<uint8_t*>(gMem) + 8, 4, FENN_INIT_DONE, 0, 0, any, FENN_EINVALID_PARAMS, "[FENN] [Error] Ring memory not aligned!!!\n"},
        {gMem, 128, 1023, 0, 0, any, FENN_EALLOC, "[FENN] [Error] Ring memory not sufficient!!!\n"},
        {gMem, 128, 1024, 2, 0, any, FENN_EALLOC, "[FENN] [Error] Ring memory not sufficient!!!\n"},
        {gMem, 128, 2048, 2, 0, 1023, FENN_SOK, ""},
        {gMem, 4, FENN_INIT_DONE, 0, 16, any, FENN_EINVALID_PARAMS, "[FENN] [Error] Ring orderId out of range (16)!!!\n"},
        {gMem, 4, FENN_INIT_DONE, 0, 15, 1022, FENN_SOK, ""},
        {gMem, 4, FENN_INIT_DONE, 0, 0, 1024, FENN_EINVALID_PARAMS, "[FENN] [Error] Out of range ring index!!!\n"},
    };
    for (const Case& c : cases) {
        Fenn_RingObj ring = {};
        Fenn_RingPrms p = ringPrms(c.mem, c.elems);
        p.ringMemSize = c.memSize;
        p.mode = c.mode;
        p.orderId = c.orderId;
        // A refused allocation must leave the free-ring flags as they were, or the pool would
        // shrink with each bad call. Rows that succeed are exempt from the comparison.
        const auto bitmap = std::to_array(drv->freeRingFlag);
        TraceCapture trace;
        EXPECT_EQ(Fenn_ringAlloc(drv, &ring, c.ringNum, &p), c.status) << c.message;
        EXPECT_EQ(trace.text(), c.message);
        if (c.status != FENN_SOK) EXPECT_EQ(std::to_array(drv->freeRingFlag), bitmap);
    }
}

// The memory check counts in 64 bits, so a product that wraps 32 bits is not taken for a small
// ring; element-size codes above 7 (512 bytes) are refused, with the size check off too.
TEST_F(Controlled, RingSizesThatWrapOrElementsAboveTheLargestAreRefused)
{
    struct Case {
        uint32_t elems;
        uint32_t memSize;
        uint8_t mode;
        uint8_t elemSize;
        int32_t status;
    };
    // In the first row (2^29 + 4) * 8 is 2^32 + 32, which cut to 32 bits would be 32 and seem to
    // fit the 32 bytes given. An element has 4 << code bytes, so code 7 gives 512 and four of them
    // fill 2048 exactly. With the size check off, codes 8 and 255 can be refused by the code limit
    // alone.
    const Case cases[] = {
        {(1u << 29) + 4, 32, 0, 1, FENN_EALLOC},   // 2^32 + 32 bytes
        {(1u << 30) + 2, 32, 2, 1, FENN_EALLOC},   // doubled: 2^34 + 32 bytes
        {4, 32, 0, 30, FENN_EALLOC},
        {4, 32, 0, 32, FENN_EALLOC},
        {4, FENN_INIT_DONE, 0, 8, FENN_EALLOC},
        {4, FENN_INIT_DONE, 0, 255, FENN_EALLOC},
        {4, 2048, 0, 7, FENN_SOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elems << " elements of code " << unsigned{c.elemSize});
        Fenn_RingObj ring = {};
        Fenn_RingPrms p = ringPrms(gMem, c.elems);
        p.ringMemSize = c.memSize;
        p.mode = c.mode;
        p.elemSize = c.elemSize;
        TraceCapture trace;
        // The ring number can stay fixed because just the last row succeeds and takes it.
        EXPECT_EQ(Fenn_ringAlloc(drv, &ring, 1021, &p), c.status);
        EXPECT_EQ(trace.text(), c.status == FENN_SOK ? "" : "[FENN] [Error] Ring memory not sufficient!!!\n");
    }
}

TEST_F(Controlled, ARefusedRingConfigurationReturnsTheRing)
{
    dm().setFault(ZELPAV_MSG_RM_RING_CFG, {.kind = DeviceManager::Fault::Kind::NoAck});
    Fenn_RingObj ring = {};
    const Fenn_RingPrms p = ringPrms(gMem, kElems);
    // The request to the controller comes after a ring has been picked, so the failure path has to
    // undo the reservation. The flags are compared as a whole to catch a wrong bit being returned.
    const auto bitmap = std::to_array(drv->freeRingFlag);
    TraceCapture trace;
    EXPECT_EQ(Fenn_ringAlloc(drv, &ring, FENN_RING_ANY, &p), FENN_EFAIL);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Ring config failed!!!\n");
    EXPECT_EQ(std::to_array(drv->freeRingFlag), bitmap);
    EXPECT_EQ(Fenn_ringGetNum(&ring), FENN_RING_INVALID);
}

TEST_F(Controlled, NoFreeRingGivesAllocationFailureSilently)
{
    // The range is read at allocation time from the driver's own parameters, so emptying it here
    // takes effect without a new init.
    drv->initPrms.rmInitPrms.numFreeRing = 0;
    Fenn_RingObj ring = {};
    const Fenn_RingPrms p = ringPrms(gMem, kElems);
    TraceCapture trace;
    EXPECT_EQ(Fenn_ringAlloc(drv, &ring, FENN_RING_ANY, &p), FENN_EALLOC);
    EXPECT_EQ(trace.text(), "");
}

TEST_F(Controlled, ProxyThreadsFromTheRangeOrByNumber)
{
    Fenn_ProxyObj proxy = {};
    ASSERT_EQ(Fenn_proxyAlloc(drv, &proxy, FENN_PROXY_ANY), FENN_SOK);
    EXPECT_EQ(proxy.proxyNum, 37);
    EXPECT_NE(dm().proxy(210, 37), nullptr);
    const Fenn_ProxyCfg cfg = {FENN_PROXY_MODE_PUSH, 1, 900};
    ASSERT_EQ(Fenn_proxyConfig(&proxy, &cfg), FENN_SOK);
    // Threads lie 0x1000 apart, so thread 37 starts at 0x25000. Within it the address depends on
    // the element size: code 1 means 8 bytes, and 0x3F8 + 8 ends exactly at 0x400.
    EXPECT_EQ(proxy.proxyAddr, OKU_SOC_PROXY_RING_TARGET_BASE + 37 * 0x1000 + 0x3F8);
    EXPECT_EQ(Fenn_proxyFree(&proxy), FENN_SOK);
    TraceCapture trace;
    EXPECT_EQ(Fenn_proxyAlloc(drv, &proxy, 64), FENN_EINVALID_PARAMS);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Out of range proxy index!!!\n");
}

TEST_F(Controlled, AProxyElementSizeCodeAboveTheLargestIsRefused)
{
    Fenn_ProxyObj proxy = {};
    ASSERT_EQ(Fenn_proxyAlloc(drv, &proxy, FENN_PROXY_ANY), FENN_SOK);
    // 8 is the first code above the largest. 33 matters because a shift count reduced modulo 32
    // would turn it into the valid code 1. The address must stay 0 so that no later access goes to
    // a wrongly computed place.
    for (const uint32_t code : {8u, 31u, 33u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        const Fenn_ProxyCfg cfg = {FENN_PROXY_MODE_PUSH, code, 900};
        TraceCapture trace;
        EXPECT_EQ(Fenn_proxyConfig(&proxy, &cfg), FENN_EFAIL);
        EXPECT_EQ(trace.text(), "[FENN] [Error] Proxy config failed!!!\n");
        EXPECT_EQ(proxy.proxyAddr, 0u);
    }
    EXPECT_EQ(Fenn_proxyFree(&proxy), FENN_SOK);
}

TEST_F(Controlled, ARefusedProxyThreadGoesBackOnlyWhenTheRangeGaveIt)
{
    dm().setFault(ZELPAV_MSG_RM_PROXY_CFG, {.kind = DeviceManager::Fault::Kind::NoAck});
    Fenn_ProxyObj proxy = {};
    const uint32_t before = drv->proxyFlag[0];
    EXPECT_EQ(Fenn_proxyAlloc(drv, &proxy, FENN_PROXY_ANY), FENN_EFAIL);
    EXPECT_EQ(drv->proxyFlag[0], before);
    // Thread 38 is named by the caller and not taken from the range, so the rollback must not mark
    // it free: a later request for any thread could then hand it out.
    EXPECT_EQ(Fenn_proxyAlloc(drv, &proxy, 38), FENN_EFAIL);
    EXPECT_EQ(drv->proxyFlag[0], before);
    EXPECT_EQ(proxy.proxyInitDone, 0u);
}

TEST_F(Controlled, FlowThresholdsGoInThirtyTwoByteUnits)
{
    Fenn_FlowObj flows = {};
    ASSERT_EQ(Fenn_flowAlloc(drv, &flows, 4), FENN_SOK);
    Fenn_FlowPrms p;
    FennFlowPrms_init(&p, 0);
    // The division by 32 rounds down: 1536 gives 48, 1000 gives 31 (31.25) and 31 gives 0.
    p.sizeThresh0 = 1536;
    p.sizeThresh1 = 1000;
    p.sizeThresh2 = 31;
    p.defaultRxCQ = 801;
    // Index 3 is the last of the four allocated flows; index 4, tried at the end, is the first one
    // refused.
    ASSERT_EQ(Fenn_flowConfig(&flows, 3, &p), FENN_SOK);
    const uint16_t flow = Fenn_flowGetNum(&flows) + 3;
    const vsoc::DmaFlowThresholds* t = dm().flowThresholds(212, flow);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sizeThreshold[0], 48);
    EXPECT_EQ(t->sizeThreshold[1], 31);
    EXPECT_EQ(t->sizeThreshold[2], 0);
    EXPECT_EQ(t->validParams, 0x7Fu);
    const vsoc::DmaFlowConfig* f = dm().flow(212, flow);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->validParams, 0x7FFFFu);
    EXPECT_EQ(f->destRing, 801);
    // The test sets neither selector, so these two values come from FennFlowPrms_init.
    EXPECT_EQ(f->srcTagHiSel, 2);
    EXPECT_EQ(f->destTagHiSel, 5);
    TraceCapture trace;
    EXPECT_EQ(Fenn_flowConfig(&flows, 4, &p), FENN_EINVALID_PARAMS);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Invalid flow index!!!\n");
}

TEST_F(Controlled, BothFlowRequestsAreSentAndTheirFailuresSummed)
{
    dm().setFault(ZELPAV_MSG_RM_FENNP_FLOW_CFG, {.kind = DeviceManager::Fault::Kind::NoAck});
    Fenn_FlowObj flows = {};
    ASSERT_EQ(Fenn_flowAttach(drv, &flows, 200, 1), FENN_SOK);
    Fenn_FlowPrms p;
    FennFlowPrms_init(&p, 0);
    TraceCapture trace;
    EXPECT_EQ(Fenn_flowConfig(&flows, 0, &p), FENN_EFAIL);
    EXPECT_EQ(trace.text(), "[FENN] [Error] FENN RX flow config failed!!!\n");
    // The threshold record exists although the flow request before it was refused: the first
    // failure does not stop the second request.
    EXPECT_NE(dm().flowThresholds(212, 200), nullptr);
    dm().setFault(ZELPAV_MSG_RM_FENNP_FLOW_SIZE_THRESH_CFG, {.kind = DeviceManager::Fault::Kind::NoAck});
    // Both faults are active now, so the result is -1 + -1 = -2. That number equals FENN_EBADARGS,
    // so compare the result with FENN_SOK and do not read a cause from it.
    EXPECT_EQ(Fenn_flowConfig(&flows, 0, &p), 2 * FENN_EFAIL);
}

}  // namespace
