// The application's switch configuration: how the switch is opened. AnvlApp_init builds the
// driver's open configuration (the driver defaults, the per-core resource partition and command
// permission tables, the board's MAC addresses trimmed to what the partition can use, the
// packet-DMA driver, the VLAN plan) and hands it, with the MAC ports in opening order and the
// 100 ms tick, to the switch manager. AnvlApp_initLinkArgs is the manager's per-port callback.
//
// The first local user of a switch type runs AnvlApp_init, in task context, before it asks the
// manager for anything; a second run for a type whose manager exists leaves the manager as it
// is. The VLAN plan: the host port on VLAN 300 (priority 7), MAC port i on VLAN 400 + i
// (priority i), every VLAN with all nine ports as members, flooded and left untagged on egress.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlOpen.h"
#include "drv/anvl/src/AnvlRm.h"
#include "utils/mcm/AnvlMcm.h"

inline constexpr uint32_t ANVL_APP_NUM_MAC_PORTS = 8;
inline constexpr uint32_t ANVL_APP_TICK_PERIOD = 100;          // kernel ticks
inline constexpr uint32_t ANVL_APP_HOST_PORT_VLAN = 300;
inline constexpr uint32_t ANVL_APP_HOST_PORT_PRIORITY = 7;
inline constexpr uint32_t ANVL_APP_MAC_PORT_VLAN_BASE = 400;   // MAC port i: VLAN 400 + i

extern "C" {
// The MAC ports in the order the manager opens them.
extern const Anvl_MacPort gAnvlMainAppMacPorts[ANVL_APP_NUM_MAC_PORTS];
extern const AnvlRm_ResourcePrms gAnvlAppRmDefCfg_9G;
extern const AnvlRm_ResourcePrms gAnvlAppRmDefCfg_2G;
// Every public command to core ids 0, 1, 3, 4 and 5; no per-command entries.
extern const AnvlRm_IoctlPermissionTable gAnvlAppIoctlPermission_9G;
extern const AnvlRm_IoctlPermissionTable gAnvlAppIoctlPermission_2G;
}

// ANVL_EINVALIDPARAMS, with nothing opened, for a switch with fewer MAC ports than the port
// list (the 2-port switch); else the status of AnvlMcm_init. Opens the packet-DMA driver of
// the type and keeps its handle in gAnvlMainAppObj. Builds the open configuration on the
// caller's stack (under 1 KB).
int32_t AnvlApp_init(Anvl_Type anvlType);
// The manager's AnvlMcm_setPortLinkCfg: the board's interface and PHY of the port, its VLAN,
// automatic speed and duplex with a PHY, 1 Gbit/s full duplex without one.
void AnvlApp_initLinkArgs(Anvl_OpenPortLinkInArgs* linkArgs, Anvl_MacPort port);

// The VLAN plan in the open configuration.
void AnvlAppInterVlan_setOpenPrms(Anvl_Config* cfg);
// The MAC port's VLAN in its link arguments.
void AnvlAppInterVlan_setMacConfig(Anvl_OpenPortLinkInArgs* linkArgs, Anvl_MacPort port);

// The resource part of the open configuration: the type's tables and the board's MAC addresses,
// at most ANVL_RM_NUM_MACADDRESS_MAX, with the cores' address counts lowered until they fit.
void AnvlAppUtils_initResourceConfig(Anvl_Type anvlType, uint32_t selfCoreId, AnvlRm_ResourceConfig* rscCfg);
// Lowers the cores' address counts in table order, none below coreMinCount (and not the core
// skipCoreId when skipCore is set), until *pReduceCount addresses are taken away or no core has
// any to spare; *pReduceCount is left with what could not be taken.
void AnvlAppUtils_reduceCoreMacAllocation(AnvlRm_ResourcePrms* rscPrms, uint32_t* pReduceCount, uint32_t coreMinCount,
                                          bool skipCore, uint32_t skipCoreId);
// Lowers the cores' address counts until they ask for no more than `available`: down to one
// per core, for every core; then to none for the other cores; then to none for this core too.
// The count still asked beyond `available` (0 unless the partition asks for more than it can
// give up).
uint32_t AnvlAppUtils_trimMacAllocation(AnvlRm_ResourcePrms* rscPrms, uint32_t available, uint32_t selfCoreId);
// The tables of a switch type; NULL for another value.
const AnvlRm_ResourcePrms* AnvlAppRm_getResourcePartitionInfo(Anvl_Type anvlType);
const AnvlRm_IoctlPermissionTable* AnvlAppRm_getIoctlPermissionInfo(Anvl_Type anvlType);
