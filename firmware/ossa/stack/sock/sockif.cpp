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
FILEDESC* enter(SOCKET s, uint32_t t1, uint32_t t2 = 0, uint32_t t3 = 0)
{
    llEnter();
    FILEDESC* fd = fdint_lockfd(s, 0);
    if (fd && fd->Type != t1 && (t2 == 0 || fd->Type != t2) && (t3 == 0 || fd->Type != t3)) {
        fdint_unlockfd(fd, OSSA_EBADF);
        fd = nullptr;
    }
    if (!fd) llExit();
    return fd;
}

SOCK* sock(FILEDESC* fd) { return reinterpret_cast<SOCK*>(fd); }

// An address handed in for bind, connect or send-to.
int check_name_in(const sockaddr* pName, int len)
{
    if (!pName) return OSSA_EINVAL;
    if (pName->sa_family == AF_INET && len != SOCKADDR_IN_LEN) return OSSA_EINVAL;
    if (pName->sa_family == AF_INET6 && len != SOCKADDR_IN6_LEN) return OSSA_EINVAL;
    return 0;
}

// Room for the socket's address in an output buffer.
int check_name_out(const sockaddr* pName, const int* plen)
{
    if (!pName) return 0;
    return plen && *plen >= SOCKADDR_IN_LEN ? 0 : OSSA_EINVAL;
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
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return -1;
    int error = !pName || !plen ? OSSA_EINVAL : check_name_out(pName, plen);
    if (!error) {
        error = peer ? SockGetName(sock(fd), nullptr, pName) : SockGetName(sock(fd), pName, nullptr);
        *plen = SOCKADDR_IN_LEN;
    }
    return finish(fd, error, 0);
}

int recv_nc(SOCKET s, void** ppbuf, int flags, sockaddr* pName, int* plen, void** phFrag, bool from)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, from ? 0u : uint32_t{HTYPE_RAWETHSOCK});
    if (!fd) return -1;
    int error = !ppbuf || !phFrag || (from && (!pName || !plen)) ? OSSA_EINVAL : check_name_out(pName, plen);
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
    else if (domain == AF_RAWETH) error = RawEthSockNew(domain, type, protocol, 0, 0, &h);
    if (error) fdt->error = error;
    llExit();
    return error ? INVALID_SOCKET : static_cast<FILEDESC*>(h)->Handle;
}

int OSSA_bind(SOCKET s, const sockaddr* pName, int len)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return -1;
    int error = check_name_in(pName, len);
    if (!error) error = SockBind(sock(fd), pName);
    return finish(fd, error, 0);
}

int OSSA_connect(SOCKET s, const sockaddr* pName, int len)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return -1;
    int error = check_name_in(pName, len);
    if (!error) error = SockConnect(sock(fd), pName);
    return finish(fd, error, 0);
}

int OSSA_listen(SOCKET s, int maxcon)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return -1;
    return finish(fd, SockListen(sock(fd), maxcon), 0);
}

SOCKET OSSA_accept(SOCKET s, sockaddr* pName, int* plen)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return INVALID_SOCKET;
    int error = pName && !plen ? OSSA_EINVAL : check_name_out(pName, plen);
    void* child = nullptr;
    if (!error) error = SockAccept(sock(fd), &child);
    SOCKET result = INVALID_SOCKET;
    if (!error) {
        if (pName) {
            SockGetName(static_cast<SOCK*>(child), nullptr, pName);
            *plen = SOCKADDR_IN_LEN;
        }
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
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, RawEthSockGet(fd, level, op, pbuf, pbufsize), 0);
    return finish(fd, SockGet(sock(fd), level, op, pbuf, reinterpret_cast<int32_t*>(pbufsize)), 0);
}

int OSSA_setsockopt(SOCKET s, int level, int op, void* pbuf, int bufsize)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, RawEthSockSet(fd, level, op, pbuf, bufsize), 0);
    return finish(fd, SockSet(sock(fd), level, op, pbuf, bufsize), 0);
}

int OSSA_shutdown(SOCKET s, int how)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, RawEthSockShutdown(fd, how), 0);
    return finish(fd, SockShutdown(sock(fd), how), 0);
}

int OSSA_send(SOCKET s, void* pbuf, int size, int flags)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_PIPE, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_PIPE) return pipe_io(fd, pbuf, size, flags, PipeSend);
    int32_t sent = 0;
    int error = fd->Type == HTYPE_RAWETHSOCK
                    ? RawEthSockSend(fd, static_cast<unsigned char*>(pbuf), size, &sent)
                    : SockSend(sock(fd), static_cast<unsigned char*>(pbuf), size, flags, &sent);
    return finish(fd, error, sent);
}

int OSSA_sendto(SOCKET s, void* pbuf, int size, int flags, const sockaddr* pName, int len)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return -1;
    SOCK* ps = sock(fd);
    int error = check_name_in(pName, len);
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
    FILEDESC* fd = enter(s, HTYPE_SOCK, HTYPE_PIPE, HTYPE_RAWETHSOCK);
    if (!fd) return -1;
    if (fd->Type == HTYPE_PIPE) return pipe_io(fd, pbuf, size, flags, PipeRecv);
    if (fd->Type == HTYPE_RAWETHSOCK) return finish(fd, OSSA_EOPNOTSUPP, 0);   // frames are read with OSSA_recvnc
    int32_t got = 0;
    int error = SockRecv(sock(fd), static_cast<unsigned char*>(pbuf), size, flags, nullptr, &got);
    return finish(fd, error, got);
}

int OSSA_recvfrom(SOCKET s, void* pbuf, int size, int flags, sockaddr* pName, int* plen)
{
    FILEDESC* fd = enter(s, HTYPE_SOCK);
    if (!fd) return -1;
    int error = check_name_out(pName, plen);
    int32_t got = 0;
    if (!error) error = SockRecv(sock(fd), static_cast<unsigned char*>(pbuf), size, flags, pName, &got);
    if (!error && plen) *plen = SOCKADDR_IN_LEN;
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
