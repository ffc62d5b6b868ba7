/*
 * Runs scripted DNS name servers inside the test's own IP stack, so that a lookup's queries can be
 * recorded and then answered, misanswered or ignored. Creating a server binds two sockets on one
 * address, enters that address in the configuration and starts a task that loops in serve(). The
 * test and that task share the ScriptedServer record, which must therefore outlive the task.
 * Teardown closes the sockets to end the loop and waits for the semaphore before it frees the
 * record.
 */
#include "ossa/nettools/dns/test/DnsFixture.h"

#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/os/osif.h"
#include "vsoc/Random.h"

namespace ossa_testing {
namespace {

using dns_bytes::Bytes;

// Shorter than the resolver's 2-second try, so a stray datagram arrives while a try is still
// waiting.
constexpr int32_t kChatterMs = 1500;
constexpr int kChatterPerQuery = 6;
uint16_t nextId;

// Increments before each 16-bit store, so the first two-byte draw after SetUp is 1 and the next 2;
// an odd n ends with a single byte.
int counting_ids(void* p, size_t n)
{
    for (size_t i = 0; i < n; i += 2) {
        ++nextId;
        std::memcpy(static_cast<uint8_t*>(p) + i, &nextId, n - i < 2 ? n - i : 2);
    }
    return 0;
}

// ip is stored unchanged and must already be in network order; port is in host order.
sockaddr_in address(uint32_t ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(port);
    a.sin_addr.s_addr = ip;
    return a;
}

SOCKET udp_on(uint32_t ip, uint16_t port)
{
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = address(ip, port);
    if (s != INVALID_SOCKET && OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) == 0) return s;
    if (s != INVALID_SOCKET) fdClose(s);
    return INVALID_SOCKET;
}

void send_to(SOCKET s, const Bytes& msg, const sockaddr_in& to)
{
    Bytes copy = msg;
    OSSA_sendto(s, copy.data(), static_cast<int>(copy.size()), 0, reinterpret_cast<const sockaddr*>(&to), SOCKADDR_IN_LEN);
}

// Serves until the test closes its sockets.
void serve(uintptr_t arg, uintptr_t)
{
    auto& srv = *reinterpret_cast<ScriptedServer*>(arg);
    sockoptval::timeval32 tv = {kChatterMs / 1000, (kChatterMs % 1000) * 1000};
    if (srv.chatter) OSSA_setsockopt(srv.s53, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in last{};
    int chatterLeft = 0;
    uint8_t buf[600];
    for (;;) {
        sockaddr_in from{};
        int len = sizeof from;
        const int n = OSSA_recvfrom(srv.s53, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // A timeout sends a bare header with identifier 0 to the last asker. chatterLeft is 0
        // until a query arrives, so last is set before its first use.
        if (n < 0 && fdError() == OSSA_EWOULDBLOCK) {
            if (chatterLeft-- > 0) send_to(srv.other, dns_bytes::header(0, DNS_FLAG_QR, 1, 0), last);
            continue;
        }
        if (n < 0) break;
        const Bytes query(buf, buf + n);
        srv.queries.push_back({now_ticks(), static_cast<uint16_t>(n >= 2 ? OKU_getBe16(buf) : 0), query});
        last = from;
        chatterLeft = kChatterPerQuery;
        // Without a script the query is recorded but stays unanswered, as from a silent server.
        if (!srv.script) continue;
        for (const Datagram& d : srv.script(query)) send_to(d.fromPort == 53 ? srv.s53 : srv.other, d.msg, from);
    }
    // The task's last use of srv; TearDown may free it from here on.
    SemPost(srv.ended);
}

}  // namespace

void DnsTest::SetUp()
{
    IpStackTest::SetUp();
    ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
    nextId = 0;
    OSSA_randomSource = counting_ids;
    llEnter();
    second = BindNew(&testDev, kSecondIp, kOurMask);
    llExit();
    ASSERT_NE(second, nullptr);
    std::memset(buffer, 0xEE, sizeof buffer);
}

void DnsTest::TearDown()
{
    for (auto& srv : servers) {
        fdClose(srv->s53);
        fdClose(srv->other);
        EXPECT_EQ(SemPend(srv->ended, 1000), 1) << "a scripted server did not end";
        SemDelete(srv->ended);
    }
    servers.clear();
    OSSA_randomSource = vsoc_random_fill;
    llEnter();
    if (second) BindFree(second);
    llExit();
    fdCloseSession(TaskSelf());
    IpStackTest::TearDown();
}

ScriptedServer& DnsTest::server(uint32_t addr, std::function<std::vector<Datagram>(const Bytes&)> script, bool chatter)
{
    auto srv = std::make_unique<ScriptedServer>();
    srv->chatter = chatter;
    srv->addr = addr;
    srv->script = std::move(script);
    srv->s53 = udp_on(addr, 53);
    srv->other = udp_on(addr, kOtherPort);
    srv->ended = SemCreate(0);
    EXPECT_NE(srv->s53, INVALID_SOCKET);
    EXPECT_NE(srv->other, INVALID_SOCKET);
    name_server(addr);
    // The task keeps this raw pointer; the record is on the heap, so it stays put when the vector
    // grows.
    EXPECT_NE(TaskCreate(serve, "dnsserver", kServerPriority, 8192, reinterpret_cast<uintptr_t>(srv.get()), 0, 0), nullptr);
    servers.push_back(std::move(srv));
    return *servers.back();
}

void DnsTest::name_server(uint32_t addr)
{
    EXPECT_GE(CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, DNS_SYSINFO_NAMESERVER, CFG_ADD_DUPLICATE, sizeof addr, &addr, nullptr), 0);
}

size_t DnsTest::datagrams_out() const
{
    size_t n = 0;
    for (const Bytes& f : sent_of_type(0x0800)) {
        // A first byte of 0x45 gives a 20-byte IP header, so UDP starts at 34 and its destination
        // port at 36.
        const size_t uh = 14 + (f[14] & 0x0F) * 4;
        if (f[14 + 9] == 17 && be16(f, uh + 2) == 53) ++n;
    }
    return n;
}

std::vector<uint32_t> DnsTest::v4_addresses()
{
    std::vector<uint32_t> out;
    for (int i = 0; i < host()->h_addrcnt; ++i) {
        uint32_t a;
        // Copied bytewise because the resolver's addresses may have any alignment.
        std::memcpy(&a, host()->h_addr_list[i], 4);
        out.push_back(a);
    }
    return out;
}

}  // namespace ossa_testing
