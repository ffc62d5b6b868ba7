// Proxy threads: small register windows through which software pushes to or pops from a ring
// with plain register accesses. Threads come from this core's range or are given by number;
// the controller opens a thread to this host when it is allocated. A configured thread has no
// lock: its user serialises its accesses.
#pragma once

#include <stdint.h>

#include "drv/fenn/src/Fenn.h"

struct Fenn_ProxyObj {
    Fenn_DrvHandle drvHandle;   // null when free
    uint16_t proxyNum;          // FENN_PROXY_INVALID when free
    uintptr_t proxyAddr;        // where an element starts in the thread's data window; 0 until configured
    uint32_t proxyInitDone;
};

struct Fenn_ProxyCfg {
    uint32_t proxyMode;   // 1 push, 0 pop
    uint32_t elemSize;    // element bytes = 4 << code
    uint16_t ringNum;
};

enum : uint32_t {
    FENN_PROXY_MODE_POP = 0,
    FENN_PROXY_MODE_PUSH = 1,
    FENN_PROXY_NO_ERR_EVENT = 0xFFFF,
};

extern "C" {
int32_t Fenn_proxyAlloc(Fenn_DrvHandle drvHandle, Fenn_ProxyHandle proxyHandle, uint16_t proxyNum);
int32_t Fenn_proxyConfig(Fenn_ProxyHandle proxyHandle, const Fenn_ProxyCfg* proxyCfg);
int32_t Fenn_proxyFree(Fenn_ProxyHandle proxyHandle);
}
