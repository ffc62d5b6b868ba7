// Proxy block register layer.
#include "oku/src/ip/proxy/OkuProxy.h"

namespace {

bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1u)) == 0; }

// Element-size code of a checked size (a power of two from 4 to 512 bytes): bytes = 4 << code.
uint32_t elementSizeCode(uint32_t elSz)
{
    return static_cast<uint32_t>(__builtin_ctz(elSz) - __builtin_ctz(OKU_PROXY_MIN_ELEM_BYTES));
}

uintptr_t threadPage(uintptr_t base, uint32_t threadNum) { return base + threadNum * OKU_PROXY_THREAD_STRIDE; }

}  // namespace

int32_t OKU_proxyCfgThread(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum,
                           const OKU_ProxyThreadCfg* pThreadCfg)
{
    if (targetNum >= pProxyCfg->numTargets) return -1;
    const OKU_ProxyTargetParams& target = pProxyCfg->pProxyTargetParams[targetNum];
    const uint32_t threads = OKU_fieldGet(OKU_regRead32(pProxyCfg->pGlbRegs + OKU_PROXY_GLB_CONFIG), OKU_PROXY_GLB_CONFIG_THREADS);
    const uint32_t elSz = pThreadCfg->elSz;
    if (threadNum >= threads || elSz < OKU_PROXY_MIN_ELEM_BYTES || elSz > OKU_PROXY_MAX_ELEM_BYTES ||
        !isPowerOfTwo(elSz) || pThreadCfg->queueNum >= target.numChns)
        return -1;

    const uint32_t ctl = OKU_fieldMake(elementSizeCode(elSz), OKU_PROXY_CTL_ELSZ) | OKU_fieldMake(pThreadCfg->mode, OKU_PROXY_CTL_MODE) |
                         OKU_fieldMake(pThreadCfg->queueNum, OKU_PROXY_CTL_QUEUE);
    OKU_regWrite32(threadPage(target.pTargetRegs, threadNum) + OKU_PROXY_TARGET_CTL, ctl);
    OKU_regWrite32(threadPage(pProxyCfg->pCfgRegs, threadNum) + OKU_PROXY_CFG_EVT_REG,
                   OKU_fieldMake(pThreadCfg->errEvtNum, OKU_PROXY_EVT_NUM));
    return 0;
}

uintptr_t OKU_proxyGetDataAddr(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum, uint32_t numBytes)
{
    // The element fills the end of the thread's data window, so its last word is the window's.
    return threadPage(pProxyCfg->pProxyTargetParams[targetNum].pTargetRegs, threadNum) + OKU_PROXY_TARGET_DATA_END - numBytes;
}
