// IPv4 socket options: the socket level (on/off bits, linger, buffer sizes and low-water marks,
// time limits, the pending error, type, transmit interface, blocking, time-stamp callback,
// priority) and the IPv4 level (options, header supplied, TOS, TTL). Under the stack lock.
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/igmp/igmp.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock/sockopt.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

using namespace sockopt;
using namespace sockoptval;

int set_ip_level(SOCK* ps, int Prop, void* pbuf, int32_t size)
{
    switch (Prop) {
    case IP_OPTIONS: {
        if ((ps->StateFlags & SS_CONNREQ) || size < 0 || size > 40) return OSSA_EINVAL;
        ps->IpOptSize = (static_cast<uint32_t>(size) + 3) & ~3u;
        mmZeroInit(ps->IpOptions, sizeof ps->IpOptions);
        if (size) mmCopy(ps->IpOptions, pbuf, static_cast<uint32_t>(size));
        return 0;
    }
    case IP_ADD_MEMBERSHIP:
    case IP_DROP_MEMBERSHIP: {
        if (size != 8) return OSSA_EINVAL;
        ip_mreq m;
        mmCopy(&m, pbuf, sizeof m);
        if (!IPN_MULTICAST(m.imr_multiaddr)) return OSSA_EINVAL;
        return Prop == IP_ADD_MEMBERSHIP ? IGMPJoin(ps, &m) : IGMPLeave(ps, &m);
    }
    default: break;
    }
    if (size != 4) return OSSA_EINVAL;
    const int32_t v = read_int(pbuf);
    switch (Prop) {
    case IP_HDRINCL:
        if (ps->SockProt != SOCKPROT_RAW) return OSSA_EINVAL;
        if (v) ps->IpFlags |= IPHDRINCL_FLAG;
        else ps->IpFlags &= ~IPHDRINCL_FLAG;
        return 0;
    case IP_TOS: ps->IpTos = static_cast<uint32_t>(v); return 0;
    case IP_TTL: ps->IpTtl = static_cast<uint32_t>(v); return 0;
    default: return 0;
    }
}

int get_ip_level(SOCK* ps, int Prop, void* pbuf, int32_t* psize)
{
    switch (Prop) {
    case IP_OPTIONS:
        if (static_cast<int32_t>(ps->IpOptSize) > *psize) return OSSA_EINVAL;
        *psize = static_cast<int32_t>(ps->IpOptSize);
        mmCopy(pbuf, ps->IpOptions, ps->IpOptSize);
        return 0;
    case IP_HDRINCL: return put_int(pbuf, psize, (ps->IpFlags & IPHDRINCL_FLAG) ? 1 : 0);
    case IP_TOS: return put_int(pbuf, psize, static_cast<int32_t>(ps->IpTos));
    case IP_TTL: return put_int(pbuf, psize, static_cast<int32_t>(ps->IpTtl));
    default:
        *psize = 4;
        return OSSA_EINVAL;
    }
}

}  // namespace

int SockSet(SOCK* ps, int Type, int Prop, void* pbuf, int32_t size)
{
    if (size != 0 && !pbuf && !(Type == SOL_SOCKET && Prop == SO_TIMESTAMPFXN)) return OSSA_EINVAL;
    switch (Type) {
    case SOL_SOCKET: return set_socket_level(ps, Prop, pbuf, size);
    case IPPROTO_IP: return set_ip_level(ps, Prop, pbuf, size);
    case SOL_TCP:
        if (ps->SockProt != SOCKPROT_TCP || !ps->hTP) return OSSA_EINVAL;
        return TcpPrSetOption(static_cast<TCPPROT*>(ps->hTP), Prop, pbuf, size);
    default: return 0;
    }
}

int SockGet(SOCK* ps, int Type, int Prop, void* pbuf, int32_t* psize)
{
    if (!psize || !pbuf) return OSSA_EINVAL;
    switch (Type) {
    case SOL_SOCKET: return get_socket_level(ps, Prop, pbuf, psize);
    case IPPROTO_IP: return get_ip_level(ps, Prop, pbuf, psize);
    case SOL_TCP:
        if (ps->SockProt != SOCKPROT_TCP || !ps->hTP) return OSSA_EINVAL;
        return TcpPrGetOption(static_cast<TCPPROT*>(ps->hTP), Prop, pbuf, psize);
    default: return OSSA_EINVAL;
    }
}
