// IPv4 sockets: creation, close, bind, connect and disconnect, send, the copying and
// packet-handing receives, shutdown, readiness, status, names, notifications from the
// protocols, the route cache and packets with a prefilled IPv4 header.
//
// Stream sockets run over TCP: their listen queues, the connect and close waits (with linger),
// the stream send and receive loops, urgent data and the notifications TCP sends up.
#include "ossa/stack/sock/sock.h"

#include <algorithm>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/igmp/igmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/udp/udp.h"
#include "ossa/stack/utils/byteorder.h"

int32_t (*OSSA_createSockCtx)(void* hSock);
void (*OSSA_closeSockCtx)(void* hSock);

namespace {

constexpr uint32_t kDefaultMtu = 1500;

SB* rx(const SOCK* ps) { return static_cast<SB*>(ps->hSBRx); }
SB* tx(const SOCK* ps) { return static_cast<SB*>(ps->hSBTx); }
TCPPROT* tcp(const SOCK* ps) { return static_cast<TCPPROT*>(ps->hTP); }
bool is_tcp(const SOCK* ps) { return ps->SockProt == SOCKPROT_TCP && ps->hTP; }
bool is_listening(const SOCK* ps) { return ps->OptionFlags & SO_ACCEPTCONN; }
bool is_unicast(uint32_t ip) { return ip != 0 && ip != IPN_BROADCAST && !IPN_MULTICAST(ip); }

// Takes the pending error: the call that reports it clears it.
int take_error(SOCK* ps)
{
    int e = ps->ErrorPending;
    ps->ErrorPending = 0;
    return e;
}

void free_buffers(SOCK* ps)
{
    if (ps->hSBRx) SBFree(ps->hSBRx);
    if (ps->hSBTx) SBFree(ps->hSBTx);
    ps->hSBRx = ps->hSBTx = nullptr;
}

void release_route(SOCK* ps)
{
    if (ps->hRoute) RtDeRef(ps->hRoute);
    ps->hRoute = nullptr;
}

// Checks the type and protocol of a new socket; 0 or the error.
int check_type(int Type, int& Protocol)
{
    switch (Type) {
    case SOCK_STREAM:
    case SOCK_STREAMNC:
        if (Protocol == 0) Protocol = IPPROTO_TCP;
        return Protocol == IPPROTO_TCP ? 0 : OSSA_EPROTOTYPE;
    case SOCK_DGRAM:
        if (Protocol == 0) Protocol = IPPROTO_UDP;
        return Protocol == IPPROTO_UDP ? 0 : OSSA_EPROTOTYPE;
    case SOCK_RAW: return 0;
    default: return OSSA_ESOCKTNOSUPPORT;
    }
}

// The first local address for a connect to FIP, or 0.
uint32_t choose_local_address(const SOCK* ps, uint32_t FIP, int& error)
{
    uint32_t ip = 0;
    if (is_unicast(FIP)) {
        ip = BindIFNet2IPHost(nullptr, FIP);
        if (!ip) {
            if (auto* rt = static_cast<RT*>(IPGetRoute(0, FIP))) {
                ip = BindIFNet2IPHost(rt->hIF, rt->IPAddr);
                RtDeRef(rt);
            }
        }
    }
    if (!ip) {
        if (ps->hIFTx) {
            ip = BindIF2IPHost(ps->hIFTx);
        } else {
            void* b = BindGetFirst();
            if (!b) {
                error = OSSA_ENXIO;
                return 0;
            }
            BindGetIP(b, &ip, nullptr, nullptr);
        }
    }
    return ip;
}

int protocol_output(SOCK* ps, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    if (ps->SockProt == SOCKPROT_UDP) return UdpOutput(ps, buf, size, pRetSize);
    return RawOutput(ps, buf, size, pRetSize);
}

void fill_name(const SOCK* ps, sockaddr* p, uint32_t port, uint32_t ip)
{
    auto* sin = reinterpret_cast<sockaddr_in*>(p);
    sin->sin_family = static_cast<uint16_t>(ps->Family);
    sin->sin_port = static_cast<uint16_t>(port);
    sin->sin_addr.s_addr = ip;
}

// One pass of the receive loop found nothing: 0 to wait, or the call's result.
int nothing_to_read(SOCK* ps, int flags, int32_t copied, bool& stop)
{
    stop = true;
    if ((ps->StateFlags & SS_CONNREQ) && !(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING))) return OSSA_ENOTCONN;
    if (ps->StateFlags & SS_CANTRCVMORE) return 0;
    if (flags & MSG_DONTWAIT) return OSSA_EWOULDBLOCK;
    if ((ps->StateFlags & SS_NBIO) && !(flags & MSG_WAITALL)) return OSSA_EWOULDBLOCK;
    if (copied >= rx(ps)->Min && !(flags & MSG_WAITALL)) return 0;
    stop = false;
    return 0;
}

// The urgent byte (MSG_OOB) of a socket that does not keep it inline.
int read_oob(SOCK* ps, unsigned char* pBuf, bool peek, int32_t* pRetSize)
{
    if ((ps->OptionFlags & SO_OOBINLINE) || !(ps->StateFlags & SS_OOBACTIVE)) return OSSA_EINVAL;
    if (!(ps->StateFlags & SS_OOBDATA)) return OSSA_EWOULDBLOCK;
    pBuf[0] = static_cast<unsigned char>(ps->OOBData);
    if (!peek) ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
    *pRetSize = 1;
    return 0;
}

// In-line reads count the urgent mark down; it is gone once reached.
void count_down_mark(SOCK* ps, int32_t n)
{
    if (!(ps->StateFlags & SS_OOBACTIVE)) return;
    ps->OOBMark -= n;
    if (ps->OOBMark <= 0) ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
}

// Takes a child off the listen queue it is on.
void unlink_child(SOCK* ps)
{
    SOCK* parent = ps->pParent;
    const bool pending = ps->StateFlags & SS_PENDINGQ;
    SOCK* nextInQ = pending ? ps->pPending : ps->pReady;
    SOCK* prev = ps->pPrevQ;
    if (prev == parent) (pending ? parent->pPending : parent->pReady) = nextInQ;
    else if (prev) (pending ? prev->pPending : prev->pReady) = nextInQ;
    if (nextInQ) nextInQ->pPrevQ = prev;
    ps->StateFlags &= ~(SS_PENDINGQ | SS_READYQ);
    ps->pPending = ps->pReady = ps->pPrevQ = nullptr;
}

}  // namespace

int SockNew(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock)
{
    if (Family != AF_INET) return OSSA_EPFNOSUPPORT;
    if (int e = check_type(Type, Protocol)) return e;
    if (RxBufSize < 0 || TxBufSize < 0) return OSSA_EINVAL;
    auto* ps = static_cast<SOCK*>(mmAlloc(sizeof(SOCK)));
    if (!ps) {
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    mmZeroInit(ps, sizeof *ps);
    ps->RxBufSize = static_cast<uint32_t>(RxBufSize);
    ps->TxBufSize = static_cast<uint32_t>(TxBufSize);
    ps->IpTtl = _ipcfg.SockTtlDefault;
    ps->IpTos = _ipcfg.SockTosDefault;
    ps->RxTimeout = ps->TxTimeout = _ipcfg.SockTimeIo * 1000;
    ps->Protocol = static_cast<uint32_t>(Protocol);
    ps->SockPriority = PBM_PRIORITY_UNSET;
    ps->Family = AF_INET;
    ps->Ctx = -1;
    ps->SockType = static_cast<uint32_t>(Type);
    const bool stream = Type == SOCK_STREAM || Type == SOCK_STREAMNC;
    int error = 0;
    if (stream) {
        ps->StateFlags = SS_CONNREQ | (Type == SOCK_STREAMNC ? uint32_t{SS_NCREAD} : 0u);
        ps->SockProt = SOCKPROT_TCP;
        if (ps->RxBufSize == 0)
            ps->RxBufSize = static_cast<uint32_t>(Type == SOCK_STREAM ? _ipcfg.SockTcpRxBufSize : _ipcfg.SockTcpRxLimit);
        if (ps->TxBufSize == 0) ps->TxBufSize = static_cast<uint32_t>(_ipcfg.SockTcpTxBufSize);
        ps->hSBRx = SBNew(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx,
                          Type == SOCK_STREAM ? SB_MODE_RING : SB_MODE_PKTSTREAM);
        ps->hSBTx = SBNew(static_cast<int32_t>(ps->TxBufSize), _ipcfg.SockBufMinTx, SB_MODE_RING);
        if (!ps->hSBRx || !ps->hSBTx) error = OSSA_ENOMEM;
    } else {
        ps->StateFlags = SS_ADDR | SS_ATOMICREAD | SS_NCREAD | SS_ATOMICWRITE;
        ps->SockProt = Type == SOCK_DGRAM ? SOCKPROT_UDP : SOCKPROT_RAW;
        if (ps->RxBufSize == 0) ps->RxBufSize = static_cast<uint32_t>(_ipcfg.SockUdpRxLimit);
        ps->hSBRx = SBNew(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_DATAGRAM);
        if (!ps->hSBRx) error = OSSA_ENOMEM;
    }
    if (!error && OSSA_createSockCtx) {
        ps->Ctx = OSSA_createSockCtx(ps);
        if (ps->Ctx == -1) error = OSSA_ENFILE;
    }
    if (!error && !fdint_register(&ps->fd, HTYPE_SOCK)) error = OSSA_ENFILE;
    if (!error) error = SockPrAttach(ps);
    if (error) {
        free_buffers(ps);
        fdint_release(&ps->fd);
        ps->fd.Type = 0;
        mmFree(ps);
        return error;
    }
    *phSock = ps;
    return 0;
}

int SockClose(FILEDESC* h)
{
    IGMPSockClose(h);
    SOCK* ps = reinterpret_cast<SOCK*>(h);
    if (is_listening(ps)) {
        for (SOCK** q : {&ps->pPending, &ps->pReady}) {
            while (SOCK* c = *q) {
                *q = q == &ps->pPending ? c->pPending : c->pReady;
                c->StateFlags &= ~(SS_PENDINGQ | SS_READYQ);
                c->pParent = nullptr;
                SockIntAbort(c);
            }
        }
        ps->ConnTotal = 0;
    }
    if ((ps->StateFlags & SS_CONNREQ) && (ps->StateFlags & SS_ISCONNECTED) && is_tcp(ps)) {
        SockShutdown(ps, SHUT_RD);
        if (!(ps->OptionFlags & SO_LINGER)) {
            // TCP finishes the connection; the record goes when it reports the end.
            ps->StateFlags |= SS_CLOSING;
            fdint_release(&ps->fd);
            TcpPrDisconnect(tcp(ps));
            return 0;
        }
        ps->StateFlags |= SS_LINGERING;
        TcpPrDisconnect(tcp(ps));
        if (!(ps->StateFlags & SS_NBIO) && ps->dwLingerTime != 0) {
            while (ps->StateFlags & SS_LINGERING)
                if (FdWaitEvent(&ps->fd, FD_EVENT_READ, ps->dwLingerTime) <= 0) break;
        }
    }
    SockIntAbort(ps);
    return 0;
}

void SockIntAbort(SOCK* ps)
{
    if (OSSA_closeSockCtx) OSSA_closeSockCtx(ps);
    SockPrDetach(ps);
    release_route(ps);
    free_buffers(ps);
    ps->fd.Type = 0;
    fdint_release(&ps->fd);
    mmFree(ps);
}

void SockRetire(SOCK* ps)
{
    SockPrDetach(ps);
    release_route(ps);
    if (ps->hSBRx) SBFlush(ps->hSBRx, 0);
    ps->StateFlags |= SS_CANTSENDMORE | SS_CANTRCVMORE;
}

int SockConnect(SOCK* ps, const sockaddr* pName)
{
    const auto* sin = reinterpret_cast<const sockaddr_in*>(pName);
    const bool stream = (ps->StateFlags & SS_CONNREQ) != 0;
    if (is_listening(ps)) return OSSA_EOPNOTSUPP;
    if (stream && (ps->StateFlags & SS_ISCONNECTED)) return OSSA_EISCONN;
    if (stream && (ps->StateFlags & SS_ISCONNECTING)) return OSSA_EALREADY;
    if (ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)) SockDisconnect(ps);
    if (int e = take_error(ps)) return e;
    if (ps->LIP == 0) {
        int error = 0;
        uint32_t ip = choose_local_address(ps, sin->sin_addr.s_addr, error);
        if (error) return error;
        if (int e = SockPcbBind(ps, ip, 0)) return e;
    }
    if (int e = SockPcbConnect(ps, sin->sin_addr.s_addr, sin->sin_port)) return e;
    ps->StateFlags &= ~(SS_CANTSENDMORE | SS_CANTRCVMORE);
    void* route = SockValidateRoute(ps);
    if (!stream) {
        ps->StateFlags |= SS_ISCONNECTED;
        return 0;
    }
    if (!route) return OSSA_EHOSTUNREACH;
    ps->StateFlags |= SS_ISCONNECTING;
    int error = TcpPrConnect(tcp(ps));
    while (!error && !ps->ErrorPending && !(ps->StateFlags & (SS_ISCONNECTED | SS_NBIO))) {
        if (FdWaitEvent(&ps->fd, FD_EVENT_WRITE, _ipcfg.SockTimeConnect * 1000) <= 0) error = OSSA_ETIMEDOUT;
    }
    if (!error) error = take_error(ps);
    if (error) {
        ps->StateFlags &= ~SS_ISCONNECTING;
        TcpPrDisconnect(tcp(ps));
        return error;
    }
    return (ps->StateFlags & SS_ISCONNECTED) ? 0 : OSSA_EINPROGRESS;
}

int SockDisconnect(SOCK* ps)
{
    if (ps->StateFlags & SS_CONNREQ) return OSSA_EINVAL;
    if (!(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING))) return OSSA_ENOTCONN;
    ps->StateFlags &= ~(SS_ISCONNECTED | SS_ISCONNECTING | SS_CLOSING);
    ps->LIP = ps->BIP;
    ps->LPort = ps->BPort;
    ps->FIP = ps->FPort = 0;
    release_route(ps);
    return 0;
}

int SockListen(SOCK* ps, int maxcon)
{
    if (!(ps->StateFlags & SS_CONNREQ) || !is_tcp(ps)) return OSSA_EOPNOTSUPP;
    if (ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)) return OSSA_EISCONN;
    if (!is_listening(ps)) {
        if (int e = TcpPrListen(tcp(ps))) return e;
        ps->OptionFlags |= SO_ACCEPTCONN;
        free_buffers(ps);
    }
    ps->ConnMax = static_cast<uint32_t>(std::clamp(maxcon, 0, _ipcfg.SockMaxConnect));
    return 0;
}

int SockAccept(SOCK* ps, void** phSock)
{
    if (!is_listening(ps)) return OSSA_EINVAL;
    for (;;) {
        if (int e = take_error(ps)) return e;
        if (ps->StateFlags & SS_CANTRCVMORE) return OSSA_ECONNABORTED;
        if (SOCK* c = ps->pReady) {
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

void SockSpawnAbort(SOCK* ps)
{
    if (SOCK* parent = ps->pParent) {
        if (ps->StateFlags & (SS_PENDINGQ | SS_READYQ)) unlink_child(ps);
        --parent->ConnTotal;
        ps->pParent = nullptr;
    }
    SockIntAbort(ps);
}

int SockBind(SOCK* ps, const sockaddr* pName)
{
    if (ps->LPort != 0 || !pName) return OSSA_EINVAL;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(pName);
    if (int e = SockPcbBind(ps, sin->sin_addr.s_addr, sin->sin_port)) return e;
    ps->BIP = ps->LIP;
    ps->BPort = ps->LPort;
    return 0;
}

int SockSend(SOCK* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize)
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
            error = protocol_output(ps, pBuf + sent, size - sent, &n);   // each send is one datagram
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

int SockRecv(SOCK* ps, unsigned char* pBuf, int32_t size, int flags, sockaddr* pPeer, int32_t* pRetSize)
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
        uint32_t ip = 0, port = 0;
        int32_t n = std::min(available, size - copied);
        if ((ps->StateFlags & SS_OOBACTIVE) && ps->OOBMark > 0) n = std::min(n, ps->OOBMark - peekOff);
        n = SBRead(rx(ps), n, peekOff, pBuf + copied, &ip, &port, peek);
        if (peek) peekOff += n;
        if (!peek) count_down_mark(ps, n);
        if (!peek && is_tcp(ps)) TcpPrRecv(tcp(ps));
        if (pPeer) {
            if (ps->StateFlags & SS_ADDR) fill_name(ps, pPeer, port & 0xFFFF, ip);
            else fill_name(ps, pPeer, ps->FPort, ps->FIP);
        }
        copied += n;
        if (ps->StateFlags & SS_ATOMICREAD) {
            *pRetSize = n;
            return 0;
        }
        if (copied >= size || ((ps->StateFlags & SS_OOBACTIVE) && ps->OOBMark - peekOff <= 0)) break;
    }
    *pRetSize = copied;
    return copied ? 0 : result;
}

int SockRecvNC(SOCK* ps, int flags, sockaddr* pPeer, PBM_Pkt** ppPkt)
{
    if (is_listening(ps) || (flags & (MSG_OOB | MSG_PEEK)) || !(ps->StateFlags & SS_NCREAD)) return OSSA_EINVAL;
    *ppPkt = nullptr;
    while (rx(ps)->Total == 0) {
        if (ps->ErrorPending) return take_error(ps);
        if ((ps->StateFlags & SS_CONNREQ) && !(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)))
            return OSSA_ENOTCONN;
        if (ps->StateFlags & SS_CANTRCVMORE) return 0;
        if (flags & MSG_DONTWAIT) return OSSA_EWOULDBLOCK;
        if ((ps->StateFlags & SS_NBIO) && !(flags & MSG_WAITALL)) return OSSA_EWOULDBLOCK;
        if (FdWaitEvent(&ps->fd, FD_EVENT_READ, ps->RxTimeout) <= 0) return OSSA_EWOULDBLOCK;
    }
    uint32_t ip = 0, port = 0;
    if (ps->StateFlags & SS_OOBACTIVE) ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
    *ppPkt = SBReadNC(rx(ps), &ip, &port);
    if (is_tcp(ps)) TcpPrRecv(tcp(ps));
    if (pPeer) {
        if (ps->StateFlags & SS_ADDR) fill_name(ps, pPeer, port & 0xFFFF, ip);
        else fill_name(ps, pPeer, ps->FPort, ps->FIP);
    }
    return 0;
}

int SockShutdown(SOCK* ps, int how)
{
    if (how == SHUT_RD || how == SHUT_RDWR) {
        ps->StateFlags |= SS_CANTRCVMORE;
        if (!is_listening(ps) && ps->hSBRx) {
            SBFlush(ps->hSBRx, 1);
            if (is_tcp(ps)) TcpPrRecv(tcp(ps));
        }
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_EXCEPT);
    }
    if ((how == SHUT_WR || how == SHUT_RDWR) && !is_listening(ps)) {
        ps->StateFlags |= SS_CANTSENDMORE;
        if (is_tcp(ps)) TcpPrDisconnect(tcp(ps));
        FdSignalEvent(&ps->fd, FD_EVENT_WRITE);
    }
    return 0;
}

int SockCheck(FILEDESC* h, int IoType)
{
    const SOCK* ps = reinterpret_cast<const SOCK*>(h);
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

int SockStatus(FILEDESC* h, int request, int* results)
{
    const SOCK* ps = reinterpret_cast<const SOCK*>(h);
    if (!results || (request != 1 && request != 2)) return OSSA_EINVAL;
    const bool unconnected = (ps->StateFlags & SS_CONNREQ) && !(ps->StateFlags & SS_ISCONNECTED);
    if (request == 1) {
        if (ps->ErrorPending || (ps->StateFlags & SS_CANTRCVMORE)) *results = -1;
        else if (is_listening(ps)) *results = ps->pReady ? 1 : 0;
        else if (unconnected) *results = -1;
        else *results = ps->hSBRx ? rx(ps)->Total : 0;
        return 0;
    }
    if (ps->ErrorPending || (ps->StateFlags & SS_CANTSENDMORE) || is_listening(ps) || unconnected) {
        *results = -1;
        return 0;
    }
    if (!(ps->StateFlags & SS_ATOMICWRITE)) {
        *results = ps->hSBTx ? tx(ps)->Max - tx(ps)->Total : 0;
        return 0;
    }
    const auto* rt = static_cast<const RT*>(ps->hRoute);
    int max = static_cast<int>(rt ? rt->ProtMTU : kDefaultMtu);
    if (!(ps->IpFlags & IPHDRINCL_FLAG)) max -= static_cast<int>(IPHDR_SIZE + ps->IpOptSize);
    if (ps->SockType == SOCK_DGRAM) max -= static_cast<int>(sizeof(UDPHDR));
    *results = max;
    return 0;
}

int SockGetName(SOCK* ps, sockaddr* pSockName, sockaddr* pPeerName)
{
    if (pSockName) fill_name(ps, pSockName, ps->LPort, ps->LIP);
    if (pPeerName) fill_name(ps, pPeerName, ps->FPort, ps->FIP);
    return 0;
}

int SockNotify(SOCK* ps, int Notification)
{
    const bool top = ps->pParent == nullptr;
    const uint32_t all = FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT;
    switch (Notification) {
    case SOCK_NOTIFY_CONNECT:
        ps->StateFlags = (ps->StateFlags & ~SS_ISCONNECTING) | SS_ISCONNECTED;
        if (top) {
            FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE);
        } else if (ps->StateFlags & SS_PENDINGQ) {
            SOCK* parent = ps->pParent;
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
            SockIntAbort(ps);
            return 1;
        }
        ps->StateFlags = (ps->StateFlags & ~(SS_ISCONNECTED | SS_ISCONNECTING | SS_LINGERING)) | SS_CANTSENDMORE |
                         SS_CANTRCVMORE;
        if (!top) {
            SockSpawnAbort(ps);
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

void SockSetOOBMark(SOCK* ps, int32_t Mark)
{
    ps->StateFlags = (ps->StateFlags | SS_OOBACTIVE) & ~SS_OOBDATA;
    ps->OOBMark = Mark;
    FdSignalEvent(&ps->fd, FD_EVENT_EXCEPT);
}

void SockSetOOBData(SOCK* ps, uint8_t Byte)
{
    ps->StateFlags |= SS_OOBDATA;
    ps->OOBData = Byte;
    FdSignalEvent(&ps->fd, FD_EVENT_EXCEPT);
}

void* SockValidateRoute(SOCK* ps)
{
    release_route(ps);
    if (is_unicast(ps->FIP) && !(_ipcfg.IpDirectedBCast && BindGetIFByDBCast(ps->FIP)))
        ps->hRoute = IPGetRoute(RTCALL_REPORT | RTCALL_CLONE, ps->FIP);
    return ps->hRoute;
}

PBM_Pkt* SockCreatePacket(SOCK* ps, uint32_t Payload)
{
    uint32_t hl = IPHDR_SIZE;
    if (ps) hl = (ps->IpFlags & IPHDRINCL_FLAG) ? 0 : IPHDR_SIZE + ps->IpOptSize;
    PBM_Pkt* p = DREBCreatePacket(hl + Payload);
    if (!p) return nullptr;
    p->PktPriority = ps ? ps->SockPriority : PBM_PRIORITY_UNSET;
    p->IpHdrLen = hl;
    p->ValidLen = hl + Payload;
    if (hl == 0) return p;
    auto* h = ip_header(p);
    mmZeroInit(h, IPHDR_SIZE);
    h->VerLen = static_cast<uint8_t>(0x40 + hl / 4);
    if (ps) {
        h->Protocol = static_cast<uint8_t>(ps->Protocol);
        h->Ttl = static_cast<uint8_t>(ps->IpTtl);
        h->Tos = static_cast<uint8_t>(ps->IpTos);
        h->IPSrc = ps->LIP;
        h->IPDst = ps->FIP;
        mmCopy(reinterpret_cast<uint8_t*>(h) + IPHDR_SIZE, ps->IpOptions, ps->IpOptSize);
    } else {
        h->Ttl = static_cast<uint8_t>(_ipcfg.SockTtlDefault);
        h->Tos = static_cast<uint8_t>(_ipcfg.SockTosDefault);
    }
    return p;
}

int SockPrAttach(SOCK* ps)
{
    if (int e = SockPcbAttach(ps)) return e;
    if (ps->SockProt != SOCKPROT_TCP) return 0;
    const int e = TcpPrAttach(ps, &ps->hTP);
    if (e) SockPcbDetach(ps);
    return e;
}

int SockPrDetach(SOCK* ps)
{
    if (ps->SockProt == SOCKPROT_TCP && ps->hTP) TcpPrDetach(ps, &ps->hTP, (ps->StateFlags & SS_CLOSING) ? 1 : 0);
    return SockPcbDetach(ps);
}

// The error numbers of the control codes the ICMP receiver passes on.
constexpr int Code2Err[21] = {0,  0,  0,  0,  0,  OSSA_EMSGSIZE, OSSA_EHOSTDOWN, OSSA_EHOSTUNREACH,
                              OSSA_EHOSTUNREACH, OSSA_EHOSTUNREACH, OSSA_ECONNREFUSED, OSSA_ECONNREFUSED,
                              OSSA_EMSGSIZE, OSSA_EHOSTUNREACH, 0, 0, 0, 0, 0, 0, OSSA_ENOPROTOOPT};

void SockPrCtlError(SOCK* ps, uint32_t Code, uint32_t QuotedSeq)
{
    if (Code >= sizeof Code2Err / sizeof Code2Err[0]) return;
    if (is_tcp(ps)) TcpPrCtlError(tcp(ps), Code, Code2Err[Code], QuotedSeq);
    else if (ps->SockProt == SOCKPROT_UDP && ps->ErrorPending == 0) ps->ErrorPending = Code2Err[Code];
}

// What TCP reaches of an IPv4 socket.
namespace {
SOCK* of(void* h) { return static_cast<SOCK*>(h); }
PBM_Pkt* tcp_packet(void* h, uint32_t Payload)
{
    SOCK* ps = of(h);
    PBM_Pkt* p = SockCreatePacket(ps, Payload);
    if (p && ps && ps->hRoute) {
        ExecHRef(ps->hRoute);
        if (p->hRoute) RtDeRef(p->hRoute);
        p->hRoute = ps->hRoute;
    }
    return p;
}
}  // namespace

const TcpSockOps SockTcpOps = {
    [](void* h, TCPENDS* e) { *e = TCPENDS{of(h)->LIP, of(h)->FIP, static_cast<uint16_t>(of(h)->LPort),
                                            static_cast<uint16_t>(of(h)->FPort)}; },
    [](void* h, void** prx, void** ptx) {
        *prx = of(h)->hSBRx;
        *ptx = of(h)->hSBTx;
    },
    [](void* h) { return of(h)->OptionFlags & (SO_DONTROUTE | SO_BROADCAST); },
    [](void* h) { return (of(h)->OptionFlags & SO_KEEPALIVE) != 0; },
    [](void* h, int code) { return SockNotify(of(h), code); },
    [](void* h, int e) { of(h)->ErrorPending = e; },
    [](void* h) { return (of(h)->OptionFlags & SO_OOBINLINE) != 0; },
    [](void* h, int32_t mark) { SockSetOOBMark(of(h), mark); },
    [](void* h, uint8_t b) { SockSetOOBData(of(h), b); },
    [](void* h) {
        SOCK* ps = of(h);
        if (!(ps->StateFlags & SS_LINGERING)) return false;
        ps->StateFlags &= ~SS_LINGERING;
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT);
        return true;
    },
    [](void* h) { SockSpawnAbort(of(h)); },
    tcp_packet,
    [](void* h) { SockValidateRoute(of(h)); },
};
