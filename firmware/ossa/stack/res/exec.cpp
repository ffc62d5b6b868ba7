// The executive: start and stop broadcasts, the 100 ms work and the low-resource broadcast.
#include "ossa/stack/res/exec.h"

#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/igmp/igmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/lli6/lli6.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/tcp6/tcp6.h"

IPCONFIG _ipcfg = {
    .IcmpDoRedirect = 1, .IcmpTtl = 64, .IcmpTtlEcho = 255, .IpIndex = 1, .IpForwarding = 0, .IpNatEnable = 0,
    .IpFilterEnable = 0, .IpReasmMaxTime = 10, .IpReasmMaxSize = 3020, .IpDirectedBCast = 1, .TcpReasmMaxPkt = 2,
    .RtcEnableDebug = 0, .RtcAdvTime = 0, .RtcAdvLife = 120, .RtcAdvPref = 0, .RtArpDownTime = 20,
    .RtKeepaliveTime = 120, .RtArpInactvity = 3, .RtCloneTimeout = 120, .RtDefaultMTU = 1500, .SockTtlDefault = 64,
    .SockTosDefault = 0, .SockMaxConnect = 8, .SockTimeConnect = 80, .SockTimeIo = 0, .SockTcpTxBufSize = 8192,
    .SockTcpRxBufSize = 8192, .SockTcpRxLimit = 8192, .SockUdpRxLimit = 8192, .SockBufMinTx = 2048,
    .SockBufMinRx = 1, .PipeTimeIo = 0, .PipeBufSize = 2048, .PipeBufMinTx = 256, .PipeBufMinRx = 1,
    .TcpKeepIdle = 72000, .TcpKeepIntvl = 750, .TcpKeepMaxIdle = 6000, .IcmpDontReplyBCast = 0,
    .IcmpDontReplyMCast = 0, .RtGarp = 0, .IcmpDontReplyEcho = 0, .UdpSendIcmpPortUnreach = 1, .TcpSendRst = 1,
    .SockRawEthRxLimit = 8192,
};

// Ids 1..10 in broadcast order: ARP, IPv4, routes, NAT, route control, IGMP, IPv6 fragments,
// neighbours, IPv6 bindings, IPv6 routes.
TASK tasks[EXEC_LAYERS] = {
    {LLIMsg, 1}, {IPMsg, 2}, {RouteMsg, 3}, {NatMsg, 4}, {RTCMsg, 5},
    {IGMPMsg, 6}, {IPv6FragMsg, 7}, {LLI6Msg, 8}, {Bind6Msg, 9}, {Route6Msg, 10},
};

// The 100 ms scans of the transports: TCP over IPv4, then TCP over IPv6.
void (*ExecTimeoutChecks[2])(void) = {TcpTimeoutCheck, TCP6TimeoutCheck};

namespace {

constexpr uint32_t EXEC_CLOSED = 0, EXEC_OPENING = 1, EXEC_OPEN = 2;
constexpr int kTicksPerHalfSecond = 5;
constexpr uint32_t kPermanentRefs = 0xFFFF;

uint32_t ExecStatus;
int count;   // 100 ms ticks since the last half-second tick, 0..4

void ExecBroadcast(uint32_t Msg)
{
    for (const TASK& t : tasks)
        if (t.pHandler) t.pHandler(Msg);
}

// The start and shutdown broadcasts run under the kernel lock like every other handler call:
// handlers create and free timers, and other tasks may still be inside socket calls.
void locked_broadcast(uint32_t Msg)
{
    llEnter();
    ExecBroadcast(Msg);
    llExit();
}

}  // namespace

void ExecOpen(void)
{
    if (ExecStatus != EXEC_CLOSED) {
        DbgPrintf(DBG_ERROR, "ExecStart: Already Open");
        return;
    }
    ExecStatus = EXEC_OPENING;
    ICMPClearStats();
    locked_broadcast(MSG_EXEC_SYSTEM_INIT);
    TcpDrawIssKey();
    OSSA_raweths = {};
    RawEthSockPcbInit();
    ExecStatus = EXEC_OPEN;
}

void ExecClose(void)
{
    llEnter();
    LoopbackFlush();   // before the layers they are addressed to go
    SockPcbCleanup();
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot) SockCleanPcb(prot, 0);
    Sock6PcbCleanup();
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot) Sock6CleanPcb(prot, IPV6_UNSPECIFIED_ADDRESS);
    RawEthSockPcbCleanup();
    llExit();
    locked_broadcast(MSG_EXEC_SYSTEM_SHUTDOWN);
    ExecStatus = EXEC_CLOSED;
}

void ExecTimer(void)
{
    for (auto* check : ExecTimeoutChecks)
        if (check) check();
    if (count == kTicksPerHalfSecond - 1) {
        count = 0;
        TimerHSTick();
    } else {
        ++count;
    }
}

void ExecLowResource(void)
{
    ExecBroadcast(MSG_EXEC_LOW_RESOURCES);
    SockPcbCleanup();
}

void ExecHRef(void* h)
{
    uint32_t* refs = static_cast<uint32_t*>(h) + 1;
    if (*refs != kPermanentRefs) ++*refs;
}
