// The switch's frame-path test image: the 9-port switch set up for plain forwarding straight
// through its register layers (every MAC port's MAC on at gigabit full duplex, every
// lookup-engine port forwarding and learning), and MAC port 0 filing the PTP event messages it
// receives over Ethernet with the time-sync block, whose events a task prints as they come
// ("time-sync event: type T message M sequence S port P domain D"). The driver is not opened:
// the image shows the virtual SoC's frame paths (wire, PHY, MAC port, lookup engine, MAC port,
// wire; time-sync classification) to Linux peers. Put MAC ports on TAP devices with the SoC's
// wire options (--wire N=tap:IFNAME).
#include <cstdint>
#include <cstdio>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"

namespace {

constexpr uint32_t kPtpEventMessages = 0x000F;   // Sync, Delay_Req, Pdelay_Req, Pdelay_Resp

OKU_orloRegs* orlo()
{
    return reinterpret_cast<OKU_orloRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_ORLO_BASE));
}

// Prints the time-sync block's events, every 10 ms.
void printEvents(qel_UArg, qel_UArg)
{
    for (;;) {
        while (OKU_ORLO_isRawInterruptStatusBitSet(orlo()) != 0) {
            OKU_ORLO_EVENTINFO e;
            OKU_ORLO_getEventInfo(orlo(), &e);
            OKU_ORLO_popEvent(orlo());
            std::printf("time-sync event: type %u message %u sequence %u port %u domain %u\n",
                        static_cast<unsigned>(e.eventType), static_cast<unsigned>(e.msgType),
                        static_cast<unsigned>(e.seqId), static_cast<unsigned>(e.portNo),
                        static_cast<unsigned>(e.domain));
            std::fflush(stdout);
        }
        zel_korvo_knl_Task_sleep__E(10);
    }
}

}  // namespace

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
    OKU_ANVL_TSCONFIG ts = {};
    ts.tsRxAnnexFEnable = 1;
    ts.tsLType1 = 0x88F7;
    ts.tsMsgTypeEnable = kPtpEventMessages;
    ts.tsSeqIdOffset = 30;
    ts.tsDomainOffset = 4;
    OKU_ANVL_setPortTimeSyncConfig(core, 0, &ts);
    OKU_ORLO_enableOrlo(orlo());
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = 2;
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (!zel_korvo_knl_Task_create(printEvents, &params, &eb))
        zel_korvo_Korvo_exit__E(1);
    std::printf("switch image: MAC ports 0-7 forwarding\n");
    std::fflush(stdout);
    zel_korvo_Korvo_start__E();
}
