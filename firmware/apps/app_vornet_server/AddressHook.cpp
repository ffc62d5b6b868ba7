// The address hook: every IPv4 address the stack adds or removes is announced on the console
// (the line always names interface 1).
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/StackConfig.h"
#include "ossa/os/osif.h"
#include "ossa/stack/utils/byteorder.h"

extern "C" void IpAddrHookFxn(uint32_t IPAddr, uint32_t, uint32_t)
{
    const uint32_t ipAddrHex = HNC32(IPAddr);
    char text[20];
    OSSA_snprintf(text, 18, "%d.%d.%d.%d\n", static_cast<int>(ipAddrHex >> 24), static_cast<int>((ipAddrHex >> 16) & 0xFF),
                  static_cast<int>((ipAddrHex >> 8) & 0xFF), static_cast<int>(ipAddrHex & 0xFF));
    AnvlAppUtils_print("\nANVL DREB application, IP address I/F 1: %s\n\r", text);
}
