// A DNS query from a task of the stack image: one UDP question to a server, and a wait of two
// seconds for its answer; the outcome goes to the log ("dns probe: answer from ..." or
// "dns probe: no answer within 2 s").
#pragma once

#include <cstdint>

// `server`: an IPv4 address in network order.
void dns_probe_start(uint32_t server);
