// IPv4 sockets: creation, close, bind, connect and disconnect, send, the copying and
// packet-handing receives, shutdown, readiness, status, names, notifications from the
// protocols, the route cache and packets with a prefilled IPv4 header.
//
// Stream sockets run over TCP: their listen queues, the connect and close waits (with linger),
// the stream send and receive loops, urgent data and the notifications TCP sends up.
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock/sockcore.h"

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

using sockcore::is_listening;
using sockcore::is_tcp;
using sockcore::rx;
using sockcore::take_error;
using sockcore::tcp;

bool is_unicast(uint32_t ip) { return ip != 0 && ip != IPN_BROADCAST && !IPN_MULTICAST(ip); }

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
}  // namespace

// The IPv4 steps of the shared socket work (sockcore.h).
static void core_abort(SOCK* ps) { SockIntAbort(ps); }
static void core_free_buffers(SOCK* ps) { free_buffers(ps); }
static int core_attach(SOCK* ps) { return SockPrAttach(ps); }
static int core_output(SOCK* ps, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    return protocol_output(ps, buf, size, pRetSize);
}

int SockNew(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock)
{
    if (Family != AF_INET) return OSSA_EPFNOSUPPORT;
    if (int e = sockcore::check_type(Type, Protocol, true)) return e;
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
    return sockcore::finish_new(ps, error, HTYPE_SOCK, phSock);
}

int SockClose(FILEDESC* h)
{
    IGMPSockClose(h);
    SOCK* ps = reinterpret_cast<SOCK*>(h);
    if (!sockcore::close_stream(ps, false)) SockIntAbort(ps);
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
    return sockcore::connect_wait(ps);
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

int SockListen(SOCK* ps, int maxcon) { return sockcore::listen(ps, maxcon); }

int SockAccept(SOCK* ps, void** phSock) { return sockcore::accept(ps, phSock); }

void SockSpawnAbort(SOCK* ps) { sockcore::spawn_abort(ps); }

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
    return sockcore::send(ps, pBuf, size, flags, pRetSize);
}

int SockRecv(SOCK* ps, unsigned char* pBuf, int32_t size, int flags, sockaddr* pPeer, int32_t* pRetSize)
{
    return sockcore::recv(ps, pBuf, size, flags, pRetSize, [&](int32_t n, int32_t off, unsigned char* dst, bool peek) {
        uint32_t ip = 0, port = 0;
        n = SBRead(rx(ps), n, off, dst, &ip, &port, peek);
        if (pPeer) {
            if (ps->StateFlags & SS_ADDR) fill_name(ps, pPeer, port & 0xFFFF, ip);
            else fill_name(ps, pPeer, ps->FPort, ps->FIP);
        }
        return n;
    });
}

int SockRecvNC(SOCK* ps, int flags, sockaddr* pPeer, PBM_Pkt** ppPkt)
{
    if (is_listening(ps) || (flags & (MSG_OOB | MSG_PEEK)) || !(ps->StateFlags & SS_NCREAD)) return OSSA_EINVAL;
    *ppPkt = nullptr;
    while (rx(ps)->Total == 0) {
        if (ps->ErrorPending) return take_error(ps);
        if (ps->StateFlags & SS_CANTRCVMORE) return 0;   // end of data first, as the copying receive
        if ((ps->StateFlags & SS_CONNREQ) && !(ps->StateFlags & (SS_ISCONNECTED | SS_ISCONNECTING)))
            return OSSA_ENOTCONN;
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

int SockShutdown(SOCK* ps, int how) { return sockcore::shutdown(ps, how, false); }

int SockCheck(FILEDESC* h, int IoType) { return sockcore::check(reinterpret_cast<const SOCK*>(h), IoType); }

int SockStatus(FILEDESC* h, int request, int* results)
{
    const SOCK* ps = reinterpret_cast<const SOCK*>(h);
    const auto* rt = static_cast<const RT*>(ps->hRoute);
    int max = static_cast<int>(rt ? rt->ProtMTU : kDefaultMtu);
    if (!(ps->IpFlags & IPHDRINCL_FLAG)) max -= static_cast<int>(IPHDR_SIZE + ps->IpOptSize);
    if (ps->SockType == SOCK_DGRAM) max -= static_cast<int>(sizeof(UDPHDR));
    return sockcore::status(ps, request, results, max);
}

int SockGetName(SOCK* ps, sockaddr* pSockName, sockaddr* pPeerName)
{
    if (pSockName) fill_name(ps, pSockName, ps->LPort, ps->LIP);
    if (pPeerName) fill_name(ps, pPeerName, ps->FPort, ps->FIP);
    return 0;
}

int SockNotify(SOCK* ps, int Notification) { return sockcore::notify(ps, Notification); }

void SockSetOOBMark(SOCK* ps, int32_t Mark) { sockcore::set_oob_mark(ps, Mark); }

void SockSetOOBData(SOCK* ps, uint8_t Byte) { sockcore::set_oob_data(ps, Byte); }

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
    [](void* h) { return sockcore::end_linger(of(h)); },
    [](void* h) { return sockcore::closed_by_app(of(h)); },
    [](void* h) { SockSpawnAbort(of(h)); },
    tcp_packet,
    [](void* h) { SockValidateRoute(of(h)); },
};
