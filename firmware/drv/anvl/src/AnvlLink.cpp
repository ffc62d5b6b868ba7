// Port links and the periodic tick.
#include "drv/anvl/src/AnvlLink.h"

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"

// Keeps each MAC port's link in step with its PHY. An open fills the port's macPort and phy slots
// and its portLinkState entry; after that the tick steps the PHY and runs the link-up or link-down
// sequence when it reports a change, while a port without a PHY is declared up once. The flag
// isTickEnabled decides whether a port is still ticked, and it is cleared when the MDIO link
// interrupt can watch the port instead. The tick collects changes in a local queue under the
// instance mutex and calls the application after releasing it. Closing a port undoes the open and
// rearms its tick.
const char* const Anvl_gSpeedNames[] = {"10-Mbps", "100-Mbps", "1-Gbps", "2.5-Gbps", "10-Gbps", "auto"};
// The order must follow the ANVL_DUPLEX_ values, because duplexName indexes with the raw value;
// the speed table above is tied to the ANVL_SPEED_ values in the same way through speedName.
const char* const Anvl_gDuplexNames[] = {"Half-Duplex", "Full-Duplex", "auto"};

namespace {

// MDIO addresses are five bits wide, 0 to 31. Testing against this bound before a shift keeps the
// per-address masks from being shifted past their 32 bits.
constexpr uint32_t kNumPhyAddrs = 32;

// Packs the four loose arguments into the record the ioctl functions take; the handle type is
// deduced from `fn`, so MAC, PHY and TARN calls share it. The record lives on this stack frame, so
// `fn` must be done with it when it returns.
template <class Handle>
int32_t command(int32_t (*fn)(Handle, uint32_t, const Anvl_IoctlPrms*), Handle target, uint32_t cmd,
                const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return fn(target, cmd, &prms);
}

// The input record is the port number in each case, so a caller supplies just the buffer for the
// answer and its exact size.
int32_t phyCommand(Anvl_Handle h, uint32_t p, uint32_t cmd, void* out, uint32_t outSize)
{
    const Anvl_MacPort port = static_cast<Anvl_MacPort>(p);
    return command(AnvlPhy_ioctl, h->phy[p], cmd, &port, sizeof port, out, outSize);
}

// TARN ports are numbered one above MAC ports: MAC port 0 is TARN port 1. The address flush in
// Anvl_handleLinkDown and the trace messages apply the same offset, so they must change together.
int32_t setTarnPortState(Anvl_Handle h, uint32_t p, ANVL_TARN_PORTSTATE_E state)
{
    const AnvlTarn_SetPortStateInArgs in = {p + 1, state};
    return command(AnvlTarn_ioctl, h->tarn, ANVL_TARN_IOCTL_SET_PORT_STATE, &in, sizeof in, nullptr, 0);
}

const char* speedName(uint32_t speed)
{
    // Values come from a PHY or MAC report, so they are bounded before indexing. The table has six
    // entries: 5 gives "auto" and 6 gives "?".
    return speed < ANVL_UTILS_ARRAYSIZE(Anvl_gSpeedNames) ? Anvl_gSpeedNames[speed] : "?";
}

const char* duplexName(uint32_t duplexity)
{
    return duplexity < ANVL_UTILS_ARRAYSIZE(Anvl_gDuplexNames) ? Anvl_gDuplexNames[duplexity] : "?";
}

// The tick uses this twice per port: once without the mutex as a cheap skip, and again under it,
// where the answer decides.
bool isOpen(const Anvl_Obj* h)
{
    return h->magic == ANVL_DRV_MAGIC;
}

const OKU_Xge_anvl_ss_sRegs* ssRegs(Anvl_Handle h)
{
    return static_cast<const OKU_Xge_anvl_ss_sRegs*>(h->anvlSsRegs);
}

// `fn` is the caller's name for the trace line. The caller should start `*inband` at false,
// because a refused command leaves it unwritten.
int32_t isInband(Anvl_Handle h, uint32_t p, const char* fn, bool* inband)
{
    const Anvl_MacPort port = static_cast<Anvl_MacPort>(p);
    const int32_t status = Anvl_macPortCommand(h, p, ANVL_MACPORT_IOCTL_IS_INBAND, &port, sizeof port, inband, sizeof *inband);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get MAC port %d in-band state: %d\n", fn, static_cast<int>(p),
                   static_cast<int>(status));
    return status;
}

// A MAC that takes its link settings in band must agree with the PHY's mode; the MAC reports
// only 100 Mbit/s or 1 Gbit/s, so a 10 Mbit/s PHY matches a MAC at 100.
int32_t matchRgmiiInBandCfg(Anvl_Handle h, uint32_t p, const AnvlMacPort_LinkConfig* phy, uint32_t failLevel)
{
    static const char* const kFn = "Anvl_matchRgmiiInBandCfg";
    bool inband = false;
    int32_t status = isInband(h, p, kFn, &inband);
    // Without in-band control the MAC was just enabled with the PHY's own mode, so there is
    // nothing to compare and the port passes. A failed query returns its own status instead.
    if (status != ANVL_SOK || !inband)
        return status;
    const Anvl_MacPort port = static_cast<Anvl_MacPort>(p);
    AnvlMacPort_LinkConfig mac = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
    status = Anvl_macPortCommand(h, p, ANVL_MACPORT_IOCTL_GET_LINK_CONFIG, &port, sizeof port, &mac, sizeof mac);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: port %d in-band link params check failed\n", kFn, static_cast<int>(p));
        return status;
    }
    const bool speedsMatch = phy->speed == ANVL_SPEED_10MBIT ? mac.speed == ANVL_SPEED_100MBIT : mac.speed == phy->speed;
    if (speedsMatch && mac.duplexity == phy->duplexity)
        return ANVL_SOK;
    // Traced at the caller's level, so a mismatch that persists over many retries does not fill
    // the error log on each tick.
    ANVL_TRACE(failLevel, "%s: port %u mode mismatch:\n  MAC = %s %s\n  PHY = %s %s\n", kFn,
               static_cast<unsigned>(p), speedName(mac.speed), duplexName(mac.duplexity), speedName(phy->speed),
               duplexName(phy->duplexity));
    return ANVL_EFAIL;
}

int32_t getPhyLinkState(Anvl_Handle h, uint32_t p, const char* fn, bool* linked)
{
    const int32_t status = phyCommand(h, p, ANVL_PHY_IOCTL_PHY_GET_LINK_STATE, linked, sizeof *linked);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get port %d's PHY link state: %d\n", fn, static_cast<int>(p),
                   static_cast<int>(status));
    return status;
}

// The link-up handling and the link indicator, their failures traced at `failLevel`.
int32_t linkUp(Anvl_Handle h, uint32_t p, uint32_t failLevel);
// Declared ahead because tickPort calls linkUp, and linkUp calls linkIndicator, before their
// definitions further down.
int32_t linkIndicator(Anvl_Handle h, uint32_t p, bool* linked, uint32_t failLevel);

// One PHY step: whether the link changed and, if so, whether it is now up.
int32_t runPhyTick(Anvl_Handle h, uint32_t p, bool* changed, bool* linked)
{
    static const char* const kFn = "Anvl_runPhyTick";
    uint32_t event = 0;
    *changed = false;
    // A failure of the command itself is told apart from an error event below: the first returns
    // the command's status, the second ANVL_EFAIL.
    int32_t status = phyCommand(h, p, ANVL_PHY_IOCTL_PHY_TICK, &event, sizeof event);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: port %d's PHY tick: %d\n", kFn, static_cast<int>(p), static_cast<int>(status));
        return status;
    }
    if (event == ANVL_PHY_TICK_ERROR) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: port %d's PHY tick detected error event\n", kFn, static_cast<int>(p));
        return ANVL_EFAIL;
    }
    // Other events need no port work. `*changed` stays false and `*linked` is not written, which
    // is why tickPort initialises both.
    if (event != ANVL_PHY_TICK_LINK_LOST && event != ANVL_PHY_TICK_LINK_UP)
        return ANVL_SOK;
    *changed = true;
    // The event says that something changed; the direction is read afresh, so a link that came and
    // went in between is handled by its present state.
    return getPhyLinkState(h, p, kFn, linked);
}

// Hands a linked port the MDIO controller polls over to the controller's link interrupt. The
// interrupt sets isTickEnabled again when it sees the link lost; interrupts stay off across the
// test and the clear so that setting is never overwritten, and the port stays ticked unless the
// controller's last report has its PHY linked (a loss reported during the link-up, or a link
// the controller has not seen yet, keeps the tick).
void handOverToPolling(Anvl_Handle h, Anvl_PortLinkState& s)
{
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    // The address test comes first so the shift stays in range. For example, with phyAddr 5 and
    // linkedMask 0x20, the shift leaves 1 and the tick is switched off; with linkedMask 0x10 it
    // leaves 0 and the port stays ticked.
    if (s.phyAddr < kNumPhyAddrs && ((h->mdioLinkIntCtx.linkedMask >> s.phyAddr) & 1u) != 0)
        s.isTickEnabled = false;
    AnvlOsal_restoreAllIntr(cookie);
}

// Serves one port of the tick under the mutex; a change to report is queued.
void tickPort(Anvl_Handle h, uint32_t p, Anvl_PortLinkCbInfoList* queue, uint32_t* queued)
{
    static const char* const kFn = "Anvl_periodicTick";
    Anvl_PortLinkState& s = h->portLinkState[p];
    const bool notify = h->portLinkStatusChangeCb != nullptr;
    // No PHY means no events to follow. A port with neither PHY nor MAC is closed and is skipped;
    // one with a MAC is already enabled and forwarding from its open, so it is marked up, reported
    // once and taken off the tick.
    if (h->phy[p] == nullptr) {
        if (h->macPort[p] == nullptr)
            return;
        s.isLinkUp = true;
        s.isTickEnabled = false;
        if (notify) {
            // One port adds at most one entry per pass, so a queue of ANVL_MAX_MACPORTS entries is
            // enough.
            Anvl_assert(*queued < ANVL_MAX_MACPORTS);
            queue[(*queued)++] = {true, static_cast<Anvl_MacPort>(p)};
        }
        return;
    }
    bool changed = false;
    bool linked = false;
    int32_t status = runPhyTick(h, p, &changed, &linked);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to run port %d PHY tick: %d\n", kFn, static_cast<int>(p),
                   static_cast<int>(status));
    if (status != ANVL_SOK)
        return;
    // With no event, a port already up needs at most the hand-over to the link interrupt; a port
    // still down goes on to the retry check.
    if (!changed) {
        if (s.isLinkUp) {
            if (s.isPollEnabled)
                handOverToPolling(h, s);
            return;
        }
        // The PHY reports a link once; a link-up that failed then (its link indicator came after
        // the wait) is retried on every tick while the PHY holds the link. A retry repeats the
        // failure the first attempt traced, so it traces at debug level instead of every tick.
        if (getPhyLinkState(h, p, kFn, &linked) != ANVL_SOK || !linked)
            return;
    }
    const uint32_t failLevel = changed ? ANVL_TRACE_ERROR : ANVL_TRACE_DEBUG;
    status = linked ? linkUp(h, p, failLevel) : Anvl_handleLinkDown(h, p);
    if (status != ANVL_SOK) {
        ANVL_TRACE(failLevel, "%s: failed to handle port %d link change: %d\n", kFn, static_cast<int>(p),
                   static_cast<int>(status));
        return;
    }
    // Queued after the handler succeeded, so the application is not told of a link-up that the MAC
    // or the TARN refused.
    if (notify) {
        Anvl_assert(*queued < ANVL_MAX_MACPORTS);
        queue[(*queued)++] = {linked, static_cast<Anvl_MacPort>(p)};
    }
    // Recorded last on purpose: a failed link-up returns before this line, leaves the flag false,
    // and so qualifies for the retry on the next tick.
    s.isLinkUp = linked;
    if (s.isPollEnabled && linked)
        handOverToPolling(h, s);
}

// The MAC is opened before the PHY. Either both slots end up filled or both end up null, so a
// failed open can simply be tried again.
int32_t openPortLinkWithPhy(Anvl_Handle h, uint32_t p, const Anvl_OpenPortLinkInArgs* args)
{
    static const char* const kFn = "Anvl_openPortLinkWithPhy";
    h->macPort[p] = AnvlMacPort_open(h->anvlType, p, &args->macConfig, &args->interface, &args->linkConfig);
    if (h->macPort[p] == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to open MAC port %u\n", kFn, static_cast<unsigned>(p));
        return ANVL_EFAIL;
    }
    h->phy[p] = AnvlPhy_open(h->anvlType, h->mdio, static_cast<Anvl_MacPort>(p), &args->interface, &args->phyConfig,
                             &args->linkConfig);
    if (h->phy[p] == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to open PHY for MAC port %u\n", kFn, static_cast<unsigned>(p));
        // Undoes the MAC open; with macPort left set, the next Anvl_openPortLink would refuse the
        // port as already open.
        AnvlMacPort_close(h->macPort[p]);
        h->macPort[p] = nullptr;
        return ANVL_EFAIL;
    }
    return ANVL_SOK;
}

// The SGMII/QSGMII feature and grouping checks, with the port's SGMII mode bit written; 0, or
// -3, -6, -9 as the checks add up.
int32_t checkSerialInterface(Anvl_Handle h, const Anvl_OpenPortLinkInArgs* args)
{
    const AnvlMacPort_Interface& intf = args->interface;
    const bool serial = intf.sublayerType == ANVL_MAC_SUBLAYER_SERIAL;
    const bool quad =
        intf.sublayerType == ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN || intf.sublayerType == ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB;
    if (intf.layerType != ANVL_MAC_LAYER_GMII || (!serial && !quad))
        return ANVL_SOK;
    int32_t status = ANVL_SOK;
    // `quad` and `serial` exclude each other, so testing `serial` alone picks the right feature
    // bit. A device without the feature is refused before any register is touched.
    if ((AnvlUtils_getIpFeatureBitMap(h->anvlType) & (serial ? ANVL_FEATURE_SGMII : ANVL_FEATURE_QSGMII)) == 0) {
        status = ANVL_EINVALIDPARAMS;
    } else {
        // This function runs before the caller's range check, so the port number is tested here
        // before it selects a register.
        if (args->portNum < Anvl_getMacPortMax(h->anvlType)) {
            const bool fiber = args->macConfig.sgmiiConfig.sgmiiMode == ANVL_MAC_SGMIIMODE_FIBER_WITH_PHY;
            OKU_ANVL_SS_setSGMIIMode(static_cast<OKU_Xge_anvl_ss_sRegs*>(h->anvlSsRegs), args->portNum, fiber ? 0u : 1u);
        }
        if (quad)
            status += AnvlSoc_validateQsgmiiCfg(h->anvlType);
    }
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid SGMII/QSGMII port %u configuration: %d\n", "Anvl_openPortLink",
                   static_cast<unsigned>(args->portNum), static_cast<int>(status));
    return status;
}

}  // namespace

// The slot must be filled: AnvlMacPort_ioctl reads the object's magic first thing.
// Anvl_handleLinkDown therefore tests the slot before it sends the disable.
int32_t Anvl_macPortCommand(Anvl_Handle h, uint32_t p, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                            uint32_t outSize)
{
    return command(AnvlMacPort_ioctl, h->macPort[p], cmd, in, inSize, out, outSize);
}

int32_t Anvl_phyPortCommand(Anvl_Handle h, uint32_t p, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    bool wasLinked = false;
    // Just a mode change needs the state beforehand. If the query fails, the PHY counts as not
    // linked and the tick setting is left alone.
    if (cmd == ANVL_PHY_IOCTL_PHY_SET_MODE &&
        phyCommand(h, p, ANVL_PHY_IOCTL_PHY_GET_LINK_STATE, &wasLinked, sizeof wasLinked) != ANVL_SOK)
        wasLinked = false;
    const int32_t status = AnvlPhy_ioctl(h->phy[p], cmd, prms);
    bool linked = false;
    // Only the step from linked to not linked rearms the tick. A failed command, or a PHY that
    // kept its link, leaves the interrupt in charge.
    if (status == ANVL_SOK && wasLinked &&
        phyCommand(h, p, ANVL_PHY_IOCTL_PHY_GET_LINK_STATE, &linked, sizeof linked) == ANVL_SOK && !linked)
        h->portLinkState[p].isTickEnabled = true;
    return status;
}

int32_t Anvl_openPortLink(Anvl_Handle h, const Anvl_OpenPortLinkInArgs* args)
{
    const uint32_t p = args->portNum;
    // The result is held back until the slot check is done, so a bad or occupied port returns
    // ANVL_EINVALIDPARAMS whatever the serial check said.
    int32_t status = checkSerialInterface(h, args);
    const bool inRange = p < Anvl_getMacPortMax(h->anvlType);
    // `inRange` comes first so that the slots are not indexed with a port past the end; the trace
    // arguments below repeat the test for the same reason.
    if (!inRange || h->macPort[p] != nullptr || h->phy[p] != nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to open port %u (MAC port %s, PHY %s)\n", "Anvl_openPortLink",
                   static_cast<unsigned>(p), inRange && h->macPort[p] != nullptr ? "open" : "closed",
                   inRange && h->phy[p] != nullptr ? "open" : "closed");
        return ANVL_EINVALIDPARAMS;
    }
    if (status != ANVL_SOK)
        return status;
    if (args->phyConfig.phyAddr == ANVL_PHY_INVALID_PHYADDR) {
        // The PHY-less open may force the variant and speed: it works on copies.
        AnvlMacPort_Interface intf = args->interface;
        AnvlMacPort_LinkConfig link = args->linkConfig;
        AnvlMacPort_Config mac = args->macConfig;
        status = Anvl_openPortLinkNoPhy(h, p, &intf, &link, &mac);
    } else {
        status = openPortLinkWithPhy(h, p, args);
    }
    if (status != ANVL_SOK)
        return status;
    Anvl_PortLinkState& s = h->portLinkState[p];
    // The link state is filled in after the MAC and PHY are open, so a failed open leaves it as
    // the last close did.
    s.isOpen = true;
    s.phyAddr = args->phyConfig.phyAddr;
    // A port can be handed to the interrupt only if the MDIO interrupt is registered and its
    // address bit is set: phyAddr 3 needs bit 3, 0x08, in pollEnableMask.
    if (h->hMdioIntr != nullptr && s.phyAddr < kNumPhyAddrs)
        s.isPollEnabled = ((h->mdioLinkIntCtx.pollEnableMask >> s.phyAddr) & 1u) != 0;
    return ANVL_SOK;
}

// Opens the MAC and brings the link up in one go, as there is no PHY event to wait for. The
// records may be changed here, so the caller passes copies.
int32_t Anvl_openPortLinkNoPhy(Anvl_Handle h, uint32_t p, AnvlMacPort_Interface* intf,
                               AnvlMacPort_LinkConfig* linkConfig, AnvlMacPort_Config* macConfig)
{
    static const char* const kFn = "Anvl_openPortLinkNoPhy";
    h->phy[p] = nullptr;
    // With no PHY to negotiate, nothing could ever resolve "auto" into a real mode, so both values
    // must be given.
    if (linkConfig->speed == ANVL_SPEED_AUTO || linkConfig->duplexity == ANVL_DUPLEX_AUTO) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: auto-speed/duplexity is not valid for PHY-less links\n", kFn);
        return ANVL_EINVALIDPARAMS;
    }
    if (intf->layerType == ANVL_MAC_LAYER_GMII && intf->sublayerType == ANVL_MAC_SUBLAYER_REDUCED) {
        if (intf->variantType != ANVL_MAC_VARIANT_FORCED) {
            ANVL_TRACE(ANVL_TRACE_WARN, "%s: override variant to force type\n", kFn);
            intf->variantType = ANVL_MAC_VARIANT_FORCED;
        }
        if (macConfig->enableLoopback && linkConfig->speed != ANVL_SPEED_1GBIT) {
            ANVL_TRACE(ANVL_TRACE_WARN, "%s: RGMII loopback in 1G mode not supported, overriding speed to 1Gbps\n", kFn);
            linkConfig->speed = ANVL_SPEED_1GBIT;
        }
    }
    int32_t status = ANVL_SOK;
    h->macPort[p] = AnvlMacPort_open(h->anvlType, p, macConfig, intf, linkConfig);
    if (h->macPort[p] == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to open MAC port %u\n", kFn, static_cast<unsigned>(p));
        status = ANVL_EFAIL;
    }
    if (status == ANVL_SOK) {
        status = Anvl_macPortCommand(h, p, ANVL_MACPORT_IOCTL_ENABLE, linkConfig, sizeof *linkConfig, nullptr, 0);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to enable MAC port: %d\n", kFn, static_cast<int>(status));
    }
    if (status == ANVL_SOK) {
        status = setTarnPortState(h, p, ANVL_TARN_PORTSTATE_FORWARD);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set TARN port %u to forward state: %d\n", kFn,
                       static_cast<unsigned>(p + 1), static_cast<int>(status));
    }
    // Also covers a MAC that failed to open: the close accepts a null slot, disables the TARN port
    // and resets the link state.
    if (status != ANVL_SOK)
        Anvl_closePortLink(h, p);
    return status;
}

// Takes the link down, then closes the MAC and then the PHY. It copes with half-open ports, which
// the failure path of Anvl_openPortLinkNoPhy relies on.
void Anvl_closePortLink(Anvl_Handle h, uint32_t p)
{
    if (p >= Anvl_getMacPortMax(h->anvlType))
        return;
    Anvl_PortLinkState& s = h->portLinkState[p];
    // A PHY-less port forwards from its open, before the first tick sets isLinkUp, so it is taken
    // down regardless of the flag. A port with a PHY needs it only if the link was up.
    if (h->phy[p] == nullptr || s.isLinkUp)
        (void)Anvl_handleLinkDown(h, p);
    if (h->macPort[p] != nullptr) {
        AnvlMacPort_close(h->macPort[p]);
        h->macPort[p] = nullptr;
    }
    if (h->phy[p] != nullptr) {
        AnvlPhy_close(h->phy[p]);
        h->phy[p] = nullptr;
    }
    s.isOpen = false;
    s.isLinkUp = false;
    s.isPollEnabled = false;
    // Rearmed for the next open; a PHY-less or handed-over port would otherwise stay unticked and
    // never be brought up.
    s.isTickEnabled = true;
}

void Anvl_periodicTick(Anvl_Handle h)
{
    Anvl_assert(h != nullptr);
    AnvlOsal_mutexLock(h->lock);
    // An instance that is not open gives zero ports, so both the pass and the callback loop do
    // nothing.
    const uint32_t ports = isOpen(h) ? Anvl_getMacPortMax(h->anvlType) : 0;
    AnvlOsal_mutexUnlock(h->lock);
    Anvl_PortLinkCbInfoList queue[ANVL_MAX_MACPORTS];
    uint32_t queued = 0;
    for (uint32_t p = 0; p < ports; ++p) {
        if (!isOpen(h) || !h->portLinkState[p].isTickEnabled)
            continue;
        // Taken per port, so other commands can run between ports. The instance may have been
        // closed in the gap, hence the second isOpen test.
        AnvlOsal_mutexLock(h->lock);
        if (isOpen(h))
            tickPort(h, p, queue, &queued);
        AnvlOsal_mutexUnlock(h->lock);
    }
    for (uint32_t i = 0; i < queued; ++i) {
        // Called without the mutex, so the callback may use driver commands that take it.
        const Anvl_PortLinkStatusChangeCb cb = h->portLinkStatusChangeCb;
        if (cb != nullptr)
            cb(queue[i].portNum, queue[i].linked, h->portLinkStatusChangeCbArg);
    }
}

namespace {

int32_t linkUp(Anvl_Handle h, uint32_t p, uint32_t failLevel)
{
    static const char* const kFn = "Anvl_handleLinkUp";
    bool linked = false;
    int32_t status = ANVL_SOK;
    // Ends at the first of three things: the indicator is up, a query fails, or the poll bound is
    // spent. The branches below tell these cases apart.
    for (uint32_t polls = 0; polls < ANVL_LINK_INDICATOR_POLLS && status == ANVL_SOK && !linked; ++polls)
        status = linkIndicator(h, p, &linked, failLevel);
    if (status == ANVL_ENOTSUPPORTED) {
        status = ANVL_SOK;   // no link indicator on this interface: the PHY's word stands
    } else if (status != ANVL_SOK) {
        ANVL_TRACE(failLevel, "%s: failed to get port %d's link indicator: %d\n", kFn, static_cast<int>(p),
                   static_cast<int>(status));
        return status;
    } else if (!linked) {
        ANVL_TRACE(failLevel, "%s: port %d's link indicator did not come up\n", kFn, static_cast<int>(p));
        return ANVL_ETIMEOUT;
    }
    AnvlMacPort_LinkConfig mode = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
    status = phyCommand(h, p, ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, &mode, sizeof mode);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get port %d's PHY state: %d\n", kFn, static_cast<int>(p),
                   static_cast<int>(status));
        return status;
    }
    // The MAC is enabled in the mode the PHY settled on, before the in-band comparison and before
    // forwarding. An error from here on returns before the TARN port is set to forward.
    status = Anvl_macPortCommand(h, p, ANVL_MACPORT_IOCTL_ENABLE, &mode, sizeof mode, nullptr, 0);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to enable MAC port %d: %d\n", kFn, static_cast<int>(p),
                   static_cast<int>(status));
        return status;
    }
    status = matchRgmiiInBandCfg(h, p, &mode, failLevel);
    if (status != ANVL_SOK)
        return status;
    status = setTarnPortState(h, p, ANVL_TARN_PORTSTATE_FORWARD);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set TARN port %u to forward state: %d\n", kFn,
                   static_cast<unsigned>(p + 1), static_cast<int>(status));
        return status;
    }
    ANVL_TRACE(ANVL_TRACE_INFO, "%s: port %d: Link up: %s %s\n", kFn, static_cast<int>(p), speedName(mode.speed),
               duplexName(mode.duplexity));
    return ANVL_SOK;
}

}  // namespace

// For callers other than the tick: failures are traced as errors, since no earlier attempt has
// reported them.
int32_t Anvl_handleLinkUp(Anvl_Handle h, uint32_t p)
{
    return linkUp(h, p, ANVL_TRACE_ERROR);
}

// Stops traffic at the MAC first, then in the TARN, and flushes addresses last, so that no new
// ones are learnt after the flush. A failed step returns at once and skips the later ones.
int32_t Anvl_handleLinkDown(Anvl_Handle h, uint32_t p)
{
    static const char* const kFn = "Anvl_handleLinkDown";
    ANVL_TRACE(ANVL_TRACE_INFO, "%s: port %d: Link down\n", kFn, static_cast<int>(p));
    int32_t status = ANVL_SOK;
    // A port closed without ever opening its MAC has none to disable.
    if (h->macPort[p] != nullptr) {
        status = Anvl_macPortCommand(h, p, ANVL_MACPORT_IOCTL_DISABLE, nullptr, 0, nullptr, 0);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to disable MAC port %u: %d\n", kFn, static_cast<unsigned>(p),
                       static_cast<int>(status));
            return status;
        }
    }
    status = setTarnPortState(h, p, ANVL_TARN_PORTSTATE_DISABLED);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set TARN port %u to disabled state: %d\n", kFn,
                   static_cast<unsigned>(p + 1), static_cast<int>(status));
        return status;
    }
    const AnvlTarn_DelLearntEntriesInArgs del = {p + 1};
    status = command(AnvlTarn_ioctl, h->tarn, ANVL_TARN_IOCTL_DEL_LEARNT_ENTRIES, &del, sizeof del, nullptr, 0);
    // A port that learnt nothing has nothing to flush, which counts as success.
    if (status == ANVL_ENOTFOUND)
        return ANVL_SOK;
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to delete learnt TARN entries for port %u: %d\n", kFn,
                   static_cast<unsigned>(p + 1), static_cast<int>(status));
    return status;
}

int32_t Anvl_isPortLinkUp(Anvl_Handle h, uint32_t p, bool* linked)
{
    return linkIndicator(h, p, linked, ANVL_TRACE_ERROR);
}

namespace {

// Chooses the register to read from the interface the SoC's control reports, not from what the
// open was asked for. ANVL_ENOTSUPPORTED means "nothing to read", which linkUp accepts as a reason
// to trust the PHY.
int32_t linkIndicator(Anvl_Handle h, uint32_t p, bool* linked, uint32_t failLevel)
{
    static const char* const kFn = "Anvl_isPortLinkUp";
    bool inband = false;
    int32_t status = isInband(h, p, kFn, &inband);
    if (status != ANVL_SOK)
        return status;
    AnvlMac_LayerType layer;
    AnvlMac_SublayerType sublayer;
    status = AnvlSoc_getEnetControl(h->anvlType, p, &layer, &sublayer);
    if (status != ANVL_SOK) {
        ANVL_TRACE(failLevel, "%s: failed to get MAC port %d ENET_CTRL: %d\n", kFn, static_cast<int>(p),
                   static_cast<int>(status));
        return status;
    }
    if (layer != ANVL_MAC_LAYER_GMII)
        return ANVL_ENOTSUPPORTED;   // MII: no link indicator (the port-mode register has no XGMII port)
    switch (sublayer) {
    case ANVL_MAC_SUBLAYER_REDUCED: {
        // The RGMII status word is fed by in-band signalling, so without it the register says
        // nothing about the link.
        if (!inband)
            return ANVL_ENOTSUPPORTED;
        OKU_ANVL_SS_RGMIISTATUS rgmii = {0, 0, 0};
        OKU_ANVL_SS_getRGMIIStatus(ssRegs(h), p, &rgmii);
        *linked = rgmii.link != 0;
        return ANVL_SOK;
    }
    case ANVL_MAC_SUBLAYER_SERIAL:
        *linked = OKU_ANVL_SS_getSGMIILinkStatus(ssRegs(h), p) != 0;
        return ANVL_SOK;
    case ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN:
    case ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB: {
        uint32_t lane = 0;
        // QSGMII status is read by lane, so the port number has to be mapped first; SGMII above
        // uses the port directly.
        status = AnvlSoc_mapPort2QsgmiiId(h->anvlType, p, &lane);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Map QSGMII Id failed for port %d: %d\n", kFn, static_cast<int>(p),
                       static_cast<int>(status));
            return status;
        }
        *linked = OKU_ANVL_SS_getQSGMIIStatusRxSync(ssRegs(h), lane) != 0;
        const Anvl_MacPort port = static_cast<Anvl_MacPort>(p);
        bool anLinked = false;
        status = Anvl_macPortCommand(h, p, ANVL_MACPORT_IOCTL_GET_SGMII_AN_LINK_STATUS, &port, sizeof port, &anLinked,
                            sizeof anLinked);
        if (status != ANVL_SOK) {
            ANVL_TRACE(failLevel, "%s: failed to get SGMII port %d link state: %d\n", kFn, static_cast<int>(p),
                       static_cast<int>(status));
            return status;
        }
        // Receive sync alone is not enough on a QSGMII port: auto-negotiation must agree, and it
        // can only turn the answer to false.
        if (!anLinked) {
            ANVL_TRACE(ANVL_TRACE_WARN, "%s: SGMII port %d link not up\n", kFn, static_cast<int>(p));
            *linked = false;
        }
        return ANVL_SOK;
    }
    default:
        return ANVL_ENOTSUPPORTED;
    }
}

}  // namespace
