// A driver instance of the main DMA instance on the virtual SoC's DMA models, with OS hooks
// of the test's own: the OS layer's interrupt lock and interrupt registration, and mutexes that
// count their use (the test runner is the only task that takes them). Used by the tests and
// the benchmarks.
#pragma once

#include <cstring>

#include "drv/fenn/src/Fenn.h"
#include "drv/fenn/src/FennRing.h"
#include "osal/HwiP.h"
#include "qel/runtime/SysMin.h"

namespace fenn_test {

struct TestMutexes {
    static inline int created = 0;
    static inline int locks = 0;
    static inline int unlocks = 0;
    static inline int held = 0;
    static inline int deleted = 0;
    static inline void* lastDeleted = nullptr;
    static inline int slots[8];

    static void reset()
    {
        created = locks = unlocks = held = deleted = 0;
        lastDeleted = nullptr;
    }
    static void* create() { return created < 8 ? &slots[created++] : nullptr; }
    static void remove(void* mutex)
    {
        ++deleted;
        lastDeleted = mutex;
    }
    static void lock(void*)
    {
        ++locks;
        ++held;
    }
    static void unlock(void*)
    {
        ++unlocks;
        --held;
    }
};

inline Fenn_OsalPrms testOsalPrms()
{
    Fenn_OsalPrms p = {};
    p.disableAllIntr = HwiP_disable;
    p.restoreAllIntr = HwiP_restore;
    p.createMutex = TestMutexes::create;
    p.deleteMutex = TestMutexes::remove;
    p.lockMutex = TestMutexes::lock;
    p.unlockMutex = TestMutexes::unlock;
    p.disableIntr = Fenn_osalDisableIntr;
    p.registerIntr = Fenn_osalRegisterIntr;
    p.unRegisterIntr = Fenn_osalUnRegisterIntr;
    return p;
}

// The instance's print hook: each finished text to the trace ring as it stands.
inline void tracePrint(const char* text)
{
    for (; *text != '\0'; ++text) qel_runtime_SysMin_putch__E(*text);
}

// The main instance's parameters with the test's OS hooks and its texts to the trace ring, by
// default without its global master event.
inline Fenn_InitPrms testInitPrms(uint32_t skipGlobalEventReg = 1)
{
    Fenn_InitPrms prms;
    FennInitPrms_init(FENN_INST_ID_MAIN_0, &prms);
    prms.skipGlobalEventReg = skipGlobalEventReg;
    prms.printFxn = tracePrint;
    prms.osalPrms = testOsalPrms();
    return prms;
}

// The main instance initialised with them. The device-management client must be up.
inline bool buildInstance(Fenn_DrvHandle drv, uint32_t skipGlobalEventReg = 1)
{
    TestMutexes::reset();
    Fenn_InitPrms prms = testInitPrms(skipGlobalEventReg);
    return Fenn_init(drv, &prms) == FENN_SOK;
}

// A ring object as allocation leaves it for a ring the controller configured with `mem`.
inline void openRingObject(Fenn_DrvHandle drv, Fenn_RingObj& ring, uint16_t num, void* mem, uint32_t elems, uint8_t mode)
{
    std::memset(&ring, 0, sizeof ring);
    ring.cfg = {mem, reinterpret_cast<uintptr_t>(mem), mode, elems, 8, 0xFFFF, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    OKU_lobbeInitRingObj(num, &ring.cfg);
    ring.drvHandle = drv;
    ring.ringNum = num;
    ring.proxyAddr = OKU_proxyGetDataAddr(&drv->proxyCfg, drv->proxyTargetNumRing, drv->initPrms.rmInitPrms.proxyThreadNum, 8);
    ring.ringInitDone = FENN_INIT_DONE;
}

}  // namespace fenn_test
