// DMA channels: open (channel numbers, rings, peer thread, pairing), transmit and receive
// configuration through the controller, close, and the stream-thread registers the
// controller reads and writes for us.
#include "drv/fenn/src/FennCh.h"

#include <string.h>

#include "drv/fenn/src/FennChPriv.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "oku/src/ip/vek/OkuVek.h"

namespace {

constexpr char kFile[] = "src/fenn_ch";
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
// Bits 0 to 14 are set here; the receive mask below differs only in leaving bit 13 clear.
constexpr uint32_t kTxChValidParams = 0x7FFF;
constexpr uint32_t kRxChValidParams = 0x5FFF;
constexpr uint32_t kNuviValidParams = 0xFFFF;
constexpr uint8_t kChanTypeNormal = 2;
constexpr uint8_t kChanTypeBlkCopy = 12;
constexpr uint8_t kChanTypeKeb = 10;

using fenn_ch::ChClass;
using fenn_ch::chOpen;
using fenn_ch::classOf;
using fenn_ch::kThreadEnableBit;

// The enumerators index the three function tables below, so the rows there must keep this order;
// kCapacities is only the table size.
enum Capacity : uint32_t { kHc, kUhc, kNormal, kCapacities };

// A type with both flags counts as HC because that flag is tested first. Allocation and release
// both come through here, so a number goes back to the pool it was taken from as long as chType
// stays unchanged.
Capacity capacityOf(uint32_t chType)
{
    if ((chType & FENN_CH_FLAG_HC) != 0) return kHc;
    if ((chType & FENN_CH_FLAG_UHC) != 0) return kUhc;
    return kNormal;
}

// The resource manager's numbers of one channel class, by capacity.
struct ChNumberFxns {
    // Gives FENN_DMA_CH_INVALID when no number can be had; the callers test for exactly that
    // value.
    uint32_t (*alloc)(uint32_t preferredChNum, Fenn_DrvHandle drvHandle);
    void (*free)(uint32_t chNum, Fenn_DrvHandle drvHandle);
};
constexpr ChNumberFxns kBlkCopyFxns[kCapacities] = {
    {Fenn_rmAllocBlkCopyHcCh, Fenn_rmFreeBlkCopyHcCh},
    {Fenn_rmAllocBlkCopyUhcCh, Fenn_rmFreeBlkCopyUhcCh},
    {Fenn_rmAllocBlkCopyCh, Fenn_rmFreeBlkCopyCh},
};
constexpr ChNumberFxns kTxFxns[kCapacities] = {
    {Fenn_rmAllocTxHcCh, Fenn_rmFreeTxHcCh},
    {Fenn_rmAllocTxUhcCh, Fenn_rmFreeTxUhcCh},
    {Fenn_rmAllocTxCh, Fenn_rmFreeTxCh},
};
constexpr ChNumberFxns kRxFxns[kCapacities] = {
    {Fenn_rmAllocRxHcCh, Fenn_rmFreeRxHcCh},
    {Fenn_rmAllocRxUhcCh, Fenn_rmFreeRxUhcCh},
    {Fenn_rmAllocRxCh, Fenn_rmFreeRxCh},
};

// The three rings of a channel, in the order they are allocated and released.
struct RingSlot {
    // Pointers to members let allocRings and Fenn_chFreeResource handle all three rings with one
    // loop each.
    Fenn_RingPrms Fenn_ChPrms::*prms;
    Fenn_RingHandle Fenn_ChObj::*handle;
    Fenn_RingObj Fenn_ChObj::*obj;
    const char* allocFailed;
    const char* freeFailed;
};
// The free ring must stay the first entry: allocRings recognises it by its position and gives it
// the paired ring number.
constexpr RingSlot kRingSlots[] = {
    {&Fenn_ChPrms::fqRingPrms, &Fenn_ChObj::fqRing, &Fenn_ChObj::fqRingObj, "[Error] FQ ring alloc failed!!!\n",
     "[Error] RM Free FQ ring failed!!!\n"},
    {&Fenn_ChPrms::cqRingPrms, &Fenn_ChObj::cqRing, &Fenn_ChObj::cqRingObj, "[Error] CQ ring alloc failed!!!\n",
     "[Error] RM Free CQ ring failed!!!\n"},
    {&Fenn_ChPrms::tdCqRingPrms, &Fenn_ChObj::tdCqRing, &Fenn_ChObj::tdCqRingObj, "[Error] TD CQ ring alloc failed!!!\n",
     "[Error] RM Free TDCQ ring failed!!!\n"},
};

// Open step 3: the object cleared and filled with its type, owner and defaults.
void setUpObject(Fenn_DrvHandle drv, Fenn_ChHandle ch, uint32_t chType, const Fenn_ChPrms& prms)
{
    // The null ring handles this leaves behind matter for a failed open: Fenn_chFreeResource skips
    // a null ring, so only rings that were really allocated are released.
    memset(ch, 0, sizeof *ch);
    ch->chType = chType;
    ch->chPrms = prms;
    ch->drvHandle = drv;
    ch->kebInfo = nullptr;
    // Zero would pass for channel 0, so the numbers are set to the invalid value explicitly; the
    // register mapping and the release both test for it.
    ch->txChNum = FENN_DMA_CH_INVALID;
    ch->rxChNum = FENN_DMA_CH_INVALID;
    ch->extChNum = FENN_DMA_CH_INVALID;
    ch->pdmaChNum = FENN_DMA_CH_INVALID;
    ch->peerThreadId = FENN_THREAD_ID_INVALID;
    FennChTxPrms_init(&ch->txPrms, chType);
    FennChRxPrms_init(&ch->rxPrms, chType);
    // These defaults set vekOwner to 1, which Fenn_chUnpair reads. Unless another value is stored
    // later, closing an external channel therefore switches its destination thread off.
    FennChKebPrms_init(&ch->kebPrms);
}

// Also runs for transmit and external channels, which never set up a flow; there it only rewrites
// an unused object.
void resetDefaultFlow(Fenn_ChHandle ch)
{
    Fenn_FlowObj& flow = ch->defaultFlowObj;
    flow.drvHandle = nullptr;
    flow.flowStart = FENN_FLOW_INVALID;
    flow.flowCnt = 0;
    flow.flowInitDone = 0;
    flow.flowAllocated = 0;
    ch->defaultFlow = nullptr;
}

// A receive channel's own flow carries the channel's number; it is not the flow partition's.
void setUpDefaultFlow(Fenn_ChHandle ch)
{
    Fenn_FlowObj& flow = ch->defaultFlowObj;
    flow.drvHandle = ch->drvHandle;
    flow.flowStart = ch->rxChNum;
    flow.flowCnt = 1;
    // Marked as initialised by hand, because this flow is not obtained from an allocation. Receive
    // channel 12 gets a flow object that starts at 12 and holds one flow.
    flow.flowInitDone = FENN_INIT_DONE;
    flow.flowAllocated = 0;
    ch->defaultFlow = &flow;
}

// Takes a channel number and derives the peer thread and the register blocks from its distance to
// the instance's first channel. For the instance with startCh 64 and startThreadId 0xC840, channel
// 70 has distance 6 and peer thread 0xC846. Once a number is taken it stays in extChNum even if a
// later check fails, so the release after a failed open can return it.
int32_t allocExtChannel(Fenn_ChHandle chHandle)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    const Fenn_KebInstInfo* kebInfo = chHandle->kebInfo;
    // Nothing below can be worked out without the instance.
    if (!FENN_CHECK(drvHandle, kFile, kebInfo != NULL_PTR)) return FENN_EINVALID_PARAMS;
    chHandle->extChNum = Fenn_rmAllocExtCh(chHandle->chPrms.chNum, drvHandle, kebInfo);
    if (chHandle->extChNum == FENN_DMA_CH_INVALID) {
        Fenn_printf(drvHandle, "[Error] RM Alloc Ext Ch failed!!!\n");
        return FENN_EALLOC;
    }
    // Below the instance's first channel the index into its threads and unit would wrap.
    if (!FENN_CHECK(drvHandle, kFile, chHandle->extChNum >= kebInfo->startCh)) return FENN_EFAIL;
    const uint32_t kebChNum = chHandle->extChNum - kebInfo->startCh;
    chHandle->peerThreadId = kebInfo->startThreadId + kebChNum;
    // An instance without a register base is accepted; its channels keep the cleared register
    // fields that setUpObject left.
    if (kebInfo->vekRegs != 0 && FENN_CHECK(drvHandle, kFile, kebChNum < 512U)) {
        chHandle->pVekNrtRegs = OKU_vekChNrtRegs(kebInfo->vekRegs, kebChNum);
        chHandle->pVekRtRegs = OKU_vekChRtRegs(kebInfo->vekRegs, kebChNum);
    }
    return FENN_SOK;
}

// Open steps 1 to 5 of the resource allocation: the channel numbers and the peer thread.
int32_t allocChannelNumbers(Fenn_ChHandle chHandle)
{
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    // The default of FENN_DMA_CH_ANY asks for no particular number.
    const uint32_t wanted = chHandle->chPrms.chNum;
    const Capacity capacity = capacityOf(chHandle->chType);
    switch (classOf(chHandle->chType)) {
    // A block copy channel is paired with itself. On the main instance channel 3 gets peer thread
    // 0x9003, its own receive thread, and pairRequest joins it to source thread 0x1003. The early
    // return keeps the peer settings at the end from replacing this thread.
    case ChClass::BlkCopy:
        chHandle->txChNum = kBlkCopyFxns[capacity].alloc(wanted, drvHandle);
        if (chHandle->txChNum == FENN_DMA_CH_INVALID) {
            Fenn_printf(drvHandle, "[Error] RM Alloc Blkcpy Ch failed!!!\n");
            return FENN_EALLOC;
        }
        // Both directions share one number that was allocated once, which is why the release gives
        // back only txChNum.
        chHandle->rxChNum = chHandle->txChNum;
        chHandle->peerThreadId = chHandle->txChNum + drvHandle->fennpDestThreadOffset;
        return FENN_SOK;
    case ChClass::Ext:
        return allocExtChannel(chHandle);
    case ChClass::Tx:
        chHandle->txChNum = kTxFxns[capacity].alloc(wanted, drvHandle);
        if (chHandle->txChNum == FENN_DMA_CH_INVALID) {
            Fenn_printf(drvHandle, "[Error] RM Alloc TX Ch failed!!!\n");
            return FENN_EALLOC;
        }
        break;
    case ChClass::Rx:
        chHandle->rxChNum = kRxFxns[capacity].alloc(wanted, drvHandle);
        if (chHandle->rxChNum == FENN_DMA_CH_INVALID) {
            Fenn_printf(drvHandle, "[Error] RM Alloc RX Ch failed!!!\n");
            return FENN_EALLOC;
        }
        // Has to follow the allocation, since the flow takes over the channel number.
        setUpDefaultFlow(chHandle);
        break;
    }
    // The caller's peerChNum is already a complete thread id, so no offset is added. If neither
    // this flag nor the next one is set, the peer thread stays FENN_THREAD_ID_INVALID.
    if ((chHandle->chType & FENN_CH_FLAG_PDMA) != 0) {
        chHandle->pdmaChNum = chHandle->chPrms.peerChNum;
        chHandle->peerThreadId = chHandle->chPrms.peerChNum;
    }
    if ((chHandle->chType & FENN_CH_FLAG_NUVI) != 0) chHandle->peerThreadId = chHandle->chPrms.peerChNum;
    return FENN_SOK;
}

// The ring the hardware pairs with the channel.
uint16_t pairedRingNum(const Fenn_ChObj& ch)
{
    // The offsets were worked out by Fenn_initDrvHandle from the engine's channel counts. If the
    // receive rings start at 150, receive channel 5 is paired with ring 155. The channel number
    // must therefore be known before the free ring is allocated.
    const Fenn_DrvObj& drv = *ch.drvHandle;
    switch (classOf(ch.chType)) {
    case ChClass::BlkCopy:
    case ChClass::Tx:
        return static_cast<uint16_t>(ch.txChNum + drv.txChOffset);
    case ChClass::Ext:
        return static_cast<uint16_t>(ch.extChNum + drv.extChOffset);
    case ChClass::Rx:
        break;
    }
    return static_cast<uint16_t>(ch.rxChNum + drv.rxChOffset);
}

// Open steps 6 to 8: each ring whose memory is given; the free ring is the paired one.
int32_t allocRings(Fenn_ChHandle ch)
{
    for (const RingSlot& slot : kRingSlots) {
        const Fenn_RingPrms& prms = ch->chPrms.*slot.prms;
        // A ring without memory is simply left out: its handle stays null, the ring getters return
        // null for it, and the channel configuration passes FENN_RING_INVALID in its place.
        if (prms.ringMem == nullptr) continue;
        ch->*slot.handle = &(ch->*slot.obj);
        // Only the free ring is tied to the channel number; the other two may be any ring.
        const uint16_t ringNum = &slot == &kRingSlots[0] ? pairedRingNum(*ch) : static_cast<uint16_t>(FENN_RING_ANY);
        const int32_t status = Fenn_ringAlloc(ch->drvHandle, ch->*slot.handle, ringNum, &prms);
        if (status != FENN_SOK) {
            // The handle is taken back so that the release does not try to free a ring that was
            // never allocated. Rings from earlier rounds keep their handles and are released by
            // the caller.
            ch->*slot.handle = nullptr;
            Fenn_printf(ch->drvHandle, "%s", slot.allocFailed);
            return status;
        }
    }
    return FENN_SOK;
}

// Texts for the failure reports of mapBlocks. One function serves three banks, so the source text
// of its own conditions would not tell which bank was meant.
struct BankTexts {
    const char* cfgBase;
    const char* rtBase;
    const char* inBank;
};

// Block `index` of a configuration and a real-time bank; false, nothing set, when a base is
// missing or the index lies outside the bank.
bool mapBlocks(Fenn_DrvHandle drv, uintptr_t cfgBank, uintptr_t rtBank, uint32_t index, uint32_t bankChannels,
               const BankTexts& texts, uintptr_t& cfgRegs, uintptr_t& rtRegs)
{
    // The three checks are evaluated before the decision, so each one that fails is reported, not
    // just the first.
    const bool cfg = FENN_CH_CHECK(drv, cfgBank != 0, texts.cfgBase);
    const bool rt = FENN_CH_CHECK(drv, rtBank != 0, texts.rtBase);
    const bool inBank = FENN_CH_CHECK(drv, index < bankChannels, texts.inBank);
    if (!cfg || !rt || !inBank) return false;
    // Blocks lie at a fixed stride, with different strides in the two banks. Index 0 is the base
    // itself, and the check above has already refused an index equal to the number of channels.
    cfgRegs = cfgBank + index * OKU_FENNP_CFG_CHAN_BYTES;
    rtRegs = rtBank + index * OKU_FENNP_RT_CHAN_BYTES;
    return true;
}

constexpr BankTexts kTxBankTexts = {"drvHandle->fennpRegs.pTxChanCfgRegs != NULL_PTR", "drvHandle->fennpRegs.pTxChanRtRegs != NULL_PTR",
                                    "chHandle->txChNum < (sizeof(OKU_fennp_txcrtRegs) / sizeof(OKU_fennp_txcrtRegs_chan))"};
constexpr BankTexts kRxBankTexts = {"drvHandle->fennpRegs.pRxChanCfgRegs != NULL_PTR", "drvHandle->fennpRegs.pRxChanRtRegs != NULL_PTR",
                                    "chHandle->rxChNum < (sizeof(OKU_fennp_rxcrtRegs) / sizeof(OKU_fennp_rxcrtRegs_chan))"};
// External channels use the transmit banks, behind the ordinary transmit channels, so the index
// checked is the channel number plus extChOffset.
constexpr BankTexts kExtBankTexts = {
    "drvHandle->fennpRegs.pTxChanCfgRegs != NULL_PTR", "drvHandle->fennpRegs.pTxChanRtRegs != NULL_PTR",
    "(chHandle->extChNum + drvHandle->extChOffset) < (sizeof(OKU_fennp_txcrtRegs) / sizeof(OKU_fennp_txcrtRegs_chan))"};

// Open step 10. Every later register access goes to these blocks, so a channel whose blocks
// cannot be named is not opened.
int32_t mapRegisterBlocks(Fenn_ChHandle ch)
{
    Fenn_DrvHandle drv = ch->drvHandle;
    const OKU_FennpCfg& regs = drv->fennpRegs;
    // A failure does not stop the remaining mappings, so one failed open reports the problems of
    // each side the channel has.
    bool ok = true;
    // A block copy channel has both numbers set and passes through this branch and the next,
    // getting a transmit and a receive block with the same index.
    if (ch->txChNum != FENN_DMA_CH_INVALID)
        ok &= mapBlocks(drv, regs.pTxChanCfgRegs, regs.pTxChanRtRegs, ch->txChNum, OKU_FENNP_TX_RT_NUM_CHAN, kTxBankTexts,
                        ch->pTxCfgRegs, ch->pTxRtRegs);
    if (ch->rxChNum != FENN_DMA_CH_INVALID)
        ok &= mapBlocks(drv, regs.pRxChanCfgRegs, regs.pRxChanRtRegs, ch->rxChNum, OKU_FENNP_RX_RT_NUM_CHAN, kRxBankTexts,
                        ch->pRxCfgRegs, ch->pRxRtRegs);
    if (ch->extChNum != FENN_DMA_CH_INVALID)
        ok &= mapBlocks(drv, regs.pTxChanCfgRegs, regs.pTxChanRtRegs, ch->extChNum + drv->extChOffset, OKU_FENNP_TX_RT_NUM_CHAN,
                        kExtBankTexts, ch->pExtCfgRegs, ch->pExtRtRegs);
    return ok ? FENN_SOK : FENN_EFAIL;
}

// Gives back what a failed open took; the failing step's status is returned.
int32_t releaseAfterFailedOpen(Fenn_ChHandle ch, int32_t status)
{
    // Can be called after any step of the open, because numbers not taken are invalid and rings
    // not made are null. A failing release is only printed, so that the caller still learns the
    // original cause.
    if (Fenn_chFreeResource(ch) != FENN_SOK) Fenn_printf(ch->drvHandle, "[Error] Free resource failed!!!\n");
    return status;
}

int32_t allocResources(Fenn_ChHandle ch)
{
    // The order is fixed by what each step needs: the free ring's number and the register blocks
    // both follow from the channel number. On failure everything taken so far is already released
    // on return, so Fenn_chOpen only has to report it.
    int32_t status = allocChannelNumbers(ch);
    if (status == FENN_SOK) status = allocRings(ch);
    if (status == FENN_SOK) status = mapRegisterBlocks(ch);
    return status == FENN_SOK ? FENN_SOK : releaseAfterFailedOpen(ch, status);
}

// The two stream threads a channel joins: its own and its peer, source first.
zelpav_msg_rm_nuvi_pair_req pairRequest(Fenn_ChHandle chHandle)
{
    // With peer thread 0x4400 on the main instance, transmit channel 5 gives source 0x1005 and
    // destination 0x4400, and receive channel 5 gives source 0x4400 and destination 0x9005. The
    // transmit flag alone decides the direction. Pairing and unpairing both use this, so they name
    // the same two threads.
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    zelpav_msg_rm_nuvi_pair_req req = {};
    req.nav_id = drvHandle->devIdNuvi;
    if ((chHandle->chType & FENN_CH_FLAG_TX) != 0) {
        FENN_CHECK(drvHandle, kFile, chHandle->txChNum != FENN_DMA_CH_INVALID);
        req.src_thread = chHandle->txChNum + drvHandle->fennpSrcThreadOffset;
        req.dst_thread = chHandle->peerThreadId;
    } else {
        FENN_CHECK(drvHandle, kFile, chHandle->rxChNum != FENN_DMA_CH_INVALID);
        req.src_thread = chHandle->peerThreadId;
        req.dst_thread = chHandle->rxChNum + drvHandle->fennpDestThreadOffset;
    }
    return req;
}

// Clears the thread's enable bit in two registers, the real-time one first. The second is
// attempted even if the first failed. The two statuses are added, so the result tells that
// something failed but need not be one of the defined codes.
int32_t disableKebThread(Fenn_ChHandle ch)
{
    Fenn_DrvHandle drv = ch->drvHandle;
    const uint32_t thread = fenn_ch::kebThread(*ch);
    const int32_t rtStatus = Fenn_nuvicfgSetRtEnable(drv, thread, 0);
    if (rtStatus != FENN_SOK) Fenn_printf(drv, "[Error] NUV KEB destination thread RT disable failed!!!\n");
    uint32_t value = 0;
    int32_t status = Fenn_nuvicfgRead(drv, thread, OKU_NUVICFG_REG_ENABLE, &value);
    // Written only after a good read: the other bits of the register are kept, and after a failed
    // read they would all be overwritten with zeros.
    if (status == FENN_SOK) status = Fenn_nuvicfgWrite(drv, thread, OKU_NUVICFG_REG_ENABLE, value & ~kThreadEnableBit);
    if (status != FENN_SOK) Fenn_printf(drv, "[Error] NUV KEB destination thread disable failed!!!\n");
    return rtStatus + status;
}

constexpr char kTdCqRingCheck[] = "chHandle->tdCqRing->ringNum != FENN_RING_INVALID";

// The number of one of the channel's rings, FENN_RING_INVALID when it has none.
uint16_t ringNumOf(Fenn_DrvHandle drv, Fenn_RingHandle ring, const char* checkText)
{
    // A channel without this ring is a normal case and gives the invalid number without any
    // report; a ring object that holds the invalid number is reported.
    if (ring == nullptr) return FENN_RING_INVALID;
    FENN_CH_CHECK(drv, ring->ringNum != FENN_RING_INVALID, checkText);
    return ring->ringNum;
}

// Shared by the three public getters. A null result can mean a closed channel, an instance that is
// not ready, or a channel opened without that ring.
Fenn_RingHandle ringOf(Fenn_ChHandle ch, Fenn_RingHandle Fenn_ChObj::*ring)
{
    if (!chOpen(ch) || !Fenn_drvReady(ch->drvHandle)) return nullptr;
    return ch->*ring;
}

// Open step 2: both checks are made and reported.
int32_t checkOpenPrms(Fenn_DrvHandle drv, uint32_t chType, const Fenn_ChPrms& prms)
{
    int32_t status = FENN_SOK;
    if ((chType & FENN_CH_FLAG_KEB) != 0 && prms.kebId == FENN_KEB_ID_INVALID) {
        Fenn_printf(drv, "[Error] Invalid KEB ID!!!\n");
        status = FENN_EINVALID_PARAMS;
    }
    // FennChPrms_init leaves one of these two values in peerChNum, so a caller opening such a
    // channel has to name the peer itself.
    if ((chType & FENN_CH_FLAG_PDMA) != 0 && (prms.peerChNum == FENN_DMA_CH_INVALID || prms.peerChNum == FENN_DMA_CH_NA)) {
        Fenn_printf(drv, "[Error] Invalid Peer Channel Number!!!\n");
        status = FENN_EINVALID_PARAMS;
    }
    return status;
}

}  // namespace

void FennChPrms_init(Fenn_ChPrms* chPrms, uint32_t chType)
{
    if (chPrms == nullptr) return;
    chPrms->chNum = FENN_DMA_CH_ANY;
    // Compares the whole type, not single flags: any other value of chType gets
    // FENN_DMA_CH_INVALID, even if it shares flags with these two.
    const bool noPeer = chType == FENN_CH_TYPE_TR_BLK_COPY || chType == FENN_CH_TYPE_KEB;
    chPrms->peerChNum = noPeer ? FENN_DMA_CH_NA : FENN_DMA_CH_INVALID;
    chPrms->kebId = FENN_KEB_ID_INVALID;
    chPrms->appData = nullptr;
    FennRingPrms_init(&chPrms->fqRingPrms);
    FennRingPrms_init(&chPrms->cqRingPrms);
    FennRingPrms_init(&chPrms->tdCqRingPrms);
}

// Only fills the structure; nothing reaches the controller before Fenn_chConfigTx. Each open also
// runs this on the channel's own copy, so the object holds defaults until it is configured.
void FennChTxPrms_init(Fenn_ChTxPrms* txPrms, uint32_t chType)
{
    if (txPrms == nullptr) return;
    const bool uhc = (chType & FENN_CH_FLAG_UHC) != 0;
    const bool hc = (chType & FENN_CH_FLAG_HC) != 0;
    txPrms->pauseOnError = 0;
    txPrms->filterEinfo = 0;
    txPrms->filterPsWords = 0;
    txPrms->addrType = 0;
    txPrms->chanType = (chType & FENN_CH_FLAG_BLK_COPY) != 0 ? kChanTypeBlkCopy : kChanTypeNormal;
    txPrms->fetchWordSize = 16;
    txPrms->busPriority = 4;
    txPrms->busQos = 4;
    txPrms->busOrderId = 0;
    txPrms->dmaPriority = 1;
    txPrms->txCredit = 0;
    // The depth follows the channel's capacity, so chType must be the type the channel is opened
    // with; the burst size below depends on the same two flags.
    txPrms->fifoDepth = uhc ? 4096 : (hc ? 1024 : 128);
    txPrms->burstSize = uhc || hc ? 3 : 1;
    txPrms->supressTdCqPkt = 0;
}

void FennChRxPrms_init(Fenn_ChRxPrms* rxPrms, uint32_t chType)
{
    if (rxPrms == nullptr) return;
    rxPrms->pauseOnError = 0;
    rxPrms->addrType = 0;
    rxPrms->chanType = (chType & FENN_CH_FLAG_BLK_COPY) != 0 ? kChanTypeBlkCopy : kChanTypeNormal;
    rxPrms->fetchWordSize = 16;
    rxPrms->busPriority = 4;
    rxPrms->busQos = 4;
    rxPrms->busOrderId = 0;
    rxPrms->dmaPriority = 1;
    rxPrms->flowIdFwRangeStart = 0;
    // Together with the start of 0 this covers the flow ids 0 to 0x3FFF.
    rxPrms->flowIdFwRangeCnt = 0x4000;
    rxPrms->ignoreShortPkts = 0;
    rxPrms->ignoreLongPkts = 0;
    // Lets Fenn_chConfigRx set up the channel's own flow as well, if the channel has a peer; any
    // value other than 1 turns that off.
    rxPrms->configDefaultFlow = 1;
    rxPrms->burstSize = (chType & (FENN_CH_FLAG_HC | FENN_CH_FLAG_UHC)) != 0 ? 3 : 1;
}

void FennChKebPrms_init(Fenn_ChKebPrms* kebPrms)
{
    if (kebPrms == nullptr) return;
    kebPrms->pauseOnError = 0;
    kebPrms->addrType = 0;
    kebPrms->chanType = kChanTypeKeb;
    kebPrms->fetchWordSize = 16;
    kebPrms->busPriority = 4;
    kebPrms->busQos = 4;
    kebPrms->busOrderId = 0;
    kebPrms->dmaPriority = 1;
    kebPrms->burstSize = 2;
    kebPrms->supressTdCqPkt = 0;
    // With 1, Fenn_chUnpair disables the destination thread of an external channel; with any other
    // value it leaves the thread alone.
    kebPrms->vekOwner = 1;
    kebPrms->vekQueueId = 3;
}

// The object must be zeroed before its first open, because chInitDone is read from the caller's
// storage to detect a channel that is already open. After a failed open the marker is not set and
// whatever was taken has been released, so the same object can be opened again.
int32_t Fenn_chOpen(Fenn_DrvHandle drvHandle, Fenn_ChHandle chHandle, uint32_t chType, const Fenn_ChPrms* chPrms)
{
    if (drvHandle == nullptr || chHandle == nullptr || chPrms == nullptr) return FENN_EBADARGS;
    if (drvHandle->drvInitDone != FENN_INIT_DONE) return FENN_EFAIL;
    // Opening anew would clear the record of the numbers and rings the object holds, and
    // they would never be given back.
    if (chHandle->chInitDone == FENN_INIT_DONE) {
        Fenn_printf(drvHandle, "[Error] Channel is already open!!!\n");
        return FENN_EFAIL;
    }
    if (checkOpenPrms(drvHandle, chType, *chPrms) != FENN_SOK) return FENN_EINVALID_PARAMS;

    // A copy first: the caller may keep its parameters inside the object.
    const Fenn_ChPrms prms = *chPrms;
    setUpObject(drvHandle, chHandle, chType, prms);
    if ((chType & FENN_CH_FLAG_KEB) != 0) {
        // Looked up before any resource is taken, so this failure can return without a release,
        // and after setUpObject, which clears the field. allocExtChannel relies on the result.
        chHandle->kebInfo = Fenn_chGetKebInst(drvHandle, prms.kebId);
        if (chHandle->kebInfo == nullptr) {
            Fenn_printf(drvHandle, "[Error] Invalid KEB ID!!\n");
            return FENN_EINVALID_PARAMS;
        }
    }
    int32_t status = allocResources(chHandle);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] Channel resource allocation failed!!\n");
        return status;
    }
    // Pairing comes last because both thread ids follow from the numbers allocated before.
    // allocResources cleans up after itself, but a failure here has to release explicitly.
    status = Fenn_chPair(chHandle);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] FENN channel paring failed!!\n");
        return releaseAfterFailedOpen(chHandle, status);
    }
    chHandle->chInitDone = FENN_INIT_DONE;
    return FENN_SOK;
}

// Sends the whole transmit configuration in one request and waits without a time limit for the
// answer. The channel must be open, and the teardown ring given at open decides where teardown
// messages go.
int32_t Fenn_chConfigTx(Fenn_ChHandle chHandle, const Fenn_ChTxPrms* txPrms)
{
    if (!chOpen(chHandle) || (chHandle->chType & FENN_CH_FLAG_TX) == 0 || txPrms == nullptr) return FENN_EBADARGS;
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    if (!Fenn_drvReady(drvHandle)) return FENN_EFAIL;
    // A type with the flag may have opened without this side (transmit and receive flags
    // without block copy open the transmit side only): nothing is sent for a missing number.
    if (!FENN_CHECK(drvHandle, kFile, chHandle->txChNum != FENN_DMA_CH_INVALID)) return FENN_EBADARGS;

    const Fenn_ChTxPrms& p = *txPrms;
    zelpav_msg_rm_fennp_tx_ch_cfg_req req = {};
    zelpav_msg_rm_fennp_tx_ch_cfg_resp resp = {};
    req.valid_params = kTxChValidParams;
    req.nav_id = drvHandle->devIdFenn;
    req.index = static_cast<uint16_t>(chHandle->txChNum);
    req.tx_pause_on_err = p.pauseOnError;
    req.tx_filt_einfo = p.filterEinfo;
    req.tx_filt_pswords = p.filterPsWords;
    req.tx_atype = p.addrType;
    req.tx_chan_type = p.chanType;
    req.tx_fetch_size = p.fetchWordSize;
    req.tx_priority = p.busPriority;
    req.tx_qos = p.busQos;
    req.tx_orderid = p.busOrderId;
    req.tx_sched_priority = p.dmaPriority;
    req.tx_credit_count = p.txCredit;
    req.fdepth = p.fifoDepth;
    req.tx_burst_size = p.burstSize;
    // Without a teardown ring there is nowhere to post the teardown message.
    req.txcq_qnum = ringNumOf(drvHandle, chHandle->tdCqRing, kTdCqRingCheck);
    req.tx_supr_tdpkt = chHandle->tdCqRing == nullptr ? 1 : p.supressTdCqPkt;
    const int32_t status = Pavclient_rmFennpTxChCfg(&req, &resp, kWaitForever);
    if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] FENN TX config failed!!!\n");
    chHandle->txPrms = p;
    return status;
}

// Works in two steps: the channel configuration, then the channel's default flow if it has a peer
// and the parameters ask for it. The flow is attempted even when the first step failed; if both
// fail, the channel's status is the one returned.
int32_t Fenn_chConfigRx(Fenn_ChHandle chHandle, const Fenn_ChRxPrms* rxPrms)
{
    if (!chOpen(chHandle) || (chHandle->chType & FENN_CH_FLAG_RX) == 0 || rxPrms == nullptr) return FENN_EBADARGS;
    Fenn_DrvHandle drvHandle = chHandle->drvHandle;
    if (!Fenn_drvReady(drvHandle)) return FENN_EFAIL;
    // A type carrying both direction flags without block copy has only a transmit number, and is
    // turned away here although its receive flag is set.
    if (!FENN_CHECK(drvHandle, kFile, chHandle->rxChNum != FENN_DMA_CH_INVALID)) return FENN_EBADARGS;

    const Fenn_ChRxPrms& p = *rxPrms;
    zelpav_msg_rm_fennp_rx_ch_cfg_req req = {};
    zelpav_msg_rm_fennp_rx_ch_cfg_resp resp = {};
    req.valid_params = kRxChValidParams;
    req.nav_id = drvHandle->devIdFenn;
    req.index = static_cast<uint16_t>(chHandle->rxChNum);
    req.rx_pause_on_err = p.pauseOnError;
    req.rx_atype = p.addrType;
    req.rx_chan_type = p.chanType;
    req.rx_fetch_size = p.fetchWordSize;
    req.rx_priority = p.busPriority;
    req.rx_qos = p.busQos;
    req.rx_orderid = p.busOrderId;
    req.rx_sched_priority = p.dmaPriority;
    req.flowid_start = p.flowIdFwRangeStart;
    req.flowid_cnt = p.flowIdFwRangeCnt;
    req.rx_ignore_short = p.ignoreShortPkts;
    req.rx_ignore_long = p.ignoreLongPkts;
    req.rx_burst_size = p.burstSize;
    // The channel's own completion queue is its teardown ring; packets go where the flows say.
    req.rxcq_qnum = ringNumOf(drvHandle, chHandle->tdCqRing, kTdCqRingCheck);
    const int32_t status = Pavclient_rmFennpRxChCfg(&req, &resp, kWaitForever);
    if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] FENN RX config failed!!!\n");

    int32_t flowStatus = FENN_SOK;
    const bool hasPeer = (chHandle->chType & (FENN_CH_FLAG_NUVI | FENN_CH_FLAG_PDMA)) != 0;
    if (hasPeer && p.configDefaultFlow == 1) {
        Fenn_FlowPrms flowPrms;
        FennFlowPrms_init(&flowPrms, chHandle->chType);
        // One free ring serves the whole flow: the same number goes into each free queue field
        // below, so buffers come from that ring whichever field applies. Without a free ring they
        // all become FENN_RING_INVALID.
        const uint16_t fqRingNum = ringNumOf(drvHandle, chHandle->fqRing, "fqRing != FENN_RING_INVALID");
        flowPrms.defaultRxCQ = ringNumOf(drvHandle, chHandle->cqRing, "cqRing != FENN_RING_INVALID");
        flowPrms.fdq0Sz0Qnum = fqRingNum;
        flowPrms.fdq0Sz1Qnum = fqRingNum;
        flowPrms.fdq0Sz2Qnum = fqRingNum;
        flowPrms.fdq0Sz3Qnum = fqRingNum;
        flowPrms.fdq1Qnum = fqRingNum;
        flowPrms.fdq2Qnum = fqRingNum;
        flowPrms.fdq3Qnum = fqRingNum;
        // The index is 0 because the flow object holds exactly one flow, the one numbered like the
        // channel.
        flowStatus = Fenn_flowConfig(chHandle->defaultFlow, 0, &flowPrms);
        if (flowStatus != FENN_SOK) Fenn_printf(drvHandle, "[Error] FENNP default RX flow config failed!!!\n");
    }
    if (status != FENN_SOK) return status;
    if (flowStatus != FENN_SOK) return flowStatus;
    // Kept only when both steps succeeded, so after an error the object still holds the previous
    // parameters. Fenn_chConfigTx stores its parameters whatever the answer was.
    chHandle->rxPrms = p;
    return FENN_SOK;
}

// Undoes the open in reverse and goes on after a failure, so the rings and numbers are given back
// even if unpairing failed. The returned sum shows that something failed, while the printed
// messages tell which step.
int32_t Fenn_chClose(Fenn_ChHandle chHandle)
{
    if (!chOpen(chHandle)) return FENN_EBADARGS;
    Fenn_DrvHandle drv = chHandle->drvHandle;
    if (!Fenn_drvReady(drv)) return FENN_EFAIL;
    // Refused before anything is changed, so the caller can release the event and close again.
    if (chHandle->chOesAllocDone == 1) {
        Fenn_printf(drv, "[Error] Channel OES not de-allocated!!!\n");
        return FENN_EFAIL;
    }
    // Must come before the release, which sets the channel numbers and the peer thread to invalid;
    // the unpair request is built from them.
    const int32_t unpairStatus = Fenn_chUnpair(chHandle);
    if (unpairStatus != FENN_SOK) Fenn_printf(drv, "[Error] FENN channel unparing failed!!\n");
    const int32_t freeStatus = Fenn_chFreeResource(chHandle);
    if (freeStatus != FENN_SOK) Fenn_printf(drv, "[Error] Free resource failed!!!\n");
    // Also clears chInitDone, so the object can be opened again. Pointers obtained earlier to the
    // rings inside it must no longer be used.
    memset(chHandle, 0, sizeof *chHandle);
    return unpairStatus + freeStatus;
}

Fenn_RingHandle Fenn_chGetFqRingHandle(Fenn_ChHandle chHandle) { return ringOf(chHandle, &Fenn_ChObj::fqRing); }

Fenn_RingHandle Fenn_chGetCqRingHandle(Fenn_ChHandle chHandle) { return ringOf(chHandle, &Fenn_ChObj::cqRing); }

Fenn_RingHandle Fenn_chGetTdCqRingHandle(Fenn_ChHandle chHandle) { return ringOf(chHandle, &Fenn_ChObj::tdCqRing); }

// The result points into the instance's own table, and an open channel keeps it in kebInfo. Null
// when no entry has this id.
const Fenn_KebInstInfo* Fenn_chGetKebInst(Fenn_DrvHandle drvHandle, uint32_t kebId)
{
    for (const Fenn_KebInstInfo& info : drvHandle->kebInfo)
        if (info.kebId == kebId) return &info;
    return nullptr;
}

int32_t Fenn_chPair(Fenn_ChHandle chHandle)
{
    // An external channel needs no request: its peer thread is already fixed by its place in the
    // instance's table.
    if (classOf(chHandle->chType) == ChClass::Ext) return FENN_SOK;
    zelpav_msg_rm_nuvi_pair_req req = pairRequest(chHandle);
    const int32_t status = Pavclient_rmNuviPair(&req, kWaitForever);
    if (status != FENN_SOK) Fenn_printf(chHandle->drvHandle, "[Error] RM NUV Pairing failed!!!\n");
    return status;
}

// Reads the channel numbers, the peer thread and the owner setting from the object, so it works
// only while the channel still holds its resources.
int32_t Fenn_chUnpair(Fenn_ChHandle chHandle)
{
    if (classOf(chHandle->chType) != ChClass::Ext) {
        zelpav_msg_rm_nuvi_unpair_req req = pairRequest(chHandle);
        const int32_t status = Pavclient_rmNuviUnpair(&req, kWaitForever);
        if (status != FENN_SOK) Fenn_printf(chHandle->drvHandle, "[Error] RM NUV Un-Pairing failed!!!\n");
        return status;
    }
    // The enable switched the destination thread on only for this owner.
    return chHandle->kebPrms.vekOwner == 1 ? disableKebThread(chHandle) : FENN_SOK;
}

// Gives back whatever the object records, whether the open finished or stopped halfway. Each
// number and handle is reset once it is given back, so a second call finds nothing left to
// release.
int32_t Fenn_chFreeResource(Fenn_ChHandle chHandle)
{
    Fenn_DrvHandle drv = chHandle->drvHandle;
    const Capacity capacity = capacityOf(chHandle->chType);
    if ((chHandle->chType & FENN_CH_FLAG_BLK_COPY) != 0) {
        // Only one number is freed, since rxChNum is a copy of it; both fields are then reset.
        if (chHandle->txChNum != FENN_DMA_CH_INVALID) kBlkCopyFxns[capacity].free(chHandle->txChNum, drv);
        chHandle->txChNum = FENN_DMA_CH_INVALID;
        chHandle->rxChNum = FENN_DMA_CH_INVALID;
    } else {
        if (chHandle->txChNum != FENN_DMA_CH_INVALID) kTxFxns[capacity].free(chHandle->txChNum, drv);
        chHandle->txChNum = FENN_DMA_CH_INVALID;
        if (chHandle->rxChNum != FENN_DMA_CH_INVALID) kRxFxns[capacity].free(chHandle->rxChNum, drv);
        chHandle->rxChNum = FENN_DMA_CH_INVALID;
        resetDefaultFlow(chHandle);
    }
    // An external number is only ever taken after kebInfo was found to be set, so the instance is
    // known here.
    if (chHandle->extChNum != FENN_DMA_CH_INVALID) Fenn_rmFreeExtCh(chHandle->extChNum, drv, chHandle->kebInfo);
    chHandle->extChNum = FENN_DMA_CH_INVALID;
    chHandle->pdmaChNum = FENN_DMA_CH_INVALID;
    chHandle->peerThreadId = FENN_THREAD_ID_INVALID;

    int32_t status = FENN_SOK;
    for (const RingSlot& slot : kRingSlots) {
        Fenn_RingHandle& ring = chHandle->*slot.handle;
        if (ring == nullptr) continue;
        // A ring that cannot be freed does not stop the loop. Its handle is dropped all the same,
        // so it is not tried again, and its status is added to the result.
        const int32_t ringStatus = Fenn_ringFree(ring);
        if (ringStatus != FENN_SOK) Fenn_printf(drv, "%s", slot.freeFailed);
        status += ringStatus;
        ring = nullptr;
    }
    return status;
}

// Reads one register of a stream thread through the controller. *pData is written only on success,
// so a caller's starting value survives a failure. Thread and register ids are cut to 16 bits;
// 0xC846, for example, fits.
int32_t Fenn_nuvicfgRead(Fenn_DrvHandle drvHandle, uint32_t threadId, uint32_t regId, uint32_t* pData)
{
    zelpav_msg_rm_nuvi_read_req req = {};
    zelpav_msg_rm_nuvi_read_resp resp = {};
    req.valid_params = kNuviValidParams;
    req.nav_id = drvHandle->devIdNuvi;
    req.thread = static_cast<uint16_t>(threadId);
    req.taddr = static_cast<uint16_t>(regId);
    const int32_t status = Pavclient_rmNuviRead(&req, &resp, kWaitForever);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] RM NUVI read failed!!!\n");
        return status;
    }
    *pData = resp.data;
    return FENN_SOK;
}

// Replaces the whole register. A caller that wants to change a single bit has to read the register
// first, as disableKebThread and Fenn_nuvicfgSetRtEnable do.
int32_t Fenn_nuvicfgWrite(Fenn_DrvHandle drvHandle, uint32_t threadId, uint32_t regId, uint32_t data)
{
    zelpav_msg_rm_nuvi_write_req req = {};
    req.valid_params = kNuviValidParams;
    req.nav_id = drvHandle->devIdNuvi;
    req.thread = static_cast<uint16_t>(threadId);
    req.taddr = static_cast<uint16_t>(regId);
    req.data = data;
    const int32_t status = Pavclient_rmNuviWrite(&req, kWaitForever);
    if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] RM NUVI write failed!!!\n");
    return status;
}

// Changes the enable bit and writes the other bits back as read. The read and the write are two
// separate requests with no lock held here between them, so the same thread's register must not be
// changed from elsewhere meanwhile.
int32_t Fenn_nuvicfgSetRtEnable(Fenn_DrvHandle drvHandle, uint32_t threadId, uint32_t bEnable)
{
    uint32_t value = 0;
    const int32_t status = Fenn_nuvicfgRead(drvHandle, threadId, OKU_NUVICFG_REG_RT_ENABLE, &value);
    if (status != FENN_SOK) return status;
    // Only the exact value 1 enables; 0 and any other value, such as 2, disable.
    value = bEnable == 1 ? value | kThreadEnableBit : value & ~kThreadEnableBit;
    return Fenn_nuvicfgWrite(drvHandle, threadId, OKU_NUVICFG_REG_RT_ENABLE, value);
}
