// The application's SoC utilities: device power and clock rates through the device-management
// controller, the switch's clocks and port-clock bits, the control-module partition locks, the
// MAC address list for the switch's resource partition, and this core's id.
//
// The power, clock and lock functions run once, in the kernel's main thread before any task
// (from main); the address list runs in the task that opens the switch. None takes a lock.
// Failures of set-up steps are application assertions; a power request the controller refuses
// stops the firmware through the runtime's abort path.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlTypes.h"

enum : uint32_t {
    ANVLAPPUTILS_LOCK_MMR = 0,
    ANVLAPPUTILS_UNLOCK_MMR = 1,   // any other value locks
};
enum : uint32_t {
    ANVLAPPUTILS_MMR_LOCK0 = 0,
    ANVLAPPUTILS_MMR_LOCK1 = 1,
    ANVLAPPUTILS_MMR_LOCK2 = 2,
    ANVLAPPUTILS_MMR_LOCK3 = 3,
    ANVLAPPUTILS_MMR_LOCK4 = 4,
    ANVLAPPUTILS_MMR_LOCK5 = 5,
    ANVLAPPUTILS_MMR_LOCK6 = 6,
    ANVLAPPUTILS_MMR_LOCK7 = 7,
};
// Device power states of the controller.
enum : uint32_t {
    ANVLAPPUTILS_DEVICE_OFF = 0,
    ANVLAPPUTILS_DEVICE_RETENTION = 1,
    ANVLAPPUTILS_DEVICE_ON = 2,
};
enum : int32_t { ANVLAPPSOC_EINVALID = -3 };

extern "C" {
// The switch's clock rates, its power (with the switch's own request flags) and the
// control-module port-clock bits.
void AnvlAppUtils_enableClocks(Anvl_Type anvlType);
// Requests `state` (flags 0x202 plus `flags`) only when the device is in another one; a
// device that ends up on has its reset released. A state that cannot be read: nothing done.
void AnvlAppUtils_setDeviceState(uint32_t id, uint32_t state, uint32_t flags);
// Sets the rate only when it differs from the one the controller reports; a rate that cannot
// be read: nothing done.
void AnvlAppUtils_clkRateSet(uint32_t moduleId, uint32_t clkId, uint64_t clkRateHz);

// Partition locks of the main (0..7) and MCU (0..4) control modules, and of one partition by
// its two kick registers.
void AnvlAppUtils_mainMmrCtrl(uint32_t partition, uint32_t lock);
void AnvlAppUtils_mcuMmrCtrl(uint32_t partition, uint32_t lock);
void AnvlAppUtils_unlockMmr(uint32_t kick0, uint32_t kick1);
void AnvlAppUtils_lockMmr(uint32_t kick0, uint32_t kick1);

// The MAC addresses the switch may hand out, at most `maxMacEntries`: 0, or -3 for a switch
// type it does not handle and for a 2-port request with no room.
int32_t AnvlAppSoc_getMacAddrList(Anvl_Type anvlType, uint8_t macAddr[][6], uint32_t maxMacEntries,
                                  uint32_t* pAvailMacEntries);
// This core's processor id in inter-core messaging; the core id of every switch command the
// application issues for itself.
uint32_t AnvlAppSoc_getCoreId(void);
}
