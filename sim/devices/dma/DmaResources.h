// The DMA resources the device-management controller's model accepts, applied to the packet
// DMA models of the main instance: each request becomes the matching call of the ring
// accelerator, the engine or the interrupt aggregator.
//
// Applied: ring configuration; transmit and receive channel configuration (teardown ring,
// suppression of the teardown message, forwarded flow range); flow configuration (completion
// ring, free ring of size class 0) and size classes; stream-thread pairs; stream-thread
// registers; interrupt routes by their valid fields: a ring's global event (source: the ring
// accelerator, a ring number), the event's status bit in a virtual interrupt, the virtual
// interrupt's line on this core.
// Not applied: the MCU instance's blocks, other cores' lines, the fields the models do not
// model (priorities, credits, tags, the free rings of a packet's second to fourth buffer),
// the valid-field masks of channel and flow requests (the firmware sends whole records).
// A request a model cannot carry out (a ring it cannot reach, threads that cannot carry
// packets, a route out of range or in place already) is counted in refused(); the controller
// has answered it by then, and the parts of a route the models did take stay. Proxy threads
// need nothing: every thread answers.
#pragma once

#include <cstdint>

#include "sim/devices/dma/DmaEngine.h"
#include "sim/devices/dma/DmaResourceSink.h"
#include "sim/devices/dma/InterruptAggregator.h"
#include "sim/devices/dma/RingAccelerator.h"
#include "oku/src/OkuSocMap.h"

namespace vsoc {

class DmaResources final : public DmaResourceSink {
public:
    // Controller device ids of the main instance's blocks and of this core.
    static constexpr std::uint16_t kRingDevice = OKU_SOC_DEVID_LOBBE;
    static constexpr std::uint16_t kEngineDevice = OKU_SOC_DEVID_FENNP;
    static constexpr std::uint16_t kInterconnectDevice = OKU_SOC_DEVID_NUVI;
    static constexpr std::uint16_t kAggregatorDevice = OKU_SOC_DEVID_INTAGGR;
    static constexpr std::uint16_t kThisCore = OKU_SOC_DEVID_THIS_CORE;

    DmaResources(RingAccelerator& ra, DmaEngine& engine, InterruptAggregator& ia)
        : ra_(ra), engine_(engine), ia_(ia)
    {
    }

    void configureRing(const DmaRingConfig& cfg) override;
    void configureTxChannel(const DmaTxChannelConfig& cfg) override;
    void configureRxChannel(const DmaRxChannelConfig& cfg) override;
    void configureFlow(const DmaFlowConfig& cfg) override;
    void configureFlowThresholds(const DmaFlowThresholds& cfg) override;
    void pairThreads(const DmaThreadPair& pair) override;
    void unpairThreads(const DmaThreadPair& pair) override;
    std::uint32_t readThreadRegister(const DmaThreadRegister& reg) override;
    void writeThreadRegister(const DmaThreadRegister& reg, std::uint32_t value) override;
    void configureProxy(const DmaProxyConfig&) override {}
    void addIrqRoute(const IrqRoute& route) override;
    void removeIrqRoute(const IrqRoute& route) override;

    std::uint64_t refused() const { return refused_; }

private:
    struct RouteParts {
        bool ringEvent, eventToBit, vintToLine;
    };
    static RouteParts partsOf(const IrqRoute& route);
    void applied(bool ok)
    {
        if (!ok)
            refused_++;
    }

    RingAccelerator& ra_;
    DmaEngine& engine_;
    InterruptAggregator& ia_;
    std::uint64_t refused_ = 0;
};

}  // namespace vsoc
