// LPDDR4 controller driver over plain register accesses.
#include "oku/src/ip/lpddr/OkuLpddr4.h"

namespace {

// LPDDR4_Config is a 32-bit base and three handler pointers, so with 32-bit pointers it takes 4 *
// 4 = 16 bytes.
constexpr uint16_t kConfigSize = 16;

struct Block {
    uint32_t offset;
    uint32_t count;
};
// By block selector.
constexpr Block kBlocks[] = {
    {LPDDR4_CTL_BLOCK, LPDDR4_CTL_REG_COUNT},
    {LPDDR4_PHY_BLOCK, LPDDR4_PHY_REG_COUNT},
    {LPDDR4_PHY_INDEP_BLOCK, LPDDR4_PHY_INDEP_REG_COUNT},
};

// The selector is tested before the register number because it indexes kBlocks, whose rows must
// stay in selector order; by address the PHY-independent block comes before the PHY.
bool validReg(int32_t cpp, uint32_t regOffset)
{
    return cpp >= LPDDR4_CTL_REGS && cpp <= LPDDR4_PHY_INDEP_REGS && regOffset < kBlocks[cpp].count;
}

// Register numbers count 32-bit words, not bytes: PHY-independent register 5 is at 0x2000 + 4 * 5
// = 0x2014, which is LPDDR4_PI_CTRL5_REG. The pair must have passed validReg.
uint32_t regAddr(const LPDDR4_PrivateData* pD, int32_t cpp, uint32_t regOffset)
{
    return pD->ctlBase + kBlocks[cpp].offset + 4 * regOffset;
}

// The writable bits of one register; 0 (nothing checked) outside the PHY's masked windows.
uint32_t rwMask(int32_t cpp, uint32_t regOffset)
{
    // The controller and PHY-independent masks have one entry per register, so an offset that
    // passed validReg needs no further bound here.
    if (cpp == LPDDR4_CTL_REGS)
        return g_lpddr4_ddr_controller_rw_mask[regOffset];
    if (cpp == LPDDR4_PHY_INDEP_REGS)
        return g_lpddr4_pi_rw_mask[regOffset];
    static const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS>* const kDataSlices[LPDDR4_PHY_DATA_SLICES] = {
        &g_lpddr4_data_slice_0_rw_mask, &g_lpddr4_data_slice_1_rw_mask, &g_lpddr4_data_slice_2_rw_mask,
        &g_lpddr4_data_slice_3_rw_mask};
    // PHY register 1300 gives slice 5 and k = 20, so core mask 20 applies. Register 200 gives
    // slice 0 and k = 200, past the 140 checked entries, so its mask is 0.
    const uint32_t slice = regOffset / LPDDR4_PHY_SLICE_REGS, k = regOffset % LPDDR4_PHY_SLICE_REGS;
    if (slice < LPDDR4_PHY_DATA_SLICES)
        return k < LPDDR4_PHY_DATA_SLICE_MASKS ? (*kDataSlices[slice])[k] : 0;
    if (slice == LPDDR4_PHY_ADDRESS_SLICE)
        return k < LPDDR4_PHY_ADDRESS_SLICE_MASKS ? g_lpddr4_address_slice_0_rw_mask[k] : 0;
    if (slice == LPDDR4_PHY_CORE_SLICE)
        return k < LPDDR4_PHY_CORE_MASKS ? g_lpddr4_phy_core_rw_mask[k] : 0;
    return 0;
}

// A failed entry does not stop the image, but its result is kept: a mismatch in the middle
// is not hidden by the entries after it.
uint32_t writeImage(const LPDDR4_PrivateData* pD, int32_t cpp, const uint32_t* values, const uint16_t* nums, int32_t count)
{
    if (pD == nullptr || values == nullptr || nums == nullptr)
        return LPDDR4_EINVAL;
    uint32_t first = LPDDR4_OK;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t r = LPDDR4_WriteReg(pD, cpp, nums[i], values[i]);
        if (first == LPDDR4_OK)
            first = r;
    }
    return first;
}

// Read-modify-write, so the other bits of the word survive; nothing may change the register
// between the read and the write.
void setBits(uint32_t addr, uint32_t bits)
{
    OKU_REG32_WR_RAW(addr, OKU_REG32_RD_RAW(addr) | bits);
}

// Gives up once attempt reaches delay, before reading the status again: a delay of 3 allows two
// checks, and 1 or 0 allows none. The bound counts register reads, not time.
uint32_t pollCtlIrq(const LPDDR4_PrivateData* pD, int32_t irqBit, uint32_t delay)
{
    for (uint32_t attempt = 1;; ++attempt) {
        if (attempt >= delay)
            return LPDDR4_EIO;
        uint8_t status = 0;
        const uint32_t r = LPDDR4_CheckCtlInterrupt(pD, irqBit, &status);
        if (r != LPDDR4_OK)
            return r;
        if (status != 0)
            return LPDDR4_OK;
    }
}

}  // namespace

uint32_t LPDDR4_Probe(const LPDDR4_Config* config, uint16_t* configSize)
{
    if (config == nullptr || configSize == nullptr)
        return LPDDR4_EINVAL;
    *configSize = kConfigSize;
    return LPDDR4_OK;
}

// Fills pD only after identity and both versions match, so a mismatch leaves it untouched. The
// other calls take their base address from pD and need this to have succeeded first.
uint32_t LPDDR4_Init(LPDDR4_PrivateData* pD, const LPDDR4_Config* cfg)
{
    if (pD == nullptr || cfg == nullptr)
        return LPDDR4_EINVAL;
    // Only the top half of the word is compared, because bit 0 of the same register is the start
    // bit and may be set.
    const uint32_t id = OKU_fieldGet(OKU_REG32_RD_RAW(cfg->ctlBase + LPDDR4_CTL_ID_REG), LPDDR4_CTL_ID_FIELD);
    const uint32_t v1 = OKU_REG32_RD_RAW(cfg->ctlBase + LPDDR4_CTL_VERSION1_REG);
    const uint32_t v2 = OKU_REG32_RD_RAW(cfg->ctlBase + LPDDR4_CTL_VERSION2_REG);
    if (id != LPDDR4_CTL_ID || v1 != LPDDR4_CTL_VERSION1 || v2 != LPDDR4_CTL_VERSION2)
        return LPDDR4_EOPNOTSUPP;
    *pD = {cfg->ctlBase, cfg->infoHandler, cfg->ctlInterruptHandler, cfg->phyIndepInterruptHandler};
    return LPDDR4_OK;
}

uint32_t LPDDR4_ReadReg(const LPDDR4_PrivateData* pD, int32_t cpp, uint32_t regOffset, uint32_t* regValue)
{
    if (pD == nullptr || regValue == nullptr || !validReg(cpp, regOffset))
        return LPDDR4_EINVAL;
    *regValue = OKU_REG32_RD_RAW(regAddr(pD, cpp, regOffset));
    return LPDDR4_OK;
}

// The write has already reached the register when LPDDR4_EIO is returned; nothing is rolled back.
uint32_t LPDDR4_WriteReg(const LPDDR4_PrivateData* pD, int32_t cpp, uint32_t regOffset, uint32_t regValue)
{
    if (pD == nullptr || !validReg(cpp, regOffset))
        return LPDDR4_EINVAL;
    OKU_REG32_WR_RAW(regAddr(pD, cpp, regOffset), regValue);
    uint32_t readBack = 0;
    const uint32_t r = LPDDR4_ReadReg(pD, cpp, regOffset, &readBack);
    if (r != LPDDR4_OK)
        return r;
    const uint32_t mask = rwMask(cpp, regOffset);
    // Only masked bits count. The PHY-independent start register leaves bit 0 out of its mask, so
    // that bit may read back differently without an error, and a mask of 0 accepts whatever is
    // read.
    return (regValue & mask) != (readBack & mask) ? LPDDR4_EIO : LPDDR4_OK;
}

uint32_t LPDDR4_WriteCtlConfig(const LPDDR4_PrivateData* pD, const uint32_t* regValues, const uint16_t* regNum, int32_t regCount)
{
    return writeImage(pD, LPDDR4_CTL_REGS, regValues, regNum, regCount);
}

uint32_t LPDDR4_WritePhyIndepConfig(const LPDDR4_PrivateData* pD, const uint32_t* regValues, const uint16_t* regNum,
                                    int32_t regCount)
{
    return writeImage(pD, LPDDR4_PHY_INDEP_REGS, regValues, regNum, regCount);
}

// PHY registers outside the checked windows are written but cannot report a mismatch, so LPDDR4_OK
// covers only the registers with a mask.
uint32_t LPDDR4_WritePhyConfig(const LPDDR4_PrivateData* pD, const uint32_t* regValues, const uint16_t* regNum, int32_t regCount)
{
    return writeImage(pD, LPDDR4_PHY_REGS, regValues, regNum, regCount);
}

// Interrupts 0 to 31 are in the low status word and 32 to 44 in the high one: interrupt 40 is bit
// 8 of the high word. The result is 0 or 1, and is left unwritten on a bad argument.
uint32_t LPDDR4_CheckCtlInterrupt(const LPDDR4_PrivateData* pD, int32_t intr, uint8_t* irqStatus)
{
    if (pD == nullptr || irqStatus == nullptr || intr < 0 || intr > LPDDR4_CTL_INTR_LAST)
        return LPDDR4_EINVAL;
    const uint32_t status = OKU_REG32_RD_RAW(pD->ctlBase + (intr <= 31 ? LPDDR4_CTL_INT_STATUS_LO : LPDDR4_CTL_INT_STATUS_HI));
    *irqStatus = static_cast<uint8_t>((status >> (intr <= 31 ? intr : intr - 32)) & 1u);
    return LPDDR4_OK;
}

uint32_t LPDDR4_AckCtlInterrupt(const LPDDR4_PrivateData* pD, int32_t intr)
{
    if (pD == nullptr || intr < 0 || intr > LPDDR4_CTL_INTR_LAST)
        return LPDDR4_EINVAL;
    // Writes a word with just this interrupt's bit set, without reading first, so no other
    // interrupt is acknowledged along with it. Interrupt 44 becomes 1 << 12 in the high word.
    OKU_REG32_WR_RAW(pD->ctlBase + (intr <= 31 ? LPDDR4_CTL_INT_ACK_LO : LPDDR4_CTL_INT_ACK_HI),
                     1u << (intr <= 31 ? intr : intr - 32));
    return LPDDR4_OK;
}

uint32_t LPDDR4_CheckPhyIndepInterrupt(const LPDDR4_PrivateData* pD, int32_t intr, uint8_t* irqStatus)
{
    if (pD == nullptr || irqStatus == nullptr || intr < 0 || intr > LPDDR4_PHY_INDEP_INTR_LAST)
        return LPDDR4_EINVAL;
    *irqStatus = static_cast<uint8_t>((OKU_REG32_RD_RAW(pD->ctlBase + LPDDR4_PI_INT_STATUS) >> intr) & 1u);
    return LPDDR4_OK;
}

// Expects LPDDR4_Init to have filled pD. A time-out returns with the start bits still set.
uint32_t LPDDR4_Start(const LPDDR4_PrivateData* pD)
{
    if (pD == nullptr)
        return LPDDR4_EINVAL;
    // The sequencer's bits are set before the controller's own start bit, and all three go through
    // setBits because the registers hold other settings; the last also holds the controller
    // identity.
    setBits(pD->ctlBase + LPDDR4_PI_CTRL5_REG, LPDDR4_START.mask | LPDDR4_PI_CTRL5_START_BITS.mask);
    setBits(pD->ctlBase + LPDDR4_PI_START_REG, LPDDR4_START.mask);
    setBits(pD->ctlBase + LPDDR4_CTL_ID_REG, LPDDR4_START.mask);
    // The handler is optional. It runs in this call, after the start bits are set and before the
    // first poll, so the polling does not begin until it returns.
    if (pD->infoHandler != nullptr)
        pD->infoHandler(pD, LPDDR4_DRV_SOC_PLL_UPDATE);
    for (uint32_t attempt = 1;; ++attempt) {
        if (attempt >= LPDDR4_POLL_ATTEMPTS)
            return LPDDR4_EIO;
        uint8_t done = 0;
        const uint32_t r = LPDDR4_CheckPhyIndepInterrupt(pD, LPDDR4_PHY_INDEP_INIT_DONE_BIT, &done);
        if (r != LPDDR4_OK)
            return r;
        if (done != 0)
            break;
    }
    // The sequencer's done bit is acknowledged before the wait for the controller, whose own done
    // bit has a separate status word and is acknowledged at the end.
    OKU_REG32_WR_RAW(pD->ctlBase + LPDDR4_PI_INT_ACK, 1u << LPDDR4_PHY_INDEP_INIT_DONE_BIT);
    const uint32_t r = pollCtlIrq(pD, LPDDR4_MC_INIT_DONE, LPDDR4_POLL_ATTEMPTS);
    if (r != LPDDR4_OK)
        return r;
    return LPDDR4_AckCtlInterrupt(pD, LPDDR4_MC_INIT_DONE);
}
