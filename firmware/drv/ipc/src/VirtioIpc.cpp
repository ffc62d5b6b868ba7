// Creation of the queue pairs: the pool's carving for the real-time and DSP cores, the
// resource table's rings for the host-OS core once it reports its device ready, and the
// table of created pairs the message layer looks queues up in.
#include <string.h>

#include "drv/ipc/Virtio.h"
#include "drv/ipc/soc/IpcSocMap.h"
#include "osal/CacheP.h"

namespace {
// Null until Ipc_loadResourceTable; while null, the host-OS core is treated like a pool processor.
Ipc_ResourceTable* rscTable;
uint32_t vringBase;
uint32_t vringSize;
uint32_t timeoutCnt = VIRTIO_KICK_TRIES;
VirtioIPC_Vqdev g_vqTable[IPC_MAX_PROCS];
uint32_t g_vqItemCnt;

// Ring positions are masked with num - 1, which works as a modulo only for powers of two. Zero
// needs its own test, since 0 & (0 - 1) is 0 too.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1u)) == 0; }

// The host-OS pair as the table describes it, or false when the table names rings or buffers
// outside the host-OS area (the table lies in memory the host writes).
bool hostOsInfo(Ipc_VirtioInfo* info)
{
    const Ipc_VDevVRing& r0 = rscTable->rpmsg_vring0;
    const Ipc_VDevVRing& r1 = rscTable->rpmsg_vring1;
    if (!isPowerOfTwo(r0.num) || r0.num > VRING_NUM || !isPowerOfTwo(r0.align) || r0.align > VRING_ALIGN ||
        r0.align < 4)
        return false;
    // After the used ring's offset come 4 bytes of flags and index, then 8 bytes per entry: 256
    // entries would add 2052.
    uint32_t ringBytes = Vring_usedOffset(r0.num, r0.align) + 4u + 8u * r0.num;
    constexpr uint64_t areaEnd = IPC_RSC_TABLE_ADDR;   // rings and buffers lie below the table
    // The 64-bit length keeps the sum from wrapping: 0xFFFFFFF0 plus 0x100 stays above areaEnd
    // instead of turning into 0xF0.
    auto fits = [&](uint32_t addr, uint64_t len) {
        return addr >= IPC_HOSTOS_AREA_BASE && addr + len <= areaEnd;
    };
    uint32_t prime = r0.da + VRING_HOSTOS_TX_BUF_OFFSET;
    if (!fits(r0.da, ringBytes) || !fits(r1.da, ringBytes) || !fits(prime, uint64_t{r0.num} * VRING_BUF_SIZE))
        return false;
    info->daTx = r0.da;
    info->daRx = r1.da;
    info->primeBuf = prime;
    info->align = r0.align;
    info->num = r0.num;
    // Descriptors of both queues may name buffers anywhere in the host-OS area, not just in one
    // slot as for pool pairs.
    info->txBufBase = info->rxBufBase = IPC_HOSTOS_AREA_BASE;
    info->bufSize = IPC_RSC_TABLE_ADDR - IPC_HOSTOS_AREA_BASE;
    return true;
}

bool pairExists(uint32_t procId) { return Ipc_isRemoteVirtioCreated(procId) != 0; }

int32_t VirtioIPC_init()
{
    for (uint32_t i = 0; i < Ipc_mpGetNumProcessors(); ++i) {
        uint32_t remote = Ipc_mpGetRemoteProcId(i);
        // A host-OS core that is not ready yet is skipped without an error; Ipc_lateVirtioCreate
        // can make its pair later.
        if (remote >= IPC_MAX_PROCS || pairExists(remote) || !Ipc_isRemoteReady(remote)) continue;
        Ipc_VirtioInfo info{};
        if (Ipc_updateVirtioInfo(Ipc_mpGetSelfId(), remote, &info) != IPC_SOK ||
            VirtioIPC_createVirtioCorePair(&info, timeoutCnt) != IPC_SOK) {
            SystemP_printf("VirtioIPC_init: Failed to create VirtIO for procId..\n");
            return IPC_EFAIL;
        }
    }
    return IPC_SOK;
}
}  // namespace

// Call before Ipc_initVirtIO: without a table, that call gives the host-OS core a pair from the
// pool instead of the table's rings.
int32_t Ipc_loadResourceTable(void* table)
{
    rscTable = static_cast<Ipc_ResourceTable*>(table);
    return IPC_SOK;
}

uint32_t Ipc_getVqObjMemoryRequiredPerCore(void) { return 2 * sizeof(Virtio_Object); }

int32_t Ipc_initVirtIO(const Ipc_VirtIoParams* params)
{
    if (!params || !params->vringBaseAddr || params->vringBufSize < VRING_POOL_MIN_SIZE) {
        SystemP_printf("Ipc_initVirtIO : Invalid Memory, Failed\n");
        return IPC_EFAIL;
    }
    // Clears the queue registry and restarts the object area, so handles must be looked up again
    // after a second call.
    Virtio_setObjectArea(params->vqObjBaseAddr, params->vqBufSize);
    g_vqItemCnt = 0;
    vringBase = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(params->vringBaseAddr));
    vringSize = params->vringBufSize;
    timeoutCnt = params->timeoutCnt;
    return VirtioIPC_init();
}

int32_t Ipc_updateVirtioInfo(uint32_t selfId, uint32_t remoteId, Ipc_VirtioInfo* info)
{
    if (selfId >= IPC_MAX_PROCS || remoteId >= IPC_MAX_PROCS || selfId == remoteId) return IPC_EFAIL;
    // Both cores order the two ids alike and so reach the same pairBase, whichever of them calls.
    uint32_t lo = selfId < remoteId ? selfId : remoteId;
    uint32_t hi = selfId < remoteId ? remoteId : selfId;
    uint32_t pairBase = vringBase + Vring_pairIndex(lo, hi, IPC_MAX_PROCS) * VRING_POOL_SLOTS_PER_PAIR * VRING_POOL_SLOT_SIZE;
    auto slot = [&](uint32_t s) { return pairBase + s * VRING_POOL_SLOT_SIZE; };
    bool selfIsLo = selfId == lo;
    info->selfId = selfId;
    info->remoteId = remoteId;
    info->txNotifyId = selfIsLo ? 1 : 0;
    info->rxNotifyId = selfIsLo ? 0 : 1;
    if (Virtio_isRemoteLinux(remoteId)) return hostOsInfo(info) ? IPC_SOK : IPC_EFAIL;
    // One core's transmit side is the other's receive side. The lower id sends with its ring in
    // slot 0 and buffers in slot 1, and receives from slots 2 and 3; the higher id has them
    // swapped. The notify ids cross too: the lower sends with 1 and the higher receives on 1.
    info->daTx = slot(selfIsLo ? 0 : 2);
    info->primeBuf = slot(selfIsLo ? 1 : 3);
    info->daRx = slot(selfIsLo ? 2 : 0);
    info->align = VRING_ALIGN;
    info->num = VRING_NUM;
    info->txBufBase = info->primeBuf;
    info->rxBufBase = info->daRx + VRING_POOL_SLOT_SIZE;
    info->bufSize = VRING_POOL_SLOT_SIZE;
    return IPC_SOK;
}

int32_t VirtioIPC_createVirtioCorePair(const Ipc_VirtioInfo* info, uint32_t tries)
{
    Vring_Params tx{info->num, info->daTx, info->align, info->txBufBase, info->bufSize};
    Virtio_Handle txq = Virtio_create(info->txNotifyId, info->remoteId, nullptr, &tx, VIRTIO_TX, 0, tries);
    if (!txq) {
        SystemP_printf("TX Virtio creation failure: %d\n", static_cast<int>(info->txNotifyId));
        return IPC_EFAIL;
    }
    // Must follow Virtio_create, which clears the transmit ring and would wipe the primed buffers.
    // The receive ring is left to the peer that owns it.
    Virtio_prime(txq, info->primeBuf, info->num);
    Vring_Params rx{info->num, info->daRx, info->align, info->rxBufBase, info->bufSize};
    if (!Virtio_create(info->rxNotifyId, info->remoteId, nullptr, &rx, VIRTIO_RX, 0, tries)) {
        SystemP_printf("RX Virtio creation failure: %d\n", static_cast<int>(info->rxNotifyId));
        return IPC_EFAIL;
    }
    if (g_vqItemCnt >= IPC_MAX_PROCS) return IPC_EFAIL;
    // Listed last, so a lookup finds only pairs with both queues.
    g_vqTable[g_vqItemCnt++] = {IPC_VIRTIO_ID_RPMSG, 0, info->txNotifyId, info->rxNotifyId, info->remoteId};
    return IPC_SOK;
}

uint32_t Ipc_isRemoteReady(uint32_t procId)
{
    if (procId != IPC_MPU1_0 || !rscTable) return 1;
    // The host writes the status in memory; without the invalidate a stale cached copy could hide
    // that it became ready.
    CacheP_Inv(rscTable, sizeof(Ipc_ResourceTable));
    return rscTable->rpmsg_vdev.status == IPC_VDEV_STATUS_READY ? 1 : 0;
}

// IPC_SOK also covers no table, a host not ready yet and a pair that exists, so the call can be
// repeated; Ipc_isRemoteVirtioCreated tells whether there is a pair.
int32_t Ipc_lateVirtioCreate(uint32_t procId)
{
    if (!rscTable || !Ipc_isRemoteReady(procId) || pairExists(procId)) return IPC_SOK;
    Ipc_VirtioInfo info{};
    info.selfId = Ipc_mpGetSelfId();
    info.remoteId = procId;
    info.txNotifyId = 0;
    info.rxNotifyId = 0;
    if (!hostOsInfo(&info) || VirtioIPC_createVirtioCorePair(&info, VIRTIO_KICK_TRIES) != IPC_SOK) {
        SystemP_printf("Ipc_lateVirtioCreate: Failed to create VirtIO for procId..\n");
        return IPC_EFAIL;
    }
    return IPC_SOK;
}

uint32_t Ipc_isRemoteVirtioCreated(uint32_t procId)
{
    for (uint32_t i = 0; i < g_vqItemCnt; ++i)
        if (g_vqTable[i].procId == procId) return 1;
    return 0;
}

uint32_t Virtio_isRemoteLinux(uint32_t procId) { return procId == IPC_MPU1_0 && rscTable ? 1 : 0; }

// On a miss the outputs stay untouched; bindProcessor takes the 0 as no pair and binds nothing.
uint32_t VirtioIPC_getVirtQueues(uint32_t type, uint32_t procId, uint32_t rank, uint32_t* txId, uint32_t* rxId)
{
    for (uint32_t i = 0; i < g_vqItemCnt; ++i) {
        const VirtioIPC_Vqdev& e = g_vqTable[i];
        if (e.virtioId == type && e.procId == procId && e.rank == rank) {
            *txId = e.tx_vqId;
            *rxId = e.rx_vqId;
            return 1;
        }
    }
    return 0;
}
