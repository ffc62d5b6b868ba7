// The time-sync module: open, close, commands and the event drain.
#include "drv/anvl/src/AnvlTimeSync.h"

#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

// Drives the time-sync block through one static object per switch type, which holds the register
// base, four event rings, the registered callback and the counters. Open programs the block and
// sets the magic last; from then on AnvlOrlo_ioctl finds a command's row in kCommands, checks its
// record sizes and calls its function. The interrupt enters the same way with HANDLE_INTR, popping
// events until none is left and sorting them into the rings or, for a software push, into tsVal.
// Tasks pick up the results by polling tsPushInFifo in pushTimestamp or by searching the rings in
// lookupEvent.
AnvlOrlo_Obj orloObjs[ANVL_NUM_TYPES];

constexpr const char* kIoctl = "AnvlOrlo_ioctl";
// The limits of a signed 8-bit value; the time stamp, compare, GENF and ESTF nudges are all held
// to them.
constexpr int32_t kNudgeMin = -128, kNudgeMax = 127;
// Counted in 32-bit words, so the print covers 192 * 4 = 768 bytes from the register base.
constexpr uint32_t kPrintWords = 192;
constexpr uint32_t kEventTypeCount = 7;   // push .. compare: the types the block defines

// The message is used as the format string and gets one argument, so each message in kCommands
// must hold exactly one %s.
int32_t malformed(const char* message)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, message, kIoctl);
    return ANVL_EMALFORMEDIOCTL;
}

template <class T>
const T& in(const Anvl_IoctlPrms* prms)
{
    // Checks neither the pointer nor the size. It relies on AnvlOrlo_ioctl having matched the
    // record against the row's size, so a command that calls this needs a row with a message and
    // the size of the same T.
    return *static_cast<const T*>(prms->inArgs);
}

bool nudgeInRange(int32_t v)
{
    return v >= kNudgeMin && v <= kNudgeMax;
}

int32_t nudgeOutOfRange(int32_t v)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Nudge value %u is out of range (%u, %u)\n", kIoctl, static_cast<unsigned>(v),
               static_cast<unsigned>(kNudgeMin), static_cast<unsigned>(kNudgeMax));
    return ANVL_EINVALIDPARAMS;
}

// Does not hold interrupts off itself; AnvlOrlo_clearEventMemPools does that around the call, or
// the drain could write a slot halfway through. A zeroed slot has event type 0 (TS_PUSH), which
// slotMatches never accepts, so zeroing is what marks a slot as empty.
void emptyPools(AnvlOrlo_Obj* h)
{
    AnvlOrlo_EventMemObj* pools[] = {&h->ethTxEventPool, &h->ethRxEventPool, &h->hwPushEventPool, &h->cmpEventPool};
    for (AnvlOrlo_EventMemObj* p : pools) {
        memset(p->eventMemPool, 0, sizeof p->eventMemPool);
        p->index = 0;
    }
}

// --- commands ---------------------------------------------------------------------------

int32_t getVersion(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_ORLO_VERSION v;
    OKU_ORLO_getOrloVersionInfo(h->orloRegs, &v);
    *static_cast<Anvl_Version*>(prms->outArgs) = {v.majorVer, v.minorVer, v.rtlVer, v.id};
    return ANVL_SOK;
}

int32_t registerStack(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    const auto& args = in<AnvlOrlo_RegisterStackInArgs>(prms);
    if (args.pEventNotifyCb == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid REGISTER_STACK params\n", kIoctl);
        return ANVL_EINVALIDPARAMS;
    }
    // One stack at a time: a second registration is refused rather than replacing the first, so a
    // caller that wants another callback must unregister first.
    if (h->pEventNotifyCb != nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Stack already registered\n", kIoctl);
        return ANVL_EALREADYOPEN;
    }
    h->pEventNotifyCb = args.pEventNotifyCb;
    h->hEventNotifyCbArg = args.hEventNotifyCbArg;
    return ANVL_SOK;
}

int32_t unregisterStack(AnvlOrlo_Obj* h)
{
    if (h->pEventNotifyCb == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: No stack is registered \n", kIoctl);
        return ANVL_ORLO_ENOSTACK;
    }
    h->pEventNotifyCb = nullptr;
    h->hEventNotifyCbArg = nullptr;
    return ANVL_SOK;
}

// The block raises its interrupt as soon as the push is queued, so the drain has normally
// completed the push before the first poll; the bounded poll covers a block that is late.
int32_t pushTimestamp(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    uint64_t* out = static_cast<uint64_t*>(prms->outArgs);
    // Only one software push may be outstanding, because its result has a single place, tsVal, and
    // the event carries nothing here that would tell two pushes apart.
    if (h->tsPushInFifo) {
        ANVL_TRACE(ANVL_TRACE_WARN,
                   "%s: Time stamp push event is already in FIFO, try pushing the event after sometime...\n", kIoctl);
        return ANVL_ORLO_EPENDING;
    }
    // Set before the push is issued: the drain can run straight after it and clears this flag, so
    // setting it afterwards would leave it true with no event to come, and the poll would run out.
    h->tsPushInFifo = true;
    OKU_ORLO_TSEventPush(h->orloRegs);
    // Polls without a delay, up to 10000 reads. The flag is volatile, so each pass reads it again
    // and sees the change made by the interrupt.
    for (uint32_t i = 0; i < ANVL_ORLO_PUSH_POLLS; ++i) {
        if (!h->tsPushInFifo) {
            *out = h->tsVal;
            return ANVL_SOK;
        }
    }
    *out = 0;
    // The flag stays true on this path, so further pushes get ANVL_ORLO_EPENDING until the late
    // event is drained. That event then clears the flag and is not counted as stray.
    ++h->eventStats.pushTimeouts;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Timeout!! Failed to retrieve event, try after sometime \n", kIoctl);
    return ANVL_ORLO_ETIMEOUT;
}

int32_t loadTimestamp(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    const uint64_t ts = in<uint64_t>(prms);
    // The block's interrupt stays off from the clearing until the new time is written, so the
    // drain does not refill the rings in between. Without the clearing, a lookup could return a
    // time taken before the load.
    OKU_ORLO_disableInterrupt(h->orloRegs);
    (void)AnvlOrlo_clearEventMemPools(h);
    OKU_ORLO_setTSVal(h->orloRegs, static_cast<uint32_t>(ts), static_cast<uint32_t>(ts >> 32));
    // Turns the interrupt on whatever its state was before the command, so a load also undoes an
    // earlier DISABLE_INTR.
    OKU_ORLO_enableInterrupt(h->orloRegs);
    return ANVL_SOK;
}

int32_t setTsNudge(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms, bool compare)
{
    const int32_t v = in<int32_t>(prms);
    if (!nudgeInRange(v))
        return nudgeOutOfRange(v);
    if (compare)
        OKU_ORLO_setTSCompNudge(h->orloRegs, v);
    else
        OKU_ORLO_setTSNudge(h->orloRegs, v);
    return ANVL_SOK;
}

// The conversion works on a copy: the caller's record keeps its rate.
int32_t convertPpm(uint64_t rate, AnvlOrlo_PpmMode mode, uint64_t* interval)
{
    *interval = rate;
    // On failure the interval may already hold the converted value or an unusable rate; both
    // callers return at once, before it reaches a register.
    const int32_t status = AnvlOrlo_calcPpmVal(interval, mode);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid %u PPM value, it should be > 0x400\n", kIoctl,
                   static_cast<unsigned>(*interval));
    return status;
}

int32_t setTsPpm(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    const auto& args = in<AnvlOrlo_SetTsPpmInArgs>(prms);
    // Stays 0 when the mode is DISABLE, and that 0 is then written to both halves of the register
    // value. This takes the adjustment out again, which setComp requires before it accepts a
    // compare.
    uint64_t interval = 0;
    if (args.tsPpmMode != ANVL_ORLO_PPM_DISABLE) {
        const int32_t status = convertPpm(args.tsPpmVal, args.tsPpmMode, &interval);
        if (status != ANVL_SOK)
            return status;
    }
    OKU_ORLO_setTSPpm(h->orloRegs, static_cast<uint32_t>(interval), static_cast<uint32_t>(interval >> 32),
                      args.tsPpmDir);
    return ANVL_SOK;
}

int32_t setComp(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    const auto& args = in<AnvlOrlo_SetCompValInArgs>(prms);
    uint32_t ppm[2];
    // Both 32-bit halves are tested below, since an interval from the parts-per-hour mode can
    // exceed 32 bits.
    OKU_ORLO_getTSPpm(h->orloRegs, ppm);
    // The add value comes from the reference clock chosen at open. The default of 500 MHz gives 1,
    // so this command is refused with default settings; only the 1000 MHz setting gives 0.
    if (OKU_ORLO_getTSAddVal(h->orloRegs) != 0 || ppm[0] != 0 || ppm[1] != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR,
                   "%s:  SETUP_COMP not supported with TS Add Value or TS PPM, try GENFn instead for same "
                   "functionality \n",
                   kIoctl);
        return ANVL_ENOTSUPPORTED;
    }
    OKU_ORLO_CONTROL ctl;
    // Read, change, write back: the control word also holds the settings made at open, which a
    // fresh word would wipe out.
    OKU_ORLO_getCntlReg(h->orloRegs, &ctl);
    ctl.tsCompToggle = args.tsCompToggle ? 1u : 0u;
    OKU_ORLO_setCntlReg(h->orloRegs, &ctl);
    OKU_ORLO_setTSCompVal(h->orloRegs, static_cast<uint32_t>(args.tsCompVal),
                          static_cast<uint32_t>(args.tsCompVal >> 32), args.tsCompLen);
    return ANVL_SOK;
}

// Logs the register layer's status and passes it on unchanged, so the caller sees that code and
// not one of this module's own.
int32_t indexRefused(bool genf, int32_t status)
{
    ANVL_TRACE(ANVL_TRACE_ERROR,
               genf ? "%s: Wrong GENFn index value, error: %d\n" : "%s: Wrong ESTFn index value, error: %d\n", kIoctl,
               static_cast<int>(status));
    return status;
}

int32_t setFxnGen(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms, bool genf)
{
    const auto& args = in<AnvlOrlo_SetFxnGenInArgs>(prms);
    // Comes before any conversion or register write, so a generator that may not be reprogrammed
    // is left exactly as it was.
    int32_t status = AnvlOrlo_checkGenfEstfErrata(h, args.index, genf);
    if (status != ANVL_SOK)
        return status;
    // An interval of 0 goes to the setup call when the mode is DISABLE; the rate in the record is
    // then ignored, whatever it holds.
    uint64_t interval = 0;
    if (args.ppmMode != ANVL_ORLO_PPM_DISABLE) {
        status = convertPpm(args.ppmVal, args.ppmMode, &interval);
        if (status != ANVL_SOK)
            return status;
        // The minimum length applies only to GENF, and only with a frequency adjustment; other
        // lengths go to the setup call unchecked.
        if (genf && args.length < ANVL_ORLO_GENF_MIN_LENGTH) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid %u GENFn length value, it should be > 5 \n", kIoctl,
                       static_cast<unsigned>(args.length));
            return ANVL_EINVALIDPARAMS;
        }
    }
    status = genf ? OKU_ORLO_setupGENFn(h->orloRegs, args.index, args.length, args.compare, args.polarityInv,
                                        interval, args.ppmDir)
                  : OKU_ORLO_setupESTFn(h->orloRegs, args.index, args.length, args.compare, args.polarityInv,
                                        interval, args.ppmDir);
    return status == 0 ? ANVL_SOK : indexRefused(genf, status);
}

int32_t setFxnGenNudge(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms, bool genf)
{
    const auto& args = in<OrloSetFxnGenNudgeInArgs>(prms);
    // Checked before the register call, so a refused nudge changes nothing. The index is not
    // checked here: a bad one shows up as a non-zero status from the call below.
    if (!nudgeInRange(args.tsNudge)) {
        if (genf)
            return nudgeOutOfRange(args.tsNudge);
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Nudge value is not in the acceptable range of -128 to 127\n", kIoctl);
        return ANVL_EINVALIDPARAMS;
    }
    const int32_t status = genf ? OKU_ORLO_setGENFnNudge(h->orloRegs, args.index, args.tsNudge)
                                : OKU_ORLO_setESTFnNudge(h->orloRegs, args.index, args.tsNudge);
    return status == 0 ? ANVL_SOK : indexRefused(genf, status);
}

int32_t selectOutputBit(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_ORLO_CONTROL ctl;
    OKU_ORLO_getCntlReg(h->orloRegs, &ctl);
    // Passes through the disabled value, so the register never goes straight from one selected bit
    // to another: a change from 1 to 15 is written as 0, then 15. If no bit is selected, the first
    // write is skipped.
    if (ctl.tsOutputBitSel != ANVL_ORLO_TS_OUTPUT_BIT_DISABLED) {
        ctl.tsOutputBitSel = ANVL_ORLO_TS_OUTPUT_BIT_DISABLED;
        OKU_ORLO_setCntlReg(h->orloRegs, &ctl);
    }
    ctl.tsOutputBitSel = in<AnvlOrlo_OutputBitSel>(prms);
    OKU_ORLO_setCntlReg(h->orloRegs, &ctl);
    return ANVL_SOK;
}

// Returns nullptr for software pushes, roll-overs and unknown types, which have no ring.
// lookupEvent relies on that to refuse such a type, and the drain stores only the four types
// listed here.
AnvlOrlo_EventMemObj* poolOf(AnvlOrlo_Obj* h, int32_t eventType)
{
    switch (eventType) {
    case ANVL_ORLO_EVENTTYPE_HW_TS_PUSH: return &h->hwPushEventPool;
    case ANVL_ORLO_EVENTTYPE_ETH_RECEIVE: return &h->ethRxEventPool;
    case ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT: return &h->ethTxEventPool;
    case ANVL_ORLO_EVENTTYPE_TS_COMP: return &h->cmpEventPool;
    default: return nullptr;
    }
}

// Compares only the fields that the slot's own type fills in. For a compare event any filled slot
// will do, since it has nothing but its time to tell it from another.
bool slotMatches(const AnvlOrlo_Event& slot, const AnvlOrlo_LookUpEventInArgs& want)
{
    switch (slot.eventType) {
    case ANVL_ORLO_EVENTTYPE_HW_TS_PUSH: return slot.hwPushNum == want.hwPushNum;
    case ANVL_ORLO_EVENTTYPE_ETH_RECEIVE:
    case ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT:
        // Slots hold the switch port and the request the 0-based MAC port, so a request for MAC
        // port 0 matches a slot with portNum 1.
        return slot.msgType == want.msgType && slot.seqId == want.seqId && slot.portNum == want.portNum + 1;
    case ANVL_ORLO_EVENTTYPE_TS_COMP: return true;
    default: return false;
    }
}

int32_t lookupEvent(AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms)
{
    const auto& want = in<AnvlOrlo_LookUpEventInArgs>(prms);
    int32_t status = ANVL_EINVALIDPARAMS;
    // Held until the slot has been copied and zeroed; otherwise the drain could overwrite it
    // midway and the caller would get a mix of two events.
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    AnvlOrlo_EventMemObj* pool = poolOf(h, want.eventType);
    if (pool != nullptr) {
        status = ANVL_ORLO_ETIMEOUT;
        // Searches in slot order, not by age: once the ring has wrapped, the first match may be
        // newer than another match further on.
        for (AnvlOrlo_Event& slot : pool->eventMemPool) {
            if (slotMatches(slot, want)) {
                *static_cast<AnvlOrlo_Event*>(prms->outArgs) = slot;
                // Taking an event empties its slot, so the same event is found only once. The
                // write index is not moved, and the gap is filled when the ring comes round again.
                memset(&slot, 0, sizeof slot);
                status = ANVL_SOK;
                break;
            }
        }
        // Counted only for a type that has a ring; a refused type is neither a hit nor a miss. The
        // count is made while interrupts are still off.
        ++(status == ANVL_SOK ? h->eventStats.lookupHits : h->eventStats.lookupMisses);
    }
    AnvlOsal_restoreAllIntr(cookie);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to lookup for event: %d\n", kIoctl, static_cast<int>(status));
    return status;
}

int32_t clearAllEvents(AnvlOrlo_Obj* h)
{
    const int32_t status = AnvlOrlo_clearEventMemPools(h);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to clear all events: %d\n", kIoctl, static_cast<int>(status));
    return status;
}

int32_t printRegs(AnvlOrlo_Obj* h)
{
    // Register addresses are taken as 32-bit values, so the base must lie within the 32-bit
    // address range.
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h->orloRegs));
    for (uint32_t i = 0; i < kPrintWords; ++i) {
        const uint32_t v = OKU_regRead32(base + 4 * i);
        // Words that read 0 are left out, so a gap in the printed indexes means zero. The index
        // counts words: index 3 is byte offset 12.
        if (v != 0)
            AnvlUtils_printf("ORLO: %u: 0x%08x\n", static_cast<unsigned>(i), static_cast<unsigned>(v));
    }
    return ANVL_SOK;
}

// --- the event drain (interrupt context: counts, never traces) ------------------------------

void storeEvent(AnvlOrlo_Obj* h, AnvlOrlo_EventMemObj* pool, const AnvlOrlo_Event& event)
{
    // The slot is overwritten even if nobody has looked its event up, so a ring keeps at most the
    // last 64 events of its kind, and the loss is not counted.
    AnvlOrlo_Event* slot = &pool->eventMemPool[pool->index];
    *slot = event;
    if (h->pEventNotifyCb != nullptr) {
        ++h->eventStats.callbacks;
        // Runs in interrupt context and gets a pointer into the ring, not a copy. The slot's
        // contents last only until a lookup takes it, the rings are cleared or 64 more events of
        // that kind arrive, so a callback that needs the event later must copy it.
        h->pEventNotifyCb(h->hEventNotifyCbArg, slot);
    }
    // Wraps from 63 to 0, which keeps the index valid for the next write.
    pool->index = (pool->index + 1) % ANVL_ORLO_EVENT_POOL_SIZE;
}

void dispatchEvent(AnvlOrlo_Obj* h, const OKU_ORLO_EVENTINFO& info)
{
    // Indexed by event type, so the order must follow the values of AnvlOrlo_EventType: 0 is the
    // software push and 6 the compare.
    uint64_t* perType[kEventTypeCount] = {
        &h->eventStats.tsPushEvents, &h->eventStats.rolloverEvents, &h->eventStats.halfRolloverEvents,
        &h->eventStats.hwPushEvents, &h->eventStats.ethRxEvents,     &h->eventStats.ethTxEvents,
        &h->eventStats.compEvents,
    };
    // Must come before the table is indexed, since a larger type would reach past its seven
    // entries.
    if (info.eventType >= kEventTypeCount) {
        ++h->eventStats.unknownEvents;
        return;
    }
    ++*perType[info.eventType];
    // The high half is widened before the shift, or its bits would be lost in 32-bit arithmetic.
    // High 1 and low 5 give 4294967301.
    const uint64_t ts = static_cast<uint64_t>(info.timeStampHi) << 32 | info.timeStamp;
    AnvlOrlo_Event event;
    memset(&event, 0, sizeof event);
    event.tsVal = ts;
    event.eventType = static_cast<AnvlOrlo_EventType>(info.eventType);
    // Zero would mean SYNC, so events without a message are marked INVALID explicitly.
    event.msgType = ANVL_ORLO_MESSAGE_INVALID;
    switch (info.eventType) {
    case ANVL_ORLO_EVENTTYPE_TS_PUSH:
        // An event that no push waits for is counted, but its time is still stored below.
        if (!h->tsPushInFifo)
            ++h->eventStats.strayPushEvents;
        // The value goes in before the flag drops, because pushTimestamp reads tsVal as soon as it
        // sees the flag false.
        h->tsVal = ts;
        h->tsPushInFifo = false;
        return;
    case ANVL_ORLO_EVENTTYPE_HW_TS_PUSH:
        event.hwPushNum = static_cast<uint8_t>(info.portNo);
        break;
    case ANVL_ORLO_EVENTTYPE_ETH_RECEIVE:
    case ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT:
        event.msgType = static_cast<AnvlOrlo_MsgType>(info.msgType);
        event.seqId = info.seqId;
        event.portNum = info.portNo;
        event.domain = info.domain;
        break;
    case ANVL_ORLO_EVENTTYPE_TS_COMP:
        break;
    default:   // roll-overs: counted above, kept in no ring
        return;
    }
    // The pool is not checked for null, as only the four types with a ring get this far. A new
    // case that breaks out of the switch needs an entry in poolOf as well.
    storeEvent(h, poolOf(h, info.eventType), event);
}

int32_t handleIntr(AnvlOrlo_Obj* h)
{
    OKU_ORLO_disableInterrupt(h->orloRegs);
    // Reads the status again after each pop, so events that arrive during the drain are handled in
    // the same run.
    while (OKU_ORLO_isRawInterruptStatusBitSet(h->orloRegs) != 0) {
        OKU_ORLO_EVENTINFO info;
        // The event must be read before it is popped, because the pop gives up the FIFO's current
        // entry.
        OKU_ORLO_getEventInfo(h->orloRegs, &info);
        OKU_ORLO_popEvent(h->orloRegs);
        dispatchEvent(h, info);
    }
    OKU_ORLO_enableInterrupt(h->orloRegs);
    return ANVL_SOK;
}

// One row per command.
constexpr Anvl_CommandRow<AnvlOrlo_Obj> kCommands[] = {
    {ANVL_ORLO_IOCTL_GET_VERSION, 0, sizeof(Anvl_Version), "%s: invalid GET_VERSION params\n", getVersion},
    {ANVL_ORLO_IOCTL_REGISTER_STACK, sizeof(AnvlOrlo_RegisterStackInArgs), 0, "%s: invalid REGISTER_STACK params\n",
     registerStack},
    {ANVL_ORLO_IOCTL_UNREGISTER_STACK, 0, 0, nullptr,
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms*) { return unregisterStack(h); }},
    {ANVL_ORLO_IOCTL_PUSH_TIMESTAMP_EVENT, 0, sizeof(uint64_t), "%s: invalid PUSH_TIMESTAMP params \n",
     pushTimestamp},
    {ANVL_ORLO_IOCTL_LOAD_TIMESTAMP, sizeof(uint64_t), 0, "%s: invalid LOAD_TIMESTAMP params\n", loadTimestamp},
    {ANVL_ORLO_IOCTL_SET_TS_NUDGE, sizeof(int32_t), 0, "%s: invalid SET_TS_NUDGE params\n",
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms) { return setTsNudge(h, prms, false); }},
    {ANVL_ORLO_IOCTL_SET_TS_PPM, sizeof(AnvlOrlo_SetTsPpmInArgs), 0, "%s: invalid SET_TS_PPM params\n", setTsPpm},
    {ANVL_ORLO_IOCTL_SET_COMP, sizeof(AnvlOrlo_SetCompValInArgs), 0, "%s: invalid SETUP_COMP params\n", setComp},
    {ANVL_ORLO_IOCTL_SET_COMP_NUDGE, sizeof(int32_t), 0, "%s: invalid SET_COMP_NUDGE params\n",
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms) { return setTsNudge(h, prms, true); }},
    {ANVL_ORLO_IOCTL_SET_GENF, sizeof(AnvlOrlo_SetFxnGenInArgs), 0, "%s: invalid SETUP_GENF params\n",
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms) { return setFxnGen(h, prms, true); }},
    {ANVL_ORLO_IOCTL_SET_GENF_NUDGE, sizeof(OrloSetFxnGenNudgeInArgs), 0, "%s: invalid SET_GENF_NUDGE params\n",
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms) { return setFxnGenNudge(h, prms, true); }},
    {ANVL_ORLO_IOCTL_SET_ESTF, sizeof(AnvlOrlo_SetFxnGenInArgs), 0, "%s: invalid SETUP_ESTF params\n",
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms) { return setFxnGen(h, prms, false); }},
    {ANVL_ORLO_IOCTL_SET_ESTF_NUDGE, sizeof(OrloSetFxnGenNudgeInArgs), 0, "%s: invalid SET_ESTF_NUDGE params\n",
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms* prms) { return setFxnGenNudge(h, prms, false); }},
    {ANVL_ORLO_IOCTL_SELECT_TS_OUTPUT_BIT, sizeof(AnvlOrlo_OutputBitSel), 0,
     "%s: invalid SELECT_TS_OUTPUT_BIT params\n", selectOutputBit},
    {ANVL_ORLO_IOCTL_LOOKUP_EVENT, sizeof(AnvlOrlo_LookUpEventInArgs), sizeof(AnvlOrlo_Event),
     "%s: invalid LOOKUP_EVENT params\n", lookupEvent},
    {ANVL_ORLO_IOCTL_CLEAR_ALL_EVENTS, 0, 0, nullptr,
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms*) { return clearAllEvents(h); }},
    {ANVL_ORLO_IOCTL_PRINT_REGS, 0, 0, nullptr, [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms*) { return printRegs(h); }},
    {ANVL_ORLO_IOCTL_PRINT_STATS, 0, 0, nullptr,
     [](AnvlOrlo_Obj*, const Anvl_IoctlPrms*) { return int32_t{ANVL_SOK}; }},
    {ANVL_ORLO_IOCTL_HANDLE_INTR, 0, 0, nullptr, [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms*) { return handleIntr(h); }},
    {ANVL_ORLO_IOCTL_ENABLE_INTR, 0, 0, nullptr,
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms*) {
         OKU_ORLO_enableInterrupt(h->orloRegs);
         return int32_t{ANVL_SOK};
     }},
    {ANVL_ORLO_IOCTL_DISABLE_INTR, 0, 0, nullptr,
     [](AnvlOrlo_Obj* h, const Anvl_IoctlPrms*) {
         OKU_ORLO_disableInterrupt(h->orloRegs);
         return int32_t{ANVL_SOK};
     }},
};

}  // namespace

void AnvlOrlo_initParams(AnvlOrlo_Config* cfg)
{
    // These defaults time-stamp host receive traffic, keep receive events on and assume a 500 MHz
    // reference clock. A caller changes single fields afterwards and passes the result to
    // AnvlOrlo_open.
    cfg->hostRxTsEnable = true;
    cfg->tsCompPolarity = true;
    cfg->tsRxEventsDisable = false;
    cfg->tsGenfClrEnable = false;
    cfg->orloRftClkFreq = ANVL_ORLO_RFTCLK_FREQ_500MHZ;
}

AnvlOrlo_Handle AnvlOrlo_getObject(Anvl_Type anvlType)
{
    // The cast to unsigned turns a negative type into a large number, so one comparison refuses
    // both ends.
    if (static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES)
        return &orloObjs[anvlType];
    Anvl_assertFalse("false");
    return nullptr;
}

AnvlOrlo_Handle AnvlOrlo_open(Anvl_Type anvlType, const AnvlOrlo_Config* cfg)
{
    AnvlOrlo_Obj* h = AnvlOrlo_getObject(anvlType);
    Anvl_assert(h != nullptr);
    // Opening a type again starts from nothing: the registered stack, rings and counters are gone.
    // The magic is 0 too, so commands and the interrupt are refused until the end of this
    // function.
    memset(h, 0, sizeof *h);
    h->anvlType = anvlType;
    const AnvlSoc_AnvlIpInfo* ip = AnvlUtils_getIpInfo(anvlType);
    Anvl_assert(ip != nullptr);
    Anvl_assert(ip->orloInfo.regBaseAddr != 0);
    h->orloRegs = reinterpret_cast<OKU_orloRegs*>(static_cast<uintptr_t>(ip->orloInfo.regBaseAddr));
    OKU_ORLO_VERSION v;
    OKU_ORLO_getOrloVersionInfo(h->orloRegs, &v);
    const AnvlSoc_VersionInfo& want = ip->orloInfo.versionInfo;
    // The version read from the block must equal the SoC table in all four fields, which catches a
    // wrong base address or block before anything is written to it.
    Anvl_assert(v.id == want.moduleId && v.majorVer == want.majorVer && v.minorVer == want.minorVer &&
                v.rtlVer == want.rtlVer);
    h->tsPushInFifo = false;

    OKU_ORLO_CONTROL ctl;
    memset(&ctl, 0, sizeof ctl);
    ctl.orloEn = 1;
    ctl.ts64bMode = 1;
    ctl.tsCompPolarity = cfg->tsCompPolarity ? 1u : 0u;
    ctl.tstampEn = cfg->hostRxTsEnable ? 1u : 0u;
    ctl.tsDisableRxEvents = cfg->tsRxEventsDisable ? 1u : 0u;
    ctl.tsGenfClrEn = cfg->tsGenfClrEnable ? 1u : 0u;
    // Enables the first inputs only, as many as the SoC configuration gives: a count of 2 turns on
    // inputs 0 and 1 and leaves the rest off.
    const uint32_t pushInputs = AnvlSoc_getConfig(anvlType)->orloHwPushCount;
    for (uint32_t i = 0; i < OKU_ORLO_NUM_HW_PUSH; ++i)
        ctl.tsHwPushEn[i] = i < pushInputs ? 1u : 0u;
    // The block is off while its control word and add value change, and is turned on only once
    // both are in place.
    OKU_ORLO_disableOrlo(h->orloRegs);
    // The add value is only taken in 64-bit mode: set the mode before the add value.
    OKU_ORLO_setCntlReg(h->orloRegs, &ctl);
    // The enum value is itself the add value, the clock period in nanoseconds minus one: 500 MHz
    // has a period of 2 ns and gives 1.
    OKU_ORLO_setTSAddVal(h->orloRegs, cfg->orloRftClkFreq);
    OKU_ORLO_enableOrlo(h->orloRegs);
    // Set last, as this is what makes AnvlOrlo_ioctl accept the handle; by now the registers are
    // programmed.
    h->magic = ANVL_ORLO_MAGIC;
    return h;
}

void AnvlOrlo_close(AnvlOrlo_Handle hOrlo)
{
    // Also catches a second close: the first one clears the magic, so the register pointer, by
    // then null, is not used.
    if (hOrlo == nullptr || hOrlo->magic != ANVL_ORLO_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ORLO is not open (handle=%p)\n", "AnvlOrlo_close",
                   static_cast<void*>(hOrlo));
        return;
    }
    OKU_ORLO_disableOrlo(hOrlo->orloRegs);
    hOrlo->magic = ANVL_NO_MAGIC;
    hOrlo->orloRegs = nullptr;
}

int32_t AnvlOrlo_calcPpmVal(uint64_t* tsPpmVal, AnvlOrlo_PpmMode ppmMode)
{
    // For any other mode the value is not converted, only compared with the minimum interval.
    const bool adjusting = ppmMode == ANVL_ORLO_PPM_PARTS_PER_MILLION || ppmMode == ANVL_ORLO_PPM_PARTS_PER_HOUR;
    if (adjusting && *tsPpmVal == 0)
        return ANVL_EINVALIDPARAMS;
    // Integer division rounds down, which decides the limit: a rate of 975 gives 1025 and passes,
    // while 976 gives 1024 and is refused. In parts per hour, 100 gives 10000000 * 3600 =
    // 36000000000, which needs the 64-bit type, and a rate above 1000000000 gives 0 and is
    // refused.
    if (ppmMode == ANVL_ORLO_PPM_PARTS_PER_MILLION)
        *tsPpmVal = 1000000ull / *tsPpmVal;
    else if (ppmMode == ANVL_ORLO_PPM_PARTS_PER_HOUR)
        *tsPpmVal = (1000000000ull / *tsPpmVal) * 3600ull;
    return *tsPpmVal > ANVL_ORLO_PPM_MIN_INTERVAL ? ANVL_SOK : ANVL_EINVALIDPARAMS;
}

int32_t AnvlOrlo_checkGenfEstfErrata(AnvlOrlo_Handle hOrlo, uint32_t index, bool isGenf)
{
    if ((AnvlUtils_getIpErrataBitMap(hOrlo->anvlType) & ANVL_ERRATA_ORLO_GENF_ESTF_RECONFIG) == 0)
        return ANVL_SOK;
    // Starts at 0 and the read's status is dropped, so a read that stores nothing counts as an
    // idle generator and the check passes. A length other than 0 is taken to mean that it is
    // running.
    uint32_t length = 0;
    (void)(isGenf ? OKU_ORLO_getGENFnLength(hOrlo->orloRegs, index, &length)
                  : OKU_ORLO_getESTFnLength(hOrlo->orloRegs, index, &length));
    if (length == 0)
        return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_WARN, "%s: Re-configuring GENFn/ESTFn is not supported for thisORLO IP version\n",
               isGenf ? "GENFn" : "ESTFn");
    return ANVL_ENOTSUPPORTED;
}

int32_t AnvlOrlo_clearEventMemPools(AnvlOrlo_Handle hOrlo)
{
    // Interrupts go off before the null check, so both ways out must restore them with the same
    // cookie.
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    if (hOrlo == nullptr) {
        AnvlOsal_restoreAllIntr(cookie);
        return ANVL_EBADARGS;
    }
    emptyPools(hOrlo);
    AnvlOsal_restoreAllIntr(cookie);
    return ANVL_SOK;
}

int32_t AnvlOrlo_ioctl(AnvlOrlo_Handle hOrlo, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (hOrlo == nullptr || hOrlo->magic != ANVL_ORLO_MAGIC) {
        // The drain's command runs in interrupt context, where tracing is not allowed, so an
        // interrupt on a closed module is refused silently.
        if (cmd != ANVL_ORLO_IOCTL_HANDLE_INTR)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ORLO is not open (handle=%p)\n", kIoctl, static_cast<void*>(hOrlo));
        return ANVL_EINVALIDPARAMS;
    }
    const Anvl_CommandRow<AnvlOrlo_Obj>* c = Anvl_findCommand(kCommands, cmd);
    if (c == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid IOCTL cmd: %u\n", kIoctl, static_cast<unsigned>(cmd));
        return ANVL_EINVALIDPARAMS;
    }
    // A row without a message takes no records, so prms is not looked at and may be null; the
    // interrupt handler depends on this.
    if (c->invalidMessage != nullptr && !Anvl_ioctlArgsMatch(prms, c->inSize, c->outSize))
        return malformed(c->invalidMessage);
    return c->fxn(hOrlo, prms);
}

int32_t AnvlOrlo_anvlIoctl(Anvl_Obj* hAnvl, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    // Only tests whether the instance has a time-sync object; the magic is checked in
    // AnvlOrlo_ioctl. The core id is ignored.
    return hAnvl->orlo == nullptr ? ANVL_EINVALIDPARAMS : AnvlOrlo_ioctl(hAnvl->orlo, cmd, prms);
}

void Anvl_orloIsr(uintptr_t arg)
{
    Anvl_Obj* hAnvl = reinterpret_cast<Anvl_Obj*>(arg);
    // An interrupt without an instance or an open time-sync module does nothing here. The null
    // record is allowed because HANDLE_INTR has no message in its row and its function ignores the
    // argument.
    if (hAnvl != nullptr && hAnvl->orlo != nullptr)
        (void)AnvlOrlo_ioctl(hAnvl->orlo, ANVL_ORLO_IOCTL_HANDLE_INTR, nullptr);
}
