// The SoC's event scheduler: virtual time in nanoseconds and the events devices put on it.
// Events run in time order, ties in the order they were scheduled; an action may schedule or
// cancel events, and one it schedules for now runs in the same pass. Everything here runs on
// the CPU thread: host signals reach it only through a flag, read at every wait and advance.
#include "sim/core/Soc.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace vsoc {
namespace {

std::int64_t hostNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Written by noteHostSignal, watched by every wait on the host: a stop signal ends the wait
// without the signal masks changing around it (one system call per wake). Made before any
// other static object, so a handler always finds it.
struct SignalPipe {
    int fds[2] = {-1, -1};
    SignalPipe()
    {
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            std::perror("vsoc: cannot make the signal pipe");
            std::abort();
        }
    }
    void note() const
    {
        char byte = 1;
        ssize_t n = write(fds[1], &byte, 1);   // a full pipe already wakes the wait
        (void)n;
    }
    void drain() const
    {
        char bytes[16];
        while (read(fds[0], bytes, sizeof bytes) > 0) {
        }
    }
};
SignalPipe signalPipe __attribute__((init_priority(101)));

void takeHostSignal()
{
    if (Scheduler::hostSignal_ == 0)
        return;
    int signo = Scheduler::hostSignal_;
    Scheduler::hostSignal_ = 0;
    Soc::get().requestStop(128 + signo);
}

}  // namespace

volatile std::sig_atomic_t Scheduler::hostSignal_ = 0;

bool noteHostSignal(int signo)
{
    bool first = Scheduler::hostSignal_ == 0;
    Scheduler::hostSignal_ = signo;
    signalPipe.note();
    return first;
}

Event::~Event()
{
    if (pending())
        scheduler_->cancel(*this);
}

Scheduler::Scheduler() : vsoc_clock{}
{
    updateLimit();
    heap_.reserve(64);
}

Scheduler::~Scheduler() { detachAll(); }

Scheduler& Scheduler::operator=(Scheduler&& other)
{
    detachAll();
    now_ns = other.now_ns;
    pacing_ = other.pacing_;
    nextOrder_ = other.nextOrder_;
    heap_ = std::move(other.heap_);
    for (Event* e : heap_)
        e->scheduler_ = this;
    first_ = std::exchange(other.first_, nullptr);
    if (first_ != nullptr)
        first_->scheduler_ = this;
    pollers_ = std::move(other.pollers_);
    hostFlushes_ = std::move(other.hostFlushes_);
    nextPollerId_ = other.nextPollerId_;
    hostStartNs_ = other.hostStartNs_;
    hostAnswerDeadline_ = other.hostAnswerDeadline_;
    virtualAtHostStart_ = other.virtualAtHostStart_;
    running_ = other.running_;
    runningAt_ = other.runningAt_;
    runningNow_ = other.runningNow_;
    updateDeadline();
    other.heap_.clear();
    other.updateDeadline();
    return *this;
}

void Scheduler::detachAll()
{
    if (first_ != nullptr)
        heap_.push_back(std::exchange(first_, nullptr));
    for (Event* e : heap_) {
        e->slot_ = Event::kIdle;
        e->scheduler_ = nullptr;
    }
    heap_.clear();
    updateDeadline();
}

void Scheduler::setPacing(Pacing p)
{
    pacing_ = p;
    hostStartNs_ = hostNowNs();
    virtualAtHostStart_ = now_ns;
    updateDeadline();
}

// In real pacing the host clock is also looked at whenever the costs charged since the last
// look reach kHostClockCheck, so a busy CPU follows it closely without asking at every access.
void Scheduler::updateDeadline()
{
    deadline_ns = nextEventTime();
    if (pacing_ == Pacing::Real)
        deadline_ns = std::min(deadline_ns, now_ns + kHostClockCheck);
    updateLimit();
}

// A move is a removal and a new insertion: later or earlier in time, and after everything
// else at its new time.
void Scheduler::schedule(Event& event, Nanos when)
{
    if (event.pending())
        remove(event);
    event.when_ = std::max(when, now_ns);
    event.order_ = nextOrder_++;
    insert(event);
    updateDeadline();
}

// The place may lie before now (a place not yet passed in the pass that runs): the event then
// runs in this pass, in its place.
void Scheduler::scheduleAt(Event& event, const Place& place)
{
    event.when_ = place.when;
    event.order_ = place.order;
    insert(event);
    updateDeadline();
}

// An event ahead of everything pending takes the front slot; one that was there goes into the
// heap, whose events it is still ahead of.
void Scheduler::insert(Event& event)
{
    event.scheduler_ = this;
    bool ahead = first_ != nullptr ? before(&event, first_) : heap_.empty() || before(&event, heap_.front());
    if (!ahead) {
        pushHeap(event);
        return;
    }
    if (first_ != nullptr)
        pushHeap(*first_);
    first_ = &event;
    event.slot_ = Event::kFirst;
}

void Scheduler::pushHeap(Event& event)
{
    heap_.push_back(&event);
    event.slot_ = static_cast<std::uint32_t>(heap_.size() - 1);
    siftUp(event.slot_);
}

void Scheduler::cancel(Event& event)
{
    if (!event.pending())
        return;
    remove(event);
    updateDeadline();
}

void Scheduler::remove(Event& event)
{
    std::uint32_t slot = event.slot_;
    event.slot_ = Event::kIdle;
    event.scheduler_ = nullptr;
    if (slot == Event::kFirst) {
        first_ = nullptr;
        return;
    }
    Event* last = heap_.back();
    heap_.pop_back();
    if (last == &event)
        return;
    place(last, slot);
    siftUp(slot);
    siftDown(last->slot_);
}

void Scheduler::siftUp(std::uint32_t slot)
{
    Event* e = heap_[slot];
    while (slot > 0) {
        std::uint32_t parent = (slot - 1) / 2;
        if (!before(e, heap_[parent]))
            break;
        place(heap_[parent], slot);
        slot = parent;
    }
    place(e, slot);
}

void Scheduler::siftDown(std::uint32_t slot)
{
    Event* e = heap_[slot];
    auto size = static_cast<std::uint32_t>(heap_.size());
    for (;;) {
        std::uint32_t child = 2 * slot + 1;
        if (child >= size)
            break;
        if (child + 1 < size && before(heap_[child + 1], heap_[child]))
            ++child;
        if (!before(heap_[child], e))
            break;
        place(heap_[child], slot);
        slot = child;
    }
    place(e, slot);
}

// A CPU running with IRQs masked does not follow the host clock until it unmasks or waits:
// on the chip nothing stalls a critical section, so a host stall inside one (the process
// descheduled) must not show up as a jump in the middle of a measurement such as the timer
// frequency check. Its time still advances by the costs it charges.
void Scheduler::catchUp(bool waiting)
{
    takeHostSignal();
    if (waiting || (vsoc_cpsr_read() & VSOC_CPSR_I) == 0)
        followHostClock();
    runDue();
    if (limit_words.high != now_words.high)
        updateLimit();   // the time left the limit's window with nothing due
}

// In fast pacing a pass with nothing due and no host signal would change nothing.
void Scheduler::waitUntil(Wakeup wakeup, void* context)
{
    const auto passWanted = [this] { return now_ns >= limit_ns || hostSignal_ != 0 || pacing_ == Pacing::Real; };
    bool pass = passWanted();
    for (;;) {
        if (pass)
            catchUp(true);
        if (wakeup(context))
            return;
        // The usual jump in fast time, with no host I/O to look at first. It reaches the
        // earliest event, and so the limit, which lies at or before it: a pass follows.
        const Event* next = earliest();
        if (next != nullptr && pacing_ == Pacing::Fast && pollers_.empty() && hostAnswerDeadline_ == 0) {
            now_ns = std::max(now_ns, next->when_);
            pass = true;
            continue;
        }
        // In real time a CPU with nothing to wait for sleeps until a host signal stops it;
        // in fast time nothing could ever wake it.
        if (!hasEvents() && pollers_.empty() && pacing_ == Pacing::Fast) {
            std::fprintf(stderr, "vsoc: the CPU waits for an interrupt that can never come\n");
            vsoc_halt(3);
        }
        if (pacing_ == Pacing::Fast)
            jumpToNextEvent(wakeup, context);
        else
            sleepUntilNextEvent();
        pass = passWanted();
    }
}

void Scheduler::awaitHostAnswer(Nanos window)
{
    hostAnswerDeadline_ = hostNowNs() + static_cast<std::int64_t>(window);
}

void Scheduler::addPoller(int fd, short events, std::function<void(short revents)> onReady)
{
    pollers_.push_back(Poller{fd, events, std::move(onReady), nextPollerId_++});
}

void Scheduler::removePoller(int fd)
{
    std::erase_if(pollers_, [fd](const Poller& p) { return p.fd == fd; });
}

void Scheduler::addHostFlush(const void* owner, std::function<void(bool halting)> flush)
{
    hostFlushes_.push_back(HostFlush{owner, std::move(flush)});
}

void Scheduler::removeHostFlush(const void* owner)
{
    std::erase_if(hostFlushes_, [owner](const HostFlush& h) { return h.owner == owner; });
}

void Scheduler::flushHost(bool halting)
{
    for (const HostFlush& h : hostFlushes_)
        h.flush(halting);
}

// Each event leaves the heap before its callback runs, so the callback may schedule it again.
// Every change of the pending events brings the deadline up to date, so in fast pacing (the
// deadline is the next event's time) a pass ends with it current; in real pacing it also
// follows the clock, which the pass's callbacks may have moved.
void Scheduler::runDue()
{
    for (;;) {
        Event* next = earliest();
        if (next == nullptr || next->when_ > now_ns)
            break;
        Event& e = *next;
        if (next == first_) {   // the usual case: nothing to sift
            first_ = nullptr;
            e.slot_ = Event::kIdle;
            e.scheduler_ = nullptr;
        } else {
            remove(e);
        }
        updateDeadline();
        running_ = true;
        runningAt_ = Place{e.when_, e.order_};
        runningNow_ = now_ns;
        e.callback_(e.context_);
    }
    running_ = false;
    if (pacing_ == Pacing::Real)
        updateDeadline();
}

// Virtual time may run ahead of the host clock by the costs charged since it last caught
// up, and falls behind it only between two looks (at most kHostClockCheck of costs apart);
// it never goes back.
void Scheduler::followHostClock()
{
    if (pacing_ == Pacing::Real)
        now_ns = std::max(now_ns, hostVirtualNow());
}

Nanos Scheduler::hostVirtualNow() const
{
    return virtualAtHostStart_ + static_cast<Nanos>(hostNowNs() - hostStartNs_);
}

// Host I/O is looked at first, without waiting: it happens now, and may be what the CPU
// waits for. Only a CPU with nothing but host I/O to wait for blocks on it. A pass whose
// callbacks scheduled nothing and woke nothing (a descriptor that keeps reporting with
// nothing to read) does not hold time still.
void Scheduler::jumpToNextEvent(Wakeup wakeup, void* context)
{
    flushHost(false);
    std::int64_t waitNs = hasEvents() ? 0 : -1;
    if (waitNs == 0 && hostAnswerDeadline_ != 0) {
        std::int64_t left = hostAnswerDeadline_ - hostNowNs();
        if (left > 0)
            waitNs = std::min<std::int64_t>(left, kHostAnswerWait);
        else
            hostAnswerDeadline_ = 0;
    }
    std::uint64_t scheduled = nextOrder_;
    if (!pollers_.empty() && pollHost(waitNs) && (nextOrder_ != scheduled || wakeup(context)))
        return;
    if (hasEvents())
        now_ns = std::max(now_ns, nextEventTime());
}

void Scheduler::sleepUntilNextEvent()
{
    flushHost(false);
    std::int64_t timeoutNs = -1;
    if (hasEvents()) {
        auto next = static_cast<std::int64_t>(nextEventTime());
        timeoutNs = std::max<std::int64_t>(0, next - static_cast<std::int64_t>(hostVirtualNow()));
    }
    pollHost(timeoutNs);
}

bool Scheduler::pollHost(std::int64_t timeoutNs)
{
    pollfds_.clear();
    polledIds_.clear();
    for (const Poller& p : pollers_) {
        pollfds_.push_back(pollfd{p.fd, p.events, 0});
        polledIds_.push_back(p.id);
    }
    pollfds_.push_back(pollfd{signalPipe.fds[0], POLLIN, 0});
    // A wait's bound is nearly always under a second, which takes no 64-bit division here.
    constexpr std::int64_t kSecond = 1000000000;
    timespec timeout{};
    if (timeoutNs >= kSecond) {
        timeout.tv_sec = static_cast<time_t>(timeoutNs / kSecond);
        timeout.tv_nsec = static_cast<long>(timeoutNs % kSecond);
    } else if (timeoutNs > 0) {
        timeout.tv_nsec = static_cast<long>(timeoutNs);
    }
    // A host signal that came since the caller's loop last read its flag must not be slept
    // through: its handler also wrote to the signal pipe, which ends the wait at once.
    int ready = hostSignal_ != 0
                    ? 0
                    : ppoll(pollfds_.data(), pollfds_.size(), timeoutNs < 0 ? nullptr : &timeout,
                            nullptr);
    if (ready <= 0)
        return false;
    if (pollfds_.back().revents != 0)
        signalPipe.drain();
    pollfds_.pop_back();
    bool ran = false;
    for (std::size_t i = 0; i < pollfds_.size(); ++i) {
        const pollfd& f = pollfds_[i];
        if (f.revents == 0)
            continue;
        std::uint64_t id = polledIds_[i];
        auto it = findPoller(id);
        if (it == pollers_.end())
            continue;   // removed by an earlier callback of this pass
        auto onReady = it->onReady;   // a copy: the callback may remove its own poller
        onReady(f.revents);
        ran = true;
        dropIfBroken(f, id);
    }
    return ran;
}

std::vector<Scheduler::Poller>::iterator Scheduler::findPoller(std::uint64_t id)
{
    return std::find_if(pollers_.begin(), pollers_.end(), [id](const Poller& p) { return p.id == id; });
}

// A descriptor that still reports an error or a hang-up after its callback would be
// reported again by every poll: it is polled no more.
void Scheduler::dropIfBroken(const pollfd& f, std::uint64_t id)
{
    if ((f.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0)
        return;
    auto it = findPoller(id);
    if (it == pollers_.end())
        return;
    std::fprintf(stderr, "vsoc: host descriptor %d reports %s; it is no longer polled\n", f.fd,
                 (f.revents & POLLHUP) != 0 ? "a hang-up" : "an error");
    pollers_.erase(it);
}

}  // namespace vsoc
