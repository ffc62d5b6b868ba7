// The socket API: thin BSD-style calls that take the stack lock, check the descriptor and the
// arguments, dispatch by the descriptor's type and turn the layer's error number into -1 plus
// the task's error (fdError). Task context; each call takes the stack lock itself.
#pragma once

#include <cstdint>

#include "ossa/stack/fdt/fdt.h"

extern "C" {
int OSSA_send(SOCKET s, void* pbuf, int size, int flags);
int OSSA_recv(SOCKET s, void* pbuf, int size, int flags);
int OSSA_pipe(SOCKET* pfd1, SOCKET* pfd2);
}
