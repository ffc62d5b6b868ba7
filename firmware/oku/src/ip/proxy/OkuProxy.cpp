// Proxy block register layer.
#include "oku/src/ip/proxy/OkuProxy.h"

uintptr_t OKU_proxyGetDataAddr(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum, uint32_t numBytes)
{
    // The element fills the end of the thread's data window, so its last word is the window's.
    return oku_proxy::threadPage(pProxyCfg->pProxyTargetParams[targetNum].pTargetRegs, threadNum) + OKU_PROXY_TARGET_DATA_END - numBytes;
}
