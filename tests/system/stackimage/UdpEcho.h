// The stack image's UDP echo tasks on port 7 (kept apart from the image's host-side code, whose
// host socket headers would clash with the stack's own socket names).
#pragma once

#include <cstdint>

// The packet priority of the echo's replies (SO_PRIORITY), when set before the start.
extern uint16_t udpEchoPriority;
// A multicast group (network order) the echo socket joins, when set before the start.
extern uint32_t udpEchoGroup;

// Starts the tasks (IPv4's only when asked: the test servers' echo may take its port); call from
// the stack's open callback, in task context, without the lock.
void udp_echo_start(bool ipv4);
// Closes the task's socket, which ends its receive and the task; from the close callback.
void udp_echo_stop();
