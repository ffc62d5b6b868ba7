// The wire options of the command line. Each value comes from the user: it is checked in full
// and refused with a message that names the option and the bad part; nothing is half-applied.
#include "sim/wires/WireOptions.h"

#include <cstdlib>

namespace vsoc {
namespace {

constexpr std::size_t kMaxInterfaceName = 15;   // the kernel's limit, less the terminator
constexpr double kMaxPercent = 100;
// As nanoseconds this is 60000 * 1000000 = 6e10, more than 32 bits hold, so
// WireImpairment::departure widens the value to Nanos before it multiplies.
constexpr std::uint32_t kMaxDelayMs = 60000;

// Empty pieces are kept, so the result has at least one part: "tcp::80" gives "tcp", "" and "80",
// and an empty text gives one empty part. The callers rely on this to refuse a missing field
// instead of skipping it.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // For the last piece end is npos; end - start is then still far larger than the text, and
        // substr cuts it at the end of the string.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The check strtoull does not make itself: it would skip leading spaces, take a sign and stop
// quietly at the first bad character. The largest 19-digit number, 9999999999999999999, is below
// 2^64, so a text that passes cannot overflow. Leading zeros count towards the 19.
bool allDigits(const std::string& text)
{
    if (text.empty() || text.size() > 19)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A number above max is still written to out before the call returns false, so callers pass a
// scratch variable and copy from it on success.
bool parseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& out)
{
    if (!allDigits(text))
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return out <= max;
}

bool parseNetPort(const std::string& text, std::uint16_t& out)
{
    std::uint64_t value = 0;
    // Zero passes the range check but is no port a peer can be reached at, so it is refused here;
    // out keeps its old value on any failure.
    if (!parseUnsigned(text, 65535, value) || value == 0)
        return false;
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool parsePercent(const std::string& text, double& out)
{
    return parseDecimal(text, kMaxPercent, out);
}

bool validInterfaceName(const std::string& name)
{
    // The kernel refuses "." and ".." as interface names too, since each interface is a directory
    // in sysfs. The character set below would let both through.
    if (name.empty() || name.size() > kMaxInterfaceName || name == "." || name == "..")
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// "PORT=REST": the MAC port number and what follows the '='.
bool splitPort(std::string_view option, const std::string& value, unsigned& port,
               std::string& rest, std::string& error)
{
    // The first '=' divides the value, so a file name may contain more of them: "0=a=b.pcap" is
    // port 0 and "a=b.pcap".
    std::size_t eq = value.find('=');
    std::uint64_t n = 0;
    if (eq == std::string::npos) {
        error = "option '" + std::string(option) + "' takes PORT=VALUE, not '" + value + "'";
        return false;
    }
    // The bound of kWirePorts - 1 is what lets callers use the port unchecked as an array index
    // and as a shift into the 8-bit masks. An empty port, as in "=user", fails here as well.
    if (!parseUnsigned(value.substr(0, eq), kWirePorts - 1, n)) {
        error = "option '" + std::string(option) + "': '" + value.substr(0, eq) +
                "' is not a MAC port (0 to " + std::to_string(kWirePorts - 1) + ")";
        return false;
    }
    port = static_cast<unsigned>(n);
    rest = value.substr(eq + 1);
    return true;
}

// udp:LOCALPORT:HOST:PORT, HOST may be an IPv6 address in brackets.
bool parseUdpWire(const std::string& spec, WireBackendSpec& out)
{
    // The outermost colons mark off the two ports, and whatever lies between them is the host,
    // colons included. In "5000:[::1]:6000" they are at 4 and 10, the host is "[::1]", and the
    // brackets come off below to leave "::1".
    std::size_t first = spec.find(':');
    std::size_t last = spec.rfind(':');
    if (first == std::string::npos || last == first)
        return false;
    std::string host = spec.substr(first + 1, last - first - 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return false;
    // These fields are set before the ports are checked, so on failure out is partly filled;
    // applyWire passes a local and drops it.
    out.kind = WireKind::Udp;
    out.peerHost = host;
    return parseNetPort(spec.substr(0, first), out.localPort) &&
           parseNetPort(spec.substr(last + 1), out.peerPort);
}

// The back-end is built in a local and stored at the end, so a refused value leaves the options as
// they were.
bool applyWire(const std::string& value, WireOptions& out, std::string& error)
{
    unsigned port = 0;
    std::string spec;
    if (!splitPort("--wire", value, port, spec, error))
        return false;
    auto refuse = [&](const std::string& why) {
        error = "option '--wire': port " + std::to_string(port) + ": " + why;
        return false;
    };
    // The mask is needed because the kind cannot tell: "0=none" leaves port 0 just like a port
    // that was not named, yet a second --wire for it must be refused.
    if ((out.wiresNamed & (1u << port)) != 0)
        return refuse("named twice");
    WireBackendSpec wire;
    if (spec == "user") {
        // Ports start as None, so a User found here was put there by an earlier --wire.
        for (const WireBackendSpec& other : out.ports)
            if (other.kind == WireKind::User)
                return refuse("only one port can be on the user-mode network");
        wire.kind = WireKind::User;
    } else if (spec == "none") {
        wire.kind = WireKind::None;
    } else if (spec == "soak") {
        wire.kind = WireKind::Soak;
    } else if (spec.starts_with("tap:")) {
        wire.kind = WireKind::Tap;
        wire.tapName = spec.substr(4);
        if (!validInterfaceName(wire.tapName))
            return refuse("'" + wire.tapName +
                          "' is not an interface name (1 to 15 of a-z A-Z 0-9 - _ .)");
    } else if (spec.starts_with("udp:")) {
        if (!parseUdpWire(spec.substr(4), wire))
            return refuse("'" + spec + "' is not udp:LOCALPORT:HOST:PORT (ports 1 to 65535)");
    } else {
        return refuse("unknown back-end '" + spec + "' (user, tap:IFNAME, udp:LOCALPORT:HOST:PORT, "
                      "soak or none)");
    }
    out.ports[port] = wire;
    out.wiresNamed |= static_cast<std::uint8_t>(1u << port);
    return true;
}

bool applyPcap(const std::string& value, WireOptions& out, std::string& error)
{
    unsigned port = 0;
    std::string file;
    if (!splitPort("--pcap", value, port, file, error))
        return false;
    // An empty name must not be stored, because an empty entry in pcap means both "no capture" and
    // "not named yet"; the duplicate check below depends on that.
    if (file.empty()) {
        error = "option '--pcap': port " + std::to_string(port) + ": no file name";
        return false;
    }
    if (!out.pcap[port].empty()) {
        error = "option '--pcap': port " + std::to_string(port) + ": named twice";
        return false;
    }
    out.pcap[port] = file;
    return true;
}

// Sets one KEY:VALUE in spec. A key given twice in one list is not refused and the later one
// holds: "loss:1,loss:2" gives 2 percent. A percentage above 100 is written before it is refused,
// so spec must be dropped on failure.
bool applyImpairmentItem(const std::string& item, ImpairmentSpec& spec)
{
    std::size_t colon = item.find(':');
    if (colon == std::string::npos)
        return false;
    std::string key = item.substr(0, colon), value = item.substr(colon + 1);
    std::uint64_t n = 0;
    if (key == "loss")
        return parsePercent(value, spec.lossPercent);
    if (key == "reorder")
        return parsePercent(value, spec.reorderPercent);
    if (key == "delay") {
        if (!parseUnsigned(value, kMaxDelayMs, n))
            return false;
        spec.delayMs = static_cast<std::uint32_t>(n);
        return true;
    }
    if (key == "seed") {
        // The bound is 2^63 - 1, 9223372036854775807, which has the 19 digits allDigits lets
        // through.
        if (!parseUnsigned(value, ~0ull >> 1, n))
            return false;
        spec.seed = n;
        return true;
    }
    return false;
}

bool applyImpair(const std::string& value, WireOptions& out, std::string& error)
{
    unsigned port = 0;
    std::string list;
    if (!splitPort("--impair", value, port, list, error))
        return false;
    if ((out.impairNamed & (1u << port)) != 0) {
        error = "option '--impair': port " + std::to_string(port) + ": named twice";
        return false;
    }
    // Starts from the defaults, so keys left out keep them: "loss:5" runs with seed 1 and no
    // delay. A list with a seed alone is accepted, but any() stays false for it.
    ImpairmentSpec spec;
    // An empty list or a trailing comma yields an empty item, which has no colon and is refused.
    for (const std::string& item : split(list, ',')) {
        if (!applyImpairmentItem(item, spec)) {
            error = "option '--impair': port " + std::to_string(port) + ": '" + item +
                    "' is not loss:PERCENT, reorder:PERCENT, delay:MS (up to " +
                    std::to_string(kMaxDelayMs) + ") or seed:N";
            return false;
        }
    }
    out.impair[port] = spec;
    out.impairNamed |= static_cast<std::uint8_t>(1u << port);
    return true;
}

bool applyHostForward(const std::string& value, WireOptions& out, std::string& error)
{
    std::vector<std::string> parts = split(value, ':');
    HostForward forward;
    // The size test comes first and guards the indexing of parts in the tests after it.
    bool ok = parts.size() == 3 && (parts[0] == "tcp" || parts[0] == "udp") &&
              parseNetPort(parts[1], forward.hostPort) && parseNetPort(parts[2], forward.guestPort);
    if (!ok) {
        error = "option '--hostfwd' takes tcp:HOSTPORT:FWPORT or udp:HOSTPORT:FWPORT (ports 1 to "
                "65535), not '" + value + "'";
        return false;
    }
    forward.udp = parts[0] == "udp";
    for (const HostForward& other : out.hostForwards) {
        // TCP and UDP have separate port spaces, so tcp:53:53 and udp:53:53 may stand together.
        // Numbers are compared, not text, so 08080 clashes with 8080.
        if (other.udp == forward.udp && other.hostPort == forward.hostPort) {
            error = "option '--hostfwd': host port " + parts[0] + ":" + parts[1] +
                    " is forwarded twice";
            return false;
        }
    }
    out.hostForwards.push_back(forward);
    // From the first forward on, forwards() returns this list in place of the defaults, which are
    // not merged in.
    out.hostForwardsGiven = true;
    return true;
}

}  // namespace

// Accepts ".5" and "10." but not ".", which has no digit. A run of digits too long for a double
// becomes infinity in strtod and fails the comparison with a finite max. As in parseUnsigned, out
// is written even when the value is above max.
bool parseDecimal(const std::string& text, double max, double& out)
{
    int digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    out = std::strtod(text.c_str(), nullptr);
    return out <= max;
}

bool isWireOption(std::string_view name)
{
    return name == "--wire" || name == "--pcap" || name == "--impair" || name == "--hostfwd";
}

// The name must have passed isWireOption, because any name not matched here is handled as
// --hostfwd.
bool applyWireOption(std::string_view name, const std::string& value, WireOptions& out,
                     std::string& error)
{
    if (name == "--wire")
        return applyWire(value, out, error);
    if (name == "--pcap")
        return applyPcap(value, out, error);
    if (name == "--impair")
        return applyImpair(value, out, error);
    return applyHostForward(value, out, error);
}

// Call it after the last option: --hostfwd may come before the --wire it depends on, so
// applyHostForward cannot check this. The default forwards need no user-mode port and pass at
// once.
bool checkWireOptions(const WireOptions& options, std::string& error)
{
    if (!options.hostForwardsGiven)
        return true;
    for (const WireBackendSpec& port : options.ports)
        if (port.kind == WireKind::User)
            return true;
    error = "option '--hostfwd' needs a port on the user-mode network (--wire PORT=user)";
    return false;
}

// The port range and the default forwards are written out by hand here and must be kept in step
// with kWirePorts and defaultHostForwards().
const char* wireUsage()
{
    return "  --wire PORT=BACKEND   connect MAC port PORT (0 to 7) to a back-end; ports not\n"
           "                        named have no cable. BACKEND is one of:\n"
           "                          user   the user-mode network (DHCP, DNS, host forwards)\n"
           "                          tap:IFNAME  a Linux TAP device, created if missing\n"
           "                          udp:LOCALPORT:HOST:PORT  a datagram tunnel, one frame\n"
           "                                 per datagram, to HOST:PORT only\n"
           "                          soak   a scripted peer paced by virtual time (DHCP, a\n"
           "                                 ping a second, TCP to ports 1000/1001 a minute)\n"
           "                          none   no cable\n"
           "  --hostfwd tcp|udp:HOSTPORT:FWPORT\n"
           "                        forward 127.0.0.1:HOSTPORT to the firmware's FWPORT on the\n"
           "                        user-mode network (repeatable; default tcp 8080:80,\n"
           "                        2323:23, 5555:5555)\n"
           "  --pcap PORT=FILE      capture the port's frames, both directions, to FILE\n"
           "  --impair PORT=loss:PERCENT,reorder:PERCENT,delay:MS,seed:N\n"
           "                        deterministic loss, reordering and delay on the port's wire\n";
}

}  // namespace vsoc
