// A wire's back-end on a Linux TAP device: frames the port sends appear on the interface, and
// what Linux sends out of the interface comes to the port. The device is created if it does
// not exist (which needs the right to administer the network); one that the back-end created
// goes when it closes. The cable follows the interface's administrative state: setting it
// down takes the cable away, setting it up again plugs it in (watched through a route
// netlink socket). An interface that goes away (deleted, or its descriptor failing) is let go
// and the cable pulled; when an interface of the same name appears again it is taken again
// and the cable follows its state.
//
// Consecutive TCP segments of one flow leave as one write (TcpSegmentBatch): they are held
// until a frame that does not continue them, a PSH, a full batch, the CPU waiting (the
// scheduler's look at host I/O), the SoC's halt or kHoldNanos of virtual time, whichever comes
// first. A capture on the interface therefore shows them merged, as one above a NIC's receive
// offload does; the wire's own capture (--pcap) shows each frame as the port sent it.
//
// The writes themselves are made in order on a host thread of the device's own (TapWriter), so
// that Linux's receive of them is not the CPU thread's time. A write the host refuses is counted
// as refused (Wire::hostRefusedHeld) when the CPU next waits, at the SoC's halt, which waits for
// every write, or when the device goes.
#pragma once

#include <memory>
#include <string>

#include "sim/wires/TapWriter.h"
#include "sim/wires/TcpSegmentBatch.h"
#include "sim/wires/Wire.h"

namespace vsoc {

class TapDevice final : public WireBackend {
public:
    static std::unique_ptr<TapDevice> open(const std::string& name, Wire& wire, Scheduler& sched,
                                           std::string& error);
    ~TapDevice() override;

    bool transmit(std::span<const std::uint8_t> frame) override;
    void resumeReading() override;
    bool up() const { return up_; }

    // The longest a held segment waits for the ones that would join it.
    static constexpr Nanos kHoldNanos = 100'000;

private:
    TapDevice(Wire& wire, Scheduler& sched) : wire_(wire), sched_(sched) {}
    std::string where() const;
    bool attachDevice(std::string& error);
    void detachDevice();
    bool comesBack(int index) const;
    void reattachDevice();
    void poll();
    void readSome();
    void readLinkChanges();
    void flush();
    void handOver(bool waitForWrites);

    Wire& wire_;
    Scheduler& sched_;
    int fd_ = -1;
    std::unique_ptr<TapWriter> writer_;   // while fd_ is open
    int netlink_ = -1;
    std::string name_;
    int index_ = 0;
    int goneIndex_ = 0;   // the interface's index before it went
    bool up_ = false;
    TcpSegmentBatch batch_;
    Event flushEvent_ = Event::member<&TapDevice::flush>(this);
};

}  // namespace vsoc
