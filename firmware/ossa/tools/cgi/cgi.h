// CGI form parsing: the data a browser sends to a CGI function of the HTTP server, taken apart
// in place in a buffer the caller owns (NUL bytes are written into it, the results point into
// it, nothing is allocated). cgiParseVars walks URL-encoded text one name or value at a time;
// cgiParseMultiVars splits a multipart/form-data body into its parts. Pure functions: any task,
// no lock.
#pragma once

// One part of a multipart body; pointers into the caller's buffer, null when absent.
struct CGIPARSEREC {
    char* Name;       // the part's name attribute
    char* Filename;   // its filename attribute
    char* Type;       // its Content-Type header, leading blanks skipped
    char* Data;       // its data, followed by a NUL written over the CR before the next boundary
    int DataSize;     // data bytes (file data may hold NUL bytes)
};

extern "C" {
// The next decoded name or value of PostIn (NUL-terminated, decoded in place: '+' is a blank,
// %XY the byte of hex XY), or null once *pParseIndex is -1. *pParseIndex starts at 0 and then
// holds the index of the '=' or '&' that ended the item, or -1 when the text's end did.
char* cgiParseVars(char* PostIn, int* pParseIndex);
// Parses the buflen bytes of a multipart body into at most maxrecs records: the number of parts
// parsed, or -1 when the body does not have the form (the records then hold what was parsed).
// Records past the result are zero.
int cgiParseMultiVars(char* buffer, int buflen, CGIPARSEREC* recs, int maxrecs);
}
