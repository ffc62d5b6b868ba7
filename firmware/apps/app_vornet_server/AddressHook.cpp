// The address hook: every IPv4 address the stack adds or removes is announced on the console
// (the line always names interface 1). Each call plugs the two inter-VLAN commands into the JSON
// server's table and refreshes the switch's broadcast entry so that broadcasts reach every port;
// the first call with the switch open also starts the JSON server and the software forwarding
// task, which then run for the life of the firmware. A call while the switch is closed (the
// stack taking its configuration down) announces the address and starts nothing.
#include <cstring>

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

constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kAllPorts = 0x1FF;   // the host port and the eight MAC ports
bool gServicesStarted;                  // the JSON server and the forwarding task run

}  // namespace

extern "C" {

int32_t AnvlApp_setTarnMulticastEntry(const uint8_t macAddr[6], uint32_t vlanId, uint32_t numIgnBits, uint32_t portMask)
{
    // The switch may be closed (the stack taking its configuration down after the last user):
    // then there is nothing to add to.
    Anvl_Handle h = Anvl_getHandle(gAnvlMainAppObj.anvlType);
    int32_t status = ANVL_EFAIL;
    if (h) {
        AnvlTarn_SetMcastEntryInArgs in;
        std::memset(&in, 0, sizeof in);
        std::memcpy(in.addr.addr, macAddr, sizeof in.addr.addr);
        in.addr.vlanId = vlanId;
        in.info.superFlag = 0;
        in.info.fwdState = ANVL_TARN_FWDSTLVL_FORWARDING;
        in.info.portMask = portMask;
        in.info.numIgnBits = numIgnBits;
        AnvlTarn_AddEntryOutArgs out = {};
        const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
        status = Anvl_ioctl(h, AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_ADD_MULTICAST, &prms);
    }
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlApp_setTarnMulticastEntry() failed ANVL_TARN_IOCTL_ADD_MULTICAST: %d\n",
                           static_cast<int>(status));
    return status;
}

void IpAddrHookFxn(uint32_t IPAddr, uint32_t, uint32_t)
{
    const uint32_t ipAddrHex = HNC32(IPAddr);
    char text[20];
    OSSA_snprintf(text, 18, "%d.%d.%d.%d\n", static_cast<int>(ipAddrHex >> 24), static_cast<int>((ipAddrHex >> 16) & 0xFF),
                  static_cast<int>((ipAddrHex >> 8) & 0xFF), static_cast<int>(ipAddrHex & 0xFF));
    AnvlAppUtils_print("\nANVL DREB application, IP address I/F 1: %s\n\r", text);

    // The slots first: the dispatcher never sees them empty.
    anvlCfgServer_fxn_table[ANVL_CFGSERVER_CMD_SW_INTERVLAN] = AnvlApp_startSwInterVlan;
    anvlCfgServer_fxn_table[ANVL_CFGSERVER_CMD_HW_INTERVLAN] = AnvlApp_startHwInterVlan;
    const bool start = !gServicesStarted && Anvl_getHandle(gAnvlMainAppObj.anvlType) != nullptr;
    if (start) {
        gServicesStarted = true;
        const int32_t status = AnvlCfgServer_init(gAnvlMainAppObj.anvlType);
        AnvlAppUtils_assert(status == ANVL_SOK);
    }
    (void)AnvlApp_setTarnMulticastEntry(kBroadcast, 0, 0, kAllPorts);
    if (start)
        AnvlApp_swInterVlanRouting(gAnvlMainAppObj.anvlType);
}

}  // extern "C"
