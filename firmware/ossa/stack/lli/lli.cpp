// ARP entries (see lli.h): creation and release with the owning route, the transmit step for
// IPv4 packets, request generation, the one-second timer, learning and the static table.
#include "ossa/stack/lli/lli.h"

#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/utils/byteorder.h"

// Resolves IPv4 neighbours by ARP for outgoing packets and keeps each MAC in the entry that a host
// route owns. LLITxIpPacket sends through a resolved entry; otherwise the packet waits on it, and
// an idle entry starts its requests. From there _LLITimeoutCheck moves entries along, taking them
// from plliFirstExp in order of due time. A learned MAC arrives through updateRtTable, which ends
// the resolution and sends what waited. The waiting counter spans all queues, so packets must
// enter and leave them through queue_waiting and dequeue_waiting.
LLISTATS OSSA_llistats;

namespace {

constexpr uint32_t kLliPeriod = 2;   // half-seconds
constexpr uint32_t kFirstRetry = 2;   // seconds from the first request to the second
constexpr uint8_t bEtherBCast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

LLI* plliFirstExp;
void* hTimer;
uint32_t waiting;   // packets queued on all entries together

LLI* lli(void* h) { return static_cast<LLI*>(h); }
RT* route_of(const LLI* e) { return static_cast<RT*>(e->hRt); }
uint32_t now() { return llTimerGetTime(nullptr); }

// Walks by the address of each link, so the head and a middle entry unlink the same way. Timeout
// is cleared even when the entry is not listed, which also wipes a stored keep-alive time.
void _LLIExpListRemove(LLI* e)
{
    e->Timeout = 0;
    for (LLI** at = &plliFirstExp; *at; at = &(*at)->pNextExp) {
        if (*at == e) {
            *at = e->pNextExp;
            e->pNextExp = nullptr;
            return;
        }
    }
}

// Keeps the list in rising order of Timeout, so _LLITimeoutCheck can stop at the first entry not
// yet due. Removing first prevents a double listing, and Exp 0 just takes the entry off. With 5
// and 9 listed, 7 goes between them.
void _LLIExpListInsert(LLI* e, uint32_t Exp)
{
    _LLIExpListRemove(e);
    if (Exp == 0) return;
    e->Timeout = Exp;
    LLI** at = &plliFirstExp;
    while (*at && (*at)->Timeout < Exp) at = &(*at)->pNextExp;
    e->pNextExp = *at;
    *at = e;
}

PBM_Handle dequeue_waiting(LLI* e)
{
    PBM_Handle p = PBMQ_deq(&e->ArpPktQ);
    if (p) --waiting;
    return p;
}

void free_queue(LLI* e)
{
    while (PBM_Handle p = dequeue_waiting(e)) PBM_free(p);
}

void request_for(const LLI* e) { LLIGenArpPacket(route_of(e)->hIF, route_of(e)->IPAddr); }

// One neighbour holds at most LLI_MAX_QUEUED packets: the newest are the ones worth sending.
// All neighbours together hold at most LLI_MAX_WAITING: beyond it a packet for a neighbour with
// none waiting is dropped.
void queue_waiting(LLI* e, PBM_Pkt* p)
{
    // Dropping the oldest first keeps the total level: with 128 waiting, 2 of them here, one is
    // freed (127) and the new packet makes 128 again. The Count test ensures there is one to
    // dequeue.
    if (e->ArpPktQ.Count >= LLI_MAX_QUEUED || (waiting >= LLI_MAX_WAITING && e->ArpPktQ.Count)) {
        PBM_free(dequeue_waiting(e));
        ++OSSA_llistats.QueueOverflow;
    } else if (waiting >= LLI_MAX_WAITING) {
        ++OSSA_llistats.WaitingFull;
        PBM_free(p);
        return;
    }
    PBMQ_enq(&e->ArpPktQ, p);
    ++waiting;
}

void drop_tx(PBM_Pkt* p)
{
    ++OSSA_llistats.TxDropped;
    if (p) PBM_free(p);
}

// Traced from a first request at second 0 with Status 2: the steps at 2, 3, 4 and 5 each raise
// Status and send another request, reaching FAILED (6), and the step at 6 makes it DOWN.
// Revalidation climbs from 9 to 11 in the same way, one second apart. After RtArpDownTime a DOWN
// entry is IDLE again.
void _LLITimeoutCheck()
{
    const uint32_t t = now();
    while (plliFirstExp && plliFirstExp->Timeout <= t) {
        LLI* e = plliFirstExp;
        plliFirstExp = e->pNextExp;
        e->pNextExp = nullptr;
        e->Timeout = 0;
        RT* r = route_of(e);
        ExecHRef(r);   // handing packets back to IPv4 output may drop other references
        if (e->Status == LLISTAT_FAILED || e->Status == LLISTAT_REVALFAILED) {
            _LLIExpListInsert(e, t + _ipcfg.RtArpDownTime);
            e->Status = LLISTAT_DOWN;
            RtSetFailure(r, RTCALL_REPORT, RT_FAIL_ARP);
            while (PBM_Handle p = dequeue_waiting(e)) IPTxPacket(p, IPTX_FORWARD);
        } else if (e->Status == LLISTAT_DOWN) {
            e->Status = LLISTAT_IDLE;
            RtSetFailure(r, RTCALL_REPORT, 0);
        }
        const bool resolving = e->Status >= 1 && e->Status <= 5;
        const bool revalidating = e->Status == LLISTAT_REVALIDATE || e->Status == LLISTAT_REVALIDATE + 1;
        if (resolving || revalidating) {
            // The step that reaches 6 or 11 still sends a request; the second until the next step
            // is the time left to answer it.
            ++e->Status;
            _LLIExpListInsert(e, t + 1);
            request_for(e);
        }
        RtDeRef(r);
    }
}

// Each pass takes the head off the list, so the loop ends. Unfinished entries must then be
// resolved afresh, while one learned by updateRtTable is not listed and keeps its MAC.
void _LLITimeoutFlush()
{
    while (LLI* e = plliFirstExp) {
        _LLIExpListRemove(e);
        e->Status = LLISTAT_IDLE;
        free_queue(e);
    }
}

bool own_address(uint32_t ip) { return BindFindByHost(nullptr, ip) != nullptr; }

}  // namespace

// The route is required because requests find their interface and address through it. A given MAC
// counts as resolved; without one the zeroed Status is LLISTAT_IDLE.
void* LLINew(void* hRt, const uint8_t* pMacAddr)
{
    if (!hRt) {
        DbgPrintf(DBG_ERROR, "LLINew: No Route");
        return nullptr;
    }
    auto* e = static_cast<LLI*>(mmAlloc(sizeof(LLI)));
    if (!e) {
        DbgPrintf(DBG_WARN, "LLINew: OOM");
        NotifyLowResource();
        return nullptr;
    }
    *e = {};
    e->Type = HTYPE_LLI;
    e->hRt = hRt;
    if (pMacAddr) {
        std::memcpy(e->MacAddr, pMacAddr, sizeof e->MacAddr);
        e->Status = LLISTAT_VALID;
    }
    return e;
}

void LLIFree(void* hLLI)
{
    LLI* e = lli(hLLI);
    e->Type = 0;
    // The list must let go before the memory does, or the next timer step would walk a freed
    // entry. Emptying the queue through free_queue keeps the waiting count right.
    _LLIExpListRemove(e);
    free_queue(e);
    mmFree(e);
}

int LLIGetMacAddr(void* hLLI, uint8_t* pMacAddr, uint32_t MaxLen)
{
    const LLI* e = lli(hLLI);
    // During revalidation this gives 0, although LLITxIpPacket still sends to the same MAC.
    if (e->Status != LLISTAT_VALID || !pMacAddr || MaxLen < 6) return 0;
    std::memcpy(pMacAddr, e->MacAddr, 6);
    return 1;
}

// Renews a neighbour in recent use and lets an idle one run out. With LastUsed 100 and
// RtArpInactvity 20, a call at 110 sends a request and returns 111; at 120 the test 120 > 120
// fails and the stored Timeout is returned. A revalidation under way gives 0 and is not restarted.
uint32_t LLIGetValidTime(void* hLLI)
{
    LLI* e = lli(hLLI);
    if (e->Status != LLISTAT_VALID) return 0;
    const uint32_t t = now();
    if (e->LastUsed + _ipcfg.RtArpInactvity > t) {
        e->Status = LLISTAT_REVALIDATE;
        _LLIExpListInsert(e, t + 1);
        request_for(e);
        return t + 1;
    }
    return e->Timeout;
}

// Takes over the packet on every path: it is sent, queued or freed. The Ethernet header goes in
// front of the data, hence the check on DataOffset.
void LLITxIpPacket(PBM_Pkt* pPkt, uint32_t IPDst)
{
    if (!pPkt || !pPkt->hIFTx || pPkt->DataOffset < OKU_ETH_HEADER_LEN) {
        DbgPrintf(DBG_ERROR, "LLITxIpPacket: Bad Packet");
        return drop_tx(pPkt);
    }
    auto* dev = static_cast<NETIF_DEVICE*>(pPkt->hIFTx);
    if (dev->flags & NETIF_FLAG_NOARP) {
        DbgPrintf(DBG_ERROR, "LLITxIpPacket: Interface does not support ARP!");
        return drop_tx(pPkt);
    }
    uint8_t mac[6];
    if (IPDst == IPN_BROADCAST) {
        std::memcpy(mac, bEtherBCast, sizeof mac);
    } else if (IPN_MULTICAST(IPDst)) {
        ip_group_mac(IPDst, mac);
    } else {
        auto* r = static_cast<RT*>(pPkt->hRoute);
        if (!r) {
            DbgPrintf(DBG_ERROR, "LLIResolve: No DstMAC/Route");
            return drop_tx(pPkt);
        }
        dev = static_cast<NETIF_DEVICE*>(r->hIF);
        if ((r->Flags & (RTFLAG_GATEWAY | RTFLAG_LOCAL | RTFLAG_CLONING)) || !r->hLLI || !dev) {
            DbgPrintf(DBG_ERROR, "LLIResolve: Invalid Route %04x", static_cast<unsigned>(r->Flags));
            return drop_tx(pPkt);
        }
        LLI* e = lli(r->hLLI);
        // The order of the status values matters: up to DOWN there is no MAC to use, above it
        // there is, so traffic continues during revalidation.
        if (e->Status <= LLISTAT_DOWN) {
            queue_waiting(e, pPkt);
            // Only a packet that finds the entry IDLE sends a request, so a burst costs one
            // broadcast. queue_waiting may already have freed the packet.
            if (e->Status == LLISTAT_IDLE) {
                e->Status = LLISTAT_RESOLVING;
                _LLIExpListInsert(e, now() + kFirstRetry);
                request_for(e);
            }
            return;
        }
        std::memcpy(mac, e->MacAddr, sizeof mac);
        e->LastUsed = now();
    }
    if (DREBAddHeader(dev, pPkt, mac, nullptr, OKU_ETHERTYPE_IPV4) < 0) return drop_tx(pPkt);
    // A device frees sent packets from its own context, without the lock: no route stays held.
    if (pPkt->hRoute) RtDeRef(pPkt->hRoute);
    pPkt->hRoute = nullptr;
    if (pPkt->pTimestampFxn) {
        pPkt->pTimestampFxn(pPkt);
        pPkt->pTimestampFxn = nullptr;
    }
    DREBSendPacket(dev, pPkt);
}

void LLIGenArpPacket(void* hIF, uint32_t IPDst)
{
    constexpr const char* kIllegal = "LLIGenArpPacket: Illegal ARP Attempt - Check Configuration";
    if (!hIF || IPDst == IPN_ANY || IPDst == IPN_BROADCAST) {
        DbgPrintf(DBG_ERROR, kIllegal);
        return;
    }
    // The lookup by target comes first, the interface's own address is the fallback. Addresses are
    // held in network order and copied as they are, unlike the 16-bit fields.
    uint32_t src = BindIFNet2IPHost(hIF, IPDst);
    if (!src) src = BindIF2IPHost(hIF);
    // An interface left without an address only warns: the removal of an address closes the
    // connections on it, and the reset of one still comes here; that must not stop the stack.
    if (!src) {
        DbgPrintf(DBG_WARN, kIllegal);
        return;
    }
    PBM_Handle p = DREBCreatePacket(sizeof(ARPHDR));
    if (!p) return;
    auto* dev = static_cast<NETIF_DEVICE*>(hIF);
    auto* a = reinterpret_cast<ARPHDR*>(p->pDataBuffer + p->DataOffset);
    a->HardType = HNC16(ARP_HARD_ETHER);
    a->ProtocolType = HNC16(OKU_ETHERTYPE_IPV4);
    a->HardSize = 6;
    a->ProtocolSize = 4;
    a->Op = HNC16(ARP_OP_REQUEST);
    std::memcpy(a->SrcAddr, dev->mac_address, 6);
    std::memcpy(a->IPSrc, &src, 4);
    std::memset(a->DstAddr, 0, 6);
    std::memcpy(a->IPDst, &IPDst, 4);
    p->ValidLen = sizeof(ARPHDR);
    if (DREBAddHeader(dev, p, const_cast<uint8_t*>(bEtherBCast), nullptr, OKU_ETHERTYPE_ARP) < 0) {
        PBM_free(p);
        return;
    }
    DREBSendPacket(dev, p);
}

// The address alone selects the route. It is returned with a reference that the caller must
// release, or null when there is none.
void* updateRtTable(void*, uint32_t IPAddr, const uint8_t* pMacAddr)
{
    auto* r = static_cast<RT*>(RtFind(RTCALL_DIRECT, IPAddr));
    // A static entry keeps the MAC it was given: ARP packets from the wire never replace it.
    if (!r || !r->hLLI || (r->Flags & RTFLAG_STATIC)) return r;
    LLI* e = lli(r->hLLI);
    std::memcpy(e->MacAddr, pMacAddr, sizeof e->MacAddr);
    // Must precede the sending loop: LLITxIpPacket would queue the packets again on an unresolved
    // entry, and the loop would never end.
    e->Status = LLISTAT_VALID;
    _LLIExpListRemove(e);
    // Set after the removal, which zeroes Timeout. The entry is not listed now, so this is a
    // stored time for LLIGetValidTime and no timer step.
    e->Timeout = now() + _ipcfg.RtKeepaliveTime;
    if (r->FailCode) RtSetFailure(r, RTCALL_REPORT, 0);
    while (PBM_Handle p = dequeue_waiting(e)) LLITxIpPacket(p, IPAddr);
    return r;
}

void* LLIValidateRoute(void* hIF, uint32_t IPAddr, const uint8_t* pMacAddr)
{
    auto* r = static_cast<RT*>(updateRtTable(hIF, IPAddr, pMacAddr));
    // Our own addresses and routes without an entry are no neighbours: left as they are.
    if (r && ((r->Flags & RTFLAG_LOCAL) || !r->hLLI)) return r;
    if (!r) {
        r = static_cast<RT*>(RtCreate(RTCALL_REPORT, RTFLAG_HOST | RTFLAG_CLONED, IPAddr, 0xFFFFFFFF, hIF, 0, pMacAddr));
        if (!r) return nullptr;
    }
    // Each sighting gives a learned route its full lifetime again; a static one gets no timeout
    // here.
    if (!(r->Flags & RTFLAG_STATIC)) RtSetTimeout(r, _ipcfg.RtKeepaliveTime);
    return r;
}

int LLIAddStaticEntry(uint32_t IPAddr, const uint8_t* pMacAddr)
{
    llEnter();
    int rc = -1;
    if (pMacAddr && IPAddr != IPN_ANY && IPAddr != IPN_BROADCAST && !IPN_MULTICAST(IPAddr) && !own_address(IPAddr)) {
        if (auto* via = static_cast<RT*>(IPGetRoute(0, IPAddr))) {
            void* hIF = via->hIF;
            RtDeRef(via);
            auto* r = static_cast<RT*>(RtFind(RTCALL_DIRECT, IPAddr));
            if (r && (r->Flags & RTFLAG_STATIC)) {
                if (r->hLLI) {
                    std::memcpy(lli(r->hLLI)->MacAddr, pMacAddr, 6);
                    lli(r->hLLI)->Status = LLISTAT_VALID;
                }
                RtDeRef(r);
                rc = 0;
            } else {
                if (r) {
                    // A learned route is replaced, not converted: the new one carries
                    // RTFLAG_STATIC, which makes updateRtTable leave its MAC alone.
                    RtRemove(r, RTCALL_REPORT, RT_FAIL_ARP);
                    RtDeRef(r);
                }
                if (void* made = RtCreate(RTCALL_REPORT, RTFLAG_HOST | RTFLAG_STATIC, IPAddr, 0xFFFFFFFF, hIF, 0, pMacAddr)) {
                    RtDeRef(made);
                    rc = 0;
                }
            }
        }
    }
    llExit();
    return rc;
}

int LLIRemoveStaticEntry(uint32_t IPAddr)
{
    llEnter();
    void* r = RtFind(RTCALL_DIRECT | RTCALL_PROXY, IPAddr);
    if (r) {
        RtRemove(r, RTCALL_REPORT, RT_FAIL_ARP);
        RtDeRef(r);
    }
    llExit();
    // The reference has gone back, so the pointer is only tested and not followed.
    return r ? 0 : -1;
}

// Copies the entries under the lock into a list that the caller frees with LLIFreeStaticARPTable.
// Running out of memory gives an empty table, not a partial one.
void LLIGetStaticARPTable(uint32_t* pNumEntries, LLI_INFO** pStaticArpTable)
{
    llEnter();
    OSSA_LIST_NODE* list = nullptr;
    uint32_t count = 0;
    RT* r = static_cast<RT*>(RtWalkBegin());
    for (; r; r = static_cast<RT*>(RtWalkNext(r))) {
        uint8_t mac[6];
        if ((r->Flags & RTFLAG_STATIC) && (r->Flags & RTFLAG_HOST) && r->hLLI && LLIGetMacAddr(r->hLLI, mac, 6)) {
            auto* info = static_cast<LLI_INFO*>(mmAlloc(sizeof(LLI_INFO)));
            // Leaving with r still set marks the walk as cut short; a complete walk ends with r
            // null.
            if (!info) break;
            *info = {};
            info->IsStatic = 1;
            info->IPAddr = r->IPAddr;
            std::memcpy(info->MacAddr, mac, 6);
            list_add(&list, &info->Links);
            ++count;
        }
    }
    RtWalkEnd(r);
    if (r) {   // the walk stopped early: out of memory
        list_clean(list, mmFree);
        list = nullptr;
        count = 0;
    }
    *pStaticArpTable = reinterpret_cast<LLI_INFO*>(list);
    *pNumEntries = count;
    llExit();
}

void LLIFreeStaticARPTable(LLI_INFO* pStaticArpTable)
{
    // The cast relies on Links being the first member of LLI_INFO, so freeing the node frees the
    // record.
    list_clean(reinterpret_cast<OSSA_LIST_NODE*>(pStaticArpTable), mmFree);
}

// Also the timer's callback: TimerNew is given this function and TIMERMSG_LLI, so each expiry
// comes back as that case.
void LLIMsg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        hTimer = TimerNew(LLIMsg, kLliPeriod, TIMERMSG_LLI);
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        _LLITimeoutFlush();
        if (hTimer) TimerFree(hTimer);
        hTimer = nullptr;
        break;
    case MSG_EXEC_LOW_RESOURCES:
        _LLITimeoutFlush();
        break;
    case TIMERMSG_LLI:
        _LLITimeoutCheck();
        break;
    default:
        break;
    }
}
