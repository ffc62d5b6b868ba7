// Packet DMA engine register layer.
#include "oku/src/ip/fennp/OkuFennp.h"

// Reads the engine's capability registers into a configuration record, and drives each channel
// through its control and peer registers. The record's bank bases must be filled in first, since
// each address is built from them. The transmit and receive wrappers only fix the direction, and
// the shared helpers then pick the bank and page. A teardown is a request written to the control
// register, and its end shows as the enable bit going to 0.
void OKU_fennpGetCfg(OKU_FennpCfg* pCfg)
{
    const uintptr_t gen = pCfg->pGenCfgRegs;
    pCfg->cap0 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP0);
    pCfg->cap1 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP1);
    // CAP2 and CAP3 are kept only as decoded counts, unlike the raw CAP0 and CAP1. A CAP2 of
    // 0x00100008 gives 8 transmit channels (bits 8..0) and 4 receive channels (bits 26..18).
    const uint32_t cap2 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP2);
    const uint32_t cap3 = OKU_regRead32(gen + OKU_FENNP_GEN_CAP3);
    pCfg->txChanCnt = OKU_fieldGet(cap2, OKU_FENNP_CAP2_TX_CHAN_CNT);
    pCfg->txExtKebChanCnt = OKU_fieldGet(cap2, OKU_FENNP_CAP2_TX_EXT_KEB_CHAN_CNT);
    pCfg->rxChanCnt = OKU_fieldGet(cap2, OKU_FENNP_CAP2_RX_CHAN_CNT);
    pCfg->rxFlowCnt = OKU_fieldGet(cap3, OKU_FENNP_CAP3_RX_FLOW_CNT);
    pCfg->txHighCapacityChanCnt = OKU_fieldGet(cap3, OKU_FENNP_CAP3_TX_HC_CHAN_CNT);
    pCfg->txUltraHighCapacityChanCnt = OKU_fieldGet(cap3, OKU_FENNP_CAP3_TX_UHC_CHAN_CNT);
}

namespace {

uint32_t rtPage(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir)
{
    // Any direction other than transmit selects the receive bank.
    const uintptr_t bank = chanDir == OKU_FENNP_CHAN_DIR_TX ? pCfg->pTxChanRtRegs : pCfg->pRxChanRtRegs;
    // Channel 3 starts 0x3000 into its bank, so its control register is at 0x3000 and its peer
    // register 8 at 0x3220.
    return bank + chanIdx * OKU_FENNP_RT_CHAN_BYTES;
}

uint32_t ctlReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir)
{
    return rtPage(pCfg, chanIdx, chanDir) + OKU_FENNP_RT_CTL;
}

int32_t getRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, OKU_FennpRT* pRT)
{
    // One read supplies all five flags, so they describe the same moment.
    const uint32_t ctl = OKU_regRead32(ctlReg(pCfg, chanIdx, chanDir));
    pRT->enable = OKU_fieldGet(ctl, OKU_FENNP_RT_CTL_ENABLE);
    pRT->teardown = OKU_fieldGet(ctl, OKU_FENNP_RT_CTL_TEARDOWN);
    pRT->pause = OKU_fieldGet(ctl, OKU_FENNP_RT_CTL_PAUSE);
    pRT->error = OKU_fieldGet(ctl, OKU_FENNP_RT_CTL_ERROR);
    pRT->forcedTeardown = OKU_fieldGet(ctl, OKU_FENNP_RT_CTL_FORCED_TEARDOWN);
    return 0;
}

int32_t setRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, const OKU_FennpRT* pRT)
{
    // Flags left 0 in the record are cleared in the register, so changing one flag means fetching
    // the record first. Enable with pause gives 0xA0000000.
    const uint32_t ctl = OKU_fieldMake(pRT->enable, OKU_FENNP_RT_CTL_ENABLE) | OKU_fieldMake(pRT->teardown, OKU_FENNP_RT_CTL_TEARDOWN) |
                         OKU_fieldMake(pRT->pause, OKU_FENNP_RT_CTL_PAUSE) |
                         OKU_fieldMake(pRT->forcedTeardown, OKU_FENNP_RT_CTL_FORCED_TEARDOWN);
    OKU_regWrite32(ctlReg(pCfg, chanIdx, chanDir), ctl);
    return 0;
}

}  // namespace

int32_t OKU_fennpGetTxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpRT* pRT)
{
    return getRT(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_TX, pRT);
}

int32_t OKU_fennpGetRxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpRT* pRT)
{
    return getRT(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_RX, pRT);
}

int32_t OKU_fennpSetTxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, const OKU_FennpRT* pRT)
{
    return setRT(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_TX, pRT);
}

int32_t OKU_fennpSetRxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, const OKU_FennpRT* pRT)
{
    return setRT(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_RX, pRT);
}

bool OKU_fennpIsChanEnabled(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir)
{
    return OKU_fieldGet(OKU_regRead32(ctlReg(pCfg, chanIdx, chanDir)), OKU_FENNP_RT_CTL_ENABLE) != 0;
}

int32_t OKU_fennpSetChanEnable(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t bEnable)
{
    // Nothing is read first, so a pause or teardown bit that was set is dropped as well.
    OKU_regWrite32(ctlReg(pCfg, chanIdx, chanDir), OKU_fieldMake(bEnable, OKU_FENNP_RT_CTL_ENABLE));
    return 0;
}

int32_t OKU_fennpDisableTxChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx)
{
    return OKU_fennpSetChanEnable(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_TX, 0);
}

int32_t OKU_fennpTeardownChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t bForce, uint32_t bWait)
{
    if (!OKU_fennpIsChanEnabled(pCfg, chanIdx, chanDir)) return -1;
    const uint32_t reg = ctlReg(pCfg, chanIdx, chanDir);
    // Starting from the current value keeps the enable bit set. Writing the teardown bit alone
    // would put 0 there, the very state the wait below takes as completion.
    uint32_t ctl = OKU_regRead32(reg) | OKU_FENNP_RT_CTL_TEARDOWN.mask;
    // The old forced bit is removed first, so an earlier forced request does not carry over into a
    // normal one. From 0x80000000 the result is 0xD0000000 when forced, else 0xC0000000.
    ctl = (ctl & ~OKU_FENNP_RT_CTL_FORCED_TEARDOWN.mask) | OKU_fieldMake(bForce, OKU_FENNP_RT_CTL_FORCED_TEARDOWN);
    OKU_regWrite32(reg, ctl);
    // Without the wait, 0 means only that the request was written, and the caller has to watch the
    // enable bit.
    if (bWait != 0) {
        while (OKU_fennpIsChanEnabled(pCfg, chanIdx, chanDir)) {
        }
    }
    return 0;
}

int32_t OKU_fennpTeardownTxChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx, uint32_t bForce, uint32_t bWait)
{
    return OKU_fennpTeardownChan(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_TX, bForce, bWait);
}

int32_t OKU_fennpTeardownRxChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx, uint32_t bForce, uint32_t bWait)
{
    return OKU_fennpTeardownChan(pCfg, chanIdx, OKU_FENNP_CHAN_DIR_RX, bForce, bWait);
}

int32_t OKU_fennpAccessChanPeerReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, uint32_t regIdx, uint32_t* pVal, OKU_FennpChanDir chanDir, uint32_t bRdAccess)
{
    // The sixteen registers fill 0x200 to 0x23C of the page. A rejected index leaves *pVal
    // untouched.
    if (regIdx >= OKU_FENNP_RT_NUM_PEER) return -1;
    const uint32_t reg = rtPage(pCfg, chanIdx, chanDir) + OKU_FENNP_RT_PEER0 + 4 * regIdx;
    if (bRdAccess == 1)
        *pVal = OKU_regRead32(reg);
    else
        OKU_regWrite32(reg, *pVal);
    return 0;
}

int32_t OKU_fennpGetChanPeerReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t regIdx, uint32_t* pVal)
{
    return OKU_fennpAccessChanPeerReg(pCfg, chanIdx, regIdx, pVal, chanDir, 1);
}

int32_t OKU_fennpSetChanPeerReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t regIdx, uint32_t* pVal)
{
    // The value is only read on this path; the pointer is not const because the shared accessor
    // can also store through it.
    return OKU_fennpAccessChanPeerReg(pCfg, chanIdx, regIdx, pVal, chanDir, 0);
}
