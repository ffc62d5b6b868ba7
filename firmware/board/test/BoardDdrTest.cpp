// DDR bring-up on a booted kernel against the DDR subsystem model: the whole bring-up with its
// ten frequency changes, an unknown controller, a write-check mismatch in the middle of an
// image, the register and interrupt bounds, and the memory interface's ECC registers.
#include <gtest/gtest.h>

#include "board/src/BoardInit.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/emif/OkuEmif.h"
#include "oku/src/ip/lpddr/OkuLpddr4.h"
#include "vsoc/probe/Control.h"
#include "vsoc/probe/Memory.h"

namespace {

// Runs the DDR bring-up and the controller's register functions against a model whose registers
// the tests can inspect and whose faults they can plant. The fixture resets the model before and
// after each test and runs Board_init(0) first, because the bring-up's clock changes need the
// controller client. Some tests go through the whole bring-up and others call the register
// functions directly with the fixture's own private data. Memory answers only after a bring-up, so
// the test that fills it starts with one.
vsoc::DdrSubsystem& ddr() { return vsoc::probe::ddr(); }

const OKU_emif_sscfgRegs* emif()
{
    return reinterpret_cast<const OKU_emif_sscfgRegs*>(static_cast<uintptr_t>(OKU_SOC_EMIF_BASE));
}

// Resetting on both sides keeps a planted identity, stuck bit or stuck error count from reaching
// another test.
class Ddr : public ::testing::Test {
protected:
    void SetUp() override
    {
        ddr().reset();
        vsoc::probe::controlModule().resetProfile();
        ASSERT_EQ(Board_init(0), BOARD_STATUS_OK);   // the controller client, for the clock changes
    }
    void TearDown() override
    {
        ddr().reset();
        vsoc::probe::controlModule().resetProfile();
    }
    // Holds just the controller's base address, enough to call the register functions without
    // LPDDR4_Init.
    LPDDR4_PrivateData pd{OKU_SOC_DDR_CTL_BASE, nullptr, nullptr, nullptr};
};

// Follows a full bring-up through its traces in the model: the acknowledged frequency changes, the
// start bit, the first PHY value and the clock control's top bit.
TEST_F(Ddr, BringUpWritesTheImagesStartsAndAnswersTenFrequencyChanges)
{
    EXPECT_EQ(Board_init(BOARD_CFG_DDR), BOARD_STATUS_OK);
    EXPECT_EQ(ddr().freqChangesAcknowledged(), vsoc::DdrSubsystem::kFreqRounds);
    EXPECT_EQ(ddr().peekController(0) & 1u, 1u);                 // started
    EXPECT_EQ(ddr().peekController(LPDDR4_PHY_BLOCK), 0x4F0u);   // the PHY image's first value
    EXPECT_EQ(ddr().clockControl() >> 31, 1u);
    EXPECT_EQ(ddr().peekEmif(OKU_EMIF_ECC_CTRL_REG), 0u);         // no ECC without its bit
    EXPECT_EQ(gBoardDdrPd.ctlBase, OKU_SOC_DDR_CTL_BASE);
}

// A wrong identity must stop the work before the first write, both in LPDDR4_Init, which leaves
// its output empty, and in the whole bring-up.
TEST_F(Ddr, AnotherControllerIdentityIsRefused)
{
    ddr().setIdentity(0x1047);
    LPDDR4_Config cfg = {OKU_SOC_DDR_CTL_BASE, nullptr, nullptr, nullptr};
    LPDDR4_PrivateData out = {};
    EXPECT_EQ(LPDDR4_Init(&out, &cfg), LPDDR4_EOPNOTSUPP);
    EXPECT_EQ(out.ctlBase, 0u);
    EXPECT_EQ(Board_DDRInit(0), BOARD_STATUS_HW_FAILED);
    EXPECT_EQ(ddr().peekController(0), 0u);   // nothing written
}

TEST_F(Ddr, AWriteCheckMismatchMidImageIsReportedAfterTheRestIsWritten)
{
    constexpr uint32_t kStuckReg = 100;
    // The model takes byte offsets, hence 4 times the register number. With bit 0 stuck at one,
    // the 0x22 written to register 100 reads back as 0x23.
    ddr().setStuckBits(4 * kStuckReg, 0x1);
    const uint32_t values[] = {0x11, 0x22, 0x33};
    const uint16_t nums[] = {99, kStuckReg, 101};
    EXPECT_EQ(LPDDR4_WriteCtlConfig(&pd, values, nums, 3), LPDDR4_EIO);
    EXPECT_EQ(ddr().peekController(4 * 101), 0x33u);   // the image went on
    // An empty image succeeds even with the stuck register, since nothing is written or checked.
    EXPECT_EQ(LPDDR4_WriteCtlConfig(&pd, values, nums, 0), LPDDR4_OK);
    // The board's own image meets the same stuck register, and the failure must keep the
    // controller from being started.
    EXPECT_EQ(Board_DDRInit(0), BOARD_STATUS_HW_FAILED);
    EXPECT_EQ(ddr().peekController(0) & 1u, 0u);   // not started
}

// Tries the last valid register number of each block and the one just after it, plus a block
// number that does not exist.
TEST_F(Ddr, RegisterNumbersAndInterruptsAreBoundedPerBlock)
{
    const struct {
        int32_t block;
        uint32_t reg;
        uint32_t result;
    } cases[] = {
        {LPDDR4_PHY_REGS, 1423, LPDDR4_EINVAL},      {LPDDR4_PHY_INDEP_REGS, 300, LPDDR4_EINVAL},
        {LPDDR4_CTL_REGS, 459, LPDDR4_EINVAL},       {3, 0, LPDDR4_EINVAL},
        {LPDDR4_PHY_REGS, 1422, LPDDR4_OK},          {LPDDR4_PHY_INDEP_REGS, 299, LPDDR4_OK},
        {LPDDR4_CTL_REGS, 458, LPDDR4_OK},
    };
    for (const auto& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(LPDDR4_ReadReg(&pd, c.block, c.reg, &v), c.result) << c.block << " " << c.reg;
    }
    // Registers outside the PHY's checked windows take any value without a check.
    ddr().setStuckBits(LPDDR4_PHY_BLOCK + 4 * 1076, 0x1);
    ddr().setStuckBits(LPDDR4_PHY_BLOCK + 4 * 1420, 0x1);
    ddr().setStuckBits(LPDDR4_PHY_BLOCK + 4 * 1075, 0x1);
    // All three registers have bit 0 stuck at one, so a written 0 reads back as 1. Only 1075 lies
    // in a checked window and reports it.
    EXPECT_EQ(LPDDR4_WriteReg(&pd, LPDDR4_PHY_REGS, 1076, 0), LPDDR4_OK);
    EXPECT_EQ(LPDDR4_WriteReg(&pd, LPDDR4_PHY_REGS, 1420, 0), LPDDR4_OK);
    EXPECT_EQ(LPDDR4_WriteReg(&pd, LPDDR4_PHY_REGS, 1075, 0), LPDDR4_EIO);

    uint8_t status = 0;
    EXPECT_EQ(LPDDR4_CheckCtlInterrupt(&pd, 45, &status), LPDDR4_EINVAL);
    EXPECT_EQ(LPDDR4_AckCtlInterrupt(&pd, 45), LPDDR4_EINVAL);
    EXPECT_EQ(LPDDR4_CheckPhyIndepInterrupt(&pd, 18, &status), LPDDR4_EINVAL);
    // Interrupt 32 is the first that does not fit in one 32-bit status word, while 45 is the first
    // number past the controller's range.
    EXPECT_EQ(LPDDR4_CheckCtlInterrupt(&pd, 32, &status), LPDDR4_OK);
}

TEST_F(Ddr, EccConfigurationWritesTheRangesAndTheControlWord)
{
    OKU_EmifConfig cfg = {};
    cfg.pMemEccCfg.endAddr[0] = 0x71FFFFFF;
    cfg.ECCThreshold = 1;
    cfg.bWriteAlloc = cfg.bECCCheck = cfg.bReadModifyWriteEnable = cfg.bEnableMemoryECC = 1;
    EXPECT_EQ(OKU_emifConfig(emif(), &cfg), 0);
    EXPECT_EQ(ddr().peekEmif(OKU_EMIF_ECC_CTRL_REG), 0x117u);
    // The end address register holds the upper 16 bits: 0x71FFFFFF becomes 0x71FF.
    EXPECT_EQ(ddr().peekEmif(OKU_EMIF_ECC_R0_STR_ADDR_REG + 4), 0x71FFu);
    EXPECT_EQ(ddr().peekEmif(OKU_EMIF_ECC_1B_ERR_THRSH_REG), 1u);
    EXPECT_EQ(OKU_emifConfig(nullptr, &cfg), -1);

    EXPECT_EQ(OKU_emifClearAllECCErrors(emif()), 0);
    EXPECT_EQ(ddr().peekEmif(OKU_EMIF_ECC_1B_ERR_ADR_LOG_REG), 1u);
    ddr().setErrorCountStuck(true);
    EXPECT_EQ(OKU_emifClearAllECCErrors(emif()), -1);   // given up, not waited on forever
}

TEST_F(Ddr, TheDdrSpaceKeepsAFillOfAddressesAndSingleWords)
{
    ASSERT_EQ(Board_DDRInit(0), BOARD_STATUS_OK);   // the space answers once DDR is up
    // Giving each of the 16 words its own address as its value would expose two addresses that
    // reach the same cell.
    for (uint32_t a = OKU_SOC_DDR_SPACE_BASE; a < OKU_SOC_DDR_SPACE_BASE + 64; a += 4)
        OKU_regWrite32(a, a);
    OKU_regWrite32(OKU_SOC_DDR_SPACE_BASE + 8, 0xDEAD);
    OKU_regWrite32(OKU_SOC_DDR_SPACE_BASE + 0x1000, 7);
    EXPECT_EQ(ddr().peekMemory(OKU_SOC_DDR_SPACE_BASE + 4), OKU_SOC_DDR_SPACE_BASE + 4);
    EXPECT_EQ(ddr().peekMemory(OKU_SOC_DDR_SPACE_BASE + 8), 0xDEADu);
    // The first word past the fill must still be 0, so the fill did not run over.
    EXPECT_EQ(ddr().peekMemory(OKU_SOC_DDR_SPACE_BASE + 64), 0u);
    EXPECT_EQ(OKU_regRead32(OKU_SOC_DDR_SPACE_BASE + 0x1000), 7u);
}

}  // namespace
