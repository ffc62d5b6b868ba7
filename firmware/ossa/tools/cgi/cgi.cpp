// CGI form parsing (cgi.h).
#include "ossa/tools/cgi/cgi.h"

#include <cstring>

namespace {

// Value of a hex digit, or -1. Its own rather than the stack's GetHexValue: the form parsers
// stand alone (their fuzz target builds them without the stack).
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Offset of the first occurrence of terminator in the first buflen bytes of buffer, or -1.
// Every offset is tried, so data holding NUL bytes are scanned whole.
int myscan(const char* buffer, const char* terminator, int buflen)
{
    const int n = static_cast<int>(strlen(terminator));
    for (int at = 0; at + n <= buflen; ++at)
        if (memcmp(buffer + at, terminator, static_cast<size_t>(n)) == 0) return at;
    return -1;
}

// A multipart body under parse: the bytes from pos to end.
struct Cursor {
    char* pos;
    char* end;
    int left() const { return static_cast<int>(end - pos); }
    // The next line, its CR replaced by a NUL, and the cursor past its CRLF; null without one.
    char* line(int* len)
    {
        const int at = myscan(pos, "\r\n", left());
        if (at < 0) return nullptr;
        char* start = pos;
        start[at] = '\0';
        *len = at;
        pos += at + 2;
        return start;
    }
};

// The attributes of a Content-Disposition line after its name: name and filename go to rec.
// False for a value not in double quotes.
bool disposition(char* p, char* lineEnd, CGIPARSEREC& rec, bool& named)
{
    for (;;) {
        char* eq = static_cast<char*>(memchr(p, '=', static_cast<size_t>(lineEnd - p)));
        if (!eq) return true;
        char* name = p;
        for (char* q = p; q < eq; ++q)
            if (*q == ' ' || *q == ';') name = q + 1;
        *eq = '\0';
        char* open = static_cast<char*>(memchr(eq + 1, '"', static_cast<size_t>(lineEnd - eq - 1)));
        if (!open) return false;
        char* close = static_cast<char*>(memchr(open + 1, '"', static_cast<size_t>(lineEnd - open - 1)));
        if (!close) return false;
        *close = '\0';
        if (!strcmp(name, "name")) {
            rec.Name = open + 1;
            named = true;
        } else if (!strcmp(name, "filename")) {
            rec.Filename = open + 1;
        }
        p = close + 1;
    }
}

constexpr char kDisposition[] = "Content-Disposition:";
constexpr char kType[] = "Content-Type:";

bool starts(const char* line, int len, const char* prefix, int n) { return len >= n && memcmp(line, prefix, static_cast<size_t>(n)) == 0; }

}  // namespace

extern "C" {

char* cgiParseVars(char* PostIn, int* pParseIndex)
{
    if (*pParseIndex == -1) return nullptr;
    const int start = *pParseIndex == 0 ? 0 : *pParseIndex + 1;
    char* out = PostIn + start;
    const char* in = out;
    char* item = out;
    while (*in && *in != '=' && *in != '&') {
        if (*in == '+') {
            *out++ = ' ';
            ++in;
        } else if (*in == '%') {
            // Up to two hex digits; the conversion stops at the first other character and never
            // steps over the text's terminator.
            ++in;
            int value = 0;
            int taken = 0;
            for (int d; taken < 2 && (d = hex_digit(in[taken])) >= 0; ++taken) value = value * 16 + d;
            *out++ = static_cast<char>(value);
            for (int skip = 0; skip < 2 && *in; ++skip) ++in;
        } else {
            *out++ = *in++;
        }
    }
    *pParseIndex = *in ? static_cast<int>(in - PostIn) : -1;
    *out = '\0';
    return item;
}

int cgiParseMultiVars(char* buffer, int buflen, CGIPARSEREC* recs, int maxrecs)
{
    if (maxrecs < 1 || buflen < 0) return -1;
    memset(recs, 0, sizeof(CGIPARSEREC) * static_cast<size_t>(maxrecs));
    Cursor c{buffer, buffer + buflen};
    if (buflen < 2 || memcmp(buffer, "--", 2) != 0) return -1;
    int dividerLen = 0;
    const char* divider = c.line(&dividerLen);
    if (!divider || dividerLen < 3) return -1;
    int count = 0;
    for (;;) {
        CGIPARSEREC& rec = recs[count];
        bool named = false;
        for (;;) {
            int len = 0;
            char* line = c.line(&len);
            if (!line) return -1;
            if (len == 0) break;
            const int nd = static_cast<int>(sizeof kDisposition) - 1;
            const int nt = static_cast<int>(sizeof kType) - 1;
            if (starts(line, len, kDisposition, nd)) {
                if (!disposition(line + nd, line + len, rec, named)) return -1;
            } else if (starts(line, len, kType, nt)) {
                char* t = line + nt;
                while (*t == ' ') ++t;
                rec.Type = t;
            }
        }
        if (!named) return -1;
        const int at = myscan(c.pos, divider, c.left());
        if (at < 2 || c.pos[at - 2] != '\r' || c.pos[at - 1] != '\n') return -1;
        c.pos[at - 2] = '\0';
        rec.Data = c.pos;
        rec.DataSize = at - 2;
        if (++count == maxrecs) return count;
        c.pos += at + dividerLen;
        if (c.left() >= 4 && memcmp(c.pos, "--\r\n", 4) == 0) return count;
        if (c.left() < 2 || memcmp(c.pos, "\r\n", 2) != 0) return -1;
        c.pos += 2;
    }
}

}  // extern "C"
