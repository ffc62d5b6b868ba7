// IPv4 sockets: the SOCK record and the socket layer between the socket API and the datagram
// protocols (UDP, raw IP), with the protocol control block lists the input paths search.
//
// Everything here runs under the stack lock. Addresses and ports are kept in network byte
// order as they stand in a sockaddr_in. A socket is freed only by SockIntAbort, which also takes
// it out of the descriptor registry, so a stale descriptor is refused rather than followed.
#pragma once

#include <cstdint>

#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/pbm/pbm.h"

enum : uint16_t { AF_INET = 2, AF_INET6 = 10, AF_RAWETH = 12 };
enum : uint32_t { SOCK_STREAM = 1, SOCK_DGRAM = 2, SOCK_RAW = 3, SOCK_STREAMNC = 4, SOCK_RAWETH = 5 };
enum : uint32_t { SOCKPROT_NONE = 0, SOCKPROT_TCP = 1, SOCKPROT_UDP = 2, SOCKPROT_RAW = 3 };
constexpr uint32_t SOCKPROT_LISTS = 5;

struct in_addr {
    uint32_t s_addr;
};
struct sockaddr {
    uint16_t sa_family;
    char sa_data[14];
};
struct sockaddr_in {
    uint16_t sin_family;
    uint16_t sin_port;
    in_addr sin_addr;
    uint8_t sin_zero[8];
};
static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16 && offsetof(sockaddr_in, sin_addr) == 4);
constexpr int SOCKADDR_IN_LEN = 16;
constexpr int SOCKADDR_IN6_LEN = 28;

// StateFlags.
enum : uint32_t {
    SS_CONNREQ = 0x0001,
    SS_ADDR = 0x0002,
    SS_ATOMICREAD = 0x0004,
    SS_NCREAD = 0x0008,
    SS_ATOMICWRITE = 0x0010,
    SS_ISCONNECTED = 0x0020,
    SS_ISCONNECTING = 0x0040,
    SS_CLOSING = 0x0080,
    SS_CANTSENDMORE = 0x0100,
    SS_CANTRCVMORE = 0x0200,
    SS_OOBACTIVE = 0x0400,
    SS_OOBDATA = 0x0800,
    SS_NBIO = 0x1000,
    SS_READYQ = 0x2000,
    SS_PENDINGQ = 0x4000,
    SS_LINGERING = 0x8000,
};

// OptionFlags, each the number of the socket-level option that sets it.
enum : uint32_t {
    SO_DEBUG = 0x0001,
    SO_ACCEPTCONN = 0x0002,
    SO_REUSEADDR = 0x0004,
    SO_KEEPALIVE = 0x0008,
    SO_DONTROUTE = 0x0010,
    SO_BROADCAST = 0x0020,
    SO_USELOOPBACK = 0x0040,
    SO_LINGER = 0x0080,
    SO_OOBINLINE = 0x0100,
    SO_REUSEPORT = 0x0200,
    SO_RESERVED400 = 0x0400,
};
// Socket-level options that are not flags.
enum : uint32_t {
    SO_SNDBUF = 0x1001, SO_RCVBUF = 0x1002, SO_SNDLOWAT = 0x1003, SO_RCVLOWAT = 0x1004, SO_SNDTIMEO = 0x1005,
    SO_RCVTIMEO = 0x1006, SO_ERROR = 0x1007, SO_TYPE = 0x1008, SO_IFDEVICE = 0x100A, SO_BLOCKING = 0x100B,
    SO_TIMESTAMPFXN = 0x100C, SO_PRIORITY = 0x100D,
};
enum : int { SOL_SOCKET = 0xFFFF, IPPROTO_IP = 0, SOL_TCP = 6 };
enum : uint32_t { IP_OPTIONS = 1, IP_HDRINCL = 2, IP_TOS = 3, IP_TTL = 4, IP_ADD_MEMBERSHIP = 5, IP_DROP_MEMBERSHIP = 6 };
enum : int { SHUT_RD = 0, SHUT_WR = 1, SHUT_RDWR = 2 };
enum : int {
    SOCK_NOTIFY_CONNECT = 1, SOCK_NOTIFY_RCVACK = 2, SOCK_NOTIFY_RCVDATA = 3, SOCK_NOTIFY_RCVFIN = 4,
    SOCK_NOTIFY_DISCONNECT = 5, SOCK_NOTIFY_CLOSED = 6, SOCK_NOTIFY_ERROR = 7,
};
enum : uint32_t { SOCK_RESOLVE_BEST = 1, SOCK_RESOLVE_EXACT = 2, SOCK_RESOLVE_SPAWN = 3 };
constexpr uint32_t IPHDRINCL_FLAG = 0x0001;

struct ip_mreq {
    uint32_t imr_multiaddr;
    uint32_t imr_interface;
};

// One multicast membership of a socket; made by the group join option of the IGMP layer.
struct MCAST_SOCK_REC {
    MCAST_SOCK_REC* pNext;
    ip_mreq mreq;
    void* hIf;
};

struct SOCK {
    FILEDESC fd;
    int32_t Ctx;
    uint32_t Family;
    uint32_t SockType;
    uint32_t Protocol;
    uint32_t IpFlags;
    uint32_t IpTtl;
    uint32_t IpTos;
    uint32_t IpOptSize;
    uint8_t IpOptions[40];
    uint16_t SockPriority;
    uint32_t SockProt;
    uint32_t OptionFlags;
    uint32_t StateFlags;
    uint32_t dwLingerTime;
    SOCK* pProtNext;
    SOCK* pProtPrev;
    uint32_t FIP, FPort;
    uint32_t LIP, LPort;
    uint32_t BIP, BPort;
    void* hTP;
    void* hRoute;
    void* hIFTx;
    SOCK* pParent;
    SOCK* pPrevQ;
    SOCK* pPending;
    SOCK* pReady;
    uint32_t ConnMax;
    uint32_t ConnTotal;
    int ErrorPending;
    int32_t OOBMark;
    uint32_t OOBData;
    uint32_t RxTimeout, TxTimeout;
    uint32_t RxBufSize, TxBufSize;
    void* hSBRx;
    void* hSBTx;
    MCAST_SOCK_REC* pMcastList;
    TimestampFxn pTimestampFxn;
};
// One socket in the snapshot of a list (SockGetPcb): addresses and ports in network order as
// in SOCK, the port in the low 16 bits; State the TCP state (1 for a listener, 0 without TCP).
struct SOCKPCB {
    uint32_t IPAddrLocal;
    uint32_t PortLocal;
    uint32_t IPAddrForeign;
    uint32_t PortForeign;
    uint32_t State;
};
static_assert(sizeof(SOCKPCB) == 20);

extern "C" {
extern SOCK* pSockList[SOCKPROT_LISTS];
// Optional hooks of the application: a context per new socket (-1 refuses it) and its release.
extern int32_t (*OSSA_createSockCtx)(void* hSock);
extern void (*OSSA_closeSockCtx)(void* hSock);

int SockNew(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock);
int SockClose(FILEDESC* h);
void SockIntAbort(SOCK* ps);
// Takes a socket out of service while its descriptor lives: out of its list, route released,
// received data dropped.
void SockRetire(SOCK* ps);
int SockConnect(SOCK* ps, const sockaddr* pName);
int SockDisconnect(SOCK* ps);
int SockBind(SOCK* ps, const sockaddr* pName);
int SockSend(SOCK* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize);
int SockRecv(SOCK* ps, unsigned char* pBuf, int32_t size, int flags, sockaddr* pPeer, int32_t* pRetSize);
int SockRecvNC(SOCK* ps, int flags, sockaddr* pPeer, PBM_Pkt** ppPkt);
int SockShutdown(SOCK* ps, int how);
int SockCheck(FILEDESC* h, int IoType);
int SockStatus(FILEDESC* h, int request, int* results);
int SockGetName(SOCK* ps, sockaddr* pSockName, sockaddr* pPeerName);
int SockNotify(SOCK* ps, int Notification);
int SockSet(SOCK* ps, int Type, int Prop, void* pbuf, int32_t size);
int SockGet(SOCK* ps, int Type, int Prop, void* pbuf, int32_t* psize);
void* SockValidateRoute(SOCK* ps);
PBM_Pkt* SockCreatePacket(SOCK* ps, uint32_t Payload);
int SockPrAttach(SOCK* ps);
int SockPrDetach(SOCK* ps);
void SockPrCtlError(SOCK* ps, uint32_t Code, uint32_t QuotedSeq);
int SockListen(SOCK* ps, int maxcon);
int SockAccept(SOCK* ps, void** phSock);
// Unlinks a child from its listener's queue and frees it.
void SockSpawnAbort(SOCK* ps);
void SockSetOOBMark(SOCK* ps, int32_t Mark);
void SockSetOOBData(SOCK* ps, uint8_t Byte);

inline bool SockMcastIsMember(const SOCK* ps, uint32_t group)
{
    for (const MCAST_SOCK_REC* r = ps->pMcastList; r; r = r->pNext)
        if (r->mreq.imr_multiaddr == group) return true;
    return false;
}

// Protocol control block lists.
int SockPcbAttach(void* hSock);
int SockPcbDetach(void* hSock);
int SockPcbBind(void* hSock, uint32_t LIP, uint32_t LPort);
int SockPcbConnect(void* hSock, uint32_t FIP, uint32_t FPort);
void* SockPcbResolve(uint32_t SockProt, uint32_t LIP, uint32_t LPort, uint32_t FIP, uint32_t FPort, uint32_t Match,
                     uint32_t* MaxFlag);
void* SockPcbResolveChain(void* hSock, uint32_t SockProt, uint32_t Prot, uint32_t LIP, uint32_t LPort, uint32_t FIP,
                          uint32_t FPort);
// Frees the TCP sockets the application has closed that TCP still keeps (stack shutdown, low
// memory).
void SockPcbCleanup(void);
// Writes one SOCKPCB per socket of the list (1..3), newest first, while one more fits in BufSize
// bytes; the number written (0 for another list).
uint32_t SockGetPcb(uint32_t SockProt, uint32_t BufSize, unsigned char* pBuf);
// Closes every socket of the list bound to IPAddress (0: every wildcard-bound one, at stack
// shutdown): its descriptor is set invalid, its waiters see OSSA_ENETDOWN, and it leaves the
// list; the record stays as a shell until the application closes the descriptor.
void SockCleanPcb(uint32_t SockProt, uint32_t IPAddress);
// The ephemeral port counter (host order): each draw adds one, wrapping 0xEFFF to 0xE000.
extern uint16_t wUserPort;
}
