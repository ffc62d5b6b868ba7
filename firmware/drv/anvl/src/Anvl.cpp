// The driver instance and the public command entry.
#include "drv/anvl/src/Anvl.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlInterVlan.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlTarnPriv.h"
#include "drv/anvl/src/AnvlTimeSync.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

Anvl_Obj gAnvlObj[ANVL_NUM_TYPES];

constexpr uint32_t kMacPortMax[ANVL_NUM_TYPES] = {1, 8};

// Commands whose records carry an address the driver writes through, keeps or calls, and the
// one that drops such a registration: only the firmware's own core may issue them, whatever
// the permission table says. An address from another core is nothing this core may follow.
constexpr uint32_t kSelfCoreOnlyCommands[] = {
    ANVL_TARN_IOCTL_GET_PORT_MACADDR,   // writes the address list through the record's pointer
    ANVL_ORLO_IOCTL_REGISTER_STACK,     // keeps a callback and its argument for the event interrupt
    ANVL_ORLO_IOCTL_UNREGISTER_STACK,   // drops the firmware's own registration
};

bool permittedToCore(const Anvl_Obj* h, uint32_t coreId, uint32_t cmd)
{
    if (coreId == h->selfCoreId)
        return true;
    for (uint32_t selfOnly : kSelfCoreOnlyCommands) {
        if (selfOnly == cmd)
            return false;
    }
    return true;
}

bool ownsFlow(Anvl_Obj* h, uint32_t coreId, uint32_t flow)
{
    AnvlRm_RxFlowIdxObj& rx = h->hRm->rxObj;
    return flow != ANVL_RM_ANY_ID && AnvlRm_findResource(rx.rxResource, rx.resourceCount, coreId, flow) != nullptr;
}

// The lookup engine's commands (and the top-level inter-VLAN route commands, which set and
// delete its policers) that steer received frames, take steering away (moved, removed,
// overtaken or blocked) or remove what steering stands on. A core other than the firmware's own
// steers only to receive flows of its partition and takes steering only from them; the
// firmware's blocks and inter-VLAN routes (an egress operation, no thread) are nobody's but the
// firmware's; the MAC criteria of a policer it sets name only addresses it may steer.
using Anvl_SteeringCheckFxn = bool (*)(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms);

OKU_TarnRegs* tarnRegs(const Anvl_Obj* h)
{
    return h->tarn->anvlTarnRegBase;
}

// The policer's frames are not the caller's to take: it steers to a flow not the caller's, or
// it routes or blocks them with no thread.
bool steersAwayFrom(Anvl_Obj* h, uint32_t coreId, const OKU_ANVL_TARN_POLICER_ENTRY& p)
{
    if ((p.validBitmap & OKU_TARN_POLICER_VALID_THREAD) != 0)
        return !ownsFlow(h, coreId, p.thread);
    return (p.validBitmap & OKU_TARN_POLICER_VALID_EGRESS) != 0;
}

bool threadIsCallers(Anvl_Obj* h, uint32_t coreId, bool enable, uint32_t thread)
{
    return !enable || ownsFlow(h, coreId, thread);
}

// The policer the engine finds for `match` (the one a command on the match changes) is none or
// the caller's.
bool foundPolicerIsCallers(Anvl_Obj* h, uint32_t coreId, const AnvlTarn_PolicerMatchParams& match, bool* found)
{
    OKU_TarnRegs* regs = tarnRegs(h);
    uint32_t index = 0;
    *found = AnvlTarn_getPolicerIndex(regs, &match, &index) == ANVL_SOK;
    return !*found || !steersAwayFrom(h, coreId, AnvlTarn_readPolicer(regs, index));
}

// A new policer takes the lowest free slot and wins the lookup over every policer above it
// whose criteria the new match holds with the same values: none of those may steer away from
// the caller.
bool overtakesNoSteering(Anvl_Obj* h, uint32_t coreId, const AnvlTarn_PolicerMatchParams& match)
{
    OKU_TarnRegs* regs = tarnRegs(h);
    uint32_t slot = 0;
    if (AnvlTarn_allocPolicerEntry(regs, &slot) != ANVL_SOK)
        return true;   // no policer will be created
    const uint32_t n = AnvlTarn_getNumPolicers(regs);
    for (uint32_t i = slot + 1; i < n; ++i) {
        const OKU_ANVL_TARN_POLICER_ENTRY p = AnvlTarn_readPolicer(regs, i);
        const uint32_t criteria = p.validBitmap & ANVL_TARN_POLICER_MATCH_ALL;
        if (criteria == 0 || (match.policerMatchEnableMask & criteria) != criteria || !steersAwayFrom(h, coreId, p))
            continue;
        AnvlTarn_PolicerMatchParams within = match;
        within.policerMatchEnableMask = criteria;
        if (AnvlTarn_checkPolicerMatch(regs, &p, &within))
            return false;
    }
    return true;
}

// A command that sets up the policer of a match changes the one the engine finds, or creates one
// (SET_POLICER always does).
bool setsOwnPolicer(Anvl_Obj* h, uint32_t coreId, const AnvlTarn_PolicerMatchParams& match, bool alwaysCreates)
{
    bool found = false;
    if (!foundPolicerIsCallers(h, coreId, match, &found))
        return false;
    return (found && !alwaysCreates) || overtakesNoSteering(h, coreId, match);
}

bool setPolicerCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    const auto& args = Anvl_inArgs<AnvlTarn_SetPolicerEntryInArgs>(prms);
    return threadIsCallers(h, coreId, args.threadIdEnable, args.threadId) &&
           setsOwnPolicer(h, coreId, args.policerMatch, true);
}

bool setPolicerThreadCfgCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    const auto& args = Anvl_inArgs<AnvlTarn_SetPolicerThreadConfigInArgs>(prms);
    return threadIsCallers(h, coreId, args.threadIdEnable, args.threadId) &&
           setsOwnPolicer(h, coreId, args.policerMatch, false);
}

// The match a command sets or deletes a policer for.
using Anvl_PolicerMatchFxn = AnvlTarn_PolicerMatchParams (*)(const Anvl_IoctlPrms* prms);

template <typename InArgs>
AnvlTarn_PolicerMatchParams policerMatchOf(const Anvl_IoctlPrms* prms)
{
    return Anvl_inArgs<InArgs>(prms).policerMatch;
}

AnvlTarn_PolicerMatchParams blockedMatch(const Anvl_IoctlPrms* prms)
{
    return Anvl_inArgs<AnvlTarn_PolicerMatchParams>(prms);
}

// A command with no thread of its own that changes (or creates) the policer of its match.
template <Anvl_PolicerMatchFxn matchOf>
bool changesOwnPolicerCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    return setsOwnPolicer(h, coreId, matchOf(prms), false);
}

// A command that deletes the policer of its match.
template <Anvl_PolicerMatchFxn matchOf>
bool deletesOwnPolicerCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    bool found = false;
    return foundPolicerIsCallers(h, coreId, matchOf(prms), &found);
}

// A route command sets or deletes the policer of the route's match, as SET_INTERVLAN_CFG and
// DEL_POLICER do.
template <typename InArgs>
AnvlTarn_PolicerMatchParams routeMatch(const Anvl_IoctlPrms* prms)
{
    AnvlTarn_PolicerMatchParams match;
    Anvl_setInterVlanTarnPolicerParams(&match, &Anvl_inArgs<InArgs>(prms).inPktMatchCfg);
    return match;
}

bool delAllPolicerThreadIdCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    return ownsFlow(h, coreId, Anvl_inArgs<uint32_t>(prms));
}

bool setDefaultThreadCfgCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    const auto& args = Anvl_inArgs<AnvlTarn_SetDefaultThreadConfigInArgs>(prms);
    AnvlTarn_GetDefaultThreadConfigOutArgs current;
    if (Anvl_tarnCommand(h, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &current, sizeof current) == ANVL_SOK &&
        !threadIsCallers(h, coreId, current.defaultThreadEnable, current.threadId))
        return false;
    return threadIsCallers(h, coreId, args.defaultThreadEnable, args.threadId);
}

// No policer that steers away from the caller names the entry (or, for every entry, exists).
bool noneSteersAwayBy(Anvl_Obj* h, uint32_t coreId, const uint32_t* entry)
{
    OKU_TarnRegs* regs = tarnRegs(h);
    const uint32_t n = AnvlTarn_getNumPolicers(regs);
    for (uint32_t i = 0; i < n; ++i) {
        const OKU_ANVL_TARN_POLICER_ENTRY p = AnvlTarn_readPolicer(regs, i);
        if (steersAwayFrom(h, coreId, p) && (entry == nullptr || AnvlTarn_policerNamesEntry(&p, *entry)))
            return false;
    }
    return true;
}

// The entry a removal clears: found by the search the removal makes.
using Anvl_RemovedEntryFxn = bool (*)(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry);

bool removedAddr(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry)
{
    const auto& a = Anvl_inArgs<AnvlTarn_MacAddrInfo>(prms);
    return AnvlTarn_findAddr(regs, a.addr, a.vlanId, entry) == ANVL_SOK;
}

bool removedVlan(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry)
{
    const auto& v = Anvl_inArgs<AnvlTarn_VlanIdInfo>(prms);
    return AnvlTarn_findVlan(regs, v.vlanId, v.outerVlanFlag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, entry) == ANVL_SOK;
}

bool removedOui(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry)
{
    return AnvlTarn_findOuiAddr(regs, Anvl_inArgs<AnvlTarn_OuiEntryInfo>(prms).ouiAddr, entry) == ANVL_SOK;
}

bool removedIpv4(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry)
{
    const auto& a = Anvl_inArgs<AnvlTarn_Ipv4EntryInfo>(prms);
    return AnvlTarn_findIPv4Addr(regs, a.ipv4Addr, a.numLSBIgnoreBits, entry) == ANVL_SOK;
}

bool removedIpv6(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry)
{
    const auto& a = Anvl_inArgs<AnvlTarn_Ipv6EntryInfo>(prms);
    return AnvlTarn_findIPv6Addr(regs, a.ipv6Addr, a.numLSBIgnoreBits, entry) == ANVL_SOK;
}

bool removedEtherType(OKU_TarnRegs* regs, const Anvl_IoctlPrms* prms, uint32_t* entry)
{
    return AnvlTarn_findEtherType(regs, Anvl_inArgs<AnvlTarn_EtherTypeEntryInfo>(prms).etherType, entry) == ANVL_SOK;
}

template <Anvl_RemovedEntryFxn removed>
bool removalCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    uint32_t entry = 0;
    return !removed(tarnRegs(h), prms, &entry) || noneSteersAwayBy(h, coreId, &entry);
}

bool delAllEntriesCheck(Anvl_Obj* h, uint32_t coreId, const Anvl_IoctlPrms*)
{
    return noneSteersAwayBy(h, coreId, nullptr);
}

// A MAC criterion finds or makes the address entry it names (a group entry towards one port, a
// static entry for a host's address) and the policer on it takes every frame of that address:
// a client core names only addresses it may steer.
bool namesOnlyItsAddresses(Anvl_Obj* h, uint32_t coreId, const AnvlTarn_PolicerMatchParams& m)
{
    const uint32_t mask = m.policerMatchEnableMask;
    return ((mask & ANVL_TARN_POLICER_MATCH_DST_MAC) == 0 ||
            Anvl_clientMayNameAddress(h, coreId, m.dstMacAddr.addr.addr)) &&
           ((mask & ANVL_TARN_POLICER_MATCH_SRC_MAC) == 0 ||
            Anvl_clientMayNameAddress(h, coreId, m.srcMacAddr.addr.addr));
}

struct Anvl_SteeringCommand {
    uint32_t cmd;
    uint32_t inSize;   // 0: the command takes no record
    Anvl_SteeringCheckFxn check;
    Anvl_PolicerMatchFxn policerMatch;   // the command sets a policer for this match, or none
};

constexpr Anvl_SteeringCommand kSteeringCommands[] = {
    {ANVL_TARN_IOCTL_SET_POLICER, sizeof(AnvlTarn_SetPolicerEntryInArgs), setPolicerCheck,
     policerMatchOf<AnvlTarn_SetPolicerEntryInArgs>},
    {ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, sizeof(AnvlTarn_SetPolicerThreadConfigInArgs), setPolicerThreadCfgCheck,
     policerMatchOf<AnvlTarn_SetPolicerThreadConfigInArgs>},
    {ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, sizeof(AnvlTarn_SetInterVLANConfigInArgs),
     changesOwnPolicerCheck<policerMatchOf<AnvlTarn_SetInterVLANConfigInArgs>>,
     policerMatchOf<AnvlTarn_SetInterVLANConfigInArgs>},
    {ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, sizeof(AnvlTarn_PolicerMatchParams), changesOwnPolicerCheck<blockedMatch>,
     blockedMatch},
    {ANVL_TARN_IOCTL_DEL_POLICER, sizeof(AnvlTarn_DelPolicerEntryInArgs),
     deletesOwnPolicerCheck<policerMatchOf<AnvlTarn_DelPolicerEntryInArgs>>, nullptr},
    {ANVL_TARN_IOCTL_DEL_ALL_POLICER_THREADID, sizeof(uint32_t), delAllPolicerThreadIdCheck, nullptr},
    {ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG, sizeof(AnvlTarn_SetDefaultThreadConfigInArgs), setDefaultThreadCfgCheck,
     nullptr},
    {ANVL_TARN_IOCTL_REMOVE_ADDR, sizeof(AnvlTarn_MacAddrInfo), removalCheck<removedAddr>, nullptr},
    {ANVL_TARN_IOCTL_REMOVE_VLAN, sizeof(AnvlTarn_VlanIdInfo), removalCheck<removedVlan>, nullptr},
    {ANVL_TARN_IOCTL_REMOVE_OUI, sizeof(AnvlTarn_OuiEntryInfo), removalCheck<removedOui>, nullptr},
    {ANVL_TARN_IOCTL_REMOVE_IPV4ADDR, sizeof(AnvlTarn_Ipv4EntryInfo), removalCheck<removedIpv4>, nullptr},
    {ANVL_TARN_IOCTL_REMOVE_IPV6ADDR, sizeof(AnvlTarn_Ipv6EntryInfo), removalCheck<removedIpv6>, nullptr},
    {ANVL_TARN_IOCTL_REMOVE_ETHERTYPE, sizeof(AnvlTarn_EtherTypeEntryInfo), removalCheck<removedEtherType>, nullptr},
    {ANVL_TARN_IOCTL_DEL_ALL_ENTRIES, 0, delAllEntriesCheck, nullptr},
    {ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, sizeof(Anvl_SetInterVlanRouteUniEgressInArgs),
     changesOwnPolicerCheck<routeMatch<Anvl_SetInterVlanRouteUniEgressInArgs>>,
     routeMatch<Anvl_SetInterVlanRouteUniEgressInArgs>},
    {ANVL_IOCTL_SET_INTERVLAN_ROUTE_MULTI_EGRESS, sizeof(Anvl_SetInterVlanRouteMultiEgressInArgs),
     changesOwnPolicerCheck<routeMatch<Anvl_SetInterVlanRouteMultiEgressInArgs>>,
     routeMatch<Anvl_SetInterVlanRouteMultiEgressInArgs>},
    {ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_UNI_EGRESS, sizeof(Anvl_ClearInterVlanRouteUniEgressInArgs),
     deletesOwnPolicerCheck<routeMatch<Anvl_ClearInterVlanRouteUniEgressInArgs>>, nullptr},
    {ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS, sizeof(Anvl_ClearInterVlanRouteMultiEgressInArgs),
     deletesOwnPolicerCheck<routeMatch<Anvl_ClearInterVlanRouteMultiEgressInArgs>>, nullptr},
};

// 0, -13 for steering that is not the caller's, -3 for an address it may not name. A record of
// the wrong size is the module's to refuse.
int32_t steeringStatus(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (coreId == h->selfCoreId)
        return ANVL_SOK;
    for (const Anvl_SteeringCommand& c : kSteeringCommands) {
        if (c.cmd != cmd)
            continue;
        if (c.inSize != 0 && !Anvl_ioctlArgsMatch(prms, c.inSize, 0))
            return ANVL_SOK;
        if (!c.check(h, coreId, prms))
            return ANVL_ENOTPERMITTED;
        if (c.policerMatch != nullptr && !namesOnlyItsAddresses(h, coreId, c.policerMatch(prms))) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC address held by another core or flow\n", "Anvl_ioctl");
            return ANVL_EINVALIDPARAMS;
        }
        return ANVL_SOK;
    }
    return ANVL_SOK;
}

int32_t tarnCommand(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (h->tarn == nullptr)
        return ANVL_EINVALIDPARAMS;
    const int32_t status = steeringStatus(h, coreId, cmd, prms);
    return status != ANVL_SOK ? status : AnvlTarn_ioctl(h->tarn, cmd, prms);
}

// The top-level inter-VLAN route commands set and delete lookup-engine policers: checked as the
// lookup engine's commands are.
int32_t topCommand(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    const int32_t status = h->tarn != nullptr ? steeringStatus(h, coreId, cmd, prms) : ANVL_SOK;
    return status != ANVL_SOK ? status : Anvl_ioctlInternal(h, coreId, cmd, prms);
}

// A flow given back keeps no steering: when the free will succeed (the key's core holds the
// flow and the caller may act for that core), what steers to the flow goes first.
void releaseFreedFlowSteering(Anvl_Obj* h, uint32_t caller, const Anvl_IoctlPrms* prms)
{
    if (!Anvl_ioctlArgsMatch(prms, sizeof(AnvlRm_FreeRxFlowInArgs), 0))
        return;
    const auto& in = Anvl_inArgs<AnvlRm_FreeRxFlowInArgs>(prms);
    uint32_t owner = 0;
    if (AnvlRm_getCoreIdFromKey(h->hRm, in.coreKey, &owner) == ANVL_SOK &&
        (caller == ANVL_RM_ANY_CORE || caller == owner) && ownsFlow(h, owner, in.flowIdx))
        Anvl_releaseFlowSteering(h, in.flowIdx);
}

int32_t rmCommand(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (h->hRm == nullptr)
        return ANVL_EINVALIDPARAMS;
    const uint32_t caller = coreId == h->selfCoreId ? ANVL_RM_ANY_CORE : coreId;
    if (cmd == ANVL_RM_IOCTL_FREE_RX_FLOW && h->tarn != nullptr)
        releaseFreedFlowSteering(h, caller, prms);
    return AnvlRm_ioctl(h->hRm, caller, cmd, prms);
}

int32_t mdioCommand(Anvl_Obj* h, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    return h->mdio == nullptr ? ANVL_EINVALIDPARAMS : AnvlMdio_ioctl(h->mdio, cmd, prms);
}

// The port the record names must have been opened with a PHY.
int32_t phyCommand(Anvl_Obj* h, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    uint32_t port = 0;
    if (Anvl_getCommandPort(h, prms, &port) != ANVL_SOK || h->phy[port] == nullptr)
        return ANVL_EINVALIDPARAMS;
    return Anvl_phyPortCommand(h, port, cmd, prms);
}

// One row per module whose public commands this entry dispatches.
constexpr Anvl_IoctlModule kAnvlModules[] = {
    {ANVL_IOCTL_ANVL_MAJOR, topCommand},
    {ANVL_IOCTL_TARN_MAJOR, tarnCommand},
    {ANVL_IOCTL_MDIO_MAJOR, mdioCommand},
    {ANVL_IOCTL_PHY_MAJOR, phyCommand},
    {ANVL_IOCTL_ORLO_MAJOR, AnvlOrlo_anvlIoctl},
    {ANVL_IOCTL_RM_MAJOR, rmCommand},
    {ANVL_IOCTL_HOSTPORT_MAJOR, AnvlHostPort_anvlIoctl},
    {ANVL_IOCTL_MACPORT_MAJOR, AnvlMacPort_anvlIoctl},
    {ANVL_IOCTL_STATS_MAJOR, AnvlStats_anvlIoctl},
};

const Anvl_IoctlModule* findModule(uint32_t major)
{
    for (const Anvl_IoctlModule& m : kAnvlModules) {
        if (m.major == major)
            return &m;
    }
    return nullptr;
}

bool isOpen(const Anvl_Obj* h)
{
    return h->magic == ANVL_DRV_MAGIC;
}

}  // namespace

Anvl_Handle Anvl_getObj(Anvl_Type anvlType)
{
    return static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES ? &gAnvlObj[anvlType] : nullptr;
}

uint32_t Anvl_getMacPortMax(Anvl_Type anvlType)
{
    return static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES ? kMacPortMax[anvlType] : 0;
}

void Anvl_init(Anvl_Type anvlType, const AnvlOsal_Prms* osalPrms, const AnvlUtils_Prms* utilsPrms)
{
    Anvl_Obj* h = Anvl_getObj(anvlType);
    Anvl_assert(h != nullptr);
    memset(h, 0, sizeof *h);
    AnvlOsal_Prms defaults;
    if (osalPrms == nullptr) {
        Anvl_initOsalPrms(&defaults);
        osalPrms = &defaults;
    }
    AnvlOsal_open(osalPrms);
    const AnvlUtils_Prms none = {nullptr, nullptr, nullptr, nullptr};
    AnvlUtils_init(utilsPrms != nullptr ? utilsPrms : &none);
    h->lock = AnvlOsal_mutexCreate();
    Anvl_assert(h->lock != nullptr);
}

void Anvl_deinit(Anvl_Type anvlType)
{
    Anvl_Obj* h = Anvl_getObj(anvlType);
    Anvl_assert(h != nullptr);
    AnvlOsal_mutexDelete(h->lock);
    h->lock = nullptr;
    AnvlUtils_deInit();
    AnvlOsal_close();
}

bool Anvl_ioctlArgsMatch(const Anvl_IoctlPrms* prms, uint32_t inSize, uint32_t outSize)
{
    if (prms == nullptr)
        return false;
    if (inSize != 0 && (prms->inArgs == nullptr || prms->inArgsSize != inSize))
        return false;
    return outSize == 0 || (prms->outArgs != nullptr && prms->outArgsSize == outSize);
}

int32_t Anvl_getCommandPort(const Anvl_Obj* hAnvl, const Anvl_IoctlPrms* prms, uint32_t* port)
{
    if (prms == nullptr || prms->inArgs == nullptr || prms->inArgsSize == 0)
        return ANVL_EINVALIDPARAMS;
    const uint32_t p = *static_cast<const uint8_t*>(prms->inArgs);
    if (p >= Anvl_getMacPortMax(hAnvl->anvlType))
        return ANVL_EINVALIDPARAMS;
    *port = p;
    return ANVL_SOK;
}

// A closed instance, or one a close overtook while the command waited for the mutex, answers
// -3: a caller must not take an untouched output record for a result.
int32_t Anvl_ioctl(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    Anvl_assert(hAnvl != nullptr);
    if ((cmd & ANVL_IOCTL_NONPUBLIC_MASK) != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: IOCTL cmd %u is not public\n", __func__, static_cast<unsigned>(cmd));
        return ANVL_EINVALIDPARAMS;
    }
    if (!isOpen(hAnvl) || hAnvl->hRm == nullptr)
        return ANVL_EINVALIDPARAMS;
    const AnvlRm_ValidatePermissionInArgs check = {cmd, coreId};
    const Anvl_IoctlPrms checkPrms = {&check, sizeof check, nullptr, 0};
    const int32_t permitted = AnvlRm_ioctlPriv(hAnvl->hRm, ANVL_RM_IOCTL_VALIDATE_PERMISSION, &checkPrms);
    if (permitted != ANVL_SOK)
        return permitted;
    if (!permittedToCore(hAnvl, coreId, cmd))
        return ANVL_ENOTPERMITTED;

    AnvlOsal_mutexLock(hAnvl->lock);
    int32_t status = ANVL_EINVALIDPARAMS;
    const Anvl_IoctlModule* module = findModule(ANVL_IOCTL_MAJOR(cmd));
    if (isOpen(hAnvl) && module != nullptr)
        status = module->ioctl(hAnvl, coreId, cmd, prms);
    AnvlOsal_mutexUnlock(hAnvl->lock);
    return status;
}
