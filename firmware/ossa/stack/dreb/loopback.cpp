// The loop-back queue (loopback.h): a ring of packets with their receive entries.
#include "ossa/stack/dreb/loopback.h"

#include <array>

LOOPBACKSTATS OSSA_loopback;

namespace {

struct Waiting {
    PBM_Pkt* pkt;
    LoopbackRxFxn rx;
};

std::array<Waiting, LOOPBACK_MAX_PACKETS> ring;
uint32_t head, count;   // the oldest entry and the number waiting
STKEVENT_Handle event;

void put(const Waiting& w)
{
    ring[(head + count) % LOOPBACK_MAX_PACKETS] = w;
    ++count;
}

Waiting take()
{
    const Waiting w = ring[head];
    head = (head + 1) % LOOPBACK_MAX_PACKETS;
    --count;
    return w;
}

}  // namespace

void LoopbackInit(STKEVENT_Handle hEvent) { event = hEvent; }

void LoopbackQueue(PBM_Pkt* pPkt, LoopbackRxFxn rx)
{
    if (count == LOOPBACK_MAX_PACKETS || !event) {
        ++OSSA_loopback.Dropped;
        PBM_free(pPkt);
        return;
    }
    put({pPkt, rx});
    ++OSSA_loopback.Queued;
    STKEVENT_signal(event, STKEVENT_ETHERNET);
}

void LoopbackService(void)
{
    for (uint32_t n = count; n; --n) {
        const Waiting w = take();
        w.rx(w.pkt);
    }
}

void LoopbackFlush(void)
{
    while (count) {
        ++OSSA_loopback.Dropped;
        PBM_free(take().pkt);
    }
}

void LoopbackDeviceGone(const NETIF_DEVICE* dev)
{
    for (uint32_t n = count; n; --n) {
        const Waiting w = take();
        if (w.pkt->hIFRx != dev && w.pkt->hIFTx != dev) {
            put(w);   // back at the end: the order of the others stays
            continue;
        }
        ++OSSA_loopback.Dropped;
        PBM_free(w.pkt);
    }
}
