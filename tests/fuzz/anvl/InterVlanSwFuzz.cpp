// Fuzz target: frames from a wire into the software inter-VLAN forwarding (AnvlAppInterVlanSw.cpp)
// as the device runs it: the forwarding task started by the application's address hook on the
// set-up of Eth0Switch.h, and command 9 of the JSON configuration server given once, so that the
// lookup engine's classifier steers the host's frames from 10.0.1.1 (02:00:00:00:01:01, VLAN 10,
// MAC port 0) to 10.0.7.7 into the task's flow. The task rewrites each one in place
// (AnvlApp_rewriteFrame: MAC addresses, VLAN id, TTL, header checksum) and sends it back into the
// switch, towards 02:00:00:00:07:07 on VLAN 20 behind MAC port 7; what it does not forward goes
// back to its flow's free ring.
//
// Input: up to 16 records, each a 2-byte big-endian header and the frame: bits 10..0 the frame's
// length (0 to 2047; bytes past the input's end are 0), bit 15 the fix-up: the classifier's
// fields written over the frame (destination the host port's address, source 02:00:00:00:01:01,
// a tag of VLAN 10 keeping the input's priority bits, EtherType IPv4, source and destination
// address), so that the frame reaches the forwarding; bits 13..11 a wait of that many 1 ms ticks
// after it. Every frame goes onto MAC port 0's wire; each input ends with 5 ticks for its frames
// to come through.
//
// Checked: a frame that leaves MAC port 7 with the forwarding's addresses (but an input frame the
// lookup engine switched as it was) has VLAN id 20, and one of the input frames it may have come
// from has its priority bits, a TTL one more and a right header checksum exactly when it has
// one. Between inputs: the learned addresses carry over, as on a wire.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "oku/src/OkuByteOrder.h"
#include "osal/osal.h"
#include "sim/wires/Wires.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/anvl/Eth0Switch.h"

extern "C" void IpAddrHookFxn(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);

namespace {

using vornet_fuzz::Input;

constexpr uint16_t kLengthMask = 0x07FF;
constexpr uint16_t kFixUpBit = 0x8000;
constexpr int kWaitShift = 11;
constexpr uint16_t kWaitMask = 0x7;
constexpr int kSettleTicks = 5;
constexpr int kMaxRecords = 16;
constexpr int kReadyTicks = 1000;

constexpr uint8_t kHostMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};   // the forwarding's own
constexpr AnvlCfgServer_InterVlanConfig kRoute = {
    .srcMacAddr = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01}, .srcIpv4Addr = {10, 0, 1, 1}, .ingVlanId = 10,
    .ingPortNum = 0, .dstMacAddr = {0x02, 0x00, 0x00, 0x00, 0x07, 0x07}, .dstIpv4Addr = {10, 0, 7, 7},
    .egrVlanId = 20, .egrPortNum = 7};
// The tagged IPv4 frame's fields.
constexpr uint32_t kTci = 14, kType = 16, kIp = 18, kTtl = kIp + 8, kChecksum = kIp + 10;

bool headerChecksumRight(const uint8_t* f, size_t len)
{
    const size_t hl = (f[kIp] & 0x0F) * 4u;
    if (hl < 20 || kIp + hl > len)
        return false;
    uint32_t sum = 0;
    for (size_t i = 0; i < hl; i += 2)
        sum += OKU_getBe16(f + kIp + i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

// The input's frames as they went onto the wire.
std::vector<vsoc::Frame> sent;

// Whether `in` is the input frame `out` was forwarded from: the same bytes past the addresses and
// the tag, but for the TTL and the header checksum (the switch may pad a short frame to the
// wire's minimum).
bool forwardedFrom(const vsoc::Frame& in, std::span<const std::uint8_t> out)
{
    return in.size() >= kIp + 20 && in.size() <= out.size() &&
           std::memcmp(in.data() + kType, out.data() + kType, kTtl - kType) == 0 &&
           std::memcmp(in.data() + kTtl + 1, out.data() + kTtl + 1, kChecksum - kTtl - 1) == 0 &&
           std::memcmp(in.data() + kChecksum + 2, out.data() + kChecksum + 2, in.size() - kChecksum - 2) == 0;
}

// A frame the forwarding sent out of MAC port 7, against the input frames it may have come from
// (the same but for TTL, priority bits or header checksum): one of them must have its TTL one
// more, its priority bits, and a right header checksum exactly when this frame has one.
void checkForwarded(std::span<const std::uint8_t> f)
{
    if (f.size() < kIp + 20 || std::memcmp(f.data(), kRoute.dstMacAddr, 6) != 0 ||
        std::memcmp(f.data() + 6, kHostMac, 6) != 0)
        return;   // not the forwarding's (a flood of the lookup engine's, say)
    for (const vsoc::Frame& in : sent)
        if (!in.empty() && in.size() <= f.size() && std::memcmp(in.data(), f.data(), in.size()) == 0)
            return;   // an input frame with these addresses already, which the lookup engine switched
    const uint16_t tciOut = OKU_getBe16(f.data() + kTci);
    if ((tciOut & 0x0FFF) != kRoute.egrVlanId)
        vornet_fuzz::fail("a forwarded frame's VLAN is not the egress VLAN");
    const bool checksumRight = headerChecksumRight(f.data(), f.size());
    enum Match { kNoMatch, kAlike, kTtlToo, kPriorityToo, kAll } best = kNoMatch;
    for (const vsoc::Frame& in : sent) {
        if (!forwardedFrom(in, f))
            continue;
        const bool ttl = in[kTtl] == f[kTtl] + 1;
        const bool priority = ttl && (OKU_getBe16(in.data() + kTci) & 0xF000) == (tciOut & 0xF000);
        const bool checksum = priority && headerChecksumRight(in.data(), in.size()) == checksumRight;
        best = std::max(best, checksum ? kAll : priority ? kPriorityToo : ttl ? kTtlToo : kAlike);
    }
    if (best == kAlike)
        vornet_fuzz::fail("a forwarded frame's TTL is not one less");
    if (best == kTtlToo)
        vornet_fuzz::fail("a forwarded frame's priority bits are not the input's");
    if (best == kPriorityToo)
        vornet_fuzz::fail("a forwarded frame's header checksum is not updated with its TTL");
}

// MAC port 7's far end: checks what the forwarding sends, drops everything.
class EgressBackend : public vsoc::WireBackend {
public:
    bool transmit(std::span<const std::uint8_t> frame) override
    {
        checkForwarded(frame);
        return true;
    }
};

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    eth0_fuzz::startEth0();
    vsoc::wires().port(kRoute.egrPortNum).setBackend(std::make_unique<EgressBackend>(), true);
    IpAddrHookFxn(eth0_fuzz::kOurIp, 1, 1);   // starts the forwarding task
    static uint8_t reply[1024];
    AnvlCfgServer_InterVlanConfig route = kRoute;
    for (int tick = 0; tick < kReadyTicks; ++tick) {
        std::memset(reply, 0, sizeof reply);
        AnvlApp_startSwInterVlan(reinterpret_cast<uint8_t*>(&route), reply);
        if (std::strstr(reinterpret_cast<char*>(reply), ANVL_CFGSERVER_ERR_NO_SWITCH) == nullptr)
            break;
        (void)Osal_delay(1);
    }
    if (std::strstr(reinterpret_cast<char*>(reply), "{\"status\":0}") == nullptr)
        vornet_fuzz::fail("the software inter-VLAN route cannot be set up");
}

void fixUp(vsoc::Frame& f)
{
    if (f.size() < kIp + 20)
        return;
    std::memcpy(f.data(), kHostMac, 6);
    std::memcpy(f.data() + 6, kRoute.srcMacAddr, 6);
    OKU_putBe16(f.data() + 12, 0x8100);
    OKU_putBe16(f.data() + kTci, static_cast<uint16_t>((OKU_getBe16(f.data() + kTci) & 0xF000) | kRoute.ingVlanId));
    OKU_putBe16(f.data() + kType, 0x0800);
    std::memcpy(f.data() + kIp + 12, kRoute.srcIpv4Addr, 4);
    std::memcpy(f.data() + kIp + 16, kRoute.dstIpv4Addr, 4);
}

}  // namespace

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startOnce();
    sent.clear();
    Input in(bytes);
    for (int i = 0; i < kMaxRecords && !in.empty(); ++i) {
        const uint16_t header = static_cast<uint16_t>(in.byte() << 8 | in.byte());
        vsoc::Frame frame(header & kLengthMask);
        in.copy(frame.data(), frame.size());
        if (header & kFixUpBit)
            fixUp(frame);
        sent.push_back(frame);
        vsoc::wires().port(kRoute.ingPortNum).fromHost(frame);
        if (const int wait = (header >> kWaitShift) & kWaitMask; wait != 0)
            (void)Osal_delay(static_cast<uint32_t>(wait));
    }
    for (int tick = 0; tick < kSettleTicks; ++tick)
        (void)Osal_delay(1);
}
