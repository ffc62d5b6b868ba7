// Clock-rate library. The parents of clock `clkId` are the clock ids `clkId` + 1 onwards.
#include "drv/pm/wolq/PmlibClkRate.h"

#include "drv/pavclient/src/PavclientPm.h"

namespace {

constexpr uint32_t kWait = PAVCLIENT_WAIT_FOREVER;
constexpr uint32_t kClockStateUnrequested = 0;   // the state the parent search runs in
constexpr uint32_t kNoExtraFlags = 0;
constexpr uint32_t kSetFreqFlags = 0x200;

// What the clock was before the search: put back when the search fails.
struct ClockBefore {
    uint32_t state;
    uint32_t numParents;
    uint32_t parent;   // read only with more than one parent
};

uint32_t parentId(uint32_t clkId, uint32_t i)
{
    return clkId + 1 + i;
}

// Tries the parents in turn; 0 once one grants the exact rate and the rate is set. A clock
// without parents fails here.
int32_t searchParents(uint32_t modId, uint32_t clkId, uint64_t clkRate, const ClockBefore& before,
                      bool& parentChanged)
{
    for (uint32_t i = 0; i < before.numParents; ++i) {
        if (before.numParents > 1) {
            if (Pavclient_pmSetModuleClkParent(modId, clkId, parentId(clkId, i), kWait) != 0)
                continue;
            parentChanged = true;
        }
        uint64_t granted = 0;
        if (Pavclient_pmQueryModuleClkFreq(modId, clkId, clkRate, &granted, kWait) != 0 ||
            granted != clkRate)
            continue;
        int32_t status = Pavclient_pmSetModuleClkFreq(modId, clkId, clkRate, kSetFreqFlags, kWait);
        if (status == 0 && before.state == kClockStateUnrequested)
            status = Pavclient_pmModuleClkRequest(modId, clkId, before.state, kNoExtraFlags, kWait);
        return status;
    }
    return PMLIB_EFAIL;
}

}  // namespace

int32_t PMLIBClkRateGet(uint32_t modId, uint32_t clkId, uint64_t* clkRate)
{
    int32_t status = Pavclient_pmGetModuleClkFreqStatus(modId, clkId, clkRate, kWait);
    if (status == PAVCLIENT_ETIMEOUT)
        return PMLIB_ETIMEOUT;
    return status == PAVCLIENT_SOK ? PMLIB_SOK : PMLIB_EFAIL;
}

int32_t PMLIBClkRateSet(uint32_t modId, uint32_t clkId, uint64_t clkRate)
{
    ClockBefore before{};
    if (Pavclient_pmModuleGetClkStatus(modId, clkId, &before.state, kWait) != 0 ||
        Pavclient_pmGetModuleClkNumParent(modId, clkId, &before.numParents, kWait) != 0 ||
        (before.numParents > 1 &&
         Pavclient_pmGetModuleClkParent(modId, clkId, &before.parent, kWait) != 0) ||
        Pavclient_pmModuleClkRequest(modId, clkId, kClockStateUnrequested, kNoExtraFlags, kWait) !=
            0)
        return PMLIB_EFAIL;

    bool parentChanged = false;
    if (searchParents(modId, clkId, clkRate, before, parentChanged) == 0)
        return PMLIB_SOK;
    // Undo the search: the parent first, then the clock state it ran in. Their own results
    // cannot change the outcome.
    if (parentChanged)
        (void)Pavclient_pmSetModuleClkParent(modId, clkId, before.parent, kWait);
    if (before.state != kClockStateUnrequested)
        (void)Pavclient_pmModuleClkRequest(modId, clkId, before.state, kNoExtraFlags, kWait);
    return PMLIB_EFAIL;
}
