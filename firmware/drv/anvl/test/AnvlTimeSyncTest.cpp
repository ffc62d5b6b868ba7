// The time-sync module on a booted kernel against the block's model, with the block's
// interrupt registered as the driver open registers it: open settings, the software push and
// its timeout, the rate conversion and its refusals, nudges, generators and the compare
// output, the event rings (overwrite, lookup, clearing) and events the rings do not keep.
#include <gtest/gtest.h>

#include <string.h>

#include "drv/anvl/src/AnvlTimeSync.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "drv/anvl/test/AnvlInstance.h"
#include "korvo/knl/Task.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

vsoc::TimeSync& model() { return vsoc::probe::timeSync9g(); }

uint32_t reg(uint32_t offset) { return vsoc_rd32(OKU_SOC_ANVL9G_ORLO_BASE + offset); }

struct Seen {
    unsigned calls = 0;
    AnvlOrlo_Event last{};
} seen;

void notify(void* arg, AnvlOrlo_Event* event)
{
    Seen* s = static_cast<Seen*>(arg);
    ++s->calls;
    s->last = *event;
}

class AnvlTimeSyncTest : public AnvlInstanceTest {
protected:
    void SetUp() override
    {
        AnvlInstanceTest::SetUp();
        model().reset();
        seen = Seen{};
        AnvlOrlo_Config cfg;
        AnvlOrlo_initParams(&cfg);
        h->orlo = AnvlOrlo_open(ANVL_9G, &cfg);
        ASSERT_NE(h->orlo, nullptr);
        hwi = AnvlUtils_registerIntr(Anvl_orloIsr, OKU_SOC_ANVL9G_IRQ_ORLO, 1, h);
        ASSERT_NE(hwi, nullptr);
        ASSERT_EQ(orlo(ANVL_ORLO_IOCTL_ENABLE_INTR, nullptr, 0, nullptr, 0), ANVL_SOK);
    }
    void TearDown() override
    {
        AnvlUtils_unRegisterIntr(hwi);
        AnvlOrlo_close(h->orlo);
        model().reset();
        AnvlInstanceTest::TearDown();
    }

    int32_t orlo(uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
    {
        const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
        return AnvlOrlo_ioctl(h->orlo, cmd, &prms);
    }
    int32_t push(uint64_t* ts) { return ioctl(kSelfCore, ANVL_ORLO_IOCTL_PUSH_TIMESTAMP_EVENT, nullptr, 0, ts, 8); }
    int32_t setPpm(uint64_t val, AnvlOrlo_PpmMode mode, AnvlOrlo_PpmDir dir = ANVL_ORLO_PPM_DIR_INCREASE)
    {
        const AnvlOrlo_SetTsPpmInArgs in = {val, dir, mode};
        return orlo(ANVL_ORLO_IOCTL_SET_TS_PPM, &in, sizeof in, nullptr, 0);
    }
    int32_t lookup(AnvlOrlo_EventType type, AnvlOrlo_MsgType msg, uint32_t seqId, uint32_t macPort,
                   AnvlOrlo_Event* out, uint8_t hwPush = 0)
    {
        const AnvlOrlo_LookUpEventInArgs in = {type, msg, seqId, macPort, hwPush};
        return orlo(ANVL_ORLO_IOCTL_LOOKUP_EVENT, &in, sizeof in, out, sizeof *out);
    }
    int32_t setGenf(uint32_t index, uint32_t length, AnvlOrlo_PpmMode mode, uint64_t ppm = 100)
    {
        AnvlOrlo_SetFxnGenInArgs in;
        memset(&in, 0, sizeof in);
        in.index = index;
        in.length = length;
        in.compare = 1000;
        in.ppmVal = ppm;
        in.ppmMode = mode;
        return orlo(ANVL_ORLO_IOCTL_SET_GENF, &in, sizeof in, nullptr, 0);
    }
    static void letInterruptRun() { zel_korvo_knl_Task_sleep__E(1); }
    // What the counter counted while `ticks` of virtual time ran, beside the time itself.
    struct Run {
        uint64_t counted;
        uint64_t elapsed;
    };
    static Run runFor(uint32_t ticks)
    {
        const uint64_t c0 = model().counter(), t0 = vsoc::Soc::get().sched.now();
        zel_korvo_knl_Task_sleep__E(ticks);
        return {model().counter() - c0, vsoc::Soc::get().sched.now() - t0};
    }

    void* hwi = nullptr;
};

TEST_F(AnvlTimeSyncTest, OpenRunsA64BitCounterWithTheReferenceClockAndEveryHardwarePushInput)
{
    OKU_ORLO_CONTROL ctl;
    OKU_ORLO_getCntlReg(h->orlo->orloRegs, &ctl);
    EXPECT_EQ(ctl.orloEn, 1u);
    EXPECT_EQ(ctl.ts64bMode, 1u);
    EXPECT_EQ(ctl.tstampEn, 1u);
    EXPECT_EQ(ctl.tsCompPolarity, 1u);
    EXPECT_EQ(OKU_fieldGet(reg(OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_HW_PUSH_EN), 0xFFu);
    EXPECT_EQ(OKU_ORLO_getTSAddVal(h->orlo->orloRegs), ANVL_ORLO_RFTCLK_FREQ_500MHZ);
    Anvl_Version v{};
    ASSERT_EQ(ioctl(kSelfCore, ANVL_ORLO_IOCTL_GET_VERSION, nullptr, 0, &v, sizeof v), ANVL_SOK);
    EXPECT_EQ(v.id, 0x4E8Au);
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 10u);
    EXPECT_EQ(ioctl(kSelfCore, ANVL_ORLO_IOCTL_GET_VERSION, nullptr, 0, &v, 12), ANVL_EMALFORMEDIOCTL);
    const Run run = runFor(2);
    EXPECT_NEAR(static_cast<double>(run.counted), static_cast<double>(run.elapsed), 2);   // 2-ns clocks
}

TEST_F(AnvlTimeSyncTest, APushThroughTheCommandEntryReturnsTheCounterAtThePush)
{
    const uint64_t before = model().counter();
    uint64_t ts = 0;
    ASSERT_EQ(push(&ts), ANVL_SOK);
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, model().counter());
    EXPECT_EQ(h->orlo->eventStats.tsPushEvents, 1u);
    EXPECT_FALSE(h->orlo->tsPushInFifo);
    uint64_t next = 0;
    ASSERT_EQ(push(&next), ANVL_SOK);   // the first push no longer blocks the next
    EXPECT_GT(next, ts);
}

TEST_F(AnvlTimeSyncTest, APushWhoseEventNeverComesTimesOutAndTheNextIsRefusedUntilItArrives)
{
    model().setPushIgnored(true);
    uint64_t ts = 77;
    EXPECT_EQ(push(&ts), ANVL_ORLO_ETIMEOUT);
    EXPECT_EQ(ts, 0u);
    EXPECT_EQ(push(&ts), ANVL_ORLO_EPENDING);
    EXPECT_NE(traced.find("already in FIFO"), std::string::npos);
    model().queueNow(ANVL_ORLO_EVENTTYPE_TS_PUSH);   // the late event completes the first push
    letInterruptRun();
    model().setPushIgnored(false);
    EXPECT_EQ(push(&ts), ANVL_SOK);
}

TEST_F(AnvlTimeSyncTest, RateConversionGivesTheIntervalAndRefusesShortIntervalsAndZero)
{
    struct Case {
        uint64_t rate;
        AnvlOrlo_PpmMode mode;
        uint64_t interval;
        int32_t status;
    };
    const Case cases[] = {
        {1, ANVL_ORLO_PPM_PARTS_PER_MILLION, 1000000, ANVL_SOK},
        {975, ANVL_ORLO_PPM_PARTS_PER_MILLION, 1025, ANVL_SOK},
        {976, ANVL_ORLO_PPM_PARTS_PER_MILLION, 1024, ANVL_EINVALIDPARAMS},
        {977, ANVL_ORLO_PPM_PARTS_PER_MILLION, 1023, ANVL_EINVALIDPARAMS},
        {1000, ANVL_ORLO_PPM_PARTS_PER_HOUR, 3600000000ull, ANVL_SOK},
        {1000000000, ANVL_ORLO_PPM_PARTS_PER_HOUR, 3600, ANVL_SOK},
        {2000000000, ANVL_ORLO_PPM_PARTS_PER_HOUR, 0, ANVL_EINVALIDPARAMS},
        {5, ANVL_ORLO_PPM_DISABLE, 5, ANVL_EINVALIDPARAMS},
        {2000, ANVL_ORLO_PPM_DISABLE, 2000, ANVL_SOK},
        {0, ANVL_ORLO_PPM_PARTS_PER_MILLION, 0, ANVL_EINVALIDPARAMS},   // refused, not divided by
        {0, ANVL_ORLO_PPM_PARTS_PER_HOUR, 0, ANVL_EINVALIDPARAMS},
    };
    for (const Case& c : cases) {
        uint64_t v = c.rate;
        EXPECT_EQ(AnvlOrlo_calcPpmVal(&v, c.mode), c.status) << c.rate << " mode " << int(c.mode);
        EXPECT_EQ(v, c.interval) << c.rate << " mode " << int(c.mode);
    }
}

TEST_F(AnvlTimeSyncTest, SetTsPpmWritesTheIntervalWithinItsBoundsAndLeavesTheRegistersOnARefusal)
{
    ASSERT_EQ(setPpm(975, ANVL_ORLO_PPM_PARTS_PER_MILLION, ANVL_ORLO_PPM_DIR_DECREASE), ANVL_SOK);
    EXPECT_EQ(reg(OKU_ORLO_TS_PPM_LOW_VAL_REG), 1025u);
    EXPECT_EQ(OKU_fieldGet(reg(OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_PPM_DIR), 1u);
    ASSERT_EQ(setPpm(1, ANVL_ORLO_PPM_PARTS_PER_HOUR), ANVL_SOK);   // 3.6e12 clocks: 42 bits
    EXPECT_EQ(reg(OKU_ORLO_TS_PPM_LOW_VAL_REG), static_cast<uint32_t>(3600000000000ull));
    EXPECT_EQ(reg(OKU_ORLO_TS_PPM_HIGH_VAL_REG), static_cast<uint32_t>(3600000000000ull >> 32));
    const int32_t refused[][2] = {{976, ANVL_ORLO_PPM_PARTS_PER_MILLION},
                                  {0, ANVL_ORLO_PPM_PARTS_PER_MILLION},
                                  {0, ANVL_ORLO_PPM_PARTS_PER_HOUR}};
    for (const auto& r : refused) {
        EXPECT_EQ(setPpm(static_cast<uint64_t>(r[0]), static_cast<AnvlOrlo_PpmMode>(r[1])), ANVL_EINVALIDPARAMS);
        EXPECT_EQ(reg(OKU_ORLO_TS_PPM_LOW_VAL_REG), static_cast<uint32_t>(3600000000000ull));
    }
    EXPECT_NE(traced.find("it should be > 0x400"), std::string::npos);
    ASSERT_EQ(setPpm(123, ANVL_ORLO_PPM_DISABLE), ANVL_SOK);
    EXPECT_EQ(reg(OKU_ORLO_TS_PPM_LOW_VAL_REG), 0u);
    EXPECT_EQ(reg(OKU_ORLO_TS_PPM_HIGH_VAL_REG), 0u);
}

TEST_F(AnvlTimeSyncTest, TheCounterGainsOneCountPerIntervalOfReferenceClocks)
{
    ASSERT_EQ(setPpm(100, ANVL_ORLO_PPM_PARTS_PER_MILLION), ANVL_SOK);   // every 10000 clocks of 2 ns
    const uint64_t loaded = 1000000000;
    ASSERT_EQ(orlo(ANVL_ORLO_IOCTL_LOAD_TIMESTAMP, &loaded, sizeof loaded, nullptr, 0), ANVL_SOK);
    const Run run = runFor(10);
    EXPECT_NEAR(static_cast<double>(run.counted), static_cast<double>(run.elapsed + run.elapsed / 2 / 10000), 2);
    EXPECT_GT(run.counted, run.elapsed + 400);   // ~500 extra counts in 10 ms
}

TEST_F(AnvlTimeSyncTest, NudgesAcceptTheSignedByteRangeOnly)
{
    const struct {
        uint32_t cmd;
        int32_t value;
        int32_t status;
    } cases[] = {
        {ANVL_ORLO_IOCTL_SET_TS_NUDGE, -128, ANVL_SOK},  {ANVL_ORLO_IOCTL_SET_TS_NUDGE, 127, ANVL_SOK},
        {ANVL_ORLO_IOCTL_SET_TS_NUDGE, -129, ANVL_EINVALIDPARAMS},
        {ANVL_ORLO_IOCTL_SET_TS_NUDGE, 128, ANVL_EINVALIDPARAMS},
        {ANVL_ORLO_IOCTL_SET_COMP_NUDGE, -128, ANVL_SOK}, {ANVL_ORLO_IOCTL_SET_COMP_NUDGE, 128, ANVL_EINVALIDPARAMS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orlo(c.cmd, &c.value, sizeof c.value, nullptr, 0), c.status) << c.value;
    EXPECT_EQ(reg(OKU_ORLO_TS_NUDGE_VAL_REG), 0x7Fu);
    const OrloSetFxnGenNudgeInArgs genf[] = {{1, -5}, {2, 0}, {0, 200}};
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_SET_GENF_NUDGE, &genf[0], 8, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(reg(OKU_ORLO_TS_GENF_BASE + OKU_ORLO_FXN_GROUP_BYTES + OKU_ORLO_FXN_NUDGE_REG), 0xFBu);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_SET_GENF_NUDGE, &genf[1], 8, nullptr, 0), -1);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_SET_ESTF_NUDGE, &genf[2], 8, nullptr, 0), ANVL_EINVALIDPARAMS);
}

TEST_F(AnvlTimeSyncTest, GeneratorsCheckLengthIndexAndARunningFunction)
{
    EXPECT_EQ(setGenf(0, 4, ANVL_ORLO_PPM_PARTS_PER_MILLION), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(setGenf(2, 5, ANVL_ORLO_PPM_PARTS_PER_MILLION), -1);
    EXPECT_EQ(setGenf(0, 5, ANVL_ORLO_PPM_PARTS_PER_MILLION, 0), ANVL_EINVALIDPARAMS);   // rate 0
    ASSERT_EQ(setGenf(0, 5, ANVL_ORLO_PPM_PARTS_PER_MILLION), ANVL_SOK);
    uint32_t length = 0;
    ASSERT_EQ(OKU_ORLO_getGENFnLength(h->orlo->orloRegs, 0, &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(reg(OKU_ORLO_TS_GENF_BASE + OKU_ORLO_FXN_PPM_LOW_REG), 10000u);
    EXPECT_EQ(setGenf(0, 8, ANVL_ORLO_PPM_DISABLE), ANVL_ENOTSUPPORTED);   // running: erratum
    EXPECT_NE(traced.find("Re-configuring GENFn/ESTFn"), std::string::npos);
    AnvlOrlo_SetFxnGenInArgs estf;
    memset(&estf, 0, sizeof estf);
    estf.index = 7;
    estf.length = 3;
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_SET_ESTF, &estf, sizeof estf, nullptr, 0), ANVL_SOK);
    estf.index = 8;
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_SET_ESTF, &estf, sizeof estf, nullptr, 0), -1);
}

TEST_F(AnvlTimeSyncTest, CompareOutputIsRefusedWithAnAddValueAndFiresAnEventAt1000MHz)
{
    const AnvlOrlo_SetCompValInArgs in = {model().counter() + 500000, 10, false};
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_SET_COMP, &in, sizeof in, nullptr, 0), ANVL_ENOTSUPPORTED);
    OKU_ORLO_setTSAddVal(h->orlo->orloRegs, ANVL_ORLO_RFTCLK_FREQ_1000MHZ);
    const AnvlOrlo_SetCompValInArgs soon = {model().counter() + 500000, 10, false};
    ASSERT_EQ(orlo(ANVL_ORLO_IOCTL_SET_COMP, &soon, sizeof soon, nullptr, 0), ANVL_SOK);
    zel_korvo_knl_Task_sleep__E(2);
    AnvlOrlo_Event ev{};
    ASSERT_EQ(lookup(ANVL_ORLO_EVENTTYPE_TS_COMP, ANVL_ORLO_MESSAGE_INVALID, 0, 0, &ev), ANVL_SOK);
    EXPECT_EQ(ev.tsVal, soon.tsCompVal);
}

TEST_F(AnvlTimeSyncTest, SixtyFiveTransmitEventsOverwriteTheOldestSlot)
{
    const AnvlOrlo_RegisterStackInArgs stack = {notify, &seen};
    ASSERT_EQ(orlo(ANVL_ORLO_IOCTL_REGISTER_STACK, &stack, sizeof stack, nullptr, 0), ANVL_SOK);
    for (unsigned seq = 1; seq <= 65; ++seq)
        model().frameEvent(true, 3, ANVL_ORLO_MESSAGE_SYNC, seq, 0);
    letInterruptRun();
    EXPECT_EQ(seen.calls, 65u);
    EXPECT_EQ(h->orlo->ethTxEventPool.eventMemPool[0].seqId, 65u);
    EXPECT_EQ(h->orlo->ethTxEventPool.index, 1u);
    AnvlOrlo_Event ev{};
    EXPECT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT, ANVL_ORLO_MESSAGE_SYNC, 1, 2, &ev), ANVL_ORLO_ETIMEOUT);
    ASSERT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT, ANVL_ORLO_MESSAGE_SYNC, 2, 2, &ev), ANVL_SOK);
    EXPECT_EQ(ev.portNum, 3u);   // MAC port 2 is switch port 3
    EXPECT_EQ(ev.eventType, ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT);
    const AnvlOrlo_Event zero{};
    EXPECT_EQ(memcmp(&h->orlo->ethTxEventPool.eventMemPool[1], &zero, sizeof zero), 0);   // consumed
}

TEST_F(AnvlTimeSyncTest, ARollOverOrUnknownEventIsCountedAndTheEventsBehindItAreKept)
{
    model().frameEvent(false, 1, ANVL_ORLO_MESSAGE_DELAY_REQ, 10, 4);
    model().queueNow(ANVL_ORLO_EVENTTYPE_TS_ROLLOVER);
    model().queueNow(ANVL_ORLO_EVENTTYPE_TS_HALFROLLOVER);
    model().queueNow(12);   // a type the block does not define
    model().hardwarePush(5);
    model().frameEvent(false, 1, ANVL_ORLO_MESSAGE_DELAY_REQ, 11, 4);
    letInterruptRun();
    EXPECT_EQ(model().fifoSize(), 0u);   // drained: the interrupt did not halt
    EXPECT_EQ(h->orlo->eventStats.rolloverEvents, 1u);
    EXPECT_EQ(h->orlo->eventStats.halfRolloverEvents, 1u);
    EXPECT_EQ(h->orlo->eventStats.unknownEvents, 1u);
    AnvlOrlo_Event ev{};
    ASSERT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_RECEIVE, ANVL_ORLO_MESSAGE_DELAY_REQ, 11, 0, &ev), ANVL_SOK);
    EXPECT_EQ(ev.domain, 4u);
    ASSERT_EQ(lookup(ANVL_ORLO_EVENTTYPE_HW_TS_PUSH, ANVL_ORLO_MESSAGE_INVALID, 0, 0, &ev, 5), ANVL_SOK);
    EXPECT_EQ(ev.hwPushNum, 5u);
    EXPECT_EQ(ev.msgType, ANVL_ORLO_MESSAGE_INVALID);
    model().frameEvent(false, 1, ANVL_ORLO_MESSAGE_SYNC, 12, 0);   // later passes still run
    letInterruptRun();
    EXPECT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_RECEIVE, ANVL_ORLO_MESSAGE_SYNC, 12, 0, &ev), ANVL_SOK);
}

TEST_F(AnvlTimeSyncTest, LoadingATimeEmptiesTheRingsAndTheCounterRunsOnFromIt)
{
    model().frameEvent(false, 2, ANVL_ORLO_MESSAGE_SYNC, 1, 0);
    letInterruptRun();
    const uint64_t loaded = 0x123456789ull;
    ASSERT_EQ(orlo(ANVL_ORLO_IOCTL_LOAD_TIMESTAMP, &loaded, sizeof loaded, nullptr, 0), ANVL_SOK);
    AnvlOrlo_Event ev{};
    EXPECT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_RECEIVE, ANVL_ORLO_MESSAGE_SYNC, 1, 1, &ev), ANVL_ORLO_ETIMEOUT);
    EXPECT_GE(model().counter(), loaded);
    EXPECT_LT(model().counter() - loaded, 1000000u);
    EXPECT_EQ(reg(OKU_ORLO_INT_ENABLE_REG), 1u);
}

TEST_F(AnvlTimeSyncTest, StackRegistrationRefusalsAndUnknownCommands)
{
    const AnvlOrlo_RegisterStackInArgs none = {nullptr, nullptr}, stack = {notify, &seen};
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_REGISTER_STACK, &none, sizeof none, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_REGISTER_STACK, &stack, 4, nullptr, 0), ANVL_EMALFORMEDIOCTL);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_REGISTER_STACK, &stack, sizeof stack, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_REGISTER_STACK, &stack, sizeof stack, nullptr, 0), ANVL_EALREADYOPEN);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_UNREGISTER_STACK, nullptr, 0, nullptr, 0), ANVL_SOK);
    EXPECT_EQ(orlo(ANVL_ORLO_IOCTL_UNREGISTER_STACK, nullptr, 0, nullptr, 0), ANVL_ORLO_ENOSTACK);
    EXPECT_EQ(orlo(ANVL_IOCTL_ORLO_BASE + 0x12, nullptr, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(ioctl(kSelfCore, ANVL_ORLO_IOCTL_HANDLE_INTR, nullptr, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_EQ(ioctl(kSelfCore, ANVL_ORLO_IOCTL_PRINT_STATS, nullptr, 0, nullptr, 0), ANVL_SOK);
}

// The registration keeps a callback that the event interrupt calls with its argument: from a
// client core it would run that core's address here. Only the firmware's own core registers
// the stack or drops the registration; every other core is refused, whatever the permission
// table allows, and nothing is kept, dropped or called.
TEST_F(AnvlTimeSyncTest, OnlyTheFirmwaresOwnCoreRegistersOrDropsTheStack)
{
    Seen client{};
    const AnvlOrlo_RegisterStackInArgs theirs = {notify, &client}, ours = {notify, &seen};
    for (uint32_t core : {kClientA, kClientB}) {
        EXPECT_EQ(ioctl(core, ANVL_ORLO_IOCTL_REGISTER_STACK, &theirs, sizeof theirs, nullptr, 0), ANVL_ENOTPERMITTED);
        EXPECT_EQ(h->orlo->pEventNotifyCb, nullptr) << core;
    }
    ASSERT_EQ(ioctl(kSelfCore, ANVL_ORLO_IOCTL_REGISTER_STACK, &ours, sizeof ours, nullptr, 0), ANVL_SOK);
    for (uint32_t core : {kClientA, kClientB})
        EXPECT_EQ(ioctl(core, ANVL_ORLO_IOCTL_UNREGISTER_STACK, nullptr, 0, nullptr, 0), ANVL_ENOTPERMITTED);
    model().frameEvent(false, 2, ANVL_ORLO_MESSAGE_SYNC, 7, 0);
    letInterruptRun();
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.last.seqId, 7u);
    EXPECT_EQ(client.calls, 0u);
    EXPECT_EQ(ioctl(kSelfCore, ANVL_ORLO_IOCTL_UNREGISTER_STACK, nullptr, 0, nullptr, 0), ANVL_SOK);
}

TEST_F(AnvlTimeSyncTest, CloseDisablesTheBlockAndACommandOnTheClosedModuleIsRefused)
{
    AnvlOrlo_Handle o = h->orlo;
    AnvlOrlo_close(o);
    EXPECT_EQ(OKU_fieldGet(reg(OKU_ORLO_CONTROL_REG), OKU_ORLO_CTL_EN), 0u);
    uint64_t ts = 0;
    EXPECT_EQ(push(&ts), ANVL_EINVALIDPARAMS);
    traced.clear();
    AnvlOrlo_close(o);
    EXPECT_NE(traced.find("ORLO is not open"), std::string::npos);
    AnvlOrlo_Config cfg;
    AnvlOrlo_initParams(&cfg);
    h->orlo = AnvlOrlo_open(ANVL_9G, &cfg);   // TearDown closes it again
}

}  // namespace
}  // namespace anvl_test
