// ICMPv6 output: neighbour solicitations.
#include "ossa/stack/icmpv6/icmpv6.h"

#include <cstring>

#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/utils/byteorder.h"

ICMPV6STATS OSSA_icmp6stats;

namespace {

constexpr uint8_t kTypeNS = 135;
constexpr uint8_t kNdHopLimit = 255;
constexpr uint32_t kNsLen = 24;           // type, code, checksum, reserved, target
constexpr uint32_t kLinkOptionLen = 8;    // source link-layer address option
constexpr uint8_t kOptSourceLinkAddr = 1;

}  // namespace

int ICMPv6SendNS(NETIF_DEVICE* ptr_device, IP6N DstAddress, IP6N SrcAddress, IP6N TargetAddress)
{
    ++OSSA_icmp6stats.OutMsgs;
    const uint32_t len = kNsLen + (IPv6IsUnspecified(SrcAddress) ? 0 : kLinkOptionLen);
    PBM_Pkt* p = DREBCreatePacket(IPV6_HEADER_LEN + len);
    if (!p) {
        DbgPrintf(DBG_INFO, "ICMPv6SendNS: OOM\n");
        NotifyLowResource();
        return -1;
    }
    IPV6HDR* h = IPv6Header(p);
    std::memset(h, 0, IPV6_HEADER_LEN + len);
    h->NextHeader = IPV6_NEXTHDR_ICMPV6;
    h->HopLimit = kNdHopLimit;
    h->SrcAddr = SrcAddress;
    h->DstAddr = DstAddress;
    uint8_t* m = reinterpret_cast<uint8_t*>(h) + IPV6_HEADER_LEN;
    m[0] = kTypeNS;
    std::memcpy(m + 8, &TargetAddress, sizeof TargetAddress);
    if (len > kNsLen) {
        m[kNsLen] = kOptSourceLinkAddr;
        m[kNsLen + 1] = 1;
        std::memcpy(m + kNsLen + 2, ptr_device->mac_address, 6);
    }
    PSEUDOV6 ph{};
    ph.SrcAddr = SrcAddress;
    ph.DstAddr = DstAddress;
    const uint16_t be = HNC16(static_cast<uint16_t>(len));
    std::memcpy(&ph.PktLen, &be, 2);
    ph.NxtHdr = IPV6_NEXTHDR_ICMPV6;
    const uint16_t sum = IPv6Layer4ComputeChecksum(m, &ph);
    std::memcpy(m + 2, &sum, 2);
    p->ValidLen = len;
    p->hIFTx = ptr_device;
    IPv6TxPacket(p, 0);
    return 0;
}
