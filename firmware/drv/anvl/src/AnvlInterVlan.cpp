// Inter-VLAN routes: lookup-engine policer plus egress-port routes, set and cleared together.
#include "drv/anvl/src/AnvlInterVlan.h"

#include <string.h>

#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

namespace {

constexpr const char* kSetUniFn = "Anvl_setInterVlanRouteUniEgress";
constexpr const char* kSetMultiFn = "Anvl_setInterVlanRouteMultiEgress";
// Bit n stands for route id n, so the four ids 0 to 3 give 0xF. The id sets in this file use this
// form and are combined with AND.
constexpr uint32_t kAllRouteIds = 0xF;
// The ingress criteria a route may name; the VLAN is always matched.
constexpr uint32_t kIngressCriteria = ANVL_TARN_POLICER_MATCH_PORT | ANVL_TARN_POLICER_MATCH_DST_MAC |
                                      ANVL_TARN_POLICER_MATCH_SRC_MAC | ANVL_TARN_POLICER_MATCH_ETHERTYPE |
                                      ANVL_TARN_POLICER_MATCH_SRC_IP | ANVL_TARN_POLICER_MATCH_DST_IP;

// The range test has to come first, because it keeps the array index valid. Code that indexes
// macPort directly with an egress port relies on this check, or on a port command having succeeded
// before.
bool egressPortOpen(Anvl_Handle h, uint32_t port)
{
    return port < Anvl_getMacPortMax(h->anvlType) && h->macPort[port] != nullptr;
}

// A port that is not open answers -3.
int32_t macCommand(Anvl_Handle h, uint32_t port, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                   uint32_t outSize)
{
    // Only the array bound is checked here, not the port count of the switch type. It keeps the
    // macPort index below in range for callers that have not validated the port.
    if (port >= ANVL_MAX_MACPORTS)
        return ANVL_EINVALIDPARAMS;
    return Anvl_moduleCommand(AnvlMacPort_ioctl, h->macPort[port], cmd, in, inSize, out, outSize);
}

// Programs the ingress half of a route. The policer built from the match sends the flow to
// destPortMask and carries one route index, which is why all egress ports of a flow must hold
// their rewrite at the same id.
int32_t setTarnConfig(Anvl_Handle h, uint32_t destPortMask, uint32_t routeId,
                      const Anvl_InterVlanRouteIngressPktMatchCfg& match, AnvlTarn_SetInterVLANConfigOutArgs* reply)
{
    AnvlTarn_SetInterVLANConfigInArgs in;
    // Fields not assigned below reach the lookup engine as zero instead of stack contents.
    memset(&in, 0, sizeof in);
    Anvl_setInterVlanTarnPolicerParams(&in.policerMatch, &match);
    in.enableTTLCheck = match.enableTTLCheck;
    in.destPortMask = destPortMask;
    // The engine takes a route index, not the id: id 2 goes out as index 3. policerRouteIds does
    // the reverse when a route is cleared.
    in.routeIndex = AnvlMacPort_mapInterVLANRouteId2Pointer(routeId);
    const int32_t status = Anvl_tarnCommand(h, ANVL_TARN_IOCTL_SET_INTERVLAN_CFG, &in, sizeof in, reply, sizeof *reply);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set interVLAN TARN config: %d\n", "Anvl_setInterVlanTarnConfig",
                   static_cast<int>(status));
    return status;
}

// The policer is found by its match, not by a stored handle, so the caller has to pass the same
// ingress criteria that were used to set the route.
int32_t clearTarnConfig(Anvl_Handle h, const Anvl_InterVlanRouteIngressPktMatchCfg& match, uint32_t delTarnEntryMask,
                        const char* fn)
{
    AnvlTarn_DelPolicerEntryInArgs in;
    memset(&in, 0, sizeof in);
    Anvl_setInterVlanTarnPolicerParams(&in.policerMatch, &match);
    in.delTarnEntryMask = delTarnEntryMask;
    const int32_t status = Anvl_tarnCommand(h, ANVL_TARN_IOCTL_DEL_POLICER, &in, sizeof in, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to clear interVLAN TARN config: %d\n", fn, static_cast<int>(status));
    return status;
}

// Deletes by rewrite instead of by id: the port looks for the route and reports its id through
// `id`. The uni-egress clear uses it only when its own search found no matching route.
int32_t deleteRoute(Anvl_Handle h, const Anvl_InterVlanEgressPortCfg& e, AnvlMacPort_InterVLANRouteId* id,
                    const char* fn)
{
    const int32_t status = macCommand(h, e.egressPort, ANVL_MACPORT_IOCTL_DELETE_INTERVLAN_ROUTE, &e.outPktModCfg,
                                      sizeof e.outPktModCfg, id, sizeof *id);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to delete interVLAN route: %d\n", fn, static_cast<int>(status));
    return status;
}

// Takes back exactly the route `id` a set wrote on the entry's port (another flow's route with
// the same rewrite may sit at a lower id). A refusal is traced and the undo goes on.
void undoRoute(Anvl_Handle h, const Anvl_InterVlanEgressPortCfg& e, AnvlMacPort_InterVLANRouteId id, const char* fn)
{
    // The port is indexed without a check, so the entry must already have passed the egress
    // validation. The status is not returned, which lets the caller report the error that led to
    // the undo.
    const int32_t status = AnvlMacPort_releaseInterVLANRouteId(h->macPort[e.egressPort], id);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to delete interVLAN route: %d\n", fn, static_cast<int>(status));
}

// `written` counts the entries that were completed. If the write for entry 2 fails, the caller
// passes 2, and entries 0 and 1 are released while entry 2 is left alone.
void undoRoutes(Anvl_Handle h, const Anvl_InterVlanEgressPortCfg* list, uint32_t written,
                AnvlMacPort_InterVLANRouteId id)
{
    for (uint32_t i = 0; i < written; ++i) undoRoute(h, list[i], id, kSetMultiFn);
}

// The route ids the flow's policer may name: its egress operation's route, or every id when
// the lookup engine holds no such policer or it names no route.
uint32_t policerRouteIds(Anvl_Handle h, const Anvl_InterVlanRouteIngressPktMatchCfg& match)
{
    // Needs no initialiser, as the helper on the next line clears the whole record before filling
    // it.
    AnvlTarn_PolicerMatchParams tarnMatch;
    Anvl_setInterVlanTarnPolicerParams(&tarnMatch, &match);
    AnvlTarn_GetPolicerEntryOutArgs found;
    if (Anvl_tarnCommand(h, ANVL_TARN_IOCTL_GET_POLICER, &tarnMatch, sizeof tarnMatch, &found, sizeof found) !=
        ANVL_SOK)
        return kAllRouteIds;
    // Index 3 gives id 2 and the mask 0x4. An opcode of 0 becomes a huge unsigned value, fails the
    // range test below and so counts as naming no route.
    const uint32_t id = found.egressOpcode - AnvlMacPort_mapInterVLANRouteId2Pointer(0);   // wraps when 0
    return id <= ANVL_MACPORT_INTERVLAN_ROUTEID_LAST ? 1u << id : kAllRouteIds;
}

// Of `ids`, the route its flow's policer names when there is one, else the lowest.
AnvlMacPort_InterVLANRouteId flowRouteId(Anvl_Handle h, const Anvl_InterVlanRouteIngressPktMatchCfg& match,
                                         uint32_t ids)
{
    // With ids 0x5 (routes 0 and 2) and a policer naming route 2, only 0x4 remains and 2 is
    // returned. If the policer names route 1, the overlap is empty, ids stays 0x5 and the lowest,
    // 0, is returned.
    const uint32_t named = ids & policerRouteIds(h, match);
    if (named != 0)
        ids = named;
    // The scan ends only at a set bit, so ids must not be zero. Both callers rule out the empty
    // set first.
    AnvlMacPort_InterVLANRouteId id = 0;
    while ((ids >> id & 1u) == 0) ++id;
    return id;
}

// The route id that every entry's port holds with the entry's rewrite (the one the flow's
// policer names when several are shared); -1 when a port holds none or they share none.
int32_t commonRouteId(Anvl_Handle h, uint32_t numEgressPorts, const Anvl_InterVlanEgressPortCfg* list,
                      const Anvl_InterVlanRouteIngressPktMatchCfg& match, AnvlMacPort_InterVLANRouteId* common)
{
    // The list has room for eight entries, so a larger count is refused before the loop can read
    // past its end.
    if (numEgressPorts > ANVL_INTERVLAN_MAX_EGRESS_PORTS)
        return ANVL_EINVALIDPARAMS;
    // Starts with every id and loses those that a port does not hold with its entry's rewrite.
    // Ports holding 0x6 and 0xC leave 0x4, which is route 2.
    uint32_t shared = kAllRouteIds;
    for (uint32_t i = 0; i < numEgressPorts; ++i) {
        const Anvl_InterVlanEgressPortCfg& e = list[i];
        AnvlMacPort_InterVLANRouteId lowest = 0;
        // The returned id is not used, since it is only the lowest match. What counts is the
        // status: success shows that the port is open and holds a matching route, so macPort can
        // be indexed directly below.
        const int32_t status = macCommand(h, e.egressPort, ANVL_MACPORT_IOCTL_FIND_INTERVLAN_ROUTE, &e.outPktModCfg,
                                          sizeof e.outPktModCfg, &lowest, sizeof lowest);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to find interVLAN route: %d\n",
                       "Anvl_validateClearInterVlanRouteMultiEgress", static_cast<int>(status));
            // The port's own status appears only in the trace. Callers get the same -1 for a port
            // that is not open and for one without the route.
            return ANVL_EFAIL;
        }
        shared &= AnvlMacPort_findInterVLANRouteIds(h->macPort[e.egressPort], &e.outPktModCfg);
    }
    // An empty list would leave shared at 0xF and look like a match on every id, so the count is
    // tested separately.
    if (numEgressPorts == 0 || shared == 0)
        return ANVL_EFAIL;
    *common = flowRouteId(h, match, shared);
    return ANVL_SOK;
}

// Destination masks are shifted by one because switch port 0 is the host port: MAC port 0 is 0x2
// and MAC port 2 is 0x8. The duplicate check in the multi-egress validation uses the same bits.
uint32_t portBit(const Anvl_InterVlanEgressPortCfg& e)
{
    return 1u << (e.egressPort + 1u);
}

}  // namespace

// Setting, looking up and deleting a policer all build their match here, so one ingress record
// gives the same match each time. A change that affected only one of these uses would stop a clear
// from finding what a set had written.
void Anvl_setInterVlanTarnPolicerParams(AnvlTarn_PolicerMatchParams* tarnMatch,
                                        const Anvl_InterVlanRouteIngressPktMatchCfg* match)
{
    const Anvl_InterVlanRouteIngressPktMatchCfg& cfg = *match;
    AnvlTarn_PolicerMatchParams& m = *tarnMatch;
    // A criterion that is not selected keeps a zero field, whatever the caller left in its record.
    memset(&m, 0, sizeof m);
    // Other criteria bits are dropped silently; the caller gets no error for them.
    const uint32_t mask = cfg.packetMatchEnableMask & kIngressCriteria;
    m.policerMatchEnableMask = mask | ANVL_TARN_POLICER_MATCH_IVLAN;
    if ((mask & ANVL_TARN_POLICER_MATCH_PORT) != 0)
        m.portNum = cfg.ingressPort + 1u;   // lookup-engine port numbering
    if ((mask & ANVL_TARN_POLICER_MATCH_DST_MAC) != 0)
        m.dstMacAddr = cfg.dstMacAddr;
    if ((mask & ANVL_TARN_POLICER_MATCH_SRC_MAC) != 0)
        m.srcMacAddr = cfg.srcMacAddr;
    if ((mask & ANVL_TARN_POLICER_MATCH_ETHERTYPE) != 0)
        m.etherType = cfg.etherType;
    if ((mask & ANVL_TARN_POLICER_MATCH_SRC_IP) != 0)
        m.srcIp = cfg.srcIp;
    if ((mask & ANVL_TARN_POLICER_MATCH_DST_IP) != 0)
        m.dstIp = cfg.dstIp;
    // Copied without a test because the VLAN match bit is set unconditionally above.
    m.ivlanId = cfg.vlanId;
}

int32_t Anvl_validateInterVlanEgressConfig(Anvl_Handle hAnvl, const Anvl_InterVlanEgressPortCfg* egressCfg)
{
    // Replacing the VLAN id needs a VLAN-aware switch. An entry that forces untagged egress is
    // exempt, and the register is then not read at all.
    if (!egressCfg->outPktModCfg.forceUntaggedEgress &&
        OKU_ANVL_isVlanAwareEnabled(static_cast<const OKU_Xge_anvlRegs*>(hAnvl->anvlRegs)) == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR,
                   "%s: InterVLAN Vlan Id replacement on egress requires AnvlConfig.vlanConfig.vlanAware to be true "
                   "in Anvl_Open",
                   "Anvl_validateInterVlanEgressConfig");
        return ANVL_EINVALIDPARAMS;
    }
    if (!egressPortOpen(hAnvl, egressCfg->egressPort)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: egress MAC port %u is not open\n", "Anvl_validateInterVlanEgressConfig",
                   static_cast<unsigned>(egressCfg->egressPort));
        return ANVL_EINVALIDPARAMS;
    }
    return ANVL_SOK;
}

// Checks the whole list before anything is programmed and stops at the first bad entry. An empty
// list passes here and is refused later by Anvl_findCommonFreeSlot.
int32_t Anvl_validateInterVlanMultiEgressConfig(Anvl_Handle hAnvl, uint32_t numEgressPorts,
                                                const Anvl_InterVlanEgressPortCfg* egressCfgList)
{
    if (numEgressPorts > ANVL_INTERVLAN_MAX_EGRESS_PORTS) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: %u egress ports exceed %u\n", "Anvl_validateInterVlanMultiEgressConfig",
                   static_cast<unsigned>(numEgressPorts), static_cast<unsigned>(ANVL_INTERVLAN_MAX_EGRESS_PORTS));
        return ANVL_EINVALIDPARAMS;
    }
    // One bit for each port accepted so far. If MAC port 1 is listed twice, the second entry finds
    // 0x4 already set and is refused.
    uint32_t seen = 0;
    for (uint32_t i = 0; i < numEgressPorts; ++i) {
        // The duplicate test below runs only after this succeeds, so portBit shifts by a port
        // number already known to be in range.
        int32_t status = Anvl_validateInterVlanEgressConfig(hAnvl, &egressCfgList[i]);
        // One route id per port: a port named twice would have its route written twice.
        if (status == ANVL_SOK && (seen & portBit(egressCfgList[i])) != 0)
            status = ANVL_EINVALIDPARAMS;
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to validate interVLAN egress config for port %u: %d\n",
                       "Anvl_validateInterVlanMultiEgressConfig", static_cast<unsigned>(i), static_cast<int>(status));
            return status;
        }
        seen |= portBit(egressCfgList[i]);
    }
    return ANVL_SOK;
}

// Works in two passes: the first intersects the free ids of all listed ports, the second asks each
// port to confirm the chosen id. Nothing is reserved, so the caller must write the routes before
// anything else can take the id.
int32_t Anvl_findCommonFreeSlot(Anvl_Handle hAnvl, uint32_t numEgressPorts,
                                const Anvl_InterVlanEgressPortCfg* egressCfgList,
                                AnvlMacPort_InterVLANRouteId* pFreeRouteId)
{
    // An empty list starts with no candidates and so ends in the "no free routes" failure instead
    // of returning id 0.
    uint32_t candidates = numEgressPorts != 0 ? kAllRouteIds : 0;
    for (uint32_t i = 0; i < numEgressPorts; ++i) {
        const uint32_t port = egressCfgList[i].egressPort;
        Anvl_assert(port < ANVL_MAX_MACPORTS);
        AnvlMacPort_InterVlanFreeRouteInfo free;
        memset(&free, 0, sizeof free);
        // Stays zero when the query fails, which empties the candidates and makes the whole search
        // fail.
        uint32_t portFree = 0;
        const int32_t status =
            macCommand(hAnvl, port, ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES, nullptr, 0, &free, sizeof free);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get interVLAN free routes: %d\n", "Anvl_findCommonFreeSlot",
                       static_cast<int>(status));
        else   // a port whose query failed has no free route
            for (uint32_t k = 0; k < free.numFreeRoutes && k < ANVL_MACPORT_NUM_ROUTES; ++k)
                portFree |= 1u << free.freeRouteId[k];
        // Free sets 0xD (ids 0, 2, 3) and 0x6 (ids 1, 2) leave 0x4, so id 2 is chosen.
        candidates &= portFree;
    }
    // On this path *pFreeRouteId is left unwritten. It also guarantees that the scan below finds a
    // set bit.
    if (candidates == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: no free routes\n", "Anvl_findCommonFreeSlot");
        return ANVL_EFAIL;
    }
    AnvlMacPort_InterVLANRouteId id = 0;
    while ((candidates >> id & 1u) == 0) ++id;
    *pFreeRouteId = id;
    for (uint32_t i = 0; i < numEgressPorts; ++i) {
        bool isFree = false;
        const int32_t status = macCommand(hAnvl, egressCfgList[i].egressPort, ANVL_MACPORT_IOCTL_IS_INTERVLAN_ROUTE_FREE,
                                          &id, sizeof id, &isFree, sizeof isFree);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to check interVLAN route free state: %d\n",
                       "Anvl_findCommonFreeSlot", static_cast<int>(status));
        // No route is written between the two passes, so a port that now disagrees means
        // inconsistent driver state, not a caller's mistake.
        Anvl_assert(status == ANVL_SOK && isFree);
    }
    return ANVL_SOK;
}

// Policing is one setting for the whole switch, not for each route. Both set commands call this
// last, and neither clear command in this file switches it off again.
int32_t Anvl_setInterVlanGlobalConfig(Anvl_Handle hAnvl)
{
    AnvlTarn_PolicerGlobalConfig cfg;
    int32_t status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_GET_POLICER_GLOBAL_CONFIG, nullptr, 0, &cfg, sizeof cfg);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get policer global config: %d\n", "Anvl_setInterVlanGlobalConfig",
                   static_cast<int>(status));
        return status;
    }
    if (cfg.policingEnable)
        return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_WARN,
               "%s: ANVL:Intervlan requires TARN POLICECONTROL.POLICING_EN to be trueEnabling POLICECONTROL.POLICING_EN ",
               "Anvl_setInterVlanGlobalConfig");
    // Only this field changes; the rest of the configuration goes back as it was read, so other
    // policer settings survive.
    cfg.policingEnable = true;
    status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_SET_POLICER_GLOBAL_CONFIG, &cfg, sizeof cfg, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set policer global config: %d\n", "Anvl_setInterVlanGlobalConfig",
                   static_cast<int>(status));
    return status;
}

// The egress route is written first, then the policer that points to it, then policing is enabled.
// In this order the flow is not directed to a route index before its rewrite is in place.
int32_t Anvl_setInterVlanRouteUniEgress(Anvl_Handle hAnvl, const Anvl_SetInterVlanRouteUniEgressInArgs* in,
                                        Anvl_SetInterVlanRouteUniEgressOutArgs* out)
{
    const Anvl_InterVlanEgressPortCfg& egress = in->egressCfg;
    int32_t status = Anvl_validateInterVlanEgressConfig(hAnvl, &egress);
    if (status != ANVL_SOK)
        return status;
    AnvlMacPort_InterVLANRouteId id = 0;
    // The port picks the id itself here, as no other port has to share it. The multi-egress set
    // has to choose the id beforehand.
    status = macCommand(hAnvl, egress.egressPort, ANVL_MACPORT_IOCTL_SET_INTERVLAN_ROUTE, &egress.outPktModCfg,
                        sizeof egress.outPktModCfg, &id, sizeof id);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set interVLAN route: %d\n", kSetUniFn, static_cast<int>(status));
        return status;
    }
    Anvl_assert(id <= ANVL_MACPORT_INTERVLAN_ROUTEID_LAST);
    // Written before the policer step, so if that step fails it names a route that has been given
    // back. The output is meaningful only on success.
    out->egressPortRouteId = id;
    status = setTarnConfig(hAnvl, portBit(egress), id, in->inPktMatchCfg, &out->ingressPacketClassifierInfo);
    if (status != ANVL_SOK) {
        // The policer's status is what the caller gets; a failure of the undo is only traced.
        undoRoute(hAnvl, egress, id, kSetUniFn);
        return status;
    }
    status = Anvl_setInterVlanGlobalConfig(hAnvl);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set interVLAN global config: %d\n", kSetUniFn,
                   static_cast<int>(status));
    return status;
}

int32_t Anvl_clearInterVlanRouteUniEgress(Anvl_Handle hAnvl, const Anvl_ClearInterVlanRouteUniEgressInArgs* in,
                                          Anvl_ClearInterVlanRouteUniEgressOutArgs* out)
{
    // macPort is indexed directly below, so the port must be known to be open.
    if (!egressPortOpen(hAnvl, in->egressCfg.egressPort))
        return ANVL_EINVALIDPARAMS;
    // Read before the policer goes: another flow's route with the same rewrite may sit lower.
    const uint32_t ids =
        AnvlMacPort_findInterVLANRouteIds(hAnvl->macPort[in->egressCfg.egressPort], &in->egressCfg.outPktModCfg);
    // If the rewrite sits at ids 0 and 2 and the policer names 2, then 2 is chosen. Once the
    // policer is gone the lookup would fall back to 0, which may belong to another flow. The 0
    // used for an empty set is never released.
    const AnvlMacPort_InterVLANRouteId own = ids != 0 ? flowRouteId(hAnvl, in->inPktMatchCfg, ids) : 0;
    // The policer goes before the route, so no policer still names the id when it becomes free for
    // reuse. If this fails, the route stays untouched.
    int32_t status = clearTarnConfig(hAnvl, in->inPktMatchCfg, in->delTarnEntryMask, "Anvl_clearInterVlanTarnConfig");
    if (status != ANVL_SOK)
        return status;
    // The port holds no route with this rewrite. The delete command is still issued so that the
    // port's own status becomes the answer, and the output is not written.
    if (ids == 0) {
        AnvlMacPort_InterVLANRouteId id = 0;
        return deleteRoute(hAnvl, in->egressCfg, &id, "Anvl_clearInterVlanRouteUniEgress");
    }
    status = AnvlMacPort_releaseInterVLANRouteId(hAnvl->macPort[in->egressCfg.egressPort], own);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to delete interVLAN route: %d\n", "Anvl_clearInterVlanRouteUniEgress",
                   static_cast<int>(status));
        return status;
    }
    out->egressPortRouteId = own;
    return ANVL_SOK;
}

// All ports must take the same route id, because the flow's policer carries a single route index.
// Validation and the id search therefore finish before the first port is written.
int32_t Anvl_setInterVlanRouteMultiEgress(Anvl_Handle hAnvl, const Anvl_SetInterVlanRouteMultiEgressInArgs* in,
                                          Anvl_SetInterVlanRouteMultiEgressOutArgs* out)
{
    int32_t status = Anvl_validateInterVlanMultiEgressConfig(hAnvl, in->numEgressPorts, in->egressCfg);
    if (status != ANVL_SOK)
        return status;
    AnvlMacPort_InterVLANRouteId id = 0;
    status = Anvl_findCommonFreeSlot(hAnvl, in->numEgressPorts, in->egressCfg, &id);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to find common free slot: %d\n", kSetMultiFn, static_cast<int>(status));
        return status;
    }
    uint32_t destPortMask = 0;
    for (uint32_t i = 0; i < in->numEgressPorts; ++i) {
        const Anvl_InterVlanEgressPortCfg& e = in->egressCfg[i];
        const AnvlMacPort_SetSpecificInterVlanRouteInArgs route = {id, e.outPktModCfg};
        // Writes to the given id instead of letting the port choose, which keeps all ports on the
        // common one.
        status = macCommand(hAnvl, e.egressPort, ANVL_MACPORT_IOCTL_SET_SPECIFIC_INTERVLAN_ROUTE, &route, sizeof route,
                            nullptr, 0);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set specific interVLAN route: %d\n", kSetMultiFn,
                       static_cast<int>(status));
            // i is the index of the refused entry and so equals the number of routes already
            // written.
            undoRoutes(hAnvl, in->egressCfg, i, id);
            return status;
        }
        // MAC ports 0 and 2 build up 0x2 | 0x8 = 0xA for the policer.
        destPortMask |= portBit(e);
    }
    out->egressPortRouteId = id;
    status = setTarnConfig(hAnvl, destPortMask, id, in->inPktMatchCfg, &out->ingressPacketClassifierInfo);
    if (status != ANVL_SOK) {
        // Every port was written by this point, so the full count is undone.
        undoRoutes(hAnvl, in->egressCfg, in->numEgressPorts, id);
        return status;
    }
    return Anvl_setInterVlanGlobalConfig(hAnvl);
}

// Runs the same search as the clear and discards the id. It only issues find and get commands, so
// it can be called ahead of the clear without changing a route or policer.
int32_t Anvl_validateClearInterVlanRouteMultiEgress(Anvl_Handle hAnvl,
                                                    const Anvl_ClearInterVlanRouteMultiEgressInArgs* in)
{
    AnvlMacPort_InterVLANRouteId id = 0;
    return commonRouteId(hAnvl, in->numEgressPorts, in->egressCfg, in->inPktMatchCfg, &id);
}

int32_t Anvl_clearInterVlanRouteMultiEgress(Anvl_Handle hAnvl, const Anvl_ClearInterVlanRouteMultiEgressInArgs* in,
                                            Anvl_ClearInterVlanRouteMultiEgressOutArgs* out)
{
    static const char* const kFn = "Anvl_clearInterVlanRouteMultiEgress";
    AnvlMacPort_InterVLANRouteId id = 0;
    // Has to run before the policer is deleted, as the policer may be what tells this flow's id
    // from another's. Its success also means one to eight entries, each on an open port, which the
    // release loop relies on.
    int32_t status = commonRouteId(hAnvl, in->numEgressPorts, in->egressCfg, in->inPktMatchCfg, &id);
    if (status != ANVL_SOK)
        return status;
    status = clearTarnConfig(hAnvl, in->inPktMatchCfg, in->delTarnEntryMask, kFn);
    if (status != ANVL_SOK)
        return status;
    // Stops at the first refusal. By then the policer is gone and earlier ports are released,
    // while later ports still hold their route.
    for (uint32_t i = 0; i < in->numEgressPorts; ++i) {
        status = AnvlMacPort_releaseInterVLANRouteId(hAnvl->macPort[in->egressCfg[i].egressPort], id);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to delete interVLAN route: %d\n", kFn, static_cast<int>(status));
            return status;
        }
        out->egressPortRouteId = id;
    }
    return ANVL_SOK;
}
