// Timer driver for the SoC's dual-mode timers: 32-bit up-counters that overflow into an
// interrupt and reload themselves.
//
// Device 0 is the kernel tick (a static instance, 1000 microseconds, calling the clock's tick);
// device 1 is left for drivers. Periods in microseconds become counts of the 19.2 MHz input
// clock; every write to TCLR, TCRR, TLDR or TMAR waits until the device has taken it; the
// input clock is measured once against the cycle counter at start-up. Multi-register
// sequences (reset, configuration, start, the measurement) run with IRQs masked.
#pragma once

#include "korvo/hal/Hwi.h"
#include "qel/runtime/Error.h"
#include "qel/runtime/Types.h"

// Declares the timer's parameters, object, module state and entry points, and gives the clock its
// own names for them. Parameter fields are packed into register images in the object, and the
// module state links each device to the object that holds it. Static timers go through
// Module_startup and then startup, while create does all of it in one call. The run mode selects
// reloading after each overflow, a single run, or a free-running counter that is compared with the
// period.
enum zel_korvo_interfaces_ITimer_RunMode : uint8_t {
    zel_korvo_interfaces_ITimer_RunMode_CONTINUOUS = 0,
    zel_korvo_interfaces_ITimer_RunMode_ONESHOT = 1,
    zel_korvo_interfaces_ITimer_RunMode_DYNAMIC = 2,
};
// AUTO starts a created timer at the end of its creation and a static one in startup__E; USER
// leaves it configured until start__E is called.
enum zel_korvo_interfaces_ITimer_StartMode : uint8_t {
    zel_korvo_interfaces_ITimer_StartMode_AUTO = 0,
    zel_korvo_interfaces_ITimer_StartMode_USER = 1,
};
// A COUNTS value is one less than the input clocks in an interval: 19199 stands for 19200.
enum zel_korvo_interfaces_ITimer_PeriodType : uint8_t {
    zel_korvo_interfaces_ITimer_PeriodType_MICROSECS = 0,
    zel_korvo_interfaces_ITimer_PeriodType_COUNTS = 1,
};
typedef void (*zel_korvo_interfaces_ITimer_FuncPtr)(qel_UArg arg);

// The intNum and eventId here are used where the parameters say -1.
struct zel_korvo_timers_ovtimer_Timer_TimerDevice {
    qel_Int intNum;
    qel_Int eventId;
    uint32_t baseAddr;
};

// Register images as the parameters give them, field by field.
struct zel_korvo_timers_ovtimer_Timer_ZelocpCfg {
    // softreset asks for a reset during configuration; the value finally written to the register
    // has that bit clear.
    uint8_t idlemode, emufree, softreset;
};
struct zel_korvo_timers_ovtimer_Timer_Tier {
    // Bits 0, 1 and 2 in this order; the interrupt stub writes the same image to the status
    // register.
    uint8_t mat_it_ena, ovf_it_ena, tcar_it_ena;
};
typedef zel_korvo_timers_ovtimer_Timer_Tier zel_korvo_timers_ovtimer_Timer_Twer;
struct zel_korvo_timers_ovtimer_Timer_Tclr {
    // There is no field for start or auto-reload, since start__E derives both.
    uint8_t ptv, pre, ce, scpwm, tcm, trg, pt, captmode, gpocfg;
};
struct zel_korvo_timers_ovtimer_Timer_Tsicr {
    uint8_t sft, posted, readmode;
};

// The module's handles table and the interrupt's argument point at this object, so it must stay at
// its address until it is finalized.
struct zel_korvo_timers_ovtimer_Timer_Object {
    qel_Bool staticInst;
    qel_Int id;
    // This and the next five fields except tmar are packed images; tmar is the plain register
    // value.
    uint32_t zelocpCfg;
    uint32_t tmar;
    uint32_t tier;
    uint32_t twer;
    uint32_t tclr;
    uint32_t tsicr;
    zel_korvo_interfaces_ITimer_RunMode runMode;
    zel_korvo_interfaces_ITimer_StartMode startMode;
    // May be in microseconds until the device is configured, and is in counts afterwards;
    // periodType tells which.
    uint32_t period;
    zel_korvo_interfaces_ITimer_PeriodType periodType;
    qel_Int intNum;
    qel_Int eventId;
    qel_UArg arg;
    zel_korvo_interfaces_ITimer_FuncPtr tickFxn;
    qel_runtime_Types_FreqHz extFreq;
    // Null when there is no tick function.
    zel_korvo_hal_Hwi_Handle hwi;
    // This and the next two fields are zeroed by start__E in DYNAMIC mode.
    uint32_t prevThreshold;
    uint32_t rollovers;
    uint32_t savedCurrCount;
    qel_Bool useDefaultEventId;
};
typedef zel_korvo_timers_ovtimer_Timer_Object* zel_korvo_timers_ovtimer_Timer_Handle;

// Creation parameters. Fill with zel_korvo_timers_ovtimer_Timer_Params__init__S first.
struct zel_korvo_timers_ovtimer_Timer_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    zel_korvo_interfaces_ITimer_RunMode runMode;
    zel_korvo_interfaces_ITimer_StartMode startMode;
    // Handed to the tick function at each interrupt.
    qel_UArg arg;
    uint32_t period;
    zel_korvo_interfaces_ITimer_PeriodType periodType;
    qel_runtime_Types_FreqHz extFreq;
    zel_korvo_timers_ovtimer_Timer_ZelocpCfg zelocpCfg;
    zel_korvo_timers_ovtimer_Timer_Tier tier;
    zel_korvo_timers_ovtimer_Timer_Twer twer;
    zel_korvo_timers_ovtimer_Timer_Tclr tclr;
    zel_korvo_timers_ovtimer_Timer_Tsicr tsicr;
    // Compare value for the CONTINUOUS and ONESHOT modes; DYNAMIC uses the period instead.
    uint32_t tmar;
    qel_Int intNum;
    qel_Int eventId;
    const zel_korvo_hal_Hwi_Params* hwiParams;   // NULL: the portable defaults
    qel_runtime_IInstance_Params __iprms;
};

enum : qel_runtime_Types_ModuleId { zel_korvo_timers_ovtimer_Timer_Module__id = 0x803C };
// invalidTimer and notAvailable carry the requested id, cannotSupport the period, and freqMismatch
// the listed and the measured frequency.
enum : uint32_t {
    zel_korvo_timers_ovtimer_Timer_E_invalidTimer = 0x124E0000,
    zel_korvo_timers_ovtimer_Timer_E_notAvailable = 0x12720000,
    zel_korvo_timers_ovtimer_Timer_E_cannotSupport = 0x12990000,
    zel_korvo_timers_ovtimer_Timer_E_freqMismatch = 0x12D30000,
    zel_korvo_timers_ovtimer_Timer_E_badIntNum = 0x135A0000,
};

enum {
    zel_korvo_timers_ovtimer_Timer_numTimerDevices = 2,
    // The devices that id -1 may hand out, a bit for each: 3 allows devices 0 and 1. A request by
    // number does not look at this mask.
    zel_korvo_timers_ovtimer_Timer_anyMask = 3,
};

struct zel_korvo_timers_ovtimer_Timer_Module_State {
    // Bit n is set while device n is free.
    qel_UInt availMask;
    qel_runtime_Types_FreqHz intFreqs[zel_korvo_timers_ovtimer_Timer_numTimerDevices];
    zel_korvo_timers_ovtimer_Timer_TimerDevice device[zel_korvo_timers_ovtimer_Timer_numTimerDevices];
    // Null where no timer holds the device. The start-up functions find static timers through this
    // table.
    zel_korvo_timers_ovtimer_Timer_Handle handles[zel_korvo_timers_ovtimer_Timer_numTimerDevices];
    // True until the frequency check has run.
    qel_Bool firstInit;
};

// Creation statuses.
enum {
    // Statuses 1 and 2 arise before a device is reserved, 3 and 4 after; finalize relies on that
    // split.
    zel_korvo_timers_ovtimer_Timer_BAD_ID = 1,
    zel_korvo_timers_ovtimer_Timer_NONE_FREE = 2,
    zel_korvo_timers_ovtimer_Timer_BAD_PERIOD = 3,
    zel_korvo_timers_ovtimer_Timer_NO_HWI = 4,
};

extern "C" {
extern zel_korvo_timers_ovtimer_Timer_Module_State zel_korvo_timers_ovtimer_Timer_Module__state__V;
// Static timers: [0] the kernel tick.
extern zel_korvo_timers_ovtimer_Timer_Object zel_korvo_timers_ovtimer_Timer_Object__table__V[];
extern const qel_Int zel_korvo_timers_ovtimer_Timer_Object__count__C;
// When true, Module_startup also waits for the cycle counter's provider.
extern const qel_Bool zel_korvo_timers_ovtimer_Timer_checkFrequency__C;
// When false, static timers are neither configured nor started.
extern const qel_Bool zel_korvo_timers_ovtimer_Timer_startupNeeded__C;

void zel_korvo_timers_ovtimer_Timer_Params__init__S(zel_korvo_timers_ovtimer_Timer_Params* params,
                                                    const void* src = nullptr,
                                                    size_t size = sizeof(zel_korvo_timers_ovtimer_Timer_Params),
                                                    size_t instSize = sizeof(qel_runtime_IInstance_Params));
// Returns 0 or a creation status; the timer may be used only after 0.
qel_Int zel_korvo_timers_ovtimer_Timer_Instance_init__E(zel_korvo_timers_ovtimer_Timer_Object* timer, qel_Int id,
                                                        zel_korvo_interfaces_ITimer_FuncPtr tickFxn,
                                                        const zel_korvo_timers_ovtimer_Timer_Params* params,
                                                        qel_runtime_Error_Block* eb);
// Takes the status Instance_init returned, or 0 for a working timer.
void zel_korvo_timers_ovtimer_Timer_Instance_finalize__E(zel_korvo_timers_ovtimer_Timer_Object* timer, qel_Int status);
// id -1: any free timer. NULL on failure, with any device reserved released; delete stops and
// releases the timer.
zel_korvo_timers_ovtimer_Timer_Handle zel_korvo_timers_ovtimer_Timer_create(qel_Int id,
                                                                            zel_korvo_interfaces_ITimer_FuncPtr tickFxn,
                                                                            const zel_korvo_timers_ovtimer_Timer_Params* params,
                                                                            qel_runtime_Error_Block* eb);
void zel_korvo_timers_ovtimer_Timer_delete(zel_korvo_timers_ovtimer_Timer_Handle* handle);

// Returns 0 to be called again and -1 when finished; state is ignored.
qel_Int zel_korvo_timers_ovtimer_Timer_Module_startup__E(qel_Int state);
// Must follow Module_startup, since it starts static AUTO timers without configuring them.
void zel_korvo_timers_ovtimer_Timer_startup__E(void);
// Restarts a running timer with a full interval.
void zel_korvo_timers_ovtimer_Timer_start__E(zel_korvo_timers_ovtimer_Timer_Handle timer);
void zel_korvo_timers_ovtimer_Timer_stop__E(zel_korvo_timers_ovtimer_Timer_Handle timer);
// False when the period needs more than 32 bits of counts. Call start__E afterwards, as the timer
// is left stopped.
qel_Bool zel_korvo_timers_ovtimer_Timer_setPeriodMicroSecs__E(zel_korvo_timers_ovtimer_Timer_Handle timer,
                                                             uint32_t period);
void zel_korvo_timers_ovtimer_Timer_getFreq__E(zel_korvo_timers_ovtimer_Timer_Handle timer,
                                               qel_runtime_Types_FreqHz* freq);
uint32_t zel_korvo_timers_ovtimer_Timer_getPeriod__E(zel_korvo_timers_ovtimer_Timer_Handle timer);
uint32_t zel_korvo_timers_ovtimer_Timer_getMaxTicks__E(zel_korvo_timers_ovtimer_Timer_Handle timer);
void zel_korvo_timers_ovtimer_Timer_stub__E(qel_UArg timer);
void zel_korvo_timers_ovtimer_Timer_TimerSupportProxy_enable__E(qel_Int id);

// Leaves the device running with test settings; call deviceConfig next.
void zel_korvo_timers_ovtimer_Timer_checkFreq__I(zel_korvo_timers_ovtimer_Timer_Object* timer);
// Returns 0 or BAD_PERIOD.
qel_Int zel_korvo_timers_ovtimer_Timer_deviceConfig__I(zel_korvo_timers_ovtimer_Timer_Object* timer,
                                                       qel_runtime_Error_Block* eb);
void zel_korvo_timers_ovtimer_Timer_initDevice__I(zel_korvo_timers_ovtimer_Timer_Object* timer,
                                                  qel_runtime_Error_Block* eb);

// Whether the timer module has finished its start-up (generated with the tables).
qel_Bool zel_korvo_timers_ovtimer_Timer_Module__startupDone__S(void);
}

// The clock reaches its tick timer through these second names.
#define zel_korvo_knl_Clock_TimerProxy_startup__E zel_korvo_timers_ovtimer_Timer_startup__E
#define zel_korvo_knl_Clock_TimerProxy_getFreq__E zel_korvo_timers_ovtimer_Timer_getFreq__E
#define zel_korvo_knl_Clock_TimerProxy_getPeriod__E zel_korvo_timers_ovtimer_Timer_getPeriod__E
#define zel_korvo_knl_Clock_TimerProxy_getMaxTicks__E zel_korvo_timers_ovtimer_Timer_getMaxTicks__E
