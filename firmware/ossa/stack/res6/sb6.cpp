// IPv6 socket buffers: the IPv4 buffers' storage and rules, with the sender's IPv6 address.
#include "ossa/stack/res6/sb6.h"

#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock6/sock6.h"

void* SB6New(int32_t Max, int32_t Min, uint32_t Mode)
{
    if ((Mode != SB_MODE_RING && Mode != SB_MODE_DATAGRAM) || Max == 0 || Min == 0) return nullptr;
    return SBNew(Max, Min, Mode);
}

void SB6Free(void* h) { SBFree(h); }

void SB6Flush(void* h, uint32_t fFree) { SBFlush(h, fFree); }

int32_t SB6Read(void* h, int32_t Size, int32_t Off, uint8_t* pbDst, sockaddr_in6* pPeer, uint8_t flagPeek)
{
    const auto* sb = static_cast<const SB*>(h);
    if (sb->Mode == SB_MODE_DATAGRAM && sb->pPktFirst && pPeer) {
        const PBM_Pkt* pkt = sb->pPktFirst;
        pPeer->sin6_port = static_cast<uint16_t>(pkt->SrcPort);
        pPeer->sin6_addr.s6_addr = pkt->SrcAddress;
        pPeer->sin6_scope_id = pkt->Aux1;
    }
    return SBRead(h, Size, Off, pbDst, nullptr, nullptr, flagPeek);
}

// A queued datagram keeps the arrival interface's index (in Aux1) rather than its record, which
// may go (a VLAN deleted) before the datagram is read.
int32_t SB6Write(void* h, int32_t Size, const void* pData, PBM_Pkt* pPkt)
{
    if (pPkt) {
        const auto* dev = static_cast<const NETIF_DEVICE*>(pPkt->hIFRx);
        pPkt->Aux1 = dev ? dev->index : 0;
        pPkt->hIFRx = nullptr;
    }
    return SBWrite(h, Size, pData, pPkt);
}

int32_t SB6SetMax(void* h, int32_t Max) { return SBSetMax(h, Max); }
