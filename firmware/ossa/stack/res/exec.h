// The stack's executive: the 100 ms work, the half-second layer timers, the broadcast of the
// system messages to the layers, the shared reference-count increment, and the IPv4 settings.
//
// ExecTimer, TimerHSTick, ExecLowResource and every layer handler run under the kernel lock;
// TimerNew and TimerFree are called by those handlers under the same lock. The timer list has
// no lock of its own.
#pragma once

#include <cstdint>

// The system messages every layer handler receives.
enum : uint32_t { MSG_EXEC_SYSTEM_INIT = 1, MSG_EXEC_SYSTEM_SHUTDOWN = 2, MSG_EXEC_LOW_RESOURCES = 3 };

typedef void (*ExecHandler)(uint32_t Msg);

// A layer's message handler and its id, in broadcast order.
struct TASK {
    ExecHandler pHandler;
    uint32_t TaskId;
};
constexpr int EXEC_LAYERS = 10;

// A half-second periodic timer.
struct TTIMER {
    uint32_t Type;       // HTYPE_TIMER while alive, 0 after TimerFree
    TTIMER* pNext;       // the list is ordered by Trigger
    ExecHandler pHandler;
    uint32_t Msg;
    uint32_t Trigger;    // MasterTicks at which the timer fires next
    uint32_t Period;     // half-seconds, at least 1
};
static_assert(sizeof(TTIMER) == 6 * 4);

// IPv4 settings, written by the configuration database as IP items 1..45 in field order.
struct IPCONFIG {
    uint32_t IcmpDoRedirect, IcmpTtl, IcmpTtlEcho, IpIndex, IpForwarding, IpNatEnable, IpFilterEnable,
        IpReasmMaxTime, IpReasmMaxSize, IpDirectedBCast, TcpReasmMaxPkt, RtcEnableDebug, RtcAdvTime,
        RtcAdvLife;
    int RtcAdvPref;
    uint32_t RtArpDownTime, RtKeepaliveTime, RtArpInactvity, RtCloneTimeout, RtDefaultMTU, SockTtlDefault,
        SockTosDefault;
    int SockMaxConnect;
    uint32_t SockTimeConnect, SockTimeIo;
    int SockTcpTxBufSize, SockTcpRxBufSize, SockTcpRxLimit, SockUdpRxLimit, SockBufMinTx, SockBufMinRx;
    uint32_t PipeTimeIo;
    int PipeBufSize, PipeBufMinTx, PipeBufMinRx;
    uint32_t TcpKeepIdle, TcpKeepIntvl, TcpKeepMaxIdle, IcmpDontReplyBCast, IcmpDontReplyMCast, RtGarp,
        IcmpDontReplyEcho, UdpSendIcmpPortUnreach, TcpSendRst;
    int SockRawEthRxLimit;
};
static_assert(sizeof(IPCONFIG) == 45 * 4);

extern "C" {
extern IPCONFIG _ipcfg;
// The layers' handlers, broadcast in table order; each layer puts its handler in its row.
extern TASK tasks[EXEC_LAYERS];
// The transports' 100 ms scans, run by every ExecTimer in this order (IPv4 TCP, IPv6 TCP);
// each transport puts its scan in its slot.
extern void (*ExecTimeoutChecks[2])(void);
// Half-second ticks since load, advanced only by TimerHSTick, never reset.
extern uint32_t MasterTicks;

// Start and stop the executive; task context, kernel lock not held (each takes it).
void ExecOpen(void);
void ExecClose(void);
void ExecTimer(void);
void ExecLowResource(void);
// Adds one reference to a record whose second word is its reference count (0xFFFF: permanent).
void ExecHRef(void* h);

void* TimerNew(ExecHandler pHandler, uint32_t HSCount, uint32_t Msg);
void TimerFree(void* h);
void TimerHSTick(void);
}
