// The resource partition manager's open, close and commands. Every command checks its record
// sizes first (-11), then the key (-3), then that the key's core is the calling core (-13),
// and only then touches the queues; a refused command changes nothing.
#include <stddef.h>
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlTrace.h"

namespace {

// Executes the resource manager's commands from one table: checkArgs finds the row and compares
// the record sizes, then the row's function moves entries between free queues and owners. Public
// commands carry a key in word 0, which AnvlRm_ioctl resolves to a core before the function runs;
// private ones are dispatched without that step and read their key or core id themselves.
// AnvlRm_Open must come first, as it deals the transmit, receive and MAC entries that the commands
// hand out. All state lives in the static object of the switch type.
uint32_t inWord(const Anvl_IoctlPrms* prms, uint32_t index)
{
    uint32_t w;
    // The index counts 32-bit words, so word 1 is bytes 4 to 7. Copying avoids any demand on the
    // alignment of the record, whose size must have been checked before.
    memcpy(&w, static_cast<const uint8_t*>(prms->inArgs) + 4 * index, sizeof w);
    return w;
}

// The core a key stands for, which must be the calling core unless the caller is the
// firmware's own core.
int32_t keyCore(AnvlRm_Handle hRm, uint32_t callerCoreId, uint32_t coreKey, uint32_t* coreId)
{
    const int32_t status = AnvlRm_getCoreIdFromKey(hRm, coreKey, coreId);
    if (status != ANVL_SOK)
        return status;
    // The core id has already been written at this point, so a caller must go by the status and
    // not by the output.
    if (callerCoreId != ANVL_RM_ANY_CORE && callerCoreId != *coreId)
        return ANVL_ENOTPERMITTED;
    return ANVL_SOK;
}

const AnvlRm_ResourceInfo* partitionRecord(const AnvlRm_Obj* hRm, uint32_t coreId)
{
    const AnvlRm_ResourcePrms& p = hRm->cfg.resourcePartitionInfo;
    for (uint32_t i = 0; i < p.numCores; ++i) {
        if (p.coreDmaResourceInfo[i].coreId == coreId)
            return &p.coreDmaResourceInfo[i];
    }
    return nullptr;
}

// Has no bound of its own on numCores; configFits rejects more than six before it calls this.
uint32_t shareTotal(const AnvlRm_ResourcePrms& p, uint32_t AnvlRm_ResourceInfo::*share)
{
    uint32_t total = 0;
    for (uint32_t c = 0; c < p.numCores; ++c) total += p.coreDmaResourceInfo[c].*share;
    return total;
}

bool configFits(const AnvlRm_Config* config, const AnvlSoc_Config* soc)
{
    const AnvlRm_ResourcePrms& p = config->resourcePartitionInfo;
    // Returns at once, while the later checks only clear a flag, because the sums below would read
    // past the six records.
    if (p.numCores > ANVL_RM_MAX_CORES)
        return false;
    bool fits = config->ioctlPermissionInfo.numEntries <= ANVL_RM_MAX_PERMISSION_ENTRIES;
    const uint32_t tx = shareTotal(p, &AnvlRm_ResourceInfo::numTxCh);
    const uint32_t rx = shareTotal(p, &AnvlRm_ResourceInfo::numRxFlows);
    const uint32_t mac = shareTotal(p, &AnvlRm_ResourceInfo::numMacAddress);
    // Two limits apply to each kind: what the switch or the configuration offers, and the size of
    // the entry array in the object.
    if (tx > soc->txChCount || tx > ANVL_RM_MAX_TXCH)
        fits = false;
    if (rx > config->rxFlowIdxCnt || rx > ANVL_RM_MAX_RXFLOWS)
        fits = false;
    // The pool's own length is checked too, since freeMacAddr walks all of it. Shares of 4 and 6
    // fit a pool of ten addresses; 5 and 6 make 11 and are refused.
    if (mac > config->macList.numMacAddress || mac > ANVL_RM_MAX_MACADDR ||
        config->macList.numMacAddress > ANVL_RM_NUM_MACADDRESS_MAX)
        fits = false;
    return fits;
}

// The count stored is the sum of the shares, not the capacity. Entries beyond it were not dealt
// and still hold the zeros from AnvlRm_Open, which a search would take for entries owned by core
// 0.
void deal(AnvlRm_CoreResourceTable* table, AnvlRm_ResourceEntry* entries, uint32_t capacity,
          uint32_t* resourceCount, const AnvlRm_ResourcePrms& p, uint32_t AnvlRm_ResourceInfo::*share)
{
    const int32_t status = AnvlRm_dealResources(table, entries, capacity, &p, share);
    Anvl_assert(status == ANVL_SOK);
    *resourceCount = shareTotal(p, share);
}

// Frees every entry the core owns back to its queue; the queue then holds the core's share.
void releaseAll(AnvlRm_CoreResourceTable* table, AnvlRm_ResourceEntry* entries, uint32_t count, uint32_t coreId,
                uint32_t expectedFree)
{
    // Each pass takes the owner off one entry, so the loop ends when the core owns none.
    while (AnvlRm_freeResource(table, entries, count, coreId, ANVL_RM_ANY_ID) == ANVL_SOK) {
    }
    queue_t* freeQ = AnvlRm_getFreeQ(table, coreId);
    Anvl_assert(freeQ != nullptr && AnvlUtils_getQCount(freeQ) == expectedFree);
}

int32_t detach(AnvlRm_Obj* hRm, uint32_t coreKey)
{
    uint32_t coreId;
    const int32_t status = AnvlRm_getCoreIdFromKey(hRm, coreKey, &coreId);
    if (status != ANVL_SOK)
        return status;
    const AnvlRm_ResourceInfo* share = partitionRecord(hRm, coreId);
    if (share == nullptr)
        return ANVL_EINVALIDPARAMS;   // attach admits partition cores only; refuse, never assert
    AnvlRm_RxFlowIdxObj& rx = hRm->rxObj;
    // Internal flows carry the owner bit and stay allocated through the detach, so they are
    // missing from the free queue: a share of 16 with 2 internal flows must end with 14 free.
    const uint32_t internal = rx.internalAllocCoreId == coreId ? rx.internalAllocCount : 0;
    releaseAll(&hRm->txObj.txResourceTable, hRm->txObj.txResource, hRm->txObj.resourceCount, coreId, share->numTxCh);
    releaseAll(&rx.rxResourceTable, rx.rxResource, rx.resourceCount, coreId, share->numRxFlows - internal);
    releaseAll(&hRm->macObj.macResourceTable, hRm->macObj.macResource, hRm->macObj.resourceCount, coreId,
               share->numMacAddress);
    // The key is dropped last, once the core's entries are back in their queues. Later cores move
    // down a slot in the attach list.
    return AnvlRm_detachCore(&hRm->coreAttachObj, coreId);
}

// Writes the key on success only.
int32_t attach(AnvlRm_Obj* hRm, uint32_t coreId, uint32_t* coreKey)
{
    if (AnvlRm_isCoreAttached(&hRm->coreAttachObj, coreId, nullptr))
        return ANVL_EALREADYOPEN;
    // A core without a partition record could hold nothing; refusing it also keeps the
    // attach list within its six slots.
    if (partitionRecord(hRm, coreId) == nullptr)
        return ANVL_EINVALIDPARAMS;
    return AnvlRm_attachCore(&hRm->coreAttachObj, coreId, coreKey);
}

bool permitted(const AnvlRm_IoctlPermissionTable& table, uint32_t cmd, uint32_t coreId)
{
    uint32_t mask = table.defaultPermittedCoreMask;
    for (uint32_t i = 0; i < table.numEntries && i < ANVL_RM_MAX_PERMISSION_ENTRIES; ++i) {
        if (table.entry[i].cmd == cmd) {
            // A matching row replaces the default mask rather than adding to it, and the first
            // match decides.
            mask = table.entry[i].permittedCoreMask;
            break;
        }
    }
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. A
    // mask of 0x5 admits cores 0 and 2.
    return coreId < 32 && (mask >> coreId & 1u) != 0;
}

int32_t internalAlloc(AnvlRm_Obj* hRm, uint32_t coreId, AnvlRm_AllocRxFlowOutArgs* out)
{
    AnvlRm_RxFlowIdxObj& rx = hRm->rxObj;
    // All internal allocations belong to one core.
    if (rx.internalAllocCount != 0 && rx.internalAllocCoreId != coreId)
        return ANVL_EINVALIDPARAMS;
    uint32_t flowIdx;
    const int32_t status = AnvlRm_allocInternalRxFlowIdx(&rx, coreId, &flowIdx, true);
    // The claim and the count change only after a flow was obtained, so a failed first allocation
    // does not tie internal flows to this core.
    if (status != ANVL_SOK)
        return status;
    rx.internalAllocCoreId = coreId;
    rx.internalAllocCount++;
    // The flow index is relative to the start index; the two are reported side by side and not
    // added.
    out->startIdx = hRm->cfg.rxStartFlowIdx;
    out->flowIdx = flowIdx;
    return ANVL_SOK;
}

int32_t internalFree(AnvlRm_Obj* hRm, const AnvlRm_FreeInternalRxFlowInArgs& in)
{
    AnvlRm_RxFlowIdxObj& rx = hRm->rxObj;
    // The search uses the owner with the internal bit, so a flow the same core obtained through
    // the public command is not found here.
    const int32_t status = AnvlRm_freeInternalRxFlowIdx(&rx, in.coreId, in.flowIdx, true);
    if (status != ANVL_SOK)
        return status;
    Anvl_assert(rx.internalAllocCount > 0);
    // Dropping the claim with the last flow lets another core make the next internal allocation,
    // and AnvlRm_close asserts this state.
    if (--rx.internalAllocCount == 0)
        rx.internalAllocCoreId = ANVL_RM_INVALIDCORE;
    return ANVL_SOK;
}

// The position in the pool is the resource id, as allocMacAddrCmd picks the address by entry id.
// An address outside the pool and one the core does not own both give -1.
int32_t freeMacAddr(AnvlRm_Obj* hRm, uint32_t coreId, const uint8_t macAddr[6])
{
    const AnvlRm_MacAddressPool& pool = hRm->cfg.macList;
    for (uint32_t i = 0; i < pool.numMacAddress; ++i) {
        if (memcmp(pool.macAddress[i], macAddr, 6) == 0)
            return AnvlRm_freeResource(&hRm->macObj.macResourceTable, hRm->macObj.macResource,
                                       hRm->macObj.resourceCount, coreId, i);
    }
    return ANVL_EFAIL;
}

// The public commands, for the core a key stands for.

int32_t allocMacAddrCmd(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    AnvlRm_ResourceEntry* e = AnvlRm_allocResource(&hRm->macObj.macResourceTable, coreId);
    if (e == nullptr)
        return ANVL_EALLOC;
    // The id is below the sum of the shares, which configFits held to the pool's length, so the
    // index stays inside the pool.
    memcpy(static_cast<AnvlRm_AllocMacAddrOutArgs*>(prms->outArgs)->macAddr, hRm->cfg.macList.macAddress[e->id], 6);
    return ANVL_SOK;
}

int32_t allocRxFlowCmd(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    AnvlRm_ResourceEntry* e = AnvlRm_allocResource(&hRm->rxObj.rxResourceTable, coreId);
    if (e == nullptr)
        return ANVL_EALLOC;
    const AnvlRm_AllocRxFlowOutArgs out = {hRm->cfg.rxStartFlowIdx, e->id};
    memcpy(prms->outArgs, &out, sizeof out);
    return ANVL_SOK;
}

int32_t allocTxChPeerIdCmd(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    AnvlRm_TxChObj& tx = hRm->txObj;
    AnvlRm_ResourceEntry* e = AnvlRm_allocResource(&tx.txResourceTable, coreId);
    // On this path the output keeps the ANVL_RM_TX_REFUSED value that AnvlRm_ioctl stored before
    // the call.
    if (e == nullptr)
        return ANVL_EALLOC;
    // Clients see thread ids, not entry ids: with an offset of 0x1000, entry 3 is handed out as
    // 0x1003, and freeTxChPeerIdCmd subtracts the offset again.
    const uint32_t peerId = tx.txNUVIThreadIdOffset + e->id;
    memcpy(prms->outArgs, &peerId, sizeof peerId);
    return ANVL_SOK;
}

int32_t freeRxFlowCmd(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    AnvlRm_RxFlowIdxObj& rx = hRm->rxObj;
    // Word 1 is the flow index as the allocation reported it, without the start index added.
    return AnvlRm_freeResource(&rx.rxResourceTable, rx.rxResource, rx.resourceCount, coreId, inWord(prms, 1));
}

int32_t freeTxChPeerIdCmd(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    AnvlRm_TxChObj& tx = hRm->txObj;
    return AnvlRm_freeResource(&tx.txResourceTable, tx.txResource, tx.resourceCount, coreId,
                               inWord(prms, 1) - tx.txNUVIThreadIdOffset);
}

int32_t freeMacAddrCmd(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    // The address occupies bytes 4 to 9, after the key; two bytes of padding make the record 12
    // bytes.
    AnvlRm_FreeMacAddrInArgs in;
    memcpy(&in, prms->inArgs, sizeof in);
    return freeMacAddr(hRm, coreId, in.macAddr);
}

// The private commands.

int32_t validatePermissionCmd(AnvlRm_Obj* hRm, uint32_t, const Anvl_IoctlPrms* prms)
{
    // Word 0 is the command being asked about, not the one being executed, and word 1 is the core.
    return permitted(hRm->cfg.ioctlPermissionInfo, inWord(prms, 0), inWord(prms, 1)) ? ANVL_SOK : ANVL_ENOTPERMITTED;
}

int32_t detachCmd(AnvlRm_Obj* hRm, uint32_t, const Anvl_IoctlPrms* prms)
{
    // Takes the core's key, whereas attach takes the core id.
    return detach(hRm, inWord(prms, 0));
}

int32_t attachCmd(AnvlRm_Obj* hRm, uint32_t, const Anvl_IoctlPrms* prms)
{
    uint32_t key;
    const int32_t attached = attach(hRm, inWord(prms, 0), &key);
    // On a refusal the key was never set, so the output record is left untouched.
    if (attached == ANVL_SOK)
        memcpy(prms->outArgs, &key, sizeof key);
    return attached;
}

int32_t internalAllocRxFlowCmd(AnvlRm_Obj* hRm, uint32_t, const Anvl_IoctlPrms* prms)
{
    return internalAlloc(hRm, inWord(prms, 0), static_cast<AnvlRm_AllocRxFlowOutArgs*>(prms->outArgs));
}

int32_t internalFreeRxFlowCmd(AnvlRm_Obj* hRm, uint32_t, const Anvl_IoctlPrms* prms)
{
    AnvlRm_FreeInternalRxFlowInArgs in;
    memcpy(&in, prms->inArgs, sizeof in);
    return internalFree(hRm, in);
}

int32_t validateRxFlowCmd(AnvlRm_Obj* hRm, uint32_t, const Anvl_IoctlPrms* prms)
{
    uint32_t coreId;
    const int32_t key = AnvlRm_getCoreIdFromKey(hRm, inWord(prms, 0), &coreId);
    if (key != ANVL_SOK)
        return key;
    AnvlRm_RxFlowIdxObj& rx = hRm->rxObj;
    // Searches under the plain core id, so another core's flow and an internal flow are both
    // refused, with the same -3 as an unknown key.
    return AnvlRm_findResource(rx.rxResource, rx.resourceCount, coreId, inWord(prms, 1)) != nullptr ? ANVL_SOK
                                                                                                  : ANVL_EINVALIDPARAMS;
}

// One row per command: its id, exact record sizes (every command takes an input record; 0: no
// output) and its function, given checked records and, for a public command, the core its key
// stands for.
struct RmCommand {
    uint32_t cmd;
    uint32_t in;
    uint32_t out;
    // Private functions receive 0 as the core id and ignore it.
    int32_t (*fxn)(AnvlRm_Obj* hRm, uint32_t coreId, const Anvl_IoctlPrms* prms);
};

// Public and private commands share the table, so the two entry points must sort them by the
// private bit before the lookup. Every input is at least 4 bytes, which is what makes reading word
// 0 valid after checkArgs.
constexpr RmCommand kCommands[] = {
    {ANVL_RM_IOCTL_ALLOC_MAC_ADDR, 4, sizeof(AnvlRm_AllocMacAddrOutArgs), allocMacAddrCmd},
    {ANVL_RM_IOCTL_ALLOC_RX_FLOW, 4, sizeof(AnvlRm_AllocRxFlowOutArgs), allocRxFlowCmd},
    {ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID, 4, 4, allocTxChPeerIdCmd},
    {ANVL_RM_IOCTL_FREE_RX_FLOW, sizeof(AnvlRm_FreeRxFlowInArgs), 0, freeRxFlowCmd},
    {ANVL_RM_IOCTL_FREE_TX_CH_PEERID, sizeof(AnvlRm_FreeTxChInArgs), 0, freeTxChPeerIdCmd},
    {ANVL_RM_IOCTL_FREE_MAC_ADDR, sizeof(AnvlRm_FreeMacAddrInArgs), 0, freeMacAddrCmd},
    {ANVL_RM_IOCTL_VALIDATE_PERMISSION, sizeof(AnvlRm_ValidatePermissionInArgs), 0, validatePermissionCmd},
    {ANVL_RM_IOCTL_DETACH, 4, 0, detachCmd},
    {ANVL_RM_IOCTL_ATTACH, 4, 4, attachCmd},
    {ANVL_RM_IOCTL_INTERNAL_ALLOC_RX_FLOW, 4, sizeof(AnvlRm_AllocRxFlowOutArgs), internalAllocRxFlowCmd},
    {ANVL_RM_IOCTL_INTERNAL_FREE_RX_FLOW, sizeof(AnvlRm_FreeInternalRxFlowInArgs), 0, internalFreeRxFlowCmd},
    {ANVL_RM_IOCTL_VALIDATE_RX_FLOW, sizeof(AnvlRm_ValidateRxFlowInArgs), 0, validateRxFlowCmd},
};

// The row of a command whose records fit it; -3 for an unknown command, -11 for a missing
// record or a size that is not the command's.
int32_t checkArgs(uint32_t cmd, const Anvl_IoctlPrms* prms, const RmCommand** row)
{
    for (const RmCommand& c : kCommands) {
        if (c.cmd != cmd)
            continue;
        if (prms == nullptr || prms->inArgs == nullptr || prms->inArgsSize != c.in)
            return ANVL_EMALFORMEDIOCTL;
        // A command without output skips this test, so whatever the caller left in the output
        // fields does not matter.
        if (c.out != 0 && (prms->outArgs == nullptr || prms->outArgsSize != c.out))
            return ANVL_EMALFORMEDIOCTL;
        *row = &c;
        return ANVL_SOK;
    }
    return ANVL_EINVALIDPARAMS;
}

}  // namespace

AnvlRm_Handle AnvlRm_Open(const AnvlRm_Config* config)
{
    if (config == nullptr)
        return nullptr;
    // Comes before configFits, which reads the switch's limits through the configuration pointer
    // for this type.
    if (AnvlUtils_getIpInfo(config->anvlType) == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVLTARN:Unsupported ANVL_TYPE:%d", "AnvlRm_validateAnvlType",
                   static_cast<int>(config->anvlType));
        return nullptr;
    }
    // This is the last check that can refuse; the object is cleared only below, so a failed open
    // leaves its earlier contents alone.
    if (!configFits(config, AnvlSoc_getConfig(config->anvlType)))
        return nullptr;
    AnvlRm_Obj* hRm = AnvlRm_getRmObj(config->anvlType);
    // The object is static, so opening the same type again discards its allocations and keys and
    // returns the same handle.
    memset(hRm, 0, sizeof *hRm);
    // The configuration is copied, and the deals below read the copy; later commands use its
    // partition, permissions and address pool.
    hRm->cfg = *config;
    const AnvlRm_ResourcePrms& p = hRm->cfg.resourcePartitionInfo;
    deal(&hRm->txObj.txResourceTable, hRm->txObj.txResource, ANVL_RM_MAX_TXCH, &hRm->txObj.resourceCount, p,
         &AnvlRm_ResourceInfo::numTxCh);
    hRm->txObj.txNUVIThreadIdOffset = AnvlSoc_getConfig(config->anvlType)->txChPeerThreadId;
    deal(&hRm->rxObj.rxResourceTable, hRm->rxObj.rxResource, ANVL_RM_MAX_RXFLOWS, &hRm->rxObj.resourceCount, p,
         &AnvlRm_ResourceInfo::numRxFlows);
    hRm->rxObj.internalAllocCount = 0;
    // Zero from the clearing above would name core 0 as the holder of the internal flows.
    hRm->rxObj.internalAllocCoreId = ANVL_RM_INVALIDCORE;
    deal(&hRm->macObj.macResourceTable, hRm->macObj.macResource, ANVL_RM_MAX_MACADDR, &hRm->macObj.resourceCount, p,
         &AnvlRm_ResourceInfo::numMacAddress);
    AnvlRm_initAttachObj(&hRm->coreAttachObj);
    hRm->magic = ANVL_RM_MAGIC;
    return hRm;
}

void AnvlRm_close(AnvlRm_Handle hRm)
{
    Anvl_assert(hRm->rxObj.internalAllocCoreId == ANVL_RM_INVALIDCORE && hRm->rxObj.internalAllocCount == 0);
    const AnvlRm_ResourcePrms& p = hRm->cfg.resourcePartitionInfo;
    // Walks the partition rather than the attach list, because each detach shifts that list; the
    // index is looked up afresh for every core.
    for (uint32_t i = 0; i < p.numCores; ++i) {
        uint32_t index;
        if (AnvlRm_isCoreAttached(&hRm->coreAttachObj, p.coreDmaResourceInfo[i].coreId, &index))
            (void)detach(hRm, hRm->coreAttachObj.coreKeys[index]);
    }
    // With the attach count back at zero, no earlier key resolves to a core.
    memset(hRm, 0, sizeof *hRm);
}

int32_t AnvlRm_ioctl(AnvlRm_Handle hRm, uint32_t callerCoreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if ((cmd & ANVL_IOCTL_TYPE_PRIVATE) != 0)
        return ANVL_EINVALIDPARAMS;
    const RmCommand* row = nullptr;
    int32_t status = checkArgs(cmd, prms, &row);
    if (status != ANVL_SOK)
        return status;
    // Stored after the size check, which proves there is room, and before the key check, so a
    // caller refused with -3 or -13 finds this value and not stale data.
    if (cmd == ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID) {
        const uint32_t refused = ANVL_RM_TX_REFUSED;
        memcpy(prms->outArgs, &refused, sizeof refused);
    }
    uint32_t coreId;
    status = keyCore(hRm, callerCoreId, inWord(prms, 0), &coreId);
    if (status != ANVL_SOK)
        return status;
    return row->fxn(hRm, coreId, prms);
}

int32_t AnvlRm_ioctlPriv(AnvlRm_Handle hRm, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    // The mirror of the test in AnvlRm_ioctl: a public command here would run for core 0 with no
    // key checked.
    if ((cmd & ANVL_IOCTL_TYPE_PRIVATE) == 0)
        return ANVL_EINVALIDPARAMS;
    const RmCommand* row = nullptr;
    const int32_t status = checkArgs(cmd, prms, &row);
    if (status != ANVL_SOK)
        return status;
    return row->fxn(hRm, 0, prms);
}
