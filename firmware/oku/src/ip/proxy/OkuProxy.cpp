// Proxy block register layer.
#include "oku/src/ip/proxy/OkuProxy.h"

namespace {

// Zero needs its own test because `v & (v - 1u)` gives 0 for it too. For 12 the test gives 12 & 11
// = 8, so 12 is refused.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1u)) == 0; }

}  // namespace

int32_t OKU_proxyCfgThread(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum,
                           const OKU_ProxyThreadCfg* pThreadCfg)
{
    if (targetNum >= pProxyCfg->numTargets) return -1;
    const OKU_ProxyTargetParams& target = pProxyCfg->pProxyTargetParams[targetNum];
    const uint32_t threads = OKU_fieldGet(OKU_regRead32(pProxyCfg->pGlbRegs + OKU_PROXY_GLB_CONFIG), OKU_PROXY_GLB_CONFIG_THREADS);
    const uint32_t elSz = pThreadCfg->elSz;
    // A size that is no power of two must stop here, since elementSizeCode counts only trailing
    // zeros and would encode 12 bytes as code 0, meaning 4. All checks come before the first
    // write, so a refused call leaves the thread as it was.
    if (threadNum >= threads || elSz < OKU_PROXY_MIN_ELEM_BYTES || elSz > OKU_PROXY_MAX_ELEM_BYTES ||
        !isPowerOfTwo(elSz) || pThreadCfg->queueNum >= target.numChns)
        return -1;
    oku_proxy::writeControlAt(oku_proxy::threadPage(target.pTargetRegs, threadNum), pThreadCfg);
    OKU_regWrite32(oku_proxy::threadPage(pProxyCfg->pCfgRegs, threadNum) + OKU_PROXY_CFG_EVT_REG,
                   OKU_fieldMake(pThreadCfg->errEvtNum, OKU_PROXY_EVT_NUM));
    return 0;
}

// For 64 bytes the offset is 0x400 - 64 = 0x3C0. The caller must pass a target below numTargets.
uintptr_t OKU_proxyGetDataAddr(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum, uint32_t numBytes)
{
    // The element fills the end of the thread's data window, so its last word is the window's.
    return oku_proxy::threadPage(pProxyCfg->pProxyTargetParams[targetNum].pTargetRegs, threadNum) + OKU_PROXY_TARGET_DATA_END - numBytes;
}
