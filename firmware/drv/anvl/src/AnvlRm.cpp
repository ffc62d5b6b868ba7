// The resource partition bookkeeping. Keys are looked up, never derived: a key is valid only
// when it is exactly the one handed to an attached core.
#include "drv/anvl/src/AnvlRm.h"

#include <stddef.h>

#include "drv/anvl/src/AnvlTrace.h"
#include "korvo/family/arm/a15/TimestampProvider.h"

namespace {

// Keeps which core owns each numbered resource of a switch type, in one static object per type.
// Dealing puts every entry on a core's free queue; allocation takes the head of that queue and
// stamps the owner, and freeing finds the entry in the array by owner and id and queues it again.
// So an entry is either queued with ANVL_RM_INVALIDCORE as owner, or off the queues with a real
// one. The attach list is kept apart from this: parallel arrays of core ids and keys, valid up to
// numCores.
AnvlRm_Obj gAnvlRmObj[ANVL_NUM_TYPES];

// Matches the plain core id only, unlike AnvlRm_getFreeQ. Allocation therefore goes by the plain
// id, and the internal owner bit is added afterwards.
AnvlRm_CoreResourceInfo* coreEntry(AnvlRm_CoreResourceTable* table, uint32_t coreId)
{
    Anvl_assert(table->numCores <= ANVL_UTILS_ARRAYSIZE(table->coreResourceTbl));
    for (uint32_t i = 0; i < table->numCores; ++i) {
        if (table->coreResourceTbl[i].coreId == coreId)
            return &table->coreResourceTbl[i];
    }
    return nullptr;
}

// A 32-bit mix of the attach's inputs (splitmix finaliser).
uint32_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    // Keeping 32 of the 64 bits means two different inputs can give one key, which is why
    // AnvlRm_attachCore compares a new key with those in use.
    return static_cast<uint32_t>(x ^ (x >> 31));
}

// Shared by all switch types and not reset by a close. It advances on every key attempt, not just
// on every attach.
uint32_t gAttachCount;

// The index also selects the core in attachedCores. The scan stops at numCores, so a key that a
// detach left in a slot beyond it no longer matches.
int32_t keyIndex(const AnvlRm_CoreAttachInfo* info, uint32_t coreKey)
{
    for (uint32_t i = 0; i < info->numCores; ++i) {
        if (info->coreKeys[i] == coreKey)
            return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

AnvlRm_Handle AnvlRm_getRmObj(Anvl_Type anvlType)
{
    // The unsigned cast turns a negative type into a large number, so one compare rejects both
    // ends.
    if (static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES)
        return &gAnvlRmObj[anvlType];
    Anvl_assertFalse("FALSE");
    return nullptr;
}

int32_t AnvlRm_dealResources(AnvlRm_CoreResourceTable* table, AnvlRm_ResourceEntry* entries, uint32_t count,
                             const AnvlRm_ResourcePrms* partition, uint32_t AnvlRm_ResourceInfo::*share)
{
    if (partition->numCores > ANVL_RM_MAX_CORES)
        return ANVL_EINVALIDPARAMS;
    uint32_t total = 0;
    for (uint32_t c = 0; c < partition->numCores; ++c) total += partition->coreDmaResourceInfo[c].*share;
    // Nothing has been written to the table or the entries yet, so a refused partition leaves both
    // as they were.
    if (total > count)
        return ANVL_EINVALIDPARAMS;
    table->numCores = partition->numCores;
    // Runs on across the cores and doubles as the array index: shares of 2 and 3 give the first
    // core ids 0 and 1, the second 2, 3 and 4.
    uint32_t id = 0;
    for (uint32_t c = 0; c < partition->numCores; ++c) {
        AnvlRm_CoreResourceInfo& core = table->coreResourceTbl[c];
        core.coreId = partition->coreDmaResourceInfo[c].coreId;
        AnvlUtils_initQ(&core.resourceQ);
        for (uint32_t k = 0; k < partition->coreDmaResourceInfo[c].*share; ++k, ++id) {
            entries[id].ownerCoreId = ANVL_RM_INVALIDCORE;
            entries[id].id = id;
            AnvlUtils_enQ(&core.resourceQ, &entries[id].node);
        }
    }
    return ANVL_SOK;
}

// Accepts the core id with or without the internal owner bit: 2 and 0x80000002 both reach core 2's
// queue, so internal flows return to the queue they came from.
queue_t* AnvlRm_getFreeQ(AnvlRm_CoreResourceTable* table, uint32_t coreId)
{
    Anvl_assert(table->numCores <= ANVL_UTILS_ARRAYSIZE(table->coreResourceTbl));
    for (uint32_t i = 0; i < table->numCores; ++i) {
        const uint32_t id = table->coreResourceTbl[i].coreId;
        if (id == coreId || (id | ANVL_RM_INTERNAL_OWNER) == coreId)
            return &table->coreResourceTbl[i].resourceQ;
    }
    return nullptr;
}

AnvlRm_ResourceEntry* AnvlRm_allocResource(AnvlRm_CoreResourceTable* table, uint32_t coreId)
{
    AnvlRm_CoreResourceInfo* core = coreEntry(table, coreId);
    if (core == nullptr)
        return nullptr;
    // The cast relies on node being the first member of the entry.
    AnvlRm_ResourceEntry* resource = reinterpret_cast<AnvlRm_ResourceEntry*>(AnvlUtils_deQ(&core->resourceQ));
    if (resource == nullptr)
        return nullptr;
    resource->node.pNext = nullptr;
    Anvl_assert(resource->ownerCoreId == ANVL_RM_INVALIDCORE);
    resource->ownerCoreId = coreId;
    return resource;
}

AnvlRm_ResourceEntry* AnvlRm_findResource(AnvlRm_ResourceEntry* entries, uint32_t count, uint32_t coreId,
                                          uint32_t rscId)
{
    for (uint32_t i = 0; i < count; ++i) {
        // The owner is part of the match, so a core cannot reach an entry of another core, nor a
        // free one. With ANVL_RM_ANY_ID the lowest owned index is returned.
        if (entries[i].ownerCoreId == coreId && (rscId == ANVL_RM_ANY_ID || entries[i].id == rscId))
            return &entries[i];
    }
    return nullptr;
}

int32_t AnvlRm_freeResource(AnvlRm_CoreResourceTable* table, AnvlRm_ResourceEntry* entries, uint32_t count,
                            uint32_t coreId, uint32_t rscId)
{
    queue_t* freeQ = AnvlRm_getFreeQ(table, coreId);
    if (freeQ == nullptr)
        return ANVL_EFAIL;
    AnvlRm_ResourceEntry* resource = AnvlRm_findResource(entries, count, coreId, rscId);
    if (resource == nullptr)
        return ANVL_EFAIL;
    Anvl_assert(resource->ownerCoreId == coreId);
    resource->node.pNext = nullptr;
    // The owner is cleared before the entry is queued, since allocation asserts that a queued
    // entry has none. A second free of the same id then finds no owned entry and returns -1.
    resource->ownerCoreId = ANVL_RM_INVALIDCORE;
    AnvlUtils_enQ(freeQ, &resource->node);
    return ANVL_SOK;
}

int32_t AnvlRm_allocInternalRxFlowIdx(AnvlRm_RxFlowIdxObj* rxObj, uint32_t coreId, uint32_t* flowIdx,
                                      bool internalAllocation)
{
    AnvlRm_ResourceEntry* rxResource = AnvlRm_allocResource(&rxObj->rxResourceTable, coreId);
    // An unknown core and an empty free queue both end here as -8.
    if (rxResource == nullptr)
        return ANVL_EALLOC;
    Anvl_assert(rxResource->ownerCoreId == coreId);
    // Core 1 becomes owner 0x80000001. A free or search under the plain id then passes this flow
    // by, so a core's detach does not take it back.
    if (internalAllocation)
        rxResource->ownerCoreId |= ANVL_RM_INTERNAL_OWNER;
    Anvl_assert(rxResource->id < rxObj->resourceCount);
    *flowIdx = rxResource->id;
    return ANVL_SOK;
}

int32_t AnvlRm_freeInternalRxFlowIdx(AnvlRm_RxFlowIdxObj* rxObj, uint32_t coreId, uint32_t flowIdx,
                                     bool internalAllocation)
{
    const uint32_t owner = internalAllocation ? (coreId | ANVL_RM_INTERNAL_OWNER) : coreId;
    Anvl_assert(rxObj->resourceCount <= ANVL_UTILS_ARRAYSIZE(rxObj->rxResource));
    return AnvlRm_freeResource(&rxObj->rxResourceTable, rxObj->rxResource, rxObj->resourceCount, owner, flowIdx);
}

void AnvlRm_initAttachObj(AnvlRm_CoreAttachInfo* info)
{
    // The count alone empties the list, because lookups read no slot at or beyond it.
    info->numCores = 0;
}

// The index is set to 0 even when the core is not found, so only the return value tells. A found
// index holds until the next detach, which moves later slots down.
bool AnvlRm_isCoreAttached(const AnvlRm_CoreAttachInfo* info, uint32_t coreId, uint32_t* attachIndex)
{
    if (attachIndex != nullptr)
        *attachIndex = 0;
    for (uint32_t i = 0; i < info->numCores; ++i) {
        if (info->attachedCores[i] == coreId) {
            if (attachIndex != nullptr)
                *attachIndex = i;
            return true;
        }
    }
    return false;
}

// The key mixes the core id with an attach count and the cycle counter at the attach, so a
// client cannot compute another core's key from its core id.
int32_t AnvlRm_attachCore(AnvlRm_CoreAttachInfo* info, uint32_t coreId, uint32_t* coreKey)
{
    if (AnvlRm_isCoreAttached(info, coreId, nullptr))
        return ANVL_EALREADYOPEN;
    if (info->numCores == ANVL_RM_MAX_CORES)
        return ANVL_EALLOC;
    uint32_t key;
    do {
        const uint64_t stamp = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
        // Each retry increments the count, so the input changes even if the timestamp has not
        // moved. The shifts bind tighter than the xors.
        key = mix(stamp << 32 ^ static_cast<uint64_t>(++gAttachCount) << 8 ^ coreId);
    } while (key == 0 || key == ANVL_RM_INVALIDCORE || keyIndex(info, key) >= 0);
    info->attachedCores[info->numCores] = coreId;
    info->coreKeys[info->numCores] = key;
    info->numCores++;
    *coreKey = key;
    return ANVL_SOK;
}

int32_t AnvlRm_detachCore(AnvlRm_CoreAttachInfo* info, uint32_t coreId)
{
    uint32_t index;
    if (!AnvlRm_isCoreAttached(info, coreId, &index))
        return ANVL_EFAIL;
    // Closes the gap in both arrays together, keeping each key beside its core. With cores 0, 1
    // and 2 attached, detaching 1 moves core 2 and its key from slot 2 to slot 1.
    for (uint32_t i = index + 1; i < info->numCores; ++i) {
        info->attachedCores[i - 1] = info->attachedCores[i];
        info->coreKeys[i - 1] = info->coreKeys[i];
    }
    info->numCores--;
    return ANVL_SOK;
}

int32_t AnvlRm_validateCoreKey(AnvlRm_Handle hRm, uint32_t coreKey)
{
    return keyIndex(&hRm->coreAttachObj, coreKey) >= 0 ? ANVL_SOK : ANVL_EINVALIDPARAMS;
}

int32_t AnvlRm_getCoreIdFromKey(AnvlRm_Handle hRm, uint32_t coreKey, uint32_t* coreId)
{
    const int32_t i = keyIndex(&hRm->coreAttachObj, coreKey);
    if (i < 0)
        return ANVL_EINVALIDPARAMS;
    *coreId = hRm->coreAttachObj.attachedCores[i];
    return ANVL_SOK;
}
