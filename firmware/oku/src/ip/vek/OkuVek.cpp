// Direct-return unit register layer.
#include "oku/src/ip/vek/OkuVek.h"

namespace {

bool validChannel(uint32_t chId) { return chId < OKU_VEK_NUM_CH; }

// Sets one bit in the low word of the channel's 64-bit real-time control register.
int32_t setCtlBit(uintptr_t pRegs, uint32_t chId, OKU_Field bit)
{
    if (!validChannel(chId)) return -1;
    const uint32_t reg = OKU_vekChRtRegs(pRegs, chId) + OKU_VEK_CHRT_CTL;
    OKU_regWrite32(reg, OKU_regRead32(reg) | bit.mask);
    return 0;
}

}  // namespace

// Pure address arithmetic without a channel check: channel 3 lies at offset 0x40300. Callers check
// the channel first.
uintptr_t OKU_vekChNrtRegs(uintptr_t pRegs, uint32_t chId) { return pRegs + OKU_VEK_CHNRT_BASE + chId * OKU_VEK_CH_BLOCK_BYTES; }

uintptr_t OKU_vekChRtRegs(uintptr_t pRegs, uint32_t chId) { return pRegs + OKU_VEK_CHRT_BASE + chId * OKU_VEK_CH_BLOCK_BYTES; }

int32_t OKU_vekChEnable(uintptr_t pRegs, uint32_t chId) { return setCtlBit(pRegs, chId, OKU_VEK_CHRT_CTL_ENABLE); }

int32_t OKU_vekChTeardown(uintptr_t pRegs, uint32_t chId) { return setCtlBit(pRegs, chId, OKU_VEK_CHRT_CTL_TEARDOWN); }

// Also true for a channel that was never enabled. A channel out of range gives false, so a loop
// that polls for true would not end.
bool OKU_vekChIsTeardownComplete(uintptr_t pRegs, uint32_t chId)
{
    if (!validChannel(chId)) return false;
    const uint64_t ctl = OKU_regRead64(OKU_vekChRtRegs(pRegs, chId) + OKU_VEK_CHRT_CTL);
    return OKU_fieldGet(static_cast<uint32_t>(ctl), OKU_VEK_CHRT_CTL_ENABLE) == 0;
}

int32_t OKU_vekChSetEvent(uintptr_t pRegs, uint32_t chId, uint64_t evtNum)
{
    if (!validChannel(chId)) return -1;
    // Replaces the whole 64-bit register; event 0x12345 is stored as 0x2345.
    OKU_regWrite64(OKU_vekChNrtRegs(pRegs, chId) + OKU_VEK_CHNRT_CHOES0, evtNum & OKU_VEK_CHOES0_EVT.mask);
    return 0;
}
