// What the device-management controller's model tells the DMA models (ring accelerator,
// packet DMA engine, stream-thread interconnect, proxies, interrupt aggregator) once it has
// accepted a resource request: the decoded fields as plain structs, independent of the
// message records. The controller keeps the same state itself; a sink only acts on it.
// Calls come on the CPU thread, inside the bus write that sent the request.
#pragma once

#include <cstdint>

namespace vsoc {

// A ring of the ring accelerator (request to `navId` 211 or 235).
struct DmaRingConfig {
    std::uint16_t navId;
    std::uint16_t index;          // ring number
    std::uint32_t validParams;
    std::uint64_t addr;           // ring memory's physical address
    std::uint32_t count;          // elements
    std::uint8_t mode;
    std::uint8_t elementSize;     // element-size code
    std::uint8_t orderId;
    std::uint16_t virtId;
    bool operator==(const DmaRingConfig&) const = default;
};

// A transmit channel of the packet DMA engine (`navId` 212 or 236).
struct DmaTxChannelConfig {
    std::uint16_t navId;
    std::uint16_t index;          // channel
    std::uint32_t validParams;
    std::uint8_t pauseOnError;
    std::uint8_t filterEinfo;
    std::uint8_t filterPswords;
    std::uint8_t addressType;
    std::uint8_t channelType;
    std::uint8_t suppressTeardownPacket;
    std::uint16_t fetchSize;
    std::uint8_t creditCount;
    std::uint16_t teardownRing;   // where a teardown completion is posted
    std::uint8_t priority;
    std::uint8_t qos;
    std::uint8_t orderId;
    std::uint16_t fifoDepth;
    std::uint8_t schedPriority;
    std::uint8_t burstSize;
    std::uint8_t teardownType;
    bool operator==(const DmaTxChannelConfig&) const = default;
};

// A receive channel of the packet DMA engine.
struct DmaRxChannelConfig {
    std::uint16_t navId;
    std::uint16_t index;          // channel
    std::uint32_t validParams;
    std::uint16_t fetchSize;
    std::uint16_t teardownRing;
    std::uint8_t priority;
    std::uint8_t qos;
    std::uint8_t orderId;
    std::uint8_t schedPriority;
    std::uint16_t flowStart;
    std::uint16_t flowCount;
    std::uint8_t pauseOnError;
    std::uint8_t addressType;
    std::uint8_t channelType;
    std::uint8_t ignoreShort;
    std::uint8_t ignoreLong;
    std::uint8_t burstSize;
    bool operator==(const DmaRxChannelConfig&) const = default;
};

// A receive flow.
struct DmaFlowConfig {
    std::uint16_t navId;
    std::uint16_t flow;
    std::uint32_t validParams;
    std::uint8_t einfoPresent;
    std::uint8_t psinfoPresent;
    std::uint8_t errorHandling;
    std::uint8_t descType;
    std::uint16_t sopOffset;
    std::uint16_t destRing;       // completion ring of received packets
    std::uint8_t srcTagHi;
    std::uint8_t srcTagLo;
    std::uint8_t destTagHi;
    std::uint8_t destTagLo;
    std::uint8_t srcTagHiSel;
    std::uint8_t srcTagLoSel;
    std::uint8_t destTagHiSel;
    std::uint8_t destTagLoSel;
    std::uint16_t freeRing[4];    // free-descriptor rings 0 (size class 0), 1, 2, 3
    std::uint8_t psLocation;
    bool operator==(const DmaFlowConfig&) const = default;
};

// The size classes of a receive flow's free-descriptor ring 0.
struct DmaFlowThresholds {
    std::uint16_t navId;
    std::uint16_t flow;
    std::uint32_t validParams;
    std::uint16_t sizeThreshold[3];   // in 32-byte units
    std::uint16_t sizeClassRing[3];   // free rings of size classes 1, 2, 3
    std::uint8_t enable;
    bool operator==(const DmaFlowThresholds&) const = default;
};

// Two stream threads of the interconnect (`navId` 199 or 232) joined source to destination.
struct DmaThreadPair {
    std::uint32_t navId;
    std::uint32_t srcThread;
    std::uint32_t dstThread;
    bool operator==(const DmaThreadPair&) const = default;
};

// One configuration register of a stream thread.
struct DmaThreadRegister {
    std::uint16_t navId;
    std::uint16_t thread;
    std::uint16_t taddr;
    auto operator<=>(const DmaThreadRegister&) const = default;
};

// A proxy thread (`navId` 210 or 234) opened to a host.
struct DmaProxyConfig {
    std::uint16_t navId;
    std::uint16_t index;          // proxy thread
    std::uint32_t validParams;
    std::uint8_t host;            // the requesting host
    bool operator==(const DmaProxyConfig&) const = default;
};

// An interrupt route; `validParams` says which of the fields after the source apply.
struct IrqRoute {
    std::uint32_t validParams;
    std::uint16_t srcId;
    std::uint16_t srcIndex;
    std::uint16_t dstId;
    std::uint16_t dstHostIrq;
    std::uint16_t iaId;
    std::uint16_t vint;
    std::uint16_t globalEvent;
    std::uint8_t vintStatusBit;
    std::uint8_t secondaryHost;
    bool operator==(const IrqRoute&) const = default;
};

class DmaResourceSink {
public:
    virtual ~DmaResourceSink() = default;
    virtual void configureRing(const DmaRingConfig& cfg) = 0;
    virtual void configureTxChannel(const DmaTxChannelConfig& cfg) = 0;
    virtual void configureRxChannel(const DmaRxChannelConfig& cfg) = 0;
    virtual void configureFlow(const DmaFlowConfig& cfg) = 0;
    virtual void configureFlowThresholds(const DmaFlowThresholds& cfg) = 0;
    virtual void pairThreads(const DmaThreadPair& pair) = 0;
    virtual void unpairThreads(const DmaThreadPair& pair) = 0;
    // With a sink the answer to a register read is the sink's (the engine may have changed
    // the register since it was written, e.g. a teardown clearing an enable bit).
    virtual std::uint32_t readThreadRegister(const DmaThreadRegister& reg) = 0;
    virtual void writeThreadRegister(const DmaThreadRegister& reg, std::uint32_t value) = 0;
    virtual void configureProxy(const DmaProxyConfig& cfg) = 0;
    virtual void addIrqRoute(const IrqRoute& route) = 0;
    virtual void removeIrqRoute(const IrqRoute& route) = 0;
};

}  // namespace vsoc
