// Switch core register layer.
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

// Turns typed calls into 32-bit accesses on the switch core's register block. Every access goes
// through OKU_anvlRead or OKU_anvlWrite; setters build on OKU_anvlRmw, which keeps the bits
// outside the named field, while getters either extract one field or decode several from one read.
// The block pointer and a byte offset are all a call works from, so nothing is cached here and the
// hardware holds the state. Host port registers sit in the window at 0x1000 and MAC port registers
// in windows from 0x2000, reached by switch port number through OKU_anvlPortReg or by MAC index
// through macWindow. Two exceptions to plain field updates are the statistics read, which writes
// each counter back, and the time-sync setup, which replaces whole registers.
uint32_t OKU_anvlRead(const OKU_Xge_anvlRegs* regs, uint32_t offset)
{
    return OKU_regRead32(OKU_anvlAddr(regs, offset));
}

void OKU_anvlWrite(OKU_Xge_anvlRegs* regs, uint32_t offset, uint32_t value)
{
    OKU_regWrite32(OKU_anvlAddr(regs, offset), value);
}

uint32_t OKU_anvlField(const OKU_Xge_anvlRegs* regs, uint32_t offset, OKU_Field f)
{
    return OKU_fieldGet(OKU_anvlRead(regs, offset), f);
}

// Takes two bus accesses, so a change made by another writer between the read and the write is
// lost. A setter that calls this several times on one register therefore needs the same lock held
// across all the calls.
void OKU_anvlRmw(OKU_Xge_anvlRegs* regs, uint32_t offset, OKU_Field f, uint32_t value)
{
    const uint32_t old = OKU_anvlRead(regs, offset);
    // Clearing the field before the OR lets a 1 bit become 0. For VID bits 11..0 holding 0x0FF,
    // writing 0x064 gives 0x064; without the clear the old bits would remain and give 0x0FF.
    OKU_anvlWrite(regs, offset, (old & ~f.mask) | OKU_fieldMake(value, f));
}

namespace {

// Port 0 maps to bit 3 and port 8 to bit 11. Callers check portNum first, because 9 would give bit
// 12, the Castagnoli CRC select.
constexpr OKU_Field passPriTag(uint32_t portNum)
{
    return OKU_ANVL_bit(OKU_ANVL_CONTROL_PASS_PRI_TAG_LO + portNum);
}

// Maps a control register bit to its record field, so the getter and the setter share one table
// and can't disagree on the layout. Valid for bits 1..16 except 12, whose entry is null and must
// not be dereferenced.
uint32_t* controlField(OKU_ANVL_CONTROL* c, uint32_t bit)
{
    // Entry i stands for bit i + 1, so the order here is the register layout. Bit 3 picks index 2,
    // p0PassPriTag, and bit 13 picks index 12, p0TxCrcRemove. The null keeps the entries after bit
    // 12 aligned.
    uint32_t* const byBit[] = {&c->vlanAware,    &c->p0Enable,     &c->p0PassPriTag,   &c->p1PassPriTag,
                               &c->p2PassPriTag, &c->p3PassPriTag, &c->p4PassPriTag,   &c->p5PassPriTag,
                               &c->p6PassPriTag, &c->p7PassPriTag, &c->p8PassPriTag,   nullptr,
                               &c->p0TxCrcRemove, &c->p0RxPad,     &c->p0RxPassCrcErr, &c->eeeEnable};
    return byBit[bit - 1];
}

// The control record's fields in register order: bits 1..11 and 13..16.
constexpr uint32_t kControlFirstBit = 1;
// Bit 0, the VLAN type, lies outside this range, so the record functions neither report nor change
// it; OKU_ANVL_setVlanType does.
constexpr uint32_t kControlLastBit = 16;
constexpr uint32_t kControlSkippedBit = 12;   // the Castagnoli CRC, set on its own

// Writes eight 3-bit entries, one read-modify-write each, so the register passes through mixtures
// of the old and new map on the way. The top bit of each 4-bit group is kept. Over a register of
// zeros, the identity map 0..7 ends as 0x76543210.
void setPriMap(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t reg, const uint32_t map[8])
{
    if (portNum >= OKU_ANVL_NUM_PORTS)
        return;
    for (uint32_t k = 0; k < OKU_ANVL_NUM_PRIORITIES; ++k)
        OKU_anvlRmw(regs, OKU_anvlPortReg(portNum, reg), OKU_ANVL_mapEntry(k), map[k]);
}

// Decodes the eight entries from a single read, so they belong to the same moment. For a port
// number past 8 the caller's array is left as it was, so it should be initialised beforehand if
// the number may be out of range.
void getPriMap(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t reg, uint32_t map[8])
{
    if (portNum >= OKU_ANVL_NUM_PORTS)
        return;
    const uint32_t v = OKU_anvlRead(regs, OKU_anvlPortReg(portNum, reg));
    for (uint32_t k = 0; k < OKU_ANVL_NUM_PRIORITIES; ++k)
        map[k] = OKU_fieldGet(v, OKU_ANVL_mapEntry(k));
}

// Shared by the host port and the MAC ports, whose windows use the same rate offsets. pri isn't
// checked and must be 0..7: priority 3 uses 0x14C and 0x16C, but 8 would put the CIR address at
// 0x160, the EIR register of priority 0.
void setRates(OKU_Xge_anvlRegs* regs, uint32_t windowBase, uint32_t pri, uint32_t cir, uint32_t eir)
{
    OKU_anvlRmw(regs, windowBase + OKU_ANVL_PN_PRI_CIR + 4 * pri, OKU_ANVL_RATE, cir);
    // CIR and EIR are separate registers, so for a moment the new CIR is in force beside the old
    // EIR.
    OKU_anvlRmw(regs, windowBase + OKU_ANVL_PN_PRI_EIR + 4 * pri, OKU_ANVL_RATE, eir);
}

void getRates(const OKU_Xge_anvlRegs* regs, uint32_t windowBase, uint32_t pri, uint32_t* cir, uint32_t* eir)
{
    *cir = OKU_anvlField(regs, windowBase + OKU_ANVL_PN_PRI_CIR + 4 * pri, OKU_ANVL_RATE);
    *eir = OKU_anvlField(regs, windowBase + OKU_ANVL_PN_PRI_EIR + 4 * pri, OKU_ANVL_RATE);
}

// Takes a MAC index, not a switch port number: index 0 gives 0x2000 and index 7 gives 0x9000, the
// same windows OKU_anvlPortReg gives for switch ports 1 and 8. Passing a switch port number here
// would select the next port's window.
constexpr uint32_t macWindow(uint32_t portNo)
{
    return OKU_ANVL_ENETPORT_BASE + OKU_ANVL_ENETPORT_STRIDE * portNo;
}

}  // namespace

// All four parts come from one read of ID_VER. A value of 0x12340A05, for example, decodes to id
// 0x1234, rtlVer 1, majorVer 2 and minorVer 5.
void OKU_ANVL_getAnvlVersionInfo(const OKU_Xge_anvlRegs* regs, OKU_ANVL_VERSION* ver)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_ANVL_ID_VER);
    ver->minorVer = OKU_fieldGet(v, OKU_ANVL_VER_MINOR);
    ver->majorVer = OKU_fieldGet(v, OKU_ANVL_VER_MAJOR);
    ver->rtlVer = OKU_fieldGet(v, OKU_ANVL_VER_RTL);
    ver->id = OKU_fieldGet(v, OKU_ANVL_VER_ID);
}

void OKU_ANVL_getAnvlControlReg(const OKU_Xge_anvlRegs* regs, OKU_ANVL_CONTROL* ctl)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_ANVL_CONTROL_REG);
    // No register bit is read for fifoLb, so it is set to 0 to leave no field of the record
    // undefined. The setter ignores it.
    ctl->fifoLb = 0;
    for (uint32_t bit = kControlFirstBit; bit <= kControlLastBit; ++bit)
        if (bit != kControlSkippedBit)
            *controlField(ctl, bit) = OKU_fieldGet(v, OKU_ANVL_bit(bit));
}

// Updates fifteen bits with one read-modify-write each, in rising bit order, so p0Enable reaches
// the hardware before p0RxPad and the other settings above it. The VLAN type and the Castagnoli
// select keep their values. To change a few settings, fill the record with the getter first, since
// every field it maps is written.
void OKU_ANVL_setAnvlControlReg(OKU_Xge_anvlRegs* regs, const OKU_ANVL_CONTROL* ctl)
{
    // controlField returns a writable pointer, so a local copy is used instead of casting away the
    // caller's const.
    OKU_ANVL_CONTROL copy = *ctl;
    for (uint32_t bit = kControlFirstBit; bit <= kControlLastBit; ++bit)
        if (bit != kControlSkippedBit)
            OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_bit(bit), *controlField(&copy, bit));
}

void OKU_ANVL_enableVlanAware(OKU_Xge_anvlRegs* regs)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_VLAN_AWARE, 1);
}

void OKU_ANVL_disableVlanAware(OKU_Xge_anvlRegs* regs)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_VLAN_AWARE, 0);
}

uint32_t OKU_ANVL_isVlanAwareEnabled(const OKU_Xge_anvlRegs* regs)
{
    return OKU_anvlField(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_VLAN_AWARE);
}

void OKU_ANVL_enablePort0(OKU_Xge_anvlRegs* regs)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_P0_ENABLE, 1);
}

void OKU_ANVL_disablePort0(OKU_Xge_anvlRegs* regs)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_P0_ENABLE, 0);
}

// A port number past 8 is ignored silently, which keeps the shift from reaching the control bits
// above the nine tag bits.
void OKU_ANVL_enablePortPassPriTag(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    if (portNum < OKU_ANVL_NUM_PORTS)
        OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, passPriTag(portNum), 1);
}

void OKU_ANVL_disablePortPassPriTag(OKU_Xge_anvlRegs* regs, uint32_t portNum)
{
    if (portNum < OKU_ANVL_NUM_PORTS)
        OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, passPriTag(portNum), 0);
}

void OKU_ANVL_enableP0TxCastagnoliCRC(OKU_Xge_anvlRegs* regs)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_P0_TX_CASTAGNOLI, 1);
}

void OKU_ANVL_disableP0TxCastagnoliCRC(OKU_Xge_anvlRegs* regs)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_P0_TX_CASTAGNOLI, 0);
}

// Only the low bit counts, so 1 selects ANVL_VLAN_SWITCH_SERVICE and 2 would act as 0, the
// customer type.
void OKU_ANVL_setVlanType(OKU_Xge_anvlRegs* regs, uint32_t vlanType)
{
    OKU_anvlRmw(regs, OKU_ANVL_CONTROL_REG, OKU_ANVL_CONTROL_VLAN_TYPE, vlanType & 1u);
}

void OKU_ANVL_getPTypeReg(const OKU_Xge_anvlRegs* regs, OKU_ANVL_PTYPE* ptype)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_ANVL_PTYPE_REG);
    // Switch port p has its escalate flag at bit 8 + p, so ports 0..8 fill bits 8..16, clear of
    // the load value in bits 4..0.
    for (uint32_t p = 0; p < OKU_ANVL_NUM_PORTS; ++p)
        ptype->portPriorityTypeEscalateEnable[p] = OKU_fieldGet(v, OKU_ANVL_bit(OKU_ANVL_PTYPE_ESCALATE_LO + p));
    ptype->escPriLoadVal = OKU_fieldGet(v, OKU_ANVL_PTYPE_ESC_PRI_LOAD);
}

// The load value goes in before the escalate flags, so a port whose flag is newly set here already
// finds the new value in the register.
void OKU_ANVL_setPTypeReg(OKU_Xge_anvlRegs* regs, const OKU_ANVL_PTYPE* ptype)
{
    OKU_anvlRmw(regs, OKU_ANVL_PTYPE_REG, OKU_ANVL_PTYPE_ESC_PRI_LOAD, ptype->escPriLoadVal);
    for (uint32_t p = 0; p < OKU_ANVL_NUM_PORTS; ++p)
        OKU_anvlRmw(regs, OKU_ANVL_PTYPE_REG, OKU_ANVL_bit(OKU_ANVL_PTYPE_ESCALATE_LO + p),
                    ptype->portPriorityTypeEscalateEnable[p]);
}

// Enable bits equal switch port numbers, bit 0 for the host port up to bit 8. All nine are written
// from the record, so an entry left at 0 turns that port's statistics off.
void OKU_ANVL_setPortStatsEnableReg(OKU_Xge_anvlRegs* regs, const OKU_ANVL_PORTSTAT* stat)
{
    for (uint32_t p = 0; p < OKU_ANVL_NUM_PORTS; ++p)
        OKU_anvlRmw(regs, OKU_ANVL_STAT_PORT_EN, OKU_ANVL_bit(p), stat->statEnable[p]);
}

void OKU_ANVL_getThruRateReg(const OKU_Xge_anvlRegs* regs, OKU_ANVL_THRURATE* rate)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_ANVL_THRU_RATE);
    rate->voskRxThruRate = OKU_fieldGet(v, OKU_ANVL_THRU_RATE_VOSK_RX);
    rate->enetRxThruRate = OKU_fieldGet(v, OKU_ANVL_THRU_RATE_ENET_RX);
}

uint32_t OKU_ANVL_getTxStartWords(const OKU_Xge_anvlRegs* regs)
{
    return OKU_anvlField(regs, OKU_ANVL_TX_START_WDS, OKU_ANVL_TX_START_WDS_COUNT);
}

void OKU_ANVL_setGapThreshold(OKU_Xge_anvlRegs* regs, uint32_t blocks)
{
    OKU_anvlRmw(regs, OKU_ANVL_GAP_THRESH, OKU_ANVL_GAP_THRESH_BLKS, blocks);
}

uint32_t OKU_ANVL_getGapThreshold(const OKU_Xge_anvlRegs* regs)
{
    return OKU_anvlField(regs, OKU_ANVL_GAP_THRESH, OKU_ANVL_GAP_THRESH_BLKS);
}

// Inner and outer types share one register and are updated in two steps. With inner 0x8100 and
// outer 0x88A8 the register ends as 0x88A88100.
void OKU_ANVL_setVlanLTypeReg(OKU_Xge_anvlRegs* regs, uint32_t pVlanLtypeInner, uint32_t pVlanLtypeOuter)
{
    OKU_anvlRmw(regs, OKU_ANVL_VLAN_LTYPE, OKU_ANVL_VLAN_LTYPE_INNER, pVlanLtypeInner);
    OKU_anvlRmw(regs, OKU_ANVL_VLAN_LTYPE, OKU_ANVL_VLAN_LTYPE_OUTER, pVlanLtypeOuter);
}

// One register per priority: priority 0 is at 0x100 and 7 at 0x11C. The length field is 14 bits
// wide, so 16383 is the largest length it can hold. Priorities past 7 are ignored.
void OKU_ANVL_setTxMaxLenPerPriority(OKU_Xge_anvlRegs* regs, uint32_t priority, uint32_t maxLen)
{
    if (priority < OKU_ANVL_NUM_PRIORITIES)
        OKU_anvlRmw(regs, OKU_ANVL_TX_PRI0_MAXLEN + 4 * priority, OKU_ANVL_MAXLEN, maxLen);
}

// Returns 0 for a priority past 7, which a caller can't tell from a register that really holds 0.
uint32_t OKU_ANVL_getTxMaxLenPerPriority(const OKU_Xge_anvlRegs* regs, uint32_t priority)
{
    return priority < OKU_ANVL_NUM_PRIORITIES
               ? OKU_anvlField(regs, OKU_ANVL_TX_PRI0_MAXLEN + 4 * priority, OKU_ANVL_MAXLEN)
               : 0;
}

// Reads the same register that OKU_ANVL_getPortControlReg reads for port 0, but decodes the
// host-only bits as well. The two DSCP enables appear in both records.
void OKU_ANVL_getVoskP0Control(const OKU_Xge_anvlRegs* regs, OKU_ANVL_VOSK_P0_CONTROL* ctl)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_anvlPortReg(0, OKU_ANVL_PN_CONTROL));
    ctl->p0RxRemapDscpIpv6 = OKU_fieldGet(v, OKU_ANVL_P0_RX_REMAP_DSCP_IPV6);
    ctl->p0RxRemapDscpIpv4 = OKU_fieldGet(v, OKU_ANVL_P0_RX_REMAP_DSCP_IPV4);
    ctl->p0RxRemapVlan = OKU_fieldGet(v, OKU_ANVL_P0_RX_REMAP_VLAN);
    ctl->p0RxEccErrEn = OKU_fieldGet(v, OKU_ANVL_P0_RX_ECC_ERR_EN);
    ctl->p0TxEccErrEn = OKU_fieldGet(v, OKU_ANVL_P0_TX_ECC_ERR_EN);
    ctl->p0DscpIpv6En = OKU_fieldGet(v, OKU_ANVL_PN_DSCP_IPV6_EN);
    ctl->p0DscpIpv4En = OKU_fieldGet(v, OKU_ANVL_PN_DSCP_IPV4_EN);
    ctl->p0RxChksumEn = OKU_fieldGet(v, OKU_ANVL_P0_RX_CHKSUM_EN);
}

// Eight separate updates, so the settings take effect one after another rather than together. Each
// field of the record is written; start from the getter's result to change just one. A later
// OKU_ANVL_setPortControlReg on port 0 overwrites the two DSCP enables set here.
void OKU_ANVL_setVoskP0Control(OKU_Xge_anvlRegs* regs, const OKU_ANVL_VOSK_P0_CONTROL* ctl)
{
    const uint32_t reg = OKU_anvlPortReg(0, OKU_ANVL_PN_CONTROL);
    OKU_anvlRmw(regs, reg, OKU_ANVL_P0_RX_CHKSUM_EN, ctl->p0RxChksumEn);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PN_DSCP_IPV4_EN, ctl->p0DscpIpv4En);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PN_DSCP_IPV6_EN, ctl->p0DscpIpv6En);
    OKU_anvlRmw(regs, reg, OKU_ANVL_P0_TX_ECC_ERR_EN, ctl->p0TxEccErrEn);
    OKU_anvlRmw(regs, reg, OKU_ANVL_P0_RX_ECC_ERR_EN, ctl->p0RxEccErrEn);
    OKU_anvlRmw(regs, reg, OKU_ANVL_P0_RX_REMAP_VLAN, ctl->p0RxRemapVlan);
    OKU_anvlRmw(regs, reg, OKU_ANVL_P0_RX_REMAP_DSCP_IPV4, ctl->p0RxRemapDscpIpv4);
    OKU_anvlRmw(regs, reg, OKU_ANVL_P0_RX_REMAP_DSCP_IPV6, ctl->p0RxRemapDscpIpv6);
}

// This register is at window offset 0x008, where a MAC port has its maximum block counts instead,
// so the address is fixed to port 0.
void OKU_ANVL_setPort0FlowIdOffset(OKU_Xge_anvlRegs* regs, uint32_t flowIdOffset)
{
    OKU_anvlRmw(regs, OKU_anvlPortReg(0, OKU_ANVL_P0_FLOW_ID_OFFSET), OKU_ANVL_P0_FLOW_ID, flowIdOffset);
}

uint32_t OKU_ANVL_getPort0FlowIdOffset(const OKU_Xge_anvlRegs* regs)
{
    return OKU_anvlField(regs, OKU_anvlPortReg(0, OKU_ANVL_P0_FLOW_ID_OFFSET), OKU_ANVL_P0_FLOW_ID);
}

void OKU_ANVL_setPort0RxMaxLen(OKU_Xge_anvlRegs* regs, uint32_t rxMaxLen)
{
    OKU_anvlRmw(regs, OKU_anvlPortReg(0, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN, rxMaxLen);
}

uint32_t OKU_ANVL_getPort0RxMaxLen(const OKU_Xge_anvlRegs* regs)
{
    return OKU_anvlField(regs, OKU_anvlPortReg(0, OKU_ANVL_PN_RX_MAXLEN), OKU_ANVL_MAXLEN);
}

void OKU_ANVL_setPort0VlanReg(OKU_Xge_anvlRegs* regs, uint32_t portVID, uint32_t portCFI, uint32_t portPRI)
{
    OKU_ANVL_setPortVlanReg(regs, 0, portVID, portCFI, portPRI);
}

// Bit q reports priority q, taken from one read, so the eight flags are a single snapshot; 0x81
// means priorities 0 and 7 are active.
void OKU_ANVL_getP0FifoStatus(const OKU_Xge_anvlRegs* regs, OKU_ANVL_VOSK_P0_FIFOSTATUS* status)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_anvlPortReg(0, OKU_ANVL_PN_FIFO_STATUS));
    for (uint32_t q = 0; q < OKU_ANVL_NUM_PRIORITIES; ++q)
        status->p0TxPriActive[q] = OKU_fieldGet(v, OKU_ANVL_bit(q));
}

void OKU_ANVL_setVoskPriCirEir(OKU_Xge_anvlRegs* regs, uint32_t pri, uint32_t cir, uint32_t eir)
{
    setRates(regs, OKU_ANVL_P0_BASE, pri, cir, eir);
}

void OKU_ANVL_getVoskPriCirEir(const OKU_Xge_anvlRegs* regs, uint32_t pri, uint32_t* cir, uint32_t* eir)
{
    getRates(regs, OKU_ANVL_P0_BASE, pri, cir, eir);
}

void OKU_ANVL_setPortControlReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, const OKU_ANVL_PORT_CONTROL* ctl)
{
    const uint32_t reg = OKU_anvlPortReg(portNum, OKU_ANVL_PN_CONTROL);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PN_DSCP_IPV4_EN, ctl->dscpIpv4Enable);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PN_DSCP_IPV6_EN, ctl->dscpIpv6Enable);
    // The LPI clock-stop bit is treated as a MAC port setting. For the host port the record's
    // value is ignored and bit 12 stays as it was.
    if (portNum != 0)
        OKU_anvlRmw(regs, reg, OKU_ANVL_PN_TX_LPI_CLKSTOP_EN, ctl->txLpiClkstopEnable);
}

void OKU_ANVL_getPortControlReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ANVL_PORT_CONTROL* ctl)
{
    const uint32_t v = OKU_anvlRead(regs, OKU_anvlPortReg(portNum, OKU_ANVL_PN_CONTROL));
    ctl->dscpIpv4Enable = OKU_fieldGet(v, OKU_ANVL_PN_DSCP_IPV4_EN);
    ctl->dscpIpv6Enable = OKU_fieldGet(v, OKU_ANVL_PN_DSCP_IPV6_EN);
    // For port 0 the record's txLpiClkstopEnable is not assigned, so the caller must not rely on
    // it there.
    if (portNum != 0)
        ctl->txLpiClkstopEnable = OKU_fieldGet(v, OKU_ANVL_PN_TX_LPI_CLKSTOP_EN);
}

void OKU_ANVL_setPortVlanReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t portVID, uint32_t portCFI,
                             uint32_t portPRI)
{
    // Three fields share this register and are updated in turn, so a new VID is briefly paired
    // with the old CFI and priority. VID 100, CFI 0 and priority 5 end as 0xA064 in the low 16
    // bits.
    const uint32_t reg = OKU_anvlPortReg(portNum, OKU_ANVL_PN_PORT_VLAN);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PORT_VLAN_VID, portVID);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PORT_VLAN_CFI, portCFI);
    OKU_anvlRmw(regs, reg, OKU_ANVL_PORT_VLAN_PRI, portPRI);
}

void OKU_ANVL_setPortTxPriMapReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, const uint32_t map[8])
{
    setPriMap(regs, portNum, OKU_ANVL_PN_TX_PRI_MAP, map);
}

void OKU_ANVL_getPortTxPriMapReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t map[8])
{
    getPriMap(regs, portNum, OKU_ANVL_PN_TX_PRI_MAP, map);
}

void OKU_ANVL_setPortRxPriMapReg(OKU_Xge_anvlRegs* regs, uint32_t portNum, const uint32_t map[8])
{
    setPriMap(regs, portNum, OKU_ANVL_PN_RX_PRI_MAP, map);
}

void OKU_ANVL_getPortRxPriMapReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t map[8])
{
    getPriMap(regs, portNum, OKU_ANVL_PN_RX_PRI_MAP, map);
}

// Spreads 64 entries over eight registers of eight. DSCP 46 falls in register 46 / 8 = 5, at
// window offset 0x134, as entry 46 % 8 = 6, bits 24..26. Unlike the priority maps, portNum isn't
// checked here, so the caller must keep it within 0..8.
void OKU_ANVL_setPortRxDscpMap(OKU_Xge_anvlRegs* regs, uint32_t portNum, const uint32_t map[64])
{
    for (uint32_t d = 0; d < OKU_ANVL_NUM_DSCP; ++d)
        OKU_anvlRmw(regs, OKU_anvlPortReg(portNum, OKU_ANVL_PN_RX_DSCP_MAP + 4 * (d / 8)), OKU_ANVL_mapEntry(d % 8),
                    map[d]);
}

// Reads the register again for each entry, 64 reads in all, so a map being changed meanwhile can
// come back mixed.
void OKU_ANVL_getPortRxDscpMap(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t map[64])
{
    for (uint32_t d = 0; d < OKU_ANVL_NUM_DSCP; ++d)
        map[d] = OKU_anvlField(regs, OKU_anvlPortReg(portNum, OKU_ANVL_PN_RX_DSCP_MAP + 4 * (d / 8)),
                               OKU_ANVL_mapEntry(d % 8));
}

void OKU_ANVL_getPortBlockCountReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t* pRxBlkCnt_e,
                                   uint32_t* pRxBlkCnt_p, uint32_t* pTxBlkCnt)
{
    // One read serves all three counts. The host port has its receive count in the first field
    // alone, so the second output is set to 0 for port 0 rather than decoded from its bits.
    const uint32_t v = OKU_anvlRead(regs, OKU_anvlPortReg(portNum, OKU_ANVL_PN_BLK_CNT));
    *pRxBlkCnt_e = OKU_fieldGet(v, OKU_ANVL_BLK_CNT_RX_E);
    *pRxBlkCnt_p = portNum == 0 ? 0 : OKU_fieldGet(v, OKU_ANVL_BLK_CNT_RX_P);
    *pTxBlkCnt = OKU_fieldGet(v, OKU_ANVL_BLK_CNT_TX);
}

void OKU_ANVL_getPortMaxBlksReg(const OKU_Xge_anvlRegs* regs, uint32_t portNum, uint32_t* pRxMaxBlks,
                                uint32_t* pTxMaxBlks)
{
    // Port 0 is excluded because this offset holds its flow ID offset, which would otherwise be
    // decoded as block counts. Both outputs stay untouched for port 0 and for ports past 8.
    if (portNum == 0 || portNum >= OKU_ANVL_NUM_PORTS)
        return;
    const uint32_t v = OKU_anvlRead(regs, OKU_anvlPortReg(portNum, OKU_ANVL_PN_MAX_BLKS));
    *pRxMaxBlks = OKU_fieldGet(v, OKU_ANVL_MAX_BLKS_RX);
    *pTxMaxBlks = OKU_fieldGet(v, OKU_ANVL_MAX_BLKS_TX);
}

void OKU_ANVL_getPortStats(OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ANVL_STATS* stats)
{
    // Blocks are indexed by switch port number, host port included: port 0 starts at 0x1A000 and
    // port 8 at 0x1B000. portNum isn't checked and must be 0..8, since these addresses are written
    // too.
    const uint32_t block = OKU_ANVL_STATS_BASE + OKU_ANVL_STATS_STRIDE * portNum;
    for (uint32_t w = 0; w < OKU_ANVL_NUM_STATS; ++w) {
        const uint32_t v = OKU_anvlRead(regs, block + 4 * w);
        // The value written must be exactly the one just read. If 1000 is read and 5 more arrive
        // before the write, subtracting 1000 leaves 5 for the next call; writing a freshly read
        // value would drop those 5 from the result. Because of this, two independent readers of
        // the same port would each see only part of the count.
        OKU_anvlWrite(regs, block + 4 * w, v);
        stats->val[w] = v;
    }
}

void OKU_ANVL_setPriCirEir(OKU_Xge_anvlRegs* regs, uint32_t portNo, uint32_t pri, uint32_t cir, uint32_t eir)
{
    setRates(regs, macWindow(portNo), pri, cir, eir);
}

void OKU_ANVL_getPriCirEir(const OKU_Xge_anvlRegs* regs, uint32_t portNo, uint32_t pri, uint32_t* cir,
                           uint32_t* eir)
{
    getRates(regs, macWindow(portNo), pri, cir, eir);
}

// portNo is a MAC index, so the host port can't be addressed here. The field is four bits wide,
// 15..12, which limits the count to 0..15; the rest of the register is kept.
void OKU_ANVL_setTxHostBlksRem(OKU_Xge_anvlRegs* regs, uint32_t portNo, uint32_t txBlksRem)
{
    OKU_anvlRmw(regs, macWindow(portNo) + OKU_ANVL_PN_PRI_CTL, OKU_ANVL_PRI_CTL_TX_HOST_BLKS_REM, txBlksRem);
}

uint32_t OKU_ANVL_getTxHostBlksRem(const OKU_Xge_anvlRegs* regs, uint32_t portNo)
{
    return OKU_anvlField(regs, macWindow(portNo) + OKU_ANVL_PN_PRI_CTL, OKU_ANVL_PRI_CTL_TX_HOST_BLKS_REM);
}

namespace {

// A register field of the time-sync configuration and the record field it carries.
struct TsField {
    // Offset within the port's window; OKU_anvlPortReg adds the window base.
    uint32_t reg;
    OKU_Field field;
    // Pointer to member, so one loop can read or write any setting of a record without naming it.
    uint32_t OKU_ANVL_TSCONFIG::*member;
};

// Drives both directions of the time-sync configuration. It has an entry for each field of
// OKU_ANVL_TSCONFIG; a setting added to the record but not here would be neither written nor read
// back.
constexpr TsField kTsFields[] = {
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_RX_ANNEX_F_EN, &OKU_ANVL_TSCONFIG::tsRxAnnexFEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_RX_VLAN_LTYPE1_EN, &OKU_ANVL_TSCONFIG::tsRxVlanLType1Enable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_RX_VLAN_LTYPE2_EN, &OKU_ANVL_TSCONFIG::tsRxVlanLType2Enable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_RX_ANNEX_D_EN, &OKU_ANVL_TSCONFIG::tsRxAnnexDEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_TX_ANNEX_F_EN, &OKU_ANVL_TSCONFIG::tsTxAnnexFEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_TX_VLAN_LTYPE1_EN, &OKU_ANVL_TSCONFIG::tsTxVlanLType1Enable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_TX_VLAN_LTYPE2_EN, &OKU_ANVL_TSCONFIG::tsTxVlanLType2Enable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_TX_ANNEX_D_EN, &OKU_ANVL_TSCONFIG::tsTxAnnexDEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_LTYPE2_EN, &OKU_ANVL_TSCONFIG::tsLType2Enable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_RX_ANNEX_E_EN, &OKU_ANVL_TSCONFIG::tsRxAnnexEEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_TX_ANNEX_E_EN, &OKU_ANVL_TSCONFIG::tsTxAnnexEEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_TX_HOST_TS_EN, &OKU_ANVL_TSCONFIG::tsTxHostEnable},
    {OKU_ANVL_PN_TS_CTL, OKU_ANVL_TS_MSG_TYPE_EN, &OKU_ANVL_TSCONFIG::tsMsgTypeEnable},
    {OKU_ANVL_PN_TS_SEQ_LTYPE, OKU_ANVL_TS_LTYPE1, &OKU_ANVL_TSCONFIG::tsLType1},
    {OKU_ANVL_PN_TS_SEQ_LTYPE, OKU_ANVL_TS_SEQ_ID_OFFSET, &OKU_ANVL_TSCONFIG::tsSeqIdOffset},
    {OKU_ANVL_PN_TS_VLAN_LTYPE, OKU_ANVL_TS_VLAN_LTYPE1, &OKU_ANVL_TSCONFIG::tsVlanLType1},
    {OKU_ANVL_PN_TS_VLAN_LTYPE, OKU_ANVL_TS_VLAN_LTYPE2, &OKU_ANVL_TSCONFIG::tsVlanLType2},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_LTYPE2, &OKU_ANVL_TSCONFIG::tsLType2},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_107_EN, &OKU_ANVL_TSCONFIG::ts107Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_129_EN, &OKU_ANVL_TSCONFIG::ts129Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_130_EN, &OKU_ANVL_TSCONFIG::ts130Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_131_EN, &OKU_ANVL_TSCONFIG::ts131Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_132_EN, &OKU_ANVL_TSCONFIG::ts132Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_319_EN, &OKU_ANVL_TSCONFIG::ts319Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_320_EN, &OKU_ANVL_TSCONFIG::ts320Enable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_TTL_NONZERO_EN, &OKU_ANVL_TSCONFIG::tsTTLNonzeroEnable},
    {OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_TS_UNI_EN, &OKU_ANVL_TSCONFIG::tsUniEnable},
    {OKU_ANVL_PN_TS_CTL2, OKU_ANVL_TS_MCAST_TYPE_EN, &OKU_ANVL_TSCONFIG::tsMcastTypeEnable},
    {OKU_ANVL_PN_TS_CTL2, OKU_ANVL_TS_DOMAIN_OFFSET, &OKU_ANVL_TSCONFIG::tsDomainOffset},
};

// The registers the setter writes. A register named in kTsFields must also be listed here, or its
// fields would be read back but not written.
constexpr uint32_t kTsRegs[] = {OKU_ANVL_PN_TS_CTL, OKU_ANVL_PN_TS_SEQ_LTYPE, OKU_ANVL_PN_TS_VLAN_LTYPE,
                                OKU_ANVL_PN_TS_CTL_LTYPE2, OKU_ANVL_PN_TS_CTL2};

}  // namespace

// The host port has no time-sync registers: only switch ports 1..8 are written or read.
void OKU_ANVL_setPortTimeSyncConfig(OKU_Xge_anvlRegs* regs, uint32_t portNum, const OKU_ANVL_TSCONFIG* cfg)
{
    if (portNum == 0 || portNum >= OKU_ANVL_NUM_PORTS)
        return;
    for (uint32_t reg : kTsRegs) {
        // Starts from 0 instead of the register's old value, so bits with no entry in the table
        // are cleared, and a record field left at 0 turns its setting off.
        uint32_t v = 0;
        for (const TsField& f : kTsFields)
            if (f.reg == reg)
                v |= OKU_fieldMake(cfg->*f.member, f.field);
        // Written once per register with all its fields gathered, so settings that share a
        // register change together. The five registers still change one after another.
        OKU_anvlWrite(regs, OKU_anvlPortReg(portNum, reg), v);
    }
}

// Does one register read per table entry, so fields of the same register come from separate reads.
// For port 0 or a port past 8 the record is left unchanged.
void OKU_ANVL_getPortTimeSyncConfig(const OKU_Xge_anvlRegs* regs, uint32_t portNum, OKU_ANVL_TSCONFIG* cfg)
{
    if (portNum == 0 || portNum >= OKU_ANVL_NUM_PORTS)
        return;
    for (const TsField& f : kTsFields)
        cfg->*f.member = OKU_anvlField(regs, OKU_anvlPortReg(portNum, f.reg), f.field);
}
