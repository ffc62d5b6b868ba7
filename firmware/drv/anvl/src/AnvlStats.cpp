// The switch statistics module.
#include "drv/anvl/src/AnvlStats.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTrace.h"

namespace {

// One statically allocated object per switch type, indexed by the type. Static storage starts
// zeroed, so the magic does not match and commands are refused until AnvlStats_open has run.
AnvlStats_Obj gAnvlStatsObjs[ANVL_NUM_TYPES];

// A run of counter slots with both ends included, so {3, 3} is one slot and {16, 24} is nine.
struct SlotRange {
    uint32_t first;
    uint32_t last;
};

// The slots each variant does not have: they read 0 whatever the hardware holds there.
constexpr SlotRange kHost2g[] = {{3, 3}, {5, 5}, {7, 7}, {16, 24}, {51, 94}, {96, 127}};
// The 9-port host port keeps slots 96 to 127, the per-priority counters, which the 2-port host
// port lacks. These tables must agree with the reserved fields of the views in AnvlStatsViews.h.
constexpr SlotRange kHost9g[] = {{3, 3}, {5, 5}, {7, 7}, {16, 24}, {56, 79}, {86, 94}};
// Slots 51 to 94 are the 44 reserved slots of the 2-port view; slot 95 is a real counter and stays
// out of the range.
constexpr SlotRange kMac2g[] = {{51, 94}};
constexpr SlotRange kMac9g[] = {{56, 79}, {86, 94}};

// The array length is deduced from the argument, so a table can gain or lose ranges without a
// separate count to maintain.
template <size_t N>
void clearSlots(AnvlStats_PortStats* s, const SlotRange (&ranges)[N])
{
    for (const SlotRange& r : ranges)
        for (uint32_t i = r.first; i <= r.last; ++i) s->val[i] = 0;
}

// Picks the table by switch type and port kind. A type that is neither 2G nor 9G asserts and has
// no slot cleared.
void clearAbsentSlots(Anvl_Type type, bool hostPort, AnvlStats_PortStats* s)
{
    if (type == ANVL_2G)
        hostPort ? clearSlots(s, kHost2g) : clearSlots(s, kMac2g);
    else if (type == ANVL_9G)
        hostPort ? clearSlots(s, kHost9g) : clearSlots(s, kMac9g);
    else
        Anvl_assertFalse("false");
}

// Folds switch port `switchPort`'s hardware counters into `soft`, interrupts masked.
void accumulate(AnvlStats_Obj* h, uint32_t switchPort, AnvlStats_PortStats* soft)
{
    OKU_ANVL_STATS hw;
    // Done before interrupts are masked, since hw is local and this keeps the masked stretch
    // shorter.
    memset(&hw, 0, sizeof hw);
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    OKU_ANVL_getPortStats(h->anvlRegs, switchPort, &hw);
    // Adding, not assigning, relies on the hardware read leaving the counters cleared, as
    // resetPort does too. A soft value of 1000 and a hardware value of 25 give 1025. The sum is 64
    // bits wide, so it carries on past the 32-bit range.
    for (uint32_t i = 0; i < OKU_ANVL_NUM_STATS; ++i) soft->val[i] += hw.val[i];
    // Runs after the addition, so whatever the loop added to an absent slot is wiped before
    // interrupts come back on.
    clearAbsentSlots(h->anvlType, switchPort == 0, soft);
    AnvlOsal_restoreAllIntr(cookie);
}

// Zeroes the software copy and throws away one hardware read, so counts gathered before the reset
// do not return with the next accumulation. Both steps share one masked section: a statistics
// interrupt between them would fold the old hardware counts into the freshly zeroed copy.
void resetPort(AnvlStats_Obj* h, uint32_t switchPort, AnvlStats_PortStats* soft)
{
    OKU_ANVL_STATS discard;
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    memset(soft, 0, sizeof *soft);
    OKU_ANVL_getPortStats(h->anvlRegs, switchPort, &discard);
    AnvlOsal_restoreAllIntr(cookie);
}

void copyOut(void* to, const AnvlStats_PortStats* from)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    memcpy(to, from, sizeof *from);
    AnvlOsal_restoreAllIntr(cookie);
}

// Replaces the software counters and leaves the hardware alone, so counts still pending there are
// added on top by the next read.
void copyIn(AnvlStats_PortStats* to, const void* from)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    memcpy(to, from, sizeof *to);
    AnvlOsal_restoreAllIntr(cookie);
}

// The MAC port a command's input names, or -1 past the switch's ports.
int32_t macPortOf(const AnvlStats_Obj* h, const void* inArgs)
{
    // The port number is the first byte of both the generic and the restore input record, so one
    // byte read serves either layout.
    const uint32_t port = *static_cast<const uint8_t*>(inArgs);
    return port < Anvl_getMacPortMax(h->anvlType) ? static_cast<int32_t>(port) : -1;
}

int32_t outOfRange(const void* inArgs)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC port %u is not a port of this switch\n", "AnvlStats_ioctl",
               static_cast<unsigned>(*static_cast<const uint8_t*>(inArgs)));
    return ANVL_EINVALIDPARAMS;
}

// The message doubles as the trace format; its single %s receives the function name.
int32_t invalid(const char* message)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, message, "AnvlStats_ioctl");
    return ANVL_EMALFORMEDIOCTL;
}

}  // namespace

AnvlStats_Handle AnvlStats_getObject(Anvl_Type anvlType)
{
    // The cast to unsigned makes a negative type value large, so one comparison rejects both ends
    // of the range.
    if (static_cast<uint32_t>(anvlType) >= ANVL_NUM_TYPES) {
        Anvl_assertFalse("false");
        return nullptr;
    }
    return &gAnvlStatsObjs[anvlType];
}

AnvlStats_Handle AnvlStats_open(Anvl_Type anvlType)
{
    AnvlStats_Obj* h = AnvlStats_getObject(anvlType);
    if (h == nullptr)
        return nullptr;
    memset(h, 0, sizeof *h);
    h->anvlRegs = AnvlPort_coreRegs(anvlType);
    // The magic is still 0 from the memset, so an object whose registers were not found stays
    // closed.
    if (h->anvlRegs == nullptr)
        return nullptr;
    h->anvlType = anvlType;
    OKU_ANVL_PORTSTAT enable;
    // Switch ports 0 and 1, the host port and the first MAC port, count on either type; the higher
    // ports count only on the 9-port switch.
    for (uint32_t p = 0; p < OKU_ANVL_NUM_PORTS; ++p)
        enable.statEnable[p] = (p < 2 || anvlType == ANVL_9G) ? 1u : 0u;
    OKU_ANVL_setPortStatsEnableReg(h->anvlRegs, &enable);
    AnvlStats_resetHostStats(h);
    for (uint32_t m = 0; m < Anvl_getMacPortMax(anvlType); ++m) AnvlStats_resetMacStats(h, m);
    // Set last, so AnvlStats_ioctl refuses commands until the registers are known and the counters
    // start from zero.
    h->magic = ANVL_STATS_MAGIC;
    return h;
}

void AnvlStats_close(AnvlStats_Handle hStats)
{
    if (hStats->magic != ANVL_STATS_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Stats is not open (handle=%p)\n", "AnvlStats_close",
                   static_cast<void*>(hStats));
        return;
    }
    // Clearing the magic closes the object to commands. The counters keep their values until the
    // next open wipes them.
    hStats->magic = 0;
    hStats->anvlRegs = nullptr;
}

void AnvlStats_readHostStats(AnvlStats_Handle hStats)
{
    accumulate(hStats, 0, &hStats->hostPortStats);
}

void AnvlStats_readMacStats(AnvlStats_Handle hStats, uint32_t macPort)
{
    // Switch port 0 is the host port, so MAC port m is switch port m + 1 while its software copy
    // sits at index m. The index is not checked here; callers must keep it below the port count,
    // as macPortOf does for commands.
    accumulate(hStats, macPort + 1, &hStats->macPortStats[macPort]);
}

void AnvlStats_resetHostStats(AnvlStats_Handle hStats)
{
    resetPort(hStats, 0, &hStats->hostPortStats);
}

void AnvlStats_resetMacStats(AnvlStats_Handle hStats, uint32_t macPort)
{
    resetPort(hStats, macPort + 1, &hStats->macPortStats[macPort]);
}

void AnvlStats_sync(AnvlStats_Handle hStats)
{
    AnvlStats_readHostStats(hStats);
    // Interrupts are masked separately for each port, not across the whole loop, so the ports are
    // not captured at a single instant.
    for (uint32_t m = 0; m < Anvl_getMacPortMax(hStats->anvlType); ++m) AnvlStats_readMacStats(hStats, m);
}

namespace {

int32_t getHostPortStatsCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms* prms)
{
    // The hardware is folded in first so the caller gets current values. An interrupt between the
    // read and the copy can only add newer counts, as each step is masked by itself.
    AnvlStats_readHostStats(h);
    copyOut(prms->outArgs, &h->hostPortStats);
    return ANVL_SOK;
}

int32_t getMacPortStatsCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t port = macPortOf(h, prms->inArgs);
    if (port < 0)
        return outOfRange(prms->inArgs);
    AnvlStats_readMacStats(h, static_cast<uint32_t>(port));
    copyOut(prms->outArgs, &h->macPortStats[port]);
    return ANVL_SOK;
}

int32_t resetHostPortStatsCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms*)
{
    AnvlStats_resetHostStats(h);
    return ANVL_SOK;
}

int32_t resetMacPortStatsCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t port = macPortOf(h, prms->inArgs);
    if (port < 0)
        return outOfRange(prms->inArgs);
    AnvlStats_resetMacStats(h, static_cast<uint32_t>(port));
    return ANVL_SOK;
}

int32_t restoreHostPortStatsCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms* prms)
{
    copyIn(&h->hostPortStats, prms->inArgs);
    return ANVL_SOK;
}

int32_t restoreMacPortStatsCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t port = macPortOf(h, prms->inArgs);
    if (port < 0)
        return outOfRange(prms->inArgs);
    // The counters start at offset 8 of this record, after the port byte and its padding.
    const auto* in = static_cast<const AnvlStats_RestoreMacPortStatsInArgs*>(prms->inArgs);
    copyIn(&h->macPortStats[port], &in->portStats);
    return ANVL_SOK;
}

int32_t printRegsCmd(AnvlStats_Obj*, const Anvl_IoctlPrms*)
{
    return ANVL_SOK;
}

int32_t syncCmd(AnvlStats_Obj* h, const Anvl_IoctlPrms*)
{
    AnvlStats_sync(h);
    return ANVL_SOK;
}

constexpr uint32_t kPortStats = sizeof(AnvlStats_PortStats);
constexpr uint32_t kMacPortIn = sizeof(AnvlStats_GenericMacPortInArgs);

// One row per command.
constexpr Anvl_CommandRow<AnvlStats_Obj> kCommands[] = {
    {ANVL_STATS_IOCTL_GET_HOSTPORT_STATS, 0, kPortStats, "%s: invalid GET_HOSTPORT_STATS params\n",
     getHostPortStatsCmd},
    {ANVL_STATS_IOCTL_GET_MACPORT_STATS, kMacPortIn, kPortStats, "%s: invalid GET_MACPORT_STATS params\n",
     getMacPortStatsCmd},
    {ANVL_STATS_IOCTL_RESET_HOSTPORT_STATS, 0, 0, nullptr, resetHostPortStatsCmd},
    {ANVL_STATS_IOCTL_RESET_MACPORT_STATS, kMacPortIn, 0, "%s: invalid RESET_MACPORT_STATS params\n",
     resetMacPortStatsCmd},
    {ANVL_STATS_IOCTL_RESTORE_HOSTPORT_STATS, kPortStats, 0, "%s: invalid RESTORE_HOSTPORT_STAT params\n",
     restoreHostPortStatsCmd},
    {ANVL_STATS_IOCTL_RESTORE_MACPORT_STATS, sizeof(AnvlStats_RestoreMacPortStatsInArgs), 0,
     "%s: invalid RESTORE_MACPORT_STATS params\n", restoreMacPortStatsCmd},
    {ANVL_STATS_IOCTL_PRINT_REGS, 0, 0, nullptr, printRegsCmd},
    {ANVL_STATS_IOCTL_SYNC, 0, 0, nullptr, syncCmd},
};

}  // namespace

// Checks run in order: object open, command known, argument records of the right size. The
// handlers depend on the last one, since they dereference inArgs and outArgs without checks of
// their own.
int32_t AnvlStats_ioctl(AnvlStats_Handle hStats, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (hStats->magic != ANVL_STATS_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Stats is not open (handle=%p)\n", "AnvlStats_ioctl",
                   static_cast<void*>(hStats));
        return ANVL_EINVALIDPARAMS;
    }
    const Anvl_CommandRow<AnvlStats_Obj>* c = Anvl_findCommand(kCommands, cmd);
    if (c == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid IOCTL cmd: %u\n", "AnvlStats_ioctl", cmd);
        return ANVL_EINVALIDPARAMS;
    }
    // A row without a message skips the size check; the handlers of those rows do not touch prms.
    if (c->invalidMessage != nullptr && !Anvl_ioctlArgsMatch(prms, c->inSize, c->outSize))
        return invalid(c->invalidMessage);
    return c->fxn(hStats, prms);
}

// Adapts the module to the common command entry, ignoring the core id. An instance without a
// statistics module gives the same status as a closed one.
int32_t AnvlStats_anvlIoctl(Anvl_Obj* hAnvl, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    return hAnvl->stats == nullptr ? ANVL_EINVALIDPARAMS : AnvlStats_ioctl(hAnvl->stats, cmd, prms);
}
