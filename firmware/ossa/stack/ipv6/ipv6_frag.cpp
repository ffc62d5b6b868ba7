// IPv6 fragmentation of a packet too big for its way out: the unfragmentable headers repeated
// in every fragment, a fragment header behind them, and the rest cut into pieces of a multiple
// of 8 bytes that fit the smallest MTU on the way. Each fragment is handed on before the next
// is built. Every header length is checked against the packet before it is used.
#include <cstring>

#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

uint32_t gFragIdCtr = 1;

bool unfragmentable(uint8_t nh) { return nh == IPV6_NEXTHDR_HOPOPTS || nh == IPV6_NEXTHDR_ROUTING || nh == IPV6_NEXTHDR_DSTOPTS; }

}  // namespace

int IPv6TxFragPacket(PBM_Pkt* pPkt, NETIF_DEVICE* ptr_net_device, void* ptr_lli6)
{
    const uint8_t* pkt = pPkt->pDataBuffer + pPkt->DataOffset;
    const uint32_t have = pPkt->ValidLen;
    const uint32_t payload = HNC16(reinterpret_cast<const IPV6HDR*>(pkt)->PayloadLength);
    if (IPV6_HEADER_LEN + payload > have) return IPV6_EMSGSIZE;   // a supplied header longer than its packet
    uint32_t lastNh = offsetof(IPV6HDR, NextHeader);
    uint32_t U = IPV6_HEADER_LEN;
    uint8_t nh = pkt[lastNh];
    while (unfragmentable(nh)) {
        if (U + 2 > IPV6_HEADER_LEN + payload) return IPV6_EMSGSIZE;
        const uint32_t len = (static_cast<uint32_t>(pkt[U + 1]) + 1) * 8;
        if (U + len > IPV6_HEADER_LEN + payload) return IPV6_EMSGSIZE;
        lastNh = U;
        nh = pkt[U];
        U += len;
    }
    const uint32_t F = IPV6_HEADER_LEN + payload - U;
    const uint32_t mtu = IPv6TxMTU(pPkt, ptr_net_device);
    if (mtu < U + sizeof(IPV6_FRAGHDR) + 8) return IPV6_EMSGSIZE;
    const uint32_t S = (mtu - U - sizeof(IPV6_FRAGHDR)) & ~7u;
    const IP6N dst = reinterpret_cast<const IPV6HDR*>(pkt)->DstAddr;
    uint32_t id = 0;
    for (uint32_t o = 0; o < F; o += S) {
        const uint32_t n = F - o < S ? F - o : S;
        const uint32_t fragLen = U + sizeof(IPV6_FRAGHDR) + n;
        PBM_Pkt* f = DREBCreatePacket(fragLen);
        if (!f) {
            NotifyLowResource();
            return IPV6_EMSGSIZE;
        }
        if (o == 0) id = gFragIdCtr++;
        f->ValidLen = fragLen;
        uint8_t* d = f->pDataBuffer + f->DataOffset;
        std::memcpy(d, pkt, U);
        d[lastNh] = IPV6_NEXTHDR_FRAGMENT;
        IPV6_FRAGHDR fh{};
        fh.NextHeader = nh;
        fh.FragOffset = HNC16(static_cast<uint16_t>(o | (o + n < F ? 1 : 0)));
        const uint32_t idn = HNC32(id);
        std::memcpy(fh.FragId, &idn, 4);
        std::memcpy(d + U, &fh, sizeof fh);
        std::memcpy(d + U + sizeof fh, pkt + U + o, n);
        reinterpret_cast<IPV6HDR*>(d)->PayloadLength = HNC16(static_cast<uint16_t>(U - IPV6_HEADER_LEN + sizeof fh + n));
        f->hIFTx = ptr_net_device;
        const int rc = IPv6TxLink(f, ptr_net_device, ptr_lli6, dst);
        if (rc != 0) return rc;
        ++OSSA_ipv6mcb.ip6stats.OutFragCreates;
    }
    return 0;
}
