// The control loop and one run of the stack.
//
// A run starts the clock, the interfaces and the executive, creates the boot task that applies
// the configuration, and turns the calling task into the scheduler until NC_NetStop. A run
// halted before its boot task was created creates none; a boot task that finds the run halted
// applies nothing; and the run waits for its boot task before it unloads the configuration,
// so no configuration is ever applied to a stopped stack.
#include "ossa/netctrl/netctrl.h"
#include "ossa/netctrl/netsrv.h"

#include "ossa/hal/lltimer.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/vlan/vlan.h"

STKEVENT stkEvent;
OSSA_HookFxn OSSA_netStartError;

namespace {

constexpr int kDefaultBootStack = 2048;
constexpr int kBootStackSearch = 10;   // tag-1 entries looked at for the boot stack size
constexpr int kNoDevices = -2;

int SystemOpen;
int SchedulerPriority;
int OpMode;
volatile int NetHaltFlag;
volatile int NetReturnCode;
volatile uint32_t flagSysTasks;
NC_HookFxn NetStartFun;
NC_HookFxn NetStopFun;
NC_IPHookFxn NetIPFun;
void* hBootDone;   // posted by the boot task when it ends, applied or not

void halt(int rc)
{
    NetReturnCode = rc;
    NetHaltFlag = 1;
}

bool take(uint32_t kind)
{
    if (!stkEvent.EventCodes[kind]) return false;
    stkEvent.EventCodes[kind] = 0;
    return true;
}

// IPv6 off on every interface, as the console's "ipv6 deinit" does: its bindings, routes, groups
// and records go before the devices do, so that no run leaves them to the next one. Sockets the
// shutdown does not close (one bound to a group) lose their memberships first, so no group
// record outlives the driver's filter and the next run's first join programs it again.
void ipv6_off_everywhere()
{
    llEnter();
    for (uint32_t index = 1; index <= NETIF_MAX_INDEX; ++index) {
        const NETIF_DEVICE* dev = DREBFindByIndex(index);
        if (!dev) continue;
        Sock6IfGone(dev);
        if (dev->ptr_ipv6device) IPv6InterfaceDeInit(static_cast<int>(index));
    }
    llExit();
}

// The boot stack size: OS item 10 among the first entries of tag 1, active or not.
int boot_stack_size(CFGMAIN* cfg)
{
    int n = 0;
    for (CFGENTRY* e = cfg->pCfgEntry[CFG_TAG_OSENV - 1]; e && n < kBootStackSearch; e = e->pNext, ++n)
        if (e->Item == CFGITEM_OS_TASKSTKBOOT && e->DataSize >= static_cast<int32_t>(sizeof(uint32_t)))
            return *reinterpret_cast<const int*>(e->UserData);
    return kDefaultBootStack;
}

void start_boot_task(void* hCfg)
{
    if (NetHaltFlag) return;
    hBootDone = SemCreateBinary(0);
    int stack = boot_stack_size(static_cast<CFGMAIN*>(hCfg));
    if (hBootDone && TaskCreate(NS_BootTask, "ConfigBoot", _oscfg.TaskPriNorm, stack,
                                reinterpret_cast<uintptr_t>(hCfg), 0, 0))
        return;
    if (hBootDone) SemDelete(hBootDone);
    hBootDone = nullptr;
    halt(-1);
}

void wait_for_boot_task()
{
    if (!hBootDone) return;
    SemPend(hBootDone, OSSA_WAIT_FOREVER);
    SemDelete(hBootDone);
    hBootDone = nullptr;
}

}  // namespace

int NC_SystemOpen(int Priority, int Mode)
{
    if (Priority != NC_PRIORITY_LOW() && Priority != NC_PRIORITY_HIGH()) return -1;
    SchedulerPriority = Priority;
    if ((Mode != NC_OPMODE_POLLING && Mode != NC_OPMODE_INTERRUPT) ||
        (Mode == NC_OPMODE_POLLING && Priority == NC_PRIORITY_HIGH()))
        return -2;
    OpMode = Mode;
    _TaskInit();
    if (!_mmInit()) return -3;
    void* sem = nullptr;
    if (Mode == NC_OPMODE_INTERRUPT && !(sem = SemCreateBinary(0))) return -4;
    stkEvent = {};
    stkEvent.hSemEvent = sem;
    PBM_open();
    NS_PreBoot();
    SystemOpen = 1;
    return 0;
}

void NC_SystemClose(void)
{
    SystemOpen = 0;
    if (stkEvent.hSemEvent) SemDelete(stkEvent.hSemEvent);
    stkEvent.hSemEvent = nullptr;
    PBM_close();
    _TaskShutdown();
}

void NC_NetStop(int rc) { halt(rc); }

int NC_NetHalted(void) { return NetHaltFlag; }

void NC_BootTaskDone(void) { SemPost(hBootDone); }

void NC_BootComplete(void)
{
    if (flagSysTasks) return;
    flagSysTasks = 1;
    if (NetStartFun) NetStartFun();
}

void NC_IPUpdate(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd)
{
    if (NetIPFun) NetIPFun(IPAddr, IfIdx, fAdd);
}

void NetScheduler(uint32_t SerialCnt, uint32_t)
{
    TaskSetPri(TaskSelf(), SchedulerPriority);
    const bool interrupt = OpMode == NC_OPMODE_INTERRUPT;
    while (!NetHaltFlag) {
        if (interrupt) SemPend(stkEvent.hSemEvent, OSSA_WAIT_FOREVER);
        const bool timer = take(STKEVENT_TIMER);
        if (timer || !interrupt) DREBPacketServiceCheck(timer);
        const bool ether = take(STKEVENT_ETHERNET);
        if (ether && !timer && interrupt) DREBPacketServiceCheck(0);
        const bool serial = SerialCnt && take(STKEVENT_SERIAL);
        const bool linkUp = take(STKEVENT_LINKUP);
        const bool linkDown = take(STKEVENT_LINKDOWN);
        if (timer || ether || serial || linkUp || linkDown) {
            llEnter();
            if (timer) ExecTimer();
            if (ether) DREBPacketService();
            llExit();
        }
    }
}

int NC_NetStart(void* hCfg, NC_HookFxn NetStart, NC_HookFxn NetStop, NC_IPHookFxn NetIP)
{
    if (!SystemOpen) return 0;
    NetHaltFlag = 0;
    _llTimerInit(&stkEvent, 0);
    _llUserLedInit();
    uint32_t serialCount = _llSerialInit(&stkEvent);
    if (serialCount > 1) serialCount = 1;
    int drebInitRC = DREBInit(&stkEvent);
    if (OSSA_netStartError && drebInitRC < 0) {
        OSSA_netStartError(reinterpret_cast<uintptr_t>(&drebInitRC));
    } else if (drebInitRC == kNoDevices) {
        DbgPrintf(DBG_WARN, "Shutting down the stack, because DREBInit could not initialize any devices");
        halt(kNoDevices);
    }
    VLANInit();
    IPv6Init();
    CfgSetDefault(hCfg);
    NetStartFun = NetStart;
    NetStopFun = NetStop;
    NetIPFun = NetIP;
    ExecOpen();
    start_boot_task(hCfg);

    NetScheduler(serialCount, 0);

    wait_for_boot_task();
    _llSerialShutdown();
    CfgExecute(hCfg, 0);
    if (flagSysTasks) {
        flagSysTasks = 0;
        if (NetStopFun) NetStopFun();
    } else {
        DbgPrintf(DBG_INFO, "\n\nNC_NetStart: WARNING: Boot thread has not completed!\n\n");
    }
    TaskSetPri(TaskSelf(), _oscfg.TaskPriLow - 1);
    ipv6_off_everywhere();
    ExecClose();
    NetIPFun = nullptr;
    NetStartFun = nullptr;
    NetStopFun = nullptr;
    CfgSetDefault(nullptr);
    VLANDeinit();
    DREBShutdown();
    _llUserLedShutdown();
    _llTimerShutdown();
    return NetReturnCode;
}
