// IPv6 sockets: creation, close (with linger), connect with its choice of source address and
// the wait of a stream connect, bind, disconnect, listen and accept, send, the copying receive
// with urgent data, shutdown, readiness, status, names, notifications from the protocols, the
// route cache, packets with a prefilled IPv6 header, the multicast memberships, and the table
// through which TCP reaches an IPv6 socket.
#include "ossa/stack/sock6/sock6.h"

#include <algorithm>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/res6/sb6.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/tcp6/tcp6.h"
#include "ossa/stack/udp6/udp6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kDefaultMtu = 1500;
constexpr uint32_t kUdpHeader = 8;
// Route lookups of connect: a host, gateway or cloning route (a host route cloned when needed),
// and for the loopback peer a host or local route.
constexpr uint32_t kRouteToPeer = RTFLAG_GATEWAY | RTFLAG_HOST | RTFLAG_CLONING | RTCALL_CLONE;
constexpr uint32_t kRouteToLoopback = RTFLAG_LOCAL | RTFLAG_HOST;

SB* rx(const SOCK6* ps) { return static_cast<SB*>(ps->hSBRx); }
SB* tx(const SOCK6* ps) { return static_cast<SB*>(ps->hSBTx); }
TCPPROT* tcp(const SOCK6* ps) { return static_cast<TCPPROT*>(ps->hTP); }
bool is_tcp(const SOCK6* ps) { return ps->SockProt == SOCKPROT_TCP && ps->hTP; }
bool is_listening(const SOCK6* ps) { return ps->OptionFlags & SO_ACCEPTCONN; }
bool is_loopback(IP6N a) { return IPv6CompareAddress(a, IPV6_LOOPBACK_ADDRESS) != 0; }
MCAST_SOCK_REC6* rec(OSSA_LIST_NODE* n) { return static_cast<MCAST_SOCK_REC6*>(static_cast<void*>(n)); }

int take_error(SOCK6* ps)
{
    int e = ps->ErrorPending;
    ps->ErrorPending = 0;
    return e;
}

void free_buffers(SOCK6* ps)
{
    if (ps->hSBRx) SB6Free(ps->hSBRx);
    if (ps->hSBTx) SB6Free(ps->hSBTx);
    ps->hSBRx = ps->hSBTx = nullptr;
}

void release_route(SOCK6* ps)
{
    if (ps->hRoute6) Rt6Free(ps->hRoute6);
    ps->hRoute6 = nullptr;
}

void leave_all_groups(SOCK6* ps)
{
    while (OSSA_LIST_NODE* n = list_get_head(&ps->pMcastList)) leaveGroup(ps, &rec(n)->mreq);
}

int check_type(int Type, int& Protocol)
{
    switch (Type) {
    case SOCK_STREAM:
        if (Protocol == 0) Protocol = IPPROTO_TCP;
        return Protocol == IPPROTO_TCP ? 0 : OSSA_EPROTOTYPE;
    case SOCK_DGRAM:
        if (Protocol == 0) Protocol = IPPROTO_UDP;
        return Protocol == IPPROTO_UDP ? 0 : OSSA_EPROTOTYPE;
    case SOCK_RAW: return 0;
    default: return OSSA_ESOCKTNOSUPPORT;   // SOCK_STREAMNC is IPv4's alone
    }
}

// The local address and route of a connect from an unbound socket; 0 or the error.
int choose_source(SOCK6* ps, const sockaddr_in6* sin, void*& route)
{
    const IP6N FIP = sin->sin6_addr.s6_addr;
    const bool multicast = IPv6IsMulticast(FIP);
    if (multicast || IPv6IsLinkLocal(FIP)) {
        NETIF_DEVICE* dev = DREBFindByIndex(sin->sin6_scope_id);
        if (!dev) return OSSA_EINVAL;
        // No link-local address on the named interface: the peer cannot be reached from it.
        if (Bind6GetLinkLocalAddress(dev, &ps->LIP) != 0) return OSSA_EADDRNOTAVAIL;
        if (multicast) return 0;
        route = Rt6Find(kRouteToPeer, FIP, dev);
        return route ? 0 : OSSA_EHOSTUNREACH;
    }
    if (is_loopback(FIP)) {
        route = Rt6Find(kRouteToLoopback, IPV6_LOOPBACK_ADDRESS, nullptr);
        if (!route) return OSSA_EHOSTUNREACH;
        ps->LIP = IPV6_LOOPBACK_ADDRESS;
        return 0;
    }
    route = Rt6Find(kRouteToPeer, FIP, nullptr);
    if (!route) return OSSA_EHOSTUNREACH;
    IP6N net = IPV6_UNSPECIFIED_ADDRESS;
    if (!Rt6IsDefaultRoute(route)) Rt6GetNetworkAddr(route, &net);
    return Bind6GetGlobalAddress(Rt6GetIF(route), net, &ps->LIP) == 0 ? 0 : OSSA_EINVAL;
}

// The route of a connect from a bound socket; 0 or the error.
int route_from_bound(const SOCK6* ps, IP6N FIP, void*& route)
{
    if (is_loopback(ps->LIP)) {
        route = Rt6Find(kRouteToLoopback, FIP, nullptr);
        return route ? 0 : OSSA_EHOSTUNREACH;
    }
    NETIF_DEVICE* dev = Bind6GetInterfaceHandle(Bind6FindByHost(nullptr, ps->LIP));
    if (!dev) return OSSA_EINVAL;
    if (IPv6IsMulticast(FIP)) return 0;
    route = Rt6Find(kRouteToPeer, FIP, dev);
    return route ? 0 : OSSA_EHOSTUNREACH;
}

int protocol_output(SOCK6* ps, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    if (ps->SockProt == SOCKPROT_UDP) return Udp6Output(ps, buf, size, pRetSize);
    return Raw6Output(ps, buf, size, pRetSize);
}

void fill_name(sockaddr* p, uint16_t port, IP6N ip)
{
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(p);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = port;
    sin6->sin6_addr.s6_addr = ip;
}

// The urgent byte (MSG_OOB) of a socket that does not keep it inline.
int read_oob(SOCK6* ps, unsigned char* pBuf, bool peek, int32_t* pRetSize)
{
    if ((ps->OptionFlags & SO_OOBINLINE) || !(ps->StateFlags & SS_OOBACTIVE)) return OSSA_EINVAL;
    if (!(ps->StateFlags & SS_OOBDATA)) return OSSA_EWOULDBLOCK;
    pBuf[0] = static_cast<unsigned char>(ps->OOBData);
    if (!peek) ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
    *pRetSize = 1;
    return 0;
}

// In-line reads count the urgent mark down; it is gone once reached.
void count_down_mark(SOCK6* ps, int32_t n)
{
    if (!(ps->StateFlags & SS_OOBACTIVE)) return;
    ps->OOBMark -= n;
    if (ps->OOBMark <= 0) ps->StateFlags &= ~(SS_OOBACTIVE | SS_OOBDATA);
}

// Takes a child off the listen queue it is on.
void unlink_child(SOCK6* ps)
{
    SOCK6* parent = ps->pParent;
    const bool pending = ps->StateFlags & SS_PENDINGQ;
    SOCK6* nextInQ = pending ? ps->pPending : ps->pReady;
    SOCK6* prev = ps->pPrevQ;
    if (prev == parent) (pending ? parent->pPending : parent->pReady) = nextInQ;
    else if (prev) (pending ? prev->pPending : prev->pReady) = nextInQ;
    if (nextInQ) nextInQ->pPrevQ = prev;
    ps->StateFlags &= ~(SS_PENDINGQ | SS_READYQ);
    ps->pPending = ps->pReady = ps->pPrevQ = nullptr;
}

// The wait of a stream connect: 0 connected, 36 started without waiting, or the error (the
// attempt then abandoned).
int connect_stream(SOCK6* ps)
{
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

// One pass of the receive loop found nothing: 0 to wait (stop false), or the call's result.
int nothing_to_read(SOCK6* ps, int flags, int32_t copied, bool& stop)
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

}  // namespace

int Sock6New(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock)
{
    if (Family != AF_INET6) return OSSA_EPFNOSUPPORT;
    if (int e = check_type(Type, Protocol)) return e;
    if (RxBufSize < 0 || TxBufSize < 0) return OSSA_EINVAL;
    auto* ps = static_cast<SOCK6*>(mmAlloc(sizeof(SOCK6)));
    if (!ps) {
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    mmZeroInit(ps, sizeof *ps);
    ps->Family = AF_INET6;
    ps->SockType = static_cast<uint8_t>(Type);
    ps->Protocol = static_cast<uint8_t>(Protocol);
    ps->Ctx = -1;
    ps->HopLimit = SOCK6_DEFAULT_HOP_LIMIT;
    ps->RxTimeout = ps->TxTimeout = _ipcfg.SockTimeIo * 1000;
    ps->SockPriority = PBM_PRIORITY_UNSET;
    ps->RxBufSize = static_cast<uint32_t>(RxBufSize);
    ps->TxBufSize = static_cast<uint32_t>(TxBufSize);
    int error = 0;
    if (Type == SOCK_STREAM) {
        ps->StateFlags = SS_CONNREQ;
        ps->SockProt = SOCKPROT_TCP;
        if (ps->RxBufSize == 0) ps->RxBufSize = static_cast<uint32_t>(_ipcfg.SockTcpRxBufSize);
        if (ps->TxBufSize == 0) ps->TxBufSize = static_cast<uint32_t>(_ipcfg.SockTcpTxBufSize);
        ps->hSBRx = SB6New(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_RING);
        ps->hSBTx = SB6New(static_cast<int32_t>(ps->TxBufSize), _ipcfg.SockBufMinTx, SB_MODE_RING);
        if (!ps->hSBRx || !ps->hSBTx) error = OSSA_ENOMEM;
    } else {
        ps->StateFlags = SS_ADDR | SS_ATOMICREAD | SS_NCREAD | SS_ATOMICWRITE;
        ps->SockProt = Type == SOCK_DGRAM ? SOCKPROT_UDP : SOCKPROT_RAW;
        if (ps->RxBufSize == 0) ps->RxBufSize = static_cast<uint32_t>(_ipcfg.SockUdpRxLimit);
        ps->hSBRx = SB6New(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_DATAGRAM);
        if (!ps->hSBRx) error = OSSA_ENOMEM;
    }
    if (!error && OSSA_createSockCtx) {
        ps->Ctx = OSSA_createSockCtx(ps);
        if (ps->Ctx == -1) error = OSSA_ENFILE;
    }
    if (!error && !fdint_register(&ps->fd, HTYPE_SOCK6)) error = OSSA_ENFILE;
    if (!error) error = Sock6PrAttach(ps);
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

int Sock6Close(FILEDESC* h)
{
    auto* ps = reinterpret_cast<SOCK6*>(h);
    leave_all_groups(ps);
    if (!(ps->StateFlags & SS_CONNREQ)) {
        Sock6IntAbort(ps);
        return 0;
    }
    if (is_listening(ps)) {
        for (SOCK6** q : {&ps->pPending, &ps->pReady}) {
            while (SOCK6* c = *q) {
                *q = q == &ps->pPending ? c->pPending : c->pReady;
                c->StateFlags &= ~(SS_PENDINGQ | SS_READYQ);
                c->pParent = nullptr;
                Sock6IntAbort(c);
            }
        }
        ps->ConnTotal = 0;
    }
    if ((ps->StateFlags & SS_ISCONNECTED) && is_tcp(ps)) {
        Sock6Shutdown(ps, SHUT_RD);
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
    Sock6IntAbort(ps);
    return 0;
}

void Sock6IntAbort(SOCK6* ps)
{
    if (OSSA_closeSockCtx) OSSA_closeSockCtx(ps);
    leave_all_groups(ps);
    Sock6PrDetach(ps);
    release_route(ps);
    free_buffers(ps);
    ps->fd.Type = 0;
    fdint_release(&ps->fd);
    mmFree(ps);
}

void Sock6Retire(SOCK6* ps)
{
    leave_all_groups(ps);
    Sock6PrDetach(ps);
    release_route(ps);
    if (ps->hSBRx) SB6Flush(ps->hSBRx, 0);
    ps->StateFlags |= SS_CANTSENDMORE | SS_CANTRCVMORE;
}

int Sock6Connect(SOCK6* ps, const sockaddr* pName)
{
    const auto* sin = reinterpret_cast<const sockaddr_in6*>(pName);
    const IP6N FIP = sin->sin6_addr.s6_addr;
    if (is_listening(ps)) return OSSA_EOPNOTSUPP;
    if (ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)) {
        if (!(ps->StateFlags & SS_CONNREQ) || (ps->StateFlags & SS_ISCONNECTED)) return OSSA_EISCONN;
        return OSSA_EALREADY;
    }
    if (IPv6IsUnspecified(FIP)) return OSSA_EINVAL;
    void* route = nullptr;
    if (IPv6IsUnspecified(ps->LIP)) {
        if (int e = choose_source(ps, sin, route)) {
            ps->LIP = IPV6_UNSPECIFIED_ADDRESS;
            return e;
        }
        if (int e = Sock6PcbBind(ps, ps->LIP, 0)) {
            ps->LIP = IPV6_UNSPECIFIED_ADDRESS;
            return e;
        }
    } else if (int e = route_from_bound(ps, FIP, route)) {
        return e;
    }
    if (int e = Sock6PcbConnect(ps, FIP, sin->sin6_port)) return e;
    if (!IPv6IsMulticast(FIP)) {
        release_route(ps);
        Rt6IncRefCount(route);
        ps->hRoute6 = route;
    }
    ps->StateFlags &= ~(SS_CANTSENDMORE | SS_CANTRCVMORE);
    if (is_tcp(ps)) return connect_stream(ps);
    ps->StateFlags |= SS_ISCONNECTED;
    return 0;
}

int Sock6Listen(SOCK6* ps, int maxcon)
{
    if (!is_tcp(ps)) return OSSA_EOPNOTSUPP;
    if (ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)) return OSSA_EISCONN;
    if (!is_listening(ps)) {
        if (int e = TcpPrListen(tcp(ps))) return e;
        ps->OptionFlags |= SO_ACCEPTCONN;
        free_buffers(ps);
    }
    ps->ConnMax = static_cast<uint32_t>(std::clamp(maxcon, 0, _ipcfg.SockMaxConnect));
    return 0;
}

int Sock6Accept(SOCK6* ps, void** phSock)
{
    if (!is_listening(ps)) return OSSA_EINVAL;
    for (;;) {
        if (int e = take_error(ps)) return e;
        if (ps->StateFlags & SS_CANTRCVMORE) return OSSA_ECONNABORTED;
        if (SOCK6* c = ps->pReady) {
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

void Sock6SpawnAbort(SOCK6* ps)
{
    if (SOCK6* parent = ps->pParent) {
        if (ps->StateFlags & (SS_PENDINGQ | SS_READYQ)) unlink_child(ps);
        --parent->ConnTotal;
        ps->pParent = nullptr;
    }
    Sock6IntAbort(ps);
}

int Sock6Disconnect(SOCK6* ps)
{
    if (ps->StateFlags & SS_CONNREQ) return OSSA_EINVAL;
    if (!(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING))) return OSSA_ENOTCONN;
    ps->StateFlags &= ~(SS_ISCONNECTED | SS_ISCONNECTING | SS_CLOSING);
    ps->LIP = ps->BIP;
    ps->LPort = ps->BPort;
    ps->FIP = IPV6_UNSPECIFIED_ADDRESS;
    ps->FPort = 0;
    release_route(ps);
    return 0;
}

int Sock6Bind(SOCK6* ps, const sockaddr* pName)
{
    if (!pName) return OSSA_EINVAL;
    const auto* sin = reinterpret_cast<const sockaddr_in6*>(pName);
    if (int e = Sock6PcbBind(ps, sin->sin6_addr.s6_addr, sin->sin6_port)) return e;
    ps->BIP = ps->LIP;
    ps->BPort = ps->LPort;
    return 0;
}

int Sock6Send(SOCK6* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize)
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

int Sock6Recv(SOCK6* ps, unsigned char* pBuf, int32_t size, int flags, sockaddr* pPeer, int32_t* pRetSize)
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
        auto* peer = reinterpret_cast<sockaddr_in6*>(pPeer);
        if (peer && !(ps->StateFlags & SS_ADDR)) fill_name(pPeer, ps->FPort, ps->FIP);
        int32_t n = std::min(available, size - copied);
        if ((ps->StateFlags & SS_OOBACTIVE) && ps->OOBMark > 0) n = std::min(n, ps->OOBMark - peekOff);
        n = SB6Read(ps->hSBRx, n, peekOff, pBuf + copied, (ps->StateFlags & SS_ADDR) ? peer : nullptr, peek);
        if (peer) peer->sin6_family = AF_INET6;
        if (peek) peekOff += n;
        if (!peek) count_down_mark(ps, n);
        if (!peek && is_tcp(ps)) TcpPrRecv(tcp(ps));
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

int Sock6Shutdown(SOCK6* ps, int how)
{
    if (how == SHUT_RD || how == SHUT_RDWR) {
        ps->StateFlags |= SS_CANTRCVMORE;
        if (!is_listening(ps) && ps->hSBRx) {
            SB6Flush(ps->hSBRx, 1);
            if (is_tcp(ps)) TcpPrRecv(tcp(ps));
        }
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_EXCEPT);
    }
    if (how == SHUT_WR || how == SHUT_RDWR) {
        ps->StateFlags |= SS_CANTSENDMORE;
        if (!is_listening(ps)) {
            if (is_tcp(ps)) TcpPrDisconnect(tcp(ps));
            FdSignalEvent(&ps->fd, FD_EVENT_WRITE);
        }
    }
    return 0;
}

int Sock6Check(FILEDESC* h, int IoType)
{
    const auto* ps = reinterpret_cast<const SOCK6*>(h);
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

int Sock6Status(FILEDESC* h, int request, int* results)
{
    const auto* ps = reinterpret_cast<const SOCK6*>(h);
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
    const uint32_t mtu = ps->hRoute6 ? Rt6GetMTU(ps->hRoute6) : kDefaultMtu;
    int max = static_cast<int>(mtu) - static_cast<int>(IPV6_HEADER_LEN);
    if (ps->SockType == SOCK_DGRAM) max -= static_cast<int>(kUdpHeader);
    *results = max;
    return 0;
}

int Sock6GetName(SOCK6* ps, sockaddr* pSockName, sockaddr* pPeerName)
{
    if (pSockName) fill_name(pSockName, ps->LPort, ps->LIP);
    if (pPeerName) fill_name(pPeerName, ps->FPort, ps->FIP);
    return 0;
}

int Sock6Notify(SOCK6* ps, int Notification)
{
    const bool top = ps->pParent == nullptr;
    const uint32_t all = FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT;
    switch (Notification) {
    case SOCK_NOTIFY_CONNECT:
        ps->StateFlags = (ps->StateFlags & ~SS_ISCONNECTING) | SS_ISCONNECTED;
        if (top) {
            FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE);
        } else if (ps->StateFlags & SS_PENDINGQ) {
            SOCK6* parent = ps->pParent;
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
            SB6Flush(ps->hSBRx, 1);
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
            Sock6IntAbort(ps);
            return 1;
        }
        ps->StateFlags = (ps->StateFlags & ~(SS_ISCONNECTED | SS_ISCONNECTING | SS_LINGERING)) | SS_CANTSENDMORE |
                         SS_CANTRCVMORE;
        if (!top) {
            Sock6SpawnAbort(ps);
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

void Sock6SetOOBMark(SOCK6* ps, int32_t Mark)
{
    ps->StateFlags = (ps->StateFlags | SS_OOBACTIVE) & ~SS_OOBDATA;
    ps->OOBMark = Mark;
    FdSignalEvent(&ps->fd, FD_EVENT_EXCEPT);
}

void Sock6SetOOBData(SOCK6* ps, uint8_t Byte)
{
    ps->StateFlags |= SS_OOBDATA;
    ps->OOBData = Byte;
    FdSignalEvent(&ps->fd, FD_EVENT_EXCEPT);
}

void* Sock6ValidateRoute(SOCK6* ps)
{
    release_route(ps);
    if (!IPv6IsUnspecified(ps->FIP) && !IPv6IsMulticast(ps->FIP)) ps->hRoute6 = IPv6GetRoute(ps->FIP);
    return ps->hRoute6;
}

PBM_Pkt* Sock6CreatePacket(SOCK6* ps, uint32_t Payload, uint32_t NextHeader)
{
    PBM_Pkt* p = DREBCreatePacket(Payload + IPV6_HEADER_LEN);
    if (!p) return nullptr;
    p->IpHdrLen = IPV6_HEADER_LEN;
    p->ValidLen = Payload;
    IPV6HDR* h = IPv6Header(p);
    mmZeroInit(h, IPV6_HEADER_LEN);
    h->VerTC = 0x60;
    h->PayloadLength = HNC16(static_cast<uint16_t>(Payload));
    h->NextHeader = static_cast<uint8_t>(NextHeader);
    h->HopLimit = SOCK6_DEFAULT_HOP_LIMIT;
    if (ps) {
        const uint32_t flow = HNC32(ps->FlowLabel);
        mmCopy(h->FlowLabel, &flow, sizeof h->FlowLabel);
        h->HopLimit = ps->HopLimit;
        h->SrcAddr = ps->LIP;
        h->DstAddr = ps->FIP;
        p->PktPriority = ps->SockPriority;
    }
    return p;
}

int Sock6McastIsMember(const SOCK6* ps, IP6N group)
{
    for (OSSA_LIST_NODE* n = ps->pMcastList; n; n = n->p_next)
        if (IPv6CompareAddress(rec(n)->mreq.ipv6mr_multiaddr, group)) return 1;
    return 0;
}

int joinGroup(SOCK6* ps, const ipv6_mreq* pMreq)
{
    NETIF_DEVICE* dev = DREBFindByIndex(pMreq->ipv6mr_interface);
    if (!dev) return OSSA_EINVAL;
    if (Sock6McastIsMember(ps, pMreq->ipv6mr_multiaddr)) return 0;
    auto* r = static_cast<MCAST_SOCK_REC6*>(mmAlloc(sizeof(MCAST_SOCK_REC6)));
    if (!r) {
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    mmZeroInit(r, sizeof *r);
    r->mreq = *pMreq;
    r->hIf = dev;
    if (MLDJoinGroup(dev, pMreq->ipv6mr_multiaddr) < 0) {
        DbgPrintf(DBG_INFO, "joinGroup: MLDJoinGroup failed\n");
        mmFree(r);
        return OSSA_ENOBUFS;
    }
    list_add(&ps->pMcastList, &r->links);
    return 0;
}

int leaveGroup(SOCK6* ps, const ipv6_mreq* pMreq)
{
    for (OSSA_LIST_NODE* n = ps->pMcastList; n; n = n->p_next) {
        MCAST_SOCK_REC6* r = rec(n);
        if (!IPv6CompareAddress(r->mreq.ipv6mr_multiaddr, pMreq->ipv6mr_multiaddr)) continue;
        MLDLeaveGroup(r->hIf, r->mreq.ipv6mr_multiaddr);
        list_remove_node(&ps->pMcastList, n);
        mmFree(r);
        return 0;
    }
    return OSSA_EADDRNOTAVAIL;
}

int Sock6PrAttach(SOCK6* ps)
{
    if (int e = Sock6PcbAttach(ps)) return e;
    if (ps->SockProt != SOCKPROT_TCP) return 0;
    const int e = TCP6PrAttach(ps, &ps->hTP);
    if (e) Sock6PcbDetach(ps);
    return e;
}

int Sock6PrDetach(SOCK6* ps)
{
    if (is_tcp(ps)) TCP6PrDetach(ps, &ps->hTP, (ps->StateFlags & SS_CLOSING) ? 1 : 0);
    return Sock6PcbDetach(ps);
}

// ICMPv6 reports reach datagram sockets only: they never end or change a TCP connection.
void Sock6PrCtlError(void* hSock, uint32_t Code)
{
    auto* ps = static_cast<SOCK6*>(hSock);
    if (ps->SockProt == SOCKPROT_UDP && ps->ErrorPending == 0) ps->ErrorPending = static_cast<int>(Code);
}

// What TCP reaches of an IPv6 socket.
namespace {
SOCK6* of(void* h) { return static_cast<SOCK6*>(h); }
PBM_Pkt* tcp_packet(void* h, uint32_t Payload)
{
    SOCK6* ps = of(h);
    PBM_Pkt* p = Sock6CreatePacket(ps, Payload, IPPROTO_TCP);
    if (p && ps && ps->hRoute6) {
        Rt6IncRefCount(ps->hRoute6);
        if (p->hRoute6) Rt6Free(p->hRoute6);
        p->hRoute6 = ps->hRoute6;
    }
    return p;
}
}  // namespace

const TcpSockOps Sock6TcpOps = {
    [](void* h, TCPENDS* e) { *e = TCPENDS{0, 0, of(h)->LPort, of(h)->FPort}; },   // ports: addresses are IPv6
    [](void* h, void** prx, void** ptx) {
        *prx = of(h)->hSBRx;
        *ptx = of(h)->hSBTx;
    },
    [](void*) { return uint32_t{0}; },   // no routing options reach IPv6 transmit
    [](void* h) { return (of(h)->OptionFlags & SO_KEEPALIVE) != 0; },
    [](void* h, int code) { return Sock6Notify(of(h), code); },
    [](void* h, int e) { of(h)->ErrorPending = e; },
    [](void* h) { return (of(h)->OptionFlags & SO_OOBINLINE) != 0; },
    [](void* h, int32_t mark) { Sock6SetOOBMark(of(h), mark); },
    [](void* h, uint8_t b) { Sock6SetOOBData(of(h), b); },
    [](void* h) {
        SOCK6* ps = of(h);
        if (!(ps->StateFlags & SS_LINGERING)) return false;
        ps->StateFlags &= ~SS_LINGERING;
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT);
        return true;
    },
    [](void* h) { Sock6SpawnAbort(of(h)); },
    tcp_packet,
};
