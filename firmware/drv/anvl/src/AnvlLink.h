// The driver's port links: opening a MAC port with its PHY (or without one), closing it, and
// the periodic tick that advances each PHY's state machine and brings links up (wait for the
// port's link indicator, enable the MAC in the PHY's mode, check the MAC's in-band settings,
// let the lookup engine forward) and down (disable the MAC and the lookup-engine port, flush
// the port's learnt addresses). A PHY-less port is declared up by the first tick after its
// open. The application's port link callback hears of every change after the tick's pass,
// with the instance mutex released.
//
// Task context. The tick takes the instance mutex once for the port count and once per port
// it serves; everything else here runs with the mutex held by its caller (the command entry
// or the tick). The link-indicator wait is bounded (ANVL_LINK_INDICATOR_POLLS reads).
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/src/AnvlPhy.h"

inline constexpr uint32_t ANVL_LINK_INDICATOR_POLLS = 1000;
inline constexpr uint32_t ANVL_PHY_TICK_ERROR = 3;   // the PHY's state machine met an error

typedef struct Anvl_OpenPortLinkInArgs {
    Anvl_MacPort portNum;
    AnvlMacPort_Interface interface;
    AnvlMacPort_LinkConfig linkConfig;
    AnvlMacPort_Config macConfig;
    AnvlPhy_Config phyConfig;   // phyAddr ANVL_PHY_INVALID_PHYADDR: the port has no PHY
} Anvl_OpenPortLinkInArgs;
static_assert(sizeof(Anvl_OpenPortLinkInArgs) == 212);

typedef struct Anvl_GenericPortLinkInArgs {
    Anvl_MacPort portNum;
} Anvl_GenericPortLinkInArgs;

typedef struct Anvl_PortLinkCbInfoList {
    bool linked;
    Anvl_MacPort portNum;
} Anvl_PortLinkCbInfoList;

extern const char* const Anvl_gSpeedNames[];
extern const char* const Anvl_gDuplexNames[];

// Serial-interface checks, slot check, then the MAC port and PHY (or the PHY-less link).
int32_t Anvl_openPortLink(Anvl_Handle hAnvl, const Anvl_OpenPortLinkInArgs* args);
int32_t Anvl_openPortLinkNoPhy(Anvl_Handle hAnvl, uint32_t port, AnvlMacPort_Interface* intf,
                               AnvlMacPort_LinkConfig* linkConfig, AnvlMacPort_Config* macConfig);
// Nothing for a port at or above the MAC-port count.
void Anvl_closePortLink(Anvl_Handle hAnvl, uint32_t port);

void Anvl_periodicTick(Anvl_Handle hAnvl);
// A MAC-port command issued directly to the open MAC port `port`.
int32_t Anvl_macPortCommand(Anvl_Handle hAnvl, uint32_t port, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                            uint32_t outSize);
// A PHY command from the command entry for the port's PHY, with the mutex held. A mode change
// that takes the PHY out of its linked state puts the port back on the tick: the MDIO
// controller's interrupt that watched the linked port reports no loss for the tick to act on.
int32_t Anvl_phyPortCommand(Anvl_Handle hAnvl, uint32_t port, uint32_t cmd, const Anvl_IoctlPrms* prms);
int32_t Anvl_handleLinkUp(Anvl_Handle hAnvl, uint32_t port);
int32_t Anvl_handleLinkDown(Anvl_Handle hAnvl, uint32_t port);
// -14 when the port's interface has no link indicator.
int32_t Anvl_isPortLinkUp(Anvl_Handle hAnvl, uint32_t port, bool* linked);
