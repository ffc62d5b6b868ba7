// Lookup-engine policer window and thread registers.
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"

#include <stddef.h>

namespace {

// A staging register holding two index criteria: the upper half (bits 31, 25..16) and the
// lower half (bits 15, 9..0); a criterion the register does not hold has no valid bit.
struct IndexPair {
    // Both directions of a policer transfer use this address: the setter writes the packed pair to
    // it and the getter unpacks the same register, so a row describes the layout once.
    uint32_t reg;
    uint32_t hiValid;
    // A pointer to member, so one loop can reach a different record field for each row; e.*p.hi
    // applies it to the record at hand.
    uint32_t OKU_ANVL_TARN_POLICER_ENTRY::*hi;
    uint32_t loValid;
    // NULL marks a register without a lower criterion. Both loops test for it first, because
    // applying a null member pointer is undefined behaviour.
    uint32_t OKU_ANVL_TARN_POLICER_ENTRY::*lo;
};

// Shared by the store and the load, so a row changed here changes both together. With dstMacIdx 9
// and srcMacIdx 4 both valid, the first row packs to 0x80098004. POLICECFG0 has no row because its
// port and priority fields do not follow the upper and lower pattern; policeCfg0 packs it instead.
constexpr IndexPair kIndexPairs[] = {
    {OKU_TARN_POLICECFG1, OKU_TARN_POLICER_VALID_DSTMAC, &OKU_ANVL_TARN_POLICER_ENTRY::dstMacIdx,
     OKU_TARN_POLICER_VALID_SRCMAC, &OKU_ANVL_TARN_POLICER_ENTRY::srcMacIdx},
    {OKU_TARN_POLICECFG2, OKU_TARN_POLICER_VALID_OVLAN, &OKU_ANVL_TARN_POLICER_ENTRY::ovlanIdx,
     OKU_TARN_POLICER_VALID_VLAN, &OKU_ANVL_TARN_POLICER_ENTRY::vlanIdx},
    {OKU_TARN_POLICECFG3, OKU_TARN_POLICER_VALID_ETHERTYPE, &OKU_ANVL_TARN_POLICER_ENTRY::ethertypeIdx,
     OKU_TARN_POLICER_VALID_SRCIP, &OKU_ANVL_TARN_POLICER_ENTRY::srcIpIdx},
    {OKU_TARN_POLICECFG4, OKU_TARN_POLICER_VALID_DSTIP, &OKU_ANVL_TARN_POLICER_ENTRY::dstIpIdx, 0, NULL},
};

// Callers pass the bitmap masked with one bit, so `valid` is that bit or 0 and is tested against
// zero rather than against 1.
uint32_t criterion(uint32_t valid, OKU_Field validField, OKU_Field indexField, uint32_t value)
{
    // The valid bit is what tells index 0 apart from an absent criterion: index 0 gives just the
    // valid bit, an absent one gives 0.
    return valid != 0 ? OKU_fieldMake(1, validField) | OKU_fieldMake(value, indexField) : 0;
}

// Packs port, priority and OUI index into one word, each with its own valid bit. Port 3, priority
// 5 and OUI index 12 give 0x86000000 | 0x000D0000 | 0x0000800C = 0x860D800C.
uint32_t policeCfg0(const OKU_ANVL_TARN_POLICER_ENTRY& e)
{
    uint32_t v = 0;
    if ((e.validBitmap & OKU_TARN_POLICER_VALID_PORT) != 0) {
        v |= OKU_fieldMake(1, OKU_TARN_POLICE_VALID_HI) | OKU_fieldMake(e.port, OKU_TARN_POLICECFG0_PORT);
        // The trunk flag only qualifies the port number, so it is stored only together with a
        // valid port; set alone in the bitmap it has no effect.
        if ((e.validBitmap & OKU_TARN_POLICER_VALID_PORT_IS_TRUNK) != 0)
            v |= OKU_fieldMake(1, OKU_TARN_POLICECFG0_PORT_IS_TRUNK);
    }
    // Priority has its own valid bit at 19, inside the range that the other staging registers use
    // for the upper index, so the generic upper fields cannot be used here.
    v |= criterion(e.validBitmap & OKU_TARN_POLICER_VALID_PRI, OKU_TARN_POLICECFG0_PRI_VALID,
                   OKU_TARN_POLICECFG0_PRI, e.pri);
    v |= criterion(e.validBitmap & OKU_TARN_POLICER_VALID_OUI, OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO,
                   e.ouiIdx);
    return v;
}

// The register has no valid bit of its own, so "no egress action" is expressed as a word of zero,
// which the getter relies on.
uint32_t egressOp(const OKU_ANVL_TARN_POLICER_ENTRY& e)
{
    if ((e.validBitmap & OKU_TARN_POLICER_VALID_EGRESS) == 0)
        return 0;
    return OKU_fieldMake(e.egressOp, OKU_TARN_EGRESSOP_OP) | OKU_fieldMake(e.egressTrunkIndex, OKU_TARN_EGRESSOP_TRUNK_INDEX) |
           OKU_fieldMake(e.enableTTLCheck, OKU_TARN_EGRESSOP_TTL_CHECK) |
           OKU_fieldMake(e.destPortMask, OKU_TARN_EGRESSOP_DEST_PORT_MASK);
}

// Reads one criterion into the record when its valid bit is set.
void readCriterion(uint32_t reg, OKU_Field validField, OKU_Field indexField, uint32_t validBit, uint32_t& field,
                   uint32_t& validBitmap)
{
    // A clear valid bit leaves both the field and the bitmap as they were, so the caller must
    // clear the bitmap before the first call.
    if (OKU_fieldGet(reg, validField) != 0) {
        field = OKU_fieldGet(reg, indexField);
        validBitmap |= validBit;
    }
}

}  // namespace

// Stages the whole policer, then commits it with one control write. The record is not range
// checked here, and an index must fit the seven bits of POLICETBLCTL_INDEX.
void OKU_ANVL_setTarnPolicerEntry(OKU_TarnRegs* regs, uint32_t index, const OKU_ANVL_TARN_POLICER_ENTRY* entry)
{
    const OKU_ANVL_TARN_POLICER_ENTRY& e = *entry;
    OKU_tarnWrite(regs, OKU_TARN_POLICECFG0, policeCfg0(e));
    // The registers are written even when their criteria are absent. The window keeps what an
    // earlier store or load left in it, so a skipped write would commit a stale criterion to this
    // policer.
    for (const IndexPair& p : kIndexPairs) {
        uint32_t v = criterion(e.validBitmap & p.hiValid, OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICE_INDEX_HI, e.*p.hi);
        if (p.lo != NULL)
            v |= criterion(e.validBitmap & p.loValid, OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, e.*p.lo);
        OKU_tarnWrite(regs, p.reg, v);
    }
    // A rate without its valid bit is staged as 0, which the getter reports as not valid. A rate
    // of 0 with the bit set therefore reads back with the bit clear.
    OKU_tarnWrite(regs, OKU_TARN_POLICECFG6, (e.validBitmap & OKU_TARN_POLICER_VALID_PIR) != 0 ? e.pirIdleIncVal : 0);
    OKU_tarnWrite(regs, OKU_TARN_POLICECFG7, (e.validBitmap & OKU_TARN_POLICER_VALID_CIR) != 0 ? e.cirIdleIncVal : 0);
    OKU_tarnWrite(regs, OKU_TARN_EGRESSOP, egressOp(e));
    // The strobe must come last: it moves the staged registers into the table entry, so anything
    // staged after it would miss this policer.
    OKU_tarnWrite(regs, OKU_TARN_POLICETBLCTL,
                  OKU_fieldMake(index, OKU_TARN_POLICETBLCTL_INDEX) | OKU_fieldMake(1, OKU_TARN_POLICETBLCTL_WRITE));
    // Without the thread bit the existing mapping of this index is left alone;
    // OKU_ANVL_disableTarnPolicerThread is the call that removes it.
    if ((e.validBitmap & OKU_TARN_POLICER_VALID_THREAD) != 0) {
        // The value goes first, since the control write that follows applies it to the policer
        // named by the index.
        OKU_tarnWrite(regs, OKU_TARN_THREADMAPVAL,
                      OKU_fieldMake(e.thread, OKU_TARN_THREAD) | OKU_fieldMake(1, OKU_TARN_THREAD_VALID));
        OKU_tarnWrite(regs, OKU_TARN_THREADMAPCTL, OKU_fieldMake(index, OKU_TARN_THREADMAPCTL_INDEX));
    }
}

void OKU_ANVL_getTarnPolicerEntry(OKU_TarnRegs* regs, uint32_t index, OKU_ANVL_TARN_POLICER_ENTRY* entry)
{
    OKU_ANVL_TARN_POLICER_ENTRY& e = *entry;
    // Without the WRITE bit the control write loads the entry into the staging registers, so it
    // has to precede the reads below and it overwrites whatever was staged.
    OKU_tarnWrite(regs, OKU_TARN_POLICETBLCTL, OKU_fieldMake(index, OKU_TARN_POLICETBLCTL_INDEX));
    // readCriterion only adds bits, so bits left from an earlier use of the record would otherwise
    // survive.
    e.validBitmap = 0;
    const uint32_t cfg0 = OKU_tarnRead(regs, OKU_TARN_POLICECFG0);
    readCriterion(cfg0, OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICECFG0_PORT, OKU_TARN_POLICER_VALID_PORT, e.port,
                  e.validBitmap);
    if (OKU_fieldGet(cfg0, OKU_TARN_POLICECFG0_PORT_IS_TRUNK) != 0)
        e.validBitmap |= OKU_TARN_POLICER_VALID_PORT_IS_TRUNK;
    readCriterion(cfg0, OKU_TARN_POLICECFG0_PRI_VALID, OKU_TARN_POLICECFG0_PRI, OKU_TARN_POLICER_VALID_PRI, e.pri,
                  e.validBitmap);
    readCriterion(cfg0, OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, OKU_TARN_POLICER_VALID_OUI, e.ouiIdx,
                  e.validBitmap);
    // Walks the rows the setter used, so each index returns to the field it came from.
    for (const IndexPair& p : kIndexPairs) {
        const uint32_t v = OKU_tarnRead(regs, p.reg);
        readCriterion(v, OKU_TARN_POLICE_VALID_HI, OKU_TARN_POLICE_INDEX_HI, p.hiValid, e.*p.hi, e.validBitmap);
        if (p.lo != NULL)
            readCriterion(v, OKU_TARN_POLICE_VALID_LO, OKU_TARN_POLICE_INDEX_LO, p.loValid, e.*p.lo, e.validBitmap);
    }
    // Unlike the criteria, the rates are stored in the record unconditionally, and their valid
    // bits are then derived from the values being non-zero.
    e.pirIdleIncVal = OKU_tarnRead(regs, OKU_TARN_POLICECFG6);
    e.cirIdleIncVal = OKU_tarnRead(regs, OKU_TARN_POLICECFG7);
    if (e.pirIdleIncVal != 0)
        e.validBitmap |= OKU_TARN_POLICER_VALID_PIR;
    if (e.cirIdleIncVal != 0)
        e.validBitmap |= OKU_TARN_POLICER_VALID_CIR;
    const uint32_t egress = OKU_tarnRead(regs, OKU_TARN_EGRESSOP);
    // An egress action whose fields are all 0 cannot be told from none, so it reads back without
    // the EGRESS bit and the four egress fields stay unchanged.
    if (egress != 0) {
        e.validBitmap |= OKU_TARN_POLICER_VALID_EGRESS;
        e.egressOp = OKU_fieldGet(egress, OKU_TARN_EGRESSOP_OP);
        e.egressTrunkIndex = OKU_fieldGet(egress, OKU_TARN_EGRESSOP_TRUNK_INDEX);
        e.enableTTLCheck = OKU_fieldGet(egress, OKU_TARN_EGRESSOP_TTL_CHECK);
        e.destPortMask = OKU_fieldGet(egress, OKU_TARN_EGRESSOP_DEST_PORT_MASK);
    }
    // The thread mapping is kept apart from the policer table and needs its own index write before
    // its value can be read.
    OKU_tarnWrite(regs, OKU_TARN_THREADMAPCTL, OKU_fieldMake(index, OKU_TARN_THREADMAPCTL_INDEX));
    const uint32_t thread = OKU_tarnRead(regs, OKU_TARN_THREADMAPVAL);
    readCriterion(thread, OKU_TARN_THREAD_VALID, OKU_TARN_THREAD, OKU_TARN_POLICER_VALID_THREAD, e.thread,
                  e.validBitmap);
}

// Removes only the thread mapping; the match criteria and rates of the policer stay in the table.
void OKU_ANVL_disableTarnPolicerThread(OKU_TarnRegs* regs, uint32_t index)
{
    // Zero clears the THREAD_VALID bit along with the thread number, and must be in place before
    // the index is written.
    OKU_tarnWrite(regs, OKU_TARN_THREADMAPVAL, 0);
    OKU_tarnWrite(regs, OKU_TARN_THREADMAPCTL, OKU_fieldMake(index, OKU_TARN_THREADMAPCTL_INDEX));
}

void OKU_ANVL_setTarnPolicerControlReg(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_CONTROL* ctl)
{
    // The word is built from the record alone, without reading the register. To change one
    // setting, fill the record with the getter first, or the others are overwritten with whatever
    // it holds.
    OKU_tarnWrite(regs, OKU_TARN_POLICECONTROL,
                  OKU_fieldMake(ctl->policeMatchMode, OKU_TARN_POLICECONTROL_MATCH_MODE) |
                      OKU_fieldMake(ctl->yellowDropThresh, OKU_TARN_POLICECONTROL_YELLOW_THRESH) |
                      OKU_fieldMake(ctl->yellowDropEnable, OKU_TARN_POLICECONTROL_YELLOW_DROP) |
                      OKU_fieldMake(ctl->redDropEnable, OKU_TARN_POLICECONTROL_RED_DROP) |
                      OKU_fieldMake(ctl->policingEnable, OKU_TARN_POLICECONTROL_ENABLE) |
                      OKU_fieldMake(ctl->enablePriorityOR, OKU_TARN_POLICECONTROL_PRI_OR) |
                      OKU_fieldMake(ctl->disableMacPortDefaultThread, OKU_TARN_POLICECONTROL_NO_MAC_DEF_THREAD));
}

void OKU_ANVL_getTarnPolicerControlReg(const OKU_TarnRegs* regs, OKU_ANVL_TARN_POLICER_CONTROL* ctl)
{
    const uint32_t v = OKU_tarnRead(regs, OKU_TARN_POLICECONTROL);
    // The two-bit field can only yield 0 to 3, and each of these has an enumerator, so the cast
    // cannot produce an unnamed mode.
    ctl->policeMatchMode = static_cast<OKU_ANVL_TARN_POLICER_CONTROL_POLICING_MATCH_MODE>(
        OKU_fieldGet(v, OKU_TARN_POLICECONTROL_MATCH_MODE));
    ctl->yellowDropThresh =
        static_cast<OKU_ANVL_TARN_POLICER_CONTROL_YELLOWTHRESH>(OKU_fieldGet(v, OKU_TARN_POLICECONTROL_YELLOW_THRESH));
    ctl->yellowDropEnable = OKU_fieldGet(v, OKU_TARN_POLICECONTROL_YELLOW_DROP);
    ctl->redDropEnable = OKU_fieldGet(v, OKU_TARN_POLICECONTROL_RED_DROP);
    ctl->policingEnable = OKU_fieldGet(v, OKU_TARN_POLICECONTROL_ENABLE);
    ctl->enablePriorityOR = OKU_fieldGet(v, OKU_TARN_POLICECONTROL_PRI_OR);
    ctl->disableMacPortDefaultThread = OKU_fieldGet(v, OKU_TARN_POLICECONTROL_NO_MAC_DEF_THREAD);
}

// Clear flags and policer index travel in one write. With the flags at 0 the write just selects
// the policer whose statistics OKU_ANVL_getTarnPolicerHstatReg reads.
void OKU_ANVL_setTarnPolicerTestControlReg(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_TEST_CONTROL* ctl)
{
    OKU_tarnWrite(regs, OKU_TARN_POLICETESTCTL,
                  OKU_fieldMake(ctl->polClrallHit, OKU_TARN_POLICETESTCTL_CLR_ALL) |
                      OKU_fieldMake(ctl->polClrallRedhit, OKU_TARN_POLICETESTCTL_CLR_RED) |
                      OKU_fieldMake(ctl->polClrallYellowhit, OKU_TARN_POLICETESTCTL_CLR_YELLOW) |
                      OKU_fieldMake(ctl->polClrselAll, OKU_TARN_POLICETESTCTL_CLR_SELECTED) |
                      OKU_fieldMake(ctl->polTestIdx, OKU_TARN_POLICETESTCTL_INDEX));
}

void OKU_ANVL_getTarnPolicerHstatReg(const OKU_TarnRegs* regs, OKU_ANVL_TARN_POLICER_HSTAT* hstat)
{
    // One read supplies the three flags, so they belong to the same moment. The index must have
    // been selected through the test control register beforehand.
    const uint32_t v = OKU_tarnRead(regs, OKU_TARN_POLICEHSTAT);
    hstat->polHit = OKU_fieldGet(v, OKU_TARN_POLICEHSTAT_HIT);
    hstat->polRedhit = OKU_fieldGet(v, OKU_TARN_POLICEHSTAT_RED);
    hstat->polYellowhit = OKU_fieldGet(v, OKU_TARN_POLICEHSTAT_YELLOW);
}

void OKU_ANVL_setTarnPolicerGlobConfig(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_GLOB_CONFIG* cfg)
{
    OKU_tarnRmw(regs, OKU_TARN_THREADMAPDEF, OKU_TARN_THREAD_VALID, cfg->defThreadEnable);
    OKU_tarnRmw(regs, OKU_TARN_THREADMAPDEF, OKU_TARN_THREAD, cfg->defThread);
}

void OKU_ANVL_getTarnPolicerGlobConfig(const OKU_TarnRegs* regs, OKU_ANVL_TARN_POLICER_GLOB_CONFIG* cfg)
{
    // Enable flag and thread number are decoded from a single read, so they form a consistent
    // pair.
    const uint32_t v = OKU_tarnRead(regs, OKU_TARN_THREADMAPDEF);
    cfg->defThreadEnable = OKU_fieldGet(v, OKU_TARN_THREAD_VALID);
    cfg->defThread = OKU_fieldGet(v, OKU_TARN_THREAD);
}
