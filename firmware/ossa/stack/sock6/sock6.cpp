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
#include "ossa/stack/sock/sockcore.h"
#include "ossa/stack/tcp6/tcp6.h"
#include "ossa/stack/udp6/udp6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

// Implements the socket calls for IPv6 on top of sockcore, which holds the state handling shared
// with IPv4 and calls back through the core_ functions for the IPv6 steps. What remains here
// depends on addresses, routes and buffers. Sock6New builds the record and its buffers, bind and
// connect fill in the address halves through the control block lists, and connect caches a counted
// route to the peer. Data leaves through the UDP or raw output or through TCP, and TCP reaches
// back through Sock6TcpOps. At the end memberships, control block, route and buffers are given up
// before the record is freed.
constexpr uint32_t kDefaultMtu = 1500;
constexpr uint32_t kUdpHeader = 8;
// Route lookups of connect: a host, gateway or cloning route (a host route cloned when needed),
// and for the loopback peer a host or local route.
constexpr uint32_t kRouteToPeer = RTFLAG_GATEWAY | RTFLAG_HOST | RTFLAG_CLONING | RTCALL_CLONE;
constexpr uint32_t kRouteToLoopback = RTFLAG_LOCAL | RTFLAG_HOST;

using sockcore::is_listening;
using sockcore::is_tcp;
bool is_loopback(IP6N a) { return IPv6CompareAddress(a, IPV6_LOOPBACK_ADDRESS) != 0; }
MCAST_SOCK_REC6* rec(OSSA_LIST_NODE* n) { return static_cast<MCAST_SOCK_REC6*>(static_cast<void*>(n)); }


void free_buffers(SOCK6* ps)
{
    if (ps->hSBRx) SB6Free(ps->hSBRx);
    if (ps->hSBTx) SB6Free(ps->hSBTx);
    ps->hSBRx = ps->hSBTx = nullptr;
}

// The handle is cleared along with the reference, so a second call, as when Sock6IntAbort follows
// Sock6Retire, does not give it back twice.
void release_route(SOCK6* ps)
{
    if (ps->hRoute6) Rt6Free(ps->hRoute6);
    ps->hRoute6 = nullptr;
}

// Runs until the list is empty. A repeated call finds nothing to do, which Sock6Close relies on
// when it is followed by Sock6IntAbort.
void leave_all_groups(SOCK6* ps)
{
    while (OSSA_LIST_NODE* n = list_get_head(&ps->pMcastList)) leaveGroup(ps, &rec(n)->mreq);
}

// The local address and route of a connect from an unbound socket; 0 or the error.
int choose_source(SOCK6* ps, const sockaddr_in6* sin, void*& route)
{
    const IP6N FIP = sin->sin6_addr.s6_addr;
    const bool multicast = IPv6IsMulticast(FIP);
    // Link-local and multicast addresses mean something only on a given link, so the caller's
    // scope id has to name the interface; the source is then that interface's link-local address.
    if (multicast || IPv6IsLinkLocal(FIP)) {
        NETIF_DEVICE* dev = DREBFindByIndex(sin->sin6_scope_id);
        if (!dev) return OSSA_EINVAL;
        // No link-local address on the named interface: the peer cannot be reached from it.
        if (Bind6GetLinkLocalAddress(dev, &ps->LIP) != 0) return OSSA_EADDRNOTAVAIL;
        // Leaves route null: Sock6Connect caches no route for a multicast peer.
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
    // The network of the route found guides the choice of a global source address on its
    // interface. A default route has no prefix to offer, so net stays unspecified.
    IP6N net = IPV6_UNSPECIFIED_ADDRESS;
    if (!Rt6IsDefaultRoute(route)) Rt6GetNetworkAddr(route, &net);
    return Bind6GetGlobalAddress(Rt6GetIF(route), net, &ps->LIP) == 0 ? 0 : OSSA_EINVAL;
}

// The route of a connect from a bound socket; 0 or the error.
int route_from_bound(const SOCK6* ps, IP6N FIP, void*& route)
{
    // A socket bound to ::1 looks only for local or host routes and names no interface, so a peer
    // that needs a gateway gives OSSA_EHOSTUNREACH.
    if (is_loopback(ps->LIP)) {
        route = Rt6Find(kRouteToLoopback, FIP, nullptr);
        return route ? 0 : OSSA_EHOSTUNREACH;
    }
    // The bound address fixes the interface, and the route is then looked up on that one alone, so
    // traffic does not leave elsewhere under this source address.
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
}  // namespace

// The IPv6 steps of the shared socket work (sockcore.h).
static void core_abort(SOCK6* ps) { Sock6IntAbort(ps); }
static void core_free_buffers(SOCK6* ps) { free_buffers(ps); }
static int core_attach(SOCK6* ps) { return Sock6PrAttach(ps); }
static int core_output(SOCK6* ps, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    return protocol_output(ps, buf, size, pRetSize);
}

int Sock6New(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock)
{
    if (Family != AF_INET6) return OSSA_EPFNOSUPPORT;
    if (int e = sockcore::check_type(Type, Protocol, false)) return e;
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
    // The configured value is multiplied by 1000 because the socket's limits are in milliseconds:
    // a setting of 5 becomes 5000.
    ps->RxTimeout = ps->TxTimeout = _ipcfg.SockTimeIo * 1000;
    ps->SockPriority = PBM_PRIORITY_UNSET;
    ps->RxBufSize = static_cast<uint32_t>(RxBufSize);
    ps->TxBufSize = static_cast<uint32_t>(TxBufSize);
    int error = 0;
    if (Type == SOCK_STREAM) {
        // A stream needs a connection before data can flow, and SS_CONNREQ is what close, connect
        // and disconnect test to tell it from the other kinds. Its two buffers are rings, as data
        // has no record boundaries.
        ps->StateFlags = SS_CONNREQ;
        ps->SockProt = SOCKPROT_TCP;
        if (ps->RxBufSize == 0) ps->RxBufSize = static_cast<uint32_t>(_ipcfg.SockTcpRxBufSize);
        if (ps->TxBufSize == 0) ps->TxBufSize = static_cast<uint32_t>(_ipcfg.SockTcpTxBufSize);
        ps->hSBRx = SB6New(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_RING);
        ps->hSBTx = SB6New(static_cast<int32_t>(ps->TxBufSize), _ipcfg.SockBufMinTx, SB_MODE_RING);
        if (!ps->hSBRx || !ps->hSBTx) error = OSSA_ENOMEM;
    } else {
        // Datagram and raw sockets keep a sender address with each record and read and write whole
        // messages. They get no transmit buffer, since protocol_output passes the data straight
        // on.
        ps->StateFlags = SS_ADDR | SS_ATOMICREAD | SS_NCREAD | SS_ATOMICWRITE;
        ps->SockProt = Type == SOCK_DGRAM ? SOCKPROT_UDP : SOCKPROT_RAW;
        if (ps->RxBufSize == 0) ps->RxBufSize = static_cast<uint32_t>(_ipcfg.SockUdpRxLimit);
        ps->hSBRx = SB6New(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_DATAGRAM);
        if (!ps->hSBRx) error = OSSA_ENOMEM;
    }
    // Allocation failures arrive here as an error rather than returning early, because the record
    // and perhaps one of the buffers already exist.
    return sockcore::finish_new(ps, error, HTYPE_SOCK6, phSock);
}

int Sock6Close(FILEDESC* h)
{
    auto* ps = reinterpret_cast<SOCK6*>(h);
    leave_all_groups(ps);
    // Memberships end first, so they are gone even if the stream stays on to finish closing. When
    // close_stream returns true the record is not freed here; in the other cases it is, and ps
    // must not be used afterwards.
    if (!(ps->StateFlags & SS_CONNREQ) || !sockcore::close_stream(ps, true)) Sock6IntAbort(ps);
    return 0;
}

void Sock6IntAbort(SOCK6* ps)
{
    // The order matters. The hook sees the record still whole, and the protocol is detached while
    // the buffers it can reach through Sock6TcpOps still exist. The descriptor loses its type
    // before it leaves the registry, and the memory goes last.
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
    // Only the received data is dropped. The buffers and the record stay until Sock6IntAbort, as
    // the descriptor still refers to them.
    if (ps->hSBRx) SB6Flush(ps->hSBRx, 0);
    ps->StateFlags |= SS_CANTSENDMORE | SS_CANTRCVMORE;
}

int Sock6Connect(SOCK6* ps, const sockaddr* pName)
{
    const auto* sin = reinterpret_cast<const sockaddr_in6*>(pName);
    const IP6N FIP = sin->sin6_addr.s6_addr;
    if (is_listening(ps)) return OSSA_EOPNOTSUPP;
    if (ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)) {
        // A stream still connecting gets OSSA_EALREADY; an established stream or a connected
        // datagram socket gets OSSA_EISCONN. Sock6Disconnect must come first to give a datagram
        // socket another peer.
        if (!(ps->StateFlags & SS_CONNREQ) || (ps->StateFlags & SS_ISCONNECTED)) return OSSA_EISCONN;
        return OSSA_EALREADY;
    }
    if (IPv6IsUnspecified(FIP)) return OSSA_EINVAL;
    void* route = nullptr;
    if (IPv6IsUnspecified(ps->LIP)) {
        if (int e = choose_source(ps, sin, route)) {
            // choose_source may already have written LIP. Putting back the unspecified address
            // keeps the socket unbound, so a later connect chooses afresh.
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
    // The lookups above add no reference, so the socket takes its own here, only once the connect
    // has been accepted. release_route gives it back later.
    if (!IPv6IsMulticast(FIP)) {
        release_route(ps);
        Rt6IncRefCount(route);
        ps->hRoute6 = route;
    }
    // Lifts the marks of an earlier shutdown, which would otherwise keep the newly connected
    // socket from sending or receiving.
    ps->StateFlags &= ~(SS_CANTSENDMORE | SS_CANTRCVMORE);
    if (is_tcp(ps)) return sockcore::connect_wait(ps);
    ps->StateFlags |= SS_ISCONNECTED;
    return 0;
}

int Sock6Listen(SOCK6* ps, int maxcon) { return sockcore::listen(ps, maxcon); }

int Sock6Accept(SOCK6* ps, void** phSock) { return sockcore::accept(ps, phSock); }

void Sock6SpawnAbort(SOCK6* ps) { sockcore::spawn_abort(ps); }

int Sock6Disconnect(SOCK6* ps)
{
    if (ps->StateFlags & SS_CONNREQ) return OSSA_EINVAL;
    if (!(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING))) return OSSA_ENOTCONN;
    ps->StateFlags &= ~(SS_ISCONNECTED | SS_ISCONNECTING | SS_CLOSING);
    // Goes back to what Sock6Bind recorded. A socket that was bound only by its connect has
    // nothing recorded there and becomes unbound again, so the next connect can choose another
    // source address.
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
    // Taken from the socket after the bind and not from the caller's name, so that a port picked
    // for a request of port 0 is the one remembered.
    ps->BIP = ps->LIP;
    ps->BPort = ps->LPort;
    return 0;
}

int Sock6Send(SOCK6* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize)
{
    return sockcore::send(ps, pBuf, size, flags, pRetSize);
}

int Sock6Recv(SOCK6* ps, unsigned char* pBuf, int32_t size, int flags, sockaddr* pPeer, int32_t* pRetSize)
{
    auto* peer = reinterpret_cast<sockaddr_in6*>(pPeer);
    return sockcore::recv(ps, pBuf, size, flags, pRetSize, [&](int32_t n, int32_t off, unsigned char* dst, bool peek) {
        // A stream has one peer, so its name comes from the connection. With SS_ADDR the sender
        // differs by record, and SB6Read fills it in from the one it reads.
        if (peer && !(ps->StateFlags & SS_ADDR)) fill_name(pPeer, ps->FPort, ps->FIP);
        n = SB6Read(ps->hSBRx, n, off, dst, (ps->StateFlags & SS_ADDR) ? peer : nullptr, peek);
        if (peer) peer->sin6_family = AF_INET6;
        return n;
    });
}

int Sock6Shutdown(SOCK6* ps, int how) { return sockcore::shutdown(ps, how, true); }

int Sock6Check(FILEDESC* h, int IoType) { return sockcore::check(reinterpret_cast<const SOCK6*>(h), IoType); }

int Sock6Status(FILEDESC* h, int request, int* results)
{
    const auto* ps = reinterpret_cast<const SOCK6*>(h);
    const uint32_t mtu = ps->hRoute6 ? Rt6GetMTU(ps->hRoute6) : kDefaultMtu;
    // The largest payload that needs no fragmentation: with an MTU of 1500, 1500 - 40 = 1460, and
    // for a datagram socket another 8 off for the UDP header, 1452. Without a cached route the
    // default MTU stands in.
    int max = static_cast<int>(mtu) - static_cast<int>(IPV6_HEADER_LEN);
    if (ps->SockType == SOCK_DGRAM) max -= static_cast<int>(kUdpHeader);
    return sockcore::status(ps, request, results, max);
}

int Sock6GetName(SOCK6* ps, sockaddr* pSockName, sockaddr* pPeerName)
{
    if (pSockName) fill_name(pSockName, ps->LPort, ps->LIP);
    if (pPeerName) fill_name(pPeerName, ps->FPort, ps->FIP);
    return 0;
}

int Sock6Notify(SOCK6* ps, int Notification) { return sockcore::notify(ps, Notification); }

void Sock6SetOOBMark(SOCK6* ps, int32_t Mark) { sockcore::set_oob_mark(ps, Mark); }

void Sock6SetOOBData(SOCK6* ps, uint8_t Byte) { sockcore::set_oob_data(ps, Byte); }

void* Sock6ValidateRoute(SOCK6* ps)
{
    release_route(ps);
    // An unconnected socket or a multicast peer ends with no cached route. The reference that
    // comes with IPv6GetRoute is kept as the socket's own, so nothing is added here, unlike in
    // Sock6Connect.
    if (!IPv6IsUnspecified(ps->FIP) && !IPv6IsMulticast(ps->FIP)) ps->hRoute6 = IPv6GetRoute(ps->FIP);
    return ps->hRoute6;
}

PBM_Pkt* Sock6CreatePacket(SOCK6* ps, uint32_t Payload, uint32_t NextHeader)
{
    PBM_Pkt* p = DREBCreatePacket(Payload + IPV6_HEADER_LEN);
    if (!p) return nullptr;
    p->IpHdrLen = IPV6_HEADER_LEN;
    // ValidLen and PayloadLength count only what follows the 40-byte IPv6 header, although the
    // allocation includes it. Payload must fit in 16 bits.
    p->ValidLen = Payload;
    IPV6HDR* h = IPv6Header(p);
    mmZeroInit(h, IPV6_HEADER_LEN);
    // Version 6 in the upper four bits; the traffic class stays zero.
    h->VerTC = 0x60;
    h->PayloadLength = HNC16(static_cast<uint16_t>(Payload));
    h->NextHeader = static_cast<uint8_t>(NextHeader);
    h->HopLimit = SOCK6_DEFAULT_HOP_LIMIT;
    // Without a socket both addresses stay unspecified and the default hop limit stands, so the
    // caller has to fill in the addresses.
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
    // Joining again succeeds without a second record. That keeps one record per group in the list,
    // which lets leaveGroup search by group address alone.
    if (Sock6McastIsMember(ps, pMreq->ipv6mr_multiaddr)) return 0;
    auto* r = static_cast<MCAST_SOCK_REC6*>(mmAlloc(sizeof(MCAST_SOCK_REC6)));
    if (!r) {
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    mmZeroInit(r, sizeof *r);
    r->mreq = *pMreq;
    r->hIf = dev;
    // The interface joins before the record is linked, so a failure only has to free the record
    // and the socket's list is untouched.
    if (MLDJoinGroup(dev, pMreq->ipv6mr_multiaddr) < 0) {
        DbgPrintf(DBG_INFO, "joinGroup: MLDJoinGroup failed\n");
        mmFree(r);
        return OSSA_ENOBUFS;
    }
    list_add(&ps->pMcastList, &r->links);
    return 0;
}

// Ends one membership of the socket: the group on its interface, then the record.
static void drop_membership(SOCK6* ps, OSSA_LIST_NODE* n)
{
    MCAST_SOCK_REC6* r = rec(n);
    // The record supplies the interface and the group, so the group is left before the record is
    // unlinked and freed.
    MLDLeaveGroup(r->hIf, r->mreq.ipv6mr_multiaddr);
    list_remove_node(&ps->pMcastList, n);
    mmFree(r);
}

int leaveGroup(SOCK6* ps, const ipv6_mreq* pMreq)
{
    for (OSSA_LIST_NODE* n = ps->pMcastList; n; n = n->p_next) {
        if (!IPv6CompareAddress(rec(n)->mreq.ipv6mr_multiaddr, pMreq->ipv6mr_multiaddr)) continue;
        // pMreq may point into the very record freed here, as it does when leave_all_groups calls,
        // so it must not be read after this line.
        drop_membership(ps, n);
        return 0;
    }
    return OSSA_EADDRNOTAVAIL;
}

void Sock6IfGone(const NETIF_DEVICE* dev)
{
    // Walking the protocol lists is enough: Sock6Retire and Sock6IntAbort leave all groups before
    // they take a socket off its list.
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot)
        for (SOCK6* ps = pSock6List[prot]; ps; ps = ps->pProtNext)
            for (OSSA_LIST_NODE *n = ps->pMcastList, *next; n; n = next) {
                // Fetched first, because drop_membership frees the node.
                next = n->p_next;
                if (rec(n)->hIf == dev) drop_membership(ps, n);
            }
}

int Sock6PrAttach(SOCK6* ps)
{
    if (int e = Sock6PcbAttach(ps)) return e;
    if (ps->SockProt != SOCKPROT_TCP) return 0;
    const int e = TCP6PrAttach(ps, &ps->hTP);
    // Undoes the list entry when TCP cannot attach, so that searches do not find a socket without
    // its protocol half.
    if (e) Sock6PcbDetach(ps);
    return e;
}

int Sock6PrDetach(SOCK6* ps)
{
    // TCP lets go while the socket is still listed, and is told with 1 whether the socket was
    // already closing.
    if (is_tcp(ps)) TCP6PrDetach(ps, &ps->hTP, (ps->StateFlags & SS_CLOSING) ? 1 : 0);
    return Sock6PcbDetach(ps);
}

// ICMPv6 reports reach datagram sockets only: they never end or change a TCP connection.
void Sock6PrCtlError(void* hSock, uint32_t Code)
{
    auto* ps = static_cast<SOCK6*>(hSock);
    // The first report is kept until it is read or cleared; later ones do not overwrite it.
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
        // The packet holds its own reference, so the route outlives a change of the socket's
        // cache. It is taken before the packet's old one is released, in case both are the same
        // route.
        Rt6IncRefCount(ps->hRoute6);
        if (p->hRoute6) Rt6Free(p->hRoute6);
        p->hRoute6 = ps->hRoute6;
    }
    return p;
}
}  // namespace

// The entries are positional and must follow the member order of TcpSockOps. Each takes the socket
// as an untyped handle, which of() turns back into a SOCK6.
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
    [](void* h) { return sockcore::end_linger(of(h)); },
    [](void* h) { return sockcore::closed_by_app(of(h)); },
    [](void* h) { Sock6SpawnAbort(of(h)); },
    tcp_packet,
    [](void*) {},   // an IPv6 connection keeps its cached route through its retransmissions
};
