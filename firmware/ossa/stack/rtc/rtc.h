// Route control: the stack's notification channel for routing and address-resolution events.
// The route table, ARP and ICMP input report each event with RTCReport; up to five hooks get
// it, synchronously, under the kernel lock (a hook must not block or call back into the
// reporter). The module also sends router advertisements when configured to.
#pragma once

#include <cstdint>

enum : uint32_t {
    RTCMSG_UP = 251,
    RTCMSG_DOWN = 252,
    RTCMSG_MISS = 253,
    RTCMSG_NEW = 254,
    RTCMSG_EXPIRED = 255,
    RTCMSG_REMOVED = 256,
    RTCMSG_MODIFIED = 257,
    RTCMSG_REDIRECT = 258,
    RTCMSG_DUPIP = 260,
};

constexpr uint32_t TIMERMSG_RTC = 250;
constexpr int RTC_HOOKS = 5;

typedef void (*RTCHOOK)(uint32_t Msg, uintptr_t Param1, uintptr_t Param2);

extern "C" {
// 1 stored in the lowest free slot, 0 all slots taken.
int RTCAddHook(RTCHOOK pfn);
void RTCRemoveHook(RTCHOOK pfn);
void RTCReport(uint32_t Msg, uintptr_t dwParam1, uintptr_t dwParam2);
void RTCMsg(uint32_t Msg);
}
