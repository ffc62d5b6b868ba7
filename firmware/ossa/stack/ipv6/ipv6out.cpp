// IPv6 transmit: the header completed, the interface and neighbour chosen by route (or, for
// multicast, by the source address), packets for this host looped back to receive, too-big
// packets fragmented, and the rest handed to the link. Every failure frees the packet and is
// counted and reported.
#include <cstring>

#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/utils/byteorder.h"

uint32_t IPv6TxMTU(const PBM_Pkt* pPkt, const NETIF_DEVICE* ptr_net_device)
{
    uint32_t mtu = ptr_net_device->mtu;
    if (const IPV6_DEV_RECORD* rec = ptr_net_device->ptr_ipv6device)
        if (rec->LinkMTU && rec->LinkMTU < mtu) mtu = rec->LinkMTU;
    const uint32_t path = Rt6GetMTU(pPkt->hRoute6);
    if (path && path < mtu) mtu = path;
    return mtu;
}

int IPv6TxLink(PBM_Pkt* pPkt, NETIF_DEVICE* ptr_net_device, void* ptr_lli6, IP6N DstAddr)
{
    if (!(ptr_net_device->flags & NETIF_FLAG_NOARP)) return LLI6TxIPPacket(pPkt, ptr_lli6, ptr_net_device, DstAddr);
    // Devices free what they send outside the lock: the route goes back here.
    if (pPkt->hRoute6) {
        Rt6Free(pPkt->hRoute6);
        pPkt->hRoute6 = nullptr;
    }
    DREBSendPacket(ptr_net_device, pPkt);
    return 0;
}

int IPv6TxPacket(PBM_Pkt* pPkt, uint32_t Flags)
{
    IPV6STATS& st = OSSA_ipv6mcb.ip6stats;
    IPV6HDR* h = IPv6Header(pPkt);
    const IP6N src = h->SrcAddr, dst = h->DstAddr;
    ++st.OutRequests;
    if (!(Flags & (IPV6_TXFLAG_FORWARD | IPV6_TXFLAG_HDRINCL))) {
        h->VerTC = 0x60;
        std::memset(h->FlowLabel, 0, sizeof h->FlowLabel);
        h->PayloadLength = HNC16(static_cast<uint16_t>(pPkt->ValidLen));
    }
    NETIF_DEVICE* dev;
    void* lli = nullptr;
    const bool multicast = IPv6IsMulticast(dst);
    if (multicast) {
        dev = IPv6IsUnspecified(src) ? static_cast<NETIF_DEVICE*>(pPkt->hIFTx)
                                     : Bind6GetInterfaceHandle(Bind6FindByHost(nullptr, src));
        if (!dev) {
            ++st.OutDiscards;
            PBM_free(pPkt);
            return IPV6_EADDRNOTAVAIL;
        }
    } else {
        if (!pPkt->hRoute6) pPkt->hRoute6 = IPv6GetRoute(dst);
        if (!pPkt->hRoute6) {
            ++st.OutNoRoutes;
            DbgPrintf(DBG_INFO, "No Route exists for \n");
            IPv6DisplayIPAddress(dst);
            PBM_free(pPkt);
            return IPV6_EHOSTUNREACH;
        }
        if (Rt6IsLocalRoute(pPkt->hRoute6)) {
            pPkt->ValidLen += IPV6_HEADER_LEN;
            pPkt->hIFRx = Rt6GetIF(pPkt->hRoute6);
            pPkt->Aux2 = IPV6_LOOPED_BACK;
            ++st.OutTransmits;
            LoopbackQueue(pPkt, IPv6RxPacket);   // received on the scheduler's next pass
            return 0;
        }
        lli = Rt6GetLLI(pPkt->hRoute6);
        dev = LLI6GetNetDevice(lli);
    }
    if (!dev || !dev->ptr_ipv6device) {
        ++st.OutDiscards;
        PBM_free(pPkt);
        return IPV6_ENETDOWN;
    }
    pPkt->ValidLen += IPV6_HEADER_LEN;
    if (pPkt->ValidLen > IPv6TxMTU(pPkt, dev)) {
        ++st.OutFragReqds;
        const int rc = IPv6TxFragPacket(pPkt, dev, lli);
        ++(rc == 0 ? st.OutFragOKs : st.OutFragFails);
        PBM_free(pPkt);
        return rc;
    }
    const int rc = IPv6TxLink(pPkt, dev, lli, dst);
    if (rc == 0) ++(multicast ? st.OutMcastPkts : st.OutTransmits);
    return rc;
}
