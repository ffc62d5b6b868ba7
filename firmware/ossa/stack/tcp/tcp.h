// TCP over IPv4: the control block of a connection, the list of all of them, the statistics,
// sequence arithmetic, the teardown and bare-segment routines, the 100 ms timers with the RTT
// estimator, control-segment output and the bounded walk over a received segment's options.
// Everything runs under the kernel lock (llEnter) on the stack's task or a caller's task;
// nothing here blocks.
//
// The owning socket is reached only through TcpSockOps (its addresses, its receive room, its
// keep-alive option, notifications and its pending error), which the socket layer installs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"

// Connection states (t_state).
enum : int {
    TSTATE_CLOSED = 0,
    TSTATE_LISTEN = 1,
    TSTATE_SYNSENT = 2,
    TSTATE_SYNRCVD = 3,
    TSTATE_ESTAB = 4,
    TSTATE_CLOSEWAIT = 5,
    TSTATE_FINWAIT1 = 6,
    TSTATE_CLOSING = 7,
    TSTATE_LASTACK = 8,
    TSTATE_FINWAIT2 = 9,
    TSTATE_TIMEWAIT = 10,
};
extern const char* const TcpStateName[11];

// TCP-level options (level SOL_TCP).
enum : int { TCP_NODELAY = 1, TCP_MAXSEG = 2, TCP_NOPUSH = 4, TCP_NOOPT = 8, TCP_SACKPERMITTED = 16, TCP_MAXRTT = 32 };

// Bits of t_flags.
enum : uint32_t {
    TF_ACKNOW = 0x0001,
    TF_DELACK = 0x0002,
    TF_NODELAY = 0x0004,
    TF_NOOPT = 0x0008,
    TF_NOPUSH = 0x0010,
    TF_SENTFIN = 0x0020,
    TF_MSSFIXED = 0x0040,
    TF_FORCE = 0x0200,
    TF_DETACHED = 0x0400,
    TF_OUTRETRY = 0x0800,
    TF_SACKPERMIT = 0x1000,
};

// Header flags.
enum : uint8_t { TH_FIN = 0x01, TH_SYN = 0x02, TH_RST = 0x04, TH_PSH = 0x08, TH_ACK = 0x10, TH_URG = 0x20 };

// The TCP header (network order); options follow.
struct TCPHDR {
    uint16_t SrcPort;
    uint16_t DstPort;
    uint32_t Seq;
    uint32_t Ack;
    uint8_t HdrLen;   // words in the high nibble
    uint8_t Flags;
    uint16_t WindowSize;
    uint16_t TCPChecksum;
    uint16_t UrgPtr;
};
static_assert(sizeof(TCPHDR) == 20 && offsetof(TCPHDR, HdrLen) == 12 && offsetof(TCPHDR, UrgPtr) == 18);
constexpr uint32_t TCPHDR_SIZE = 20;
constexpr uint32_t TCP_MAX_OPTIONS = 40;


// An out-of-order segment, laid out at the front of its own packet's buffer.
struct TCPREASM {
    TCPREASM* pNext;
    PBM_Pkt* pPkt;
    uint32_t seq, end_seq;
    uint32_t eatseq, eatflag;
    uint32_t arrival;
    uint8_t* pData;
};

constexpr uint32_t SACK_TABLE_SIZE = 64;
struct SACK_TxEntry {
    uint32_t leftEdge, rightEdge, sacked;
};
struct SACK_RcvEntry {
    uint32_t leftEdge, rightEdge, arrival;
};
struct SACK_Info {
    uint32_t rexmtTimeout;
    uint32_t rexmtIndex;
    SACK_TxEntry SACK_txTable[SACK_TABLE_SIZE];
    uint32_t txTableTop, txTableBottom;
    SACK_RcvEntry SACK_rcvTable[SACK_TABLE_SIZE];
    uint32_t rcvTableTop, rcvTableBottom;
};

struct TCPPROT {
    TCPPROT* pNext;
    TCPPROT* pPrev;
    void* hSock;
    void* hSBRx;
    void* hSBTx;
    uint32_t reasm_pkt_cnt;
    TCPREASM* pReasm;
    uint32_t TicksRexmt;
    uint32_t TicksPersist;
    uint32_t TicksKeep;
    uint32_t TicksWait2;
    uint32_t t_mss;
    int t_state;
    int t_rtxindex;
    uint32_t t_flags;
    uint32_t iss;
    uint32_t snd_una;
    uint32_t snd_nxt;
    uint32_t snd_max;
    uint32_t snd_up;
    uint32_t snd_wnd_max;
    uint32_t snd_wnd;
    uint32_t snd_cwnd;
    uint32_t snd_wndack;
    uint32_t rcv_nxt;
    uint32_t rcv_up;
    uint32_t rcv_adv;
    uint32_t t_tidle;
    uint32_t t_trtt;
    uint32_t t_rttseq;
    uint32_t t_trtx;
    int32_t t_srtt;
    int32_t t_rttvar;
    uint32_t t_maxrtt;
    int t_softerror;
    SACK_Info* pSack;
    uint32_t TicksSackRexmt;
    uint32_t sackActive;
    uint32_t arrivalOrder;
    const struct TcpFamily* fam;   // the address family the connection runs over
    // The acknowledgements answering segments outside the window (and challenges) in the
    // current span: at most TCP_OOW_ACK_BURST per TCP_OOW_ACK_SPAN_MS of stack uptime.
    uint32_t oowAckSpanStart;      // uptime in ms when the span began
    uint32_t oowAcks;
};

// The allowance of acknowledgements for segments outside the window, per connection: ten in
// five seconds, as recommended for challenge ACKs. Two ends that each find the other's segments
// outside their window can then never keep answering each other.
constexpr uint32_t TCP_OOW_ACK_BURST = 10;
constexpr uint32_t TCP_OOW_ACK_SPAN_MS = 5000;

// A connection's two ends (addresses and ports in network order).
struct TCPENDS {
    uint32_t LIP, FIP;
    uint16_t LPort, FPort;
};

// What TCP needs of its socket; the socket layer of each address family installs one table.
// Each entry takes the control block's hSock.
struct TcpSockOps {
    void (*ends)(void* hSock, TCPENDS* pEnds);
    void (*buffers)(void* hSock, void** phSBRx, void** phSBTx);
    uint32_t (*txFlags)(void* hSock);        // OptionFlags & (SO_DONTROUTE | SO_BROADCAST)
    bool (*keepAlive)(void* hSock);          // SO_KEEPALIVE set
    int (*notify)(void* hSock, int Code);    // SockNotify: 0 when received data was refused
    void (*setError)(void* hSock, int Error);   // into ErrorPending
    bool (*oobInline)(void* hSock);          // SO_OOBINLINE set
    void (*setOOBMark)(void* hSock, int32_t Mark);
    void (*setOOBData)(void* hSock, uint8_t Byte);
    // A close waiting on its linger time: true when one was (its flag is cleared and the closer woken).
    bool (*endLinger)(void* hSock);
    // The application has let go of the socket: closed it, or waits in a lingering close.
    bool (*closedByApp)(void* hSock);
    void (*spawnAbort)(void* hSock);         // a child that did not complete its passive open
    // A packet whose IP header is laid out from the socket, with Payload bytes after it.
    PBM_Pkt* (*createPacket)(void* hSock, uint32_t Payload);
    void (*validateRoute)(void* hSock);      // drop the cached route and look it up again
};
// The IPv4 socket layer's table (sock.cpp); TcpSock points at it unless a test stands in.
extern const TcpSockOps SockTcpOps;
extern const TcpSockOps* TcpSock;

struct TCPSTATS;

// A received segment, checked by its family's input: the IP header, the TCP header, the
// numbers in host order; the packet's data is the segment's data.
struct TcpSegment {
    const void* ip;   // IPHDR or IPV6HDR
    TCPHDR* th;
    uint32_t seq, ack, len, optlen;
    uint8_t flags;
    uint16_t window, urp;
};

// What differs between TCP over IPv4 and over IPv6. Every control block points at the table of
// its family; the protocol control, input, output and timers are one code for both.
struct TcpFamily {
    const TcpSockOps* const* sock;   // the socket layer's table (through TcpSock for IPv4)
    TCPSTATS* stats;
    TCPPROT** list;                  // the blocks the family's tick walks
    uint32_t wait2Ticks;             // FIN_WAIT_2: the first timeout and the idle bound
    // The MSS the route to the peer allows: its MTU less the IP and TCP headers.
    uint32_t (*routeMss)(TCPPROT* pt);
    // The initial send sequence number from the connection's ends.
    uint32_t (*newIss)(TCPPROT* pt);
    // The peer may not be connected to (broadcast or multicast).
    bool (*peerNotUnicast)(TCPPROT* pt);
    // Completes a built segment of seglen bytes at th (addresses, checksum) and hands it to
    // IP: 0 or IP's error. pEnds are the connection's ends as TcpEnds gave them for the
    // header. The payload behind the header and its options has the plain sum payloadSum
    // (sum.h; 0 without payload).
    int (*transmit)(TCPPROT* pt, const TCPENDS* pEnds, PBM_Pkt* pPkt, TCPHDR* th, uint32_t seglen,
                    uint64_t payloadSum);
    // A bare ACK from the connection's ends (keep-alive probe).
    void (*probe)(TCPPROT* pt, uint32_t ack, uint32_t seq);
    // The socket and its block of a received segment (Match as the lists' resolve), or null.
    void* (*resolve)(const TcpSegment* pSeg, uint32_t Match, uint32_t* MaxFlag, TCPPROT** ppt);
    // A reset answering a received segment, to its sender.
    void (*reset)(const TcpSegment* pSeg, uint32_t ack, uint32_t seq, uint8_t flags);
};
extern const TcpFamily TcpIpv4;

struct TCPSTATS {
    uint32_t ConnAttempt, ConnDrops, Accepts, Drops, PersistTimeout, KeepTimeout, RexmtTimeout, KeepProbe, KeepDrops,
        TimeoutDrops, Connects, RttUpdated, DelAck, SndTotal, SndProbe, SndPack, SndByte, SndRexmitPack, SndRexmitByte,
        SndAcks, SndCtrl, SndUrg, SndWinUp, SndNoBufs, SegsTimed, RcvTotal, RcvShort, RcvHdrSize, RcvBadSum, RcvDupPack,
        RcvDupByte, RcvPartDupPack, RcvPartDupByte, RcvAfterClose, RcvAfterWinPack, RcvAfterWinByte, RcvWinProbe,
        RcvDupAck, RcvAckTooMuch, RcvAckPack, RcvAckByte, RcvWinUpd, RcvPack, RcvByte, RcvOOPack, RcvOOByte;
};
static_assert(sizeof(TCPSTATS) == 46 * 4);

// Drops of this module that have no counter of their own in TCPSTATS, by reason.
struct TCPDROPS {
    uint32_t BadOptions;     // an option runs past the option area or has a length below 2
    uint32_t NotUnicast;     // a segment to or from a broadcast or multicast address
    uint32_t CtlBadSeq;      // an ICMP error quoting a sequence number we have not sent
    uint32_t SourceQuench;   // source quench, ignored
    uint32_t SackIgnored;    // SACK blocks outside (snd_una, snd_max]
    uint32_t ChallengeAcks;  // a RST or SYN not at the exact sequence, answered with an ACK
    uint32_t ReasmFull;      // an out-of-order segment with the queue full
    uint32_t ListenFull;     // a connection request to a listener whose backlog is all established
    uint32_t HalfOpenReplaced;   // a half-open connection that gave its place to a new request
    uint32_t Refused;        // a segment for no connection or unacceptable to it, answered with a reset
    uint32_t Unacceptable;   // dropped by the state machine without an answer (no SYN where one is
                             // needed, no ACK on a synchronised connection, a reset before synchronisation)
    uint32_t AckThrottled;   // a segment outside the window or a challenge left unanswered: the
                             // connection's allowance of such acknowledgements was spent
};

extern "C" {
extern TCPPROT* ptTimeFirst;
extern PSEUDO tpseudo;
extern TCPSTATS OSSA_tcps;
extern TCPDROPS OSSA_tcpdrops;
extern const uint32_t tcp_backoff[13];
}

inline const TcpSockOps* tcp_sock(const TCPPROT* pt) { return *pt->fam->sock; }
inline TCPSTATS& tcp_stats(const TCPPROT* pt) { return *pt->fam->stats; }

// Sequence comparisons modulo 2^32.
constexpr bool SEQ_LT(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
constexpr bool SEQ_LEQ(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }
constexpr bool SEQ_GT(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
constexpr bool SEQ_GEQ(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

// Protocol control (tcpprot.cpp).
int TcpPrAttach(void* h, void** phTcp);
// A new control block of a family for socket h, linked into the family's list.
int TcpAttachTo(const TcpFamily* fam, void* h, void** phTcp);
int TcpPrDetach(void* h, void** phTcp, int fatal);
int TcpPrListen(TCPPROT* pt);
int TcpPrConnect(TCPPROT* pt);
int TcpPrDisconnect(TCPPROT* pt);
int TcpPrSend(TCPPROT* pt, unsigned char* pBuf, int32_t Size, int32_t* pRetSize);
int TcpPrSendOOB(TCPPROT* pt, unsigned char* pBuf, int32_t Size, int32_t* pRetSize);
int TcpPrRecv(TCPPROT* pt);
int TcpPrGetState(TCPPROT* pt);
void TcpPrInherit(TCPPROT* ptParent, TCPPROT* ptChild);
int TcpPrSetOption(TCPPROT* pt, int Prop, void* pBuf, int size);
int TcpPrGetOption(TCPPROT* pt, int Prop, void* pBuf, int* psize);
void TcpPrCtlError(TCPPROT* pt, uint32_t Code, int Error, uint32_t QuotedSeq);
void TcpTimeoutAdd(TCPPROT* pt);
void TcpTimeoutRemove(TCPPROT* pt);
uint32_t TcpValidateMetrics(TCPPROT* pt, uint32_t rcvmss);
void TcpDrop(TCPPROT* pt, int Error);
void TcpClose(TCPPROT* pt);
void TcpEnterTimeWait(TCPPROT* pt);
void TcpGenPacket(TCPPROT* pt, uint32_t IPDst, uint32_t IPSrc, uint16_t PortDst, uint16_t PortSrc, uint32_t ack,
                  uint32_t seq, uint8_t flags);
void TcpChecksum(TCPHDR* pTcpHdr);
// The same checksum when the segment's bytes past its first `Summed` (an even count) have
// already been summed to RestSum (a plain sum, sum.h) as they were copied in.
void TcpChecksumSummed(TCPHDR* pTcpHdr, uint32_t Summed, uint64_t RestSum);
// The window to advertise: the receive buffer's free room, 0..65535. Inline: every output
// pass asks.
inline uint32_t TcpRcvWindow(const TCPPROT* pt)
{
    const SB* rx = static_cast<const SB*>(pt->hSBRx);
    if (!rx) return 0;
    const int32_t room = rx->Max - rx->Total;
    return room <= 0 ? 0 : (room > 65535 ? 65535u : static_cast<uint32_t>(room));
}
void TcpEnds(TCPPROT* pt, TCPENDS* pEnds);
// Draws the key of the initial send sequence numbers, at each start of the stack; a random
// source that keeps failing stops the stack (NC_NetStop(-1)).
void TcpDrawIssKey(void);
// Initial send sequence number of a connection: a 4 us clock plus a keyed hash of its ends.
uint32_t TcpNewIss(const TCPENDS* pEnds);
// The same over the bytes of a connection's ends (addresses and ports as stored).
uint32_t TcpNewIssOf(const uint8_t* pEnds, uint32_t Len);
// True when an address may be neither the far end of a connection nor the target of a reset.
bool TcpNotUnicast(uint32_t IP);

// Timers (tcptimer.cpp).
void TcpTimeoutCheck(void);
// One tick over a family's list.
void TcpTimeoutCheckList(TCPPROT** list);
void TcpTimeoutRexmt(TCPPROT* pt);
void TcpTimeoutSackRexmt(TCPPROT* pt);
void TcpTimeoutPersist(TCPPROT* pt);
void TcpTimeoutKeep(TCPPROT* pt);
void TcpTimeoutWait2(TCPPROT* pt);
void TcpSetPersist(TCPPROT* pt);
void TcpXmitTimer(TCPPROT* pt, uint32_t urtt);

// Input (tcpin.cpp): a datagram of protocol 6 from IPv4 receive, always consumed.
extern "C" void TcpInput(PBM_Pkt* pPkt);
// A segment its family's input has checked, through the state machine; takes the packet.
void TcpSegmentInput(const TcpFamily* fam, PBM_Pkt* pPkt, const TcpSegment& seg);

// The receive data path and the SACK scoreboard (tcpdata.cpp), shared by both address families:
// each takes the socket table of the connection's family.
// Drops the transmit-table entries `ack` covers; stops the SACK timer once the table is empty.
void TcpSackAckPrune(TCPPROT* pt, uint32_t ack);
// Marks the transmit-table entries that the Count blocks cover (host order edges).
void TcpSackMark(TCPPROT* pt, const uint32_t* pLeft, const uint32_t* pRight, uint32_t Count);
// The urgent byte of a segment whose data is at pData: out of band unless inline.
struct TcpUrgent {
    uint32_t eatflag, eatseq;
};
TcpUrgent TcpUrgentStep(const TcpSockOps* so, TCPPROT* pt, uint8_t* pData, uint32_t seq, uint32_t len, uint8_t flags,
                        uint16_t urp);
// Delivers or queues a segment's data (at DataOffset, ValidLen = len); takes the packet over
// when len > 0 and may clear FIN in *pFlags.
void TcpDataStep(const TcpSockOps* so, TCPPROT* pt, PBM_Pkt* pPkt, uint32_t seq, uint32_t len, uint8_t* pFlags,
                 TcpUrgent urg);

// Output (tcpout.cpp).
int TcpOutput(TCPPROT* pt);

// Options of a received segment (tcpopt.cpp).
struct TCPOPTS {
    uint32_t mss;          // 0 when none (only taken from a SYN, clamped)
    bool sackPermitted;    // only from a SYN
    uint32_t sackCount;    // blocks kept: inside (snd_una, snd_max], well formed
    uint32_t sackLeft[4], sackRight[4];
};
constexpr uint32_t TCP_MSS_MIN = 64;
constexpr uint32_t TCP_MSS_MAX = 65495;   // the largest that fits an IPv4 datagram
// Walks the option area of a segment; false when it is malformed (the segment is dropped).
bool TcpParseOptions(const uint8_t* pOpt, uint32_t Len, bool Syn, uint32_t snd_una, uint32_t snd_max, TCPOPTS* pOut);
