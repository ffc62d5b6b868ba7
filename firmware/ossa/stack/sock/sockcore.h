// The socket layer's work that is the same for IPv4 and IPv6 sockets (S is SOCK or SOCK6):
// listen queues, accept, the notifications TCP sends up, urgent data, the stream and datagram
// send loop, the receive loop, shutdown, readiness, status, the connect wait and the close of a
// stream. Each family defines, for its record, core_abort (free the socket), core_attach (the
// protocol switch), core_free_buffers and core_output (one datagram through UDP or raw IP);
// the receive loop takes the family's
// buffer read, which also writes the sender. Under the stack lock; waits only in FdWaitEvent.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ossa/os/mem.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/tcp/tcp.h"

namespace sockcore {

// The protocol a socket type takes (0 asks for the type's own) and whether the pair is valid;
// packet-stream sockets are IPv4's alone.
inline int check_type(int Type, int& Protocol, bool packetStream)
{
    switch (Type) {
    case SOCK_STREAMNC:
        if (!packetStream) return OSSA_ESOCKTNOSUPPORT;
        [[fallthrough]];
    case SOCK_STREAM:
        if (Protocol == 0) Protocol = IPPROTO_TCP;
        return Protocol == IPPROTO_TCP ? 0 : OSSA_EPROTOTYPE;
    case SOCK_DGRAM:
        if (Protocol == 0) Protocol = IPPROTO_UDP;
        return Protocol == IPPROTO_UDP ? 0 : OSSA_EPROTOTYPE;
    case SOCK_RAW: return 0;
    default: return OSSA_ESOCKTNOSUPPORT;
    }
}

template <typename S>
SB* rx(const S* ps)
{
    return static_cast<SB*>(ps->hSBRx);
}
template <typename S>
SB* tx(const S* ps)
{
    return static_cast<SB*>(ps->hSBTx);
}
template <typename S>
TCPPROT* tcp(const S* ps)
{
    return static_cast<TCPPROT*>(ps->hTP);
}
template <typename S>
bool is_tcp(const S* ps)
{
    return ps->SockProt == SOCKPROT_TCP && ps->hTP;
}
template <typename S>
bool is_listening(const S* ps)
{
    return ps->OptionFlags & SO_ACCEPTCONN;
}

// Takes the pending error: the call that reports it clears it.
template <typename S>
int take_error(S* ps)
{
    int e = ps->ErrorPending;
    ps->ErrorPending = 0;
    return e;
}

// The end of a socket's creation, after its buffers (error already set when one is missing):
// the context hook, the descriptor registry, the protocol; every failure frees what was made.
template <typename S>
int finish_new(S* ps, int error, uint32_t Type, void** phSock)
{
    if (!error && OSSA_createSockCtx) {
        ps->Ctx = OSSA_createSockCtx(ps);
        if (ps->Ctx == -1) error = OSSA_ENFILE;
    }
    if (!error && !fdint_register(&ps->fd, Type)) error = OSSA_ENFILE;
    if (!error) error = core_attach(ps);
    if (error) {
        core_free_buffers(ps);
        fdint_release(&ps->fd);
        ps->fd.Type = 0;
        mmFree(ps);
        return error;
    }
    *phSock = ps;
    return 0;
}

// Takes a child off the listen queue it is on.
template <typename S>
void unlink_child(S* ps)
{
    S* parent = ps->pParent;
    const bool pending = ps->StateFlags & SS_PENDINGQ;
    S* nextInQ = pending ? ps->pPending : ps->pReady;
    S* prev = ps->pPrevQ;
    if (prev == parent) (pending ? parent->pPending : parent->pReady) = nextInQ;
    else if (prev) (pending ? prev->pPending : prev->pReady) = nextInQ;
    if (nextInQ) nextInQ->pPrevQ = prev;
    ps->StateFlags &= ~(SS_PENDINGQ | SS_READYQ);
    ps->pPending = ps->pReady = ps->pPrevQ = nullptr;
}

template <typename S>
void spawn_abort(S* ps)
{
    if (S* parent = ps->pParent) {
        if (ps->StateFlags & (SS_PENDINGQ | SS_READYQ)) unlink_child(ps);
        --parent->ConnTotal;
        ps->pParent = nullptr;
    }
    core_abort(ps);
}

// The receive half: SHUT_RD, SHUT_WR or both. A listener's send half is marked only where the
// family says so (it signals and disconnects nothing either way).
template <typename S>
int shutdown(S* ps, int how, bool markListenerSendHalf)
{
    if (how == SHUT_RD || how == SHUT_RDWR) {
        ps->StateFlags |= SS_CANTRCVMORE;
        if (!is_listening(ps) && ps->hSBRx) {
            SBFlush(ps->hSBRx, 1);
            if (is_tcp(ps)) TcpPrRecv(tcp(ps));
        }
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_EXCEPT);
    }
    if (how == SHUT_WR || how == SHUT_RDWR) {
        if (!is_listening(ps)) {
            ps->StateFlags |= SS_CANTSENDMORE;
            if (is_tcp(ps)) TcpPrDisconnect(tcp(ps));
            FdSignalEvent(&ps->fd, FD_EVENT_WRITE);
        } else if (markListenerSendHalf) {
            ps->StateFlags |= SS_CANTSENDMORE;
        }
    }
    return 0;
}

// Our FIN is sent and not yet acknowledged: the peer may still lack data we sent.
template <typename S>
bool fin_unacknowledged(const S* ps)
{
    if (!is_tcp(ps)) return false;
    const int st = tcp(ps)->t_state;
    return st == TSTATE_FINWAIT1 || st == TSTATE_CLOSING || st == TSTATE_LASTACK;
}

// Hands a closed stream to TCP, which finishes the connection and then has the record freed.
template <typename S>
void leave_to_tcp(S* ps)
{
    ps->StateFlags = (ps->StateFlags & ~SS_LINGERING) | SS_CLOSING;
    fdint_release(&ps->fd);
}

// The close of a socket that can listen or connect: a listener's children go, a connected
// stream is shut for reading and disconnected, lingering if asked. True when the record stays
// for TCP to finish (it goes when TCP reports the end); the caller frees it otherwise.
//
// A lingering close waits until the peer has acknowledged our FIN, and so every byte before
// it; a peer that keeps its own side open then gets the rest of an orderly close from TCP.
// Lingering is marked after the disconnect, whose notice in LASTACK would otherwise end the
// wait before the FIN is even sent. Only a linger time that runs out with our FIN still
// unacknowledged (or a time of 0, or a non-blocking socket) frees the record at once, which
// resets what is left of the connection.
template <typename S>
bool close_stream(S* ps, bool markListenerSendHalf)
{
    if (is_listening(ps)) {
        for (S** q : {&ps->pPending, &ps->pReady}) {
            while (S* c = *q) {
                *q = q == &ps->pPending ? c->pPending : c->pReady;
                c->StateFlags &= ~(SS_PENDINGQ | SS_READYQ);
                c->pParent = nullptr;
                core_abort(c);
            }
        }
        ps->ConnTotal = 0;
    }
    if (!(ps->StateFlags & SS_ISCONNECTED) || !is_tcp(ps)) return false;
    shutdown(ps, SHUT_RD, markListenerSendHalf);
    if (!(ps->OptionFlags & SO_LINGER)) {
        leave_to_tcp(ps);
        TcpPrDisconnect(tcp(ps));
        return true;
    }
    TcpPrDisconnect(tcp(ps));
    if (ps->StateFlags & SS_NBIO || ps->dwLingerTime == 0) return false;
    ps->StateFlags |= SS_LINGERING;
    while ((ps->StateFlags & SS_LINGERING) && fin_unacknowledged(ps))
        if (FdWaitEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE, ps->dwLingerTime) <= 0) break;
    if ((ps->StateFlags & SS_LINGERING) && is_tcp(ps) && tcp(ps)->t_state == TSTATE_FINWAIT2) {
        leave_to_tcp(ps);
        return true;
    }
    return false;
}

// The application has let go of a stream: closed it, or waits in a lingering close.
template <typename S>
bool closed_by_app(const S* ps)
{
    return (ps->StateFlags & (SS_CLOSING | SS_LINGERING)) != 0;
}

// A lingering close that TCP ends: true when one was waiting (its flag is cleared and the
// closer woken).
template <typename S>
bool end_linger(S* ps)
{
    if (!(ps->StateFlags & SS_LINGERING)) return false;
    ps->StateFlags &= ~SS_LINGERING;
    FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT);
    return true;
}

// The wait of a stream connect whose peer is recorded: 0 connected, 36 started without
// waiting, or the error (the attempt then abandoned). The removal of the socket's address
// during the wait takes its control block and posts the error, so only a block still there
// is told to disconnect.
template <typename S>
int connect_wait(S* ps)
{
    ps->StateFlags |= SS_ISCONNECTING;
    int error = TcpPrConnect(tcp(ps));
    while (!error && !ps->ErrorPending && !(ps->StateFlags & (SS_ISCONNECTED | SS_NBIO))) {
        if (FdWaitEvent(&ps->fd, FD_EVENT_WRITE, _ipcfg.SockTimeConnect * 1000) <= 0) error = OSSA_ETIMEDOUT;
    }
    if (!error) error = take_error(ps);
    if (error) {
        ps->StateFlags &= ~SS_ISCONNECTING;
        if (is_tcp(ps)) TcpPrDisconnect(tcp(ps));
        return error;
    }
    return (ps->StateFlags & SS_ISCONNECTED) ? 0 : OSSA_EINPROGRESS;
}

template <typename S>
int listen(S* ps, int maxcon)
{
    if (!(ps->StateFlags & SS_CONNREQ) || !is_tcp(ps)) return OSSA_EOPNOTSUPP;
    if (ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)) return OSSA_EISCONN;
    if (!is_listening(ps)) {
        if (int e = TcpPrListen(tcp(ps))) return e;
        ps->OptionFlags |= SO_ACCEPTCONN;
        core_free_buffers(ps);
    }
    ps->ConnMax = static_cast<uint32_t>(std::clamp(maxcon, 0, _ipcfg.SockMaxConnect));
    return 0;
}

template <typename S>
int accept(S* ps, void** phSock)
{
    if (!is_listening(ps)) return OSSA_EINVAL;
    for (;;) {
        if (int e = take_error(ps)) return e;
        if (ps->StateFlags & SS_CANTRCVMORE) return OSSA_ECONNABORTED;
        if (S* c = ps->pReady) {
            ps->pReady = c->pReady;
            if (c->pReady) c->pReady->pPrevQ = ps;
            c->pParent = c->pReady = c->pPrevQ = nullptr;
            c->StateFlags &= ~SS_READYQ;
            --ps->ConnTotal;
            *phSock = c;
            return 0;
        }
        if (ps->StateFlags & SS_NBIO) return OSSA_EWOULDBLOCK;
        if (FdWaitEvent(&ps->fd, FD_EVENT_READ, 0) <= 0) return OSSA_EWOULDBLOCK;
    }
}

template <typename S>
int send(S* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize)
{
    const bool atomic = (ps->StateFlags & SS_ATOMICWRITE) != 0;
    const bool dontRoute = atomic && (flags & MSG_DONTROUTE) && !(ps->OptionFlags & SO_DONTROUTE);
    if (size < 0 || (size == 0 && !atomic)) return OSSA_EINVAL;
    int32_t sent = 0;
    int error = 0;
    do {
        if (ps->ErrorPending) {
            error = sent == 0 ? take_error(ps) : ps->ErrorPending;
            break;
        }
        if (!(ps->StateFlags & SS_ISCONNECTED)) {
            error = OSSA_ENOTCONN;
            break;
        }
        if (ps->StateFlags & SS_CANTSENDMORE) {
            error = OSSA_ESHUTDOWN;
            break;
        }
        int32_t n = 0;
        if (flags & MSG_OOB) {
            error = is_tcp(ps) ? TcpPrSendOOB(tcp(ps), pBuf + sent, size - sent, &n) : OSSA_EINVAL;
        } else if (is_tcp(ps)) {
            error = TcpPrSend(tcp(ps), pBuf + sent, size - sent, &n);
        } else {
            if (dontRoute) ps->OptionFlags |= SO_DONTROUTE;
            error = core_output(ps, pBuf + sent, size - sent, &n);   // each send is one datagram
            if (dontRoute) ps->OptionFlags &= ~SO_DONTROUTE;
        }
        sent += n;
        if (error || atomic) break;
        if (sent < size && n == 0) {
            if ((ps->StateFlags & SS_NBIO) || (flags & MSG_DONTWAIT) ||
                FdWaitEvent(&ps->fd, FD_EVENT_WRITE, ps->TxTimeout) <= 0) {
                error = OSSA_EWOULDBLOCK;
                break;
            }
        }
    } while (sent < size);
    *pRetSize = sent;
    return sent > 0 ? 0 : error;
}

// One pass of the receive loop found nothing: 0 to wait (stop false), or the call's result.
template <typename S>
int nothing_to_read(S* ps, int flags, int32_t copied, bool& stop)
{
    stop = true;
    // End of data wins over "not connected": a stream closed from both ends reads as its end,
    // as it does on every BSD stack, rather than as an error after its last byte.
    if (ps->StateFlags & SS_CANTRCVMORE) return 0;
    if ((ps->StateFlags & SS_CONNREQ) && !(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING))) return OSSA_ENOTCONN;
    if (flags & MSG_DONTWAIT) return OSSA_EWOULDBLOCK;
    if ((ps->StateFlags & SS_NBIO) && !(flags & MSG_WAITALL)) return OSSA_EWOULDBLOCK;
    if (copied >= rx(ps)->Min && !(flags & MSG_WAITALL)) return 0;
    stop = false;
    return 0;
}

// The urgent byte (MSG_OOB) of a socket that does not keep it inline.
template <typename S>
int read_oob(S* ps, unsigned char* pBuf, bool peek, int32_t* pRetSize)
{
    if ((ps->OptionFlags & SO_OOBINLINE) || !(ps->StateFlags & SS_OOBACTIVE)) return OSSA_EINVAL;
    if (!(ps->StateFlags & SS_OOBDATA)) return OSSA_EWOULDBLOCK;
    pBuf[0] = static_cast<unsigned char>(ps->OOBData);
    if (!peek) ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
    *pRetSize = 1;
    return 0;
}

// Reads count the urgent mark down. Once it is reached, an inline urgent byte is the next byte
// of the stream and the mark is gone; one held apart waits for its own read (read_oob).
template <typename S>
void count_down_mark(S* ps, int32_t n)
{
    if (!(ps->StateFlags & SS_OOBACTIVE) || ps->OOBMark <= 0) return;
    ps->OOBMark -= n;
    if (ps->OOBMark <= 0 && ((ps->OptionFlags & SO_OOBINLINE) || !(ps->StateFlags & SS_OOBDATA)))
        ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
}

// The copying receive; read(n, off, dst, peek) takes n bytes from the receive buffer (and
// writes the sender where the caller asked for it) and returns how many it took.
template <typename S, typename Read>
int recv(S* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize, Read read)
{
    if (is_listening(ps) || size < 0) return OSSA_EINVAL;
    if (size == 0 || !pBuf) {
        *pRetSize = 0;
        return 0;
    }
    const bool peek = (flags & MSG_PEEK) != 0;
    if (flags & MSG_OOB) return read_oob(ps, pBuf, peek, pRetSize);
    int32_t copied = 0, peekOff = 0;
    int result = 0;
    for (;;) {
        const int32_t available = rx(ps)->Total - peekOff;
        if (available <= 0) {
            if (ps->ErrorPending) {
                if (copied == 0) result = peek ? ps->ErrorPending : take_error(ps);
                break;
            }
            bool stop;
            result = nothing_to_read(ps, flags, copied, stop);
            if (stop) break;
            if (FdWaitEvent(&ps->fd, FD_EVENT_READ, ps->RxTimeout) <= 0) {
                result = OSSA_EWOULDBLOCK;
                break;
            }
            continue;
        }
        int32_t n = std::min(available, size - copied);
        // A read ends at the urgent mark, whether or not reaching it clears the mark.
        const bool markAhead = (ps->StateFlags & SS_OOBACTIVE) && ps->OOBMark - peekOff > 0;
        if (markAhead) n = std::min(n, ps->OOBMark - peekOff);
        n = read(n, peekOff, pBuf + copied, peek);
        if (peek) peekOff += n;
        if (!peek) count_down_mark(ps, n);
        if (!peek && is_tcp(ps)) TcpPrRecv(tcp(ps));
        copied += n;
        if (ps->StateFlags & SS_ATOMICREAD) {
            *pRetSize = n;
            return 0;
        }
        if (copied >= size || (markAhead && ps->OOBMark - peekOff <= 0)) break;
    }
    *pRetSize = copied;
    return copied ? 0 : result;
}

template <typename S>
int check(const S* ps, int IoType)
{
    const uint32_t st = ps->StateFlags;
    switch (IoType) {
    case 0:
        if (ps->ErrorPending || (st & SS_CANTRCVMORE)) return 1;
        if (is_listening(ps)) return ps->pReady != nullptr;
        return ps->hSBRx && rx(ps)->Total >= rx(ps)->Min;
    case 1:
        if (ps->ErrorPending || is_listening(ps) || (st & SS_CANTSENDMORE)) return 1;
        if ((st & SS_CONNREQ) && !(st & SS_ISCONNECTED)) return 0;
        if (st & SS_ATOMICWRITE) return 1;
        return ps->hSBTx && tx(ps)->Max - tx(ps)->Total >= tx(ps)->Min;
    case 2: return ps->ErrorPending || (st & (SS_CANTRCVMORE | SS_OOBACTIVE));
    default: return 0;
    }
}

// Bytes to read (request 1) or to send (2); datagramMax is the family's largest datagram.
template <typename S>
int status(const S* ps, int request, int* results, int datagramMax)
{
    if (!results || (request != 1 && request != 2)) return OSSA_EINVAL;
    const bool unconnected = (ps->StateFlags & SS_CONNREQ) && !(ps->StateFlags & SS_ISCONNECTED);
    if (request == 1) {
        if (ps->ErrorPending || (ps->StateFlags & SS_CANTRCVMORE)) *results = -1;
        else if (is_listening(ps)) *results = ps->pReady ? 1 : 0;
        else if (unconnected) *results = -1;
        else *results = ps->hSBRx ? rx(ps)->Total : 0;
        return 0;
    }
    if (ps->ErrorPending || (ps->StateFlags & SS_CANTSENDMORE) || is_listening(ps) || unconnected) *results = -1;
    else if (!(ps->StateFlags & SS_ATOMICWRITE)) *results = ps->hSBTx ? tx(ps)->Max - tx(ps)->Total : 0;
    else *results = datagramMax;
    return 0;
}

template <typename S>
int notify(S* ps, int Notification)
{
    const bool top = ps->pParent == nullptr;
    const uint32_t all = FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT;
    switch (Notification) {
    case SOCK_NOTIFY_CONNECT:
        ps->StateFlags = (ps->StateFlags & ~SS_ISCONNECTING) | SS_ISCONNECTED;
        if (top) {
            FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE);
        } else if (ps->StateFlags & SS_PENDINGQ) {
            S* parent = ps->pParent;
            unlink_child(ps);
            ps->StateFlags |= SS_READYQ;
            ps->pPrevQ = parent;
            ps->pReady = parent->pReady;
            if (parent->pReady) parent->pReady->pPrevQ = ps;
            parent->pReady = ps;
            FdSignalEvent(&parent->fd, FD_EVENT_READ);
        }
        return 1;
    case SOCK_NOTIFY_RCVACK: FdSignalEvent(&ps->fd, FD_EVENT_WRITE); return 1;
    case SOCK_NOTIFY_RCVDATA:
        if (ps->StateFlags & (SS_CLOSING | SS_CANTRCVMORE)) {
            SBFlush(ps->hSBRx, 1);
            return 0;
        }
        if (top) FdSignalEvent(&ps->fd, FD_EVENT_READ);
        return 1;
    case SOCK_NOTIFY_RCVFIN:
        ps->StateFlags |= SS_CANTRCVMORE;
        if (top) FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_EXCEPT);
        return 1;
    case SOCK_NOTIFY_DISCONNECT:
        ps->StateFlags = (ps->StateFlags & ~(SS_ISCONNECTING | SS_LINGERING)) | SS_CANTSENDMORE | SS_CANTRCVMORE;
        if (top) FdSignalEvent(&ps->fd, all);
        return 1;
    case SOCK_NOTIFY_CLOSED:
        if (ps->StateFlags & SS_CLOSING) {
            core_abort(ps);
            return 1;
        }
        ps->StateFlags = (ps->StateFlags & ~(SS_ISCONNECTED | SS_ISCONNECTING | SS_LINGERING)) | SS_CANTSENDMORE |
                         SS_CANTRCVMORE;
        if (!top) {
            spawn_abort(ps);
            return 1;
        }
        FdSignalEvent(&ps->fd, all);
        return 1;
    case SOCK_NOTIFY_ERROR:
        if (top) FdSignalEvent(&ps->fd, all);
        return 1;
    default: return 1;
    }
}

template <typename S>
void set_oob_mark(S* ps, int32_t Mark)
{
    ps->StateFlags = (ps->StateFlags | SS_OOBACTIVE) & ~SS_OOBDATA;
    ps->OOBMark = Mark;
    FdSignalEvent(&ps->fd, FD_EVENT_EXCEPT);
}

template <typename S>
void set_oob_data(S* ps, uint8_t Byte)
{
    ps->StateFlags |= SS_OOBDATA;
    ps->OOBData = Byte;
    FdSignalEvent(&ps->fd, FD_EVENT_EXCEPT);
}

}  // namespace sockcore
