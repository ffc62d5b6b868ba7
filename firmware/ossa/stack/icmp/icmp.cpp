// The ICMP sending side (see icmp.h). An error never answers a fragment other than the first,
// a packet from or to an address that is not unicast, a directed broadcast, or another ICMP
// error; it quotes the offending header and at most 8 bytes behind it, never more than the
// datagram held.
#include "ossa/stack/icmp/icmp.h"

#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/sum.h"

// Indexed directly by ICMP type, with 19 entries for types 0 to 18. A type must be range-checked
// before it is used as an index.
uint32_t OSSA_ICMPIn[ICMP_TYPES];
uint32_t OSSA_ICMPOut[ICMP_TYPES];
uint32_t OSSA_ICMPInErrors;
uint32_t OSSA_ICMPOutErrors;
uint32_t OSSA_ICMPEchoRefused;
uint32_t OSSA_ICMPShortErrors;
uint32_t OSSA_ICMPRedirectRefused;

namespace {

constexpr uint32_t kQuotedPayload = 8;

// Queries may draw errors; errors (and unknown types) never do.
bool is_icmp_query(uint8_t type)
{
    switch (type) {
    case 0: case 8: case 9: case 10: case 13: case 14: case 15: case 16: case 17: case 18: return true;
    default: return false;
    }
}

bool error_allowed(const IPHDR* h, uint32_t hl, uint32_t total)
{
    // What remains after masking is mainly the fragment offset. A first fragment, 0x2000, passes;
    // a later one such as 0x20B9 leaves 0xB9 and is refused.
    if (HNC16(h->FlagOff) & ~static_cast<uint32_t>(IP_DF | IP_MF)) return false;
    if (IPN_NOT_UNICAST(h->IPSrc) || IPN_NOT_UNICAST(h->IPDst)) return false;
    if (BindGetIFByDBCast(h->IPDst)) return false;
    if (h->Protocol == IPPROTO_ICMP) {
        const auto* quoted = reinterpret_cast<const uint8_t*>(h) + hl;
        // The length test comes first because a datagram that ends with its header has no type
        // byte to read; it gets no error either.
        if (total < hl + 1 || !is_icmp_query(quoted[0])) return false;
    }
    return true;
}

// A new packet with room for an IPv4 header and an ICMP message of `icmpBytes`.
PBM_Pkt* icmp_packet(uint32_t icmpBytes, IPHDR*& ip, uint8_t*& icmp)
{
    PBM_Pkt* p = DREBCreatePacket(IPHDR_SIZE + icmpBytes);
    if (!p) {
        ++OSSA_ICMPOutErrors;
        return nullptr;
    }
    ip = ip_header(p);
    // Callers rely on the zeroing and set only the fields that differ from 0; ICMPSendRtAdv, for
    // example, never writes Code.
    mmZeroInit(ip, IPHDR_SIZE + icmpBytes);
    icmp = reinterpret_cast<uint8_t*>(ip) + IPHDR_SIZE;
    p->ValidLen = IPHDR_SIZE + icmpBytes;
    return p;
}

void fill_ip(IPHDR* ip, uint32_t src, uint32_t dst)
{
    // Version 4 and five 32-bit words, the 20 bytes icmp_packet leaves before the ICMP message.
    ip->VerLen = 0x45;
    ip->Ttl = static_cast<uint8_t>(_ipcfg.IcmpTtl);
    ip->Protocol = IPPROTO_ICMP;
    ip->IPSrc = src;
    ip->IPDst = dst;
}

}  // namespace

void ICMPClearStats(void)
{
    std::memset(OSSA_ICMPIn, 0, sizeof OSSA_ICMPIn);
    std::memset(OSSA_ICMPOut, 0, sizeof OSSA_ICMPOut);
    OSSA_ICMPInErrors = OSSA_ICMPOutErrors = OSSA_ICMPEchoRefused = OSSA_ICMPShortErrors = OSSA_ICMPRedirectRefused = 0;
}

void ICMPGenPacket(IPHDR* pIpHdr, void* hIFRx, uint32_t Type, uint32_t Code, uint32_t Aux)
{
    if (Type > ICMP_MAXTYPE) {
        ++OSSA_ICMPOutErrors;
        return;
    }
    uint32_t hl = ip_header_length(pIpHdr);
    const uint32_t total = HNC16(pIpHdr->TotalLen);
    if (hl < IPHDR_SIZE || hl > total) return;   // no header we could quote
    if (!error_allowed(pIpHdr, hl, total)) return;
    // Counted before the packet exists, so a failed allocation shows up both here and in
    // OSSA_ICMPOutErrors.
    ++OSSA_ICMPOut[Type];
    // A 1500-byte datagram with a 20-byte header is quoted for 28 bytes, one of 24 bytes for all
    // 24.
    const uint32_t quote = hl + kQuotedPayload < total ? hl + kQuotedPayload : total;
    IPHDR* ip;
    uint8_t* icmp;
    PBM_Pkt* p = icmp_packet(sizeof(ICMPHDR) + quote, ip, icmp);
    if (!p) return;
    auto* ic = reinterpret_cast<ICMPHDR*>(icmp);
    ic->Type = static_cast<uint8_t>(Type);
    ic->Code = static_cast<uint8_t>(Code);
    // Stored without conversion, so the caller passes it in network byte order.
    ic->Aux = Aux;
    mmCopy(icmp + sizeof(ICMPHDR), pIpHdr, quote);
    ICMPChecksum(ic, sizeof(ICMPHDR) + quote);
    // Without a receiving interface the source is looked up from the sender's address, and the
    // second call is the fallback when that yields 0.
    uint32_t src = hIFRx ? BindIF2IPHost(hIFRx) : BindIFNet2IPHost(nullptr, pIpHdr->IPSrc);
    if (!hIFRx && !src) src = BindIF2IPHost(nullptr);
    fill_ip(ip, src, pIpHdr->IPSrc);
    IPTxPacket(p, 0);
}

void ICMPSendRtAdv(void* hIFTx, uint32_t Life, uint32_t IPAddr, int32_t Pref)
{
    IPHDR* ip;
    uint8_t* icmp;
    // The advertisement body overlays Aux, so only the first 4 bytes of ICMPHDR precede it: 4 + 12
    // = 16 bytes.
    PBM_Pkt* p = icmp_packet(4 + sizeof(ICMPRTAHDR), ip, icmp);
    if (!p) return;
    auto* ic = reinterpret_cast<ICMPHDR*>(icmp);
    ic->Type = ICMP_ROUTERADVERT;
    auto* adv = reinterpret_cast<ICMPRTAHDR*>(icmp + 4);
    adv->NumAddr = 1;
    adv->Size = 2;
    adv->Lifetime = HNC16(static_cast<uint16_t>(Life));
    adv->IPAddr = IPAddr;
    adv->Pref = static_cast<int32_t>(HNC32(static_cast<uint32_t>(Pref)));
    ++OSSA_ICMPOut[ICMP_ROUTERADVERT];
    ICMPChecksum(ic, 4 + sizeof(ICMPRTAHDR));
    fill_ip(ip, IPAddr, IPN_BROADCAST);
    p->hIFTx = hIFTx;
    IPTxPacket(p, IPTX_BROADCAST);
}

void ICMPChecksum(ICMPHDR* pIcHdr, uint32_t Size)
{
    // The field is part of the summed bytes and must be 0 while the sum is taken, so call this
    // after all other fields and data are written.
    pIcHdr->Checksum = 0;
    pIcHdr->Checksum = static_cast<uint16_t>(~FoldSum(SumBytes(reinterpret_cast<const uint8_t*>(pIcHdr), Size)));
}

// Turns a recorded source route round in place. With list A, B, C and destination D, C becomes the
// destination and D takes its place; the entries before it are then swapped, leaving B, A, D.
void ICMPRevSrcRoute(uint32_t IPHdrLen, IPHDR* pIpHdr)
{
    if (IPHdrLen <= IPHDR_SIZE) return;
    const uint32_t n = IPHdrLen - IPHDR_SIZE;
    uint8_t* opts = reinterpret_cast<uint8_t*>(pIpHdr) + IPHDR_SIZE;
    for (uint32_t off = 0; off < n;) {
        uint8_t* opt = opts + off;
        if (opt[0] == IPOPT_EOL) return;
        if (opt[0] == IPOPT_NOP) {
            ++off;
            continue;
        }
        // Every option must lie inside the options, with its type, length and pointer bytes.
        if (n - off < 2) return;
        const uint32_t len = opt[1];
        // A length below 2 could stop the walk from advancing, and one beyond the remaining bytes
        // would reach outside the header. Either ends the walk, with earlier options already
        // changed.
        if (len < 2 || len > n - off) return;
        if ((opt[0] == IPOPT_LSRR || opt[0] == IPOPT_SSRR) && len >= 3 + 4) {
            // Pointer value 4 names the first address, so the reversed route starts unused.
            opt[2] = 4;
            const uint32_t count = (len - 3) / 4;
            uint8_t* list = opt + 3;
            uint8_t tmp[4];
            std::memcpy(tmp, list + 4 * (count - 1), 4);
            std::memcpy(list + 4 * (count - 1), &pIpHdr->IPDst, 4);
            std::memcpy(&pIpHdr->IPDst, tmp, 4);
            // With a single address, count - 2 wraps to a huge j; the count test in the condition
            // keeps the loop from running.
            for (uint32_t i = 0, j = count - 2; count >= 2 && i < j; ++i, --j) {
                std::memcpy(tmp, list + 4 * i, 4);
                std::memcpy(list + 4 * i, list + 4 * j, 4);
                std::memcpy(list + 4 * j, tmp, 4);
            }
        }
        off += len;
    }
}
