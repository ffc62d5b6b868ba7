// IPv6 sockets: the SOCK6 record, the socket layer between the socket API and the IPv6
// transports (UDP, raw IP, TCP), its multicast memberships, and the IPv6 protocol control block
// lists the input paths search.
//
// Everything here runs under the stack lock. Addresses are IP6N values and ports 16-bit
// values, both in network order as they stand in a sockaddr_in6. The state and option bits,
// notification codes and lookup modes are those of the IPv4 sockets (sock.h). A socket is freed
// only by Sock6IntAbort, which also takes it out of the descriptor registry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/utils/list.h"

struct in6_addr {
    IP6N s6_addr;
};
struct sockaddr_in6 {
    uint16_t sin6_family;
    uint16_t sin6_port;
    uint32_t sin6_flowinfo;
    in6_addr sin6_addr;
    uint32_t sin6_scope_id;
};
static_assert(sizeof(sockaddr_in6) == SOCKADDR_IN6_LEN && offsetof(sockaddr_in6, sin6_addr) == 8 &&
              offsetof(sockaddr_in6, sin6_scope_id) == 24);

struct ipv6_mreq {
    IP6N ipv6mr_multiaddr;
    uint32_t ipv6mr_interface;
};
static_assert(sizeof(ipv6_mreq) == 20);

enum : int { IPPROTO_IPV6 = 41 };
enum : uint32_t { IPV6_UNICAST_HOPS = 1, IPV6_JOIN_GROUP = 5, IPV6_LEAVE_GROUP = 6 };
constexpr uint8_t SOCK6_DEFAULT_HOP_LIMIT = 64;

// One IPv6 multicast membership of a socket.
struct MCAST_SOCK_REC6 {
    OSSA_LIST_NODE links;
    ipv6_mreq mreq;
    NETIF_DEVICE* hIf;
};

struct SOCK6 {
    FILEDESC fd;
    int32_t Ctx;
    uint8_t Family;
    uint8_t SockType;
    uint8_t Protocol;
    uint32_t FlowLabel;
    uint8_t HopLimit;
    uint32_t ScopeId;
    uint16_t SockPriority;
    uint32_t SockProt;
    uint32_t OptionFlags;
    uint32_t StateFlags;
    uint32_t dwLingerTime;
    SOCK6* pProtNext;
    SOCK6* pProtPrev;
    IP6N FIP;
    uint16_t FPort;
    IP6N LIP;
    uint16_t LPort;
    IP6N BIP;
    uint16_t BPort;
    void* hTP;
    void* hRoute6;
    void* hIFTx;
    SOCK6* pParent;
    SOCK6* pPrevQ;
    SOCK6* pPending;
    SOCK6* pReady;
    uint32_t ConnMax;
    uint32_t ConnTotal;
    int ErrorPending;
    int32_t OOBMark;
    uint32_t OOBData;
    uint32_t RxTimeout, TxTimeout;
    uint32_t RxBufSize, TxBufSize;
    void* hSBRx;
    void* hSBTx;
    OSSA_LIST_NODE* pMcastList;
};

extern "C" {
extern SOCK6* pSock6List[SOCKPROT_LISTS];

int Sock6New(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock);
int Sock6Close(FILEDESC* h);
void Sock6IntAbort(SOCK6* ps);
// Takes a socket out of service while its descriptor lives: out of its list, memberships left,
// route released, received data dropped.
void Sock6Retire(SOCK6* ps);
int Sock6Connect(SOCK6* ps, const sockaddr* pName);
int Sock6Disconnect(SOCK6* ps);
int Sock6Bind(SOCK6* ps, const sockaddr* pName);
int Sock6Send(SOCK6* ps, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize);
int Sock6Recv(SOCK6* ps, unsigned char* pBuf, int32_t size, int flags, sockaddr* pPeer, int32_t* pRetSize);
int Sock6Listen(SOCK6* ps, int maxcon);
int Sock6Accept(SOCK6* ps, void** phSock);
// Frees a child that did not complete its passive open, off its listener's queue.
void Sock6SpawnAbort(SOCK6* ps);
void Sock6SetOOBMark(SOCK6* ps, int32_t Mark);
void Sock6SetOOBData(SOCK6* ps, uint8_t Byte);
int Sock6Shutdown(SOCK6* ps, int how);
int Sock6Check(FILEDESC* h, int IoType);
int Sock6Status(FILEDESC* h, int request, int* results);
int Sock6GetName(SOCK6* ps, sockaddr* pSockName, sockaddr* pPeerName);
int Sock6Notify(SOCK6* ps, int Notification);
int Sock6Set(SOCK6* ps, int Type, int Prop, void* pbuf, int32_t size);
int Sock6Get(SOCK6* ps, int Type, int Prop, void* pbuf, int32_t* psize);
void* Sock6ValidateRoute(SOCK6* ps);
PBM_Pkt* Sock6CreatePacket(SOCK6* ps, uint32_t Payload, uint32_t NextHeader);
int joinGroup(SOCK6* ps, const ipv6_mreq* pMreq);
int leaveGroup(SOCK6* ps, const ipv6_mreq* pMreq);
// A device leaves the registry: every socket's memberships on it end, so that none names it.
void Sock6IfGone(const NETIF_DEVICE* dev);
int Sock6PrAttach(SOCK6* ps);
int Sock6PrDetach(SOCK6* ps);
void Sock6PrCtlError(void* hSock, uint32_t Code);
// Whether the socket holds a membership of the group (on any interface).
int Sock6McastIsMember(const SOCK6* ps, IP6N group);

// Protocol control block lists.
int Sock6PcbAttach(void* hSock);
int Sock6PcbDetach(void* hSock);
int Sock6PcbBind(void* hSock, IP6N LIP, uint32_t LPort);
int Sock6PcbConnect(void* hSock, IP6N FIP, uint32_t FPort);
void* Sock6PcbResolve(uint32_t SockProt, IP6N LIP, uint32_t LPort, IP6N FIP, uint32_t FPort, uint32_t Match,
                      uint32_t* MaxFlag);
void* Sock6PcbResolveChain(void* hSock, uint32_t SockProt, uint32_t Prot, IP6N LIP, uint32_t LPort, IP6N FIP,
                           uint32_t FPort);
// Whether a socket of any protocol is bound to the address (1) or not (0).
int Sock6PcbAddressInUse(IP6N IPAddress);
// Drops every socket's cached reference to a route that leaves the table or changes.
void Sock6PcbRtChange(void* hRt6);
// Frees the closed TCP sockets (at stack shutdown).
void Sock6PcbCleanup(void);
// Closes every socket of the list bound to IPAddress (:: at stack shutdown: every socket bound
// to any address): its descriptor is set invalid, its waiters see OSSA_ENETDOWN, and it leaves
// the list; the record stays as a shell until the application closes the descriptor.
void Sock6CleanPcb(uint32_t SockProt, IP6N IPAddress);
}

namespace pcb6 {
// The IPv6 lists' own ephemeral port counter (host order), drawn like the IPv4 one.
extern uint32_t wUserPort;
}
