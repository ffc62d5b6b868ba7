// The SoC's event scheduler: virtual time in nanoseconds and the events devices put on it.
// Events run in time order, ties in the order they were scheduled; an action may schedule or
// cancel events, and one it schedules for now runs in the same pass. Everything here runs on
// the CPU thread: host signals reach it only through a flag, read at every wait and advance.
#include "sim/core/Soc.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace vsoc {
namespace {

volatile std::sig_atomic_t pendingSignal = 0;

std::int64_t hostNowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void takeHostSignal()
{
    if (pendingSignal == 0)
        return;
    int signo = pendingSignal;
    pendingSignal = 0;
    Soc::get().requestStop(128 + signo);
}

}  // namespace

bool noteHostSignal(int signo)
{
    bool first = pendingSignal == 0;
    pendingSignal = signo;
    return first;
}

void Scheduler::setPacing(Pacing p)
{
    pacing_ = p;
    hostStartNs_ = hostNowNs();
    virtualAtHostStart_ = now_;
}

Scheduler::EventId Scheduler::at(Nanos when, Action action)
{
    when = std::max(when, now_);
    EventId id = nextId_++;
    events_.emplace(Key{when, id}, std::move(action));
    whenOf_.emplace(id, when);
    return id;
}

Scheduler::EventId Scheduler::after(Nanos delay, Action action)
{
    return at(now_ + delay, std::move(action));
}

bool Scheduler::cancel(EventId id)
{
    auto it = whenOf_.find(id);
    if (it == whenOf_.end())
        return false;
    events_.erase(Key{it->second, id});
    whenOf_.erase(it);
    return true;
}

void Scheduler::schedule(Event& event, Nanos when)
{
    cancel(event);
    event.when_ = std::max(when, now_);
    event.id_ = at(event.when_, [&event] {
        event.id_ = 0;
        event.callback_(event.context_);
    });
}

void Scheduler::cancel(Event& event)
{
    if (event.id_ != 0)
        cancel(event.id_);
    event.id_ = 0;
}

void Scheduler::advance(Nanos delta)
{
    takeHostSignal();
    now_ += delta;
    followHostClock();
    runDue();
}

void Scheduler::waitUntil(const std::function<bool()>& wakeup)
{
    for (;;) {
        takeHostSignal();
        followHostClock();
        runDue();
        if (wakeup())
            return;
        // In real time a CPU with nothing to wait for sleeps until a host signal stops it;
        // in fast time nothing could ever wake it.
        if (events_.empty() && pollers_.empty() && pacing_ == Pacing::Fast) {
            std::fprintf(stderr, "vsoc: the CPU waits for an interrupt that can never come\n");
            vsoc_halt(3);
        }
        if (pacing_ == Pacing::Fast)
            jumpToNextEvent();
        else
            sleepUntilNextEvent();
    }
}

void Scheduler::addPoller(int fd, short events, std::function<void(short revents)> onReady)
{
    pollers_.push_back(Poller{fd, events, std::move(onReady)});
}

void Scheduler::removePoller(int fd)
{
    std::erase_if(pollers_, [fd](const Poller& p) { return p.fd == fd; });
}

void Scheduler::runDue()
{
    while (!events_.empty() && events_.begin()->first.when <= now_) {
        auto node = events_.extract(events_.begin());
        whenOf_.erase(node.key().id);
        node.mapped()();
    }
}

// Virtual time may run ahead of the host clock by the costs charged since it last caught
// up, never behind it, and never back.
void Scheduler::followHostClock()
{
    if (pacing_ == Pacing::Real)
        now_ = std::max(now_, hostVirtualNow());
}

Nanos Scheduler::hostVirtualNow() const
{
    return virtualAtHostStart_ + static_cast<Nanos>(hostNowNs() - hostStartNs_);
}

// Host I/O is looked at first, without waiting: it happens now, and may be what the CPU
// waits for. Only a CPU with nothing but host I/O to wait for blocks on it.
void Scheduler::jumpToNextEvent()
{
    if (!pollers_.empty() && pollHost(events_.empty() ? -1 : 0))
        return;
    if (!events_.empty())
        now_ = std::max(now_, events_.begin()->first.when);
}

void Scheduler::sleepUntilNextEvent()
{
    std::int64_t timeoutNs = -1;
    if (!events_.empty()) {
        auto next = static_cast<std::int64_t>(events_.begin()->first.when);
        timeoutNs = std::max<std::int64_t>(0, next - static_cast<std::int64_t>(hostVirtualNow()));
    }
    pollHost(timeoutNs);
}

bool Scheduler::pollHost(std::int64_t timeoutNs)
{
    std::vector<pollfd> fds;
    for (const Poller& p : pollers_)
        fds.push_back(pollfd{p.fd, p.events, 0});
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
    timeout.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
    // A host signal interrupts the wait (EINTR); the caller's loop then reads its flag. One
    // that came since the loop last read it must not be slept through: the stop signals stay
    // blocked from a last look at the flag until ppoll unblocks them, atomically.
    sigset_t stops, unblocked;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &unblocked);
    int ready = pendingSignal != 0
                    ? 0
                    : ppoll(fds.data(), fds.size(), timeoutNs < 0 ? nullptr : &timeout, &unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    if (ready <= 0)
        return false;
    bool ran = false;
    for (const pollfd& f : fds) {
        if (f.revents == 0)
            continue;
        auto it = std::find_if(pollers_.begin(), pollers_.end(),
                               [&f](const Poller& p) { return p.fd == f.fd; });
        if (it == pollers_.end())
            continue;   // removed by an earlier callback of this pass
        auto onReady = it->onReady;   // a copy: the callback may remove its own poller
        onReady(f.revents);
        ran = true;
    }
    return ran;
}

}  // namespace vsoc
