// Text for the generated web pages: whatever came from outside (a form value, a file name, a
// content type, a DNS name) is HTML-escaped before it goes into a page, and every formatted line
// fits the pages' 200-character line buffer. Pure functions: any task, no lock.
#pragma once

#include <cstddef>

constexpr size_t HTML_LINE_BYTES = 200;   // one formatted line, its NUL included

// Escapes the inLen bytes of in into out: & < > " ' as entities, control bytes (NUL among
// them) as '.'. Stops before an entity or byte that would not fit with the NUL; out is always
// terminated (outSize > 0). Returns the characters written.
size_t html_escape(const char* in, size_t inLen, char* out, size_t outSize);

// One table row "<tr><td>label</td><td>value</td></tr>\r\n" in line, the valueLen bytes of value
// escaped and cut so the row fits; label is the page's own text and goes in as it stands.
void html_row(char (&line)[HTML_LINE_BYTES], const char* label, const char* value, size_t valueLen);
// The same for a NUL-terminated value.
void html_row(char (&line)[HTML_LINE_BYTES], const char* label, const char* value);
// The same with a number as the value.
void html_row_number(char (&line)[HTML_LINE_BYTES], const char* label, int value);
