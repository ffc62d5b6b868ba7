// The remote-service framework: endpoint 21, its handler table and the "REMOTE_SRV" task.
// A request is checked against what arrived before anything reads it: a message shorter than
// the header is dropped, one with fewer parameter bytes than its prm_size says is answered
// with status -1 and never reaches a handler, and the service name is compared within its
// 64 bytes, NUL or not.
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "osal/SemaphoreP.h"

AppRemoteServiceStats gAppRemoteServiceStats;

namespace {

constexpr uint32_t kTxBufs = 2, kTxAreaBytes = 1280, kRxBufs = 8, kRxAreaBytes = 4352;
constexpr uint32_t kTaskStackBytes = KORVO_STACK_BYTES(131072);
static_assert(uint32_t{RPMESSAGE_OBJECT_BYTES} + kTxBufs * uint32_t{RPMESSAGE_BUF_SIZE} <= kTxAreaBytes);
static_assert(uint32_t{RPMESSAGE_OBJECT_BYTES} + kRxBufs * uint32_t{RPMESSAGE_BUF_SIZE} <= kRxAreaBytes);

struct app_remote_service_obj_t {
    app_remote_service_init_prms_t prm;
    RPMessage_Handle rpmsg_tx_handle;
    uint32_t rpmsg_tx_endpt;
    RPMessage_Handle rpmsg_rx_handle;
    zel_korvo_knl_Task_Handle task_handle;
    uint32_t task_pri;
    alignas(8) uint8_t rpmsg_rx_msg_buf[APP_REMOTE_SERVICE_MSG_BUF_BYTES];
    SemaphoreP_Handle rx_lock;
    app_remote_service_handler_t handlers[APP_REMOTE_SERVICE_MAX_HANDLERS];
    char service_name[APP_REMOTE_SERVICE_MAX_HANDLERS][APP_REMOTE_SERVICE_NAME_MAX];
    char task_name[APP_REMOTE_SERVICE_TASK_NAME_MAX];
};

app_remote_service_obj_t g_app_remote_service_obj;
alignas(8) uint8_t gTxArea[kTxAreaBytes];
alignas(8) uint8_t gRxArea[kRxAreaBytes];
alignas(16) uint8_t gTaskStack[kTaskStackBytes];

RPMessage_Handle createEndpoint(uint32_t requested, uint32_t bufs, void* area, uint32_t bytes, uint32_t* endPt)
{
    RPMessage_Params p;
    RPMessageParams_init(&p);
    p.requestedEndpt = requested;
    p.numBufs = bufs;
    p.buf = area;
    p.bufSize = bytes;
    return RPMessage_create(&p, endPt);
}

// The handler's status, or -1 when no service has the request's name.
int32_t appRemoteServiceRunHandler(app_remote_service_obj_t* obj, app_remote_service_msg_header_t* hdr)
{
    int32_t status = -1;
    bool found = false;
    (void)SemaphoreP_pend(obj->rx_lock, SemaphoreP_WAIT_FOREVER);
    for (uint32_t i = 0; i < APP_REMOTE_SERVICE_MAX_HANDLERS && !found; ++i) {
        if (obj->handlers[i] == nullptr ||
            strncmp(obj->service_name[i], hdr->service_name, APP_REMOTE_SERVICE_NAME_MAX) != 0)
            continue;
        found = true;
        status = obj->handlers[i](hdr->service_name, hdr->cmd, hdr + 1, hdr->prm_size, hdr->flags);
    }
    (void)SemaphoreP_post(obj->rx_lock);
    if (!found) {
        ++gAppRemoteServiceStats.noHandler;
        AnvlAppUtils_print("REMOTE_SERVICE: ERROR: Unable to find handler for service [%.*s]\n",
                           static_cast<int>(APP_REMOTE_SERVICE_NAME_MAX), hdr->service_name);
    }
    return status;
}

void appRemoteServiceRxTaskMain(qel_UArg arg0, qel_UArg)
{
    auto* obj = reinterpret_cast<app_remote_service_obj_t*>(arg0);
    auto* hdr = reinterpret_cast<app_remote_service_msg_header_t*>(obj->rpmsg_rx_msg_buf);
    for (;;) {
        uint16_t len = 0;
        uint32_t srcEndPt = 0, srcProc = 0;
        int32_t rc = RPMessage_recv(obj->rpmsg_rx_handle, obj->rpmsg_rx_msg_buf, &len, &srcEndPt, &srcProc,
                                    RPMESSAGE_WAIT_FOREVER);
        if (rc == IPC_E_UNBLOCKED) return;
        if (rc != IPC_SOK) continue;
        if (len < sizeof *hdr) {
            ++gAppRemoteServiceStats.shortHeader;
            continue;
        }
        if (hdr->prm_size > len - sizeof *hdr) {
            ++gAppRemoteServiceStats.shortParams;
            hdr->status = -1;
        } else {
            hdr->status = appRemoteServiceRunHandler(obj, hdr);
        }
        if (hdr->flags & APP_REMOTE_SERVICE_FLAG_NO_REPLY) continue;
        if (RPMessage_send(obj->rpmsg_rx_handle, srcProc, srcEndPt, obj->prm.rpmsg_rx_endpt, obj->rpmsg_rx_msg_buf,
                           len) != IPC_SOK) {
            ++gAppRemoteServiceStats.txDropped;
            AnvlAppUtils_print("REMOTE_SERVICE: TX: %s (port %d) -> %s (port %d) cmd = 0x%08x, prm_size = %d bytes "
                               "... Failed !!!\n",
                               Ipc_mpGetSelfName(), static_cast<int>(obj->prm.rpmsg_rx_endpt),
                               Ipc_mpGetName(srcProc), static_cast<int>(srcEndPt), static_cast<unsigned>(hdr->cmd),
                               static_cast<int>(hdr->prm_size));
        }
    }
}

int32_t appRemoteServiceCreateRpmsgRxTask(app_remote_service_obj_t* obj)
{
    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.instance->name = obj->task_name;
    params.priority = static_cast<qel_Int>(obj->task_pri);
    params.stack = gTaskStack;
    params.stackSize = sizeof gTaskStack;
    params.arg0 = reinterpret_cast<qel_UArg>(obj);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    obj->task_handle = zel_korvo_knl_Task_create(appRemoteServiceRxTaskMain, &params, &eb);
    if (obj->task_handle == nullptr) {
        AnvlAppUtils_print("REMOTE_SERVICE: ERROR: Unable to create RX task \n");
        return -1;
    }
    return 0;
}

SemaphoreP_Handle createLock()
{
    SemaphoreP_Params p;
    SemaphoreP_Params_init(&p);
    p.mode = SemaphoreP_Mode_BINARY;
    return SemaphoreP_create(1, &p);
}

int32_t initSteps(app_remote_service_obj_t* obj)
{
    obj->rx_lock = createLock();
    if (obj->rx_lock == nullptr) {
        AnvlAppUtils_print("REMOTE_SERVICE: Unable to create rx semaphore\n");
        return -1;
    }
    obj->rpmsg_tx_handle = createEndpoint(RPMESSAGE_ANY, kTxBufs, gTxArea, sizeof gTxArea, &obj->rpmsg_tx_endpt);
    if (obj->rpmsg_tx_handle == nullptr) {
        AnvlAppUtils_print("REMOTE_SERVICE: ERROR: Unable to create rpmessage tx handle !!!\n");
        return -1;
    }
    uint32_t rxEndPt = 0;
    obj->rpmsg_rx_handle = createEndpoint(obj->prm.rpmsg_rx_endpt, kRxBufs, gRxArea, sizeof gRxArea, &rxEndPt);
    if (obj->rpmsg_rx_handle == nullptr) {
        AnvlAppUtils_print("REMOTE_SERVICE: ERROR: Unable to create rpmessage rx handle !!!\n");
        return -1;
    }
    if (RPMessage_announce(RPMESSAGE_ANY, obj->prm.rpmsg_rx_endpt, "rpmsg_chrdev") != IPC_SOK) {
        AnvlAppUtils_print("REMOTE_SERVICE: RPMessage_announce() for rpmsg-proto failed\n");
        return -1;
    }
    if (appRemoteServiceCreateRpmsgRxTask(obj) != 0) {
        AnvlAppUtils_print("REMOTE_SERVICE: ERROR: appRemoteServiceCreateRpmsgRxTask failed !!!\n");
        return -1;
    }
    (void)appPerfStatsRegisterTask(obj->task_handle, obj->task_name);
    return 0;
}

}  // namespace

void appRemoteServiceInitSetDefault(app_remote_service_init_prms_t* prm)
{
    prm->rpmsg_rx_endpt = APP_REMOTE_SERVICE_RX_ENDPT;
}

int32_t appRemoteServiceInit(const app_remote_service_init_prms_t* prm)
{
    AnvlAppUtils_print("REMOTE_SERVICE: Init ... !!!\n");
    app_remote_service_obj_t* obj = &g_app_remote_service_obj;
    *obj = {};
    obj->prm = *prm;
    obj->task_pri = APP_REMOTE_SERVICE_TASK_PRI;
    strcpy(obj->task_name, "REMOTE_SRV");
    int32_t status = initSteps(obj);
    AnvlAppUtils_print("REMOTE_SERVICE: Init ... Done !!!\n");
    return status;
}

int32_t appRemoteServiceRegister(const char* name, app_remote_service_handler_t handler)
{
    app_remote_service_obj_t* obj = &g_app_remote_service_obj;
    for (uint32_t i = 0; i < APP_REMOTE_SERVICE_MAX_HANDLERS; ++i) {
        if (obj->handlers[i] != nullptr) continue;
        strncpy(obj->service_name[i], name, APP_REMOTE_SERVICE_NAME_MAX - 1);
        obj->service_name[i][APP_REMOTE_SERVICE_NAME_MAX - 1] = '\0';
        obj->handlers[i] = handler;
        return 0;
    }
    AnvlAppUtils_print("REMOTE_SERVICE: ERROR: Unable to register handler for service [%s]\n", name);
    return -1;
}
