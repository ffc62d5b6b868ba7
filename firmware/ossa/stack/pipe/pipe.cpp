// Pipes: each end receives into its own ring buffer; a send on one end writes into the
// other end's buffer and signals it readable, a receive signals the sender writable.
#include "ossa/stack/pipe/pipe.h"

#include <algorithm>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"

namespace {

// The cast holds only while fd is the first member of PIPE.
PIPE* pipe_of(FILEDESC* h) { return reinterpret_cast<PIPE*>(h); }
SB* rx(const PIPE* p) { return static_cast<SB*>(p->hSBRx); }
// Room in p's own receive buffer, which is what the other end may still send.
int32_t free_space(const PIPE* p) { return rx(p)->Max - rx(p)->Total; }

// Frees one end that holds nothing the other end refers to.
void free_end(PIPE* p)
{
    if (!p) return;
    if (p->hSBRx) SBFree(p->hSBRx);
    p->fd.Type = 0;
    fdint_release(&p->fd);
    mmFree(p);
}

PIPE* new_end()
{
    auto* p = static_cast<PIPE*>(mmAlloc(sizeof(PIPE)));
    if (!p) return nullptr;
    mmZeroInit(p, sizeof *p);
    return p;
}

}  // namespace

int PipeNew(void** ppPipe1, void** ppPipe2)
{
    PIPE* a = new_end();
    PIPE* b = new_end();
    if (!a || !b) {
        NotifyLowResource();
        if (a) mmFree(a);
        if (b) mmFree(b);
        return OSSA_ENOMEM;
    }
    a->pConnect = b;
    b->pConnect = a;
    a->TxSpace = b->TxSpace = _ipcfg.PipeBufMinTx;
    a->hSBRx = SBNew(_ipcfg.PipeBufSize, _ipcfg.PipeBufMinRx, SB_MODE_RING);
    b->hSBRx = SBNew(_ipcfg.PipeBufSize, _ipcfg.PipeBufMinRx, SB_MODE_RING);
    if (!a->hSBRx || !b->hSBRx || !fdint_register(&a->fd, HTYPE_PIPE) || !fdint_register(&b->fd, HTYPE_PIPE)) {
        free_end(a);
        free_end(b);
        return OSSA_ENOMEM;
    }
    *ppPipe1 = a;
    *ppPipe2 = b;
    return 0;
}

int PipeClose(FILEDESC* h)
{
    PIPE* p = pipe_of(h);
    // Both links are cut before p is freed, so the peer no longer reaches it. The peer has its own
    // receive buffer, so bytes already sent to it can still be read.
    if (PIPE* peer = p->pConnect) {
        peer->pConnect = nullptr;
        FdSignalEvent(&peer->fd, FD_EVENT_READ | FD_EVENT_WRITE);   // its waiters see the break
        p->pConnect = nullptr;
    }
    free_end(p);
    return 0;
}

int PipeSend(FILEDESC* h, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize)
{
    PIPE* p = pipe_of(h);
    int32_t sent = 0;
    int error = 0;
    if (size <= 0) {
        *pRetSize = 0;
        return 0;
    }
    while (sent < size) {
        // Read again on each turn, because the other end may close during the wait below and clear
        // it.
        PIPE* peer = p->pConnect;
        if (!peer) {
            error = OSSA_ENOTCONN;
            break;
        }
        int32_t n = std::min(size - sent, free_space(peer));
        if (n > 0) {
            sent += SBWrite(peer->hSBRx, n, pBuf + sent, nullptr);
            FdSignalEvent(&peer->fd, FD_EVENT_READ);
            continue;
        }
        // The sender waits on its own descriptor: PipeRecv on the other end signals it writable
        // after taking bytes, and PipeClose signals it too.
        if ((flags & MSG_DONTWAIT) || FdWaitEvent(&p->fd, FD_EVENT_WRITE, 0) <= 0) {
            error = OSSA_EWOULDBLOCK;
            break;
        }
    }
    *pRetSize = sent;
    // A partial send counts as success: 100 bytes into 60 free ones with MSG_DONTWAIT return 0 and
    // a size of 60.
    return sent > 0 ? 0 : error;
}

int PipeRecv(FILEDESC* h, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize)
{
    PIPE* p = pipe_of(h);
    SB* sb = rx(p);
    const bool peek = (flags & MSG_PEEK) != 0;
    int32_t got = 0;
    int error = OSSA_EWOULDBLOCK;
    if (size == 0) {
        *pRetSize = 0;
        return 0;
    }
    while (got < size) {
        // A peek leaves Total as it is, so the bytes already copied are subtracted: with Total 50
        // and 20 copied, 30 remain.
        int32_t avail = sb->Total - (peek ? got : 0);
        if (avail <= 0) {
            // Looked at only once no bytes are left, so data from a closed peer is delivered
            // before OSSA_ENOTCONN.
            if (!p->pConnect) {
                error = OSSA_ENOTCONN;
                break;
            }
            // Min bytes are enough to return: with Min 1, a request for 100 that got 10 returns
            // those 10 rather than waiting.
            if ((flags & MSG_DONTWAIT) || got >= sb->Min) break;
            if (FdWaitEvent(&p->fd, FD_EVENT_READ, 0) <= 0) break;
            continue;
        }
        got += SBRead(sb, std::min(avail, size - got), peek ? got : 0, pBuf + got, nullptr, nullptr, peek);
        if (p->pConnect) FdSignalEvent(&p->pConnect->fd, FD_EVENT_WRITE);
    }
    if (got == 0) return error;
    *pRetSize = got;
    return 0;
}

int PipeCheck(FILEDESC* h, int IoType)
{
    PIPE* p = pipe_of(h);
    switch (IoType) {
    // A broken pipe counts as ready for both reading and writing, since neither call would then
    // block.
    case 0: return rx(p)->Total >= rx(p)->Min || !p->pConnect;
    case 1: return !p->pConnect || free_space(p->pConnect) >= p->TxSpace;
    default: return 0;
    }
}

int PipeStatus(FILEDESC* h, int request, int* results)
{
    PIPE* p = pipe_of(h);
    if (!results || (request != 1 && request != 2)) return OSSA_EINVAL;
    // A broken pipe reports -1 for both requests, even while unread bytes remain in this end's
    // buffer.
    if (!p->pConnect) *results = -1;
    else *results = request == 1 ? rx(p)->Total : free_space(p->pConnect);
    return 0;
}
