// IPv4 sockets: creation, close, bind, connect and disconnect, send, the copying and
// packet-handing receives, shutdown, readiness, status, names, notifications from the
// protocols, the route cache and packets with a prefilled IPv4 header.
//
// Stream sockets need TCP, which this stack does not build yet: their creation is refused with
// OSSA_ESOCKTNOSUPPORT.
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
#include "ossa/stack/udp/udp.h"
#include "ossa/stack/utils/byteorder.h"

int32_t (*OSSA_createSockCtx)(void* hSock);
void (*OSSA_closeSockCtx)(void* hSock);

namespace {

constexpr uint32_t kDefaultMtu = 1500;

SB* rx(const SOCK* ps) { return static_cast<SB*>(ps->hSBRx); }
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
    case SOCK_STREAMNC: return OSSA_ESOCKTNOSUPPORT;   // no TCP yet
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
    ps->StateFlags = SS_ADDR | SS_ATOMICREAD | SS_NCREAD | SS_ATOMICWRITE;
    ps->SockProt = Type == SOCK_DGRAM ? SOCKPROT_UDP : SOCKPROT_RAW;
    if (ps->RxBufSize == 0) ps->RxBufSize = static_cast<uint32_t>(_ipcfg.SockUdpRxLimit);

    int error = 0;
    ps->hSBRx = SBNew(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_DATAGRAM);
    if (!ps->hSBRx) error = OSSA_ENOMEM;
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
    SockIntAbort(reinterpret_cast<SOCK*>(h));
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
    if (is_listening(ps)) return OSSA_EOPNOTSUPP;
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
    SockValidateRoute(ps);
    ps->StateFlags |= SS_ISCONNECTED;
    return 0;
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
    const bool dontRoute = (flags & MSG_DONTROUTE) && !(ps->OptionFlags & SO_DONTROUTE);
    if (size < 0 || (size == 0 && !(ps->StateFlags & SS_ATOMICWRITE))) return OSSA_EINVAL;
    int32_t sent = 0;
    int error = 0;
    if (ps->ErrorPending) {
        error = take_error(ps);
    } else if (!(ps->StateFlags & SS_ISCONNECTED)) {
        error = OSSA_ENOTCONN;
    } else if (ps->StateFlags & SS_CANTSENDMORE) {
        error = OSSA_ESHUTDOWN;
    } else if (flags & MSG_OOB) {
        error = OSSA_EINVAL;
    } else {
        if (dontRoute) ps->OptionFlags |= SO_DONTROUTE;
        error = protocol_output(ps, pBuf, size, &sent);   // each send is one datagram
        if (dontRoute) ps->OptionFlags &= ~SO_DONTROUTE;
    }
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
    if (flags & MSG_OOB) return OSSA_EINVAL;   // datagram sockets carry no urgent data
    const bool peek = (flags & MSG_PEEK) != 0;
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
        n = SBRead(rx(ps), n, peekOff, pBuf + copied, &ip, &port, peek);
        if (peek) peekOff += n;
        if (pPeer) {
            if (ps->StateFlags & SS_ADDR) fill_name(ps, pPeer, port & 0xFFFF, ip);
            else fill_name(ps, pPeer, ps->FPort, ps->FIP);
        }
        copied += n;
        if (ps->StateFlags & SS_ATOMICREAD) {
            *pRetSize = n;
            return 0;
        }
        if (copied >= size) break;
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
    *ppPkt = SBReadNC(rx(ps), &ip, &port);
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
        if (!is_listening(ps) && ps->hSBRx) SBFlush(ps->hSBRx, 1);
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_EXCEPT);
    }
    if ((how == SHUT_WR || how == SHUT_RDWR) && !is_listening(ps)) {
        ps->StateFlags |= SS_CANTSENDMORE;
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
        return ps->hSBRx && rx(ps)->Total >= rx(ps)->Min;
    case 1:
        if (ps->ErrorPending || is_listening(ps) || (st & SS_CANTSENDMORE)) return 1;
        if ((st & SS_CONNREQ) && !(st & SS_ISCONNECTED)) return 0;
        return (st & SS_ATOMICWRITE) != 0;
    case 2: return ps->ErrorPending || (st & (SS_CANTRCVMORE | SS_OOBACTIVE));
    default: return 0;
    }
}

int SockStatus(FILEDESC* h, int request, int* results)
{
    const SOCK* ps = reinterpret_cast<const SOCK*>(h);
    if (!results || (request != 1 && request != 2)) return OSSA_EINVAL;
    if (request == 1) {
        if (ps->ErrorPending || (ps->StateFlags & SS_CANTRCVMORE)) *results = -1;
        else *results = ps->hSBRx ? rx(ps)->Total : 0;
        return 0;
    }
    if (ps->ErrorPending || (ps->StateFlags & SS_CANTSENDMORE)) {
        *results = -1;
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
    switch (Notification) {
    case SOCK_NOTIFY_RCVDATA:
        if (ps->StateFlags & (SS_CLOSING | SS_CANTRCVMORE)) {
            SBFlush(ps->hSBRx, 1);
            return 0;
        }
        FdSignalEvent(&ps->fd, FD_EVENT_READ);
        return 1;
    case SOCK_NOTIFY_ERROR: FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT); return 1;
    default: return 1;   // connection events belong to TCP
    }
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

int SockPrAttach(SOCK* ps) { return SockPcbAttach(ps); }

int SockPrDetach(SOCK* ps) { return SockPcbDetach(ps); }

// The error numbers of the control codes the ICMP receiver passes on.
constexpr int Code2Err[21] = {0,  0,  0,  0,  0,  OSSA_EMSGSIZE, OSSA_EHOSTDOWN, OSSA_EHOSTUNREACH,
                              OSSA_EHOSTUNREACH, OSSA_EHOSTUNREACH, OSSA_ECONNREFUSED, OSSA_ECONNREFUSED,
                              OSSA_EMSGSIZE, OSSA_EHOSTUNREACH, 0, 0, 0, 0, 0, 0, OSSA_ENOPROTOOPT};

void SockPrCtlError(SOCK* ps, uint32_t Code)
{
    if (Code >= sizeof Code2Err / sizeof Code2Err[0]) return;
    if (ps->SockProt == SOCKPROT_UDP && ps->ErrorPending == 0) ps->ErrorPending = Code2Err[Code];
}
