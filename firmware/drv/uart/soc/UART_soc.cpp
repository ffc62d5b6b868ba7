// The SoC's UART instances: default attributes (the MCU domain's UART as instance 0, as
// cluster 0 sees it) and the main domain's instances for a core in another cluster.
#include "drv/uart/UART.h"

#include "oku/src/OkuSocMap.h"
#include "oku/src/arch/r5/OkuArmR5.h"

namespace {

// An instance's event is the base plus its index: instance 2 of the MCU set receives on 0x7302 and
// sends on 0xF302.
constexpr uint32_t kMcuRxDmaEvent = 0x7300, kMcuTxDmaEvent = 0xF300;
constexpr uint32_t kMainRxDmaEvent = 0x4700, kMainTxDmaEvent = 0xC700;

// Only instance 0 gets a base, interrupt line and clock here; the others have none until
// UART_socInit or UART_socSetInitCfg supplies them.
constexpr UART_HwAttrs defaultAttrs(uint32_t i)
{
    UART_HwAttrs a{};
    if (i == 0) {
        a.baseAddr = OKU_SOC_UART_MCU_BASE;
        a.intNum = OKU_SOC_UART_MCU_INT_NUM;
        a.frequency = OKU_SOC_UART_MCU_CLOCK_HZ;
    }
    a.rxDmaEventNumber = kMcuRxDmaEvent + i;
    a.txDmaEventNumber = kMcuTxDmaEvent + i;
    a.rxTrigLvl = UART_RXTRIGLVL_8;
    a.txTrigLvl = UART_TXTRIGLVL_56;
    a.enableInterrupt = 1;
    a.configSocIntrPath = UART_socConfigIntrPath;
    return a;
}

}  // namespace

UART_HwAttrs uartInitCfg[UART_INSTANCES] = {
    defaultAttrs(0), defaultAttrs(1), defaultAttrs(2), defaultAttrs(3), defaultAttrs(4),
    defaultAttrs(5), defaultAttrs(6), defaultAttrs(7), defaultAttrs(8), defaultAttrs(9),
};

// Cluster 0 keeps the defaults. On another cluster all ten records, instance 0 included, move to
// the main domain, while trigger levels, interrupt mode and path hook stay as they were.
void UART_socInit(void)
{
    OKU_ArmR5CPUInfo info;
    OKU_armR5GetCpuID(&info);
    if (info.grpId == 0)
        return;
    for (uint32_t i = 0; i < UART_INSTANCES; ++i) {
        UART_HwAttrs& a = uartInitCfg[i];
        a.baseAddr = OKU_SOC_uartMainBase(i);
        a.intNum = OKU_SOC_uartMainIntNum(i);
        a.frequency = OKU_SOC_UART_MAIN_CLOCK_HZ;
        a.rxDmaEventNumber = kMainRxDmaEvent + i;
        a.txDmaEventNumber = kMainTxDmaEvent + i;
    }
}

int32_t UART_socGetInitCfg(uint32_t idx, UART_HwAttrs* cfg)
{
    if (idx >= UART_INSTANCES)
        return -1;
    *cfg = uartInitCfg[idx];
    return 0;
}

// The driver's bindings point at these records, so a change also reaches an instance that is
// already open; set them before the open.
int32_t UART_socSetInitCfg(uint32_t idx, const UART_HwAttrs* cfg)
{
    if (idx >= UART_INSTANCES)
        return -1;
    uartInitCfg[idx] = *cfg;
    return 0;
}

// No routing is needed, so both connect and release just report success.
int32_t UART_socConfigIntrPath(const UART_HwAttrs*, bool) { return 0; }
