// The network-interface glue between the stack's packet buffers and the host port's DMA.
#include "drv/anvl/drebanvl/ossa2anvl.h"

#include <stdarg.h>
#include <string.h>

#include "drv/anvl/drebanvl/dreb_ossa.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/utils/Load.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "qel/runtime/System.h"

Ossa2Anvl_Object gOssa2AnvlObj;
Ossa2Anvl_Stats gOssa2AnvlStats;

namespace {

constexpr uint32_t kWaitForever = zel_korvo_knl_Semaphore_WAIT_FOREVER;
constexpr uint32_t kRxBufRoom = 131;   // above the MTU before rounding down to whole blocks
constexpr uint32_t kRxBufBlock = 128;
constexpr const char* kAssertFile = "ossa2anvl.h";
constexpr int kAssertLine = 328;   // the line the glue's assertion message has always named

void formatInto(char* buf, uint32_t size, const char* format, ...)
{
    va_list va;
    va_start(va, format);
    qel_runtime_System_vsnprintf__E(buf, size, format, va);
    va_end(va);
}

// The print function when the application gives none: the runtime's trace ring.
void tracePrint(const char* format, ...)
{
    va_list va;
    va_start(va, format);
    qel_runtime_System_vprintf__E(format, va);
    va_end(va);
}

// The load rings' slot, advancing on every periodic call; kept across opens.
uint32_t loadCount;

AnvlDma_PktInfo* pktOf(node_t* n)
{
    return reinterpret_cast<AnvlDma_PktInfo*>(n);
}
PBM_Handle bufOf(const AnvlDma_PktInfo* pkt)
{
    return static_cast<PBM_Handle>(pkt->appPriv);
}
AnvlDma_PktInfo* deq(AnvlDma_PktInfoQ* q)
{
    return pktOf(AnvlUtils_deQ(q));
}
void enq(AnvlDma_PktInfoQ* q, AnvlDma_PktInfo* pkt)
{
    AnvlUtils_enQ(q, &pkt->node);
}
// The same on a queue that is this function's own (a local one, or one handed over to it):
// no interrupt handler sees it, so no lock.
AnvlDma_PktInfo* deqOwn(AnvlDma_PktInfoQ* q)
{
    return pktOf(AnvlUtils_deQUnlocked(q));
}
void enqOwn(AnvlDma_PktInfoQ* q, AnvlDma_PktInfo* pkt)
{
    AnvlUtils_enQUnlocked(q, &pkt->node);
}
qel_runtime_IGateProvider_Object* txGate(Ossa2Anvl_Object* obj)
{
    return reinterpret_cast<qel_runtime_IGateProvider_Object*>(zel_korvo_gates_GateMutexPri_handle(&obj->txGate));
}

// A pass that handled n frames, in the task statistics' ring.
void recordPass(Ossa2Anvl_PktTaskStats* s, uint32_t n)
{
    const uint32_t slot = s->dataNotifyCnt % OSSA2ANVL_STATS_RING;
    s->pktsPerNotify[slot] = n;
    s->cycleCntPerNotify[slot] = 0;
    s->cycleCntPerPkt[slot] = 0;
    s->dataNotifyCnt++;
    s->totalPktCnt += n;
    if (n > s->pktsPerNotifyMax)
        s->pktsPerNotifyMax = n;
}

zel_korvo_knl_Semaphore_Handle createSem(zel_korvo_knl_Semaphore_Mode mode)
{
    zel_korvo_knl_Semaphore_Params p;
    zel_korvo_knl_Semaphore_Params__init__S(&p);
    p.mode = mode;
    return zel_korvo_knl_Semaphore_create(0, &p, nullptr);
}

zel_korvo_knl_Task_Handle createTask(zel_korvo_knl_Task_FuncPtr fxn, const char* name, Ossa2Anvl_Object* obj)
{
    zel_korvo_knl_Task_Params p;
    zel_korvo_knl_Task_Params__init__S(&p);
    p.instance->name = name;
    p.priority = _oscfg.TaskPriHigh;
    p.stackSize = KORVO_STACK_BYTES(OSSA2ANVL_TASK_STACK_BYTES);
    p.arg0 = reinterpret_cast<qel_UArg>(obj);
    return zel_korvo_knl_Task_create(fxn, &p, nullptr);
}

void signalStack(Ossa2Anvl_Object* obj)
{
    obj->hEvent->EventCodes[STKEVENT_ETHERNET] = 1;
    if (obj->hEvent->hSemEvent != nullptr)
        SemPostBinary(obj->hEvent->hSemEvent);
    gOssa2AnvlStats.ossaStackNotifyCnt++;
}

// One receive record's frame: to the stack, or back to the spares when its checksum failed.
void sortReceived(Ossa2Anvl_Object* obj, AnvlDma_PktInfo* pkt, uint32_t* delivered)
{
    PBM_Handle buf = bufOf(pkt);
    Ossa2Anvl_assert(buf != nullptr);
    buf->ValidLen = pkt->userBufLen;
    if (Ossa2Anvl_isChkSumError(pkt->chkSumInfo)) {
        PBMQ_enq(&obj->rxFreePBMPktQ, buf);
        gOssa2AnvlStats.rxChkSumErr++;
    } else {
        PBMQ_enq(&obj->rxReadyPBMPktQ, buf);
        gOssa2AnvlStats.rxReadyPBMPktEnq++;
        ++*delivered;
    }
    enq(&obj->rxFreePktInfoQ, pkt);
    gOssa2AnvlStats.rxFreeAppPktEnq++;
}

void rxPass(Ossa2Anvl_Object* obj)
{
    Ossa2Anvl_PktTaskStats* s = &gOssa2AnvlStats.rxStats;
    s->rawNotifyCnt++;
    AnvlDma_PktInfoQ q;
    AnvlUtils_initQ(&q);
    const int32_t status = AnvlDma_retrieveRxPackets(obj->appInfo.rxInfo.hRxFlow, &q);
    if (status != ANVL_SOK)
        Ossa2Anvl_print("Ossa2Anvl_rxPacketTask: failed to retrieve RX pkts: %d\n", static_cast<int>(status));
    if (AnvlUtils_getQCount(&q) == 0)
        s->zeroNotifyCnt++;
    uint32_t delivered = 0;
    for (AnvlDma_PktInfo* pkt = deqOwn(&q); pkt != nullptr; pkt = deqOwn(&q)) sortReceived(obj, pkt, &delivered);
    Ossa2Anvl_submitRxPktQ(obj);
    if (delivered > 0)
        recordPass(s, delivered);
    if (obj->rxReadyPBMPktQ.Count != 0)
        signalStack(obj);
    zel_korvo_timers_ovtimer_Timer_start__E(obj->hPacingTimer);
    if (obj->appInfo.isRingMonUsed != 0)
        (void)AnvlDma_enableRxEvent(obj->appInfo.rxInfo.hRxFlow);
}

// Whether a receive pass would do anything: frames to take from the flow, a record and a
// buffer to give it, or frames the stack has not taken yet (the pass signals it again).
bool rxPassHasWork(Ossa2Anvl_Object* obj)
{
    const bool canRefill = AnvlUtils_getQCount(&obj->rxFreePktInfoQ) != 0 && obj->rxFreePBMPktQ.Count != 0;
    return canRefill || obj->rxReadyPBMPktQ.Count != 0 || AnvlDma_rxPacketsPending(obj->appInfo.rxInfo.hRxFlow);
}

// A transmit record for the next frame: a free one, else one reaped from the channel.
AnvlDma_PktInfo* takeTxRecord(Ossa2Anvl_Object* obj)
{
    AnvlDma_PktInfo* pkt = deq(&obj->txFreePktInfoQ);
    if (pkt == nullptr) {
        Ossa2Anvl_retrieveTxPkts(obj);
        pkt = deq(&obj->txFreePktInfoQ);
    }
    return pkt;
}

bool txFramesWaiting(const Ossa2Anvl_Object* obj)
{
    return obj->txUnUsedPBMPktQ.Count != 0 || obj->txReadyPBMPktQ.Count != 0;
}

// The next waiting frame, the channel's leftovers first.
PBM_Handle takeTxFrame(Ossa2Anvl_Object* obj, bool* fromReady)
{
    PBM_Handle buf = PBMQ_deq(&obj->txUnUsedPBMPktQ);
    *fromReady = buf == nullptr;
    return buf != nullptr ? buf : PBMQ_deq(&obj->txReadyPBMPktQ);
}

void bindTxRecord(AnvlDma_PktInfo* pkt, PBM_Handle buf)
{
    AnvlDma_pktInfoInit(pkt);
    pkt->bufPtr = buf->pDataBuffer + buf->DataOffset;
    pkt->orgBufLen = buf->BufferLen;
    pkt->userBufLen = buf->ValidLen;
    pkt->appPriv = buf;
}

// The frames waiting for the channel, as far as records allow, in one batch.
void buildTxBatch(Ossa2Anvl_Object* obj, AnvlDma_PktInfoQ* batch)
{
    for (;;) {
        if (!txFramesWaiting(obj))
            return;
        AnvlDma_PktInfo* pkt = takeTxRecord(obj);
        if (pkt == nullptr)
            return;   // the rest wait for the next call
        bool fromReady = false;
        PBM_Handle buf = takeTxFrame(obj, &fromReady);
        if (buf == nullptr) {
            enq(&obj->txFreePktInfoQ, pkt);
            return;
        }
        bindTxRecord(pkt, buf);
        enqOwn(batch, pkt);
        gOssa2AnvlStats.txFreeAppPktDq++;
        if (fromReady)
            gOssa2AnvlStats.txReadyPBMPktDq++;
    }
}

// What the channel did not take goes first next time; its records are free again.
void keepTxLeftovers(Ossa2Anvl_Object* obj, AnvlDma_PktInfoQ* leftovers)
{
    for (AnvlDma_PktInfo* pkt = deqOwn(leftovers); pkt != nullptr; pkt = deqOwn(leftovers)) {
        PBMQ_enq(&obj->txUnUsedPBMPktQ, bufOf(pkt));
        enq(&obj->txFreePktInfoQ, pkt);
        gOssa2AnvlStats.txFreeAppPktEnq++;
    }
}

// Every record of `q` (handed over by a retrieve or a close) with its buffer back to the stack,
// the record to `freeQ`; how many.
uint32_t freeRecords(AnvlDma_PktInfoQ* q, AnvlDma_PktInfoQ* freeQ)
{
    uint32_t n = 0;
    for (AnvlDma_PktInfo* pkt = deqOwn(q); pkt != nullptr; pkt = deqOwn(q), ++n) {
        if (bufOf(pkt) != nullptr)
            PBM_free(bufOf(pkt));
        enq(freeQ, pkt);
    }
    return n;
}

uint32_t freeBuffers(PBMQ* q)
{
    uint32_t n = 0;
    for (PBM_Handle buf = PBMQ_deq(q); buf != nullptr; buf = PBMQ_deq(q), ++n) PBM_free(buf);
    return n;
}

void waitTerminated(zel_korvo_knl_Task_Handle task, zel_korvo_knl_Semaphore_Handle wake)
{
    if (task == nullptr)
        return;
    zel_korvo_knl_Semaphore_post__E(wake);
    while (zel_korvo_knl_Task_getMode__E(task) != zel_korvo_knl_Task_Mode_TERMINATED) zel_korvo_knl_Task_sleep__E(1);
}

uint32_t taskLoad(zel_korvo_knl_Task_Handle task)
{
    zel_korvo_utils_Load_Stat st;
    return zel_korvo_utils_Load_getTaskLoad__E(task, &st) ? zel_korvo_utils_Load_calculateLoad__E(&st) : 0;
}

void recordLoads(Ossa2Anvl_Object* obj)
{
    gOssa2AnvlStats.gCpuLoad[loadCount] = zel_korvo_utils_Load_getCPULoad__E();
    zel_korvo_utils_Load_Stat st;
    if (zel_korvo_utils_Load_getGlobalHwiLoad__E(&st))
        gOssa2AnvlStats.gHwiLoad[loadCount] = zel_korvo_utils_Load_calculateLoad__E(&st);
    if (zel_korvo_utils_Load_getTaskLoad__E(obj->hRxPacketTask, &st))
        gOssa2AnvlStats.rxStats.taskLoad[loadCount] = zel_korvo_utils_Load_calculateLoad__E(&st);
    if (zel_korvo_utils_Load_getTaskLoad__E(obj->hTxPacketTask, &st))
        gOssa2AnvlStats.txStats.taskLoad[loadCount] = zel_korvo_utils_Load_calculateLoad__E(&st);
    loadCount = (loadCount + 1) % OSSA2ANVL_STATS_RING;
}

void allocRxBuffers(Ossa2Anvl_Object* obj)
{
    const uint32_t size = Ossa2Anvl_rxBufSize(obj) + OSSA2ANVL_RX_FRAME_OFFSET;
    for (uint32_t i = 0; i < OSSA2ANVL_NUM_RX_BUFS; ++i) {
        PBM_Handle buf = PBM_alloc(size);
        if (buf == nullptr) {
            Ossa2Anvl_print("ERROR: PBM_alloc() failure...exiting!\n");
            Ossa2Anvl_print("PBMQ_free count = %d\n", static_cast<int>(PBMQ_free.Count));
            Ossa2Anvl_assert(buf != nullptr);
        }
        PBMQ_enq(&obj->rxFreePBMPktQ, buf);
        gOssa2AnvlStats.rxFreePBMPktEnq++;
    }
}

void requestResources(Ossa2Anvl_Object* obj)
{
    DrebAnvlAppIf_GetHandleInArgs in;
    memset(&in, 0, sizeof in);
    in.txCfg = {obj, Ossa2Anvl_notifyTxPackets, OSSA2ANVL_NUM_TX_PKTS};
    in.rxCfg = {obj, Ossa2Anvl_notifyRxPackets, OSSA2ANVL_NUM_RX_PKTS};
    DrebAnvlAppCb_getHandle(&in, &obj->appInfo);
    const Ossa2Anvl_AppInfo& a = obj->appInfo;
    Ossa2Anvl_assert(a.hAnvl != nullptr);
    Ossa2Anvl_assert(a.hFennDrv != nullptr);
    Ossa2Anvl_assert(a.isPortLinkedFxn != nullptr);
    Ossa2Anvl_assert(a.rxInfo.hRxFlow != nullptr);
    Ossa2Anvl_assert(a.txInfo.hTxChannel != nullptr);
    obj->printFxnCb = a.printFxnCb != nullptr ? a.printFxnCb : tracePrint;
}

void initRecords(Ossa2Anvl_Object* obj)
{
    AnvlUtils_initQ(&obj->txFreePktInfoQ);
    AnvlUtils_initQ(&obj->rxFreePktInfoQ);
    for (uint32_t i = 0; i < OSSA2ANVL_NUM_PKT_INFO; ++i) {
        AnvlDma_PktInfo* pkt = &obj->pktInfoMem[i];
        AnvlDma_pktInfoInit(pkt);
        if (i < OSSA2ANVL_NUM_TX_PKTS) {
            enq(&obj->txFreePktInfoQ, pkt);
            gOssa2AnvlStats.txFreeAppPktEnq++;
        } else {
            enq(&obj->rxFreePktInfoQ, pkt);
            gOssa2AnvlStats.rxFreeAppPktEnq++;
        }
    }
}

void createSyncObjects(Ossa2Anvl_Object* obj)
{
    obj->hShutDownSem = createSem(zel_korvo_knl_Semaphore_Mode_COUNTING);
    Ossa2Anvl_assert(obj->hShutDownSem != nullptr);
    obj->hRxPacketSem = createSem(zel_korvo_knl_Semaphore_Mode_BINARY);
    Ossa2Anvl_assert(obj->hRxPacketSem != nullptr);
    obj->hTxPacketSem = createSem(zel_korvo_knl_Semaphore_Mode_BINARY);
    Ossa2Anvl_assert(obj->hTxPacketSem != nullptr);
    zel_korvo_gates_GateMutexPri_Params gp;
    zel_korvo_gates_GateMutexPri_Params__init__S(&gp);
    zel_korvo_gates_GateMutexPri_construct(&obj->txGate, &gp, nullptr);
}

// One lookup-engine command of the glue's core on the switch it was given.
int32_t tarnCommand(const Ossa2Anvl_Object* obj, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                    uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return Anvl_ioctl(obj->appInfo.hAnvl, obj->appInfo.coreId, cmd, &prms);
}

// The lookup engine's entry for a group MAC (any VLAN): its port mask, or false when there is none.
bool groupEntry(const Ossa2Anvl_Object* obj, const uint8_t* mac, uint32_t* portMask)
{
    AnvlTarn_GetMcastEntryInArgs in;
    memset(&in, 0, sizeof in);
    memcpy(in.addr.addr, mac, 6);
    AnvlTarn_GetMcastEntryOutArgs out;
    memset(&out, 0, sizeof out);
    if (tarnCommand(obj, ANVL_TARN_IOCTL_LOOKUP_MULTICAST, &in, sizeof in, &out, sizeof out) != ANVL_SOK)
        return false;
    *portMask = out.outInfo.portMask;
    return true;
}

int32_t setGroupEntry(const Ossa2Anvl_Object* obj, const uint8_t* mac, uint32_t portMask)
{
    AnvlTarn_SetMcastEntryInArgs in;
    memset(&in, 0, sizeof in);
    memcpy(in.addr.addr, mac, 6);
    in.info.fwdState = ANVL_TARN_FWDSTLVL_FORWARDING;
    in.info.portMask = portMask;
    AnvlTarn_AddEntryOutArgs out = {};
    return tarnCommand(obj, ANVL_TARN_IOCTL_ADD_MULTICAST, &in, sizeof in, &out, sizeof out);
}

void reportGroupEntry(const uint8_t* mac, const char* what, int32_t status)
{
    gOssa2AnvlStats.mcastEntryFailCnt++;
    Ossa2Anvl_print("could not %s the lookup entry of group %02x:%02x:%02x:%02x:%02x:%02x: %d\n", what, mac[0], mac[1],
                    mac[2], mac[3], mac[4], mac[5], static_cast<int>(status));
}

// A group the stack joined reaches the host port: the host port is added to the lookup engine's
// entry for the group, or, without one, an entry of the glue's own sends the group to the host
// port and to every MAC port, as an unknown group would have gone.
Ossa2Anvl_McastEntry joinHostGroup(const Ossa2Anvl_Object* obj, const uint8_t* mac)
{
    uint32_t mask = 0;
    const bool existed = groupEntry(obj, mac, &mask);
    if (existed && (mask & OSSA2ANVL_HOST_PORT_MASK) != 0)
        return OSSA2ANVL_MCAST_ENTRY_UNTOUCHED;
    const int32_t status = setGroupEntry(obj, mac, existed ? mask | OSSA2ANVL_HOST_PORT_MASK : ANVL_TARN_PORT_MASK);
    if (status != ANVL_SOK) {
        reportGroupEntry(mac, "add", status);
        return OSSA2ANVL_MCAST_ENTRY_UNTOUCHED;
    }
    return existed ? OSSA2ANVL_MCAST_ENTRY_HOST_ADDED : OSSA2ANVL_MCAST_ENTRY_OWN;
}

// The stack left the group: the glue's own entry goes, another's loses the host port the glue
// added; an entry the glue did not change stays as it is.
void leaveHostGroup(const Ossa2Anvl_Object* obj, const uint8_t* mac, Ossa2Anvl_McastEntry entry)
{
    uint32_t mask = 0;
    if (entry == OSSA2ANVL_MCAST_ENTRY_UNTOUCHED || !groupEntry(obj, mac, &mask))
        return;
    int32_t status = ANVL_SOK;
    if (entry == OSSA2ANVL_MCAST_ENTRY_OWN) {
        AnvlTarn_MacAddrInfo addr;
        memset(&addr, 0, sizeof addr);
        memcpy(addr.addr, mac, 6);
        status = tarnCommand(obj, ANVL_TARN_IOCTL_REMOVE_ADDR, &addr, sizeof addr, nullptr, 0);
    } else if ((mask & OSSA2ANVL_HOST_PORT_MASK) != 0) {
        status = setGroupEntry(obj, mac, mask & ~OSSA2ANVL_HOST_PORT_MASK);
    }
    if (status != ANVL_SOK)
        reportGroupEntry(mac, "remove", status);
}

// The multicast list: the index of `mac`, or MCastCnt when it is not there.
uint32_t findMcast(const Ossa2Anvl_Object* obj, const uint8_t* mac)
{
    uint32_t i = 0;
    while (i < obj->MCastCnt && memcmp(&obj->bMCast[6 * i], mac, 6) != 0) ++i;
    return i;
}

// An address already held gets one more user and keeps its one copy; the last user's delete
// takes it out.
int32_t addMcast(Ossa2Anvl_Object* obj, const uint8_t* mac)
{
    const uint32_t held = findMcast(obj, mac);
    if (held < obj->MCastCnt) {
        obj->mcastUse[held].users++;
        return 0;
    }
    if (obj->MCastCnt >= OSSA2ANVL_MAX_MCAST)
        return OSSA2ANVL_ENOMEM;
    memcpy(&obj->bMCast[6 * obj->MCastCnt], mac, 6);
    obj->mcastUse[obj->MCastCnt] = {1, joinHostGroup(obj, mac)};
    obj->MCastCnt++;
    Ossa2Anvl_setRx(obj);
    return 0;
}

int32_t delMcast(Ossa2Anvl_Object* obj, const uint8_t* mac)
{
    const uint32_t i = findMcast(obj, mac);
    if (i >= obj->MCastCnt)
        return OSSA2ANVL_EINVAL;
    if (--obj->mcastUse[i].users != 0)
        return 0;
    leaveHostGroup(obj, mac, obj->mcastUse[i].entry);
    const uint32_t later = obj->MCastCnt - i - 1;
    memmove(&obj->bMCast[6 * i], &obj->bMCast[6 * (i + 1)], 6 * later);
    memmove(&obj->mcastUse[i], &obj->mcastUse[i + 1], later * sizeof obj->mcastUse[0]);
    obj->MCastCnt--;
    memset(&obj->bMCast[6 * obj->MCastCnt], 0, 6);
    Ossa2Anvl_setRx(obj);
    return 0;
}

// Stack buffers for the ones delivered; false when the stack has none left. The flow runs
// short by what is missing until a later delivery or periodic call finds buffers again. Both
// run in the stack's scheduler task, so the shortfall needs no lock.
bool replaceRxBufs(Ossa2Anvl_Object* obj)
{
    const uint32_t size = Ossa2Anvl_rxBufSize(obj) + OSSA2ANVL_RX_FRAME_OFFSET;
    for (; obj->rxBufShortfall != 0; obj->rxBufShortfall--) {
        PBM_Handle fresh = PBM_alloc(size);
        if (fresh == nullptr)
            return false;
        PBMQ_enq(&obj->rxFreePBMPktQ, fresh);
        gOssa2AnvlStats.rxFreePBMPktEnq++;
    }
    return true;
}

void reportNoRxBuf(Ossa2Anvl_Object* obj)
{
    obj->printFxnCb("[DREB_OSSA] ERROR: PBM_alloc() failure...exiting!\n");
    obj->printFxnCb("[DREB_OSSA] PBMQ_free count = %d\n", static_cast<int>(PBMQ_free.Count));
}

Ossa2Anvl_Handle glueOf(NETIF_DEVICE* dev)
{
    return static_cast<Ossa2Anvl_Handle>(dev->pvt_data);
}

}  // namespace

bool Ossa2Anvl_isChkSumError(uint32_t chkSumInfo)
{
    return (chkSumInfo & OSSA2ANVL_CHKSUM_CHECKED_MASK) != 0 && (chkSumInfo & ANVLDMA_RX_CHKSUM_ERROR) != 0;
}

uint32_t Ossa2Anvl_rxBufSize(const Ossa2Anvl_Object* obj)
{
    return (obj->appInfo.hostPortRxMtu + kRxBufRoom) / kRxBufBlock * kRxBufBlock;
}

void Ossa2Anvl_assertFailed(const char* condition)
{
    char text[OSSA2ANVL_PRINT_BUF_LEN];
    formatInto(text, sizeof text, "Assertion failed, (%s), file %s, line %d\n", condition, kAssertFile, kAssertLine);
    qel_runtime_System_abort__E(text);
}

void Ossa2Anvl_print(const char* format, ...)
{
    Ossa2Anvl_Object* obj = &gOssa2AnvlObj;
    if (obj->printFxnCb == nullptr)
        return;
    va_list va;
    va_start(va, format);
    qel_runtime_System_vsnprintf__E(obj->printBuf, sizeof obj->printBuf, format, va);
    va_end(va);
    obj->printFxnCb("[OSSA2ANVL] ");
    obj->printFxnCb("%s", obj->printBuf);
}

void Ossa2Anvl_createTimer(void)
{
    Ossa2Anvl_Object* obj = &gOssa2AnvlObj;
    zel_korvo_timers_ovtimer_Timer_Params p;
    zel_korvo_timers_ovtimer_Timer_Params__init__S(&p);
    p.runMode = zel_korvo_interfaces_ITimer_RunMode_ONESHOT;
    p.startMode = zel_korvo_interfaces_ITimer_StartMode_USER;
    p.period = obj->appInfo.timerPeriodUs;
    p.periodType = zel_korvo_interfaces_ITimer_PeriodType_MICROSECS;
    p.arg = reinterpret_cast<qel_UArg>(obj);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    obj->hPacingTimer = zel_korvo_timers_ovtimer_Timer_create(-1, Ossa2Anvl_timerCb, &p, &eb);
    Ossa2Anvl_assert(obj->hPacingTimer != nullptr);
}

Ossa2Anvl_Handle Ossa2Anvl_open(STKEVENT_Handle hEvent)
{
    Ossa2Anvl_Object* obj = &gOssa2AnvlObj;
    memset(&gOssa2AnvlStats, 0, sizeof gOssa2AnvlStats);
    memset(obj, 0, sizeof *obj);
    obj->numAllocPBMPkts = PBMQ_free.Count;
    mmZeroInit(&obj->rxReadyPBMPktQ, sizeof obj->rxReadyPBMPktQ);
    mmZeroInit(&obj->rxFreePBMPktQ, sizeof obj->rxFreePBMPktQ);
    mmZeroInit(&obj->txReadyPBMPktQ, sizeof obj->txReadyPBMPktQ);
    mmZeroInit(&obj->txUnUsedPBMPktQ, sizeof obj->txUnUsedPBMPktQ);
    obj->MCastCnt = 0;
    obj->oldMCastCnt = 0;
    obj->hEvent = hEvent;
    obj->shutDownFlag = 0;

    createSyncObjects(obj);
    obj->hRxPacketTask = createTask(Ossa2Anvl_rxPacketTask, "Ossa2Anvl_RxPacketTask", obj);
    Ossa2Anvl_assert(obj->hRxPacketTask != nullptr);
    obj->hTxPacketTask = createTask(Ossa2Anvl_txPacketTask, "Ossa2Anvl_txPacketTask", obj);
    Ossa2Anvl_assert(obj->hTxPacketTask != nullptr);

    requestResources(obj);
    const int32_t txEventStatus = AnvlDma_enableTxEvent(obj->appInfo.txInfo.hTxChannel);
    initRecords(obj);
    Ossa2Anvl_assert(obj->appInfo.hostPortRxMtu != 0);
    allocRxBuffers(obj);
    Ossa2Anvl_submitRxPktQ(obj);
    if (txEventStatus != ANVL_SOK)
        Ossa2Anvl_print("Failed to open ANVL DMA: %d\n", static_cast<int>(txEventStatus));
    obj->linkIsUp = obj->appInfo.isPortLinkedFxn(obj->appInfo.hAnvl) != 0 ? 1 : 0;
    if (obj->appInfo.disbleTxEvent != 0)
        (void)AnvlDma_disableTxEvent(obj->appInfo.txInfo.hTxChannel);
    if (obj->appInfo.isRingMonUsed == 0)
        (void)AnvlDma_disableRxEvent(obj->appInfo.rxInfo.hRxFlow);

    Ossa2Anvl_assert(obj->appInfo.timerPeriodUs != 0);
    Ossa2Anvl_createTimer();
    zel_korvo_timers_ovtimer_Timer_start__E(obj->hPacingTimer);
    obj->initDone = 1;
    return obj;
}

void Ossa2Anvl_close(Ossa2Anvl_Handle h)
{
    Ossa2Anvl_assert(h != nullptr);
    Ossa2Anvl_assert(h->hRxPacketSem != nullptr);
    Ossa2Anvl_assert(h->hTxPacketSem != nullptr);
    Ossa2Anvl_assert(h->hShutDownSem != nullptr);
    Ossa2Anvl_assert(h->hPacingTimer != nullptr);
    h->shutDownFlag = 1;
    zel_korvo_timers_ovtimer_Timer_stop__E(h->hPacingTimer);
    zel_korvo_timers_ovtimer_Timer_delete(&h->hPacingTimer);
    waitTerminated(h->hRxPacketTask, h->hRxPacketSem);
    waitTerminated(h->hTxPacketTask, h->hTxPacketSem);

    DrebAnvlAppIf_ReleaseHandleInfo rel;
    memset(&rel, 0, sizeof rel);
    rel.hAnvl = h->appInfo.hAnvl;
    rel.hFennDrv = h->appInfo.hFennDrv;
    rel.coreId = h->appInfo.coreId;
    rel.coreKey = h->appInfo.coreKey;
    rel.txInfo = h->appInfo.txInfo;
    rel.rxInfo = h->appInfo.rxInfo;
    rel.freePktCbArg = h;
    rel.txFreePktCb = Ossa2Anvl_freeTxPktCb;
    rel.rxFreePktCb = Ossa2Anvl_freeRxPktCb;
    // The groups' entries go while the switch is still the glue's; the list goes with the object.
    for (uint32_t i = 0; i < h->MCastCnt; ++i)
        leaveHostGroup(h, &h->bMCast[6 * i], h->mcastUse[i].entry);
    DrebAnvlAppCb_releaseHandle(&rel);

    (void)freeBuffers(&h->txReadyPBMPktQ);
    (void)freeBuffers(&h->txUnUsedPBMPktQ);
    if (AnvlUtils_getQCount(&h->txFreePktInfoQ) + AnvlUtils_getQCount(&h->rxFreePktInfoQ) != OSSA2ANVL_NUM_PKT_INFO)
        Ossa2Anvl_print("Ossa2Anvl_stopRxTx: Failed to retrieve all PktInfo\n");
    if (PBMQ_free.Count != h->numAllocPBMPkts)
        Ossa2Anvl_print("Ossa2Anvl_stopRxTx: Failed to retrieve all PBM packets\n");

    memset(&h->appInfo, 0, sizeof h->appInfo);
    (void)zel_korvo_knl_Semaphore_pend__E(h->hShutDownSem, kWaitForever);
    (void)zel_korvo_knl_Semaphore_pend__E(h->hShutDownSem, kWaitForever);
    zel_korvo_knl_Semaphore_delete(&h->hShutDownSem);
    zel_korvo_knl_Semaphore_delete(&h->hRxPacketSem);
    zel_korvo_knl_Semaphore_delete(&h->hTxPacketSem);
    zel_korvo_gates_GateMutexPri_destruct(&h->txGate);
    memset(h, 0, sizeof *h);
}

void Ossa2Anvl_setRx(Ossa2Anvl_Handle)
{
}

void Ossa2Anvl_notifyRxPackets(void* cbArg)
{
    auto* obj = static_cast<Ossa2Anvl_Object*>(cbArg);
    if (obj->initDone == 0 || obj->shutDownFlag != 0)
        return;
    (void)AnvlDma_disableRxEvent(obj->appInfo.rxInfo.hRxFlow);
    zel_korvo_knl_Semaphore_post__E(obj->hRxPacketSem);
}

void Ossa2Anvl_notifyTxPackets(void* cbArg)
{
    auto* obj = static_cast<Ossa2Anvl_Object*>(cbArg);
    if (obj->initDone == 0 || obj->shutDownFlag != 0)
        return;
    zel_korvo_knl_Semaphore_post__E(obj->hTxPacketSem);
}

void Ossa2Anvl_timerCb(qel_UArg arg)
{
    auto* obj = reinterpret_cast<Ossa2Anvl_Object*>(arg);
    if (obj->initDone == 0 || obj->shutDownFlag != 0)
        return;
    // An idle flow wakes no task. With the flow's completion event in use, the event is
    // enabled (as the end of a pass does; none may have run since open) and every later frame
    // raises it, whose pass starts the timer again; without the event the timer keeps looking,
    // period after period.
    if (!rxPassHasWork(obj)) {
        if (obj->appInfo.isRingMonUsed != 0)
            (void)AnvlDma_enableRxEvent(obj->appInfo.rxInfo.hRxFlow);
        else
            zel_korvo_timers_ovtimer_Timer_start__E(obj->hPacingTimer);
        return;
    }
    zel_korvo_knl_Semaphore_post__E(obj->hRxPacketSem);
}

void Ossa2Anvl_rxPacketTask(qel_UArg arg0, qel_UArg)
{
    auto* obj = reinterpret_cast<Ossa2Anvl_Object*>(arg0);
    while (obj->shutDownFlag == 0) {
        (void)zel_korvo_knl_Semaphore_pend__E(obj->hRxPacketSem, kWaitForever);
        if (obj->shutDownFlag != 0)
            break;
        rxPass(obj);
    }
    zel_korvo_knl_Semaphore_post__E(obj->hShutDownSem);
}

void Ossa2Anvl_txPacketTask(qel_UArg arg0, qel_UArg)
{
    auto* obj = reinterpret_cast<Ossa2Anvl_Object*>(arg0);
    while (obj->shutDownFlag == 0) {
        (void)zel_korvo_knl_Semaphore_pend__E(obj->hTxPacketSem, kWaitForever);
        const qel_UArg key = zel_korvo_gates_GateMutexPri_enter__E(txGate(obj));
        Ossa2Anvl_retrieveTxPkts(obj);
        zel_korvo_gates_GateMutexPri_leave__E(txGate(obj), key);
        // Records came free: frames that found none go now, not at the stack's next send.
        if (obj->shutDownFlag == 0 && txFramesWaiting(obj))
            Ossa2Anvl_sendTxPackets(obj);
    }
    zel_korvo_knl_Semaphore_post__E(obj->hShutDownSem);
}

void Ossa2Anvl_submitRxPktQ(Ossa2Anvl_Handle h)
{
    AnvlDma_PktInfoQ submit;
    AnvlUtils_initQ(&submit);
    for (AnvlDma_PktInfo* pkt = deq(&h->rxFreePktInfoQ); pkt != nullptr; pkt = deq(&h->rxFreePktInfoQ)) {
        PBM_Handle buf = PBMQ_deq(&h->rxFreePBMPktQ);
        if (buf == nullptr) {
            enq(&h->rxFreePktInfoQ, pkt);
            break;
        }
        gOssa2AnvlStats.rxFreeAppPktDq++;
        gOssa2AnvlStats.rxFreePBMPktDq++;
        buf->DataOffset = OSSA2ANVL_RX_FRAME_OFFSET;
        AnvlDma_pktInfoInit(pkt);
        pkt->bufPtr = buf->pDataBuffer + OSSA2ANVL_RX_FRAME_OFFSET;
        pkt->orgBufLen = buf->BufferLen - OSSA2ANVL_RX_FRAME_OFFSET;
        pkt->appPriv = buf;
        enqOwn(&submit, pkt);
    }
    if (AnvlUtils_getQCount(&submit) == 0)
        return;
    AnvlDma_PktInfoQ leftovers;
    AnvlUtils_initQ(&leftovers);
    const int32_t status = AnvlDma_submitRxPackets(h->appInfo.rxInfo.hRxFlow, &submit, &leftovers);
    if (status != ANVL_SOK)
        Ossa2Anvl_print("AnvlDma_submitRxPackets: failed to submit pkts: %d\n", static_cast<int>(status));
    for (AnvlDma_PktInfo* pkt = deqOwn(&leftovers); pkt != nullptr; pkt = deqOwn(&leftovers)) {
        Ossa2Anvl_assert(bufOf(pkt) != nullptr);
        PBMQ_enq(&h->rxFreePBMPktQ, bufOf(pkt));
        enq(&h->rxFreePktInfoQ, pkt);
        gOssa2AnvlStats.rxFreeAppPktEnq++;
    }
}

void Ossa2Anvl_retrieveTxPkts(Ossa2Anvl_Handle h)
{
    Ossa2Anvl_PktTaskStats* s = &gOssa2AnvlStats.txStats;
    s->rawNotifyCnt++;
    AnvlDma_PktInfoQ q;
    AnvlUtils_initQ(&q);
    const int32_t status = AnvlDma_retrieveTxDonePackets(h->appInfo.txInfo.hTxChannel, &q);
    if (status != ANVL_SOK)
        Ossa2Anvl_print("Ossa2Anvl_retrieveTxPkts: Failed to retrieve TX pkts: %d\n", static_cast<int>(status));
    if (AnvlUtils_getQCount(&q) == 0) {
        s->zeroNotifyCnt++;
        return;
    }
    const uint32_t n = freeRecords(&q, &h->txFreePktInfoQ);
    gOssa2AnvlStats.txFreeAppPktEnq += n;
    recordPass(s, n);
}

void Ossa2Anvl_sendTxPackets(Ossa2Anvl_Handle h)
{
    // One batch on the channel at a time: the stack's send and the periodic service (and the
    // completion task's reap) run at different priorities and would otherwise interleave their
    // submits and reorder the frames.
    const qel_UArg key = zel_korvo_gates_GateMutexPri_enter__E(txGate(h));
    if (h->linkIsUp != 0) {
        AnvlDma_PktInfoQ batch, leftovers;
        AnvlUtils_initQ(&batch);
        AnvlUtils_initQ(&leftovers);
        buildTxBatch(h, &batch);
        const int32_t status = AnvlDma_submitTxReadyPackets(h->appInfo.txInfo.hTxChannel, &batch, &leftovers);
        if (status != ANVL_SOK)
            Ossa2Anvl_print("AnvlDma_submitTxReadyPackets: failed to submit pkts: %d\n", static_cast<int>(status));
        keepTxLeftovers(h, &leftovers);
    }
    zel_korvo_gates_GateMutexPri_leave__E(txGate(h), key);
}

void Ossa2Anvl_periodicFxn(Ossa2Anvl_Handle h)
{
    const uint32_t wasUp = h->linkIsUp;
    (void)replaceRxBufs(h);
    if (h->rxFreePBMPktQ.Count != 0)
        Ossa2Anvl_submitRxPktQ(h);
    recordLoads(h);
    h->linkIsUp = h->appInfo.isPortLinkedFxn(h->appInfo.hAnvl) != 0 ? 1 : 0;
    // A link that came up sends what waited for it; with a link, what still waits for records
    // goes too (the completion task sends it as well, when completion events are on).
    if (h->linkIsUp != 0 && (wasUp == 0 || txFramesWaiting(h)))
        Ossa2Anvl_sendTxPackets(h);
}

int32_t Ossa2Anvl_ioctl(Ossa2Anvl_Handle h, uint32_t cmd, void*, uint32_t)
{
    switch (cmd) {
    case OSSA2ANVL_IOCTL_RX_TASK_LOAD:
        return static_cast<int32_t>(taskLoad(h->hRxPacketTask));
    case OSSA2ANVL_IOCTL_TX_TASK_LOAD:
        return static_cast<int32_t>(taskLoad(h->hTxPacketTask));
    default:
        return OSSA2ANVL_EOPNOTSUPP;
    }
}

void Ossa2Anvl_freeTxPktCb(void* cbArg, AnvlDma_PktInfoQ* fq, AnvlDma_PktInfoQ* cq)
{
    auto* obj = static_cast<Ossa2Anvl_Object*>(cbArg);
    gOssa2AnvlStats.txFreeAppPktEnq += freeRecords(fq, &obj->txFreePktInfoQ);
    gOssa2AnvlStats.txFreeAppPktEnq += freeRecords(cq, &obj->txFreePktInfoQ);
}

void Ossa2Anvl_freeRxPktCb(void* cbArg, AnvlDma_PktInfoQ* fq, AnvlDma_PktInfoQ* cq)
{
    auto* obj = static_cast<Ossa2Anvl_Object*>(cbArg);
    gOssa2AnvlStats.rxFreeAppPktEnq += freeRecords(fq, &obj->rxFreePktInfoQ);
    gOssa2AnvlStats.rxFreeAppPktEnq += freeRecords(cq, &obj->rxFreePktInfoQ);
    gOssa2AnvlStats.rxReadyPBMPktDq += freeBuffers(&obj->rxReadyPBMPktQ);
    gOssa2AnvlStats.rxFreePBMPktDq += freeBuffers(&obj->rxFreePBMPktQ);
}

// ---- The device's stack-facing operations ------------------------------------------------

int DREB_OSSA_send(NETIF_DEVICE* dev, PBM_Handle hPkt)
{
    Ossa2Anvl_Handle h = glueOf(dev);
    if (h->txReadyPBMPktQ.Count + h->txUnUsedPBMPktQ.Count >= OSSA2ANVL_TX_QUEUE_MAX) {
        PBM_free(hPkt);
        if (h->linkIsUp != 0)
            gOssa2AnvlStats.txBusyDroppedPktCnt++;
        else
            gOssa2AnvlStats.txDroppedPktCnt++;
    } else {
        PBMQ_enq(&h->txReadyPBMPktQ, hPkt);
        gOssa2AnvlStats.txReadyPBMPktEnq++;
    }
    Ossa2Anvl_sendTxPackets(h);
    return 0;
}

void DREB_OSSA_pktService(NETIF_DEVICE* dev)
{
    Ossa2Anvl_Handle h = glueOf(dev);
    for (PBM_Handle buf = PBMQ_deq(&h->rxReadyPBMPktQ); buf != nullptr; buf = PBMQ_deq(&h->rxReadyPBMPktQ)) {
        gOssa2AnvlStats.rxReadyPBMPktDq++;
        buf->hIFRx = dev;
        (void)DREBReceivePacket(buf);
        h->rxBufShortfall++;
        if (!replaceRxBufs(h))
            reportNoRxBuf(h);
    }
}

int DREB_OSSA_ioctl(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size)
{
    Ossa2Anvl_Handle h = glueOf(dev);
    const auto* mac = static_cast<const uint8_t*>(pBuf);
    const bool oneMac = pBuf != nullptr && size == 6;
    switch (cmd) {
    case OSSA2ANVL_IOCTL_SET_DEVICE_MAC:
        return oneMac ? 0 : OSSA2ANVL_EINVAL;
    case OSSA2ANVL_IOCTL_ADD_MCAST:
        return oneMac ? addMcast(h, mac) : OSSA2ANVL_EINVAL;
    case OSSA2ANVL_IOCTL_DEL_MCAST:
        return oneMac ? delMcast(h, mac) : OSSA2ANVL_EINVAL;
    case OSSA2ANVL_IOCTL_LINK_STATUS: {
        if (pBuf == nullptr || size < sizeof(uint32_t))
            return OSSA2ANVL_EINVAL;
        const uint32_t up = h->appInfo.isPortLinkedFxn(h->appInfo.hAnvl) != 0 ? 1 : 0;
        memcpy(pBuf, &up, sizeof up);
        return 0;
    }
    default:
        return Ossa2Anvl_ioctl(h, cmd, pBuf, size);
    }
}
