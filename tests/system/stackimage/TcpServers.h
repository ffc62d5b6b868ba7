// The stack image's own TCP services (kept apart from the image's host-side code, whose host
// socket headers would clash with the stack's own socket names); IPv4's echo is the test
// servers' (Services.h):
//   port 7   echo (IPv6): every byte received goes back, until the peer closes its side; a
//            session whose peer takes none of the echo for 2 s (a shut window it never opens,
//            or silence) is reset, so that it holds neither a session nor its buffers
//   port 7007  the same echo over IPv4, for transfers over a wire that loses frames: it waits
//            as long as the peer keeps the connection, where the test servers' echo ends a
//            session after 5 s without data, which a run of retransmission time-outs outlasts
//   port 10  reset (IPv4 and IPv6): each connection is closed at once with linger time 0, so
//            the peer sees FIN, then a reset
// Each connection is served by a task of its own, at most 4 at a time per service (more wait in
// the listen queue); the sockets' buffers are 64 KiB, so windows
// reach their 65535-byte ceiling, they offer SACK, and the image lets each connection hold up to
// 32 out-of-order segments (the stack's default is 2), so a lossy wire costs little.
#pragma once

// Starts the listening tasks; call from the stack's open callback, in task context, without the lock.
void tcp_servers_start();
// Closes the listening sockets, which ends their tasks; from the close callback.
void tcp_servers_stop();
