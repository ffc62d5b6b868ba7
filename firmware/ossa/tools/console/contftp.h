// The console's "tftp" command, and the display of a transfer that "ipv6 test tftp" shares: fetches
// a file from a TFTP server into a 3000-byte buffer and offers to print it. Console task only; blocks for the transfer (up to about 44 s when the
// server stops answering) and while it waits for the y/n answer.
#pragma once

#include <cstdint>

constexpr uint32_t CON_TFTP_BUFFER_BYTES = 3000;

extern "C" {
// "tftp": ntok words after the command word, tok[0] the first.
void ConCmdTFTP(int ntok, char* tok[]);
// The transfer of szFileName from IPAddr (network order) and its display.
void TestTFTP(uint32_t IPAddr, const char* szFileName);

// One family's transfer into buf (*size: in its room, out as the TFTP client reports it).
typedef int (*CON_TFTP_RECV)(const void* target, char* buf, uint32_t* size, uint16_t* code);
// The transfer into a buffer of CON_TFTP_BUFFER_BYTES and its display, for "tftp" and "ipv6 test
// tftp": the error with the server's message (no further than the bytes the client copied), or
// the size and, on a y answer, the file's first bytes.
void ConTftpRun(CON_TFTP_RECV recv, const void* target);
}
