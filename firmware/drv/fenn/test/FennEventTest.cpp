// DMA events on the virtual SoC: ring events routed through the controller model, raised by
// the ring accelerator's engine-side pushes at the interrupt aggregator, taken through the
// interrupt manager by the kernel's dispatcher and served by the event handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drv/fenn/src/FennCh.h"
#include "drv/fenn/src/FennEvent.h"
#include "drv/fenn/test/FennInstance.h"
#include "korvo/testing/TraceCapture.h"
#include "osal/HwiP.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Dma.h"

namespace {

using korvo_testing::TraceCapture;
using vsoc::DeviceManager;

// Sizes both the ring memory and the elemCnt that start() passes with it, so the two can't drift
// apart.
constexpr uint32_t kElems = 4;
// Tests name a ring by its index r; start() allocates hardware ring 820 + r and complete() pushes
// to that same number, so index 3 is ring 823 on both sides.
constexpr uint16_t kFirstRing = 820;
constexpr unsigned kRings = 4;
// Aligning the struct puts each array entry on a ring boundary, because sizeof is rounded up to
// the alignment. That may add padding after the 32 bytes of elements, so start() passes the size
// of elems and not of the struct.
struct alignas(FENN_RING_MEM_ALIGN) RingMem {
    uint64_t elems[kElems];
};
RingMem gRingMem[kRings];

// What the callbacks saw, in call order (fixed storage: they run on the interrupt stack).
struct Call {
    Fenn_EventHandle ev;
    uint32_t eventType;
    void* appData;
};
// Static because the callbacks get no pointer to the fixture. The log therefore outlives a test,
// and SetUp() and the looping tests set count back to 0.
struct Calls {
    static inline Call log[16];
    static inline unsigned count = 0;
    // Calls after the sixteenth are dropped, so the index stays inside log even if a handler keeps
    // calling back.
    static void record(Fenn_EventHandle ev, uint32_t eventType, void* appData)
    {
        if (count < std::size(log)) log[count++] = {ev, eventType, appData};
    }
    // Comparing this one vector checks who was called, how often and in what order. It allocates,
    // so the tests call it after the interrupt has been served and not from a callback.
    static std::vector<Fenn_EventHandle> events()
    {
        std::vector<Fenn_EventHandle> out;
        for (unsigned i = 0; i < count; ++i) out.push_back(log[i].ev);
        return out;
    }
};

// A callback that records its call and then masks another event.
struct Masker {
    // Has to be set before the interrupt can arrive, since cb() disables whatever it points at.
    static inline Fenn_EventHandle target = nullptr;
    static void cb(Fenn_EventHandle ev, uint32_t eventType, void* appData)
    {
        Calls::record(ev, eventType, appData);
        (void)Fenn_eventDisable(target);
    }
};

// A null handle tells the driver that the OS refused the interrupt, which stops a registration at
// its last step, after the controller has accepted the route.
void* noInterrupt(Fenn_OsalIsrFxn, uint32_t, uint32_t, void*) { return nullptr; }

// Each test calls start() itself, wrapped in ASSERT_NO_FATAL_FAILURE, because a fatal assertion
// inside a helper only returns from that helper and the test would run on with a half-built
// instance.
class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        Calls::count = 0;
        dm().clearLog();
    }
    // Chained events go first, then their masters, the global master last.
    void TearDown() override
    {
        dm().clearFaults();
        // A master is registered before anything chained on it, so walking the list backwards
        // frees the chained events first; the driver refuses the other order. The eventInitDone
        // check skips events the test has already unregistered, including objects that were
        // registered several times and so are listed more than once.
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if ((*it)->eventInitDone == FENN_INIT_DONE) EXPECT_EQ(Fenn_eventUnRegister(*it), FENN_SOK);
        if (drv->globalEventHandle != nullptr) EXPECT_EQ(Fenn_eventUnRegister(drv->globalEventHandle), FENN_SOK);
        // Checks in every test that each route set in the controller was also given back.
        EXPECT_TRUE(dm().irqRoutes().empty());
    }

    // By default no global master is registered, so the first event of a test starts from unused
    // numbers and its route is the first in the table. Passing 0 lets the driver's init register
    // one.
    void start(uint32_t skipGlobalEventReg = 1)
    {
        ASSERT_TRUE(fenn_test::buildInstance(drv, skipGlobalEventReg));
        for (unsigned r = 0; r < kRings; ++r) {
            Fenn_RingPrms prms;
            FennRingPrms_init(&prms);
            prms.ringMem = gRingMem[r].elems;
            prms.ringMemSize = sizeof gRingMem[r].elems;
            prms.elemCnt = kElems;
            ASSERT_EQ(Fenn_ringAlloc(drv, &rings[r], static_cast<uint16_t>(kFirstRing + r), &prms), FENN_SOK);
        }
        // Drops what the setup sent, so log()[0] is the first request made by the test itself.
        dm().clearLog();
    }

    // A shared ring event on ring `r`, chained on `master` when one is given.
    Fenn_EventPrms ringEventPrms(unsigned r, Fenn_EventHandle master)
    {
        Fenn_EventPrms p;
        // The defaults supply eventMode and preferredCoreIntrNum; tests that need other values
        // overwrite them in the returned copy.
        FennEventPrms_init(&p);
        p.eventType = FENN_EVENT_TYPE_RING;
        p.ringHandle = &rings[r];
        p.masterEventHandle = master;
        p.eventCb = Calls::record;
        p.appData = &rings[r];
        return p;
    }
    // Registers, and keeps the event for the tear-down; p gets the results.
    int32_t add(Fenn_EventObj& ev, Fenn_EventPrms& p)
    {
        const int32_t status = Fenn_eventRegister(drv, &ev, &p);
        // A refused event is not kept, as there is nothing to unregister. The list holds the
        // address, so ev must stay in place until TearDown().
        if (status == FENN_SOK) events_.push_back(&ev);
        return status;
    }
    // The parameters are local here, so their results are lost; a test that reads coreIntrNum or
    // intrMask from them calls add() with its own.
    int32_t addRingEvent(Fenn_EventObj& ev, unsigned r, Fenn_EventHandle master = nullptr)
    {
        Fenn_EventPrms p = ringEventPrms(r, master);
        return add(ev, p);
    }

    // The engine completes one element on ring `r`: its global event reaches the aggregator.
    static void complete(unsigned r) { ASSERT_TRUE(ra().push(kFirstRing + r, 0x1000 + r)); }
    // Completions on several rings before the CPU may take the interrupt, which it does when
    // it unmasks IRQs again.
    static void completeAtOnce(std::initializer_list<unsigned> rs)
    {
        // While IRQs are masked the completions only gather as status bits, so one pass of the
        // handler finds them all pending. The callbacks have run by the time HwiP_restore()
        // returns.
        const uintptr_t key = HwiP_disable();
        for (unsigned r : rs) complete(r);
        HwiP_restore(key);
    }

    static DeviceManager& dm() { return vsoc::probe::deviceManager(); }
    static vsoc::RingAccelerator& ra() { return vsoc::probe::ringAccelerator(); }
    static vsoc::InterruptAggregator& ia() { return vsoc::probe::interruptAggregator(); }
    // Counts from the last clearLog() on.
    static size_t requestsOf(uint16_t type)
    {
        const auto& log = dm().log();
        return std::count_if(log.begin(), log.end(), [&](const DeviceManager::Request& q) { return q.type == type; });
    }

    std::unique_ptr<Fenn_DrvObj> storage = std::make_unique<Fenn_DrvObj>();
    // Declared after storage because members are initialised in declaration order and this one
    // reads storage.
    Fenn_DrvHandle drv = storage.get();
    Fenn_RingObj rings[kRings];
    // Event objects stay in place until the tear-down has unregistered them.
    Fenn_EventObj evs[4] = {};
    Fenn_ChObj ch = {};

private:
    std::vector<Fenn_EventHandle> events_;
};

// Makes chain order differ from both bit order and arrival order. Master, gone and first take bits
// 0, 1 and 2; later then reuses bit 1 but sits last in the chain. Completions arrive for rings 3,
// 1 and 0, yet the calls must be master, first, later.
TEST_F(Events, ChainedEventsPendingOnOneLineAreClearedAndCalledInChainOrder)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Fenn_EventObj &master = evs[0], &gone = evs[1], &first = evs[2], &later = evs[3];
    ASSERT_EQ(addRingEvent(master, 0), FENN_SOK);
    ASSERT_EQ(addRingEvent(gone, 2, &master), FENN_SOK);
    ASSERT_EQ(addRingEvent(first, 1, &master), FENN_SOK);
    ASSERT_EQ(Fenn_eventUnRegister(&gone), FENN_SOK);
    // The freed bit goes to the next event, which still joins the chain at its end.
    ASSERT_EQ(addRingEvent(later, 3, &master), FENN_SOK);
    EXPECT_EQ(later.vintrBitNum, 1u);
    EXPECT_EQ(first.vintrBitNum, 2u);
    for (Fenn_EventObj* ev : {&master, &first, &later}) ASSERT_EQ(Fenn_eventEnable(ev), FENN_SOK);

    const uintptr_t key = HwiP_disable();
    complete(3);
    complete(1);
    complete(0);
    // Rings 0, 3 and 1 hold bits 0, 1 and 2, so the three completions give 0b111.
    EXPECT_EQ(ia().status(master.vintrNum), 0b111u);
    EXPECT_TRUE(ia().lineAsserted(master.coreIntrNum));
    EXPECT_EQ(Calls::count, 0u);
    HwiP_restore(key);

    EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&master, &first, &later}));
    // Entry 1 is the event called first, which was registered on ring 1.
    EXPECT_EQ(Calls::log[1].eventType, FENN_EVENT_TYPE_RING);
    EXPECT_EQ(Calls::log[1].appData, &rings[1]);
    EXPECT_EQ(ia().status(master.vintrNum), 0u);
    EXPECT_FALSE(ia().lineAsserted(master.coreIntrNum));
}

// A chained event masked before its completion, or by the master's callback in the very pass
// that serves the master, stays pending and is served once it is enabled.
TEST_F(Events, ADisabledEventWaitsUntilItIsEnabled)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* what;
        // Selects who does the masking: the test before any completion, or the master's callback
        // while both bits are already pending.
        bool byCallback;
        std::initializer_list<unsigned> completions;
    };
    const Case cases[] = {{"masked before", false, {0, 1}}, {"masked by the master's callback", true, {1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Calls::count = 0;
        Fenn_EventObj &master = evs[0], &chained = evs[1];
        Fenn_EventPrms pm = ringEventPrms(0, nullptr);
        // The callback must be chosen before add(), which hands the parameters to the driver.
        if (c.byCallback) pm.eventCb = Masker::cb;
        ASSERT_EQ(add(master, pm), FENN_SOK);
        ASSERT_EQ(addRingEvent(chained, 1, &master), FENN_SOK);
        Masker::target = &chained;
        ASSERT_EQ(Fenn_eventEnable(&master), FENN_SOK);
        // In the callback case the chained event starts enabled, so only the master's callback can
        // keep it from being served in that pass.
        ASSERT_EQ(c.byCallback ? Fenn_eventEnable(&chained) : Fenn_eventDisable(&chained), FENN_SOK);

        completeAtOnce(c.completions);
        EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&master}));
        // Masking does not lose the completion: with the chained event on bit 1 the status still
        // reads 2.
        EXPECT_EQ(ia().status(master.vintrNum), uint64_t{1} << chained.vintrBitNum);
        // A pending bit that is masked does not hold the line up; otherwise the handler would be
        // entered again and again.
        EXPECT_FALSE(ia().lineAsserted(master.coreIntrNum));

        // Unmasking a pending bit raises the line at once, and as IRQs are open the callback runs
        // before this call returns.
        ASSERT_EQ(Fenn_eventEnable(&chained), FENN_SOK);
        EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&master, &chained}));
        EXPECT_EQ(ia().status(master.vintrNum), 0u);
        // The next case registers the same two objects again, so both must be released here,
        // chained event first.
        ASSERT_EQ(Fenn_eventUnRegister(&chained), FENN_SOK);
        ASSERT_EQ(Fenn_eventUnRegister(&master), FENN_SOK);
    }
}

TEST_F(Events, AMasterWithChainedEventsRefusesUnregistration)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Fenn_EventObj &master = evs[0], &chained = evs[1];
    ASSERT_EQ(addRingEvent(master, 0), FENN_SOK);
    ASSERT_EQ(addRingEvent(chained, 1, &master), FENN_SOK);
    // With an empty log, the check below shows that the refusal comes before any request to the
    // controller.
    dm().clearLog();
    TraceCapture trace;
    EXPECT_EQ(Fenn_eventUnRegister(&master), FENN_EFAIL);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Can't free master event when shared events are still registered!!!\n");
    EXPECT_EQ(master.eventInitDone, FENN_INIT_DONE);
    EXPECT_EQ(dm().log().size(), 0u);
    // Still served.
    ASSERT_EQ(Fenn_eventEnable(&master), FENN_SOK);
    completeAtOnce({0});
    EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&master}));

    ASSERT_EQ(Fenn_eventUnRegister(&chained), FENN_SOK);
    EXPECT_EQ(Fenn_eventUnRegister(&master), FENN_SOK);
    // A successful unregistration also detaches the object from its driver.
    EXPECT_EQ(master.drvHandle, nullptr);
}

// Whichever chained event leaves (first, middle or last), the chain stays whole: the others
// are still served, in registration order, and the one gone is neither cleared nor called.
TEST_F(Events, AChainedEventLeavesFromAnyPlaceAndTheRestAreStillServedInOrder)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Rings 1, 2 and 3 are chained in that order, so gone = 1 removes the first, 2 the middle and
    // 3 the last.
    for (unsigned gone = 1; gone < kRings; ++gone) {
        Calls::count = 0;
        Fenn_EventObj& master = evs[0];
        ASSERT_EQ(addRingEvent(master, 0), FENN_SOK);
        for (unsigned r = 1; r < kRings; ++r) ASSERT_EQ(addRingEvent(evs[r], r, &master), FENN_SOK);
        ASSERT_EQ(Fenn_eventUnRegister(&evs[gone]), FENN_SOK);
        std::vector<Fenn_EventHandle> expected;
        for (unsigned r = 0; r < kRings; ++r) {
            if (r == gone) continue;
            ASSERT_EQ(Fenn_eventEnable(&evs[r]), FENN_SOK);
            // Ring order is registration order here; for gone = 2 the expected calls are events 0,
            // 1 and 3.
            expected.push_back(&evs[r]);
        }

        // Completes the removed event's ring too: it must leave no status bit and make no call.
        // The reverse order shows that arrival does not decide the call order.
        completeAtOnce({3, 2, 1, 0});
        EXPECT_EQ(Calls::events(), expected) << "gone: " << gone;
        EXPECT_EQ(ia().status(master.vintrNum), 0u) << "gone: " << gone;
        EXPECT_FALSE(ia().lineAsserted(master.coreIntrNum));

        // Counts 3, 2, 1, 0 without the unsigned index wrapping inside the body, which frees the
        // master last.
        for (unsigned r = kRings; r-- > 0;)
            if (r != gone) ASSERT_EQ(Fenn_eventUnRegister(&evs[r]), FENN_SOK);
    }
}


// The global master owns the interrupt line but no status bit, so enabling or disabling it is
// refused and the first event chained on it gets bit 0.
TEST_F(Events, InitRegistersTheGlobalMasterWhoseLineServesTheEventsChainedOnIt)
{
    ASSERT_NO_FATAL_FAILURE(start(0));
    Fenn_EventHandle global = drv->globalEventHandle;
    ASSERT_EQ(global, &drv->globalEventObj);
    EXPECT_EQ(global->eventPrms.eventType, FENN_EVENT_TYPE_GLOBAL_MASTER);
    EXPECT_NE(global->hwiHandle, nullptr);
    ASSERT_EQ(dm().irqRoutes().size(), 1u);
    const vsoc::IrqRoute& route = dm().irqRoutes()[0];
    EXPECT_EQ(route.validParams, 0x0Fu);
    EXPECT_EQ(route.vint, global->vintrNum);
    EXPECT_EQ(route.dstHostIrq, global->coreIntrNum);
    EXPECT_EQ(Fenn_eventEnable(global), FENN_EFAIL);
    EXPECT_EQ(Fenn_eventDisable(global), FENN_EFAIL);

    Fenn_EventObj &a = evs[0], &b = evs[1];
    Fenn_EventPrms pa = ringEventPrms(0, global);
    ASSERT_EQ(add(a, pa), FENN_SOK);
    ASSERT_EQ(addRingEvent(b, 1, global), FENN_SOK);
    // The global master leaves every bit to the events chained on it.
    EXPECT_EQ(a.vintrBitNum, 0u);
    EXPECT_EQ(pa.coreIntrNum, global->coreIntrNum);
    // The mask is 1 shifted by the bit number, so bit 0 gives 1.
    EXPECT_EQ(pa.intrMask, 1u);
    // Each virtual interrupt has its own 0x1000-byte block with the status register at 0x20;
    // number 1 would give the base plus 0x1020.
    EXPECT_EQ(pa.intrStatusReg, vsoc::InterruptAggregator::kVintBase + global->vintrNum * 0x1000u + 0x20);
    // A chained event's route is set with other parameters than the master's 0x0F.
    EXPECT_EQ(dm().irqRoutes().back().validParams, 0x3Cu);
    ASSERT_EQ(Fenn_eventEnable(&a), FENN_SOK);
    ASSERT_EQ(Fenn_eventEnable(&b), FENN_SOK);

    completeAtOnce({1, 0});
    EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&a, &b}));
    // Leaves b on the chain, so TearDown() has to free b before the global master.
    EXPECT_EQ(Fenn_eventUnRegister(&a), FENN_SOK);
}

// The route the controller accepted goes back, and the numbers serve the next registration.
TEST_F(Events, AFailedOsInterruptRegistrationReleasesTheRoute)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Replaced only after start(), so the instance itself is built with the real hook.
    drv->initPrms.osalPrms.registerIntr = noInterrupt;
    Fenn_EventObj& ev = evs[0];
    Fenn_EventPrms p = ringEventPrms(0, nullptr);
    p.eventMode = FENN_EVENT_MODE_EXCLUSIVE;
    TraceCapture trace;
    EXPECT_EQ(Fenn_eventRegister(drv, &ev, &p), FENN_EFAIL);
    EXPECT_EQ(trace.text(), "[FENN] [Error] OSAL intr registration failed!!!\n[FENN] [Error] Event config failed!!\n");
    EXPECT_EQ(ev.eventInitDone, 0u);
    EXPECT_EQ(p.coreIntrNum, FENN_INTR_INVALID);
    ASSERT_EQ(dm().log().size(), 2u);
    const auto& set = dm().log()[0];
    const auto& release = dm().log()[1];
    EXPECT_EQ(set.type, ZELPAV_MSG_RM_IRQ_SET);
    EXPECT_EQ(release.type, ZELPAV_MSG_RM_IRQ_RELEASE);
    // Apart from the first eight bytes, the release must repeat the set request exactly, so that
    // it names the very route that was accepted.
    EXPECT_TRUE(std::equal(set.bytes.begin() + 8, set.bytes.end(), release.bytes.begin() + 8));
    EXPECT_TRUE(dm().irqRoutes().empty());

    drv->initPrms.osalPrms.registerIntr = Fenn_osalRegisterIntr;
    ASSERT_EQ(addRingEvent(ev, 0), FENN_SOK);
    // The event is not enabled yet, so the completion waits and is delivered by the
    // Fenn_eventEnable() below.
    complete(0);
    ASSERT_EQ(Fenn_eventEnable(&ev), FENN_SOK);
    EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&ev}));
}

// A channel can steer one transfer request event at a time, and chOesAllocDone records that it is
// taken. A second registration must fail without clearing that flag or sending a request, since
// both belong to the first event.
TEST_F(Events, ASecondTransferRequestEventLeavesTheFirstOnesSteering)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ch.chType = 0x11;   // a transmit channel
    ch.drvHandle = drv;
    // This channel number becomes the route's srcIndex.
    ch.txChNum = 121;
    Fenn_EventPrms p;
    FennEventPrms_init(&p);
    p.eventType = FENN_EVENT_TYPE_TR;
    p.chHandle = &ch;
    Fenn_EventObj &first = evs[0], &second = evs[1];
    ASSERT_EQ(add(first, p), FENN_SOK);
    EXPECT_EQ(ch.chOesAllocDone, 1u);
    ASSERT_EQ(dm().irqRoutes().size(), 1u);
    EXPECT_EQ(dm().irqRoutes()[0].srcId, drv->devIdFenn);
    EXPECT_EQ(dm().irqRoutes()[0].srcIndex, 121u);

    TraceCapture trace;
    EXPECT_EQ(Fenn_eventRegister(drv, &second, &p), FENN_EALLOC);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Channel OES not de-allocated!!!\n[FENN] [Error] Event resource allocation failed!!\n");
    EXPECT_EQ(ch.chOesAllocDone, 1u);
    EXPECT_EQ(requestsOf(ZELPAV_MSG_RM_IRQ_SET), 1u);
    // The refused event's number went back.
    EXPECT_EQ(second.globalEvent, FENN_EVENT_INVALID);
    // Allocating once more probes the pool: getting the number right after the first event's shows
    // that the refused event no longer holds it. It is freed again so the pool ends as it was.
    const uint32_t next = Fenn_rmAllocEvent(drv);
    EXPECT_EQ(next, first.globalEvent + 1);
    Fenn_rmFreeEvent(next, drv);

    ASSERT_EQ(Fenn_eventUnRegister(&first), FENN_SOK);
    EXPECT_EQ(ch.chOesAllocDone, 0u);
}

// Registering again would relink an event still on its master's chain behind itself, and the
// handler would then walk that loop for ever.
TEST_F(Events, ARegisteredEventIsNotRegisteredAgainAndItsChainStaysWhole)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Fenn_EventObj &master = evs[0], &middle = evs[1], &last = evs[2];
    ASSERT_EQ(addRingEvent(master, 0), FENN_SOK);
    ASSERT_EQ(addRingEvent(middle, 1, &master), FENN_SOK);
    ASSERT_EQ(addRingEvent(last, 2, &master), FENN_SOK);
    const Fenn_EventObj before = middle;
    // Copies the whole bitmap by value, so one comparison finds any number taken or lost.
    const auto eventFlags = std::to_array(drv->globalEventFlag);
    dm().clearLog();
    // Uses ring 3, which has no event, so only the state of the object itself can cause the
    // refusal.
    Fenn_EventPrms p = ringEventPrms(3, &master);
    TraceCapture trace;
    EXPECT_EQ(Fenn_eventRegister(drv, &middle, &p), FENN_EFAIL);
    EXPECT_EQ(trace.text(), "[FENN] [Error] Event is already registered!!!\n");
    // Covers every field, including the chain link and the numbers the event holds.
    EXPECT_EQ(std::memcmp(&middle, &before, sizeof middle), 0);
    EXPECT_EQ(std::to_array(drv->globalEventFlag), eventFlags);
    EXPECT_TRUE(dm().log().empty());
    ASSERT_EQ(master.nextEvent, &middle);
    ASSERT_EQ(middle.nextEvent, &last);
    ASSERT_EQ(last.nextEvent, nullptr);

    for (Fenn_EventObj* ev : {&master, &middle, &last}) ASSERT_EQ(Fenn_eventEnable(ev), FENN_SOK);
    completeAtOnce({0, 1, 2});
    EXPECT_EQ(Calls::events(), (std::vector<Fenn_EventHandle>{&master, &middle, &last}));
}

// Each refused number gives back the ones taken before it; nothing reaches the controller.
TEST_F(Events, ARefusedNumberReleasesTheNumbersTakenBeforeIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* message;
        // A set bit means a free number, so filling the bitmap with zeros leaves none to allocate.
        uint32_t* emptied;   // a bitmap left without a free number, or null
        uint32_t words;
        uint32_t preferredCoreIntrNum;
    };
    const Case cases[] = {
        {"[FENN] [Error] Global event alloc failed!!!\n", drv->globalEventFlag, FENN_RM_GLOBAL_EVENT_ARR_SIZE, FENN_CORE_INTR_ANY},
        {"[FENN] [Error] VINTR alloc failed!!!\n", drv->vintrFlag, FENN_RM_VINTR_ARR_SIZE, FENN_CORE_INTR_ANY},
        // Outside this core's range.
        {"[FENN] [Error] Core intr alloc failed!!!\n", nullptr, 0, 100},
    };
    const auto events = std::to_array(drv->globalEventFlag);
    const auto vintrs = std::to_array(drv->vintrFlag);
    const auto coreIntrs = std::to_array(drv->coreIntrFlag);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<uint32_t> kept;
        if (c.emptied != nullptr) {
            kept.assign(c.emptied, c.emptied + c.words);
            std::fill(c.emptied, c.emptied + c.words, 0u);
        }
        Fenn_EventPrms p = ringEventPrms(0, nullptr);
        p.preferredCoreIntrNum = c.preferredCoreIntrNum;
        Fenn_EventObj& ev = evs[0];
        TraceCapture trace;
        EXPECT_EQ(Fenn_eventRegister(drv, &ev, &p), FENN_EALLOC);
        EXPECT_EQ(trace.text(), std::string(c.message) + "[FENN] [Error] Event resource allocation failed!!\n");
        // Puts back only the bitmap this case emptied. The others must match their snapshots
        // through the driver's own releases, as globalEventFlag must when the virtual interrupts
        // run out.
        if (c.emptied != nullptr) std::copy(kept.begin(), kept.end(), c.emptied);
        EXPECT_NE(ev.eventInitDone, FENN_INIT_DONE);
        EXPECT_EQ(p.coreIntrNum, FENN_INTR_INVALID);
        EXPECT_EQ(std::to_array(drv->globalEventFlag), events);
        EXPECT_EQ(std::to_array(drv->vintrFlag), vintrs);
        EXPECT_EQ(std::to_array(drv->coreIntrFlag), coreIntrs);
        EXPECT_TRUE(dm().log().empty());
    }
}

struct BadPrms {
    const char* what;
    uint32_t eventType;
    uint32_t eventMode;
    // Index into the masters array of the test below, whose entries must keep this order.
    int master;   // 0 none, 1 an unregistered object, 2 a chained event, 3 a real master
    const char* message;
};

// Bad parameters must be refused before anything is changed: neither the parameters, nor the event
// object, nor the controller.
TEST_F(Events, OutOfRangeTypesAndModesAndMastersThatAreNoMastersAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(start());
    Fenn_EventObj &realMaster = evs[0], &chained = evs[1], &stranger = evs[2];
    ASSERT_EQ(addRingEvent(realMaster, 0), FENN_SOK);
    ASSERT_EQ(addRingEvent(chained, 1, &realMaster), FENN_SOK);
    const Fenn_EventHandle masters[] = {nullptr, &stranger, &chained, &realMaster};
    // The checks don't stop at the first violation they find, so the last case breaks three rules
    // and expects three messages in this order.
    const BadPrms cases[] = {
        {"type 0", 0, FENN_EVENT_MODE_SHARED, 0, "[FENN] [Error] Invalid event type!!!\n"},
        {"type 8", 8, FENN_EVENT_MODE_SHARED, 0, "[FENN] [Error] Invalid event type!!!\n"},
        {"mode 0", FENN_EVENT_TYPE_RING, 0, 0, "[FENN] [Error] Invalid event mode!!!\n"},
        {"mode 3", FENN_EVENT_TYPE_RING, 3, 3, "[FENN] [Error] Invalid event mode!!!\n"},
        {"unregistered master", FENN_EVENT_TYPE_RING, FENN_EVENT_MODE_SHARED, 1,
         "[FENN] [Error] Master event handle is not a registered master event!!!\n"},
        {"chained master", FENN_EVENT_TYPE_RING, FENN_EVENT_MODE_SHARED, 2,
         "[FENN] [Error] Master event handle is not a registered master event!!!\n"},
        {"global master type, exclusive, with a master", FENN_EVENT_TYPE_GLOBAL_MASTER, FENN_EVENT_MODE_EXCLUSIVE, 3,
         "[FENN] [Error] Master event handle should be NULL_PTR for exclusive event!!!\n"
         "[FENN] [Error] Event should be shareable for global master event type!!!\n"
         "[FENN] [Error] Master handle should be NULL_PTR for master event type!!!\n"},
    };
    dm().clearLog();
    for (const BadPrms& c : cases) {
        SCOPED_TRACE(c.what);
        // Ring 2 has no event, so the ring itself gives no reason for a refusal.
        Fenn_EventPrms p = ringEventPrms(2, masters[c.master]);
        p.eventType = c.eventType;
        p.eventMode = c.eventMode;
        const Fenn_EventPrms before = p;
        Fenn_EventObj ev;
        // A recognisable pattern instead of zeros: the byte tested below would change if the
        // driver cleared the object before checking the parameters.
        std::memset(&ev, 0x5A, sizeof ev);
        TraceCapture trace;
        EXPECT_EQ(Fenn_eventRegister(drv, &ev, &p), FENN_EINVALID_PARAMS);
        EXPECT_EQ(trace.text(), c.message);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(&ev)[sizeof ev - 1], 0x5A);
    }
    EXPECT_EQ(dm().log().size(), 0u);
}

}  // namespace
