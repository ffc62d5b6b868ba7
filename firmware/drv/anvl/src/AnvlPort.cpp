// Shared port helpers: priority-map checks, shaping conversion and argument checks.
#include "drv/anvl/src/AnvlPort.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

namespace {

// One register unit is clock / 32768 bits per second.
constexpr uint64_t kRateUnitsPerClock = 32768;
// The largest count accepted for a rate register, 28 bits wide.
constexpr uint64_t kMaxCount = 0x0FFFFFFF;

// The count a rate rounds up to; kMaxCount + 1 for a rate above what the largest count stands
// for, tested before the multiplication, which such a rate could wrap to a small count.
uint64_t countOf(uint64_t rate, uint32_t clockHz)
{
    // With a 32-bit clock the product stays below 2^60, so the limit itself cannot wrap. A rate
    // that passes is small enough for the multiplication below as well.
    if (rate > kMaxCount * clockHz / kRateUnitsPerClock)
        return kMaxCount + 1;
    // Rounding up keeps a small nonzero rate from becoming 0, which would mean no shaping. At a
    // 250 MHz clock, 1000000 bit/s is 131.07 units and becomes 132.
    return (rate * kRateUnitsPerClock + clockHz - 1) / clockHz;
}

// The inverse of countOf, rounded down, so a rate may read back higher than it was set: count 132
// at 250 MHz gives 1007080 bit/s.
uint64_t rateOf(uint32_t count, uint32_t clockHz)
{
    return uint64_t{count} * clockHz / kRateUnitsPerClock;
}

// A 64-bit value in decimal: the trace's formatter takes no 64-bit conversions, so the shaping
// messages carry their 64-bit numbers as text.
struct U64Text {
    // The largest 64-bit value has 20 digits, plus the terminator.
    char text[21];
    explicit U64Text(uint64_t v)
    {
        // Digits come out lowest first, so they are written backwards from the end; the do loop
        // still yields one digit for 0.
        char* p = text + sizeof text - 1;
        *p = '\0';
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        // Moves the number and its terminator to the front. The ranges can overlap, which rules
        // out memcpy.
        memmove(text, p, static_cast<size_t>(text + sizeof text - p));
    }
};

}  // namespace

// Stops at the first entry above the highest priority; an empty map passes.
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

// Converts and writes the rates from priority 0 upwards. Each priority is checked just before its
// own write, so after an error the lower priorities already hold their new rates.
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
        // Once a priority is shaped, every higher one must be too. Shaping from priority 5 to the
        // top is accepted; shaping 5 but not 6 fails at 6.
        if (cir == 0 && eir == 0 && lowerShaped) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: rate limiting disabled for priority %u\n", fn, p);
            return ANVL_EINVALIDPARAMS;
        }
        // countOf returns kMaxCount + 1 for a rate beyond the register's range, and it is caught
        // here before the cast to 32 bits.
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
        // Excess without committed rate is a combination the setter refuses, so finding it in the
        // registers is reported as a hardware state error.
        if (committed == 0 && excess != 0) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: EIR is enabled (%sbps = %u) but CIR is not (%sbps = %u) for priority %u\n",
                       fn, U64Text(excess).text, eir, U64Text(committed).text, cir, p);
            return ANVL_EHWSTATE;
        }
        cfg->rates[p] = {committed, excess};
    }
    return ANVL_SOK;
}

OKU_Xge_anvlRegs* AnvlPort_coreRegs(Anvl_Type anvlType)
{
    const AnvlSoc_AnvlIpInfo* ipInfo = AnvlUtils_getIpInfo(anvlType);
    Anvl_assert((ipInfo != nullptr) && (ipInfo->anvlType == anvlType));
    // Covers the case where the assertion above returns, so that a null ipInfo is not
    // dereferenced.
    if (ipInfo == nullptr)
        return nullptr;
    auto* regs = reinterpret_cast<OKU_Xge_anvlRegs*>(static_cast<uintptr_t>(ipInfo->anvlInfo.regBaseAddr));
    Anvl_assert(regs != nullptr);
    return regs;
}

int32_t AnvlPort_setDscpPriority(const char* fn, OKU_Xge_anvlRegs* regs, uint32_t switchPort,
                                 const AnvlPort_DscpPriority* dscp)
{
    // The whole map is checked before the first register access, so an invalid one changes
    // nothing.
    const int32_t status = AnvlPort_checkPriorityMap(fn, dscp->tosMap, ANVL_PORT_NUM_DSCP);
    if (status != ANVL_SOK)
        return status;
    OKU_ANVL_setPortRxDscpMap(regs, switchPort, dscp->tosMap);
    OKU_ANVL_PORT_CONTROL ctl = {};
    // The control register is read first so that its other fields survive the write. The map is
    // already in place when the enables take effect.
    OKU_ANVL_getPortControlReg(regs, switchPort, &ctl);
    ctl.dscpIpv4Enable = dscp->enableDscpIPv4 ? 1 : 0;
    ctl.dscpIpv6Enable = dscp->enableDscpIPv6 ? 1 : 0;
    OKU_ANVL_setPortControlReg(regs, switchPort, &ctl);
    return ANVL_SOK;
}

void AnvlPort_getDscpPriority(OKU_Xge_anvlRegs* regs, uint32_t switchPort, AnvlPort_DscpPriority* dscp)
{
    OKU_ANVL_getPortRxDscpMap(regs, switchPort, dscp->tosMap);
    OKU_ANVL_PORT_CONTROL ctl = {};
    OKU_ANVL_getPortControlReg(regs, switchPort, &ctl);
    dscp->enableDscpIPv4 = ctl.dscpIpv4Enable != 0;
    dscp->enableDscpIPv6 = ctl.dscpIpv6Enable != 0;
}
