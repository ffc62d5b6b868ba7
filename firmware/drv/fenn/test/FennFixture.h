// A driver instance of the main DMA instance on the virtual SoC's DMA models, with OS hooks
// of the test's own: the OS layer's interrupt lock, and mutexes that count their use (the
// test runner is the only task that takes them).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/fenn/src/Fenn.h"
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
// are not involved: bases and capabilities, locks, this core's bitmaps.
class DriverInstance : public ::testing::Test {
protected:
    void SetUp() override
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
        ASSERT_EQ(Fenn_rmInit(drv), FENN_SOK);
        drv->drvInitDone = FENN_INIT_DONE;
    }

    std::unique_ptr<Fenn_DrvObj> storage = std::make_unique<Fenn_DrvObj>();
    Fenn_DrvHandle drv = storage.get();
};

}  // namespace fenn_test
