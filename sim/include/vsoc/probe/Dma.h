// Test side of the virtual SoC: the packet DMA and its resources.
#pragma once

#include "sim/devices/dma/DmaEngine.h"
#include "sim/devices/dma/DmaResources.h"
#include "sim/devices/dma/InterruptAggregator.h"
#include "sim/devices/dma/LoopbackPeer.h"
#include "sim/devices/dma/ProxyBlock.h"
#include "sim/devices/dma/RingAccelerator.h"

namespace vsoc::probe {

InterruptAggregator& interruptAggregator();
RingAccelerator& ringAccelerator();
ProxyBlock& proxy();
DmaEngine& dmaEngine();
LoopbackPeer& loopback();
DmaResources& dmaResources();

}  // namespace vsoc::probe
