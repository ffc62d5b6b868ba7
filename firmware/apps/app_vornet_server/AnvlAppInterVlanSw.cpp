// Software inter-VLAN forwarding (AnvlAppInterVlan.h): "Forwarding_Task" attaches this core
// through the switch manager, opens a receive flow and a transmit channel of its own, and
// forwards what the lookup engine steers to the flow (command 9's classifier): each frame is
// rewritten in place (MAC addresses, VLAN id, TTL, header checksum) and sent back into the
// switch, and the sent buffers become receive buffers again, so 192 buffers cycle without a copy.
//
// A frame the loop does not forward (untagged, not IPv4, a TTL that would reach 0) goes straight
// back to the flow's free ring and is counted in numDropped. The buffers a failed retrieve still
// hands back go there too, uncounted: that retrieve counts as no frames. The task alone touches
// the queues and the buffers; the completion callbacks only disable their event and post the
// semaphore.
#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppInterVlan.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlQueue.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "korvo/Korvo.h"
#include "korvo/family/arm/v7r/Cache.h"
#include "korvo/knl/Semaphore.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Error.h"
#include "utils/anvl/AnvlAppUtils.h"
#include "utils/board/AnvlAppSoc.h"
#include "utils/mcm/AnvlMcm.h"
#include "utils/mem/AnvlAppMemUtils.h"

namespace {

constexpr uint32_t kNumTxPkts = 224;
constexpr uint32_t kNumRxPkts = 192;
constexpr uint32_t kPktSize = 1536;
constexpr uint32_t kPktAlign = 128;
constexpr uint32_t kHeaderBytes = 64;   // what the rewrite touches, and the cache work with it
constexpr uint32_t kTaskStack = 6144;
constexpr int kSetUpPri = 2, kLoopPri = 5;
constexpr uint16_t kTpid = 0x8100, kEtherTypeIpv4 = 0x0800;
constexpr uint32_t kTagOffset = 12, kTciOffset = 14, kEtherTypeOffset = 16, kIpOffset = 18;
constexpr uint32_t kTtlOffset = kIpOffset + 8, kChecksumOffset = kIpOffset + 10;

typedef struct AnvlApp_Obj {
    Anvl_Type anvlType;
    Anvl_Handle hAnvl;
    Fenn_DrvHandle hFennDrv;
    AnvlDma_RxFlowHandle hIngRxFlow;
    uint32_t rxFlowStartIdx;
    uint32_t ingRxFlowIdx;
    AnvlDma_PktInfoQ rxReadyQ;
    AnvlDma_TxChHandle hTxCh;
    uint32_t txChNum;
    zel_korvo_knl_Semaphore_Handle completionSem;
    uint8_t hostMacAddr[6];
    uint32_t num_pkts;
    uint32_t coreId;
    uint32_t coreKey;
    bool isDefaultFlow;
    uint32_t numDropped;   // frames received and not forwarded
    bool ready;            // set up: command 9 may steer to the flow
} AnvlApp_Obj;

AnvlApp_Obj gAnvlInterVlanAppObj = {.hostMacAddr = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02}};
uint8_t testDstMacAddr[6] = {0x00, 0x11, 0x02, 0x00, 0x00, 0x01};
uint32_t gEgrVlanId;
bool gTaskStarted;
alignas(8) uint8_t gAppTskStackMain[kTaskStack];
const char kTarnEntries[] = "AnvlApp_addTarnEntries";

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// Every buffer of the queue back to the flow's free ring.
void toFreeRing(AnvlDma_RxFlowHandle hFlow, AnvlDma_PktInfoQ* q)
{
    if (AnvlUtils_getQCount(q) == 0) return;
    AnvlAppUtils_submitRxPackets(hFlow, q);
    AnvlAppUtils_assert(AnvlUtils_getQCount(q) == 0);
}

void putBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void AnvlApp_ingRxIsrFxn(void* arg)
{
    (void)AnvlDma_disableRxEvent(*static_cast<AnvlDma_RxFlowHandle*>(arg));
    zel_korvo_knl_Semaphore_post__E(gAnvlInterVlanAppObj.completionSem);
}

void AnvlApp_txIsrFxn(void* arg)
{
    (void)AnvlDma_disableTxEvent(*static_cast<AnvlDma_TxChHandle*>(arg));
    zel_korvo_knl_Semaphore_post__E(gAnvlInterVlanAppObj.completionSem);
}

int32_t AnvlApp_getRxTxHandle()
{
    AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    AnvlDma_OpenTxChPrms tx;
    AnvlDma_initTxChParams(&tx);
    AnvlAppUtils_setCommonTxChPrms(&tx);
    tx.hFennDrv = o.hFennDrv;
    tx.numTxPkts = kNumTxPkts;
    tx.notifyCb = AnvlApp_txIsrFxn;
    tx.hCbArg = &o.hTxCh;
    tx.useProxy = true;
    tx.disableCacheOpsFlag = true;
    AnvlAppUtils_openTxCh(o.hAnvl, o.coreKey, o.coreId, &o.txChNum, &o.hTxCh, &tx);
    AnvlAppUtils_assert(o.hTxCh != nullptr);
    // A failure from here on is undone by undoSetUp, which closes the channel and then gives
    // its number back, each once.
    int32_t status = AnvlDma_enableTxEvent(o.hTxCh);
    if (status != ANVL_SOK)
        return status;
    AnvlDma_OpenRxFlowPrms rx;
    AnvlDma_initRxFlowParams(&rx);
    AnvlAppUtils_setCommonRxFlowPrms(&rx);
    rx.notifyCb = AnvlApp_ingRxIsrFxn;
    rx.hCbArg = &o.hIngRxFlow;
    rx.numRxPkts = kNumRxPkts;
    rx.hFennDrv = o.hFennDrv;
    rx.useProxy = true;
    rx.disableCacheOpsFlag = true;
    status = AnvlAppUtils_allocRxFlow(o.hAnvl, o.coreKey, o.coreId, &o.rxFlowStartIdx, &o.ingRxFlowIdx);
    AnvlAppUtils_assert(status == ANVL_SOK);
    rx.startIdx = o.rxFlowStartIdx;
    rx.flowIdx = o.ingRxFlowIdx;
    o.hIngRxFlow = AnvlDma_openRxFlow(&rx);
    if (o.hIngRxFlow == nullptr)
        (void)AnvlAppUtils_freeRxFlow(o.hAnvl, o.coreKey, o.coreId, o.ingRxFlowIdx);
    AnvlAppUtils_assert(o.hIngRxFlow != nullptr);
    return ANVL_SOK;
}

void AnvlApp_initRxReadyPktQ()
{
    AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    AnvlDma_PktInfoQ freeQ;
    AnvlUtils_initQ(&freeQ);
    for (uint32_t i = 0; i < kNumRxPkts; i++) {
        AnvlDma_PktInfo* pkt = AnvlAppMemUtils_allocEthPktFxn(&o, kPktSize, kPktAlign);
        AnvlAppUtils_assert(pkt != nullptr);
        AnvlUtils_enQ(&freeQ, &pkt->node);
    }
    AnvlDma_PktInfoQ early;
    AnvlUtils_initQ(&early);
    (void)AnvlDma_retrieveRxPackets(o.hIngRxFlow, &early);
    AnvlAppUtils_assert(AnvlUtils_getQCount(&early) == 0);
    toFreeRing(o.hIngRxFlow, &freeQ);
}

// One batch: every frame rewritten and queued for sending, or back to the free ring.
void forwardBatch()
{
    AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    AnvlDma_PktInfoQ txQ, dropQ;
    AnvlUtils_initQ(&txQ);
    AnvlUtils_initQ(&dropQ);
    o.num_pkts += AnvlUtils_getQCount(&o.rxReadyQ);
    while (node_t* n = AnvlUtils_deQ(&o.rxReadyQ)) {
        AnvlDma_PktInfo* pkt = reinterpret_cast<AnvlDma_PktInfo*>(n);
        zel_korvo_family_arm_v7r_Cache_inv__E(pkt->bufPtr, kHeaderBytes, zel_korvo_interfaces_ICache_Type_L1D, qel_TRUE);
        if (!AnvlApp_rewriteFrame(pkt->bufPtr, pkt->userBufLen, testDstMacAddr, o.hostMacAddr, gEgrVlanId)) {
            o.numDropped++;
            AnvlUtils_enQ(&dropQ, n);
            continue;
        }
        zel_korvo_family_arm_v7r_Cache_wbInv__E(pkt->bufPtr, kHeaderBytes, zel_korvo_interfaces_ICache_Type_L1D,
                                               qel_FALSE);
        AnvlUtils_enQ(&txQ, n);
    }
    zel_korvo_family_arm_v7r_Cache_wait__E();
    (void)AnvlAppUtils_submitTxPackets(o.hTxCh, &txQ);
    AnvlAppUtils_assert(AnvlUtils_getQCount(&txQ) == 0);
    toFreeRing(o.hIngRxFlow, &dropQ);
}

[[noreturn]] void AnvlApp_pktRxTx()
{
    AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    AnvlUtils_initQ(&o.rxReadyQ);
    (void)zel_korvo_knl_Task_setPri__E(zel_korvo_knl_Task_self__E(), kLoopPri);
    for (;;) {
        if (AnvlApp_collectRxPkts(o.hIngRxFlow, &o.rxReadyQ) != 0) {
            forwardBatch();
        } else {
            (void)AnvlDma_enableRxEvent(o.hIngRxFlow);
            (void)AnvlDma_enableTxEvent(o.hTxCh);
            (void)zel_korvo_knl_Semaphore_pend__E(o.completionSem, 1);
        }
        AnvlDma_PktInfoQ doneQ;
        AnvlUtils_initQ(&doneQ);
        (void)AnvlDma_retrieveTxDonePackets(o.hTxCh, &doneQ);
        toFreeRing(o.hIngRxFlow, &doneQ);
    }
}

// Undoes what the set-up opened, in reverse and each step once: the receive flow (closed, its
// records back to the pools, its number freed), then the transmit channel (closed, its number
// freed, its records back to the pools), then the switch handle.
void undoSetUp(const AnvlMcm_CmdIf& cmdIf)
{
    AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    AnvlDma_PktInfoQ fq, cq;
    if (o.hIngRxFlow != nullptr && AnvlDma_closeRxFlow(o.hIngRxFlow, &fq, &cq) == ANVL_SOK) {
        AnvlAppUtils_freePktInfoQ(&fq);
        AnvlAppUtils_freePktInfoQ(&cq);
        (void)AnvlAppUtils_freeRxFlow(o.hAnvl, o.coreKey, o.coreId, o.ingRxFlowIdx);
    }
    o.hIngRxFlow = nullptr;
    if (o.hTxCh != nullptr) {
        AnvlAppUtils_closeTxCh(o.hAnvl, o.coreKey, o.coreId, &fq, &cq, o.hTxCh, o.txChNum);
        AnvlAppUtils_freePktInfoQ(&fq);
        AnvlAppUtils_freePktInfoQ(&cq);
    }
    o.hTxCh = nullptr;
    (void)AnvlMcm_releaseHandleInfo(&cmdIf);
}

void AnvlApp_InterVlanRouting(qel_UArg, qel_UArg)
{
    AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    AnvlMcm_CmdIf cmdIf;
    AnvlMcm_getCmdIf(o.anvlType, &cmdIf);
    AnvlAppUtils_assert(cmdIf.hMboxCmd != nullptr && cmdIf.hMboxResponse != nullptr);
    o.coreId = AnvlAppSoc_getCoreId();
    AnvlMcm_HandleInfo handles = {};
    (void)AnvlMcm_acquireHandleInfo(&cmdIf, &handles);
    Anvl_AttachCoreOutArgs attach = {};
    (void)AnvlMcm_coreAttach(&cmdIf, o.coreId, &attach);
    o.hAnvl = handles.hAnvl;
    o.hFennDrv = handles.hFennDrv;
    o.coreKey = attach.coreKey;
    o.isDefaultFlow = false;
    if (o.hAnvl == nullptr)
        return AnvlAppUtils_print("Failed to open ANVL\n");
    if (o.hFennDrv == nullptr)
        return AnvlAppUtils_print("Failed to Get FENN Handle\n");
    zel_korvo_knl_Semaphore_Params sp;
    zel_korvo_knl_Semaphore_Params__init__S(&sp);
    sp.mode = zel_korvo_knl_Semaphore_Mode_BINARY;
    o.completionSem = zel_korvo_knl_Semaphore_create(0, &sp, &qel_runtime_Error_IgnoreBlock);
    AnvlAppUtils_assert(o.completionSem != nullptr);
    const int32_t status = AnvlApp_getRxTxHandle();
    AnvlAppUtils_print("Rx Flow for Software Inter-VLAN Routing is up\n");
    if (status != ANVL_SOK)
        return undoSetUp(cmdIf);
    AnvlApp_initRxReadyPktQ();
    o.ready = true;
    AnvlApp_pktRxTx();
}

}  // namespace

bool AnvlApp_rewriteFrame(uint8_t* f, uint32_t len, const uint8_t* dstMac, const uint8_t* srcMac, uint32_t egrVlanId)
{
    if (len < kIpOffset + 20 || be16(f + kTagOffset) != kTpid || be16(f + kEtherTypeOffset) != kEtherTypeIpv4 ||
        (f[kIpOffset] >> 4) != 4 || (f[kIpOffset] & 0xF) < 5)
        return false;
    // A TTL of 0 or 1 would leave at 0: such a frame is not routed.
    if (f[kTtlOffset] <= 1)
        return false;
    memcpy(f, dstMac, 6);
    memcpy(f + 6, srcMac, 6);
    putBe16(f + kTciOffset, static_cast<uint16_t>((be16(f + kTciOffset) & 0xF000) | (egrVlanId & 0x0FFF)));
    // The TTL is the high byte of its 16-bit word: one less there is 0x0100 more in the checksum
    // (incremental update with end-around carry).
    f[kTtlOffset]--;
    uint32_t sum = static_cast<uint32_t>(be16(f + kChecksumOffset)) + 0x0100;
    sum = (sum & 0xFFFF) + (sum >> 16);
    putBe16(f + kChecksumOffset, static_cast<uint16_t>(sum));
    return true;
}

uint32_t AnvlApp_collectRxPkts(AnvlDma_RxFlowHandle hFlow, AnvlDma_PktInfoQ* readyQ)
{
    const int32_t status = AnvlDma_retrieveRxPackets(hFlow, readyQ);
    if (status == ANVL_SOK)
        return AnvlUtils_getQCount(readyQ);
    AnvlAppUtils_print("receivePkts() failed to retrieve pkts: %d\n", static_cast<int>(status));
    // A failed retrieve still hands back what it took before the error: the next one would
    // empty the queue over them, so they go back to the free ring as frames not forwarded.
    toFreeRing(hFlow, readyQ);
    return 0;
}

void AnvlApp_swInterVlanRouting(Anvl_Type anvlType)
{
    // One forwarding task for the life of the firmware, on its one stack.
    if (gTaskStarted)
        return;
    gTaskStarted = true;
    gAnvlInterVlanAppObj.anvlType = anvlType;
    zel_korvo_knl_Task_Params p;
    zel_korvo_knl_Task_Params__init__S(&p);
    p.instance->name = "Forwarding_Task";
    p.priority = kSetUpPri;
    p.stack = gAppTskStackMain;
    p.stackSize = kTaskStack;
    if (zel_korvo_knl_Task_create(AnvlApp_InterVlanRouting, &p, &qel_runtime_Error_IgnoreBlock) == nullptr)
        zel_korvo_Korvo_exit__E(0);
}

int32_t AnvlApp_addTarnEntries(const AnvlCfgServer_InterVlanConfig* cfg)
{
    const AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    // Each host on its own VLAN and behind its own port (lookup-engine port = MAC port + 1): the
    // destination in the egress VLAN, the source in the ingress VLAN.
    (void)AnvlAppInterVlan_addUnicast(o.hAnvl, o.hostMacAddr, 0, 0, kTarnEntries);
    (void)AnvlAppInterVlan_addUnicast(o.hAnvl, cfg->srcMacAddr, cfg->ingVlanId, cfg->ingPortNum + 1, kTarnEntries);
    int32_t status =
        AnvlAppInterVlan_addUnicast(o.hAnvl, cfg->dstMacAddr, cfg->egrVlanId, cfg->egrPortNum + 1, kTarnEntries);
    if (status != ANVL_SOK)
        return status;
    status = AnvlAppInterVlan_addVlan(o.hAnvl, cfg->ingVlanId, AnvlAppInterVlan_getIngressVlanMembershipMask(cfg),
                                      kTarnEntries);
    if (status != ANVL_SOK)
        return status;
    return AnvlAppInterVlan_addVlan(o.hAnvl, cfg->egrVlanId, AnvlAppInterVlan_getEgressVlanMembershipMask(cfg),
                                    kTarnEntries);
}

int32_t AnvlApp_addSwIVlanClasifierEntries(const AnvlCfgServer_InterVlanConfig* cfg)
{
    const AnvlApp_Obj& o = gAnvlInterVlanAppObj;
    int32_t status = AnvlAppUtils_addHostPortEntry(o.hAnvl, o.coreId, o.hostMacAddr);
    if (status != ANVL_SOK)
        return status;
    memcpy(testDstMacAddr, cfg->dstMacAddr, 6);
    gEgrVlanId = cfg->egrVlanId;
    AnvlTarn_SetPolicerEntryInArgs in;
    memset(&in, 0, sizeof in);
    AnvlTarn_PolicerMatchParams& m = in.policerMatch;
    m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC | ANVL_TARN_POLICER_MATCH_SRC_MAC |
                               ANVL_TARN_POLICER_MATCH_IVLAN | ANVL_TARN_POLICER_MATCH_ETHERTYPE |
                               ANVL_TARN_POLICER_MATCH_SRC_IP | ANVL_TARN_POLICER_MATCH_DST_IP;
    m.portNum = cfg->ingPortNum;
    m.portIsTrunk = false;
    memcpy(m.srcMacAddr.addr.addr, cfg->srcMacAddr, 6);
    // The classifier adds the source address to the table when it is new, behind this port: the
    // lookup-engine port of the ingress MAC port, as in the entries below.
    m.srcMacAddr.ingressPortNum = cfg->ingPortNum + 1;
    memcpy(m.dstMacAddr.addr.addr, o.hostMacAddr, 6);
    m.dstMacAddr.egressPortNum = 0;
    m.ivlanId = cfg->ingVlanId;
    m.etherType.etherType = kEtherTypeIpv4;
    m.srcIp.ipAddrtype = ANVL_TARN_IPADDR_CLASSIFIER_IPV4;
    memcpy(m.srcIp.ipv4.ipv4Addr, cfg->srcIpv4Addr, 4);
    m.dstIp.ipAddrtype = ANVL_TARN_IPADDR_CLASSIFIER_IPV4;
    memcpy(m.dstIp.ipv4.ipv4Addr, cfg->dstIpv4Addr, 4);
    in.threadIdEnable = true;
    in.threadId = o.ingRxFlowIdx;
    AnvlTarn_SetPolicerEntryOutArgs out;
    memset(&out, 0, sizeof out);
    const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
    status = Anvl_ioctl(o.hAnvl, o.coreId, ANVL_TARN_IOCTL_SET_POLICER, &prms);
    if (status != ANVL_SOK) {
        AnvlAppUtils_print("AnvlApp_addSwIVlanClasifierEntries() failed ANVL_TARN_IOCTL_SET_POLICER: %d\n",
                           static_cast<int>(status));
        return status;
    }
    return AnvlApp_addTarnEntries(cfg);
}

void AnvlApp_startSwInterVlan(uint8_t* record, uint8_t* reply)
{
    if (record == nullptr)
        return AnvlCfgServer_replyError(reply, ANVL_CFGSERVER_ERR_BAD_VALUE);
    // The task's set-up gives the handle, the core id and the flow the classifier steers to.
    if (!gAnvlInterVlanAppObj.ready)
        return AnvlCfgServer_replyError(reply, ANVL_CFGSERVER_ERR_NO_SWITCH);
    AnvlCfgServer_replyStatus(reply,
                              AnvlApp_addSwIVlanClasifierEntries(reinterpret_cast<const AnvlCfgServer_InterVlanConfig*>(record)));
}
