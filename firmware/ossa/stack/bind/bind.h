// IPv4 address bindings: one BIND per address on an interface, in one list, newest first.
// Creating a binding makes its local host route and (on networks with ARP) its cloning network
// route, and announces the address with a gratuitous ARP request; freeing it removes both
// routes. Everything runs under the kernel lock; searches return the newest qualifying binding.
#pragma once

#include <cstdint>

struct BIND {
    uint32_t Type;   // HTYPE_BIND while alive
    BIND* pNext;
    void* hIF;
    void* hRtNet;    // the binding owns the creation reference of both routes
    void* hRtHost;
    uint32_t IPHost;
    uint32_t IPNet;  // IPHost AND IPMask; 255.255.255.255 for a host mask
    uint32_t IPMask;
};
static_assert(sizeof(BIND) == 8 * 4);

extern "C" {
void* BindNew(void* hIF, uint32_t IPHost, uint32_t IPMask);
void BindFree(void* hBind);
void* BindFindByHost(void* hIF, uint32_t IP);
void* BindFindByNet(void* hIF, uint32_t IP);
void* BindFindByIF(void* hIF);
void* BindGetFirst(void);
void BindGetIP(void* hBind, uint32_t* pIPHost, uint32_t* pIPNet, uint32_t* pIPMask);
void* BindIPHost2IF(uint32_t IP);
uint32_t BindIF2IPHost(void* hIF);
uint32_t BindIFNet2IPHost(void* hIF, uint32_t IP);
void* BindGetIFByDBCast(uint32_t IP);
// The list walk; neither checks the handle.
void* BindGetIF(void* hBind);
void* BindGetNext(void* hBind);
}
