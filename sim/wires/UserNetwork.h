// A wire's back-end on a user-mode network (libslirp): a private network inside this process
// with a gateway that offers DHCP, forwards DNS to the host's resolver and makes the
// firmware's connections from the host's own sockets, plus host forwards that bring
// connections to 127.0.0.1:HOSTPORT to the firmware. Needs no privileges.
//
// The network: 10.0.2.0/24, gateway 10.0.2.2, DNS 10.0.2.3, the firmware's address 10.0.2.15
// (the first the DHCP server hands out, and the target of every host forward); IPv6 prefix
// fec0::/64 with the gateway at fec0::2 and DNS at fec0::3. The cable is always in.
//
// In fast pacing a frame the firmware sends while the library holds a host socket (a
// connection or datagram of the firmware's, not a host forward's listener) makes the
// scheduler await the host's answer for up to kAnswerWindow of host time (Scheduler.h), so a
// DNS query forwarded to the host's resolver is not timed out by virtual time alone. Fast time
// is still meant for self-contained runs: a peer slower than that is outrun.
//
// Everything runs on the CPU thread: the library's sockets are the scheduler's pollers (the
// set is brought up to date after every call into the library), its timers are device-owned
// events on virtual time, and its periodic work (TCP timers, retries of frames waiting for an
// address resolution) runs from one more event at the time the library asks for.
#pragma once

#include <poll.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/wires/Wire.h"

struct Slirp;

namespace vsoc {

class UserNetwork final : public WireBackend {
public:
    static constexpr const char* kGuestAddress = "10.0.2.15";

    // A host forward that cannot be set up (its port is taken) is reported on standard error
    // and skipped.
    static std::unique_ptr<UserNetwork> open(const std::vector<HostForward>& forwards, Wire& wire,
                                             Scheduler& sched, std::string& error);
    ~UserNetwork() override;

    bool transmit(std::span<const std::uint8_t> frame) override;

    // The library's side, from its callbacks.
    void toFirmware(std::span<const std::uint8_t> frame) { wire_.fromHost(frame); }
    Nanos now() const { return sched_.now(); }
    void* newTimer(void (*callback)(void*), void* opaque);
    void freeTimer(void* timer);
    void moveTimer(void* timer, std::int64_t expireMs);
    int addPoll(int fd, int events);
    int revents(int index) const;

private:
    struct Timer {
        UserNetwork* owner = nullptr;
        void (*callback)(void*) = nullptr;
        void* opaque = nullptr;
        Event event;
    };

    UserNetwork(Wire& wire, Scheduler& sched) : wire_(wire), sched_(sched) {}
    static constexpr Nanos kAnswerWindow = 1'000'000'000;
    void refresh();            // the library's sockets and next deadline, after every call
    bool hostSocketOpen() const;
    void onReady(int fd, short revents);
    void onTick();             // the library's periodic work
    static void fireTimer(void* timer);

    Wire& wire_;
    Scheduler& sched_;
    Slirp* slirp_ = nullptr;
    std::vector<pollfd> fill_;       // the library's last set, by its index
    std::map<int, short> polled_;    // the pollers on the scheduler: fd, events
    std::map<int, short> listeners_; // the host forwards' sockets, polled from the start
    std::list<Timer> timers_;        // stable addresses: the library holds pointers
    Event tick_ = Event::member<&UserNetwork::onTick>(this);
};

}  // namespace vsoc
