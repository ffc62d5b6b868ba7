// Shared port helpers: priority-map checks, shaping conversion and argument checks.
#include "drv/anvl/src/AnvlPort.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlTrace.h"

namespace {

// One register unit is clock / 32768 bits per second.
constexpr uint64_t kRateUnitsPerClock = 32768;
constexpr uint64_t kMaxCount = 0x0FFFFFFF;

uint64_t countOf(uint64_t rate, uint32_t clockHz)
{
    return (rate * kRateUnitsPerClock + clockHz - 1) / clockHz;
}

uint64_t rateOf(uint32_t count, uint32_t clockHz)
{
    return uint64_t{count} * clockHz / kRateUnitsPerClock;
}

// A 64-bit value in decimal: the trace's formatter takes no 64-bit conversions, so the shaping
// messages carry their 64-bit numbers as text.
struct U64Text {
    char text[21];
    explicit U64Text(uint64_t v)
    {
        char* p = text + sizeof text - 1;
        *p = '\0';
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        memmove(text, p, static_cast<size_t>(text + sizeof text - p));
    }
};

}  // namespace

int32_t AnvlPort_checkPriorityMap(const char* fn, const uint32_t* map, uint32_t entries)
{
    for (uint32_t i = 0; i < entries; ++i) {
        if (map[i] > ANVL_PORT_MAX_PRIORITY) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid priority map %u -> %u\n", fn, i, map[i]);
            return ANVL_EINVALIDPARAMS;
        }
    }
    return ANVL_SOK;
}

int32_t AnvlPort_setTrafficShaping(const char* fn, const AnvlPort_RateRegs* regs, uint32_t clockHz,
                                   const AnvlPort_TrafficShapingConfig* cfg)
{
    bool lowerShaped = false;
    for (uint32_t p = 0; p < ANVL_PORT_NUM_PRIORITIES; ++p) {
        const AnvlPort_TrafficShapingRates& r = cfg->rates[p];
        const uint64_t cir = countOf(r.committedRateBitsPerSec, clockHz);
        const uint64_t eir = countOf(r.excessRateBitsPerSec, clockHz);
        if (cir == 0 && eir != 0) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: EIR is enabled (%sbps = %s) but CIR is not (%sbps = %s) for priority %u\n",
                       fn, U64Text(r.excessRateBitsPerSec).text, U64Text(eir).text,
                       U64Text(r.committedRateBitsPerSec).text, U64Text(cir).text, p);
            return ANVL_EINVALIDPARAMS;
        }
        if (cir == 0 && eir == 0 && lowerShaped) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: rate limiting disabled for priority %u\n", fn, p);
            return ANVL_EINVALIDPARAMS;
        }
        if (cir > kMaxCount || eir > kMaxCount) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid CIR=%s (%sbps) EIR=%s (%sbps) for priority %u\n", fn,
                       U64Text(cir).text, U64Text(r.committedRateBitsPerSec).text, U64Text(eir).text,
                       U64Text(r.excessRateBitsPerSec).text, p);
            return ANVL_EINVALIDPARAMS;
        }
        regs->write(regs->ctx, p, static_cast<uint32_t>(cir), static_cast<uint32_t>(eir));
        lowerShaped = lowerShaped || cir != 0;
    }
    return ANVL_SOK;
}

int32_t AnvlPort_getTrafficShaping(const char* fn, const AnvlPort_RateRegs* regs, uint32_t clockHz,
                                   AnvlPort_TrafficShapingConfig* cfg)
{
    for (uint32_t p = 0; p < ANVL_PORT_NUM_PRIORITIES; ++p) {
        uint32_t cir = 0, eir = 0;
        regs->read(regs->ctx, p, &cir, &eir);
        const uint64_t committed = rateOf(cir, clockHz), excess = rateOf(eir, clockHz);
        if (committed == 0 && excess != 0) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: EIR is enabled (%sbps = %u) but CIR is not (%sbps = %u) for priority %u\n",
                       fn, U64Text(excess).text, eir, U64Text(committed).text, cir, p);
            return ANVL_EHWSTATE;
        }
        cfg->rates[p] = {committed, excess};
    }
    return ANVL_SOK;
}

bool AnvlPort_argsOk(const Anvl_IoctlPrms* prms, uint32_t inSize, uint32_t outSize)
{
    if (prms == NULL)
        return false;
    if (inSize != 0 && (prms->inArgs == NULL || prms->inArgsSize != inSize))
        return false;
    return outSize == 0 || (prms->outArgs != NULL && prms->outArgsSize == outSize);
}
