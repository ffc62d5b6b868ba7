// The options of a received segment, walked within the option area only: every option but
// end-of-list and no-operation must have a length of at least 2 that stays inside the area, or
// the segment is malformed and dropped. MSS and SACK-permitted count only on a SYN, MSS clamped
// to what an IPv4 datagram can carry; a SACK option must hold whole 8-byte blocks, and blocks
// that do not lie inside (snd_una, snd_max] are ignored.
#include "oku/src/OkuByteOrder.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

enum : uint8_t { TCPOPT_EOL = 0, TCPOPT_NOP = 1, TCPOPT_MSS = 2, TCPOPT_SACK_PERMITTED = 4, TCPOPT_SACK = 5 };

void take_sack(const uint8_t* body, uint32_t len, uint32_t snd_una, uint32_t snd_max, TCPOPTS* out)
{
    for (uint32_t at = 0; at + 8 <= len; at += 8) {
        const uint32_t left = OKU_getBe32(body + at), right = OKU_getBe32(body + at + 4);
        if (!SEQ_LT(left, right) || SEQ_LEQ(left, snd_una) || SEQ_GT(right, snd_max) ||
            out->sackCount == sizeof out->sackLeft / sizeof out->sackLeft[0]) {
            ++OSSA_tcpdrops.SackIgnored;
            continue;
        }
        out->sackLeft[out->sackCount] = left;
        out->sackRight[out->sackCount] = right;
        ++out->sackCount;
    }
}

}  // namespace

bool TcpParseOptions(const uint8_t* pOpt, uint32_t Len, bool Syn, uint32_t snd_una, uint32_t snd_max, TCPOPTS* pOut)
{
    *pOut = TCPOPTS{};
    uint32_t at = 0;
    while (at < Len) {
        const uint8_t kind = pOpt[at];
        if (kind == TCPOPT_EOL) break;
        if (kind == TCPOPT_NOP) {
            ++at;
            continue;
        }
        if (at + 1 >= Len || pOpt[at + 1] < 2 || pOpt[at + 1] > Len - at) {
            ++OSSA_tcpdrops.BadOptions;
            return false;
        }
        const uint32_t olen = pOpt[at + 1];
        const uint8_t* body = pOpt + at + 2;
        if (kind == TCPOPT_MSS && olen == 4 && Syn) {
            const uint32_t mss = OKU_getBe16(body);
            pOut->mss = mss < TCP_MSS_MIN ? TCP_MSS_MIN : (mss > TCP_MSS_MAX ? TCP_MSS_MAX : mss);
        } else if (kind == TCPOPT_SACK_PERMITTED && olen == 2 && Syn) {
            pOut->sackPermitted = true;
        } else if (kind == TCPOPT_SACK) {
            if ((olen - 2) % 8 != 0) ++OSSA_tcpdrops.SackIgnored;
            else take_sack(body, olen - 2, snd_una, snd_max, pOut);
        }
        at += olen;
    }
    return true;
}
