// The console's "tftp" command: fetches a file from a TFTP server into a 3000-byte buffer and
// offers to print it. Console task only; blocks for the transfer (up to about 44 s when the
// server stops answering) and while it waits for the y/n answer.
#pragma once

#include <cstdint>

constexpr uint32_t CON_TFTP_BUFFER_BYTES = 3000;

extern "C" {
// "tftp": ntok words after the command word, tok[0] the first.
void ConCmdTFTP(int ntok, char* tok[]);
// The transfer of szFileName from IPAddr (network order) and its display.
void TestTFTP(uint32_t IPAddr, const char* szFileName);
}
