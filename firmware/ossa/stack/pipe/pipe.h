// Pipes: a connected pair of descriptors inside the stack; bytes sent on one end are received
// on the other, in both directions. Callers hold the stack lock; a blocked sender or receiver
// releases it only while it waits in FdWaitEvent.
#pragma once

#include <cstdint>

#include "ossa/stack/fdt/fdt.h"

struct PIPE {
    FILEDESC fd;
    PIPE* pConnect;    // the other end; null once either end was closed
    void* hSBRx;       // this end's receive buffer
    int32_t TxSpace;   // free space the peer must offer for this end to be writable
};

extern "C" {
int PipeNew(void** ppPipe1, void** ppPipe2);
int PipeClose(FILEDESC* h);
int PipeSend(FILEDESC* h, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize);
int PipeRecv(FILEDESC* h, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize);
int PipeCheck(FILEDESC* h, int IoType);
int PipeStatus(FILEDESC* h, int request, int* results);
}
