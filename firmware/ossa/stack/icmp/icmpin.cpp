// ICMP input: the message is checked (length, checksum, type) before it is counted by type;
// echo requests are answered in their own buffer; errors become control codes for the sockets
// whose traffic they quote, but only when they hold the quoted header and the ports behind it;
// redirects are applied only when they come from the current first hop toward the destination.
// What is not consumed goes to the raw sockets.
#include <cstring>

#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr uint32_t kNoCode = 0xFFFFFFFF;
constexpr uint32_t kPortsQuoted = 8;   // what the sockets (ports) and a redirect read behind the quote

// Control codes of destination-unreachable codes 0..15.
constexpr uint8_t kUnreachCode[16] = {8, 9, 10, 11, 5, 13, 8, 9, 9, 8, 9, 8, 9, 11, 11, 11};

uint32_t control_code(uint32_t type, uint32_t code)
{
    switch (type) {
    case ICMP_UNREACH: return code <= 15 ? kUnreachCode[code] : kNoCode;
    case ICMP_SOURCEQUENCH: return code == 0 ? 4 : kNoCode;
    case ICMP_TIMXCEED: return code <= 1 ? 18 + code : kNoCode;
    case ICMP_PARAMPROB: return code <= 1 ? 20 : kNoCode;
    default: return kNoCode;
    }
}

// The quoted header inside an error message, when the message holds it and 8 bytes behind it.
IPHDR* quoted_header(ICMPHDR* ic, uint32_t len)
{
    if (len < sizeof(ICMPHDR) + IPHDR_SIZE) return nullptr;
    auto* q = reinterpret_cast<IPHDR*>(reinterpret_cast<uint8_t*>(ic) + sizeof(ICMPHDR));
    const uint32_t qhl = ip_header_length(q);
    if (qhl < IPHDR_SIZE || len < sizeof(ICMPHDR) + qhl + kPortsQuoted) return nullptr;
    return q;
}

// RFC 1122: a redirect counts only from the gateway we now use toward its destination.
bool from_current_gateway(uint32_t sender, uint32_t dst)
{
    auto* r = static_cast<RT*>(RtFind(0, dst));
    if (!r) return false;
    const bool ok = (r->Flags & RTFLAG_GATEWAY) && r->IPGate == sender;
    RtDeRef(r);
    return ok;
}

void redirect(const IPHDR* ip, ICMPHDR* ic, IPHDR* quoted)
{
    const uint32_t gateway = ic->Aux, dst = quoted->IPDst;
    if (_ipcfg.IcmpDoRedirect) {
        if (from_current_gateway(ip->IPSrc, dst)) {
            RtRedirect(dst, gateway);
            SockPcbCtlError(14 + ic->Code, quoted);
        } else {
            ++OSSA_ICMPRedirectRefused;
        }
    }
    RTCReport(RTCMSG_REDIRECT, dst, gateway);
}

// The reply's source for a request to `dst`, or 0 when the request goes unanswered.
uint32_t reply_source(uint32_t dst, uint32_t requester)
{
    if (BindFindByHost(nullptr, dst) || IPN_LOOPBACK(dst)) return dst;
    if ((dst == IPN_BROADCAST && !_ipcfg.IcmpDontReplyBCast) || (IPN_MULTICAST(dst) && !_ipcfg.IcmpDontReplyMCast))
        return BindIFNet2IPHost(nullptr, requester);
    if (!_ipcfg.IcmpDontReplyBCast && _ipcfg.IpDirectedBCast)
        if (void* hIF = BindGetIFByDBCast(dst)) return BindIF2IPHost(hIF);
    return 0;
}

// True when the request was answered or dropped; false leaves it to the raw sockets.
bool echo(PBM_Pkt* p, IPHDR* ip, ICMPHDR* ic, uint32_t len)
{
    if (_ipcfg.IcmpDontReplyEcho) {
        ++OSSA_ICMPEchoRefused;
        PBM_free(p);
        return true;
    }
    const uint32_t src = reply_source(ip->IPDst, ip->IPSrc);
    if (!src) return false;
    if (IPN_NOT_UNICAST(ip->IPSrc)) {
        ++OSSA_ICMPEchoRefused;
        PBM_free(p);
        return true;
    }
    ip->Ttl = static_cast<uint8_t>(_ipcfg.IcmpTtlEcho);
    ic->Type = ICMP_ECHOREPLY;
    ip->IPDst = ip->IPSrc;
    ip->IPSrc = src;
    ++OSSA_ICMPOut[ICMP_ECHOREPLY];
    // Computed here whatever the device offers: the reply may loop back or leave elsewhere.
    ICMPChecksum(ic, len);
    if (p->IpHdrLen > IPHDR_SIZE) ICMPRevSrcRoute(p->IpHdrLen, ip);
    p->ValidLen = p->IpHdrLen + len;   // no link-layer fill in the reply
    IPTxPacket(p, IPTX_HDRINCL);
    return true;
}

}  // namespace

void ICMPInput(PBM_Pkt* pPkt)
{
    IPHDR* ip = ip_header(pPkt);
    const uint32_t hl = pPkt->IpHdrLen, total = HNC16(ip->TotalLen);
    const uint32_t len = total > hl ? total - hl : 0;
    auto* ic = reinterpret_cast<ICMPHDR*>(reinterpret_cast<uint8_t*>(ip) + hl);
    bool verified = pPkt->hIFRx && (static_cast<NETIF_DEVICE*>(pPkt->hIFRx)->flags & NETIF_FLAG_RXCSUM);
    bool bad = len < 4;
    if (!bad && !verified) {
        const uint16_t received = ic->Checksum == 0xFFFF ? 0 : ic->Checksum;
        ICMPChecksum(ic, len);
        bad = ic->Checksum != received;
    }
    if (bad || ic->Type > ICMP_MAXTYPE) {
        ++OSSA_ICMPInErrors;
        PBM_free(pPkt);
        return;
    }
    ++OSSA_ICMPIn[ic->Type];

    if (ic->Type == ICMP_ECHO) {
        if (echo(pPkt, ip, ic, len)) return;
    } else if (ic->Type == ICMP_REDIRECT && ic->Code <= 3) {
        if (IPHDR* q = quoted_header(ic, len))
            redirect(ip, ic, q);
        else
            ++OSSA_ICMPShortErrors;
    } else if (uint32_t code = control_code(ic->Type, ic->Code); code != kNoCode) {
        if (IPHDR* q = quoted_header(ic, len))
            SockPcbCtlError(code, q);
        else
            ++OSSA_ICMPShortErrors;
    }
    RawInput(pPkt);
}
