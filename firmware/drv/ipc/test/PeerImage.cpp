// A firmware image for black-box tests of the inter-core transport: it starts the transport as
// the start-up tasks will (pool pairs at start, the host-OS pair once the host reports ready),
// announces an echo endpoint to every core it has queues with, and sends back whatever
// arrives there. A message "announce NAME" also announces the echo endpoint as NAME to its
// sender's processor (a name announced while a client is attached).
#include <string.h>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "drv/ipc/test/StartTransport.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"

namespace {

constexpr uint32_t kEchoEndpoint = 30;
constexpr char kEchoName[] = "zel.test.echo";

alignas(8) uint8_t gEchoBuf[RPMESSAGE_OBJECT_BYTES + 16 * RPMESSAGE_BUF_SIZE];
RPMessage_Handle gEcho;

void announceOnRequest(const uint8_t* text, uint16_t len, uint32_t proc)
{
    static const char kVerb[] = "announce ";
    constexpr uint16_t kVerbLen = sizeof kVerb - 1;
    if (len <= kVerbLen || len - kVerbLen > 31 || memcmp(text, kVerb, kVerbLen) != 0) return;
    char name[32] = {};
    memcpy(name, text + kVerbLen, len - kVerbLen);
    (void)RPMessage_announce(proc, kEchoEndpoint, name);
}

void echo(qel_UArg, qel_UArg)
{
    uint8_t buf[RPMESSAGE_MAX_PAYLOAD];
    for (;;) {
        uint16_t len = 0;
        uint32_t src = 0, proc = 0;
        if (RPMessage_recv(gEcho, buf, &len, &src, &proc, RPMESSAGE_WAIT_FOREVER) != IPC_SOK) continue;
        (void)RPMessage_send(gEcho, proc, src, 0, buf, len);
        announceOnRequest(buf, len, proc);
    }
}

void hostOsMonitor(qel_UArg, qel_UArg)
{
    while (!Ipc_isRemoteReady(IPC_MPU1_0)) zel_korvo_knl_Task_sleep__E(10);
    if (Ipc_lateVirtioCreate(IPC_MPU1_0) != IPC_SOK || RPMessage_lateInit(IPC_MPU1_0) != IPC_SOK) return;
    (void)RPMessage_announce(IPC_MPU1_0, kEchoEndpoint, kEchoName);
}

void ipcStart(qel_UArg, qel_UArg)
{
    ipc_testing::TransportStatus started = ipc_testing::startTransport();
    if (started.virtio != IPC_SOK || started.messaging != IPC_SOK) zel_korvo_Korvo_exit__E(2);
    RPMessage_Params ep;
    RPMessageParams_init(&ep);
    ep.requestedEndpt = kEchoEndpoint;
    ep.buf = gEchoBuf;
    ep.bufSize = sizeof gEchoBuf;
    gEcho = RPMessage_create(&ep, nullptr);
    if (!gEcho) zel_korvo_Korvo_exit__E(2);
    ipc_testing::startTask(echo, 3);
    ipc_testing::startTask(hostOsMonitor, 3);
    (void)RPMessage_announce(RPMESSAGE_ANY, kEchoEndpoint, kEchoName);
}

}  // namespace

void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(void)
{
    if (Pavclient_init(nullptr) != 0) return 2;
    ipc_testing::startTask(ipcStart, 2);
    zel_korvo_Korvo_start__E();
}
