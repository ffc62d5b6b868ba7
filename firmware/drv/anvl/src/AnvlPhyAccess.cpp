// The PHY module's toolbox: register access over the MDIO module, presence and link, the
// identifier, capabilities and their resolution, forced set-up, reset through the driver, the
// state bookkeeping, the close and the configuration defaults.
#include <string.h>

#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlPhyRegs.h"
#include "drv/anvl/src/AnvlTrace.h"

namespace {

// Highest first: the order in which one capability is chosen.
constexpr uint32_t kCapOrder[] = {ANVL_PHY_LINK_CAP_FD1000, ANVL_PHY_LINK_CAP_HD1000, ANVL_PHY_LINK_CAP_FD100,
                                  ANVL_PHY_LINK_CAP_HD100, ANVL_PHY_LINK_CAP_FD10, ANVL_PHY_LINK_CAP_HD10};

// Pairs register bits with one capability. In the ability tables each entry holds a single bit,
// tested with a mask; in kForcedModes it holds a whole speed and duplex pattern, which has to be
// compared for equality.
struct BitCap {
    uint16_t bit;
    uint32_t cap;
};
constexpr BitCap kAnCaps[] = {{ANVL_PHY_AN_100FD, ANVL_PHY_LINK_CAP_FD100}, {ANVL_PHY_AN_100HD, ANVL_PHY_LINK_CAP_HD100},
                              {ANVL_PHY_AN_10FD, ANVL_PHY_LINK_CAP_FD10}, {ANVL_PHY_AN_10HD, ANVL_PHY_LINK_CAP_HD10}};
constexpr BitCap kBmsrCaps[] = {{ANVL_PHY_BMSR_100FD, ANVL_PHY_LINK_CAP_FD100}, {ANVL_PHY_BMSR_100HD, ANVL_PHY_LINK_CAP_HD100},
                                {ANVL_PHY_BMSR_10FD, ANVL_PHY_LINK_CAP_FD10}, {ANVL_PHY_BMSR_10HD, ANVL_PHY_LINK_CAP_HD10}};
constexpr BitCap kGbcrCaps[] = {{ANVL_PHY_GBCR_1000FD, ANVL_PHY_LINK_CAP_FD1000}, {ANVL_PHY_GBCR_1000HD, ANVL_PHY_LINK_CAP_HD1000}};
// The partner's gigabit bits sit at 11 and 10 here, but our own sit at 9 and 8 in the control
// register. The two registers can therefore only be compared after each has been turned into
// capabilities through its own table.
constexpr BitCap kGbsrCaps[] = {{ANVL_PHY_GBSR_LP_1000FD, ANVL_PHY_LINK_CAP_FD1000},
                                {ANVL_PHY_GBSR_LP_1000HD, ANVL_PHY_LINK_CAP_HD1000}};
constexpr BitCap kGbesrCaps[] = {{ANVL_PHY_GBESR_1000FD, ANVL_PHY_LINK_CAP_FD1000}, {ANVL_PHY_GBESR_1000HD, ANVL_PHY_LINK_CAP_HD1000}};

// The control register's speed and duplex bits of each forced capability.
constexpr BitCap kForcedModes[] = {
    {ANVL_PHY_BMCR_SPEED1000 | ANVL_PHY_BMCR_FULLDUPLEX, ANVL_PHY_LINK_CAP_FD1000},
    {ANVL_PHY_BMCR_SPEED1000, ANVL_PHY_LINK_CAP_HD1000},
    {ANVL_PHY_BMCR_SPEED100 | ANVL_PHY_BMCR_FULLDUPLEX, ANVL_PHY_LINK_CAP_FD100},
    {ANVL_PHY_BMCR_SPEED100, ANVL_PHY_LINK_CAP_HD100},
    {ANVL_PHY_BMCR_FULLDUPLEX, ANVL_PHY_LINK_CAP_FD10},
    {0, ANVL_PHY_LINK_CAP_HD10},
};
// Loopback is left out on purpose, so a looped-back PHY still matches its mode: 0x6100 masked with
// 0x2140 gives 0x2100, which is 100 Mbit/s full duplex.
constexpr uint16_t kForcedModeBits = ANVL_PHY_BMCR_SPEED1000 | ANVL_PHY_BMCR_SPEED100 | ANVL_PHY_BMCR_FULLDUPLEX;

// Taking the table by reference lets the compiler deduce N, so a table can grow without a separate
// length to keep in step. Register bits that the table does not list are ignored.
template <size_t N>
uint32_t capsOf(uint16_t value, const BitCap (&table)[N])
{
    uint32_t caps = 0;
    for (const BitCap& b : table)
        if ((value & b.bit) != 0) caps |= b.cap;
    return caps;
}

template <size_t N>
uint16_t bitsOf(uint32_t caps, const BitCap (&table)[N])
{
    uint16_t bits = 0;
    for (const BitCap& b : table)
        if ((caps & b.cap) != 0) bits = static_cast<uint16_t>(bits | b.bit);
    return bits;
}

// A register read for the capability functions: a failed read counts as 0.
uint16_t readOrZero(AnvlPhy_Handle hPhy, uint32_t reg)
{
    uint16_t v = 0;
    return AnvlPhy_readReg(hPhy, reg, &v) == ANVL_SOK ? v : 0;
}

uint8_t addr8(AnvlPhy_Handle hPhy)
{
    return static_cast<uint8_t>(hPhy->addr);
}

// Wraps one MDIO ioctl on this PHY's handle. Commands without a result pass nullptr and 0 for the
// output.
int32_t mdio(AnvlPhy_Handle hPhy, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return AnvlMdio_ioctl(hPhy->hMdio, cmd, &prms);
}

// Asks the MDIO module for one status flag of a PHY address. A failed query is traced and returns
// false, so callers cannot tell it from a clear flag. fn is the public caller's name, used only in
// the trace.
bool phyBit(AnvlMdio_Handle hMdio, uint8_t phyAddr, uint32_t cmd, const char* what, const char* fn)
{
    bool set = false;
    const Anvl_IoctlPrms prms = {&phyAddr, sizeof phyAddr, &set, sizeof set};
    const int32_t status = AnvlMdio_ioctl(hMdio, cmd, &prms);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to get %s status: %d\n", fn, phyAddr, what, status);
        return false;
    }
    return set;
}

}  // namespace

// Reads a clause-22 register. Only the low 16 bits of reg and the low 8 bits of the PHY address
// reach the MDIO module.
int32_t AnvlPhy_readReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t* val)
{
    const AnvlMdio_Clause22ReadRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, addr8(hPhy), static_cast<uint16_t>(reg)};
    // The value lands in a local first, so *val keeps its old content when the read fails.
    uint16_t v = 0;
    const int32_t status = mdio(hPhy, ANVL_MDIO_IOCTL_CLAUSE22_READ_REG, &in, sizeof in, &v, sizeof v);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to read reg %u: %d\n", "AnvlPhy_readReg", hPhy->addr, reg, status);
        return status;
    }
    *val = v;
    return ANVL_SOK;
}

int32_t AnvlPhy_writeReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t val)
{
    const AnvlMdio_Clause22WriteRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, addr8(hPhy), static_cast<uint16_t>(reg), val};
    const int32_t status = mdio(hPhy, ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG, &in, sizeof in, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to write reg %u: %d\n", "AnvlPhy_writeReg", hPhy->addr, reg,
                   status);
    return status;
}

// Changes only the bits in mask; bits of val outside it are dropped. With old 0x3100, mask 0x1000
// and val 0, the register is written as 0x2100. The read and the write are two separate MDIO
// operations and no lock is taken here, so another writer of the same register must not come
// between them.
int32_t AnvlPhy_rmwReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t mask, uint16_t val)
{
    uint16_t old = 0;
    const int32_t status = AnvlPhy_readReg(hPhy, reg, &old);
    if (status != ANVL_SOK)
        return status;   // nothing is written from a value that was not read
    return AnvlPhy_writeReg(hPhy, reg, static_cast<uint16_t>((val & mask) | (old & ~mask)));
}

// Reads a register of one MMD with a clause-45 ioctl. As in AnvlPhy_readReg, *val is changed only
// on success.
int32_t AnvlPhy_readC45Reg(AnvlPhy_Handle hPhy, uint8_t mmd, uint16_t reg, uint16_t* val)
{
    const AnvlMdio_Clause45ReadRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, addr8(hPhy), static_cast<AnvlMdio_Clause45Mmd>(mmd),
                                               reg};
    uint16_t v = 0;
    const int32_t status = mdio(hPhy, ANVL_MDIO_IOCTL_CLAUSE45_READ_REG, &in, sizeof in, &v, sizeof v);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to read MMD %u reg %u: %d\n", "AnvlPhy_readC45Reg", hPhy->addr,
                   mmd, reg, status);
        return status;
    }
    *val = v;
    return ANVL_SOK;
}

int32_t AnvlPhy_writeC45Reg(AnvlPhy_Handle hPhy, uint8_t mmd, uint16_t reg, uint16_t val)
{
    const AnvlMdio_Clause45WriteRegInArgs in = {ANVL_MDIO_USER_CHANNEL_0, addr8(hPhy),
                                                static_cast<AnvlMdio_Clause45Mmd>(mmd), reg, val};
    const int32_t status = mdio(hPhy, ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG, &in, sizeof in, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to write MMD %u reg %u: %d\n", "AnvlPhy_writeC45Reg",
                   hPhy->addr, mmd, reg, status);
    return status;
}

// Needs only the MDIO handle and an address, so presence can be asked before there is a PHY
// handle.
bool AnvlPhy_isPhyAlive(AnvlMdio_Handle hMdio, uint8_t phyAddr)
{
    return phyBit(hMdio, phyAddr, ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, "alive", "AnvlPhy_isPhyAlive");
}

bool AnvlPhy_isPhyLinked(AnvlMdio_Handle hMdio, uint8_t phyAddr)
{
    return phyBit(hMdio, phyAddr, ANVL_MDIO_IOCTL_GET_LINK_STATUS, "link", "AnvlPhy_isPhyLinked");
}

int32_t AnvlPhy_getVersion(AnvlPhy_Handle hPhy, AnvlPhy_Version* version)
{
    // An absent PHY ends here with ANVL_EFAIL, before any identifier register is read.
    if (!AnvlPhy_isPhyAlive(hPhy->hMdio, addr8(hPhy)))
        return ANVL_EFAIL;
    uint16_t id1 = 0, id2 = 0;
    int32_t status = AnvlPhy_readReg(hPhy, ANVL_PHY_PHYIDR1, &id1);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to read ID1 register: %d\n", "AnvlPhy_getVersion", hPhy->addr,
                   status);
        return status;
    }
    status = AnvlPhy_readReg(hPhy, ANVL_PHY_PHYIDR2, &id2);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: failed to read ID2 register: %d\n", "AnvlPhy_getVersion", hPhy->addr,
                   status);
        return status;
    }
    // The fields are filled only once both reads have succeeded. For id1 = 0x0123 and id2 =
    // 0x4567, the OUI is 0x48C0 | 0x11 = 0x48D1, the model 0x16 and the revision 7.
    version->oui = (uint32_t{id1} << ANVL_PHY_OUI_MSB_SHIFT) | OKU_fieldGet(id2, ANVL_PHY_PHYIDR2_OUI_LSB);
    version->model = OKU_fieldGet(id2, ANVL_PHY_PHYIDR2_MODEL);
    version->revision = OKU_fieldGet(id2, ANVL_PHY_PHYIDR2_REV);
    return ANVL_SOK;
}

// Collects what the PHY itself can do, as a mask of capabilities. Failed reads count as no
// ability, so a result of 0 can also mean that the status register could not be read.
uint32_t AnvlPhy_getLocalCaps(AnvlPhy_Handle hPhy)
{
    const uint16_t bmsr = readOrZero(hPhy, ANVL_PHY_BMSR);
    uint32_t caps = capsOf(bmsr, kBmsrCaps);
    // The gigabit abilities live in the extended status register, which is meaningful only when
    // the basic status register announces it.
    if ((bmsr & ANVL_PHY_BMSR_EXTSTATUS) != 0)
        caps |= capsOf(readOrZero(hPhy, ANVL_PHY_GBESR), kGbesrCaps);
    return caps;
}

// Reduces a mask to one capability by walking kCapOrder from the top, so HD100 | FD10 gives HD100.
// An empty mask gives 0.
uint32_t AnvlPhy_highestCap(uint32_t caps)
{
    for (uint32_t c : kCapOrder)
        if ((caps & c) != 0) return c;
    return 0;
}

// Resolves a negotiation: the capabilities advertised by both sides are intersected and the
// highest is returned. If we advertise 0x01E0 and the partner 0x00A0, the common ones are HD100
// and HD10, and the result is HD100. A failed read on either side empties that part of the
// intersection.
uint32_t AnvlPhy_findCommonNwayCaps(AnvlPhy_Handle hPhy)
{
    uint32_t common = capsOf(readOrZero(hPhy, ANVL_PHY_ANAR), kAnCaps) & capsOf(readOrZero(hPhy, ANVL_PHY_ANLPAR), kAnCaps);
    // The gigabit registers are consulted only for a PHY whose own capabilities include gigabit,
    // so state.phyLinkCaps has to be filled in before this call.
    if ((hPhy->state.phyLinkCaps & ANVL_PHY_LINK_CAP_GIGABIT) != 0)
        common |= capsOf(readOrZero(hPhy, ANVL_PHY_GBCR), kGbcrCaps) & capsOf(readOrZero(hPhy, ANVL_PHY_GBSR), kGbsrCaps);
    if (common == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u: no common caps found\n", "AnvlPhy_findCommonNwayCaps", hPhy->addr);
        return 0;
    }
    return AnvlPhy_highestCap(common);
}

uint32_t AnvlPhy_getForcedCap(uint16_t bmcr)
{
    // Equality is needed because 10 Mbit/s half duplex is the pattern 0, which no bit test could
    // find. Both speed bits set together match no entry.
    for (const BitCap& m : kForcedModes)
        if ((bmcr & kForcedModeBits) == m.bit) return m.cap;
    return 0;   // the reserved speed selection
}

// Turns a capability mask into a speed and duplexity, using the highest capability when several
// are set.
void AnvlPhy_capToMode(uint32_t caps, Anvl_Speed* speed, Anvl_Duplexity* duplexity)
{
    struct Mode {
        uint32_t cap;
        Anvl_Speed speed;
        Anvl_Duplexity duplexity;
    };
    static constexpr Mode kModes[] = {
        {ANVL_PHY_LINK_CAP_FD1000, ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL},
        {ANVL_PHY_LINK_CAP_HD1000, ANVL_SPEED_1GBIT, ANVL_DUPLEX_HALF},
        {ANVL_PHY_LINK_CAP_FD100, ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL},
        {ANVL_PHY_LINK_CAP_HD100, ANVL_SPEED_100MBIT, ANVL_DUPLEX_HALF},
        {ANVL_PHY_LINK_CAP_FD10, ANVL_SPEED_10MBIT, ANVL_DUPLEX_FULL},
    };
    // Neither HD10 nor an empty mask has an entry in kModes; both keep the 10 Mbit/s half duplex
    // set below.
    const uint32_t best = AnvlPhy_highestCap(caps);
    *speed = ANVL_SPEED_10MBIT;
    *duplexity = ANVL_DUPLEX_HALF;
    for (const Mode& m : kModes) {
        if (m.cap == best) {
            *speed = m.speed;
            *duplexity = m.duplexity;
        }
    }
}

// Maps the MAC port's layer and sublayer to the PHY's interface mode. MII is accepted only in its
// reduced form; combinations without a mapping reach the assertion, and RGMII is returned if
// execution continues past it.
AnvlPhy_MacMode AnvlPhy_ifConfigToMacMode(const AnvlMacPort_Interface* intf)
{
    if (intf->layerType == ANVL_MAC_LAYER_MII && intf->sublayerType == ANVL_MAC_SUBLAYER_REDUCED)
        return ANVL_PHY_MAC_MODE_RMII;
    if (intf->layerType == ANVL_MAC_LAYER_GMII) {
        switch (intf->sublayerType) {
        case ANVL_MAC_SUBLAYER_STANDARD:
            return ANVL_PHY_MAC_MODE_GMII;
        case ANVL_MAC_SUBLAYER_REDUCED:
            return ANVL_PHY_MAC_MODE_RGMII;
        case ANVL_MAC_SUBLAYER_SERIAL:
            return ANVL_PHY_MAC_MODE_SGMII;
        case ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN:
        case ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB:
            return ANVL_PHY_MAC_MODE_QSGMII;
        default:
            break;
        }
    }
    Anvl_assertFalse("FALSE");
    return ANVL_PHY_MAC_MODE_RGMII;
}

// Forces the mode in state.linkCaps on the PHY. The registers are written once per request,
// guarded by needsManualConfig, while the speed and duplexity in the state are refreshed on every
// call. A failed register access is traced by the helpers and does not stop the sequence.
void AnvlPhy_setupManual(AnvlPhy_Handle hPhy, bool enableLoopback)
{
    AnvlPhy_State& s = hPhy->state;
    if (s.needsManualConfig) {
        // Auto-negotiation goes off first, because a PHY ignores the speed and duplex bits of the
        // control register while it is enabled.
        if (s.isNwayCapable)
            (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_ANEN, 0);
        uint16_t mode = 0;   // a mask of several capabilities forces nothing: 10 Mbit/s half duplex
        for (const BitCap& m : kForcedModes)
            if (m.cap == s.linkCaps) mode = m.bit;
        // The mode mask below includes loopback, so the same write also clears a loopback left on
        // earlier when none is asked for.
        if (enableLoopback)
            mode = static_cast<uint16_t>(mode | ANVL_PHY_BMCR_LOOPBACK);
        (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_MODE_MASK, mode);
        // Withdraws the advertised modes as well, but only in registers the PHY has: no
        // advertisement without auto-negotiation, no gigabit control without gigabit.
        if (s.isNwayCapable) {
            (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_ANAR, ANVL_PHY_AN_10_100_MASK, 0);
            if ((s.phyLinkCaps & ANVL_PHY_LINK_CAP_GIGABIT) != 0)
                (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_GBCR, ANVL_PHY_GBCR_1000_MASK, 0);
        }
        s.needsManualConfig = false;
    }
    AnvlPhy_capToMode(s.linkCaps, &s.speed, &s.duplexity);
}

// Resets the PHY through its bound driver. An unbound PHY is traced and left alone; a driver
// without a reset function returns silently, and in both cases the configuration flags stay as
// they were.
void AnvlPhy_resetPhy(AnvlPhy_Handle hPhy)
{
    if (hPhy->hDrv == nullptr) {
        ANVL_TRACE(ANVL_TRACE_WARN, "%s: PHY %u: not bound to a driver, can't be reset\n", "AnvlPhy_resetPhy", hPhy->addr);
        return;
    }
    if (hPhy->hDrv->reset == nullptr)
        return;
    hPhy->hDrv->reset(hPhy);
    // A reset discards earlier register set-up, so both kinds of configuration are requested
    // again. A strapped PHY takes its set-up from its pins and needs neither.
    hPhy->state.needsManualConfig = !hPhy->phyConfig.isStrapped;
    hPhy->state.needsNwayConfig = !hPhy->phyConfig.isStrapped;
}

// Enters a state and restarts its timers, even when the state is the same as before.
void AnvlPhy_setNextState(AnvlPhy_Handle hPhy, AnvlPhy_FsmState next)
{
    AnvlPhy_State& s = hPhy->state;
    const AnvlPhy_FsmTimeoutConfig& t = hPhy->timeoutConfig;
    // The flag accumulates: a move to another state sets it, and re-entering the current state
    // does not clear it.
    s.fsmStateChanged = s.fsmStateChanged || next != s.fsmState;
    s.fsmState = next;
    s.residenceTime = 0;
    switch (next) {
    case ANVL_PHY_FSM_STATE_FINDING: s.timeout = t.findingStateTicks; break;
    case ANVL_PHY_FSM_STATE_RESET_WAIT:
        s.timeout = t.resetWaitStateTicks;
        // Only the reset wait carries a residence time; every other state keeps the 0 set above.
        s.residenceTime = t.resetWaitStateResidenceTicks;
        break;
    case ANVL_PHY_FSM_STATE_NWAY_START: s.timeout = t.nwayStartStateTicks; break;
    case ANVL_PHY_FSM_STATE_NWAY_WAIT: s.timeout = t.nwayWaitStateTicks; break;
    case ANVL_PHY_FSM_STATE_LINK_WAIT: s.timeout = t.linkWaitStateTicks; break;
    default: s.timeout = 0; break;
    }
}

// Puts the bookkeeping at its starting point. phyConfig and timeoutConfig have to be filled in
// first, because the flags and the first timeout are taken from them.
void AnvlPhy_initState(AnvlPhy_Handle hPhy)
{
    AnvlPhy_State& s = hPhy->state;
    s.speed = ANVL_SPEED_10MBIT;
    s.duplexity = ANVL_DUPLEX_HALF;
    s.phyLinkCaps = 0;
    s.needsManualConfig = !hPhy->phyConfig.isStrapped;
    s.needsNwayConfig = !hPhy->phyConfig.isStrapped;
    AnvlPhy_setNextState(hPhy, ANVL_PHY_FSM_STATE_FINDING);
}

void AnvlPhy_phyTimeOut(AnvlPhy_Handle hPhy)
{
    // A strapped PHY has nothing to configure, so it goes straight back to waiting for link; any
    // other goes back to FOUND.
    AnvlPhy_setNextState(hPhy, hPhy->phyConfig.isStrapped ? ANVL_PHY_FSM_STATE_LINK_WAIT : ANVL_PHY_FSM_STATE_FOUND);
}

void AnvlPhy_close(AnvlPhy_Handle hPhy)
{
    // Powers the PHY down and isolates it from the MAC interface in one write. A strapped PHY is
    // left running as it is.
    if (!hPhy->phyConfig.isStrapped)
        (void)AnvlPhy_rmwReg(hPhy, ANVL_PHY_BMCR, ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE,
                             ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE);
}

void Anvl_initPhyParams(AnvlPhy_Config* cfg)
{
    memset(cfg, 0, sizeof *cfg);
    // Zero is a valid PHY address, so the cleared structure needs an explicit marker for an
    // address not yet chosen.
    cfg->phyAddr = ANVL_PHY_INVALID_PHYADDR;
    cfg->mdixEnable = true;
}

void Anvl_setPhyExtendedParams(AnvlPhy_Config* cfg, const void* extendedConfig, uint32_t extendedConfigSize)
{
    Anvl_assert(extendedConfigSize <= ANVL_PHY_EXTENDED_CFG_SIZE_MAX);
    // Repeats the asserted limit for the case where the assertion does not stop execution: an
    // oversized block then leaves cfg unchanged instead of overrunning extendedConfig.
    if (extendedConfigSize > ANVL_PHY_EXTENDED_CFG_SIZE_MAX)
        return;
    if (extendedConfigSize != 0 && extendedConfig != nullptr)
        memcpy(cfg->extendedConfig, extendedConfig, extendedConfigSize);
    cfg->extendedConfigSize = extendedConfigSize;
}
