// The switch statistics service: its collector, clock and handler. The collector and the
// handler (both priority 10) share the figures without a lock: a reply may mix two periods.
// A reset asks the collector to forget its readings at its next period, so no figure is ever
// computed across one.
#include "apps/app_vornet_server/remote_srv/AppMaeloStats.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlStatsViews.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "korvo/knl/Task.h"
#include "osal/SemaphoreP.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/mcm/AnvlMcm.h"

namespace {

constexpr uint32_t kCollectorPri = 10, kCollectorStackBytes = KORVO_STACK_BYTES(8192), kGapBytesPerFrame = 20;

// The four counters sit at the same offsets in the host-port and MAC-port views of both types.
using PortView = AnvlStats_MacPort_9g;
static_assert(offsetof(AnvlStats_HostPort_9g, rxOctets) == offsetof(PortView, rxOctets));
static_assert(offsetof(AnvlStats_HostPort_2g, txOctets) == offsetof(PortView, txOctets));
static_assert(offsetof(PortView, rxGoodFrames) == 0 && offsetof(PortView, rxOctets) == 96);
static_assert(offsetof(PortView, txGoodFrames) == 104 && offsetof(PortView, txOctets) == 200);

struct app_maelo_stats_obj_t {
    Anvl_Type anvlType;
    Anvl_Handle hAnvl;
    uint32_t coreId;
    uint32_t coreKey;
    app_maelo_port_bandwidth_t maeloPortBw;
    AnvlStats_PortStats prevPortStats[APP_MAELO_STATS_NUM_PORTS];
    bool prevValid[APP_MAELO_STATS_NUM_PORTS];   // a reading to compute the next figure from
    AnvlStats_PortStats reading;                 // the collector's current reading
    zel_korvo_knl_Clock_Handle hStatsClock;
    SemaphoreP_Handle clockSem;
    zel_korvo_knl_Task_Handle hStatsCollectorTask;
    volatile uint8_t maeloStatsUpdateEnable;
    volatile uint8_t maeloStatsShutdown;
    volatile uint8_t resetPending;
};

app_maelo_stats_obj_t g_app_maelo_stats_obj;
alignas(16) uint8_t g_maeloStatsCollectorStack[kCollectorStackBytes];

const PortView& view(const AnvlStats_PortStats& s) { return *reinterpret_cast<const PortView*>(&s); }

bool supported(Anvl_Type t) { return t == ANVL_2G || t == ANVL_9G; }

void appMaelo_calculateBw(app_maelo_stats_obj_t* obj, uint32_t k)
{
    app_maelo_port_bandwidth_t& bw = obj->maeloPortBw;
    if (!obj->prevValid[k] || !supported(obj->anvlType)) {
        bw.tx_bandwidth[k] = bw.rx_bandwidth[k] = 0;
    } else {
        const PortView &prev = view(obj->prevPortStats[k]), &cur = view(obj->reading);
        bw.tx_bandwidth[k] = appMaeloStatsFigure(prev.txOctets, cur.txOctets, prev.txGoodFrames, cur.txGoodFrames);
        bw.rx_bandwidth[k] = appMaeloStatsFigure(prev.rxOctets, cur.rxOctets, prev.rxGoodFrames, cur.rxGoodFrames);
    }
    obj->prevPortStats[k] = obj->reading;
    obj->prevValid[k] = true;
}

// Reads one port into `reading` and updates its figures; a failed read keeps them.
void collect(app_maelo_stats_obj_t* obj, uint32_t k, uint32_t cmd, const AnvlStats_GenericMacPortInArgs* in)
{
    Anvl_IoctlPrms prms{in, in != nullptr ? static_cast<uint32_t>(sizeof *in) : 0u, &obj->reading,
                        sizeof obj->reading};
    int32_t status = Anvl_ioctl(obj->hAnvl, obj->coreId, cmd, &prms);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("MAELO STATS: Error in collecting host port statistics: %d\n", static_cast<int>(status));
        return;
    }
    appMaelo_calculateBw(obj, k);
}

void appMaelo_statsCollectorTask(qel_UArg arg0, qel_UArg)
{
    auto* obj = reinterpret_cast<app_maelo_stats_obj_t*>(arg0);
    app_maelo_port_bandwidth_t& bw = obj->maeloPortBw;
    while (!obj->maeloStatsShutdown) {
        (void)SemaphoreP_pend(obj->clockSem, SemaphoreP_WAIT_FOREVER);
        if (obj->resetPending) {
            obj->resetPending = 0;
            memset(obj->prevValid, 0, sizeof obj->prevValid);
        }
        bw.isportenabled[0] = 1;
        collect(obj, 0, ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, nullptr);
        const uint32_t macPorts = Anvl_getMacPortMax(obj->anvlType);
        for (uint32_t i = 0; i < macPorts && i + 1 < APP_MAELO_STATS_NUM_PORTS; ++i) {
            const uint32_t k = i + 1;
            const bool up = AnvlAppUtils_isPortLinkUp(obj->hAnvl, obj->coreId, i);
            bw.isportenabled[k] = up ? 1 : 0;
            if (!up) {
                bw.tx_bandwidth[k] = bw.rx_bandwidth[k] = 0;
                obj->prevValid[k] = false;
                continue;
            }
            const AnvlStats_GenericMacPortInArgs in{static_cast<Anvl_MacPort>(i)};
            collect(obj, k, ANVL_STATS_IOCTL_GET_MACPORT_STATS, &in);
        }
    }
}

void appMaeloStats_clockCb(qel_UArg arg)
{
    auto* obj = reinterpret_cast<app_maelo_stats_obj_t*>(arg);
    if (obj->maeloStatsUpdateEnable == 1) (void)SemaphoreP_postFromClock(obj->clockSem);
}

int32_t appMaelo_createClock(app_maelo_stats_obj_t* obj)
{
    zel_korvo_knl_Clock_Params params;
    zel_korvo_knl_Clock_Params__init__S(&params);
    params.period = APP_MAELO_STATS_PERIOD_TICKS;
    params.startFlag = qel_TRUE;
    params.arg = reinterpret_cast<qel_UArg>(obj);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    obj->hStatsClock = zel_korvo_knl_Clock_create(appMaeloStats_clockCb, APP_MAELO_STATS_PERIOD_TICKS, &params, &eb);
    return obj->hStatsClock != nullptr ? 0 : -1;
}

int32_t createCollector(app_maelo_stats_obj_t* obj)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.instance->name = "Maelo stats collector Task";
    params.priority = kCollectorPri;
    params.stack = g_maeloStatsCollectorStack;
    params.stackSize = sizeof g_maeloStatsCollectorStack;
    params.arg0 = reinterpret_cast<qel_UArg>(obj);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    obj->hStatsCollectorTask = zel_korvo_knl_Task_create(appMaelo_statsCollectorTask, &params, &eb);
    return obj->hStatsCollectorTask != nullptr ? 0 : -1;
}

}  // namespace

uint32_t appMaeloStatsFigure(uint64_t prevOctets, uint64_t octets, uint64_t prevFrames, uint64_t frames)
{
    const uint32_t dOctets = static_cast<uint32_t>(octets) - static_cast<uint32_t>(prevOctets);
    const uint32_t dFrames = static_cast<uint32_t>(frames) - static_cast<uint32_t>(prevFrames);
    return 2u * (dOctets + kGapBytesPerFrame * dFrames);
}

int32_t appMaeloStatsInit(Anvl_Type anvlType)
{
    app_maelo_stats_obj_t* obj = &g_app_maelo_stats_obj;
    *obj = {};
    obj->anvlType = anvlType;
    obj->coreId = AnvlAppSoc_getCoreId();

    AnvlMcm_CmdIf cmdIf;
    AnvlMcm_getCmdIf(anvlType, &cmdIf);
    AnvlAppUtils_assert(cmdIf.hMboxCmd != NULL);
    AnvlAppUtils_assert(cmdIf.hMboxResponse != NULL);
    AnvlMcm_HandleInfo handleInfo{};
    Anvl_AttachCoreOutArgs attachInfo{};
    (void)AnvlMcm_acquireHandleInfo(&cmdIf, &handleInfo);
    (void)AnvlMcm_coreAttach(&cmdIf, obj->coreId, &attachInfo);
    obj->hAnvl = handleInfo.hAnvl;
    obj->coreKey = attachInfo.coreKey;

    SemaphoreP_Params sp;
    SemaphoreP_Params_init(&sp);
    sp.mode = SemaphoreP_Mode_BINARY;
    obj->clockSem = SemaphoreP_create(1, &sp);
    if (obj->clockSem == nullptr) {
        AnvlAppUtils_print("MAELO STATS: Unable to create clock semaphore\n");
        return -1;
    }
    if (createCollector(obj) != 0) {
        AnvlAppUtils_print("MAELO STATS: Unable to create Stats collector task\n");
        return -1;
    }
    if (appMaelo_createClock(obj) != 0) {
        AnvlAppUtils_print("MAELO STATS: Unable to create clock\n");
        return -1;
    }
    obj->maeloStatsUpdateEnable = 1;
    obj->maeloStatsShutdown = 0;
    return 0;
}

int32_t appMaeloStatsRemoteServiceInit(void)
{
    int32_t status = appRemoteServiceRegister("com.zel.maelo_stats", appMaeloStatsHandler);
    if (status != 0) AnvlAppUtils_print("MAELO STATS: ERROR: Unable to register service \n");
    return status;
}

int32_t appMaeloStatsHandler(char*, uint32_t cmd, void* prm, uint32_t prm_size, uint32_t)
{
    app_maelo_stats_obj_t* obj = &g_app_maelo_stats_obj;
    switch (cmd) {
    case APP_MAELO_STATS_CMD_RESET:
        obj->maeloPortBw = {};
        obj->resetPending = 1;
        return 0;
    case APP_MAELO_STATS_CMD_GET_BANDWIDTH:
        if (prm_size != sizeof(app_maelo_port_bandwidth_t)) {
            AnvlAppUtils_print("MAELO STATS: ERROR: Invalid parameter size (cmd = %08x, prm_size = %d B, expected "
                               "prm_size = %d B\n",
                               static_cast<unsigned>(cmd), static_cast<int>(prm_size),
                               static_cast<int>(sizeof(app_maelo_port_bandwidth_t)));
            return -1;
        }
        memcpy(prm, &obj->maeloPortBw, sizeof obj->maeloPortBw);
        return 0;
    default:
        AnvlAppUtils_print("MAELO STATS: ERROR: Invalid command (cmd = %08x, prm_size = %d B\n",
                           static_cast<unsigned>(cmd), static_cast<int>(prm_size));
        return -1;
    }
}
