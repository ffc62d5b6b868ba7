// Fuzz target: frames of any content and length on a MAC port's wire, through the switch
// models (the MAC port, the lookup engine, the host port's packet DMA, which writes each
// frame's descriptor as the hardware would) into the switch driver's receive flow, the
// network-interface glue and the stack's "eth0" device behind it.
//
// Everything runs as the firmware runs it (Eth0Switch.h): the board, the application's
// interface callbacks and switch set-up, the stack on eth0 with 192.0.2.2/24, started once by
// the first input, with the far ends of MAC ports 0 and 7 linked before it. What the firmware
// sends out of the ports is dropped.
//
// Input: up to 16 records, each a 2-byte big-endian header and the frame: bits 10..0 the
// frame's length (0 to 2047: runts, oversized frames; bytes past the input's end are 0), bit
// 15 the port (0 or 7), bit 14 the destination MAC replaced by the host port's, so that the
// frame reaches the host's flow rather than only the lookup engine, bits 13..11 a wait of that
// many 1 ms ticks after the frame. Each input ends with 5 ticks for its frames to arrive.
// Between inputs: the lookup engine's learned addresses, ARP entries and fragments carry over,
// as on a wire.
//
// Checked: after each input the host still answers a sound ARP request on MAC port 0, so that
// no input leaves the receive path (the flow's rings, the driver's buffers, the glue) stuck.
#include <cstring>
#include <memory>

#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "osal/osal.h"
#include "sim/wires/Wires.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/anvl/Eth0Switch.h"

namespace {

using vornet_fuzz::Input;

constexpr uint16_t kLengthMask = 0x07FF;
constexpr uint16_t kPortBit = 0x8000;
constexpr uint16_t kToHostBit = 0x4000;
constexpr int kWaitShift = 11;
constexpr uint16_t kWaitMask = 0x7;
constexpr int kSettleTicks = 5;
// Long enough for a port paused by the input's pause frames to send again.
constexpr int kProbeTicks = 5000;

// The probe's asker on MAC port 0's wire.
constexpr uint8_t kProbeMac[6] = {0x02, 0x00, 0x00, 0x00, 0x99, 0x01};
constexpr uint8_t kProbeIp[4] = {192, 0, 2, 99};
constexpr uint16_t kArpRequest = 1, kArpReply = 2;
bool probeAnswered;

// MAC port 0's far end: drops what the switch sends, noting the host's answer to the probe.
class ProbeBackend : public vsoc::WireBackend {
public:
    bool transmit(std::span<const std::uint8_t> f) override
    {
        const uint32_t ourIp = eth0_fuzz::kOurIp;
        if (f.size() >= 42 && std::memcmp(f.data(), kProbeMac, 6) == 0 &&
            OKU_getBe16(f.data() + 12) == OKU_ETHERTYPE_ARP && OKU_getBe16(f.data() + 20) == kArpReply &&
            std::memcmp(f.data() + 28, &ourIp, 4) == 0 && std::memcmp(f.data() + 38, kProbeIp, 4) == 0)
            probeAnswered = true;
        return true;
    }
};

// A broadcast ARP request for the host's address from the probe's asker on port 0; fails the
// input when no reply comes.
void probe()
{
    vsoc::Frame f(60);
    std::memset(f.data(), 0xFF, 6);
    std::memcpy(f.data() + 6, kProbeMac, 6);
    OKU_putBe16(f.data() + 12, OKU_ETHERTYPE_ARP);
    constexpr uint8_t kEthernetIpv4[6] = {0x00, 0x01, 0x08, 0x00, 6, 4};
    std::memcpy(f.data() + 14, kEthernetIpv4, 6);
    OKU_putBe16(f.data() + 20, kArpRequest);
    std::memcpy(f.data() + 22, kProbeMac, 6);
    std::memcpy(f.data() + 28, kProbeIp, 4);
    const uint32_t ourIp = eth0_fuzz::kOurIp;
    std::memcpy(f.data() + 38, &ourIp, 4);
    probeAnswered = false;
    vsoc::wires().port(eth0_fuzz::kPorts[0]).fromHost(f);
    for (int tick = 0; tick < kProbeTicks && !probeAnswered; ++tick)
        (void)Osal_delay(1);
    if (!probeAnswered)
        vornet_fuzz::fail("the host no longer answers a sound ARP request");
}

}  // namespace

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    constexpr int kMaxRecords = 16;
    static bool started = false;
    if (!started) {
        started = true;
        eth0_fuzz::startEth0();
        vsoc::wires().port(eth0_fuzz::kPorts[0]).setBackend(std::make_unique<ProbeBackend>(), true);
    }
    Input in(bytes);
    for (int i = 0; i < kMaxRecords && !in.empty(); ++i) {
        const uint16_t header = static_cast<uint16_t>(in.byte() << 8 | in.byte());
        vsoc::Frame frame(header & kLengthMask);
        in.copy(frame.data(), frame.size());
        if ((header & kToHostBit) && frame.size() >= 6)
            std::memcpy(frame.data(), gOssa2AnvlObj.appInfo.rxInfo.macAddr, 6);
        vsoc::wires().port(eth0_fuzz::kPorts[header & kPortBit ? 1 : 0]).fromHost(frame);
        if (const int wait = (header >> kWaitShift) & kWaitMask; wait != 0)
            (void)Osal_delay(static_cast<uint32_t>(wait));
    }
    for (int tick = 0; tick < kSettleTicks; ++tick)
        (void)Osal_delay(1);
    probe();
}
