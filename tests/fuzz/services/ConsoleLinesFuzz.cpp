// Fuzz target: command lines into a logged-in console (console.cpp) on a running stack, through
// its real command table: route, lli, ipaddr, vlan, acct, stat, socket, ipv6, nslookup,
// v6nslookup, tftp, ping, ping6, echo, mem, pswd, help, bye and the line editor. The console
// runs in its own task on a pipe, as the telnet server would hand it over (ConsoleOpen with a
// peer's address); a feeder task types the password, a CR and the input, then a few CRs and
// "bye", while the runner reads everything the console prints.
//
// The network commands find no peer on the device (its frames go nowhere) and wait out their
// own time-outs in virtual time; an input is read for 600 virtual seconds at most, after which
// its pipe is closed and the console runs its command to its end. Stopping the stack ("reboot",
// "shutdown") is counted here instead (NC_NetStop is wrapped), so that later inputs still have
// one. What the commands change (routes, ARP entries, addresses, VLANs, accounts) carries over
// between inputs, as on a device; the console password is set again for each.
//
// Checked: every console ends (its slot is free again before the next input), within 900
// virtual seconds of its pipe's closing.
#include <cstring>

#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include <sys/time.h>

#include "ossa/os/osif.h"
#include "ossa/tools/console/console.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

constexpr char kPassword[] = "Sesame-7";
constexpr char kLogin[] = "Sesame-7\r";
// After the input: out of an ESC sequence and any partial line, then the end of the session.
constexpr char kBye[] = "\r\r\r\rbye\r";
constexpr char kBusy[] = "Console is busy";
constexpr int kFeederPriority = 3;
constexpr uint32_t kReadSeconds = 600;
constexpr uint32_t kRetryTicks = 1000;
constexpr int kRetries = 900;

struct Feed {
    SOCKET s;
    std::span<const uint8_t> input;
    void* done;
};

void send_all(SOCKET s, const void* p, size_t n)
{
    if (n)
        OSSA_send(s, const_cast<void*>(p), static_cast<int>(n), 0);
}

void feed(uintptr_t arg, uintptr_t)
{
    auto& f = *reinterpret_cast<Feed*>(arg);
    send_all(f.s, kLogin, sizeof kLogin - 1);
    send_all(f.s, f.input.data(), f.input.size());
    send_all(f.s, kBye, sizeof kBye - 1);
    SemPost(f.done);
}

// A console on a pipe of its own, once the last one has ended; the runner's end.
SOCKET openConsole()
{
    static char banner[64];
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = HNC16(40000);
    peer.sin_addr.s_addr = IPN_ADDR(192, 168, 1, 20);
    for (int i = 0; i < kRetries; ++i) {
        SOCKET s = ConsoleOpen(reinterpret_cast<sockaddr*>(&peer));
        if (s == INVALID_SOCKET)
            vornet_fuzz::fail("the console has no pipe");
        int n = 0;
        while (n < static_cast<int>(sizeof banner) - 1) {
            const int r = OSSA_recv(s, banner + n, static_cast<int>(sizeof banner) - 1 - n, 0);
            if (r <= 0)
                break;
            n += r;
            banner[n] = '\0';
            if (std::strstr(banner, "\n") != nullptr && n > 1)
                break;
        }
        banner[n] = '\0';
        if (std::strstr(banner, kBusy) == nullptr)
            return s;
        fdClose(s);
        TaskSleep(kRetryTicks);
    }
    vornet_fuzz::fail("a console never ended");
}

}  // namespace

int stackStops;   // NC_NetStop calls of "reboot" and "shutdown"

extern "C" void __wrap_NC_NetStop(int) { ++stackStops; }

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startStackOnce(nullptr);
    if (ConsoleSetPassword(kPassword) != 0)
        fail("the console password cannot be set");
    SOCKET s = openConsole();
    Feed f{s, bytes, SemCreate(0)};
    if (f.done == nullptr || TaskCreate(feed, "feeder", kFeederPriority, 8192, reinterpret_cast<uintptr_t>(&f), 0, 0) ==
                                 nullptr)
        fail("the feeder cannot start");
    static uint8_t out[1024];
    const uint32_t until = llTimerGetTime(nullptr) + kReadSeconds;
    for (uint32_t now = llTimerGetTime(nullptr); now < until; now = llTimerGetTime(nullptr)) {
        OSSA_fd_set rd = {1, {s}};
        timeval tv = {static_cast<int32_t>(until - now), 0};
        if (fdSelect(0, &rd, nullptr, nullptr, &tv) <= 0 || OSSA_recv(s, out, sizeof out, 0) <= 0)
            break;
    }
    fdClose(s);   // the feeder's send, if it still waits, fails
    if (SemPend(f.done, 10000) != 1)
        fail("the feeder did not end");
    SemDelete(f.done);
    letIdleRun();
}
