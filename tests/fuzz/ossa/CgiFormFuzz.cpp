// Fuzz target: the CGI form parsers on request bodies as a browser (or anyone) sends them. The
// input's first byte chooses the parser and the records: bit 0 clear, URL-encoded text through
// cgiParseVars until it is used up; set, a multipart body through cgiParseMultiVars with
// 1 + (bits 3..1) records. The rest of the input is the body, in a buffer of exactly its size
// (with the terminator the URL-encoded walk needs), so the sanitizer sees any read or write
// past it. Checked: every item and record lies inside the buffer, the walk ends, the result is
// -1 or 1..maxrecs, and the records past it are zero.
#include <cstring>
#include <memory>

#include "ossa/tools/cgi/cgi.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

bool inside(const char* p, const char* start, size_t size) { return p >= start && p <= start + size; }

void url_encoded(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> buf(new char[size + 1]);
    memcpy(buf.get(), data, size);
    buf[size] = '\0';
    const size_t text = strlen(buf.get());
    int index = 0;
    for (size_t items = 0; char* item = cgiParseVars(buf.get(), &index); ++items) {
        if (!inside(item, buf.get(), text)) vornet_fuzz::fail("an item outside the text");
        if (index != -1 && (index < 0 || static_cast<size_t>(index) >= text)) vornet_fuzz::fail("an index outside the text");
        if (items > text + 1) vornet_fuzz::fail("the walk does not end");
    }
}

void multipart(const uint8_t* data, size_t size, int maxrecs)
{
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    memcpy(buf.get(), data, size);
    std::unique_ptr<CGIPARSEREC[]> recs(new CGIPARSEREC[maxrecs]);
    const int n = cgiParseMultiVars(buf.get(), static_cast<int>(size), recs.get(), maxrecs);
    if (n != -1 && (n < 1 || n > maxrecs)) vornet_fuzz::fail("a count outside 1..maxrecs");
    for (int i = 0; i < maxrecs; ++i) {
        const CGIPARSEREC& r = recs[i];
        if (i >= n && n > 0 && (r.Name || r.Filename || r.Type || r.Data || r.DataSize))
            vornet_fuzz::fail("a record past the count is not zero");
        for (const char* p : {r.Name, r.Filename, r.Type, r.Data})
            if (p && !inside(p, buf.get(), size)) vornet_fuzz::fail("a record points outside the body");
        if (r.Data && (r.DataSize < 0 || r.Data + r.DataSize > buf.get() + size))
            vornet_fuzz::fail("a record's data run past the body");
    }
}

}  // namespace

void vornet_fuzz::startUp() {}

void vornet_fuzz::runInput(std::span<const uint8_t> input)
{
    if (input.empty()) return;
    const uint8_t mode = input[0];
    if (mode & 1) multipart(input.data() + 1, input.size() - 1, 1 + ((mode >> 1) & 7));
    else url_encoded(input.data() + 1, input.size() - 1);
}
