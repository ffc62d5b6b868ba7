#!/usr/bin/env python3
"""Writes the seed corpus of the CGI form target (tests/fuzz/corpus/cgi): URL-encoded pairs,
escapes (a non-hex digit, a trailing '%'), empty text; multipart bodies of two parts (a field and
a file upload with NUL bytes and a Content-Type) read into 4 records and into 1, a part with an
unquoted name, and a divider that never ends. The first byte of each is the target's mode."""
import os

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "cgi")


def part(headers, data):
    return b"--XyZ\r\n" + headers + b"\r\n" + data + b"\r\n"


def multipart(records, body):
    return bytes([1 | ((records - 1) << 1)]) + body


two = (part(b'Content-Disposition: form-data; name="note"\r\n', b"hello") +
       part(b'Content-Disposition: form-data; name="f"; filename="bin.dat"\r\nContent-Type: text/plain\r\n',
            b"a\0b\r\n\0") + b"--XyZ--\r\n")
SEEDS = {
    "url-pairs": b"\x00name=Joe+Doe&pizza=yes",
    "url-escapes": b"\x00a=%41%42&b=%2B&c=%4g&d=%",
    "url-empty": b"\x00",
    "multipart-two": multipart(4, two),
    "multipart-one-record": multipart(1, two),
    "multipart-unquoted": multipart(2, part(b"Content-Disposition: form-data; name=field\r\n", b"1") + b"--XyZ--\r\n"),
    "multipart-endless": multipart(1, b"--" + b"b" * 200),
}

os.makedirs(CORPUS, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)
