// The switch statistics module: a 64-bit software copy of every 32-bit hardware counter of the
// host port and of each MAC port, folded in whenever a port is read, and the commands that
// serve, reset and restore the copies (module 9).
//
// Commands arrive under the instance mutex; the private SYNC comes from the statistics
// interrupt, which accumulates every port in interrupt context. Each accumulation and each
// copy out runs with interrupts masked, so a command-path read and the interrupt's never
// interleave on one counter (no count lost or doubled) and a 64-bit copy is never torn.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlPort.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

inline constexpr uint32_t ANVL_STATS_MAGIC = 0x66172D9Du;

enum : uint32_t {
    ANVL_STATS_IOCTL_GET_HOSTPORT_STATS = ANVL_IOCTL_STATS_BASE,
    ANVL_STATS_IOCTL_GET_MACPORT_STATS,
    ANVL_STATS_IOCTL_RESET_HOSTPORT_STATS,
    ANVL_STATS_IOCTL_RESET_MACPORT_STATS,
    ANVL_STATS_IOCTL_RESTORE_HOSTPORT_STATS,
    ANVL_STATS_IOCTL_RESTORE_MACPORT_STATS,
    ANVL_STATS_IOCTL_PRINT_REGS,
    ANVL_STATS_IOCTL_SYNC = ANVL_IOCTL_TYPE_PRIVATE | ANVL_IOCTL_STATS_BASE,
};

typedef struct AnvlStats_PortStats {
    uint64_t val[OKU_ANVL_NUM_STATS];
} AnvlStats_PortStats;
static_assert(sizeof(AnvlStats_PortStats) == 1024, "128 64-bit counters");

typedef struct AnvlStats_GenericMacPortInArgs {
    Anvl_MacPort portNum;
} AnvlStats_GenericMacPortInArgs;
static_assert(sizeof(AnvlStats_GenericMacPortInArgs) == 1, "one byte");

typedef struct AnvlStats_RestoreMacPortStatsInArgs {
    Anvl_MacPort portNum;
    alignas(8) AnvlStats_PortStats portStats;
} AnvlStats_RestoreMacPortStatsInArgs;
static_assert(sizeof(AnvlStats_RestoreMacPortStatsInArgs) == 1032, "port, then the counters at 8");

typedef struct AnvlStats_Obj {
    uint32_t magic;
    Anvl_Type anvlType;
    AnvlStats_PortStats hostPortStats;
    AnvlStats_PortStats macPortStats[ANVL_MAX_MACPORTS];
    OKU_Xge_anvlRegs* anvlRegs;
} AnvlStats_Obj;

// The object of a switch type; nullptr (after an assertion) for another type.
AnvlStats_Handle AnvlStats_getObject(Anvl_Type anvlType);
// Clears the object, switches statistics on for the switch's ports and resets every port.
AnvlStats_Handle AnvlStats_open(Anvl_Type anvlType);
void AnvlStats_close(AnvlStats_Handle hStats);
// -3 closed object or unknown command, -11 argument records, else 0.
int32_t AnvlStats_ioctl(AnvlStats_Handle hStats, uint32_t cmd, const Anvl_IoctlPrms* prms);
// The statistics interrupt's work: every port accumulated.
void AnvlStats_sync(AnvlStats_Handle hStats);

void AnvlStats_readHostStats(AnvlStats_Handle hStats);
void AnvlStats_readMacStats(AnvlStats_Handle hStats, uint32_t macPort);
void AnvlStats_resetHostStats(AnvlStats_Handle hStats);
void AnvlStats_resetMacStats(AnvlStats_Handle hStats, uint32_t macPort);

// The command entry's row for module 9.
int32_t AnvlStats_anvlIoctl(Anvl_Obj* hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms);
