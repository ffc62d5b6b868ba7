// What the command line says about the wires of the switch's MAC ports: which back-end each
// port's cable ends in, which ports are captured to a pcap file, which carry impairments, and
// the user-mode network's host forwards. Parsing only: nothing is opened here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vsoc {

// MAC ports 0..7, numbered as the firmware numbers them (the host port is inside the SoC).
constexpr unsigned kWirePorts = 8;

enum class WireKind { None, User, Tap, Udp, Soak };

struct WireBackendSpec {
    WireKind kind = WireKind::None;
    std::string tapName;           // Tap
    std::uint16_t localPort = 0;   // Udp: the port this end binds
    std::string peerHost;          // Udp: the far end
    std::uint16_t peerPort = 0;
};

// Percentages in [0, 100] (see WireImpairment for what each does).
struct ImpairmentSpec {
    double lossPercent = 0;
    double reorderPercent = 0;
    std::uint32_t delayMs = 0;
    std::uint64_t seed = 1;
    bool any() const { return lossPercent > 0 || reorderPercent > 0 || delayMs > 0; }
};

struct HostForward {
    bool udp = false;
    std::uint16_t hostPort = 0;    // on 127.0.0.1
    std::uint16_t guestPort = 0;   // on the firmware's address in the user-mode network
};

// Forwards used when the command line names none.
inline const std::vector<HostForward>& defaultHostForwards()
{
    static const std::vector<HostForward> forwards{
        {false, 8080, 80}, {false, 2323, 23}, {false, 5555, 5555}};
    return forwards;
}

struct WireOptions {
    std::array<WireBackendSpec, kWirePorts> ports{};
    std::array<std::string, kWirePorts> pcap{};   // empty: no capture
    std::array<ImpairmentSpec, kWirePorts> impair{};
    std::vector<HostForward> hostForwards;        // as given; see forwards()
    bool hostForwardsGiven = false;
    std::uint8_t wiresNamed = 0;    // bit n: port n's --wire was given
    std::uint8_t impairNamed = 0;

    const std::vector<HostForward>& forwards() const
    {
        return hostForwardsGiven ? hostForwards : defaultHostForwards();
    }
};

// --wire, --pcap, --impair and --hostfwd.
bool isWireOption(std::string_view name);
// Applies one option's value; false, with a message naming the option, when it is malformed.
bool applyWireOption(std::string_view name, const std::string& value, WireOptions& out,
                     std::string& error);
// What only the whole command line can tell (host forwards without a user-mode port).
bool checkWireOptions(const WireOptions& options, std::string& error);
// A plain decimal number ("2", "0.5", "10.": no signs, exponents, hex or infinities) up to
// `max`; shared with the SoC's other options.
bool parseDecimal(const std::string& text, double max, double& out);
// The options' lines of --help.
const char* wireUsage();

}  // namespace vsoc
