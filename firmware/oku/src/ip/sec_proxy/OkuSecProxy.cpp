// Secure proxy register layer.
#include "oku/src/ip/sec_proxy/OkuSecProxy.h"

#include "vsoc/Cpu.h"

// The value is held in a local so that the barrier runs after the load and before the caller can
// act on the result.
static uint32_t readThenBarrier(uint32_t addr)
{
    uint32_t value = OKU_regRead32(addr);
    vsoc_dsb();
    return value;
}

// Thread 2 gives the target base + 0x2000 + 4. Only the low 32 bits of the base are used.
uint32_t OKU_secProxyGetDataAddr(const OKU_SecProxyCfg* cfg, uint32_t thread, uint32_t)
{
    return static_cast<uint32_t>(cfg->proxyTargetAddr) + thread * OKU_SEC_PROXY_PAGE_BYTES +
           OKU_SEC_PROXY_DATA_WINDOW;
}

// Reads the register on each call; the configuration's maxMsgSize is neither used nor filled here.
uint32_t OKU_secProxyGetMaxMsgSize(const OKU_SecProxyCfg* cfg)
{
    return OKU_fieldGet(readThenBarrier(cfg->pSecProxyRegs + OKU_SEC_PROXY_CONFIG),
                        OKU_SEC_PROXY_CONFIG_MSG_SIZE);
}

uint32_t OKU_secProxyGetThreadStatus(const OKU_SecProxyCfg* cfg, uint32_t thread)
{
    return readThenBarrier(cfg->pSecProxyRtRegs + thread * OKU_SEC_PROXY_PAGE_BYTES +
                           OKU_SEC_PROXY_THREAD_STATUS);
}

uint32_t OKU_secProxyReadData(uint32_t addr)
{
    return readThenBarrier(addr);
}

void OKU_secProxyWriteData(uint32_t addr, uint32_t value)
{
    OKU_regWrite32(addr, value);
}
