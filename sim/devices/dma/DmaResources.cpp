// Accepted controller requests, turned into the DMA models' configuration calls.
#include "sim/devices/dma/DmaResources.h"

#include "drv/pavclient/src/PavclientRmMsg.h"

namespace vsoc {

// Filters each accepted request by device id, then hands it to the ring accelerator, the engine or
// the interrupt aggregator in that model's own form. A request for another device, or one the
// model turns down, ends in applied(false), which only raises a counter, so the caller gets no
// error back. Interrupt routes take a longer path: partsOf splits a route into up to three
// independent links, and adding or removing it acts on just those links. The object holds no
// resource state of its own beyond that counter.
void DmaResources::configureRing(const DmaRingConfig& cfg)
{
    RingConfig ring{cfg.addr, cfg.count, cfg.mode, cfg.elementSize, cfg.orderId};
    applied(cfg.navId == kRingDevice && ra_.configure(cfg.index, ring));
}

void DmaResources::configureTxChannel(const DmaTxChannelConfig& cfg)
{
    TxChannelConfig channel{cfg.teardownRing, cfg.suppressTeardownPacket != 0};
    applied(cfg.navId == kEngineDevice && engine_.configureTxChannel(cfg.index, channel));
}

void DmaResources::configureRxChannel(const DmaRxChannelConfig& cfg)
{
    RxChannelConfig channel{cfg.teardownRing, cfg.flowStart, cfg.flowCount};
    applied(cfg.navId == kEngineDevice && engine_.configureRxChannel(cfg.index, channel));
}

void DmaResources::configureFlow(const DmaFlowConfig& cfg)
{
    // Only free ring 0 goes in here; the rings of size classes 1 to 3 arrive through
    // configureFlowThresholds.
    FlowConfig flow{cfg.destRing, cfg.freeRing[0], cfg.errorHandling == 0};
    applied(cfg.navId == kEngineDevice && engine_.configureFlow(cfg.flow, flow));
}

void DmaResources::configureFlowThresholds(const DmaFlowThresholds& cfg)
{
    FlowSizeClasses classes;
    classes.thresholdEnable = cfg.enable;
    // Index 0 here is size class 1, because class 0 uses the flow's own free ring. Thresholds stay
    // in 32-byte units, so 4 means 128 bytes.
    for (unsigned i = 0; i < 3; ++i) {
        classes.thresholds[i] = cfg.sizeThreshold[i];
        classes.freeRings[i] = cfg.sizeClassRing[i];
    }
    applied(cfg.navId == kEngineDevice && engine_.configureFlowSizeClasses(cfg.flow, classes));
}

void DmaResources::pairThreads(const DmaThreadPair& pair)
{
    applied(pair.navId == kInterconnectDevice && engine_.pairThreads(pair.srcThread, pair.dstThread));
}

void DmaResources::unpairThreads(const DmaThreadPair& pair)
{
    applied(pair.navId == kInterconnectDevice &&
            engine_.unpairThreads(pair.srcThread, pair.dstThread));
}

std::uint32_t DmaResources::readThreadRegister(const DmaThreadRegister& reg)
{
    // Reads as 0 for another device, since the engine is then not asked.
    std::uint32_t value = 0;
    applied(reg.navId == kInterconnectDevice && engine_.readThreadRegister(reg.thread, reg.taddr, value));
    return value;
}

void DmaResources::writeThreadRegister(const DmaThreadRegister& reg, std::uint32_t value)
{
    applied(reg.navId == kInterconnectDevice &&
            engine_.writeThreadRegister(reg.thread, reg.taddr, value));
}

// Which links of the road source -> global event -> (virtual interrupt, bit) -> line this
// route names, by its valid fields.
DmaResources::RouteParts DmaResources::partsOf(const IrqRoute& route)
{
    // True only if all the given bits are set, so half of a pair such as device and interrupt
    // number does not count.
    auto has = [&route](std::uint32_t bits) { return (route.validParams & bits) == bits; };
    bool event = has(ZELPAV_RM_IRQ_VALID_GLOBAL_EVENT);
    bool vint = has(ZELPAV_RM_IRQ_VALID_IA_ID | ZELPAV_RM_IRQ_VALID_VINT) &&
                route.iaId == kAggregatorDevice;
    bool bit = has(ZELPAV_RM_IRQ_VALID_VINT_STATUS_BIT_INDEX);
    bool line = has(ZELPAV_RM_IRQ_VALID_DST_ID | ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ) &&
                route.dstId == kThisCore;
    // A route with only the aggregator, virtual interrupt and line fields valid, for this
    // aggregator and core, gives {false, false, true}: the line is connected and no event is
    // touched.
    return {event && route.srcId == kRingDevice, event && vint && bit, vint && line};
}

void DmaResources::addIrqRoute(const IrqRoute& route)
{
    RouteParts parts = partsOf(route);
    // Each link is tried even after an earlier one failed, and links already made are not rolled
    // back. One refused route counts once, however many links failed; a route with no link counts
    // as success.
    bool ok = true;
    if (parts.ringEvent)
        ok &= ra_.setEvent(route.srcIndex, route.globalEvent);
    if (parts.eventToBit)
        ok &= ia_.mapEvent(route.globalEvent, route.vint, route.vintStatusBit);
    if (parts.vintToLine)
        ok &= ia_.routeVint(route.vint, route.dstHostIrq);
    applied(ok);
}

void DmaResources::removeIrqRoute(const IrqRoute& route)
{
    RouteParts parts = partsOf(route);
    bool ok = true;
    if (parts.ringEvent)
        ok &= ra_.clearEvent(route.srcIndex);
    // The event number alone selects the mapping to drop.
    if (parts.eventToBit)
        ok &= ia_.unmapEvent(route.globalEvent);
    if (parts.vintToLine)
        ok &= ia_.unrouteVint(route.vint);
    applied(ok);
}

}  // namespace vsoc
