// Fuzz target: frames of any content and length on a MAC port's wire, through the switch
// models (the MAC port, the lookup engine, the host port's packet DMA, which writes each
// frame's descriptor as the hardware would) into the switch driver's receive flow, the
// network-interface glue and the stack's "eth0" device behind it.
//
// Everything runs as the firmware runs it: the board brought up as main brings it up, the
// application's interface callbacks (which set the switch up, open it through the switch
// manager with every MAC port and tick it), the stack on eth0 with 192.0.2.2/24 and
// broadcasts flooded to every port (as the application's address hook does), started once by
// the first input; the far ends of MAC ports 0 and 7 are the target's, linked before the first
// input. What the firmware sends out of the ports is dropped.
//
// Input: up to 16 records, each a 2-byte big-endian header and the frame: bits 10..0 the
// frame's length (0 to 2047: runts, oversized frames; bytes past the input's end are 0), bit
// 15 the port (0 or 7), bit 14 the destination MAC replaced by the host port's, so that the
// frame reaches the host's flow rather than only the lookup engine, bits 13..11 a wait of that
// many 1 ms ticks after the frame. Each input ends with 5 ticks for its frames to arrive.
// Between inputs: the lookup engine's learned addresses, ARP entries and fragments carry over,
// as on a wire.
#include <cstring>
#include <memory>

#include "apps/app_vornet_server/DrebAnvlAppCb.h"
#include "board/src/BoardPorts.h"
#include "drv/anvl/drebanvl/dreb_ossa.h"
#include "drv/anvl/drebanvl/ossa2anvl.h"
#include "drv/anvl/drebanvl/test/FloodBroadcasts.h"
#include "drv/pavclient/src/Pavclient.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "osal/osal.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/utils/byteorder.h"
#include "qel/runtime/Error.h"
#include "sim/core/Soc.h"
#include "sim/wires/Wires.h"
#include "tests/fuzz/FuzzTarget.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "vsoc/probe/Switch.h"

// The interface table the stack's start reads: eth0 alone.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};

namespace {

using vornet_fuzz::Input;

constexpr unsigned kPorts[2] = {0, 7};
constexpr uint32_t kOurIp = IPN_ADDR(192, 0, 2, 2);
constexpr int kStackTaskPriority = 5;
constexpr int kStackHookSet = 1;
constexpr uint16_t kLengthMask = 0x07FF;
constexpr uint16_t kPortBit = 0x8000;
constexpr uint16_t kToHostBit = 0x4000;
constexpr int kWaitShift = 11;
constexpr uint16_t kWaitMask = 0x7;
constexpr int kSettleTicks = 5;
constexpr int kLinkTicks = 3000;

// The far end of a cable: takes what the switch sends and drops it.
class DropBackend : public vsoc::WireBackend {
public:
    bool transmit(std::span<const std::uint8_t>) override { return true; }
};

vsoc::Phy& phyOf(unsigned port)
{
    // The models hold the board's RGMII PHYs in port order.
    unsigned i = 0;
    for (unsigned p = 0; p < port; ++p)
        i += Board_anvl9gPorts[p].phy == BOARD_ETH_PHY_GIGABIT_RGMII ? 1 : 0;
    return vsoc::probe::rgmiiPhys()[i];
}

void* booted;

void stackTask(uintptr_t, uintptr_t)
{
    void* cfg = CfgNew();
    if (cfg == nullptr)
        vornet_fuzz::fail("no configuration");
    NC_NetStart(cfg, [] { SemPost(booted); }, [] {}, [](uint32_t, uint32_t, uint32_t) {});
}

// The stack on eth0, its address, broadcasts flooded, the cables plugged and linked.
void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 100;
    p.startFlag = qel_TRUE;
    booted = SemCreate(0);
    DREBDeviceTable[0].init = DREB_OSSA_init;
    if (zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock) == nullptr ||
        booted == nullptr || NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT) != 0 ||
        TaskCreate(stackTask, "stack", kStackTaskPriority, 16384, 0, 0, 0) == nullptr || SemPend(booted, 10000) != 1)
        vornet_fuzz::fail("the stack does not start on eth0");
    llEnter();
    void* binding = BindNew(&gNetIfDeviceObj, kOurIp, IPN_ADDR(255, 255, 255, 0));
    llExit();
    if (binding == nullptr || drebanvl_test::floodBroadcasts() != ANVL_SOK)
        vornet_fuzz::fail("eth0 has no address or the switch no broadcast entry");
    for (unsigned port : kPorts) {
        vsoc::wires().port(port).setBackend(std::make_unique<DropBackend>(), true);
        vsoc::Phy& phy = phyOf(port);
        phy.resetModel();
        phy.setNegotiationDelay(1'000'000);
        phy.cableChanged(true);
    }
    for (int tick = 0; tick < kLinkTicks && gOssa2AnvlObj.linkIsUp != 1; ++tick)
        (void)Osal_delay(1);
    if (gOssa2AnvlObj.linkIsUp != 1)
        vornet_fuzz::fail("the host never had link");
}

}  // namespace

void vornet_fuzz::startUp()
{
    zel_korvo_knl_Task_hooks__A[kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(kStackHookSet);
    (void)Pavclient_init(nullptr);
    AnvlAppBoardUtils_initMaelo();
}

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    constexpr int kMaxRecords = 16;
    startOnce();
    Input in(bytes);
    for (int i = 0; i < kMaxRecords && !in.empty(); ++i) {
        const uint16_t header = static_cast<uint16_t>(in.byte() << 8 | in.byte());
        vsoc::Frame frame(header & kLengthMask);
        in.copy(frame.data(), frame.size());
        if ((header & kToHostBit) && frame.size() >= 6)
            std::memcpy(frame.data(), gOssa2AnvlObj.appInfo.rxInfo.macAddr, 6);
        vsoc::wires().port(kPorts[header & kPortBit ? 1 : 0]).fromHost(frame);
        if (const int wait = (header >> kWaitShift) & kWaitMask; wait != 0)
            (void)Osal_delay(static_cast<uint32_t>(wait));
    }
    for (int tick = 0; tick < kSettleTicks; ++tick)
        (void)Osal_delay(1);
}
