// Socket option values as the option calls of every socket kind pass them: 32-bit integers and
// time limits as a timeval of two 32-bit words, copied through the caller's untyped buffer.
#pragma once

#include <cstdint>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/fdt/fdt.h"

namespace sockoptval {

struct timeval32 {
    int32_t tv_sec;
    int32_t tv_usec;
};
static_assert(sizeof(timeval32) == 8);

// The highest packet priority a socket may give its packets (or none, PBM_PRIORITY_UNSET).
constexpr uint16_t kMaxPriority = 7;

inline int32_t read_int(const void* p)
{
    int32_t v;
    mmCopy(&v, p, sizeof v);
    return v;
}

// Needs room for 4 bytes and says 4 were written.
inline int put_int(void* pbuf, int32_t* psize, int32_t v)
{
    if (*psize < 4) return OSSA_EINVAL;
    mmCopy(pbuf, &v, sizeof v);
    *psize = 4;
    return 0;
}

// The pending error, which reading clears.
inline int put_error(void* pbuf, int32_t* psize, int32_t& pending)
{
    const int rc = put_int(pbuf, psize, pending);
    if (rc == 0) pending = 0;
    return rc;
}

// The longest time limit a wait can have: the semaphore's no-limit value is one more.
constexpr uint32_t kLongestWaitMs = OSSA_WAIT_FOREVER - 1;

// A time limit option's value: exactly one timeval, neither part negative; milliseconds with the
// microseconds rounded up, counted in 64 bits and held at the longest wait. 0 or OSSA_EINVAL.
inline int read_time_limit(const void* pbuf, int32_t size, uint32_t& ms)
{
    if (size != sizeof(timeval32)) return OSSA_EINVAL;
    timeval32 tv;
    mmCopy(&tv, pbuf, sizeof tv);
    if (tv.tv_sec < 0 || tv.tv_usec < 0) return OSSA_EINVAL;
    const uint64_t total = static_cast<uint64_t>(tv.tv_sec) * 1000 + (static_cast<uint64_t>(tv.tv_usec) + 999) / 1000;
    ms = total < kLongestWaitMs ? static_cast<uint32_t>(total) : kLongestWaitMs;
    return 0;
}

// A receive low-water mark: below one byte an empty buffer would count as readable.
inline int32_t low_water_mark(int32_t v) { return v < 1 ? 1 : v; }

inline timeval32 ms_timeval(uint32_t ms)
{
    return {static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000) * 1000};
}

inline int put_timeval(void* pbuf, int32_t* psize, uint32_t ms)
{
    if (*psize < 8) return OSSA_EINVAL;
    timeval32 tv = ms_timeval(ms);
    mmCopy(pbuf, &tv, sizeof tv);
    *psize = 8;
    return 0;
}

}  // namespace sockoptval
