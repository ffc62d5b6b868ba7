// Timer driver for the dual-mode timers.
//
// A non-dynamic timer counts from its reload value up to 0xFFFFFFFF and overflows after
// exactly `period field + 1` input clocks; the overflow interrupt is a level line whose status
// the interrupt module clears after the handler. availMask and handles change only with IRQs
// masked.
#include "korvo/timers/ovtimer/Timer.h"

#include "korvo/family/arm/a15/TimestampProvider.h"
#include "qel/runtime/Core.h"
#include "vsoc/Bus.h"
#include "vsoc/Cpu.h"

// Drives the timers through their registers, while the module state tells which devices are free
// and which object holds each. Creation reserves a device, packs the parameters into register
// images, sets up the interrupt if there is a tick function, then configures the device and, in
// AUTO mode, starts it. Static instances are configured in Module_startup and started later by
// startup. Starting loads the counter from the stored period, which must be in counts by then. On
// an interrupt, stub clears the status and calls the tick function.
#define TIMER_STATE zel_korvo_timers_ovtimer_Timer_Module__state__V

typedef zel_korvo_timers_ovtimer_Timer_Object Timer;

namespace {

enum Reg : uint32_t {
    kZelocpCfg = 0x10,
    kTisr = 0x28,
    kTier = 0x2C,
    kTwer = 0x34,
    kTclr = 0x38,
    kTcrr = 0x3C,
    kTldr = 0x40,
    kTwps = 0x48,
    kTmar = 0x4C,
    kTsicr = 0x54,
};

// The TWPS bit that says a write to the register is still pending.
enum PostedBit : uint32_t {
    kPendTclr = 1u << 0,
    kPendTcrr = 1u << 1,
    kPendTldr = 1u << 2,
    kPendTmar = 1u << 4,
};

// image_tclr leaves bits 0 and 1 clear; start__E adds them, and the compare bit for DYNAMIC.
constexpr uint32_t kTclrStart = 1u << 0, kTclrAutoReload = 1u << 1, kTclrCompare = 1u << 6;
constexpr uint32_t kSoftReset = 1u << 0;
constexpr uint32_t kTsicrPosted = 1u << 2, kTsicrReadMode = 1u << 3;
// The fewest timer counts the frequency check measures over: about 10.4 microseconds at 19.2 MHz.
constexpr uint32_t kCheckCounts = 200;

// The address comes from t->id, so no register may be touched before a device has been reserved
// for the object.
uint32_t base_of(const Timer* t)
{
    return TIMER_STATE.device[t->id].baseAddr;
}

uint32_t rd(const Timer* t, Reg reg)
{
    return vsoc_rd32(base_of(t) + reg);
}

void wr(const Timer* t, Reg reg, uint32_t value)
{
    vsoc_wr32(base_of(t) + reg, value);
}

// Writes a register and waits until the device has taken the write (posted or not).
void wr_posted(const Timer* t, Reg reg, uint32_t value, PostedBit pending)
{
    wr(t, reg, value);
    // TWPS has a bit for each posted register, so this waits for this write alone.
    while ((rd(t, kTwps) & pending) != 0) {
    }
}

bool is_dynamic(const Timer* t)
{
    return t->runMode == zel_korvo_interfaces_ITimer_RunMode_DYNAMIC;
}

qel_UInt line_of(const Timer* t)
{
    return static_cast<qel_UInt>(t->intNum);
}

// An extFreq.lo of 0 means that no external clock was given, and the device's own entry in
// intFreqs counts.
qel_runtime_Types_FreqHz input_freq(const Timer* t)
{
    return t->extFreq.lo != 0 ? t->extFreq : TIMER_STATE.intFreqs[t->id];
}

// The line is a parameter so that the error reports the place that found it and not this helper.
void raise(qel_runtime_Error_Block* eb, qel_Int line, qel_runtime_Error_Id id, qel_UArg a1, qel_UArg a2 = 0)
{
    qel_runtime_Error_raiseX__E(eb, zel_korvo_timers_ovtimer_Timer_Module__id, nullptr, line, id, a1, a2);
}

// Clears the start bit, takes the line off and clears any status left; IRQs as the caller has
// them.
void stop_device(Timer* t)
{
    wr_posted(t, kTclr, rd(t, kTclr) & ~kTclrStart, kPendTclr);
    if (t->hwi) zel_korvo_hal_Hwi_disableInterrupt__E(line_of(t));
    // Writing back the bits that were read as set clears just those; with the line already off,
    // they raise no further interrupt on the way.
    uint32_t status = rd(t, kTisr);
    if (status != 0) wr(t, kTisr, status);
}

// Loads the interval: an overflow (or, dynamic, a match) after periodField + 1 input clocks.
void load_interval(Timer* t, uint32_t periodField)
{
    if (is_dynamic(t)) {
        wr_posted(t, kTcrr, 0, kPendTcrr);
        wr_posted(t, kTmar, periodField, kPendTmar);
        return;
    }
    // A field of 19199 gives a reload value of 0xFFFFB500, from which the counter overflows after
    // 19200 clocks.
    uint32_t reload = 0xFFFFFFFFu - periodField;
    wr_posted(t, kTcrr, reload, kPendTcrr);
    wr_posted(t, kTldr, reload, kPendTldr);
}

// Copies one bit of the wanted image into the register, keeps the others as read, and skips the
// write when nothing changes.
void set_tsicr_bit(Timer* t, uint32_t bit)
{
    uint32_t current = rd(t, kTsicr);
    uint32_t wanted = (t->tsicr & bit) ? current | bit : current & ~bit;
    if (wanted != current) wr(t, kTsicr, wanted);
}

uint32_t elapsed_count(Timer* t)
{
    uint32_t count = rd(t, kTcrr);
    // Counts since the reload value, in arithmetic modulo 2^32: with a period of 19199, a counter
    // at 0xFFFFB50A gives 0xFFFFB50A + 0x4B00 = 10.
    return is_dynamic(t) ? count : count + t->period + 1;
}

uint32_t image_zelocp(const zel_korvo_timers_ovtimer_Timer_ZelocpCfg& c)
{
    return c.softreset | c.emufree << 1 | c.idlemode << 2;
}
uint32_t image_tier(const zel_korvo_timers_ovtimer_Timer_Tier& c)
{
    // Serves both TIER and TWER. The default, ovf_it_ena alone, gives 2.
    return c.mat_it_ena | c.ovf_it_ena << 1 | c.tcar_it_ena << 2;
}
uint32_t image_tclr(const zel_korvo_timers_ovtimer_Timer_Tclr& c)
{
    // Fields are not masked, so each value must fit its width: a ptv of 8 would land in bit 5,
    // which belongs to pre.
    return uint32_t(c.ptv) << 2 | uint32_t(c.pre) << 5 | uint32_t(c.ce) << 6 | uint32_t(c.scpwm) << 7 |
           uint32_t(c.tcm) << 8 | uint32_t(c.trg) << 10 | uint32_t(c.pt) << 12 | uint32_t(c.captmode) << 13 |
           uint32_t(c.gpocfg) << 14;
}
uint32_t image_tsicr(const zel_korvo_timers_ovtimer_Timer_Tsicr& c)
{
    return uint32_t(c.sft) << 1 | uint32_t(c.posted) << 2 | uint32_t(c.readmode) << 3;
}

// Reserves a device with IRQs masked: -1 takes the lowest free one that may be handed out.
qel_Int reserve_device(qel_Int id)
{
    // The search and the clearing of the bit must be one step, or two creators could take the same
    // device. Any id other than -1 is used as a shift count, so Instance_init checks its range
    // first.
    uint32_t key = vsoc_irq_disable();
    qel_Int reserved = -1;
    if (id == -1) {
        for (qel_Int i = 0; i < zel_korvo_timers_ovtimer_Timer_numTimerDevices && reserved < 0; ++i) {
            if (zel_korvo_timers_ovtimer_Timer_anyMask & TIMER_STATE.availMask & (1u << i)) reserved = i;
        }
    } else if (TIMER_STATE.availMask & (1u << id)) {
        reserved = id;
    }
    // With both devices free (mask 3), a request for -1 takes device 0 and leaves 2; the next one
    // takes device 1 and leaves 0.
    if (reserved >= 0) TIMER_STATE.availMask &= ~(1u << reserved);
    vsoc_irq_restore(key);
    return reserved;
}

// Comes last in finalize: once the bit is set, another creator may take the device.
void release_device(Timer* t)
{
    uint32_t key = vsoc_irq_disable();
    TIMER_STATE.availMask |= 1u << t->id;
    TIMER_STATE.handles[t->id] = nullptr;
    vsoc_irq_restore(key);
}

}  // namespace

// An empty circular list: both links point back at the head.
static qel_runtime_Types_Link timerInstances = {&timerInstances, &timerInstances};

static constexpr zel_korvo_timers_ovtimer_Timer_Params default_params(const zel_korvo_timers_ovtimer_Timer_Params* self)
{
    zel_korvo_timers_ovtimer_Timer_Params p{};
    p.__size = sizeof p;
    p.__self = self;
    // Taken from self and not from p, since p is a local that is gone once the defaults have been
    // copied out.
    p.instance = const_cast<qel_runtime_IInstance_Params*>(&self->__iprms);
    p.runMode = zel_korvo_interfaces_ITimer_RunMode_CONTINUOUS;
    p.startMode = zel_korvo_interfaces_ITimer_StartMode_AUTO;
    p.periodType = zel_korvo_interfaces_ITimer_PeriodType_MICROSECS;
    p.zelocpCfg.softreset = 1;
    p.tier.ovf_it_ena = 1;
    // -1 here and in eventId means the device table's number is used.
    p.intNum = -1;
    p.eventId = -1;
    p.__iprms = {sizeof(qel_runtime_IInstance_Params), nullptr};
    return p;
}
static const zel_korvo_timers_ovtimer_Timer_Params kDefaultParams = default_params(&kDefaultParams);

// Timer objects have no function table: the object manager stores NULL.
static const qel_runtime_Core_ObjDesc kTimerDesc =
    QEL_RUNTIME_CORE_OBJ_DESC(Timer, nullptr, &timerInstances, &kDefaultParams);

// Finalizing needs the status of Instance_init to know whether a device was reserved.
static constexpr qel_runtime_Core_FinalizeFxn kFinalize =
    qel_runtime_Core_finalizeWithStatus<Timer, zel_korvo_timers_ovtimer_Timer_Instance_finalize__E>;

void zel_korvo_timers_ovtimer_Timer_Params__init__S(zel_korvo_timers_ovtimer_Timer_Params* params, const void* src,
                                                    size_t size, size_t instSize)
{
    qel_runtime_Core_initParams(params, src, &kDefaultParams, size, instSize);
}

zel_korvo_timers_ovtimer_Timer_Handle zel_korvo_timers_ovtimer_Timer_create(qel_Int id,
                                                                            zel_korvo_interfaces_ITimer_FuncPtr tickFxn,
                                                                            const zel_korvo_timers_ovtimer_Timer_Params* params,
                                                                            qel_runtime_Error_Block* eb)
{
    return qel_runtime_Core_create<Timer>(&kTimerDesc, kFinalize, params, eb,
                                          [&](Timer* t, const zel_korvo_timers_ovtimer_Timer_Params* merged) {
                                              return zel_korvo_timers_ovtimer_Timer_Instance_init__E(t, id, tickFxn,
                                                                                                     merged, eb);
                                          });
}

void zel_korvo_timers_ovtimer_Timer_delete(zel_korvo_timers_ovtimer_Timer_Handle* handle)
{
    // Status 0 stands for a fully built timer, so finalize resets and releases the device.
    qel_runtime_Core_delete(&kTimerDesc, kFinalize, handle, 0);
}

// initDevice calls this hook before it touches a register; here there is nothing to do.
void zel_korvo_timers_ovtimer_Timer_TimerSupportProxy_enable__E(qel_Int) {}

// Stops the timer and converts microseconds to counts with the clock rounded to the nearest kHz.
// At 19.2 MHz, 1000 microseconds are 19200 * 1000 / 1000 = 19200 counts, stored as 19199. The
// timer stays stopped on both outcomes, and on failure the stored period is unchanged.
qel_Bool zel_korvo_timers_ovtimer_Timer_setPeriodMicroSecs__E(Timer* t, uint32_t period)
{
    stop_device(t);
    uint32_t f = input_freq(t).lo;
    uint32_t freqKHz = f / 1000 + (f % 1000 > 499 ? 1 : 0);
    // A coarse test on whole milliseconds; the exact one follows on the 64-bit product. At 19200
    // kHz, 223696213 microseconds still fit, while 223696214 pass here and fail below.
    if (period / 1000 != 0 && 0xFFFFFFFFu / (period / 1000) < freqKHz) return qel_FALSE;
    uint64_t counts = uint64_t{freqKHz} * period / 1000;
    if (counts > 0xFFFFFFFFu) return qel_FALSE;
    t->period = static_cast<uint32_t>(counts) - 1;
    // The stored period is now in counts, so a later configuration must not convert it again.
    t->periodType = zel_korvo_interfaces_ITimer_PeriodType_COUNTS;
    load_interval(t, t->period);
    return qel_TRUE;
}

void zel_korvo_timers_ovtimer_Timer_initDevice__I(Timer* t, qel_runtime_Error_Block*)
{
    zel_korvo_timers_ovtimer_Timer_TimerSupportProxy_enable__E(t->id);
    uint32_t key = vsoc_irq_disable();
    // The counter is stopped first, so that it does not run on from the zero written next.
    wr_posted(t, kTclr, 0, kPendTclr);
    wr_posted(t, kTcrr, 0, kPendTcrr);
    wr_posted(t, kTldr, 0, kPendTldr);
    if (t->hwi) {
        zel_korvo_hal_Hwi_clearInterrupt__E(line_of(t));
        zel_korvo_hal_Hwi_disableInterrupt__E(line_of(t));
    }
    vsoc_irq_restore(key);
}

qel_Int zel_korvo_timers_ovtimer_Timer_deviceConfig__I(Timer* t, qel_runtime_Error_Block* eb)
{
    zel_korvo_timers_ovtimer_Timer_initDevice__I(t, eb);
    uint32_t key = vsoc_irq_disable();
    // The reset comes before all other settings because it would wipe them. The device clears the
    // bit itself when it is done.
    if (t->zelocpCfg & kSoftReset) {
        wr(t, kZelocpCfg, kSoftReset);
        while (rd(t, kZelocpCfg) & kSoftReset) {
        }
    }
    // Written without the reset bit, which would otherwise start another reset.
    wr(t, kZelocpCfg, t->zelocpCfg & ~kSoftReset);
    set_tsicr_bit(t, kTsicrPosted);
    set_tsicr_bit(t, kTsicrReadMode);

    if (t->periodType == zel_korvo_interfaces_ITimer_PeriodType_MICROSECS) {
        if (!zel_korvo_timers_ovtimer_Timer_setPeriodMicroSecs__E(t, t->period)) {
            // IRQs are restored before the error is raised, so that error handling does not run
            // with them masked.
            vsoc_irq_restore(key);
            raise(eb, __LINE__, zel_korvo_timers_ovtimer_Timer_E_cannotSupport, t->period);
            return zel_korvo_timers_ovtimer_Timer_BAD_PERIOD;
        }
    } else {
        load_interval(t, t->period);
    }
    // In DYNAMIC mode TMAR already holds the period from load_interval, and the tmar parameter
    // must not overwrite it.
    if (!is_dynamic(t)) wr_posted(t, kTmar, t->tmar, kPendTmar);
    wr(t, kTwer, t->twer);
    wr(t, kTier, t->tier);
    // The image has no start bit, so the device is left configured but stopped.
    wr_posted(t, kTclr, t->tclr, kPendTclr);
    vsoc_irq_restore(key);
    return 0;
}

void zel_korvo_timers_ovtimer_Timer_start__E(Timer* t)
{
    uint32_t key = vsoc_irq_disable();
    stop_device(t);
    if (is_dynamic(t)) {
        wr(t, kTcrr, 0);
        t->prevThreshold = 0;
        wr(t, kTmar, t->period);
        t->savedCurrCount = 0;
        t->rollovers = 0;
    } else {
        // The first interval starts from the reload value too, so it is as long as the later ones.
        wr(t, kTcrr, 0xFFFFFFFFu - t->period);
    }
    while (rd(t, kTwps) & kPendTcrr) {
    }
    // An interrupt left pending from an earlier run is dropped before the line is enabled, or the
    // tick function would be called too early.
    if (t->hwi) {
        zel_korvo_hal_Hwi_clearInterrupt__E(line_of(t));
        zel_korvo_hal_Hwi_enableInterrupt__E(line_of(t));
    }
    // With a tclr image of 0 this gives 3 for CONTINUOUS, 1 for ONESHOT, which stops at its
    // overflow, and 0x43 for DYNAMIC.
    uint32_t control = t->tclr | kTclrStart;
    if (t->runMode == zel_korvo_interfaces_ITimer_RunMode_CONTINUOUS) control |= kTclrAutoReload;
    if (is_dynamic(t)) control |= kTclrAutoReload | kTclrCompare;
    wr_posted(t, kTclr, control, kPendTclr);
    vsoc_irq_restore(key);
}

void zel_korvo_timers_ovtimer_Timer_stop__E(Timer* t)
{
    // The stored period stays, but a later start begins a full interval and does not resume this
    // one. IRQs are not masked here.
    stop_device(t);
}

void zel_korvo_timers_ovtimer_Timer_checkFreq__I(Timer* timer)
{
    // The settings are changed in a copy, so the caller's object keeps its own. The device itself
    // is reprogrammed and left running, so deviceConfig must follow, as it does at both call
    // sites.
    Timer copy = *timer;
    // The largest period gives a reload value of 0, so the counter has its whole range before it
    // overflows.
    copy.period = 0xFFFFFFFFu;
    copy.periodType = zel_korvo_interfaces_ITimer_PeriodType_COUNTS;
    copy.runMode = zel_korvo_interfaces_ITimer_RunMode_ONESHOT;
    copy.startMode = zel_korvo_interfaces_ITimer_StartMode_USER;
    // With a period in counts, the one failing path of deviceConfig cannot be reached, so the
    // result is not needed.
    zel_korvo_timers_ovtimer_Timer_deviceConfig__I(&copy, nullptr);

    uint32_t timerFreq = input_freq(&copy).lo;
    qel_runtime_Types_FreqHz cpu;
    zel_korvo_family_arm_a15_TimestampProvider_getFreq__E(&cpu);
    // CPU cycles for each timer count; a 1.5 GHz CPU and a 19.2 MHz timer give 78.
    uint32_t expected = cpu.lo / timerFreq;

    // An interrupt between a counter read and its matching cycle read would distort the result.
    uint32_t key = vsoc_irq_disable();
    zel_korvo_timers_ovtimer_Timer_start__E(&copy);
    (void)zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    uint32_t count0 = elapsed_count(&copy);
    uint32_t t0 = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    uint32_t count1;
    do {
        count1 = elapsed_count(&copy);
    } while (count1 - count0 < kCheckCounts);
    uint32_t t1 = zel_korvo_family_arm_a15_TimestampProvider_get32__E();
    vsoc_irq_restore(key);

    // The loop may end past 200 counts, so the real difference is the divisor. Unsigned
    // subtraction keeps both differences right across a wrap.
    uint32_t measured = (t1 - t0) / (count1 - count0);
    // Accepts anything from half to twice the expected ratio: with 78 expected, 39 to 156 pass.
    if (measured > 2 * expected || measured < expected / 2) {
        // A cycle counter that stood still measured no time: an actual frequency of 0.
        uint32_t actualHz = t1 == t0 ? 0 : static_cast<uint32_t>(uint64_t{cpu.lo} * (count1 - count0) / (t1 - t0));
        raise(nullptr, __LINE__, zel_korvo_timers_ovtimer_Timer_E_freqMismatch, TIMER_STATE.intFreqs[timer->id].lo,
              actualHz);
    }
}

qel_Int zel_korvo_timers_ovtimer_Timer_Instance_init__E(Timer* t, qel_Int id, zel_korvo_interfaces_ITimer_FuncPtr tickFxn,
                                                        const zel_korvo_timers_ovtimer_Timer_Params* params,
                                                        qel_runtime_Error_Block* eb)
{
    if (id != -1 && (id < 0 || id >= zel_korvo_timers_ovtimer_Timer_numTimerDevices)) {
        raise(eb, __LINE__, zel_korvo_timers_ovtimer_Timer_E_invalidTimer, static_cast<qel_UArg>(id));
        return zel_korvo_timers_ovtimer_Timer_BAD_ID;
    }
    qel_Int reserved = reserve_device(id);
    // The start-up functions skip objects without this flag; a created timer is configured and
    // started right here.
    t->staticInst = qel_FALSE;
    if (reserved < 0) {
        raise(eb, __LINE__, zel_korvo_timers_ovtimer_Timer_E_notAvailable, static_cast<qel_UArg>(id));
        return zel_korvo_timers_ovtimer_Timer_NONE_FREE;
    }
    t->id = reserved;
    const zel_korvo_timers_ovtimer_Timer_TimerDevice& device = TIMER_STATE.device[reserved];
    if (params->intNum == -1 && device.intNum == -1)
        raise(eb, __LINE__, zel_korvo_timers_ovtimer_Timer_E_badIntNum, 0);

    // From here on the device is held, and each failure below returns a status that makes finalize
    // release it.
    TIMER_STATE.handles[reserved] = t;
    t->tickFxn = tickFxn;
    t->zelocpCfg = image_zelocp(params->zelocpCfg);
    t->tier = image_tier(params->tier);
    t->twer = image_tier(params->twer);
    t->tclr = image_tclr(params->tclr);
    t->tsicr = image_tsicr(params->tsicr);
    t->tmar = params->tmar;
    t->runMode = params->runMode;
    t->startMode = params->startMode;
    t->period = params->period;
    t->periodType = params->periodType;
    t->arg = params->arg;
    t->intNum = params->intNum != -1 ? params->intNum : device.intNum;
    t->eventId = params->eventId != -1 ? params->eventId : device.eventId;
    t->extFreq = {0, params->extFreq.lo};
    t->hwi = nullptr;

    // Without a tick function hwi stays null, and start and stop leave the interrupt line alone.
    if (tickFxn) {
        zel_korvo_hal_Hwi_Params hwiParams;
        zel_korvo_hal_Hwi_Params__init__S(&hwiParams, params->hwiParams);
        // These two replace whatever the caller's hwiParams held: the stub needs the timer object
        // as its argument, and passes t->arg on to the tick function itself.
        hwiParams.eventId = t->eventId;
        hwiParams.arg = reinterpret_cast<qel_UArg>(t);
        t->hwi = zel_korvo_hal_Hwi_create(t->intNum, zel_korvo_timers_ovtimer_Timer_stub__E, &hwiParams, eb);
        if (!t->hwi) return zel_korvo_timers_ovtimer_Timer_NO_HWI;
    }
    // The check runs once for the whole module, on the first timer to get here, and before
    // deviceConfig because it overwrites the device's registers.
    if (zel_korvo_timers_ovtimer_Timer_checkFrequency__C && TIMER_STATE.firstInit) {
        zel_korvo_timers_ovtimer_Timer_checkFreq__I(t);
        TIMER_STATE.firstInit = qel_FALSE;
    }
    if (zel_korvo_timers_ovtimer_Timer_deviceConfig__I(t, eb) != 0) return zel_korvo_timers_ovtimer_Timer_BAD_PERIOD;
    if (t->startMode == zel_korvo_interfaces_ITimer_StartMode_AUTO) zel_korvo_timers_ovtimer_Timer_start__E(t);
    return 0;
}

// Statuses 0, 3 and 4 had a device reserved: it is reset and handed back.
void zel_korvo_timers_ovtimer_Timer_Instance_finalize__E(Timer* t, qel_Int status)
{
    // No device was reserved in these two cases, so t->id was not set and must not be used.
    if (status == zel_korvo_timers_ovtimer_Timer_BAD_ID || status == zel_korvo_timers_ovtimer_Timer_NONE_FREE) return;
    // The device is quieted while hwi still exists, so its line is off before the interrupt object
    // goes.
    zel_korvo_timers_ovtimer_Timer_initDevice__I(t, nullptr);
    zel_korvo_hal_Hwi_delete(&t->hwi);
    release_device(t);
}

qel_Int zel_korvo_timers_ovtimer_Timer_Module_startup__E(qel_Int)
{
    // The frequency check reads the cycle counter, so 0 puts this start-up off until its provider
    // is ready; -1 means finished.
    if (zel_korvo_timers_ovtimer_Timer_checkFrequency__C && !zel_korvo_family_arm_a15_TimestampProvider_Module__startupDone__S())
        return 0;
    if (!zel_korvo_timers_ovtimer_Timer_startupNeeded__C) return -1;
    for (qel_Int i = 0; i < zel_korvo_timers_ovtimer_Timer_numTimerDevices; ++i) {
        Timer* t = TIMER_STATE.handles[i];
        if (!t || !t->staticInst) continue;
        if (zel_korvo_timers_ovtimer_Timer_checkFrequency__C && TIMER_STATE.firstInit) {
            zel_korvo_timers_ovtimer_Timer_checkFreq__I(t);
            TIMER_STATE.firstInit = qel_FALSE;
        }
        // Only configures; startup__E starts the AUTO timers in a later step.
        zel_korvo_timers_ovtimer_Timer_deviceConfig__I(t, nullptr);
    }
    return -1;
}

void zel_korvo_timers_ovtimer_Timer_startup__E(void)
{
    if (!zel_korvo_timers_ovtimer_Timer_startupNeeded__C) return;
    for (qel_Int i = 0; i < zel_korvo_timers_ovtimer_Timer_numTimerDevices; ++i) {
        Timer* t = TIMER_STATE.handles[i];
        if (t && t->staticInst && t->startMode == zel_korvo_interfaces_ITimer_StartMode_AUTO)
            zel_korvo_timers_ovtimer_Timer_start__E(t);
    }
}

void zel_korvo_timers_ovtimer_Timer_getFreq__E(Timer* t, qel_runtime_Types_FreqHz* freq)
{
    *freq = input_freq(t);
}

uint32_t zel_korvo_timers_ovtimer_Timer_getPeriod__E(Timer* t)
{
    // Undoes the reload formula: 0xFFFFFFFF - 0xFFFFB500 = 19199, one less than the clocks in an
    // interval.
    return is_dynamic(t) ? t->period : 0xFFFFFFFFu - rd(t, kTldr);
}

uint32_t zel_korvo_timers_ovtimer_Timer_getMaxTicks__E(Timer* t)
{
    // How many whole periods fit into 32 bits of counts: 223707 for a period of 19199. The period
    // must already be in counts.
    return 0xFFFFFFFFu / t->period;
}

// Clears exactly the enabled status bits, then the tick.
void zel_korvo_timers_ovtimer_Timer_stub__E(qel_UArg arg)
{
    auto* t = reinterpret_cast<Timer*>(arg);
    // Cleared before the call, so that an overflow during the tick function sets the status again
    // and is not lost.
    wr(t, kTisr, t->tier);
    t->tickFxn(t->arg);
}
