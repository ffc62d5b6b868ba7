// The MDIO module: open, close and commands over the controller's register layer.
#include "drv/anvl/src/AnvlMdio.h"

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

// One slot per switch type, indexed by the type value. Static storage starts zeroed, so an object
// that was never opened has magic 0 and is refused by ioctl and close.
AnvlMdio_Obj mdioObjs[ANVL_NUM_TYPES];

// Largest divider and IPG that the open accepts: 16 and 8 bits wide, the same widths as the masks
// applied when the two values are written.
constexpr uint32_t kMaxClkDiv = 0xFFFF;
constexpr uint32_t kMaxIpg = 255;
constexpr uint32_t kMaxC22Reg = 31;
constexpr uint32_t kMaxMmd = 31;
// Words dumped by PRINT_REGS: byte offsets 0 to 140 from the MDIO base.
constexpr uint32_t kPrintWords = 36;

// Bit phyAddr of the enable mask that the open programmed decides the access type, and it is read
// from the register on each call. Callers run validAddress first, because the address is used here
// as a shift count.
bool isClause45(const AnvlMdio_Obj* hMdio, uint32_t phyAddr)
{
    return ((OKU_MDIO_getClause45EnableMask(hMdio->mdioRegs) >> phyAddr) & 1u) != 0;
}

// The PHY address and register a command names must lie on the bus.
bool validAddress(uint32_t phyAddr, uint32_t regOrMmd, uint32_t maxReg)
{
    // For Clause 45 commands regOrMmd is the MMD, so the register number inside that MMD is not
    // range-checked here.
    if (phyAddr < OKU_MDIO_NUM_PHYS && regOrMmd <= maxReg)
        return true;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid PHY %u or reg %u\n", "AnvlMdio_ioctl", phyAddr, regOrMmd);
    return false;
}

// A PHY is reached through one clause only, the one chosen for it in the Clause 45 mask. Callers
// turn a mismatch into ANVL_ENOTPERMITTED before any bus access starts.
bool clauseMatches(const AnvlMdio_Obj* hMdio, uint32_t phyAddr, bool clause45)
{
    if (isClause45(hMdio, phyAddr) == clause45)
        return true;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PHY %u is not configured for Clause-%d access\n", "AnvlMdio_ioctl", phyAddr,
               clause45 ? 45 : 22);
    return false;
}

// Four steps on the object's user channel: wait until it is free, start the read, wait for it to
// finish, fetch the value. The wait returns 0 when the channel is still busy, while the initiate
// call returns 0 on success, hence the opposite tests.
int32_t readRegC45(AnvlMdio_Obj* hMdio, uint32_t phyAddr, uint32_t mmd, uint32_t reg, uint16_t* val)
{
    OKU_MdioRegs* regs = hMdio->mdioRegs;
    const uint32_t ch = hMdio->userCh;
    if (OKU_MDIO_waitForAccessComplete(regs, ch) == 0 ||
        OKU_MDIO_phyInitiateRegReadC45(regs, ch, phyAddr, mmd, reg) != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to initiate C45 register read: %d\n", "AnvlMdio_readRegC45",
                   ANVL_EFAIL);
        return ANVL_EFAIL;
    }
    (void)OKU_MDIO_waitForAccessComplete(regs, ch);   // a channel still busy fails the fetch
    // The missing acknowledge keeps its own status, so a caller can tell a PHY that did not answer
    // (ANVL_ENOACK) from a transfer that failed for another reason.
    const int32_t status = OKU_MDIO_phyGetRegReadVal(regs, ch, val);
    if (status == ANVL_ENOACK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: C45 register read was not acknowledged by PHY: %d\n",
                   "AnvlMdio_readRegC45", status);
    else if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to read C45 register: %d\n", "AnvlMdio_readRegC45", status);
    return status;
}

// Same start sequence as readRegC45, but there is nothing to fetch afterwards.
int32_t writeRegC45(AnvlMdio_Obj* hMdio, uint32_t phyAddr, uint32_t mmd, uint32_t reg, uint16_t val)
{
    OKU_MdioRegs* regs = hMdio->mdioRegs;
    const uint32_t ch = hMdio->userCh;
    if (OKU_MDIO_waitForAccessComplete(regs, ch) == 0 ||
        OKU_MDIO_phyInitiateRegWriteC45(regs, ch, phyAddr, mmd, reg, val) != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to initiate C45 register write: %d\n", "AnvlMdio_writeRegC45",
                   ANVL_EFAIL);
        return ANVL_EFAIL;
    }
    // This second wait must be checked, unlike the one in readRegC45: no later fetch would report
    // a channel that is still busy.
    if (OKU_MDIO_waitForAccessComplete(regs, ch) == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: C45 register write did not complete: %d\n", "AnvlMdio_writeRegC45",
                   ANVL_EFAIL);
        return ANVL_EFAIL;
    }
    return ANVL_SOK;
}

int32_t clause22Read(AnvlMdio_Obj* hMdio, const Anvl_IoctlPrms* prms)
{
    const auto* in = static_cast<const AnvlMdio_Clause22ReadRegInArgs*>(prms->inArgs);
    // The address check comes before the clause check, since the latter shifts by the PHY address.
    // The other register commands keep the same order.
    if (!validAddress(in->phyAddr, in->reg, kMaxC22Reg))
        return ANVL_EINVALIDPARAMS;
    if (!clauseMatches(hMdio, in->phyAddr, false))
        return ANVL_ENOTPERMITTED;
    // This call reports failure as 0, the reverse of the status codes used on the Clause 45 path.
    // The value goes straight into the caller's buffer, whose size the command table has already
    // matched to a uint16_t.
    if (OKU_MDIO_phyRegRead2(hMdio->mdioRegs, hMdio->userCh, in->phyAddr, in->reg,
                             static_cast<uint16_t*>(prms->outArgs)) == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to read C22 reg (PHY=%u reg=%u): %d\n", "AnvlMdio_ioctl",
                   in->phyAddr, in->reg, ANVL_EFAIL);
        return ANVL_EFAIL;
    }
    return ANVL_SOK;
}

int32_t clause22Write(AnvlMdio_Obj* hMdio, const Anvl_IoctlPrms* prms)
{
    const auto* in = static_cast<const AnvlMdio_Clause22WriteRegInArgs*>(prms->inArgs);
    if (!validAddress(in->phyAddr, in->reg, kMaxC22Reg))
        return ANVL_EINVALIDPARAMS;
    if (!clauseMatches(hMdio, in->phyAddr, false))
        return ANVL_ENOTPERMITTED;
    // As with the Clause 22 read, 0 means failure and is mapped to ANVL_EFAIL, so a missing
    // acknowledge is not told apart here.
    if (OKU_MDIO_phyRegWrite2(hMdio->mdioRegs, hMdio->userCh, in->phyAddr, in->reg, in->val) == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to write C22 reg (PHY=%u reg=%u): %d\n", "AnvlMdio_ioctl",
                   in->phyAddr, in->reg, ANVL_EFAIL);
        return ANVL_EFAIL;
    }
    return ANVL_SOK;
}

int32_t clause45Read(AnvlMdio_Obj* hMdio, const Anvl_IoctlPrms* prms)
{
    const auto* in = static_cast<const AnvlMdio_Clause45ReadRegInArgs*>(prms->inArgs);
    if (!validAddress(in->phyAddr, in->mmd, kMaxMmd))
        return ANVL_EINVALIDPARAMS;
    if (!clauseMatches(hMdio, in->phyAddr, true))
        return ANVL_ENOTPERMITTED;
    // readRegC45 traces the cause of a failure; the trace below adds the PHY, MMD and register, so
    // one failed read gives two messages. The status is passed on unchanged, ANVL_ENOACK included.
    const int32_t status = readRegC45(hMdio, in->phyAddr, in->mmd, in->reg, static_cast<uint16_t*>(prms->outArgs));
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to read C45 reg (PHY=%u MMD=%d reg=%u): %d\n", "AnvlMdio_ioctl",
                   in->phyAddr, in->mmd, in->reg, status);
    return status;
}

int32_t clause45Write(AnvlMdio_Obj* hMdio, const Anvl_IoctlPrms* prms)
{
    const auto* in = static_cast<const AnvlMdio_Clause45WriteRegInArgs*>(prms->inArgs);
    if (!validAddress(in->phyAddr, in->mmd, kMaxMmd))
        return ANVL_EINVALIDPARAMS;
    if (!clauseMatches(hMdio, in->phyAddr, true))
        return ANVL_ENOTPERMITTED;
    const int32_t status = writeRegC45(hMdio, in->phyAddr, in->mmd, in->reg, in->val);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to write C45 reg (PHY=%u MMD=%d reg=%u): %d\n", "AnvlMdio_ioctl",
                   in->phyAddr, in->mmd, in->reg, status);
    return status;
}

// Shared by GET_ALIVE_STATUS and GET_LINK_STATUS. The input is a bare one-byte PHY address.
// Neither query takes a user channel, so there is no clause check and the answer is the same for
// both kinds of PHY.
int32_t phyBit(AnvlMdio_Obj* hMdio, const Anvl_IoctlPrms* prms, bool link)
{
    const uint32_t phyAddr = *static_cast<const uint8_t*>(prms->inArgs);
    // Register 0 with a limit of 0 passes by construction, which leaves only the PHY address to be
    // tested.
    if (!validAddress(phyAddr, 0, 0))
        return ANVL_EINVALIDPARAMS;
    const uint32_t set = link ? OKU_MDIO_isPhyLinked(hMdio->mdioRegs, phyAddr) : OKU_MDIO_isPhyAlive(hMdio->mdioRegs, phyAddr);
    *static_cast<bool*>(prms->outArgs) = set != 0;
    return ANVL_SOK;
}

// Rebuilds a PHY mask from the addresses the two channels watch. Channels on PHY 1 and PHY 3 give
// 0x2 | 0x8 = 0xA; two channels on the same PHY give a single bit.
uint32_t channelPhyMask(const AnvlMdio_Obj* hMdio)
{
    return (1u << OKU_MDIO_getLinkStatusChangePhyAddr(hMdio->mdioRegs, ANVL_MDIO_USER_CHANNEL_0)) |
           (1u << OKU_MDIO_getLinkStatusChangePhyAddr(hMdio->mdioRegs, ANVL_MDIO_USER_CHANNEL_1));
}

void getVersion(const AnvlMdio_Obj* hMdio, AnvlMdio_Version* out)
{
    OKU_MDIO_VERSION v;
    OKU_MDIO_getVersionInfo(hMdio->mdioRegs, &v);
    *out = AnvlMdio_Version{v.revMaj, v.revMin, 0, v.modId, v.scheme, v.bu};
}

void printRegs(const AnvlMdio_Obj* hMdio)
{
    // The printed number is the word index, not the byte offset: index 3 is the register at offset
    // 12. Registers that read zero are skipped, so a gap in the output means zero.
    for (uint32_t i = 0; i < kPrintWords; ++i) {
        const uint32_t v = OKU_regRead32(OKU_mdioAddr(hMdio->mdioRegs, 4 * i));
        if (v != 0)
            AnvlUtils_printf("MDIO: %u: 0x%08x\n", i, v);
    }
}

// Interrupt context: only the link registers, no trace.
int32_t handleIntr(AnvlMdio_Obj* hMdio, const AnvlMdio_Callbacks* cbs)
{
    OKU_MdioRegs* regs = hMdio->mdioRegs;
    // Records which channels had an interrupt pending, because the loop clears the interrupt
    // before any callback runs.
    bool fired[2] = {false, false};
    for (uint32_t c = 0; c < 2; ++c) {
        if (OKU_MDIO_isUnmaskedLinkStatusChangeIntSet(regs, c) != 0) {
            // Cleared before the link state is read below, so a change that comes after the read
            // raises a new interrupt instead of being wiped along with this one.
            OKU_MDIO_clearUnmaskedLinkStatusChangeInt(regs, c);
            fired[c] = true;
        }
    }
    // Lives on this stack frame and is passed by pointer, so a callback that needs it after
    // returning must copy it.
    AnvlMdio_PhyStatus status;
    const bool stateChange = OKU_MDIO_isStateChangeModeEnabled(regs) != 0;
    if (stateChange) {
        // State change mode reports alive and link bits, limited to the PHYs selected for polling;
        // bits of other addresses are masked out.
        const uint32_t mask = OKU_MDIO_getPollEnableMask(regs);
        status = {OKU_regRead32(OKU_mdioAddr(regs, OKU_MDIO_ALIVE_REG)) & mask,
                  OKU_regRead32(OKU_mdioAddr(regs, OKU_MDIO_LINK_REG)) & mask};
    } else {
        // In normal mode the poll mask is not programmed, so the link bits are limited to the PHYs
        // the two channels watch, and the alive mask is reported as 0.
        status = {0, OKU_regRead32(OKU_mdioAddr(regs, OKU_MDIO_LINK_REG)) & channelPhyMask(hMdio)};
    }
    // Channel 0 is reported in both modes. With no callback given, the interrupt has still been
    // acknowledged above.
    if (fired[0] && cbs->linkStateCb != nullptr)
        cbs->linkStateCb(ANVL_MDIO_USER_CHANNEL_0, &status, cbs->appData);
    // In state change mode an event on channel 1 is cleared but not reported; only normal mode
    // gives that channel a PHY of its own.
    if (fired[1] && !stateChange && cbs->linkStateCb != nullptr)
        cbs->linkStateCb(ANVL_MDIO_USER_CHANNEL_1, &status, cbs->appData);
    return ANVL_SOK;
}

// Normal mode: the first two monitored addresses, upwards, watched by channels 0 and 1.
int32_t setupNormalMode(OKU_MdioRegs* regs, uint32_t pollEnableMask)
{
    // Counts every selected address, although only the first two get a channel. Mask 0xA puts PHY
    // 1 on channel 0 and PHY 3 on channel 1; mask 0 watches nothing and still succeeds.
    int32_t count = 0;
    for (uint32_t a = 0; a < OKU_MDIO_NUM_PHYS; ++a) {
        if (((pollEnableMask >> a) & 1u) == 0)
            continue;
        if (count < 2)
            OKU_MDIO_enableLinkStatusChangeInterrupt(regs, static_cast<uint32_t>(count), a);
        ++count;
    }
    // The excess shows only after the scan, when two channels are already enabled. Mask 0x7 counts
    // 3, so both are switched off again, and only then are their pending interrupts cleared, so
    // that none stays behind.
    if (count > 2) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid PHY monitor count %d\n", "AnvlMdio_open", count);
        for (uint32_t c = 0; c < 2; ++c) OKU_MDIO_disableLinkStatusChangeInterrupt(regs, c, 0);
        for (uint32_t c = 0; c < 2; ++c) OKU_MDIO_clearUnmaskedLinkStatusChangeInt(regs, c);
        return ANVL_EINVALIDPARAMS;
    }
    OKU_MDIO_disableStateChangeMode(regs);
    return ANVL_SOK;
}

int32_t setupMode(OKU_MdioRegs* regs, const AnvlMdio_Config* config)
{
    switch (config->mode) {
    case ANVL_MDIO_MODE_NORMAL:
        return setupNormalMode(regs, config->pollEnableMask);
    case ANVL_MDIO_MODE_STATE_CHANGE:
        // The PHY selection is written before the interrupt and the mode are enabled, so state
        // change mode starts with the requested mask in place.
        OKU_MDIO_setPollEnableMask(regs, config->pollEnableMask);
        OKU_MDIO_enableStatusChangeModeInterrupt(regs);
        OKU_MDIO_enableStateChangeMode(regs);
        return ANVL_SOK;
    case ANVL_MDIO_MODE_MANUAL:
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: manual mode is not supported\n", "AnvlMdio_open");
        return ANVL_EINVALIDPARAMS;
    default:
        return ANVL_SOK;
    }
}

// Compares the module id and revision read from the hardware with those the SoC table expects. A
// mismatch is raised through asserts, not returned to the open.
void AnvlMdio_validateIPVersion(const OKU_MdioRegs* regs, const AnvlSoc_AnvlIpInfo* ipInfo)
{
    OKU_MDIO_VERSION version;
    OKU_MDIO_getVersionInfo(regs, &version);
    Anvl_assert(version.modId == ipInfo->mdioInfo.versionInfo.moduleId);
    Anvl_assert(version.revMaj == ipInfo->mdioInfo.versionInfo.majorVer);
    Anvl_assert(version.revMin == ipInfo->mdioInfo.versionInfo.minorVer);
    Anvl_assert(version.revRtl == ipInfo->mdioInfo.versionInfo.rtlVer);
}

int32_t getVersionCmd(AnvlMdio_Obj* h, const Anvl_IoctlPrms* prms)
{
    getVersion(h, static_cast<AnvlMdio_Version*>(prms->outArgs));
    return ANVL_SOK;
}

// The poll mask register is written only for state change mode. In any other mode the answer is
// derived from the PHYs the two channels watch.
int32_t getPollEnableMaskCmd(AnvlMdio_Obj* h, const Anvl_IoctlPrms* prms)
{
    *static_cast<uint32_t*>(prms->outArgs) = OKU_MDIO_isStateChangeModeEnabled(h->mdioRegs) != 0
                                                 ? OKU_MDIO_getPollEnableMask(h->mdioRegs)
                                                 : channelPhyMask(h);
    return ANVL_SOK;
}

// From the MDIO interrupt: a record of the wrong size is refused without a trace.
int32_t handleIntrCmd(AnvlMdio_Obj* h, const Anvl_IoctlPrms* prms)
{
    // The table row has no message text, which makes the dispatcher skip its own size check and
    // trace, so the check has to be made here.
    if (!Anvl_ioctlArgsMatch(prms, sizeof(AnvlMdio_Callbacks), 0))
        return ANVL_EMALFORMEDIOCTL;
    return handleIntr(h, static_cast<const AnvlMdio_Callbacks*>(prms->inArgs));
}

// One row per command.
constexpr Anvl_CommandRow<AnvlMdio_Obj> kCommands[] = {
    {ANVL_MDIO_IOCTL_GET_VERSION, 0, sizeof(AnvlMdio_Version), "%s: invalid GET_VERSION params\n", getVersionCmd},
    {ANVL_MDIO_IOCTL_GET_ALIVE_STATUS, sizeof(uint8_t), sizeof(bool), "%s: invalid GET_ALIVE_STATUS params\n",
     [](AnvlMdio_Obj* h, const Anvl_IoctlPrms* prms) { return phyBit(h, prms, false); }},
    {ANVL_MDIO_IOCTL_GET_LINK_STATUS, sizeof(uint8_t), sizeof(bool), "%s: invalid GET_LINK_STATUS params\n",
     [](AnvlMdio_Obj* h, const Anvl_IoctlPrms* prms) { return phyBit(h, prms, true); }},
    {ANVL_MDIO_IOCTL_CLAUSE22_READ_REG, sizeof(AnvlMdio_Clause22ReadRegInArgs), sizeof(uint16_t),
     "%s: invalid CLAUSE22_READ_REG params\n", clause22Read},
    {ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG, sizeof(AnvlMdio_Clause22WriteRegInArgs), 0,
     "%s: invalid CLAUSE22_WRITE_REG params\n", clause22Write},
    {ANVL_MDIO_IOCTL_CLAUSE45_READ_REG, sizeof(AnvlMdio_Clause45ReadRegInArgs), sizeof(uint16_t),
     "%s: invalid CLAUSE45_READ_REG params\n", clause45Read},
    {ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG, sizeof(AnvlMdio_Clause45WriteRegInArgs), 0,
     "%s: invalid CLAUSE45_WRITE_REG params\n", clause45Write},
    {ANVL_MDIO_IOCTL_GET_POLL_ENABLE_MASK, 0, sizeof(uint32_t), "%s: invalid GET_POLL_ENABLE_MASK params\n",
     getPollEnableMaskCmd},
    {ANVL_MDIO_IOCTL_PRINT_REGS, 0, 0, nullptr,
     [](AnvlMdio_Obj* h, const Anvl_IoctlPrms*) {
         printRegs(h);
         // The explicit int32_t fixes the lambda's return type to the one the table's handlers
         // have.
         return int32_t{ANVL_SOK};
     }},
    {ANVL_MDIO_IOCTL_HANDLE_INTR, 0, 0, nullptr, handleIntrCmd},
};

}  // namespace

// Defaults: state change mode on all 32 addresses, no Clause 45 PHY, and bus and poll rates both
// 2.2 MHz, which the open turns into an IPG ratio of 1.
void AnvlMdio_initParams(AnvlMdio_Config* config)
{
    *config = AnvlMdio_Config{ANVL_MDIO_MODE_STATE_CHANGE, 2200000, 2200000, 0xFFFFFFFFu, 0, ANVL_MDIO_USER_CHANNEL_0};
}

// Hands out the slot whether or not it is open; ioctl and close tell the difference by the magic.
// The unsigned cast makes a negative type fail the range check too.
AnvlMdio_Handle AnvlMdio_getObject(Anvl_Type anvlType)
{
    if (static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES)
        return &mdioObjs[anvlType];
    Anvl_assertFalse("false");
    return nullptr;
}

// Resets the slot, checks both rates, then programs the controller. The magic is written last, so
// after any nullptr return the object still counts as closed. Reopening an open slot wipes its
// state without going through close.
AnvlMdio_Handle AnvlMdio_open(Anvl_Type anvlType, const AnvlMdio_Config* config)
{
    AnvlMdio_Obj* hMdio = AnvlMdio_getObject(anvlType);
    if (hMdio == nullptr)
        return nullptr;
    *hMdio = AnvlMdio_Obj{};
    const AnvlSoc_AnvlIpInfo* ipInfo = AnvlUtils_getIpInfo(anvlType);
    Anvl_assert((ipInfo != nullptr) && (ipInfo->anvlType == anvlType));
    hMdio->mdioRegs = reinterpret_cast<OKU_mdioHandle>(static_cast<uintptr_t>(ipInfo->mdioInfo.regBaseAddr));
    Anvl_assert(hMdio->mdioRegs != nullptr);
    const AnvlSoc_Config* soc = AnvlSoc_getConfig(anvlType);
    AnvlMdio_validateIPVersion(hMdio->mdioRegs, ipInfo);

    if (config->mdioBusFreqHz == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid MDIO bus freq %u Hz\n", "AnvlMdio_open", config->mdioBusFreqHz);
        return nullptr;
    }
    // A poll rate of 0 would divide by zero below: refused like a bus rate of 0.
    if (config->phyStatePollFreqHz == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid PHY poll freq %u Hz\n", "AnvlMdio_open",
                   config->phyStatePollFreqHz);
        return nullptr;
    }
    // The divider is the clock ratio less one: a 250 MHz clock and a 2.2 MHz bus give 113 - 1 =
    // 112. A bus rate above the clock gives ratio 0, which wraps to 0xFFFFFFFF and is caught by
    // the range check.
    const uint32_t clkDiv = static_cast<uint32_t>(soc->voskClkFreqHz / config->mdioBusFreqHz) - 1u;
    // The verdict is held back until the IPG has been checked as well, so one open can trace both
    // bad settings.
    const bool clkDivOk = clkDiv <= kMaxClkDiv;
    if (!clkDivOk)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: unsupported clk div %u (VOSK %u Hz, MDIO bus %u Hz)\n", "AnvlMdio_open",
                   clkDiv, static_cast<uint32_t>(soc->voskClkFreqHz), config->mdioBusFreqHz);
    // Integer ratio of bus rate to poll rate. At 2.2 MHz, polling at 10 kHz gives 220 and is
    // accepted, while 5 kHz gives 440 and is refused. A poll rate above the bus rate yields 0,
    // which passes.
    const uint32_t ipg = config->mdioBusFreqHz / config->phyStatePollFreqHz;
    if (ipg > kMaxIpg) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: unsupported IPG ratio %u (MDIO bus %u Hz, PHY poll %u Hz)\n",
                   "AnvlMdio_open", ipg, config->mdioBusFreqHz, config->phyStatePollFreqHz);
        return nullptr;
    }
    if (!clkDivOk)
        return nullptr;

    OKU_MdioRegs* regs = hMdio->mdioRegs;
    // Drops link events left from earlier use before setupMode enables interrupts; otherwise a
    // stale one could fire at once.
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(regs, ANVL_MDIO_USER_CHANNEL_0);
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(regs, ANVL_MDIO_USER_CHANNEL_1);
    if (setupMode(regs, config) != ANVL_SOK)
        return nullptr;
    // Both values have passed their range checks, so the masks here and on the next line cut
    // nothing off.
    OKU_MDIO_setPollIPG(regs, ipg & 0xFF);
    OKU_MDIO_setClkDivVal(regs, clkDiv & 0xFFFF);
    // Started only after the mode, IPG and divider are in place, so polling does not begin with
    // old timing.
    OKU_MDIO_enableStateMachine(regs);
    OKU_MDIO_setClause45EnableMask(regs, config->clause45EnableMask);
    // From here on ioctl and close accept the handle.
    hMdio->magic = ANVL_MDIO_MAGIC;
    return hMdio;
}

// Interrupt sources go off first, then the state machine, and pending link events are cleared
// last, when nothing here can raise new ones. A second close finds magic 0 and only traces.
void AnvlMdio_close(AnvlMdio_Handle hMdio)
{
    if (hMdio == nullptr || hMdio->magic != ANVL_MDIO_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MDIO is not open (handle=%p)\n", "AnvlMdio_close", static_cast<void*>(hMdio));
        return;
    }
    OKU_MdioRegs* regs = hMdio->mdioRegs;
    OKU_MDIO_disableLinkStatusChangeInterrupt(regs, ANVL_MDIO_USER_CHANNEL_0, 0);
    OKU_MDIO_disableLinkStatusChangeInterrupt(regs, ANVL_MDIO_USER_CHANNEL_1, 0);
    OKU_MDIO_disableStatusChangeModeInterrupt(regs);
    OKU_MDIO_disableStateMachine(regs);
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(regs, ANVL_MDIO_USER_CHANNEL_0);
    OKU_MDIO_clearUnmaskedLinkStatusChangeInt(regs, ANVL_MDIO_USER_CHANNEL_1);
    hMdio->magic = 0;
}

// Single entry for all MDIO commands: checks the handle, finds the table row, matches the argument
// sizes and calls the handler. Handlers rely on this and cast inArgs and outArgs without checks of
// their own.
int32_t AnvlMdio_ioctl(AnvlMdio_Handle hMdio, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (hMdio == nullptr || hMdio->magic != ANVL_MDIO_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MDIO is not open (handle=%p)\n", "AnvlMdio_ioctl", static_cast<void*>(hMdio));
        return ANVL_EINVALIDPARAMS;
    }
    const Anvl_CommandRow<AnvlMdio_Obj>* c = Anvl_findCommand(kCommands, cmd);
    if (c == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid IOCTL cmd: %u\n", "AnvlMdio_ioctl", cmd);
        return ANVL_EINVALIDPARAMS;
    }
    // Rows without a message skip the size check: PRINT_REGS takes no arguments, and HANDLE_INTR
    // checks its own so that it can refuse without a trace.
    if (c->invalidMessage != nullptr && !Anvl_ioctlArgsMatch(prms, c->inSize, c->outSize)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, c->invalidMessage, "AnvlMdio_ioctl");
        return ANVL_EMALFORMEDIOCTL;
    }
    return c->fxn(hMdio, prms);
}
