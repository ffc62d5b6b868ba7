// Fuzz target: DNS replies as the resolver receives them (DNSGetReply, then the question check
// DNSReplyAsks), the input being the datagram itself (its first 1000 bytes, the resolver's
// receive room), answered to the identifier it carries. Every record of an accepted reply
// must lie in its list, with its names terminated within their room and its data length within
// its field; releasing the reply must give every block back.
#include <cstring>

#include "ossa/nettools/dns/dnsmsg.h"
#include "ossa/os/mem.h"
#include "ossa/stack/dreb/netif.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

constexpr size_t kReceiveRoom = 1000;

uint32_t blocks_in_use()
{
    uint32_t n = 0;
    for (uint32_t c : _mmStats.BlockCount) n += c;
    return n;
}

void check_list(const DNSREC* r, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i, r = r->pNext) {
        if (!r) vornet_fuzz::fail("a count exceeds its list");
        if (strnlen(r->Name, DNS_READ_ROOM) >= DNS_READ_ROOM) vornet_fuzz::fail("an owner name beyond its room");
        if (r->DataLength > sizeof r->Data) vornet_fuzz::fail("a data length beyond its field");
        const bool named = r->Type == T_NS || r->Type == T_CNAME || r->Type == T_PTR;
        // A label may carry any byte, a zero too: the name's own terminator ends its length.
        if (named && (r->DataLength == 0 || r->DataLength > DNS_READ_ROOM || r->Data[r->DataLength - 1] != 0))
            vornet_fuzz::fail("a name in the data beyond its room");
    }
}

}  // namespace

void vornet_fuzz::startUp() { _mmInit(); }

// The stack's device table, which the reader never reaches: no devices.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[1] = {{nullptr}};

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    alignas(4) static uint8_t buffer[kReceiveRoom];
    const size_t cc = bytes.size() < kReceiveRoom ? bytes.size() : kReceiveRoom;
    std::memset(buffer, 0xC0, sizeof buffer);   // stale bytes past the datagram: pointers everywhere
    std::memcpy(buffer, bytes.data(), cc);
    const uint16_t id = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
    const uint32_t before = blocks_in_use();
    DNSREPLY reply;
    const auto* msg = reinterpret_cast<const DNSHDR*>(buffer);
    if (DNSGetReply(msg, id, static_cast<int>(cc), &reply)) {
        check_list(reply.pAns, reply.NumAns);
        check_list(reply.pAuth, reply.NumAuth);
        check_list(reply.pAux, reply.NumAux);
    } else if (reply.NumAns || reply.NumAuth || reply.NumAux) {
        fail("a refused reply holds records");
    }
    DNSREC query{};
    std::strcpy(query.Name, "host1.lan");
    query.Type = T_A;
    query.Class = C_IN;
    (void)DNSReplyAsks(msg, static_cast<int>(cc), &query);
    DNSReplyFree(&reply, 0);
    if (blocks_in_use() != before) fail("a reply's records were not all given back");
}
