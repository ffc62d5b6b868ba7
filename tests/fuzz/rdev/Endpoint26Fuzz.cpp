// Fuzz target: packets of other cores to endpoint 26 ("rpmsg-kdrv"), through the inter-core
// transport into the remote-device framework (its device-info, connect and disconnect messages
// on the init channel, its checks of device, connection and sender), the Ethernet-switch remote
// device (its request-handler table, every message type, the sizes of their records) and the
// switch proxy server behind it with the whole switch: the board brought up as main does, the
// application's switch configuration and manager, the real driver on the SoC's models.
//
// The proxy server and the framework start once, with the host-OS core (0) and the pool cores
// 4 and 1 as in-process models; the target plays four client endpoints: 500 on core 4, 501 on
// core 1, 502 on core 0 and 503 on core 4.
//
// Input: up to 16 steps, each a control byte, a 2-byte big-endian length (modulo 600, past the
// transport's buffer) and the packet. Control: bits 1..0 the client endpoint; bit 2 the
// header's fix-up (packet_size set to the packet's length and the source to the client's, so
// that the framework's own checks pass); bit 3 a connect to device (byte 0 of the packet,
// modulo 5) before the packet; bits 6..4 ticks to wait after it; bit 7 the request's handle id
// and core key (bytes 12 to 23) set to those of the client's latest successful attach, so that
// requests can reach the resources of an attachment. What the firmware answers is read after
// each step and dropped, an attach's id and key kept. Checked: every answer's header gives its
// own size and the server as its source.
//
// Between inputs: every client disconnects from every device; an attachment carries over (the
// server gives a client core's repeated attach the attachment it holds).
#include <cstring>
#include <optional>

#include "ethremotecfg/AnvlProxyServer.h"
#include "tests/fuzz/rdev/SwitchCores.h"

namespace {

using namespace rdev_testing;

constexpr uint8_t kDevices = 4;
constexpr uint8_t kFixUp = 0x04, kConnect = 0x08, kAttachInfo = 0x80;
constexpr int kWaitShift = 4;
constexpr uint8_t kWaitMask = 0x7;
constexpr uint32_t kStartTicks = 200;
constexpr size_t kSizeAt = 7, kSourceAt = 2;
constexpr size_t kHeaderBytes = sizeof(rpmsg_kdrv_device_header);
constexpr size_t kTypeAt = kHeaderBytes, kInfoAt = kHeaderBytes + 1;

Client* clients[4];
rpmsg_kdrv_ethswitch_common_request_info attached[4];   // each client's latest attachment

// Reads what came back; after an attach request, a successful response's id and key are kept.
void readAnswers(int client, const Bytes& request)
{
    const bool attach = request.size() > kTypeAt && (request[kTypeAt] == RPMSG_KDRV_TP_ETHSWITCH_ATTACH ||
                                                     request[kTypeAt] == RPMSG_KDRV_TP_ETHSWITCH_ATTACH_EXT);
    while (std::optional<Bytes> r = clients[client]->next(0)) {
        if (r->size() < kHeaderBytes || headerOf(*r).packet_size != r->size())
            vornet_fuzz::fail("an answer's header does not give its own size");
        if (headerOf(*r).packet_source != RPMSG_KDRV_TP_PACKET_SOURCE_SERVER)
            vornet_fuzz::fail("an answer does not come from the server");
        if (!attach || r->size() < kHeaderBytes + sizeof(rpmsg_kdrv_ethswitch_attach_response) ||
            headerOf(*r).packet_type != RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE)
            continue;
        const auto a = payloadAs<rpmsg_kdrv_ethswitch_attach_response>(*r);
        if (a.info.status == 0)
            attached[client] = {a.id, a.core_key};
    }
}

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    rdev_fuzz::startProxyServer();
    vsoc::RemoteCore& pool = cores().mcu2_1->core();
    if (!waitFor([&] { pool.poll(); return !pool.names().empty() && pool.names().back().name == "rpmsg-kdrv"; },
                 kStartTicks))
        vornet_fuzz::fail("endpoint 26 is never announced");
    static Client c0(*cores().mcu2_1, 500), c1(*cores().mcu1_0, 501), c2(*cores().hostOs, 502),
        c3(*cores().mcu2_1, 503);
    clients[0] = &c0;
    clients[1] = &c1;
    clients[2] = &c2;
    clients[3] = &c3;
}

}  // namespace

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startOnce();
    rdev_fuzz::forEachStep(bytes, [&](uint8_t control, Bytes& pkt) {
        const uint32_t len = static_cast<uint32_t>(pkt.size());
        const int client = control & 3;
        Client& c = *clients[client];
        if ((control & kConnect) && len > 0)
            c.connect(static_cast<uint8_t>(pkt[0] % (kDevices + 1)));
        if ((control & kFixUp) && len >= sizeof(rpmsg_kdrv_device_header)) {
            pkt[kSourceAt] = RPMSG_KDRV_TP_PACKET_SOURCE_CLIENT;
            std::memcpy(pkt.data() + kSizeAt, &len, 4);
        }
        if ((control & kAttachInfo) && len >= kInfoAt + sizeof attached[client])
            std::memcpy(pkt.data() + kInfoAt, &attached[client], sizeof attached[client]);
        c.send(pkt);
        zel_korvo_knl_Task_sleep__E(1u + ((control >> kWaitShift) & kWaitMask));
        readAnswers(client, pkt);
    });
    for (Client* c : clients) {
        for (uint8_t d = 1; d <= kDevices; ++d)
            c->disconnect(d);
        c->drop();
    }
}
