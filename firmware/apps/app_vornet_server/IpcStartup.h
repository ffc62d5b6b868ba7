// The inter-core start-up tasks. `ipc_init` (created by main, priority 2) sets up messaging
// with the pool processors, initialises and starts the switch proxy server and creates
// `rpmsg_vdevMonitorFxn` (priority 3), which waits for the host-OS core, completes its
// messaging, announces the remote-device endpoint to it and starts the remote services.
// Both tasks end when their work is done.
#pragma once

#include "qel/runtime/Types.h"

void ipc_init(qel_UArg arg0, qel_UArg arg1);
void rpmsg_vdevMonitorFxn(qel_UArg arg0, qel_UArg arg1);
