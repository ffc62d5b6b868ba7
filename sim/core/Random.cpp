// The random number source: the host's getrandom, retried on interruption and short reads.
#include "vsoc/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

extern "C" int vsoc_random_fill(void* p, size_t n)
{
    auto* at = static_cast<std::uint8_t*>(p);
    while (n != 0) {
        ssize_t got = getrandom(at, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        at += got;
        n -= static_cast<size_t>(got);
    }
    return 0;
}
