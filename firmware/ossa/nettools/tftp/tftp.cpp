// The TFTP client (tftp.h): one transfer record per call, the read request, the DATA/ACK
// exchange with its resynchronisation budget, and the two address families, which differ only
// in their socket and addresses (one row each of kFamilies).
#include "ossa/nettools/tftp/tftp.h"

#include <cstddef>
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/hal/lltimer.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"

extern "C" {
TFTPSTATS OSSA_tftps;
}

namespace {

enum : uint16_t { TFTP_RRQ = 1, TFTP_DATA = 3, TFTP_ACK = 4, TFTP_ERROR = 5 };
constexpr int32_t kTimeoutSeconds = 10;
constexpr int kSyncBudget = 4;
constexpr uint32_t kResyncPauseTicks = 1000;
constexpr char kMode[] = "octet";

// One transfer.
struct TFTP {
    uint32_t PeerAddress;
    const char* szFileName;
    char* Buffer;
    uint32_t BufferSize;
    SOCKET Sock;
    uint8_t* PacketBuffer;   // TFTP_PACKET_BYTES
    uint32_t Length;         // of the packet in PacketBuffer; 0 after a receive time-out
    uint32_t BufferUsed;
    uint32_t FileSize;
    uint16_t NextBlock;
    uint16_t ErrorCode;
    int MaxSyncError;
    sockaddr_in tmpaddr;
    sockaddr_in peeraddr;
    IP6N Peer6Address;
    sockaddr_in6 tmp6addr;
    sockaddr_in6 peer6addr;
    // Set by the first block: the transfer port is known and later losses re-acknowledge rather
    // than re-request (NextBlock alone cannot say so once block numbers have wrapped).
    bool Started;
};

// Both address records keep their port in the same place.
static_assert(offsetof(sockaddr_in, sin_port) == 2 && offsetof(sockaddr_in6, sin6_port) == 2);
uint16_t port_of(const sockaddr* a) { return reinterpret_cast<const sockaddr_in*>(a)->sin_port; }
void set_port(sockaddr* a, uint16_t port) { reinterpret_cast<sockaddr_in*>(a)->sin_port = port; }

// What differs between IPv4 and IPv6.
struct TftpFamily {
    int domain;
    int addrLen;
    sockaddr* (*local)(TFTP*);   // the bind address, then the source of the last datagram
    sockaddr* (*peer)(TFTP*);    // the server's address and port
    void (*set_peer)(TFTP*, uint32_t scope_id);
    bool (*from_server)(const TFTP*);
};

const TftpFamily kFamily4 = {
    AF_INET,
    SOCKADDR_IN_LEN,
    [](TFTP* t) { return reinterpret_cast<sockaddr*>(&t->tmpaddr); },
    [](TFTP* t) { return reinterpret_cast<sockaddr*>(&t->peeraddr); },
    [](TFTP* t, uint32_t) {
        t->peeraddr.sin_family = AF_INET;
        t->peeraddr.sin_addr.s_addr = t->PeerAddress;
        t->peeraddr.sin_port = HNC16(TFTP_PORT);
    },
    [](const TFTP* t) { return t->tmpaddr.sin_addr.s_addr == t->PeerAddress; },
};

const TftpFamily kFamily6 = {
    AF_INET6,
    SOCKADDR_IN6_LEN,
    [](TFTP* t) { return reinterpret_cast<sockaddr*>(&t->tmp6addr); },
    [](TFTP* t) { return reinterpret_cast<sockaddr*>(&t->peer6addr); },
    [](TFTP* t, uint32_t scope_id) {
        t->peer6addr.sin6_family = AF_INET6;
        t->peer6addr.sin6_addr.s6_addr = t->Peer6Address;
        t->peer6addr.sin6_port = HNC16(TFTP_PORT);
        t->peer6addr.sin6_scope_id = scope_id;
    },
    [](const TFTP* t) { return IPv6CompareAddress(t->tmp6addr.sin6_addr.s6_addr, t->Peer6Address) == 1; },
};

// A datagram socket on any local address and a port of the stack's choosing, with 10-second
// send and receive time-outs.
int socket_setup(TFTP* t, const TftpFamily& f, uint32_t scope_id)
{
    t->Sock = OSSA_socket(f.domain, SOCK_DGRAM, IPPROTO_UDP);
    if (t->Sock == INVALID_SOCKET) return TFTP_SOCKET_ERROR;
    sockaddr* local = f.local(t);
    local->sa_family = static_cast<uint16_t>(f.domain);
    if (OSSA_bind(t->Sock, local, f.addrLen) < 0) return TFTP_SOCKET_ERROR;
    sockoptval::timeval32 tv = {kTimeoutSeconds, 0};
    if (OSSA_setsockopt(t->Sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0 ||
        OSSA_setsockopt(t->Sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
        return TFTP_SOCKET_ERROR;
    f.set_peer(t, scope_id);
    return 0;
}

void build_request(TFTP* t)
{
    const size_t n = std::strlen(t->szFileName);   // at most TFTP_MAX_NAME, checked on entry
    OKU_putBe16(t->PacketBuffer, TFTP_RRQ);
    std::memcpy(t->PacketBuffer + 2, t->szFileName, n + 1);
    std::memcpy(t->PacketBuffer + 2 + n + 1, kMode, sizeof kMode);
    t->Length = static_cast<uint32_t>(n) + TFTP_REQUEST_OVERHEAD;
}

void build_ack(TFTP* t, uint16_t block)
{
    OKU_putBe16(t->PacketBuffer, TFTP_ACK);
    OKU_putBe16(t->PacketBuffer + 2, block);
    t->Length = TFTP_HEADER_BYTES;
}

int send_packet(TFTP* t, const TftpFamily& f)
{
    const int n = OSSA_sendto(t->Sock, t->PacketBuffer, static_cast<int>(t->Length), 0, f.peer(t), f.addrLen);
    return n == static_cast<int>(t->Length) ? 0 : TFTP_SOCKET_ERROR;
}

// Whether a datagram just received may be processed; a foreign or short one is counted.
bool take_datagram(TFTP* t, const TftpFamily& f, int n)
{
    if (!f.from_server(t) || (t->Started && port_of(f.local(t)) != port_of(f.peer(t)))) {
        ++OSSA_tftps.RcvForeign;
        return false;
    }
    if (n < static_cast<int>(TFTP_HEADER_BYTES)) {
        ++OSSA_tftps.RcvShort;
        return false;
    }
    return true;
}

// The next datagram of the server within 10 s of uptime; Length 0 when none came.
int read_packet(TFTP* t, const TftpFamily& f)
{
    const uint32_t until = llTimerGetTime(nullptr) + kTimeoutSeconds;
    while (llTimerGetTime(nullptr) < until) {
        int len = f.addrLen;
        const int n = OSSA_recvfrom(t->Sock, t->PacketBuffer, TFTP_PACKET_BYTES, 0, f.local(t), &len);
        if (n < 0) {
            if (fdError() != OSSA_EWOULDBLOCK) return TFTP_SOCKET_ERROR;
            break;
        }
        if (!take_datagram(t, f, n)) continue;
        t->Length = static_cast<uint32_t>(n);
        return 0;
    }
    t->Length = 0;
    return 0;
}

void flush_packets(TFTP* t, const TftpFamily& f)
{
    for (;;) {
        int len = f.addrLen;
        if (OSSA_recvfrom(t->Sock, t->PacketBuffer, TFTP_PACKET_BYTES, MSG_DONTWAIT, f.local(t), &len) < 0) return;
    }
}

// After a time-out or an unexpected block: pause, drain, and send the last packet again (the
// request before the first block, else the last block's ACK) while the budget lasts.
int resync(TFTP* t, const TftpFamily& f)
{
    zel_korvo_knl_Task_sleep__E(kResyncPauseTicks);
    flush_packets(t, f);
    if (--t->MaxSyncError == 0) return TFTP_GAVE_UP;
    --t->NextBlock;
    if (t->Started) build_ack(t, t->NextBlock);
    else build_request(t);
    if (send_packet(t, f) != 0) return TFTP_SOCKET_ERROR;
    ++t->NextBlock;
    return 0;
}

// A DATA packet with the block expected: stored as far as the buffer reaches, acknowledged.
// 1 for the last block, 0 for another.
int take_block(TFTP* t, const TftpFamily& f)
{
    if (!t->Started) {
        set_port(f.peer(t), port_of(f.local(t)));
        t->Started = true;
    }
    t->MaxSyncError = kSyncBudget;
    const uint32_t data = t->Length - TFTP_HEADER_BYTES;
    t->FileSize += data;
    if (t->BufferUsed < t->BufferSize) {
        const uint32_t room = t->BufferSize - t->BufferUsed;
        const uint32_t n = data < room ? data : room;
        std::memcpy(t->Buffer + t->BufferUsed, t->PacketBuffer + TFTP_HEADER_BYTES, n);
        t->BufferUsed += n;
    }
    build_ack(t, t->NextBlock);
    if (send_packet(t, f) != 0) return TFTP_SOCKET_ERROR;
    ++t->NextBlock;
    return data < TFTP_DATA_BYTES ? 1 : 0;
}

// The server's message goes to the start of the buffer when it fits.
int take_error(TFTP* t)
{
    t->ErrorCode = OKU_getBe16(t->PacketBuffer + 2);
    const uint32_t n = t->Length - TFTP_HEADER_BYTES;
    t->BufferUsed = 0;
    if (n <= t->BufferSize) {
        if (n) std::memcpy(t->Buffer, t->PacketBuffer + TFTP_HEADER_BYTES, n);
        t->BufferUsed = n;
    }
    return TFTP_SERVER_ERROR;
}

int process_packet(TFTP* t, const TftpFamily& f)
{
    if (t->Length == 0) return resync(t, f);
    switch (OKU_getBe16(t->PacketBuffer)) {
    case TFTP_DATA:
        if (OKU_getBe16(t->PacketBuffer + 2) == t->NextBlock) return take_block(t, f);
        {
            const int rc = resync(t, f);
            t->Length = 0;
            return rc;
        }
    case TFTP_ERROR: return take_error(t);
    default: return TFTP_GAVE_UP;
    }
}

int get_file(TFTP* t, const TftpFamily& f)
{
    build_request(t);
    if (send_packet(t, f) != 0) return TFTP_SOCKET_ERROR;
    t->MaxSyncError = kSyncBudget;
    t->NextBlock = 1;
    for (;;) {
        int rc = read_packet(t, f);
        if (rc < 0) return rc;
        rc = process_packet(t, f);
        if (rc < 0) return rc;
        if (rc == 1) break;
    }
    return t->FileSize <= t->BufferUsed ? TFTP_RECEIVED : TFTP_TRUNCATED;
}

void release(TFTP* t)
{
    if (t->Sock != INVALID_SOCKET) fdClose(t->Sock);
    if (t->PacketBuffer) mmFree(t->PacketBuffer);
    mmFree(t);
}

// The transfer of either family; fill_peer sets the server's address in the new record.
template <typename FillPeer>
int receive(const TftpFamily& f, uint32_t scope_id, FillPeer fill_peer, const char* szFileName, char* FileBuffer,
            uint32_t* FileSize, uint16_t* pErrorCode)
{
    if (!szFileName || std::strlen(szFileName) > TFTP_MAX_NAME || !FileSize || (*FileSize && !FileBuffer))
        return TFTP_BAD_ARGUMENT;
    auto* t = static_cast<TFTP*>(mmAlloc(sizeof(TFTP)));
    if (!t) return TFTP_NO_MEMORY;
    mmZeroInit(t, sizeof *t);
    t->Sock = INVALID_SOCKET;
    t->PacketBuffer = static_cast<uint8_t*>(mmAlloc(TFTP_PACKET_BYTES));
    if (!t->PacketBuffer) {
        release(t);
        return TFTP_NO_MEMORY;
    }
    fill_peer(t);
    int rc = socket_setup(t, f, scope_id);
    if (rc != 0) {
        release(t);
        return rc;
    }
    t->szFileName = szFileName;
    t->Buffer = FileBuffer;
    t->BufferSize = *FileSize;
    rc = get_file(t, f);
    if (rc < 0) {
        *FileSize = t->BufferUsed;
        if (pErrorCode) *pErrorCode = t->ErrorCode;
    } else {
        *FileSize = t->FileSize;
    }
    release(t);
    return rc;
}

}  // namespace

extern "C" {

int NtTftpRecv(uint32_t TftpIP, const char* szFileName, char* FileBuffer, uint32_t* FileSize, uint16_t* pErrorCode)
{
    return receive(
        kFamily4, 0, [TftpIP](TFTP* t) { t->PeerAddress = TftpIP; }, szFileName, FileBuffer, FileSize, pErrorCode);
}

int Nt6TftpRecv(IP6N TftpIP, uint32_t scope_id, const char* szFileName, char* FileBuffer, uint32_t* FileSize,
                uint16_t* pErrorCode)
{
    return receive(
        kFamily6, scope_id, [TftpIP](TFTP* t) { t->Peer6Address = TftpIP; }, szFileName, FileBuffer, FileSize,
        pErrorCode);
}

}  // extern "C"
