// The MAC port module.
#include "drv/anvl/src/AnvlMacPort.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"
#include "oku/src/OkuEthFrame.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"

namespace {

// Holds the state of the MAC ports, one object per device type and port. AnvlMacPort_open resets
// the MAC, checks the interface against the SoC's setting, programs it and marks the object open
// with its magic; commands then arrive through AnvlMacPort_ioctl, which looks them up in
// kCommands, checks their record sizes and calls a small handler. Opening leaves the link
// disabled; the enable command sets speed and duplex later. Inter-VLAN route slots are shared by
// equivalent routes, with the users of a slot counted in the object.
AnvlMacPort_Obj gAnvlMacPortObjs[ANVL_NUM_TYPES][ANVL_MAX_MACPORTS];

// The exact block version resetSgmii insists on; a difference in any of the four values makes the
// open fail.
constexpr uint32_t kSgmiiIdent = 0x4EC2, kSgmiiMajor = 1, kSgmiiMinor = 2, kSgmiiRtl = 2;
constexpr uint32_t kEscalateLoadValue = 2;
inline constexpr OKU_Field kCtlForced = OKU_field(17, 17);
// Cleared on each AnvlMacPort_setInterface call, so settings left from an earlier interface do not
// survive.
inline constexpr OKU_Field kCtlIfBits19To20 = OKU_field(20, 19);

// Switch-level registers number ports one above the MAC port: MAC port 0 is switch port 1. Calls
// that take `portNum` directly use the zero-based number, so the two must not be swapped.
uint32_t switchPort(const AnvlMacPort_Obj* h)
{
    return uint32_t{h->portNum} + 1;
}

// Every nonzero word of the port's block from PN_CONTROL through the last inter-VLAN route
// word, by index from PN_CONTROL.
constexpr uint32_t kPrintFirst = 0x004, kPrintLast = 0x3BC;

void printRegs(const AnvlMacPort_Obj* h)
{
    // Offsets step by one 32-bit word, and zero words are skipped to keep the dump short. The
    // printed index counts from the first word: offset 0x004 prints as 0 and 0x3BC as 238.
    for (uint32_t off = kPrintFirst; off <= kPrintLast; off += 4) {
        const uint32_t v = OKU_anvlRead(h->anvlRegs, OKU_anvlPortReg(switchPort(h), off));
        if (v != 0)
            AnvlUtils_printf("MACPORT %u: %u: 0x%08x\n", static_cast<unsigned>(h->portNum), (off - kPrintFirst) / 4, v);
    }
}

// Covers SGMII and both QSGMII roles. These are the interfaces for which the open sets sgmiiRegs.
bool isSerial(const AnvlMacPort_Interface* intf)
{
    return intf->layerType == ANVL_MAC_LAYER_GMII && (intf->sublayerType == ANVL_MAC_SUBLAYER_SERIAL ||
                                                      intf->sublayerType == ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN ||
                                                      intf->sublayerType == ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB);
}

bool is(const AnvlMacPort_Interface* intf, uint8_t layer, uint8_t sublayer)
{
    return intf->layerType == layer && intf->sublayerType == sublayer;
}

// Polls `done` up to the bound; true once it answers true.
template <class Done>
bool pollUntil(Done done)
{
    // The bound counts reads, not time, so the real wait depends on how long one register read
    // takes.
    for (uint32_t i = 0; i < ANVL_MACPORT_MAX_POLLS; ++i)
        if (done())
            return true;
    return false;
}

// The route starts from all zero, so fields not set here are written as zero. Booleans become 0 or
// 1 for the register fields.
OKU_ANVL_INTERVLANCFG toHardware(const AnvlMacPort_InterVlanRoutingParams* p)
{
    OKU_ANVL_INTERVLANCFG cfg = {};
    memcpy(cfg.dstMacAddress, p->dstAddr, sizeof cfg.dstMacAddress);
    memcpy(cfg.srcMacAddress, p->srcAddr, sizeof cfg.srcMacAddress);
    cfg.decrementTtl = p->decrementTTL ? 1 : 0;
    cfg.destForceUntaggedEgress = p->forceUntaggedEgress ? 1 : 0;
    cfg.replaceDaSa = p->replaceDASA ? 1 : 0;
    cfg.replaceVid = 1;   // every route written here reads as used
    cfg.vid = p->vlanId;
    return cfg;
}

// Compares an installed route `a` with a requested one `m`, looking just at fields that affect the
// frame. This lets requests that differ in an unused field share one slot.
bool equivalent(const AnvlMacPort_InterVlanRoutingParams* a, const AnvlMacPort_InterVlanRoutingParams* m)
{
    if (a->decrementTTL != m->decrementTTL || a->forceUntaggedEgress != m->forceUntaggedEgress ||
        a->replaceDASA != m->replaceDASA)
        return false;
    // With untagged egress the VLAN id does not reach the wire, so ids 10 and 20 count as the same
    // route then.
    if (!m->forceUntaggedEgress && a->vlanId != m->vlanId)
        return false;
    // The addresses matter only when the route replaces them; otherwise leftover bytes in the
    // request are ignored.
    return !m->replaceDASA ||
           (memcmp(a->dstAddr, m->dstAddr, sizeof a->dstAddr) == 0 && memcmp(a->srcAddr, m->srcAddr, sizeof a->srcAddr) == 0);
}

// Writes the slot without checking the id or the rewrite and without touching routeUsers; the
// callers look after both.
void writeRoute(AnvlMacPort_Obj* h, uint32_t routeId, const AnvlMacPort_InterVlanRoutingParams* p)
{
    const OKU_ANVL_INTERVLANCFG cfg = toHardware(p);
    OKU_ULVAR_SL_setInterVLANCfg(h->anvlRegs, h->portNum, AnvlMacPort_mapInterVLANRouteId2Pointer(routeId), &cfg);
}

void AnvlMacPort_clearAllInterVLANRoutes(AnvlMacPort_Obj* h)
{
    for (uint32_t r = ANVL_MACPORT_INTERVLAN_ROUTEID_FIRST; r <= ANVL_MACPORT_INTERVLAN_ROUTEID_LAST; ++r) {
        // Slots that already read as free are left alone. The status can be dropped because the
        // loop stays within the valid ids.
        if (!AnvlMacPort_isInterVLANRouteIdFree(h, r))
            (void)AnvlMacPort_clearInterVLANRouteId(h, r);
    }
}

// The priority-type register holds the settings of all switch ports, so it is read, changed for
// this port and written back.
void AnvlMacPort_setSwitchTxScheduler(AnvlMacPort_Obj* h, AnvlPort_TxPriorityType type)
{
    OKU_ANVL_PTYPE ptype;
    OKU_ANVL_getPTypeReg(h->anvlRegs, &ptype);
    if (type == ANVL_TX_PRIORITY_TYPE_FIXED) {
        ptype.portPriorityTypeEscalateEnable[switchPort(h)] = 0;
    } else {
        ptype.portPriorityTypeEscalateEnable[switchPort(h)] = 1;
        // There is one load value for the whole register, not one per port. Returning a port to
        // fixed priority therefore leaves it in place for the others.
        ptype.escPriLoadVal = kEscalateLoadValue;
    }
    OKU_ANVL_setPTypeReg(h->anvlRegs, &ptype);
}

// Picks the advertised ability, master role and auto-negotiation from the SGMII mode, then
// programs them in that order. A negotiating mode returns at once, as AnvlMacPort_enablePort waits
// for the outcome; the forced mode waits for the link here.
int32_t AnvlMacPort_configSgmii(AnvlMacPort_Obj* h, const AnvlMacPort_Config* cfg, const AnvlMacPort_LinkConfig* link)
{
    OKU_SGMII_ADVABILITY adv = {};
    bool master = false, autoneg = true;
    switch (cfg->sgmiiConfig.sgmiiMode) {
    case ANVL_MAC_SGMIIMODE_FIBER_WITH_PHY:
        adv = {0, OKU_SGMII_FULL_DUPLEX, OKU_SGMII_10_MBPS, OKU_SGMII_MODE_FIBER};
        break;
    case ANVL_MAC_SGMIIMODE_SGMII_WITH_PHY:
        adv = {1, OKU_SGMII_FULL_DUPLEX, OKU_SGMII_1000_MBPS, OKU_SGMII_MODE_SGMII};
        break;
    case ANVL_MAC_SGMIIMODE_SGMII_AUTONEG_MASTER:
        adv = {1, OKU_SGMII_FULL_DUPLEX, OKU_SGMII_1000_MBPS, OKU_SGMII_MODE_SGMII};
        master = true;
        break;
    case ANVL_MAC_SGMIIMODE_SGMII_AUTONEG_SLAVE:
        adv = {0, OKU_SGMII_HALF_DUPLEX, OKU_SGMII_10_MBPS, OKU_SGMII_MODE_SGMII};
        break;
    case ANVL_MAC_SGMIIMODE_SGMII_FORCEDLINK: {
        // Anything other than 10 or 100 Mbit/s, including "auto", is advertised as 1000.
        const uint8_t speed = link->speed == ANVL_SPEED_10MBIT    ? OKU_SGMII_10_MBPS
                              : link->speed == ANVL_SPEED_100MBIT ? OKU_SGMII_100_MBPS
                                                                  : OKU_SGMII_1000_MBPS;
        adv = {1, link->duplexity == ANVL_DUPLEX_HALF ? OKU_SGMII_HALF_DUPLEX : OKU_SGMII_FULL_DUPLEX, speed,
               OKU_SGMII_MODE_SGMII};
        master = true;
        autoneg = false;
        break;
    }
    default:
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid SGMII mode config for port %d\n", "AnvlMacPort_configSgmii",
                   static_cast<int>(h->portNum));
        return ANVL_EINVALIDPARAMS;
    }
    OKU_SGMII_setAdvAbility(h->sgmiiRegs, h->portNum, &adv);
    // The master bit is written for the master modes and the slave mode. In the other modes it
    // keeps the cleared state AnvlMacPort_setInterface gave it before this call.
    if (master)
        OKU_SGMII_enableMasterMode(h->sgmiiRegs, h->portNum);
    else if (cfg->sgmiiConfig.sgmiiMode == ANVL_MAC_SGMIIMODE_SGMII_AUTONEG_SLAVE)
        OKU_SGMII_disableMasterMode(h->sgmiiRegs, h->portNum);
    // Enabled last, after the ability and the role are in place, so the negotiation starts with
    // the final settings.
    if (autoneg) {
        OKU_SGMII_enableAutoNegotiation(h->sgmiiRegs, h->portNum);
        return ANVL_SOK;
    }
    OKU_SGMII_disableAutoNegotiation(h->sgmiiRegs, h->portNum);
    // Without negotiation nothing later checks this link, so the open fails with ANVL_ETIMEOUT if
    // it does not come up within the poll bound.
    const bool up = pollUntil([h] {
        OKU_SGMII_STATUS st;
        OKU_SGMII_getStatus(h->sgmiiRegs, h->portNum, &st);
        return st.bIsLinkUp == 1;
    });
    return up ? int32_t{ANVL_SOK} : int32_t{ANVL_ETIMEOUT};
}

// The SGMII block checked and its receive/transmit side reset; false when either fails.
bool resetSgmii(AnvlMacPort_Obj* h)
{
    OKU_SGMII_VERSION v;
    OKU_SGMII_getVersionInfo(h->sgmiiRegs, h->portNum, &v);
    // Checked before the first write to the block, so an unexpected block is left untouched.
    if (v.ident_val != kSgmiiIdent || v.major_version != kSgmiiMajor || v.minor_version != kSgmiiMinor ||
        v.rtl_version != kSgmiiRtl) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: unexpected SGMII block version\n", "AnvlMacPort_open",
                   static_cast<unsigned>(h->portNum));
        return false;
    }
    // The reset is started and released, then polled until its status reads 0. Later register
    // writes rely on the reset being over.
    OKU_SGMII_startRxTxSoftReset(h->sgmiiRegs, h->portNum);
    OKU_SGMII_endRxTxSoftReset(h->sgmiiRegs, h->portNum);
    return pollUntil([h] { return OKU_SGMII_getRxTxSoftResetStatus(h->sgmiiRegs, h->portNum) == 0; });
}

// Step 10 of the open: loopback. Sets `skipInterface` after an SGMII loopback.
bool configureLoopback(AnvlMacPort_Obj* h, const AnvlMacPort_Config* cfg, const AnvlMacPort_Interface* intf,
                       bool* skipInterface)
{
    *skipInterface = false;
    // Loopback is switched off explicitly, so that a setting from an earlier open does not carry
    // over.
    if (!cfg->enableLoopback) {
        OKU_ULVAR_SL_disableLoopback(h->anvlRegs, h->portNum);
        return true;
    }
    const char* refusal = nullptr;
    if (intf->layerType == ANVL_MAC_LAYER_MII) {
        // In the MII layer just the reduced interface without a variant passes; it then needs
        // nothing beyond the MAC's own loopback bit below.
        if (!(intf->sublayerType == ANVL_MAC_SUBLAYER_REDUCED && intf->variantType == ANVL_MAC_VARIANT_NONE))
            refusal = "%s: Loopback not supported in MII mode\n";
    } else if (is(intf, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED)) {
        // Anvl_openPortLinkNoPhy forces the variant for RGMII ports, so its loopback opens pass
        // this test.
        if (intf->variantType != ANVL_MAC_VARIANT_FORCED)
            refusal = "%s: Variant type should be forced for Loopback mode \n";
    } else if (is(intf, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_SERIAL)) {
        if (h->sgmiiRegs == nullptr) {
            refusal = "%s: Serial Layer type not supported \n";
        } else {
            // Negotiation is stopped first, and loopback is switched on while the receive and
            // transmit side is held in reset, so the change does not hit a running link.
            OKU_SGMII_disableAutoNegotiation(h->sgmiiRegs, h->portNum);
            OKU_SGMII_startRxTxSoftReset(h->sgmiiRegs, h->portNum);
            OKU_SGMII_enableLoopback(h->sgmiiRegs, h->portNum);
            OKU_SGMII_endRxTxSoftReset(h->sgmiiRegs, h->portNum);
            if (OKU_SGMII_getRxTxSoftResetStatus(h->sgmiiRegs, h->portNum) != 0)
                return false;
            *skipInterface = true;
        }
    } else if (intf->layerType == ANVL_MAC_LAYER_GMII) {
        refusal = "%s: Loopback config for QSGMII/XGMII is not supported \n";
    } else {
        return false;
    }
    // The message doubles as the flag: one place traces the refusal and returns before the MAC's
    // loopback bit is set.
    if (refusal != nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, refusal, "AnvlMacPort_open");
        return false;
    }
    OKU_ULVAR_SL_enableLoopback(h->anvlRegs, h->portNum);
    return true;
}

// Step 11 of the open: the MAC control register's interface bits.
int32_t AnvlMacPort_setInterface(AnvlMacPort_Obj* h, const AnvlMacPort_Config* cfg, const AnvlMacPort_Interface* intf,
                                 const AnvlMacPort_LinkConfig* link)
{
    // Starts from the current register so unrelated bits survive. The new value is collected in
    // `ctl` and written once at the end.
    uint32_t ctl = OKU_ULVAR_SL_getMacControlReg(h->anvlRegs, h->portNum) & ~kCtlIfBits19To20.mask;
    int32_t status = ANVL_SOK;
    if (is(intf, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED)) {
        // Forced and externally controlled exclude each other: one bit is set and the other is
        // clear. The second is what IS_INBAND reports later, and it makes AnvlMacPort_enablePort
        // leave speed and duplex to the in-band signal.
        const bool forced = intf->variantType == ANVL_MAC_VARIANT_FORCED;
        ctl = (ctl & ~(OKU_ULVAR_SL_CTL_EXT_EN.mask | kCtlForced.mask)) |
              (forced ? kCtlForced.mask : OKU_ULVAR_SL_CTL_EXT_EN.mask);
    } else if (isSerial(intf) && intf->variantType == ANVL_MAC_VARIANT_NONE && h->sgmiiRegs != nullptr) {
        ctl |= OKU_ULVAR_SL_CTL_EXT_EN.mask;
        // Puts the block into a known quiet state before it is configured. This also clears SGMII
        // loopback, which is why the open skips this function after setting one up.
        OKU_SGMII_DisableTestPattern(h->sgmiiRegs, h->portNum);
        OKU_SGMII_disableMasterMode(h->sgmiiRegs, h->portNum);
        OKU_SGMII_disableLoopback(h->sgmiiRegs, h->portNum);
        OKU_SGMII_disableAutoNegotiation(h->sgmiiRegs, h->portNum);
        // The link settings are useless until the SerDes clock is locked, so an unlocked PLL
        // returns ANVL_EHWSTATE without configuring anything.
        status = OKU_SGMII_getSerdesPLLLockStatus(h->sgmiiRegs, h->portNum) == 1
                     ? AnvlMacPort_configSgmii(h, cfg, link)
                     : ANVL_EHWSTATE;
    } else if (!is(intf, ANVL_MAC_LAYER_MII, ANVL_MAC_SUBLAYER_REDUCED) || intf->variantType != ANVL_MAC_VARIANT_NONE) {
        status = ANVL_EINVALIDPARAMS;
    }
    // The control register changes only when the whole setup succeeded; on failure the MAC keeps
    // its previous control bits.
    if (status == ANVL_SOK) {
        OKU_ULVAR_SL_setMacControlReg(h->anvlRegs, h->portNum, ctl);
        return ANVL_SOK;
    }
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to set interface layer %u sublayer %u: %d\n",
               "AnvlMacPort_setInterface", static_cast<unsigned>(h->portNum), unsigned{intf->layerType},
               unsigned{intf->sublayerType}, static_cast<int>(status));
    return status;
}

// Indexed by the SGMII block's own speed codes, not by the ANVL_SPEED_ values that the link
// module's names use.
const char* const AnvlMacPort_gSgmiiSpeedNames[] = {"10-Mbps", "100-Mbps", "1-Gbps"};
const char* const AnvlMacPort_gSgmiiDuplexNames[] = {"Half-Duplex", "Full-Duplex"};

// What the link partner negotiated, as its in-band word says; a speed code past the names
// (3, reserved) reads "?".
void traceLinkPartner(const AnvlMacPort_Obj* h)
{
    // Information for the log alone: the result is not compared with the link's settings. The
    // duplex code is masked to one bit, which keeps it inside its two-entry table.
    OKU_SGMII_ADVABILITY partner = {};
    OKU_SGMII_getLinkPartnerAdvAbility(h->sgmiiRegs, h->portNum, &partner);
    const char* speed = partner.linkSpeed < ANVL_UTILS_ARRAYSIZE(AnvlMacPort_gSgmiiSpeedNames)
                            ? AnvlMacPort_gSgmiiSpeedNames[partner.linkSpeed]
                            : "?";
    ANVL_TRACE(ANVL_TRACE_INFO, "%s: SGMII Link Parter Config port %d: Link %s: %s %s\n", "AnvlMacPort_enablePort",
               static_cast<int>(h->portNum), partner.bLinkUp != 0 ? "Up" : "Down", speed,
               AnvlMacPort_gSgmiiDuplexNames[partner.duplexMode & 1u]);
}

}  // namespace

// Checks the type but not the port number, so the caller must have checked that; AnvlMacPort_open
// does so first.
AnvlMacPort_Handle AnvlMacPort_getMacPortObject(Anvl_Type anvlType, uint32_t portNum)
{
    if (static_cast<uint32_t>(anvlType) >= ANVL_NUM_TYPES) {
        Anvl_assertFalse("false");
        return nullptr;
    }
    return &gAnvlMacPortObjs[anvlType][portNum];
}

// Gives a caller a full set of defaults: fields not named here are zero, so loopback is off and
// the default VLAN values are 0.
void Anvl_initMacPortParams(AnvlMacPort_Config* cfg)
{
    memset(cfg, 0, sizeof *cfg);
    cfg->crcType = ANVL_CRC_ETHERNET;
    cfg->rxMtu = 1518;
    cfg->txPriorityType = ANVL_TX_PRIORITY_TYPE_FIXED;
    // Left unusable on purpose: a serial port opened without choosing a mode ends in the default
    // branch of AnvlMacPort_configSgmii and is refused.
    cfg->sgmiiConfig.sgmiiMode = ANVL_MAC_SGMIIMODE_INVALID;
}

// Runs from a MAC reset through the interface setup, and a failure at any step returns null. The
// link itself stays disabled until AnvlMacPort_enablePort sets the speed and enable bits.
AnvlMacPort_Handle AnvlMacPort_open(Anvl_Type anvlType, uint32_t portNum, const AnvlMacPort_Config* cfg,
                                    const AnvlMacPort_Interface* intf, const AnvlMacPort_LinkConfig* linkConfig)
{
    if (portNum >= Anvl_getMacPortMax(anvlType))
        return nullptr;
    AnvlMacPort_Obj* h = AnvlMacPort_getMacPortObject(anvlType, portNum);
    if (h == nullptr)
        return nullptr;
    // Clears everything from an earlier use, including the route user counts. The port must be
    // closed at this point, which Anvl_openPortLink ensures by refusing a filled slot.
    memset(h, 0, sizeof *h);
    h->anvlRegs = AnvlPort_coreRegs(anvlType);
    if (h->anvlRegs == nullptr)
        return nullptr;
    h->anvlType = anvlType;
    h->portNum = static_cast<Anvl_MacPort>(portNum);
    // The reset needs anvlRegs and portNum, so both are set above. It comes before the
    // configuration because a MAC reset would undo settings made earlier.
    if (AnvlMacPort_reset(h) != ANVL_SOK)
        return nullptr;

    AnvlMac_LayerType layer;
    AnvlMac_SublayerType sublayer;
    // The interface is selected in the SoC's control register, not here. A request that disagrees
    // is refused, as the MAC would be set up for pins it is not connected to.
    if (AnvlSoc_getEnetControl(anvlType, portNum, &layer, &sublayer) != ANVL_SOK || layer != intf->layerType ||
        sublayer != intf->sublayerType) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Mac mode doesn't match with ENET_CONTROL config\n", "AnvlMacPort_open");
        return nullptr;
    }
    if (isSerial(intf)) {
        // Serial ports exist on the ANVL_9G type alone, and their mode comes from sgmiiConfig, so
        // a forced variant makes no sense for them.
        if (anvlType != ANVL_9G || intf->variantType == ANVL_MAC_VARIANT_FORCED) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: no serial interface in this mode\n", "AnvlMacPort_open", portNum);
            return nullptr;
        }
        // A serial port alone gets this pointer. On other ports it stays null, and later code uses
        // that to tell whether there is an SGMII block to talk to.
        h->sgmiiRegs = reinterpret_cast<OKU_HalvekRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_SGMII_BASE));
        if (!resetSgmii(h))
            return nullptr;
    }
    (cfg->crcType == ANVL_CRC_ETHERNET ? OKU_ULVAR_SL_disableCastagnoliCRC : OKU_ULVAR_SL_enableCastagnoliCRC)(
        h->anvlRegs, portNum);
    OKU_ULVAR_SL_setRxMaxLen(h->anvlRegs, portNum, cfg->rxMtu);
    (cfg->passPriorityTaggedUnchanged ? OKU_ANVL_enablePortPassPriTag : OKU_ANVL_disablePortPassPriTag)(
        h->anvlRegs, switchPort(h));
    // Sets the VLAN id, CFI and priority registered as the port's own; this is a switch-level
    // register, hence the switch port number.
    OKU_ANVL_setPortVlanReg(h->anvlRegs, switchPort(h), cfg->vlanConfig.portVID, cfg->vlanConfig.portCfi,
                            cfg->vlanConfig.portPri);
    // Changes a register shared with the other ports, but only this port's enable bit and, for
    // escalation, the common load value.
    AnvlMacPort_setSwitchTxScheduler(h, cfg->txPriorityType);
    bool skipInterface = false;
    // The loopback choice is made before the interface setup, because an SGMII loopback replaces
    // that setup.
    if (!configureLoopback(h, cfg, intf, &skipInterface))
        return nullptr;
    int32_t status = ANVL_SOK;
    if (!skipInterface) {
        status = AnvlMacPort_setInterface(h, cfg, intf, linkConfig);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to set interface config: %d\n", "AnvlMacPort_open",
                       portNum, static_cast<int>(status));
    }
    // Slots may still hold routes from before this open, while routeUsers has just been zeroed.
    // Clearing them makes the hardware agree with the counts.
    if (AnvlMacPort_isInterVLANSupported(anvlType))
        AnvlMacPort_clearAllInterVLANRoutes(h);
    if (status != ANVL_SOK)
        return nullptr;
    // Set last. An open that failed earlier leaves the magic at 0, so AnvlMacPort_ioctl and
    // AnvlMacPort_close treat the object as not open.
    h->magic = ANVL_MACPORT_MAGIC;
    return h;
}

// Asks the MAC to go idle, waits for that, then resets it and waits again, so a frame in progress
// is not cut off. Both waits are bounded and return ANVL_ETIMEOUT.
int32_t AnvlMacPort_reset(AnvlMacPort_Handle hPort)
{
    OKU_Xge_anvlRegs* regs = hPort->anvlRegs;
    const uint32_t port = hPort->portNum;
    // Sampled before the idle request. It decides whether the transmit side must also report idle
    // below.
    const bool gmii = OKU_ULVAR_SL_isGMIIEnabled(regs, port) != 0;
    OKU_ULVAR_SL_enableIdleMode(regs, port);
    const bool idle = pollUntil([regs, port, gmii] {
        OKU_ULVAR_SL_MACSTATUS st;
        OKU_ULVAR_SL_getMacStatusReg(regs, port, &st);
        // A MAC whose GMII is off need only report the general idle bit; waiting for its transmit
        // side as well could run into the timeout for nothing.
        return st.idle == 1 && (!gmii || st.macTxIdle == 1);
    });
    if (!idle) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: never went idle\n", "AnvlMacPort_reset", port);
        return ANVL_ETIMEOUT;
    }
    OKU_ULVAR_SL_resetMac(regs, port);
    if (!pollUntil([regs, port] { return OKU_ULVAR_SL_isMACResetDone(regs, port) == 1; })) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: reset never completed\n", "AnvlMacPort_reset", port);
        return ANVL_ETIMEOUT;
    }
    return ANVL_SOK;
}

// Disabling is a reset followed by restoring the control register without its link bits, so the
// interface settings survive and a later enable can build on them.
int32_t AnvlMacPort_disablePort(AnvlMacPort_Handle hPort)
{
    const uint32_t saved = OKU_ULVAR_SL_getMacControlReg(hPort->anvlRegs, hPort->portNum);
    const int32_t status = AnvlMacPort_reset(hPort);
    // Done even when the reset timed out, so the link bits are off in either case; the caller
    // still gets the reset's status.
    OKU_ULVAR_SL_setMacControlReg(hPort->anvlRegs, hPort->portNum, saved & ~OKU_ULVAR_SL_CTL_LINK_BITS);
    return status;
}

// Disables the MAC if it is still enabled and then drops the magic. A second close is traced and
// does nothing.
void AnvlMacPort_close(AnvlMacPort_Handle hPort)
{
    if (hPort->magic != ANVL_MACPORT_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC port is not open (handle=%p)\n", "AnvlMacPort_close",
                   static_cast<void*>(hPort));
        return;
    }
    // Anvl_closePortLink often disables the port beforehand. Checking the enable bits avoids a
    // second reset and its waits.
    const uint32_t ctl = OKU_ULVAR_SL_getMacControlReg(hPort->anvlRegs, hPort->portNum);
    if ((ctl & (OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_XGMII_EN.mask)) != 0)
        (void)AnvlMacPort_disablePort(hPort);
    hPort->magic = 0;
}

// Builds the control value for the link's speed and duplex and writes it once, after the checks
// pass. The interface is read from the SoC again, since the object does not store it.
int32_t AnvlMacPort_enablePort(AnvlMacPort_Handle hPort, const AnvlMacPort_LinkConfig* link)
{
    AnvlMac_LayerType layer;
    AnvlMac_SublayerType sublayer;
    int32_t status = AnvlSoc_getEnetControl(hPort->anvlType, hPort->portNum, &layer, &sublayer);
    if (status != ANVL_SOK)
        return status;
    // The old link bits are cleared first, so a link that drops from 1 Gbit/s to a lower speed
    // does not keep its gigabit bit.
    uint32_t ctl = OKU_ULVAR_SL_getMacControlReg(hPort->anvlRegs, hPort->portNum) & ~OKU_ULVAR_SL_CTL_LINK_BITS;
    const bool gig = link->speed == ANVL_SPEED_1GBIT;
    bool forced = true;
    // The starting answer is a refusal; a branch below has to recognise both the interface and the
    // speed to turn it into ANVL_SOK.
    status = ANVL_EINVALIDPARAMS;
    const AnvlMacPort_Interface intf = {static_cast<uint8_t>(layer), static_cast<uint8_t>(sublayer), 0};
    if (is(&intf, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED)) {
        // With external control on, the in-band signal supplies speed and duplex, so neither is
        // written. Otherwise the gigabit bit follows the requested speed.
        if (OKU_fieldGet(ctl, OKU_ULVAR_SL_CTL_EXT_EN) != 0)
            forced = false;
        else if (gig)
            ctl |= OKU_ULVAR_SL_CTL_GIG.mask;
        ctl |= OKU_ULVAR_SL_CTL_GMII_EN.mask;
        status = ANVL_SOK;
    } else if (isSerial(&intf)) {
        if (gig)
            ctl |= OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_GIG.mask;
        status = ANVL_SOK;
        // A port in forced mode or in loopback has negotiation off and skips this wait. A
        // negotiation that fails or times out keeps the port disabled.
        if (hPort->sgmiiRegs != nullptr && OKU_SGMII_isAutoNegotiationEnabled(hPort->sgmiiRegs, hPort->portNum) == 1) {
            status = AnvlMacPort_checkSgmiiAutoNegStatus(hPort);
            if (status != ANVL_SOK)
                ANVL_TRACE(ANVL_TRACE_ERROR, "%s: SGMII AUTO NEG failed for MAC port: %d\n", "AnvlMacPort_enablePort",
                           static_cast<int>(hPort->portNum));
            else
                traceLinkPartner(hPort);
        }
    } else if (is(&intf, ANVL_MAC_LAYER_MII, ANVL_MAC_SUBLAYER_REDUCED)) {
        // RMII runs at 10 or 100 Mbit/s, and the IFCTL_A bit tells the two apart: clear for 10,
        // set for 100. Any other speed falls through with the refusal above.
        if (link->speed == ANVL_SPEED_10MBIT || link->speed == ANVL_SPEED_100MBIT) {
            ctl |= OKU_ULVAR_SL_CTL_GMII_EN.mask |
                   (link->speed == ANVL_SPEED_100MBIT ? OKU_ULVAR_SL_CTL_IFCTL_A.mask : 0u);
            status = ANVL_SOK;
        }
    }
    // Half duplex is accepted for 10 and 100 Mbit/s alone. The test names those two, so an
    // unresolved "auto" speed with half duplex is refused as well.
    if (status == ANVL_SOK && link->duplexity == ANVL_DUPLEX_HALF && link->speed != ANVL_SPEED_10MBIT &&
        link->speed != ANVL_SPEED_100MBIT) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: 1Gbps half-duplex is not supported\n", "AnvlMacPort_enablePort",
                   static_cast<unsigned>(hPort->portNum));
        status = ANVL_EINVALIDPARAMS;
    }
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to enable MAC port: %d\n", "AnvlMacPort_enablePort",
                   static_cast<unsigned>(hPort->portNum), static_cast<int>(status));
        return status;
    }
    // Full duplex is written only where the mode is set from here; under external control the bit
    // stays clear.
    if (forced && link->duplexity == ANVL_DUPLEX_FULL)
        ctl |= OKU_ULVAR_SL_CTL_FULL_DUPLEX.mask;
    OKU_ULVAR_SL_setMacControlReg(hPort->anvlRegs, hPort->portNum, ctl);
    return ANVL_SOK;
}

// Reports what the MAC sees from its external inputs, not what was last written to the control
// register.
void AnvlMacPort_getLinkConfig(AnvlMacPort_Handle hPort, AnvlMacPort_LinkConfig* link)
{
    OKU_ULVAR_SL_MACSTATUS st;
    OKU_ULVAR_SL_getMacStatusReg(hPort->anvlRegs, hPort->portNum, &st);
    link->duplexity = st.extFullDuplexEnabled == 1 ? ANVL_DUPLEX_FULL : ANVL_DUPLEX_HALF;
    // Gigabit settles the speed at once; the lookup below is needed for the slower ones alone.
    if (st.extGigabitEnabled == 1) {
        link->speed = ANVL_SPEED_1GBIT;
        return;
    }
    // Below a gigabit the MAC's status does not tell 10 from 100 Mbit/s: an RGMII port's
    // in-band status in the subsystem block does (speed 0 = 10 Mbit/s).
    AnvlMac_LayerType layer;
    AnvlMac_SublayerType sublayer;
    // The answer when the finer lookup does not apply or fails, for example on a port that is not
    // RGMII.
    link->speed = ANVL_SPEED_100MBIT;
    if (AnvlSoc_getEnetControl(hPort->anvlType, hPort->portNum, &layer, &sublayer) == ANVL_SOK &&
        layer == ANVL_MAC_LAYER_GMII && sublayer == ANVL_MAC_SUBLAYER_REDUCED) {
        const auto* ss = reinterpret_cast<const OKU_Xge_anvl_ss_sRegs*>(
            static_cast<uintptr_t>(AnvlUtils_getIpInfo(hPort->anvlType)->anvlSSInfo.regBaseAddr));
        OKU_ANVL_SS_RGMIISTATUS rgmii = {};
        OKU_ANVL_SS_getRGMIIStatus(ss, hPort->portNum, &rgmii);
        // The speed field counts only while the in-band link is up. A record of all zero, link
        // down and speed 0, must not be read as 10 Mbit/s.
        if (rgmii.link == 1 && rgmii.speed == 0)
            link->speed = ANVL_SPEED_10MBIT;
    }
}

// Three stages: negotiation completes, the SerDes PLL is locked, and the link comes up. Each has
// its own error, and with two bounded polls the longest wait is twice ANVL_MACPORT_MAX_POLLS
// reads.
int32_t AnvlMacPort_checkSgmiiAutoNegStatus(AnvlMacPort_Handle hPort)
{
    OKU_HalvekRegs* regs = hPort->sgmiiRegs;
    const uint32_t port = hPort->portNum;
    OKU_SGMII_STATUS st = {};
    bool complete = false;
    for (uint32_t i = 0; i < ANVL_MACPORT_MAX_POLLS && !complete; ++i) {
        OKU_SGMII_getStatus(regs, port, &st);
        // An error ends the wait at once rather than using up the remaining reads. It is tested
        // before completion, so a status showing both counts as failed.
        if (st.bIsAutoNegError == 1)
            return ANVL_EFAIL;
        complete = st.bIsAutoNegComplete == 1;
    }
    if (!complete)
        return ANVL_ETIMEOUT;
    if (OKU_SGMII_getSerdesPLLLockStatus(regs, port) != 1)
        return ANVL_EHWSTATE;
    const bool up = pollUntil([regs, port] {
        OKU_SGMII_STATUS s;
        OKU_SGMII_getStatus(regs, port, &s);
        return s.bIsLinkUp == 1;
    });
    return up ? int32_t{ANVL_SOK} : int32_t{ANVL_ETIMEOUT};
}

bool AnvlMacPort_isInterVLANSupported(Anvl_Type anvlType)
{
    return (AnvlUtils_getIpFeatureBitMap(anvlType) & ANVL_FEATURE_INTERVLAN) != 0;
}

// Must pass before an id is used as an index into routeUsers or turned into a hardware pointer.
int32_t AnvlMacPort_validateInterVLANRouteId(AnvlMacPort_Handle hPort, uint32_t routeId)
{
    if (routeId <= ANVL_MACPORT_INTERVLAN_ROUTEID_LAST)
        return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: invalid route id %u\n", "AnvlMacPort_validateInterVLANRouteId",
               static_cast<unsigned>(hPort->portNum), routeId);
    return ANVL_EINVALIDPARAMS;
}

// Route ids start below the hardware's pointers, so id 0 is pointer 1. The route reads and writes
// in this module go through here, so the offset lives in one place.
uint32_t AnvlMacPort_mapInterVLANRouteId2Pointer(uint32_t routeId)
{
    return routeId + 1;
}

bool AnvlMacPort_isInterVLANRouteIdFree(AnvlMacPort_Handle hPort, uint32_t routeId)
{
    OKU_ANVL_INTERVLANCFG cfg;
    OKU_ULVAR_SL_getInterVLANCfg(hPort->anvlRegs, hPort->portNum, AnvlMacPort_mapInterVLANRouteId2Pointer(routeId), &cfg);
    // There is no separate "used" bit. toHardware sets replaceVid on each route it writes, so a
    // programmed slot fails this test, and writing an all-zero record frees it.
    return cfg.replaceVid == 0 && cfg.destForceUntaggedEgress == 0;
}

int32_t AnvlMacPort_getInterVLANFreeRoutes(AnvlMacPort_Handle hPort, AnvlMacPort_InterVlanFreeRouteInfo* info)
{
    memset(info, 0, sizeof *info);
    for (uint32_t r = ANVL_MACPORT_INTERVLAN_ROUTEID_FIRST; r <= ANVL_MACPORT_INTERVLAN_ROUTEID_LAST; ++r) {
        // Ids are collected in rising order, so freeRouteId[0] is the lowest free one, which
        // AnvlMacPort_allocSetInterVLANParams takes. With every slot used, numFreeRoutes stays 0.
        if (AnvlMacPort_isInterVLANRouteIdFree(hPort, r))
            info->freeRouteId[info->numFreeRoutes++] = static_cast<AnvlMacPort_InterVLANRouteId>(r);
    }
    return ANVL_SOK;
}

// The reverse of toHardware, without replaceVid. A free slot is not an error: it reads back as the
// zeros it holds. On a bad id `params` is left unwritten.
int32_t AnvlMacPort_getInterVLANParams(AnvlMacPort_Handle hPort, uint32_t routeId,
                                       AnvlMacPort_InterVlanRoutingParams* params)
{
    const int32_t status = AnvlMacPort_validateInterVLANRouteId(hPort, routeId);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to get interVLAN params: %d\n", "AnvlMacPort_getInterVLANParams",
                   static_cast<unsigned>(hPort->portNum), static_cast<int>(status));
        return status;
    }
    OKU_ANVL_INTERVLANCFG cfg;
    OKU_ULVAR_SL_getInterVLANCfg(hPort->anvlRegs, hPort->portNum, AnvlMacPort_mapInterVLANRouteId2Pointer(routeId), &cfg);
    memcpy(params->dstAddr, cfg.dstMacAddress, sizeof params->dstAddr);
    memcpy(params->srcAddr, cfg.srcMacAddress, sizeof params->srcAddr);
    params->vlanId = cfg.vid;
    params->decrementTTL = cfg.decrementTtl != 0;
    params->forceUntaggedEgress = cfg.destForceUntaggedEgress != 0;
    params->replaceDASA = cfg.replaceDaSa != 0;
    return ANVL_SOK;
}

// Returns a bit per route id, so routes 1 and 3 matching gives 0x0A. No match gives 0. More than
// one can match, because a specific slot can be written without looking for an equal route.
uint32_t AnvlMacPort_findInterVLANRouteIds(AnvlMacPort_Handle hPort, const AnvlMacPort_InterVlanRoutingParams* match)
{
    uint32_t ids = 0;
    for (uint32_t r = ANVL_MACPORT_INTERVLAN_ROUTEID_FIRST; r <= ANVL_MACPORT_INTERVLAN_ROUTEID_LAST; ++r) {
        // A free slot reads all zero and would match an all-clear route: it is nobody's route.
        if (AnvlMacPort_isInterVLANRouteIdFree(hPort, r))
            continue;
        AnvlMacPort_InterVlanRoutingParams route;
        if (AnvlMacPort_getInterVLANParams(hPort, r, &route) == ANVL_SOK && equivalent(&route, match))
            ids |= 1u << r;
    }
    return ids;
}

int32_t AnvlMacPort_findInterVLANRouteId(AnvlMacPort_Handle hPort, const AnvlMacPort_InterVlanRoutingParams* match,
                                         AnvlMacPort_InterVLANRouteId* routeId)
{
    const uint32_t ids = AnvlMacPort_findInterVLANRouteIds(hPort, match);
    // This test also guards the loop below, which would not end on an empty set.
    if (ids == 0)
        return ANVL_EFAIL;
    // Takes the lowest matching id: with ids 0x0A the loop stops at 1. `*routeId` is written on
    // success alone.
    AnvlMacPort_InterVLANRouteId r = ANVL_MACPORT_INTERVLAN_ROUTEID_FIRST;
    while ((ids >> r & 1u) == 0) ++r;
    *routeId = r;
    return ANVL_SOK;
}

int32_t AnvlMacPort_clearInterVLANRouteId(AnvlMacPort_Handle hPort, uint32_t routeId)
{
    const int32_t status = AnvlMacPort_validateInterVLANRouteId(hPort, routeId);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to clear interVLAN route %u: %d\n",
                   "AnvlMacPort_clearInterVLANRouteId", static_cast<unsigned>(hPort->portNum), routeId,
                   static_cast<int>(status));
        return status;
    }
    // An all-zero record is what AnvlMacPort_isInterVLANRouteIdFree recognises as free, so this
    // write is the release itself.
    const OKU_ANVL_INTERVLANCFG zero = {};
    OKU_ULVAR_SL_setInterVLANCfg(hPort->anvlRegs, hPort->portNum, AnvlMacPort_mapInterVLANRouteId2Pointer(routeId), &zero);
    // Dropped with the slot, whatever the count was, so the next owner does not inherit users.
    hPort->routeUsers[routeId] = 0;
    return ANVL_SOK;
}

// Gives up one user of a slot and clears the slot when none remains.
int32_t AnvlMacPort_releaseInterVLANRouteId(AnvlMacPort_Handle hPort, uint32_t routeId)
{
    const int32_t status = AnvlMacPort_validateInterVLANRouteId(hPort, routeId);
    if (status != ANVL_SOK)
        return status;
    // A slot that is already free is reported as ANVL_EFAIL, so a release too many is visible to
    // the caller.
    if (AnvlMacPort_isInterVLANRouteIdFree(hPort, routeId))
        return ANVL_EFAIL;
    // Three users go to two and the route stays. A count of 1 falls through to the clear, which
    // also zeroes the count.
    if (hPort->routeUsers[routeId] > 1) {
        --hPort->routeUsers[routeId];
        return ANVL_SOK;
    }
    return AnvlMacPort_clearInterVLANRouteId(hPort, routeId);
}

// Gathers a snapshot from several registers in turn, so the values are not from one instant while
// traffic is running. The block counts and limits are per switch port, while the rate and start
// words are read for the whole switch.
void AnvlMacPort_getFifoStats(AnvlMacPort_Handle hPort, AnvlMacPort_FifoStats* stats)
{
    memset(stats, 0, sizeof *stats);
    OKU_ANVL_getPortBlockCountReg(hPort->anvlRegs, switchPort(hPort), &stats->rxExpressBlockCount,
                                  &stats->rxPreemptBlockCount, &stats->txBlockCount);
    OKU_ANVL_getPortMaxBlksReg(hPort->anvlRegs, switchPort(hPort), &stats->rxMaxBlocks, &stats->txMaxBlocks);
    OKU_ANVL_THRURATE rate;
    OKU_ANVL_getThruRateReg(hPort->anvlRegs, &rate);
    stats->rxThroughputRate = rate.enetRxThruRate;
    stats->txStartWords = OKU_ANVL_getTxStartWords(hPort->anvlRegs);
    OKU_ULVAR_SL_FIFOSTATUS fifo;
    OKU_ULVAR_SL_getFifoStatus(hPort->anvlRegs, hPort->portNum, &fifo);
    // One bit per priority: txPriActive 0x05 marks entries 0 and 2 as active.
    for (uint32_t i = 0; i < ANVL_PORT_NUM_PRIORITIES; ++i)
        stats->txActiveFifo[i] = ((fifo.txPriActive >> i) & 1u) != 0;
}

namespace {

// The smallest sequence id offset that AnvlMacPort_enableOrloPortEvents accepts; 5 is refused and
// 6 passes.
constexpr uint32_t kMinSeqIdOffset = 6;

uint32_t bitOf(bool flag)
{
    return flag ? 1u : 0u;
}

// The port's time-sync register record for a request, starting from all zero: the IP fields
// only for the UDP transports, the multicast types only for IPv6, the ethertypes only for
// Ethernet, the VLAN types only where a direction is tagged.
OKU_ANVL_TSCONFIG tsConfigOf(const AnvlMacPort_TsEventConfig& c)
{
    OKU_ANVL_TSCONFIG ts;
    memset(&ts, 0, sizeof ts);
    ts.tsRxAnnexDEnable = bitOf(c.enableRxAnnexD);
    ts.tsRxAnnexEEnable = bitOf(c.enableRxAnnexE);
    ts.tsRxAnnexFEnable = bitOf(c.enableRxAnnexF);
    ts.tsTxAnnexDEnable = bitOf(c.enableTxAnnexD);
    ts.tsTxAnnexEEnable = bitOf(c.enableTxAnnexE);
    ts.tsTxAnnexFEnable = bitOf(c.enableTxAnnexF);
    ts.tsTxHostEnable = bitOf(c.enableTxHostTs);
    ts.tsMsgTypeEnable = c.messageType;
    ts.tsSeqIdOffset = c.seqIdOffset;
    ts.tsDomainOffset = c.domainOffset;
    // The transport groups are worked out from the enable bits just set, so either direction,
    // receive or transmit, is enough to bring in the fields they share.
    const bool annexE = ts.tsRxAnnexEEnable != 0 || ts.tsTxAnnexEEnable != 0;
    const bool udp = annexE || ts.tsRxAnnexDEnable != 0 || ts.tsTxAnnexDEnable != 0;
    const bool ethernet = ts.tsRxAnnexFEnable != 0 || ts.tsTxAnnexFEnable != 0;
    if (annexE)
        ts.tsMcastTypeEnable = c.mcastType;
    const AnvlMacPort_IpTsConfig& ip = c.commonPortIpConfig;
    if (udp) {
        ts.tsTTLNonzeroEnable = bitOf(ip.enableTTLNonzero);
        ts.tsUniEnable = bitOf(ip.enableUnicast);
    }
    // With unicast enabled the individual address and port filters stay at zero, whatever the
    // request says about them.
    if (udp && !ip.enableUnicast) {
        ts.ts107Enable = bitOf(ip.enableTsIp107);
        ts.ts129Enable = bitOf(ip.enableTsIp129);
        ts.ts130Enable = bitOf(ip.enableTsIp130);
        ts.ts131Enable = bitOf(ip.enableTsIp131);
        ts.ts132Enable = bitOf(ip.enableTsIp132);
        ts.ts319Enable = bitOf(ip.enableTsPort319);
        ts.ts320Enable = bitOf(ip.enableTsPort320);
    }
    // The first ethertype is fixed to PTP for Annex F, and the second is filled only if the
    // request enables it; otherwise it stays zero.
    if (ethernet) {
        ts.tsLType2Enable = bitOf(c.enableLType2);
        ts.tsLType1 = OKU_ETHERTYPE_PTP;
        if (c.enableLType2)
            ts.tsLType2 = OKU_ETHERTYPE_PTP;
    }
    // A single tag sets the first enable, and stacked tags set both. With no tags in either
    // direction the tag types below are left zero.
    ts.tsRxVlanLType1Enable = c.rxVlanType != ANVL_MACPORT_VLAN_TYPE_NONE ? 1 : 0;
    ts.tsRxVlanLType2Enable = c.rxVlanType == ANVL_MACPORT_VLAN_TYPE_STACKED_TAGS ? 1 : 0;
    ts.tsTxVlanLType1Enable = c.txVlanType != ANVL_MACPORT_VLAN_TYPE_NONE ? 1 : 0;
    ts.tsTxVlanLType2Enable = c.txVlanType == ANVL_MACPORT_VLAN_TYPE_STACKED_TAGS ? 1 : 0;
    if (ts.tsRxVlanLType1Enable != 0 || ts.tsTxVlanLType1Enable != 0) {
        ts.tsVlanLType1 = c.vlanLType1;
        ts.tsVlanLType2 = c.vlanLType2;
    }
    return ts;
}

// Whether value fits the register field f.
bool fits(uint32_t value, OKU_Field f)
{
    // Shifting the mask down gives the largest value the field can hold: a 6-bit field gives 63,
    // so 63 fits and 64 does not.
    return value <= (f.mask >> f.shift);
}

}  // namespace

int32_t AnvlMacPort_enableOrloPortEvents(AnvlMacPort_Handle hPort, const AnvlMacPort_EnableTsEventInArgs* inArgs)
{
    // An offset past its 6-bit field would reach the hardware cut to another offset.
    const AnvlMacPort_TsEventConfig& c = inArgs->portCfg;
    // The request names its port, and it must be the port this handle belongs to. All checks come
    // before the register write, so a refused request changes nothing.
    if (inArgs->portNum != hPort->portNum || c.seqIdOffset < kMinSeqIdOffset ||
        !fits(c.seqIdOffset, OKU_ANVL_TS_SEQ_ID_OFFSET) || !fits(c.domainOffset, OKU_ANVL_TS_DOMAIN_OFFSET))
        return ANVL_EINVALIDPARAMS;
    // Built from zero rather than from the register, so enabling replaces the port's previous
    // settings instead of adding to them.
    const OKU_ANVL_TSCONFIG ts = tsConfigOf(c);
    OKU_ANVL_setPortTimeSyncConfig(hPort->anvlRegs, switchPort(hPort), &ts);
    return ANVL_SOK;
}

int32_t AnvlMacPort_disableOrloPortEvents(AnvlMacPort_Handle hPort, uint32_t portNum)
{
    if (portNum >= ANVL_MAX_MACPORTS)
        return ANVL_EINVALIDPARAMS;
    OKU_ANVL_TSCONFIG ts;
    // Read first and written back, so the offsets, tag types and filters stay as they were and
    // just the enables are cleared.
    OKU_ANVL_getPortTimeSyncConfig(hPort->anvlRegs, portNum + 1, &ts);
    ts.tsRxAnnexDEnable = ts.tsRxAnnexEEnable = ts.tsRxAnnexFEnable = 0;
    ts.tsTxAnnexDEnable = ts.tsTxAnnexEEnable = ts.tsTxAnnexFEnable = 0;
    ts.tsTxHostEnable = ts.tsMsgTypeEnable = 0;
    OKU_ANVL_setPortTimeSyncConfig(hPort->anvlRegs, portNum + 1, &ts);
    return ANVL_SOK;
}

namespace {

// An equivalent route gains a user; else the lowest free slot is programmed for one user.
// A route's rewrite must not give frames a multicast source or a VLAN id past 12 bits.
int32_t AnvlMacPort_validateSetInterVLANParams(const AnvlMacPort_Obj* h, const AnvlMacPort_InterVlanRoutingParams* p)
{
    static const char* const kFn = "AnvlMacPort_validateSetInterVLANParams";
    // The lowest bit of the first octet marks a group address: 01:... is refused, 02:... passes. A
    // frame's source must be a single station.
    if ((p->srcAddr[0] & 1u) != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: source addr is multicast\n", kFn, static_cast<unsigned>(h->portNum));
        return ANVL_EINVALIDPARAMS;
    }
    if (p->vlanId > OKU_ULVAR_SL_ROUTE_VID.mask) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: interVLAN VLAN ID %u exceeds max\n", kFn,
                   static_cast<unsigned>(h->portNum), p->vlanId);
        return ANVL_EINVALIDPARAMS;
    }
    return ANVL_SOK;
}

// The route writer of SET and SET_SPECIFIC: the id and the rewrite checked, then the slot.
int32_t AnvlMacPort_setInterVLANParams(AnvlMacPort_Obj* h, uint32_t routeId,
                                       const AnvlMacPort_InterVlanRoutingParams* p)
{
    // Both checks come before the write, so a refused route leaves the slot as it was. The user
    // count is the caller's part, as a shared route and a specific one count differently.
    int32_t status = AnvlMacPort_validateInterVLANRouteId(h, routeId);
    if (status == ANVL_SOK)
        status = AnvlMacPort_validateSetInterVLANParams(h, p);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to set interVLAN params: %d\n",
                   "AnvlMacPort_setInterVLANParams", static_cast<unsigned>(h->portNum), static_cast<int>(status));
        return status;
    }
    writeRoute(h, routeId, p);
    return ANVL_SOK;
}

// Shares slots between equal requests: it looks for an equivalent route first and programs a new
// slot only when there is none. Each success adds one user, to be matched by one delete.
int32_t AnvlMacPort_allocSetInterVLANParams(AnvlMacPort_Obj* h, const AnvlMacPort_InterVlanRoutingParams* p,
                                            AnvlMacPort_InterVLANRouteId* routeId)
{
    const int32_t status = AnvlMacPort_validateSetInterVLANParams(h, p);
    if (status != ANVL_SOK)
        return status;
    // `*routeId` has been filled in by the search, so the caller gets the shared id. The hardware
    // is not written again.
    if (AnvlMacPort_findInterVLANRouteId(h, p, routeId) == ANVL_SOK) {
        ++h->routeUsers[*routeId];
        return ANVL_SOK;
    }
    AnvlMacPort_InterVlanFreeRouteInfo free;
    (void)AnvlMacPort_getInterVLANFreeRoutes(h, &free);
    // Reached only if no route could be shared, so a full table still accepts requests equal to an
    // installed route.
    if (free.numFreeRoutes == 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: no free interVLAN route\n", "AnvlMacPort_ioctl",
                   static_cast<unsigned>(h->portNum));
        return ANVL_ETABLEFULL;
    }
    *routeId = free.freeRouteId[0];
    (void)AnvlMacPort_setInterVLANParams(h, *routeId, p);   // checked above, on a free id
    // Set rather than incremented: the slot was free, and this caller is its first user.
    h->routeUsers[*routeId] = 1;
    return ANVL_SOK;
}

// The equivalent route loses a user; its slot is cleared when the last one goes.
int32_t AnvlMacPort_delInterVLANRoute(AnvlMacPort_Obj* h, const AnvlMacPort_InterVlanRoutingParams* p,
                                      AnvlMacPort_InterVLANRouteId* routeId)
{
    // The caller names the route by its content, and the id found is handed back. If equal routes
    // sit in several slots, the lowest one loses the user.
    const int32_t status = AnvlMacPort_findInterVLANRouteId(h, p, routeId);
    if (status != ANVL_SOK)
        return status;
    return AnvlMacPort_releaseInterVLANRouteId(h, *routeId);
}


// The adapter through which the shared shaping code in AnvlPort writes a port's rates; `ctx` is
// the MAC port object placed in AnvlPort_RateRegs.
void writeRates(void* ctx, uint32_t pri, uint32_t cir, uint32_t eir)
{
    const auto* h = static_cast<const AnvlMacPort_Obj*>(ctx);
    OKU_ANVL_setPriCirEir(h->anvlRegs, h->portNum, pri, cir, eir);
}

// The reading half of the pair above; `ctx` must be the same kind of object, as the cast is not
// checked.
void readRates(void* ctx, uint32_t pri, uint32_t* cir, uint32_t* eir)
{
    const auto* h = static_cast<const AnvlMacPort_Obj*>(ctx);
    OKU_ANVL_getPriCirEir(h->anvlRegs, h->portNum, pri, cir, eir);
}

// The shaping code converts between bit rates and register values with this clock, so setting and
// getting must use the same source.
uint32_t clockOf(const AnvlMacPort_Obj* h)
{
    return static_cast<uint32_t>(AnvlSoc_getConfig(h->anvlType)->voskClkFreqHz);
}

// Traces and hands the status back, so a handler can report and return in one expression.
int32_t failed(const AnvlMacPort_Obj* h, const char* what, int32_t status)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: failed to %s: %d\n", "AnvlMacPort_ioctl", static_cast<unsigned>(h->portNum),
               what, static_cast<int>(status));
    return status;
}

// Like `failed`, but without the MAC number, for the two time-sync event commands.
int32_t orloFailed(const char* what, int32_t status)
{
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to %s Port event: %d\n", "AnvlMacPort_ioctl", what,
               static_cast<int>(status));
    return status;
}

void getStatus(const AnvlMacPort_Obj* h, AnvlMacPort_PortStatus* out)
{
    OKU_ULVAR_SL_MACSTATUS st;
    OKU_ULVAR_SL_getMacStatusReg(h->anvlRegs, h->portNum, &st);
    // Zeroed first, so fields the MAC status does not supply, and padding, do not carry stale
    // bytes to the caller.
    memset(out, 0, sizeof *out);
    out->portIdle = st.idle != 0;
    out->expressMacIdle = st.expressMacIdle != 0;
    out->preemptMacIdle = st.preemptMacIdle != 0;
    out->macTxIdle = st.macTxIdle != 0;
}

int32_t setPriorityMap(AnvlMacPort_Obj* h, bool tx, const uint32_t* map)
{
    // The whole map is checked before the register is written, so a bad entry does not leave it
    // half applied.
    const int32_t status = AnvlPort_checkPriorityMap("AnvlMacPort_ioctl", map, ANVL_PORT_NUM_PRIORITIES);
    if (status != ANVL_SOK)
        return failed(h, tx ? "set TX priority" : "set RX priority", status);
    (tx ? OKU_ANVL_setPortTxPriMapReg : OKU_ANVL_setPortRxPriMapReg)(h->anvlRegs, switchPort(h), map);
    return ANVL_SOK;
}

int32_t getStatusCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    getStatus(h, static_cast<AnvlMacPort_PortStatus*>(prms->outArgs));
    return ANVL_SOK;
}

int32_t getFifoStatsCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    AnvlMacPort_getFifoStats(h, static_cast<AnvlMacPort_FifoStats*>(prms->outArgs));
    return ANVL_SOK;
}

// The handler casts the record without looking at its size; AnvlMacPort_ioctl has compared it with
// the table row by then. The same holds for the other handlers that read or write records.
int32_t enableOrloEventCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t status =
        AnvlMacPort_enableOrloPortEvents(h, static_cast<const AnvlMacPort_EnableTsEventInArgs*>(prms->inArgs));
    return status == ANVL_SOK ? status : orloFailed("enable", status);
}

int32_t disableOrloEventCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t status = AnvlMacPort_disableOrloPortEvents(
        h, static_cast<const AnvlMacPort_GenericInArgs*>(prms->inArgs)->portNum);
    return status == ANVL_SOK ? status : orloFailed("disable", status);
}

int32_t getLinkConfigCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    AnvlMacPort_getLinkConfig(h, static_cast<AnvlMacPort_LinkConfig*>(prms->outArgs));
    return ANVL_SOK;
}

// Reads the external control bit that AnvlMacPort_setInterface sets, so unforced RGMII answers
// true. The link module uses this to decide whether an in-band status exists.
int32_t isInbandCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const uint32_t port = h->portNum;
    *static_cast<bool*>(prms->outArgs) = OKU_ULVAR_SL_isExtControlEnabled(regs, port) != 0;
    return ANVL_SOK;
}

int32_t setTxPriorityCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return setPriorityMap(h, true,
                          static_cast<const AnvlMacPort_SetTxPriorityInArgs*>(prms->inArgs)->txPriority.priorityMap);
}

int32_t setRxPriorityCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return setPriorityMap(h, false,
                          static_cast<const AnvlMacPort_SetRxPriorityInArgs*>(prms->inArgs)->rxPriority.priorityMap);
}

int32_t getTxPriorityCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_getPortTxPriMapReg(regs, switchPort(h), static_cast<AnvlPort_TxPriority*>(prms->outArgs)->priorityMap);
    return ANVL_SOK;
}

int32_t getRxPriorityCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    OKU_ANVL_getPortRxPriMapReg(regs, switchPort(h), static_cast<AnvlPort_RxPriority*>(prms->outArgs)->priorityMap);
    return ANVL_SOK;
}

int32_t setRxDscpPriorityCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    // Checking and writing both happen in the shared AnvlPort code, which gets the switch port
    // number; this handler adds the trace with the MAC number.
    const int32_t status = AnvlPort_setDscpPriority(
        "AnvlMacPort_ioctl", regs, switchPort(h),
        &static_cast<const AnvlMacPort_SetRxDscpPriorityInArgs*>(prms->inArgs)->dscpPriority);
    return status == ANVL_SOK ? status : failed(h, "set DSCP priority", status);
}

int32_t getRxDscpPriorityCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    AnvlPort_getDscpPriority(regs, switchPort(h), static_cast<AnvlPort_DscpPriority*>(prms->outArgs));
    return ANVL_SOK;
}

int32_t setTrafficShapingCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    // Binds the shared shaping code to this port. The record is on the stack, which suffices
    // because the call finishes before the handler returns.
    const AnvlPort_RateRegs rates = {writeRates, readRates, h};
    const int32_t status = AnvlPort_setTrafficShaping(
        "AnvlMacPort_setTrafficShaping", &rates, clockOf(h),
        &static_cast<const AnvlMacPort_SetTrafficShapingInArgs*>(prms->inArgs)->trafficShapingConfig);
    return status == ANVL_SOK ? status : failed(h, "set traffic shaping", status);
}

int32_t getTrafficShapingCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const AnvlPort_RateRegs rates = {writeRates, readRates, h};
    const int32_t status = AnvlPort_getTrafficShaping("AnvlMacPort_getTrafficShaping", &rates, clockOf(h),
                                                      static_cast<AnvlPort_TrafficShapingConfig*>(prms->outArgs));
    return status == ANVL_SOK ? status : failed(h, "get traffic shaping", status);
}

int32_t setTxBlocksRemCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const uint32_t port = h->portNum;
    OKU_ANVL_setTxHostBlksRem(regs, port,
                              static_cast<const AnvlMacPort_SetTxBlocksRemInArgs*>(prms->inArgs)->txBlocksRemaining);
    return ANVL_SOK;
}

int32_t getTxBlocksRemCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const uint32_t port = h->portNum;
    *static_cast<uint32_t*>(prms->outArgs) = OKU_ANVL_getTxHostBlksRem(regs, port);
    return ANVL_SOK;
}

int32_t getRxMtuCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const uint32_t port = h->portNum;
    *static_cast<uint32_t*>(prms->outArgs) = OKU_ULVAR_SL_getRxMaxLen(regs, port);
    return ANVL_SOK;
}

int32_t printRegsCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms*)
{
    printRegs(h);
    return ANVL_SOK;
}

int32_t enableCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const int32_t status = AnvlMacPort_enablePort(h, static_cast<const AnvlMacPort_LinkConfig*>(prms->inArgs));
    return status == ANVL_SOK ? status : failed(h, "enable port", status);
}

// The one handler whose records are not checked at all, and it reads none. This is why the link
// module can send the command with null pointers and zero sizes.
int32_t disableCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms*)
{
    return AnvlMacPort_disablePort(h);
}

// Writes the chosen id to the output record, also when an existing slot is shared.
int32_t setInterVlanRouteCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return AnvlMacPort_allocSetInterVLANParams(
        h, static_cast<const AnvlMacPort_InterVlanRoutingParams*>(prms->inArgs),
        static_cast<AnvlMacPort_InterVLANRouteId*>(prms->outArgs));
}

int32_t setSpecificInterVlanRouteCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const auto* in = static_cast<const AnvlMacPort_SetSpecificInterVlanRouteInArgs*>(prms->inArgs);
    // Writes the named slot without asking whether it is free, unlike SET_INTERVLAN_ROUTE, which
    // looks for an equal route or a free slot.
    const int32_t status = AnvlMacPort_setInterVLANParams(h, in->routeId, &in->routeCfg);
    if (status != ANVL_SOK)
        return failed(h, "set specific interVLAN params", status);
    // The slot now holds a newly written route with one user, so a single delete clears it. The id
    // was checked by the call above, so it is a valid index.
    h->routeUsers[in->routeId] = 1;
    return ANVL_SOK;
}

int32_t getInterVlanRouteCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return AnvlMacPort_getInterVLANParams(h, *static_cast<const AnvlMacPort_InterVLANRouteId*>(prms->inArgs),
                                          static_cast<AnvlMacPort_InterVlanRoutingParams*>(prms->outArgs));
}

int32_t deleteInterVlanRouteCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return AnvlMacPort_delInterVLANRoute(h, static_cast<const AnvlMacPort_InterVlanRoutingParams*>(prms->inArgs),
                                         static_cast<AnvlMacPort_InterVLANRouteId*>(prms->outArgs));
}

int32_t getInterVlanFreeRoutesCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return AnvlMacPort_getInterVLANFreeRoutes(h, static_cast<AnvlMacPort_InterVlanFreeRouteInfo*>(prms->outArgs));
}

int32_t findInterVlanRouteCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    return AnvlMacPort_findInterVLANRouteId(h, static_cast<const AnvlMacPort_InterVlanRoutingParams*>(prms->inArgs),
                                            static_cast<AnvlMacPort_InterVLANRouteId*>(prms->outArgs));
}

int32_t isInterVlanRouteFreeCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    const uint32_t routeId = *static_cast<const AnvlMacPort_InterVLANRouteId*>(prms->inArgs);
    // Checked before the id goes to the hardware; on a bad id the output is left unwritten.
    const int32_t status = AnvlMacPort_validateInterVLANRouteId(h, routeId);
    if (status == ANVL_SOK)
        *static_cast<bool*>(prms->outArgs) = AnvlMacPort_isInterVLANRouteIdFree(h, routeId);
    return status;
}

int32_t setShortIpgCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const uint32_t port = h->portNum;
    // The two settings are independent, and both are written on each call, so a caller that wants
    // to change one must also pass the current value of the other.
    const auto* in = static_cast<const AnvlMacPort_PortTxShortGapConfig*>(prms->inArgs);
    (in->shortGapCfg.enableTxShortGap ? OKU_ULVAR_SL_enableTxShortGap : OKU_ULVAR_SL_disableTxShortGap)(regs, port);
    (in->shortGapCfg.enableTxShortGapLimit ? OKU_ULVAR_SL_enableTxShortGapLimit
                                            : OKU_ULVAR_SL_disableTxShortGapLimit)(regs, port);
    return ANVL_SOK;
}

int32_t getShortIpgCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    OKU_Xge_anvlRegs* regs = h->anvlRegs;
    const uint32_t port = h->portNum;
    auto* out = static_cast<AnvlMacPort_TxShortGapConfig*>(prms->outArgs);
    out->enableTxShortGap = OKU_ULVAR_SL_isTxShortGapEnabled(regs, port) != 0;
    out->enableTxShortGapLimit = OKU_ULVAR_SL_isTxShortGapLimitEnabled(regs, port) != 0;
    return ANVL_SOK;
}

int32_t getSgmiiAnLinkStatusCmd(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms)
{
    // Runs the full check with its bounded waits, not a single status read, so it can take a
    // while. The answer is false on any failure, and the status tells why; a port without an SGMII
    // block gives ANVL_EINVALIDPARAMS.
    const int32_t status = h->sgmiiRegs == nullptr ? ANVL_EINVALIDPARAMS : AnvlMacPort_checkSgmiiAutoNegStatus(h);
    *static_cast<bool*>(prms->outArgs) = status == ANVL_SOK;
    return status;
}

// One row per command: its id, the name its size-mismatch message gives (none: refused
// without one), its exact record sizes (0: none looked at), whether it is a route command
// (refused with -14 where the switch has no inter-VLAN routing) and its function.
struct MacPortCommand {
    uint32_t id;
    const char* name;   // for the invalid-arguments message
    // An input size of 1 in the table is the port number the link module sends along; the handlers
    // of those rows do not read it and work on the handle's own port.
    uint32_t inSize;    // 0: none looked at
    uint32_t outSize;
    bool route;         // an inter-VLAN route command
    int32_t (*fxn)(AnvlMacPort_Obj* h, const Anvl_IoctlPrms* prms);   // given checked records
};

// To add a command, add a row and a handler. The sizes must be those of the records the handler
// casts to, because the comparison in AnvlMacPort_ioctl is what makes the casts valid.
constexpr MacPortCommand kCommands[] = {
    {ANVL_MACPORT_IOCTL_GET_STATUS, "GET_STATUS", 1, sizeof(AnvlMacPort_PortStatus), false, getStatusCmd},
    {ANVL_MACPORT_IOCTL_GET_FIFO_STATS, "GET_FIFO_STATS", 1, sizeof(AnvlMacPort_FifoStats), false, getFifoStatsCmd},
    {ANVL_MACPORT_IOCTL_GET_LINK_CONFIG, "GET_LINK_CONFIG", 1, sizeof(AnvlMacPort_LinkConfig), false, getLinkConfigCmd},
    {ANVL_MACPORT_IOCTL_IS_INBAND, "IS_INBAND", 1, sizeof(bool), false, isInbandCmd},
    {ANVL_MACPORT_IOCTL_SET_TX_PRIORITY, "SET_TX_PRIORITY", sizeof(AnvlMacPort_SetTxPriorityInArgs), 0, false,
     setTxPriorityCmd},
    {ANVL_MACPORT_IOCTL_GET_TX_PRIORITY, "GET_TX_PRIORITY", 1, sizeof(AnvlPort_TxPriority), false, getTxPriorityCmd},
    {ANVL_MACPORT_IOCTL_SET_RX_PRIORITY, "SET_RX_PRIORITY", sizeof(AnvlMacPort_SetRxPriorityInArgs), 0, false,
     setRxPriorityCmd},
    {ANVL_MACPORT_IOCTL_GET_RX_PRIORITY, "GET_RX_PRIORITY", 1, sizeof(AnvlPort_RxPriority), false, getRxPriorityCmd},
    {ANVL_MACPORT_IOCTL_SET_RX_DSCP_PRIORITY, "SET_RX_DSCP_PRIORITY", sizeof(AnvlMacPort_SetRxDscpPriorityInArgs), 0,
     false, setRxDscpPriorityCmd},
    {ANVL_MACPORT_IOCTL_GET_RX_DSCP_PRIORITY, "GET_RX_DSCP_PRIORITY", 1, sizeof(AnvlPort_DscpPriority), false,
     getRxDscpPriorityCmd},
    {ANVL_MACPORT_IOCTL_SET_TRAFFIC_SHAPING, "SET_TRAFFIC_SHAPING", sizeof(AnvlMacPort_SetTrafficShapingInArgs), 0,
     false, setTrafficShapingCmd},
    {ANVL_MACPORT_IOCTL_GET_TRAFFIC_SHAPING, "GET_TRAFFIC_SHAPING", 1, sizeof(AnvlPort_TrafficShapingConfig), false,
     getTrafficShapingCmd},
    {ANVL_MACPORT_IOCTL_SET_TX_BLOCKS_REM, "SET_TX_BLOCKS_REM", sizeof(AnvlMacPort_SetTxBlocksRemInArgs), 0, false,
     setTxBlocksRemCmd},
    {ANVL_MACPORT_IOCTL_GET_TX_BLOCKS_REM, "GET_TX_BLOCKS_REM", 1, sizeof(uint32_t), false, getTxBlocksRemCmd},
    {ANVL_MACPORT_IOCTL_PRINT_REGS, "PRINT_REGS", 1, 0, false, printRegsCmd},
    {ANVL_MACPORT_IOCTL_GET_RX_MTU, "GET_RX_MTU", 0, sizeof(uint32_t), false, getRxMtuCmd},
    {ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT, nullptr, sizeof(AnvlMacPort_EnableTsEventInArgs), 0, false,
     enableOrloEventCmd},
    {ANVL_MACPORT_IOCTL_DISABLE_ORLO_EVENT, nullptr, sizeof(AnvlMacPort_GenericInArgs), 0, false, disableOrloEventCmd},
    {ANVL_MACPORT_IOCTL_ENABLE, "ENABLE", sizeof(AnvlMacPort_LinkConfig), 0, false, enableCmd},
    {ANVL_MACPORT_IOCTL_DISABLE, nullptr, 0, 0, false, disableCmd},
    {ANVL_MACPORT_IOCTL_SET_INTERVLAN_ROUTE, "SET_INTERVLAN_ROUTE", sizeof(AnvlMacPort_InterVlanRoutingParams),
     sizeof(AnvlMacPort_InterVLANRouteId), true, setInterVlanRouteCmd},
    {ANVL_MACPORT_IOCTL_SET_SPECIFIC_INTERVLAN_ROUTE, "SET_SPECIFIC_INTERVLAN_ROUTE",
     sizeof(AnvlMacPort_SetSpecificInterVlanRouteInArgs), 0, true, setSpecificInterVlanRouteCmd},
    {ANVL_MACPORT_IOCTL_GET_INTERVLAN_ROUTE, "GET_INTERVLAN_ROUTE", sizeof(AnvlMacPort_InterVLANRouteId),
     sizeof(AnvlMacPort_InterVlanRoutingParams), true, getInterVlanRouteCmd},
    {ANVL_MACPORT_IOCTL_DELETE_INTERVLAN_ROUTE, "DELETE_INTERVLAN_ROUTE", sizeof(AnvlMacPort_InterVlanRoutingParams),
     sizeof(AnvlMacPort_InterVLANRouteId), true, deleteInterVlanRouteCmd},
    {ANVL_MACPORT_IOCTL_GET_INTERVLAN_FREEROUTES, "GET_INTERVLAN_FREEROUTES", 0,
     sizeof(AnvlMacPort_InterVlanFreeRouteInfo), true, getInterVlanFreeRoutesCmd},
    {ANVL_MACPORT_IOCTL_FIND_INTERVLAN_ROUTE, "FIND_INTERVLAN_ROUTE", sizeof(AnvlMacPort_InterVlanRoutingParams),
     sizeof(AnvlMacPort_InterVLANRouteId), true, findInterVlanRouteCmd},
    {ANVL_MACPORT_IOCTL_IS_INTERVLAN_ROUTE_FREE, "IS_INTERVLAN_ROUTE_FREE", sizeof(AnvlMacPort_InterVLANRouteId),
     sizeof(bool), true, isInterVlanRouteFreeCmd},
    {ANVL_MACPORT_IOCTL_SET_SHORT_IPG, "SET_SHORT_IPG", sizeof(AnvlMacPort_PortTxShortGapConfig), 0, false,
     setShortIpgCmd},
    {ANVL_MACPORT_IOCTL_GET_SHORT_IPG, "GET_SHORT_IPG", 1, sizeof(AnvlMacPort_TxShortGapConfig), false, getShortIpgCmd},
    {ANVL_MACPORT_IOCTL_GET_SGMII_AN_LINK_STATUS, "GET_SGMII_AN_LINK_STATUS", 1, sizeof(bool), false,
     getSgmiiAnLinkStatusCmd},
};

const MacPortCommand* commandOf(uint32_t cmd)
{
    // A linear search is enough for so few rows. The first row with the id wins, so ids must be
    // unique.
    for (const MacPortCommand& c : kCommands)
        if (c.id == cmd)
            return &c;
    return nullptr;
}

}  // namespace

// The single entry for MAC port commands. It checks in turn that the port is open, the command
// known, the feature present and the record sizes right, and then lets the handler work.
int32_t AnvlMacPort_ioctl(AnvlMacPort_Handle hPort, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (hPort->magic != ANVL_MACPORT_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC port is not open (handle=%p)\n", "AnvlMacPort_ioctl",
                   static_cast<void*>(hPort));
        return ANVL_EINVALIDPARAMS;
    }
    const MacPortCommand* c = commandOf(cmd);
    if (c == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: invalid IOCTL cmd: %u\n", "AnvlMacPort_ioctl",
                   static_cast<unsigned>(hPort->portNum), cmd);
        return ANVL_EINVALIDPARAMS;
    }
    // Tested before the sizes, so a route command on a switch without the feature gets
    // ANVL_ENOTSUPPORTED whatever its records look like.
    if (c->route && !AnvlMacPort_isInterVLANSupported(hPort->anvlType)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: interVLAN is not supported\n", "AnvlMacPort_ioctl",
                   static_cast<unsigned>(hPort->portNum));
        return ANVL_ENOTSUPPORTED;
    }
    // These two have no name in the table; their sizes are checked here, with a message and a
    // status of their own: ANVL_EINVALIDPARAMS where other commands return ANVL_EMALFORMEDIOCTL.
    if (cmd == ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT || cmd == ANVL_MACPORT_IOCTL_DISABLE_ORLO_EVENT) {
        if (!Anvl_ioctlArgsMatch(prms, c->inSize, c->outSize)) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: invalid %s params\n", "AnvlMacPort_ioctl",
                       cmd == ANVL_MACPORT_IOCTL_ENABLE_ORLO_EVENT ? "ENABLE_PORT_EVENT" : "DISABLE_PORT_EVENT");
            return ANVL_EINVALIDPARAMS;
        }
    } else if (c->name != nullptr && !Anvl_ioctlArgsMatch(prms, c->inSize, c->outSize)) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC %u: invalid %s params\n", "AnvlMacPort_ioctl",
                   static_cast<unsigned>(hPort->portNum), c->name);
        return ANVL_EMALFORMEDIOCTL;
    }
    // The handler's status is returned unchanged, so the command errors reach the caller as they
    // are.
    return c->fxn(hPort, prms);
}

// Entry for commands addressed to the instance rather than to a port handle: the port is taken
// from the input record. The unnamed parameter is not used.
int32_t AnvlMacPort_anvlIoctl(Anvl_Obj* hAnvl, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    uint32_t port = 0;
    const int32_t status = Anvl_getCommandPort(hAnvl, prms, &port);
    if (status != ANVL_SOK)
        return status;
    // A port that is not open has a null slot and is refused here, because AnvlMacPort_ioctl reads
    // the object straight away.
    return hAnvl->macPort[port] == nullptr ? ANVL_EINVALIDPARAMS : AnvlMacPort_ioctl(hAnvl->macPort[port], cmd, prms);
}
