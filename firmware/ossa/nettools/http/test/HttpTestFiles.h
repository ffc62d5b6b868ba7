// Embedded web files and CGI functions that the HTTP server's tests serve, in the unit tests
// and in the stack's test image:
//   index.html            a small page
//   empty.htm             0 bytes
//   logo.GIF              bytes with NUL and high bytes (its type by a case-sensitive match)
//   protected/%R%         realm 1 over protected/
//   protected/index.html  a page of realm 1
//   args.cgi              echoes its argument text's names and values, one "name=value" a line
//   echo.cgi              echoes the request body it was handed
//   upload.cgi            parses a multipart body: one line a record with its name, file name,
//                         type, size and a checksum of its data
// CGI replies are 200 with text/html and a content length; a body that is longer than the CGIs'
// buffer or does not arrive whole gets 400.
#pragma once

#include <cstdint>

constexpr int HTTP_TEST_CGI_BODY_MAX = 16384;   // what the CGIs read at most

// Adds the files to the embedded file system; removes them again.
void http_test_files_add();
void http_test_files_remove();
// The checksum upload.cgi prints for data: the sum of its bytes, modulo 65536.
uint32_t http_test_checksum(const void* data, int size);
