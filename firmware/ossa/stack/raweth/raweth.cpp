// Raw Ethernet frames in and out of their sockets.
#include "ossa/stack/raweth/raweth.h"

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/mem.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"

RAWETHSTATS OSSA_raweths;

int RawEthRxPacket(PBM_Handle hPkt)
{
    ++OSSA_raweths.RcvTotal;
    hPkt->DataOffset -= hPkt->L2HdrLen;
    hPkt->ValidLen += hPkt->L2HdrLen;
    const uint8_t* frame = hPkt->pDataBuffer + hPkt->DataOffset;
    const uint32_t type = OKU_getBe16(frame + OKU_ETH_TYPE_OFFSET);
    SOCKRAWETH* ps = RawEthSockPcbFind(type, static_cast<NETIF_DEVICE*>(hPkt->hIFRx));
    const SB* sb = ps ? static_cast<const SB*>(ps->hSBRx) : nullptr;
    if (!sb || static_cast<int64_t>(hPkt->ValidLen) > sb->Max - sb->Total) {
        ++OSSA_raweths.RcvDrops;
        return -1;
    }
    SBWrite(ps->hSBRx, 0, nullptr, hPkt);
    RawEthSockNotify(ps, SOCK_NOTIFY_RCVDATA);
    return 0;
}

int RawEthTxPacket(SOCKRAWETH* ps, const unsigned char* pFrame, int length)
{
    const auto len = static_cast<uint32_t>(length);
    if (ps->TxBufSize && ps->TxBufSize < len) return OSSA_EMSGSIZE;
    if (len > ps->hIF->mtu) return OSSA_EMSGSIZE;
    PBM_Handle p = DREBCreatePacket(len);
    if (!p) {
        ++OSSA_raweths.SndNoPacket;
        return OSSA_ENOBUFS;
    }
    // The caller's header takes the link header's room.
    p->DataOffset -= RAWETH_HEADER_LEN;
    mmCopy(p->pDataBuffer + p->DataOffset, pFrame, len);
    p->ValidLen = len;
    p->PktPriority = ps->SockPriority;
    p->hIFTx = ps->hIF;
    // As on the IPv4 path, the time-stamp callback sees the finished frame just before it goes.
    if (ps->pTimestampFxn) ps->pTimestampFxn(p);
    DREBSendPacket(ps->hIF, p);
    ++OSSA_raweths.SndTotal;
    return 0;
}
