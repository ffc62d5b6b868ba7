// DMA channels: enable, disable by the teardown handshake, and the teardown-completion
// message. A teardown waits in one-tick sleeps for at most `timeout` + 1 ticks; when the
// channel does not stop, a forced teardown follows with a wait of its own, and after that the
// channel is left as the hardware holds it and -4 is returned.
//
// No lock is taken: one thread at a time drives a given channel. Disable sleeps and belongs
// to a task; enable does not sleep (but an external channel's enable waits for the
// controller).
#include "drv/fenn/src/FennCh.h"
#include "drv/fenn/src/FennChPriv.h"
#include "oku/src/ip/vek/OkuVek.h"
#include "osal/osal.h"

namespace {

using fenn_ch::ChClass;
using fenn_ch::chOpen;
using fenn_ch::classOf;

constexpr char kFile[] = "src/fenn_ch";
constexpr uint32_t kThreadTeardownOnly = 1u << 30;   // stream-thread ENABLE: teardown bit alone
constexpr OKU_FennpRT kEnabled = {1, 0, 0, 0, 0};

// Tests `done` before each sleep; false once it has failed after `timeout` + 1 one-tick
// sleeps. Outside a task the delay returns at once and the wait is a plain loop.
template <class Done>
bool waitBounded(uint32_t timeout, Done done)
{
    for (uint32_t count = 0;; ++count) {
        if (done()) return true;
        if (count > timeout) return false;
        (void)Osal_delay(1);
    }
}

uint32_t readPeer8(const OKU_FennpCfg* regs, uint32_t ch, OKU_FennpChanDir dir)
{
    uint32_t value = 0;
    (void)OKU_fennpGetChanPeerReg(regs, ch, dir, OKU_FENNP_RT_PEER_RT_ENABLE, &value);
    return value;
}

void writePeer8(const OKU_FennpCfg* regs, uint32_t ch, OKU_FennpChanDir dir, uint32_t value)
{
    (void)OKU_fennpSetChanPeerReg(regs, ch, dir, OKU_FENNP_RT_PEER_RT_ENABLE, &value);
}

void setPeer8Bits(const OKU_FennpCfg* regs, uint32_t ch, OKU_FennpChanDir dir, uint32_t bits)
{
    writePeer8(regs, ch, dir, readPeer8(regs, ch, dir) | bits);
}

bool enabled(const OKU_FennpCfg* regs, uint32_t ch, OKU_FennpChanDir dir) { return OKU_fennpIsChanEnabled(regs, ch, dir); }

// The forced phase's condition: the channel and its peer both stopped; `peer` keeps the
// peer register last read.
bool channelAndPeerStopped(const OKU_FennpCfg* regs, uint32_t ch, OKU_FennpChanDir dir, uint32_t& peer)
{
    const bool channelOn = enabled(regs, ch, dir);
    peer = readPeer8(regs, ch, dir);
    return !channelOn && OKU_fieldGet(peer, OKU_FENNP_PEER8_ENABLE) == 0;
}

// The channel's numbers are used as register indices: without them nothing is written.
bool txSideUsable(Fenn_ChHandle chHandle)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const bool regs = FENN_CH_CHECK(drvHandle, chHandle->pTxRtRegs != 0, "chHandle->pTxRtRegs != NULL_PTR");
    const bool num = FENN_CHECK(drvHandle, kFile, chHandle->txChNum != FENN_DMA_CH_INVALID);
    return regs && num;
}

bool rxSideUsable(Fenn_ChHandle chHandle)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const bool regs = FENN_CH_CHECK(drvHandle, chHandle->pRxRtRegs != 0, "chHandle->pRxRtRegs != NULL_PTR");
    const bool num = FENN_CHECK(drvHandle, kFile, chHandle->rxChNum != FENN_DMA_CH_INVALID);
    return regs && num;
}

// Direct-return unit channel n of an instance; false when the unit or the index is missing.
bool vekChannel(Fenn_ChHandle chHandle, uint32_t& n)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const Fenn_KebInstInfo* kebInfo = chHandle->kebInfo;
    const bool unit = FENN_CH_CHECK(drvHandle, kebInfo->vekRegs != 0, "kebInfo->vekRegs != NULL_PTR");
    const bool above = FENN_CHECK(drvHandle, kFile, chHandle->extChNum >= kebInfo->startCh);
    n = chHandle->extChNum - kebInfo->startCh;
    return unit && above;
}

// The destination thread switched on (its enable, then its real-time enable) through the
// controller.
int32_t enableKebThread(Fenn_ChHandle ch)
{
    Fenn_DrvHandle drv = ch->drvHandle;
    const uint32_t thread = fenn_ch::kebThread(*ch);
    uint32_t value = 0;
    int32_t status = Fenn_nuvicfgRead(drv, thread, OKU_NUVICFG_REG_ENABLE, &value);
    if (status == FENN_SOK) status = Fenn_nuvicfgWrite(drv, thread, OKU_NUVICFG_REG_ENABLE, value | fenn_ch::kThreadEnableBit);
    if (status != FENN_SOK) {
        Fenn_printf(drv, "[Error] NUV KEB destination thread enable failed!!!\n");
        return status;
    }
    status = Fenn_nuvicfgSetRtEnable(drv, thread, 1);
    if (status != FENN_SOK) Fenn_printf(drv, "[Error] NUV KEB destination thread RT enable failed!!!\n");
    return status;
}

int32_t enableKeb(Fenn_ChHandle chHandle)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const Fenn_KebInstInfo* kebInfo = chHandle->kebInfo;
    if (!FENN_CHECK(drvHandle, kFile, kebInfo != NULL_PTR)) return FENN_EFAIL;
    if (chHandle->kebPrms.vekOwner == 0) {
        uint32_t n = 0;
        if (!vekChannel(chHandle, n)) return FENN_EFAIL;
        const int32_t status = OKU_vekChEnable(kebInfo->vekRegs, n);
        if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] VEK channel enable failed!!\n");
        return status;
    }
    const int32_t status = enableKebThread(chHandle);
    if (FENN_CHECK(drvHandle, kFile, chHandle->extChNum != FENN_DMA_CH_INVALID))
        (void)OKU_fennpSetTxRT(&drvHandle->fennpRegs, chHandle->extChNum + drvHandle->extChOffset, &kEnabled);
    return status;
}

int32_t disableKeb(Fenn_ChHandle chHandle, uint32_t timeout)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const Fenn_KebInstInfo* kebInfo = chHandle->kebInfo;
    if (!FENN_CHECK(drvHandle, kFile, kebInfo != NULL_PTR)) return FENN_EFAIL;
    FENN_CHECK(drvHandle, kFile, chHandle->peerThreadId != FENN_THREAD_ID_INVALID);
    const bool extValid = FENN_CHECK(drvHandle, kFile, chHandle->extChNum != FENN_DMA_CH_INVALID);
    const uint32_t thread = fenn_ch::kebThread(*chHandle);

    int32_t status = FENN_SOK;
    if (kebInfo->kebType == 0) {
        uint32_t n = 0;
        if (!vekChannel(chHandle, n)) return FENN_EFAIL;
        const auto complete = [&] { return OKU_vekChIsTeardownComplete(kebInfo->vekRegs, n); };
        if (chHandle->kebPrms.vekOwner == 0) {
            // The engine's external channel was never enabled for this owner.
            status = OKU_vekChTeardown(kebInfo->vekRegs, n);
            if (status != FENN_SOK) {
                Fenn_printf(drvHandle, "[Error] VEK channel teardown failed!!\n");
                return status;
            }
            if (waitBounded(timeout, complete)) return FENN_SOK;
            Fenn_printf(drvHandle, "[Error] VEK ch teardown timed out!!!\n");
            return FENN_ETIMEOUT;
        }
        status = Fenn_nuvicfgWrite(drvHandle, thread, OKU_NUVICFG_REG_ENABLE, kThreadTeardownOnly);
        if (status != FENN_SOK) {
            Fenn_printf(drvHandle, "[Error] NUVI write teardown failed!!\n");
        } else if (!waitBounded(timeout, complete)) {
            Fenn_printf(drvHandle, "[Error] VEK ch teardown timed out!!!\n");
            status = FENN_ETIMEOUT;
        }
    } else {
        status = Fenn_nuvicfgWrite(drvHandle, thread, OKU_NUVICFG_REG_ENABLE, kThreadTeardownOnly);
        if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] NUVI KEB teardown failed!!\n");
    }
    if (extValid) status += OKU_fennpDisableTxChan(&drvHandle->fennpRegs, chHandle->extChNum + drvHandle->extChOffset);
    if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] FENN KEB disable failed!!\n");
    return status;
}

// The plain teardown of a channel of the transmit bank and its bounded wait; false when the
// request was refused (the channel was not enabled, `refused` is printed) or the channel did
// not stop in time: the forced phase follows either way.
bool plainTxTeardownDone(Fenn_DrvHandle drv, uint32_t ch, uint32_t timeout, const char* refused)
{
    const OKU_FennpCfg* regs = &drv->fennpRegs;
    if (OKU_fennpTeardownTxChan(regs, ch, 0, 0) != 0) {
        Fenn_printf(drv, "%s", refused);
        return false;
    }
    return waitBounded(timeout, [&] { return !enabled(regs, ch, OKU_FENNP_CHAN_DIR_TX); });
}

// Clean-up of a stopped transmit-side channel: only the pause bit stays in CTL.
void clearTxControl(const OKU_FennpCfg* regs, uint32_t ch)
{
    OKU_FennpRT rt = {};
    (void)OKU_fennpGetTxRT(regs, ch, &rt);
    rt.enable = 0;
    rt.teardown = 0;
    rt.forcedTeardown = 0;
    (void)OKU_fennpSetTxRT(regs, ch, &rt);
}

}  // namespace

int32_t Fenn_chEnable(Fenn_ChHandle chHandle)
{
    if (!chOpen(chHandle)) return FENN_EBADARGS;
    if (!Fenn_drvReady(chHandle->drvHandle)) return FENN_EFAIL;
    const int32_t status = Fenn_chEnableLocal(chHandle);
    if (status != FENN_SOK) Fenn_printf(chHandle->drvHandle, "[Error] FENN channel enable failed!!\n");
    return status;
}

// Transmit side: peer before channel; receive side: channel before peer.
int32_t Fenn_chEnableLocal(Fenn_ChHandle chHandle)
{
    const OKU_FennpCfg* regs = &chHandle->drvHandle->fennpRegs;
    if ((chHandle->chType & FENN_CH_FLAG_TX) != 0) {
        if (!txSideUsable(chHandle)) return FENN_EFAIL;
        setPeer8Bits(regs, chHandle->txChNum, OKU_FENNP_CHAN_DIR_TX, OKU_FENNP_PEER8_ENABLE.mask);
        (void)OKU_fennpSetTxRT(regs, chHandle->txChNum, &kEnabled);
    }
    if ((chHandle->chType & FENN_CH_FLAG_RX) != 0) {
        if (!rxSideUsable(chHandle)) return FENN_EFAIL;
        (void)OKU_fennpSetRxRT(regs, chHandle->rxChNum, &kEnabled);
        setPeer8Bits(regs, chHandle->rxChNum, OKU_FENNP_CHAN_DIR_RX, OKU_FENNP_PEER8_ENABLE.mask);
    }
    if ((chHandle->chType & FENN_CH_FLAG_KEB) != 0) return enableKeb(chHandle);
    return FENN_SOK;
}

int32_t Fenn_chDisable(Fenn_ChHandle chHandle, uint32_t timeout)
{
    if (!chOpen(chHandle)) return FENN_EBADARGS;
    if (!Fenn_drvReady(chHandle->drvHandle)) return FENN_EFAIL;
    switch (classOf(chHandle->chType)) {
    case ChClass::BlkCopy:
        return Fenn_chDisableBlkCpyChan(chHandle, timeout);
    case ChClass::Ext:
        return disableKeb(chHandle, timeout);
    case ChClass::Tx:
        return Fenn_chDisableTxChan(chHandle, timeout);
    case ChClass::Rx:
        break;
    }
    return Fenn_chDisableRxChan(chHandle, timeout);
}

int32_t Fenn_chDisableTxChan(Fenn_ChHandle chHandle, uint32_t timeout)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const OKU_FennpCfg* regs = &drvHandle->fennpRegs;
    if (!FENN_CHECK(drvHandle, kFile, chHandle->txChNum != FENN_DMA_CH_INVALID)) return FENN_EFAIL;
    const uint32_t ch = chHandle->txChNum;
    uint32_t peer = 0;

    if (!plainTxTeardownDone(drvHandle, ch, timeout, "[Error] FENN TX teardown failed!!\n")) {
        const int32_t status = OKU_fennpTeardownTxChan(regs, ch, 1, 0);
        if (status != 0) Fenn_printf(drvHandle, "[Error] FENN TX force disable failed!!\n");
        setPeer8Bits(regs, ch, OKU_FENNP_CHAN_DIR_TX, OKU_FENNP_PEER8_FORCED.mask);
        if (status != 0) return status;
        if (!waitBounded(timeout, [&] { return channelAndPeerStopped(regs, ch, OKU_FENNP_CHAN_DIR_TX, peer); })) {
            Fenn_printf(drvHandle, "[Error] TX ch teardown timed out!!!\n");
            return FENN_ETIMEOUT;
        }
    }
    clearTxControl(regs, ch);
    writePeer8(regs, ch, OKU_FENNP_CHAN_DIR_TX, peer & ~OKU_FENNP_PEER8_TEARDOWN.mask);
    return FENN_SOK;
}

// The receive side's teardown is asked for on the peer side.
int32_t Fenn_chDisableRxChan(Fenn_ChHandle chHandle, uint32_t timeout)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const OKU_FennpCfg* regs = &drvHandle->fennpRegs;
    const bool rxValid = FENN_CHECK(drvHandle, kFile, chHandle->rxChNum != FENN_DMA_CH_INVALID);
    FENN_CHECK(drvHandle, kFile, chHandle->peerThreadId != FENN_THREAD_ID_INVALID);
    if (!rxValid) return FENN_EFAIL;
    const uint32_t ch = chHandle->rxChNum;
    uint32_t peer = 0;

    setPeer8Bits(regs, ch, OKU_FENNP_CHAN_DIR_RX, OKU_FENNP_PEER8_TEARDOWN.mask);
    if (!waitBounded(timeout, [&] { return !enabled(regs, ch, OKU_FENNP_CHAN_DIR_RX); })) {
        const int32_t status = OKU_fennpTeardownRxChan(regs, ch, 1, 0);
        if (status != 0) {
            Fenn_printf(drvHandle, "[Error] FENN RX force disable failed!!\n");
            return status;
        }
        if (!waitBounded(timeout, [&] { return channelAndPeerStopped(regs, ch, OKU_FENNP_CHAN_DIR_RX, peer); })) {
            Fenn_printf(drvHandle, "[Error] RX ch teardown timed out!!!\n");
            return FENN_ETIMEOUT;
        }
    }
    OKU_FennpRT rt = {};
    (void)OKU_fennpGetRxRT(regs, ch, &rt);
    rt.teardown = 0;
    (void)OKU_fennpSetRxRT(regs, ch, &rt);
    writePeer8(regs, ch, OKU_FENNP_CHAN_DIR_RX, peer & ~OKU_FENNP_PEER8_TEARDOWN.mask);
    return FENN_SOK;
}

// A block-copy channel is torn down on its transmit side only.
int32_t Fenn_chDisableBlkCpyChan(Fenn_ChHandle chHandle, uint32_t timeout)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const OKU_FennpCfg* regs = &drvHandle->fennpRegs;
    if (!FENN_CHECK(drvHandle, kFile, chHandle->txChNum != FENN_DMA_CH_INVALID)) return FENN_EFAIL;
    const uint32_t ch = chHandle->txChNum;

    if (!plainTxTeardownDone(drvHandle, ch, timeout, "[Error] FENN Blkcpy teardown failed!!\n")) {
        const int32_t status = OKU_fennpTeardownTxChan(regs, ch, 1, 0);
        if (status != 0) {
            Fenn_printf(drvHandle, "[Error] FENN Blkcpy force disable failed!!\n");
            return status;
        }
        if (!waitBounded(timeout, [&] { return !enabled(regs, ch, OKU_FENNP_CHAN_DIR_TX); })) {
            Fenn_printf(drvHandle, "[Error] Blockcpy ch teardown timed out!!!\n");
            return FENN_ETIMEOUT;
        }
    }
    clearTxControl(regs, ch);
    return FENN_SOK;
}

// Pops one message straight from the teardown ring; the channel need not be open.
int32_t Fenn_chDequeueTdResponse(Fenn_ChHandle chHandle, OKU_FennpTdResponse* tdResponse)
{
    if (chHandle == nullptr || tdResponse == nullptr) return FENN_EFAIL;
    Fenn_RingHandle ring = chHandle->tdCqRing;
    if (ring == nullptr || ring->ringNum == FENN_RING_INVALID || ring->drvHandle == nullptr) return FENN_EFAIL;
    uint64_t element = 0;
    if (OKU_lobbePop64(&ring->drvHandle->raRegs, &ring->cfg, &element, Fenn_lobbeMemOps) != 0) return FENN_ETIMEOUT;
    const uint32_t word = static_cast<uint32_t>(element);
    tdResponse->tdIndicator = OKU_fieldGet(word, OKU_FENNP_TDRESP_INDICATOR);
    tdResponse->chId = OKU_fieldGet(word, OKU_FENNP_TDRESP_CH_ID);
    tdResponse->forced = OKU_fieldGet(word, OKU_FENNP_TDRESP_FORCED);
    return FENN_SOK;
}
