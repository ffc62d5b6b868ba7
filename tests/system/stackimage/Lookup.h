// Name lookups through the firmware's resolver, run once the stack is up, each printed to the
// log (kept apart from the image's host-side code, whose host socket headers would clash with
// the stack's own socket names):
//   --dns ADDR        a name server (up to three, asked in the order given)
//   --lookup TEXT     IPv4: the name of TEXT when it is a dotted address, else its addresses
//   --lookup6 TEXT    IPv6: the name of TEXT when it is an IPv6 address, else its addresses
// Each lookup prints "lookup TEXT: result N (TEXT)" and, for result 0, "lookup TEXT: Hostname = ",
// "lookup TEXT: AddrCnt  = " and one "lookup TEXT: IPAddr = " or "IPv6 Addr = " line per address;
// "lookups: done" follows the last.
#pragma once

// An option of the list above with its value; false when it is none of them or the value is bad.
bool lookup_option(const char* name, const char* value);
// The help lines of the options.
const char* lookup_usage();
// From the stack's open callback: the name servers into the configuration, then a task that
// runs the lookups in order.
void lookups_start();
