// The IPv6 neighbour cache: entries for the route table, updates from received neighbour
// discovery, sending through an entry, and the timed transitions with their solicitations.
#include "ossa/stack/lli6/lli6.h"

#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route6/route6.h"

// Keeps IPv6 neighbours with their MAC and reachability, shared between routes by reference count.
// LLI6TxIPPacket sends through an entry, or parks one packet on an INCOMPLETE entry and solicits;
// LLI6Update applies what neighbour discovery heard and sends the parked packet once a MAC
// arrives. check_entry makes the timed moves: REACHABLE to STALE, DELAY to PROBE, and unanswered
// solicitation to DEAD. Only traffic takes STALE to DELAY, so an idle neighbour is not probed.
// Entries stay on gLLI6EntryList until their last reference is returned.
LLI6STATS OSSA_lli6stats;
OSSA_LIST_NODE* gLLI6EntryList;

namespace {

void* hLLI6Timer;

LLI6_ENTRY* ent(void* h) { return static_cast<LLI6_ENTRY*>(h); }
LLI6_ENTRY* head() { return ent(list_get_head(&gLLI6EntryList)); }
LLI6_ENTRY* next(LLI6_ENTRY* e) { return ent(list_get_next(&e->links)); }
uint32_t now() { return llTimerGetTime(nullptr); }

uint32_t count_entries()
{
    uint32_t n = 0;
    for (LLI6_ENTRY* e = head(); e; e = next(e)) ++n;
    return n;
}

// Entries are shared per interface: the same MAC on another interface is another neighbour.
LLI6_ENTRY* find_by_mac(const uint8_t* mac, NETIF_DEVICE* dev)
{
    if (!mac) return nullptr;
    for (LLI6_ENTRY* e = head(); e; e = next(e))
        if (e->ptr_device == dev && e->status != LLI6_STATE_INCOMPLETE && std::memcmp(e->MacAddr, mac, 6) == 0)
            return e;
    return nullptr;
}

// NumProbes 0 makes the first solicitation due at once. LastReachTS is cleared too, so a caller
// entering a state timed from it must set it afterwards, as LLI6Update does for REACHABLE.
void enter(LLI6_ENTRY* e, uint32_t state)
{
    e->status = state;
    e->NumProbes = 0;
    e->LastSendNS = 0;
    e->LastReachTS = 0;
}

void solicit(LLI6_ENTRY* e, bool multicast)
{
    IP6N src = e->SrcAddr;
    if (IPv6IsUnspecified(src)) src = Bind6IF2IPHost(e->ptr_device);
    if (IPv6IsUnspecified(src)) {
        // Sent from :: it would read as a duplicate-address probe; that is all it can be now.
        ++OSSA_lli6stats.NoSource;
        DbgPrintf(DBG_WARN, "LLI6TimerCheck: Device does not have any IPv6 Address\n");
    }
    const IP6N dst = multicast ? IPv6SolicitedNode(e->TargetAddr) : e->TargetAddr;
    ICMPv6SendNS(e->ptr_device, dst, src, e->TargetAddr);
    // Counted even when no source address was found, so the resolution still reaches its limit and
    // ends.
    e->LastSendNS = now();
    ++e->NumProbes;
}

// The timed transitions of one entry. A solicitation is due when none was sent in this period
// yet, or RetransTimer after the last one.
void check_entry(LLI6_ENTRY* e)
{
    const uint32_t t = now();
    const IPV6_DEV_RECORD* rec = e->ptr_device->ptr_ipv6device;
    if (!rec) return;
    const bool due = e->NumProbes == 0 || e->LastSendNS + rec->RetransTimer <= t;
    switch (e->status) {
    case LLI6_STATE_INCOMPLETE:
        if (e->NumProbes >= IPV6_MAX_MULTICAST_SOLICIT)
            e->status = LLI6_STATE_DEAD;
        else if (due)
            solicit(e, true);
        break;
    case LLI6_STATE_REACHABLE:
        // The comparison is strict: confirmed at 100 with ReachableTime 30, the entry is still
        // REACHABLE at 130 and becomes STALE at 131.
        if (e->LastReachTS + rec->ReachableTime < t) enter(e, LLI6_STATE_STALE);
        break;
    case LLI6_STATE_DELAY:
        // In DELAY, LastReachTS is the time of the packet that left STALE, not of a confirmation.
        // The next check then sends the first unicast probe.
        if (e->LastReachTS + IPV6_DELAY_FIRST_PROBE_TIME <= t) enter(e, LLI6_STATE_PROBE);
        break;
    case LLI6_STATE_PROBE:
        if (e->NumProbes >= IPV6_MAX_UNICAST_SOLICIT)
            e->status = LLI6_STATE_DEAD;
        else if (due)
            solicit(e, false);
        break;
    default:
        break;
    }
}

int send_to(PBM_Pkt* p, NETIF_DEVICE* dev, const uint8_t* mac)
{
    uint8_t dst[6];
    std::memcpy(dst, mac, 6);
    if (DREBAddHeader(dev, p, dst, nullptr, OKU_ETHERTYPE_IPV6) != 0) {
        ++OSSA_lli6stats.NoHeader;
        PBM_free(p);
        return IPV6_ENOBUFS;
    }
    DREBSendPacket(dev, p);
    return 0;
}

}  // namespace

// Gives the caller one reference, on a shared or a new entry, to be returned through LLI6Free.
void* LLI6New(RT6_ENTRY* ptr_rt6, const uint8_t* pMacAddress, int IsRouter)
{
    if (!ptr_rt6) return nullptr;
    if (LLI6_ENTRY* e = find_by_mac(pMacAddress, ptr_rt6->ptr_device)) {
        ++e->RefCount;
        return e;
    }
    // Sharing was tried first, so a route to an already known MAC still succeeds when the cache is
    // full.
    if (count_entries() >= LLI6_MAX_ENTRIES) {
        ++OSSA_lli6stats.EntryLimit;
        DbgPrintf(DBG_WARN, "LLI6New: neighbour cache full\n");
        return nullptr;
    }
    auto* e = static_cast<LLI6_ENTRY*>(mmAlloc(sizeof(LLI6_ENTRY)));
    if (!e) {
        DbgPrintf(DBG_WARN, "LLI6New: OOM\n");
        NotifyLowResource();
        return nullptr;
    }
    mmZeroInit(e, sizeof *e);
    e->LastReachTS = now();
    e->ptr_device = ptr_rt6->ptr_device;
    e->RefCount = 1;
    e->TargetAddr = ptr_rt6->NextHop;
    if (pMacAddress) {
        std::memcpy(e->MacAddr, pMacAddress, 6);
        // The MAC is usable but unconfirmed: packets go out at once, and the first of them starts
        // the check.
        e->status = LLI6_STATE_STALE;
    } else {
        e->status = LLI6_STATE_INCOMPLETE;
    }
    e->IsRouter = static_cast<uint8_t>(IsRouter);
    list_add(&gLLI6EntryList, &e->links);
    return e;
}

void LLI6Free(void* hLLI6)
{
    LLI6_ENTRY* e = ent(hLLI6);
    if (--e->RefCount) return;
    // Unlinked before it is freed, so the timer walk cannot meet it. The parked packet gave up its
    // route in LLI6TxIPPacket, so freeing it cannot lead back here through that route.
    list_remove_node(&gLLI6EntryList, &e->links);
    if (e->pPkt) PBM_free(e->pPkt);
    mmFree(e);
}

void LLI6IncRefCount(void* hLLI6)
{
    if (hLLI6) ++ent(hLLI6)->RefCount;
}

void LLI6Update(void* hLLI6, const uint8_t* mac_address, uint32_t RxPktType, uint32_t Flags)
{
    LLI6_ENTRY* e = ent(hLLI6);
    if (!e) return;
    // Fixed before take_mac changes the entry, so the router test at the end still compares with
    // the old MAC.
    const bool D = mac_address && std::memcmp(mac_address, e->MacAddr, 6) != 0;
    const bool S = Flags & ND_NA_FLAG_SOLICITED, O = Flags & ND_NA_FLAG_OVERRIDE, R = Flags & ND_NA_FLAG_ROUTER;
    const bool advert = RxPktType == ND_NEIGHBOR_ADVERT;
    auto reachable = [&] {
        enter(e, LLI6_STATE_REACHABLE);
        e->LastReachTS = now();
    };
    auto take_mac = [&] {
        if (mac_address) std::memcpy(e->MacAddr, mac_address, 6);
    };
    if (e->status == LLI6_STATE_INCOMPLETE) {
        if (mac_address) {
            // Only a solicited advertisement confirms that the neighbour answers us; any other
            // message with a MAC leaves it to be checked.
            if (advert && S)
                reachable();
            else
                enter(e, LLI6_STATE_STALE);
            take_mac();
            if (PBM_Pkt* p = e->pPkt) {
                // Detached first because LLI6TxIPPacket takes over the packet. The new state and
                // MAC must already be set, or the packet would be parked again.
                e->pPkt = nullptr;
                LLI6TxIPPacket(p, e, e->ptr_device, e->TargetAddr);
            }
        }
    } else if (advert) {
        if (S && O) {
            reachable();
            take_mac();
        } else if (S && !D) {
            reachable();
        } else if (S && D) {
            // Without O a different MAC is not adopted: an entry holding A that hears B keeps A
            // and only drops from REACHABLE to STALE, so later traffic leads to a probe of A.
            if (e->status == LLI6_STATE_REACHABLE) enter(e, LLI6_STATE_STALE);
        } else if (O && D) {
            enter(e, LLI6_STATE_STALE);
            take_mac();
        } else if (!O && D) {
            enter(e, LLI6_STATE_STALE);
        }
    } else if (D) {
        enter(e, LLI6_STATE_STALE);
        take_mac();
    }
    if (RxPktType == ND_ROUTER_ADVERT) {
        e->IsRouter = 1;
    } else if (advert && (!D || O)) {
        if (e->IsRouter && !R) e->status = LLI6_STATE_DEAD;
        e->IsRouter = R ? 1 : 0;
    }
}

int LLI6TxIPPacket(PBM_Pkt* pPkt, void* hLLI6, NETIF_DEVICE* ptr_device, IP6N Address)
{
    // From here on the packet needs no route: devices free what they send outside the lock,
    // and a packet waiting on an entry must not keep alive the route that holds the entry.
    if (pPkt->hRoute6) {
        Rt6Free(pPkt->hRoute6);
        pPkt->hRoute6 = nullptr;
    }
    if (IPv6IsMulticast(Address)) {
        // The last four address bytes follow 33:33, so ff02::1:ff00:1234 gives 33:33:ff:00:12:34.
        // No entry is needed, and hLLI6 may be null here.
        const uint8_t mac[6] = {0x33, 0x33, Address.u8[12], Address.u8[13], Address.u8[14], Address.u8[15]};
        return send_to(pPkt, ptr_device, mac);
    }
    LLI6_ENTRY* e = ent(hLLI6);
    if (!e) {
        ++OSSA_lli6stats.NoEntry;
        DbgPrintf(DBG_WARN, "LLI6TxIPPacket: No LLI6 Entry.");
        PBM_free(pPkt);
        return IPV6_EHOSTUNREACH;
    }
    switch (e->status) {
    case LLI6_STATE_DEAD:
        // A dead router is still sent to, at the MAC the entry holds; another dead neighbour is
        // refused.
        if (e->IsRouter) break;
        ++OSSA_lli6stats.DeadNeighbour;
        PBM_free(pPkt);
        return IPV6_EHOSTUNREACH;
    case LLI6_STATE_STALE:
        // This packet still goes out now; LastReachTS starts the wait before probing, and SrcAddr
        // is kept as the probes' source.
        e->status = LLI6_STATE_DELAY;
        e->LastReachTS = now();
        e->SrcAddr = IPv6Header(pPkt)->SrcAddr;
        break;
    case LLI6_STATE_INCOMPLETE:
        // The newest packet waits; resolution keeps its count and its spacing, so a sender
        // cannot turn its packets into solicitations.
        if (e->pPkt) {
            ++OSSA_lli6stats.Replaced;
            PBM_free(e->pPkt);
        }
        e->pPkt = pPkt;
        // Set before check_entry, whose solicitation uses it as source. Checking here sends the
        // first solicitation without waiting for the timer.
        e->SrcAddr = IPv6Header(pPkt)->SrcAddr;
        check_entry(e);
        return 0;
    default:
        break;
    }
    return send_to(pPkt, ptr_device, e->MacAddr);
}

void LLI6TimerCheck(void)
{
    // check_entry frees no entry itself; a DEAD one stays listed until LLI6Free drops its last
    // reference.
    for (LLI6_ENTRY* e = head(); e; e = next(e)) check_entry(e);
}

void LLI6Msg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        // The period counts half-seconds, so the check runs once a second.
        hLLI6Timer = TimerNew(LLI6Msg, 2, MSG_LLI6_TIMER);
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        if (hLLI6Timer) TimerFree(hLLI6Timer);
        hLLI6Timer = nullptr;
        break;
    case MSG_LLI6_TIMER:
        LLI6TimerCheck();
        break;
    default:
        break;
    }
}

unsigned char LLI6IsDead(void* hLLI6) { return hLLI6 && ent(hLLI6)->status == LLI6_STATE_DEAD ? 1 : 0; }
int LLI6IsRouter(void* hLLI6) { return hLLI6 && ent(hLLI6)->IsRouter == 1 ? 1 : 0; }
// Not the opposite of LLI6IsDead: an INCOMPLETE entry, like null, gives 0 in both.
int LLI6IsValid(void* hLLI6)
{
    return hLLI6 && ent(hLLI6)->status != LLI6_STATE_INCOMPLETE && ent(hLLI6)->status != LLI6_STATE_DEAD ? 1 : 0;
}
// A fresh resolution: the probes of an earlier period do not count against it.
void LLI6SetIncomplete(void* hLLI6)
{
    // An entry already INCOMPLETE is left alone, since clearing NumProbes on repeated calls could
    // keep it from ever becoming DEAD.
    if (hLLI6 && ent(hLLI6)->status != LLI6_STATE_INCOMPLETE) enter(ent(hLLI6), LLI6_STATE_INCOMPLETE);
}
NETIF_DEVICE* LLI6GetNetDevice(void* hLLI6) { return hLLI6 ? ent(hLLI6)->ptr_device : nullptr; }
