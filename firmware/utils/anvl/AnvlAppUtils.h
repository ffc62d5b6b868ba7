// The application's toolbox for the switch's host-port data path and the per-core switch
// resources: the packet DMA driver instance the switch driver uses, the common open parameters
// of transmit channels and receive flows, the resource manager's channels, flows and MAC
// addresses taken and given back on behalf of a core, receive steering (the host port's
// default flow or a destination MAC), the host-port entry of a flow's MAC, whole transmit and
// receive paths opened and closed, packet queues submitted and returned to the pools, port
// link, flow number arithmetic, the identity address hooks and a MAC print.
//
// Every switch command goes through Anvl_ioctl with the caller's core id (checked there against
// the permission table) and, for resources, the core key from that core's attach; both pass
// through unchanged. So everything that issues a command runs in task context and may block on
// the switch instance's mutex; nothing here takes a lock of its own except the DMA driver
// open's. Status results are the switch driver's, unchanged (0 success, negative failure).
//
// The paths' open and close, the host-port entry removal, the start-index query and the DMA
// driver open serve the statically configured local paths and assert on any failure; the
// single resource commands, the host-port entry add and the flow number conversion report a
// status instead, since client cores reach them with their own requests.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlDma.h"
#include "drv/fenn/src/Fenn.h"

// Open parameters the common set-up gives every channel and flow.
inline constexpr uint32_t ANVL_APPUTILS_NUM_TX_PKTS = 128;
inline constexpr uint32_t ANVL_APPUTILS_NUM_RX_PKTS = 128;
inline constexpr uint32_t ANVL_APPUTILS_RX_FLOW_MTU = 1536;

// The packet DMA driver instance of a switch type (ANVL_2G or ANVL_9G), set up on first use and
// then shared: a later call returns the instance as its users hold it. Without an init record
// the set-up takes the main-domain instance's defaults with the console as print hook; with one
// it takes the record unchanged. A failed set-up is asserted. Task context; callers serialise
// on the open's own lock, so concurrent first users set the instance up once.
Fenn_DrvHandle AnvlAppUtils_fennOpen(int anvlType, const Fenn_InitPrms* pInitPrms);

// 128 packets, cache operations on, the pools' four memory callbacks; nothing else touched.
void AnvlAppUtils_setCommonTxChPrms(AnvlDma_OpenTxChPrms* pTxChPrms);
// The same with a receive MTU of 1536.
void AnvlAppUtils_setCommonRxFlowPrms(AnvlDma_OpenRxFlowPrms* pRxFlowPrms);

// A transmit channel of the core's share: its peer thread number, or ANVL_DMA_INVALID_ID in
// the caller's variable on any failure (printed).
int32_t AnvlAppUtils_allocTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t* pTxChNum);
int32_t AnvlAppUtils_freeTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t txChNum);
// A receive flow: the receive channel's first flow and the offset from it. A failure (printed)
// leaves both outputs as they were.
int32_t AnvlAppUtils_allocRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t* pRxFlowStartIdx,
                                 uint32_t* pFlowIdx);
int32_t AnvlAppUtils_freeRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t rxFlowIdx);
// A MAC address (6 bytes); a failure (printed) leaves the output as it was.
int32_t AnvlAppUtils_allocMac(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint8_t* macAddress);
int32_t AnvlAppUtils_freeMac(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, const uint8_t* macAddress);

// Receive steering to flow start + offset, which must belong to the core key. Failures print.
int32_t AnvlAppUtils_registerDefaultRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                           uint32_t rxFlowStartIdx, uint32_t rxFlowIdx);
int32_t AnvlAppUtils_unregisterDefaultRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                             uint32_t rxFlowStartIdx, uint32_t rxFlowIdx);
int32_t AnvlAppUtils_registerDstMacRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                          uint32_t rxFlowStartIdx, uint32_t rxFlowIdx, const uint8_t* macAddress);
int32_t AnvlAppUtils_unregisterDstMacRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId,
                                            uint32_t rxFlowStartIdx, uint32_t rxFlowIdx, const uint8_t* macAddress);

// The lookup-engine entry sending `macAddr` (any VLAN) to the host port, secure and not
// ageable. A failure (a full table, for one) is printed and returned: it is the caller's to
// decide whether it is fatal.
int32_t AnvlAppUtils_addHostPortEntry(Anvl_Handle hAnvl, uint32_t coreId, const uint8_t* macAddr);

// A whole transmit path: a channel of the core's share, opened with `pAnvlTxChCfg` (its
// `chNum` set here). Asserted.
void AnvlAppUtils_openTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, uint32_t* pTxChNum,
                           AnvlDma_TxChHandle* pTxChHandle, AnvlDma_OpenTxChPrms* pAnvlTxChCfg);
// Closes it: the records still waiting to be sent come back in `pFqPktInfoQ`, the sent ones in
// `pCqPktInfoQ` (both initialised here; the caller owns them then). Asserted.
void AnvlAppUtils_closeTxCh(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, AnvlDma_PktInfoQ* pFqPktInfoQ,
                            AnvlDma_PktInfoQ* pCqPktInfoQ, AnvlDma_TxChHandle hTxChHandle, uint32_t txChNum);
// A whole receive path: a flow of the core's share opened with `pRxFlowPrms` (its `startIdx`
// and `flowIdx` set here), a MAC address of the core's share with its host-port entry, and the
// flow made the default one or steered by that MAC. Asserted.
void AnvlAppUtils_openRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, int useDefaultFlow,
                             uint32_t* pRxFlowStartIdx, uint32_t* pRxFlowIdx, uint8_t* macAddr,
                             AnvlDma_RxFlowHandle* pRxFlowHandle, AnvlDma_OpenRxFlowPrms* pRxFlowPrms);
// Takes it down in reverse: the free-ring records come back in `pFqPktInfoQ`, the received
// ones in `pCqPktInfoQ`. Asserted.
void AnvlAppUtils_closeRxFlow(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t coreId, int useDefaultFlow,
                              AnvlDma_PktInfoQ* pFqPktInfoQ, AnvlDma_PktInfoQ* pCqPktInfoQ, uint32_t rxFlowStartIdx,
                              uint32_t rxFlowIdx, const uint8_t* macAddr, AnvlDma_RxFlowHandle hRxFlow);

// Hands the queue to the channel or the flow's free ring. On return the queue holds exactly the
// records the hardware did not take, in their order, whatever the status (a failure prints).
int32_t AnvlAppUtils_submitTxPackets(AnvlDma_TxChHandle hTxCh, AnvlDma_PktInfoQ* pSubmitQ);
void AnvlAppUtils_submitRxPackets(AnvlDma_RxFlowHandle hRxFlow, AnvlDma_PktInfoQ* pSubmitQ);
// Every record of the queue back to the pool of its size class.
void AnvlAppUtils_freePktInfoQ(AnvlDma_PktInfoQ* pPktInfoQ);

// Whether MAC port `portNum` has link; a failed query prints and answers false.
bool AnvlAppUtils_isPortLinkUp(Anvl_Handle hAnvl, uint32_t coreId, uint32_t portNum);
// The absolute number of the host receive channel's first flow. Asserted.
uint32_t AnvlAppUtils_getStartFlowIdx(Anvl_Handle hAnvl, uint32_t coreId);
// Splits an absolute flow number into the start index and the offset from it. A number below
// the start (a client core may send one) is refused with ANVL_EBADARGS, outputs untouched.
int32_t AnvlAppUtils_absFlowIdx2FlowIdxOffset(Anvl_Handle hAnvl, uint32_t coreId, uint32_t absRxFlowId,
                                              uint32_t* pStartFlowIdx, uint32_t* pFlowIdxOffset);

// The switch driver's address hooks: the processor's address is the DMA engine's.
uint64_t AnvlAppUtils_virtToPhyFxn(const void* virtAddr, void* appData);
void* AnvlAppUtils_phyToVirtFxn(uint64_t phyAddr, void* appData);

// "xx:xx:xx:xx:xx:xx\n" on the console.
void AnvlAppUtils_printMacAddr(const uint8_t* macAddr);
