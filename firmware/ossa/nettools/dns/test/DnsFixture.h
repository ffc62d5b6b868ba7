// The resolver on a running stack: scripted name servers are tasks with UDP sockets on the
// stack's own addresses (reached over the loop-back path), each recording the queries it got
// with their virtual time and answering by a script; the resolver runs in the runner task.
// Query identifiers come from a counting stand-in for the random source.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvo/knl/Clock.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dns/dns.h"
#include "ossa/nettools/dns/test/DnsBytes.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

namespace ossa_testing {

constexpr uint32_t kSecondIp = IPN_ADDR(192, 168, 77, 1);   // also ours: a second server's
constexpr uint16_t kOtherPort = 5300;                        // a scripted server's foreign port
constexpr int kServerPriority = 3;

struct Datagram {
    uint16_t fromPort;   // 53, or kOtherPort for a datagram that is not the server's
    dns_bytes::Bytes msg;
};

// One scripted server on addr: every query is recorded and answered with what the script
// gives (nothing: a silent server). With chatter, a datagram from kOtherPort goes to the last
// querier whenever 1.5 s pass without a query, six times after each query.
struct ScriptedServer {
    struct Query {
        uint32_t tick;
        uint16_t id;
        dns_bytes::Bytes bytes;
    };
    uint32_t addr = 0;
    std::function<std::vector<Datagram>(const dns_bytes::Bytes&)> script;
    bool chatter = false;
    std::vector<Query> queries;
    SOCKET s53 = INVALID_SOCKET, other = INVALID_SOCKET;
    void* ended = nullptr;
};

class DnsTest : public IpStackTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A scripted server on addr (kOurIp or kSecondIp), configured as the next name server.
    ScriptedServer& server(uint32_t addr, std::function<std::vector<Datagram>(const dns_bytes::Bytes&)> script = {},
                           bool chatter = false);
    // A name server entry for an address that nothing local answers.
    void name_server(uint32_t addr);
    // UDP frames the device sent to port 53 (name servers beyond the stack).
    size_t datagrams_out() const;

    HOSTENT* host() { return reinterpret_cast<HOSTENT*>(buffer); }
    std::string name() { return host()->h_name ? host()->h_name : "(null)"; }
    std::vector<uint32_t> v4_addresses();

    alignas(8) uint8_t buffer[512];
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    void* second = nullptr;   // kSecondIp's binding
};

}  // namespace ossa_testing
