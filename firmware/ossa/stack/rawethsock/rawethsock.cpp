// Raw Ethernet sockets: creation and close, the socket list, send, the no-copy receive,
// shutdown, options, readiness and status.
#include "ossa/stack/rawethsock/rawethsock.h"

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock/sockoptval.h"

// Keeps raw Ethernet sockets in one linked list, where EtherType and interface together select the
// socket for a received frame. A socket starts without an interface and can neither send nor
// receive until SO_IFINDEX gives it one. RawEthRxPacket finds the socket here, queues the frame in
// hSBRx and calls RawEthSockNotify, which wakes a task waiting in RawEthSockRecvNC; sends go
// straight to RawEthTxPacket without a queue. State is changed before FdSignalEvent, since a woken
// receive judges the socket again by its buffer, error, flags and interface.
RAWETHSOCK_PCB raweth_pcb;

namespace {

using namespace sockoptval;

SOCKRAWETH* sock(void* h) { return static_cast<SOCKRAWETH*>(h); }
SB* rx(const SOCKRAWETH* ps) { return static_cast<SB*>(ps->hSBRx); }
bool rx_shut(const SOCKRAWETH* ps) { return ps->StateFlags & RAWETH_SS_CANTRCV; }
bool tx_shut(const SOCKRAWETH* ps) { return ps->StateFlags & RAWETH_SS_CANTSEND; }

// EtherTypes no raw socket may take: none, IPv4, VLAN tags, IPv6 and the two PPPoE stages.
constexpr uint32_t kStackTypes[] = {0x0000, OKU_ETHERTYPE_IPV4, OKU_ETHERTYPE_VLAN, OKU_ETHERTYPE_IPV6,
                                     OKU_ETHERTYPE_PPPOE_DISCOVERY, OKU_ETHERTYPE_PPPOE_SESSION};

bool forbidden_type(uint32_t type)
{
    for (uint32_t t : kStackTypes)
        if (type == t) return true;
    return false;
}

// Serves both a failed creation and a close, so the buffers may still be null. It does not unlink
// the socket: the caller must have detached it, or the list would point to freed memory.
void free_socket(SOCKRAWETH* ps)
{
    if (ps->hSBRx) SBFree(ps->hSBRx);
    if (ps->hSBTx) SBFree(ps->hSBTx);
    ps->hSBRx = ps->hSBTx = nullptr;
    fdint_release(&ps->fd);
    ps->fd.Type = 0;
    mmFree(ps);
}

}  // namespace

int RawEthSockNew(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock)
{
    if (Family != AF_RAWETH) return OSSA_EPFNOSUPPORT;
    if (Type != static_cast<int>(SOCK_RAWETH)) return OSSA_ESOCKTNOSUPPORT;
    if (RxBufSize < 0 || TxBufSize < 0) return OSSA_EINVAL;
    auto* ps = static_cast<SOCKRAWETH*>(mmAlloc(sizeof(SOCKRAWETH)));
    if (!ps) {
        NotifyLowResource();
        return OSSA_ENOMEM;
    }
    mmZeroInit(ps, sizeof *ps);
    ps->Family = AF_RAWETH;
    ps->SockType = SOCK_RAWETH;
    ps->Protocol = static_cast<uint32_t>(Protocol);
    ps->Ctx = -1;
    ps->SockPriority = PBM_PRIORITY_UNSET;
    // The setting is in seconds and the socket's limit in milliseconds; the default setting of 0
    // stays 0, which means no limit.
    ps->RxTimeout = _ipcfg.SockTimeIo * 1000;
    ps->RxBufSize = RxBufSize ? static_cast<uint32_t>(RxBufSize) : static_cast<uint32_t>(_ipcfg.SockRawEthRxLimit);
    ps->TxBufSize = static_cast<uint32_t>(TxBufSize);
    ps->StateFlags = RAWETH_SS_ADDR;

    // From here each step runs only if the earlier ones succeeded. Attaching comes last, so a
    // failure at any step leaves the socket outside the list and free_socket can release it
    // directly.
    int error = 0;
    ps->hSBRx = SBNew(static_cast<int32_t>(ps->RxBufSize), _ipcfg.SockBufMinRx, SB_MODE_PKTSTREAM);
    if (!ps->hSBRx) error = OSSA_ENOMEM;
    else ps->StateFlags |= RAWETH_SS_RXBUF;
    ps->SockProt = SOCKPROT_RAWETH;
    if (!error && OSSA_createSockCtx) {
        ps->Ctx = OSSA_createSockCtx(ps);
        if (ps->Ctx == -1) error = OSSA_ENFILE;
    }
    if (!error && !fdint_register(&ps->fd, HTYPE_RAWETHSOCK)) error = OSSA_ENFILE;
    // The new socket has no interface yet, so the duplicate test compares it with other sockets
    // that have none. A second socket for EtherType 0x9000 is refused with OSSA_EADDRINUSE while
    // the first still waits for its SO_IFINDEX.
    if (!error) error = RawEthSockPrAttach(ps);
    if (error) {
        free_socket(ps);
        return error;
    }
    *phSock = ps;
    return 0;
}

int RawEthSockClose(FILEDESC* h)
{
    SOCKRAWETH* ps = sock(h);
    // The hook runs while the socket is still complete; after free_socket the pointer is dead.
    if (OSSA_closeSockCtx) OSSA_closeSockCtx(ps);
    RawEthSockPrDetach(ps);
    free_socket(ps);
    return 0;
}

int RawEthSockPcbInit(void)
{
    raweth_pcb.sockets = nullptr;
    return 0;
}

void RawEthSockPcbCleanup(void)
{
    // Each socket leaves the list as a shell that every call refuses; it is freed when its holder
    // closes the descriptor, so a task still waiting in a receive wakes to a live record.
    while (SOCKRAWETH* ps = raweth_pcb.sockets) {
        // Detaching the head is what advances this loop. It also clears both links, so the detach
        // in the holder's later RawEthSockClose changes nothing.
        RawEthSockPcbDetach(ps);
        fdint_setinvalid(&ps->fd);
        ps->StateFlags |= RAWETH_SS_CANTRCV | RAWETH_SS_CANTSEND;
        ps->hIF = nullptr;
        ps->ErrorPending = OSSA_ENETDOWN;   // a waiter learns why
        SBFlush(ps->hSBRx, 1);
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT);
    }
}

void RawEthSockIfGone(NETIF_DEVICE* hIF)
{
    // The frames queued from it name the record that goes, and no receive can read them any
    // more (a socket without an interface refuses receives); a waiter wakes to that refusal.
    for (SOCKRAWETH* ps = raweth_pcb.sockets; ps; ps = ps->pNext) {
        if (ps->hIF != hIF) continue;
        // The socket stays listed under its EtherType, so a later SO_IFINDEX can give it another
        // interface.
        ps->hIF = nullptr;
        SBFlush(ps->hSBRx, 1);
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_WRITE | FD_EVENT_EXCEPT);
    }
}

// Adds a socket that is not yet in the list at its head. The EtherType and duplicate checks come
// before any link is written, so a refusal leaves the list as it was.
int RawEthSockPcbAttach(SOCKRAWETH* ps)
{
    if (forbidden_type(ps->Protocol)) return OSSA_EINVAL;
    if (RawEthSockPcbFind(ps->Protocol, ps->hIF)) return OSSA_EADDRINUSE;
    ps->pPrev = nullptr;
    ps->pNext = raweth_pcb.sockets;
    if (ps->pNext) ps->pNext->pPrev = ps;
    raweth_pcb.sockets = ps;
    return 0;
}

// A null pPrev means either the head or a socket outside the list, and the comparison with the
// head tells them apart. This relies on the links being null whenever a socket is not listed.
int RawEthSockPcbDetach(SOCKRAWETH* ps)
{
    if (!raweth_pcb.sockets) return -1;
    if (ps->pPrev) ps->pPrev->pNext = ps->pNext;
    else if (raweth_pcb.sockets == ps) raweth_pcb.sockets = ps->pNext;
    else return 0;   // never attached
    if (ps->pNext) ps->pNext->pPrev = ps->pPrev;
    ps->pPrev = ps->pNext = nullptr;
    return 0;
}

int RawEthSockPrAttach(SOCKRAWETH* ps) { return RawEthSockPcbAttach(ps); }
int RawEthSockPrDetach(SOCKRAWETH* ps) { return RawEthSockPcbDetach(ps); }

// A null hIF matches sockets without an interface. Attach and SO_IFINDEX use the same search to
// refuse duplicates that the receive path uses to deliver frames.
SOCKRAWETH* RawEthSockPcbFind(uint32_t EtherType, NETIF_DEVICE* hIF)
{
    for (SOCKRAWETH* ps = raweth_pcb.sockets; ps; ps = ps->pNext)
        if (ps->Protocol == EtherType && ps->hIF == hIF) return ps;
    return nullptr;
}

int RawEthSockSend(void* h, unsigned char* pBuf, int32_t Size, int32_t* pRetSize)
{
    SOCKRAWETH* ps = sock(h);
    // Less than an Ethernet header is no frame.
    if (Size < static_cast<int32_t>(RAWETH_HEADER_LEN) || !pBuf || !pRetSize) return OSSA_EINVAL;
    if (ps->ErrorPending) return ps->ErrorPending;   // it stays pending
    if (tx_shut(ps)) return OSSA_ESHUTDOWN;
    if (!ps->hIF) return OSSA_ENXIO;
    if (int e = RawEthTxPacket(ps, pBuf, Size)) return e;
    *pRetSize = Size;
    return 0;
}

// Hands over the queued packet itself. Queued frames come before a pending error, and the error
// before the shutdown test; a return of 0 with a null packet means the receive side is shut down.
int RawEthSockRecvNC(void* h, PBM_Pkt** ppPkt)
{
    SOCKRAWETH* ps = sock(h);
    *ppPkt = nullptr;
    if (!ps->hIF) return OSSA_ENXIO;
    for (;;) {
        if (rx(ps)->Total) {
            *ppPkt = SBReadNC(rx(ps), nullptr, nullptr);
            return 0;
        }
        if (int e = ps->ErrorPending) {
            ps->ErrorPending = 0;
            return e;
        }
        if (rx_shut(ps)) return 0;
        if (!ps->hIF) return OSSA_ENXIO;   // the interface went while we waited
        // The wait gives up the stack lock, so a wake-up proves nothing about the state and the
        // loop tests everything again. Each further pass waits with the full RxTimeout, not with
        // what was left of it.
        if (FdWaitEvent(&ps->fd, FD_EVENT_READ, ps->RxTimeout) <= 0) return OSSA_EWOULDBLOCK;
    }
}

int RawEthSockShutdown(void* h, int how)
{
    SOCKRAWETH* ps = sock(h);
    if (how == SHUT_RD || how == SHUT_RDWR) {
        ps->StateFlags |= RAWETH_SS_CANTRCV;
        // With the queue emptied and the flag set, a waiting receive wakes and returns 0 without a
        // packet, unless an error is pending.
        SBFlush(ps->hSBRx, 1);
        FdSignalEvent(&ps->fd, FD_EVENT_READ | FD_EVENT_EXCEPT);
    }
    if (how == SHUT_WR || how == SHUT_RDWR) {
        ps->StateFlags |= RAWETH_SS_CANTSEND;
        FdSignalEvent(&ps->fd, FD_EVENT_WRITE);
    }
    return 0;
}

// Called after the frame has been queued, so on a socket shut down for reading the flush frees
// that frame too. The result is 0 in that case and 1 otherwise.
int RawEthSockNotify(SOCKRAWETH* ps, int Notification)
{
    if (Notification != SOCK_NOTIFY_RCVDATA) return 1;
    if (rx_shut(ps)) {
        SBFlush(ps->hSBRx, 1);
        return 0;
    }
    FdSignalEvent(&ps->fd, FD_EVENT_READ);
    return 1;
}

int RawEthSockGet(void* h, int, int Prop, void* pbuf, int* psize)
{
    SOCKRAWETH* ps = sock(h);
    if (!pbuf || !psize) return OSSA_EINVAL;
    switch (static_cast<uint32_t>(Prop)) {
    case SO_SNDBUF: return put_int(pbuf, psize, static_cast<int32_t>(ps->TxBufSize));
    case SO_RCVBUF: return put_int(pbuf, psize, static_cast<int32_t>(ps->RxBufSize));
    case SO_RCVLOWAT: return put_int(pbuf, psize, rx(ps)->Min);
    case SO_RCVTIMEO: return put_timeval(pbuf, psize, ps->RxTimeout);
    case SO_ERROR: return put_error(pbuf, psize, ps->ErrorPending);
    case SO_TYPE: return put_int(pbuf, psize, static_cast<int32_t>(ps->SockType));
    case SO_IFINDEX: return put_int(pbuf, psize, ps->hIF ? static_cast<int32_t>(ps->hIF->index) : 0);
    case SO_PRIORITY:
        if (*psize != 2) return OSSA_EINVAL;
        mmCopy(pbuf, &ps->SockPriority, 2);
        return 0;
    default: return OSSA_ENOPROTOOPT;   // SO_TIMESTAMPFXN is not readable
    }
}

// The first switch finishes the options that have their own format. Four plain integer options
// break out of it to share one size check and one read, so a new integer option needs a case in
// both switches.
int RawEthSockSet(void* h, int, int Prop, void* pbuf, int size)
{
    SOCKRAWETH* ps = sock(h);
    if (!pbuf && size != 0) return OSSA_EINVAL;
    switch (static_cast<uint32_t>(Prop)) {
    // The option pointer is itself the callback, not the address of one; null with size 0 removes
    // it.
    case SO_TIMESTAMPFXN: ps->pTimestampFxn = reinterpret_cast<TimestampFxn>(pbuf); return 0;
    case SO_RCVTIMEO: return read_time_limit(pbuf, size, ps->RxTimeout);
    case SO_IFINDEX: {
        if (size != 4) return OSSA_EINVAL;
        NETIF_DEVICE* dev = DREBFindByIndex(static_cast<uint32_t>(read_int(pbuf)));
        if (!dev) return OSSA_EINVAL;
        // One socket per EtherType and interface: a second would take the first one's frames.
        SOCKRAWETH* other = RawEthSockPcbFind(ps->Protocol, dev);
        // Finding the socket itself means dev is already its interface, and naming it again
        // succeeds.
        if (other && other != ps) return OSSA_EADDRINUSE;
        ps->hIF = dev;
        return 0;
    }
    case SO_PRIORITY: {
        // At least four bytes are required although the priority is read from the first two; the
        // get side takes exactly two.
        if (size < 4) return OSSA_EINVAL;
        uint16_t prio;
        mmCopy(&prio, pbuf, sizeof prio);
        if (prio != PBM_PRIORITY_UNSET && prio > kMaxPriority) return OSSA_EINVAL;
        ps->SockPriority = prio;
        return 0;
    }
    case SO_SNDBUF:
    case SO_RCVBUF:
    case SO_RCVLOWAT:
    case SO_ERROR: break;
    default: return OSSA_ENOPROTOOPT;   // SO_TYPE and unknown numbers
    }
    // This also stops a null pbuf, which gets past the first check only with size 0.
    if (size < 4) return OSSA_EINVAL;
    const int32_t v = read_int(pbuf);
    switch (static_cast<uint32_t>(Prop)) {
    case SO_SNDBUF:
        // Zero is accepted and leaves just the interface MTU as the limit; with 1000,
        // RawEthTxPacket refuses a frame of 1001 bytes.
        if (v < 0) return OSSA_EINVAL;
        ps->TxBufSize = static_cast<uint32_t>(v);
        return 0;
    case SO_RCVBUF:
        // Only an empty buffer takes a new size, and only exactly.
        if (v <= 0 || SBSetMax(ps->hSBRx, v) != v) return OSSA_EINVAL;
        ps->RxBufSize = static_cast<uint32_t>(v);
        return 0;
    case SO_RCVLOWAT: rx(ps)->Min = low_water_mark(v); return 0;
    default: ps->ErrorPending = v; return 0;   // SO_ERROR
    }
}

// Shutdown and a pending error count as readable because a receive then returns without waiting.
// The low-water mark applies only here: with Min at 500 and one 100-byte frame queued, this
// reports not ready, yet RawEthSockRecvNC would return the frame.
int RawEthSockCheck(FILEDESC* h, int IoType)
{
    const SOCKRAWETH* ps = sock(h);
    switch (IoType) {
    case 0: return rx_shut(ps) || ps->ErrorPending || rx(ps)->Total >= rx(ps)->Min;
    case 1: return 1;   // nothing is buffered on the send side
    case 2: return rx_shut(ps) || ps->ErrorPending;
    default: return 0;
    }
}

// Request 1 gives the bytes waiting to be read and request 2 the bytes waiting to be sent, which
// is 0 because sends are not queued. A shut side or a pending error gives -1, and reading the
// status does not clear the error.
int RawEthSockStatus(FILEDESC* h, int request, int* results)
{
    const SOCKRAWETH* ps = sock(h);
    if (!results) return OSSA_EINVAL;
    switch (request) {
    case 1: *results = rx_shut(ps) || ps->ErrorPending ? -1 : rx(ps)->Total; return 0;
    case 2: *results = tx_shut(ps) || ps->ErrorPending ? -1 : 0; return 0;
    default: return OSSA_EINVAL;
    }
}
