// The transport started as the start-up tasks start it, against in-process models of the
// host-OS core (0) and of pool cores 4 and 1. Started once per test binary, in the runner task,
// by the global environment of TransportFixture.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "drv/ipc/Ipc.h"
#include "drv/ipc/RPMessage.h"
#include "drv/ipc/Virtio.h"
#include "korvo/knl/Task.h"
#include "sim/ipc/AppCoreModel.h"

namespace ipc_testing {

struct Transport {
    std::unique_ptr<vsoc::AppCoreModel> hostOs;
    std::unique_ptr<vsoc::AppCoreModel> mcu2_1;   // processor 4
    std::unique_ptr<vsoc::AppCoreModel> mcu1_0;   // processor 1
    int32_t initVirtio = -100;
    int32_t initMessaging = -100;
    // The host-OS pair and the mailbox users as the start left them, before a test brings the
    // host up.
    struct {
        uint32_t virtioCreated = 1, ready = 1;
        bool txQueue = true;
        uint32_t mailboxUsers = 0;
    } atStart;
};

Transport& transport();

// Sleeps the calling task until `done` holds or `ticks` pass; true when it held.
template <class F>
bool waitFor(F done, uint32_t ticks = 100)
{
    for (uint32_t i = 0; i < ticks && !done(); ++i) zel_korvo_knl_Task_sleep__E(1);
    return done();
}

}  // namespace ipc_testing
