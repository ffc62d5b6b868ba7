// Virtual time: event order, cancellation, the two pacings, host input and host signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <thread>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "SocFixture.h"

namespace vsoc::test {
namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::steady_clock;

constexpr Nanos kSecond = 1000000000;

// A record that runs a test's action when its event comes.
struct Action {
    std::function<void()> run;
    Event event{[](void* p) { static_cast<Action*>(p)->run(); }, this};
};

TEST(Scheduler, EventsRunInTimeOrderTiesInSchedulingOrder)
{
    struct Case {
        Nanos when;
        char name;
    };
    const Case cases[] = {{30, 'e'}, {10, 'b'}, {20, 'd'}, {10, 'c'}, {0, 'a'}, {20, 'D'}};
    Scheduler s;
    std::string ran;
    std::vector<std::unique_ptr<Action>> actions;
    for (const Case& c : cases) {
        actions.push_back(std::make_unique<Action>([&ran, c] { ran += c.name; }));
        s.schedule(actions.back()->event, c.when);
    }
    s.advance(30);
    EXPECT_EQ(ran, "abcdDe");
}

TEST(Scheduler, AdvanceRunsOnlyWhatBecameDue)
{
    Scheduler s;
    bool ran = false;
    Action a{[&] { ran = true; }};
    s.schedule(a.event, 100);
    s.advance(99);
    EXPECT_FALSE(ran);
    s.advance(1);
    EXPECT_TRUE(ran);
}

TEST(Scheduler, AnEventScheduledForNowRunsInTheSamePass)
{
    Scheduler s;
    std::string ran;
    Action b{[&] { ran += 'b'; }}, c{[&] { ran += 'c'; }};
    Action a{[&] {
        ran += 'a';
        s.scheduleAfter(b.event, 0);
        s.schedule(c.event, 0);   // in the past: due now
    }};
    s.schedule(a.event, 10);
    s.advance(10);
    EXPECT_EQ(ran, "abc");
}

// A reserved place is where an event scheduled then would have gone: an event scheduled there
// later runs in that place among the others at its time, and the place has passed exactly
// when such an event would have run.
TEST(Scheduler, AnEventInAReservedPlaceRunsWhereItWouldHaveRun)
{
    Scheduler s;
    std::string ran;
    Action p{[&] { ran += 'P'; }};
    Scheduler::Place place{};
    std::string passedSeen;
    auto note = [&](char name) {
        ran += name;
        passedSeen += s.passed(place) ? 'y' : 'n';
    };
    Action a{[&] { note('a'); }}, b{[&] { note('b'); }};
    s.schedule(a.event, 10);
    place = s.reserve(10);   // between a and b
    s.schedule(b.event, 10);
    s.advance(5);
    EXPECT_FALSE(s.passed(place));
    s.advance(5);   // nothing in the place: a and b only
    EXPECT_EQ(ran, "ab");
    EXPECT_EQ(passedSeen, "ny");
    EXPECT_TRUE(s.passed(place));

    ran.clear();
    s.schedule(a.event, 20);
    place = s.reserve(20);
    s.schedule(b.event, 20);
    s.scheduleAt(p.event, place);
    s.advance(15);
    EXPECT_EQ(ran, "aPb");

    // Scheduled in its place by an event of the same pass that comes before it: it runs in
    // that pass, though its time is already behind.
    ran.clear();
    Action c{[&] {
        ran += 'c';
        if (!s.passed(place))
            s.scheduleAt(p.event, place);
    }};
    s.schedule(c.event, 40);
    place = s.reserve(40);
    s.schedule(b.event, 40);
    s.advance(20);
    EXPECT_EQ(ran, "cPb");
}

// A place taken a delay ahead sits where an event scheduled after that delay would: after
// the events already there, before those scheduled later.
TEST(Scheduler, APlaceADelayAheadSitsAmongTheEventsOfItsTime)
{
    Scheduler s;
    std::string ran;
    Action a{[&] { ran += 'a'; }}, b{[&] { ran += 'b'; }}, p{[&] { ran += 'P'; }};
    s.advance(10);
    s.schedule(a.event, 15);
    Scheduler::Place place = s.reserveAfter(5);
    s.schedule(b.event, 15);
    s.advance(4);
    EXPECT_FALSE(s.passed(place));
    s.scheduleAt(p.event, place);
    s.advance(1);
    EXPECT_EQ(ran, "aPb");
}

// Seen from inside an event, a place has passed when it comes before the event's own: an
// earlier time, or the same time and reserved first; a later time or a place reserved in the
// pass has not. Once the event has charged time of its own, every place up to now has passed.
TEST(Scheduler, APlaceHasPassedWhenItComesBeforeTheRunningEvent)
{
    Scheduler s;
    Scheduler::Place early = s.reserve(5), before = s.reserve(10);
    std::string seen;
    auto note = [&](const Scheduler::Place& place) { seen += s.passed(place) ? 'y' : 'n'; };
    Scheduler::Place after{}, later{};
    Action a{[&] {
        for (const Scheduler::Place& place : {early, before, after, later, s.reserve(10), s.reserve(0)})
            note(place);
        seen += ' ';
        s.advance(1);
        for (const Scheduler::Place& place : {before, after, later, s.reserve(12)})
            note(place);
    }};
    s.schedule(a.event, 10);
    after = s.reserve(10);
    later = s.reserve(11);
    s.advance(10);
    EXPECT_EQ(seen, "yynnnn yyyn");
}

// In fast pacing the deadline the inline accessors compare against is the next event's time
// after every change of the pending events, made outside or inside a pass: a later deadline
// would run an event late, an earlier one would make every access stop for nothing.
TEST(Scheduler, TheDeadlineIsTheNextEventsTimeThroughEveryChange)
{
    for (unsigned seed = 1; seed <= 100; ++seed) {
        Scheduler s;
        std::minstd_rand random(seed);
        auto pick = [&](std::size_t n) { return static_cast<unsigned>(random() % n); };
        std::vector<std::unique_ptr<Action>> actions;
        std::vector<Scheduler::Place> places;
        int budget = 0;
        std::function<void(bool)> change = [&](bool inPass) {
            Event& e = actions[pick(actions.size())]->event;
            Nanos now = s.now();
            switch (pick(inPass ? 7 : 8)) {
            case 0:   // later, now or (clamped to now) earlier
                s.schedule(e, now + pick(3) * 5 - (now >= 5 ? 5 : 0));
                break;
            case 1: s.cancel(e); break;
            case 2: places.push_back(s.reserve(now + pick(3) * 5)); break;
            case 3:   // in a place reserved earlier, if it has not passed
                if (!places.empty() && !e.pending()) {
                    std::size_t i = pick(places.size());
                    if (!s.passed(places[i]))
                        s.scheduleAt(e, places[i]);
                    places.erase(places.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            case 4: s.setPacing(Pacing::Real); s.setPacing(Pacing::Fast); break;
            case 5: s.advance(pick(3) * 5); break;
            case 6: s.scheduleAfter(e, 0); break;
            case 7: s.waitUntil([] { return true; }); break;
            }
            ASSERT_EQ(s.deadline(), s.nextEventTime()) << "seed " << seed;
            // The accessors' limit: the deadline, or the end of the time's 2^32 ns window.
            ASSERT_EQ(s.clock()->limit_ns, std::min(s.nextEventTime(), s.now() | 0xFFFFFFFFu)) << "seed " << seed;
        };
        for (int i = 0; i < 8; ++i)
            actions.push_back(std::make_unique<Action>());
        for (auto& action : actions)
            action->run = [&] {
                if (budget-- > 0)
                    for (unsigned k = pick(3); k-- > 0;)
                        change(true);
            };
        for (int op = 0; op < 200; ++op) {
            budget = 6;
            change(false);
        }
    }
}

TEST(Scheduler, CancelledEventNeverRuns)
{
    Scheduler s;
    bool ran = false;
    Action a{[&] { ran = true; }};
    s.schedule(a.event, 10);
    s.cancel(a.event);
    EXPECT_FALSE(a.event.pending());
    s.cancel(a.event);   // no longer pending: nothing happens
    EXPECT_FALSE(a.event.pending());
    s.advance(20);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(s.hasEvents());
}

TEST(Scheduler, ADeviceEventRunsOnceMovesWhenRescheduledAndCancelsQuietly)
{
    struct Counter {
        int runs = 0;
        void run() { ++runs; }
    } counter;
    Scheduler s;
    Event e = Event::member<&Counter::run>(&counter);
    s.schedule(e, 10);
    s.scheduleAfter(e, 30);   // moved, not doubled
    EXPECT_TRUE(e.pending());
    EXPECT_EQ(e.when(), 30u);
    s.advance(20);
    EXPECT_EQ(counter.runs, 0);
    s.advance(10);
    EXPECT_EQ(counter.runs, 1);
    EXPECT_FALSE(e.pending());
    s.cancel(e);   // not pending: nothing happens
    s.schedule(e, 40);
    s.cancel(e);
    s.advance(20);
    EXPECT_EQ(counter.runs, 1);
    EXPECT_FALSE(s.hasEvents());
}

// Many records at few distinct times, some moved and some cancelled: they run as a sorted
// list of (time, last scheduling) would, each once.
TEST(Scheduler, ManyDeviceEventsKeepTimeAndSchedulingOrderThroughMovesAndCancels)
{
    struct Record {
        std::vector<int>* ran;
        int id;
        Event event = Event::member<&Record::run>(this);
        void run() { ran->push_back(id); }
    };
    constexpr int kRecords = 200;
    Scheduler s;
    std::vector<int> ran;
    std::vector<std::unique_ptr<Record>> records;
    std::vector<std::pair<Nanos, int>> expected;   // (time, id) in scheduling order
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(std::make_unique<Record>());
        records.back()->ran = &ran;
        records.back()->id = i;
        s.schedule(records.back()->event, Nanos(i * 7 % 13));
    }
    for (int i = 0; i < kRecords; ++i) {
        Record& r = *records[i];
        if (i % 5 == 0)
            s.cancel(r.event);
        else if (i % 3 == 0)
            s.schedule(r.event, Nanos(i % 4));   // moved: last among those at its new time
    }
    for (int i = 0; i < kRecords; ++i)
        if (i % 5 != 0 && i % 3 != 0)
            expected.push_back({Nanos(i * 7 % 13), i});
    for (int i = 0; i < kRecords; ++i)
        if (i % 5 != 0 && i % 3 == 0)
            expected.push_back({Nanos(i % 4), i});
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<int> want;
    for (auto& e : expected)
        want.push_back(e.second);
    s.advance(13);
    EXPECT_EQ(ran, want);
    EXPECT_FALSE(s.hasEvents());
}

// Whatever mix of scheduling, moves, cancels, reserved places and events scheduled from
// running ones: every event runs where a sorted list of (time, scheduling order) puts it. The
// mixes put events ahead of all pending ones (the front of the order), behind them, and move
// and cancel the one in front.
TEST(Scheduler, EventsRunInTheOrderOfASortedListThroughEveryMixOfOperations)
{
    struct Record {
        int id = 0;
        std::vector<int>* ran = nullptr;
        std::function<void()> then;
        Event event = Event::member<&Record::run>(this);
        void run()
        {
            ran->push_back(id);
            if (then)
                std::exchange(then, nullptr)();
        }
    };
    constexpr int kRecords = 12;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Scheduler s;
        std::vector<int> ran, want;
        std::vector<std::unique_ptr<Record>> records;
        for (int i = 0; i < kRecords; ++i) {
            records.push_back(std::make_unique<Record>());
            records.back()->id = i;
            records.back()->ran = &ran;
        }
        // The reference: id -> (time, order) while pending.
        std::map<int, std::pair<Nanos, std::uint64_t>> pending;
        std::uint64_t order = 0;
        std::minstd_rand random(seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        auto runDueInReference = [&](Nanos until) {
            for (;;) {
                auto first = std::min_element(pending.begin(), pending.end(),
                                              [](auto& a, auto& b) { return a.second < b.second; });
                if (first == pending.end() || first->second.first > until)
                    return;
                want.push_back(first->first);
                pending.erase(first);
            }
        };
        for (int op = 0; op < 60; ++op) {
            Record& r = *records[static_cast<std::size_t>(pick(kRecords))];
            Nanos when = s.now() + static_cast<Nanos>(pick(4) * 5);
            switch (pick(5)) {
            case 0:
            case 1:   // schedule or move
                s.schedule(r.event, when);
                pending[r.id] = {when, order++};
                break;
            case 2:
                s.cancel(r.event);
                pending.erase(r.id);
                break;
            case 3:   // in a place reserved now
                if (!r.event.pending()) {
                    Scheduler::Place place = s.reserve(when);
                    s.scheduleAt(r.event, place);
                    pending[r.id] = {when, order++};
                }
                break;
            case 4: {   // advance; the pass's first event schedules another for now
                Record& other = *records[static_cast<std::size_t>(pick(kRecords))];
                auto first = std::min_element(pending.begin(), pending.end(),
                                              [](auto& a, auto& b) { return a.second < b.second; });
                Nanos until = s.now() + static_cast<Nanos>(pick(3) * 5);
                if (first != pending.end() && first->second.first <= until && first->first != other.id) {
                    records[static_cast<std::size_t>(first->first)]->then = [&s, &other] {
                        s.scheduleAfter(other.event, 0);
                    };
                    want.push_back(first->first);
                    pending.erase(first);
                    pending[other.id] = {until, order++};
                }
                s.advance(until - s.now());
                runDueInReference(until);
                for (auto& record : records)
                    record->then = nullptr;
                break;
            }
            }
        }
        s.advance(100);
        runDueInReference(s.now());
        EXPECT_EQ(ran, want) << "seed " << seed;
        EXPECT_FALSE(s.hasEvents());
    }
}

// A record that goes while pending takes itself off the scheduler.
TEST(Scheduler, APendingEventThatGoesNeverRuns)
{
    Scheduler s;
    bool ran = false;
    Event kept([](void* p) { *static_cast<bool*>(p) = true; }, &ran);
    s.schedule(kept, 20);
    {
        Event gone([](void* p) { *static_cast<bool*>(p) = true; }, &ran);
        s.schedule(gone, 10);
    }
    s.advance(10);
    EXPECT_FALSE(ran);
    s.advance(10);
    EXPECT_TRUE(ran);
}

TEST(Scheduler, FastPacingJumpsOverTheIdleGap)
{
    Scheduler s;
    bool fired = false;
    Action a{[&] { fired = true; }};
    s.schedule(a.event, 10 * kSecond);
    auto start = WallClock::now();
    s.waitUntil([&] { return fired; });
    EXPECT_EQ(s.now(), 10 * kSecond);
    EXPECT_LT(WallClock::now() - start, 10s) << "fast pacing slept through the gap";
}

TEST(Scheduler, WaitEndsAtTheFirstEventThatWakesIt)
{
    Scheduler s;
    bool woken = false;
    Action a{[] {}}, b{[&] { woken = true; }}, c{[] {}};
    s.schedule(a.event, 10);
    s.schedule(b.event, 20);
    s.schedule(c.event, 30);
    s.waitUntil([&] { return woken; });
    EXPECT_EQ(s.now(), 20u);
    EXPECT_TRUE(s.hasEvents());
}

TEST(Scheduler, RealPacingFollowsTheHostClock)
{
    auto start = WallClock::now();   // before the scheduler takes the host clock as its start
    Scheduler s;
    s.setPacing(Pacing::Real);
    bool fired = false;
    Action a{[&] { fired = true; }};
    s.scheduleAfter(a.event, 50'000'000);
    s.waitUntil([&] { return fired; });
    EXPECT_GE(WallClock::now() - start, 50ms);
    EXPECT_GE(s.now(), 50'000'000u);
}

// A host stall while IRQs are masked is not seen inside the critical section: time moves only
// by the costs charged there, and catches up with the host clock once IRQs are unmasked.
TEST(Scheduler, RealPacingFollowsTheHostClockOnlyWithIrqsUnmasked)
{
    Scheduler s;
    s.setPacing(Pacing::Real);
    std::uint32_t key = vsoc_irq_disable();
    Nanos before = s.now();
    std::this_thread::sleep_for(20ms);
    for (int i = 0; i < 10; ++i)
        s.advance(1000);
    EXPECT_EQ(s.now() - before, 10'000u);
    vsoc_irq_enable();
    s.advance(1000);
    EXPECT_GE(s.now() - before, 20'000'000u);
    vsoc_irq_restore(key);
}

TEST(Scheduler, HostInputIsTakenBeforeTimeJumps)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Scheduler s;
    Action later{[] {}};
    s.schedule(later.event, 10 * kSecond);
    char got = 0;
    s.addPoller(fds[0], POLLIN, [&](short) { ASSERT_EQ(read(fds[0], &got, 1), 1); });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    s.waitUntil([&] { return got != 0; });
    EXPECT_EQ(got, 'x');
    EXPECT_EQ(s.now(), 0u);
    s.removePoller(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A descriptor that is always ready but brings nothing (here one with unread input a callback
// leaves) does not hold fast time still: the wait jumps to its event all the same.
TEST(Scheduler, HostInputThatSchedulesNothingDoesNotStopFastTime)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    Scheduler s;
    bool fired = false;
    Action at{[&] { fired = true; }};
    s.schedule(at.event, kSecond);
    int calls = 0;
    s.addPoller(fds[0], POLLIN, [&](short) { ++calls; });
    s.waitUntil([&] { return fired; });
    EXPECT_EQ(s.now(), kSecond);
    EXPECT_GE(calls, 1);
    s.removePoller(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

// A descriptor that still reports an error after its callback (the write end of a pipe whose
// reader has gone) is polled no more, and time goes on.
TEST(Scheduler, ADescriptorThatKeepsReportingAnErrorIsDropped)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    Scheduler s;
    bool fired = false;
    Action at{[&] { fired = true; }};
    s.schedule(at.event, kSecond);
    int calls = 0;
    s.addPoller(fds[1], 0, [&](short revents) {
        EXPECT_NE(revents & POLLERR, 0);
        ++calls;
    });
    testing::internal::CaptureStderr();
    s.waitUntil([&] { return fired; });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_NE(err.find("vsoc: host descriptor " + std::to_string(fds[1]) + " reports an error; it is no longer polled"),
              std::string::npos) << err;
    s.schedule(at.event, 2 * kSecond);
    fired = false;
    s.waitUntil([&] { return fired; });
    EXPECT_EQ(calls, 1);
    close(fds[1]);
}

// A callback that closes a broken descriptor and opens another under the same number (a
// device taken again) hands that number to a new poller: the pass's old report (a hang-up)
// is not the new one's, which is neither run with it nor dropped for it.
TEST(Scheduler, ADescriptorNumberReusedInAPassBelongsToItsNewPoller)
{
    int kick[2], gone[2], fresh[2];
    ASSERT_EQ(pipe(kick), 0);
    ASSERT_EQ(pipe(gone), 0);
    ASSERT_EQ(write(kick[1], "k", 1), 1);
    close(gone[1]);   // its reader reports a hang-up
    Scheduler s;
    std::vector<short> newReports;
    s.addPoller(kick[0], POLLIN, [&](short) {
        char c;
        ASSERT_EQ(read(kick[0], &c, 1), 1);
        s.removePoller(gone[0]);
        ASSERT_EQ(pipe2(fresh, O_NONBLOCK), 0);
        ASSERT_EQ(dup2(fresh[0], gone[0]), gone[0]);
        close(fresh[0]);
        s.addPoller(gone[0], POLLIN, [&](short revents) {
            newReports.push_back(revents);
            char d;
            (void)!read(gone[0], &d, 1);
        });
    });
    s.addPoller(gone[0], POLLIN, [](short) {});
    bool fired = false;
    Action at{[&] { fired = true; }};
    s.schedule(at.event, kSecond);
    s.waitUntil([&] { return fired; });
    EXPECT_TRUE(newReports.empty());
    ASSERT_EQ(write(fresh[1], "n", 1), 1);
    s.schedule(at.event, 2 * kSecond);
    fired = false;
    s.waitUntil([&] { return fired; });
    EXPECT_EQ(newReports, std::vector<short>{POLLIN});
    for (int fd : {kick[0], kick[1], gone[0], fresh[1]}) close(fd);
}

TEST(SchedulerDeathTest, WaitingForWhatCanNeverComeHalts)
{
    EXPECT_EXIT(Scheduler{}.waitUntil([] { return false; }), testing::ExitedWithCode(3),
                "vsoc: the CPU waits for an interrupt that can never come");
}

using SchedulerSignalTest = SocTest;

TEST_F(SchedulerSignalTest, HostSignalBecomesAStopRequestAtTheNextAdvance)
{
    EXPECT_TRUE(noteHostSignal(SIGTERM));
    EXPECT_FALSE(soc.cpu.stopRequested);
    soc.sched.advance(0);
    EXPECT_TRUE(soc.cpu.stopRequested);
    EXPECT_EQ(soc.cpu.stopStatus, 128 + SIGTERM);
}

// A stop signal that comes after the scheduler last looked at its flag, just before the CPU
// sleeps, ends that sleep instead of waiting for the next event. The event 10 seconds ahead
// is only a guard against a wait that would otherwise never end.
TEST_F(SchedulerSignalTest, AStopSignalJustBeforeTheSleepEndsIt)
{
    soc.sched.setPacing(Pacing::Real);
    bool guard = false;
    Action a{[&guard] { guard = true; }};
    soc.sched.scheduleAfter(a.event, 10 * kSecond);
    bool signalled = false;
    soc.sched.waitUntil([&] {
        if (!signalled)
            signalled = noteHostSignal(SIGTERM);   // as the handler would, after the look
        return soc.cpu.stopRequested || guard;
    });
    EXPECT_TRUE(soc.cpu.stopRequested);
    EXPECT_FALSE(guard);
}

// In fast time a wait with nothing due still takes a host signal that came before it, before
// time jumps to the next event.
TEST_F(SchedulerSignalTest, AStopSignalBeforeAFastWaitEndsItBeforeTimeJumps)
{
    bool ran = false;
    Action a{[&ran] { ran = true; }};
    soc.sched.scheduleAfter(a.event, kSecond);
    EXPECT_TRUE(noteHostSignal(SIGTERM));
    soc.sched.waitUntil([&] { return soc.cpu.stopRequested || ran; });
    EXPECT_TRUE(soc.cpu.stopRequested);
    EXPECT_FALSE(ran);
    EXPECT_EQ(soc.sched.now(), 0u);
}

}  // namespace
}  // namespace vsoc::test
