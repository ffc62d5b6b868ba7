# The packet DMA engine with its resources, proxies, ring accelerator and interrupt aggregator.
target_sources(vsoc PRIVATE
    devices/dma/DmaEngine.cpp
    devices/dma/DmaResources.cpp
    devices/dma/ProxyBlock.cpp
    devices/dma/RingAccelerator.cpp
    devices/dma/InterruptAggregator.cpp
)
