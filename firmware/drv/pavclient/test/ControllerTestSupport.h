// Test support for the device-management client on a booted kernel: the SoC's secure proxy
// and controller model, cleared of faults and log before each test, raw requests through the
// transport, and the bytes of the requests the controller received as hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drv/pavclient/src/Pavclient.h"
#include "vsoc/probe/Control.h"

namespace pavclient_testing {

inline vsoc::DeviceManager& controller() { return vsoc::probe::deviceManager(); }
inline vsoc::SecureProxy& secureProxy() { return vsoc::probe::secureProxy(); }

// This core's threads.
constexpr unsigned kTxNonSecure = 62, kRxNonSecure = 61, kTxSecure = 67, kRxSecure = 66;

using Fault = vsoc::DeviceManager::Fault;

// Types the controller does not know: answered, not acknowledged. One on each context.
constexpr uint16_t kUnknownType = 0x0FF0;
constexpr uint16_t kSecureType = 0x000B;

// Answers with a request's number but not its type or host, for a request of kUnknownType
// from the non-secure host (35).
struct StrayAnswer {
    const char* name;
    uint16_t type;
    uint8_t host;
};
inline constexpr StrayAnswer kStrayAnswers[] = {{"another type", ZELPAV_MSG_GET_DEVICE, 35},
                                                {"another host", kUnknownType, 36}};

// Hex text of a received request, its sequence number shown as "xx" (it depends on how many
// requests went before).
inline std::string hexWithoutSeq(const vsoc::DeviceManager::Request& r)
{
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", r.bytes[i]);
        out += i == 3 ? "xx" : two;
    }
    return out;
}

// A request of `type` with a record of `reqBytes` (header included), through the transport
// itself.
struct RawRequest {
    uint8_t record[64] = {};
    uint8_t response[64] = {};
    Pavclient_ReqPrm_t req{};
    Pavclient_RespPrm_t resp{};

    RawRequest(uint16_t type, uint32_t reqBytes, uint32_t respBytes = 0,
               uint32_t timeout = PAVCLIENT_WAIT_FOREVER)
    {
        req = {type, ZELPAV_FLAG_REQ_ACK_WHEN_DONE, record, reqBytes, timeout};
        resp = {0, response, respBytes};
    }
    int32_t send() { return Pavclient_service(&req, &resp); }
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        controller().clearFaults();
        controller().clearLog();
        for (unsigned t : {kRxNonSecure, kRxSecure, kTxNonSecure, kTxSecure})
            secureProxy().setThreadError(t, false);
        for (unsigned t : {kTxNonSecure, kTxSecure})
            secureProxy().setTransmitSlots(t, vsoc::SecureProxy::kTransmitSlots);
    }

    static const vsoc::DeviceManager::Request& lastRequest()
    {
        static const vsoc::DeviceManager::Request none{};
        const auto& log = controller().log();
        return log.empty() ? none : log.back();
    }
    static std::size_t requests() { return controller().log().size(); }
};

}  // namespace pavclient_testing
