/*
 * Turns the parsed wire options into running wires. The constructor makes one Wire for each port,
 * and open() then goes through the ports in order, giving each its impairment, its capture and
 * last its back-end, and stops at the first failure. Back-ends are made with a reference to their
 * Wire and the shared scheduler, then handed to that Wire to own. dropReport() and close() walk
 * the same array afterwards.
 */
#include "sim/wires/Wires.h"

#include <sys/stat.h>

#include "sim/wires/SoakPeer.h"
#include "sim/wires/TapDevice.h"
#include "sim/wires/UdpTunnel.h"
#include "sim/wires/UserNetwork.h"

namespace vsoc {
namespace {

bool openBackend(const WireBackendSpec& spec, const WireOptions& options, Wire& wire,
                 Scheduler& sched, std::string& error)
{
    switch (spec.kind) {
    case WireKind::None:
        return true;
    case WireKind::User: {
        auto net = UserNetwork::open(options.forwards(), wire, sched, error);
        if (net == nullptr)
            return false;
        wire.setBackend(std::move(net), true);
        return true;
    }
    case WireKind::Tap: {
        auto tap = TapDevice::open(spec.tapName, wire, sched, error);
        if (tap == nullptr)
            return false;
        // Read before the move, which leaves tap null. A TAP may exist while its interface is
        // down, so the cable starts in that state.
        bool up = tap->up();
        wire.setBackend(std::move(tap), up);
        return true;
    }
    case WireKind::Udp: {
        auto tunnel = UdpTunnel::open(spec, wire, sched, error);
        if (tunnel == nullptr)
            return false;
        wire.setBackend(std::move(tunnel), true);
        return true;
    }
    case WireKind::Soak:
        wire.setBackend(std::make_unique<SoakPeer>(wire, sched), true);
        return true;
    }
    return false;
}

// One file for two captures would hold only one port's frames: the same name, or another
// name of a file an earlier port already opened.
bool sameFile(const std::string& a, const std::string& b)
{
    // A symbolic or hard link has another name but the same device and inode. If either file
    // cannot be looked up, the names alone decide.
    struct stat x, y;
    return a == b || (stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
                      x.st_ino == y.st_ino);
}

}  // namespace

Wires::Wires(Scheduler& sched) : sched_(sched)
{
    for (unsigned n = 0; n < kWirePorts; ++n)
        ports_[n] = std::make_unique<Wire>(n, sched);
}

bool Wires::open(const WireOptions& options, std::string& error)
{
    for (unsigned n = 0; n < kWirePorts; ++n) {
        Wire& wire = *ports_[n];
        wire.setImpairment(options.impair[n]);
        // The second condition skips the search for a port without a capture.
        for (unsigned earlier = 0; earlier < n && !options.pcap[n].empty(); ++earlier) {
            if (!options.pcap[earlier].empty() && sameFile(options.pcap[earlier], options.pcap[n])) {
                error = "port " + std::to_string(n) + ": the capture file '" + options.pcap[n] +
                        "' is port " + std::to_string(earlier) + "'s already";
                return false;
            }
        }
        if (!options.pcap[n].empty() && !wire.capture(options.pcap[n], error))
            return false;
        if (!openBackend(options.ports[n], options, wire, sched_, error))
            return false;
    }
    return true;
}

std::string Wires::dropReport() const
{
    std::string out;
    for (const auto& wire : ports_) {
        std::string drops = wire->dropSummary();
        if (!drops.empty())
            out += "vornet: port " + std::to_string(wire->port()) + " wire drops: " + drops + "\n";
        out += wire->backendHaltLines();
    }
    return out;
}

void Wires::close()
{
    for (auto& wire : ports_)
        wire->close();
}

Wires& wires()
{
    // Built on the first call, so the SoC is first asked for its scheduler then and not during
    // static initialization of this unit.
    static Wires w(Soc::get().sched);
    return w;
}

}  // namespace vsoc
