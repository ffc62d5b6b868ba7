#include "sim/wires/UserNetwork.h"

#include <arpa/inet.h>
#include <libslirp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vsoc {
namespace {

constexpr Nanos kNanosPerMs = 1000000;

UserNetwork& owner(void* opaque) { return *static_cast<UserNetwork*>(opaque); }

ssize_t sendPacket(const void* buf, size_t len, void* opaque)
{
    owner(opaque).toFirmware(std::span(static_cast<const std::uint8_t*>(buf), len));
    return static_cast<ssize_t>(len);
}

void guestError(const char* msg, void*)
{
    std::fprintf(stderr, "vornet: user-mode network: %s\n", msg);
}

std::int64_t clockNs(void* opaque) { return static_cast<std::int64_t>(owner(opaque).now()); }

void* timerNew(SlirpTimerCb cb, void* cbOpaque, void* opaque)
{
    return owner(opaque).newTimer(cb, cbOpaque);
}
void timerFree(void* timer, void* opaque) { owner(opaque).freeTimer(timer); }
void timerMod(void* timer, int64_t expireMs, void* opaque) { owner(opaque).moveTimer(timer, expireMs); }
// The sockets come from slirp_pollfds_fill each time; nothing to do when they are made.
void pollFdChanged(int, void*) {}
void notify(void*) {}

// The library's poll flags and the host's; errors and hang-ups are reported unasked.
struct PollFlag {
    int slirp;
    short poll;
    bool request;
};
constexpr PollFlag kPollFlags[] = {
    {SLIRP_POLL_IN, POLLIN, true},     {SLIRP_POLL_OUT, POLLOUT, true},
    {SLIRP_POLL_PRI, POLLPRI, true},   {SLIRP_POLL_ERR, POLLERR, false},
    {SLIRP_POLL_HUP, POLLHUP, false},
};

int addPollCb(int fd, int events, void* opaque) { return owner(opaque).addPoll(fd, events); }
int getReventsCb(int index, void* opaque) { return owner(opaque).revents(index); }

const SlirpCb kCallbacks = {
    .send_packet = sendPacket,
    .guest_error = guestError,
    .clock_get_ns = clockNs,
    .timer_new = timerNew,
    .timer_free = timerFree,
    .timer_mod = timerMod,
    .register_poll_fd = pollFdChanged,
    .unregister_poll_fd = pollFdChanged,
    .notify = notify,
    .init_completed = nullptr,
    .timer_new_opaque = nullptr,
};

in_addr ipv4(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

in6_addr ipv6(const char* text)
{
    in6_addr a{};
    inet_pton(AF_INET6, text, &a);
    return a;
}

std::string describe(const HostForward& f)
{
    return std::string(f.udp ? "udp:" : "tcp:") + std::to_string(f.hostPort) + ":" +
           std::to_string(f.guestPort);
}

}  // namespace

std::unique_ptr<UserNetwork> UserNetwork::open(const std::vector<HostForward>& forwards, Wire& wire,
                                               Scheduler& sched, std::string& error)
{
    std::unique_ptr<UserNetwork> net(new UserNetwork(wire, sched));
    SlirpConfig config{};
    config.version = 4;
    config.in_enabled = true;
    config.vnetwork = ipv4("10.0.2.0");
    config.vnetmask = ipv4("255.255.255.0");
    config.vhost = ipv4("10.0.2.2");
    config.vdhcp_start = ipv4(kGuestAddress);
    config.vnameserver = ipv4("10.0.2.3");
    config.in6_enabled = true;
    config.vprefix_addr6 = ipv6("fec0::");
    config.vprefix_len = 64;
    config.vhost6 = ipv6("fec0::2");
    config.vnameserver6 = ipv6("fec0::3");
    config.vhostname = "vornet-host";
    net->slirp_ = slirp_new(&config, &kCallbacks, net.get());
    if (net->slirp_ == nullptr) {
        error = "port " + std::to_string(wire.port()) + ": cannot start the user-mode network";
        return nullptr;
    }
    // Host forwards listen on the loopback address only: the firmware is not offered to the
    // host's networks.
    for (const HostForward& f : forwards) {
        errno = 0;
        if (slirp_add_hostfwd(net->slirp_, f.udp, ipv4("127.0.0.1"), f.hostPort,
                              ipv4(kGuestAddress), f.guestPort) != 0) {
            std::fprintf(stderr,
                         "vornet: host forward %s skipped: cannot bind 127.0.0.1:%u%s%s\n",
                         describe(f).c_str(), f.hostPort, errno != 0 ? ": " : "",
                         errno != 0 ? std::strerror(errno) : "");
        }
    }
    net->refresh();
    net->listeners_ = net->polled_;
    return net;
}

UserNetwork::~UserNetwork()
{
    for (const auto& [fd, events] : polled_)
        sched_.removePoller(fd);
    sched_.cancel(tick_);
    if (slirp_ != nullptr)
        slirp_cleanup(slirp_);   // frees the library's timers through freeTimer
    for (Timer& t : timers_)
        sched_.cancel(t.event);
}

bool UserNetwork::transmit(std::span<const std::uint8_t> frame)
{
    slirp_input(slirp_, frame.data(), static_cast<int>(frame.size()));
    refresh();
    if (hostSocketOpen())
        sched_.awaitHostAnswer(kAnswerWindow);
    return true;
}

bool UserNetwork::hostSocketOpen() const
{
    for (const auto& [fd, events] : polled_)
        if (listeners_.count(fd) == 0)
            return true;
    return false;
}

void* UserNetwork::newTimer(void (*callback)(void*), void* opaque)
{
    Timer& t = timers_.emplace_back();
    t.owner = this;
    t.callback = callback;
    t.opaque = opaque;
    t.event.bind(fireTimer, &t);
    return &t;
}

void UserNetwork::freeTimer(void* timer)
{
    auto* t = static_cast<Timer*>(timer);
    sched_.cancel(t->event);
    timers_.remove_if([t](const Timer& x) { return &x == t; });
}

void UserNetwork::moveTimer(void* timer, std::int64_t expireMs)
{
    auto* t = static_cast<Timer*>(timer);
    sched_.schedule(t->event, static_cast<Nanos>(std::max<std::int64_t>(expireMs, 0)) * kNanosPerMs);
}

void UserNetwork::fireTimer(void* timer)
{
    auto* t = static_cast<Timer*>(timer);
    UserNetwork* net = t->owner;
    t->callback(t->opaque);
    net->refresh();
}

int UserNetwork::addPoll(int fd, int events)
{
    short e = 0;
    for (const PollFlag& f : kPollFlags)
        if ((events & f.slirp) != 0 && f.request)
            e = static_cast<short>(e | f.poll);
    fill_.push_back(pollfd{fd, e, 0});
    return static_cast<int>(fill_.size() - 1);
}

int UserNetwork::revents(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= fill_.size())
        return 0;
    short r = fill_[static_cast<std::size_t>(index)].revents;
    int out = 0;
    for (const PollFlag& f : kPollFlags)
        if ((r & f.poll) != 0)
            out |= f.slirp;
    return out;
}

// The scheduler polls one poller per fd; the library's set may name an fd for several
// events, and changes with every connection.
void UserNetwork::refresh()
{
    fill_.clear();
    std::uint32_t timeoutMs = UINT32_MAX;
    slirp_pollfds_fill(slirp_, &timeoutMs, addPollCb, this);
    std::map<int, short> wanted;
    for (const pollfd& p : fill_)
        wanted[p.fd] |= p.events;
    for (const auto& [fd, events] : polled_) {
        auto it = wanted.find(fd);
        if (it == wanted.end() || it->second != events)
            sched_.removePoller(fd);
    }
    for (const auto& [fd, events] : wanted) {
        auto it = polled_.find(fd);
        if (it == polled_.end() || it->second != events)
            sched_.addPoller(fd, events, [this, fd = fd](short revents) { onReady(fd, revents); });
    }
    polled_ = std::move(wanted);
    // Only ever earlier: frequent calls must not keep pushing the periodic work away.
    if (timeoutMs != UINT32_MAX) {
        Nanos when = sched_.now() + Nanos{timeoutMs} * kNanosPerMs;
        if (!tick_.pending() || when < tick_.when())
            sched_.schedule(tick_, when);
    }
}

void UserNetwork::onReady(int fd, short revents)
{
    for (pollfd& p : fill_)
        p.revents = p.fd == fd ? revents : 0;
    slirp_pollfds_poll(slirp_, 0, getReventsCb, this);
    refresh();
    if ((revents & POLLIN) != 0 && listeners_.count(fd) == 0)
        sched_.hostAnswered();
}

void UserNetwork::onTick()
{
    for (pollfd& p : fill_)
        p.revents = 0;
    slirp_pollfds_poll(slirp_, 0, getReventsCb, this);
    refresh();
}

}  // namespace vsoc
