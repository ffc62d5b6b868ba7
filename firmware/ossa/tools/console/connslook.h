// The console's name lookups: "nslookup" (IPv4 addresses of a name, or the name of a dotted
// address) and "v6nslookup" (the same over IPv6), and ConStrToIPN, which turns a command's
// target word into an IPv4 address for the other commands. They run in the console task (or a
// task a command started), block while the resolver waits (about 18 s per question without an
// answering server) and keep nothing between calls. The caller must not hold the stack lock.
#pragma once

#include <cstdint>

extern "C" {
// "nslookup" and "v6nslookup": ntok words after the command word, tok[0] the first.
void ConCmdLookup(int ntok, char* tok[]);
void ConCmdLookupIPv6(int ntok, char* tok[]);
// 1 with the address (network order) in *pIPN: text inet_aton takes, else the first address a
// lookup of the name finds. 0 otherwise, *pIPN untouched. Prints nothing.
int ConStrToIPN(const char* str, uint32_t* pIPN);
}
