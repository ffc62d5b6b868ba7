// The SoC's I2C instances: their attribute records, the bindings, the addresses this core
// sees them at, and the interrupt route of the wake-up domain controller.
#include <string.h>

#include "drv/i2c/src/I2C_v1.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/arch/r5/OkuArmR5.h"

namespace {

// Supplies the I2C driver with its per-instance data and adapts it to the core it runs on. The
// bindings point at writable attribute records, so changes made by I2C_socInit or
// I2C_socSetInitCfg reach the driver without touching the bindings. The driver calls
// I2C_configSocIntrPath through the attribute record, when it registers or releases an interrupt.
constexpr uint32_t kFuncClk = 96000000;
constexpr uint32_t kOwnAddressBase = 0x70;
constexpr uint8_t kNoSecondaryHost = 0xFF;
// Device ids of the real-time cores, by cluster 1..2 and core 0..1.
constexpr uint16_t kCoreDeviceIds[2][2] = {{OKU_SOC_DEVID_THIS_CORE, 0xF6}, {0xF7, 0xF8}};

// enableIntr = 1 makes an open in blocking mode use interrupts instead of polling. Own addresses
// count up from the base, so instance 1 gets 0x71.
constexpr I2C_HwAttrs attrs(uint32_t i, uint32_t base, uint32_t intNum)
{
    return {.baseAddr = base,
            .intNum = intNum,
            .eventId = 0,
            .funcClk = kFuncClk,
            .enableIntr = 1,
            .ownSlaveAddr = {kOwnAddressBase + i, 0, 0, 0},
            .configSocIntrPath = I2C_configSocIntrPath};
}

OKU_ArmR5CPUInfo thisCpu()
{
    OKU_ArmR5CPUInfo info;
    OKU_armR5GetCpuID(&info);
    return info;
}

}  // namespace

// Entries 2 to 6 have no address until I2C_socInit fills them in, which it does only outside
// cluster 0.
I2C_HwAttrs i2cInitCfg[I2C_HWIP_MAX_CNT] = {
    attrs(0, OKU_SOC_I2C_MCU0_BASE, OKU_SOC_I2C_MCU0_IRQ), attrs(1, OKU_SOC_I2C_MCU1_BASE, OKU_SOC_I2C_MCU1_IRQ),
    attrs(2, 0, 0),           attrs(3, 0, 0),
    attrs(4, 0, 0),           attrs(5, 0, 0),           attrs(6, 0, 0),
};
I2C_v1_Object I2cObjects[I2C_HWIP_MAX_CNT];

// The empty entries after the seventh end the scan in I2C_init.
I2C_Config I2C_config[2 * I2C_HWIP_MAX_CNT] = {
    {&I2C_v1_FxnTable, &I2cObjects[0], &i2cInitCfg[0]}, {&I2C_v1_FxnTable, &I2cObjects[1], &i2cInitCfg[1]},
    {&I2C_v1_FxnTable, &I2cObjects[2], &i2cInitCfg[2]}, {&I2C_v1_FxnTable, &I2cObjects[3], &i2cInitCfg[3]},
    {&I2C_v1_FxnTable, &I2cObjects[4], &i2cInitCfg[4]}, {&I2C_v1_FxnTable, &I2cObjects[5], &i2cInitCfg[5]},
    {&I2C_v1_FxnTable, &I2cObjects[6], &i2cInitCfg[6]}, {}, {}, {}, {}, {}, {}, {},
};

void I2C_socInit(void)
{
    // Cluster 0 keeps the static MCU addresses; on other clusters all seven records are redirected
    // to the main domain.
    if (thisCpu().grpId == 0)
        return;
    for (uint32_t i = 0; i < I2C_HWIP_MAX_CNT; ++i) {
        i2cInitCfg[i].baseAddr = OKU_SOC_I2C_MAIN_BASE + OKU_SOC_I2C_MAIN_STRIDE * i;
        i2cInitCfg[i].intNum = OKU_SOC_I2C_MAIN_IRQ(i);
    }
}

int32_t I2C_socGetInitCfg(uint32_t index, I2C_HwAttrs* cfg)
{
    if (index >= I2C_HWIP_MAX_CNT)
        return -1;
    *cfg = i2cInitCfg[index];
    return 0;
}

// Outside cluster 0, I2C_init overwrites the base address and interrupt number, so custom values
// must be set after it and before the open.
int32_t I2C_socSetInitCfg(uint32_t index, const I2C_HwAttrs* cfg)
{
    if (index >= I2C_HWIP_MAX_CNT)
        return -1;
    i2cInitCfg[index] = *cfg;
    return 0;
}

int32_t I2C_configSocIntrPath(const void* hwAttrs, bool setIntrPath)
{
    const I2C_HwAttrs* hw = static_cast<const I2C_HwAttrs*>(hwAttrs);
    // Other controllers need no route here, so they report success without sending a request.
    if (hw->baseAddr != OKU_SOC_I2C_WKUP_BASE)
        return 0;
    const OKU_ArmR5CPUInfo cpu = thisCpu();
    const uint32_t cluster = cpu.grpId, core = cpu.cpuID;
    // Must precede the table lookup: for cluster 0, cluster - 1 would wrap to a huge index.
    if (cluster < 1 || cluster > 2 || core > 1)
        return -1;
    zelpav_msg_rm_irq_set_req req;
    memset(&req, 0, sizeof req);
    req.valid_params = ZELPAV_RM_IRQ_VALID_DST_ID | ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ;
    req.src_id = OKU_SOC_DEVID_I2C_WKUP;
    req.src_index = static_cast<uint16_t>(hw->eventId);
    // Cluster 2, core 0 reads entry [1][0], which is 0xF7.
    req.dst_id = kCoreDeviceIds[cluster - 1][core];
    req.dst_host_irq = static_cast<uint16_t>(hw->intNum);
    req.secondary_host = kNoSecondaryHost;
    int32_t status;
    // Set and release send the same request, so the attributes must not change between them or the
    // release would name another route.
    if (setIntrPath) {
        zelpav_msg_rm_irq_set_resp resp;
        status = Pavclient_rmIrqSet(&req, &resp, SemaphoreP_WAIT_FOREVER);
    } else {
        status = Pavclient_rmIrqRelease(&req, SemaphoreP_WAIT_FOREVER);
    }
    return status == PAVCLIENT_SOK ? 0 : -1;
}
