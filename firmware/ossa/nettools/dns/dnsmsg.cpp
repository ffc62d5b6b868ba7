// DNS messages (dnsmsg.h): the query writer, the reply reader and its name reader.
#include "ossa/nettools/dns/dnsmsg.h"

#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/os/mem.h"

namespace {

constexpr size_t kHeaderLen = 12;
constexpr uint8_t kPointer = 0xC0;   // the two top bits of a compression pointer
constexpr size_t kQuestionTail = 4;  // type, class
constexpr size_t kRecordTail = 10;   // type, class, TTL, data length

// The bytes of a received message that may be read: [0, end).
struct Msg {
    const uint8_t* p;
    size_t end;
};

// Reads the name at pos into out (room bytes, terminator included): the characters produced
// with the terminator, or 0 when the name is unreadable. *used gets the bytes the name takes
// at pos. A pointer must lead before the labels read so far (runStart), so every jump goes
// back and the walk ends without a depth count or recursion.
size_t read_name(const Msg& m, size_t pos, char* out, size_t room, size_t* used)
{
    const size_t start = pos;
    size_t runStart = pos;
    size_t n = 0;
    bool jumped = false;
    for (;;) {
        if (pos >= m.end) return 0;
        const uint8_t b = m.p[pos];
        if ((b & kPointer) == kPointer) {
            if (pos + 1 >= m.end) return 0;
            const size_t target = OKU_getBe16(m.p + pos) & ~(kPointer << 8);
            if (target >= runStart) return 0;
            if (!jumped) *used = pos + 2 - start;
            jumped = true;
            pos = runStart = target;
            continue;
        }
        if (b & kPointer) return 0;   // reserved label types
        if (b == 0) {
            if (n + 1 > room) return 0;
            out[n] = 0;
            if (!jumped) *used = pos + 1 - start;
            return n + 1;
        }
        if (pos + 1 + b > m.end) return 0;
        const size_t dot = n > 0 ? 1 : 0;
        if (n + dot + b + 1 > room) return 0;
        if (dot) out[n++] = '.';
        std::memcpy(out + n, m.p + pos + 1, b);
        n += b;
        pos += 1 + b;
    }
}

// The labels of a dotted name, empty ones skipped: calls f(label, length) for each.
template <typename F>
void for_each_label(const char* name, size_t len, F f)
{
    for (size_t i = 0; i < len;) {
        if (name[i] == '.') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < len && name[j] != '.') ++j;
        f(name + i, j - i);
        i = j;
    }
}

// Writes name as labels and the root byte at out; the bytes written.
size_t write_name(uint8_t* out, const char* name, size_t len)
{
    size_t n = 0;
    for_each_label(name, len, [&](const char* label, size_t k) {
        out[n++] = static_cast<uint8_t>(k);
        std::memcpy(out + n, label, k);
        n += k;
    });
    out[n++] = 0;
    return n;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// name's labels joined by single dots, letters in lower case, into out (DNS_NAME_ROOM + 1 bytes).
void canonical(const char* name, char* out)
{
    size_t n = 0;
    for_each_label(name, strnlen(name, DNS_NAME_ROOM), [&](const char* label, size_t k) {
        if (n) out[n++] = '.';
        for (size_t i = 0; i < k; ++i) out[n++] = fold(label[i]);
    });
    out[n] = 0;
}

// Whether two dotted names have the same labels, letters compared without regard to case.
bool same_name(const char* a, const char* b)
{
    char ca[DNS_NAME_ROOM + 1], cb[DNS_NAME_ROOM + 1];
    canonical(a, ca);
    canonical(b, cb);
    return std::strcmp(ca, cb) == 0;
}

DNSREC* new_record()
{
    return static_cast<DNSREC*>(mmAlloc(sizeof(DNSREC)));
}

// Reads the fixed fields and the data of the resource record behind its owner name at pos into
// r; false when they do not lie within the message. keep says whether the record is one this
// module keeps; pos then stands behind the record's data.
bool read_record_body(const Msg& m, size_t& pos, DNSREC& r, bool& keep)
{
    if (pos + kRecordTail > m.end) return false;
    r.Type = OKU_getBe16(m.p + pos);
    r.Class = OKU_getBe16(m.p + pos + 2);
    r.Ttl = OKU_getBe32(m.p + pos + 4);
    const uint16_t len = OKU_getBe16(m.p + pos + 8);
    const size_t data = pos + kRecordTail;
    if (data + len > m.end) return false;
    pos = data + len;
    keep = false;
    switch (r.Type) {
    case T_A:
    case T_AAAA:
        if (len > sizeof r.Data) return true;
        std::memcpy(r.Data, m.p + data, len);
        r.DataLength = len;
        keep = true;
        return true;
    case T_NS:
    case T_CNAME:
    case T_PTR: {
        size_t used = 0;
        const size_t produced = read_name(m, data, reinterpret_cast<char*>(r.Data), DNS_READ_ROOM, &used);
        if (produced == 0) return false;
        r.DataLength = static_cast<uint16_t>(produced);
        keep = true;
        return true;
    }
    default: return true;
    }
}

// Reads up to count entries of one section at pos (questions: name, type, class) into a list;
// the number kept. spare is a record to use first; one left unused comes back through it.
uint16_t read_section(const Msg& m, size_t& pos, uint16_t count, bool question, DNSREC*& spare, DNSREC*& head)
{
    uint16_t kept = 0;
    DNSREC* tail = nullptr;
    head = nullptr;
    for (uint16_t i = 0; i < count; ++i) {
        DNSREC* r = spare ? spare : new_record();
        spare = r;
        if (!r) break;
        mmZeroInit(r, sizeof *r);
        size_t used = 0;
        if (read_name(m, pos, r->Name, DNS_READ_ROOM, &used) == 0) break;
        pos += used;
        bool keep = true;
        if (question) {
            if (pos + kQuestionTail > m.end) break;
            r->Type = OKU_getBe16(m.p + pos);
            r->Class = OKU_getBe16(m.p + pos + 2);
            pos += kQuestionTail;
        } else if (!read_record_body(m, pos, *r, keep)) {
            break;
        }
        if (!keep) continue;
        if (tail) tail->pNext = r;
        else head = r;
        tail = r;
        spare = nullptr;
        ++kept;
    }
    return kept;
}

void free_list(DNSREC* r, uint16_t count)
{
    for (uint16_t i = 0; i < count && r; ++i) {
        DNSREC* next = r->pNext;
        mmFree(r);
        r = next;
    }
}

Msg bounded(const DNSHDR* pDNS, int cc)
{
    const size_t n = cc > 0 ? static_cast<size_t>(cc) : 0;
    return {reinterpret_cast<const uint8_t*>(pDNS), n < DNS_MSG_MAX ? n : DNS_MSG_MAX};
}

}  // namespace

bool DNSLabelsFit(const char* Name)
{
    bool fit = true;
    for_each_label(Name, strnlen(Name, DNS_NAME_ROOM), [&](const char*, size_t n) { fit = fit && n <= DNS_LABEL_MAX; });
    return fit;
}

extern "C" {

int DNSBuildRequest(DNSHDR* pDNS, uint16_t Id, const DNSREC* pQuery)
{
    if (!DNSLabelsFit(pQuery->Name)) return 0;
    const size_t len = strnlen(pQuery->Name, sizeof pQuery->Name);
    auto* p = reinterpret_cast<uint8_t*>(pDNS);
    OKU_putBe16(p, Id);
    OKU_putBe16(p + 2, DNS_FLAG_RD);
    OKU_putBe16(p + 4, 1);
    std::memset(p + 6, 0, 6);
    size_t n = kHeaderLen + write_name(p + kHeaderLen, pQuery->Name, len);
    OKU_putBe16(p + n, pQuery->Type);
    OKU_putBe16(p + n + 2, pQuery->Class);
    return static_cast<int>(n + kQuestionTail);
}

int DNSGetReply(const DNSHDR* pDNS, uint16_t Id, int cc, DNSREPLY* pReply)
{
    mmZeroInit(pReply, sizeof *pReply);
    const Msg m = bounded(pDNS, cc);
    if (m.end < kHeaderLen) return 0;
    pReply->Flags = OKU_getBe16(m.p + 2);
    if (!(pReply->Flags & DNS_FLAG_QR) || OKU_getBe16(m.p) != Id || OKU_getBe16(m.p + 4) != 1) return 0;
    if (pReply->Flags & DNS_FLAG_TC) return 1;   // a truncated reply brings no records

    DNSREC* spare = new_record();
    if (!spare) return 0;
    size_t pos = kHeaderLen;
    DNSREC* question = nullptr;
    if (read_section(m, pos, 1, true, spare, question) != 1) {
        mmFree(spare);
        return 1;
    }
    spare = question;   // the question's record serves the first answer
    struct Section {
        size_t countAt;
        uint16_t DNSREPLY::*count;
        DNSREC* DNSREPLY::*list;
    };
    static constexpr Section kSections[] = {
        {6, &DNSREPLY::NumAns, &DNSREPLY::pAns},
        {8, &DNSREPLY::NumAuth, &DNSREPLY::pAuth},
        {10, &DNSREPLY::NumAux, &DNSREPLY::pAux},
    };
    for (const Section& s : kSections) {
        const uint16_t count = OKU_getBe16(m.p + s.countAt);
        if (count == 0) continue;
        if (!spare && !(spare = new_record())) break;
        DNSREC* head = nullptr;
        const uint16_t kept = read_section(m, pos, count, false, spare, head);
        pReply->*s.count = kept;
        pReply->*s.list = kept ? head : nullptr;
    }
    if (spare) mmFree(spare);
    return 1;
}

int DNSReplyAsks(const DNSHDR* pDNS, int cc, const DNSREC* pQuery)
{
    const Msg m = bounded(pDNS, cc);
    if (m.end < kHeaderLen || OKU_getBe16(m.p + 4) != 1) return 0;
    char name[DNS_NAME_ROOM];
    size_t used = 0;
    if (read_name(m, kHeaderLen, name, sizeof name, &used) == 0) return 0;
    const size_t pos = kHeaderLen + used;
    if (pos + kQuestionTail > m.end) return 0;
    return same_name(name, pQuery->Name) && OKU_getBe16(m.p + pos) == pQuery->Type &&
           OKU_getBe16(m.p + pos + 2) == pQuery->Class;
}

void DNSReplyFree(DNSREPLY* pReply, int fFreeReplyBuffer)
{
    free_list(pReply->pAns, pReply->NumAns);
    free_list(pReply->pAuth, pReply->NumAuth);
    free_list(pReply->pAux, pReply->NumAux);
    pReply->NumAns = pReply->NumAuth = pReply->NumAux = 0;
    pReply->pAns = pReply->pAuth = pReply->pAux = nullptr;
    if (fFreeReplyBuffer) mmFree(pReply);
}

}  // extern "C"
