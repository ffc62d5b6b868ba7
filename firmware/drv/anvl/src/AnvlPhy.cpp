// The PHY module: open, driver binding, the commands, and the link state machine.
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"

namespace {

// Brings an external PHY from discovery to a working link and answers commands about it.
// AnvlPhy_open fills the port's static object and binds a driver if the PHY already answers;
// otherwise the ticks look for it later. From then on AnvlPhy_ioctl is the way in: it checks a
// command's records against kCommands and calls the row's function. The tick command runs the
// handler of the current state once, and tick turns a recorded state change into a link-up or
// link-lost result. The other commands read the same state, change the requested mode or reach the
// PHY's registers.
AnvlPhy_Obj gAnvlPhyObjs[ANVL_NUM_TYPES][ANVL_MAX_MACPORTS];
// Holds the six labels (36 characters) and the terminator with room to spare. It is shared by all
// ports, so a text from capsText lasts only until the next call.
char gAnvlPhyCapsBuf[41];

// Positional, in the field order of AnvlPhy_FsmTimeoutConfig: finding 20, reset wait 10, residence
// 0, negotiation start 50, negotiation wait 80, link wait 50, MDIX 27.
constexpr AnvlPhy_FsmTimeoutConfig kDefaultBudgets = {20, 10, 0, 50, 80, 50, 27};
// Used when the finding budget runs out, whatever findingStateTicks was configured.
constexpr uint32_t kFindingReload = 20;

// The text of a capability mask, "FD1000 HD1000 ..." in that order, or "None"; the labels
// together fit the buffer.
const char* capsText(uint32_t caps)
{
    static constexpr struct {
        uint32_t cap;
        const char* label;
    } kLabels[] = {{ANVL_PHY_LINK_CAP_FD1000, "FD1000 "}, {ANVL_PHY_LINK_CAP_HD1000, "HD1000 "},
                   {ANVL_PHY_LINK_CAP_FD100, "FD100 "}, {ANVL_PHY_LINK_CAP_HD100, "HD100 "},
                   {ANVL_PHY_LINK_CAP_FD10, "FD10 "}, {ANVL_PHY_LINK_CAP_HD10, "HD10 "}};
    gAnvlPhyCapsBuf[0] = '\0';
    for (const auto& l : kLabels)
        if ((caps & l.cap) != 0) strcat(gAnvlPhyCapsBuf, l.label);
    // No label was added in this case, so the word stands alone; a mask with only unknown bits,
    // such as 0x01, also gives "None".
    if ((caps & ANVL_PHY_LINK_CAP_ALL) == 0)
        strcat(gAnvlPhyCapsBuf, "None");
    return gAnvlPhyCapsBuf;
}

// Turns a link configuration into the mask of capabilities to ask for. A fixed speed and duplex
// give one bit, so 100 Mbit full duplex gives 0x10 and nwayCaps is ignored.
uint32_t requestedCaps(const AnvlMacPort_LinkConfig* link, uint32_t nwayCaps)
{
    // One automatic field is enough to select negotiation: 100 Mbit with automatic duplex returns
    // the whole nwayCaps mask, not just the 100 Mbit bits.
    if (link->speed == ANVL_SPEED_AUTO || link->duplexity == ANVL_DUPLEX_AUTO)
        return nwayCaps == 0 ? ANVL_PHY_LINK_CAP_ALL : nwayCaps;
    const bool full = link->duplexity == ANVL_DUPLEX_FULL;
    switch (link->speed) {
    case ANVL_SPEED_10MBIT: return full ? ANVL_PHY_LINK_CAP_FD10 : ANVL_PHY_LINK_CAP_HD10;
    case ANVL_SPEED_100MBIT: return full ? ANVL_PHY_LINK_CAP_FD100 : ANVL_PHY_LINK_CAP_HD100;
    case ANVL_SPEED_1GBIT: return full ? ANVL_PHY_LINK_CAP_FD1000 : ANVL_PHY_LINK_CAP_HD1000;
    // An empty mask leaves enableState with no capability to use, so it reports an error and sets
    // up no link.
    default: return 0;
    }
}

// Zero means "not configured", so a budget of zero ticks can be had only where the default is
// itself zero, as for the residence time.
uint32_t orDefault(uint32_t value, uint32_t fallback)
{
    return value == 0 ? fallback : value;
}

bool isStrapped(AnvlPhy_Handle hPhy)
{
    return hPhy->phyConfig.isStrapped;
}

// The state that counts as link up. With loopback requested it is LOOPBACK, so tick and isLinked
// treat a running loopback as a link.
AnvlPhy_FsmState linkedState(AnvlPhy_Handle hPhy)
{
    return hPhy->state.enableLoopback ? ANVL_PHY_FSM_STATE_LOOPBACK : ANVL_PHY_FSM_STATE_LINKED;
}

bool isLinked(AnvlPhy_Handle hPhy)
{
    return hPhy->state.fsmState == linkedState(hPhy);
}

uint8_t addr8(AnvlPhy_Handle hPhy)
{
    return static_cast<uint8_t>(hPhy->addr);
}

// A failed status read counts as all bits clear.
uint16_t readStatus(AnvlPhy_Handle hPhy, uint32_t reg)
{
    uint16_t v = 0;
    // For the status register, zero reads as no link and negotiation not complete, so the waiting
    // states go on counting down after a failed read.
    return AnvlPhy_readReg(hPhy, reg, &v) == ANVL_SOK ? v : 0;
}

// A state with a budget: the time-out action once it is spent, else one tick less.
void countDown(AnvlPhy_Handle hPhy)
{
    // A budget of 50 gives 50 waiting ticks that bring it to 0; the 51st runs the time-out action.
    if (hPhy->state.timeout == 0)
        AnvlPhy_phyTimeOut(hPhy);
    else
        --hPhy->state.timeout;
}

// A strapped PHY skips FOUND, because that state resets the PHY and the path from there configures
// it.
void enterFoundOrLinkWait(AnvlPhy_Handle hPhy)
{
    AnvlPhy_setNextState(hPhy, isStrapped(hPhy) ? ANVL_PHY_FSM_STATE_LINK_WAIT : ANVL_PHY_FSM_STATE_FOUND);
}

// Waits for the PHY to answer on the bus, then binds a driver before moving on, since the states
// after this one use hDrv.
void findingState(AnvlPhy_Handle hPhy)
{
    if (!AnvlPhy_isPhyAlive(hPhy->hMdio, addr8(hPhy))) {
        if (hPhy->state.timeout == 0)
            hPhy->state.timeout = kFindingReload;   // never gives up
        else
            --hPhy->state.timeout;
        return;
    }
    // No state change on failure: the next tick that finds the PHY alive tries the binding again.
    if (AnvlPhy_bindDriver(hPhy) != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: couldn't be bound to any driver\n", "AnvlPhy_findingState", hPhy->addr);
        return;
    }
    enterFoundOrLinkWait(hPhy);
}

// Waits in two stages: first for the driver to report the reset complete, against the state's
// budget, then for the residence time. With a residence time of 2, two ticks count it down and the
// third moves to ENABLE; with 0 the first completed tick moves on.
void resetWaitState(AnvlPhy_Handle hPhy)
{
    Anvl_assert(hPhy->hDrv != nullptr && hPhy->hDrv->isResetComplete != nullptr);
    Anvl_assert(!isStrapped(hPhy));
    // Without a driver the state counts down as if the reset were still running.
    if (hPhy->hDrv == nullptr || !hPhy->hDrv->isResetComplete(hPhy)) {
        countDown(hPhy);
        return;
    }
    if (hPhy->state.residenceTime == 0)
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_ENABLE);
    else
        --hPhy->state.residenceTime;
}

// Translates linkCaps into the two advertisement registers. For 0x54 (1000, 100 and 10 Mbit, all
// full duplex) it sets the 100FD and 10FD bits in ANAR and the 1000FD bit in GBCR.
void writeAdvertisement(AnvlPhy_Handle hPhy)
{
    AnvlPhy_State& s = hPhy->state;
    uint16_t anar = 0;
    if ((s.linkCaps & ANVL_PHY_LINK_CAP_FD100) != 0) anar |= ANVL_PHY_AN_100FD;
    if ((s.linkCaps & ANVL_PHY_LINK_CAP_HD100) != 0) anar |= ANVL_PHY_AN_100HD;
    if ((s.linkCaps & ANVL_PHY_LINK_CAP_FD10) != 0) anar |= ANVL_PHY_AN_10FD;
    if ((s.linkCaps & ANVL_PHY_LINK_CAP_HD10) != 0) anar |= ANVL_PHY_AN_10HD;
    (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_ANAR, ANVL_PHY_AN_10_100_MASK, anar);
    // Tests what the PHY can do, not what was requested: a gigabit PHY limited to 100 Mbit must
    // have its gigabit bits cleared, or it would go on offering them. A 10/100 PHY's GBCR is left
    // alone.
    if ((s.phyLinkCaps & ANVL_PHY_LINK_CAP_GIGABIT) != 0) {
        uint16_t gbcr = 0;
        if ((s.linkCaps & ANVL_PHY_LINK_CAP_FD1000) != 0) gbcr |= ANVL_PHY_GBCR_1000FD;
        if ((s.linkCaps & ANVL_PHY_LINK_CAP_HD1000) != 0) gbcr |= ANVL_PHY_GBCR_1000HD;
        (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_GBCR, ANVL_PHY_GBCR_1000_MASK, gbcr);
    }
    // The advertisement now matches linkCaps; setMode raises the flag again when the request
    // changes.
    s.needsNwayConfig = false;
}

// Settles which capabilities to use and starts the link in one of three ways: loopback, a forced
// mode or auto-negotiation. Each way leaves the state within this tick; only an empty capability
// mask keeps the machine here.
void enableState(AnvlPhy_Handle hPhy)
{
    AnvlPhy_State& s = hPhy->state;
    // The PHY is taken out of power-down and isolation first, then handed to the driver's
    // configuration.
    if (s.needsManualConfig || s.needsNwayConfig) {
        (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE, 0);
        // The configuration's status does not stop the machine: the PHY may still link.
        if (hPhy->hDrv != nullptr && hPhy->hDrv->config != nullptr && !hPhy->phyConfig.skipExtendedConfig)
            (void)hPhy->hDrv->config(hPhy, &hPhy->phyConfig, hPhy->macMode);
    }
    s.phyLinkCaps = AnvlPhy_getLocalCaps(hPhy);
    // A capability must be offered by the MAC, found in the PHY and requested. With a MAC mask of
    // 0x7E, a 10/100 PHY of 0x1E and a request of 0x40, nothing is left.
    s.linkCaps = AnvlSoc_getMacCaps(hPhy->anvlType, hPhy->portNum) & s.phyLinkCaps & hPhy->reqLinkCaps;
    // Stays in ENABLE without counting down, so the whole step repeats on the next tick and picks
    // up a request changed by setMode in the meantime.
    if (s.linkCaps == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: no supported caps found\n", "AnvlPhy_enableState", hPhy->addr);
        return;
    }
    s.isNwayCapable = (readStatus(hPhy, ANVL_PHY_BMSR) & ANVL_PHY_BMSR_ANABLE) != 0;
    // Decided by the configuration given at open, which setMode does not touch. On a port opened
    // for automatic speed, setting the mode to 0x10 still negotiates but advertises 100 Mbit full
    // duplex alone.
    s.enableNway = hPhy->linkConfig.speed == ANVL_SPEED_AUTO || hPhy->linkConfig.duplexity == ANVL_DUPLEX_AUTO;
    // A forced mode needs exactly one capability, so the mask shrinks to its highest bit: 0x54
    // becomes 0x40.
    if (s.enableNway && !s.isNwayCapable) {
        ANVL_TRACE(ANVL_TRACE_WARN, "%s: PHY %u: falling back to manual mode\n", "AnvlPhy_enableState", hPhy->addr);
        s.enableNway = false;
        s.linkCaps = AnvlPhy_highestCap(s.linkCaps);
        ANVL_TRACE(ANVL_TRACE_WARN, "%s: PHY %u: new link caps: %s\n", "AnvlPhy_enableState", hPhy->addr,
                   capsText(s.linkCaps));
    }
    // Tested before negotiation, so a loopback request wins even where the speed is automatic.
    if (s.enableLoopback) {
        // Loopback is a forced mode: one capability, as the set-up writes and the link reports.
        s.linkCaps = AnvlPhy_highestCap(s.linkCaps);
        AnvlPhy_setupManual(hPhy, true);
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_LOOPBACK);
        return;
    }
    // There is no negotiation to wait for in a forced mode, so the machine goes straight to
    // waiting for the link.
    if (!(s.isNwayCapable && s.enableNway)) {
        AnvlPhy_setupManual(hPhy, false);
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_LINK_WAIT);
        return;
    }
    // Must come before the restart below, because the link partner sees new abilities only when
    // negotiation runs again.
    if (s.needsNwayConfig)
        writeAdvertisement(hPhy);
    (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_ANEN, ANVL_PHY_BMCR_ANEN);
    (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_RESTARTAN | ANVL_PHY_BMCR_FULLDUPLEX,
                         ANVL_PHY_BMCR_RESTARTAN | ANVL_PHY_BMCR_FULLDUPLEX);
    AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_NWAY_START);
}

// Waits for the PHY to clear the self-clearing restart bit. The status read before the move is
// thrown away on purpose: the link bit latches low, and this read clears an earlier drop so that
// NWAY_WAIT does not take it for the present state.
void nwayStartState(AnvlPhy_Handle hPhy)
{
    if ((readStatus(hPhy, ANVL_PHY_BMCR) & ANVL_PHY_BMCR_RESTARTAN) != 0) {
        countDown(hPhy);
        return;
    }
    (void)readStatus(hPhy, ANVL_PHY_BMSR);
    AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_NWAY_WAIT);
}

void nwayWaitState(AnvlPhy_Handle hPhy)
{
    // One read serves both the completion test and the link test below, so a latched link drop is
    // not lost between two reads.
    const uint16_t bmsr = readStatus(hPhy, ANVL_PHY_BMSR);
    if ((bmsr & ANVL_PHY_BMSR_ANCOMPLETE) == 0) {
        countDown(hPhy);
        return;
    }
    // Negotiation is complete but may have no mode in common with the partner; speed and duplex
    // are then left as they were.
    const uint32_t common = AnvlPhy_findCommonNwayCaps(hPhy);
    if (common == 0)
        return;   // stays, without counting down
    AnvlPhy_capToMode(common, &hPhy->state.speed, &hPhy->state.duplexity);
    // The link may already be up when negotiation completes, in which case LINK_WAIT is skipped.
    AnvlPhy_setNextState(hPhy, (bmsr & ANVL_PHY_BMSR_LINK) != 0 ? ANVL_PHY_FSM_STATE_LINKED : ANVL_PHY_FSM_STATE_LINK_WAIT);
}

// Waits for the link bit within the state's budget. A negotiated link arrives here with its speed
// and duplex already set by nwayWaitState.
void linkWaitState(AnvlPhy_Handle hPhy)
{
    if ((readStatus(hPhy, ANVL_PHY_BMSR) & ANVL_PHY_BMSR_LINK) == 0) {
        countDown(hPhy);
        return;
    }
    // A strapped PHY has passed through neither ENABLE nor the negotiation states, so its
    // capabilities, speed and duplex are worked out here, before LINKED makes them readable
    // through the link-mode command.
    if (isStrapped(hPhy)) {
        // Pins that turn negotiation off force the mode of the control register; so does a
        // negotiation that found nothing in common.
        hPhy->state.phyLinkCaps = AnvlPhy_getLocalCaps(hPhy);
        const uint16_t bmcr = readStatus(hPhy, ANVL_PHY_BMCR);
        const uint32_t common = (bmcr & ANVL_PHY_BMCR_ANEN) != 0 ? AnvlPhy_findCommonNwayCaps(hPhy) : 0;
        AnvlPhy_capToMode(common != 0 ? common : AnvlPhy_getForcedCap(bmcr), &hPhy->state.speed,
                          &hPhy->state.duplexity);
    }
    AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_LINKED);
}

// On a lost link the PHY starts over from FOUND, with a new reset, while a strapped one just waits
// for the link to return.
void linkedStateStep(AnvlPhy_Handle hPhy)
{
    if (!AnvlPhy_isPhyLinked(hPhy->hMdio, addr8(hPhy)))
        enterFoundOrLinkWait(hPhy);
}

// Watches the loopback bit in the control register instead of the link. If the bit is gone, for
// example after a PHY reset, or cannot be read, the machine goes back to FOUND and sets loopback
// up again from there.
void loopbackState(AnvlPhy_Handle hPhy)
{
    uint16_t bmcr = 0;
    const int32_t status = AnvlPhy_readReg(hPhy, ANVL_PHY_BMCR, &bmcr);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to read BMCR register: %d\n", "AnvlPhy_loopbackState",
                   hPhy->addr, status);
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_FOUND);
        return;
    }
    if ((bmcr & ANVL_PHY_BMCR_LOOPBACK) == 0)
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_FOUND);
}

// Runs one step of the state machine and reports what it did to the link. NWAY_WAIT to LINKED
// gives LINK_UP, LINKED to FOUND gives LINK_LOST, and RESET_WAIT to ENABLE gives NONE.
uint32_t tick(AnvlPhy_Handle hPhy)
{
    // Kept because the handler may overwrite the state, and a lost link shows only in the state
    // that was left.
    const AnvlPhy_FsmState before = hPhy->state.fsmState;
    switch (before) {
    case ANVL_PHY_FSM_STATE_INIT: AnvlPhy_initState(hPhy); break;
    case ANVL_PHY_FSM_STATE_FINDING: findingState(hPhy); break;
    case ANVL_PHY_FSM_STATE_FOUND:
        // The next call resets the PHY, which must not happen to one set up by its pins.
        Anvl_assert(!isStrapped(hPhy));
        AnvlPhy_resetPhy(hPhy);
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_RESET_WAIT);
        break;
    case ANVL_PHY_FSM_STATE_RESET_WAIT: resetWaitState(hPhy); break;
    case ANVL_PHY_FSM_STATE_ENABLE: enableState(hPhy); break;
    case ANVL_PHY_FSM_STATE_NWAY_START: nwayStartState(hPhy); break;
    case ANVL_PHY_FSM_STATE_NWAY_WAIT: nwayWaitState(hPhy); break;
    case ANVL_PHY_FSM_STATE_LINK_WAIT: linkWaitState(hPhy); break;
    case ANVL_PHY_FSM_STATE_LINKED: linkedStateStep(hPhy); break;
    case ANVL_PHY_FSM_STATE_LOOPBACK: loopbackState(hPhy); break;
    }
    if (!hPhy->state.fsmStateChanged)
        return ANVL_PHY_TICK_NONE;
    // Cleared once seen, so one change gives at most one link event.
    hPhy->state.fsmStateChanged = false;
    if (before == linkedState(hPhy))
        return ANVL_PHY_TICK_LINK_LOST;
    return isLinked(hPhy) ? ANVL_PHY_TICK_LINK_UP : ANVL_PHY_TICK_NONE;
}

// Stores a new capability request and loopback choice, and restarts the link if the old ones may
// already be in use. The request is not compared with the current one, so repeating the same mode
// also takes a running link down.
int32_t setMode(AnvlPhy_Handle hPhy, const AnvlPhy_SetModeInArgs* in)
{
    if (isStrapped(hPhy))
        return ANVL_ENOTPERMITTED;
    hPhy->reqLinkCaps = in->mode == 0 ? ANVL_PHY_LINK_CAP_ALL : in->mode;
    hPhy->state.enableLoopback = in->loopbackEn;
    // The listed states come after ENABLE, where the mode is applied, so they must go back through
    // it. The earlier states need no restart, as ENABLE will read the new values when it runs.
    switch (hPhy->state.fsmState) {
    case ANVL_PHY_FSM_STATE_NWAY_START:
    case ANVL_PHY_FSM_STATE_NWAY_WAIT:
    case ANVL_PHY_FSM_STATE_LINK_WAIT:
    case ANVL_PHY_FSM_STATE_LINKED:
    case ANVL_PHY_FSM_STATE_LOOPBACK:
        // Both flags are needed for ENABLE to run the driver's configuration and rewrite the
        // advertisement with the new mask.
        hPhy->state.needsManualConfig = true;
        hPhy->state.needsNwayConfig = true;
        AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_FOUND);
        break;
    default:
        break;
    }
    return ANVL_SOK;
}


// The command itself succeeds whatever the step did; the link event is in the output record.
int32_t phyTickCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    *static_cast<uint32_t*>(out) = tick(hPhy);
    return ANVL_SOK;
}

int32_t phyGetIdCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    return AnvlPhy_getVersion(hPhy, static_cast<AnvlPhy_Version*>(out));
}

// Asks for the PHY's abilities directly instead of returning state.phyLinkCaps, which stays empty
// until the state machine has filled it.
int32_t phyGetSupportedModesCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    *static_cast<uint32_t*>(out) = AnvlPhy_getLocalCaps(hPhy);
    return ANVL_SOK;
}

// Tells whether loopback is running, not whether it was requested: after setMode it stays false
// until ENABLE has set loopback up.
int32_t phyGetLoopbackStateCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    *static_cast<bool*>(out) = hPhy->state.fsmState == ANVL_PHY_FSM_STATE_LOOPBACK;
    return ANVL_SOK;
}

// The state machine's view as of its last step. phyIsLinkedCmd asks the MDIO module instead, so
// the two can differ until the next tick.
int32_t phyGetLinkStateCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    *static_cast<bool*>(out) = isLinked(hPhy);
    return ANVL_SOK;
}

int32_t phyGetLinkModeCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    // Speed and duplex may be left over from an earlier link or not set yet, so they are given out
    // only while the link is up.
    if (!isLinked(hPhy)) {
        ANVL_TRACE(ANVL_TRACE_WARN, "%s: PHY %u: PHY is not linked, can't get link mode", "AnvlPhy_getLinkMode",
                   hPhy->addr);
        return ANVL_ENOTPERMITTED;
    }
    *static_cast<AnvlMacPort_LinkConfig*>(out) = {hPhy->state.speed, hPhy->state.duplexity};
    return ANVL_SOK;
}

int32_t phySetModeCmd(AnvlPhy_Obj* hPhy, const void* in, void*)
{
    return setMode(hPhy, static_cast<const AnvlPhy_SetModeInArgs*>(in));
}

// Makes no state change of its own; the state machine learns of the reset through what its later
// steps read from the PHY.
int32_t phyResetCmd(AnvlPhy_Obj* hPhy, const void*, void*)
{
    AnvlPhy_resetPhy(hPhy);
    return ANVL_SOK;
}

int32_t runComplianceTestCmd(AnvlPhy_Obj* hPhy, const void* in, void*)
{
    const AnvlPhyDrv_Handle drv = hPhy->hDrv;
    // The two refusals differ: not permitted means no driver is bound yet, not supported means the
    // bound driver has no such test.
    if (drv == nullptr)
        return ANVL_ENOTPERMITTED;
    if (drv->runComplianceTest == nullptr)
        return ANVL_ENOTSUPPORTED;
    return drv->runComplianceTest(hPhy, static_cast<const AnvlPhy_ComplianceTestInArgs*>(in)->testMode);
}

int32_t phyIsAliveCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    *static_cast<bool*>(out) = AnvlPhy_isPhyAlive(hPhy->hMdio, addr8(hPhy));
    return ANVL_SOK;
}

int32_t phyIsLinkedCmd(AnvlPhy_Obj* hPhy, const void*, void* out)
{
    *static_cast<bool*>(out) = AnvlPhy_isPhyLinked(hPhy->hMdio, addr8(hPhy));
    return ANVL_SOK;
}

int32_t readRegCmd(AnvlPhy_Obj* hPhy, const void* in, void* out)
{
    return AnvlPhy_readReg(hPhy, static_cast<const AnvlPhy_ReadRegInArgs*>(in)->reg, static_cast<uint16_t*>(out));
}

int32_t writeRegCmd(AnvlPhy_Obj* hPhy, const void* in, void*)
{
    const auto* w = static_cast<const AnvlPhy_WriteRegInArgs*>(in);
    return AnvlPhy_writeReg(hPhy, w->reg, w->val);
}

// Extended registers are reached through the driver, so the command needs a bound one; a missing
// driver and a missing operation give the same status.
int32_t readRegExtCmd(AnvlPhy_Obj* hPhy, const void* in, void* out)
{
    const AnvlPhyDrv_Handle drv = hPhy->hDrv;
    if (drv == nullptr || drv->readExtReg == nullptr)
        return ANVL_ENOTSUPPORTED;
    return drv->readExtReg(hPhy, static_cast<const AnvlPhy_ReadRegInArgs*>(in)->reg, static_cast<uint16_t*>(out));
}

int32_t writeRegExtCmd(AnvlPhy_Obj* hPhy, const void* in, void*)
{
    const AnvlPhyDrv_Handle drv = hPhy->hDrv;
    if (drv == nullptr || drv->writeExtReg == nullptr)
        return ANVL_ENOTSUPPORTED;
    const auto* w = static_cast<const AnvlPhy_WriteRegInArgs*>(in);
    return drv->writeExtReg(hPhy, w->reg, w->val);
}

int32_t readClause45RegCmd(AnvlPhy_Obj* hPhy, const void* in, void* out)
{
    const auto* r = static_cast<const AnvlPhy_Clause45ReadRegInArgs*>(in);
    return AnvlPhy_readC45Reg(hPhy, r->mmd, r->reg, static_cast<uint16_t*>(out));
}

int32_t writeClause45RegCmd(AnvlPhy_Obj* hPhy, const void* in, void*)
{
    const auto* w = static_cast<const AnvlPhy_Clause45WriteRegInArgs*>(in);
    return AnvlPhy_writeC45Reg(hPhy, w->mmd, w->reg, w->val);
}

// Printing is optional: without a driver or a print operation the command does nothing and still
// succeeds.
int32_t printRegsCmd(AnvlPhy_Obj* hPhy, const void*, void*)
{
    const AnvlPhyDrv_Handle drv = hPhy->hDrv;
    if (drv != nullptr && drv->printRegs != nullptr)
        drv->printRegs(hPhy);
    return ANVL_SOK;
}


// One row per command: its id, exact record sizes (every command names its port in the first
// byte of its input; 0: no output) and its function, given checked records.
struct PhyCommand {
    uint32_t id;
    uint32_t inSize;
    uint32_t outSize;
    // The functions cast the records without looking at them, so they must be reached through the
    // checks in AnvlPhy_ioctl.
    int32_t (*fxn)(AnvlPhy_Obj* hPhy, const void* in, void* out);
};

constexpr uint32_t kGenericIn = sizeof(AnvlPhy_GenericInArgs);

// The sizes in a row must be those of the types its function casts to. The order of the rows does
// not matter, as they are found by id.
constexpr PhyCommand kCommands[] = {
    {ANVL_PHY_IOCTL_PHY_TICK, kGenericIn, sizeof(uint32_t), phyTickCmd},
    {ANVL_PHY_IOCTL_PHY_GET_ID, kGenericIn, sizeof(AnvlPhy_Version), phyGetIdCmd},
    {ANVL_PHY_IOCTL_PHY_GET_SUPPORTED_MODES, kGenericIn, sizeof(uint32_t), phyGetSupportedModesCmd},
    {ANVL_PHY_IOCTL_PHY_GET_LOOPBACK_STATE, kGenericIn, sizeof(bool), phyGetLoopbackStateCmd},
    {ANVL_PHY_IOCTL_PHY_GET_LINK_STATE, kGenericIn, sizeof(bool), phyGetLinkStateCmd},
    {ANVL_PHY_IOCTL_PHY_GET_LINK_MODE, kGenericIn, sizeof(AnvlMacPort_LinkConfig), phyGetLinkModeCmd},
    {ANVL_PHY_IOCTL_PHY_SET_MODE, sizeof(AnvlPhy_SetModeInArgs), 0, phySetModeCmd},
    {ANVL_PHY_IOCTL_PHY_RESET, kGenericIn, 0, phyResetCmd},
    {ANVL_PHY_IOCTL_RUN_COMPLIANCE_TEST, sizeof(AnvlPhy_ComplianceTestInArgs), 0, runComplianceTestCmd},
    {ANVL_PHY_IOCTL_PHY_IS_ALIVE, kGenericIn, sizeof(bool), phyIsAliveCmd},
    {ANVL_PHY_IOCTL_PHY_IS_LINKED, kGenericIn, sizeof(bool), phyIsLinkedCmd},
    {ANVL_PHY_IOCTL_READ_REG, sizeof(AnvlPhy_ReadRegInArgs), sizeof(uint16_t), readRegCmd},
    {ANVL_PHY_IOCTL_WRITE_REG, sizeof(AnvlPhy_WriteRegInArgs), 0, writeRegCmd},
    {ANVL_PHY_IOCTL_READ_REG_EXT, sizeof(AnvlPhy_ReadRegInArgs), sizeof(uint16_t), readRegExtCmd},
    {ANVL_PHY_IOCTL_WRITE_REG_EXT, sizeof(AnvlPhy_WriteRegInArgs), 0, writeRegExtCmd},
    {ANVL_PHY_IOCTL_READ_CLAUSE45_REG, sizeof(AnvlPhy_Clause45ReadRegInArgs), sizeof(uint16_t), readClause45RegCmd},
    {ANVL_PHY_IOCTL_WRITE_CLAUSE45_REG, sizeof(AnvlPhy_Clause45WriteRegInArgs), 0, writeClause45RegCmd},
    {ANVL_PHY_IOCTL_PRINT_REGS, kGenericIn, 0, printRegsCmd},
};

}  // namespace

// Prepares the port's object and, if the PHY answers, binds its driver. A silent PHY is not a
// failure: the handle comes back without a driver, and the ticks go on looking.
AnvlPhy_Handle AnvlPhy_open(Anvl_Type anvlType, AnvlMdio_Handle hMdio, Anvl_MacPort portNum,
                            const AnvlMacPort_Interface* intf, const AnvlPhy_Config* phyConfig,
                            const AnvlMacPort_LinkConfig* linkConfig)
{
    Anvl_assert(static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES && portNum < ANVL_MAX_MACPORTS);
    if (static_cast<uint32_t>(anvlType) >= ANVL_NUM_TYPES || portNum >= ANVL_MAX_MACPORTS)
        return nullptr;
    // The storage is static, one object per switch type and port, so opening the same port again
    // wipes the object behind an earlier handle.
    AnvlPhy_Obj* hPhy = &gAnvlPhyObjs[anvlType][portNum];
    memset(hPhy, 0, sizeof *hPhy);
    hPhy->anvlType = anvlType;
    hPhy->hMdio = hMdio;
    hPhy->portNum = portNum;
    hPhy->phyConfig = *phyConfig;
    hPhy->linkConfig = *linkConfig;
    hPhy->addr = phyConfig->phyAddr;
    hPhy->macMode = AnvlPhy_ifConfigToMacMode(intf);
    hPhy->hDrv = nullptr;
    hPhy->reqLinkCaps = requestedCaps(linkConfig, phyConfig->nwayCaps);
    hPhy->state.enableLoopback = phyConfig->enableLoopback;
    const AnvlPhy_FsmTimeoutConfig& t = phyConfig->timeoutConfig;
    // Positional as well: the entries must follow the field order of AnvlPhy_FsmTimeoutConfig.
    hPhy->timeoutConfig = {orDefault(t.findingStateTicks, kDefaultBudgets.findingStateTicks),
                           orDefault(t.resetWaitStateTicks, kDefaultBudgets.resetWaitStateTicks),
                           orDefault(t.resetWaitStateResidenceTicks, kDefaultBudgets.resetWaitStateResidenceTicks),
                           orDefault(t.nwayStartStateTicks, kDefaultBudgets.nwayStartStateTicks),
                           orDefault(t.nwayWaitStateTicks, kDefaultBudgets.nwayWaitStateTicks),
                           orDefault(t.linkWaitStateTicks, kDefaultBudgets.linkWaitStateTicks),
                           orDefault(t.mdixTicks, kDefaultBudgets.mdixTicks)};
    if (!AnvlPhy_isPhyAlive(hMdio, addr8(hPhy))) {
        hPhy->state.fsmState = ANVL_PHY_FSM_STATE_INIT;
        hPhy->state.timeout = 0;
        return hPhy;
    }
    AnvlPhy_initState(hPhy);
    // Comes after AnvlPhy_initState so that this choice is the state that stands: the PHY has
    // already answered, so there is nothing left to find.
    enterFoundOrLinkWait(hPhy);
    // The moves made during the open are not events, so the first tick must not see them as a
    // change.
    hPhy->state.fsmStateChanged = false;
    return AnvlPhy_bindDriver(hPhy) == ANVL_SOK ? hPhy : nullptr;
}

// Reads the PHY's identifier and takes the first driver in the table that accepts it. Table order
// therefore matters: a driver that accepts a wide range must come after the more specific ones.
int32_t AnvlPhy_bindDriver(AnvlPhy_Handle hPhy)
{
    // Cleared first, so a failed binding leaves no driver instead of an old one.
    hPhy->hDrv = nullptr;
    AnvlPhy_Version version;
    if (AnvlPhy_getVersion(hPhy, &version) != ANVL_SOK)
        return ANVL_EFAIL;
    for (AnvlPhyDrv_Handle drv : gAnvlPhyDrvs) {
        Anvl_assert(drv != nullptr);
        Anvl_assert(drv->isPhyDevSupported != nullptr);
        if (!drv->isPhyDevSupported(hPhy, &version))
            continue;
        ANVL_TRACE(ANVL_TRACE_INFO, "%s: PHY %u: OUI:%06x Model:%02x Ver:%02x <-> '%s' : OK\n", "AnvlPhy_bindDriver",
                   hPhy->addr, version.oui, version.model, version.revision, drv->name);
        // An unsupported MAC mode is only traced; the driver is bound all the same.
        if (!drv->isMacModeSupported(hPhy, hPhy->macMode))
            ANVL_TRACE(ANVL_TRACE_WARN, "%s: PHY %u: '%s' doesn't support MAC mode %d\n", "AnvlPhy_bindDriver",
                       hPhy->addr, drv->name, hPhy->macMode);
        hPhy->hDrv = drv;
        return ANVL_SOK;
    }
    return ANVL_EFAIL;
}

// Checks in a fixed order: a known command, well-formed records, the right port. The port byte can
// be read only after the records have been checked, since inArgs may be null before that.
int32_t AnvlPhy_ioctl(AnvlPhy_Handle hPhy, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    const PhyCommand* c = nullptr;
    for (const PhyCommand& row : kCommands)
        if (row.id == cmd)
            c = &row;
    if (c == nullptr)
        return ANVL_EINVALIDPARAMS;
    // Sizes must match exactly; a larger record is refused too. For a command without output the
    // output fields are not looked at.
    if (prms == nullptr || prms->inArgs == nullptr || prms->inArgsSize != c->inSize ||
        (c->outSize != 0 && (prms->outArgs == nullptr || prms->outArgsSize != c->outSize)))
        return ANVL_EMALFORMEDIOCTL;
    // The entry picks the object by this byte; a command that names another port is refused.
    if (*static_cast<const Anvl_MacPort*>(prms->inArgs) != hPhy->portNum) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: command for port %u on port %u\n", "AnvlPhy_ioctl", hPhy->addr,
                   *static_cast<const Anvl_MacPort*>(prms->inArgs), hPhy->portNum);
        return ANVL_EINVALIDPARAMS;
    }
    return c->fxn(hPhy, prms->inArgs, prms->outArgs);
}
