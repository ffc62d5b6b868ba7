// A transmit and a receive channel of a driver instance paired with the virtual SoC's loopback
// peer, and the host packet descriptors that travel through them: what the transmit channel
// sends comes back on the receive channel's default flow. Used by the channel tests and the
// benchmarks.
#pragma once

#include <cstring>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "drv/fenn/src/FennCh.h"
#include "drv/fenn/src/FennRing.h"
#include "vsoc/probe/Dma.h"

namespace fenn_test {

constexpr uint32_t kLoopbackElems = 16;

// Memory of the three rings of one channel.
struct ChannelRings {
    alignas(FENN_RING_MEM_ALIGN) uint64_t fq[kLoopbackElems];
    alignas(FENN_RING_MEM_ALIGN) uint64_t cq[kLoopbackElems];
    alignas(FENN_RING_MEM_ALIGN) uint64_t td[kLoopbackElems];
};

inline Fenn_RingPrms loopbackRingPrms(uint64_t* mem)
{
    Fenn_RingPrms p;
    FennRingPrms_init(&p);
    p.ringMem = mem;
    p.ringMemSize = kLoopbackElems * sizeof(uint64_t);
    p.elemCnt = kLoopbackElems;
    return p;
}

// Open parameters of a channel paired with the loopback peer, with all three rings.
inline Fenn_ChPrms loopbackPrms(uint32_t chType, ChannelRings& mem)
{
    Fenn_ChPrms p;
    FennChPrms_init(&p, chType);
    p.peerChNum = chType == FENN_CH_TYPE_TX ? vsoc::LoopbackPeer::kDestinationThread : vsoc::LoopbackPeer::kSourceThread;
    p.fqRingPrms = loopbackRingPrms(mem.fq);
    p.cqRingPrms = loopbackRingPrms(mem.cq);
    p.tdCqRingPrms = loopbackRingPrms(mem.td);
    return p;
}

// The default configuration of each side of an open channel (both for block copy).
inline int32_t configureDefaults(Fenn_ChHandle ch)
{
    int32_t status = FENN_SOK;
    if ((ch->chType & FENN_CH_FLAG_TX) != 0) {
        Fenn_ChTxPrms p;
        FennChTxPrms_init(&p, ch->chType);
        status = Fenn_chConfigTx(ch, &p);
    }
    if (status == FENN_SOK && (ch->chType & FENN_CH_FLAG_RX) != 0) {
        Fenn_ChRxPrms p;
        FennChRxPrms_init(&p, ch->chType);
        status = Fenn_chConfigRx(ch, &p);
    }
    return status;
}

// Opens and configures both channels, then enables the receive side before the transmit side
// so that nothing sent finds its receiver off. Stops at the first failure.
inline int32_t openLoopback(Fenn_DrvHandle drv, Fenn_ChObj& tx, ChannelRings& txMem, Fenn_ChObj& rx, ChannelRings& rxMem)
{
    Fenn_ChPrms txPrms = loopbackPrms(FENN_CH_TYPE_TX, txMem);
    Fenn_ChPrms rxPrms = loopbackPrms(FENN_CH_TYPE_RX, rxMem);
    int32_t status = Fenn_chOpen(drv, &tx, FENN_CH_TYPE_TX, &txPrms);
    if (status == FENN_SOK) status = configureDefaults(&tx);
    if (status == FENN_SOK) status = Fenn_chOpen(drv, &rx, FENN_CH_TYPE_RX, &rxPrms);
    if (status == FENN_SOK) status = configureDefaults(&rx);
    if (status == FENN_SOK) status = Fenn_chEnable(&rx);
    if (status == FENN_SOK) status = Fenn_chEnable(&tx);
    return status;
}

// A receive descriptor offering an empty buffer.
inline void prepareRxDesc(AnvlDma_AnvlHpdDesc& desc, uint8_t* buf, uint32_t bufBytes)
{
    std::memset(&desc, 0, sizeof desc);
    desc.hostDesc.orgBufLen = bufBytes;
    desc.hostDesc.orgBufPtr = reinterpret_cast<uintptr_t>(buf);
}

// A host packet descriptor of one buffer holding `length` bytes, going back to `returnRing`
// once sent.
inline void prepareTxDesc(AnvlDma_AnvlHpdDesc& desc, uint8_t* buf, uint32_t length, uint32_t bufBytes, uint16_t returnRing)
{
    constexpr uint32_t kHostPacketType = 1u << 30;
    std::memset(&desc, 0, sizeof desc);
    OKU_FennpVosk5HMPD& h = desc.hostDesc;
    h.descInfo = kHostPacketType | length;
    h.pktInfo2 = returnRing;
    h.bufPtr = reinterpret_cast<uintptr_t>(buf);
    h.bufInfo1 = length;
    h.orgBufLen = bufBytes;
    h.orgBufPtr = h.bufPtr;
}

// Submission and offering are ring pushes of the descriptor's address.
inline int32_t pushDesc(Fenn_RingHandle ring, const AnvlDma_AnvlHpdDesc& desc)
{
    return Fenn_ringQueueRaw(ring, reinterpret_cast<uintptr_t>(&desc));
}

}  // namespace fenn_test
