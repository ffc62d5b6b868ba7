// The stack image's TCP services (kept apart from the image's host-side code, whose host socket
// headers would clash with the stack's own socket names):
//   port 7   echo (IPv4 and IPv6): every byte received goes back, until the peer closes its side
//   port 9   discard: every byte received is dropped (a sink for transfers to the firmware)
//   port 19  source: zero bytes are sent until the peer goes away (transfers from the firmware)
//   port 10  reset (IPv4 and IPv6): each connection is closed at once with linger time 0, so
//            the peer sees FIN, then a reset
// Each connection is served by a task of its own; the sockets' buffers are 64 KiB, so windows
// reach their 65535-byte ceiling, they offer SACK, and the image lets each connection hold up to
// 32 out-of-order segments (the stack's default is 2), so a lossy wire costs little.
#pragma once

// Starts the listening tasks; call from the stack's open callback, in task context, without the lock.
void tcp_servers_start();
// Closes the listening sockets, which ends their tasks; from the close callback.
void tcp_servers_stop();
