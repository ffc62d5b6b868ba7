// The lock of the SoC's control-module register partitions: a partition takes writes only
// after the SoC's two unlock keys were written to its key registers, first key first; writing
// 0 to both locks it again. Bit 0 of the first key register tells whether it is unlocked.
#include "board/src/Board.h"

#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"

namespace {

inline constexpr OKU_Field kUnlocked = OKU_field(0, 0);

struct Partition {
    uint32_t base;
    uint32_t index;
};
// The partitions the board's steps write, in the order they are unlocked.
constexpr Partition kPartitions[] = {
    {OKU_SOC_CTRL_MMR_MAIN_BASE, 0}, {OKU_SOC_CTRL_MMR_MAIN_BASE, 1}, {OKU_SOC_CTRL_MMR_MAIN_BASE, 2},
    {OKU_SOC_CTRL_MMR_MAIN_BASE, 3}, {OKU_SOC_CTRL_MMR_MAIN_BASE, 5}, {OKU_SOC_CTRL_MMR_MAIN_BASE, 6},
    {OKU_SOC_CTRL_MMR_MAIN_BASE, 7}, {OKU_SOC_CTRL_MMR_WKUP_BASE, 0}, {OKU_SOC_CTRL_MMR_WKUP_BASE, 1},
    {OKU_SOC_CTRL_MMR_WKUP_BASE, 2}, {OKU_SOC_CTRL_MMR_WKUP_BASE, 3}, {OKU_SOC_CTRL_MMR_WKUP_BASE, 6},
    {OKU_SOC_CTRL_MMR_WKUP_BASE, 7}, {OKU_SOC_CTRL_MMR_MCU_BASE, 0},  {OKU_SOC_CTRL_MMR_MCU_BASE, 1},
    {OKU_SOC_CTRL_MMR_MCU_BASE, 2},  {OKU_SOC_CTRL_MMR_MCU_BASE, 3},
};
static_assert(sizeof kPartitions / sizeof kPartitions[0] == 17);

bool isUnlocked(uint32_t kick0Addr)
{
    return OKU_fieldGet(OKU_regRead32(kick0Addr), kUnlocked) != 0;
}

}  // namespace

Board_STATUS MMR_config(uint32_t kick0Addr, uint32_t kick1Addr, int32_t lockCtrl)
{
    if (lockCtrl == 0) {
        if (isUnlocked(kick0Addr))
            return BOARD_STATUS_OK;
        OKU_regWrite32(kick0Addr, OKU_SOC_CTRL_MMR_KICK0_KEY);
        OKU_regWrite32(kick1Addr, OKU_SOC_CTRL_MMR_KICK1_KEY);
        return isUnlocked(kick0Addr) ? BOARD_STATUS_OK : BOARD_STATUS_HW_FAILED;
    }
    OKU_regWrite32(kick0Addr, 0);
    OKU_regWrite32(kick1Addr, 0);
    return isUnlocked(kick0Addr) ? BOARD_STATUS_HW_FAILED : BOARD_STATUS_OK;
}

Board_STATUS Board_ctrlMMR(int32_t lockCtrl)
{
    Board_setLorvRATCfg();
    Board_STATUS status = BOARD_STATUS_OK;
    for (const Partition& p : kPartitions) {
        const uint32_t base = p.base + OKU_SOC_CTRL_MMR_PARTITION_BYTES * p.index;
        status |= MMR_config(base + OKU_SOC_CTRL_MMR_KICK0, base + OKU_SOC_CTRL_MMR_KICK1, lockCtrl);
    }
    Board_clearLorvRATCfg();
    return status;
}

Board_STATUS Board_unlockMMR(void)
{
    return Board_ctrlMMR(0);
}
