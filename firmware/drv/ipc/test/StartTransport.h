// The transport started as the inter-core start-up tasks will start it: this core's
// configuration with its nine remotes, the module, the resource table's loaded copy, the pool
// pairs and the endpoint layer with its control task. For test images and test binaries.
#pragma once

#include <stdint.h>

namespace ipc_testing {

struct TransportStatus {
    int32_t virtio;      // Ipc_initVirtIO
    int32_t messaging;   // RPMessage_init
};

// Task context, once per process.
TransportStatus startTransport();

}  // namespace ipc_testing
