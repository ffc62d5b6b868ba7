// Test helpers for the DHCP client: a server's reply built field by field, the options of a
// message read back, and the system-information entries the client published.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/test/IpFixture.h"

namespace ossa_testing {

// A reply as a server sends it; each field may be spoiled before bytes() is read.
struct Reply {
    uint8_t op = 2;
    Bytes xid, chaddr;
    uint32_t yiaddr, server;
    uint8_t cookie[4] = {99, 130, 83, 99};
    uint8_t type, typeLength = 1, serverLength = 4;
    uint32_t lease = 3600;   // 0: no option 51
    Bytes extra;             // further options, after 53, 54 and 51
    bool end = true;
    size_t cut = 0;          // when non-zero, the reply is cut to this many bytes

    Reply(uint8_t t, const Bytes& x, const Bytes& mac, uint32_t yi, uint32_t srv)
        : xid(x), chaddr(mac), yiaddr(yi), server(srv), type(t)
    {
    }
    Bytes bytes() const
    {
        Bytes b(DHCP_OPTIONS_OFFSET, 0);
        b[0] = op;
        b[1] = 1;
        b[2] = 6;
        std::memcpy(&b[4], xid.data(), 4);
        std::memcpy(&b[16], &yiaddr, 4);
        std::memcpy(&b[28], chaddr.data(), chaddr.size());
        std::memcpy(&b[236], cookie, 4);
        if (type) {
            b.insert(b.end(), {53, typeLength});
            if (typeLength) b.push_back(type);
        }
        if (server) {
            b.insert(b.end(), {54, serverLength});
            const uint8_t* s = reinterpret_cast<const uint8_t*>(&server);
            b.insert(b.end(), s, s + 4);
            b.resize(b.size() + serverLength - 4, 0);
        }
        if (lease) {
            const uint32_t n = HNC32(lease);
            b.insert(b.end(), {51, 4});
            b.insert(b.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        }
        b.insert(b.end(), extra.begin(), extra.end());
        if (end) b.push_back(255);
        if (cut) b.resize(cut);
        return b;
    }
};

// The options of a message (from its cookie on) by number; *ended tells whether End was met
// inside the message.
inline std::map<int, Bytes> options_of(const Bytes& m, bool* ended = nullptr)
{
    std::map<int, Bytes> out;
    if (ended) *ended = false;
    for (size_t i = DHCP_OPTIONS_OFFSET; i < m.size();) {
        if (m[i] == 0) {
            ++i;
            continue;
        }
        if (m[i] == 255) {
            if (ended) *ended = true;
            break;
        }
        if (i + 1 >= m.size() || i + 2 + m[i + 1] > m.size()) break;
        out[m[i]] = Bytes(m.begin() + static_cast<long>(i) + 2, m.begin() + static_cast<long>(i) + 2 + m[i + 1]);
        i += 2 + m[i + 1];
    }
    return out;
}

// The entries of system-information item `item`, in instance order.
inline std::vector<Bytes> info(uint32_t item)
{
    std::vector<Bytes> out;
    uint8_t b[256];
    for (uint32_t i = 1; int n = CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, item, i, sizeof b, b); ++i)
        out.emplace_back(b, b + n);
    return out;
}

}  // namespace ossa_testing
