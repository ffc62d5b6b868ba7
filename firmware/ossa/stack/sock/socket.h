// The socket API: thin BSD-style calls that take the stack lock, check the descriptor and the
// arguments, dispatch by the descriptor's type and turn the layer's error number into -1 plus
// the task's error (fdError). Task context; each call takes the stack lock itself and blocks
// only inside the socket layer or pipe.
#pragma once

#include <cstdint>

#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/sock/sock.h"

extern "C" {
SOCKET OSSA_socket(int domain, int type, int protocol);
int OSSA_bind(SOCKET s, const sockaddr* pName, int len);
int OSSA_connect(SOCKET s, const sockaddr* pName, int len);
int OSSA_listen(SOCKET s, int maxcon);
// The next established connection of a listening socket; its peer into pName when given.
SOCKET OSSA_accept(SOCKET s, sockaddr* pName, int* plen);
int OSSA_getsockname(SOCKET s, sockaddr* pName, int* plen);
int OSSA_getpeername(SOCKET s, sockaddr* pName, int* plen);
int OSSA_getsockopt(SOCKET s, int level, int op, void* pbuf, int* pbufsize);
int OSSA_setsockopt(SOCKET s, int level, int op, void* pbuf, int bufsize);
int OSSA_shutdown(SOCKET s, int how);
int OSSA_send(SOCKET s, void* pbuf, int size, int flags);
int OSSA_sendto(SOCKET s, void* pbuf, int size, int flags, const sockaddr* pName, int len);
int OSSA_recv(SOCKET s, void* pbuf, int size, int flags);
int OSSA_recvfrom(SOCKET s, void* pbuf, int size, int flags, sockaddr* pName, int* plen);
int OSSA_recvnc(SOCKET s, void** ppbuf, int flags, void** phFrag);
int OSSA_recvncfrom(SOCKET s, void** ppbuf, int flags, sockaddr* pName, int* plen, void** phFrag);
void OSSA_recvncfree(void* hFrag);
int OSSA_pipe(SOCKET* pfd1, SOCKET* pfd2);
}
