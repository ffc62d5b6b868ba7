// SoC set-up for the switch: device power, clock rates, the switch's clocks and the
// control-module partition locks around its port-clock bits; the switch's MAC address list.
#include "utils/board/AnvlAppSoc.h"

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/pavclient/src/Pavclient.h"
#include "drv/pavclient/src/PavclientPm.h"
#include "drv/pm/wolq/PmlibClkRate.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "qel/runtime/Error.h"
#include "utils/board/AnvlAppBoardUtils.h"

namespace {

constexpr uint32_t kWait = PAVCLIENT_WAIT_FOREVER;
// ORed with the caller's flags into each state request, so the 9-port switch's request goes out as
// 0x202 | 0x400 = 0x602.
constexpr uint32_t kSetStateFlags = 0x202;
constexpr uint32_t kResetReleased = 0;
constexpr uint32_t kCoreId = 3;

// The switch's own power-on request flags, and its RGMII clocks' rates.
constexpr uint32_t kAnvl9gPowerFlags = 0x400, kAnvl2gPowerFlags = 0;
constexpr uint64_t kRgmii250MHz = 250000000, kRgmii50MHz = 50000000, kRgmii5MHz = 5000000;

// The control-module port-clock bits each switch needs, behind partition 1 of its module.
constexpr uint32_t kAnvl9gPortClkBits = 0xF, kAnvl2gPortClkBits = 0xF00;

// Bit 0 of a partition's KICK0 register reads 1 while the partition is open; the lock and unlock
// functions both decide and verify by it.
constexpr OKU_Field kPartitionUnlocked = OKU_field(0, 0);
constexpr uint32_t kMainPartitions = 8, kMcuPartitions = 5;

bool partitionUnlocked(uint32_t kick0)
{
    return OKU_fieldGet(OKU_regRead32(kick0), kPartitionUnlocked) != 0;
}

// A refused power request ends the firmware with the runtime's assertion message.
[[noreturn]] void abortAt(int line)
{
    // The caller passes its own __LINE__, so the message points at the refused request and not at
    // this helper.
    qel_runtime_Assert_raise__I(0, __FILE_NAME__, line, 0);
}

uint32_t partitionKick0(uint32_t moduleBase, uint32_t partition)
{
    return moduleBase + partition * OKU_SOC_CTRL_MMR_PARTITION_BYTES + OKU_SOC_CTRL_MMR_KICK0;
}

void mmrCtrl(uint32_t moduleBase, uint32_t partitions, uint32_t partition, uint32_t lock)
{
    AnvlAppUtils_assert(partition < partitions);
    // The assertion returns when its wait flag is cleared, so the range is tested again before a
    // register address is formed from it: for the MCU module partition 4 passes and 5 stops here.
    if (partition >= partitions)
        return;
    const uint32_t kick0 = partitionKick0(moduleBase, partition);
    const uint32_t kick1 = kick0 + (OKU_SOC_CTRL_MMR_KICK1 - OKU_SOC_CTRL_MMR_KICK0);
    if (lock == ANVLAPPUTILS_UNLOCK_MMR)
        AnvlAppUtils_unlockMmr(kick0, kick1);
    else
        AnvlAppUtils_lockMmr(kick0, kick1);
}

// Read-modify-write of port-clock bits with their partition unlocked around it.
void setPortClkBits(void (*mmrCtrlFxn)(uint32_t, uint32_t), uint32_t reg, uint32_t bits)
{
    mmrCtrlFxn(ANVLAPPUTILS_MMR_LOCK1, ANVLAPPUTILS_UNLOCK_MMR);
    OKU_regWrite32(reg, OKU_regRead32(reg) | bits);
    // The partition is locked even if it was open on entry, so later writes to partition 1 must
    // unlock it again for themselves.
    mmrCtrlFxn(ANVLAPPUTILS_MMR_LOCK1, ANVLAPPUTILS_LOCK_MMR);
}

}  // namespace

void AnvlAppUtils_setDeviceState(uint32_t id, uint32_t state, uint32_t flags)
{
    uint32_t current = 0, resetState = 0, contextLoss = 0;
    if (Pavclient_pmGetModuleState(id, &current, &resetState, &contextLoss, kWait) != PAVCLIENT_SOK)
        return;
    // A device already in the requested state gets no request at all, and its reset is not touched
    // either; only a device switched on by this call reaches the reset release below.
    if (current == state)
        return;
    if (Pavclient_pmSetModuleState(id, state, kSetStateFlags | flags, kWait) != PAVCLIENT_SOK)
        abortAt(__LINE__);
    if (state == ANVLAPPUTILS_DEVICE_ON && Pavclient_pmSetModuleRst(id, kResetReleased, kWait) != PAVCLIENT_SOK)
        abortAt(__LINE__);
}

void AnvlAppUtils_clkRateSet(uint32_t moduleId, uint32_t clkId, uint64_t clkRateHz)
{
    uint64_t current = 0;
    // A failed read leaves `current` at 0, so the status is tested first and the comparison never
    // runs on a rate that was not read.
    if (PMLIBClkRateGet(moduleId, clkId, &current) != PMLIB_SOK || current == clkRateHz)
        return;
    const int32_t status = PMLIBClkRateSet(moduleId, clkId, clkRateHz);
    if (status != PMLIB_SOK) {
        // Printed before the assertion because the assertion's own text does not carry the clock
        // id.
        AnvlAppUtils_print("PMLIBClkRateSet failed for clock Id = %d\n", static_cast<int>(clkId));
        AnvlAppUtils_assert(status == PMLIB_SOK);
    }
}

// A switch type without a SoC configuration is an assertion and ends here: its configuration
// would be read past the table.
void AnvlAppUtils_enableClocks(Anvl_Type anvlType)
{
    const bool nine = anvlType == ANVL_9G;
    AnvlAppUtils_assert(nine || anvlType == ANVL_2G);
    if (!nine && anvlType != ANVL_2G)
        return;
    const AnvlSoc_Config* soc = AnvlSoc_getConfig(anvlType);
    AnvlAppUtils_assert(soc->voskClkFreqHz != 0);
    AnvlAppUtils_print(nine ? "Enabling clocks for ANVL_9G!\n" : "Enabling clocks for ANVL_2G!\n");
    const uint32_t dev = soc->wolqDevIdAnvl;
    // The rates are requested first, then power, then the port-clock bits. Each rate call skips a
    // clock already at its rate, so a repeated run sends no rate requests for those.
    AnvlAppUtils_clkRateSet(dev, soc->clocks.voskClkId, soc->voskClkFreqHz);
    AnvlAppUtils_clkRateSet(dev, soc->clocks.rgmii250MHzClkId, kRgmii250MHz);
    AnvlAppUtils_clkRateSet(dev, soc->clocks.rgmii50MHzClkId, kRgmii50MHz);
    AnvlAppUtils_clkRateSet(dev, soc->clocks.rgmii5MHzClkId, kRgmii5MHz);
    AnvlAppUtils_setDeviceState(dev, ANVLAPPUTILS_DEVICE_ON, nine ? kAnvl9gPowerFlags : kAnvl2gPowerFlags);
    // The two port-clock registers sit in different control modules, so each switch needs its own
    // module's lock function; both use partition 1.
    if (nine)
        setPortClkBits(AnvlAppUtils_mainMmrCtrl, OKU_SOC_CTRL_ANVL9G_PORT_CLK_CTRL, kAnvl9gPortClkBits);
    else
        setPortClkBits(AnvlAppUtils_mcuMmrCtrl, OKU_SOC_CTRL_ANVL2G_PORT_CLK_CTRL, kAnvl2gPortClkBits);
}

void AnvlAppUtils_unlockMmr(uint32_t kick0, uint32_t kick1)
{
    if (partitionUnlocked(kick0))
        return;
    // The keys go to KICK0 and then KICK1; the read-back below catches a partition that did not
    // open.
    OKU_regWrite32(kick0, OKU_SOC_CTRL_MMR_KICK0_KEY);
    OKU_regWrite32(kick1, OKU_SOC_CTRL_MMR_KICK1_KEY);
    AnvlAppUtils_assert(partitionUnlocked(kick0));
}

void AnvlAppUtils_lockMmr(uint32_t kick0, uint32_t kick1)
{
    if (!partitionUnlocked(kick0))
        return;
    // Zeros in place of the keys close the partition, and bit 0 must then read 0.
    OKU_regWrite32(kick0, 0);
    OKU_regWrite32(kick1, 0);
    AnvlAppUtils_assert(!partitionUnlocked(kick0));
}

void AnvlAppUtils_mainMmrCtrl(uint32_t partition, uint32_t lock)
{
    mmrCtrl(OKU_SOC_CTRL_MMR_MAIN_BASE, kMainPartitions, partition, lock);
}

void AnvlAppUtils_mcuMmrCtrl(uint32_t partition, uint32_t lock)
{
    mmrCtrl(OKU_SOC_CTRL_MMR_MCU_BASE, kMcuPartitions, partition, lock);
}

int32_t AnvlAppSoc_getMacAddrList(Anvl_Type anvlType, uint8_t macAddr[][6], uint32_t maxMacEntries,
                                  uint32_t* pAvailMacEntries)
{
    if (anvlType == ANVL_2G) {
        // Tested before anything is written, so a refused request leaves both the list and the
        // count as they were.
        if (maxMacEntries == 0)
            return ANVLAPPSOC_EINVALID;
        AnvlSoc_getEFusedMacAddr(macAddr[0]);
        AnvlAppUtils_assert(pAvailMacEntries != nullptr);
        // With a cleared wait flag a null count pointer gets past the assertion; the address is
        // still delivered and the result is still 0.
        if (pAvailMacEntries != nullptr)
            *pAvailMacEntries = 1;
        return 0;
    }
    if (anvlType == ANVL_9G) {
        AnvlAppBoardUtils_getMacAddrList(macAddr, maxMacEntries, pAvailMacEntries);
        return 0;
    }
    return ANVLAPPSOC_EINVALID;
}

uint32_t AnvlAppSoc_getCoreId(void)
{
    return kCoreId;
}
