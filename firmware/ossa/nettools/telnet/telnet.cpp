// The telnet server (telnet.h): the service's registration, the bridging loop, the parser of
// network input with its option state machine, and the converter of terminal output.
#include "ossa/nettools/telnet/telnet.h"

#include <sys/time.h>

#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"

namespace {

constexpr int kDefaultMaxCon = 4;
constexpr int kDefaultPort = 23;
constexpr uint8_t kCR = 13, kLF = 10, kNUL = 0;

// States of the network-input parser.
enum : int {
    IN_DATA = 0,
    IN_IAC = 1,
    IN_CR = 2,
    IN_SB = 3,
    IN_WILL = 4,
    IN_WONT = 5,
    IN_DO = 6,
    IN_DONT = 7,
};

bool local(const TINSTANCE* pti, uint8_t opt) { return pti->options[opt] & TELOPT_LOCAL; }
bool remote(const TINSTANCE* pti, uint8_t opt) { return pti->options[opt] & TELOPT_REMOTE; }

int CmdWriteBytes(TINSTANCE* pti, const void* pData, int len)
{
    if (pti->tnetcnt + len > TELNET_BUFFER_BYTES) return 0;
    std::memcpy(pti->tnet + pti->tnetcnt, pData, static_cast<size_t>(len));
    pti->tnetcnt += len;
    return 1;
}

int CmdWriteCmd(TINSTANCE* pti, uint8_t cmd, uint8_t opt)
{
    const uint8_t bytes[3] = {TELCMD_IAC, cmd, opt};
    return CmdWriteBytes(pti, bytes, sizeof bytes);
}

// A data byte for the terminal: false when it must wait for the buffers to be flushed.
bool to_term(TINSTANCE* pti, uint8_t c)
{
    if (pti->ttermcnt > TELNET_BUFFER_BYTES - 2 || (local(pti, TELOPT_ECHO) && pti->tnetcnt > TELNET_BUFFER_BYTES - 2))
        return false;
    pti->tterm[pti->ttermcnt++] = c;
    return true;
}

// The answer to the option byte of WILL, WONT, DO or DONT: false when it could not be queued.
bool on_will(TINSTANCE* pti, uint8_t opt)
{
    if (opt == TELOPT_TM) return true;
    if (opt != TELOPT_BINARY && opt != TELOPT_SGA) return CmdWriteCmd(pti, TELCMD_DONT, opt);
    if (remote(pti, opt)) return true;
    if (!CmdWriteCmd(pti, TELCMD_DO, opt)) return false;
    pti->options[opt] |= TELOPT_REMOTE;
    return true;
}

bool on_wont(TINSTANCE* pti, uint8_t opt)
{
    if (!remote(pti, opt)) return true;
    if (!CmdWriteCmd(pti, TELCMD_DONT, opt)) return false;
    pti->options[opt] &= static_cast<uint8_t>(~TELOPT_REMOTE);
    return true;
}

bool on_do(TINSTANCE* pti, uint8_t opt)
{
    if (opt != TELOPT_BINARY && opt != TELOPT_ECHO && opt != TELOPT_SGA && opt != TELOPT_TM) return true;
    if (local(pti, opt)) return true;
    if (!CmdWriteCmd(pti, TELCMD_WILL, opt)) return false;
    if (opt != TELOPT_TM) pti->options[opt] |= TELOPT_LOCAL;   // every DO TIMING-MARK is answered
    return true;
}

bool on_dont(TINSTANCE* pti, uint8_t opt)
{
    if (!local(pti, opt)) return true;
    if (!CmdWriteCmd(pti, TELCMD_WONT, opt)) return false;
    pti->options[opt] &= static_cast<uint8_t>(~TELOPT_LOCAL);
    return true;
}

bool (*const kOptionAnswer[])(TINSTANCE*, uint8_t) = {on_will, on_wont, on_do, on_dont};

// One byte in the given state: the next state, or -1 to hold the byte back until the output
// buffers are flushed.
int parse_byte(TINSTANCE* pti, uint8_t c)
{
    switch (pti->InputState) {
    case IN_DATA:
        if (c == TELCMD_IAC) return IN_IAC;
        if (!to_term(pti, c)) return -1;
        return (c == kCR && !remote(pti, TELOPT_BINARY)) ? IN_CR : IN_DATA;
    case IN_IAC:
        switch (c) {
        case TELCMD_AYT: return CmdWriteBytes(pti, "YES", 3) ? IN_DATA : -1;
        case TELCMD_SB: return IN_SB;
        case TELCMD_WILL: return IN_WILL;
        case TELCMD_WONT: return IN_WONT;
        case TELCMD_DO: return IN_DO;
        case TELCMD_DONT: return IN_DONT;
        case TELCMD_IAC: return to_term(pti, c) ? IN_DATA : -1;
        default: return IN_DATA;   // the other commands mean nothing to this server
        }
    case IN_CR:
        if (c != kNUL) --pti->fnetridx;   // read again as data
        return IN_DATA;
    case IN_SB: return c == TELCMD_IAC ? IN_IAC : IN_SB;
    default: return kOptionAnswer[pti->InputState - IN_WILL](pti, c) ? IN_DATA : -1;
    }
}

void telnet_netdata(TINSTANCE* pti)
{
    while (pti->fnetridx < pti->fnetcnt) {
        const int next = parse_byte(pti, pti->fnet[pti->fnetridx++]);
        if (next < 0) {
            --pti->fnetridx;
            return;
        }
        pti->InputState = next;
    }
    pti->fnetcnt = 0;
}

void telnet_termdata(TINSTANCE* pti)
{
    const bool binary = local(pti, TELOPT_BINARY);
    while (pti->ftermridx < pti->ftermcnt) {
        if (pti->tnetcnt > TELNET_BUFFER_BYTES - 2) return;   // each byte takes two at most
        const uint8_t c = pti->fterm[pti->ftermridx++];
        if (c == kLF && !binary) pti->tnet[pti->tnetcnt++] = kCR;
        pti->tnet[pti->tnetcnt++] = c;
        if (c == TELCMD_IAC) pti->tnet[pti->tnetcnt++] = TELCMD_IAC;
        else if (c == kCR && !binary) pti->tnet[pti->tnetcnt++] = kNUL;
    }
    pti->ftermcnt = 0;
}

// The whole buffer to the network; false when the send failed, or when the network took nothing
// for TELNET_SEND_TIMEOUT_SECONDS. The limit is kept here, from the last progress: the socket's
// own send time-out starts again at every acknowledgement, and a peer whose window stays shut
// still acknowledges every probe.
bool flush(SOCKET s, uint8_t* buf, int* cnt)
{
    const uint8_t* p = buf;
    int left = *cnt;
    *cnt = 0;
    uint32_t deadline = llTimerGetTime(nullptr) + TELNET_SEND_TIMEOUT_SECONDS;
    while (left > 0) {
        const int r = OSSA_send(s, const_cast<uint8_t*>(p), left, MSG_DONTWAIT);
        const uint32_t now = llTimerGetTime(nullptr);
        if (r > 0) {
            p += r;
            left -= r;
            deadline = now + TELNET_SEND_TIMEOUT_SECONDS;
            continue;
        }
        if ((r < 0 && fdError() != OSSA_EWOULDBLOCK) || now >= deadline) return false;
        OSSA_fd_set wr = {1, {s}};
        timeval tv = {static_cast<int32_t>(deadline - now), 0};
        if (fdSelect(0, nullptr, &wr, nullptr, &tv) < 0) return false;
    }
    return true;
}

// What the terminal takes now of tterm, without waiting: the terminal side blocks in its own
// sends to us while it echoes, so a blocking send here could wait on it for ever. False when
// the terminal failed.
bool flush_term(TINSTANCE* pti, bool* progress)
{
    const int r = OSSA_send(pti->sTerm, pti->tterm, pti->ttermcnt, MSG_DONTWAIT);
    if (r > 0) {
        pti->ttermcnt -= r;
        std::memmove(pti->tterm, pti->tterm + r, static_cast<size_t>(pti->ttermcnt));
        *progress = true;
        return true;
    }
    if (r < 0 && fdError() == OSSA_EWOULDBLOCK) return true;
    pti->ttermcnt = 0;
    return false;
}

// A receive into buf: false when the side ended or failed.
bool fill(SOCKET s, uint8_t* buf, int* cnt, int* ridx)
{
    const int r = OSSA_recv(s, buf, TELNET_BUFFER_BYTES, 0);
    *cnt = r > 0 ? r : 0;
    *ridx = 0;
    return r > 0;
}

// Copies both ways until a side ends or fails. Network input is read only once the last read
// is parsed, and parsed only as far as the terminal takes it; terminal output is always read,
// so the two sides never wait on each other. After the client's end of stream, what it sent
// before still goes to the terminal: the session ends once that is taken, or once the terminal
// has taken nothing for TELNET_SEND_TIMEOUT_SECONDS.
void telnet_engine(TINSTANCE* pti)
{
    bool quit = false;
    bool netEnded = false;
    uint32_t deadline = 0;
    for (;;) {
        for (bool progress = true; progress;) {
            progress = false;
            if (pti->fnetcnt) {
                const int from = pti->fnetridx;
                telnet_netdata(pti);
                progress = pti->fnetridx != from || !pti->fnetcnt;
            }
            if (pti->ttermcnt) {
                const int held = pti->ttermcnt;
                if (!flush_term(pti, &progress)) quit = true;
                else if (netEnded && pti->ttermcnt < held)
                    deadline = llTimerGetTime(nullptr) + TELNET_SEND_TIMEOUT_SECONDS;
            }
            if (pti->ftermcnt) {
                telnet_termdata(pti);
                progress = true;
            }
            // Nothing more can reach a network that failed or stopped taking data.
            if (pti->tnetcnt && !flush(pti->sNet, pti->tnet, &pti->tnetcnt)) return;
        }
        if (quit || (netEnded && !pti->fnetcnt && !pti->ttermcnt)) return;
        timeval tv = {0, 0};
        if (netEnded) {
            const uint32_t now = llTimerGetTime(nullptr);
            if (now >= deadline) return;
            tv.tv_sec = static_cast<int32_t>(deadline - now);
        }
        OSSA_fd_set rd = {0, {}}, wr = {0, {}};
        if (!pti->fnetcnt && !netEnded) rd.fd[rd.count++] = pti->sNet;
        rd.fd[rd.count++] = pti->sTerm;
        if (pti->ttermcnt) wr.fd[wr.count++] = pti->sTerm;
        if (fdSelect(0, &rd, wr.count ? &wr : nullptr, nullptr, netEnded ? &tv : nullptr) < 0) return;
        if (fdsetTestEntry(&rd, pti->sNet) && !fill(pti->sNet, pti->fnet, &pti->fnetcnt, &pti->fnetridx)) {
            netEnded = true;
            deadline = llTimerGetTime(nullptr) + TELNET_SEND_TIMEOUT_SECONDS;
        }
        if (fdsetTestEntry(&rd, pti->sTerm) && !fill(pti->sTerm, pti->fterm, &pti->ftermcnt, &pti->ftermridx))
            quit = true;
    }
}

}  // namespace

extern "C" {

void* TelnetOpen(NTARGS* pNTA, NTPARAM_TELNET* pNTP)
{
    if (!pNTA || !pNTP) return nullptr;
    uint32_t address = 0;
    if (pNTA->CallMode == 2) address = pNTA->IPAddr;
    else if (pNTA->CallMode != 1 || NtIfIdx2Ip(static_cast<uint32_t>(pNTA->IfIdx), &address) != 1) return nullptr;
    if (!pNTP->Callback) return nullptr;
    if (pNTP->MaxCon == 0) pNTP->MaxCon = kDefaultMaxCon;
    if (pNTP->Port == 0) pNTP->Port = kDefaultPort;
    return DaemonNew(DAEMON_TYPE_STREAM, address, static_cast<uint32_t>(pNTP->Port), telnetClientProcess,
                     static_cast<uint32_t>(_oscfg.TaskPriNorm), static_cast<uint32_t>(_oscfg.TaskStkLow),
                     reinterpret_cast<uintptr_t>(pNTP->Callback), static_cast<uint32_t>(pNTP->MaxCon));
}

int telnetClientProcess(SOCKET s, uintptr_t cbfn)
{
    auto* pti = static_cast<TINSTANCE*>(mmBulkAlloc(sizeof(TINSTANCE)));
    if (!pti) return 1;
    mmZeroInit(pti, sizeof(TINSTANCE));
    pti->sNet = s;
    uint8_t peer[SOCKADDR_IN6_LEN] = {};
    int len = sizeof peer;
    OSSA_getpeername(s, reinterpret_cast<sockaddr*>(peer), &len);
    pti->sTerm = reinterpret_cast<TELNET_CALLBACK>(cbfn)(reinterpret_cast<sockaddr*>(peer));
    if (pti->sTerm != INVALID_SOCKET) {
        pti->options[TELOPT_ECHO] = pti->options[TELOPT_SGA] = TELOPT_LOCAL;
        CmdWriteCmd(pti, TELCMD_WILL, TELOPT_ECHO);
        CmdWriteCmd(pti, TELCMD_WILL, TELOPT_SGA);
        telnet_engine(pti);
        fdClose(pti->sTerm);
    }
    mmBulkFree(pti);
    return 1;
}

}  // extern "C"
