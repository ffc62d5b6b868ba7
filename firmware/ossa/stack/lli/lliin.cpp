// ARP input: only Ethernet/IPv4 ARP packets are read (hardware type 1, protocol 0x0800, sizes
// 6 and 4); every other packet, and our own echoed frames and group senders, are counted and
// dropped. It learns the sender, reports a station using one of our addresses, and answers
// requests for our addresses, proxied addresses and published entries in the same buffer.
// Gratuitous packets teach only senders on one of the receiving interface's networks.
#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/stack/utils/byteorder.h"

namespace {


uint32_t read_ip(const uint8_t* b)
{
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

bool well_formed(const ARPHDR* a)
{
    return a->HardType == HNC16(ARP_HARD_ETHER) && a->ProtocolType == HNC16(OKU_ETHERTYPE_IPV4) && a->HardSize == 6 &&
           a->ProtocolSize == 4;
}

bool all_zero(const uint8_t* mac)
{
    static constexpr uint8_t zero[6] = {};
    return std::memcmp(mac, zero, 6) == 0;
}

void release(void*& r)
{
    if (r) RtDeRef(r);
    r = nullptr;
}

// Rewrites the request as the reply claiming `claimed` for `mac`; true when it was sent.
bool reply(PBM_Pkt* p, NETIF_DEVICE* dev, ARPHDR* a, uint32_t claimed, const uint8_t* mac)
{
    if (a->Op != HNC16(ARP_OP_REQUEST)) return false;
    uint8_t requester[6];
    std::memcpy(requester, a->SrcAddr, 6);
    const uint32_t asker = read_ip(a->IPSrc);
    a->HardType = HNC16(ARP_HARD_ETHER);
    a->ProtocolType = HNC16(OKU_ETHERTYPE_IPV4);
    a->HardSize = 6;
    a->ProtocolSize = 4;
    a->Op = HNC16(ARP_OP_REPLY);
    std::memcpy(a->DstAddr, requester, 6);
    std::memcpy(a->SrcAddr, mac, 6);
    std::memcpy(a->IPSrc, &claimed, 4);
    std::memcpy(a->IPDst, &asker, 4);
    p->ValidLen = sizeof(ARPHDR);
    uint8_t src[6];
    std::memcpy(src, mac, 6);
    if (DREBAddHeader(dev, p, requester, src, OKU_ETHERTYPE_ARP) < 0) {
        PBM_free(p);
        return true;
    }
    DREBSendPacket(dev, p);
    return true;
}

}  // namespace

void LLIRxPacket(PBM_Pkt* pPkt)
{
    auto* dev = static_cast<NETIF_DEVICE*>(pPkt->hIFRx);
    auto* a = reinterpret_cast<ARPHDR*>(pPkt->pDataBuffer + pPkt->DataOffset);
    uint32_t* dropped = nullptr;
    if (!dev || pPkt->ValidLen < sizeof(ARPHDR))
        dropped = &OSSA_llistats.InShort;
    else if (!well_formed(a))
        dropped = &OSSA_llistats.InBadFormat;
    else if (std::memcmp(a->SrcAddr, dev->mac_address, 6) == 0)
        dropped = &OSSA_llistats.InOwnMac;
    else if (a->SrcAddr[0] & 1)
        dropped = &OSSA_llistats.InGroupMac;
    if (dropped) {
        ++*dropped;
        PBM_free(pPkt);
        return;
    }
    const uint32_t ipSrc = read_ip(a->IPSrc), ipDst = read_ip(a->IPDst);
    uint8_t senderMac[6], replyMac[6];
    std::memcpy(senderMac, a->SrcAddr, 6);
    std::memcpy(replyMac, dev->mac_address, 6);

    if (_ipcfg.RtGarp && ipSrc == ipDst && all_zero(a->DstAddr)) {
        void* r = nullptr;
        if (BindFindByHost(nullptr, ipSrc))   // a station claiming our address: a conflict
            RTCReport(RTCMSG_DUPIP, ipSrc, reinterpret_cast<uintptr_t>(senderMac));
        else if (_ipcfg.RtGarp == 1)
            r = updateRtTable(dev, ipSrc, senderMac);
        else if (BindFindByNet(dev, ipSrc))   // only on-link senders may make an entry
            r = LLIValidateRoute(dev, ipSrc, senderMac);
        release(r);
        PBM_free(pPkt);
        return;
    }

    void* held = nullptr;
    uint32_t claimed = ipDst;
    bool answer = true;
    if (BindFindByHost(dev, ipSrc)) {
        RTCReport(RTCMSG_DUPIP, ipSrc, reinterpret_cast<uintptr_t>(senderMac));
        claimed = ipSrc;   // the reply defends the address
    } else if (void* b = BindFindByHost(dev, ipDst)) {
        uint32_t net, mask;
        BindGetIP(b, nullptr, &net, &mask);
        if (ipSrc != 0 && (ipSrc & mask) == net) held = LLIValidateRoute(dev, ipSrc, senderMac);
    } else {
        held = RtFind(RTCALL_PROXY, ipDst);
        if (!held || static_cast<RT*>(held)->hIF == dev) {
            release(held);
            held = RtFind(RTCALL_PROXYPUB, ipDst);
            auto* r = static_cast<RT*>(held);
            answer = r && r->hIF == dev && r->hLLI;
            if (answer) std::memcpy(replyMac, static_cast<LLI*>(r->hLLI)->MacAddr, 6);
        }
        if (!answer) ++OSSA_llistats.InIgnored;
    }
    const bool sent = answer && reply(pPkt, dev, a, claimed, replyMac);
    release(held);
    if (!sent) PBM_free(pPkt);
}
