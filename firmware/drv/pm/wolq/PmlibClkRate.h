// Clock-rate library over the device-management client's clock requests: read a device
// clock's rate, and set it to an exact rate by trying each of its parents until the
// controller can give that rate exactly. Both wait without limit for the controller.
#pragma once

#include <stdint.h>

enum : int32_t {
    PMLIB_SOK = 0,
    PMLIB_EFAIL = -1,
    PMLIB_ETIMEOUT = -3,   // the controller did not answer in time
};

// 0 with the current rate in `clkRate`; -1 when refused; -3 when the request timed out.
int32_t PMLIBClkRateGet(uint32_t modId, uint32_t clkId, uint64_t* clkRate);

// 0 when the clock now runs at exactly `clkRate` Hz, else -1. On success the clock keeps the
// parent that gave the rate; on failure the parent and the clock state it had are back.
int32_t PMLIBClkRateSet(uint32_t modId, uint32_t clkId, uint64_t clkRate);
