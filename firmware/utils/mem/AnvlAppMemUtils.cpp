// The application's packet memory pools. The queues link the enclosing records through their
// first member; what users get is the address of an inner field (the packet-info record, the
// descriptor, the ring storage), and a free finds the record again by that field's offset.
#include "utils/mem/AnvlAppMemUtils.h"

#include <string.h>

#include "drv/anvl/src/AnvlTypes.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"

// Static storage starts as zeros, so memUtilsInitFlag is false before the first init, and until
// then allocations return nullptr and frees do nothing.
AnvlAppMemUtils_MemAllocObj gAnvlAppMemUtilsObj;

// The alignas covers only the start of each array. Later rows stay on 128-byte boundaries because
// each row size is a multiple of 128: 1536 is 12 x 128, 1024 is 8 x 128 and 512 is 4 x 128. A new
// packet size has to keep this, or buildPktQueue returns -1.
alignas(ANVL_APPMEMUTILS_ALIGN) uint8_t
    gEthPktMem_LargePool[ANVL_APPMEMUTILS_NUM_LARGE_POOL_PKTS][ANVL_APPMEMUTILS_LARGE_POOL_PKT_SIZE];
alignas(ANVL_APPMEMUTILS_ALIGN) uint8_t
    gEthPktMem_MediumPool[ANVL_APPMEMUTILS_NUM_MEDIUM_POOL_PKTS][ANVL_APPMEMUTILS_MEDIUM_POOL_PKT_SIZE];
alignas(ANVL_APPMEMUTILS_ALIGN) uint8_t
    gEthPktMem_SmallPool[ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS][ANVL_APPMEMUTILS_SMALL_POOL_PKT_SIZE];
AnvlAppMemUtils_AppPktInfoMem gAppPktInfoMem_LargePool[ANVL_APPMEMUTILS_NUM_LARGE_POOL_PKTS];
AnvlAppMemUtils_AppPktInfoMem gAppPktInfoMem_MediumPool[ANVL_APPMEMUTILS_NUM_MEDIUM_POOL_PKTS];
AnvlAppMemUtils_AppPktInfoMem gAppPktInfoMem_SmallPool[ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS];
AnvlAppMemUtils_DmaDescMem gDmaDescMemArray[ANVL_APPMEMUTILS_NUM_DMA_DESC];
AnvlAppMemUtils_RingMem gRingMemArray[ANVL_APPMEMUTILS_NUM_RING_MEM];

namespace {

// One packet class: its size, its records and buffers (record i owns buffer i), its queue, and
// the line de-initialisation prints when the queue is short.
struct PktClass {
    // Serves as the largest request the class takes, the stride between its buffers and the tag in
    // its records' orgBufSize, so no two classes may share a size.
    uint32_t size;
    uint32_t count;
    AnvlAppMemUtils_AppPktInfoMem* records;
    uint8_t* buffers;
    AnvlAppMemUtils_EthPktMemQ* queue;
    // Has to take two ints, the full count and then the current one, as queueIsFull passes them.
    const char* shortQueueText;
};

// Largest first: the order of initialisation and of the de-initialisation checks.
constexpr PktClass kPktClasses[] = {
    {ANVL_APPMEMUTILS_LARGE_POOL_PKT_SIZE, ANVL_APPMEMUTILS_NUM_LARGE_POOL_PKTS, gAppPktInfoMem_LargePool,
     &gEthPktMem_LargePool[0][0], &gAnvlAppMemUtilsObj.ethPktMem_LargePoolQ, "PktMemQ Large: Before: %d, after: %d\n"},
    {ANVL_APPMEMUTILS_MEDIUM_POOL_PKT_SIZE, ANVL_APPMEMUTILS_NUM_MEDIUM_POOL_PKTS, gAppPktInfoMem_MediumPool,
     &gEthPktMem_MediumPool[0][0], &gAnvlAppMemUtilsObj.ethPktMem_MediumPoolQ,
     "PktMemQ Medium: Before: %d, after: %d\n"},
    {ANVL_APPMEMUTILS_SMALL_POOL_PKT_SIZE, ANVL_APPMEMUTILS_NUM_SMALL_POOL_PKTS, gAppPktInfoMem_SmallPool,
     &gEthPktMem_SmallPool[0][0], &gAnvlAppMemUtilsObj.ethPktMem_SmallPoolQ, "PktMemQ Small: Before: %d, after: %d\n"},
};

// `alignSize` has to be a power of two, so that alignSize - 1 is a mask of the low bits: 128 gives
// 127, and an address ending in 0x80 passes while one ending in 0x40 does not.
bool isAligned(const void* p, uint32_t alignSize)
{
    return (reinterpret_cast<uintptr_t>(p) & (alignSize - 1u)) == 0;
}

// Steps back from an inner field to the record around it. The pointer has to be the exact address
// an allocation returned; a shifted pointer would give a shifted record.
template <class Record, class Field>
Record* enclosing(Field* field, size_t offset)
{
    return reinterpret_cast<Record*>(reinterpret_cast<uint8_t*>(field) - offset);
}

// The class a packet of `pktSize` bytes comes from: the smallest that holds it, or nullptr.
const PktClass* classForSize(uint32_t pktSize)
{
    // The table runs from large to small, so counting down from index 2 meets the smallest class
    // first. For 513 bytes, 512 is too small and 1024 fits, so medium is chosen; 0 bytes gives
    // small and 1537 gives nullptr.
    for (size_t i = sizeof kPktClasses / sizeof kPktClasses[0]; i-- > 0;)
        if (pktSize <= kPktClasses[i].size)
            return &kPktClasses[i];
    return nullptr;
}

// Looks for an exact match with the tag buildPktQueue wrote, not for the best fit: a tag of 700
// gives nullptr, not medium.
const PktClass* classOfRecord(const AnvlAppMemUtils_AppPktInfoMem* rec)
{
    for (const PktClass& c : kPktClasses)
        if (rec->orgBufSize == c.size)
            return &c;
    return nullptr;
}

int32_t buildDescQueue()
{
    AnvlUtils_initQ(&gAnvlAppMemUtilsObj.dmaDescFreeQ);
    for (AnvlAppMemUtils_DmaDescMem& d : gDmaDescMemArray) {
        // Written directly, not through AnvlUtils_checkDescState, because no particular earlier
        // state can be expected while the list is being built.
        d.dmaDescState = ANVL_DESCSTATE_MEMMGR_FREE;
        if (!isAligned(&d.dmaDesc, ANVL_APPMEMUTILS_ALIGN))
            return -1;
        AnvlUtils_enQ(&gAnvlAppMemUtilsObj.dmaDescFreeQ, &d.node);
    }
    return ANVL_SOK;
}

int32_t buildRingQueue()
{
    AnvlUtils_initQ(&gAnvlAppMemUtilsObj.ringMemQ);
    for (AnvlAppMemUtils_RingMem& r : gRingMemArray) {
        if (!isAligned(r.ringEle, ANVL_APPMEMUTILS_ALIGN))
            return -1;
        AnvlUtils_enQ(&gAnvlAppMemUtilsObj.ringMemQ, &r.node);
    }
    return ANVL_SOK;
}

int32_t buildPktQueue(const PktClass& c)
{
    AnvlUtils_initQ(c.queue);
    for (uint32_t i = 0; i < c.count; ++i) {
        AnvlAppMemUtils_AppPktInfoMem& rec = c.records[i];
        rec.orgBufSize = c.size;
        // Comes before the buffer fields are set, so that they keep the values below whatever this
        // call writes.
        AnvlDma_pktInfoInit(&rec.appPktInfo);
        // Buffer i starts i strides into the pool: medium record 3 gets the address 3 x 1024 =
        // 3072 bytes from the start.
        rec.appPktInfo.bufPtr = c.buffers + i * c.size;
        rec.appPktInfo.userBufLen = c.size;
        rec.appPktInfo.orgBufLen = c.size;
        if (!isAligned(rec.appPktInfo.bufPtr, ANVL_APPMEMUTILS_ALIGN))
            return -1;
        AnvlUtils_enQ(c.queue, &rec.node);
    }
    return ANVL_SOK;
}

int32_t buildQueues()
{
    // The caller gets the first failure. The status tests skip the later steps, whose queues then
    // stay as init zeroed them.
    int32_t status = buildDescQueue();
    if (status == ANVL_SOK)
        status = buildRingQueue();
    for (const PktClass& c : kPktClasses)
        if (status == ANVL_SOK)
            status = buildPktQueue(c);
    return status;
}

// Whether `q` holds its full `count`; prints the line when it does not.
bool queueIsFull(const queue_t& q, uint32_t count, const char* shortQueueText)
{
    const uint32_t now = AnvlUtils_getQCount(&q);
    if (now == count)
        return true;
    // The casts match the two %d in the text. With two descriptors out, the numbers are 2048 and
    // 2046.
    AnvlAppUtils_print(shortQueueText, static_cast<int>(count), static_cast<int>(now));
    return false;
}

}  // namespace

int32_t AnvlAppMemUtils_init(void)
{
    if (gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return ANVL_SOK;
    memset(&gAnvlAppMemUtilsObj, 0, sizeof gAnvlAppMemUtilsObj);
    // Clears the ring storage as well as the links. Allocation and free do not clear a block
    // again, so a reused one may still hold its last user's elements.
    memset(gRingMemArray, 0, sizeof gRingMemArray);
    const int32_t status = buildQueues();
    // Set only when all five queues are complete, since this flag is what the allocation and free
    // functions test before they touch a queue. After a failure it stays false, and another init
    // would start from the beginning.
    if (status == ANVL_SOK)
        gAnvlAppMemUtilsObj.memUtilsInitFlag = true;
    AnvlAppUtils_assert(status == ANVL_SOK);
    return status;
}

void AnvlAppMemUtils_deInit(void)
{
    AnvlAppMemUtils_MemAllocObj& m = gAnvlAppMemUtilsObj;
    if (!m.memUtilsInitFlag)
        return;
    bool allBack = queueIsFull(m.ringMemQ, ANVL_APPMEMUTILS_NUM_RING_MEM, "RingMemQ: Before: %d, after: %d\n");
    // `&=` evaluates its right side even when allBack is already false, so each short queue gets
    // its line before the single assertion.
    allBack &= queueIsFull(m.dmaDescFreeQ, ANVL_APPMEMUTILS_NUM_DMA_DESC, "DmaDesQ: Before: %d, after: %d\n");
    for (const PktClass& c : kPktClasses)
        allBack &= queueIsFull(*c.queue, c.count, c.shortQueueText);
    // A failed assertion holds the calling task here, ahead of the memset, so the queues stay
    // usable and elements still out can be freed.
    AnvlAppUtils_assert(allBack);
    memset(&m, 0, sizeof m);

    // These checks walk the element arrays, so they still work after the memset has cleared the
    // queues. FREE is given as both the expected and the next state, so an element in order keeps
    // its state.
    for (AnvlAppMemUtils_DmaDescMem& d : gDmaDescMemArray)
        AnvlUtils_checkDescState(&d.dmaDescState, ANVL_DESCSTATE_MEMMGR_FREE, ANVL_DESCSTATE_MEMMGR_FREE);
    for (size_t i = sizeof kPktClasses / sizeof kPktClasses[0]; i-- > 0;)
        for (uint32_t r = 0; r < kPktClasses[i].count; ++r)
            AnvlUtils_checkPktState(&kPktClasses[i].records[r].appPktInfo.pktState, ANVL_PKTSTATE_MODULE_MEMUTILS,
                                    ANVL_PKTSTATE_MEMMGR_FREE, ANVL_PKTSTATE_MEMMGR_FREE);
}

AnvlDma_PktInfo* AnvlAppMemUtils_allocEthPktFxn(void* appPriv, uint32_t pktSize, uint32_t alignSize)
{
    if (!gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return nullptr;
    const PktClass* c = classForSize(pktSize);
    if (c == nullptr)
        return nullptr;
    node_t* n = AnvlUtils_deQ(c->queue);
    if (n == nullptr)
        return nullptr;
    // This cast, like those in the ring and descriptor allocations, holds only while `node` is the
    // first member of the record.
    AnvlAppMemUtils_AppPktInfoMem* rec = reinterpret_cast<AnvlAppMemUtils_AppPktInfoMem*>(n);
    if (!isAligned(rec->appPktInfo.bufPtr, alignSize)) {
        // The record goes back with its state still FREE, because the change to ALLOC comes only
        // after this test.
        AnvlUtils_enQ(c->queue, n);
        return nullptr;
    }
    rec->appPktInfo.appPriv = appPriv;
    AnvlUtils_checkPktState(&rec->appPktInfo.pktState, ANVL_PKTSTATE_MODULE_MEMUTILS, ANVL_PKTSTATE_MEMMGR_FREE,
                            ANVL_PKTSTATE_MEMMGR_ALLOC);
    return &rec->appPktInfo;
}

void AnvlAppMemUtils_freeEthPktFxn(AnvlDma_PktInfo* pPktInfo)
{
    if (!gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return;
    // The state and appPriv are settled before the enqueue: once the record is queued, another
    // task may allocate it at once.
    AnvlUtils_checkPktState(&pPktInfo->pktState, ANVL_PKTSTATE_MODULE_MEMUTILS, ANVL_PKTSTATE_MEMMGR_ALLOC,
                            ANVL_PKTSTATE_MEMMGR_FREE);
    pPktInfo->appPriv = nullptr;
    AnvlAppMemUtils_AppPktInfoMem* rec =
        enclosing<AnvlAppMemUtils_AppPktInfoMem>(pPktInfo, offsetof(AnvlAppMemUtils_AppPktInfoMem, appPktInfo));
    const PktClass* c = classOfRecord(rec);
    AnvlAppUtils_assert(c != nullptr);
    if (c != nullptr)
        AnvlUtils_enQ(c->queue, &rec->node);
}

void* AnvlAppMemUtils_allocRingMemFxn(void*, uint32_t numRingEle, uint32_t alignSize)
{
    if (!gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return nullptr;
    // Asserted before the dequeue, so an oversized request takes no block. The count has no other
    // use here: 256 elements of 8 bytes fill the 2048 bytes of a block.
    AnvlAppUtils_assert(numRingEle <= ANVL_APPMEMUTILS_RING_MAX_ELEM_CNT);
    node_t* n = AnvlUtils_deQ(&gAnvlAppMemUtilsObj.ringMemQ);
    if (n == nullptr)
        return nullptr;
    AnvlAppMemUtils_RingMem* block = reinterpret_cast<AnvlAppMemUtils_RingMem*>(n);
    AnvlAppUtils_assert(isAligned(block->ringEle, alignSize));
    return block->ringEle;
}

void AnvlAppMemUtils_freeRingMemFxn(void*, void* ringMemPtr, uint32_t)
{
    if (!gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return;
    // The alignment of ringEle can leave padding after `node`, so the distance comes from offsetof
    // and not from the size of the node.
    AnvlAppMemUtils_RingMem* block =
        enclosing<AnvlAppMemUtils_RingMem>(ringMemPtr, offsetof(AnvlAppMemUtils_RingMem, ringEle));
    AnvlUtils_enQ(&gAnvlAppMemUtilsObj.ringMemQ, &block->node);
}

AnvlDma_DmaDesc* AnvlAppMemUtils_allocDmaDescFxn(void*, uint32_t alignSize)
{
    if (!gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return nullptr;
    node_t* n = AnvlUtils_deQ(&gAnvlAppMemUtilsObj.dmaDescFreeQ);
    if (n == nullptr)
        return nullptr;
    AnvlAppMemUtils_DmaDescMem* d = reinterpret_cast<AnvlAppMemUtils_DmaDescMem*>(n);
    // dmaDesc lies on a 128-byte boundary, so powers of two up to 128 pass for every descriptor. A
    // larger one depends on which descriptor is at the head.
    if (!isAligned(&d->dmaDesc, alignSize)) {
        AnvlUtils_enQ(&gAnvlAppMemUtilsObj.dmaDescFreeQ, n);
        return nullptr;
    }
    AnvlUtils_checkDescState(&d->dmaDescState, ANVL_DESCSTATE_MEMMGR_FREE, ANVL_DESCSTATE_MEMMGR_ALLOC);
    return &d->dmaDesc;
}

void AnvlAppMemUtils_freeDmaDescFxn(void*, AnvlDma_DmaDesc* dmaDescPtr)
{
    if (!gAnvlAppMemUtilsObj.memUtilsInitFlag)
        return;
    AnvlAppMemUtils_DmaDescMem* d =
        enclosing<AnvlAppMemUtils_DmaDescMem>(dmaDescPtr, offsetof(AnvlAppMemUtils_DmaDescMem, dmaDesc));
    // Marked FREE while the caller still owns the descriptor, before the queue offers it to other
    // tasks.
    AnvlUtils_checkDescState(&d->dmaDescState, ANVL_DESCSTATE_MEMMGR_ALLOC, ANVL_DESCSTATE_MEMMGR_FREE);
    AnvlUtils_enQ(&gAnvlAppMemUtilsObj.dmaDescFreeQ, &d->node);
}
