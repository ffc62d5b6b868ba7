// The lookup engine's open, close and command entry. Each command is one row of
// AnvlTarnIoctlInfo (id, record sizes, function); the entry checks the record sizes against
// the row before the function runs; port numbers and counts taken from a record are
// range-checked before they pick a register, and no command waits on hardware without bound.
#include "drv/anvl/src/AnvlTarnPriv.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

// One object per switch type in static storage. A handle is a pointer into this array, so it is
// not allocated or freed, and closing wipes the object for the next open.
AnvlTarn_Obj AnvlTarn_tarnObj[ANVL_NUM_TYPES];
// Marks which objects are open: null means closed. Open fills the slot as its last step, and close
// accepts a handle only when its slot points back at it.
AnvlTarn_Obj* AnvlTarn_tarnRef[ANVL_NUM_TYPES];

// Clock cycles in one prescale period, written at open. With a 250 MHz clock it gives 250000000 /
// 250000 = 1000 periods per second, so a stored limit of 1 stands for 1000 packets per second.
constexpr uint32_t kOpenPrescale = 250000;
constexpr uint32_t kResetControl = 0x60000000u;   // bits 30 and 29
// Reads of the age-out bit before the software aging tick gives up; the engine clears it
// within a few.
constexpr uint32_t kAgeOutPolls = 1000;

// A port's broadcast and multicast limits are 8-bit counts of packets per prescale period.
constexpr uint32_t kLimitMax = OKU_fieldGet(~0u, OKU_TARN_PORT_BCAST_LIMIT);
// limitField checks both kinds of limit against kLimitMax, which is taken from the broadcast
// field. The build stops if the multicast field ever gets another width.
static_assert(kLimitMax == OKU_fieldGet(~0u, OKU_TARN_PORT_MCAST_LIMIT));

// The trunk numbers a port's control register can hold; a trunk entry names one of them.
constexpr uint32_t kTrunks = OKU_fieldGet(~0u, OKU_TARN_PORT_TRUNK_NUM) + 1;

// The count a limit stores (0: off, its flag not set); false when the rate needs more than the
// field holds, which kept modulo 256 would be another limit or none.
bool limitField(const OKU_TarnRegs* regs, uint32_t tarnFreqHz, bool enable, uint32_t pps, uint32_t* field)
{
    *field = enable ? AnvlTarn_mapNumPktsPerSec2RateLimit(regs, tarnFreqHz, pps) : 0;
    // The field is filled in even when the result is false, so callers must test the result before
    // they store it. A disabled limit gives 0 and always passes.
    return *field <= kLimitMax;
}

// The port count follows from the switch type stored at open. The range checks and port loops of
// the commands use it, so it gives a usable answer only between open and close.
uint32_t numPorts(const AnvlTarn_Obj* t)
{
    return AnvlTarn_getNumPorts(static_cast<Anvl_Type>(t->anvlType));
}

// A read-modify-write of one field: the other control bits keep their values.
void setControlBit(OKU_TarnRegs* regs, OKU_Field f, bool on)
{
    OKU_tarnRmw(regs, OKU_TARN_CONTROL, f, on ? 1u : 0u);
}

// Aging runs in one of two ways. The automatic way programs the engine's timer. The other leaves
// that timer alone and counts calls of the aging command, with the period in milliseconds taken as
// the number of calls, so it matches real time when the command comes once per millisecond.
void programAging(AnvlTarn_Obj* t, const AnvlTarn_AgingConfig& aging)
{
    if (!aging.enableAutoAging) {
        t->tarnSoftTimerActive = true;
        t->tarnTickTimeOutCount = aging.agingPeriodInMs;
        t->tarnSoftTickCount = 0;
        return;
    }
    const uint32_t mhz = (t->tarnFreqHz / 1000000u) & 0xFFFFu;
    // Turns the period into units of one million clock cycles, to go with the 1M prescale chosen
    // below. At 250 MHz, 5000 ms is 250 * 5000 / 1000 = 1250 units.
    uint32_t q = mhz * aging.agingPeriodInMs / 1000u;
    if (q % 1000u != 0)
        q += 1;
    OKU_ANVL_setTarnAgingTimerReg(t->anvlTarnRegBase, OKU_TARN_AGT_PRESACLE_1M, q);
    t->tarnSoftTimerActive = false;
}

// The register call takes four values at once. Unused slots repeat the first listed value, so no
// protocol gets in that the caller did not name: a list of 6 and 17 is written as 6, 17, 6, 6. An
// empty list leaves the register as it is, and entries past the fourth are ignored.
void programNextHeaderWhitelist(OKU_TarnRegs* regs, const AnvlTarn_IPPktSecurityConfig& ip)
{
    if (ip.ipNxtHdrWhitelistCount == 0)
        return;
    int32_t slot[4];
    for (int32_t& s : slot) s = ip.ipNxtHdrWhitelist[0];
    for (uint32_t i = 0; i < ip.ipNxtHdrWhitelistCount && i < 4; ++i) slot[i] = ip.ipNxtHdrWhitelist[i];
    OKU_ANVL_setTarnIPNxtHdrWhitelist(regs, slot[0], slot[1], slot[2], slot[3]);
}

// The VLAN-aware bit is written first and the control register read afterwards, so the full write
// below carries that bit along. Reading before setting it would put the old value back.
void programVlan(AnvlTarn_Obj* t, const AnvlTarn_InitVlanConfig& v)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    setControlBit(regs, OKU_TARN_CONTROL_VLAN_AWARE, v.tarnVlanAwareMode);
    uint32_t control = OKU_ANVL_getTarnControlReg(regs);
    control = (control & ~OKU_TARN_CONTROL_UVLAN_NO_LEARN.mask) |
              OKU_fieldMake(v.unknownVlanNoLearn ? 1u : 0u, OKU_TARN_CONTROL_UVLAN_NO_LEARN);
    // The hardware bit has the opposite sense: it is set when learning leaves the VLAN id out, so
    // autoLearnWithVLAN true stores 0.
    control = (control & ~OKU_TARN_CONTROL_LEARN_NO_VID.mask) |
              OKU_fieldMake(v.autoLearnWithVLAN ? 0u : 1u, OKU_TARN_CONTROL_LEARN_NO_VID);
    OKU_ANVL_setTarnControlReg(regs, control);
    AnvlTarn_setUnknownVlanConfig(regs, v.unknownVlanMemberListMask, v.unknownForceUntaggedEgressMask,
                                  v.unknownRegMcastFloodMask, v.unknownUnregMcastFloodMask);
}

// Adds one VLAN entry per port from the settings kept in pvid. It relies on earlier steps of open:
// the VLAN-aware bit must already be in the register, and pvid and pvidEnabled must be filled in.
// The first add that fails ends the loop without a report, so later ports get no entry and open
// carries on.
void addPortVlans(AnvlTarn_Obj* t)
{
    if (OKU_ANVL_isTarnVlanAwareEnabled(t->anvlTarnRegBase) == 0 || !t->pvidEnabled)
        return;
    for (uint32_t p = 0; p < numPorts(t); ++p) {
        const AnvlTarn_PortVlanConfig& v = t->pvid[p];
        if (AnvlTarn_addVlan(t->anvlTarnRegBase, v.vlanIdInfo.vlanId, v.vlanIdInfo.outerVlanFlag, v.vlanMemberList,
                             v.unregMcastFloodMask, v.regMcastFloodMask, v.forceUntaggedEgressMask, v.noLearnMask,
                             v.vidIngressCheck, v.limitIPNxtHdr, v.disallowIPFragmentation, nullptr) != ANVL_SOK)
            return;
    }
}

// Port 0 (the host port) joins or leaves an unknown-VLAN flood register.
void setUnknownVlanHost(OKU_TarnRegs* regs, bool registered, bool add)
{
    // The read call delivers all four masks together, though only the registered or the
    // unregistered one is changed and written back.
    uint32_t member = 0, unreg = 0, reg = 0, untag = 0;
    OKU_ANVL_getTarnUnkownVlanReg(regs, &member, &unreg, &reg, &untag);
    const uint32_t old = registered ? reg : unreg;
    // 0x1FE is the nine-port mask without bit 0, so the other ports stay members. Removing the
    // host turns 0x1FF into 0x1FE, and adding it turns 0x006 into 0x007.
    const uint32_t mask = add ? (old | 1u) : (old & 0x1FEu);
    if (registered)
        OKU_ANVL_setTarnUnknwnVlanRegMcastReg(regs, mask);
    else
        OKU_ANVL_setTarnUnknwnVlanUnregMcastReg(regs, mask);
}

// Sets what the host port receives by changing bypass, the multicast membership of port 0 and its
// port state. t->rxFilter is updated after the hardware steps, and a value that is refused leaves
// both as they were.
int32_t setRxFilter(AnvlTarn_Obj* t, uint8_t filter)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    if (filter > ANVL_TARN_RXFILTER_ALL)
        return ANVL_EINVALIDPARAMS;
    // This filter has its own routine, whose status decides whether the new value is recorded. On
    // failure the getter goes on reporting the previous filter.
    if (filter == ANVL_TARN_RXFILTER_BROADCAST) {
        const int32_t status = AnvlTarn_setRxFilterBcast(regs);
        if (status == ANVL_SOK)
            t->rxFilter = ANVL_TARN_RXFILTER_BROADCAST;
        return status;
    }
    // Receiving everything is done by bypassing the lookup, so the flood masks and multicast
    // entries are left alone.
    if (filter == ANVL_TARN_RXFILTER_ALL) {
        if (OKU_ANVL_isTarnBypassEnabled(regs) == 0)
            OKU_ANVL_enableTarnBypass(regs);
        OKU_ANVL_setTarnPortState(regs, 0, OKU_TARN_PORTSTATE_FORWARD);
        t->rxFilter = ANVL_TARN_RXFILTER_ALL;
        return ANVL_SOK;
    }
    // The filters below work through table entries and flood masks, so a bypass left on by the
    // receive-all filter has to be turned off first.
    if (OKU_ANVL_isTarnBypassEnabled(regs) != 0)
        OKU_ANVL_disableTarnBypass(regs);
    // Registered groups are joined by the multicast and all-multicast filters, unregistered ones
    // by all-multicast alone. For the remaining filters both flags are false and the host port is
    // taken out of both kinds of mask, which undoes an earlier multicast filter.
    const bool joinReg = filter == ANVL_TARN_RXFILTER_MULTICAST || filter == ANVL_TARN_RXFILTER_ALLMULTICAST;
    const bool joinUnreg = filter == ANVL_TARN_RXFILTER_ALLMULTICAST;
    if (OKU_ANVL_isTarnVlanAwareEnabled(regs) != 0) {
        setUnknownVlanHost(regs, true, joinReg);
        setUnknownVlanHost(regs, false, joinUnreg);
        // Multicast needs two calls because the masks move in opposite directions: the host joins
        // the registered one and leaves the unregistered one. For the other filters both masks
        // move the same way, so one call does it.
        if (filter == ANVL_TARN_RXFILTER_MULTICAST) {
            AnvlTarn_updateVlanMcastHostPortMask(regs, true, false, true);
            AnvlTarn_updateVlanMcastHostPortMask(regs, false, true, false);
        } else {
            AnvlTarn_updateVlanMcastHostPortMask(regs, true, true, joinReg);
        }
    }
    // Multicast address entries are updated whether or not the engine is VLAN-aware, since they
    // exist in both modes.
    AnvlTarn_updateMcastHostPortMask(regs, joinReg);
    // With this filter the unicast entries of port 0 are deleted as well as the port being
    // disabled. A later filter sets the port to forward again but does not bring those entries
    // back.
    if (filter == ANVL_TARN_RXFILTER_NOTHING) {
        (void)AnvlTarn_delPortUcastEntries(regs, 0);   // -18 is its completion
        OKU_ANVL_setTarnPortState(regs, 0, OKU_TARN_PORTSTATE_DISABLED);
    } else {
        OKU_ANVL_setTarnPortState(regs, 0, OKU_TARN_PORTSTATE_FORWARD);
    }
    t->rxFilter = static_cast<ANVL_TARN_RXFILTER_E>(filter);
    return ANVL_SOK;
}

// Source, destination and match mirroring are switched independently. The changes to the control
// word are gathered in a local copy and written once at the end, together with the port that
// receives the copies.
int32_t setPortMirror(AnvlTarn_Obj* t, const AnvlTarn_SetPortMirroringConfigInArgs& m)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    uint32_t control = OKU_ANVL_getTarnControlReg(regs);
    int32_t status = ANVL_SOK;
    if (m.enableSrc) {
        // All ports are written, not just those in the mask, so a port selected earlier and now
        // left out is cleared: mask 0x005 selects ports 0 and 2 and turns the rest off. When
        // source mirroring is disabled these per-port flags stay and only the common enable bit
        // goes.
        for (uint32_t p = 0; p < numPorts(t); ++p) OKU_ANVL_setTarnPortMirrorSouce(regs, p, m.srcPortNumMask >> p & 1u);
        control |= OKU_TARN_CONTROL_MIRROR_SRC_EN.mask;
    } else {
        control &= ~OKU_TARN_CONTROL_MIRROR_SRC_EN.mask;
    }
    if (m.enableDst) {
        control = (control & ~OKU_TARN_CONTROL_MIRROR_DEST_PORT.mask) |
                  OKU_fieldMake(m.destPortNum, OKU_TARN_CONTROL_MIRROR_DEST_PORT) | OKU_TARN_CONTROL_MIRROR_DST_EN.mask;
    } else {
        control &= ~OKU_TARN_CONTROL_MIRROR_DST_EN.mask;
    }
    if (m.enableMatch) {
        uint32_t index = 0;
        // The match is given as parameters and has to be turned into a table index. If that fails,
        // the match enable bit keeps its former value, the other settings are still written, and
        // the failure is returned.
        status = AnvlTarn_getMirrorMatchIndex(regs, &m.matchParams, &index);
        if (status == ANVL_SOK) {
            // The index is stored before the control word is written, so a match bit that was off
            // is not turned on with an old index behind it.
            OKU_ANVL_setTarnCtrl2MirrorMatchIndex(regs, index);
            control |= OKU_TARN_CONTROL_MIRROR_MATCH_EN.mask;
        }
    } else {
        control &= ~OKU_TARN_CONTROL_MIRROR_MATCH_EN.mask;
    }
    control = (control & ~OKU_TARN_CONTROL_MIRROR_TO_PORT.mask) |
              OKU_fieldMake(m.toPortNum, OKU_TARN_CONTROL_MIRROR_TO_PORT);
    OKU_ANVL_setTarnControlReg(regs, control);
    return status;
}

// The checks cover the whole record before the first register write, so a refused call changes no
// port. The count is checked first because it bounds both loops over trunkPortIndex.
int32_t setTrunk(AnvlTarn_Obj* t, const AnvlTarn_SetTrunkConfigInArgs& trunk)
{
    if (trunk.numPorts > ANVL_TARN_MAX_PORTS)
        return ANVL_EINVALIDPARAMS;
    for (uint32_t i = 0; i < trunk.numPorts; ++i) {
        if (trunk.trunkPortIndex[i] >= numPorts(t))
            return ANVL_EINVALIDPARAMS;
    }
    // Only the listed ports are touched. A port put in a trunk by an earlier call stays there when
    // it is not listed now.
    for (uint32_t i = 0; i < trunk.numPorts; ++i)
        OKU_ANVL_setTarnPortControlTrunk(t->anvlTarnRegBase, trunk.trunkPortIndex[i], 1, trunk.trunkId);
    // The values are matched to the fields by position, so their order must follow the declaration
    // of the structure.
    const OKU_ANVL_TARN_CTRL2_TRUNK_CONFIG cfg = {trunk.trunkHashBase, trunk.enableDstIP, trunk.enableSrcIP,
                                                  trunk.enableInnerVLAN, trunk.enablePri, trunk.enableSrc,
                                                  trunk.enableDst};
    OKU_ANVL_setTarnCtrl2TrunkParams(t->anvlTarnRegBase, &cfg);
    return ANVL_SOK;
}

// Works in two passes. The first checks all port numbers and rates, the second writes them, so a
// bad third record does not leave the first two ports already changed. With no ports listed, only
// the limiting side and the common enable are set.
int32_t setLimits(AnvlTarn_Obj* t, const AnvlTarn_SetBcastMcastRateLimitInArgs& l)
{
    if (l.numPorts > ANVL_TARN_MAX_PORTS)
        return ANVL_EINVALIDPARAMS;
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    for (uint32_t i = 0; i < l.numPorts; ++i) {
        const AnvlTarn_PortBcastMcastRateLimitParams& p = l.portPrms[i];
        if (p.portNum >= numPorts(t))
            return ANVL_EINVALIDPARAMS;
        // These counts serve the check alone and are dropped; AnvlTarn_setPortBcastMcastLimit
        // works them out again when it stores them.
        uint32_t bcast = 0, mcast = 0;
        if (!limitField(regs, t->tarnFreqHz, p.enableBRateLimitForPort, p.bcastLimitNumPktsPerSec, &bcast) ||
            !limitField(regs, t->tarnFreqHz, p.enableMRateLimitForPort, p.mcastLimitNumPktsPerSec, &mcast)) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: limits %u/%u packets/s of port %u above %u per period\n",
                       "AnvlTarn_setBcastMcastLimit", p.bcastLimitNumPktsPerSec, p.mcastLimitNumPktsPerSec, p.portNum,
                       kLimitMax);
            return ANVL_EINVALIDPARAMS;
        }
    }
    if (l.rateLimitAtTxPort)
        OKU_ANVL_enableTarnTxRateLimit(regs);
    else
        OKU_ANVL_disableTarnTxRateLimit(regs);
    for (uint32_t i = 0; i < l.numPorts; ++i) {
        const AnvlTarn_PortBcastMcastRateLimitParams& p = l.portPrms[i];
        const int32_t status =
            AnvlTarn_setPortBcastMcastLimit(regs, t->tarnFreqHz, p.portNum, p.enableBRateLimitForPort,
                                            p.bcastLimitNumPktsPerSec, p.enableMRateLimitForPort,
                                            p.mcastLimitNumPktsPerSec);
        if (status != ANVL_SOK)
            return status;
    }
    // The common enable comes after the port counts, so when limiting was off it starts with the
    // new limits in place.
    OKU_ANVL_enableTarnRateLimit(regs);
    return ANVL_SOK;
}

// The output array is packed: only ports with a limit are listed, and portNum in each record says
// which port it is. Limits on ports 1 and 4 give numPorts = 2 with those two in slots 0 and 1.
// While limiting is off as a whole no port is listed, even if counts are still stored.
void getLimits(AnvlTarn_Obj* t, AnvlTarn_GetBcastMcastRateLimitOutArgs& o)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    o.rateLimitEnabled = OKU_ANVL_isTarnRateLimitEnabled(regs) != 0;
    o.rateLimitAtTxPort = OKU_ANVL_isTarnTxRateLimitEnabled(regs) != 0;
    o.numPorts = 0;
    if (!o.rateLimitEnabled)
        return;
    for (uint32_t p = 0; p < numPorts(t); ++p) {
        AnvlTarn_PortBcastMcastRateLimitParams e = {p, false, false, 0, 0};
        bool bcast = false, mcast = false;
        AnvlTarn_getPortBcastMcastLimit(regs, t->tarnFreqHz, p, &bcast, &e.bcastLimitNumPktsPerSec, &mcast,
                                        &e.mcastLimitNumPktsPerSec);
        e.enableBRateLimitForPort = bcast;
        e.enableMRateLimitForPort = mcast;
        if (bcast || mcast)
            o.portPrms[o.numPorts++] = e;
    }
}

// The software aging tick: every tarnTickTimeOutCount-th call ages the table once.
int32_t ageEntries(AnvlTarn_Obj* t)
{
    // When the engine ages on its own, or the period is 0, the command does nothing and reports
    // success, so a caller may send it in either mode.
    if (!t->tarnSoftTimerActive || t->tarnTickTimeOutCount == 0)
        return ANVL_SOK;
    // With a count of 5000 the first 4999 calls return here and call 5000 goes on to age the
    // table.
    if (++t->tarnSoftTickCount < t->tarnTickTimeOutCount)
        return ANVL_SOK;
    // The counter is reset before the hardware is started, so an age-out that fails is tried again
    // after a full period and not on the next call.
    t->tarnSoftTickCount = 0;
    OKU_ANVL_startTarnAgeOutNow(t->anvlTarnRegBase);
    for (uint32_t i = 0; i < kAgeOutPolls; ++i) {
        if (OKU_ANVL_isTarnAgeOutDone(t->anvlTarnRegBase) != 0)
            return ANVL_SOK;
    }
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: age-out did not complete\n", "AnvlTarn_ageTarnEntries");
    return ANVL_EFAIL;
}

// addrCount is how many addresses the caller's buffer can hold of those found, while
// totalPortMacAddrCount is all of them. With room for 8 and 12 found they are 8 and 12, and the
// difference tells the caller to come back with a larger buffer. The returned macAddr is the
// caller's own pointer.
int32_t getPortMacAddr(AnvlTarn_Obj* t, const AnvlTarn_GetPortMacAddrInArgs& a, AnvlTarn_GetPortMacAddrOutArgs& o)
{
    const int32_t status =
        AnvlTarn_getPortMacAddr(t->anvlTarnRegBase, a.portNum, a.macAddr, a.maxNumAddr, &o.totalPortMacAddrCount);
    if (status != ANVL_SOK)
        return status;
    o.macAddr = a.macAddr;
    o.addrCount = AnvlUtils_min(a.maxNumAddr, o.totalPortMacAddrCount);
    return ANVL_SOK;
}

// Whatever status the search fails with, the caller gets ANVL_ENOVLAN. The null arguments are
// details of the entry that are not needed here; only its index is.
int32_t removeVlan(OKU_TarnRegs* regs, const AnvlTarn_VlanIdInfo& v)
{
    const uint32_t size = AnvlTarn_getMaxTarnEntries(regs);
    uint32_t index = 0;
    if (AnvlTarn_findVlan(regs, v.vlanId, v.outerVlanFlag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, &index) !=
        ANVL_SOK)
        return ANVL_ENOVLAN;
    if (index < size)
        AnvlTarn_clearTableEntry(regs, index);
    return ANVL_SOK;
}

// `index` by reference: it is read here, after the find that fills it has run (the order in
// which a call's arguments are evaluated is not fixed).
int32_t clearFound(OKU_TarnRegs* regs, int32_t found, const uint32_t& index)
{
    if (found != ANVL_SOK)
        return found;
    AnvlTarn_clearTableEntry(regs, index);
    return ANVL_SOK;
}

// An IPv6 classifier fills two entries, and leaving one behind would keep a table slot occupied by
// half an address. The pair delete is tried first; it clears nothing when it returns false, and
// then the found entry is cleared by itself.
int32_t removeIpv6(OKU_TarnRegs* regs, const AnvlTarn_Ipv6EntryInfo& a)
{
    uint32_t index = 0;
    const int32_t found = AnvlTarn_findIPv6Addr(regs, a.ipv6Addr, a.numLSBIgnoreBits, &index);
    if (found != ANVL_SOK)
        return found;
    if (!AnvlTarn_delIPv6HighEntry(regs, index))
        AnvlTarn_clearTableEntry(regs, index);
    return ANVL_SOK;
}

// Reads the register block word by word and prints the words that are not zero. The printed number
// is the word index, not the byte offset: the register at offset 0x8 shows as 2.
void printRegs(const OKU_TarnRegs* regs)
{
    for (uint32_t i = 0; i < OKU_TARN_REGS_BYTES / 4; ++i) {
        const uint32_t v = OKU_tarnRead(regs, 4 * i);
        if (v != 0)
            AnvlUtils_printf("TARN: %u: 0x%08x\n", static_cast<unsigned>(i), static_cast<unsigned>(v));
    }
}

// portNum is a trunk number when the trunk flag is set, so the limit it is checked against changes
// with the flag. The index of the entry goes straight into the output record.
int32_t addUnicastCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_SetUcastEntryInArgs& a = Anvl_inArgs<AnvlTarn_SetUcastEntryInArgs>(p);
    // The entry's port field would keep the low bits of a wider number: another port.
    if (a.info.portNum >= (a.info.trunk ? kTrunks : numPorts(t)))
        return ANVL_EINVALIDPARAMS;
    // A supervisory entry is stored as a blocked and secure one.
    const uint32_t blocked = a.info.super || a.info.blocked ? 1 : 0;
    const uint32_t secure = a.info.super || a.info.secure ? 1 : 0;
    return AnvlTarn_addUcastAddr(regs, a.info.portNum, a.addr.addr, a.addr.vlanId, blocked, secure,
                                 a.info.ageable ? 1 : 0, a.info.trunk ? 1 : 0,
                                 &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex);
}

// The address and the number of ignored bits are not checked here: AnvlTarn_addMcastAddr refuses a
// unicast address and more than 10 ignored bits.
int32_t addMulticastCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_SetMcastEntryInArgs& a = Anvl_inArgs<AnvlTarn_SetMcastEntryInArgs>(p);
    return AnvlTarn_addMcastAddr(regs, a.addr.addr, a.addr.vlanId, a.info.portMask, a.info.superFlag ? 1 : 0,
                                 a.info.fwdState, a.info.numIgnBits,
                                 &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex);
}

int32_t addVlanCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_VlanEntryInfo& v = Anvl_inArgs<AnvlTarn_VlanEntryInfo>(p);
    return AnvlTarn_addVlan(regs, v.vlanIdInfo.vlanId, v.vlanIdInfo.outerVlanFlag, v.vlanMemberList,
                            v.unregMcastFloodMask, v.regMcastFloodMask, v.forceUntaggedEgressMask, v.noLearnMask,
                            v.vidIngressCheck, v.limitIPNxtHdr, v.disallowIPFragmentation,
                            &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex);
}

// The null last argument drops the flag that says whether an entry was newly made. The caller gets
// just the index, which may belong to an entry that already existed; the IPv4, IPv6 and EtherType
// commands below do the same.
int32_t addOuiCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return AnvlTarn_addOuiAddr(regs, Anvl_inArgs<AnvlTarn_OuiEntryInfo>(p).ouiAddr,
                               &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex, nullptr);
}

int32_t addIpv4Cmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_Ipv4EntryInfo& a = Anvl_inArgs<AnvlTarn_Ipv4EntryInfo>(p);
    return AnvlTarn_addIPv4Addr(regs, a.ipv4Addr, a.numLSBIgnoreBits,
                                &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex, nullptr);
}

int32_t addIpv6Cmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_Ipv6EntryInfo& a = Anvl_inArgs<AnvlTarn_Ipv6EntryInfo>(p);
    return AnvlTarn_addIPv6Addr(regs, a.ipv6Addr, a.numLSBIgnoreBits,
                                &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex, nullptr);
}

int32_t addEtherTypeCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return AnvlTarn_addEtherType(regs, Anvl_inArgs<AnvlTarn_EtherTypeEntryInfo>(p).etherType,
                                 &Anvl_outArgs<AnvlTarn_AddEntryOutArgs>(p).tarnEntryIndex, nullptr);
}

int32_t lookupUnicastCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_MacAddrInfo& a = Anvl_inArgs<AnvlTarn_MacAddrInfo>(p);
    return AnvlTarn_lookupUcastAddr(regs, a.addr, a.vlanId, &Anvl_outArgs<AnvlTarn_GetUcastEntryOutArgs>(p));
}

int32_t lookupMulticastCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_GetMcastEntryInArgs& a = Anvl_inArgs<AnvlTarn_GetMcastEntryInArgs>(p);
    return AnvlTarn_lookupMcastAddr(regs, a.addr.addr, a.addr.vlanId, a.numIgnBits,
                                    &Anvl_outArgs<AnvlTarn_GetMcastEntryOutArgs>(p));
}

int32_t lookupVlanCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_VlanIdInfo& v = Anvl_inArgs<AnvlTarn_VlanIdInfo>(p);
    AnvlTarn_GetVlanEntryOutArgs& o = Anvl_outArgs<AnvlTarn_GetVlanEntryOutArgs>(p);
    return AnvlTarn_findVlan(regs, v.vlanId, v.outerVlanFlag, &o.vlanMemberList, &o.unregMcastFloodMask,
                             &o.regMcastFloodMask, &o.forceUntaggedEgressMask, &o.noLearnMask, &o.vidIngressCheck,
                             &o.limitIPNxtHdr, &o.disallowIPFragmentation, &o.tarnEntryIndex);
}

// Removes one entry per call. With VLAN id 0 the search accepts any VLAN and the lowest index
// wins, so an address present in several VLANs needs repeated calls until the search fails.
int32_t removeAddrCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_MacAddrInfo& a = Anvl_inArgs<AnvlTarn_MacAddrInfo>(p);
    uint32_t index = 0;
    return clearFound(regs, AnvlTarn_findAddr(regs, a.addr, a.vlanId, &index), index);
}

int32_t removeVlanCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return removeVlan(regs, Anvl_inArgs<AnvlTarn_VlanIdInfo>(p));
}

int32_t removeOuiCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    uint32_t index = 0;
    return clearFound(regs, AnvlTarn_findOuiAddr(regs, Anvl_inArgs<AnvlTarn_OuiEntryInfo>(p).ouiAddr, &index), index);
}

// The ignore count goes into the search with the address because the two together make up a
// classifier; the same address can be in the table with another count.
int32_t removeIpv4Cmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_Ipv4EntryInfo& a = Anvl_inArgs<AnvlTarn_Ipv4EntryInfo>(p);
    uint32_t index = 0;
    return clearFound(regs, AnvlTarn_findIPv4Addr(regs, a.ipv4Addr, a.numLSBIgnoreBits, &index), index);
}

int32_t removeIpv6Cmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return removeIpv6(regs, Anvl_inArgs<AnvlTarn_Ipv6EntryInfo>(p));
}

int32_t removeEtherTypeCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    uint32_t index = 0;
    return clearFound(regs, AnvlTarn_findEtherType(regs, Anvl_inArgs<AnvlTarn_EtherTypeEntryInfo>(p).etherType, &index),
                      index);
}

int32_t setPolicerCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    const AnvlTarn_SetPolicerEntryInArgs& a = Anvl_inArgs<AnvlTarn_SetPolicerEntryInArgs>(p);
    return AnvlTarn_setPolicer(regs, &a.policerMatch, a.peakRateInBitsPerSec, a.commitRateInBitsPerSec, freq,
                               a.threadIdEnable, a.threadId, &Anvl_outArgs<AnvlTarn_SetPolicerEntryOutArgs>(p));
}

int32_t getPolicerCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    return AnvlTarn_getPolicer(regs, &Anvl_inArgs<AnvlTarn_PolicerMatchParams>(p),
                               &Anvl_outArgs<AnvlTarn_GetPolicerEntryOutArgs>(p), freq);
}

// Callers name a policer by what it matches, not by its index, so it is looked up first. A failed
// lookup is returned as it is and nothing is deleted.
int32_t delPolicerCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_DelPolicerEntryInArgs& a = Anvl_inArgs<AnvlTarn_DelPolicerEntryInArgs>(p);
    uint32_t index = 0;
    const int32_t found = AnvlTarn_getPolicerIndex(regs, &a.policerMatch, &index);
    return found != ANVL_SOK ? found : AnvlTarn_delPolicerEntry(regs, index, a.delTarnEntryMask);
}

int32_t dumpTableCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    AnvlTarn_dumpTable(regs);
    return ANVL_SOK;
}

int32_t dumpPolicerEntriesCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    AnvlTarn_dumpPolicerEntries(regs);
    return ANVL_SOK;
}

// The caller chooses whether reading also clears the statistics, unlike the dump, which leaves
// them in place. When no policer matches, the output record is not written.
int32_t getPolicerStatsCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_GetPolicerStatsInArgs& a = Anvl_inArgs<AnvlTarn_GetPolicerStatsInArgs>(p);
    AnvlTarn_GetPolicerStatsOutArgs& o = Anvl_outArgs<AnvlTarn_GetPolicerStatsOutArgs>(p);
    uint32_t index = 0;
    const int32_t found = AnvlTarn_getPolicerIndex(regs, &a.policerInfo, &index);
    if (found != ANVL_SOK)
        return found;
    AnvlTarn_getPolicerStats(regs, index, &o.policerHit, &o.policerRedHit, &o.policerYellowHit, a.clearStats);
    return ANVL_SOK;
}

int32_t setPortMirrorCfgCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    return setPortMirror(t, Anvl_inArgs<AnvlTarn_SetPortMirroringConfigInArgs>(p));
}

int32_t setTrunkCfgCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    return setTrunk(t, Anvl_inArgs<AnvlTarn_SetTrunkConfigInArgs>(p));
}

int32_t setOamLoopbackCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    OKU_ANVL_setTarnOAMLpbkControl(regs, Anvl_inArgs<AnvlTarn_SetOAMLoopbackInArgs>(p).enableLpbkPortMask);
    return ANVL_SOK;
}

int32_t delAllEntriesCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return AnvlTarn_delAllEntries(regs);
}

int32_t setRxFilterCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    return setRxFilter(t, Anvl_inArgs<AnvlTarn_HostRxFilterParams>(p).rxFilter);
}

// Reports the filter remembered in the object, not one worked out from the registers. That is the
// direct filter after open, and afterwards the last one that was set successfully.
int32_t getRxFilterCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    Anvl_outArgs<AnvlTarn_HostRxFilterParams>(p).rxFilter = t->rxFilter;
    return ANVL_SOK;
}

// The state number goes to the register without translation, so the ANVL_TARN_PORTSTATE values
// must stay equal to the hardware's. Both fields are checked before the write, as the port number
// picks the register.
int32_t setPortStateCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_SetPortStateInArgs& a = Anvl_inArgs<AnvlTarn_SetPortStateInArgs>(p);
    if (a.portNum >= numPorts(t) || a.portState > ANVL_TARN_PORTSTATE_FORWARD)
        return ANVL_EINVALIDPARAMS;
    OKU_ANVL_setTarnPortState(regs, a.portNum, a.portState);
    return ANVL_SOK;
}

int32_t setBcastMcastLimitCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    return setLimits(t, Anvl_inArgs<AnvlTarn_SetBcastMcastRateLimitInArgs>(p));
}

int32_t setDefaultThreadCfgCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const AnvlTarn_SetDefaultThreadConfigInArgs& a = Anvl_inArgs<AnvlTarn_SetDefaultThreadConfigInArgs>(p);
    return AnvlTarn_setPolicerDefaultThreadConfig(regs, a.defaultThreadEnable, a.threadId, a.enablePriorityOR,
                                                  a.disableMacPortDefaultThread);
}

int32_t ageTarnEntriesCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    return ageEntries(t);
}

int32_t setInterVlanCfgCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    return AnvlTarn_setInterVlanConfig(regs, freq, &Anvl_inArgs<AnvlTarn_SetInterVLANConfigInArgs>(p),
                                       &Anvl_outArgs<AnvlTarn_SetInterVLANConfigOutArgs>(p));
}

// The status is passed on unchanged. A completed delete reports -18 here, as setRxFilter notes, so
// callers must not take everything but ANVL_SOK for a failure.
int32_t delLearntEntriesCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return AnvlTarn_delPortUcastEntries(regs, Anvl_inArgs<AnvlTarn_DelLearntEntriesInArgs>(p).portNum);
}

int32_t setPolicerThreadCfgCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    const AnvlTarn_SetPolicerThreadConfigInArgs& a = Anvl_inArgs<AnvlTarn_SetPolicerThreadConfigInArgs>(p);
    return AnvlTarn_configThreadPolicer(regs, freq, &a.policerMatch, a.threadIdEnable, a.threadId,
                                        &Anvl_outArgs<AnvlTarn_SetPolicerThreadConfigOutArgs>(p));
}

int32_t getPortMacAddrCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    return getPortMacAddr(t, Anvl_inArgs<AnvlTarn_GetPortMacAddrInArgs>(p),
                          Anvl_outArgs<AnvlTarn_GetPortMacAddrOutArgs>(p));
}

// Clears the three enable bits in one write. The per-port source flags, the port numbers and the
// match index stay in their registers.
int32_t disablePortMirrorCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    OKU_ANVL_setTarnControlReg(regs, OKU_ANVL_getTarnControlReg(regs) &
                                         ~(OKU_TARN_CONTROL_MIRROR_SRC_EN.mask | OKU_TARN_CONTROL_MIRROR_DST_EN.mask |
                                           OKU_TARN_CONTROL_MIRROR_MATCH_EN.mask));
    return ANVL_SOK;
}

// Turns off the common switch alone; the counts stay in the port control registers. A later limit
// command that turns it on again also brings back the old limits of ports it does not list.
int32_t disableBcastMcastLimitCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    OKU_ANVL_disableTarnRateLimit(regs);
    return ANVL_SOK;
}

int32_t setPolicerGlobalConfigCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    return AnvlTarn_setPolicerControl(regs, freq, &Anvl_inArgs<AnvlTarn_SetPolicerGlobalConfigInArgs>(p));
}

int32_t getBcastMcastLimitCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    getLimits(t, Anvl_outArgs<AnvlTarn_GetBcastMcastRateLimitOutArgs>(p));
    return ANVL_SOK;
}

int32_t getPortStateCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t port = Anvl_inArgs<AnvlTarn_GetPortStateInArgs>(p).portNum;
    if (port >= numPorts(t))
        return ANVL_EINVALIDPARAMS;
    uint8_t state = 0;
    OKU_ANVL_getTarnPortState(regs, port, &state);
    Anvl_outArgs<AnvlTarn_GetPortStateOutArgs>(p).portState = static_cast<ANVL_TARN_PORTSTATE_E>(state);
    return ANVL_SOK;
}

int32_t getDefaultThreadCfgCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    return AnvlTarn_getPolicerDefaultThreadConfig(regs, &Anvl_outArgs<AnvlTarn_GetDefaultThreadConfigOutArgs>(p));
}

int32_t printRegsCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms*)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    printRegs(regs);
    return ANVL_SOK;
}

int32_t getPolicerGlobalConfigCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    return AnvlTarn_getPolicerControl(regs, freq, &Anvl_outArgs<AnvlTarn_GetPolicerGlobalConfigOutArgs>(p));
}

// The input is a bare 32-bit number and not a structure. Copying its bytes makes no demand on how
// the caller's buffer is aligned, and the row in the table has already fixed its size at four
// bytes.
int32_t delAllPolicerThreadIdCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    uint32_t thread;
    memcpy(&thread, p->inArgs, sizeof thread);
    return AnvlTarn_delAllPolicerThreadId(regs, thread);
}

int32_t blockClassifierHostPortCmd(AnvlTarn_Obj* t, const Anvl_IoctlPrms* p)
{
    OKU_TarnRegs* regs = t->anvlTarnRegBase;
    const uint32_t freq = t->tarnFreqHz;
    return AnvlTarn_blockClassifierToHostPort(regs, freq, &Anvl_inArgs<AnvlTarn_PolicerMatchParams>(p),
                                              &Anvl_outArgs<AnvlTarn_BlockClassifierHostPortOutArgs>(p));
}

}  // namespace

// One row per command, row k for command 0x20000 + k: its exact record sizes (0: none looked at)
// and its function, given checked records. A row without a function is a command the lookup
// engine does not carry out.
#define ANVL_TARN_ROW(name, in, out, fxn) {ANVL_TARN_IOCTL_##name, in, out, fxn}
// AnvlTarn_ioctl picks a row by position, so a row must stay at its command's number. That is why
// the command without a function still has a row: taking it out would shift all those after it.
constexpr AnvlTarn_IoctlValidateEntry AnvlTarnIoctlInfo[ANVL_TARN_NUM_IOCTLS] = {
    ANVL_TARN_ROW(ADD_UNICAST, sizeof(AnvlTarn_SetUcastEntryInArgs), sizeof(AnvlTarn_AddEntryOutArgs), addUnicastCmd),
    ANVL_TARN_ROW(ADD_MULTICAST, sizeof(AnvlTarn_SetMcastEntryInArgs), sizeof(AnvlTarn_AddEntryOutArgs),
                  addMulticastCmd),
    ANVL_TARN_ROW(ADD_VLAN, sizeof(AnvlTarn_VlanEntryInfo), sizeof(AnvlTarn_AddEntryOutArgs), addVlanCmd),
    ANVL_TARN_ROW(ADD_OUI, sizeof(AnvlTarn_OuiEntryInfo), sizeof(AnvlTarn_AddEntryOutArgs), addOuiCmd),
    ANVL_TARN_ROW(ADD_IPV4ADDR, sizeof(AnvlTarn_Ipv4EntryInfo), sizeof(AnvlTarn_AddEntryOutArgs), addIpv4Cmd),
    ANVL_TARN_ROW(ADD_IPV6ADDR, sizeof(AnvlTarn_Ipv6EntryInfo), sizeof(AnvlTarn_AddEntryOutArgs), addIpv6Cmd),
    ANVL_TARN_ROW(ADD_ETHERTYPE, sizeof(AnvlTarn_EtherTypeEntryInfo), sizeof(AnvlTarn_AddEntryOutArgs),
                  addEtherTypeCmd),
    ANVL_TARN_ROW(LOOKUP_UNICAST, sizeof(AnvlTarn_MacAddrInfo), sizeof(AnvlTarn_GetUcastEntryOutArgs),
                  lookupUnicastCmd),
    ANVL_TARN_ROW(LOOKUP_MULTICAST, sizeof(AnvlTarn_GetMcastEntryInArgs), sizeof(AnvlTarn_GetMcastEntryOutArgs),
                  lookupMulticastCmd),
    ANVL_TARN_ROW(LOOKUP_VLAN, sizeof(AnvlTarn_VlanIdInfo), sizeof(AnvlTarn_GetVlanEntryOutArgs), lookupVlanCmd),
    ANVL_TARN_ROW(REMOVE_ADDR, sizeof(AnvlTarn_MacAddrInfo), 0, removeAddrCmd),
    ANVL_TARN_ROW(REMOVE_VLAN, sizeof(AnvlTarn_VlanIdInfo), 0, removeVlanCmd),
    ANVL_TARN_ROW(REMOVE_OUI, sizeof(AnvlTarn_OuiEntryInfo), 0, removeOuiCmd),
    ANVL_TARN_ROW(REMOVE_IPV4ADDR, sizeof(AnvlTarn_Ipv4EntryInfo), 0, removeIpv4Cmd),
    ANVL_TARN_ROW(REMOVE_IPV6ADDR, sizeof(AnvlTarn_Ipv6EntryInfo), 0, removeIpv6Cmd),
    ANVL_TARN_ROW(REMOVE_ETHERTYPE, sizeof(AnvlTarn_EtherTypeEntryInfo), 0, removeEtherTypeCmd),
    ANVL_TARN_ROW(SET_POLICER, sizeof(AnvlTarn_SetPolicerEntryInArgs), sizeof(AnvlTarn_SetPolicerEntryOutArgs),
                  setPolicerCmd),
    ANVL_TARN_ROW(GET_POLICER, sizeof(AnvlTarn_PolicerMatchParams), sizeof(AnvlTarn_GetPolicerEntryOutArgs),
                  getPolicerCmd),
    ANVL_TARN_ROW(DEL_POLICER, sizeof(AnvlTarn_DelPolicerEntryInArgs), 0, delPolicerCmd),
    ANVL_TARN_ROW(DUMP_TABLE, 0, 0, dumpTableCmd),
    ANVL_TARN_ROW(DUMP_POLICER_ENTRIES, 0, 0, dumpPolicerEntriesCmd),
    ANVL_TARN_ROW(GET_POLICER_STATS, sizeof(AnvlTarn_GetPolicerStatsInArgs), sizeof(AnvlTarn_GetPolicerStatsOutArgs),
                  getPolicerStatsCmd),
    ANVL_TARN_ROW(SET_PORT_MIRROR_CFG, sizeof(AnvlTarn_SetPortMirroringConfigInArgs), 0, setPortMirrorCfgCmd),
    ANVL_TARN_ROW(SET_TRUNK_CFG, sizeof(AnvlTarn_SetTrunkConfigInArgs), 0, setTrunkCfgCmd),
    ANVL_TARN_ROW(SET_OAMLPBK_CFG, sizeof(AnvlTarn_SetOAMLoopbackInArgs), 0, setOamLoopbackCmd),
    ANVL_TARN_ROW(DEL_ALL_ENTRIES, 0, 0, delAllEntriesCmd),
    ANVL_TARN_ROW(SET_RX_FILTER, sizeof(AnvlTarn_HostRxFilterParams), 0, setRxFilterCmd),
    ANVL_TARN_ROW(GET_RX_FILTER, 0, sizeof(AnvlTarn_HostRxFilterParams), getRxFilterCmd),
    ANVL_TARN_ROW(SET_PORT_STATE, sizeof(AnvlTarn_SetPortStateInArgs), 0, setPortStateCmd),
    ANVL_TARN_ROW(SET_BCAST_MCAST_LIMIT, sizeof(AnvlTarn_SetBcastMcastRateLimitInArgs), 0, setBcastMcastLimitCmd),
    ANVL_TARN_ROW(SET_DEFAULT_THREADCFG, sizeof(AnvlTarn_SetDefaultThreadConfigInArgs), 0, setDefaultThreadCfgCmd),
    ANVL_TARN_ROW(AGE_TARN_ENTRIES, 0, 0, ageTarnEntriesCmd),
    ANVL_TARN_ROW(SET_INTERVLAN_CFG, sizeof(AnvlTarn_SetInterVLANConfigInArgs),
                  sizeof(AnvlTarn_SetInterVLANConfigOutArgs), setInterVlanCfgCmd),
    ANVL_TARN_ROW(GET_INTERVLAN_CFG, 0, 0, nullptr),
    ANVL_TARN_ROW(DEL_LEARNT_ENTRIES, sizeof(AnvlTarn_DelLearntEntriesInArgs), 0, delLearntEntriesCmd),
    ANVL_TARN_ROW(SET_POLICER_THREADCFG, sizeof(AnvlTarn_SetPolicerThreadConfigInArgs),
                  sizeof(AnvlTarn_SetPolicerThreadConfigOutArgs), setPolicerThreadCfgCmd),
    ANVL_TARN_ROW(GET_PORT_MACADDR, sizeof(AnvlTarn_GetPortMacAddrInArgs), sizeof(AnvlTarn_GetPortMacAddrOutArgs),
                  getPortMacAddrCmd),
    ANVL_TARN_ROW(DISABLE_PORT_MIRROR, 0, 0, disablePortMirrorCmd),
    ANVL_TARN_ROW(DISABLE_BCAST_MCAST_LIMIT, 0, 0, disableBcastMcastLimitCmd),
    ANVL_TARN_ROW(SET_POLICER_GLOBAL_CONFIG, sizeof(AnvlTarn_SetPolicerGlobalConfigInArgs), 0,
                  setPolicerGlobalConfigCmd),
    ANVL_TARN_ROW(GET_BCAST_MCAST_LIMIT, 0, sizeof(AnvlTarn_GetBcastMcastRateLimitOutArgs), getBcastMcastLimitCmd),
    ANVL_TARN_ROW(GET_PORT_STATE, sizeof(AnvlTarn_GetPortStateInArgs), sizeof(AnvlTarn_GetPortStateOutArgs),
                  getPortStateCmd),
    ANVL_TARN_ROW(GET_DEFAULT_THREADCFG, 0, sizeof(AnvlTarn_GetDefaultThreadConfigOutArgs), getDefaultThreadCfgCmd),
    ANVL_TARN_ROW(PRINT_REGS, 0, 0, printRegsCmd),
    ANVL_TARN_ROW(GET_POLICER_GLOBAL_CONFIG, 0, sizeof(AnvlTarn_GetPolicerGlobalConfigOutArgs),
                  getPolicerGlobalConfigCmd),
    ANVL_TARN_ROW(DEL_ALL_POLICER_THREADID, sizeof(uint32_t), 0, delAllPolicerThreadIdCmd),
    ANVL_TARN_ROW(BLOCK_CLASSIFIER_HOSTPORT, sizeof(AnvlTarn_PolicerMatchParams),
                  sizeof(AnvlTarn_BlockClassifierHostPortOutArgs), blockClassifierHostPortCmd),
};
#undef ANVL_TARN_ROW

namespace {

// Checked by the compiler, because a row out of place would run another command's function with
// the wrong record sizes. It also catches a row left out at the end: the array would be filled up
// with a zero command number, which does not equal base + k.
constexpr bool rowsInOrder()
{
    for (uint32_t k = 0; k < ANVL_TARN_NUM_IOCTLS; ++k)
        if (AnvlTarnIoctlInfo[k].cmd != ANVL_IOCTL_TARN_BASE + k)
            return false;
    return true;
}
static_assert(rowsInOrder());

}  // namespace

// Fills in the defaults; what is not named stays zero or false. The engine is enabled, ages by
// itself every 5000 ms, is VLAN-aware and floods unknown VLANs to all nine ports. Since
// anvlVlanAwareMode stays false, open adds no port VLANs unless the caller sets it.
void AnvlTarn_initParams(AnvlTarn_Config* cfg)
{
    memset(cfg, 0, sizeof *cfg);
    cfg->modeFlags = 0x1;
    cfg->policerGlobalConfig.policingEnable = true;
    cfg->policerGlobalConfig.redDropEnable = true;
    cfg->agingConfig = {true, 5000};
    cfg->vlanConfig.tarnVlanAwareMode = true;
    cfg->vlanConfig.unknownRegMcastFloodMask = ANVL_TARN_PORT_MASK;
    cfg->vlanConfig.unknownUnregMcastFloodMask = ANVL_TARN_PORT_MASK;
    cfg->vlanConfig.unknownVlanMemberListMask = ANVL_TARN_PORT_MASK;
    cfg->nwSecCfg.enableVid0Mode = true;
    // These masks take effect only when the caller turns on the port VLANs. They are filled in
    // beforehand so that such a caller does not end up with VLANs that have no members.
    for (AnvlTarn_PortConfig& port : cfg->portCfg) {
        port.pvidCfg.vlanMemberList = ANVL_TARN_PORT_MASK;
        port.pvidCfg.unregMcastFloodMask = ANVL_TARN_PORT_MASK;
        port.pvidCfg.regMcastFloodMask = ANVL_TARN_PORT_MASK;
    }
}

// The register is read first so that fields not set here, such as the broadcast and multicast
// limits, keep their values. The port is always left disabled, whatever its state was; it passes
// traffic only after a later port-state or filter command.
void AnvlTarn_setTarnPortConfig(OKU_TarnRegs* regs, uint32_t port, const AnvlTarn_PortConfig* cfg,
                                bool disableMacAuthForPort)
{
    OKU_ANVL_TARN_PORTCONTROL ctl = {};
    OKU_ANVL_getTarnPortControlReg(regs, port, &ctl);
    ctl.portState = OKU_TARN_PORTSTATE_DISABLED;
    ctl.dropUntaggedEnable = cfg->vlanCfg.dropUntagged ? 1 : 0;
    ctl.vidIngressCheckEnable = cfg->vlanCfg.vidIngressCheck ? 1 : 0;
    ctl.dropDualVlan = cfg->vlanCfg.dropDualVlan ? 1 : 0;
    ctl.dropDoubleVlan = cfg->vlanCfg.dropDoubleVlan ? 1 : 0;
    ctl.noLearnModeEnable = cfg->learningCfg.noLearn ? 1 : 0;
    ctl.noSaUpdateEnable = cfg->learningCfg.noSaUpdateEnable ? 1 : 0;
    ctl.macOnlyEnable = cfg->macModeCfg.macOnlyEnable ? 1 : 0;
    ctl.macOnlyCafEnable = cfg->macModeCfg.macOnlyCafEnable ? 1 : 0;
    ctl.macAuthDisable = disableMacAuthForPort ? 1 : 0;
    OKU_ANVL_setTarnPortControlReg(regs, port, &ctl);
}

// Bits above the nine ports are cut off before the write, so a mask of 0xFFF is stored as 0x1FF.
void AnvlTarn_setUnknownVlanConfig(OKU_TarnRegs* regs, uint32_t memberList, uint32_t forceUntaggedEgress,
                                   uint32_t regMcastFloodMask, uint32_t unregMcastFloodMask)
{
    OKU_ANVL_setTarnUnknwnVlanMemberReg(regs, memberList & ANVL_TARN_PORT_MASK);
    OKU_ANVL_setTarnUnknwnVlanUntagReg(regs, forceUntaggedEgress & ANVL_TARN_PORT_MASK);
    OKU_ANVL_setTarnUnknwnVlanRegMcastReg(regs, regMcastFloodMask & ANVL_TARN_PORT_MASK);
    OKU_ANVL_setTarnUnknwnVlanUnregMcastReg(regs, unregMcastFloodMask & ANVL_TARN_PORT_MASK);
}

// Prescale periods per second; at least 1, so a prescale above the clock cannot divide by 0.
static uint32_t periodsPerSecond(const OKU_TarnRegs* regs, uint32_t tarnFreq)
{
    uint32_t prescale = OKU_ANVL_getTarnPrescaleReg(regs);
    if (prescale == 0)
        prescale = 1;
    // Whole periods only; the remainder is dropped. A 250 MHz clock with a prescale of 250000
    // gives 1000, and a prescale larger than the clock gives 0, which the next line raises to 1.
    const uint32_t periods = tarnFreq / prescale;
    return periods == 0 ? 1 : periods;
}

// Rounds down to whole packets per period. At 1000 periods per second, 1500 packets per second
// become 1, and 255999 become 255, the largest count that fits. A rate below one packet per period
// becomes 0, which means no limit.
uint32_t AnvlTarn_mapNumPktsPerSec2RateLimit(const OKU_TarnRegs* regs, uint32_t tarnFreq, uint32_t pps)
{
    return pps / periodsPerSecond(regs, tarnFreq);
}

// The reverse of the mapping above, without what the rounding lost: 1500 packets per second stored
// as 1 reads back as 1000.
uint32_t AnvlTarn_mapRateLimit2NumPktsPerSec(const OKU_TarnRegs* regs, uint32_t tarnFreq, uint32_t value)
{
    return value * periodsPerSecond(regs, tarnFreq);
}

// Both counts are checked before the register is read, so a refusal changes neither limit. The
// port number is not checked here; the caller must have done so, as setLimits does. Both limits
// are replaced together, and one that is not enabled is stored as 0.
int32_t AnvlTarn_setPortBcastMcastLimit(OKU_TarnRegs* regs, uint32_t tarnFreqHz, uint32_t port, bool enableB,
                                        uint32_t bcastPps, bool enableM, uint32_t mcastPps)
{
    uint32_t bcast = 0, mcast = 0;
    if (!limitField(regs, tarnFreqHz, enableB, bcastPps, &bcast) ||
        !limitField(regs, tarnFreqHz, enableM, mcastPps, &mcast))
        return ANVL_EINVALIDPARAMS;
    OKU_ANVL_TARN_PORTCONTROL ctl = {};
    OKU_ANVL_getTarnPortControlReg(regs, port, &ctl);
    ctl.bcastLimit = bcast;
    ctl.mcastLimit = mcast;
    OKU_ANVL_setTarnPortControlReg(regs, port, &ctl);
    return ANVL_SOK;
}

// No enable flag is read: a limit counts as enabled when its stored count is not 0. All four
// outputs are written without a test, so none may be null.
int32_t AnvlTarn_getPortBcastMcastLimit(OKU_TarnRegs* regs, uint32_t tarnFreqHz, uint32_t port, bool* enableB,
                                        uint32_t* bcastPps, bool* enableM, uint32_t* mcastPps)
{
    OKU_ANVL_TARN_PORTCONTROL ctl = {};
    OKU_ANVL_getTarnPortControlReg(regs, port, &ctl);
    *enableB = ctl.bcastLimit != 0;
    *bcastPps = AnvlTarn_mapRateLimit2NumPktsPerSec(regs, tarnFreqHz, ctl.bcastLimit);
    *enableM = ctl.mcastLimit != 0;
    *mcastPps = AnvlTarn_mapRateLimit2NumPktsPerSec(regs, tarnFreqHz, ctl.mcastLimit);
    return ANVL_SOK;
}

// Brings up one lookup engine and returns its handle. A type that is already open gives nullptr
// and its state is not touched. The hardware version is checked before the first register write,
// the settings follow, and the object is entered as open at the very end. Wrong hardware or table
// sizes are caught by asserts, not by a return value.
AnvlTarn_Handle AnvlTarn_open(Anvl_Type anvlType, const AnvlTarn_Config* cfg)
{
    Anvl_assert(static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES);
    if (AnvlTarn_tarnRef[anvlType] != nullptr)
        return nullptr;
    AnvlTarn_Obj* t = &AnvlTarn_tarnObj[anvlType];
    const AnvlSoc_Config* soc = AnvlSoc_getConfig(anvlType);
    memset(t, 0, sizeof *t);
    t->magic = ANVL_TARN_MAGIC;
    const AnvlSoc_AnvlIpInfo* ip = AnvlUtils_getIpInfo(anvlType);
    Anvl_assert(ip != nullptr && ip->anvlType == anvlType);
    OKU_TarnRegs* regs = reinterpret_cast<OKU_TarnRegs*>(static_cast<uintptr_t>(ip->tarnInfo.regBaseAddr));
    t->anvlTarnRegBase = regs;
    // These notes about policer changes are reached through the register base and not the handle.
    // Starting without any keeps notes from an earlier use from being applied to entries added
    // from now on.
    AnvlTarn_forgetPolicerAddrChanges(regs);
    // Each receive flow needs a number that fits the thread field, so there may be at most as many
    // flows as the field has values.
    Anvl_assert(soc->rxFlowCount <= OKU_TARN_THREAD.mask + 1);
    OKU_ANVL_TARN_VERSION ver = {};
    OKU_ANVL_getTarnVersionInfo(regs, &ver);
    const AnvlSoc_VersionInfo& want = AnvlTarn_getAnvlIpInfoFromBaseAddr(regs)->tarnInfo.versionInfo;
    Anvl_assert(ver.id == want.moduleId);
    Anvl_assert(ver.majorVer == want.majorVer);
    Anvl_assert(ver.minorVer == want.minorVer);
    Anvl_assert(ver.rtlVer == want.rtlVer);
    Anvl_assert(OKU_tarnRead(regs, OKU_TARN_THREADMAPVAL) == 0);
    t->anvlType = anvlType;
    // Must be set before the aging and policer setup below, which both work with the clock
    // frequency.
    t->tarnFreqHz = static_cast<uint32_t>(soc->voskClkFreqHz);

    OKU_ANVL_setTarnControlReg(regs, kResetControl);
    OKU_ANVL_setTarnPrescaleReg(regs, kOpenPrescale);
    // The mode bits are added to what the register holds after the reset write. Flags of 0x5, for
    // example, set the enable and MODE8 bits and leave bypass alone.
    uint32_t control = OKU_ANVL_getTarnControlReg(regs);
    if ((cfg->modeFlags & 0x1) != 0)
        control |= OKU_TARN_CONTROL_ENABLE.mask;
    if ((cfg->modeFlags & 0x2) != 0)
        control |= OKU_TARN_CONTROL_BYPASS.mask;
    if ((cfg->modeFlags & 0x4) != 0)
        control |= OKU_TARN_CONTROL_MODE8.mask;
    OKU_ANVL_setTarnControlReg(regs, control);
    programAging(t, cfg->agingConfig);
    const AnvlTarn_InitVlanConfig& vlan = cfg->vlanConfig;
    AnvlTarn_setUnknownVlanConfig(regs, vlan.unknownVlanMemberListMask, vlan.unknownForceUntaggedEgressMask,
                                  vlan.unknownRegMcastFloodMask, vlan.unknownUnregMcastFloodMask);
    (void)AnvlTarn_setPolicerControl(regs, t->tarnFreqHz, &cfg->policerGlobalConfig);
    AnvlTarn_clearGlobalPolicerStats(regs, true, true, true);
    AnvlTarn_setPolicerDefaultThreadConfig(regs, false, 0, false, false);

    const AnvlTarn_NetworkSecurityConfig& sec = cfg->nwSecCfg;
    // The port VLAN settings are copied into the object because addPortVlans works from there and
    // not from cfg. Bit p of the mask turns MAC authentication off for port p: a mask of 0x2 does
    // so for port 1.
    for (uint32_t p = 0; p < numPorts(t); ++p) {
        AnvlTarn_setTarnPortConfig(regs, p, &cfg->portCfg[p], (sec.macAuthCfg.macAuthDisableMask >> p & 1u) != 0);
        t->pvid[p] = cfg->portCfg[p].pvidCfg;
    }
    setControlBit(regs, OKU_TARN_CONTROL_VID0_MODE, sec.enableVid0Mode);
    setControlBit(regs, OKU_TARN_CONTROL_OUI_NO_MATCH_DENY, sec.hostOuiNoMatchDeny);
    setControlBit(regs, OKU_TARN_CONTROL_MAC_AUTH, sec.macAuthCfg.enableAuthMode);
    const OKU_ANVL_TARN_CTRL2_MALFORMEDFRAME_CONFIG malformed = {sec.malformedPktCfg.enableBadLenPktDrop,
                                                                 sec.malformedPktCfg.disableSrcMcastDrop};
    OKU_ANVL_setTarnCtrl2MalformedFrameConfig(regs, &malformed);
    const OKU_ANVL_TARN_CTRL2_IPPKTFLT_CONFIG ipFilter = {sec.ipPktCfg.enableDefaultNxtHdrWhitelist,
                                                          sec.ipPktCfg.enableDefaultNoFragment};
    OKU_ANVL_setTarnCtrl2IPPktFilterConfig(regs, &ipFilter);
    programNextHeaderWhitelist(regs, sec.ipPktCfg);
    // These four steps depend on their order. addPortVlans reads the VLAN-aware bit that
    // programVlan writes, and it does nothing unless pvidEnabled has been set.
    programVlan(t, vlan);
    t->pvidEnabled = vlan.anvlVlanAwareMode;
    // This only records the starting filter and touches no register. The ports were left disabled
    // above, so the host port receives nothing through the engine until a command opens it.
    t->rxFilter = ANVL_TARN_RXFILTER_DIRECT;
    addPortVlans(t);

    uint32_t entries = 0, policers = 0;
    OKU_ANVL_getTarnStatusNumTarnEntries(regs, &entries);
    OKU_ANVL_getTarnStatusNumPolicers(regs, &policers);
    const bool nine = anvlType == ANVL_9G;
    // The sizes reported by the hardware must equal the constants for the switch type, so a
    // mismatch stops here before the handle is given out.
    Anvl_assert(entries == (nine ? ANVL_TARN_9G_MAX_TARN_ENTRIES : ANVL_TARN_2G_MAX_TARN_ENTRIES));
    Anvl_assert(policers == (nine ? ANVL_TARN_9G_MAX_POLICERS : ANVL_TARN_2G_MAX_POLICERS));
    AnvlTarn_tarnRef[anvlType] = t;
    return t;
}

// The handle must be the one registered for its type, which also turns away a second close: by
// then the object is wiped and no slot points to it.
int32_t AnvlTarn_close(AnvlTarn_Handle hTarn)
{
    if (hTarn == nullptr || hTarn->anvlType >= ANVL_NUM_TYPES || AnvlTarn_tarnRef[hTarn->anvlType] != hTarn)
        return ANVL_EINVALIDPARAMS;
    OKU_TarnRegs* regs = hTarn->anvlTarnRegBase;
    hTarn->tarnSoftTimerActive = false;
    uint32_t policers = 0;
    OKU_ANVL_getTarnStatusNumPolicers(regs, &policers);
    // Policers go first because they refer to table entries by index, and wiping the table under
    // them would leave them pointing at cleared entries. A failed delete ends this loop but not
    // the close: the table is still emptied and the ports are still disabled.
    for (uint32_t i = 0; i < policers; ++i) {
        if (AnvlTarn_delPolicerEntry(regs, i, ANVL_TARN_DEL_ALL_CLASSIFIERS) != ANVL_SOK)
            break;
    }
    AnvlTarn_delAllEntries(regs);
    for (uint32_t p = 0; p < numPorts(hTarn); ++p) OKU_ANVL_setTarnPortState(regs, p, OKU_TARN_PORTSTATE_DISABLED);
    // The slot is cleared before the object is wiped, as its index is read from the object. Wiping
    // also removes the magic number, so AnvlTarn_ioctl refuses a handle that is used after close.
    AnvlTarn_tarnRef[hTarn->anvlType] = nullptr;
    memset(hTarn, 0, sizeof *hTarn);
    return ANVL_SOK;
}

// Sizes must be equal, not just large enough: a command that takes a 4-byte record refuses 8
// bytes. Where the row says 0, neither size nor pointer is looked at, but prms itself must not be
// null even for a command without records. The null test comes first, so the later tests can read
// through prms.
int32_t AnvlTarn_validateIoctl(const AnvlTarn_IoctlValidateEntry* row, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    bool valid = prms != nullptr && row->cmd == cmd;
    if (valid && row->inArgsSize != 0 && (prms->inArgsSize != row->inArgsSize || prms->inArgs == nullptr))
        valid = false;
    if (valid && row->outArgsSize != 0 && (prms->outArgsSize != row->outArgsSize || prms->outArgs == nullptr))
        valid = false;
    if (valid)
        return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVLTARN:Malformed IOCTL:%d", "AnvlTarn_validateIoctl", static_cast<int>(cmd));
    return ANVL_EMALFORMEDIOCTL;
}

int32_t AnvlTarn_ioctl(AnvlTarn_Handle hTarn, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (hTarn == nullptr || hTarn->magic != ANVL_TARN_MAGIC)
        return ANVL_EINVALIDPARAMS;
    // The subtraction is unsigned, so a number below the base wraps to a very large index and
    // fails the same range test: 0x1FFFF less 0x20000 is 0xFFFFFFFF. One comparison thus covers
    // both ends.
    const uint32_t index = cmd - ANVL_IOCTL_TARN_BASE;
    if (index >= ANVL_TARN_NUM_IOCTLS || AnvlTarnIoctlInfo[index].fxn == nullptr)
        return ANVL_EUNSUPPORTEDCMD;
    const AnvlTarn_IoctlValidateEntry& row = AnvlTarnIoctlInfo[index];
    const int32_t status = AnvlTarn_validateIoctl(&row, cmd, prms);
    if (status != ANVL_SOK)
        return status;
    // Reached only with records of the right size, which is what lets the command functions read
    // and write them without tests of their own.
    return row.fxn(hTarn, prms);
}
