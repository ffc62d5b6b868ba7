// UDP: output of one datagram per send, the checksum over the pseudo-header, and input, which
// checks the header first, counts every drop in OSSA_udps, then queues the datagram on the
// matching socket (unicast) or on every matching socket (broadcast and multicast).
#include "ossa/stack/udp/udp.h"

#include "ossa/os/mem.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/sum.h"

// Moves UDP datagrams between IPv4 packets and sockets. Output checks the size, builds the header
// and hands the packet, with its route or interface, to IPTxPacket. Input validates, reduces the
// packet to payload and sender, then passes it to unicast or group delivery, which owns it from
// there and must queue or free it. Both directions share the one upseudo, so fill_pseudo has to
// run right before UdpChecksum under the same hold of the lock.
UDPSTATS OSSA_udps;
PSEUDO upseudo;

namespace {

constexpr uint32_t kDefaultMtu = 1500;
constexpr uint32_t kMaxUdpLength = 0xFFFF;

// Signed, so a buffer holding more than Max gives a negative result, which refuses even an empty
// payload. With Max 8192 and Total 8000, 192 bytes fit and 193 do not.
int32_t free_space(const SOCK* ps)
{
    const auto* sb = static_cast<const SB*>(ps->hSBRx);
    return sb->Max - sb->Total;
}

void queue_on(SOCK* ps, PBM_Pkt* p)
{
    SBWrite(ps->hSBRx, static_cast<int32_t>(p->ValidLen), nullptr, p);
    SockNotify(ps, SOCK_NOTIFY_RCVDATA);
}

void fill_pseudo(uint32_t src, uint32_t dst, uint16_t lengthNet)
{
    upseudo.IPSrc = src;
    upseudo.IPDst = dst;
    upseudo.Length = lengthNet;
    upseudo.Null = 0;
    upseudo.Protocol = IPPROTO_UDP;
}

// The datagram as its receivers read it: the payload, the sender's port and address.
void describe_payload(PBM_Pkt* p, const IPHDR* ip, const UDPHDR* udp, uint32_t udpLen)
{
    p->DataOffset += p->IpHdrLen + sizeof(UDPHDR);
    // The length comes from the IP header and not from the old ValidLen, which cuts off trailing
    // padding: TotalLen 32 with a 20-byte IP header gives udpLen 12 and 4 bytes of payload.
    p->ValidLen = udpLen - sizeof(UDPHDR);
    // Bit 16 keeps Aux1 non-zero even for source port 0; the port stays in network order.
    p->Aux1 = 0x10000 | udp->SrcPort;
    p->Aux2 = ip->IPSrc;
}

void deliver_unicast(PBM_Pkt* p, const IPHDR* ip, const UDPHDR* udp)
{
    auto* ps = static_cast<SOCK*>(SockPcbResolve(SOCKPROT_UDP, ip->IPDst, udp->DstPort, ip->IPSrc, udp->SrcPort,
                                                 SOCK_RESOLVE_BEST, nullptr));
    if (!ps) {
        if (_ipcfg.UdpSendIcmpPortUnreach) ICMPGenPacket(const_cast<IPHDR*>(ip), p->hIFRx, 3, 3, 0);
        ++OSSA_udps.RcvNoPort;
        PBM_free(p);
        return;
    }
    if (static_cast<int32_t>(p->ValidLen) > free_space(ps)) {
        // Type 4 code 0 is source quench. ip points into the packet's buffer, so the error is
        // built before the packet is freed.
        ICMPGenPacket(const_cast<IPHDR*>(ip), p->hIFRx, 4, 0, 0);
        ++OSSA_udps.RcvFull;
        PBM_free(p);
        return;
    }
    queue_on(ps, p);
}

void deliver_group(PBM_Pkt* p, const IPHDR* ip, const UDPHDR* udp)
{
    const uint32_t LIP = ip->IPDst, LPort = udp->DstPort, FIP = ip->IPSrc, FPort = udp->SrcPort;
    bool served = false, handedOver = false;
    void* next = SockPcbResolveChain(nullptr, SOCKPROT_UDP, 0, LIP, LPort, FIP, FPort);
    while (next && !handedOver) {
        auto* ps = static_cast<SOCK*>(next);
        // Looked up before delivery, because a null next means p itself can be queued without a
        // copy.
        next = SockPcbResolveChain(ps, SOCKPROT_UDP, 0, LIP, LPort, FIP, FPort);
        if (ps->hIFTx && ps->hIFTx != p->hIFRx) continue;
        served = true;
        if (static_cast<int32_t>(p->ValidLen) > free_space(ps)) {
            ++OSSA_udps.RcvFull;
            continue;
        }
        PBM_Pkt* copy = next ? PBM_copy(p) : nullptr;
        if (copy) {
            queue_on(ps, copy);
        } else {
            queue_on(ps, p);   // the last receiver, or no copy to be had: the walk ends here
            handedOver = true;
        }
    }
    if (!served) ++OSSA_udps.RcvNoPortB;
    // p is still held here when the last socket was full or tied to another interface, even if
    // copies were queued earlier.
    if (!handedOver) PBM_free(p);
}

}  // namespace

void UdpChecksum(UDPHDR* pUdpHdr)
{
    // The field lies inside the summed range, so it has to be zero first.
    pUdpHdr->UDPChecksum = 0;
    const uint64_t sum = SumBytes(reinterpret_cast<const uint8_t*>(pUdpHdr), HNC16(upseudo.Length)) +
                         SumBytes(reinterpret_cast<const uint8_t*>(&upseudo), sizeof upseudo);
    const uint16_t folded = FoldSum(sum);
    // A sum that complements to 0 is sent as all ones: 0 means no checksum.
    pUdpHdr->UDPChecksum = folded == 0xFFFF ? 0xFFFF : static_cast<uint16_t>(~folded);
}

int UdpOutput(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    auto* ps = static_cast<SOCK*>(hSock);
    auto* rt = static_cast<RT*>(ps->hRoute);
    auto* ifTx = rt ? nullptr : static_cast<NETIF_DEVICE*>(ps->hIFTx);
    *pRetSize = 0;

    int32_t limit = static_cast<int32_t>(kDefaultMtu);
    if (ps->TxBufSize) limit = static_cast<int32_t>(ps->TxBufSize);
    else if (rt) limit = static_cast<int32_t>(rt->ProtMTU);
    else if (ifTx) limit = static_cast<int32_t>(ifTx->mtu);
    // With a limit of 1500, a 20-byte IP header and no options, the largest payload is 1500 - 20 -
    // 8 = 1472.
    const int32_t hl = (ps->IpFlags & IPHDRINCL_FLAG) ? 0 : static_cast<int32_t>(IPHDR_SIZE + ps->IpOptSize);
    // A datagram must also fit the 16-bit length field.
    if (limit - hl - static_cast<int32_t>(sizeof(UDPHDR)) < size ||
        static_cast<uint32_t>(size) + sizeof(UDPHDR) > kMaxUdpLength)
        return OSSA_EMSGSIZE;

    PBM_Pkt* p = SockCreatePacket(ps, static_cast<uint32_t>(size) + sizeof(UDPHDR));
    if (!p) {
        ++OSSA_udps.SndNoPacket;
        return OSSA_ENOBUFS;
    }
    auto* udp = reinterpret_cast<UDPHDR*>(p->pDataBuffer + p->DataOffset + p->IpHdrLen);
    udp->SrcPort = static_cast<uint16_t>(ps->LPort);
    udp->DstPort = static_cast<uint16_t>(ps->FPort);
    udp->Length = HNC16(static_cast<uint16_t>(size + sizeof(UDPHDR)));
    udp->UDPChecksum = 0;
    mmCopy(udp + 1, buf, static_cast<uint32_t>(size));
    fill_pseudo(ps->LIP, ps->FIP, udp->Length);

    // The sum is left to the interface only when one is found and it has NETIF_FLAG_TXCSUM;
    // otherwise it is computed here.
    auto* csumIf = ifTx ? ifTx : static_cast<NETIF_DEVICE*>(rt ? rt->hIF : BindIPHost2IF(ps->LIP));
    if (!csumIf || !(csumIf->flags & NETIF_FLAG_TXCSUM)) UdpChecksum(udp);

    // The new reference is taken before the old one is released, in case both are the same route.
    if (rt) ExecHRef(rt);
    if (p->hRoute) RtDeRef(p->hRoute);
    p->hRoute = rt;
    p->hIFTx = ifTx;
    p->pTimestampFxn = ps->pTimestampFxn;
    ++OSSA_udps.SndTotal;
    int rc = IPTxPacket(p, ps->OptionFlags & (SO_DONTROUTE | SO_BROADCAST));
    if (rc == 0) *pRetSize = size;
    return rc;
}

void UdpInput(PBM_Pkt* pPkt)
{
    auto* ip = ip_header(pPkt);
    ++OSSA_udps.RcvTotal;
    // Signed, so an IP header longer than the total length goes negative and is caught as short.
    const int32_t udpLen = static_cast<int32_t>(HNC16(ip->TotalLen)) - static_cast<int32_t>(pPkt->IpHdrLen);
    if (udpLen < static_cast<int32_t>(sizeof(UDPHDR))) {
        ++OSSA_udps.RcvShort;
        PBM_free(pPkt);
        return;
    }
    auto* udp = reinterpret_cast<UDPHDR*>(reinterpret_cast<uint8_t*>(ip) + pPkt->IpHdrLen);
    if (HNC16(udp->Length) != udpLen) {
        ++OSSA_udps.RcvBadLen;
        PBM_free(pPkt);
        return;
    }
    const auto* dev = static_cast<const NETIF_DEVICE*>(pPkt->hIFRx);
    if (udp->UDPChecksum != 0 && !(dev && (dev->flags & NETIF_FLAG_RXCSUM))) {
        // Saved because UdpChecksum overwrites the field; on a match the same value is back in
        // place.
        const uint16_t received = udp->UDPChecksum;
        fill_pseudo(ip->IPSrc, ip->IPDst, udp->Length);
        UdpChecksum(udp);
        if (udp->UDPChecksum != received) {
            ++OSSA_udps.RcvBadSum;
            PBM_free(pPkt);
            return;
        }
    }
    describe_payload(pPkt, ip, udp, static_cast<uint32_t>(udpLen));
    // A unicast address in a link-level broadcast or multicast frame also counts as group, and
    // deliver_group sends no ICMP error.
    const bool group = ip->IPDst == IPN_BROADCAST || IPN_MULTICAST(ip->IPDst) ||
                       (pPkt->Flags & (FLG_PKT_MACMCAST | FLG_PKT_MACBCAST));
    if (group) deliver_group(pPkt, ip, udp);
    else deliver_unicast(pPkt, ip, udp);
}
