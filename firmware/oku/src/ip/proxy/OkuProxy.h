// Proxy block register layer: points a proxy thread at a queue of one of the block's targets
// (here the rings of the ring accelerator) with a mode and an element size, and gives the
// address in the thread's data window where an element starts. Accessing the element's last
// word performs the queue operation; that access is the thread user's.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    OKU_PROXY_THREAD_STRIDE = 0x1000,
    // Global registers.
    OKU_PROXY_GLB_PID = 0x00,
    OKU_PROXY_GLB_CONFIG = 0x04,
    OKU_PROXY_GLB_EVT = 0x14,
    // Thread configuration page.
    OKU_PROXY_CFG_EVT_REG = 0x00,
    // Thread page of a target.
    OKU_PROXY_TARGET_CTL = 0x00,
    OKU_PROXY_TARGET_STATUS = 0x04,
    OKU_PROXY_TARGET_DATA = 0x200,
    OKU_PROXY_TARGET_DATA_END = 0x400,
    OKU_PROXY_MIN_ELEM_BYTES = 4,
    OKU_PROXY_MAX_ELEM_BYTES = 512,
};
inline constexpr OKU_Field OKU_PROXY_GLB_CONFIG_THREADS = OKU_field(15, 0);
inline constexpr OKU_Field OKU_PROXY_CTL_ELSZ = OKU_field(26, 24);
inline constexpr OKU_Field OKU_PROXY_CTL_MODE = OKU_field(17, 16);
inline constexpr OKU_Field OKU_PROXY_CTL_QUEUE = OKU_field(15, 0);
inline constexpr OKU_Field OKU_PROXY_EVT_NUM = OKU_field(15, 0);

// One target of the block: its thread pages (bus address) and its queues.
struct OKU_ProxyTargetParams {
    uintptr_t pTargetRegs;
    uint32_t numChns;
    uint32_t chnSizeBytes;
};

struct OKU_ProxyCfg {
    uintptr_t pGlbRegs;
    uintptr_t pCfgRegs;
    uint32_t bufferSizeBytes;
    uint32_t numTargets;
    const OKU_ProxyTargetParams* pProxyTargetParams;
};

struct OKU_ProxyThreadCfg {
    uint32_t mode;
    uint32_t elSz;        // bytes
    uint32_t queueNum;
    uint32_t errEvtNum;   // 0xFFFF: none
};

namespace oku_proxy {

// Element-size code of a checked size (a power of two from 4 to 512 bytes): bytes = 4 << code.
inline uint32_t elementSizeCode(uint32_t elSz)
{
    return static_cast<uint32_t>(__builtin_ctz(elSz) - __builtin_ctz(OKU_PROXY_MIN_ELEM_BYTES));
}

inline uintptr_t threadPage(uintptr_t base, uint32_t threadNum) { return base + threadNum * OKU_PROXY_THREAD_STRIDE; }

// The control word of a checked thread configuration (element size, mode and queue), written
// to the thread's page of a target.
inline void writeControlAt(uintptr_t page, const OKU_ProxyThreadCfg* cfg)
{
    const uint32_t ctl = OKU_fieldMake(elementSizeCode(cfg->elSz), OKU_PROXY_CTL_ELSZ) |
                         OKU_fieldMake(cfg->mode, OKU_PROXY_CTL_MODE) | OKU_fieldMake(cfg->queueNum, OKU_PROXY_CTL_QUEUE);
    OKU_regWrite32(page + OKU_PROXY_TARGET_CTL, ctl);
}

}  // namespace oku_proxy

extern "C" {
// Checks and writes a thread's whole configuration: 0, or -1 for a target, thread, element size
// or queue the block does not have.
int32_t OKU_proxyCfgThread(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum,
                           const OKU_ProxyThreadCfg* pThreadCfg);

// A thread's page in a target and the target's queue count, as a retarget takes them: 0 for a
// target the block does not have.
inline uintptr_t OKU_proxyGetThreadPage(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum)
{
    if (targetNum >= pProxyCfg->numTargets) return 0;
    return oku_proxy::threadPage(pProxyCfg->pProxyTargetParams[targetNum].pTargetRegs, threadNum);
}
inline uint32_t OKU_proxyGetQueueCount(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum)
{
    return targetNum < pProxyCfg->numTargets ? pProxyCfg->pProxyTargetParams[targetNum].numChns : 0;
}

// Points a thread that OKU_proxyCfgThread configured before, with the same element size and
// error event, at another queue or mode: only the control word is written. The thread comes
// as its page and its target's queue count (above), which its user keeps from that
// configuration; the queue is checked against the count.
inline int32_t OKU_proxyRetargetThread(uintptr_t threadPage, uint32_t numChns, const OKU_ProxyThreadCfg* pThreadCfg)
{
    if (pThreadCfg->queueNum >= numChns) return -1;
    oku_proxy::writeControlAt(threadPage, pThreadCfg);
    return 0;
}
uintptr_t OKU_proxyGetDataAddr(const OKU_ProxyCfg* pProxyCfg, uint32_t targetNum, uint32_t threadNum, uint32_t numBytes);
}
