// The switch packet DMA layer: every frame the firmware exchanges with the switch's host port
// passes here. The owner of the buffers describes each one with a packet-info record; the
// layer binds it to a host packet descriptor, pushes it on a transmit channel's submission
// ring or a receive flow's free ring, pops completed descriptors back and returns the records
// in queues.
//
// Objects: one instance per switch type (AnvlDma_open), with the host receive channel and its
// contiguous flow range; transmit channels and receive flows (user flows and the driver's
// reserved flow) from fixed pools shared by both switch types.
//
// Contexts: open and close of the instance, channels and flows run in task context with all
// interrupts disabled for their body; submit and retrieve run in task context; the completion
// handlers run in interrupt context and touch only their object's completion ring, descriptor
// list and collected queue, then call the owner's notify callback once. Every queue and
// descriptor-list operation is atomic against interrupts. Nothing here takes a mutex.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlDmaDesc.h"
#include "drv/anvl/src/AnvlQueue.h"
#include "drv/anvl/src/AnvlTypes.h"
#include "drv/fenn/src/FennCh.h"
#include "drv/fenn/src/FennEvent.h"
#include "drv/fenn/src/FennFlow.h"
#include "drv/fenn/src/FennProxy.h"
#include "drv/fenn/src/FennRing.h"

// ---- Records ------------------------------------------------------------------------------

// One application buffer.
typedef struct AnvlDma_PktInfo {
    node_t node;
    uint8_t* bufPtr;
    uint32_t orgBufLen;    // the whole buffer
    uint32_t userBufLen;   // bytes in use; on receive the received length after retrieval
    void* appPriv;
    uint32_t pktState;
    uint32_t chkSumInfo;   // the descriptor's checksum protocol word
} AnvlDma_PktInfo;

typedef queue_t AnvlDma_PktInfoQ;

// A descriptor: the hardware's 128 bytes, then two driver fields the hardware never sees.
typedef struct AnvlDma_DmaDesc {
    AnvlDma_AnvlHpdDesc hpdDesc;
    struct AnvlDma_DmaDesc* pNextDesc;
    AnvlDma_PktInfo* pAppPktInfo;
    uint8_t pad[256 - sizeof(AnvlDma_AnvlHpdDesc) - 2 * sizeof(void*)];
} AnvlDma_DmaDesc;
static_assert(sizeof(AnvlDma_DmaDesc) == 256);
static_assert(offsetof(AnvlDma_DmaDesc, pNextDesc) == 128);

inline constexpr uint32_t ANVL_DMA_DESC_ALIGN = FENN_RING_MEM_ALIGN;
inline constexpr uint32_t ANVL_DMA_RING_ELEM_BYTES = 8;
inline constexpr uint32_t ANVL_DMA_INVALID_ID = 0xABCDABCDu;   // refused channel or flow number

// A FIFO of descriptors linked through pNextDesc.
typedef struct AnvlDma_DmaDescQ {
    uint32_t count;
    AnvlDma_DmaDesc* pHead;
    AnvlDma_DmaDesc* pTail;
} AnvlDma_DmaDescQ;

typedef enum AnvlDma_Dir {
    ANVL_DMA_DIR_RX = 0,
    ANVL_DMA_DIR_TX = 1,
} AnvlDma_Dir;

typedef struct AnvlDma_fennInfo {
    Fenn_DrvHandle hFennDrv;
    Fenn_ChHandle hFennCh;
    Fenn_EventHandle hFennEvt;
    Fenn_RingMonHandle hFennRingMon;
} AnvlDma_fennInfo;

// ---- Open parameters ----------------------------------------------------------------------

typedef void (*AnvlDma_PktNotifyCb)(void* hCbArg);
typedef void* (*AnvlDma_AllocRingMemFxn)(void* hCbArg, uint32_t numRingEle, uint32_t alignSize);
typedef void (*AnvlDma_FreeRingMemFxn)(void* hCbArg, void* ringMem, uint32_t numRingEle);
typedef AnvlDma_DmaDesc* (*AnvlDma_AllocDmaDesccFxn)(void* hCbArg, uint32_t alignSize);
typedef void (*AnvlDma_FreeDmaDescFxn)(void* hCbArg, AnvlDma_DmaDesc* dmaDesc);

typedef struct AnvlDma_RingMonCfg {
    uint8_t mode;
    uint32_t data0;
    uint32_t data1;
} AnvlDma_RingMonCfg;

typedef struct AnvlDma_FennRingPrms {
    uint8_t orderId;
    bool useRingMon;
    AnvlDma_RingMonCfg ringMonCfg;
} AnvlDma_FennRingPrms;

typedef struct AnvlDma_FennChPrms {
    AnvlDma_FennRingPrms fqRingPrms;
    AnvlDma_FennRingPrms cqRingPrms;
} AnvlDma_FennChPrms;

typedef struct AnvlDma_FennChTxPrms {
    uint8_t addrType;
    uint8_t chanType;
    uint8_t busPriority;
    uint8_t busQos;
    uint8_t busOrderId;
    uint8_t dmaPriority;
    uint8_t txCredit;
    uint16_t fifoDepth;
} AnvlDma_FennChTxPrms;

typedef struct AnvlDma_OpenTxChPrms {
    Fenn_DrvHandle hFennDrv;
    uint32_t chNum;   // the switch's transmit stream thread to pair with
    AnvlDma_FennChPrms fennChPrms;
    AnvlDma_FennChTxPrms fennTxChPrms;
    AnvlDma_PktNotifyCb notifyCb;   // nullptr: no completion event, the owner polls
    uint32_t numTxPkts;             // descriptors, and elements of each ring
    bool disableCacheOpsFlag;
    AnvlDma_AllocRingMemFxn ringMemAllocFxn;
    AnvlDma_FreeRingMemFxn ringMemFreeFxn;
    AnvlDma_AllocDmaDesccFxn dmaDescAllocFxn;
    AnvlDma_FreeDmaDescFxn dmaDescFreeFxn;
    void* hCbArg;
    bool useProxy;
} AnvlDma_OpenTxChPrms;

typedef struct AnvlDma_FennFlowPrms {
    uint16_t sopOffset;
    uint16_t defaultRxCQ;
    uint8_t srcTagHi;
    uint8_t srcTagLo;
    uint8_t srcTagHiSel;
    uint8_t srcTagLoSel;
    uint8_t destTagHi;
    uint8_t destTagLo;
    uint8_t destTagHiSel;
    uint8_t destTagLoSel;
} AnvlDma_FennFlowPrms;

typedef struct AnvlDma_OpenRxFlowPrms {
    Fenn_DrvHandle hFennDrv;
    uint32_t startIdx;   // first flow of the switch receive channel's range
    uint32_t flowIdx;    // offset within the range
    AnvlDma_FennChPrms fennChPrms;
    AnvlDma_PktNotifyCb notifyCb;
    AnvlDma_FennFlowPrms flowPrms;   // carried, not applied
    uint32_t numRxPkts;
    bool disableCacheOpsFlag;
    uint32_t rxFlowMtu;   // largest frame taken; the hardware compares in 32-byte units
    AnvlDma_AllocRingMemFxn ringMemAllocFxn;
    AnvlDma_FreeRingMemFxn ringMemFreeFxn;
    AnvlDma_AllocDmaDesccFxn dmaDescAllocFxn;
    AnvlDma_FreeDmaDescFxn dmaDescFreeFxn;
    void* hCbArg;
    bool useProxy;
} AnvlDma_OpenRxFlowPrms;

typedef struct AnvlDma_RsvdRxFlowPrms {
    Fenn_DrvHandle hFennDrv;
    uint32_t startIdx;
    uint32_t flowIdx;
} AnvlDma_RsvdRxFlowPrms;

typedef struct AnvlDma_RxChInitPrms {
    uint8_t dmaPriority;
} AnvlDma_RxChInitPrms;

typedef struct AnvlDma_Config {
    Fenn_DrvHandle hFennDrv;
    AnvlDma_RxChInitPrms rxChInitPrms;
} AnvlDma_Config;

// ---- Objects ------------------------------------------------------------------------------

typedef struct AnvlDma_TxChObj {
    AnvlDma_OpenTxChPrms txChPrms;
    Fenn_DrvHandle hFennDrv;
    Fenn_ChObj fennChObj;
    Fenn_EventObj fennEvtObj;
    Fenn_RingHandle fqRing;
    Fenn_RingHandle cqRing;
    Fenn_RingHandle tdCqRing;
    AnvlDma_DmaDescQ txFreeDmaDescQ;
    bool evtInitFlag;
    bool initFlag;
    AnvlDma_PktInfoQ cqIsrQ;
    Fenn_ProxyObj proxyObj;
    Fenn_ProxyHandle hFennProxy;
    Fenn_RingMonHandle hFennRingMon;
    void* tdCqRingMem;        // from the teardown pool, held until its teardown message is taken
    uint32_t closeProgress;   // what a close has released already, so a retry releases it once
} AnvlDma_TxChObj;
typedef AnvlDma_TxChObj* AnvlDma_TxChHandle;

typedef struct AnvlDma_RxFlowObj {
    AnvlDma_OpenRxFlowPrms rxFlowPrms;
    Fenn_DrvHandle hFennDrv;
    Fenn_FlowObj flowFennObj;
    Fenn_EventObj fennEvtObj;
    Fenn_RingObj fqRingObj;
    Fenn_RingObj dropFqRingObj;
    Fenn_RingObj cqRingObj;
    AnvlDma_DmaDescQ rxReadyDmaDescQ;
    bool evtInitFlag;
    bool initFlag;
    AnvlDma_PktInfoQ cqIsrQ;
    Fenn_ProxyObj proxyObj;
    Fenn_ProxyHandle hFennProxy;
    Fenn_RingMonHandle hFennRingMon;
    uint32_t rsvdType;        // reserved flow: the switch type whose static rings it uses
    uint32_t closeProgress;   // what a close has released already, so a retry releases it once
    uint32_t fqFillBytes;     // the most the engine writes into a free-ring buffer; 0: all of it
} AnvlDma_RxFlowObj;
typedef AnvlDma_RxFlowObj* AnvlDma_RxFlowHandle;

typedef struct AnvlDma_RxChObj {
    uint32_t anvlType;
    AnvlDma_RxChInitPrms rxChInitPrms;
    Fenn_ChObj fennChObj;
    Fenn_FlowObj flowFennObj;
    Fenn_RingHandle tdCqRing;
    void* tdCqRingMem;        // held until its teardown message has been taken
    bool initFlag;
    bool tdRequested;         // a close asked for the teardown: a retry does not ask again
} AnvlDma_RxChObj;

typedef struct AnvlDma_DrvObj {
    uint32_t anvlType;
    Fenn_DrvHandle hFennDrv;
    bool initFlag;
    AnvlDma_RxChObj rxChObj;
} AnvlDma_DrvObj;
typedef AnvlDma_DrvObj* AnvlDma_Handle;

inline constexpr uint32_t ANVL_DMA_NUM_RX_FLOW_OBJS = 8;
inline constexpr uint32_t ANVL_DMA_NUM_TX_CH_OBJS = 8;
inline constexpr uint32_t ANVL_DMA_NUM_RING_MON_OBJS = 4;
inline constexpr uint32_t ANVL_DMA_NUM_TDCQ_RING_MEMS = 9;
inline constexpr uint32_t ANVL_DMA_TDCQ_RING_ELEMS = 128;

// The four pools' free queues.
typedef struct AnvlDma_MemMgrObj {
    queue_t rxFlowObjMemQ;
    queue_t txChObjMemQ;
    queue_t ringMonObjMemQ;
    queue_t tdCqRingObjMemQ;
    uint32_t tdCqRingMemsWithheld;   // teardown rings of closed channels whose message never came
} AnvlDma_MemMgrObj;

extern AnvlDma_DrvObj gAnvlDmaObj[ANVL_NUM_TYPES];
extern AnvlDma_MemMgrObj gAnvlDmaMemMgrObj;

// ---- Instance, pools and parameters -------------------------------------------------------

void AnvlDma_initParams(AnvlDma_Config* cfg);
// Refuses (nullptr) a missing configuration or DMA driver handle, and an open while the other
// switch type's layer is open: the pools are shared and an open re-initialises them.
AnvlDma_Handle AnvlDma_open(Anvl_Type type, const AnvlDma_Config* cfg);
int32_t AnvlDma_close(AnvlDma_Handle h);
void AnvlDma_initTxChParams(AnvlDma_OpenTxChPrms* p);
void AnvlDma_initRxFlowParams(AnvlDma_OpenRxFlowPrms* p);
uint32_t AnvlDma_getRxChFlowStartIdx(AnvlDma_Handle h);
uint32_t AnvlDma_getRxFlowCnt(AnvlDma_Handle h);
uint32_t AnvlDma_getRxChPeerThreadId(Anvl_Type type);

void AnvlDma_memMgrInit(void);
void AnvlDma_memMgrDeInit(void);
AnvlDma_RxFlowObj* AnvlDma_memMgrAllocRxFlowObj(void);
void AnvlDma_memMgrFreeRxFlowObj(AnvlDma_RxFlowObj* obj);
AnvlDma_TxChObj* AnvlDma_memMgrAllocTxChObj(void);
void AnvlDma_memMgrFreeTxChObj(AnvlDma_TxChObj* obj);
void* AnvlDma_memMgrAllocTdCqRingMemObj(void);
void AnvlDma_memMgrFreeTdCqRingMemObj(void* mem);
void AnvlDma_memMgrFreeRingMonObj(Fenn_RingMonHandle mon);

int32_t AnvlDma_allocProxy(Fenn_DrvHandle drv, Fenn_ProxyHandle proxy, Fenn_RingHandle ring);
int32_t AnvlDma_freeProxy(Fenn_ProxyHandle proxy);
int32_t AnvlDma_freeRxRing(Fenn_RingHandle ring, const AnvlDma_OpenRxFlowPrms* prms);
int32_t AnvlDma_freeRingMon(Fenn_RingMonHandle mon);
int32_t AnvlDma_unregisterEvent(Fenn_EventHandle evt);
void AnvlDma_deInitTxFreeDescQ(const AnvlDma_OpenTxChPrms* prms, AnvlDma_DmaDescQ* q);
void AnvlDma_deInitRxFreeDescQ(AnvlDma_RxFlowObj* flow, const AnvlDma_OpenRxFlowPrms* prms);
int32_t AnvlDma_closeRxRsvdFlow(AnvlDma_RxFlowHandle h);

// ---- Data path ----------------------------------------------------------------------------

void AnvlDma_pktInfoInit(AnvlDma_PktInfo* pkt);
void AnvlDma_dmaDescInit(AnvlDma_DmaDesc* desc);
void AnvlDma_buffDescInit(AnvlDma_AnvlHpdDesc* hpd);
void AnvlDma_dmaDescQInit(AnvlDma_DmaDescQ* q);
void AnvlDma_dmaDescEnque(AnvlDma_DmaDescQ* q, AnvlDma_DmaDesc* desc);
AnvlDma_DmaDesc* AnvlDma_dmaDescDeque(AnvlDma_DmaDescQ* q);

// Task context. Packets that find no descriptor or a full ring are appended to the leftover
// queue in order, after whatever it already holds; a refused push returns its status with the
// refused packet first among them.
int32_t AnvlDma_submitRxPackets(AnvlDma_RxFlowHandle h, AnvlDma_PktInfoQ* pToFlowQ, AnvlDma_PktInfoQ* pUnUsedPktQueue);
int32_t AnvlDma_submitTxReadyPackets(AnvlDma_TxChHandle h, AnvlDma_PktInfoQ* pToChQ, AnvlDma_PktInfoQ* pUnUsedPktQueue);
// Task context: the packets the completion handler collected, then those still on the ring.
// A ring error returns its status with whatever was taken before it still in the queue.
int32_t AnvlDma_retrieveRxPackets(AnvlDma_RxFlowHandle h, AnvlDma_PktInfoQ* pFromFlowQ);
int32_t AnvlDma_retrieveTxDonePackets(AnvlDma_TxChHandle h, AnvlDma_PktInfoQ* pFromChQ);
// Any context: whether a retrieve would find packets (collected by the handler, or still on the
// completion ring); false for no open flow. One register read at most; a hint, as a packet
// may complete just after it.
bool AnvlDma_rxPacketsPending(AnvlDma_RxFlowHandle h);
int32_t AnvlDma_enableRxEvent(AnvlDma_RxFlowHandle h);
int32_t AnvlDma_disableRxEvent(AnvlDma_RxFlowHandle h);
int32_t AnvlDma_enableTxEvent(AnvlDma_TxChHandle h);
int32_t AnvlDma_disableTxEvent(AnvlDma_TxChHandle h);

int32_t AnvlDma_submitPkts(Fenn_RingHandle ring, AnvlDma_PktInfoQ* pToHwQueue, AnvlDma_DmaDescQ* pDmaDescQ,
                           bool disableCacheOpsFlag, AnvlDma_Dir dir, Fenn_ProxyHandle proxy);
int32_t AnvlDma_retrievePkts(Fenn_RingHandle ring, AnvlDma_PktInfoQ* pFromHwQueue, AnvlDma_DmaDescQ* pDmaDescQ,
                             bool disableCacheOpsFlag, AnvlDma_Dir dir);
int32_t AnvlDma_ringEnqueue(Fenn_RingHandle ring, AnvlDma_DmaDesc* desc, uint32_t size, bool disableCacheOpsFlag,
                            AnvlDma_Dir dir, Fenn_ProxyHandle proxy);
int32_t AnvlDma_ringDequeue(Fenn_RingHandle ring, AnvlDma_DmaDesc** desc, bool disableCacheOpsFlag, AnvlDma_Dir dir);
// Interrupt context (the DMA driver's event dispatcher).
void AnvlDma_txCqIsr(Fenn_EventHandle evt, uint32_t eventType, void* appData);
void AnvlDma_rxCqIsr(Fenn_EventHandle evt, uint32_t eventType, void* appData);
int32_t AnvlDma_flushTxChRing(AnvlDma_TxChHandle h, Fenn_RingHandle ring, AnvlDma_PktInfoQ* q);
int32_t AnvlDma_flushRxFlowRing(AnvlDma_RxFlowHandle h, Fenn_RingHandle ring, AnvlDma_PktInfoQ* q);
void AnvlDma_getTxChFennInfo(AnvlDma_TxChObj* ch, AnvlDma_fennInfo* info);
void AnvlDma_getRxFlowFennInfo(AnvlDma_RxFlowObj* flow, AnvlDma_fennInfo* info);

// Received completions whose length exceeded their buffer: dropped (buffer back to the free
// ring) and counted, never handed up. Handler failures to drain are counted, not asserted.
typedef struct AnvlDma_Stats {
    uint32_t rxOverlongDrops;
    uint32_t isrDrainErrors;
} AnvlDma_Stats;
extern AnvlDma_Stats gAnvlDmaStats;

// ---- Transmit channels, receive channel and flows -----------------------------------------

AnvlDma_TxChHandle AnvlDma_openTxCh(const AnvlDma_OpenTxChPrms* prms);
int32_t AnvlDma_closeTxCh(AnvlDma_TxChHandle h, AnvlDma_PktInfoQ* fqPktInfoQ, AnvlDma_PktInfoQ* cqPktInfoQ);
void AnvlDma_initTxFreeDescQ(const AnvlDma_OpenTxChPrms* prms, uint32_t cqRingNum, AnvlDma_DmaDescQ* q);
int32_t AnvlDma_registerEvent(const AnvlDma_fennInfo* info, Fenn_RingHandle ring, Fenn_EventCallback cb, void* cbArg,
                              uint32_t eventType);

int32_t AnvlDma_openRxCh(AnvlDma_Handle h, const AnvlDma_RxChInitPrms* prms, uint32_t numFlows);
int32_t AnvlDma_closeRxCh(AnvlDma_Handle h);
// Refuses a flow index outside the receive channel's range of the layer it belongs to.
AnvlDma_RxFlowHandle AnvlDma_openRxFlow(const AnvlDma_OpenRxFlowPrms* prms);
int32_t AnvlDma_closeRxFlow(AnvlDma_RxFlowHandle h, AnvlDma_PktInfoQ* fqPktInfoQ, AnvlDma_PktInfoQ* cqPktInfoQ);
AnvlDma_RxFlowHandle AnvlDma_openRxRsvdFlow(const AnvlDma_RsvdRxFlowPrms* prms);
int32_t AnvlDma_allocRxRing(Fenn_DrvHandle drv, Fenn_RingHandle ring, Fenn_RingPrms* ringPrms,
                            const AnvlDma_OpenRxFlowPrms* prms);
void AnvlDma_initRxFreeDescQ(AnvlDma_RxFlowObj* flow, const AnvlDma_OpenRxFlowPrms* prms, uint32_t cqRingNum);
