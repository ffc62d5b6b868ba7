// IGMP input: a query schedules this host's reports in the group table, staggered one
// half-second tick apart in table order and never later than a report already due; a
// version-1 query also moves the host to version 1 for 200 s; another host's report cancels
// ours for that group on that interface. Every refused message is counted in _IGMPInDiscard.
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/igmp/igmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kAllHosts = IPN_ADDR(224, 0, 0, 1);
constexpr uint32_t kV1MaxTicks = 20;   // a version-1 query's 10 s
constexpr uint32_t kTenthsPerTick = 5;

void discard(PBM_Pkt* p)
{
    ++_IGMPInDiscard;
    PBM_free(p);
}

// Gives each record of the interface (of `group` only, unless it is 0) a report within
// maxTicks, keeping a report that is due sooner.
void schedule(uint32_t IfIdx, uint32_t group, uint32_t maxTicks)
{
    uint32_t t = 1;
    for (IGMP_REC& r : igmp) {
        if (!r.RefCount || r.IfIdx != IfIdx || (group && r.IpAddr != group)) continue;
        if (r.ReportTime != 0 && r.ReportTime <= t) continue;
        r.ReportTime = static_cast<uint8_t>(t);
        if (++t > maxTicks) t = 1;
    }
}

void query(const IPHDR* ip, const IGMPHDR* m, uint32_t IfIdx)
{
    uint32_t maxTicks = m->MaxTime / kTenthsPerTick;
    if (m->MaxTime == 0) {
        maxTicks = kV1MaxTicks;
        if (!_IGMPForceVersion1) {
            igmp_version = 1;
            igmp_upgrade_timer = IGMP_V1_FALLBACK_TICKS;
            IGMPMsg(MSG_IGMP_TIMER_START);
        }
    }
    if (m->IpAddr != 0) {
        ++_IGMPInQueryGroup;
    } else if (ip->IPDst == kAllHosts) {
        ++_IGMPInQuery;
    } else {
        ++_IGMPInDiscard;
        return;
    }
    schedule(IfIdx, m->IpAddr, maxTicks);
    IGMPMsg(MSG_IGMP_TIMER_START);
}

void report(const IPHDR* ip, const IGMPHDR* m, uint32_t IfIdx)
{
    if (m->IpAddr != ip->IPDst) {
        ++_IGMPInDiscard;
        return;
    }
    ++_IGMPInResponse;
    for (IGMP_REC& r : igmp)
        if (r.RefCount && r.IpAddr == m->IpAddr && r.IfIdx == IfIdx) r.ReportTime = 0;
}

}  // namespace

void IGMPInput(PBM_Pkt* pPkt)
{
    const IPHDR* ip = ip_header(pPkt);
    const uint32_t len = HNC16(ip->TotalLen) - pPkt->IpHdrLen;
    // A datagram looped back by IPv4 transmit has no receiving interface to match the table.
    const auto* dev = static_cast<const NETIF_DEVICE*>(pPkt->hIFRx);
    if (len != sizeof(IGMPHDR) || !dev) return discard(pPkt);
    auto* m = reinterpret_cast<IGMPHDR*>(pPkt->pDataBuffer + pPkt->DataOffset + pPkt->IpHdrLen);
    const uint16_t received = m->Checksum == 0xFFFF ? 0 : m->Checksum;
    ICMPChecksum(reinterpret_cast<ICMPHDR*>(m), sizeof(IGMPHDR));
    if (m->Checksum != received) return discard(pPkt);

    switch (m->VerType) {
    case IGMP_QUERY: query(ip, m, dev->index); break;
    case IGMP_V1_REPORT:
    case IGMP_V2_REPORT: report(ip, m, dev->index); break;
    default: ++_IGMPInDiscard; break;
    }
    PBM_free(pPkt);
}
