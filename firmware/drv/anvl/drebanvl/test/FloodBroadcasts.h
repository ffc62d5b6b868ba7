// What the application's address hook does once the stack has an address, for the tests and
// test images that run eth0 without it: the lookup engine sends broadcasts to every port.
#pragma once

#include <cstring>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "utils/board/AnvlAppSoc.h"

namespace drebanvl_test {

// The switch command's status (-1 when the switch is not open).
inline int32_t floodBroadcasts()
{
    AnvlTarn_SetMcastEntryInArgs in = {};
    std::memset(in.addr.addr, 0xFF, 6);
    in.info.fwdState = ANVL_TARN_FWDSTLVL_FORWARDING;
    in.info.portMask = 0x1FF;
    AnvlTarn_AddEntryOutArgs out = {};
    const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
    const Anvl_Handle h = Anvl_getHandle(ANVL_9G);
    return h != nullptr ? Anvl_ioctl(h, AnvlAppSoc_getCoreId(), ANVL_TARN_IOCTL_ADD_MULTICAST, &prms) : -1;
}

}  // namespace drebanvl_test
