// The switch manager's instances, their initialisation and the client calls. A client call
// builds one request, posts it and pends on the reply while it holds the instance's client gate,
// so a reply always reaches the client that asked; it returns the reply's status.
#include "utils/mcm/AnvlMcm.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "osal/HwiP.h"
#include "utils/mcm/AnvlMcmPriv.h"

namespace {

AnvlMcm_Obj gMcmObj[2];

qel_runtime_IGateProvider_Object* gateOf(zel_korvo_gates_GateMutexPri_Handle h)
{
    return reinterpret_cast<qel_runtime_IGateProvider_Object*>(h);
}

// Constructs a priority-inheritance gate in `storage` with the default parameters.
zel_korvo_gates_GateMutexPri_Handle constructGate(zel_korvo_gates_GateMutexPri_Struct* storage)
{
    zel_korvo_gates_GateMutexPri_Params params;
    zel_korvo_gates_GateMutexPri_Params__init__S(&params);
    zel_korvo_gates_GateMutexPri_construct(storage, &params, nullptr);
    return zel_korvo_gates_GateMutexPri_handle(storage);
}

// Interrupts stay masked across the test and the construction, so two first callers cannot both
// construct the instance mutex.
void constructMutexOnce(AnvlMcm_Handle h)
{
    const uintptr_t key = HwiP_disable();
    if (h->hMutex == nullptr)
        h->hMutex = constructGate(&h->GateMutexPriStruct);
    HwiP_restore(key);
}

bool configFits(const AnvlMcm_InitConfig* cfg)
{
    if (cfg->pAnvlCfg == nullptr || cfg->pAnvlCfg->dmaConfig.hFennDrv == nullptr || cfg->setPortLinkCfg == nullptr)
        return false;
    const uint32_t maxPorts = Anvl_getMacPortMax(cfg->anvlType);
    if (cfg->anvlType == ANVL_2G)
        return cfg->numMacPorts == maxPorts && cfg->macPortList[0] == 0;
    return cfg->numMacPorts <= maxPorts;
}

// The instance whose request mailbox the client holds.
AnvlMcm_Handle instanceOf(const AnvlMcm_CmdIf* cmdIf)
{
    for (AnvlMcm_Obj& obj : gMcmObj)
        if (obj.isInitDone && obj.hMboxCmd == cmdIf->hMboxCmd)
            return &obj;
    return nullptr;
}

// Posts the request and takes its reply, under the instance's client gate; asserts the reply's
// code. The reply replaces the request.
void exchange(const AnvlMcm_CmdIf* cmdIf, AnvlMcm_mailboxObj* msg)
{
    const AnvlMcm_Handle h = instanceOf(cmdIf);
    AnvlAppUtils_assert(h != nullptr);
    const AnvlMCM_Command request = msg->cmd;
    const qel_UArg key = zel_korvo_gates_GateMutexPri_enter__E(gateOf(h->hClientGate));
    (void)zel_korvo_knl_Mailbox_post__E(cmdIf->hMboxCmd, msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    (void)zel_korvo_knl_Mailbox_pend__E(cmdIf->hMboxResponse, msg, zel_korvo_knl_Semaphore_WAIT_FOREVER);
    zel_korvo_gates_GateMutexPri_leave__E(gateOf(h->hClientGate), key);
    AnvlAppUtils_assert(msg->cmd == request + ANVL_MCM_RESPONSE_OFFSET);
}

AnvlMcm_mailboxObj request(AnvlMCM_Command cmd)
{
    AnvlMcm_mailboxObj msg;
    memset(&msg, 0, sizeof msg);
    msg.cmd = cmd;
    return msg;
}

}  // namespace

AnvlMcm_Handle AnvlMcm_getObj(Anvl_Type anvlType)
{
    if (anvlType != ANVL_2G && anvlType != ANVL_9G)
        return nullptr;
    return &gMcmObj[anvlType];
}

int32_t AnvlMcm_init(const AnvlMcm_InitConfig* cfg)
{
    if (cfg == nullptr)
        return ANVL_EINVALIDPARAMS;
    const AnvlMcm_Handle h = AnvlMcm_getObj(cfg->anvlType);
    if (h == nullptr)
        return ANVL_EINVALIDPARAMS;
    constructMutexOnce(h);
    AnvlAppUtils_assert(h->hMutex != nullptr);

    const qel_UArg key = zel_korvo_gates_GateMutexPri_enter__E(gateOf(h->hMutex));
    int32_t status = ANVL_SOK;
    if (!h->isInitDone) {
        if (configFits(cfg)) {
            h->anvlCfg = *cfg->pAnvlCfg;
            h->refCnt = 0;
            h->hAnvl = nullptr;
            h->hFennDrv = nullptr;
            h->anvlType = cfg->anvlType;
            h->selfCoreId = h->anvlCfg.resourceConfig.selfCoreId;
            h->setPortLinkCfg = cfg->setPortLinkCfg;
            h->numMacPorts = cfg->numMacPorts;
            memcpy(h->macPortList, cfg->macPortList, sizeof h->macPortList);
            h->periodicTaskPeriod = cfg->periodicTaskPeriod;
            AnvlMcm_initAttachTable(&h->coreAttachTable);
            h->hClientGate = constructGate(&h->clientGateStruct);
            AnvlMcm_initMbox(h);
            h->isInitDone = true;
        } else {
            status = ANVL_EINVALIDPARAMS;
        }
    }
    zel_korvo_gates_GateMutexPri_leave__E(gateOf(h->hMutex), key);
    return status;
}

void AnvlMcm_getCmdIf(Anvl_Type anvlType, AnvlMcm_CmdIf* cmdIf)
{
    const AnvlMcm_Handle h = AnvlMcm_getObj(anvlType);
    AnvlAppUtils_assert(cmdIf != nullptr);
    AnvlAppUtils_assert(h != nullptr && h->hMutex != nullptr);
    const qel_UArg key = zel_korvo_gates_GateMutexPri_enter__E(gateOf(h->hMutex));
    AnvlAppUtils_assert(h->isInitDone);
    cmdIf->hMboxCmd = h->hMboxCmd;
    cmdIf->hMboxResponse = h->hMboxResponse;
    zel_korvo_gates_GateMutexPri_leave__E(gateOf(h->hMutex), key);
    AnvlAppUtils_assert(cmdIf->hMboxCmd != nullptr && cmdIf->hMboxResponse != nullptr);
}

void AnvlMcm_initAttachTable(AnvlMcm_CoreAttachTable* table)
{
    memset(table, 0, sizeof *table);
    for (AnvlMcm_CoreAttachTableEntry& e : table->entry)
        e.coreId = ANVL_MCM_FREE_CORE_ID;
}

AnvlMcm_CoreAttachTableEntry* AnvlMcm_getCoreAttachEntry(AnvlMcm_CoreAttachTable* table, uint32_t coreId)
{
    for (uint32_t i = 0; i < table->numCoresAttached; ++i)
        if (table->entry[i].coreId == coreId)
            return &table->entry[i];
    return nullptr;
}

int32_t AnvlMcm_acquireHandleInfo(const AnvlMcm_CmdIf* cmdIf, AnvlMcm_HandleInfo* handleInfo)
{
    AnvlAppUtils_assert(cmdIf != nullptr && handleInfo != nullptr);
    AnvlMcm_mailboxObj msg = request(MCM_GET_HANDLE);
    exchange(cmdIf, &msg);
    *handleInfo = msg.msgBody.handleInfo;
    return msg.msgBody.status;
}

int32_t AnvlMcm_releaseHandleInfo(const AnvlMcm_CmdIf* cmdIf)
{
    AnvlAppUtils_assert(cmdIf != nullptr);
    AnvlMcm_mailboxObj msg = request(MCM_RELEASE_HANDLE);
    exchange(cmdIf, &msg);
    return msg.msgBody.status;
}

int32_t AnvlMcm_coreAttach(const AnvlMcm_CmdIf* cmdIf, uint32_t coreId, Anvl_AttachCoreOutArgs* attachInfo)
{
    AnvlAppUtils_assert(cmdIf != nullptr && attachInfo != nullptr);
    AnvlMcm_mailboxObj msg = request(MCM_CORE_ATTACH);
    msg.msgBody.coreId = coreId;
    exchange(cmdIf, &msg);
    *attachInfo = msg.msgBody.attachInfo;
    return msg.msgBody.status;
}

int32_t AnvlMcm_coreDetach(const AnvlMcm_CmdIf* cmdIf, uint32_t coreId, uint32_t coreKey)
{
    AnvlAppUtils_assert(cmdIf != nullptr);
    AnvlMcm_mailboxObj msg = request(MCM_CORE_DETACH);
    msg.msgBody.coreId = coreId;
    msg.msgBody.coreKey = coreKey;
    exchange(cmdIf, &msg);
    return msg.msgBody.status;
}
