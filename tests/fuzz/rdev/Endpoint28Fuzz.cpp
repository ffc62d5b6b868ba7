// Fuzz target: messages of another core to endpoint 28 (the external Ethernet-driver protocol),
// through the inter-core transport into the endpoint's task (`ethremotecfg/
// AnvlProxyServerEthDriver`: its sender and size checks, every request type, the invalid-command
// reply) and the proxy server's callbacks behind it with the whole switch, set up as for
// endpoint 26 (SwitchCores.h).
//
// Started once: the proxy server, then the driver announces "zel.autosar.ethdevice" from
// endpoint 1100 on core 4 and the device data must arrive there. The target sends from three
// places: the located peer (1100 on core 4), another endpoint of its core (1101) and the same
// endpoint on core 1, whose messages the firmware must drop.
//
// Input: up to 16 steps (SwitchCores.h: control byte, length, message). Control: bits 1..0 the
// sender (0 and 1 the peer, 2 the other endpoint, 3 core 1); bit 2 the length set to the
// request size of the message's id (byte 0) where it has one, the message cut or padded with zeros; bit 3 the
// header's messageLen set to the message's length; bits 6..4 ticks to wait after it; bit 7 the
// handle id and core key (bytes 8 to 19) set to those of the peer's latest successful attach.
// Every reply must carry its own size in its header; an attach's id and key are kept.
//
// Between inputs: the attachment carries over with what its attaches took of the core's
// partition (each repeated attach takes another flow and channel until none is left and it is
// refused; a detach gives them all back).
#include <cstring>

#include "ethremotecfg/AnvlProxyServerEthDriver.h"
#include "tests/fuzz/rdev/SwitchCores.h"

namespace {

using rdev_testing::Bytes;
using rdev_testing::cores;

constexpr uint32_t kPeerEp = 1100, kOtherEp = 1101, kEndpoint = 28;
constexpr uint8_t kRequestSize = 0x04, kFixLength = 0x08, kAttachInfo = 0x80;
constexpr int kWaitShift = 4;
constexpr uint8_t kWaitMask = 0x7;
constexpr uint32_t kStartTicks = 200;
constexpr size_t kInfoAt = sizeof(EthRpc_Header);

EthRpc_HandleInfo attached;   // the peer's latest attachment

// Takes what endpoint 28 sent to `core`; each message's header must give its own size.
template <class F>
void takeReplies(vsoc::AppCoreModel& core, F each)
{
    auto& got = core.received();
    for (auto it = got.begin(); it != got.end();) {
        if (it->src != kEndpoint) {
            ++it;
            continue;
        }
        EthRpc_Header h{};
        if (it->data.size() < sizeof h)
            vornet_fuzz::fail("a reply shorter than its header");
        std::memcpy(&h, it->data.data(), sizeof h);
        if (h.messageLen != it->data.size())
            vornet_fuzz::fail("a reply whose header does not give its size");
        each(it->dst, it->data);
        it = got.erase(it);
    }
}

void readReplies()
{
    takeReplies(*cores().mcu2_1, [](uint32_t dst, const Bytes& r) {
        if (dst != kPeerEp)
            vornet_fuzz::fail("a reply to another endpoint than the peer");
        EthRpc_AttachExtRes a{};
        if (r[0] != ETH_RPC_CMD_TYPE_ATTACH_EXT_RES || r.size() != sizeof a)
            return;
        std::memcpy(&a, r.data(), sizeof a);
        if (a.status == 0)
            attached = {a.id, a.coreKey, 0};
    });
    takeReplies(*cores().mcu1_0, [](uint32_t, const Bytes&) { vornet_fuzz::fail("a reply to core 1"); });
}

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    rdev_fuzz::startProxyServer();
    if (!cores().mcu2_1->core().announce("zel.autosar.ethdevice", kPeerEp))
        vornet_fuzz::fail("the driver cannot announce itself");
    bool deviceData = false;
    (void)rdev_testing::waitFor(
        [&] {
            takeReplies(*cores().mcu2_1,
                        [&](uint32_t, const Bytes& r) { deviceData = r[0] == ETH_RPC_CMD_TYPE_DEVICE_DATA; });
            return deviceData;
        },
        kStartTicks);
    if (!deviceData)
        vornet_fuzz::fail("the device data never arrives");
}

bool send(int sender, const Bytes& msg)
{
    vsoc::AppCoreModel& core = sender == 3 ? *cores().mcu1_0 : *cores().mcu2_1;
    return core.core().send(sender == 2 ? kOtherEp : kPeerEp, kEndpoint, msg.data(), msg.size());
}

}  // namespace

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startOnce();
    rdev_fuzz::forEachStep(bytes, [&](uint8_t control, Bytes& msg) {
        const uint32_t size = AnvlProxyServer_ethDriverRequestSize(msg.empty() ? 0 : msg[0]);
        if ((control & kRequestSize) && size != 0)
            msg.resize(size);
        const uint32_t len = static_cast<uint32_t>(msg.size());
        if ((control & kFixLength) && len >= sizeof(EthRpc_Header))
            std::memcpy(msg.data() + offsetof(EthRpc_Header, messageLen), &len, 4);
        if ((control & kAttachInfo) && len >= kInfoAt + 12)
            std::memcpy(msg.data() + kInfoAt, &attached, 12);
        (void)send(control & 3, msg);
        zel_korvo_knl_Task_sleep__E(1u + ((control >> kWaitShift) & kWaitMask));
        readReplies();
    });
}
