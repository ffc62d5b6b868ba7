// Virtual time and the events devices schedule on it. In fast pacing a waiting CPU jumps to
// the next event; in real pacing it sleeps until the host clock reaches it, and virtual time
// follows the host clock (never going back). Host I/O sources are polled whenever the CPU
// waits and delivered as callbacks on the CPU thread.
//
// The events are records their owners keep (no allocation per event) in a binary heap ordered
// by time, ties by the order they were scheduled; each record knows its place in the heap, so
// cancelling or moving one is O(log n). An event that goes ahead of every pending one (a
// device's next step, due soon) is held in a slot in front of the heap instead, so scheduling
// and running it cost no sifting. The time of the earliest event is kept beside the clock, so
// an advance that makes nothing due is an add and a compare.
#pragma once

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "vsoc/Time.h"

namespace vsoc {

using Nanos = std::uint64_t;

enum class Pacing { Fast, Real };

class Scheduler;

// An event a device owns: a callback and its context, scheduled on the SoC's scheduler. The
// record lives in the device (no allocation per event); it is pending from `schedule` until
// it runs or is cancelled, and scheduling a pending event moves it. A pending event that goes
// away takes itself off its scheduler.
class Event {
public:
    using Callback = void (*)(void* context);

    Event() = default;
    Event(Callback callback, void* context) : callback_(callback), context_(context) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    // An event that calls `Method` on `object`.
    template <auto Method, class T>
    static Event member(T* object)
    {
        return Event([](void* p) { (static_cast<T*>(p)->*Method)(); }, object);
    }
    void bind(Callback callback, void* context)
    {
        callback_ = callback;
        context_ = context;
    }

    bool pending() const { return slot_ != kIdle; }
    Nanos when() const { return when_; }

private:
    friend class Scheduler;
    static constexpr std::uint32_t kIdle = UINT32_MAX;
    static constexpr std::uint32_t kFirst = UINT32_MAX - 1;   // in the slot before the heap

    Callback callback_ = nullptr;
    void* context_ = nullptr;
    Nanos when_ = 0;
    std::uint64_t order_ = 0;           // ties at the same time run in this order
    std::uint32_t slot_ = kIdle;        // its place in the heap (or kFirst) while pending
    Scheduler* scheduler_ = nullptr;    // while pending
};

class Scheduler : private vsoc_clock {
public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    // Takes the other's events; its own pending events are dropped (no longer pending).
    Scheduler& operator=(Scheduler&& other);

    Nanos now() const { return now_ns; }
    Pacing pacing() const { return pacing_; }
    void setPacing(Pacing p);

    // Device-owned events: `event` runs at `when` (or now, if past); scheduling a pending
    // event moves it; cancelling one that is not pending does nothing.
    void schedule(Event& event, Nanos when);
    void scheduleAfter(Event& event, Nanos delay) { schedule(event, now_ns + delay); }
    void cancel(Event& event);

    // A place in the order of events kept without an event: a device whose next step would
    // find nothing to do keeps the step's place instead of scheduling it, and schedules the
    // step there once something may need it, so it runs exactly where it would have (ties
    // with other events included). `reserve` takes the place `schedule` would give an event
    // now; `passed` says whether an event there would have run by now.
    struct Place {
        Nanos when;
        std::uint64_t order;
    };
    Place reserve(Nanos when) { return Place{std::max(when, now_ns), nextOrder_++}; }
    // The place of an event `delay` from now, without weighing a time already past.
    Place reserveAfter(Nanos delay) { return Place{now_ns + delay, nextOrder_++}; }
    bool passed(const Place& place) const
    {
        if (place.when > now_ns)
            return false;   // never passed, even in a pass (the running event's time is at most now)
        if (running_ && now_ns == runningNow_)
            return place.when != runningAt_.when ? place.when < runningAt_.when : place.order < runningAt_.order;
        return true;
    }
    // `event` must not be pending.
    void scheduleAt(Event& event, const Place& place);

    bool hasEvents() const { return first_ != nullptr || !heap_.empty(); }
    // The time of the earliest pending event (UINT64_MAX when none).
    Nanos nextEventTime() const
    {
        const Event* e = earliest();
        return e != nullptr ? e->when_ : kNever;
    }

    // Costs charged by accesses: advance time and run what became due. Inline while nothing
    // is due and no host signal waits; the rest happens out of line.
    void advance(Nanos delta)
    {
        now_ns += delta;
        if (now_ns >= limit_ns || hostSignal_ != 0) [[unlikely]]
            catchUp(false);
    }
    // The CPU waits until `wakeup` holds (an interrupt is pending or a stop was requested),
    // re-checked after every batch of events and every poll of the host. When nothing can
    // ever make it hold, the SoC halts with status 3.
    using Wakeup = bool (*)(void* context);
    void waitUntil(Wakeup wakeup, void* context);
    template <class F>
    void waitUntil(F&& wakeup)
    {
        waitUntil([](void* f) { return (*static_cast<std::remove_reference_t<F>*>(f))(); }, &wakeup);
    }

    // Host I/O: fd readable (POLLIN) or as given; the callback runs on the CPU thread. A
    // descriptor that still reports an error or hang-up after its callback is dropped, with a
    // message (its owner closes and re-adds it when it can).
    void addPoller(int fd, short events, std::function<void(short revents)> onReady);
    void removePoller(int fd);
    // A back-end that holds outbound frames to pass them on together (or a capture its
    // writes) lets them go when `flush` runs: before every look at host I/O (each time the CPU
    // waits), with `halting` false, and at the SoC's halt with it true, when everything held
    // must go (flushHost). One per owner.
    void addHostFlush(const void* owner, std::function<void(bool halting)> flush);
    void removeHostFlush(const void* owner);
    [[gnu::noinline]] void flushHost(bool halting);

    // Fast pacing with a host peer expected to answer (the user-mode network forwarded a frame
    // of the firmware's to a host socket): until the answer comes (hostAnswered) or `window`
    // of host time has passed, each jump first waits up to kHostAnswerWait of host time for
    // host I/O, so virtual time does not outrun a peer that answers at the host's pace.
    static constexpr Nanos kHostAnswerWait = 10'000'000;
    void awaitHostAnswer(Nanos window);
    void hostAnswered() { hostAnswerDeadline_ = 0; }

    // The clock the firmware's inline accessors read (the SoC's own scheduler exports it).
    constexpr vsoc_clock* clock() { return this; }
    Nanos deadline() const { return deadline_ns; }

    // Set from a signal handler; read at every advance and wait.
    static volatile std::sig_atomic_t hostSignal_;

private:
    static constexpr Nanos kNever = UINT64_MAX;
    // The earliest time at which the SoC has work to do; the accessors see it through the limit.
    Nanos deadline_ns = kNever;
    static constexpr Nanos kHostClockCheck = 1000;   // real pacing: costs between clock looks

    void catchUp(bool waiting);
    void runDue();
    void updateDeadline();
    // The accessors' limit (see vsoc/Time.h): the deadline, or the end of the time's window
    // when the deadline lies in a later one.
    void updateLimit()
    {
        const vsoc_time deadline{deadline_ns};
        if (deadline.high > now_words.high) {
            limit_words.low = 0xFFFFFFFFu;
            limit_words.high = now_words.high;
        } else {
            limit_ns = deadline_ns;
        }
    }
    bool before(const Event* a, const Event* b) const
    {
        return a->when_ != b->when_ ? a->when_ < b->when_ : a->order_ < b->order_;
    }
    void place(Event* e, std::uint32_t slot)
    {
        heap_[slot] = e;
        e->slot_ = slot;
    }
    Event* earliest() const
    {
        return first_ != nullptr ? first_ : heap_.empty() ? nullptr : heap_.front();
    }
    void insert(Event& event);   // when_ and order_ set, not pending
    void pushHeap(Event& event);
    void siftUp(std::uint32_t slot);
    void siftDown(std::uint32_t slot);
    void remove(Event& event);
    void detachAll();

    bool pollHost(std::int64_t timeoutNs);   // < 0 blocks; true when a callback ran
    void followHostClock();
    Nanos hostVirtualNow() const;
    void jumpToNextEvent(Wakeup wakeup, void* context);
    void dropIfBroken(const pollfd& f, std::uint64_t id);
    void sleepUntilNextEvent();

    Pacing pacing_ = Pacing::Fast;
    std::uint64_t nextOrder_ = 0;
    std::vector<Event*> heap_;
    // Null, or an event ahead of every event in the heap.
    Event* first_ = nullptr;
    // While an event's callback runs: its place and the time its pass began (cleared outside
    // a pass, and once a pass inside a callback has run everything due).
    bool running_ = false;
    Place runningAt_{};
    Nanos runningNow_ = 0;
    // A poller is known by its id, not its descriptor: a callback may close a descriptor and
    // open another under the same number in the pass that polled the first.
    struct Poller {
        int fd;
        short events;
        std::function<void(short)> onReady;
        std::uint64_t id;
    };
    std::vector<Poller> pollers_;
    std::vector<Poller>::iterator findPoller(std::uint64_t id);   // end() when removed
    std::uint64_t nextPollerId_ = 0;
    struct HostFlush {
        const void* owner;
        std::function<void(bool)> flush;
    };
    std::vector<HostFlush> hostFlushes_;
    std::vector<struct pollfd> pollfds_;   // reused by every wait on the host
    std::vector<std::uint64_t> polledIds_;   // the poller of each of pollfds_
    std::int64_t hostStartNs_ = 0;
    std::int64_t hostAnswerDeadline_ = 0;   // host time; 0: no answer awaited
    Nanos virtualAtHostStart_ = 0;
};

// Called from SIGINT/SIGTERM handlers (async-signal-safe: it only sets a flag). The scheduler
// turns it into a stop request with status 128 + signo at the next wait or advance. Returns
// false when an earlier signal is still waiting to be noticed.
bool noteHostSignal(int signo);

}  // namespace vsoc
