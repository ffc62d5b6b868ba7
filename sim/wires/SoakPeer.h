// A wire's back-end that is a scripted peer inside the process, for long runs in fast time: its
// traffic is paced by virtual time, which a host peer could not follow. It leases the firmware
// an address (a minimal DHCP server), answers ARP, sends an ICMP echo request every virtual
// second and, every virtual minute, a short TCP exchange with the test servers, alternately the
// data source (port 1000) and the null sink (port 1001). Each virtual hour it prints the
// process's resident memory and its own counters on standard error, and a last line at exit. A TCP exchange is not retransmitted: one still open at the next minute is reset and
// counted as stalled, which the wire carries without loss.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/wires/Wire.h"

namespace vsoc {

struct SoakCounters {
    std::uint64_t leases = 0;          // DHCP acknowledgements sent
    std::uint64_t pingsSent = 0;
    std::uint64_t pingsAnswered = 0;
    std::uint64_t exchangesStarted = 0;
    std::uint64_t exchangesDone = 0;   // both directions closed
    std::uint64_t exchangesStalled = 0;
    std::uint64_t bytesFromSource = 0;
    std::uint64_t bytesToSink = 0;
    std::uint64_t resetsReceived = 0;
    std::uint64_t framesIgnored = 0;   // from the firmware and not for this peer's script
};

class SoakPeer final : public WireBackend {
public:
    SoakPeer(Wire& wire, Scheduler& sched);

    bool transmit(std::span<const std::uint8_t> frame) override;
    std::string haltLines() const override { return line("end"); }
    const SoakCounters& counters() const { return counters_; }

private:
    enum class Tcp { Idle, SynSent, Open, FinSent, Closed };

    void onArp(std::span<const std::uint8_t> arp);
    void onIp(std::span<const std::uint8_t> ip);
    void onDhcp(std::span<const std::uint8_t> bootp);
    void onTcp(std::span<const std::uint8_t> tcp);
    void ping();
    void exchange();
    void report();
    void sendIp(std::uint8_t protocol, std::uint32_t dst, const std::uint8_t* dstMac,
                std::span<const std::uint8_t> payload);
    void sendTcp(std::uint8_t flags, std::span<const std::uint8_t> data = {});
    std::string line(const char* when) const;

    Wire& wire_;
    Scheduler& sched_;
    SoakCounters counters_;
    std::array<std::uint8_t, 6> firmwareMac_{};
    std::uint32_t firmwareIp_ = 0;   // 0 until leased
    std::uint16_t pingSeq_ = 0;
    std::uint64_t minutes_ = 0;
    std::uint64_t hours_ = 0;
    // The current TCP exchange.
    Tcp tcp_ = Tcp::Idle;
    std::uint16_t localPort_ = 40000;
    std::uint16_t remotePort_ = 0;
    std::uint32_t sndNxt_ = 0;
    std::uint32_t rcvNxt_ = 0;
    std::uint32_t wanted_ = 0;       // bytes asked of the data source
    std::uint32_t received_ = 0;
    bool peerFin_ = false;
    bool finAcked_ = false;
    std::vector<std::uint8_t> out_;  // the frame being built, kept from frame to frame
    Event pingEvent_ = Event::member<&SoakPeer::ping>(this);
    Event exchangeEvent_ = Event::member<&SoakPeer::exchange>(this);
    Event reportEvent_ = Event::member<&SoakPeer::report>(this);
};

}  // namespace vsoc
