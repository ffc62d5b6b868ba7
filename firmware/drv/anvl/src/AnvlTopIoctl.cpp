// The top-level commands.
#include "drv/anvl/src/AnvlTopIoctl.h"

#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlInterVlan.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlTarnPriv.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"

namespace {

// Traced as the operation name by the command wrappers and the dispatcher, whichever command ran.
// The helpers below trace under a name of their own, so one failure can give two lines: the step
// that failed, then the command.
constexpr const char* kIoctl = "Anvl_ioctlInternal";
constexpr uint32_t kRgmiiSpeedInvalid = 3;

// The status, with `format` traced (operation name, status) when it is a failure.
int32_t checked(int32_t status, const char* fn, const char* format)
{
    // Every format passed here must take exactly a %s and then a %d. The cast makes the second
    // argument an int on targets where int32_t is a long. The status comes back unchanged, so a
    // call can be wrapped in place and its result still tested.
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, format, fn, static_cast<int>(status));
    return status;
}

// For messages that name a port: the format must take %s, %u and %d in that order, since the
// arguments are passed on unchecked against it.
void tracePortFailure(const char* format, uint32_t port, int32_t status)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, format, kIoctl, static_cast<unsigned>(port), static_cast<int>(status));
}

// Upper bound, exclusive, for port numbers on this instance, taken from its switch type. Slots of
// h->macPort below it can still be null, so the loops here test each slot before they send a port
// command.
uint32_t macPortMax(Anvl_Handle h)
{
    return Anvl_getMacPortMax(h->anvlType);
}

OKU_Xge_anvlRegs* coreRegs(Anvl_Handle h)
{
    return static_cast<OKU_Xge_anvlRegs*>(h->anvlRegs);
}

int32_t getVersionCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const int32_t status = Anvl_getVersion(h, &Anvl_outArgs<Anvl_GetVersionsOutArgs>(prms));
    return checked(status, kIoctl, "%s: failed to get ANVL version: %d\n");
}

// Checks the port's receive MTU against the instance's transmit limit before the link is opened,
// so a refused request reaches no port code. An MTU equal to the limit is accepted.
int32_t openPortLinkCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const Anvl_OpenPortLinkInArgs& args = Anvl_inArgs<Anvl_OpenPortLinkInArgs>(prms);
    if (args.macConfig.rxMtu > h->maxPerPrioMtu) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Port %u RX MTU (%d) exceeds max of TX Priority 0-7 MTU(%d)\n ", kIoctl,
                   static_cast<unsigned>(args.portNum), static_cast<int>(args.macConfig.rxMtu),
                   static_cast<int>(h->maxPerPrioMtu));
        return ANVL_EINVALIDPARAMS;
    }
    const int32_t status = Anvl_openPortLink(h, &args);
    if (status != ANVL_SOK)
        tracePortFailure("%s: failed to open port %u link: %d\n", args.portNum, status);
    return status;
}

// Nothing here can turn the request down: once the record size has matched, the caller gets
// ANVL_SOK.
int32_t closePortLinkCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    Anvl_closePortLink(h, Anvl_inArgs<Anvl_GenericPortLinkInArgs>(prms).portNum);
    return ANVL_SOK;
}

// A port outside the switch's MAC ports has no link state to read.
int32_t isPortLinkUpCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const uint32_t port = Anvl_inArgs<Anvl_GenericPortLinkInArgs>(prms).portNum;
    if (port >= macPortMax(h))
        return ANVL_EINVALIDPARAMS;
    // The answer comes from the link state kept in the instance; no register is read for it.
    Anvl_outArgs<bool>(prms) = h->portLinkState[port].isLinkUp;
    return ANVL_SOK;
}

// Speed and duplex of an RGMII port as the subsystem's in-band status reports them; a speed
// field of 3 (no such speed) is refused, not taken.
int32_t getPortLinkConfigCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    // Works in three gates: the port's mode must be readable, it must be GMII with the reduced
    // sublayer, and the reported speed must be usable. Each gate traces its own cause, and the
    // shared exit then adds a line naming the port. The output record is written only when all
    // three pass.
    static const char* const kFn = "Anvl_getPortLinkConfig";
    const uint32_t port = Anvl_inArgs<Anvl_GenericPortLinkInArgs>(prms).portNum;
    AnvlMac_LayerType layer;
    AnvlMac_SublayerType sublayer;
    // layer and sublayer have no initial value, so they are looked at only in the branches that
    // follow a successful call.
    int32_t status = AnvlSoc_getEnetControl(h->anvlType, port, &layer, &sublayer);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get ENET_CTRL %u: %d\n", kFn, static_cast<unsigned>(port),
                   static_cast<int>(status));
    } else if (layer != ANVL_MAC_LAYER_GMII || sublayer != ANVL_MAC_SUBLAYER_REDUCED) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: link config not available for layer %u sublayer %u\n", kFn,
                   static_cast<unsigned>(layer), static_cast<unsigned>(sublayer));
        status = ANVL_ENOTSUPPORTED;
    } else {
        // The in-band status is read only after the mode check, as it describes an RGMII link and
        // would mean nothing for another port type.
        OKU_ANVL_SS_RGMIISTATUS rgmii = {0, 0, 0};
        OKU_ANVL_SS_getRGMIIStatus(static_cast<const OKU_Xge_anvl_ss_sRegs*>(h->anvlSsRegs), port, &rgmii);
        if (rgmii.speed == kRgmiiSpeedInvalid) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid RGMII speed: %d\n", kFn, static_cast<int>(rgmii.speed));
            status = ANVL_EFAIL;
        } else {
            AnvlMacPort_LinkConfig& link = Anvl_outArgs<AnvlMacPort_LinkConfig>(prms);
            // The register code is cast straight to Anvl_Speed, so the first enum values must keep
            // the hardware's numbering. A code of 1 with fullDuplex set gives 100 Mbit/s, full
            // duplex.
            link.speed = static_cast<Anvl_Speed>(rgmii.speed);   // 0 10, 1 100, 2 1000 Mbit/s
            link.duplexity = rgmii.fullDuplex != 0 ? ANVL_DUPLEX_FULL : ANVL_DUPLEX_HALF;
        }
    }
    if (status != ANVL_SOK)
        tracePortFailure("%s: failed to get port %u link config: %d\n", port, status);
    return status;
}

// Shapes the host port first, then gives each present MAC port the same txBlocksRem. The first
// failure ends the sequence and nothing is rolled back: if the second port fails, the host port
// and the first port keep their new settings.
int32_t setHostPortTrafficShaping(Anvl_Handle h, const Anvl_SetHostPortTrafficShapingInArgs& args)
{
    static const char* const kFn = "Anvl_setHostPortTrafficShaping";
    // Points into the caller's record at the shaping part alone. The size is that of the field and
    // not of the whole input record, because the host port module is handed just this part.
    const Anvl_IoctlPrms shaping = {&args.trafficShapingConfig, sizeof args.trafficShapingConfig, nullptr, 0};
    int32_t status = checked(AnvlHostPort_ioctl(h->hostPort, ANVL_HOSTPORT_IOCTL_SET_TRAFFIC_SHAPING, &shaping), kFn,
                             "%s: failed to set host port traffic shaping: %d\n");
    if (status != ANVL_SOK)
        return status;
    for (uint32_t n = 0; n < macPortMax(h); ++n) {
        if (h->macPort[n] == nullptr)
            continue;
        // Built afresh for each port because the port number travels inside the record as well as
        // in the call.
        const AnvlMacPort_SetTxBlocksRemInArgs blocks = {static_cast<Anvl_MacPort>(n), args.txBlocksRem};
        status = Anvl_macPortCommand(h, n, ANVL_MACPORT_IOCTL_SET_TX_BLOCKS_REM, &blocks, sizeof blocks, nullptr, 0);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set MAC port %u TX blocks rem: %d\n", kFn,
                       static_cast<unsigned>(n), static_cast<int>(status));
            return status;
        }
    }
    return ANVL_SOK;
}

int32_t setHostPortTrafficShapingCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const int32_t status = setHostPortTrafficShaping(h, Anvl_inArgs<Anvl_SetHostPortTrafficShapingInArgs>(prms));
    return checked(status, kIoctl, "%s: failed to set host port traffic shaping: %d\n");
}

// Prints module by module in a fixed order: TARN, host port, MAC ports, MDIO, ORLO. Each step runs
// only while status is still ANVL_SOK, so the first failure ends the print-out and is the status
// returned.
int32_t printRegisters(Anvl_Handle h)
{
    static const char* const kFn = "Anvl_printRegisters";
    const Anvl_IoctlPrms none = {nullptr, 0, nullptr, 0};
    int32_t status = checked(AnvlTarn_ioctl(h->tarn, ANVL_TARN_IOCTL_PRINT_REGS, &none), kFn,
                             "%s: failed to print TARN regs: %d\n");
    if (status == ANVL_SOK)
        status = checked(AnvlHostPort_ioctl(h->hostPort, ANVL_HOSTPORT_IOCTL_PRINT_REGS, nullptr), kFn,
                         "%s: failed to print host port regs: %d\n");
    // The status test in the loop condition stops at the first failing port, and the same status
    // then skips the MDIO and ORLO steps below.
    for (uint32_t n = 0; n < macPortMax(h) && status == ANVL_SOK; ++n) {
        if (h->macPort[n] == nullptr)
            continue;
        const Anvl_MacPort port = static_cast<Anvl_MacPort>(n);
        status = Anvl_macPortCommand(h, n, ANVL_MACPORT_IOCTL_PRINT_REGS, &port, sizeof port, nullptr, 0);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to print MAC port %u regs: %d\n", kFn, static_cast<unsigned>(n),
                       static_cast<int>(status));
    }
    if (status == ANVL_SOK)
        status = checked(AnvlMdio_ioctl(h->mdio, ANVL_MDIO_IOCTL_PRINT_REGS, nullptr), kFn,
                         "%s: failed to print MDIO regs: %d\n");
    if (status == ANVL_SOK)
        status = checked(AnvlOrlo_ioctl(h->orlo, ANVL_ORLO_IOCTL_PRINT_REGS, nullptr), kFn,
                         "%s: failed to print ORLO regs: %d\n");
    return status;
}

// The parameter block is left unnamed because this row has no records: the dispatcher skips the
// size check for it, so prms arrives unverified and must not be read here.
int32_t printRegistersCmd(Anvl_Handle h, const Anvl_IoctlPrms*)
{
    const int32_t status = printRegisters(h);
    return checked(status, kIoctl, "%s: failed to print regs: %d\n");
}

// Checks the whole request before setTxShortIPGConfig writes anything, so a bad last entry cannot
// leave the earlier ports changed.
int32_t validateTxShortIPGConfig(Anvl_Handle h, const Anvl_SetShortTxIPGConfigInArgs& cfg)
{
    static const char* const kFn = "Anvl_validateTxShortIPGConfig";
    // The threshold counts only when the caller asks for it to be set; otherwise its value is
    // ignored, whatever it is. The limit is inclusive: 31 (0x1F) passes and 32 is refused.
    if (cfg.configureGapThreshold && cfg.ipgTriggerThresholdBlkCount > ANVL_IPG_TRIGGER_THRESHOLD_MAX) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: IPG trigger thres block count %u exceeded max", kFn,
                   static_cast<unsigned>(cfg.ipgTriggerThresholdBlkCount));
        return ANVL_EINVALIDPARAMS;
    }
    // Keeps the loop below inside portIPGCfg, which has ANVL_MAX_MACPORTS entries. A count of 0 is
    // valid and leaves just the threshold to act on.
    if (cfg.numMacPorts > ANVL_MAX_MACPORTS) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid number of MAC ports %u exceeded %u\n", kFn,
                   static_cast<unsigned>(cfg.numMacPorts), static_cast<unsigned>(ANVL_MAX_MACPORTS));
        return ANVL_EINVALIDPARAMS;
    }
    // One bit for each port already seen. Entries for ports 0, 1, 0 take the mask from 0 to 1 to
    // 3, and the third entry then finds bit 0 set and is refused.
    uint32_t named = 0;
    for (uint32_t i = 0; i < cfg.numMacPorts; ++i) {
        const uint32_t port = cfg.portIPGCfg[i].portNum;
        const AnvlMacPort_TxShortGapConfig& gap = cfg.portIPGCfg[i].shortGapCfg;
        // Must come before the mask test: it bounds the port for the array index and for the
        // shift, which is undefined in C++ once the count reaches the width of the type. The null
        // test comes second, so the slot is read only for a port in range.
        if (port >= macPortMax(h) || h->macPort[port] == nullptr) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVL:Invalid MAC port:%u", kFn, static_cast<unsigned>(port));
            return ANVL_EINVALIDPARAMS;
        }
        if ((named & (1u << port)) != 0) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVL:Multiple occurence of same macport:%u", kFn,
                       static_cast<unsigned>(port));
            return ANVL_EINVALIDPARAMS;
        }
        named |= 1u << port;
        // Refuses just one of the four combinations, the limit on with the short gap off. The
        // limit may be left off in either case.
        if (gap.enableTxShortGapLimit && !gap.enableTxShortGap) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVL:Short gap limit can be enabled only if short gap is enabled:%u", kFn,
                       static_cast<unsigned>(port));
            return ANVL_EINVALIDPARAMS;
        }
    }
    return ANVL_SOK;
}

// Validates, then writes the shared threshold, then sends each listed port its own entry. Ports
// not listed keep their setting.
int32_t setTxShortIPGConfig(Anvl_Handle h, const Anvl_SetShortTxIPGConfigInArgs& cfg)
{
    static const char* const kFn = "Anvl_setTxShortIPGConfig";
    int32_t status = validateTxShortIPGConfig(h, cfg);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to validated short IPG config: %d\n", kFn, static_cast<int>(status));
        return status;
    }
    if (cfg.configureGapThreshold)
        OKU_ANVL_setGapThreshold(coreRegs(h), cfg.ipgTriggerThresholdBlkCount);
    for (uint32_t i = 0; i < cfg.numMacPorts; ++i) {
        const AnvlMacPort_PortTxShortGapConfig& entry = cfg.portIPGCfg[i];
        // The entry is sent whole, with the port number and gap settings together. A failure here
        // comes after the threshold and any earlier ports were written, and those stay written.
        status = Anvl_macPortCommand(h, entry.portNum, ANVL_MACPORT_IOCTL_SET_SHORT_IPG, &entry, sizeof entry,
                                     nullptr, 0);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set short IPG: %d\n", kFn, static_cast<int>(status));
            return status;
        }
    }
    return ANVL_SOK;
}

int32_t setShortIpgCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const int32_t status = setTxShortIPGConfig(h, Anvl_inArgs<Anvl_SetShortTxIPGConfigInArgs>(prms));
    return checked(status, kIoctl, "%s: failed to set TX short IPG config: %d\n");
}

// Fills the caller's record in place: the shared threshold, then one entry for each present port
// in rising port order.
int32_t getTxShortIPGConfig(Anvl_Handle h, Anvl_GetShortTxIPGConfigOutArgs* cfg)
{
    cfg->ipgTriggerThresholdBlkCount = OKU_ANVL_getGapThreshold(coreRegs(h));
    cfg->numMacPorts = 0;
    for (uint32_t n = 0; n < macPortMax(h); ++n) {
        if (h->macPort[n] == nullptr)
            continue;
        // Entries are packed, so the index is the number found so far and not the port number.
        // With slot 0 null and only slot 1 present, port 1 lands in portIPGCfg[0] and the count
        // ends at 1. Callers must read portNum from the entry.
        AnvlMacPort_PortTxShortGapConfig& entry = cfg->portIPGCfg[cfg->numMacPorts];
        entry.portNum = static_cast<Anvl_MacPort>(n);
        // Input and output are two fields of the same entry: the port number just stored goes in,
        // and the gap settings come back beside it.
        const int32_t status = Anvl_macPortCommand(h, n, ANVL_MACPORT_IOCTL_GET_SHORT_IPG, &entry.portNum, sizeof entry.portNum,
                                          &entry.shortGapCfg, sizeof entry.shortGapCfg);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get short IPG: %d\n", "Anvl_getTxShortIPGConfig",
                       static_cast<int>(status));
            return status;
        }
        // Counted only after the read succeeded, so if a port fails, numMacPorts covers just the
        // complete entries before it.
        ++cfg->numMacPorts;
    }
    return ANVL_SOK;
}

int32_t getShortIpgCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const int32_t status = getTxShortIPGConfig(h, &Anvl_outArgs<Anvl_GetShortTxIPGConfigOutArgs>(prms));
    return checked(status, kIoctl, "%s: failed to get TX short IPG config: %d\n");
}

// Inter-VLAN routes and client cores: the operations trace their own steps; the routes' final
// messages are traced here.
int32_t setUniEgressCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return checked(Anvl_setInterVlanRouteUniEgress(h, &Anvl_inArgs<Anvl_SetInterVlanRouteUniEgressInArgs>(prms),
                                                   &Anvl_outArgs<Anvl_SetInterVlanRouteUniEgressOutArgs>(prms)),
                   kIoctl, "%s: failed to set interVLAN route unicast egress: %d\n");
}

int32_t clearUniEgressCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return checked(Anvl_clearInterVlanRouteUniEgress(h, &Anvl_inArgs<Anvl_ClearInterVlanRouteUniEgressInArgs>(prms),
                                                     &Anvl_outArgs<Anvl_ClearInterVlanRouteUniEgressOutArgs>(prms)),
                   kIoctl, "%s: failed to clear interVLAN route unicast egress: %d\n");
}

int32_t setMultiEgressCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return checked(Anvl_setInterVlanRouteMultiEgress(h, &Anvl_inArgs<Anvl_SetInterVlanRouteMultiEgressInArgs>(prms),
                                                     &Anvl_outArgs<Anvl_SetInterVlanRouteMultiEgressOutArgs>(prms)),
                   kIoctl, "%s: failed to set interVLAN route multicast egress: %d\n");
}

// Unlike the other three route commands, this one runs a separate validation first and clears only
// if that passes. Both results go through the same final message, so the trace here does not tell
// which step failed.
int32_t clearMultiEgressCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    const Anvl_ClearInterVlanRouteMultiEgressInArgs& in = Anvl_inArgs<Anvl_ClearInterVlanRouteMultiEgressInArgs>(prms);
    int32_t status = Anvl_validateClearInterVlanRouteMultiEgress(h, &in);
    if (status == ANVL_SOK)
        status = Anvl_clearInterVlanRouteMultiEgress(h, &in, &Anvl_outArgs<Anvl_ClearInterVlanRouteMultiEgressOutArgs>(prms));
    return checked(status, kIoctl, "%s: failed to clear interVLAN route multicast egress: %d\n");
}

// The input record is a bare core id, which callerMayAct has already compared with the calling
// core when that core is not the firmware's own. The status is returned without a trace here, as
// in the detach and flow commands below.
int32_t attachCoreCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return Anvl_attachCore(h, Anvl_inArgs<uint32_t>(prms), &Anvl_outArgs<Anvl_AttachCoreOutArgs>(prms));
}

// Here the uint32_t is a core key, not a core id as in attach; the row's caller kind must say so,
// or the ownership check would compare a key with a core id.
int32_t detachCoreCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return Anvl_detachCore(h, Anvl_inArgs<uint32_t>(prms));
}

int32_t registerDefaultFlowCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return Anvl_registerRxDefaultFlow(h, &Anvl_inArgs<Anvl_DefaultFlowInfo>(prms));
}

int32_t unregisterDefaultFlowCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return Anvl_unregisterRxDefaultFlow(h, &Anvl_inArgs<Anvl_DefaultFlowInfo>(prms));
}

int32_t registerDstMacFlowCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return Anvl_registerDstMacRxFlow(h, &Anvl_inArgs<Anvl_MacDstFlowInfo>(prms));
}

int32_t unregisterDstMacFlowCmd(Anvl_Handle h, const Anvl_IoctlPrms* prms)
{
    return Anvl_unregisterDstMacRxFlow(h, &Anvl_inArgs<Anvl_MacDstFlowInfo>(prms));
}

// Shared by three of the four flow rows, so the trace alone does not tell which command had the
// wrong record size. The last flow row has no message and is refused silently.
constexpr const char* kFlowMsg = "%s: invalid register default params\n";
constexpr Anvl_TopCaller kAny = ANVL_TOP_CALLER_ANY;

// Rows are matched by id, so their order does not matter, but with two rows for one id only the
// first would run. A row whose caller kind is not kAny must have an input record that starts with
// the uint32_t core id or key, because callerMayAct reads it from there. Sizes come from sizeof,
// so they follow a change to a record type.
constexpr Anvl_TopCommand kAnvlTopCommands[] = {
    {ANVL_IOCTL_GET_VERSION, 0, sizeof(Anvl_GetVersionsOutArgs), "%s: invalid GET_VERSION params\n", kAny,
     getVersionCmd},
    {ANVL_IOCTL_OPEN_PORT_LINK, sizeof(Anvl_OpenPortLinkInArgs), 0, "%s: invalid OPEN_PORT_LINK params\n", kAny,
     openPortLinkCmd},
    {ANVL_IOCTL_CLOSE_PORT_LINK, sizeof(Anvl_GenericPortLinkInArgs), 0, "%s: invalid CLOSE_PORT_LINK params\n", kAny,
     closePortLinkCmd},
    {ANVL_IOCTL_IS_PORT_LINK_UP, sizeof(Anvl_GenericPortLinkInArgs), sizeof(bool),
     "%s: invalid IS_PORT_LINK_UP params\n", kAny, isPortLinkUpCmd},
    {ANVL_IOCTL_GET_PORT_LINK_CONFIG, sizeof(Anvl_GenericPortLinkInArgs), sizeof(AnvlMacPort_LinkConfig),
     "%s: invalid GET_PORT_LINK_CONFIG params\n", kAny, getPortLinkConfigCmd},
    {ANVL_IOCTL_SET_HOSTPORT_TRAFFIC_SHAPING, sizeof(Anvl_SetHostPortTrafficShapingInArgs), 0,
     "%s: invalid SET_HOSTPORT_TRAFFIC_SHAPING params\n", kAny, setHostPortTrafficShapingCmd},
    {ANVL_IOCTL_PRINT_REGISTERS, 0, 0, nullptr, kAny, printRegistersCmd},
    {ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, sizeof(Anvl_SetInterVlanRouteUniEgressInArgs),
     sizeof(Anvl_SetInterVlanRouteUniEgressOutArgs), "%s: invalid SET_INTERVLAN_ROUTE_UNI_EGRESS params\n", kAny,
     setUniEgressCmd},
    {ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_UNI_EGRESS, sizeof(Anvl_ClearInterVlanRouteUniEgressInArgs),
     sizeof(Anvl_ClearInterVlanRouteUniEgressOutArgs), "%s: invalid CLEAR_INTERVLAN_ROUTE_UNI_EGRESS params\n", kAny,
     clearUniEgressCmd},
    {ANVL_IOCTL_SET_INTERVLAN_ROUTE_MULTI_EGRESS, sizeof(Anvl_SetInterVlanRouteMultiEgressInArgs),
     sizeof(Anvl_SetInterVlanRouteMultiEgressOutArgs), "%s: invalid SET_INTERVLAN_ROUTE_MULTI_EGRESS params\n", kAny,
     setMultiEgressCmd},
    {ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS, sizeof(Anvl_ClearInterVlanRouteMultiEgressInArgs),
     sizeof(Anvl_ClearInterVlanRouteMultiEgressOutArgs), "%s: invalid CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS params\n",
     kAny, clearMultiEgressCmd},
    {ANVL_IOCTL_SET_SHORT_IPG_CONFIG, sizeof(Anvl_SetShortTxIPGConfigInArgs), 0,
     "%s: invalid SET_SHORT_IPG_CONFIG params\n", kAny, setShortIpgCmd},
    {ANVL_IOCTL_GET_SHORT_IPG_CONFIG, 0, sizeof(Anvl_GetShortTxIPGConfigOutArgs),
     "%s: invalid GET_SHORT_IPG_CONFIG params\n", kAny, getShortIpgCmd},
    {ANVL_IOCTL_ATTACH_CORE, sizeof(uint32_t), sizeof(Anvl_AttachCoreOutArgs), "%s: invalid ATTACH_CORE params\n",
     ANVL_TOP_CALLER_CORE_ID, attachCoreCmd},
    {ANVL_IOCTL_DETACH_CORE, sizeof(uint32_t), 0, "%s: invalid DETACH_CORE params\n", ANVL_TOP_CALLER_CORE_KEY,
     detachCoreCmd},
    {ANVL_IOCTL_REGISTER_RX_DEFAULT_FLOW, sizeof(Anvl_DefaultFlowInfo), 0, kFlowMsg, ANVL_TOP_CALLER_CORE_KEY,
     registerDefaultFlowCmd},
    {ANVL_IOCTL_UNREGISTER_RX_DEFAULT_FLOW, sizeof(Anvl_DefaultFlowInfo), 0, kFlowMsg, ANVL_TOP_CALLER_CORE_KEY,
     unregisterDefaultFlowCmd},
    {ANVL_IOCTL_REGISTER_DSTMAC_RX_FLOW, sizeof(Anvl_MacDstFlowInfo), 0, kFlowMsg, ANVL_TOP_CALLER_CORE_KEY,
     registerDstMacFlowCmd},
    {ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW, sizeof(Anvl_MacDstFlowInfo), 0, nullptr, ANVL_TOP_CALLER_CORE_KEY,
     unregisterDstMacFlowCmd},
};

// A core other than the firmware's own acts only for itself: the record's core id must be
// the caller's, and a key must not stand for another core (a key that stands for none is
// left to the command to refuse).
bool callerMayAct(Anvl_Handle h, const Anvl_TopCommand& c, uint32_t coreId, const Anvl_IoctlPrms* prms)
{
    // Returning here first also keeps prms unread for commands open to anyone, among them the
    // register print-out, whose prms was never checked.
    if (c.caller == ANVL_TOP_CALLER_ANY || coreId == h->selfCoreId)
        return true;
    // Both restricted kinds keep their identity in the first four bytes of the input, so one read
    // serves a core id and a key alike.
    const uint32_t first = Anvl_inArgs<uint32_t>(prms);
    // With a selfCoreId of 0, core 2 asking to attach core 3 is refused, while core 0 may attach
    // either.
    if (c.caller == ANVL_TOP_CALLER_CORE_ID)
        return first == coreId;
    uint32_t owner = 0;
    // The order of the tests matters: the lookup needs a non-null hRm, and owner holds a result
    // only after the lookup succeeded. A key that resolves to core 3, sent by core 2, makes all
    // three tests false and is refused.
    return h->hRm == nullptr || AnvlRm_getCoreIdFromKey(h->hRm, first, &owner) != ANVL_SOK || owner == coreId;
}

// Linear search over the table. The pointer returned refers to a static row, so it stays valid and
// nobody frees it.
const Anvl_TopCommand* findCommand(uint32_t cmd)
{
    for (const Anvl_TopCommand& c : kAnvlTopCommands) {
        if (c.cmd == cmd)
            return &c;
    }
    return nullptr;
}

}  // namespace

// Collects five versions from two kinds of source. The first three are register reads that give no
// status; ORLO and MDIO are asked through their modules and can fail. If ORLO fails, the first
// three fields are already filled and mdio has not been written.
int32_t Anvl_getVersion(Anvl_Handle h, Anvl_GetVersionsOutArgs* v)
{
    static const char* const kFn = "Anvl_getVersion";
    OKU_ANVL_SS_VERSION ss;
    OKU_ANVL_SS_getVersionInfo(static_cast<const OKU_Xge_anvl_ss_sRegs*>(h->anvlSsRegs), &ss);
    // Filled by position, so the order major, minor, RTL, id must match the members of
    // Anvl_Version; the two blocks below rely on the same order.
    v->ss = {ss.majorVer, ss.minorVer, ss.rtlVer, ss.id};
    OKU_ANVL_VERSION core;
    OKU_ANVL_getAnvlVersionInfo(coreRegs(h), &core);
    v->anvl = {core.majorVer, core.minorVer, core.rtlVer, core.id};
    OKU_ANVL_TARN_VERSION tarn;
    OKU_ANVL_getTarnVersionInfo(h->tarn->anvlTarnRegBase, &tarn);
    v->tarn = {tarn.majorVer, tarn.minorVer, tarn.rtlVer, tarn.id};
    // The output pointer is the field in the caller's record, so the module writes its version
    // there directly with no copy afterwards.
    const Anvl_IoctlPrms orlo = {nullptr, 0, &v->orlo, sizeof v->orlo};
    const int32_t status = checked(AnvlOrlo_ioctl(h->orlo, ANVL_ORLO_IOCTL_GET_VERSION, &orlo), kFn,
                                   "%s: failed to get ORLO version: %d\n");
    if (status != ANVL_SOK)
        return status;
    const Anvl_IoctlPrms mdio = {nullptr, 0, &v->mdio, sizeof v->mdio};
    return checked(AnvlMdio_ioctl(h->mdio, ANVL_MDIO_IOCTL_GET_VERSION, &mdio), kFn,
                   "%s: failed to get MDIO version: %d\n");
}

// Runs a command in four steps: find its row, match the record sizes, check the caller, call the
// function. The order is a requirement, since the caller check and the functions read records
// through prms without checking sizes again.
int32_t Anvl_ioctlInternal(Anvl_Handle h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    const Anvl_TopCommand* c = findCommand(cmd);
    // An unknown id gives ANVL_EINVALIDPARAMS, while a known command with wrong record sizes gives
    // ANVL_EMALFORMEDIOCTL, so the caller can tell the two apart.
    if (c == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid IOCTL cmd: %u\n", kIoctl, static_cast<unsigned>(cmd));
        return ANVL_EINVALIDPARAMS;
    }
    // A row with both sizes 0 skips the match altogether, so such a command can be issued with any
    // prms, even null. If just one size is 0, both are still passed to the match.
    const bool hasRecords = c->inArgsSize != 0 || c->outArgsSize != 0;
    if (hasRecords && !Anvl_ioctlArgsMatch(prms, c->inArgsSize, c->outArgsSize)) {
        if (c->invalidMsg != nullptr)
            ANVL_TRACE(ANVL_TRACE_ERROR, c->invalidMsg, kIoctl);
        return ANVL_EMALFORMEDIOCTL;
    }
    // Refused without a trace; the status is the only sign the caller gets.
    if (!callerMayAct(h, *c, coreId, prms))
        return ANVL_ENOTPERMITTED;
    return c->fxn(h, prms);
}
