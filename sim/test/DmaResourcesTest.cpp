// Requests the controller accepts reach the DMA models: rings, routes and pairs sent as the
// firmware sends them configure the ring accelerator, the aggregator and the engine.
#include "ControllerFixture.h"
#include "DmaFixture.h"
#include "sim/devices/dma/DmaResources.h"

namespace vsoc::test {
namespace {

// Each test sends requests through the controller with exchange and then inspects the models
// directly, because an acknowledgement alone does not show that a request took effect. One test
// follows a ring push through its event and virtual interrupt to the line, then releases the
// route. The other sends requests that are acknowledged yet counted as refused.
constexpr std::uint16_t kRing = 0x130, kEvent = 2918, kVint = 216, kLine = 228;
constexpr std::uint8_t kBit = 3;

class DmaResourcesTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ia.attach(soc.bus);
        // Requests reach the models only through this sink, so it has to be set before the first
        // exchange.
        dm.setSink(&resources);
    }

    zelpav_msg_rm_ring_cfg_req ringRequest(std::uint16_t navId, std::uint32_t address)
    {
        auto r = make<zelpav_msg_rm_ring_cfg_req>(ZELPAV_MSG_RM_RING_CFG);
        r.valid_params = 0x3F;
        r.nav_id = navId;
        r.index = kRing;
        r.addr_lo = address;
        r.count = 16;
        r.size = 1;
        return r;
    }
    // Set and release share this body, so a release names exactly the route that was set.
    zelpav_msg_rm_irq_set_req routeRequest(std::uint16_t type)
    {
        auto r = make<zelpav_msg_rm_irq_set_req>(type);
        r.valid_params = 0x3F;
        r.src_id = DmaResources::kRingDevice;
        r.src_index = kRing;
        r.dst_id = DmaResources::kThisCore;
        r.dst_host_irq = kLine;
        r.ia_id = DmaResources::kAggregatorDevice;
        r.vint = kVint;
        r.global_event = kEvent;
        r.vint_status_bit_index = kBit;
        r.secondary_host = 0xFF;
        return r;
    }
    zelpav_msg_rm_nuvi_pair_req pairRequest(std::uint32_t source, std::uint32_t destination)
    {
        auto r = make<zelpav_msg_rm_nuvi_pair_req>(ZELPAV_MSG_RM_NUVI_PAIR);
        r.nav_id = DmaResources::kInterconnectDevice;
        r.src_thread = source;
        r.dst_thread = destination;
        return r;
    }

    // Declaration order matters: each model takes references to those above it, which are built
    // earlier and destroyed later.
    InterruptAggregator ia;
    RingAccelerator ra{ia};
    DmaEngine engine{ra};
    DmaResources resources{ra, engine, ia};
    alignas(128) std::uint64_t ringMemory[16] = {};
};

TEST_F(DmaResourcesTest, AcceptedRequestsConfigureTheDmaModels)
{
    constexpr std::uint32_t kSource = DmaEngine::kSourceThreadBase + 118;
    constexpr std::uint32_t kDestination = DmaEngine::kDestinationThreadBase + 118;
    ASSERT_TRUE(acked(exchange(ringRequest(DmaResources::kRingDevice, addressOf(ringMemory)))));
    ASSERT_TRUE(acked(exchange(routeRequest(ZELPAV_MSG_RM_IRQ_SET))));
    ASSERT_TRUE(acked(exchange(pairRequest(kSource, kDestination))));
    EXPECT_TRUE(ra.configured(kRing));
    // The direct call bypasses resources, so its refusal is not part of the refused count checked
    // at the end.
    EXPECT_FALSE(engine.pairThreads(kSource, kDestination));   // paired already

    // Unmasks bit 3 (value 8); without it the push would set the status but leave the line low.
    vsoc_wr32(InterruptAggregator::kVintBase + kVint * InterruptAggregator::kVintStride,
              1u << kBit);
    ASSERT_TRUE(ra.push(kRing, 1));
    EXPECT_EQ(ia.status(kVint), 1ull << kBit);
    EXPECT_TRUE(lines.level[kLine]);

    // Status bit 3 has not been cleared here, so the line falls because of the release and not
    // because the interrupt was served.
    ASSERT_TRUE(acked(exchange(routeRequest(ZELPAV_MSG_RM_IRQ_RELEASE))));
    EXPECT_FALSE(lines.level[kLine]);   // the virtual interrupt no longer drives it
    ASSERT_TRUE(ra.push(kRing, 2));
    // The ring still accepts the second push, but the count stays at the first push's single
    // raise.
    EXPECT_EQ(ia.raisedCount(kEvent), 1u);
    EXPECT_EQ(resources.refused(), 0u);
}

TEST_F(DmaResourcesTest, ARequestTheModelsCannotCarryOutIsCountedAndChangesNothing)
{
    ASSERT_TRUE(acked(exchange(ringRequest(DmaResources::kRingDevice, 0))));   // no memory
    ASSERT_TRUE(acked(exchange(ringRequest(235, addressOf(ringMemory)))));      // MCU instance
    // Both threads lie in the source range, so the pair has no destination.
    ASSERT_TRUE(acked(exchange(pairRequest(DmaEngine::kSourceThreadBase + 1,
                                           DmaEngine::kSourceThreadBase + 2))));
    EXPECT_EQ(resources.refused(), 3u);
    EXPECT_FALSE(ra.configured(kRing));
}

}  // namespace
}  // namespace vsoc::test
