// The resource partition bookkeeping: the switch's transmit channels (as peer thread ids),
// receive flows and MAC addresses, each dealt out to per-core free queues and accounted to
// the owning core; the firmware's own ("internal") flow allocations, the attach list and
// the core keys. Runs inside the resource manager's commands under the driver mutex.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlQueue.h"
#include "drv/anvl/src/AnvlTypes.h"

inline constexpr uint32_t ANVL_RM_MAGIC = 0x5A108FECu;
inline constexpr uint32_t ANVL_RM_INVALIDCORE = 0x5562AEFEu;
inline constexpr uint32_t ANVL_RM_INTERNAL_OWNER = 0x80000000u;   // owner bit of an internal allocation
inline constexpr uint32_t ANVL_RM_ANY_ID = 0xFFFFFFFFu;
inline constexpr uint32_t ANVL_RM_MAX_CORES = 6;
inline constexpr uint32_t ANVL_RM_MAX_TXCH = 8;
inline constexpr uint32_t ANVL_RM_MAX_RXFLOWS = 64;
inline constexpr uint32_t ANVL_RM_MAX_MACADDR = 10;
inline constexpr uint32_t ANVL_RM_NUM_MACADDRESS_MAX = ANVL_RM_MAX_MACADDR;
inline constexpr uint32_t ANVL_RM_MAX_PERMISSION_ENTRIES = 16;
inline constexpr uint32_t ANVL_RM_ANY_CORE = 0xFFFFFFFFu;   // a caller that may act for any core
inline constexpr uint32_t ANVL_RM_TX_REFUSED = 0xABCDABCDu;

// Public commands; every input begins with the caller's core key.
enum : uint32_t {
    ANVL_RM_IOCTL_ALLOC_MAC_ADDR = ANVL_IOCTL_RM_BASE + 0,
    ANVL_RM_IOCTL_ALLOC_RX_FLOW = ANVL_IOCTL_RM_BASE + 1,
    ANVL_RM_IOCTL_ALLOC_TX_CH_PEERID = ANVL_IOCTL_RM_BASE + 2,
    ANVL_RM_IOCTL_FREE_RX_FLOW = ANVL_IOCTL_RM_BASE + 3,
    ANVL_RM_IOCTL_FREE_TX_CH_PEERID = ANVL_IOCTL_RM_BASE + 4,
    ANVL_RM_IOCTL_FREE_MAC_ADDR = ANVL_IOCTL_RM_BASE + 5,
};

// Private commands, issued by the driver itself.
enum : uint32_t {
    ANVL_RM_IOCTL_VALIDATE_PERMISSION = ANVL_IOCTL_TYPE_PRIVATE + ANVL_IOCTL_RM_BASE + 0,
    ANVL_RM_IOCTL_DETACH = ANVL_IOCTL_TYPE_PRIVATE + ANVL_IOCTL_RM_BASE + 1,
    ANVL_RM_IOCTL_ATTACH = ANVL_IOCTL_TYPE_PRIVATE + ANVL_IOCTL_RM_BASE + 2,
    ANVL_RM_IOCTL_INTERNAL_ALLOC_RX_FLOW = ANVL_IOCTL_TYPE_PRIVATE + ANVL_IOCTL_RM_BASE + 3,
    ANVL_RM_IOCTL_INTERNAL_FREE_RX_FLOW = ANVL_IOCTL_TYPE_PRIVATE + ANVL_IOCTL_RM_BASE + 4,
    ANVL_RM_IOCTL_VALIDATE_RX_FLOW = ANVL_IOCTL_TYPE_PRIVATE + ANVL_IOCTL_RM_BASE + 5,
};

typedef struct AnvlRm_AllocMacAddrOutArgs {
    uint8_t macAddr[6];
} AnvlRm_AllocMacAddrOutArgs;
typedef struct AnvlRm_AllocRxFlowOutArgs {
    uint32_t startIdx;
    uint32_t flowIdx;
} AnvlRm_AllocRxFlowOutArgs;
typedef struct AnvlRm_FreeRxFlowInArgs {
    uint32_t coreKey;
    uint32_t flowIdx;
} AnvlRm_FreeRxFlowInArgs;
typedef struct AnvlRm_FreeTxChInArgs {
    uint32_t coreKey;
    uint32_t txChNum;
} AnvlRm_FreeTxChInArgs;
typedef struct AnvlRm_FreeMacAddrInArgs {
    uint32_t coreKey;
    uint8_t macAddr[6];
} AnvlRm_FreeMacAddrInArgs;
typedef struct AnvlRm_ValidatePermissionInArgs {
    uint32_t cmd;
    uint32_t coreId;
} AnvlRm_ValidatePermissionInArgs;
typedef struct AnvlRm_FreeInternalRxFlowInArgs {
    uint32_t coreId;
    uint32_t flowIdx;
} AnvlRm_FreeInternalRxFlowInArgs;
typedef struct AnvlRm_ValidateRxFlowInArgs {
    uint32_t coreKey;
    uint32_t flowIdx;
} AnvlRm_ValidateRxFlowInArgs;
static_assert(sizeof(AnvlRm_AllocMacAddrOutArgs) == 6 && sizeof(AnvlRm_AllocRxFlowOutArgs) == 8);
static_assert(sizeof(AnvlRm_FreeMacAddrInArgs) == 12 && sizeof(AnvlRm_FreeTxChInArgs) == 8);

typedef enum AnvlRm_ResourceType {
    ANVL_RM_RESOURCE_TXCH = 0,
    ANVL_RM_RESOURCE_RXFLOW = 1,
    ANVL_RM_RESOURCE_MACADDRESS = 2,
} AnvlRm_ResourceType;

typedef struct AnvlRm_ResourceEntry {
    node_t node;
    uint32_t ownerCoreId;   // ANVL_RM_INVALIDCORE while free
    uint32_t id;
} AnvlRm_ResourceEntry;

typedef struct AnvlRm_CoreResourceInfo {
    uint32_t coreId;
    queue_t resourceQ;   // this core's free entries
} AnvlRm_CoreResourceInfo;

typedef struct AnvlRm_CoreResourceTable {
    uint32_t numCores;
    AnvlRm_CoreResourceInfo coreResourceTbl[ANVL_RM_MAX_CORES];
} AnvlRm_CoreResourceTable;

typedef struct AnvlRm_TxChObj {
    uint32_t txNUVIThreadIdOffset;
    uint32_t resourceCount;
    AnvlRm_CoreResourceTable txResourceTable;
    AnvlRm_ResourceEntry txResource[ANVL_RM_MAX_TXCH];
} AnvlRm_TxChObj;

typedef struct AnvlRm_RxFlowIdxObj {
    uint32_t internalAllocCoreId;
    uint32_t internalAllocCount;
    uint32_t resourceCount;
    AnvlRm_CoreResourceTable rxResourceTable;
    AnvlRm_ResourceEntry rxResource[ANVL_RM_MAX_RXFLOWS];
} AnvlRm_RxFlowIdxObj;

typedef struct AnvlRm_MacAddressObj {
    uint32_t resourceCount;
    AnvlRm_CoreResourceTable macResourceTable;
    AnvlRm_ResourceEntry macResource[ANVL_RM_MAX_MACADDR];
} AnvlRm_MacAddressObj;

// The attached cores and the key each was given at its attach.
typedef struct AnvlRm_CoreAttachInfo {
    uint32_t numCores;
    uint32_t attachedCores[ANVL_RM_MAX_CORES];
    uint32_t coreKeys[ANVL_RM_MAX_CORES];
} AnvlRm_CoreAttachInfo;

typedef struct AnvlRm_ResourceInfo {
    uint32_t coreId;
    uint32_t numTxCh;
    uint32_t numRxFlows;
    uint32_t numMacAddress;
} AnvlRm_ResourceInfo;

typedef struct AnvlRm_ResourcePrms {
    uint32_t numCores;
    AnvlRm_ResourceInfo coreDmaResourceInfo[ANVL_RM_MAX_CORES];
} AnvlRm_ResourcePrms;

typedef struct AnvlRm_IoctlPermissionEntry {
    uint32_t cmd;
    uint32_t permittedCoreMask;   // bit n: core n
} AnvlRm_IoctlPermissionEntry;

typedef struct AnvlRm_IoctlPermissionTable {
    uint32_t defaultPermittedCoreMask;
    uint32_t numEntries;
    AnvlRm_IoctlPermissionEntry entry[ANVL_RM_MAX_PERMISSION_ENTRIES];
} AnvlRm_IoctlPermissionTable;

typedef struct AnvlRm_MacAddressPool {
    uint32_t numMacAddress;
    uint8_t macAddress[ANVL_RM_NUM_MACADDRESS_MAX][6];
} AnvlRm_MacAddressPool;

// The resource part of the driver's open configuration.
typedef struct AnvlRm_ResourceConfig {
    uint32_t selfCoreId;
    AnvlRm_ResourcePrms resourcePartitionInfo;
    AnvlRm_IoctlPermissionTable ioctlPermissionInfo;
    AnvlRm_MacAddressPool macList;
} AnvlRm_ResourceConfig;

typedef struct AnvlRm_Config {
    Anvl_Type anvlType;
    uint32_t rxStartFlowIdx;
    uint32_t rxFlowIdxCnt;
    AnvlRm_ResourcePrms resourcePartitionInfo;
    AnvlRm_IoctlPermissionTable ioctlPermissionInfo;
    AnvlRm_MacAddressPool macList;
} AnvlRm_Config;

typedef struct AnvlRm_Obj {
    AnvlRm_Config cfg;
    AnvlRm_TxChObj txObj;
    AnvlRm_RxFlowIdxObj rxObj;
    AnvlRm_MacAddressObj macObj;
    AnvlRm_CoreAttachInfo coreAttachObj;
    uint32_t magic;
} AnvlRm_Obj;

AnvlRm_Handle AnvlRm_getRmObj(Anvl_Type anvlType);

// Checks the partition against the SoC's counts, the receive range and the pool, then deals
// each kind to the partition's cores in record order. nullptr for a bad configuration (an unknown
// switch type is traced) and for a permission table of more than 16 rows.
AnvlRm_Handle AnvlRm_Open(const AnvlRm_Config* config);
// Detaches every attached partition core and clears the object. No internal receive flow may
// be outstanding.
void AnvlRm_close(AnvlRm_Handle hRm);
// The public commands for `callerCoreId`, the core the entry verified (ANVL_RM_ANY_CORE for
// the firmware's own core): a key that stands for another core is refused with -13.
int32_t AnvlRm_ioctl(AnvlRm_Handle hRm, uint32_t callerCoreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
// The private commands: permission check, attach, detach, the internal flow, flow validation.
int32_t AnvlRm_ioctlPriv(AnvlRm_Handle hRm, uint32_t cmd, const Anvl_IoctlPrms* prms);

// Deals `count` entries of one kind to the cores of `partition`, in partition order, each core
// its share of consecutive ids (`share` picks the kind's count of a core); every entry free.
// -3 when the shares exceed `count` or the partition has more than six cores.
int32_t AnvlRm_dealResources(AnvlRm_CoreResourceTable* table, AnvlRm_ResourceEntry* entries, uint32_t count,
                             const AnvlRm_ResourcePrms* partition, uint32_t AnvlRm_ResourceInfo::*share);

queue_t* AnvlRm_getFreeQ(AnvlRm_CoreResourceTable* table, uint32_t coreId);
// The head of the core's free queue, now owned by it; nullptr when none is free.
AnvlRm_ResourceEntry* AnvlRm_allocResource(AnvlRm_CoreResourceTable* table, uint32_t coreId);
// ANVL_RM_ANY_ID matches any id of that owner.
AnvlRm_ResourceEntry* AnvlRm_findResource(AnvlRm_ResourceEntry* entries, uint32_t count, uint32_t coreId,
                                          uint32_t rscId);
// Back to the tail of the core's free queue; -1 when the core or the owned entry is not found.
int32_t AnvlRm_freeResource(AnvlRm_CoreResourceTable* table, AnvlRm_ResourceEntry* entries, uint32_t count,
                            uint32_t coreId, uint32_t rscId);
int32_t AnvlRm_allocInternalRxFlowIdx(AnvlRm_RxFlowIdxObj* rxObj, uint32_t coreId, uint32_t* flowIdx,
                                      bool internalAllocation);
int32_t AnvlRm_freeInternalRxFlowIdx(AnvlRm_RxFlowIdxObj* rxObj, uint32_t coreId, uint32_t flowIdx,
                                     bool internalAllocation);

void AnvlRm_initAttachObj(AnvlRm_CoreAttachInfo* info);
bool AnvlRm_isCoreAttached(const AnvlRm_CoreAttachInfo* info, uint32_t coreId, uint32_t* attachIndex);
// Enters the core in the attach list with a fresh key, unpredictable per attach and never
// equal to another attached core's key; -12 when already attached, -8 when the list is full.
int32_t AnvlRm_attachCore(AnvlRm_CoreAttachInfo* info, uint32_t coreId, uint32_t* coreKey);
// Removes the core and its key; -1 when it was not attached.
int32_t AnvlRm_detachCore(AnvlRm_CoreAttachInfo* info, uint32_t coreId);
// 0 when the key is exactly the key of an attached core, else -3.
int32_t AnvlRm_validateCoreKey(AnvlRm_Handle hRm, uint32_t coreKey);
// The core a valid key stands for; -3 for any other key (nothing written).
int32_t AnvlRm_getCoreIdFromKey(AnvlRm_Handle hRm, uint32_t coreKey, uint32_t* coreId);
