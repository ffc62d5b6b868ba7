#include "sim/wires/Wires.h"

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
    }
    return false;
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
        if (!options.pcap[n].empty() && !wire.capture(options.pcap[n], error))
            return false;
        if (!openBackend(options.ports[n], options, wire, sched_, error))
            return false;
    }
    return true;
}

void Wires::close()
{
    for (auto& wire : ports_)
        wire->close();
}

Wires& wires()
{
    static Wires w(Soc::get().sched);
    return w;
}

}  // namespace vsoc
