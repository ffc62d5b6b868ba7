// The address hook: every IPv4 address the stack adds or removes is announced on the console
// (the line always names interface 1), and the switch's broadcast entry is refreshed so that
// broadcasts reach every port.
#include <cstring>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "apps/app_vornet_server/StackConfig.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/utils/byteorder.h"
#include "utils/board/AnvlAppSoc.h"

namespace {

constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kAllPorts = 0x1FF;   // the host port and the eight MAC ports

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

void AnvlApp_floodBroadcasts(void) { (void)AnvlApp_setTarnMulticastEntry(kBroadcast, 0, 0, kAllPorts); }

void IpAddrHookFxn(uint32_t IPAddr, uint32_t, uint32_t)
{
    const uint32_t ipAddrHex = HNC32(IPAddr);
    char text[20];
    OSSA_snprintf(text, 18, "%d.%d.%d.%d\n", static_cast<int>(ipAddrHex >> 24), static_cast<int>((ipAddrHex >> 16) & 0xFF),
                  static_cast<int>((ipAddrHex >> 8) & 0xFF), static_cast<int>(ipAddrHex & 0xFF));
    AnvlAppUtils_print("\nANVL DREB application, IP address I/F 1: %s\n\r", text);
    AnvlApp_floodBroadcasts();
}

}  // extern "C"
