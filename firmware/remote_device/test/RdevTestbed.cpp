#include "remote_device/test/RdevTestbed.h"

#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/test/StartTransport.h"
#include "vsoc/probe/Control.h"

namespace rdev_testing {
namespace {
Cores gCores;
constexpr std::uint32_t kFirmwareEndpoint = 26;
}  // namespace

Cores& cores() { return gCores; }

bool startCores()
{
    vsoc::Mailbox& mb = vsoc::probe::mailbox();
    gCores.hostOs = std::make_unique<vsoc::AppCoreModel>(0, mb);
    gCores.mcu2_1 = std::make_unique<vsoc::AppCoreModel>(4, mb);
    gCores.mcu1_0 = std::make_unique<vsoc::AppCoreModel>(1, mb);
    if (!gCores.mcu2_1->comeUp() || !gCores.mcu1_0->comeUp()) return false;
    ipc_testing::TransportStatus s = ipc_testing::startTransport();
    if (s.virtio != IPC_SOK || s.messaging != IPC_SOK) return false;
    // The host-OS core comes up once the transport runs, as it does after the firmware's boot.
    if (!gCores.hostOs->comeUp()) return false;
    if (!waitFor([] { return Ipc_isRemoteReady(0) != 0; })) return false;
    if (!Ipc_isRemoteVirtioCreated(0) && Ipc_lateVirtioCreate(0) != IPC_SOK) return false;
    return RPMessage_lateInit(0) == IPC_SOK;
}

Bytes packet(std::uint8_t device, std::uint8_t type, std::uint32_t id, const Bytes& payload,
             std::optional<std::uint32_t> size)
{
    rpmsg_kdrv_device_header h{device, type, RPMSG_KDRV_TP_PACKET_SOURCE_CLIENT, id,
                               size.value_or(static_cast<std::uint32_t>(sizeof h + payload.size()))};
    Bytes b = bytesOf(h);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

rpmsg_kdrv_device_header headerOf(const Bytes& pkt)
{
    rpmsg_kdrv_device_header h{};
    std::memcpy(&h, pkt.data(), pkt.size() < sizeof h ? pkt.size() : sizeof h);
    return h;
}

bool Client::send(const Bytes& pkt)
{
    static const std::uint8_t none = 0;   // an empty packet still names a buffer
    return core_.core().send(ep_, kFirmwareEndpoint, pkt.empty() ? &none : pkt.data(), pkt.size());
}

void Client::take()
{
    auto& got = core_.received();
    for (auto it = got.begin(); it != got.end();) {
        if (it->dst == ep_ && it->src == kFirmwareEndpoint) {
            inbox_.push_back(it->data);
            it = got.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<Bytes> Client::next(std::uint32_t ticks)
{
    waitFor([&] { take(); return !inbox_.empty(); }, ticks);
    if (inbox_.empty()) return std::nullopt;
    Bytes b = inbox_.front();
    inbox_.erase(inbox_.begin());
    return b;
}

std::optional<Bytes> Client::call(const Bytes& pkt, std::uint32_t ticks)
{
    std::uint32_t id = headerOf(pkt).packet_id;
    if (!send(pkt)) return std::nullopt;
    for (;;) {
        std::optional<Bytes> b = next(ticks);
        if (!b || (headerOf(*b).packet_type == RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE && headerOf(*b).packet_id == id))
            return b;
    }
}

void Client::drop()
{
    zel_korvo_knl_Task_sleep__E(2);
    take();
    inbox_.clear();
}

bool Client::connect(std::uint8_t device)
{
    return send(packet(0, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, {RPMSG_KDRV_TP_INIT_CONNECT_MESSAGE, device}));
}

bool Client::disconnect(std::uint8_t device)
{
    return send(packet(0, RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE, 1, {RPMSG_KDRV_TP_INIT_DISCONNECT_MESSAGE, device}));
}

std::optional<Bytes> Client::deviceInfo(std::uint32_t id)
{
    return call(packet(0, RPMSG_KDRV_TP_PACKET_TYPE_REQUEST, id, {RPMSG_KDRV_TP_INIT_DEV_INFO_REQUEST}));
}

}  // namespace rdev_testing
