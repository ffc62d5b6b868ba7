// Address helpers over the stack's tables: bind and unbind an interface address, an interface's
// first address by its index, static gateway routes, and the host's own address and domain
// from the configuration. Addresses and masks are in network order.
//
// Callers must not hold the stack lock: the binding and route operations take it for their
// whole run; NtIfIdx2Ip takes it around its binding look-up only; NtGetPublicHost reads the
// configuration under the configuration's own lock.
#pragma once

#include <cstdint>

extern "C" {
// The binding of dwIP/dwIPMask on hIF, or null: a null interface, an address or network bound on
// another interface, no memory, or a duplicate-address report for dwIP while the binding was
// made (the binding is then undone). Nothing of a refused binding is left behind.
void* NtAddNetwork(void* hIF, uint32_t dwIP, uint32_t dwIPMask);
void NtRemoveNetwork(void* hBind);
// 1 with the interface's first address in *pIPAddr (when given); 0 the interface has none; -1
// no interface has the index. *pIPAddr is written only for 1.
int NtIfIdx2Ip(uint32_t IfIdx, uint32_t* pIPAddr);
// A static gateway route to IPTargetAddr/IPTargetMask through IPGateway. Non-null means made
// (the table holds the route; the result is no reference).
void* NtAddStaticGateway(uint32_t IPTargetAddr, uint32_t IPTargetMask, uint32_t IPGateway);
// Removes the first static gateway route met whose destination is IPTarget (masks are not
// compared): 1 removed, 0 none.
int NtRemoveStaticGateway(uint32_t IPTarget);
// The host's own address and domain: the first interface address entry (by interface, then
// instance) without the local-domain type bit, else the last one read. 1 found, 0 none (the
// outputs untouched). The domain is cut to MaxSize - 1 characters and always terminated.
int NtGetPublicHost(uint32_t* pIPAddr, uint32_t MaxSize, char* pDomain);
}
