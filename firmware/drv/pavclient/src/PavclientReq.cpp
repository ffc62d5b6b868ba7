// The common request path.
#include "drv/pavclient/src/PavclientReq.h"

#include <string.h>

// `type`, `flags` and `timeout` reach the transport unchanged. A transport failure is returned as
// it is, so here a time-out can still be told from a refusal.
int32_t Pavclient_requestRecord(uint16_t type, uint32_t flags, void* req, uint32_t reqBytes,
                                void* resp, uint32_t respBytes, uint32_t timeout)
{
    // The response lands here first and is handed on only when acknowledged.
    alignas(4) uint8_t answer[PAVCLIENT_LARGEST_RESPONSE] = {};
    // The header is never handed on, so a null `resp` passes with 0 to 8 bytes but is refused with
    // 12.
    if (respBytes > sizeof answer || (resp == nullptr && respBytes > sizeof(zelpav_header)))
        return PAVCLIENT_EBADARGS;
    Pavclient_ReqPrm_t reqPrm = {type, flags, static_cast<uint8_t*>(req), reqBytes, timeout};
    Pavclient_RespPrm_t respPrm = {0, answer, respBytes};
    int32_t status = Pavclient_service(&reqPrm, &respPrm);
    if (status != PAVCLIENT_SOK)
        return status;
    if ((respPrm.flags & ZELPAV_FLAG_RESP_ACK) == 0)
        return PAVCLIENT_EFAIL;
    // A 12-byte response copies bytes 8 to 11; an 8-byte one copies nothing.
    if (respBytes > sizeof(zelpav_header))
        memcpy(static_cast<uint8_t*>(resp) + sizeof(zelpav_header), answer + sizeof(zelpav_header),
               respBytes - sizeof(zelpav_header));
    return PAVCLIENT_SOK;
}
