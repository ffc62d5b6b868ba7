// The socket-level options shared by the IPv4 and IPv6 sockets (S is SOCK or SOCK6): on/off
// bits, linger, buffer sizes and low-water marks, time limits, the pending error, type,
// blocking and priority; the transmit interface and time-stamp callback only where the record
// has them. Under the stack lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/res/sb.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock/sockoptval.h"

namespace sockopt {

struct linger {
    int32_t l_onoff;
    int32_t l_linger;
};
static_assert(sizeof(linger) == 8);

using namespace sockoptval;

template <typename S>
inline constexpr bool kIpv4 = std::is_same_v<S, SOCK>;

inline constexpr uint32_t kOnOffOptions = SO_DEBUG | SO_REUSEADDR | SO_KEEPALIVE | SO_DONTROUTE | SO_BROADCAST |
                                          SO_USELOOPBACK | SO_OOBINLINE | SO_REUSEPORT | SO_RESERVED400;

inline bool is_onoff(int Prop) { return Prop > 0 && Prop <= 0x0400 && (Prop & (Prop - 1)) == 0 && (Prop & kOnOffOptions); }

inline int set_buffer_size(void* hSB, uint32_t& recorded, int32_t value)
{
    if (value < 0) return OSSA_EINVAL;
    if (hSB && SBSetMax(hSB, value) != value) return OSSA_EINVAL;
    recorded = static_cast<uint32_t>(value);
    return 0;
}

template <typename S>
int set_socket_level(S* ps, int Prop, void* pbuf, int32_t size)
{
    if (is_onoff(Prop)) {
        if (size < 4) return OSSA_EINVAL;
        if (read_int(pbuf)) ps->OptionFlags |= static_cast<uint32_t>(Prop);
        else ps->OptionFlags &= ~static_cast<uint32_t>(Prop);
        return 0;
    }
    switch (Prop) {
    case SO_LINGER: {
        if (size != 8) return OSSA_EINVAL;
        linger l;
        mmCopy(&l, pbuf, sizeof l);
        if (l.l_onoff) ps->OptionFlags |= SO_LINGER;
        else ps->OptionFlags &= ~SO_LINGER;
        ps->dwLingerTime = static_cast<uint32_t>(l.l_linger) * 1000;
        return 0;
    }
    case SO_SNDTIMEO:
    case SO_RCVTIMEO: return read_time_limit(pbuf, size, Prop == SO_SNDTIMEO ? ps->TxTimeout : ps->RxTimeout);
    case SO_IFDEVICE: {
        if constexpr (!kIpv4<S>) return OSSA_ENOPROTOOPT;
        if (!(ps->StateFlags & SS_ADDR) || size != 4) return OSSA_EINVAL;
        NETIF_DEVICE* dev = DREBFindByIndex(static_cast<uint32_t>(read_int(pbuf)));
        if (!dev) return OSSA_EINVAL;
        ps->hIFTx = dev;
        return 0;
    }
    case SO_TIMESTAMPFXN:
        if constexpr (kIpv4<S>) {
            ps->pTimestampFxn = reinterpret_cast<TimestampFxn>(pbuf);
            return 0;
        }
        return OSSA_ENOPROTOOPT;
    case SO_PRIORITY: {
        if (size < 2) return OSSA_EINVAL;
        uint16_t prio;
        mmCopy(&prio, pbuf, sizeof prio);
        if (prio != PBM_PRIORITY_UNSET && prio > kMaxPriority) return OSSA_EINVAL;
        ps->SockPriority = prio;
        DbgPrintf(DBG_INFO, "SockSet: DEBUG: Configuring socket priority to be 0x%x\n", prio);
        return 0;
    }
    default: break;
    }
    if (size < 4) return OSSA_EINVAL;
    const int32_t v = read_int(pbuf);
    SB* sbTx = static_cast<SB*>(ps->hSBTx);
    SB* sbRx = static_cast<SB*>(ps->hSBRx);
    switch (Prop) {
    case SO_SNDBUF: return set_buffer_size(sbTx, ps->TxBufSize, v);
    case SO_RCVBUF: return set_buffer_size(sbRx, ps->RxBufSize, v);
    case SO_SNDLOWAT:
        if (sbTx) sbTx->Min = v;
        return 0;
    case SO_RCVLOWAT:
        if (sbRx) sbRx->Min = low_water_mark(v);
        return 0;
    case SO_ERROR: ps->ErrorPending = v; return 0;
    case SO_BLOCKING:
        if (v) ps->StateFlags &= ~SS_NBIO;
        else ps->StateFlags |= SS_NBIO;
        return 0;
    default: return OSSA_ENOPROTOOPT;   // SO_ACCEPTCONN, SO_TYPE and unknown numbers
    }
}

template <typename S>
int get_socket_level(S* ps, int Prop, void* pbuf, int32_t* psize)
{
    if (is_onoff(Prop)) return put_int(pbuf, psize, (ps->OptionFlags & static_cast<uint32_t>(Prop)) ? 1 : 0);
    const SB* sbTx = static_cast<const SB*>(ps->hSBTx);
    const SB* sbRx = static_cast<const SB*>(ps->hSBRx);
    switch (Prop) {
    case SO_LINGER: {
        if (*psize < 8) return OSSA_EINVAL;
        linger l = {(ps->OptionFlags & SO_LINGER) ? 1 : 0, static_cast<int32_t>(ps->dwLingerTime / 1000)};
        mmCopy(pbuf, &l, sizeof l);
        *psize = 8;
        return 0;
    }
    case SO_SNDBUF: return put_int(pbuf, psize, static_cast<int32_t>(ps->TxBufSize));
    case SO_RCVBUF: return put_int(pbuf, psize, static_cast<int32_t>(ps->RxBufSize));
    case SO_SNDLOWAT: return put_int(pbuf, psize, sbTx ? sbTx->Min : _ipcfg.SockBufMinRx);
    case SO_RCVLOWAT: return put_int(pbuf, psize, sbRx ? sbRx->Min : _ipcfg.SockBufMinRx);
    case SO_SNDTIMEO: return put_timeval(pbuf, psize, ps->TxTimeout);
    case SO_RCVTIMEO: return put_timeval(pbuf, psize, ps->RxTimeout);
    case SO_ERROR: return put_error(pbuf, psize, ps->ErrorPending);
    case SO_TYPE: return put_int(pbuf, psize, static_cast<int32_t>(ps->SockType));
    case SO_IFDEVICE:
        return put_int(pbuf, psize, ps->hIFTx ? static_cast<int32_t>(static_cast<NETIF_DEVICE*>(ps->hIFTx)->index) : 0);
    case SO_BLOCKING: return put_int(pbuf, psize, (ps->StateFlags & SS_NBIO) ? 0 : 1);
    case SO_TIMESTAMPFXN: return OSSA_ENOPROTOOPT;
    case SO_PRIORITY:
        if (*psize != 2) return OSSA_EINVAL;
        mmCopy(pbuf, &ps->SockPriority, 2);
        return 0;
    default:
        if (*psize < 4) return OSSA_EINVAL;
        *psize = 4;
        return OSSA_ENOPROTOOPT;
    }
}

}  // namespace sockopt
