// Resource-management requests to the device-management controller: interrupt routes, DMA
// rings, channels, flows and their size thresholds, stream-thread pairs and registers,
// proxy threads and resource ranges. Each sends the caller's record (the transport fills its
// header) and returns 0 when the controller acknowledged, else -1; a caller's response record
// is written only on 0, and never its header. The time-out goes to the transport unchanged.
#pragma once

#include <stdint.h>

#include "drv/pavclient/src/Pavclient.h"
#include "drv/pavclient/src/PavclientRmMsg.h"

int32_t Pavclient_rmIrqSet(zelpav_msg_rm_irq_set_req* req, zelpav_msg_rm_irq_set_resp* resp,
                           uint32_t timeout);
int32_t Pavclient_rmIrqRelease(zelpav_msg_rm_irq_release_req* req, uint32_t timeout);
int32_t Pavclient_rmRingCfg(zelpav_msg_rm_ring_cfg_req* req, zelpav_msg_rm_ring_cfg_resp* resp,
                            uint32_t timeout);
int32_t Pavclient_rmFennpTxChCfg(zelpav_msg_rm_fennp_tx_ch_cfg_req* req,
                                 zelpav_msg_rm_fennp_tx_ch_cfg_resp* resp, uint32_t timeout);
int32_t Pavclient_rmFennpRxChCfg(zelpav_msg_rm_fennp_rx_ch_cfg_req* req,
                                 zelpav_msg_rm_fennp_rx_ch_cfg_resp* resp, uint32_t timeout);
int32_t Pavclient_rmFennpFlowCfg(zelpav_msg_rm_fennp_flow_cfg_req* req,
                                 zelpav_msg_rm_fennp_flow_cfg_resp* resp, uint32_t timeout);
int32_t Pavclient_rmFennpFlowSizeThreshCfg(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req* req,
                                           zelpav_msg_rm_fennp_flow_size_thresh_cfg_resp* resp,
                                           uint32_t timeout);
int32_t Pavclient_rmNuviPair(zelpav_msg_rm_nuvi_pair_req* req, uint32_t timeout);
int32_t Pavclient_rmNuviUnpair(zelpav_msg_rm_nuvi_unpair_req* req, uint32_t timeout);
int32_t Pavclient_rmNuviRead(zelpav_msg_rm_nuvi_read_req* req, zelpav_msg_rm_nuvi_read_resp* resp,
                             uint32_t timeout);
int32_t Pavclient_rmNuviWrite(zelpav_msg_rm_nuvi_write_req* req, uint32_t timeout);
int32_t Pavclient_rmSetProxyCfg(zelpav_msg_rm_proxy_cfg_req* req, uint32_t timeout);
int32_t Pavclient_rmGetResourceRange(zelpav_msg_rm_get_resource_range_req* req,
                                     zelpav_msg_rm_get_resource_range_resp* resp,
                                     uint32_t timeout);
