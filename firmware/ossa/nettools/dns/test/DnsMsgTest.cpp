// DNS messages as bytes: queries written for question records, and crafted replies read, each
// refused or read only as far as its bytes hold, with every record given back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ossa/nettools/dns/dnsmsg.h"
#include "ossa/nettools/dns/test/DnsBytes.h"
#include "ossa/os/mem.h"
#include "ossa/test/StackFixture.h"

namespace ossa_testing {
namespace {

using namespace dns_bytes;

// Runs the message writer and reader directly on byte strings, without sockets or a resolver.
// read() lays a crafted reply into the fixture's buffer and has DNSGetReply fill the fixture's one
// DNSREPLY, whose counts and record chain the tests then compare. That reply must be freed before
// the next read(), which is why the loops free it on each pass; a record lost on the way shows in
// the block count of TearDown.
constexpr uint16_t kId = 0x4D2;
constexpr uint16_t kResponse = DNS_FLAG_QR | DNS_FLAG_RD | DNS_FLAG_RA;

class DnsMsgTest : public ::testing::Test {
protected:
    void SetUp() override { _mmInit(); }
    // The records have to go back before the blocks are counted. Tests that free in a loop arrive
    // here with a reply already freed, so this relies on DNSReplyFree leaving the struct empty.
    void TearDown() override
    {
        DNSReplyFree(&reply, 0);
        EXPECT_EQ(blocks_in_use(), 0u) << "a record outlived its reply";
    }
    // Reads msg as received (cc = its size, unless given) from the front of a 1000-byte buffer
    // whose other bytes are stale records.
    int read(const Bytes& msg, int cc = -1)
    {
        std::memset(buffer, 0, sizeof buffer);
        std::memcpy(buffer, msg.data(), msg.size());
        // The filler is made of well-formed A records: a reader that runs past cc finds something
        // it can parse and its count comes out too high, where zero bytes might have stopped it
        // unnoticed.
        const Bytes stale = a_rr(99);
        for (size_t at = msg.size(); at + stale.size() <= sizeof buffer; at += stale.size())
            std::memcpy(buffer + at, stale.data(), stale.size());
        // Only a negative cc stands for the message's size; 0 is passed on as nothing received.
        // The cast needs the alignment given to buffer.
        return DNSGetReply(reinterpret_cast<DNSHDR*>(buffer), kId, cc < 0 ? static_cast<int>(msg.size()) : cc, &reply);
    }
    // Walks exactly NumAns links, so the names also show that the count agrees with the chain.
    std::vector<std::string> answer_names() const
    {
        std::vector<std::string> out;
        const DNSREC* r = reply.pAns;
        for (uint16_t i = 0; i < reply.NumAns; ++i, r = r->pNext) out.emplace_back(r->Name);
        return out;
    }

    alignas(4) uint8_t buffer[1000];
    DNSREPLY reply{};
};

TEST_F(DnsMsgTest, QueriesAreWrittenAsUncompressedLabelsWithRecursionDesired)
{
    struct Case {
        std::string name;
        uint16_t type, id;
        Bytes bytes;   // empty: refused
    };
    const std::string long63(63, 'x'), long64(64, 'x');
    // The first case spells out its bytes, so it does not lean on the helpers that build the
    // others. Empty labels are dropped, which makes ".a..b." the same as "a.b", and an empty name
    // becomes the lone zero of the root. A label length has six bits, hence 63 passes and 64 is
    // refused with a result of 0.
    const Case cases[] = {
        {"a.bc", T_A, 2, {0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x61, 0x02, 0x62, 0x63, 0x00, 0x00, 0x01, 0x00, 0x01}},
        {".a..b.", T_A, 2, header(2, DNS_FLAG_RD, 1, 0) + Bytes{1, 'a', 1, 'b', 0, 0, 1, 0, 1}},
        {"", T_A, 2, header(2, DNS_FLAG_RD, 1, 0) + Bytes{0, 0, 1, 0, 1}},
        {"10.1.168.192.in-addr.arpa", T_PTR, 0xBEEF, header(0xBEEF, DNS_FLAG_RD, 1, 0) + question("10.1.168.192.in-addr.arpa", T_PTR)},
        {"host1.lan", T_AAAA, 7, header(7, DNS_FLAG_RD, 1, 0) + question("host1.lan", T_AAAA)},
        {long63 + ".lan", T_A, 1, header(1, DNS_FLAG_RD, 1, 0) + question(long63 + ".lan")},
        {long64 + ".lan", T_A, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DNSREC q{};
        // Copies at most one character less than the field holds; the zeroed record supplies the
        // terminator.
        std::strncpy(q.Name, c.name.c_str(), sizeof q.Name - 1);
        q.Type = c.type;
        q.Class = C_IN;
        DNSHDR msg{};
        const int n = DNSBuildRequest(&msg, c.id, &q);
        ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
        EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&msg), reinterpret_cast<uint8_t*>(&msg) + n), c.bytes);
    }
}

TEST_F(DnsMsgTest, CraftedRepliesAreRefusedOrReadOnlyAsFarAsTheirBytesHold)
{
    const Bytes q = question("a.bc");
    // A 12-byte header and a 10-byte question, so whatever is appended to ok starts at offset 22.
    // The pointer cases below count on that.
    const Bytes ok = header(kId, kResponse, 1, 1) + q;
    const Bytes name125 = wire(std::string(61, 'c') + "." + std::string(63, 'd'));   // 125 characters
    const Bytes name126 = wire(std::string(62, 'c') + "." + std::string(63, 'd'));
    Bytes tenA = header(kId, kResponse, 1, 10) + q;
    for (uint8_t i = 1; i <= 10; ++i) tenA = tenA + a_rr(i);
    // The oversized A record is dropped but its length still leads to the next one, which is read.
    Bytes longData = header(kId, kResponse, 1, 2) + q + rr(kToQuestion, T_A, Bytes(200, 7)) + a_rr(2);
    struct Case {
        const char* what;
        Bytes msg;
        int cc;          // -1: the message's size
        int result;
        uint16_t numAns, numAuth, numAux;
        std::vector<std::string> names;   // of the answers
    };
    // A result of 0 means the message is not taken as a reply at all: wrong identifier, QR clear,
    // not exactly one question, or under 12 bytes. A result of 1 with no records is a reply whose
    // records could not be read or, with TC set, were left out. The pointer past the end, 0xC1F4,
    // aims at offset 500, outside the message yet inside the buffer. In the loop case the owner
    // points to offset 14, which points to 12, whose label "a" leads to 14 again.
    const Case cases[] = {
        {"QR clear", header(kId, DNS_FLAG_RD, 1, 1) + q + a_rr(1), -1, 0, 0, 0, 0, {}},
        {"another identifier", header(kId + 1, kResponse, 1, 1) + q + a_rr(1), -1, 0, 0, 0, 0, {}},
        {"no question", header(kId, kResponse, 0, 1) + a_rr(1), -1, 0, 0, 0, 0, {}},
        {"two questions", header(kId, kResponse, 2, 1) + q + q + a_rr(1), -1, 0, 0, 0, 0, {}},
        {"shorter than its header", header(kId, kResponse, 1, 1), 11, 0, 0, 0, 0, {}},
        {"nothing received", header(kId, kResponse, 1, 1), 0, 0, 0, 0, 0, {}},
        {"TC set with answers", header(kId, kResponse | DNS_FLAG_TC, 1, 1) + q + a_rr(1), -1, 1, 0, 0, 0, {}},
        {"owner a pointer to the question", ok + a_rr(1), -1, 1, 1, 0, 0, {"a.bc"}},
        {"ten A records", tenA, -1, 1, 10, 0, 0, std::vector<std::string>(10, "a.bc")},
        {"type 15 between two A", header(kId, kResponse, 1, 3) + q + a_rr(1) + rr(kToQuestion, 15, {0, 1, 0}) + a_rr(2), -1, 1, 2, 0, 0, {"a.bc", "a.bc"}},
        {"A data of 200 skipped", longData, -1, 1, 1, 0, 0, {"a.bc"}},
        {"CNAME target of 125", ok + rr(kToQuestion, T_CNAME, name125), -1, 1, 1, 0, 0, {"a.bc"}},
        {"CNAME target of 126", header(kId, kResponse, 1, 2) + q + a_rr(1) + rr(kToQuestion, T_CNAME, name126), -1, 1, 1, 0, 0, {"a.bc"}},
        {"additional count apart from answers", header(kId, kResponse, 1, 1, 0, 2) + q + a_rr(1) + a_rr(2) + a_rr(3), -1, 1, 1, 0, 2, {"a.bc"}},
        {"records past the received length", header(kId, kResponse, 1, 5) + q + a_rr(1), -1, 1, 1, 0, 0, {"a.bc"}},
        {"a record cut by the received length", ok + a_rr(1), static_cast<int>(ok.size() + 5), 1, 0, 0, 0, {}},
        {"pointer to itself", ok + Bytes{0xC0, static_cast<uint8_t>(ok.size())} + Bytes(10, 0), -1, 1, 0, 0, 0, {}},
        {"pointer forward", ok + Bytes{0xC0, static_cast<uint8_t>(ok.size() + 2), 0} + Bytes(10, 0), -1, 1, 0, 0, 0, {}},
        {"two pointers in a loop", header(kId, kResponse, 1, 1) + Bytes{1, 'a', 0xC0, 0x0C, 0, 1, 0, 1} + rr({0xC0, 0x0E}, T_A, {1, 2, 3, 4}), -1, 1, 0, 0, 0, {}},
        {"pointer past the end", ok + Bytes{0xC1, 0xF4} + Bytes(10, 0), -1, 1, 0, 0, 0, {}},
        {"label of 64", ok + rr(Bytes{64} + Bytes(64, 'x') + Bytes{0}, T_A, {1, 2, 3, 4}), -1, 1, 0, 0, 0, {}},
        {"reserved label type 0x80", ok + rr(Bytes{0x81, 'x', 0}, T_A, {1, 2, 3, 4}), -1, 1, 0, 0, 0, {}},
        {"label past the end", ok + Bytes{40, 'x'}, -1, 1, 0, 0, 0, {}},
        {"unreadable question", header(kId, kResponse, 1, 1) + Bytes{0xC0, 0x0C, 0, 1, 0, 1} + a_rr(1), -1, 1, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.msg, c.cc), c.result);
        EXPECT_EQ(reply.NumAns, c.numAns);
        EXPECT_EQ(reply.NumAuth, c.numAuth);
        EXPECT_EQ(reply.NumAux, c.numAux);
        EXPECT_EQ(answer_names(), c.names);
        DNSReplyFree(&reply, 0);
    }
}

TEST_F(DnsMsgTest, AReplyCutAtAnyByteKeepsOnlyTheRecordsWhollyReceived)
{
    const Bytes head = header(kId, kResponse, 1, 3) + question("a.bc");
    const Bytes msg = head + a_rr(1) + a_rr(2) + a_rr(3);
    const size_t recordLen = a_rr(1).size();
    // With 22 bytes of header and question and 16 per record, 37 bytes give no record, 38 give one
    // and 70 give three. From 12 to 21 bytes the question is cut, which still counts as a reply,
    // without answers.
    for (size_t cc = 0; cc <= msg.size(); ++cc) {
        SCOPED_TRACE(cc);
        EXPECT_EQ(read(msg, static_cast<int>(cc)), cc >= 12 ? 1 : 0);
        EXPECT_EQ(reply.NumAns, cc >= head.size() ? (cc - head.size()) / recordLen : 0);
        DNSReplyFree(&reply, 0);
    }
}

TEST_F(DnsMsgTest, NothingPast512BytesIsRead)
{
    // A record of an unknown type pads the reply so that its A record ends at byte 512 or 513.
    for (const size_t end : {size_t{512}, size_t{513}}) {
        SCOPED_TRACE(end);
        const Bytes head = header(kId, kResponse, 1, 2) + question("a.bc");
        // The 12 is what a record takes before its data: 2 for the owner pointer, 10 for type,
        // class, time to live and length. For an end of 512 the padding is 512 - 22 - 12 - 16 =
        // 462 bytes.
        const size_t pad = end - head.size() - 12 - a_rr(1).size();
        const Bytes msg = head + rr(kToQuestion, 15, Bytes(pad, 0)) + a_rr(1);
        ASSERT_EQ(msg.size(), end);
        EXPECT_EQ(read(msg), 1);
        EXPECT_EQ(reply.NumAns, end <= DNS_MSG_MAX ? 1 : 0);
        DNSReplyFree(&reply, 0);
    }
}

TEST_F(DnsMsgTest, AnOwnerPointerToAnyOffsetReadsBackwardsOrNotAtAll)
{
    const Bytes head = header(kId, kResponse, 1, 1) + question("a.bc");
    const size_t at = head.size();   // where the pointer lies
    // Runs from the header's first byte to offset 38, the first one behind the 38-byte message,
    // where a stale record begins.
    for (size_t target = 0; target <= at + 16; ++target) {
        SCOPED_TRACE(target);
        const Bytes msg = head + rr({static_cast<uint8_t>(0xC0 | target >> 8), static_cast<uint8_t>(target)}, T_A, {1, 2, 3, 4});
        EXPECT_EQ(read(msg), 1);
        // A pointer to itself or to anything later must yield no record. For targets before it
        // other than 12, the result depends on which header or question bytes are taken as a
        // label, so only the return value and the freeing of the records are checked.
        if (target >= at) EXPECT_EQ(reply.NumAns, 0);
        if (target == 12) EXPECT_EQ(answer_names(), std::vector<std::string>{"a.bc"});
        DNSReplyFree(&reply, 0);
    }
}

TEST_F(DnsMsgTest, RecordDataIsReadByType)
{
    const Bytes q = question("host1.lan");
    const Bytes msg = header(kId, kResponse | DNS_FLAG_AA | 3, 1, 3) + q + rr(kToQuestion, T_CNAME, wire("real.lan")) +
                      rr(wire("real.lan"), T_A, {192, 168, 1, 10}) +
                      rr(kToQuestion, T_AAAA, Bytes{0x20, 0x01, 0x0d, 0xb8} + Bytes(11, 0) + Bytes{1});
    ASSERT_EQ(read(msg), 1);
    // The flags come through unchanged, with the response code 3 in their low bits; an error code
    // does not keep the records from being read.
    EXPECT_EQ(reply.Flags, kResponse | DNS_FLAG_AA | 3);
    ASSERT_EQ(reply.NumAns, 3);
    const DNSREC* cname = reply.pAns;
    EXPECT_STREQ(reinterpret_cast<const char*>(cname->Data), "real.lan");
    EXPECT_EQ(cname->DataLength, 9);   // the text and its terminator
    EXPECT_EQ(cname->Ttl, 60u);
    const DNSREC* a = cname->pNext;
    EXPECT_STREQ(a->Name, "real.lan");
    EXPECT_EQ(a->DataLength, 4);
    EXPECT_EQ(Bytes(a->Data, a->Data + 4), (Bytes{192, 168, 1, 10}));
    const DNSREC* aaaa = a->pNext;
    EXPECT_EQ(aaaa->Type, T_AAAA);
    EXPECT_EQ(aaaa->DataLength, 16);
    EXPECT_EQ(aaaa->Data[15], 1);
}

TEST_F(DnsMsgTest, TheReplysQuestionMustBeTheQuerysWhateverTheLetterCase)
{
    DNSREC query{};
    std::strcpy(query.Name, "Host1.LAN");
    query.Type = T_A;
    query.Class = C_IN;
    struct Case {
        const char* what;
        Bytes msg;
        int expected;
    };
    // The longer name begins with the whole name asked for, so a comparison that stopped at the
    // shorter one's end would accept it. The message cut short has the right name but lacks the
    // four bytes of type and class.
    const Case cases[] = {
        {"same name in other letters", header(kId, kResponse, 1, 0) + question("hOST1.lan"), 1},
        {"another name", header(kId, kResponse, 1, 0) + question("host2.lan"), 0},
        {"a longer name", header(kId, kResponse, 1, 0) + question("host1.lan.example"), 0},
        {"another type", header(kId, kResponse, 1, 0) + question("host1.lan", T_AAAA), 0},
        {"cut short", header(kId, kResponse, 1, 0) + wire("host1.lan"), 0},
        {"no question", header(kId, kResponse, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DNSReplyAsks(reinterpret_cast<const DNSHDR*>(c.msg.data()), static_cast<int>(c.msg.size()), &query), c.expected);
    }
}

}  // namespace
}  // namespace ossa_testing
