// The switch's frame-path test image: the 9-port switch set up for plain forwarding straight
// through its register layers (every MAC port's MAC on at gigabit full duplex, every
// lookup-engine port forwarding and learning), then the kernel idles. The driver is not opened:
// the image shows the virtual SoC's frame paths (wire, PHY, MAC port, lookup engine, MAC port,
// wire) to Linux peers. Put MAC ports on TAP devices with the SoC's wire options
// (--wire N=tap:IFNAME).
#include <cstdint>
#include <cstdio>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"

// No network stack in this image.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(void)
{
    OKU_Xge_anvlRegs* core = reinterpret_cast<OKU_Xge_anvlRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_CORE_BASE));
    const uint32_t mac = OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_GIG.mask | OKU_ULVAR_SL_CTL_FULL_DUPLEX.mask;
    for (uint32_t port = 0; port < OKU_ANVL_NUM_MAC_PORTS; ++port)
        OKU_ULVAR_SL_setMacControlReg(core, port, mac);
    for (uint32_t port = 0; port < OKU_ANVL_NUM_PORTS; ++port)
        OKU_regWrite32(OKU_SOC_ANVL9G_TARN_BASE + OKU_TARN_PORTCTL0 + 4 * port,
                       OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
    std::printf("switch image: MAC ports 0-7 forwarding\n");
    std::fflush(stdout);
    zel_korvo_Korvo_start__E();
}
