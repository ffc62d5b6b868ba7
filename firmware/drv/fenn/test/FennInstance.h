// A driver instance of the main DMA instance on the virtual SoC's DMA models, with OS hooks
// of the test's own: the OS layer's interrupt lock, and mutexes that count their use (the
// test runner is the only task that takes them). Used by the tests and the benchmarks.
#pragma once

#include <cstring>
#include <memory>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/fenn/src/Fenn.h"
#include "drv/fenn/src/FennRing.h"
#include "osal/HwiP.h"

namespace fenn_test {

struct TestMutexes {
    static inline int created = 0;
    static inline int locks = 0;
    static inline int unlocks = 0;
    static inline int held = 0;
    static inline int slots[8];

    static void* create() { return created < 8 ? &slots[created++] : nullptr; }
    static void remove(void*) {}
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
    return p;
}

// The instance as initialisation leaves it when the controller and the global master event
// are not involved: bases and capabilities, locks, this core's bitmaps. False when the
// resource manager refuses it.
inline bool buildInstance(Fenn_DrvHandle drv)
{
    TestMutexes::created = TestMutexes::locks = TestMutexes::unlocks = TestMutexes::held = 0;
    std::memset(drv, 0, sizeof *drv);
    drv->initPrms.instId = FENN_INST_ID_MAIN_0;
    drv->initPrms.rmInitPrms = *Fenn_rmGetDefaultCfg(FENN_INST_ID_MAIN_0);
    drv->initPrms.skipGlobalEventReg = 1;
    drv->initPrms.printFxn = AnvlAppUtils_print;
    drv->initPrms.osalPrms = testOsalPrms();
    Fenn_initDrvHandle(drv);
    drv->rmLock = TestMutexes::create();
    drv->printLock = TestMutexes::create();
    if (Fenn_rmInit(drv) != FENN_SOK) return false;
    drv->drvInitDone = FENN_INIT_DONE;
    return true;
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
