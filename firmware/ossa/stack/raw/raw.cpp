// Raw IP sockets over IPv4: a send is one datagram behind the socket's prefilled header (or
// the caller's own), and every local datagram of another protocol is offered, whole and header
// included, to the matching raw sockets.
#include "ossa/os/mem.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/udp/udp.h"
#include "ossa/stack/utils/byteorder.h"

// Moves datagrams between raw IPv4 sockets and the IP layer. RawOutput copies the caller's bytes
// into one packet and passes it to IPTxPacket; RawInput walks the matching sockets, queues the
// datagram in their receive buffers and wakes readers through SockNotify. RawInput owns the packet
// it is given: on return it has been queued or freed.
RAWSTATS OSSA_raws;

int RawOutput(void* hSock, unsigned char* buf, int32_t size, int32_t* pRetSize)
{
    auto* ps = static_cast<SOCK*>(hSock);
    auto* rt = static_cast<RT*>(ps->hRoute);
    *pRetSize = 0;
    PBM_Pkt* p = SockCreatePacket(ps, static_cast<uint32_t>(size));
    if (!p) {
        ++OSSA_raws.SndNoPacket;
        return OSSA_ENOBUFS;
    }
    mmCopy(p->pDataBuffer + p->DataOffset + p->IpHdrLen, buf, static_cast<uint32_t>(size));
    // The new reference is taken before the packet's old one is dropped: if both name the same
    // route, its count cannot reach zero in between.
    if (rt) ExecHRef(rt);
    if (p->hRoute) RtDeRef(p->hRoute);
    p->hRoute = rt;
    p->hIFTx = rt ? nullptr : ps->hIFTx;
    ++OSSA_raws.SndTotal;
    int rc = IPTxPacket(p, ps->OptionFlags & (SO_DONTROUTE | SO_BROADCAST));
    if (rc == 0) *pRetSize = size;
    return rc;
}

void RawInput(PBM_Pkt* pPkt)
{
    ++OSSA_raws.RcvTotal;
    const IPHDR* ip = ip_header(pPkt);
    const uint32_t len = HNC16(ip->TotalLen);
    pPkt->ValidLen = len;
    pPkt->Aux1 = 0x10000;
    pPkt->Aux2 = ip->IPSrc;
    const bool group = ip->IPDst == IPN_BROADCAST || IPN_MULTICAST(ip->IPDst) ||
                       (pPkt->Flags & (FLG_PKT_MACMCAST | FLG_PKT_MACBCAST));
    const uint32_t prot = ip->Protocol, LIP = ip->IPDst, FIP = ip->IPSrc;
    bool handedOver = false;
    void* next = SockPcbResolveChain(nullptr, SOCKPROT_RAW, prot, LIP, 0, FIP, 0);
    while (next && !handedOver) {
        auto* ps = static_cast<SOCK*>(next);
        // The successor is looked up first because it decides who gets the original: with matches
        // A, B and C, A and B get copies and C the original.
        next = SockPcbResolveChain(ps, SOCKPROT_RAW, prot, LIP, 0, FIP, 0);
        if (group && ps->hIFTx && ps->hIFTx != pPkt->hIFRx) continue;
        const auto* sb = static_cast<const SB*>(ps->hSBRx);
        if (static_cast<int32_t>(len) > sb->Max - sb->Total) {
            ++OSSA_raws.RcvFull;
            continue;
        }
        // If the copy fails, this socket gets the original and the walk ends, so later matches
        // miss the datagram.
        PBM_Pkt* copy = next ? PBM_copy(pPkt) : nullptr;
        PBM_Pkt* give = copy ? copy : pPkt;
        handedOver = give == pPkt;
        SBWrite(ps->hSBRx, static_cast<int32_t>(len), nullptr, give);
        SockNotify(ps, SOCK_NOTIFY_RCVDATA);
    }
    if (!handedOver) PBM_free(pPkt);
}
