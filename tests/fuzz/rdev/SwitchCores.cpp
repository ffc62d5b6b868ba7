#include "tests/fuzz/rdev/SwitchCores.h"

#include "drv/pavclient/src/Pavclient.h"
#include "ethremotecfg/AnvlProxyServer.h"
#include "ossa/stack/dreb/netif.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "utils/board/AnvlAppSoc.h"

// The stack is linked for the proxy's address registrations but never started (as on a core
// whose stack is not up yet, which refuses them): no devices.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[1] = {{nullptr}};

namespace {

constexpr uint32_t kMaxPacketBytes = 600;

}  // namespace

void vornet_fuzz::startUp()
{
    (void)Pavclient_init(nullptr);
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(ANVL_9G);
}

namespace rdev_fuzz {

void startCores()
{
    if (!rdev_testing::startCores())
        vornet_fuzz::fail("the client cores do not start");
}

void startProxyServer()
{
    startCores();
    if (AnvlApp_proxyServerInit() != 0 || AnvlProxyServer_start() != 0)
        vornet_fuzz::fail("the proxy server does not start");
}

Step readStep(vornet_fuzz::Input& in)
{
    Step s{in.byte(), {}};
    const uint32_t len = static_cast<uint32_t>(in.byte() << 8 | in.byte()) % kMaxPacketBytes;
    s.packet.resize(len);
    in.copy(s.packet.data(), len);
    return s;
}

}  // namespace rdev_fuzz
