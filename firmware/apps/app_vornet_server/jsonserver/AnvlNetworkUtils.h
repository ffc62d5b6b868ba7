// The JSON server's socket utilities: one listening socket and at most one client, frames moved
// whole. A client that closes or errs mid-frame, or sends no whole frame within a few seconds,
// loses that frame: the connection is closed and the next call waits for a new client. A listener
// the stack closed (it restarts) is released and the object is back to not open, for the caller
// to open again. A run of failures prints its first line only. Network task only (it owns the
// descriptor table it opens).
#pragma once

#include <stdint.h>

#include "ossa/stack/fdt/fdt.h"

typedef struct AnvlNetworkUtils_SockObj {
    SOCKET sockFd;            // the listening socket
    SOCKET connectedSockFd;   // the client, INVALID_SOCKET when none
    uint32_t port;
    FDPOLLITEM pollitem;
    uint32_t state;           // ANVL_NETWORK_STATE_*
} AnvlNetworkUtils_SockObj;

enum : uint32_t {
    ANVL_NETWORK_STATE_CLOSED = 0,
    ANVL_NETWORK_STATE_LISTENING = 1,
    ANVL_NETWORK_STATE_CONNECTED = 2,
};

// The socket utilities of the network task.
int32_t AnvlNetworkUtils_createSocket(AnvlNetworkUtils_SockObj* sockObj);
int32_t AnvlNetworkUtils_waitConnection(AnvlNetworkUtils_SockObj* sockObj);
int32_t AnvlNetworkUtils_readPayload(AnvlNetworkUtils_SockObj* sockObj, uint8_t* buf, uint32_t size);
int32_t AnvlNetworkUtils_writePayload(AnvlNetworkUtils_SockObj* sockObj, const uint8_t* buf, uint32_t size);

