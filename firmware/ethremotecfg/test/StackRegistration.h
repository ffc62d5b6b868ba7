// The time-sync stack registration asked for by a client core through a transport's command
// pass-through. The registration carries a callback and its argument that the event interrupt
// would call on this core, so it and its removal are refused to every client core: nothing is
// registered, nothing is called, and the firmware's own registration stays and keeps working.
// Each transport's test supplies how its client passes one command through.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTimeSync.h"
#include "korvo/knl/Task.h"
#include "utils/board/AnvlAppSoc.h"
#include "vsoc/probe/Switch.h"

namespace proxy_testing {

// Sends `cmd` with `inLen` input bytes and no output as the client; the reply's status.
using PassThrough = std::function<int32_t(uint32_t cmd, const void* in, uint32_t inLen)>;

struct Calls {
    unsigned count = 0;
};
inline void countCall(void* arg, AnvlOrlo_Event*) { ++static_cast<Calls*>(arg)->count; }

// A received PTP frame's event, drained by the block's interrupt.
inline void raiseTimeSyncEvent(unsigned seqId)
{
    vsoc::probe::timeSync9g().frameEvent(false, 1, ANVL_ORLO_MESSAGE_SYNC, seqId, 0);
    zel_korvo_knl_Task_sleep__E(2);
}

inline int32_t firmwareCommand(uint32_t cmd, const void* in, uint32_t inLen)
{
    const Anvl_IoctlPrms prms = {in, inLen, nullptr, 0};
    return Anvl_ioctl(Anvl_getHandle(ANVL_9G), AnvlAppSoc_getCoreId(), cmd, &prms);
}

// The switch is open (a client holds it); no stack is registered when this starts or ends.
inline void expectClientStackRegistrationRefused(const PassThrough& client)
{
    Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->orlo, nullptr);
    ASSERT_EQ(h->orlo->pEventNotifyCb, nullptr);
    Calls theirs, ours;
    const AnvlOrlo_RegisterStackInArgs clientStack = {countCall, &theirs}, ownStack = {countCall, &ours};
    // Whatever fails below, no registration outlives the records it points at.
    struct Unregister {
        ~Unregister() { (void)firmwareCommand(ANVL_ORLO_IOCTL_UNREGISTER_STACK, nullptr, 0); }
    } unregisterAtEnd;

    EXPECT_EQ(client(ANVL_ORLO_IOCTL_REGISTER_STACK, &clientStack, sizeof clientStack), -2);
    EXPECT_EQ(h->orlo->pEventNotifyCb, nullptr);
    raiseTimeSyncEvent(1);
    EXPECT_EQ(theirs.count, 0u);

    ASSERT_EQ(firmwareCommand(ANVL_ORLO_IOCTL_REGISTER_STACK, &ownStack, sizeof ownStack), ANVL_SOK);
    EXPECT_EQ(client(ANVL_ORLO_IOCTL_UNREGISTER_STACK, nullptr, 0), -2);
    EXPECT_EQ(h->orlo->hEventNotifyCbArg, &ours);
    raiseTimeSyncEvent(2);
    EXPECT_EQ(ours.count, 1u);
    EXPECT_EQ(theirs.count, 0u);
}

}  // namespace proxy_testing
