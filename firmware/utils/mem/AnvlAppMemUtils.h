// The application's packet memory: five fixed pools in static memory, one set for the whole
// firmware. Three classes of Ethernet packet buffers (512, 1024 and 1536 bytes), each buffer
// paired for life with its packet-info record; DMA descriptors; ring memory blocks. The switch
// packet DMA layer has no memory of its own: whoever opens a transmit channel or receive flow
// gives it the four ring and descriptor callbacks below.
//
// Every element carries its own queue link, so allocation and free are constant-time queue
// operations with all interrupts briefly masked (the switch driver's queue); no heap, no other
// lock. The queues use the switch driver's OS hooks, so the driver is initialised (Anvl_init)
// before AnvlAppMemUtils_init and de-initialised after AnvlAppMemUtils_deInit. Both of those
// run in the switch manager's server task while no channel or flow is open; allocation and free
// may run in any task. Buffers, descriptors and ring storage start on 128-byte boundaries and
// are addressed by the DMA engine with the processor's own addresses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/src/AnvlQueue.h"

inline constexpr uint32_t ANVL_APPMEMUTILS_NUM_DMA_DESC = 2048;
inline constexpr uint32_t ANVL_APPMEMUTILS_NUM_RING_MEM = 32;
inline constexpr uint32_t ANVL_APPMEMUTILS_RING_MAX_ELEM_CNT = 256;
inline constexpr uint32_t ANVL_APPMEMUTILS_ALIGN = 128;

inline constexpr uint32_t ANVL_APPMEMUTILS_LARGE_POOL_PKT_SIZE = 1536;
inline constexpr uint32_t ANVL_APPMEMUTILS_MEDIUM_POOL_PKT_SIZE = 1024;
inline constexpr uint32_t ANVL_APPMEMUTILS_SMALL_POOL_PKT_SIZE = 512;
inline constexpr uint32_t ANVL_APPMEMUTILS_NUM_LARGE_POOL_PKTS = 2048;
inline constexpr uint32_t ANVL_APPMEMUTILS_NUM_MEDIUM_POOL_PKTS = 1024;
inline constexpr uint32_t ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS = 1024;

// One packet buffer's record: in its class queue while free, its packet-info handed out while
// allocated. `orgBufSize` names the class, and so the queue a free returns it to.
typedef struct AnvlAppMemUtils_EthPktMem {
    node_t node;
    AnvlDma_PktInfo appPktInfo;
    uint32_t orgBufSize;
} AnvlAppMemUtils_EthPktMem;
typedef AnvlAppMemUtils_EthPktMem AnvlAppMemUtils_AppPktInfoMem;

typedef struct AnvlAppMemUtils_DmaDescMem {
    node_t node;
    alignas(ANVL_APPMEMUTILS_ALIGN) AnvlDma_DmaDesc dmaDesc;
    uint32_t dmaDescState;   // ANVL_DESCSTATE_MEMMGR_FREE or _ALLOC
} AnvlAppMemUtils_DmaDescMem;

typedef struct AnvlAppMemUtils_RingMem {
    node_t node;
    alignas(ANVL_APPMEMUTILS_ALIGN) uint8_t ringEle[ANVL_APPMEMUTILS_RING_MAX_ELEM_CNT * ANVL_DMA_RING_ELEM_BYTES];
} AnvlAppMemUtils_RingMem;
static_assert(sizeof(AnvlAppMemUtils_RingMem::ringEle) == 2048);

typedef queue_t AnvlAppMemUtils_DmaDescMemQ;
typedef queue_t AnvlAppMemUtils_RingMemQ;
typedef queue_t AnvlAppMemUtils_EthPktMemQ;

typedef struct AnvlAppMemUtils_MemAllocObj {
    bool memUtilsInitFlag;
    AnvlAppMemUtils_DmaDescMemQ dmaDescFreeQ;
    AnvlAppMemUtils_RingMemQ ringMemQ;
    AnvlAppMemUtils_EthPktMemQ ethPktMem_LargePoolQ;
    AnvlAppMemUtils_EthPktMemQ ethPktMem_MediumPoolQ;
    AnvlAppMemUtils_EthPktMemQ ethPktMem_SmallPoolQ;
} AnvlAppMemUtils_MemAllocObj;

extern AnvlAppMemUtils_MemAllocObj gAnvlAppMemUtilsObj;

// The element arrays; record i of a packet-info pool owns buffer i of its class.
extern uint8_t gEthPktMem_LargePool[ANVL_APPMEMUTILS_NUM_LARGE_POOL_PKTS][ANVL_APPMEMUTILS_LARGE_POOL_PKT_SIZE];
extern uint8_t gEthPktMem_MediumPool[ANVL_APPMEMUTILS_NUM_MEDIUM_POOL_PKTS][ANVL_APPMEMUTILS_MEDIUM_POOL_PKT_SIZE];
extern uint8_t gEthPktMem_SmallPool[ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS][ANVL_APPMEMUTILS_SMALL_POOL_PKT_SIZE];
extern AnvlAppMemUtils_AppPktInfoMem gAppPktInfoMem_LargePool[ANVL_APPMEMUTILS_NUM_LARGE_POOL_PKTS];
extern AnvlAppMemUtils_AppPktInfoMem gAppPktInfoMem_MediumPool[ANVL_APPMEMUTILS_NUM_MEDIUM_POOL_PKTS];
extern AnvlAppMemUtils_AppPktInfoMem gAppPktInfoMem_SmallPool[ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS];
extern AnvlAppMemUtils_DmaDescMem gDmaDescMemArray[ANVL_APPMEMUTILS_NUM_DMA_DESC];
extern AnvlAppMemUtils_RingMem gRingMemArray[ANVL_APPMEMUTILS_NUM_RING_MEM];

// Builds the five free lists from the element arrays, whatever state the elements were left in.
// 0 (also when already built: nothing changes then); -1 when an element is misaligned (asserted).
int32_t AnvlAppMemUtils_init(void);
// Checks that every element has come back (one line per short queue, then an assertion) and
// forgets the free lists. Nothing when not built.
void AnvlAppMemUtils_deInit(void);

// A packet of the smallest class that holds `pktSize` bytes (up to 1536), owned by `appPriv`;
// only that class is tried. nullptr when the pools are not built, the size is too large, the
// class is empty, or the head buffer is not aligned to `alignSize` (it moves to the tail, so
// the next call tries the next one).
AnvlDma_PktInfo* AnvlAppMemUtils_allocEthPktFxn(void* appPriv, uint32_t pktSize, uint32_t alignSize);
// Back to the pool of its own class, whatever `userBufLen` says. Ignored when not built.
void AnvlAppMemUtils_freeEthPktFxn(AnvlDma_PktInfo* pPktInfo);

// The switch DMA layer's memory callbacks (AnvlDma_AllocRingMemFxn and kin); `appPriv` is
// ignored. A ring request takes a whole block whatever its element count (at most 256,
// asserted); nullptr when not built or when the pool is empty.
void* AnvlAppMemUtils_allocRingMemFxn(void* appPriv, uint32_t numRingEle, uint32_t alignSize);
void AnvlAppMemUtils_freeRingMemFxn(void* appPriv, void* ringMemPtr, uint32_t numRingEle);
AnvlDma_DmaDesc* AnvlAppMemUtils_allocDmaDescFxn(void* appPriv, uint32_t alignSize);
void AnvlAppMemUtils_freeDmaDescFxn(void* appPriv, AnvlDma_DmaDesc* dmaDescPtr);
