// Virtqueues between this core and each remote processor: one transmit and one receive queue
// per remote in the split-ring layout, their ring operations, the creation of every pair (in
// the shared pool for the real-time and DSP cores, at the resource table's addresses for the
// host-OS core once it reports ready) and the binding of each receive queue to its mailbox.
//
// Ring operations take no lock (callers serialise; the message layer does). Everything read
// from a ring the peer writes is checked before use: an index at or beyond the ring size or a
// buffer outside the pair's shared area is dropped and counted in the queue's statistics.
#pragma once

#include <stdint.h>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/src/IpcResourceTable.h"
#include "drv/ipc/src/VringLayout.h"

enum VIRTIO_DIR : uint32_t {
    VIRTIO_TX = 0,
    VIRTIO_RX = 1,
};

typedef void (*Virtio_callback)(uint32_t* priv);

struct VRing {
    uint32_t num;
    vring_desc* desc;
    vring_avail* avail;
    vring_used* used;
};

// Drops of a queue, by cause.
struct Virtio_Stats {
    uint32_t badIndex;        // a ring entry naming a descriptor at or beyond the ring size
    uint32_t badDescriptor;   // a buffer outside the queue's buffer area or longer than a buffer
    uint32_t indexJump;       // the peer's index moved by more than the ring holds
};

struct Virtio_Object {
    uint16_t id;
    Virtio_callback callback;
    uint32_t* callback_priv;
    VRing vring;
    uint16_t last_avail_idx;
    uint16_t last_used_idx;
    uint16_t procId;
    uint8_t status;
    VIRTIO_DIR direction;
    void* rscTable;
    uint32_t timeoutCnt;
    uint32_t bufBase;   // the area every buffer of this queue lies in
    uint32_t bufSize;
    Virtio_Stats stats;
};
typedef Virtio_Object* Virtio_Handle;

struct Ipc_VirtIoParams {
    void* vqObjBaseAddr;
    uint32_t vqBufSize;
    void* vringBaseAddr;
    uint32_t vringBufSize;
    uint32_t timeoutCnt;
};

struct Ipc_VirtioInfo {
    uint32_t daTx;
    uint32_t daRx;
    uint32_t primeBuf;
    uint32_t align;
    uint32_t num;
    uint32_t selfId;
    uint32_t remoteId;
    uint32_t txNotifyId;
    uint32_t rxNotifyId;
    // Where each queue's buffers lie: in a pool pair the owner's buffer slot beside its ring
    // (this core's for the transmit ring, the peer's for the receive ring); for the host-OS
    // pair the host-OS area.
    uint32_t txBufBase;
    uint32_t rxBufBase;
    uint32_t bufSize;
};

struct Vring_Params {
    uint32_t num;
    uint32_t addr;
    uint32_t align;
    uint32_t bufBase;
    uint32_t bufSize;
};

struct VirtioIPC_Vqdev {
    uint32_t virtioId;
    uint32_t rank;
    uint32_t tx_vqId;
    uint32_t rx_vqId;
    uint32_t procId;
};

enum : uint32_t { VIRTIO_KICK_TRIES = 100 };

int32_t Ipc_loadResourceTable(void* table);
int32_t Ipc_initVirtIO(const Ipc_VirtIoParams* params);
uint32_t Ipc_getVqObjMemoryRequiredPerCore(void);
uint32_t Ipc_isRemoteReady(uint32_t procId);
int32_t Ipc_lateVirtioCreate(uint32_t procId);
uint32_t Ipc_isRemoteVirtioCreated(uint32_t procId);
uint32_t Virtio_isRemoteLinux(uint32_t procId);
uint32_t VirtioIPC_getVirtQueues(uint32_t type, uint32_t procId, uint32_t rank, uint32_t* txId, uint32_t* rxId);
int32_t Ipc_updateVirtioInfo(uint32_t selfId, uint32_t remoteId, Ipc_VirtioInfo* info);
int32_t VirtioIPC_createVirtioCorePair(const Ipc_VirtioInfo* info, uint32_t tries);
Virtio_Handle Virtio_create(uint32_t id, uint32_t procId, Virtio_callback callback, const Vring_Params* params,
                            VIRTIO_DIR direction, uint8_t ready, uint32_t tries);

// Where queue objects are taken from, in order; clears the queue registry.
void Virtio_setObjectArea(void* base, uint32_t size);

Virtio_Handle Virtio_getHandle(uint32_t procId, VIRTIO_DIR direction);
int32_t Virtio_setCallback(uint32_t procId, Virtio_callback callback, uint32_t* priv);
uint32_t Virtio_getProcId(Virtio_Handle vq);
uint32_t Virtio_isReady(Virtio_Handle vq);

// Ring operations.
int32_t Virtio_getAvailBuf(Virtio_Handle vq, void** buf, uint32_t* len);
int32_t Virtio_addUsedBuf(Virtio_Handle vq, int32_t head, uint32_t len);
void* Virtio_getUsedBuf(Virtio_Handle vq);
// The same, with the buffer's length as its descriptor gives it.
void* Virtio_getUsedBufLen(Virtio_Handle vq, uint32_t* len);
void Virtio_addAvailBuf(Virtio_Handle vq, void* buf);
void Virtio_kick(Virtio_Handle vq);
void Virtio_prime(Virtio_Handle vq, uint32_t addr, uint32_t count);
void Virtio_isr(uint32_t* msg, uint32_t procId);
