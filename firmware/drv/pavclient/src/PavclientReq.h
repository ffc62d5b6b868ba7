// The common path of every power, clock and resource-management request: the transport with
// the acknowledge rule on top. A response's payload reaches the caller's record only when
// the controller acknowledged, so a refused request leaves the caller's outputs as they were.
#pragma once

#include <stdint.h>

#include "drv/pavclient/src/Pavclient.h"
#include "drv/pavclient/src/PavclientPmMsg.h"

// The largest response record of the request families.
inline constexpr uint32_t PAVCLIENT_LARGEST_RESPONSE = sizeof(zelpav_msg_get_device_resp);

// Sends `req` (`reqBytes`, header included) as `type` with `flags` and waits for its answer.
// 0 when acknowledged (the payload then copied into `resp`), -1 when not, else the
// transport's status.
int32_t Pavclient_requestRecord(uint16_t type, uint32_t flags, void* req, uint32_t reqBytes,
                                void* resp, uint32_t respBytes, uint32_t timeout);

// The same for a response that is the header alone (only its flags are read).
template <class Req>
int32_t Pavclient_request(uint16_t type, uint32_t flags, Req* req, uint32_t timeout)
{
    return Pavclient_requestRecord(type, flags, req, sizeof(Req), nullptr, 0, timeout);
}

template <class Req, class Resp>
int32_t Pavclient_request(uint16_t type, uint32_t flags, Req* req, Resp* resp, uint32_t timeout)
{
    static_assert(sizeof(Resp) <= PAVCLIENT_LARGEST_RESPONSE);
    return Pavclient_requestRecord(type, flags, req, sizeof(Req), resp, sizeof(Resp), timeout);
}

// A request's status as the request families report it: 0 acknowledged, else -1.
inline int32_t Pavclient_acked(int32_t status)
{
    return status == PAVCLIENT_SOK ? PAVCLIENT_SOK : PAVCLIENT_EFAIL;
}
