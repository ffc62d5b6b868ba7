// The host port module.
#include "drv/anvl/src/AnvlHostPort.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

AnvlHostPort_Obj gAnvlHostPortObjs[ANVL_NUM_TYPES];

constexpr uint32_t kHostPort = 0;
constexpr uint32_t kPrintFirst = 0x1004;
constexpr uint32_t kPrintLast = 0x1320;

uint32_t clockOf(const AnvlHostPort_Obj* h)
{
    return static_cast<uint32_t>(AnvlSoc_getConfig(h->anvlType)->voskClkFreqHz);
}

void writeRates(void* ctx, uint32_t pri, uint32_t cir, uint32_t eir)
{
    OKU_ANVL_setVoskPriCirEir(static_cast<AnvlHostPort_Obj*>(ctx)->anvlRegs, pri, cir, eir);
}

void readRates(void* ctx, uint32_t pri, uint32_t* cir, uint32_t* eir)
{
    OKU_ANVL_getVoskPriCirEir(static_cast<AnvlHostPort_Obj*>(ctx)->anvlRegs, pri, cir, eir);
}

AnvlPort_RateRegs rateRegs(AnvlHostPort_Obj* h)
{
    return {writeRates, readRates, h};
}

void printRegs(const AnvlHostPort_Obj* h)
{
    for (uint32_t off = kPrintFirst; off <= kPrintLast; off += 4) {
        const uint32_t v = OKU_anvlRead(h->anvlRegs, off);
        if (v != 0)
            AnvlUtils_printf("HOSTPORT: %u: 0x%08x\n", (off - kPrintFirst) / 4, v);
    }
}


int32_t failed(const char* message, int32_t status)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, message, "AnvlHostPort_ioctl", status);
    return status;
}

int32_t setPriorityMap(AnvlHostPort_Obj* h, bool tx, const uint32_t* map)
{
    const int32_t status = AnvlPort_checkPriorityMap(tx ? "AnvlHostPort_setTxPriority" : "AnvlHostPort_setRxPriority",
                                                     map, ANVL_PORT_NUM_PRIORITIES);
    if (status != ANVL_SOK)
        return failed(tx ? "%s: failed to set TX priority: %d\n" : "%s: failed to set RX priority: %d\n", status);
    (tx ? OKU_ANVL_setPortTxPriMapReg : OKU_ANVL_setPortRxPriMapReg)(h->anvlRegs, kHostPort, map);
    return ANVL_SOK;
}

int32_t enableCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms*)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_enablePort0(regs);
    return ANVL_SOK;
}

int32_t disableCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms*)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_disablePort0(regs);
    return ANVL_SOK;
}

int32_t getFifoStatsCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    AnvlHostPort_getFifoStats(h, static_cast<AnvlHostPort_FifoStats*>(prms->outArgs));
    return ANVL_SOK;
}

int32_t setTxPriorityCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return setPriorityMap(h, true, static_cast<const AnvlPort_TxPriority*>(prms->inArgs)->priorityMap);
}

int32_t setRxPriorityCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return setPriorityMap(h, false, static_cast<const AnvlPort_RxPriority*>(prms->inArgs)->priorityMap);
}

int32_t getTxPriorityCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_getPortTxPriMapReg(regs, kHostPort, static_cast<AnvlPort_TxPriority*>(prms->outArgs)->priorityMap);
    return ANVL_SOK;
}

int32_t getRxPriorityCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_getPortRxPriMapReg(regs, kHostPort, static_cast<AnvlPort_RxPriority*>(prms->outArgs)->priorityMap);
    return ANVL_SOK;
}

int32_t setRxDscpPriorityCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const int32_t status = AnvlPort_setDscpPriority("AnvlHostPort_setDscpPriority", regs, kHostPort,
                                                    static_cast<const AnvlPort_DscpPriority*>(prms->inArgs));
    return status == ANVL_SOK ? status : failed("%s: failed to set DSCP priority: %d\n", status);
}

int32_t getRxDscpPriorityCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    AnvlPort_getDscpPriority(regs, kHostPort, static_cast<AnvlPort_DscpPriority*>(prms->outArgs));
    return ANVL_SOK;
}

int32_t setTrafficShapingCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t status =
        AnvlHostPort_setTrafficShaping(h, static_cast<const AnvlPort_TrafficShapingConfig*>(prms->inArgs));
    return status == ANVL_SOK ? status : failed("%s: failed to set traffic shaping: %d\n", status);
}

int32_t getTrafficShapingCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t status =
        AnvlHostPort_getTrafficShaping(h, static_cast<AnvlPort_TrafficShapingConfig*>(prms->outArgs));
    return status == ANVL_SOK ? status : failed("%s: failed to get traffic shaping: %d\n", status);
}

int32_t printRegsCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms*)
{
    printRegs(h);
    return ANVL_SOK;
}

int32_t getRxMtuCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    *static_cast<uint32_t*>(prms->outArgs) = OKU_ANVL_getPort0RxMaxLen(regs);
    return ANVL_SOK;
}

int32_t getFlowIdOffsetCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    *static_cast<uint32_t*>(prms->outArgs) = OKU_ANVL_getPort0FlowIdOffset(regs);
    return ANVL_SOK;
}

int32_t isCsumOffloadEnabledCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_VOSK_P0_CONTROL ctl;
    OKU_ANVL_getVoskP0Control(regs, &ctl);
    *static_cast<bool*>(prms->outArgs) = ctl.p0RxChksumEn != 0;
    return ANVL_SOK;
}

int32_t setFlowIdOffsetCmd(AnvlHostPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_setPort0FlowIdOffset(regs, *static_cast<const uint32_t*>(prms->inArgs));
    return ANVL_SOK;
}

// One row per command.
constexpr Anvl_CommandRow<AnvlHostPort_Obj> kCommands[] = {
    {ANVL_HOSTPORT_IOCTL_ENABLE, 0, 0, nullptr, enableCmd},
    {ANVL_HOSTPORT_IOCTL_DISABLE, 0, 0, nullptr, disableCmd},
    {ANVL_HOSTPORT_IOCTL_GET_FIFO_STATS, 0, sizeof(AnvlHostPort_FifoStats), "%s: invalid GET_FIFO_STATS params\n",
     getFifoStatsCmd},
    {ANVL_HOSTPORT_IOCTL_SET_TX_PRIORITY, sizeof(AnvlPort_TxPriority), 0, "%s: invalid SET_TX_PRIORITY params\n",
     setTxPriorityCmd},
    {ANVL_HOSTPORT_IOCTL_GET_TX_PRIORITY, 0, sizeof(AnvlPort_TxPriority), "%s: invalid GET_TX_PRIORITY params\n",
     getTxPriorityCmd},
    {ANVL_HOSTPORT_IOCTL_SET_RX_PRIORITY, sizeof(AnvlPort_RxPriority), 0, "%s: invalid SET_RX_PRIORITY params\n",
     setRxPriorityCmd},
    {ANVL_HOSTPORT_IOCTL_GET_RX_PRIORITY, 0, sizeof(AnvlPort_RxPriority), "%s: invalid GET_RX_PRIORITY params\n",
     getRxPriorityCmd},
    {ANVL_HOSTPORT_IOCTL_SET_RX_DSCP_PRIORITY, sizeof(AnvlPort_DscpPriority), 0,
     "%s: invalid SET_RX_DSCP_PRIORITY params\n", setRxDscpPriorityCmd},
    {ANVL_HOSTPORT_IOCTL_GET_RX_DSCP_PRIORITY, 0, sizeof(AnvlPort_DscpPriority),
     "%s: invalid GET_RX_DSCP_PRIORITY params\n", getRxDscpPriorityCmd},
    {ANVL_HOSTPORT_IOCTL_SET_TRAFFIC_SHAPING, sizeof(AnvlPort_TrafficShapingConfig), 0,
     "%s: invalid SET_TRAFFIC_SHAPING params\n", setTrafficShapingCmd},
    {ANVL_HOSTPORT_IOCTL_GET_TRAFFIC_SHAPING, 0, sizeof(AnvlPort_TrafficShapingConfig),
     "%s: invalid GET_TRAFFIC_SHAPING params\n", getTrafficShapingCmd},
    {ANVL_HOSTPORT_IOCTL_PRINT_REGS, 0, 0, nullptr, printRegsCmd},
    {ANVL_HOSTPORT_IOCTL_GET_RX_MTU, 0, sizeof(uint32_t), "%s: invalid GET_RX_MTU params\n", getRxMtuCmd},
    {ANVL_HOSTPORT_GET_FLOW_ID_OFFSET, 0, sizeof(uint32_t), "%s: invalid SET_FLOW_ID_OFFSET params\n",
     getFlowIdOffsetCmd},
    {ANVL_HOSTPORT_IS_CSUM_OFFLOAD_ENABLE, 0, sizeof(bool),
     "%s: invalid ANVL_HOSTPORT_IS_CSUM_OFFLOAD_ENABLE params\n", isCsumOffloadEnabledCmd},
    {ANVL_HOSTPORT_SET_FLOW_ID_OFFSET, sizeof(uint32_t), 0, "%s: invalid SET_FLOW_ID_OFFSET params\n",
     setFlowIdOffsetCmd},
};


}  // namespace

void AnvlHostPort_initParams(AnvlHostPort_Config* cfg)
{
    memset(cfg, 0, sizeof *cfg);
    cfg->crcType = ANVL_CRC_ETHERNET;
    cfg->padShortPacket = true;
    cfg->rxMtu = 1518;
    cfg->enableCsumOffload = true;
    cfg->rxPriorityType = ANVL_RX_PRIORITY_TYPE_FIXED;
    cfg->txPriorityType = ANVL_TX_PRIORITY_TYPE_FIXED;
}

AnvlHostPort_Handle AnvlHostPort_open(Anvl_Type anvlType, const AnvlHostPort_Config* cfg)
{
    if (static_cast<uint32_t>(anvlType) >= ANVL_NUM_TYPES) {
        Anvl_assertFalse("false");
        return nullptr;
    }
    AnvlHostPort_Obj* h = &gAnvlHostPortObjs[anvlType];
    memset(h, 0, sizeof *h);
    h->anvlRegs = AnvlPort_coreRegs(anvlType);
    if (h->anvlRegs == nullptr)
        return nullptr;
    h->anvlType = anvlType;
    OKU_Xge_anvlRegs* regs = h->anvlRegs;

    (cfg->crcType == ANVL_CRC_ETHERNET ? OKU_ANVL_disableP0TxCastagnoliCRC : OKU_ANVL_enableP0TxCastagnoliCRC)(regs);
    OKU_ANVL_CONTROL ctl;
    OKU_ANVL_getAnvlControlReg(regs, &ctl);
    ctl.p0Enable = 0;
    ctl.p0PassPriTag = cfg->passPriorityTaggedUnchanged ? 1 : 0;
    ctl.p0TxCrcRemove = cfg->removeCrc ? 1 : 0;
    ctl.p0RxPad = cfg->padShortPacket ? 1 : 0;
    ctl.p0RxPassCrcErr = cfg->passCrcErrors ? 1 : 0;
    OKU_ANVL_setAnvlControlReg(regs, &ctl);
    OKU_ANVL_setPort0VlanReg(regs, cfg->vlanCfg.portVID, cfg->vlanCfg.portCfi, cfg->vlanCfg.portPri);
    OKU_ANVL_setPort0RxMaxLen(regs, cfg->rxMtu);
    OKU_ANVL_PTYPE ptype;
    OKU_ANVL_getPTypeReg(regs, &ptype);
    ptype.portPriorityTypeEscalateEnable[kHostPort] = cfg->txPriorityType != ANVL_TX_PRIORITY_TYPE_FIXED ? 1 : 0;
    OKU_ANVL_setPTypeReg(regs, &ptype);
    OKU_ANVL_VOSK_P0_CONTROL p0;
    OKU_ANVL_getVoskP0Control(regs, &p0);
    p0.p0RxChksumEn = cfg->enableCsumOffload ? 1 : 0;
    p0.p0RxRemapVlan = cfg->enableRxVlanRemap ? 1 : 0;
    p0.p0RxRemapDscpIpv4 = cfg->enableRxDscpIPv4Remap ? 1 : 0;
    p0.p0RxRemapDscpIpv6 = cfg->enableRxDscpIPv6Remap ? 1 : 0;
    OKU_ANVL_setVoskP0Control(regs, &p0);
    h->magic = ANVL_HOSTPORT_MAGIC;
    return h;
}

void AnvlHostPort_close(AnvlHostPort_Handle hPort)
{
    if (hPort->magic != ANVL_HOSTPORT_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Host port is not open (handle=%p)\n", "AnvlHostPort_close",
                   static_cast<void*>(hPort));
        return;
    }
    OKU_ANVL_disablePort0(hPort->anvlRegs);
    hPort->magic = 0;
    hPort->anvlRegs = nullptr;
}

void AnvlHostPort_getFifoStats(AnvlHostPort_Handle hPort, AnvlHostPort_FifoStats* stats)
{
    OKU_ANVL_getPortBlockCountReg(hPort->anvlRegs, kHostPort, &stats->rxBlockCountExpress, &stats->rxBlockCountPreempt,
                                  &stats->txBlockCount);
    OKU_ANVL_THRURATE rate;
    OKU_ANVL_getThruRateReg(hPort->anvlRegs, &rate);
    stats->rxThroughputRate = rate.voskRxThruRate;
    OKU_ANVL_VOSK_P0_FIFOSTATUS fifo;
    OKU_ANVL_getP0FifoStatus(hPort->anvlRegs, &fifo);
    for (uint32_t i = 0; i < ANVL_PORT_NUM_PRIORITIES; ++i) stats->txActiveFifo[i] = fifo.p0TxPriActive[i] != 0;
}

int32_t AnvlHostPort_setTrafficShaping(AnvlHostPort_Handle hPort, const AnvlPort_TrafficShapingConfig* cfg)
{
    const AnvlPort_RateRegs regs = rateRegs(hPort);
    return AnvlPort_setTrafficShaping("AnvlHostPort_setTrafficShaping", &regs, clockOf(hPort), cfg);
}

int32_t AnvlHostPort_getTrafficShaping(AnvlHostPort_Handle hPort, AnvlPort_TrafficShapingConfig* cfg)
{
    const AnvlPort_RateRegs regs = rateRegs(hPort);
    return AnvlPort_getTrafficShaping("AnvlHostPort_getTrafficShaping", &regs, clockOf(hPort), cfg);
}

int32_t AnvlHostPort_ioctl(AnvlHostPort_Handle hPort, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (hPort->magic != ANVL_HOSTPORT_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Host port is not open (handle=%p)\n", "AnvlHostPort_ioctl",
                   static_cast<void*>(hPort));
        return ANVL_EINVALIDPARAMS;
    }
    const Anvl_CommandRow<AnvlHostPort_Obj>* c = Anvl_findCommand(kCommands, cmd);
    if (c == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid IOCTL cmd: %u\n", "AnvlHostPort_ioctl", cmd);
        return ANVL_EINVALIDPARAMS;
    }
    if (c->invalidMessage != nullptr && !Anvl_ioctlArgsMatch(prms, c->inSize, c->outSize)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, c->invalidMessage, "AnvlHostPort_ioctl");
        return ANVL_EMALFORMEDIOCTL;
    }
    return c->fxn(hPort, prms);
}

int32_t AnvlHostPort_anvlIoctl(Anvl_Obj* hAnvl, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    return hAnvl->hostPort == nullptr ? ANVL_EINVALIDPARAMS : AnvlHostPort_ioctl(hAnvl->hostPort, cmd, prms);
}
