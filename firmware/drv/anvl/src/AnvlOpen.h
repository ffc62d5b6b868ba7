// The switch driver's open and close. The open programs the switch core's global registers
// from the open configuration, opens the modules in a fixed order (host port, lookup engine,
// time sync, MDIO, statistics, packet DMA with its receive channel, resource manager), takes
// the driver's own receive flow and makes it the lookup engine's default thread, gives the
// host port the receive channel's first flow, registers the statistics, MDIO (only with an
// MDIO link callback) and time-sync interrupts, and marks the instance open last. A failed
// open unwinds everything it did. The close tears the modules down in a fixed order and
// reports the first failure it meets.
//
// Task context, one caller (the switch manager): the open and the close hold the instance
// mutex throughout. The interrupt handlers run in interrupt context without it and never
// assert: a module that is gone or a command that fails leaves the handler returning.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlDma.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTimeSync.h"

inline constexpr uint32_t ANVL_MAX_RX_FLOWS = 64;   // thread values of the lookup engine

typedef struct Anvl_VlanConfig {
    bool vlanAware;
    uint8_t vlanSwitch;   // Anvl_VlanSwitch
    uint16_t outerVlan;
    uint16_t innerVlan;
} Anvl_VlanConfig;

typedef struct Anvl_Config {
    uint32_t escalatePriorityLoadVal;
    AnvlDma_Config dmaConfig;
    Anvl_VlanConfig vlanConfig;
    uint32_t txMtu[ANVL_NUM_TX_PRIORITIES];
    AnvlHostPort_Config hostPortConfig;   // its rxMtu must not exceed the largest txMtu
    AnvlTarn_Config tarnConfig;
    AnvlOrlo_Config orloConfig;
    AnvlMdio_Config mdioConfig;
    AnvlRm_ResourceConfig resourceConfig;   // filled by the application
    uint32_t intrPriority;
    Anvl_MdioLinkStateChangeCb mdioLinkStateChangeCb;   // only with it is the MDIO interrupt registered
    void* mdioLinkStateChangeCbArg;
    Anvl_PortLinkStatusChangeCb portLinkStatusChangeCb;
    void* portLinkStatusChangeCbArg;
    bool enableQsgmii0RDC;
    bool enableQsgmii1RDC;
} Anvl_Config;

// Every field but resourceConfig to its default.
void Anvl_initParams(Anvl_Config* cfg);

// The open instance, or nullptr on any failure: a second open (-12, the open instance is left as
// it was), a host receive MTU above the largest transmit MTU (before any module opens), a
// module, flow, default-thread, flow-offset or interrupt step that fails (everything undone).
Anvl_Handle Anvl_open(Anvl_Type anvlType, const Anvl_Config* cfg);
// Closes the port links still open, then the modules and the reserved flow, and marks the
// instance closed; interrupts are off only around the state flip and the handlers'
// unregistration. Goes on past a failing step and returns the first failure (0 when all went
// well, and for nullptr or a closed instance).
int32_t Anvl_close(Anvl_Handle hAnvl);

int32_t Anvl_openInternal(Anvl_Handle hAnvl, Anvl_Type anvlType, const Anvl_Config* cfg);
// Each step only for what is present, each handle cleared once closed: a second run does
// nothing. The first failing step's status.
int32_t Anvl_closeInternal(Anvl_Handle hAnvl);
int32_t Anvl_registerIntrs(Anvl_Handle hAnvl, const Anvl_Config* cfg);

// The statistics interrupt's handler; its argument is the statistics module's handle.
void Anvl_statsIsr(uintptr_t arg);
