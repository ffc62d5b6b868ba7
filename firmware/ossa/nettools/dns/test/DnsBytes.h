// DNS messages as bytes for the tests: names in label form, headers, questions and records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ossa/nettools/dns/dnsmsg.h"

namespace ossa_testing {
namespace dns_bytes {

using Bytes = std::vector<uint8_t>;

// Labels of a dotted name, and the root byte.
inline Bytes wire(const std::string& name)
{
    Bytes b;
    size_t i = 0;
    while (i < name.size()) {
        size_t j = name.find('.', i);
        if (j == std::string::npos) j = name.size();
        b.push_back(static_cast<uint8_t>(j - i));
        b.insert(b.end(), name.begin() + static_cast<long>(i), name.begin() + static_cast<long>(j));
        i = j + 1;
    }
    b.push_back(0);
    return b;
}
inline void put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an, uint16_t ns = 0, uint16_t ar = 0)
{
    Bytes b;
    for (uint16_t v : {id, flags, qd, an, ns, ar}) put16(b, v);
    return b;
}
inline Bytes question(const std::string& name, uint16_t type = T_A)
{
    Bytes b = wire(name);
    put16(b, type);
    put16(b, C_IN);
    return b;
}
// A resource record: owner (wire form), type, class IN, TTL 60, data.
inline Bytes rr(const Bytes& owner, uint16_t type, const Bytes& data)
{
    Bytes b = owner;
    put16(b, type);
    put16(b, C_IN);
    put16(b, 0);
    put16(b, 60);
    put16(b, static_cast<uint16_t>(data.size()));
    return b + data;
}
inline const Bytes kToQuestion = {0xC0, 0x0C};
inline Bytes a_rr(uint8_t last) { return rr(kToQuestion, T_A, {10, 0, 0, last}); }

// The answer to query (as sent): its identifier and question, then the records.
inline Bytes reply_to(const Bytes& query, uint16_t flags, uint16_t an, const Bytes& records = {}, uint16_t ns = 0,
                      uint16_t ar = 0)
{
    const uint16_t id = static_cast<uint16_t>(query.at(0) << 8 | query.at(1));
    return header(id, flags, 1, an, ns, ar) + Bytes(query.begin() + 12, query.end()) + records;
}

}  // namespace dns_bytes
}  // namespace ossa_testing
