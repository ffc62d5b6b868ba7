// The address hook: every IPv4 address the stack adds or removes is announced on the console
// (the line always names interface 1). Each call plugs the two inter-VLAN commands into the JSON
// server's table and refreshes the broadcast entry (every port, the host's included); the first
// call with the switch open also starts the JSON server and the software forwarding task, which
// then run for the life of the firmware. A call while the switch is not open (the stack taking
// its configuration down) announces the address and touches nothing else.
#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "apps/app_vornet_server/StackConfig.h"
#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/utils/byteorder.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

constexpr uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kAllPorts = 0x1FF;
bool gServicesStarted;

}  // namespace

int32_t AnvlApp_setTarnMulticastEntry(const uint8_t* macAddr, uint32_t vlanId, uint32_t numIgnBits, uint32_t portMask)
{
    const Anvl_Handle h = Anvl_getHandle(gAnvlMainAppObj.anvlType);
    if (h == nullptr) {
        AnvlAppUtils_print("AnvlApp_setTarnMulticastEntry() failed: the switch is not open\n");
        return ANVL_EFAIL;
    }
    AnvlTarn_SetMcastEntryInArgs in;
    memset(&in, 0, sizeof in);
    memcpy(in.addr.addr, macAddr, 6);
    in.addr.vlanId = vlanId;
    in.info.superFlag = false;
    in.info.fwdState = ANVL_TARN_FWDSTLVL_FORWARDING;
    in.info.portMask = portMask;
    in.info.numIgnBits = numIgnBits;
    AnvlTarn_AddEntryOutArgs out = {};
    const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
    const int32_t status = Anvl_ioctl(h, AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_ADD_MULTICAST, &prms);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlApp_setTarnMulticastEntry() failed ANVL_TARN_IOCTL_ADD_MULTICAST: %d\n",
                           static_cast<int>(status));
    return status;
}

extern "C" void IpAddrHookFxn(uint32_t IPAddr, uint32_t, uint32_t)
{
    const uint32_t ipAddrHex = HNC32(IPAddr);
    char text[20];
    OSSA_snprintf(text, 18, "%d.%d.%d.%d\n", static_cast<int>(ipAddrHex >> 24), static_cast<int>((ipAddrHex >> 16) & 0xFF),
                  static_cast<int>((ipAddrHex >> 8) & 0xFF), static_cast<int>(ipAddrHex & 0xFF));
    AnvlAppUtils_print("\nANVL DREB application, IP address I/F 1: %s\n\r", text);

    anvlCfgServer_fxn_table[ANVL_CFGSERVER_CMD_SW_INTERVLAN] = AnvlApp_startSwInterVlan;
    anvlCfgServer_fxn_table[ANVL_CFGSERVER_CMD_HW_INTERVLAN] = AnvlApp_startHwInterVlan;
    if (Anvl_getHandle(gAnvlMainAppObj.anvlType) == nullptr)
        return;
    const bool first = !gServicesStarted;
    gServicesStarted = true;
    if (first) {
        const int32_t status = AnvlCfgServer_init(gAnvlMainAppObj.anvlType);
        AnvlAppUtils_assert(status == ANVL_SOK);
    }
    (void)AnvlApp_setTarnMulticastEntry(kBroadcastMac, 0, 0, kAllPorts);
    if (first)
        AnvlApp_swInterVlanRouting(gAnvlMainAppObj.anvlType);
}
