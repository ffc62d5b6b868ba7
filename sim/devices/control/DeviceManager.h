// The device-management controller's firmware as this core sees it: it takes every request
// that arrives on this core's secure-proxy transmit threads, carries it out on its own state
// and answers on the host's response thread with a record of the same type, host and
// sequence number, the acknowledge flag set when the request was carried out. Requests whose
// flags ask for no answer are carried out silently. A secure host's messages carry the
// 32-bit secure header in both directions.
//
// State kept: device power states, resets and context-loss counts (any device id exists,
// off and with its resets at 0 until asked); clocks from a table the SoC assembly or a test
// fills (state, parents with the rates each grants exactly, current parent and rate); the
// interrupt routes; DMA rings, channels, flows, flow size thresholds, stream-thread pairs and
// registers, and proxy threads (each request's fields are applied as a whole and kept with
// its valid_params; a sink, when set, hears of each one it accepts); the table of resource
// ranges. Every request received is logged.
//
// Refused (answered without the acknowledge flag, counted in rejected()): a header whose
// host is not the thread's, an unknown message type, a record that does not fit the window,
// an unknown device id for the DMA block addressed, an unknown clock or parent, a rate no
// parent grants, a duplicate route or pair, a release of a route or pair that does not exist.
//
// Fault injection per message type: no acknowledge, thread error (no answer; the host's
// response thread shows an error until a test clears it), no response, a wrong sequence
// number, a delayed response. The first three leave the request not carried out; the last
// two carry it out. A fault holds until cleared, or for a given number of requests.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "sim/devices/BoundedLog.h"
#include "drv/pavclient/src/PavclientMsg.h"
#include "sim/core/Soc.h"
#include "sim/devices/dma/DmaResourceSink.h"
#include "sim/devices/control/SecureProxy.h"

namespace vsoc {

class DeviceManager {
public:
    struct Device {
        std::uint8_t programmedState = 0;   // 0 off, 1 retention, 2 on
        std::uint8_t currentState = 0;
        std::uint32_t resets = 0;
        std::uint32_t contextLossCount = 0;   // counts switches to off
    };

    struct ClockParent {
        std::uint32_t id;                   // the clock id the firmware selects it by
        std::vector<std::uint64_t> rates;   // rates it grants exactly, in Hz
    };
    struct Clock {
        std::uint8_t programmedState = 0;
        std::uint8_t currentState = 0;
        std::vector<ClockParent> parents;
        std::size_t parent = 0;             // index of the current parent
        std::uint64_t freqHz = 0;
    };

    struct ResourceRange {
        std::uint16_t start;
        std::uint16_t num;
    };

    struct Fault {
        enum class Kind { None, NoAck, ThreadError, NoResponse, WrongSequence, Delayed };
        Kind kind = Kind::None;
        std::uint8_t seq = 0x80;   // WrongSequence: the number the response carries instead
        Nanos delay = 0;           // Delayed: virtual time until the response is queued
        unsigned times = 0;        // requests it applies to before it clears; 0: until cleared
    };

    struct Request {
        std::uint16_t type;
        std::uint8_t host;
        std::uint8_t seq;
        std::uint32_t flags;
        unsigned thread;
        std::optional<std::uint32_t> secHeader;   // on a secure host's thread
        std::vector<std::uint8_t> bytes;          // the record, header included (the type's
                                                  // record size; the window for unknown types)
    };

    // Answers on `proxy`'s receive threads and registers itself as its receiver.
    explicit DeviceManager(SecureProxy& proxy);

    // Configuration.
    void addClock(std::uint32_t device, std::uint32_t clock, Clock c);
    // `host` is the host whose range it is (the request's secondary host, or its sender).
    void setResourceRange(std::uint16_t type, std::uint8_t subtype, std::uint8_t host,
                          ResourceRange range);
    void setFault(std::uint16_t type, Fault fault);
    void clearFaults();
    // Answers of `type` are zero-padded to `bytes` (for responses longer than a window).
    void setResponseSize(std::uint16_t type, std::size_t bytes);
    void setSink(DmaResourceSink* sink) { sink_ = sink; }

    // State, for tests and the models that read it.
    Device device(std::uint32_t id) const;
    const Clock* clock(std::uint32_t device, std::uint32_t clock) const;
    const std::vector<IrqRoute>& irqRoutes() const { return irqRoutes_; }
    const DmaRingConfig* ring(std::uint16_t navId, std::uint16_t index) const;
    const DmaTxChannelConfig* txChannel(std::uint16_t navId, std::uint16_t index) const;
    const DmaRxChannelConfig* rxChannel(std::uint16_t navId, std::uint16_t index) const;
    const DmaFlowConfig* flow(std::uint16_t navId, std::uint16_t flow) const;
    const DmaFlowThresholds* flowThresholds(std::uint16_t navId, std::uint16_t flow) const;
    const std::vector<DmaThreadPair>& threadPairs() const { return threadPairs_; }
    std::uint32_t threadRegister(const DmaThreadRegister& reg) const;
    const DmaProxyConfig* proxy(std::uint16_t navId, std::uint16_t index) const;

    const std::vector<Request>& log() const { return log_.entries(); }
    void clearLog() { log_.clear(); }
    std::uint64_t rejected() const { return rejected_; }

private:
    struct Incoming {
        const SecureProxyHost& host;
        const zelpav_header& hdr;
        const std::uint8_t* record;   // the whole request record, header first
    };
    using CarryOut = bool (DeviceManager::*)(const Incoming& in, std::uint8_t* response);
    struct Handler {
        std::uint16_t type;
        std::uint16_t requestBytes;
        std::uint16_t responseBytes;
        CarryOut carryOut;
    };
    static const Handler kHandlers[];
    static const Handler* handlerFor(std::uint16_t type);

    void receive(unsigned thread, std::span<const std::uint8_t> message);
    void answer(const SecureProxyHost& host, std::vector<std::uint8_t> response, Nanos delay);
    bool refuse();
    template <class Record>
    Clock* clockNamedBy(const Record& req);

    bool setClock(const Incoming& in, std::uint8_t* response);
    bool getClock(const Incoming& in, std::uint8_t* response);
    bool setClockParent(const Incoming& in, std::uint8_t* response);
    bool getClockParent(const Incoming& in, std::uint8_t* response);
    bool getNumClockParents(const Incoming& in, std::uint8_t* response);
    bool setFreq(const Incoming& in, std::uint8_t* response);
    bool queryFreq(const Incoming& in, std::uint8_t* response);
    bool getFreq(const Incoming& in, std::uint8_t* response);
    bool setDevice(const Incoming& in, std::uint8_t* response);
    bool getDevice(const Incoming& in, std::uint8_t* response);
    bool setDeviceResets(const Incoming& in, std::uint8_t* response);
    bool irqSet(const Incoming& in, std::uint8_t* response);
    bool irqRelease(const Incoming& in, std::uint8_t* response);
    bool ringCfg(const Incoming& in, std::uint8_t* response);
    bool txChCfg(const Incoming& in, std::uint8_t* response);
    bool rxChCfg(const Incoming& in, std::uint8_t* response);
    bool flowCfg(const Incoming& in, std::uint8_t* response);
    bool flowSizeThreshCfg(const Incoming& in, std::uint8_t* response);
    bool nuviPair(const Incoming& in, std::uint8_t* response);
    bool nuviUnpair(const Incoming& in, std::uint8_t* response);
    bool nuviRead(const Incoming& in, std::uint8_t* response);
    bool nuviWrite(const Incoming& in, std::uint8_t* response);
    bool proxyCfg(const Incoming& in, std::uint8_t* response);
    bool getResourceRange(const Incoming& in, std::uint8_t* response);

    using Key = std::pair<std::uint32_t, std::uint32_t>;   // (device or nav id, index)
    SecureProxy& proxy_;
    DmaResourceSink* sink_ = nullptr;
    std::map<std::uint32_t, Device> devices_;
    std::map<Key, Clock> clocks_;
    std::vector<IrqRoute> irqRoutes_;
    std::map<Key, DmaRingConfig> rings_;
    std::map<Key, DmaTxChannelConfig> txChannels_;
    std::map<Key, DmaRxChannelConfig> rxChannels_;
    std::map<Key, DmaFlowConfig> flows_;
    std::map<Key, DmaFlowThresholds> flowThresholds_;
    std::vector<DmaThreadPair> threadPairs_;
    std::map<DmaThreadRegister, std::uint32_t> threadRegisters_;
    std::map<Key, DmaProxyConfig> proxies_;
    std::map<std::tuple<std::uint16_t, std::uint8_t, std::uint8_t>, ResourceRange> ranges_;
    std::map<std::uint16_t, Fault> faults_;
    std::map<std::uint16_t, std::size_t> responseSizes_;
    BoundedLog<Request> log_;
    std::uint64_t rejected_ = 0;
    // Answers held back by the delayed-response fault, each posted by its own event.
    struct DelayedAnswer {
        DelayedAnswer(DeviceManager* m, unsigned t, std::vector<std::uint8_t> r)
            : manager(m), thread(t), response(std::move(r))
        {
        }
        DeviceManager* manager;
        unsigned thread;
        std::vector<std::uint8_t> response;
        Event event;
    };
    std::list<DelayedAnswer> delayed_;
    static void postDelayed(void* answer);
};

}  // namespace vsoc
