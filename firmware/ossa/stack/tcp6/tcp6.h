// TCP over IPv6: segment input from the IPv6 layer.
#pragma once

#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/pbm/pbm.h"

extern "C" {
// A segment with its data offset at the TCP header; always consumed (0).
int TCP6Input(PBM_Pkt* pPkt, IPV6HDR* ptr_ipv6hdr);
}
