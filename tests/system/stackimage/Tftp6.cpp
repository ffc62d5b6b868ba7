// The stack image's IPv6 TFTP fetches (Tftp6.h).
#include "tests/system/stackimage/Tftp6.h"

#include <cstring>
#include <string>
#include <vector>

#include "ossa/nettools/tftp/tftp.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"

namespace {

// Turns command-line values into a list of fetches, then has one task work through it in order
// once the stack is up. The options must all be parsed before tftp6_start, because the task walks
// the list without a lock. File contents are not kept: each fetch overwrites the last one's
// buffer.
constexpr uint32_t kBufferBytes = 8192;
constexpr uint32_t kSettleTicks = 3000;   // the static address's duplicate-address detection

struct Fetch {
    IP6N server;
    std::string file;
};
std::vector<Fetch> fetches;

// With n 0 the result is the start value, 811c9dc5 in hex.
uint32_t fnv1a(const uint8_t* p, uint32_t n)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void run_fetches(uintptr_t, uintptr_t)
{
    // Static, so that its 8192 bytes stay off the task's stack.
    static uint8_t buf[kBufferBytes];
    TaskSleep(kSettleTicks);
    for (const Fetch& f : fetches) {
        uint32_t size = sizeof buf;
        const int rc = Nt6TftpRecv(f.server, 0, f.file.c_str(), reinterpret_cast<char*>(buf), &size, nullptr);
        // Keeps the digest inside the buffer: a size of 10000 is logged as it is, but only 8192
        // bytes are hashed.
        const uint32_t stored = size < sizeof buf ? size : sizeof buf;
        DbgPrintf(DBG_WARN, "tftp6 %s: result %d size %u digest %08x", f.file.c_str(), rc, size, fnv1a(buf, stored));
    }
    DbgPrintf(DBG_WARN, "tftp6: done");
}

}  // namespace

bool tftp6_option(const char* name, const char* value)
{
    if (std::strcmp(name, "--tftp6") != 0) return false;
    // Splits at the first comma, so "fe80::1,a,b" asks fe80::1 for "a,b".
    const char* comma = std::strchr(value, ',');
    if (!comma || !comma[1]) return false;
    const std::string server(value, comma);
    Fetch f{{}, comma + 1};
    if (IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(server.c_str()), &f.server) != 0) return false;
    fetches.push_back(f);
    return true;
}

const char* tftp6_usage()
{
    return "  --tftp6 SERVER,FILE   once up, fetch FILE from the IPv6 TFTP server SERVER (8192 bytes\n"
           "                        of room); the result, size and digest go to the log\n";
}

void tftp6_start()
{
    if (fetches.empty()) return;
    if (!TaskCreate(run_fetches, "Tftp6", _oscfg.TaskPriNorm, _oscfg.TaskStkNorm, 0, 0, 0))
        DbgPrintf(DBG_WARN, "tftp6: no task");
}
