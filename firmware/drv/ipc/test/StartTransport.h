// The transport started as the inter-core start-up tasks will start it: this core's
// configuration with its nine remotes, the module, the resource table's loaded copy, the pool
// pairs and the endpoint layer with its control task. For test images and test binaries.
#pragma once

#include <stdint.h>

#include "qel/runtime/Types.h"

namespace ipc_testing {

struct TransportStatus {
    int32_t virtio;      // Ipc_initVirtIO
    int32_t messaging;   // RPMessage_init
};

// Task context, once per process.
TransportStatus startTransport();

// A task of a test image with an 8 KB stack; the image ends with status 2 when it cannot be
// created.
void startTask(void (*fxn)(qel_UArg, qel_UArg), int priority);

}  // namespace ipc_testing
