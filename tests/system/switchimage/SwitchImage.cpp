// The switch's frame-path test image: the 9-port switch set up for plain forwarding straight
// through its register layers (every MAC port's MAC on at gigabit full duplex, every
// lookup-engine port forwarding and learning), and MAC port 0 filing the PTP event messages it
// receives over Ethernet with the time-sync block, whose events a task prints as they come
// ("time-sync event: type T message M sequence S port P domain D"). Without options the driver
// is not opened: the image shows the virtual SoC's frame paths (wire, PHY, MAC port, lookup
// engine, MAC port, wire; time-sync classification) to Linux peers. Put MAC ports on TAP
// devices with the SoC's wire options (--wire N=tap:IFNAME).
//
// With --driver the image opens the switch driver instead, as the switch manager does: the
// driver with its defaults (a partition of the firmware's core alone), the board's QSGMII
// SerDes, the port link of every MAC port that has a wire (the board's PHY set-up), and the
// periodic tick from a task of priority 7 woken every 100 ms by a kernel clock. The port link
// callback prints each change ("port N link up", "port N link down"); MAC ports pass frames
// once their links are up. Each opened port files the PTP event messages it receives over
// Ethernet through the MAC port's ENABLE_ORLO_EVENT command; the time-sync module's
// notification queues each event, and a task prints those it finds again in the driver's
// receive ring (LOOKUP_EVENT), in the same form.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/src/BoardInit.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/src/AnvlOpen.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTimeSync.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"
#include "drv/fenn/test/FennInstance.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Task.h"
#include "osal/SemaphoreP.h"
#include "osal/TaskP.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "sim/core/Soc.h"
#include "sim/devices/Devices.h"

namespace {

constexpr uint32_t kPtpEventMessages = 0x000F;   // Sync, Delay_Req, Pdelay_Req, Pdelay_Resp

OKU_orloRegs* orlo()
{
    return reinterpret_cast<OKU_orloRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_ORLO_BASE));
}

void printEvent(unsigned type, unsigned msg, unsigned seq, unsigned switchPort, unsigned domain)
{
    std::printf("time-sync event: type %u message %u sequence %u port %u domain %u\n", type, msg, seq, switchPort,
                domain);
    std::fflush(stdout);
}

// Prints the time-sync block's events, every 10 ms.
void printEvents(qel_UArg, qel_UArg)
{
    for (;;) {
        while (OKU_ORLO_isRawInterruptStatusBitSet(orlo()) != 0) {
            OKU_ORLO_EVENTINFO e;
            OKU_ORLO_getEventInfo(orlo(), &e);
            OKU_ORLO_popEvent(orlo());
            printEvent(e.eventType, e.msgType, e.seqId, e.portNo, e.domain);
        }
        zel_korvo_knl_Task_sleep__E(10);
    }
}

void startTask(void (*fxn)(qel_UArg, qel_UArg), qel_Int priority)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.priority = priority;
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (!zel_korvo_knl_Task_create(fxn, &params, &eb))
        zel_korvo_Korvo_exit__E(1);
}

// The plain forwarding set-up straight through the register layers, with MAC port 0 filing
// PTP event messages.
void setUpRegisters()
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
    OKU_ANVL_setPortTimeSyncConfig(core, 1, &ts);   // MAC port 0
    OKU_ORLO_enableOrlo(orlo());
    startTask(printEvents, 2);
    std::printf("switch image: MAC ports 0-7 forwarding\n");
    std::fflush(stdout);
}

// The driver as the switch manager opens it.
constexpr uint32_t kSelfCore = 1;
constexpr uint32_t kTickPeriodMs = 100;
constexpr int8_t kTickPriority = 7;
constexpr uint32_t kTickStackBytes = 8192;
constexpr int kManagerPriority = 2;

Anvl_Handle gAnvl = nullptr;
SemaphoreP_Handle gTickSem = nullptr;

void driverText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void linkChanged(uint32_t macPort, bool linkUp, void*)
{
    std::printf("port %u link %s\n", static_cast<unsigned>(macPort), linkUp ? "up" : "down");
    std::fflush(stdout);
}

int32_t command(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(gAnvl, kSelfCore, cmd, &prms);
}

// Events the time-sync module notified, from its interrupt to the printing task: one writer
// (the interrupt), one reader (the task); a full queue drops the event.
constexpr uint32_t kNotifiedCapacity = 16;
AnvlOrlo_Event gNotified[kNotifiedCapacity];
volatile uint32_t gNotifiedHead = 0, gNotifiedTail = 0;

void eventNotified(void*, AnvlOrlo_Event* event)
{
    const uint32_t head = gNotifiedHead;
    if (head - gNotifiedTail == kNotifiedCapacity)
        return;
    gNotified[head % kNotifiedCapacity] = *event;
    gNotifiedHead = head + 1;
}

// Prints each notified receive event that the driver's receive ring holds, every 10 ms.
void printDriverEvents(qel_UArg, qel_UArg)
{
    for (;;) {
        while (gNotifiedTail != gNotifiedHead) {
            const AnvlOrlo_Event e = gNotified[gNotifiedTail % kNotifiedCapacity];
            gNotifiedTail = gNotifiedTail + 1;
            if (e.eventType != ANVL_ORLO_EVENTTYPE_ETH_RECEIVE)
                continue;
            const AnvlOrlo_LookUpEventInArgs in = {e.eventType, e.msgType, e.seqId, e.portNum - 1, 0};
            AnvlOrlo_Event found;
            if (command(ANVL_ORLO_IOCTL_LOOKUP_EVENT, &in, sizeof in, &found, sizeof found) == ANVL_SOK)
                printEvent(found.eventType, found.msgType, found.seqId, found.portNum, found.domain);
        }
        zel_korvo_knl_Task_sleep__E(10);
    }
}

// The port's received PTP event messages over Ethernet, through the MAC port's command.
int32_t enablePtpEvents(uint8_t port)
{
    AnvlMacPort_EnableTsEventInArgs in;
    std::memset(&in, 0, sizeof in);
    in.portNum = port;
    in.portCfg.enableRxAnnexF = true;
    in.portCfg.messageType = kPtpEventMessages;
    in.portCfg.seqIdOffset = 30;
    in.portCfg.domainOffset = 4;
    return command(ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, &in, sizeof in, nullptr, 0);
}

// The board's port set-up: RGMII gigabit PHYs on MAC ports 0, 2, 3 and 7 with the board's
// clock shifts, delays, impedance and LEDs; the quad QSGMII PHY on the others (port 1 its main
// lane). Speed and duplex from the PHY's negotiation. The RGMII ports take the PHY's mode as
// the MAC's (the forced variant): the SoC's RGMII status does not follow its PHYs in band.
Anvl_OpenPortLinkInArgs portLinkArgs(uint8_t port)
{
    Anvl_OpenPortLinkInArgs a;
    std::memset(&a, 0, sizeof a);
    a.portNum = port;
    Anvl_initMacPortParams(&a.macConfig);
    Anvl_initPhyParams(&a.phyConfig);
    a.phyConfig.phyAddr = vsoc::kBoardPhyAddr[port];
    if (port == 0 || port == 2 || port == 3 || port == 7) {
        Px4417_Config phy;
        Px4417_initParams(&phy);
        phy.txClkShiftEnable = true;
        phy.rxClkShiftEnable = true;
        phy.txDelayInPs = 2750;
        phy.rxDelayInPs = 2500;
        phy.txFifoDepth = 4;
        phy.impedanceInMilliOhms = 35000;
        phy.gpio0Mode = PX4417_GPIO0_LED3;
        phy.ledMode[1] = PX4417_LED_LINKED_100BTX;
        phy.ledMode[2] = PX4417_LED_RXTXACT;
        phy.ledMode[3] = PX4417_LED_LINKED_1000BT;
        Anvl_setPhyExtendedParams(&a.phyConfig, &phy, sizeof phy);
        a.interface = {ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, ANVL_MAC_VARIANT_FORCED};
    } else {
        const uint8_t lane = port == 1 ? ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN : ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB;
        a.interface = {ANVL_MAC_LAYER_GMII, lane, ANVL_MAC_VARIANT_NONE};
        a.macConfig.sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY;
    }
    a.linkConfig = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
    return a;
}

void tickClock(qel_UArg)
{
    (void)SemaphoreP_postFromClock(gTickSem);
}

void periodicTick(void*, void*)
{
    for (;;) {
        (void)SemaphoreP_pend(gTickSem, SemaphoreP_WAIT_FOREVER);
        Anvl_periodicTick(gAnvl);
    }
}

void startTick()
{
    SemaphoreP_Params sp;
    SemaphoreP_Params_init(&sp);
    sp.mode = SemaphoreP_Mode_COUNTING;
    gTickSem = SemaphoreP_create(0, &sp);
    if (gTickSem == nullptr)
        zel_korvo_Korvo_exit__E(1);
    zel_korvo_knl_Clock_Params cp;
    zel_korvo_knl_Clock_Params__init__S(&cp);
    cp.startFlag = true;
    cp.period = kTickPeriodMs;
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    if (zel_korvo_knl_Clock_create(tickClock, kTickPeriodMs, &cp, &eb) == nullptr)
        zel_korvo_Korvo_exit__E(1);
    static char name[] = "ANVL_PeriodicTickTask";
    TaskP_Params tp;
    TaskP_Params_init(&tp);
    tp.name = reinterpret_cast<uint8_t*>(name);
    tp.priority = kTickPriority;
    tp.stacksize = kTickStackBytes;
    if (TaskP_create(periodicTick, &tp) == nullptr)
        zel_korvo_Korvo_exit__E(1);
}

void openDriver(qel_UArg, qel_UArg)
{
    static Fenn_DrvObj dma;
    if (!fenn_test::buildInstance(&dma)) {
        std::printf("switch image: the packet DMA driver did not initialise\n");
        zel_korvo_Korvo_exit__E(1);
    }
    AnvlOsal_Prms osal;
    Anvl_initOsalPrms(&osal);
    const AnvlUtils_Prms utils = {driverText, driverText, nullptr, nullptr};
    Anvl_init(ANVL_9G, &osal, &utils);
    static Anvl_Config cfg;
    std::memset(&cfg, 0, sizeof cfg);
    Anvl_initParams(&cfg);
    cfg.resourceConfig.selfCoreId = kSelfCore;
    cfg.resourceConfig.resourcePartitionInfo = {1, {{kSelfCore, 1, 2, 1}}};
    cfg.resourceConfig.ioctlPermissionInfo.defaultPermittedCoreMask = 1u << kSelfCore;
    cfg.resourceConfig.macList.numMacAddress = 1;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
    std::memcpy(cfg.resourceConfig.macList.macAddress[0], mac, sizeof mac);
    cfg.dmaConfig.hFennDrv = &dma;
    cfg.portLinkStatusChangeCb = linkChanged;
    gAnvl = Anvl_open(ANVL_9G, &cfg);
    if (gAnvl == nullptr) {
        std::printf("switch image: the switch driver did not open\n");
        zel_korvo_Korvo_exit__E(1);
    }
    char opened[2 * 8 + 1] = "";
    size_t used = 0;
    const vsoc::WireOptions& wires = vsoc::Soc::get().options.wires;
    // The QSGMII ports' serial links run over the SerDes, which the board brings up first.
    if (Board_serdesCfgQsgmii() != BOARD_STATUS_OK) {
        std::printf("switch image: the QSGMII SerDes did not come up\n");
        zel_korvo_Korvo_exit__E(1);
    }
    for (uint8_t port = 0; port < Anvl_getMacPortMax(ANVL_9G); ++port) {
        if (wires.ports[port].kind == vsoc::WireKind::None)
            continue;
        const Anvl_OpenPortLinkInArgs args = portLinkArgs(port);
        int32_t status = command(ANVL_IOCTL_OPEN_PORT_LINK, &args, sizeof args, nullptr, 0);
        if (status == ANVL_SOK)
            status = enablePtpEvents(port);
        if (status != ANVL_SOK) {
            std::printf("switch image: failed to open MAC port %u: %d\n", static_cast<unsigned>(port),
                        static_cast<int>(status));
            zel_korvo_Korvo_exit__E(1);
        }
        used += static_cast<size_t>(std::snprintf(opened + used, sizeof opened - used, "%s%u", used ? "," : "",
                                                  static_cast<unsigned>(port)));
    }
    const AnvlOrlo_RegisterStackInArgs stack = {eventNotified, nullptr};
    if (command(ANVL_ORLO_IOCTL_REGISTER_STACK, &stack, sizeof stack, nullptr, 0) != ANVL_SOK) {
        std::printf("switch image: the time-sync module refused its notification\n");
        zel_korvo_Korvo_exit__E(1);
    }
    startTask(printDriverEvents, 2);
    startTick();
    std::printf("switch image: driver open, port links %s\n", used ? opened : "none");
    std::fflush(stdout);
}

// The options beside the SoC's own: --driver, or none.
bool driverMode()
{
    bool driver = false;
    for (const std::string& arg : vsoc::Soc::get().options.rest) {
        if (arg != "--driver") {
            std::fprintf(stderr, "switch image: unknown option '%s'\n", arg.c_str());
            zel_korvo_Korvo_exit__E(2);
        }
        driver = true;
    }
    return driver;
}

}  // namespace

extern "C" const char* vsoc_extra_usage(void)
{
    return "Switch image options:\n"
           "  --driver   open the switch driver and its port links (wired MAC ports) instead of\n"
           "             setting the switch up through its registers; prints link changes\n";
}

// No network stack in this image.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg) {}

int main(void)
{
    if (driverMode()) {
        if (Pavclient_init(nullptr) != 0)
            zel_korvo_Korvo_exit__E(1);
        startTask(openDriver, kManagerPriority);
    } else {
        setUpRegisters();
    }
    zel_korvo_Korvo_start__E();
}
