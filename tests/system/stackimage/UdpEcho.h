// The stack image's UDP echo task on port 7 (kept apart from the image's host-side code, whose
// host socket headers would clash with the stack's own socket names).
#pragma once

#include <cstdint>

// Starts the task; call from the stack's open callback, in task context, without the lock. A
// non-zero group (network order) is joined on the echo socket, so datagrams to it are echoed.
void udp_echo_start(uint32_t group);
// Closes the task's socket, which ends its receive and the task; from the close callback.
void udp_echo_stop();
