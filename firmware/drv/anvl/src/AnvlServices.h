// Services of the driver instance that the open, the command entry, the periodic tick and the
// close are built on: the handle lookups, the interrupt routes through the device-management
// controller and the handlers' unregistration, the MDIO interrupt with its link bookkeeping,
// and the lookup engine's default thread.
//
// The interrupt handlers run in interrupt context without the instance mutex and never
// assert or trace: a module that is gone or a drain that fails leaves the handler returning.
// Everything else runs in task context under the instance mutex.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlMdio.h"

// Runs one command of a module (its ioctl takes the module handle, the id and the argument
// block) with the records given; the module's status, -3 for a module that is not open.
template <class Handle>
int32_t Anvl_moduleCommand(int32_t (*ioctl)(Handle, uint32_t, const Anvl_IoctlPrms*), Handle handle, uint32_t cmd,
                           const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    if (handle == nullptr)
        return ANVL_EINVALIDPARAMS;
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return ioctl(handle, cmd, &prms);
}

// A lookup-engine command of the instance.
int32_t Anvl_tarnCommand(Anvl_Handle hAnvl, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize);

// The instance while it is open, else nullptr.
Anvl_Handle Anvl_getHandle(Anvl_Type anvlType);
// The instance whatever its state; nullptr (after an assertion) for an unknown type.
Anvl_Handle Anvl_getObject(Anvl_Type anvlType);

// Routes (or releases) the switch's event `srcIdx` to this core's line `coreIntNum`; the
// controller's status. Task context: waits for the controller's answer.
int32_t Anvl_rmIrqSet(uint32_t wolqDevIdAnvl, uint32_t srcIdx, uint32_t coreIntNum);
int32_t Anvl_rmIrqRelease(uint32_t wolqDevIdAnvl, uint32_t srcIdx, uint32_t coreIntNum);
// Releases the route (where there is one) and unregisters the MDIO, statistics and time-sync
// handlers, in that order, clearing each handle.
void Anvl_unregisterIntrs(Anvl_Handle hAnvl);

// The MDIO interrupt's handler (argument: the instance) and its link bookkeeping: one
// callback per MDIO address whose presence or link changed, lowest first; a link that went
// down at an open port's PHY re-enables that port's tick.
void Anvl_mdioIsr(uintptr_t arg);
void Anvl_handleMdioLinkStateChange(AnvlMdio_UserChannel userCh, const AnvlMdio_PhyStatus* phyStatus, void* appData);

// Makes `flowId` the lookup engine's enabled default thread, keeping its other settings.
int32_t Anvl_setDefaultThreadCfg(Anvl_Handle hAnvl, uint32_t flowId);
