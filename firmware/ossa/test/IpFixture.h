// A running stack for the IPv4 tests: one run of NC_NetStart in its own task on a booted
// kernel in fast virtual time, over a test Ethernet device whose sent frames are recorded, with
// 192.168.1.10/24 bound on it. Tests hand frames to the receive path under the kernel lock,
// let virtual time pass with TaskSleep, and read what the device sent and the hooks saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/test/StackFixture.h"

namespace ossa_testing {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOurIp = IPN_ADDR(192, 168, 1, 10);
constexpr uint32_t kOurMask = IPN_ADDR(255, 255, 255, 0);
constexpr uint32_t kPeerIp = IPN_ADDR(192, 168, 1, 20);
constexpr uint32_t kGatewayIp = IPN_ADDR(192, 168, 1, 1);
inline const Bytes kOurMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
inline const Bytes kPeerMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x20};
inline const Bytes kGatewayMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const Bytes kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Report {
    uint32_t msg;
    uint32_t p1, p2;
};

// Frame builders (network order throughout).
Bytes ether(const Bytes& dst, const Bytes& src, uint16_t type, const Bytes& payload);
struct Ipv4Spec {
    uint32_t src = kPeerIp, dst = kOurIp;
    uint8_t proto = 1, ttl = 64;
    uint16_t id = 0x1234, flagoff = 0;   // host order
    Bytes options;
};
Bytes ipv4(const Ipv4Spec& s, const Bytes& payload);
Bytes icmp(uint8_t type, uint8_t code, const Bytes& body);   // checksum filled
Bytes echo_request(uint16_t id, uint16_t seq, size_t dataBytes);
Bytes arp(uint16_t op, const Bytes& senderMac, uint32_t senderIp, const Bytes& targetMac, uint32_t targetIp);
// A UDP datagram (header and data), its checksum over the pseudo-header.
Bytes udp(uint16_t sport, uint16_t dport, const std::string& data, uint32_t src = kPeerIp, uint32_t dst = kOurIp);
uint16_t be16(const Bytes& b, size_t at);   // bounds-checked OKU_getBe16
uint32_t word(const Bytes& b, size_t at);   // as stored (network order word)

// The test device, what it sent (Ethernet frames, oldest first) and what the hooks saw.
extern NETIF_DEVICE testDev;
extern std::vector<Bytes> sent;
extern std::vector<Report> reports;

class IpStackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Hands one Ethernet frame to the receive path, as the device's packet service would.
    void receive(const Bytes& frame);
    // The same for a test that already holds the kernel lock (so no tick comes in between).
    static void receive_locked(const Bytes& frame);
    void receive_ip(const Ipv4Spec& s, const Bytes& payload) { receive(ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(s, payload))); }
    // Sends an ICMP datagram from the stack (a locally built packet through IPv4 transmit).
    int send_ip(uint32_t dst, const Bytes& payload, uint32_t flags = 0, uint32_t src = kOurIp);
    // The peer answers ARP: its MAC becomes known.
    void peer_answers_arp(uint32_t ip = kPeerIp, const Bytes& mac = kPeerMac);
    std::vector<Bytes> sent_of_type(uint16_t ethertype) const;

    // Entries to put in the run's configuration before the stack starts.
    virtual void configure(void* /*hCfg*/) {}
    void* config() const;

    DebugLevels levels{DBG_NONE, DBG_NONE};
    void* binding = nullptr;
};

}  // namespace ossa_testing
