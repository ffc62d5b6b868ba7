// The console's "stat" and "socket" commands and the shared counter lines (constat.h).
#include "ossa/tools/console/constat.h"

#include "ossa/nettools/inet/inet.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/udp/udp.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/tools/console/conprint.h"

namespace {

constexpr uint32_t kSocketTableBytes = 2048;   // 102 snapshots

// Two counters to a line: the first ends in two blanks, the second in a newline.
#define CON_PAIR(rec, a, b) {#a, &(rec).a, "  "}, {#b, &(rec).b, "\n"}

const char* const kTcpStates[] = {"CLOSED",   "LISTEN",  "SYNSENT", "SYNRCVD",  "ESTABLISHED", "CLOSEWAIT",
                                  "FINWAIT1", "CLOSING", "LASTACK", "FINWAIT2", "TIMEWAIT"};

const char* tcp_state(uint32_t s) { return s < sizeof kTcpStates / sizeof kTcpStates[0] ? kTcpStates[s] : "UNKNOWN"; }

struct ICMP_TYPE_ROW {
    const char* name;
    uint32_t type;
};
constexpr ICMP_TYPE_ROW kIcmpTypes[] = {
    {"ECHO", 8},     {"ECHOREPLY", 0},     {"TSTAMP", 13},   {"TSTAMPREPLY", 14}, {"IREQ", 15},
    {"IREQREPLY", 16}, {"MASKREQ", 17},    {"MASKREPLY", 18}, {"UNREACH", 3},     {"SOURCEQUENCH", 4},
    {"REDIRECT", 5}, {"ROUTERADVERT", 9}, {"ROUTERSOLICIT", 10}, {"TIMXCEED", 11}, {"PARAMPROB", 12},
};

struct STAT_ROW {
    const char* word;
    void (*dump)(void);
};
void dump_nat(void) {}
const STAT_ROW kStatRows[] = {
    {"ip", DumpIPStats}, {"icmp", DumpICMPStats}, {"tcp", DumpTCPStats}, {"udp", DumpUDPStats}, {"nat", dump_nat},
};

struct SOCKET_ROW {
    const char* word;
    uint32_t protocol;
};
const SOCKET_ROW kSocketRows[] = {{"tcp", SOCKPROT_TCP}, {"udp", SOCKPROT_UDP}, {"raw", SOCKPROT_RAW}};

}  // namespace

void ConPrintCounters(int indent, int width, const CON_COUNTER* counters, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        ConPrintf("%*s%-*s= %010u%s", indent, "", width, counters[i].label, *counters[i].value, counters[i].end);
}

void ConPrintTcpCounters(const TCPSTATS& s)
{
    const CON_COUNTER c[] = {
        CON_PAIR(s, RcvTotal, RcvShort),           CON_PAIR(s, RcvHdrSize, RcvBadSum),
        CON_PAIR(s, RcvAfterClose, RcvDupAck),     CON_PAIR(s, RcvPack, RcvByte),
        CON_PAIR(s, RcvAckPack, RcvAckByte),       CON_PAIR(s, RcvDupPack, RcvDupByte),
        CON_PAIR(s, RcvPartDupPack, RcvPartDupByte), CON_PAIR(s, RcvAfterWinPack, RcvAfterWinByte),
        CON_PAIR(s, RcvOOPack, RcvOOByte),         CON_PAIR(s, RcvWinUpd, RcvWinProbe),
        CON_PAIR(s, RcvAckTooMuch, SndNoBufs),     CON_PAIR(s, SndTotal, SndProbe),
        {"SndPack (data)", &s.SndPack, "  "},      {"SndByte (data)", &s.SndByte, "\n"},
        CON_PAIR(s, SndRexmitPack, SndRexmitByte), CON_PAIR(s, SndAcks, SndCtrl),
        CON_PAIR(s, SndUrg, SndWinUp),             CON_PAIR(s, SegsTimed, RttUpdated),
        CON_PAIR(s, Connects, ConnAttempt),        CON_PAIR(s, Drops, ConnDrops),
        CON_PAIR(s, Accepts, TimeoutDrops),        CON_PAIR(s, KeepDrops, DelAck),
        CON_PAIR(s, KeepProbe, PersistTimeout),    CON_PAIR(s, KeepTimeout, RexmtTimeout),
    };
    ConPrintCounters(2, 15, c, sizeof c / sizeof c[0]);
}

void ConPrintUdpRawCounters(const UDPSTATS& u, const RAWSTATS& r)
{
    const CON_COUNTER udp[] = {
        {"RcvTotal", &u.RcvTotal, "\n"},   {"RcvShort", &u.RcvShort, "\n"},     {"RcvBadLen", &u.RcvBadLen, "\n"},
        {"RcvBadSum", &u.RcvBadSum, "\n"}, {"RcvFull", &u.RcvFull, "\n"},       {"RcvNoPort", &u.RcvNoPort, "\n"},
        {"RcvNoPortB", &u.RcvNoPortB, "\n"}, {"SndTotal", &u.SndTotal, "\n"},   {"SndNoPacket", &u.SndNoPacket, "\n"},
    };
    const CON_COUNTER raw[] = {
        {"RcvTotal", &r.RcvTotal, "\n"}, {"RcvFull", &r.RcvFull, "\n"},
        {"SndTotal", &r.SndTotal, "\n"}, {"SndNoPacket", &r.SndNoPacket, "\n"},
    };
    ConPrintCounters(2, 15, udp, sizeof udp / sizeof udp[0]);
    ConPrintf("\nRAW Statistics:\n");
    ConPrintCounters(2, 15, raw, sizeof raw / sizeof raw[0]);
}

extern "C" {

void DumpIPStats(void)
{
    const IPSTATS& s = OSSA_ips;
    const CON_COUNTER c[] = {
        CON_PAIR(s, Total, Odropped),        CON_PAIR(s, Badsum, Badhlen),
        CON_PAIR(s, Badlen, Badoptions),     CON_PAIR(s, Badvers, Forward),
        CON_PAIR(s, Noproto, Delivered),     CON_PAIR(s, Cantforward, CantforwardBA),
        CON_PAIR(s, Expired, Redirectsent),  CON_PAIR(s, Localout, Localnoroute),
        CON_PAIR(s, CacheHit, CacheMiss),    CON_PAIR(s, Fragments, Fragdropped),
        CON_PAIR(s, Fragtimeout, Reassembled), CON_PAIR(s, Ofragments, Fragmented),
        CON_PAIR(s, Cantfrag, Filtered),
    };
    ConPrintf("\nIP Statistics:\n");
    ConPrintCounters(3, 14, c, sizeof c / sizeof c[0]);
}

void DumpICMPStats(void)
{
    ConPrintf("\nICMP Statistics:\n");
    ConPrintf("    ICMP Rx Errors: %u\n", OSSA_ICMPInErrors);
    ConPrintf("    ICMP Tx Errors: %u\n", OSSA_ICMPOutErrors);
    for (const ICMP_TYPE_ROW& t : kIcmpTypes)
        ConPrintf("    %-17sIn: %010u     Out: %010u\n", t.name, OSSA_ICMPIn[t.type], OSSA_ICMPOut[t.type]);
}

void DumpTCPStats(void)
{
    ConPrintf("\nTCP Statistics:\n");
    ConPrintTcpCounters(OSSA_tcps);
}

void DumpUDPStats(void)
{
    ConPrintf("\nUDP Statistics:\n");
    ConPrintUdpRawCounters(OSSA_udps, OSSA_raws);
}

void ConCmdStat(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[Stat Command]\n",
        "\nCalled to dump out internal stack statistics.\n\n",
        "stat ip      - Print out IP statistics\n",
        "stat icmp    - Print out ICMP statistics\n",
        "stat tcp     - Print out TCP statistics\n",
        "stat udp     - Print out UDP and RAW statistics\n",
        "stat nat     - Print out NAT statistics\n\n",
    };
    if (ntok == 0) return ConPrintLines(kHelp);
    if (ntok == 1) {
        for (const STAT_ROW& r : kStatRows) {
            if (stricmp(tok[0], r.word) == 0) return r.dump();
        }
    }
    ConPrintf("\nIllegal argument. Type 'stat' for help\n");
}

void DumpSockets(uint32_t protocol)
{
    auto* buf = static_cast<unsigned char*>(mmBulkAlloc(kSocketTableBytes));
    if (!buf) return;
    llEnter();
    const uint32_t n = SockGetPcb(protocol, kSocketTableBytes, buf);
    llExit();
    ConPrintf("\nLocal IP         LPort  Foreign IP       FPort  State\n");
    ConPrintf("---------------  -----  ---------------  -----  -----------\n");
    const auto* pcb = reinterpret_cast<const SOCKPCB*>(buf);
    for (uint32_t i = 0; i < n; ++i) {
        char local[IPN_TEXT_LEN], foreign[IPN_TEXT_LEN];
        NtIPN2Str(pcb[i].IPAddrLocal, local);
        NtIPN2Str(pcb[i].IPAddrForeign, foreign);
        ConPrintf("%-15s  %-5u  ", local, HNC16(static_cast<uint16_t>(pcb[i].PortLocal)));
        ConPrintf("%-15s  %-5u", foreign, HNC16(static_cast<uint16_t>(pcb[i].PortForeign)));
        if (protocol == SOCKPROT_TCP) ConPrintf("  %s\n", tcp_state(pcb[i].State));
        else ConPrintf("\n");
    }
    ConPrintf("\n");
    mmBulkFree(buf);
}

void ConCmdSocket(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[Socket Command]\n",
        "\nCalled to print the status of all sockets in the system\n\n",
        "socket tcp   - Print out TCP socket status\n",
        "socket udp   - Print out UDP socket status\n",
        "socket raw   - Print out RAW socket status\n\n",
    };
    if (ntok == 0) return ConPrintLines(kHelp);
    if (ntok == 1) {
        for (const SOCKET_ROW& r : kSocketRows) {
            if (stricmp(tok[0], r.word) == 0) return DumpSockets(r.protocol);
        }
    }
    ConPrintf("\nError in command line. Type 'socket' for help\n");
}

}  // extern "C"
