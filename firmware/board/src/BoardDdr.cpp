// DDR bring-up: the controller probed and identified, its three register images written
// with the write check, the start with the frequency-change handshake the controller asks
// for, and optionally the memory interface's ECC over the whole DDR space.
#include "board/src/BoardInit.h"

#include <array>

#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/arch/r5/OkuArmR5.h"
#include "oku/src/ip/emif/OkuEmif.h"
#include "oku/src/ip/lpddr/OkuLpddr4.h"
#include "osal/CacheP.h"

// Brings up the DDR memory through the LPDDR4 driver, with Board_DDRInit running the steps in a
// fixed order: unlock, probe, init, register images, start. While the controller starts, the
// driver calls back through Board_DDRInfoHandler, and the handshake there sets the DDR PLL through
// Board_PLLInit, so the device-management client must already be working. The configuration and
// the driver's private data are globals shared by the steps and the checks between them. With ECC
// asked for, the whole DDR space is then overwritten.
LPDDR4_Config gBoardDdrCfg;
// Filled by LPDDR4_Init; startBit and the register writes depend on it, so they must come after
// that call.
LPDDR4_PrivateData gBoardDdrPd;

namespace {

inline constexpr OKU_Field kDdrClkCtrlBypass = OKU_field(31, 31);
inline constexpr OKU_Field kFreqReqPending = OKU_field(7, 7);
inline constexpr OKU_Field kFreqReqType = OKU_field(1, 0);
constexpr uint32_t kFreqChangeRounds = 10;
// Reads of the request register before a handshake wait is given up; the controller's
// completion polls then report the unfinished start.
constexpr uint32_t kFreqReqPolls = 100000;
constexpr uint32_t kSettleReads = 200, kShortReads = 10;
constexpr uint32_t kDdrPllDevice = 47, kDdrPllClock = 2;
constexpr uint64_t kDdrPllRate = 933000000;
// Board_DDRInit gives up if the probe reports any other size.
constexpr uint16_t kDriverConfigSize = 16;

// The board's register images: every register of each block once, in increasing order.
template <size_t N>
constexpr std::array<uint16_t, N> inOrder()
{
    std::array<uint16_t, N> n{};
    // For N = 3 this gives 0, 1, 2. The numbers are 16 bits wide, so a block must not have more
    // than 65536 registers.
    for (size_t i = 0; i < N; ++i)
        n[i] = static_cast<uint16_t>(i);
    return n;
}
// Register 0 gets the given value and the rest are zero, from the empty initialiser.
template <size_t N>
constexpr std::array<uint32_t, N> image(uint32_t first)
{
    std::array<uint32_t, N> v{};
    v[0] = first;
    return v;
}
constexpr auto DDRSS_ctlReg = image<LPDDR4_CTL_REG_COUNT>(0x00000B00);
constexpr auto DDRSS_ctlRegNum = inOrder<LPDDR4_CTL_REG_COUNT>();
constexpr auto DDRSS_phyIndepReg = image<LPDDR4_PHY_INDEP_REG_COUNT>(0x00000B00);
constexpr auto DDRSS_phyIndepRegNum = inOrder<LPDDR4_PHY_INDEP_REG_COUNT>();
constexpr auto DDRSS_phyReg = image<LPDDR4_PHY_REG_COUNT>(0x000004F0);
constexpr auto DDRSS_phyRegNum = inOrder<LPDDR4_PHY_REG_COUNT>();

// Read, then write back, so the register's other bits keep their values.
void setBit31(uint32_t addr)
{
    OKU_regWrite32(addr, OKU_regRead32(addr) | kDdrClkCtrlBypass.mask);
}

// The values are dropped; the reads just let time pass between handshake steps, so the length of
// the pause depends on bus speed.
void readRequest(uint32_t times)
{
    for (uint32_t i = 0; i < times; ++i)
        (void)OKU_regRead32(OKU_SOC_DDR_FREQ_REQ);
}

// Returns at the first read whose pending bit matches, or false after kFreqReqPolls reads, so a
// silent controller cannot hang the start.
bool waitRequest(bool pending)
{
    for (uint32_t i = 0; i < kFreqReqPolls; ++i)
        if ((OKU_fieldGet(OKU_regRead32(OKU_SOC_DDR_FREQ_REQ), kFreqReqPending) != 0) == pending)
            return true;
    return false;
}

const OKU_emif_sscfgRegs* emifRegs()
{
    return reinterpret_cast<const OKU_emif_sscfgRegs*>(static_cast<uintptr_t>(OKU_SOC_EMIF_BASE));
}

// Confirms that LPDDR4_Init carried the control base and both interrupt handlers over into the
// private data.
bool driverCallbacksMatch()
{
    return gBoardDdrPd.ctlBase == gBoardDdrCfg.ctlBase && gBoardDdrPd.ctlInterruptHandler == gBoardDdrCfg.ctlInterruptHandler &&
           gBoardDdrPd.phyIndepInterruptHandler == gBoardDdrCfg.phyIndepInterruptHandler;
}

// A failed read returns false and leaves bit untouched, so it cannot be mistaken for a clear start
// bit.
bool startBit(uint32_t& bit)
{
    uint32_t reg0 = 0;
    if (LPDDR4_ReadReg(&gBoardDdrPd, LPDDR4_CTL_REGS, 0, &reg0) != LPDDR4_OK)
        return false;
    bit = OKU_fieldGet(reg0, LPDDR4_START);
    return true;
}

}  // namespace

// Each round waits (bounded) for the controller's request, answers it, and waits for the
// request to go away; a round that does not come ends the handshake.
void Board_DDRChangeFreqAck(void)
{
    for (uint32_t round = 0; round < kFreqChangeRounds; ++round) {
        if (!waitRequest(true))
            return;
        // Types 1 and 2 set the PLL to 933 MHz and type 0 sets the bypass bit. Type 3 changes no
        // clock but is acknowledged like the others.
        const uint32_t type = OKU_fieldGet(OKU_regRead32(OKU_SOC_DDR_FREQ_REQ), kFreqReqType);
        if (type == 1 || type == 2)
            (void)Board_PLLInit(kDdrPllDevice, kDdrPllClock, kDdrPllRate);
        else if (type == 0)
            setBit31(OKU_SOC_DDR_CLK_CTRL);
        readRequest(kSettleReads);
        // The acknowledge rises only after the clock has been dealt with, and falls again only
        // after the request has gone, so that the next round starts from a low line.
        OKU_regWrite32(OKU_SOC_DDR_FREQ_ACK, 1);
        readRequest(kShortReads);
        if (!waitRequest(false))
            return;
        readRequest(kShortReads);
        OKU_regWrite32(OKU_SOC_DDR_FREQ_ACK, 0);
        readRequest(kShortReads);
    }
}

// Installed by Board_DDRInit before LPDDR4_Init; other notifications are ignored.
void Board_DDRInfoHandler(const LPDDR4_PrivateData*, int32_t infotype)
{
    if (infotype == LPDDR4_DRV_SOC_PLL_UPDATE)
        Board_DDRChangeFreqAck();
}

// Destroys whatever the DDR holds, so nothing may live there yet. ECC is enabled before the fill,
// so that each word, written with its own address, gets a matching check code. The loop compares
// the offset rather than the address, so it also ends correctly if the space reaches the top of
// the 32-bit range.
Board_STATUS emif_ConfigureECC(void)
{
    OKU_EmifConfig cfg = {};
    cfg.pMemEccCfg.startAddr[0] = 0;
    // The end is inclusive and counted from the start of the DDR space, hence the minus one.
    cfg.pMemEccCfg.endAddr[0] = OKU_SOC_DDR_SPACE_BYTES - 1;
    cfg.ECCThreshold = 1;
    cfg.bWriteAlloc = 1;
    cfg.bECCCheck = 1;
    cfg.bReadModifyWriteEnable = 1;
    cfg.bEnableMemoryECC = 1;
    if (OKU_emifConfig(emifRegs(), &cfg) != 0)
        return BOARD_STATUS_HW_FAILED;
    // Through the bus: the DDR space is not this process's memory.
    for (uint32_t addr = OKU_SOC_DDR_SPACE_BASE; addr - OKU_SOC_DDR_SPACE_BASE < OKU_SOC_DDR_SPACE_BYTES; addr += 4)
        OKU_regWrite32(addr, addr);
    // Pushes fill data still in the cache out to memory before the errors are cleared.
    CacheP_wbInv(reinterpret_cast<const void*>(static_cast<uintptr_t>(OKU_SOC_DDR_SPACE_BASE)),
                 static_cast<int32_t>(OKU_SOC_DDR_SPACE_BYTES - 1));
    // Last, so that errors recorded during the fill are not left for later code to find.
    return OKU_emifClearAllECCErrors(emifRegs()) == 0 ? BOARD_STATUS_OK : BOARD_STATUS_HW_FAILED;
}

Board_STATUS Board_DDRInit(int32_t eccEnable)
{
    setBit31(OKU_SOC_DDR_CLK_CTRL);
    const uint32_t partition = OKU_SOC_CTRL_MMR_MAIN_BASE + OKU_SOC_CTRL_MMR_PARTITION_BYTES * OKU_SOC_DDR_FREQ_PARTITION;
    // The partition is unlocked by two keys, KICK0 first and then KICK1.
    OKU_regWrite32(partition + OKU_SOC_CTRL_MMR_KICK0, OKU_SOC_CTRL_MMR_KICK0_KEY);
    OKU_regWrite32(partition + OKU_SOC_CTRL_MMR_KICK1, OKU_SOC_CTRL_MMR_KICK1_KEY);

    uint16_t size = 0;
    if (LPDDR4_Probe(&gBoardDdrCfg, &size) != LPDDR4_OK || size != kDriverConfigSize)
        return BOARD_STATUS_HW_FAILED;
    // The base and the handler must be in the configuration before LPDDR4_Init reads it.
    gBoardDdrCfg.ctlBase = OKU_SOC_DDR_CTL_BASE;
    gBoardDdrCfg.infoHandler = Board_DDRInfoHandler;
    if (LPDDR4_Init(&gBoardDdrPd, &gBoardDdrCfg) != LPDDR4_OK || !driverCallbacksMatch())
        return BOARD_STATUS_HW_FAILED;
    // Controller, PHY-independent and PHY blocks in that order; the first failure skips the rest.
    if (LPDDR4_WriteCtlConfig(&gBoardDdrPd, DDRSS_ctlReg.data(), DDRSS_ctlRegNum.data(), LPDDR4_CTL_REG_COUNT) != LPDDR4_OK ||
        LPDDR4_WritePhyIndepConfig(&gBoardDdrPd, DDRSS_phyIndepReg.data(), DDRSS_phyIndepRegNum.data(),
                                   LPDDR4_PHY_INDEP_REG_COUNT) != LPDDR4_OK ||
        LPDDR4_WritePhyConfig(&gBoardDdrPd, DDRSS_phyReg.data(), DDRSS_phyRegNum.data(), LPDDR4_PHY_REG_COUNT) != LPDDR4_OK)
        return BOARD_STATUS_HW_FAILED;
    uint32_t started = 0;
    // The images must leave the controller stopped; a start bit already set here counts as a
    // failure.
    if (!startBit(started) || started != 0)
        return BOARD_STATUS_HW_FAILED;
    if (LPDDR4_Start(&gBoardDdrPd) != LPDDR4_OK)
        return BOARD_STATUS_HW_FAILED;
    // Checks that the start really took effect, beyond the driver's own result.
    if (!startBit(started) || started != 1)
        return BOARD_STATUS_HW_FAILED;
    // Just the value 1 turns ECC on; any other number, even a non-zero one, leaves it off.
    return eccEnable == 1 ? emif_ConfigureECC() : BOARD_STATUS_OK;
}
