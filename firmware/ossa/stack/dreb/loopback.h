// Looped-back packets: a packet the stack sends to one of its own addresses waits here, as a
// frame waits in a device's receive queue, and the scheduler hands it to its family's receive
// on its next pass (with the devices' packet service). So no receive ever runs inside a send,
// and what the sender holds (a connection, its segment) is still there when the send returns.
// The queue is bounded; a packet beyond it is dropped and counted.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "ossa/netctrl/stkevent.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/pbm/pbm.h"

constexpr uint32_t LOOPBACK_MAX_PACKETS = 64;

struct LOOPBACKSTATS {
    uint32_t Queued;    // packets that waited for the next pass
    uint32_t Dropped;   // packets refused with the queue full, let go at the stack's stop or with
                        // the device they name
};

// A family's receive entry: IPRxPacket, IPv6RxPacket. It takes the packet.
typedef void (*LoopbackRxFxn)(PBM_Pkt* pPkt);

extern "C" {
extern LOOPBACKSTATS OSSA_loopback;

// Binds the queue to the scheduler's event (the stack's run, from DREBInit).
void LoopbackInit(STKEVENT_Handle hEvent);
// Queues a packet for rx and wakes the scheduler; takes the packet.
void LoopbackQueue(PBM_Pkt* pPkt, LoopbackRxFxn rx);
// Hands the packets that waited when the pass began to their receive; those they loop back in
// turn wait for the next pass.
void LoopbackService(void);
// Frees whatever still waits (the stack's stop), each counted in Dropped.
void LoopbackFlush(void);
// Frees, each counted in Dropped, the packets that name dev as their receiving or sending
// device: it is being unregistered, and its record may be freed before the next pass.
void LoopbackDeviceGone(const NETIF_DEVICE* dev);
}
