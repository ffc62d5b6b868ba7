// The application's resource partition and command permission tables, and the resource part of
// the switch's open configuration built from them and from the board's MAC addresses. The
// tables are only read; the MAC trimming works on the copy in the open configuration.
#include <string.h>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "utils/board/AnvlAppSoc.h"

// Core ids are the processor ids: 3 is this core, 0 and 4 the remote cores the proxy serves.
const AnvlRm_ResourcePrms gAnvlAppRmDefCfg_9G = {
    4,
    {
        {0, 1, 1, 1},
        {3, 4, 5, 1},
        {4, 1, 2, 1},
        {1, 2, 2, 1},
    },
};

const AnvlRm_ResourcePrms gAnvlAppRmDefCfg_2G = {
    3,
    {
        {0, 2, 2, 1},
        {4, 2, 2, 1},
        {1, 4, 4, 1},
    },
};

namespace {
constexpr uint32_t kPermittedCores = 1u << 0 | 1u << 1 | 1u << 3 | 1u << 4 | 1u << 5;
static_assert(kPermittedCores == 0x3b);
}  // namespace

const AnvlRm_IoctlPermissionTable gAnvlAppIoctlPermission_9G = {kPermittedCores, 0, {}};
const AnvlRm_IoctlPermissionTable gAnvlAppIoctlPermission_2G = {kPermittedCores, 0, {}};

const AnvlRm_ResourcePrms* AnvlAppRm_getResourcePartitionInfo(Anvl_Type anvlType)
{
    switch (anvlType) {
    case ANVL_2G: return &gAnvlAppRmDefCfg_2G;
    case ANVL_9G: return &gAnvlAppRmDefCfg_9G;
    default: return nullptr;
    }
}

const AnvlRm_IoctlPermissionTable* AnvlAppRm_getIoctlPermissionInfo(Anvl_Type anvlType)
{
    switch (anvlType) {
    case ANVL_2G: return &gAnvlAppIoctlPermission_2G;
    case ANVL_9G: return &gAnvlAppIoctlPermission_9G;
    default: return nullptr;
    }
}

void AnvlAppUtils_reduceCoreMacAllocation(AnvlRm_ResourcePrms* rscPrms, uint32_t* pReduceCount, uint32_t coreMinCount,
                                          bool skipCore, uint32_t skipCoreId)
{
    for (uint32_t i = 0; i < rscPrms->numCores && *pReduceCount != 0; ++i) {
        AnvlRm_ResourceInfo& core = rscPrms->coreDmaResourceInfo[i];
        if (core.numMacAddress <= coreMinCount || (skipCore && core.coreId == skipCoreId))
            continue;
        const uint32_t before = core.numMacAddress;
        const uint32_t spare = before - coreMinCount;
        const uint32_t taken = spare <= *pReduceCount ? spare : *pReduceCount;
        core.numMacAddress = before - taken;
        *pReduceCount -= taken;
        AnvlAppUtils_print("AnvlAppUtils_reduceCoreMacAllocation: Reduced Mac Address Allocation for CoreId:%u From %u "
                           "To %u \n",
                           static_cast<unsigned>(core.coreId), static_cast<unsigned>(before),
                           static_cast<unsigned>(core.numMacAddress));
    }
}

namespace {

uint32_t macAddressesAsked(const AnvlRm_ResourcePrms& prms)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < prms.numCores; ++i)
        sum += prms.coreDmaResourceInfo[i].numMacAddress;
    return sum;
}

}  // namespace

uint32_t AnvlAppUtils_trimMacAllocation(AnvlRm_ResourcePrms* rscPrms, uint32_t available, uint32_t selfCoreId)
{
    const uint32_t asked = macAddressesAsked(*rscPrms);
    uint32_t excess = asked > available ? asked - available : 0;
    if (excess != 0)
        AnvlAppUtils_reduceCoreMacAllocation(rscPrms, &excess, 1, false, 0);
    if (excess != 0)
        AnvlAppUtils_reduceCoreMacAllocation(rscPrms, &excess, 0, true, selfCoreId);
    if (excess != 0)
        AnvlAppUtils_reduceCoreMacAllocation(rscPrms, &excess, 0, false, 0);
    return excess;
}

void AnvlAppUtils_initResourceConfig(Anvl_Type anvlType, uint32_t selfCoreId, AnvlRm_ResourceConfig* rscCfg)
{
    const AnvlRm_ResourcePrms* partition = AnvlAppRm_getResourcePartitionInfo(anvlType);
    const AnvlRm_IoctlPermissionTable* permissions = AnvlAppRm_getIoctlPermissionInfo(anvlType);
    AnvlAppUtils_assert(partition != nullptr);
    AnvlAppUtils_assert(permissions != nullptr);
    if (partition == nullptr || permissions == nullptr)
        return;
    rscCfg->resourcePartitionInfo = *partition;
    rscCfg->ioctlPermissionInfo = *permissions;

    const int32_t status = AnvlAppSoc_getMacAddrList(anvlType, rscCfg->macList.macAddress,
                                                     ANVL_RM_NUM_MACADDRESS_MAX, &rscCfg->macList.numMacAddress);
    AnvlAppUtils_assert(status == ANVL_SOK);
    if (rscCfg->macList.numMacAddress > ANVL_RM_NUM_MACADDRESS_MAX) {
        AnvlAppUtils_print("AnvlAppUtils_initResourceConfig: Limiting number of mac address entries to "
                           "rscCfg->macList.macAddress sizeAvailable:%u, LimitedTo: %u",
                           static_cast<unsigned>(rscCfg->macList.numMacAddress),
                           static_cast<unsigned>(ANVL_RM_NUM_MACADDRESS_MAX));
        rscCfg->macList.numMacAddress = ANVL_RM_NUM_MACADDRESS_MAX;
    }
    const uint32_t excess =
        AnvlAppUtils_trimMacAllocation(&rscCfg->resourcePartitionInfo, rscCfg->macList.numMacAddress, selfCoreId);
    AnvlAppUtils_assert(excess == 0);
    rscCfg->selfCoreId = selfCoreId;
}
