// vornet-ipc: talks to a running firmware over inter-core messaging from another process, as
// the host-OS core or as a pool core. Commands run in the order given.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tools/ipc/IpcClient.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: vornet-ipc --shm PATH --as PROC [--wait SECONDS] COMMAND...\n"
    "  --shm PATH      the firmware's shared memory file (its VORNET_IPC_SHM)\n"
    "  --as PROC       the processor to act as: 0 (host-OS core) or a pool core (1, 2, 4..9)\n"
    "  --wait SECONDS  how long to wait for the firmware to come up (default 10)\n"
    "commands:\n"
    "  listen SECONDS              print what arrives for SECONDS\n"
    "  wait-name NAME SECONDS      wait until the firmware announces NAME to this core\n"
    "  names                       print the names the firmware has announced so far\n"
    "  send SRC DST TEXT           send TEXT from this core's endpoint SRC to endpoint DST\n"
    "  send-name SRC NAME TEXT     send TEXT to the endpoint announced as NAME\n"
    "  announce NAME ENDPOINT      announce this core's ENDPOINT under NAME\n"
    "  send-hex SRC DST HEX        send the bytes written as HEX (\"0a1b..\") from SRC to DST\n"
    "  hex                         from now on print arriving messages as hex bytes\n"
    "  until-exit SECONDS          print what arrives until the firmware exits (status 3)\n"
    "one session at a time acts as a processor; another is refused while it runs\n"
    "exit status: 0 done, 1 usage, 2 not attached or timed out, 3 the firmware exited,\n"
    "             4 the shared memory file was truncated\n";

bool gHex = false;

std::string printable(const std::vector<std::uint8_t>& data)
{
    if (gHex) {
        std::string out;
        char b[4];
        for (std::uint8_t c : data) {
            std::snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    }
    std::string out;
    for (std::uint8_t c : data) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    return out;
}

class Session {
public:
    explicit Session(vornet_tools::IpcClient& client) : client_(client) {}

    // Prints what arrives until `done` or `seconds` pass; -1 when the firmware exited.
    template <class Done>
    int pump(double seconds, Done done)
    {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            std::vector<vsoc::PeerMessage> got;
            std::string error;
            bool alive = client_.poll(got, error);
            for (const auto& m : got) {
                std::printf("message from %u:%u to %u (%zu bytes): %s\n", m.srcProcId, m.src, m.dst, m.data.size(),
                            printable(m.data).c_str());
            }
            std::fflush(stdout);
            if (done()) return 1;
            if (!alive) {
                std::fprintf(stderr, "vornet-ipc: %s\n", error.c_str());
                return -1;
            }
            if (Clock::now() >= end) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const vsoc::PeerName* find(const std::string& name) const
    {
        const auto& names = client_.core().names();
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }

private:
    vornet_tools::IpcClient& client_;
};

bool hexBytes(const char* text, std::vector<std::uint8_t>& out)
{
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    out.clear();
    for (; text[0] && text[1]; text += 2) {
        int hi = digit(text[0]), lo = digit(text[1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return *text == '\0';
}

bool number(const char* text, std::uint32_t& out)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > 0xFFFFFFFFul) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// The mapped file was cut short by another process: the pages are gone, and so is the session.
void onBusError(int)
{
    const char text[] = "vornet-ipc: the shared memory file was truncated\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(4);
}

int usage(const char* why)
{
    std::fprintf(stderr, "vornet-ipc: %s\n%s", why, kUsage);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGBUS, onBusError);
    std::string shm;
    std::uint32_t proc = 0xFFFFFFFF;
    double wait = 10;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        std::string opt = argv[i];
        if (opt == "--help") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (i + 1 >= argc) return usage(("option '" + opt + "' needs a value").c_str());
        if (opt == "--shm") shm = argv[i + 1];
        else if (opt == "--as") {
            if (!number(argv[i + 1], proc)) return usage("--as takes a processor number");
        } else if (opt == "--wait") wait = std::atof(argv[i + 1]);
        else return usage(("unknown option '" + opt + "'").c_str());
    }
    if (shm.empty() || proc == 0xFFFFFFFF) return usage("--shm and --as are required");

    vornet_tools::IpcClient client;
    std::string error;
    if (!client.attach(shm, proc, wait, error)) {
        std::fprintf(stderr, "vornet-ipc: %s\n", error.c_str());
        return 2;
    }
    Session session(client);
    auto need = [&](int n) { return i + n < argc; };
    for (; i < argc; ++i) {
        std::string cmd = argv[i];
        int r = 0;
        std::uint32_t a = 0, b = 0;
        if (cmd == "listen" && need(1)) {
            r = session.pump(std::atof(argv[++i]), [] { return false; });
        } else if (cmd == "until-exit" && need(1)) {
            r = session.pump(std::atof(argv[++i]), [] { return false; });
            if (r == 0) {
                std::fprintf(stderr, "vornet-ipc: the firmware is still running\n");
                return 2;
            }
        } else if (cmd == "wait-name" && need(2)) {
            std::string name = argv[++i];
            r = session.pump(std::atof(argv[++i]), [&] { return session.find(name) != nullptr; });
            if (r == 0) {
                std::fprintf(stderr, "vornet-ipc: no announcement of '%s'\n", name.c_str());
                return 2;
            }
        } else if (cmd == "names") {
            for (const auto& n : client.core().names()) std::printf("name %s endpoint %u\n", n.name.c_str(), n.endPt);
        } else if (cmd == "send" && need(3) && number(argv[i + 1], a) && number(argv[i + 2], b)) {
            std::string text = argv[i + 3];
            i += 3;
            if (!client.core().send(a, b, text.data(), text.size())) {
                std::fprintf(stderr, "vornet-ipc: send failed (no free buffer, or longer than 496 bytes)\n");
                return 2;
            }
        } else if (cmd == "send-name" && need(3) && number(argv[i + 1], a)) {
            const vsoc::PeerName* n = session.find(argv[i + 2]);
            if (!n) {
                std::fprintf(stderr, "vornet-ipc: '%s' was not announced\n", argv[i + 2]);
                return 2;
            }
            std::string text = argv[i + 3];
            i += 3;
            if (!client.core().send(a, n->endPt, text.data(), text.size())) {
                std::fprintf(stderr, "vornet-ipc: send failed\n");
                return 2;
            }
        } else if (cmd == "hex") {
            gHex = true;
        } else if (cmd == "send-hex" && need(3) && number(argv[i + 1], a) && number(argv[i + 2], b)) {
            std::vector<std::uint8_t> bytes;
            if (!hexBytes(argv[i + 3], bytes)) return usage("send-hex takes pairs of hex digits");
            i += 3;
            if (!client.core().send(a, b, bytes.data(), bytes.size())) {
                std::fprintf(stderr, "vornet-ipc: send failed (no free buffer, or longer than 496 bytes)\n");
                return 2;
            }
        } else if (cmd == "announce" && need(2) && number(argv[i + 2], a)) {
            std::string name = argv[i + 1];
            i += 2;
            if (name.empty() || name.size() > 31 || !client.core().announce(name, a)) {
                std::fprintf(stderr, "vornet-ipc: announce failed\n");
                return 2;
            }
        } else {
            return usage(("bad command '" + cmd + "'").c_str());
        }
        if (r < 0) return 3;
        std::fflush(stdout);
    }
    return 0;
}
