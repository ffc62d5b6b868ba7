// The application's side of the network-interface glue (drv/anvl/drebanvl/ossa2anvl_appif.h):
// the switch resources the stack's "eth0" runs on, taken from the multi-client switch manager
// and the DMA utilities at the interface's start and given back at its stop, and the host's
// link state.
#pragma once

#include "drv/anvl/drebanvl/ossa2anvl_appif.h"

// 1 as soon as one MAC port is linked (the ports asked in the order of the application's MAC
// port list, gAnvlMainAppMacPorts, the rest not asked), else 0. Task context: it issues switch commands.
uint8_t AnvlApp_isAllPortLinked(Anvl_Handle hAnvl);
