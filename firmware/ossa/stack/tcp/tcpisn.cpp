// Initial send sequence numbers: a clock that advances every 4 us plus SipHash-2-4 of the
// connection's ends, keyed with 128 bits drawn from the SoC's random source (through the OS
// layer) each time the stack starts. Successive connections of the same ends get increasing
// numbers; nobody who does not see the traffic can predict them. A source that keeps failing
// stops the stack: numbers from a known all-zero key would be predictable.
#include <cstring>

#include "ossa/netctrl/netctrl.h"
#include "ossa/os/osif.h"
#include "ossa/stack/tcp/tcp.h"
#include "qel/runtime/System.h"

namespace {

uint64_t secret[2];

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round()
    {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void absorb(uint64_t m)
    {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

// SipHash-2-4 of a message (the ends of a connection of either family: at most 36 bytes).
uint64_t siphash(const uint8_t* m, uint32_t len)
{
    SipState s{secret[0] ^ 0x736f6d6570736575ull, secret[1] ^ 0x646f72616e646f6dull, secret[0] ^ 0x6c7967656e657261ull,
               secret[1] ^ 0x7465646279746573ull};
    uint32_t at = 0;
    for (; at + 8 <= len; at += 8) {
        uint64_t w;
        std::memcpy(&w, m + at, 8);
        s.absorb(w);
    }
    uint64_t tail = static_cast<uint64_t>(len) << 56;
    for (uint32_t i = 0; at + i < len; ++i) tail |= static_cast<uint64_t>(m[at + i]) << (8 * i);
    s.absorb(tail);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

constexpr int kKeyReads = 3;

}  // namespace

// A few tries; when every one fails the stack is told to stop, and says why whatever the debug
// print level.
void TcpDrawIssKey(void)
{
    for (int i = 0; i < kKeyReads; ++i)
        if (OSSA_randomFill(secret, sizeof secret) == 0) return;
    secret[0] = secret[1] = 0;
    qel_runtime_System_printf__E("TCP: no random source for the sequence number key; stopping the stack\n");
    NC_NetStop(-1);
}

uint32_t TcpNewIss(const TCPENDS* pEnds)
{
    uint8_t m[12];
    std::memcpy(m, &pEnds->LIP, 4);
    std::memcpy(m + 4, &pEnds->FIP, 4);
    std::memcpy(m + 8, &pEnds->LPort, 2);
    std::memcpy(m + 10, &pEnds->FPort, 2);
    return TcpNewIssOf(m, sizeof m);
}

uint32_t TcpNewIssOf(const uint8_t* pEnds, uint32_t Len)
{
    return OSSA_clock4us() + static_cast<uint32_t>(siphash(pEnds, Len));
}
