// Resource-management requests: each sends the caller's record and applies the acknowledge
// rule.
#include "drv/pavclient/src/PavclientRm.h"

#include "drv/pavclient/src/PavclientReq.h"

namespace {
// Both helpers below depend on this flag. A request without it is not waited for, so its response
// flags would show no acknowledgement and `Pavclient_requestRecord` would return -1.
constexpr uint32_t kAck = ZELPAV_FLAG_REQ_ACK_WHEN_DONE;

// A request whose answer the caller receives in its own record.
template <class Req, class Resp>
int32_t answered(uint16_t type, Req* req, Resp* resp, uint32_t timeout)
{
    // The overload with a response checks the size of `Resp` at compile time. `Pavclient_acked`
    // then folds a refusal, a time-out and a bad argument into -1, so callers cannot tell them
    // apart.
    return Pavclient_acked(Pavclient_request(type, kAck, req, resp, timeout));
}

// A request whose answer is only its acknowledgement.
template <class Req>
int32_t acknowledged(uint16_t type, Req* req, uint32_t timeout)
{
    // This overload passes a null response of 0 bytes, so only the acknowledge flag decides the
    // result.
    return Pavclient_acked(Pavclient_request(type, kAck, req, timeout));
}
}  // namespace

// The response type is the bare 8-byte header, so nothing is copied and `resp` stays as it was
// even on 0. The return value is the whole answer.
int32_t Pavclient_rmIrqSet(zelpav_msg_rm_irq_set_req* req, zelpav_msg_rm_irq_set_resp* resp,
                           uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_IRQ_SET, req, resp, timeout);
}

// The release record is the same type as the set record, so only the message type tells the
// controller which of the two is meant.
int32_t Pavclient_rmIrqRelease(zelpav_msg_rm_irq_release_req* req, uint32_t timeout)
{
    return acknowledged(ZELPAV_MSG_RM_IRQ_RELEASE, req, timeout);
}

int32_t Pavclient_rmRingCfg(zelpav_msg_rm_ring_cfg_req* req, zelpav_msg_rm_ring_cfg_resp* resp,
                            uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_RING_CFG, req, resp, timeout);
}

int32_t Pavclient_rmFennpTxChCfg(zelpav_msg_rm_fennp_tx_ch_cfg_req* req,
                                 zelpav_msg_rm_fennp_tx_ch_cfg_resp* resp, uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_FENNP_TX_CH_CFG, req, resp, timeout);
}

int32_t Pavclient_rmFennpRxChCfg(zelpav_msg_rm_fennp_rx_ch_cfg_req* req,
                                 zelpav_msg_rm_fennp_rx_ch_cfg_resp* resp, uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_FENNP_RX_CH_CFG, req, resp, timeout);
}

int32_t Pavclient_rmFennpFlowCfg(zelpav_msg_rm_fennp_flow_cfg_req* req,
                                 zelpav_msg_rm_fennp_flow_cfg_resp* resp, uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_FENNP_FLOW_CFG, req, resp, timeout);
}

int32_t Pavclient_rmFennpFlowSizeThreshCfg(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req* req,
                                           zelpav_msg_rm_fennp_flow_size_thresh_cfg_resp* resp,
                                           uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_FENNP_FLOW_SIZE_THRESH_CFG, req, resp, timeout);
}

int32_t Pavclient_rmNuviPair(zelpav_msg_rm_nuvi_pair_req* req, uint32_t timeout)
{
    return acknowledged(ZELPAV_MSG_RM_NUVI_PAIR, req, timeout);
}

// Takes the same record type as pairing, so a caller can undo a pairing with the same thread
// numbers.
int32_t Pavclient_rmNuviUnpair(zelpav_msg_rm_nuvi_unpair_req* req, uint32_t timeout)
{
    return acknowledged(ZELPAV_MSG_RM_NUVI_UNPAIR, req, timeout);
}

// On 0 the register value is in `resp->data`. On -1 that field keeps its earlier content, so check
// the status before using it.
int32_t Pavclient_rmNuviRead(zelpav_msg_rm_nuvi_read_req* req, zelpav_msg_rm_nuvi_read_resp* resp,
                             uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_NUVI_READ, req, resp, timeout);
}

int32_t Pavclient_rmNuviWrite(zelpav_msg_rm_nuvi_write_req* req, uint32_t timeout)
{
    return acknowledged(ZELPAV_MSG_RM_NUVI_WRITE, req, timeout);
}

int32_t Pavclient_rmSetProxyCfg(zelpav_msg_rm_proxy_cfg_req* req, uint32_t timeout)
{
    return acknowledged(ZELPAV_MSG_RM_PROXY_CFG, req, timeout);
}

// On 0, `range_start` and `range_num` have both been filled by one 4-byte copy behind the header.
// On any failure neither has changed.
int32_t Pavclient_rmGetResourceRange(zelpav_msg_rm_get_resource_range_req* req,
                                     zelpav_msg_rm_get_resource_range_resp* resp,
                                     uint32_t timeout)
{
    return answered(ZELPAV_MSG_RM_GET_RESOURCE_RANGE, req, resp, timeout);
}
