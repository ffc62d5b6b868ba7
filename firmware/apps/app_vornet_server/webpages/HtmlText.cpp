// Escaping and bounded rows of the generated web pages (HtmlText.h).
#include "apps/app_vornet_server/webpages/HtmlText.h"

#include <cstring>

#include "apps/app_vornet_server/webpages/WebFiles.h"
#include "ossa/os/osif.h"

namespace {

// The entity of a byte that may not stand as it is in HTML text, or null.
const char* entity_of(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

}  // namespace

size_t html_escape(const char* in, size_t inLen, char* out, size_t outSize)
{
    size_t n = 0;
    for (size_t i = 0; i < inLen; ++i) {
        const char* e = entity_of(in[i]);
        const char plain = static_cast<unsigned char>(in[i]) < 0x20 || in[i] == 0x7F ? '.' : in[i];
        const size_t len = e ? std::strlen(e) : 1;
        if (n + len >= outSize) break;
        if (e) std::memcpy(out + n, e, len);
        else out[n] = plain;
        n += len;
    }
    out[n] = '\0';
    return n;
}

void html_row(char (&line)[HTML_LINE_BYTES], const char* label, const char* value, size_t valueLen)
{
    // The row's frame and label take what they take; the escaped value gets the rest.
    const int frame = OSSA_snprintf(line, sizeof line, tablefmt, label, "");
    char escaped[HTML_LINE_BYTES];
    const size_t room = frame > 0 && static_cast<size_t>(frame) < sizeof line ? sizeof line - static_cast<size_t>(frame) : 1;
    html_escape(value, valueLen, escaped, room);
    OSSA_snprintf(line, sizeof line, tablefmt, label, escaped);
}

void html_row(char (&line)[HTML_LINE_BYTES], const char* label, const char* value)
{
    html_row(line, label, value, std::strlen(value));
}

void html_row_number(char (&line)[HTML_LINE_BYTES], const char* label, int value)
{
    OSSA_snprintf(line, sizeof line, tablefmtd, label, value);
}
