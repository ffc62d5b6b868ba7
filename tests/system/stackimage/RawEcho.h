// The stack image's raw Ethernet echo: every frame of one EtherType that reaches eth0 goes back
// to its sender, its MAC addresses swapped.
#pragma once

#include <cstdint>

// Starts the echo task for EtherType `type` on the interface with index `ifindex`; from the
// stack's open callback, in task context, without the lock.
void raw_echo_start(uint16_t type, uint32_t ifindex);
// Closes the echo's socket, which ends its receive and the task; from the close callback.
void raw_echo_stop();
