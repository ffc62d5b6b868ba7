// The socket API's frame: lock the stack and the descriptor, check the arguments, dispatch by
// the descriptor's type, unlock with the layer's error.
//
// Address lengths are checked against the family of the socket, never against what the caller
// left in an output buffer, so an output never overruns a buffer too small for the socket's
// address.
#include "ossa/os/osif.h"
#include "ossa/stack/pipe/pipe.h"
#include "ossa/stack/rawethsock/rawethsock.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"

namespace {

// Ends a call on a locked descriptor: records the error (9 once the descriptor was closed
// meanwhile) and runs a deferred close; the call's result, or -1.
int finish(FILEDESC* fd, int error, int result)
{
    fdint_unlockfd(fd, error);
    llExit();
    return error ? -1 : result;
}

// Locks a descriptor of one of the types the call accepts (0 ends the list); null with the
// lock left and error 9 recorded.
FILEDESC* enter(SOCKET s, uint32_t t1, uint32_t t2 = 0, uint32_t t3 = 0, uint32_t t4 = 0)
{
    llEnter();
    FILEDESC* fd = fdint_lockfd(s, 0);
    const bool accepted = fd && (fd->Type == t1 || (t2 && fd->Type == t2) || (t3 && fd->Type == t3) || (t4 && fd->Type == t4));
    if (fd && !accepted) {
        fdint_unlockfd(fd, OSSA_EBADF);
        fd = nullptr;
    }
    if (!fd) llExit();
    return fd;
}

SOCK* sock(FILEDESC* fd) { return reinterpret_cast<SOCK*>(fd); }
SOCK6* sock6(FILEDESC* fd) { return reinterpret_cast<SOCK6*>(fd); }
bool is6(const FILEDESC* fd) { return fd->Type == HTYPE_SOCK6; }
int name_len(const FILEDESC* fd) { return is6(fd) ? SOCKADDR_IN6_LEN : SOCKADDR_IN_LEN; }

// An address handed in for bind, connect or send-to: the socket's own family at exactly its
// length. A name of another family would be read as this family's address (an IPv4 socket
// taking its address from an IPv6 name's flow word), so it is refused as a wrong length is.
int check_name_in(const FILEDESC* fd, const sockaddr* pName, int len)
{
    if (!pName || len != name_len(fd)) return OSSA_EINVAL;
    return pName->sa_family == (is6(fd) ? AF_INET6 : AF_INET) ? 0 : OSSA_EINVAL;
}

// Room for the socket's address in an output buffer.
int check_name_out(const FILEDESC* fd, const sockaddr* pName, const int* plen)
{
    if (!pName) return 0;
    return plen && *plen >= name_len(fd) ? 0 : OSSA_EINVAL;
}

typedef int (*PipeIo)(FILEDESC* h, unsigned char* pBuf, int32_t size, int flags, int32_t* pRetSize);

int pipe_io(FILEDESC* fd, void* pbuf, int size, int flags, PipeIo io)
{
    int32_t count = 0;
    int error = io(fd, static_cast<unsigned char*>(pbuf), size, flags, &count);
    return finish(fd, error, count);
}

int name_call(SOCKET s, sockaddr* pName, int* plen, bool peer)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return -1;
    int error = !pName || !plen ? OSSA_EINVAL : check_name_out(fd, pName, plen);
    if (!error) {
        sockaddr* local = peer ? nullptr : pName;
        sockaddr* remote = peer ? pName : nullptr;
        error = is6(fd) ? Sock6GetName(sock6(fd), local, remote) : SockGetName(sock(fd), local, remote);
        *plen = name_len(fd);
    }
    return finish(fd, error, 0);
}

int recv_nc(SOCKET s, void** ppbuf, int flags, sockaddr* pName, int* plen, void** phFrag, bool from)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, from ? 0u : uint32_t{HTYPE_RAWETHSOCK});
    if (!fd) return -1;
    int error = !ppbuf || !phFrag || (from && (!pName || !plen)) ? OSSA_EINVAL : check_name_out(fd, pName, plen);
    PBM_Pkt* pkt = nullptr;
    if (!error && fd->Type == HTYPE_RAWETHSOCK) error = RawEthSockRecvNC(fd, &pkt);
    else if (!error) error = SockRecvNC(sock(fd), flags, pName, &pkt);
    if (!error && from) *plen = SOCKADDR_IN_LEN;
    fdint_unlockfd(fd, error);
    llExit();
    if (error) return -1;
    if (pkt && pkt->ValidLen == 0) {
        OSSA_recvncfree(pkt);
        pkt = nullptr;
    }
    *phFrag = pkt;
    if (!pkt) return 0;
    *ppbuf = pkt->pDataBuffer + pkt->DataOffset;
    return static_cast<int>(pkt->ValidLen);
}

// Send-to on an IPv6 socket: connect, send, disconnect. A socket that was never bound keeps
// the port connect drew, so replies reach it.
int sendto6(FILEDESC* fd, void* pbuf, int size, int flags, const sockaddr* pName, int len)
{
    SOCK6* ps = sock6(fd);
    int error = check_name_in(fd, pName, len);
    if (!error) error = Sock6Connect(ps, pName);
    int32_t sent = 0;
    if (!error) {
        if (ps->BPort == 0) ps->BPort = ps->LPort;
        error = Sock6Send(ps, static_cast<unsigned char*>(pbuf), size, flags, &sent);
        Sock6Disconnect(ps);
    }
    return finish(fd, error, sent);
}

}  // namespace

SOCKET OSSA_socket(int domain, int type, int protocol)
{
    llEnter();
    FDTABLE* fdt = fdint_getfdt(nullptr);
    if (!fdt) {
        llExit();
        return INVALID_SOCKET;
    }
    void* h = nullptr;
    int error = OSSA_EPFNOSUPPORT;
    if (domain == AF_INET) error = SockNew(domain, type, protocol, 0, 0, &h);
    else if (domain == AF_INET6) error = Sock6New(domain, type, protocol, 0, 0, &h);
    else if (domain == AF_RAWETH) error = RawEthSockNew(domain, type, protocol, 0, 0, &h);
    if (error) fdt->error = error;
    llExit();
    return error ? INVALID_SOCKET : static_cast<FILEDESC*>(h)->Handle;
}

int OSSA_bind(SOCKET s, const sockaddr* pName, int len)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return -1;
    int error = check_name_in(fd, pName, len);
    if (!error) error = is6(fd) ? Sock6Bind(sock6(fd), pName) : SockBind(sock(fd), pName);
    return finish(fd, error, 0);
}

int OSSA_connect(SOCKET s, const sockaddr* pName, int len)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return -1;
    int error = check_name_in(fd, pName, len);
    if (!error) error = is6(fd) ? Sock6Connect(sock6(fd), pName) : SockConnect(sock(fd), pName);
    return finish(fd, error, 0);
}

int OSSA_listen(SOCKET s, int maxcon)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return -1;
    return finish(fd, is6(fd) ? Sock6Listen(sock6(fd), maxcon) : SockListen(sock(fd), maxcon), 0);
}

SOCKET OSSA_accept(SOCKET s, sockaddr* pName, int* plen)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return INVALID_SOCKET;
    int error = pName && !plen ? OSSA_EINVAL : check_name_out(fd, pName, plen);
    void* child = nullptr;
    if (!error) error = is6(fd) ? Sock6Accept(sock6(fd), &child) : SockAccept(sock(fd), &child);
    SOCKET result = INVALID_SOCKET;
    if (!error) {
        if (pName) {
            if (is6(fd)) Sock6GetName(static_cast<SOCK6*>(child), nullptr, pName);
            else SockGetName(static_cast<SOCK*>(child), nullptr, pName);
        }
        if (plen) *plen = name_len(fd);
        result = static_cast<FILEDESC*>(child)->Handle;
    }
    fdint_unlockfd(fd, error);
    llExit();
    return result;
}

int OSSA_getsockname(SOCKET s, sockaddr* pName, int* plen) { return name_call(s, pName, plen, false); }

int OSSA_getpeername(SOCKET s, sockaddr* pName, int* plen) { return name_call(s, pName, plen, true); }

int OSSA_getsockopt(SOCKET s, int level, int op, void* pbuf, int* pbufsize)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, RawEthSockGet(fd, level, op, pbuf, pbufsize), 0);
    auto* psize = reinterpret_cast<int32_t*>(pbufsize);
    return finish(fd, is6(fd) ? Sock6Get(sock6(fd), level, op, pbuf, psize) : SockGet(sock(fd), level, op, pbuf, psize), 0);
}

int OSSA_setsockopt(SOCKET s, int level, int op, void* pbuf, int bufsize)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, RawEthSockSet(fd, level, op, pbuf, bufsize), 0);
    return finish(fd, is6(fd) ? Sock6Set(sock6(fd), level, op, pbuf, bufsize) : SockSet(sock(fd), level, op, pbuf, bufsize), 0);
}

int OSSA_shutdown(SOCKET s, int how)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, RawEthSockShutdown(fd, how), 0);
    return finish(fd, is6(fd) ? Sock6Shutdown(sock6(fd), how) : SockShutdown(sock(fd), how), 0);
}

int OSSA_send(SOCKET s, void* pbuf, int size, int flags)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_PIPE, HTYPE_SOCK6, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_PIPE) return pipe_io(fd, pbuf, size, flags, PipeSend);
    int32_t sent = 0;
    auto* buf = static_cast<unsigned char*>(pbuf);
    int error;
    if (fd->Type == HTYPE_RAWETHSOCK) error = RawEthSockSend(fd, buf, size, &sent);
    else if (is6(fd)) error = Sock6Send(sock6(fd), buf, size, flags, &sent);
    else error = SockSend(sock(fd), buf, size, flags, &sent);
    return finish(fd, error, sent);
}

int OSSA_sendto(SOCKET s, void* pbuf, int size, int flags, const sockaddr* pName, int len)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return -1;
    if (is6(fd)) return sendto6(fd, pbuf, size, flags, pName, len);
    SOCK* ps = sock(fd);
    int error = check_name_in(fd, pName, len);
    if (!error) error = SockConnect(ps, pName);
    int32_t sent = 0;
    if (!error) {
        // A socket that was never bound keeps the port connect drew, so replies reach it.
        if (ps->BPort == 0) ps->BPort = ps->LPort;
        error = SockSend(ps, static_cast<unsigned char*>(pbuf), size, flags, &sent);
        SockDisconnect(ps);
    }
    return finish(fd, error, sent);
}

int OSSA_recv(SOCKET s, void* pbuf, int size, int flags)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_PIPE, HTYPE_SOCK6, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_PIPE) return pipe_io(fd, pbuf, size, flags, PipeRecv);
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, OSSA_EOPNOTSUPP, 0);   // frames are read with OSSA_recvnc
    int32_t got = 0;
    auto* buf = static_cast<unsigned char*>(pbuf);
    int error = is6(fd) ? Sock6Recv(sock6(fd), buf, size, flags, nullptr, &got)
                        : SockRecv(sock(fd), buf, size, flags, nullptr, &got);
    return finish(fd, error, got);
}

int OSSA_recvfrom(SOCKET s, void* pbuf, int size, int flags, sockaddr* pName, int* plen)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_SOCK6);
    if (!fd) return -1;
    int error = check_name_out(fd, pName, plen);
    int32_t got = 0;
    auto* buf = static_cast<unsigned char*>(pbuf);
    if (!error)
        error = is6(fd) ? Sock6Recv(sock6(fd), buf, size, flags, pName, &got)
                        : SockRecv(sock(fd), buf, size, flags, pName, &got);
    if (!error && plen) *plen = name_len(fd);
    return finish(fd, error, got);
}

int OSSA_recvnc(SOCKET s, void** ppbuf, int flags, void** phFrag)
{
    return recv_nc(s, ppbuf, flags, nullptr, nullptr, phFrag, false);
}

int OSSA_recvncfrom(SOCKET s, void** ppbuf, int flags, sockaddr* pName, int* plen, void** phFrag)
{
    return recv_nc(s, ppbuf, flags, pName, plen, phFrag, true);
}

void OSSA_recvncfree(void* hFrag)
{
    if (!hFrag) return;
    llEnter();
    PBM_free(static_cast<PBM_Pkt*>(hFrag));
    llExit();
}

int OSSA_pipe(SOCKET* pfd1, SOCKET* pfd2)
{
    llEnter();
    FDTABLE* fdt = fdint_getfdt(nullptr);
    if (!fdt) {
        llExit();
        return -1;
    }
    int error = OSSA_EINVAL;
    if (pfd1 && pfd2) {
        void* a = nullptr;
        void* b = nullptr;
        error = PipeNew(&a, &b);
        if (!error) {
            *pfd1 = static_cast<FILEDESC*>(a)->Handle;
            *pfd2 = static_cast<FILEDESC*>(b)->Handle;
        }
    }
    if (error) fdt->error = error;
    llExit();
    return error ? -1 : 0;
}
