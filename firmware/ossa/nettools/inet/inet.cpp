// IPv4 address text (inet.h).
#include "ossa/nettools/inet/inet.h"

#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr int kMaxParts = 4;
constexpr uint32_t kByte = 0xFF;
// The largest last part for each count of parts: the bytes it has left to fill.
constexpr uint32_t kLastPartMax[kMaxParts + 1] = {0, 0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0xFF};

// The value of c as a digit of base (8 and 9 included in an octal part), or -1.
int digit(char c, uint32_t base)
{
    const int d = GetHexValue(c);
    return base == 16 || d < 10 ? d : -1;
}

void skip_blanks(const char*& p)
{
    while (*p == ' ') ++p;
}

// The base a part's first characters choose; consumes its prefix.
uint32_t part_base(const char*& p)
{
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        return 16;
    }
    if (p[0] == '0') {
        ++p;
        return 8;
    }
    return 10;
}

// Reads the parts of the text into parts; their count, or -1 when the text is refused.
int read_parts(const char* p, uint32_t (&parts)[kMaxParts])
{
    int count = 0;
    for (;;) {
        skip_blanks(p);
        const char* start = p;
        const uint32_t base = part_base(p);
        uint32_t value = 0;
        for (;; ++p) {
            if (*p == ' ') continue;
            const int d = digit(*p, base);
            if (d < 0) break;
            value = value * base + static_cast<uint32_t>(d);
        }
        if (*p == '.') {
            if (value > kByte) return -1;
            parts[count++] = value;
            if (count == kMaxParts) return count;   // what follows the fourth part's dot is ignored
            ++p;
            continue;
        }
        if (*p != 0) return -1;
        if (p != start) parts[count++] = value;   // a trailing dot (or blanks) adds no part
        return count;
    }
}

}  // namespace

void NtIPN2Str(uint32_t IPAddr, char* str)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&IPAddr);
    OSSA_snprintf(str, IPN_TEXT_LEN, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

int inet_aton(const char* str, in_addr* addr)
{
    uint32_t parts[kMaxParts] = {};
    const int count = read_parts(str, parts);
    if (count <= 0 || parts[count - 1] > kLastPartMax[count]) return 0;
    uint32_t host = parts[count - 1];
    for (int i = 0; i < count - 1; ++i) host |= parts[i] << (24 - 8 * i);
    addr->s_addr = HNC32(host);
    return 1;
}

uint32_t inet_addr(const char* str)
{
    in_addr a{};
    return inet_aton(str, &a) ? a.s_addr : 0;
}
