// Remote services on message endpoint 21: other cores name a service of this firmware in a
// small request, the "REMOTE_SRV" task calls the handler registered under that name and sends
// the same message back with the handler's status and output, unless the requester asked for
// no reply.
//
// Message (little-endian): the 80-byte header below, then prm_size bytes of parameters that
// the handler reads and edits in place. A message carries at most 496 bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "drv/ipc/RPMessage.h"

enum : uint32_t {
    APP_REMOTE_SERVICE_NAME_MAX = 64,
    APP_REMOTE_SERVICE_MAX_HANDLERS = 8,
    APP_REMOTE_SERVICE_RX_ENDPT = 21,
    APP_REMOTE_SERVICE_FLAG_NO_REPLY = 1u << 0,
    APP_REMOTE_SERVICE_MSG_BUF_BYTES = 512,
    APP_REMOTE_SERVICE_TASK_PRI = 10,
    APP_REMOTE_SERVICE_TASK_NAME_MAX = 12,
};

struct app_remote_service_msg_header_t {
    char service_name[APP_REMOTE_SERVICE_NAME_MAX];
    uint32_t cmd;
    uint32_t flags;
    uint32_t prm_size;
    int32_t status;
};
static_assert(sizeof(app_remote_service_msg_header_t) == 80);
static_assert(offsetof(app_remote_service_msg_header_t, status) == 76);

typedef int32_t (*app_remote_service_handler_t)(char* service_name, uint32_t cmd, void* prm, uint32_t prm_size,
                                                uint32_t flags);

struct app_remote_service_init_prms_t {
    uint32_t rpmsg_rx_endpt;
};

// Requests the framework refused or could not answer, by cause.
struct AppRemoteServiceStats {
    uint32_t shortHeader;   // shorter than the header: dropped without a reply
    uint32_t shortParams;   // fewer parameter bytes than prm_size: answered with status -1
    uint32_t noHandler;     // no service of that name: answered with status -1
    uint32_t txDropped;     // a reply that could not be sent (no buffer or no queue)
};

extern "C" {
extern AppRemoteServiceStats gAppRemoteServiceStats;

void appRemoteServiceInitSetDefault(app_remote_service_init_prms_t* prm);
// Creates the endpoints, announces the receive endpoint as "rpmsg_chrdev" and starts the
// task, which it registers for the load report. Once, from a task; 0 or -1.
int32_t appRemoteServiceInit(const app_remote_service_init_prms_t* prm);
// The first free of the 8 slots; -1 when all are taken. Before requests arrive.
int32_t appRemoteServiceRegister(const char* name, app_remote_service_handler_t handler);
}
