// The console's IPv4 table commands: "route" (the route table and static gateway routes), "lli"
// (static ARP entries), "ipaddr" (an interface's address, MAC address and MTU) and "vlan" (VLAN
// interfaces and a send test of the socket priority option). They change the stack only through
// its own operations; interface addresses go into the default configuration as unsaved entries.
//
// Console task (DumpRouteTable also from the application's remote-configuration handler). The
// caller must not hold the stack lock: the commands take it one access at a time and never
// across a print.
#pragma once

#include <cstdint>

// A command word's decimal value taken as 16 bits (so 65537 is 1; no number is 0).
uint16_t ConWord16(const char* text);
// An interface designation: a word whose ConWord16 value is not 0 is that index (not checked);
// any other word is an interface name, looked up. False, with tooLong printed for a name of 20
// characters or more or missing for a name no interface bears.
bool ConIfResolve(const char* text, uint32_t* index, const char* tooLong, const char* missing);

extern "C" {
void ConCmdRoute(int ntok, char* tok[]);
void ConCmdLLI(int ntok, char* tok[]);
void ConCmdIPAddr(int ntok, char* tok[]);
void ConCmdVLAN(int ntok, char* tok[]);
void DumpRouteTable(void);
}
