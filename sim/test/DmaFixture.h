// The packet DMA blocks of a SoC at power-on, mapped on its bus, with memory for rings and
// descriptors and a recorder standing in for the interrupt manager's input lines. Tests
// reach the blocks through the bus as the firmware does, and configure them as the
// device-management controller does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "SocFixture.h"
#include "sim/core/Soc.h"
#include "sim/devices/dma/DmaEngine.h"
#include "sim/devices/dma/InterruptAggregator.h"
#include "sim/devices/dma/LoopbackPeer.h"
#include "sim/devices/dma/ProxyBlock.h"
#include "sim/devices/dma/RingAccelerator.h"
#include "vsoc/Bus.h"

namespace vsoc::test {

inline std::uint32_t addressOf(const void* p)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

class DmaTest : public ::testing::Test {
protected:
    static constexpr unsigned kRingElements = 16;
    static constexpr unsigned kRingMemories = 10;
    static constexpr unsigned kDescriptors = 32;
    static constexpr unsigned kBufferBytes = 512;

    void SetUp() override
    {
        startSocStack();
        soc.reset();
        ia.attach(soc.bus);
        ra.attach(soc.bus);
        proxy.attach(soc.bus);
        engine.attach(soc.bus);
    }

    static std::uint32_t ringRt(unsigned ring, std::uint32_t offset)
    {
        return RingAccelerator::kRealTimeBase + ring * RingAccelerator::kPageBytes + offset;
    }
    static std::uint32_t ringFifo(unsigned ring, std::uint32_t offset)
    {
        return RingAccelerator::kFifoBase + ring * RingAccelerator::kPageBytes + offset;
    }
    static std::uint32_t txRt(unsigned channel, std::uint32_t offset)
    {
        return DmaEngine::kTxRealTimeBase + channel * DmaEngine::kChannelPageBytes + offset;
    }
    static std::uint32_t rxRt(unsigned channel, std::uint32_t offset)
    {
        return DmaEngine::kRxRealTimeBase + channel * DmaEngine::kChannelPageBytes + offset;
    }
    static std::uint32_t vintReg(unsigned vint, std::uint32_t offset)
    {
        return InterruptAggregator::kVintBase + vint * InterruptAggregator::kVintStride + offset;
    }

    // Ring `ring` in ring mode over memory block `memory`, as the controller configures it.
    void configureRing(unsigned ring, unsigned memory, std::uint8_t mode = 0,
                       std::uint8_t sizeCode = 1)
    {
        RingConfig config;
        config.address = addressOf(ringMemory[memory]);
        config.elementCount = kRingElements;
        config.mode = mode;
        config.elementSizeCode = sizeCode;
        ASSERT_TRUE(ra.configure(ring, config));
        memoryOf[ring] = memory;
    }

    // Software's push in ring mode: the element at the write index, then doorbell +1.
    void pushBySoftware(unsigned ring, std::uint64_t element)
    {
        std::uint32_t index = vsoc_rd32(ringRt(ring, 0x1C));
        ringMemory[memoryOf.at(ring)][index] = element;
        vsoc_wr32(ringRt(ring, 0x10), 1);
    }

    // Software's pop in ring mode: the element at the read index, then doorbell -1.
    std::uint64_t popBySoftware(unsigned ring)
    {
        std::uint32_t index = vsoc_rd32(ringRt(ring, 0x24));
        std::uint64_t element = ringMemory[memoryOf.at(ring)][index];
        vsoc_wr32(ringRt(ring, 0x10), 0xFF);
        return element;
    }

    std::uint32_t occupancy(unsigned ring) { return vsoc_rd32(ringRt(ring, 0x18)); }

    // Lets the engine (and anything else scheduled) run for a while.
    void runFor(Nanos nanos) { soc.sched.advance(nanos); }

    Soc& soc = Soc::get();
    InterruptAggregator ia;
    RingAccelerator ra{ia};
    ProxyBlock proxy{ra};
    DmaEngine engine{ra};
    LoopbackPeer loopback{engine};
    RecordingLines lines;

    alignas(128) std::uint64_t ringMemory[kRingMemories][kRingElements * 2] = {};
    std::map<unsigned, unsigned> memoryOf;
    alignas(128) AnvlDma_AnvlHpdDesc descriptors[kDescriptors] = {};
    std::uint8_t buffers[kDescriptors][kBufferBytes] = {};
};

}  // namespace vsoc::test
