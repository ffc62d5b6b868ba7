// Interface addresses for the stack's services: bind and unbind an IPv4 address on an
// interface, and the first address of an interface by its index. Callers must not hold the
// kernel lock.
#pragma once

#include <cstdint>

extern "C" {
void* NtAddNetwork(void* hIF, uint32_t IPAddr, uint32_t IPMask);   // binding or null
void NtRemoveNetwork(void* hBind);
// 1 with the first address in *pIPAddr (when given); 0 no address; -1 no such interface.
int NtIfIdx2Ip(uint32_t IfIdx, uint32_t* pIPAddr);
}
