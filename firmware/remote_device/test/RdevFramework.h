// The remote-device framework on endpoint 26 as its tests find it, started by a global
// environment (RdevFramework.cpp): two recording devices registered before the framework is
// announced, device 1 for pool core 4 under a 40-character name and device 2 for the host-OS
// core.
#pragma once

#include <cstdint>

#include "remote_device/AppRemoteDevice.h"

namespace rdev_testing {

// The bytes each device gives for its data in a device-info response, all 0xA0 + its id.
constexpr uint32_t kDataBytes = 41;

constexpr char kLongName[] = "a-device-name-of-forty-characters-long!!";
static_assert(sizeof kLongName - 1 == 40);

// What the devices saw, by device id.
struct Seen {
    uint32_t connects = 0, disconnects = 0, requests = 0, messages = 0;
    uint32_t lastId = 0, lastLen = 0;
    app_remote_device_channel_t* channel = nullptr;
    int32_t disconnectResult = 0;
};
extern Seen gSeen[APP_REMOTE_DEVICE_MAX_DEVICES + 1];

// A recording device of type 3 for one host.
app_remote_device_register_prm_t device(uint32_t host, const char* name);

inline const app_remote_device_register_prm_t* ptr(const app_remote_device_register_prm_t& p) { return &p; }

}  // namespace rdev_testing
