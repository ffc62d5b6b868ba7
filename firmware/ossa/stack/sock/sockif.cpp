// The socket API's frame: lock the stack and the descriptor, check, dispatch by type, unlock
// with the layer's error.
#include "ossa/os/osif.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/sock/socket.h"

namespace {

// Ends a call on a locked descriptor: records the error (9 once the descriptor was closed
// meanwhile) and runs a deferred close; the call's result, or -1.
int finish(FILEDESC* fd, int error, int result)
{
    fdint_unlockfd(fd, error);
    llExit();
    return error ? -1 : result;
}

typedef int (*PipeIo)(FILEDESC* h, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize);

// A send or receive: the byte count, or -1 with the error recorded.
int transfer(SOCKET s, void* pbuf, int size, int flags, PipeIo pipeIo)
{
    llEnter();
    FILEDESC* fd = fdint_lockfd(s, 0);
    if (!fd) {
        llExit();
        return -1;
    }
    int32_t count = 0;
    int error = OSSA_EBADF;
    if (fd->Type == HTYPE_PIPE) error = pipeIo(fd, static_cast<unsigned char*>(pbuf), size, flags, &count);
    return finish(fd, error, count);
}

}  // namespace

int OSSA_send(SOCKET s, void* pbuf, int size, int flags) { return transfer(s, pbuf, size, flags, PipeSend); }

int OSSA_recv(SOCKET s, void* pbuf, int size, int flags) { return transfer(s, pbuf, size, flags, PipeRecv); }

int OSSA_pipe(SOCKET* pfd1, SOCKET* pfd2)
{
    llEnter();
    FDTABLE* fdt = fdint_getfdt(nullptr);
    if (!fdt) {
        llExit();
        return -1;
    }
    int error = OSSA_EINVAL;
    if (pfd1 && pfd2) {
        void* a = nullptr;
        void* b = nullptr;
        error = PipeNew(&a, &b);
        if (!error) {
            *pfd1 = static_cast<FILEDESC*>(a)->Handle;
            *pfd2 = static_cast<FILEDESC*>(b)->Handle;
        }
    }
    if (error) fdt->error = error;
    llExit();
    return error ? -1 : 0;
}
