// IPv6 socket options: the socket level shared with the IPv4 sockets (sockopt.h), the IPv6
// level (hop limit, group join and leave) and TCP's. Under the stack lock.
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/sockopt.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp6/tcp6.h"

namespace {

using namespace sockopt;

constexpr int32_t kHopLimitDefault = -1;
constexpr int32_t kHopLimitMax = 255;

int set_ipv6_level(SOCK6* ps, int Prop, void* pbuf, int32_t size)
{
    switch (Prop) {
    case IPV6_UNICAST_HOPS: {
        if (size != 4) return OSSA_EINVAL;
        const int32_t v = read_int(pbuf);
        if (v == kHopLimitDefault) ps->HopLimit = SOCK6_DEFAULT_HOP_LIMIT;
        else if (v >= 0 && v <= kHopLimitMax) ps->HopLimit = static_cast<uint8_t>(v);
        else return OSSA_EINVAL;
        return 0;
    }
    case IPV6_JOIN_GROUP:
    case IPV6_LEAVE_GROUP: {
        if (size != static_cast<int32_t>(sizeof(ipv6_mreq))) {
            DbgPrintf(DBG_INFO, "Sock6Set: invalid size arg for JOIN/LEAVE\n");
            return OSSA_EINVAL;
        }
        ipv6_mreq m;
        mmCopy(&m, pbuf, sizeof m);
        if (!IPv6IsMulticast(m.ipv6mr_multiaddr)) {
            DbgPrintf(DBG_INFO, "Sock6Set: not multicast address JOIN/LEAVE\n");
            return OSSA_EINVAL;
        }
        return Prop == IPV6_JOIN_GROUP ? joinGroup(ps, &m) : leaveGroup(ps, &m);
    }
    default: return OSSA_ENOPROTOOPT;
    }
}

}  // namespace

int Sock6Set(SOCK6* ps, int Type, int Prop, void* pbuf, int32_t size)
{
    if (size != 0 && !pbuf) return OSSA_EINVAL;
    switch (Type) {
    case SOL_SOCKET: return set_socket_level(ps, Prop, pbuf, size);
    case IPPROTO_IPV6: return set_ipv6_level(ps, Prop, pbuf, size);
    case SOL_TCP:
        if (ps->SockProt != SOCKPROT_TCP || !ps->hTP) return OSSA_EINVAL;
        return TCP6PrSetOption(static_cast<TCPPROT*>(ps->hTP), Prop, pbuf, size);
    default: return OSSA_ENOPROTOOPT;
    }
}

int Sock6Get(SOCK6* ps, int Type, int Prop, void* pbuf, int32_t* psize)
{
    if (!psize || !pbuf) return OSSA_EINVAL;
    switch (Type) {
    case SOL_SOCKET: return get_socket_level(ps, Prop, pbuf, psize);
    case IPPROTO_IPV6:
        if (Prop != IPV6_UNICAST_HOPS) return OSSA_ENOPROTOOPT;
        return put_int(pbuf, psize, ps->HopLimit);
    case SOL_TCP:
        if (ps->SockProt != SOCKPROT_TCP || !ps->hTP) return OSSA_EINVAL;
        return TcpPrGetOption(static_cast<TCPPROT*>(ps->hTP), Prop, pbuf, psize);
    default: return OSSA_ENOPROTOOPT;
    }
}
