// Files fetched over IPv6 with the firmware's TFTP client (Nt6TftpRecv), once the stack is up,
// each reported in the log (kept apart from the image's host-side code, whose host socket
// headers would clash with the stack's own socket names):
//   --tftp6 SERVER,FILE   fetch FILE from the TFTP server SERVER (an IPv6 address)
// Each fetch prints "tftp6 FILE: result R size S digest D" (D the 32-bit FNV-1a digest of the
// bytes stored, in hex; the buffer holds 8192 bytes); "tftp6: done" follows the last.
#pragma once

// The option of the list above with its value; false when it is not that option or the value
// is bad.
bool tftp6_option(const char* name, const char* value);
// The help lines of the option.
const char* tftp6_usage();
// From the stack's open callback: a task that runs the fetches in order, once the addresses
// have passed duplicate-address detection.
void tftp6_start();
