// MAC-sliver register layer.
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"

namespace {

// Gives register-level access to one MAC port at a time, with every address formed by
// OKU_ULVAR_SL_reg from the port number and a register offset. Single control bits go through two
// small helpers, while the status getters read a register once and split that value into a record.
// The route functions work through a window: they set the port's route pointer first, then use
// registers A to D, which belong to the route just selected. Reset is split in two, a request and
// a separate check that the caller repeats until it reports done.
uint32_t controlBit(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_Field f)
{
    return OKU_anvlField(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_CONTROL), f);
}

// Changes one field and keeps the rest of MAC control, which takes a read followed by a write; two
// callers changing different bits of one port at once could lose an update.
void setControlBit(OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_Field f, uint32_t value)
{
    OKU_anvlRmw(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_CONTROL), f, value);
}

// Just the low three bits of the index count, so 9 selects route 1 and no error is reported.
void pointAtRoute(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t routeIndex)
{
    OKU_anvlRmw(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_INTERVLAN_POINTER), OKU_ULVAR_SL_ROUTE_POINTER,
                routeIndex & 7u);
}

// A route holds two addresses, 2 * 6 = 12 bytes, which exactly fill the three 4-byte registers A,
// B and C.
constexpr uint32_t kMacBytes = 6;

}  // namespace

uint32_t OKU_ULVAR_SL_getMacControlReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return OKU_anvlRead(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_CONTROL));
}

// Replaces the whole word, unlike the single-bit functions; to keep the other bits, start from the
// value getMacControlReg returns.
void OKU_ULVAR_SL_setMacControlReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t macControlRegVal)
{
    OKU_anvlWrite(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_CONTROL), macControlRegVal);
}

void OKU_ULVAR_SL_enableLoopback(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_LOOPBACK, 1);
}

void OKU_ULVAR_SL_disableLoopback(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_LOOPBACK, 0);
}

void OKU_ULVAR_SL_enableTxShortGap(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_TX_SHORT_GAP, 1);
}

void OKU_ULVAR_SL_disableTxShortGap(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_TX_SHORT_GAP, 0);
}

uint32_t OKU_ULVAR_SL_isTxShortGapEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return controlBit(regs, portNum, OKU_ULVAR_SL_CTL_TX_SHORT_GAP);
}

// The limit is bit 21 and the short gap itself bit 10, so switching one leaves the other as it
// was.
void OKU_ULVAR_SL_enableTxShortGapLimit(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_TX_SHORT_GAP_LIM, 1);
}

void OKU_ULVAR_SL_disableTxShortGapLimit(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_TX_SHORT_GAP_LIM, 0);
}

uint32_t OKU_ULVAR_SL_isTxShortGapLimitEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return controlBit(regs, portNum, OKU_ULVAR_SL_CTL_TX_SHORT_GAP_LIM);
}

// Castagnoli is the CRC-32C polynomial, which differs from the CRC-32 of standard Ethernet frames,
// so both ends of the link must use the same setting.
void OKU_ULVAR_SL_enableCastagnoliCRC(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_CASTAGNOLI, 1);
}

void OKU_ULVAR_SL_disableCastagnoliCRC(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_CASTAGNOLI, 0);
}

// Sets the command bit and returns without waiting; the idle fields from getMacStatusReg show the
// MAC's state. Clearing the bit again goes through setMacControlReg.
void OKU_ULVAR_SL_enableIdleMode(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    setControlBit(regs, portNum, OKU_ULVAR_SL_CTL_CMD_IDLE, 1);
}

uint32_t OKU_ULVAR_SL_isGMIIEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return controlBit(regs, portNum, OKU_ULVAR_SL_CTL_GMII_EN);
}

// Tests bit 18 alone; the separate bit 25, OKU_ULVAR_SL_CTL_EXT_EN_XGIG, has no influence on the
// result.
uint32_t OKU_ULVAR_SL_isExtControlEnabled(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return controlBit(regs, portNum, OKU_ULVAR_SL_CTL_EXT_EN);
}

void OKU_ULVAR_SL_getMacStatusReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ULVAR_SL_MACSTATUS* status)
{
    // A single read, so all fields describe the same moment.
    const uint32_t v = OKU_anvlRead(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_STATUS));
    status->txFlowActive = OKU_fieldGet(v, OKU_ULVAR_SL_STS_TX_FLOW_ACT);
    status->rxFlowActive = OKU_fieldGet(v, OKU_ULVAR_SL_STS_RX_FLOW_ACT);
    status->extFullDuplexEnabled = OKU_fieldGet(v, OKU_ULVAR_SL_STS_EXT_FULLDUPLEX);
    status->extGigabitEnabled = OKU_fieldGet(v, OKU_ULVAR_SL_STS_EXT_GIG);
    status->extRxFlowEnabled = OKU_fieldGet(v, OKU_ULVAR_SL_STS_EXT_RX_FLOW_EN);
    status->extTxFlowEnabled = OKU_fieldGet(v, OKU_ULVAR_SL_STS_EXT_TX_FLOW_EN);
    // The two PFC fields are eight bits wide, not flags: a register value of 0x00000400 gives
    // rxPfcFlowAct 0x04.
    status->rxPfcFlowAct = OKU_fieldGet(v, OKU_ULVAR_SL_STS_RX_PFC_FLOW_ACT);
    status->txPfcFlowAct = OKU_fieldGet(v, OKU_ULVAR_SL_STS_TX_PFC_FLOW_ACT);
    status->torfPri = OKU_fieldGet(v, OKU_ULVAR_SL_STS_TORF_PRI);
    status->torf = OKU_fieldGet(v, OKU_ULVAR_SL_STS_TORF);
    status->macTxIdle = OKU_fieldGet(v, OKU_ULVAR_SL_STS_MAC_TX_IDLE);
    status->expressMacIdle = OKU_fieldGet(v, OKU_ULVAR_SL_STS_EXPRESS_IDLE);
    status->preemptMacIdle = OKU_fieldGet(v, OKU_ULVAR_SL_STS_PREEMPT_IDLE);
    status->idle = OKU_fieldGet(v, OKU_ULVAR_SL_STS_IDLE);
}

// Requests the reset and returns at once; poll isMACResetDone before relying on the MAC again.
void OKU_ULVAR_SL_resetMac(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    OKU_anvlRmw(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_SOFT_RESET), OKU_ULVAR_SL_SOFT_RESET, 1);
}

// Tests the same bit resetMac sets, taking 0 as done, so it also returns 1 when no reset was
// requested.
uint32_t OKU_ULVAR_SL_isMACResetDone(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return OKU_anvlField(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_MAC_SOFT_RESET), OKU_ULVAR_SL_SOFT_RESET) == 0
               ? 1u
               : 0u;
}

void OKU_ULVAR_SL_setRxMaxLen(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t rxMaxLen)
{
    OKU_anvlRmw(regs, OKU_ULVAR_SL_reg(portNum, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN, rxMaxLen);
}

uint32_t OKU_ULVAR_SL_getRxMaxLen(const OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    return OKU_anvlField(regs, OKU_ULVAR_SL_reg(portNum, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN);
}

void OKU_ULVAR_SL_getFifoStatus(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ULVAR_SL_FIFOSTATUS* status)
{
    // With a value of 0x0000FF01, txExpressMacAllow becomes 0xFF and txPriActive 0x01, while the
    // three est fields are 0.
    const uint32_t v = OKU_anvlRead(regs, OKU_ULVAR_SL_reg(portNum, OKU_ANVL_PN_FIFO_STATUS));
    status->estBufAct = OKU_fieldGet(v, OKU_ULVAR_SL_FIFO_EST_BUF_ACT);
    status->estAddErr = OKU_fieldGet(v, OKU_ULVAR_SL_FIFO_EST_ADD_ERR);
    status->estCntErr = OKU_fieldGet(v, OKU_ULVAR_SL_FIFO_EST_CNT_ERR);
    status->txExpressMacAllow = OKU_fieldGet(v, OKU_ULVAR_SL_FIFO_TX_EXPRESS_ALLOW);
    status->txPriActive = OKU_fieldGet(v, OKU_ULVAR_SL_FIFO_TX_PRI_ACTIVE);
}

void OKU_ULVAR_SL_setInterVLANCfg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t routeIndex,
                                  const OKU_ANVL_INTERVLANCFG* cfg)
{
    // Must precede the accesses below, or they would change whichever route was selected before.
    pointAtRoute(regs, portNum, routeIndex);
    for (uint32_t b = 0; b < 2 * kMacBytes; ++b) {
        const uint8_t byte = b < kMacBytes ? cfg->dstMacAddress[b] : cfg->srcMacAddress[b - kMacBytes];
        // Byte 7, for example, is srcMacAddress[1]: 7 / 4 = 1 picks register B and 7 % 4 = 3 picks
        // bits 31..24.
        OKU_anvlRmw(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_routeByteReg(b)), OKU_ULVAR_SL_routeByteLane(b), byte);
    }
    const uint32_t d = OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_INTERVLAN_D);
    OKU_anvlRmw(regs, d, OKU_ULVAR_SL_ROUTE_VID, cfg->vid);
    // The flags keep their lowest bit only, so pass 0 or 1; a 2 would be stored as 0.
    OKU_anvlRmw(regs, d, OKU_ULVAR_SL_ROUTE_REPLACE_VID, cfg->replaceVid & 1u);
    OKU_anvlRmw(regs, d, OKU_ULVAR_SL_ROUTE_REPLACE_DASA, cfg->replaceDaSa & 1u);
    OKU_anvlRmw(regs, d, OKU_ULVAR_SL_ROUTE_FORCE_UNTAG, cfg->destForceUntaggedEgress & 1u);
    OKU_anvlRmw(regs, d, OKU_ULVAR_SL_ROUTE_DEC_TTL, cfg->decrementTtl & 1u);
}

// Takes a non-const register pointer because even this read moves the route pointer, and leaves it
// at routeIndex.
void OKU_ULVAR_SL_getInterVLANCfg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t routeIndex,
                                  OKU_ANVL_INTERVLANCFG* cfg)
{
    pointAtRoute(regs, portNum, routeIndex);
    for (uint32_t b = 0; b < 2 * kMacBytes; ++b) {
        const uint8_t byte = static_cast<uint8_t>(OKU_anvlField(
            regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_routeByteReg(b)), OKU_ULVAR_SL_routeByteLane(b)));
        (b < kMacBytes ? cfg->dstMacAddress[b] : cfg->srcMacAddress[b - kMacBytes]) = byte;
    }
    const uint32_t d = OKU_anvlRead(regs, OKU_ULVAR_SL_reg(portNum, OKU_ULVAR_SL_INTERVLAN_D));
    cfg->vid = OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_VID);
    cfg->replaceVid = OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_REPLACE_VID);
    cfg->replaceDaSa = OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_REPLACE_DASA);
    cfg->destForceUntaggedEgress = OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_FORCE_UNTAG);
    cfg->decrementTtl = OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_DEC_TTL);
}
