// The SoC's command line. Everything here comes from the user, so each option is checked in
// full and a bad one gets a message naming it; nothing is half-applied. Options take their
// value as the next argument or after '='. Test binaries let unknown arguments through to
// their own main.
#include "sim/core/Soc.h"

#include <string_view>

namespace vsoc {
namespace {

// About 31 years of virtual time: far beyond any run, well inside 64-bit nanoseconds.
constexpr double kMaxStopAfterSeconds = 1e9;
// A setting fits the firmware's 32-byte account and password fields with their terminator.
constexpr std::size_t kMaxSettingChars = 31;

bool parseSeconds(const std::string& text, double& out)
{
    return parseDecimal(text, kMaxStopAfterSeconds, out);
}

// The options that fill the board's settings store, by setting name.
constexpr std::string_view kSettingOptions[] = {"--web-user", "--web-password", "--console-password"};

bool isSettingOption(std::string_view name)
{
    for (std::string_view s : kSettingOptions)
        if (name == s) return true;
    return false;
}

bool applyValue(std::string_view name, const std::string& value, Options& out, std::string& error)
{
    if (isSettingOption(name)) {
        if (value.empty() || value.size() > kMaxSettingChars) {
            error = "option '" + std::string(name) + "' takes 1 to " + std::to_string(kMaxSettingChars) +
                    " characters";
            return false;
        }
        out.settings[std::string(name.substr(2))] = value;
        return true;
    }
    if (name == "--time") {
        if (value == "fast" || value == "real") {
            out.pacing = value == "fast" ? Pacing::Fast : Pacing::Real;
            return true;
        }
        error = "option '--time' takes 'fast' or 'real', not '" + value + "'";
        return false;
    }
    if (name == "--stop-after") {
        if (parseSeconds(value, out.stopAfterSeconds))
            return true;
        error = "option '--stop-after' takes a number of seconds (such as 2 or 0.5), not '" +
                value + "'";
        return false;
    }
    if (name == "--console") {
        if (value.empty()) {
            error = "option '--console' takes a file name or 'pty'";
            return false;
        }
        out.console = value;
        return true;
    }
    if (isWireOption(name))
        return applyWireOption(name, value, out.wires, error);
    if (value.empty()) {
        error = "option '--host-channel' takes a file name";
        return false;
    }
    out.hostChannelPath = value;
    return true;
}

bool takesValue(std::string_view name)
{
    return name == "--time" || name == "--stop-after" || name == "--host-channel" || name == "--console" ||
           isWireOption(name) || isSettingOption(name);
}

}  // namespace

bool parseOptions(int argc, char** argv, bool acceptRest, Options& out, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t eq = arg.find('=');
        std::string name = arg.substr(0, eq);
        if (arg == "--help") {
            out.help = true;
        } else if (takesValue(name)) {
            if (eq == std::string::npos && i + 1 == argc) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            std::string value = eq != std::string::npos ? arg.substr(eq + 1) : argv[++i];
            if (!applyValue(name, value, out, error))
                return false;
        } else if (acceptRest) {
            out.rest.push_back(arg);
        } else {
            error = (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + arg +
                    "'";
            return false;
        }
    }
    return checkWireOptions(out.wires, error);
}

std::string usage(const char* program)
{
    return std::string("Usage: ") + program + " [options]\n" +
           "Runs the firmware on the virtual SoC.\n"
           "\n"
           "  --time fast|real      pacing of virtual time: 'real' (the default) follows the\n"
           "                        host clock; 'fast' jumps over the time the CPU waits\n"
           "  --stop-after SECONDS  stop with status 0 after this much virtual time\n"
           "                        (decimals allowed)\n"
           "  --host-channel PATH   write the debugger's host channel to PATH instead of\n"
           "                        standard output\n"
           "  --console FILE|pty    write the console UART to FILE, or connect it to a new\n"
           "                        pseudo-terminal (named on standard error), instead of\n"
           "                        the terminal\n" +
           wireUsage() +
           "  --web-user NAME       the web account's user name (\"username\" when not given)\n"
           "  --web-password PW     the web account's password; without it the web pages'\n"
           "                        protected realm refuses every login\n"
           "  --console-password PW the telnet console's password; without it the firmware\n"
           "                        makes one for the run and shows it once on the console\n"
           "                        (1 to 31 characters each)\n"
           "  --help                show this help and exit\n";
}

}  // namespace vsoc
