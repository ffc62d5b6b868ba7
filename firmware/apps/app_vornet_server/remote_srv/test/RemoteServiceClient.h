// A requester of the remote services: one endpoint on an in-process client core that sends
// requests to endpoint 21 and takes the firmware's replies. Kernel tests only.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"
#include "remote_device/test/RdevTestbed.h"
#include "sim/ipc/AppCoreModel.h"

namespace remote_srv_testing {

using Bytes = std::vector<std::uint8_t>;

// A request: the header, then `prm` (padded or cut to `length` when given).
inline Bytes request(const std::string& service, std::uint32_t cmd, std::uint32_t flags, std::uint32_t prmSize,
                     const Bytes& prm = {}, std::optional<std::size_t> length = std::nullopt)
{
    app_remote_service_msg_header_t h{};
    std::memcpy(h.service_name, service.data(), std::min(service.size(), sizeof h.service_name));
    h.cmd = cmd;
    h.flags = flags;
    h.prm_size = prmSize;
    h.status = 0x5A5A5A5A;
    Bytes b(reinterpret_cast<const std::uint8_t*>(&h), reinterpret_cast<const std::uint8_t*>(&h + 1));
    b.insert(b.end(), prm.begin(), prm.end());
    b.resize(length.value_or(sizeof h + std::max<std::size_t>(prmSize, prm.size())));
    return b;
}

inline const app_remote_service_msg_header_t& headerOf(const Bytes& b)
{
    return *reinterpret_cast<const app_remote_service_msg_header_t*>(b.data());
}

template <class T>
T paramsAs(const Bytes& b)
{
    T v{};
    if (b.size() > sizeof(app_remote_service_msg_header_t))
        std::memcpy(&v, b.data() + sizeof(app_remote_service_msg_header_t),
                    std::min(sizeof v, b.size() - sizeof(app_remote_service_msg_header_t)));
    return v;
}

class Requester {
public:
    Requester(vsoc::AppCoreModel& core, std::uint32_t endpoint) : core_(core), ep_(endpoint) {}
    bool send(const Bytes& msg) { return core_.core().send(ep_, APP_REMOTE_SERVICE_RX_ENDPT, msg.data(), msg.size()); }
    // The next reply from endpoint 21 within `ticks`.
    std::optional<Bytes> next(std::uint32_t ticks = 50)
    {
        std::optional<Bytes> got;
        rdev_testing::waitFor(
            [&] {
                auto& r = core_.received();
                for (auto it = r.begin(); it != r.end(); ++it)
                    if (it->dst == ep_ && it->src == APP_REMOTE_SERVICE_RX_ENDPT) {
                        got = it->data;
                        r.erase(it);
                        return true;
                    }
                return false;
            },
            ticks);
        return got;
    }
    std::optional<Bytes> call(const Bytes& msg, std::uint32_t ticks = 50)
    {
        if (!send(msg)) return std::nullopt;
        return next(ticks);
    }

private:
    vsoc::AppCoreModel& core_;
    std::uint32_t ep_;
};

}  // namespace remote_srv_testing
