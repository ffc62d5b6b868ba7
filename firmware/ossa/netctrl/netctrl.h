// The stack's control: the system open and close around its runs, one run of the stack
// (NC_NetStart), the scheduler loop that does all stack work for the events of STKEVENT under
// the kernel lock, the stop request, and the application's three network hooks.
//
// NC_SystemOpen, NC_NetStart and NC_SystemClose are called by the application's stack task,
// one run at a time. NC_NetStop may be called from any task; it only writes two words.
#pragma once

#include <cstdint>

#include "ossa/netctrl/stkevent.h"

enum : int { NC_OPMODE_POLLING = 1, NC_OPMODE_INTERRUPT = 2 };

typedef void (*NC_HookFxn)(void);
typedef void (*NC_IPHookFxn)(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);
typedef int (*OSSA_HookFxn)(uintptr_t arg);

// The scheduler priorities NC_SystemOpen accepts, from _oscfg at the time of the call.
inline int NC_PRIORITY_LOW() { return _oscfg.TaskPriLow - 1; }
inline int NC_PRIORITY_HIGH() { return _oscfg.TaskPriKern - 1; }

extern "C" {
extern STKEVENT stkEvent;
// The application's hook for a failed interface start; null unless the application sets it.
extern OSSA_HookFxn OSSA_netStartError;

// 0; -1 bad priority; -2 bad mode (also polling at the high priority); -3 memory manager; -4 no
// event semaphore.
int NC_SystemOpen(int Priority, int OpMode);
void NC_SystemClose(void);
// Runs the stack in the calling task until stopped; returns the stop code (0 when the system
// is not open, -2 when no interface started, -1 when the boot task could not be created).
int NC_NetStart(void* hCfg, NC_HookFxn NetStart, NC_HookFxn NetStop, NC_IPHookFxn NetIP);
// Asks the running stack to stop; NC_NetStart returns rc (positive: run again).
void NC_NetStop(int rc);
void NC_BootComplete(void);
void NC_IPUpdate(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);
void NetScheduler(uint32_t SerialCnt, uint32_t EtherCnt);

// The configuration boot task's entry: applies hCfg (arg1) unless the run is already halted.
void NS_BootTask(uintptr_t hCfg, uintptr_t);
// Whether the current run has been asked to stop.
int NC_NetHalted(void);
// Called by the boot task as its last step, whether it applied the configuration or not.
void NC_BootTaskDone(void);
}
