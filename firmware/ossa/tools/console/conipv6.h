// The console's "ipv6" command: IPv6 on and off per interface, addresses added and removed, the
// binding, route and neighbour tables, the removal of host routes to non-local hosts, and the
// IPv6 counters. Console task; the caller must not hold the stack lock. Tables are shown from
// copies the stack makes under its lock; neighbour entries and the flush reach the live table
// under the lock, and nothing is printed while it is held.
#pragma once

#include "ossa/stack/ipv6/ip6n.h"

extern "C" {
// ntok words after "ipv6", tok[0] the first. A sub-command that matches no row prints nothing.
void ConCmdIPv6(int ntok, char* tok[]);
// "ipv6 stats": ntok words after "stats", tok[0] the first.
void V6DisplayStats(int ntok, char* tok[]);
// The address as IPv6 text and a newline.
void ConIPv6DisplayIPAddress(IP6N address);
// The detection callback "ipv6 init" registers: called by the stack, outside its lock, when
// duplicate-address detection of Address on interface dev_index ends. Does nothing.
void IPv6DADStatus(IP6N Address, int dev_index, int Status);
}
