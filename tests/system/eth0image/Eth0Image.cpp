// The "eth0" test image: the firmware's bring-up and its network-interface path whole (the board
// as main brings it up, the switch set up by its first user, the switch manager, the glue, the
// "eth0" device), with a network stack of the image's own on eth0: one static IPv4 address
// (--ip ADDR/PREFIX, default 192.0.2.2/24) bound once the stack runs, and broadcasts flooded to
// every port as the application's address hook floods them. Until the firmware image starts its
// stack on eth0 itself, this is the image the system tests of eth0 run.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/drebanvl/dreb_ossa.h"
#include "drv/anvl/drebanvl/test/FloodBroadcasts.h"
#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "qel/runtime/Error.h"
#include "sim/core/Soc.h"
#include "utils/board/AnvlAppBoardUtils.h"

namespace {

uint32_t gIp = 0, gMask = 0;   // network order
void* gBinding = nullptr;

bool parseSettings(const std::vector<std::string>& args)
{
    std::string ip = "192.0.2.2/24";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--ip" && i + 1 < args.size()) {
            ip = args[++i];
            continue;
        }
        std::fprintf(stderr, "eth0 image: unknown option '%s'\n", args[i].c_str());
        return false;
    }
    const size_t slash = ip.find('/');
    in_addr a{};
    const int bits = slash == std::string::npos ? -1 : std::atoi(ip.c_str() + slash + 1);
    if (slash == std::string::npos || inet_pton(AF_INET, ip.substr(0, slash).c_str(), &a) != 1 || bits < 1 || bits > 30) {
        std::fprintf(stderr, "eth0 image: --ip wants ADDR/PREFIX, not '%s'\n", ip.c_str());
        return false;
    }
    gIp = a.s_addr;
    gMask = htonl(~0u << (32 - bits));
    return true;
}

// The switch command and the console print want more stack than the stack's boot task has.
void announce(uintptr_t, uintptr_t)
{
    if (drebanvl_test::floodBroadcasts() != ANVL_SOK)
        AnvlAppUtils_print("eth0 image: broadcasts not flooded\n");
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &gIp, text, sizeof text);
    AnvlAppUtils_print("eth0 image: %s on %s\n", text, gNetIfDeviceObj.name);
}

void netOpen()
{
    llEnter();
    gBinding = BindNew(&gNetIfDeviceObj, gIp, gMask);
    llExit();
    if (TaskCreate(announce, "announce", _oscfg.TaskPriNorm, 8192, 0, 0, 0) == nullptr)
        DbgPrintf(DBG_ERROR, "eth0 image: no announcement\n");
}

void netClose()
{
    llEnter();
    if (gBinding != nullptr)
        BindFree(gBinding);
    gBinding = nullptr;
    llExit();
}

void netAddr(uint32_t, uint32_t, uint32_t) {}

}  // namespace

extern "C" const char* vsoc_extra_usage(void)
{
    return "\nThe eth0 test image (the firmware's network interface with a stack of its own):\n"
           "  --ip ADDR/PREFIX      eth0's static IPv4 address (192.0.2.2/24)\n";
}

// The network stack's start-up task: the 100 ms stack clock, one configuration, runs of the
// stack for as long as they ask to be restarted.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg)
{
    _oscfg.DbgPrintLevel = DBG_WARN;
    _oscfg.DbgAbortLevel = DBG_NONE;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 100;
    p.startFlag = qel_TRUE;
    zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock);
    if (int rc = NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT)) {
        DbgPrintf(DBG_ERROR, "NC_SystemOpen Failed (%d)\n", rc);
        return;
    }
    void* cfg = CfgNew();
    if (cfg == nullptr) {
        NC_SystemClose();
        return;
    }
    while (NC_NetStart(cfg, netOpen, netClose, netAddr) > 0) {
    }
    CfgFree(cfg);
    NC_SystemClose();
}

DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{DREB_OSSA_init}, {nullptr}};

int main(void)
{
    if (!parseSettings(vsoc::Soc::get().options.rest))
        zel_korvo_Korvo_exit__E(2);
    zel_korvo_knl_Task_hooks__A[1] = OSSA_taskHookSet;   // every task a task creates gets a descriptor session
    OSSA_hookInit(1);
    AnvlAppBoardUtils_initMaelo();
    AnvlAppUtils_enableClocks(gAnvlMainAppObj.anvlType);
    zel_korvo_Korvo_start__E();
}
