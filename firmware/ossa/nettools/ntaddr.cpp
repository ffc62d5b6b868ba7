// Interface addresses over the binding list and the interface registry.
#include "ossa/nettools/ntaddr.h"

#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"

extern "C" {

void* NtAddNetwork(void* hIF, uint32_t IPAddr, uint32_t IPMask)
{
    llEnter();
    void* hBind = BindNew(hIF, IPAddr, IPMask);
    llExit();
    return hBind;
}

void NtRemoveNetwork(void* hBind)
{
    llEnter();
    BindFree(hBind);
    llExit();
}

int NtIfIdx2Ip(uint32_t IfIdx, uint32_t* pIPAddr)
{
    DREB_IF_REQ req{};
    req.index = IfIdx;
    void* hIF = nullptr;
    if (DREBIoctl(DREB_GET_DEVICE_HANDLE, &req, &hIF, sizeof hIF) != 0 || !hIF) return -1;
    llEnter();
    void* hBind = BindFindByIF(hIF);
    uint32_t ip = 0;
    if (hBind) BindGetIP(hBind, &ip, nullptr, nullptr);
    llExit();
    if (!hBind) return 0;
    if (pIPAddr) *pIPAddr = ip;
    return 1;
}

}  // extern "C"
