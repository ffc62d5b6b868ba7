// The switch manager's server: its task serves one request at a time from the request mailbox
// and posts the reply, with its status, to the response mailbox. It alone opens, ticks and
// closes the driver and keeps the handle count and the attach table, so none of these takes a
// lock. The tick task runs the driver's link state machines every tick period while the switch
// is open; the server waits for it to end before it closes the driver.
#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "korvo/cfg/KorvoConfig.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/mcm/AnvlMcmPriv.h"
#include "utils/mem/AnvlAppMemUtils.h"

namespace {

constexpr qel_Int kServerPriority = 2;
constexpr qel_Int kTickPriority = 7;
constexpr qel_UInt kTaskStackBytes = KORVO_STACK_BYTES(8192);
constexpr uint32_t kForever = zel_korvo_knl_Semaphore_WAIT_FOREVER;

int32_t command(AnvlMcm_Handle h, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(h->hAnvl, h->selfCoreId, cmd, &prms);
}

zel_korvo_knl_Task_Handle createTask(zel_korvo_knl_Task_FuncPtr fxn, const char* name, qel_Int priority,
                                     qel_UArg arg0, qel_UArg arg1)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.instance->name = name;
    params.priority = priority;
    params.stackSize = kTaskStackBytes;
    params.arg0 = arg0;
    params.arg1 = arg1;
    return zel_korvo_knl_Task_create(fxn, &params, nullptr);
}

zel_korvo_knl_Mailbox_Handle createMailbox(const char* name)
{
    zel_korvo_knl_Mailbox_Params params;
    zel_korvo_knl_Mailbox_Params__init__S(&params);
    params.instance->name = name;
    return zel_korvo_knl_Mailbox_create(sizeof(AnvlMcm_mailboxObj), ANVL_MCM_MBOX_MSGS, &params, nullptr);
}

zel_korvo_knl_Semaphore_Handle createSemaphore(zel_korvo_knl_Semaphore_Mode mode)
{
    zel_korvo_knl_Semaphore_Params params;
    zel_korvo_knl_Semaphore_Params__init__S(&params);
    params.mode = mode;
    return zel_korvo_knl_Semaphore_create(0, &params, nullptr);
}

// ---- The tick -------------------------------------------------------------------------------

// Clock context: only wakes the tick task.
void AnvlMcm_timerCb(qel_UArg arg)
{
    zel_korvo_knl_Semaphore_post__E(reinterpret_cast<zel_korvo_knl_Semaphore_Handle>(arg));
}

// The flag is tested before each wait, so the post of the close wakes the task for one last
// tick. Its last act tells the server it is done; the kernel deletes it once it has ended.
void AnvlMcm_periodicTick(qel_UArg arg0, qel_UArg arg1)
{
    const auto timerSem = reinterpret_cast<zel_korvo_knl_Semaphore_Handle>(arg0);
    const auto h = reinterpret_cast<AnvlMcm_Handle>(arg1);
    while (!h->timerTaskShutDownFlag) {
        (void)zel_korvo_knl_Semaphore_pend__E(timerSem, kForever);
        Anvl_periodicTick(h->hAnvl);
    }
    zel_korvo_knl_Semaphore_post__E(h->tickDoneSem);
}

// Without a clock the switch stays open, untouched by ticks.
void AnvlMcm_createClock(AnvlMcm_Handle h)
{
    h->timerSem = createSemaphore(zel_korvo_knl_Semaphore_Mode_COUNTING);
    h->tickDoneSem = createSemaphore(zel_korvo_knl_Semaphore_Mode_BINARY);
    AnvlAppUtils_assert(h->timerSem != nullptr && h->tickDoneSem != nullptr);
    h->timerTaskShutDownFlag = false;

    zel_korvo_knl_Clock_Params params;
    zel_korvo_knl_Clock_Params__init__S(&params);
    params.startFlag = false;
    params.period = h->periodicTaskPeriod;
    params.arg = reinterpret_cast<qel_UArg>(h->timerSem);
    h->hTimer = zel_korvo_knl_Clock_create(AnvlMcm_timerCb, h->periodicTaskPeriod, &params, nullptr);
    if (h->hTimer != nullptr) {
        zel_korvo_knl_Clock_setTimeout__E(h->hTimer, h->periodicTaskPeriod);
        zel_korvo_knl_Clock_setPeriod__E(h->hTimer, h->periodicTaskPeriod);
        zel_korvo_knl_Clock_start__E(h->hTimer);
    } else {
        AnvlAppUtils_print("AnvlMcm_createClock() failed to create clock: %d\n", static_cast<int>(ANVL_EALLOC));
    }
    h->task_periodicTick = createTask(AnvlMcm_periodicTick, "ANVL_PeriodicTickTask", kTickPriority,
                                      reinterpret_cast<qel_UArg>(h->timerSem), reinterpret_cast<qel_UArg>(h));
    AnvlAppUtils_assert(h->task_periodicTick != nullptr);
}

// Stops the clock, lets the tick task run its last tick and waits until it has ended.
void AnvlMcm_deleteClock(AnvlMcm_Handle h)
{
    h->timerTaskShutDownFlag = true;
    if (h->hTimer != nullptr) {
        zel_korvo_knl_Clock_stop__E(h->hTimer);
        zel_korvo_knl_Clock_delete(&h->hTimer);
    }
    zel_korvo_knl_Semaphore_post__E(h->timerSem);
    (void)zel_korvo_knl_Semaphore_pend__E(h->tickDoneSem, kForever);
    h->task_periodicTick = nullptr;   // the kernel deletes terminated tasks
    zel_korvo_knl_Semaphore_delete(&h->timerSem);
    zel_korvo_knl_Semaphore_delete(&h->tickDoneSem);
}

// ---- Open and close -------------------------------------------------------------------------

// Every listed MAC port's link (one that fails is only printed), the host port forwarding and
// enabled, the MDIO bus scanned. The status of the last step taken.
int32_t AnvlMcm_enablePorts(AnvlMcm_Handle h)
{
    for (uint8_t i = 0; i < h->numMacPorts; ++i) {
        Anvl_OpenPortLinkInArgs linkArgs;
        memset(&linkArgs, 0, sizeof linkArgs);
        h->setPortLinkCfg(&linkArgs, h->macPortList[i]);
        const int32_t status = command(h, ANVL_IOCTL_OPEN_PORT_LINK, &linkArgs, sizeof linkArgs, nullptr, 0);
        if (status != ANVL_SOK)
            AnvlAppUtils_print("AnvlMcm_enablePorts() failed to open MAC port: %d\n", static_cast<int>(status));
    }

    const AnvlTarn_SetPortStateInArgs forward = {0, ANVL_TARN_PORTSTATE_FORWARD};
    int32_t status = command(h, ANVL_TARN_IOCTL_SET_PORT_STATE, &forward, sizeof forward, nullptr, 0);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlMcm_enablePorts() failed ANVL_TARN_IOCTL_SET_PORT_STATE: %d\n", static_cast<int>(status));
        return status;
    }
    status = command(h, ANVL_HOSTPORT_IOCTL_ENABLE, nullptr, 0, nullptr, 0);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlMcm_enablePorts() Failed to enable host port: %d\n", static_cast<int>(status));
        return status;
    }

    for (uint8_t phyAddr = 0; phyAddr < ANVL_MCM_NUM_PHY_ADDRS; ++phyAddr) {
        bool alive = false;
        status = command(h, ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, &phyAddr, sizeof phyAddr, &alive, sizeof alive);
        if (status != ANVL_SOK)
            AnvlAppUtils_print("Failed to get PHY %d alive status: %d\n", phyAddr, static_cast<int>(status));
        else if (alive)
            AnvlAppUtils_print("PHY %d is alive\n", phyAddr);
    }
    return status;
}

int32_t AnvlMcm_open(AnvlMcm_Handle h)
{
    AnvlAppUtils_print(h->anvlType == ANVL_9G ? "ANVL_9G Test on MAIN HEMBO\n" : "ANVL_2G Test on MCU HEMBO\n");
    const AnvlUtils_Prms utils = {AnvlAppUtils_print, AnvlAppUtils_print, AnvlAppUtils_virtToPhyFxn,
                                  AnvlAppUtils_phyToVirtFxn};
    AnvlOsal_Prms osal;
    Anvl_initOsalPrms(&osal);
    Anvl_init(h->anvlType, &osal, &utils);

    int32_t status = AnvlAppMemUtils_init();
    AnvlAppUtils_assert(status == ANVL_SOK);
    h->hFennDrv = h->anvlCfg.dmaConfig.hFennDrv;
    h->hAnvl = Anvl_open(h->anvlType, &h->anvlCfg);
    AnvlAppUtils_assert(h->hAnvl != nullptr);
    status = AnvlMcm_enablePorts(h);
    AnvlAppUtils_assert(status == ANVL_SOK);
    AnvlMcm_createClock(h);
    return status;
}

// In reverse of the open; each failure is printed and the close goes on. The driver forgets
// every core's key, and so does the attach table.
void AnvlMcm_close(AnvlMcm_Handle h)
{
    int32_t status = command(h, ANVL_HOSTPORT_IOCTL_DISABLE, nullptr, 0, nullptr, 0);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("Failed to disable host port: %d\n", static_cast<int>(status));
    for (uint8_t i = 0; i < h->numMacPorts; ++i) {
        const Anvl_GenericPortLinkInArgs port = {h->macPortList[i]};
        status = command(h, ANVL_IOCTL_CLOSE_PORT_LINK, &port, sizeof port, nullptr, 0);
        if (status != ANVL_SOK)
            AnvlAppUtils_print("close() failed to close MAC port: %d\n", static_cast<int>(status));
    }
    AnvlMcm_deleteClock(h);
    status = Anvl_close(h->hAnvl);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("close() failed Anvl_close: %d\n", static_cast<int>(status));
    AnvlAppMemUtils_deInit();
    Anvl_deinit(h->anvlType);
    h->hAnvl = nullptr;
    AnvlMcm_initAttachTable(&h->coreAttachTable);
}

// ---- The requests ---------------------------------------------------------------------------

// A count at its type's top refuses one more user, who would otherwise make it read as none.
int32_t getHandle(AnvlMcm_Handle h, AnvlMcm_mailboxMsgs* body)
{
    if (h->refCnt == UINT8_MAX) {
        AnvlAppUtils_print("AnvlMcm: handle refused: %u users already\n", static_cast<unsigned>(h->refCnt));
        return ANVL_EALLOC;
    }
    if (h->refCnt == 0) {
        const int32_t status = AnvlMcm_open(h);
        AnvlAppUtils_assert(status == ANVL_SOK);
        if (status != ANVL_SOK)
            return status;
    }
    ++h->refCnt;
    body->handleInfo = {h->hAnvl, h->hFennDrv};
    return ANVL_SOK;
}

int32_t releaseHandle(AnvlMcm_Handle h, AnvlMcm_mailboxMsgs*)
{
    if (h->refCnt == 0) {
        AnvlAppUtils_print("AnvlMcm: release without a handle held\n");
        return ANVL_EFAIL;
    }
    if (--h->refCnt == 0)
        AnvlMcm_close(h);
    return ANVL_SOK;
}

int32_t attachCore(AnvlMcm_Handle h, AnvlMcm_mailboxMsgs* body)
{
    memset(&body->attachInfo, 0, sizeof body->attachInfo);
    if (h->hAnvl == nullptr)
        return ANVL_EFAIL;
    AnvlMcm_CoreAttachTable* table = &h->coreAttachTable;
    AnvlMcm_CoreAttachTableEntry* entry = AnvlMcm_getCoreAttachEntry(table, body->coreId);
    if (entry == nullptr) {
        Anvl_AttachCoreOutArgs info;
        const int32_t status = command(h, ANVL_IOCTL_ATTACH_CORE, &body->coreId, sizeof body->coreId, &info, sizeof info);
        if (status != ANVL_SOK) {
            AnvlAppUtils_print("AnvlMcm_open failed ANVL_IOCTL_ATTACH_CORE: %d\n", static_cast<int>(status));
            return status;
        }
        // Each entry is a core of the driver's partition, which holds no more than the table.
        AnvlAppUtils_assert(table->numCoresAttached < ANVL_MCM_MAX_ATTACHED_CORES);
        entry = &table->entry[table->numCoresAttached++];
        *entry = {body->coreId, info, 0};
    }
    ++entry->userCount;
    body->attachInfo = entry->coreInfo;
    return ANVL_SOK;
}

// The last valid entry takes the freed slot.
void removeEntry(AnvlMcm_CoreAttachTable* table, AnvlMcm_CoreAttachTableEntry* entry)
{
    AnvlMcm_CoreAttachTableEntry* last = &table->entry[--table->numCoresAttached];
    *entry = *last;
    memset(last, 0, sizeof *last);
    last->coreId = ANVL_MCM_FREE_CORE_ID;
}

int32_t detachCore(AnvlMcm_Handle h, AnvlMcm_mailboxMsgs* body)
{
    if (h->hAnvl == nullptr)
        return ANVL_EFAIL;
    AnvlMcm_CoreAttachTable* table = &h->coreAttachTable;
    AnvlMcm_CoreAttachTableEntry* entry = AnvlMcm_getCoreAttachEntry(table, body->coreId);
    if (entry == nullptr || entry->coreInfo.coreKey != body->coreKey) {
        AnvlAppUtils_print("AnvlMcm: detach of core %u refused: not attached with that key\n",
                           static_cast<unsigned>(body->coreId));
        return ANVL_EBADARGS;
    }
    if (entry->userCount > 1) {
        --entry->userCount;
        return ANVL_SOK;
    }
    const int32_t status = command(h, ANVL_IOCTL_DETACH_CORE, &body->coreKey, sizeof body->coreKey, nullptr, 0);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("close() failed ANVL_IOCTL_DETACH_CORE: %d\n", static_cast<int>(status));
        return status;
    }
    removeEntry(table, entry);
    return ANVL_SOK;
}

int32_t shutDown(AnvlMcm_Handle, AnvlMcm_mailboxMsgs*)
{
    return ANVL_SOK;
}

typedef int32_t (*RequestFxn)(AnvlMcm_Handle h, AnvlMcm_mailboxMsgs* body);
// Indexed by the request code.
constexpr RequestFxn kRequests[] = {getHandle, releaseHandle, attachCore, detachCore, shutDown};
static_assert(ANVL_UTILS_ARRAYSIZE(kRequests) == MCM_SHUTDOWN + 1);

}  // namespace

void AnvlMcm_initMbox(AnvlMcm_Handle h)
{
    h->hMboxCmd = createMailbox("MCM Request MBX");
    AnvlAppUtils_assert(h->hMboxCmd != nullptr);
    h->hMboxResponse = createMailbox("MCM Response MBX");
    AnvlAppUtils_assert(h->hMboxResponse != nullptr);
    h->task = createTask(AnvlMcm_serverTask, h->anvlType == ANVL_2G ? "MCM2G_Task" : "MCM9G_Task", kServerPriority,
                         reinterpret_cast<qel_UArg>(h), 0);
    AnvlAppUtils_assert(h->task != nullptr);
}

// Until a shutdown has been answered: one request, its reply. An unknown request is refused.
void AnvlMcm_serverTask(qel_UArg arg0, qel_UArg)
{
    const auto h = reinterpret_cast<AnvlMcm_Handle>(arg0);
    bool shutDownDone = false;
    while (!shutDownDone) {
        AnvlMcm_mailboxObj msg;
        (void)zel_korvo_knl_Mailbox_pend__E(h->hMboxCmd, &msg, kForever);
        const AnvlMCM_Command request = msg.cmd;
        if (request < ANVL_UTILS_ARRAYSIZE(kRequests)) {
            msg.msgBody.status = kRequests[request](h, &msg.msgBody);
        } else {
            AnvlAppUtils_print("AnvlMcm_serverTask: unknown request %u\n", static_cast<unsigned>(request));
            msg.msgBody.status = ANVL_EINVALIDPARAMS;
        }
        msg.cmd = static_cast<AnvlMCM_Command>(request + ANVL_MCM_RESPONSE_OFFSET);
        (void)zel_korvo_knl_Mailbox_post__E(h->hMboxResponse, &msg, kForever);
        shutDownDone = request == MCM_SHUTDOWN;
    }
}
