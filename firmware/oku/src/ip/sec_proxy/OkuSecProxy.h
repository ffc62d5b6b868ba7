// Register layer of the secure proxy: the global CONFIG register, the per-thread status pages
// and the per-thread data windows through which messages go to and from the
// device-management controller. Every status or data read is followed by a data
// synchronisation barrier, so what the next access does is ordered after it.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

// Where the secure proxy's blocks sit. `maxMsgSize` is 0 until the client first reads it.
struct OKU_SecProxyCfg {
    uint32_t pSecProxyRegs;       // global registers
    uint32_t pSecProxyScfgRegs;   // thread configuration (not programmed by this core)
    uint32_t pSecProxyRtRegs;     // thread status pages
    uint64_t proxyTargetAddr;     // thread data pages
    uint32_t maxMsgSize;          // bytes, from CONFIG
};

inline constexpr uint32_t OKU_SEC_PROXY_PAGE_BYTES = 4096;
inline constexpr uint32_t OKU_SEC_PROXY_CONFIG = 0x04;          // in the global block
inline constexpr uint32_t OKU_SEC_PROXY_THREAD_STATUS = 0x00;   // in a thread's status page
inline constexpr uint32_t OKU_SEC_PROXY_DATA_WINDOW = 0x04;     // in a thread's data page

inline constexpr OKU_Field OKU_SEC_PROXY_CONFIG_MSG_SIZE = OKU_field(31, 16);
inline constexpr OKU_Field OKU_SEC_PROXY_STATUS_ERROR = OKU_field(31, 31);
// Free message slots of a transmit thread, waiting messages of a receive thread.
inline constexpr OKU_Field OKU_SEC_PROXY_STATUS_CUR_CNT = OKU_field(7, 0);

// Start of a thread's message window. `numBytes` does not move it.
uint32_t OKU_secProxyGetDataAddr(const OKU_SecProxyCfg* cfg, uint32_t thread, uint32_t numBytes);

// Maximum message size in bytes (the window is 4 bytes shorter).
uint32_t OKU_secProxyGetMaxMsgSize(const OKU_SecProxyCfg* cfg);

// A thread's STATUS word.
uint32_t OKU_secProxyGetThreadStatus(const OKU_SecProxyCfg* cfg, uint32_t thread);

// One word of a data window.
uint32_t OKU_secProxyReadData(uint32_t addr);
void OKU_secProxyWriteData(uint32_t addr, uint32_t value);
