#include "tests/fuzz/anvl/Eth0Switch.h"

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
#include "qel/runtime/Error.h"
#include "sim/core/Soc.h"
#include "sim/wires/Wires.h"
#include "tests/fuzz/FuzzTarget.h"
#include "utils/board/AnvlAppBoardUtils.h"
#include "vsoc/probe/Switch.h"

// The interface table the stack's start reads: eth0 alone.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};

namespace eth0_fuzz {
namespace {

constexpr int kStackTaskPriority = 5;
constexpr int kStackHookSet = 1;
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

}  // namespace
}  // namespace eth0_fuzz

void vornet_fuzz::startUp()
{
    using eth0_fuzz::kStackHookSet;
    zel_korvo_knl_Task_hooks__A[kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(kStackHookSet);
    (void)Pavclient_init(nullptr);
    AnvlAppBoardUtils_initMaelo();
}

namespace eth0_fuzz {

void startEth0()
{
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

}  // namespace eth0_fuzz
