// The clock-rate library on a booted kernel against the controller model's clocks: the parent
// search, what is kept on success and put back on failure, and the rate read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drv/pavclient/src/PavclientPm.h"
#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/test/ControllerTestSupport.h"
#include "drv/pm/wolq/PmlibClkRate.h"
#include "korvo/testing/KernelTest.h"

namespace {

using namespace pavclient_testing;
using Clock = vsoc::DeviceManager::Clock;
using Fault = vsoc::DeviceManager::Fault;

// Parent ids follow from this one: the library takes parent i of clock 10 to be id 11 + i. Each
// parent list below therefore has to start at `kClk + 1` and run on without gaps, or the search
// would select ids the clock does not have.
constexpr uint32_t kClk = 10;
constexpr uint8_t kRunning = 2;   // a clock state other than 0

korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

class PmlibClkRateTest : public ControllerTest {
protected:
    // A fresh device for every clock, so no test sees another's clock.
    uint32_t addClock(std::vector<vsoc::DeviceManager::ClockParent> parents, std::size_t parent)
    {
        // Static, so the count runs on across tests and across the cases of a loop within one
        // test.
        static uint32_t nextDevice = 0x300;
        uint32_t dev = nextDevice++;
        // Read before `parents` is moved into the clock below. `parent` is an index into the list,
        // not a clock id, and that entry needs at least one rate, since its first becomes the
        // starting frequency.
        uint64_t rate = parents[parent].rates.front();
        controller().addClock(dev, kClk, Clock{.programmedState = kRunning,
                                               .currentState = kRunning,
                                               .parents = std::move(parents),
                                               .parent = parent,
                                               .freqHz = rate});
        return dev;
    }
    // Parents selected, in order (every set-parent request sent).
    static std::vector<uint32_t> parentsSelected()
    {
        std::vector<uint32_t> out;
        for (const auto& r : controller().log()) {
            if (r.type != ZELPAV_MSG_SET_CLOCK_PARENT)
                continue;
            // Copied out rather than cast, because the logged bytes need not be aligned for the
            // request struct.
            zelpav_msg_set_clock_parent_req req;
            std::memcpy(&req, r.bytes.data(), sizeof req);
            out.push_back(req.parent);
        }
        return out;
    }
    static std::size_t sent(uint16_t type)
    {
        std::size_t n = 0;
        for (const auto& r : controller().log())
            n += r.type == type;
        return n;
    }
};

TEST_F(PmlibClkRateTest, SecondParentThatGrantsTheRateIsChosenAndKept)
{
    uint32_t dev = addClock({{kClk + 1, {100000000}}, {kClk + 2, {250000000}}}, 0);
    EXPECT_EQ(PMLIBClkRateSet(dev, kClk, 250000000), PMLIB_SOK);
    const Clock* c = controller().clock(dev, kClk);
    // The model holds the parent as an index, while the requests carry clock ids: index 1 here is
    // id 12.
    EXPECT_EQ(c->parent, 1u);
    EXPECT_EQ(c->freqHz, 250000000u);
    // Id 11 is requested although it is already the parent: with more than one parent the search
    // selects each before querying it.
    EXPECT_EQ(parentsSelected(), (std::vector<uint32_t>{kClk + 1, kClk + 2}));
}

TEST_F(PmlibClkRateTest, NoExactRateBringsBackTheParentAndStateReadFirst)
{
    const struct {
        const char* name;
        uint64_t rate;
    } cases[] = {
        {"no parent grants it", 300000000},
        {"granted 1 Hz off", 123456789},   // the second parent grants 123456790
    };
    for (const auto& c : cases) {
        // The log carries over from case to case, and the checks below count one case's requests.
        controller().clearLog();
        uint32_t dev = addClock({{kClk + 1, {100000000}}, {kClk + 2, {123456790}}}, 0);
        EXPECT_EQ(PMLIBClkRateSet(dev, kClk, c.rate), PMLIB_EFAIL) << c.name;
        const Clock* clock = controller().clock(dev, kClk);
        EXPECT_EQ(clock->parent, 0u) << c.name;
        EXPECT_EQ(clock->currentState, kRunning) << c.name;
        // 11 and 12 are the search; the second 11 is the parent read at the start being put back.
        EXPECT_EQ(parentsSelected(), (std::vector<uint32_t>{kClk + 1, kClk + 2, kClk + 1})) << c.name;
        // The rate is set only after a query grants it exactly, so 123456790 offered for 123456789
        // ends at the query.
        EXPECT_EQ(sent(ZELPAV_MSG_SET_FREQ), 0u) << c.name;
    }
}

TEST_F(PmlibClkRateTest, FailedRateSettingBringsBackTheParentAndState)
{
    uint32_t dev = addClock({{kClk + 1, {100000000}}, {kClk + 2, {250000000}}}, 0);
    // The query on the second parent still succeeds, so the failure comes after the parent has
    // changed. The search returns that failure at once, and the caller then undoes parent and
    // state.
    controller().setFault(ZELPAV_MSG_SET_FREQ, {Fault::Kind::NoAck});
    EXPECT_EQ(PMLIBClkRateSet(dev, kClk, 250000000), PMLIB_EFAIL);
    const Clock* c = controller().clock(dev, kClk);
    EXPECT_EQ(c->parent, 0u);
    EXPECT_EQ(c->currentState, kRunning);
}

TEST_F(PmlibClkRateTest, OneParentClockIsNeitherAskedForItsParentNorSwitched)
{
    // The clock starts at 200000000, the first rate listed, so reading 400000000 afterwards shows
    // that the rate was really set.
    uint32_t dev = addClock({{kClk + 1, {200000000, 400000000}}}, 0);
    EXPECT_EQ(PMLIBClkRateSet(dev, kClk, 400000000), PMLIB_SOK);
    EXPECT_EQ(controller().clock(dev, kClk)->freqHz, 400000000u);
    EXPECT_EQ(sent(ZELPAV_MSG_GET_CLOCK_PARENT), 0u);
    EXPECT_EQ(sent(ZELPAV_MSG_SET_CLOCK_PARENT), 0u);
    EXPECT_EQ(sent(ZELPAV_MSG_QUERY_FREQ), 1u);
}

// The search runs with the clock's state request at 0. After the rate is set, a clock that
// was at 0 is asked for 0 once more; a clock in another state is left at 0.
TEST_F(PmlibClkRateTest, ClockStateRequestAfterTheRateDependsOnTheStateReadFirst)
{
    const struct {
        uint8_t stateBefore;
        std::size_t stateRequests;
    } cases[] = {
        {0, 2},
        {kRunning, 1},
    };
    for (const auto& c : cases) {
        controller().clearLog();
        uint32_t dev = addClock({{kClk + 1, {100000000}}, {kClk + 2, {250000000}}}, 0);
        // `addClock` above creates clocks in state 2 only, so the case's state is written into a
        // copy and the clock is added again under the same ids.
        Clock clock = *controller().clock(dev, kClk);
        clock.programmedState = clock.currentState = c.stateBefore;
        controller().addClock(dev, kClk, clock);
        // The state is a `uint8_t`, which a stream would print as a character; `int` makes the
        // failure message show the number.
        EXPECT_EQ(PMLIBClkRateSet(dev, kClk, 250000000), PMLIB_SOK) << int{c.stateBefore};
        EXPECT_EQ(sent(ZELPAV_MSG_SET_CLOCK), c.stateRequests) << int{c.stateBefore};
        EXPECT_EQ(controller().clock(dev, kClk)->parent, 1u) << int{c.stateBefore};
        EXPECT_EQ(controller().clock(dev, kClk)->currentState, 0) << int{c.stateBefore};
    }
}

TEST_F(PmlibClkRateTest, RefusalBeforeTheSearchChangesNothing)
{
    uint32_t dev = addClock({{kClk + 1, {100000000}}, {kClk + 2, {250000000}}}, 0);
    // The parent is read before the state request for 0 goes out, so a refusal here leaves nothing
    // to undo. It takes two parents to get this far, as a single parent is never asked for.
    controller().setFault(ZELPAV_MSG_GET_CLOCK_PARENT, {Fault::Kind::NoAck});
    EXPECT_EQ(PMLIBClkRateSet(dev, kClk, 250000000), PMLIB_EFAIL);
    EXPECT_EQ(sent(ZELPAV_MSG_SET_CLOCK), 0u);
    EXPECT_EQ(controller().clock(dev, kClk)->currentState, kRunning);
}

TEST_F(PmlibClkRateTest, RateGetGivesTheRateOrMinusOneWhenRefused)
{
    uint32_t dev = addClock({{kClk + 1, {19200000}}}, 0);
    uint64_t rate = 0;
    EXPECT_EQ(PMLIBClkRateGet(dev, kClk, &rate), PMLIB_SOK);
    EXPECT_EQ(rate, 19200000u);
    controller().setFault(ZELPAV_MSG_GET_FREQ, {Fault::Kind::NoAck});
    // A marker value: finding 7 afterwards shows that a refused read leaves the caller's variable
    // alone.
    rate = 7;
    EXPECT_EQ(PMLIBClkRateGet(dev, kClk, &rate), PMLIB_EFAIL);
    EXPECT_EQ(rate, 7u);
}

// The rate read keeps the transport's time-out apart from a refusal for the library, while
// the clock request itself keeps its 0/-1 contract.
TEST_F(PmlibClkRateTest, TimeOutOfTheRateReadReachesTheLibraryOnly)
{
    uint32_t dev = addClock({{kClk + 1, {19200000}}}, 0);
    controller().setFault(ZELPAV_MSG_GET_FREQ, {Fault::Kind::NoResponse});
    uint64_t rate = 7;
    // The client is called directly because `PMLIBClkRateGet` takes no timeout and waits with
    // `PAVCLIENT_WAIT_FOREVER`; only a finite wait such as 100 can run out.
    EXPECT_EQ(Pavclient_pmGetModuleClkFreqStatus(dev, kClk, &rate, 100), PAVCLIENT_ETIMEOUT);
    EXPECT_EQ(Pavclient_pmGetModuleClkFreq(dev, kClk, &rate, 100), PAVCLIENT_EFAIL);
    EXPECT_EQ(rate, 7u);
}

}  // namespace
