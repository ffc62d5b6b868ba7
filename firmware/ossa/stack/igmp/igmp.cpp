// IGMP groups, filters, reports, the report timer and the socket join and leave (see igmp.h).
//
// Several groups map to one link-layer address (the address keeps only a group's low 23 bits,
// and all-hosts shares its address with 224.128.0.1 and others). The filter is asked to add an
// address when the first joined group of an interface needs it and to drop it when the last
// one goes, so leaving one group never deafens the interface to another that is still joined.
#include "ossa/stack/igmp/igmp.h"

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/utils/byteorder.h"

IGMP_REC igmp[IGMP_RECORDS];
uint32_t igmpCount[IGMP_MAX_IFIDX];
uint32_t igmp_version = 2;
uint32_t igmp_upgrade_timer;
uint32_t _IGMPForceVersion1;
uint32_t _IGMPInDiscard, _IGMPInQuery, _IGMPInQueryGroup, _IGMPInResponse, _IGMPOutResponse;

namespace {

constexpr uint32_t kAllHosts = IPN_ADDR(224, 0, 0, 1);
constexpr uint32_t kAllRouters = IPN_ADDR(224, 0, 0, 2);
constexpr uint8_t kJoinReportTicks = 10;   // the unsolicited repeat, 5 s after the join
constexpr uint32_t kHeaderBytes = 24;      // IPv4 header with the router-alert option
constexpr uint8_t kRouterAlert[4] = {0x94, 0x04, 0x00, 0x00};
constexpr uint16_t kMaxRefs = 0xFFFF;

void* hTimer;

bool used(const IGMP_REC& r) { return r.RefCount != 0; }

// Groups whose link-layer addresses are the same.
bool same_mac(uint32_t a, uint32_t b) { return ((HNC32(a) ^ HNC32(b)) & 0x7FFFFF) == 0; }

// Whether the interface's filter must keep the address of `group`: a joined group maps to it,
// or it is all-hosts' address while the interface has joined groups.
bool filter_holds(uint32_t IfIdx, uint32_t group)
{
    if (igmpCount[IfIdx - 1] && same_mac(group, kAllHosts)) return true;
    for (const IGMP_REC& r : igmp)
        if (used(r) && r.IfIdx == IfIdx && same_mac(r.IpAddr, group)) return true;
    return false;
}

int find(uint32_t IpAddr, uint32_t IfIdx)
{
    for (int i = 0; i < IGMP_RECORDS; ++i)
        if (used(igmp[i]) && igmp[i].IpAddr == IpAddr && igmp[i].IfIdx == IfIdx) return i;
    return -1;
}

void timer_start()
{
    if (!hTimer) hTimer = TimerNew(IGMPMsg, 1, MSG_IGMP_TIMER);
}

void timer_stop()
{
    if (hTimer) TimerFree(hTimer);
    hTimer = nullptr;
}

// The interface of a request: the one owning its interface address, or for 0 the interface of
// the first binding.
void* request_interface(const ip_mreq* m)
{
    if (m->imr_interface != 0) return BindIPHost2IF(m->imr_interface);
    void* b = BindGetFirst();
    return b ? BindGetIF(b) : nullptr;
}

MCAST_SOCK_REC* membership(SOCK* ps, uint32_t group, MCAST_SOCK_REC*** link)
{
    for (MCAST_SOCK_REC** at = &ps->pMcastList; *at; at = &(*at)->pNext) {
        if ((*at)->mreq.imr_multiaddr == group) {
            *link = at;
            return *at;
        }
    }
    return nullptr;
}

// The index of a membership's interface, read only while the device is still registered.
uint32_t joined_index(void* hIf)
{
    for (uint32_t i = 1; i <= IGMP_MAX_IFIDX; ++i)
        if (DREBFindByIndex(i) == hIf) return i;
    return 0;
}

void drop_membership(MCAST_SOCK_REC** link)
{
    MCAST_SOCK_REC* r = *link;
    if (uint32_t idx = joined_index(r->hIf)) IGMPLeaveHostGroup(r->mreq.imr_multiaddr, idx);
    *link = r->pNext;
    mmFree(r);
}

}  // namespace

void IGMPMsg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        mmZeroInit(igmp, sizeof igmp);
        mmZeroInit(igmpCount, sizeof igmpCount);
        _IGMPInDiscard = _IGMPInQuery = _IGMPInQueryGroup = _IGMPInResponse = _IGMPOutResponse = 0;
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN: timer_stop(); break;
    case MSG_IGMP_TIMER:
        if (!IGMPTimer()) timer_stop();
        break;
    case MSG_IGMP_TIMER_START: timer_start(); break;
    default: break;
    }
}

uint32_t IGMPDoMCast(uint32_t IfIdx, uint32_t IpAddr, uint32_t fAdd)
{
    NETIF_DEVICE* dev = DREBFindByIndex(IfIdx);
    if (!dev) return 0;
    if (dev->type == NETIF_TYPE_NOARP) return 1;
    if (dev->type != NETIF_TYPE_ETHERNET || !dev->ioctl) return 0;
    uint8_t mac[6];
    ip_group_mac(IpAddr, mac);
    const int rc = dev->ioctl(dev, fAdd ? DREB_ADD_MULTICAST_ADDRESS : DREB_DEL_MULTICAST_ADDRESS, mac, sizeof mac);
    return rc < 0 ? 0 : 1;
}

uint32_t IGMPJoinHostGroup(uint32_t IpAddr, uint32_t IfIdx)
{
    if (IfIdx == 0) IfIdx = 1;
    if (IfIdx > IGMP_MAX_IFIDX || !IPN_MULTICAST(IpAddr) || IpAddr == kAllHosts) return 0;
    int slot = -1;
    for (int i = 0; i < IGMP_RECORDS; ++i) {
        IGMP_REC& r = igmp[i];
        if (!used(r)) {
            slot = i;
        } else if (r.IpAddr == IpAddr && r.IfIdx == IfIdx) {
            if (r.RefCount == kMaxRefs) return 0;   // the count would wrap and free a live group
            ++r.RefCount;
            return 1;
        }
    }
    if (slot < 0) return 0;
    const bool addGroup = !filter_holds(IfIdx, IpAddr);
    if (addGroup && !IGMPDoMCast(IfIdx, IpAddr, 1)) return 0;
    if (igmpCount[IfIdx - 1] == 0 && !same_mac(IpAddr, kAllHosts) && !IGMPDoMCast(IfIdx, kAllHosts, 1)) {
        if (addGroup) IGMPDoMCast(IfIdx, IpAddr, 0);
        return 0;
    }
    igmp[slot] = {IpAddr, 1, static_cast<uint8_t>(IfIdx), kJoinReportTicks};
    ++igmpCount[IfIdx - 1];
    IGMPSendReply(static_cast<uint32_t>(slot), 1);
    IGMPMsg(MSG_IGMP_TIMER_START);
    return 1;
}

void IGMPLeaveHostGroup(uint32_t IpAddr, uint32_t IfIdx)
{
    if (IfIdx == 0) IfIdx = 1;
    const int i = find(IpAddr, IfIdx);
    if (i < 0) return;
    IGMP_REC& r = igmp[i];
    if (--r.RefCount) return;
    r.ReportTime = 0;
    IGMPSendReply(static_cast<uint32_t>(i), 0);
    if (!filter_holds(IfIdx, IpAddr)) IGMPDoMCast(IfIdx, IpAddr, 0);
    if (--igmpCount[IfIdx - 1] == 0) IGMPDoMCast(IfIdx, kAllHosts, 0);
}

uint32_t IGMPTestGroup(uint32_t IpAddr, uint32_t IfIdx)
{
    for (const IGMP_REC& r : igmp)
        if (used(r) && r.IpAddr == IpAddr && r.IfIdx == IfIdx) return 1;
    return 0;
}

void IGMPSendReply(uint32_t recidx, uint32_t ingroup)
{
    const bool v1 = igmp_version == 1 || _IGMPForceVersion1;
    if (!ingroup && v1) return;
    const IGMP_REC& r = igmp[recidx];
    NETIF_DEVICE* dev = DREBFindByIndex(r.IfIdx);
    if (!dev) return;
    PBM_Pkt* p = DREBCreatePacket(kHeaderBytes + sizeof(IGMPHDR));
    if (!p) return;
    uint32_t src = BindIF2IPHost(dev);
    if (!src) src = BindIF2IPHost(nullptr);
    if (!src) {
        PBM_free(p);
        return;
    }
    IPHDR* ip = ip_header(p);
    mmZeroInit(ip, kHeaderBytes + sizeof(IGMPHDR));
    ip->VerLen = 0x40 | kHeaderBytes / 4;
    ip->Ttl = 1;
    ip->Protocol = IPPROTO_IGMP;
    ip->IPSrc = src;
    ip->IPDst = ingroup ? r.IpAddr : kAllRouters;
    mmCopy(reinterpret_cast<uint8_t*>(ip) + IPHDR_SIZE, kRouterAlert, sizeof kRouterAlert);
    auto* m = reinterpret_cast<IGMPHDR*>(reinterpret_cast<uint8_t*>(ip) + kHeaderBytes);
    m->VerType = !ingroup ? IGMP_LEAVE : v1 ? IGMP_V1_REPORT : IGMP_V2_REPORT;
    m->IpAddr = r.IpAddr;
    ICMPChecksum(reinterpret_cast<ICMPHDR*>(m), sizeof(IGMPHDR));
    p->ValidLen = kHeaderBytes + sizeof(IGMPHDR);
    p->hIFTx = dev;
    IPTxPacket(p, 0);
    ++_IGMPOutResponse;
}

uint32_t IGMPTimer(void)
{
    uint32_t pending = 0;
    if (igmp_upgrade_timer && igmp_version == 1) {
        if (--igmp_upgrade_timer == 0) igmp_version = 2;
        else pending = 1;
    }
    for (uint32_t i = 0; i < IGMP_RECORDS; ++i) {
        IGMP_REC& r = igmp[i];
        if (!used(r) || !r.ReportTime) continue;
        if (--r.ReportTime == 0) IGMPSendReply(i, 1);
        else pending = 1;
    }
    return pending;
}

int IGMPJoin(void* hSock, ip_mreq* ptr_ipmreq)
{
    auto* ps = static_cast<SOCK*>(hSock);
    auto* dev = static_cast<NETIF_DEVICE*>(request_interface(ptr_ipmreq));
    if (!dev) return OSSA_EINVAL;
    MCAST_SOCK_REC** link;
    if (membership(ps, ptr_ipmreq->imr_multiaddr, &link)) return 0;
    auto* r = static_cast<MCAST_SOCK_REC*>(mmAlloc(sizeof(MCAST_SOCK_REC)));
    if (!r) {
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    r->mreq = *ptr_ipmreq;
    r->hIf = dev;
    if (!IGMPJoinHostGroup(ptr_ipmreq->imr_multiaddr, dev->index)) {
        mmFree(r);
        return OSSA_ENOBUFS;
    }
    r->pNext = ps->pMcastList;
    ps->pMcastList = r;
    return 0;
}

int IGMPLeave(void* hSock, ip_mreq* ptr_ipmreq)
{
    auto* ps = static_cast<SOCK*>(hSock);
    if (!request_interface(ptr_ipmreq)) return OSSA_EINVAL;
    MCAST_SOCK_REC** link;
    if (!membership(ps, ptr_ipmreq->imr_multiaddr, &link)) return OSSA_EADDRNOTAVAIL;
    drop_membership(link);
    return 0;
}

void IGMPSockClose(void* hSock)
{
    auto* ps = static_cast<SOCK*>(hSock);
    while (ps->pMcastList) drop_membership(&ps->pMcastList);
}
