// Test bed for endpoint 26: the transport started as the start-up tasks start it, with the
// host-OS core (0, ready from the start and its pair created late) and pool cores 4 and 1 as
// in-process models, and a client helper that frames remote-device packets, sends them from
// an endpoint of its core and takes the firmware's packets that come back. Kernel tests only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "remote_device/RdevKdrvWire.h"
#include "sim/ipc/AppCoreModel.h"

namespace rdev_testing {

struct Cores {
    std::unique_ptr<vsoc::AppCoreModel> hostOs;   // 0
    std::unique_ptr<vsoc::AppCoreModel> mcu2_1;   // 4
    std::unique_ptr<vsoc::AppCoreModel> mcu1_0;   // 1
};

// Task context, once per test binary: builds the models, starts the transport and creates
// the host-OS pair. False when a step failed.
bool startCores();
Cores& cores();

using Bytes = std::vector<std::uint8_t>;

// A packet: header (packet_size = 11 + payload unless given) and payload.
Bytes packet(std::uint8_t device, std::uint8_t type, std::uint32_t id, const Bytes& payload,
             std::optional<std::uint32_t> size = std::nullopt);
// Appends a value's little-endian bytes (the host's own order).
template <class T>
void put(Bytes& b, const T& v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    b.insert(b.end(), p, p + sizeof v);
}
// A record's bytes.
template <class T>
Bytes bytesOf(const T& v)
{
    Bytes b;
    put(b, v);
    return b;
}

// One client endpoint on one core, talking to the firmware's endpoint 26.
class Client {
public:
    Client(vsoc::AppCoreModel& core, std::uint32_t endpoint) : core_(core), ep_(endpoint) {}
    std::uint32_t proc() const { return core_.core().procId(); }
    std::uint32_t endpoint() const { return ep_; }
    bool send(const Bytes& pkt);
    // The next packet the firmware sent to this endpoint within `ticks`.
    std::optional<Bytes> next(std::uint32_t ticks = 50);
    // Sends and waits for the response with this packet's id.
    std::optional<Bytes> call(const Bytes& pkt, std::uint32_t ticks = 50);
    void drop();   // forgets what arrived so far
    bool connect(std::uint8_t device);
    bool disconnect(std::uint8_t device);
    std::optional<Bytes> deviceInfo(std::uint32_t id = 7);

private:
    void take();
    vsoc::AppCoreModel& core_;
    std::uint32_t ep_;
    std::vector<Bytes> inbox_;
};

// The response's payload as a record (the header stripped); zero-filled when short.
template <class T>
T payloadAs(const Bytes& pkt)
{
    T v{};
    if (pkt.size() > sizeof(rpmsg_kdrv_device_header)) {
        std::size_t n = pkt.size() - sizeof(rpmsg_kdrv_device_header);
        std::memcpy(&v, pkt.data() + sizeof(rpmsg_kdrv_device_header), n < sizeof v ? n : sizeof v);
    }
    return v;
}
rpmsg_kdrv_device_header headerOf(const Bytes& pkt);

// Sleeps the calling task until `done` holds or `ticks` pass; true when it held.
template <class F>
bool waitFor(F done, std::uint32_t ticks = 100);

}  // namespace rdev_testing

#include <cstring>

#include "korvo/knl/Task.h"

template <class F>
bool rdev_testing::waitFor(F done, std::uint32_t ticks)
{
    for (std::uint32_t i = 0; i < ticks && !done(); ++i) zel_korvo_knl_Task_sleep__E(1);
    return done();
}
