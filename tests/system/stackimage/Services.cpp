// The stack image's services (Services.h).
#include "tests/system/stackimage/Services.h"

#include <cstring>

#include "ossa/nettools/daemon/daemon.h"
#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"
#include "ossa/tools/servers/servers.h"

namespace {

constexpr uint32_t kTcpBufferBytes = 65536;   // windows reach their 65535-byte ceiling
constexpr size_t kTestServerCount = sizeof kTestServers / sizeof kTestServers[0];

bool testServers;
void* handles[kTestServerCount];

void test_servers_start(bool withUdpEcho)
{
    _ipcfg.SockTcpTxBufSize = _ipcfg.SockTcpRxBufSize = _ipcfg.SockTcpRxLimit = kTcpBufferBytes;
    for (size_t i = 0; i < kTestServerCount; ++i) {
        const TESTSERVER& t = kTestServers[i];
        if (t.Type == DAEMON_TYPE_DATAGRAM && !withUdpEcho) continue;
        handles[i] = DaemonNew(t.Type, 0, t.LocalPort, t.pCb, static_cast<uint32_t>(_oscfg.TaskPriNorm),
                               static_cast<uint32_t>(_oscfg.TaskStkNorm), 0, t.MaxSpawn);
        if (!handles[i]) DbgPrintf(DBG_WARN, "stack image: no test server on port %u", static_cast<unsigned>(t.LocalPort));
    }
}

void test_servers_stop()
{
    for (void*& h : handles) {
        DaemonFree(h);   // a null handle is ignored
        h = nullptr;
    }
}

struct Service {
    const char* name;
    bool* selected;
    void (*start)(bool withUdpEcho);
    void (*stop)();
};
const Service kServices[] = {
    {"test-servers", &testServers, test_servers_start, test_servers_stop},
};

}  // namespace

bool services_select(const char* list)
{
    while (*list) {
        const char* end = std::strchr(list, ',');
        const size_t len = end ? static_cast<size_t>(end - list) : std::strlen(list);
        bool known = false;
        for (const Service& s : kServices) {
            if (std::strlen(s.name) == len && std::strncmp(s.name, list, len) == 0) {
                *s.selected = known = true;
            }
        }
        if (!known) return false;
        list += len + (end ? 1 : 0);
    }
    return true;
}

bool services_test_servers() { return testServers; }

const char* services_usage()
{
    return "  --services NAME[,NAME...]\n"
           "                        services to start: test-servers (behind the server daemon, IPv4:\n"
           "                        TCP echo 7, UDP echo 7, data sources 1000 and 1002, null sink\n"
           "                        1001, out-of-band sender 999)\n";
}

void services_start(bool withUdpEcho)
{
    for (const Service& s : kServices)
        if (*s.selected) s.start(withUdpEcho);
}

void services_stop()
{
    for (const Service& s : kServices)
        if (*s.selected) s.stop();
}
