// Route control (see rtc.h): the hook slots, the optional debug line per report and the
// periodic router advertisements.
#include "ossa/stack/rtc/rtc.h"

#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

// The timer fires every 5.5 seconds, and RtcTicks grows by this same amount each time, so both
// count half-seconds.
constexpr uint32_t kRtcPeriod = 11;   // half-seconds
constexpr int kTextBytes = 64;         // the longest text is 45 characters

RTCHOOK pfnHook[RTC_HOOKS];
// Indexed by Msg - RTCMSG_UP, so the order must follow the enum: RTCMSG_REDIRECT, 258 - 251 = 7,
// picks the last name.
const char* const pstrMsgName[] = {"Up", "Down", "Miss", "New", "Expired", "Removed", "Modified", "Redirect"};
uint32_t RtcTicks;
void* hTimer;

struct Octets {
    unsigned a, b, c, d;
};
// Swapped to host order first, so the first octet is the top byte: 0x0A010203 gives 10, 1, 2, 3.
Octets octets(uint32_t ip)
{
    const uint32_t h = HNC32(ip);
    return {h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF};
}

// The message decides how p2 is read: for RTCMSG_DUPIP it must point to six readable MAC bytes,
// for the range up to RTCMSG_REDIRECT it is an IPv4 mask by value. Other numbers, such as 259,
// print nothing.
void print_report(uint32_t Msg, uintptr_t p1, uintptr_t p2)
{
    char text[kTextBytes];
    const Octets a = octets(static_cast<uint32_t>(p1));
    if (Msg == RTCMSG_DUPIP) {
        const auto* m = reinterpret_cast<const uint8_t*>(p2);
        OSSA_snprintf(text, sizeof text, "A=[%03d.%03d.%03d.%03d] Mac=[%02x:%02x:%02x:%02x:%02x:%02x]", a.a, a.b, a.c,
                      a.d, m[0], m[1], m[2], m[3], m[4], m[5]);
        DbgPrintf(DBG_WARN, "KrnMsg: Msg=[DupIP   ] %s", text);
    } else if (Msg >= RTCMSG_UP && Msg <= RTCMSG_REDIRECT) {
        const Octets m = octets(static_cast<uint32_t>(p2));
        OSSA_snprintf(text, sizeof text, "A=[%03d.%03d.%03d.%03d] M=[%03d.%03d.%03d.%03d]", a.a, a.b, a.c, a.d, m.a,
                      m.b, m.c, m.d);
        DbgPrintf(DBG_INFO, "KrnMsg: Msg=[%-8s] %s", pstrMsgName[Msg - RTCMSG_UP], text);
    }
}

void _RTCSendRtAdv()
{
    for (void* b = BindGetFirst(); b; b = BindGetNext(b)) {
        uint32_t addr = 0;
        BindGetIP(b, &addr, nullptr, nullptr);
        ICMPSendRtAdv(BindGetIF(b), _ipcfg.RtcAdvLife, addr, _ipcfg.RtcAdvPref);
    }
}

}  // namespace

// Duplicates are not checked: a hook added twice takes two slots and is called twice per report.
int RTCAddHook(RTCHOOK pfn)
{
    for (auto& slot : pfnHook) {
        if (!slot) {
            slot = pfn;
            return 1;
        }
    }
    return 0;
}

// Clears the first match only, so a hook added twice needs two removals; the gap is reused by the
// next RTCAddHook.
void RTCRemoveHook(RTCHOOK pfn)
{
    for (auto& slot : pfnHook) {
        if (slot == pfn) {
            slot = nullptr;
            return;
        }
    }
}

void RTCReport(uint32_t Msg, uintptr_t dwParam1, uintptr_t dwParam2)
{
    for (RTCHOOK h : pfnHook)
        if (h) h(Msg, dwParam1, dwParam2);
    if (_ipcfg.RtcEnableDebug) print_report(Msg, dwParam1, dwParam2);
}

void RTCMsg(uint32_t Msg)
{
    switch (Msg) {
    case MSG_EXEC_SYSTEM_INIT:
        // Hooks added before this message are lost.
        for (auto& slot : pfnHook) slot = nullptr;
        hTimer = TimerNew(RTCMsg, kRtcPeriod, TIMERMSG_RTC);
        break;
    case MSG_EXEC_SYSTEM_SHUTDOWN:
        if (hTimer) TimerFree(hTimer);
        // Cleared so that a repeated shutdown does not free the timer twice.
        hTimer = nullptr;
        break;
    case TIMERMSG_RTC:
        RtcTicks += kRtcPeriod;
        if (_ipcfg.RtcAdvTime && RtcTicks > _ipcfg.RtcAdvTime) _RTCSendRtAdv();
        break;
    default:
        break;
    }
}
