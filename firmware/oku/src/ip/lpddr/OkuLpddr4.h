// LPDDR4 memory controller driver: probe and identification of the controller, register
// reads and checked writes in its three blocks (controller, PHY-independent sequencer, PHY),
// whole register images, interrupt status and acknowledge, and the start with its completion
// polls. Every access is a plain 32-bit register access at the configuration's base.
//
// Start-up thread only, before any other user of the DDR space; no lock, nothing printed.
#pragma once

#include <stdint.h>

#include <array>

#include "oku/src/OkuReg.h"

// Driver results.
enum : uint32_t {
    LPDDR4_OK = 0,
    LPDDR4_EIO = 5,          // time-out or write-check mismatch
    LPDDR4_EINVAL = 22,      // bad argument
    LPDDR4_EOPNOTSUPP = 95,  // controller identity or version mismatch
};
// Block selectors.
enum : int32_t {
    LPDDR4_CTL_REGS = 0,
    LPDDR4_PHY_REGS = 1,
    LPDDR4_PHY_INDEP_REGS = 2,
};
enum : uint32_t {
    LPDDR4_CTL_REG_COUNT = 459,
    LPDDR4_PHY_INDEP_REG_COUNT = 300,
    LPDDR4_PHY_REG_COUNT = 1423,
    LPDDR4_CTL_BLOCK = 0x0000,
    LPDDR4_PHY_INDEP_BLOCK = 0x2000,
    LPDDR4_PHY_BLOCK = 0x4000,
    LPDDR4_BLOCKS_BYTES = 0x6000,
    // Registers with a fixed role (offsets from the controller base).
    LPDDR4_CTL_ID_REG = 0x0000,
    LPDDR4_CTL_VERSION1_REG = 0x0004,
    LPDDR4_CTL_VERSION2_REG = 0x0008,
    LPDDR4_CTL_INT_STATUS_LO = 0x0494,
    LPDDR4_CTL_INT_STATUS_HI = 0x0498,
    LPDDR4_CTL_INT_ACK_LO = 0x049C,
    LPDDR4_CTL_INT_ACK_HI = 0x04A0,
    LPDDR4_PI_START_REG = 0x2000,
    LPDDR4_PI_CTRL5_REG = 0x2014,
    LPDDR4_PI_INT_STATUS = 0x213C,
    LPDDR4_PI_INT_ACK = 0x2140,
    // Identity and versions of the supported controller.
    LPDDR4_CTL_ID = 0x1046,
    LPDDR4_CTL_VERSION1 = 0x54D5DA40,
    LPDDR4_CTL_VERSION2 = 0x0C1865A1,
    // The PHY's slices of 256 registers and the checked window of each.
    LPDDR4_PHY_SLICE_REGS = 256,
    LPDDR4_PHY_DATA_SLICES = 4,
    LPDDR4_PHY_DATA_SLICE_MASKS = 140,
    LPDDR4_PHY_ADDRESS_SLICE = 4,
    LPDDR4_PHY_ADDRESS_SLICE_MASKS = 52,
    LPDDR4_PHY_CORE_SLICE = 5,
    LPDDR4_PHY_CORE_MASKS = 140,
    // Attempts of the completion polls.
    LPDDR4_POLL_ATTEMPTS = 100000000,
};
inline constexpr OKU_Field LPDDR4_CTL_ID_FIELD = OKU_field(31, 16);
inline constexpr OKU_Field LPDDR4_START = OKU_field(0, 0);
inline constexpr OKU_Field LPDDR4_PI_CTRL5_START_BITS = OKU_field(8, 8);

// Interrupt numbers used here (controller 0..44, PHY-independent 0..17).
enum : int32_t {
    LPDDR4_MC_INIT_DONE = 9,
    LPDDR4_CTL_INTR_LAST = 44,
    LPDDR4_PHY_INDEP_INIT_DONE_BIT = 0,
    LPDDR4_PHY_INDEP_INTR_LAST = 17,
};
// Information types for the information handler.
enum : int32_t {
    LPDDR4_DRV_NONE = 0,
    LPDDR4_DRV_SOC_PLL_UPDATE = 1,
};

struct LPDDR4_PrivateData;
typedef void (*LPDDR4_InfoCallback)(const LPDDR4_PrivateData* pd, int32_t infotype);
typedef void (*LPDDR4_IntrCallback)(const LPDDR4_PrivateData* pd, int32_t intr);

struct LPDDR4_Config {
    uint32_t ctlBase;
    LPDDR4_InfoCallback infoHandler;
    LPDDR4_IntrCallback ctlInterruptHandler;
    LPDDR4_IntrCallback phyIndepInterruptHandler;
};
struct LPDDR4_PrivateData {
    uint32_t ctlBase;
    LPDDR4_InfoCallback infoHandler;
    LPDDR4_IntrCallback ctlInterruptHandler;
    LPDDR4_IntrCallback phyIndepInterruptHandler;
};

// The writable-bit masks: a set bit must read back as written.
extern const std::array<uint32_t, LPDDR4_CTL_REG_COUNT> g_lpddr4_ddr_controller_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_INDEP_REG_COUNT> g_lpddr4_pi_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_0_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_1_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_2_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_3_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_ADDRESS_SLICE_MASKS> g_lpddr4_address_slice_0_rw_mask;
extern const std::array<uint32_t, LPDDR4_PHY_CORE_MASKS> g_lpddr4_phy_core_rw_mask;

extern "C" {

uint32_t LPDDR4_Probe(const LPDDR4_Config* config, uint16_t* configSize);
uint32_t LPDDR4_Init(LPDDR4_PrivateData* pD, const LPDDR4_Config* cfg);
// Starts the sequencer and the controller and waits (bounded) for both to finish.
uint32_t LPDDR4_Start(const LPDDR4_PrivateData* pD);
uint32_t LPDDR4_ReadReg(const LPDDR4_PrivateData* pD, int32_t cpp, uint32_t regOffset, uint32_t* regValue);
// Writes and checks the register's writable bits: 5 when they did not read back.
uint32_t LPDDR4_WriteReg(const LPDDR4_PrivateData* pD, int32_t cpp, uint32_t regOffset, uint32_t regValue);
// Every entry is written; the first failing entry's result is the result.
uint32_t LPDDR4_WriteCtlConfig(const LPDDR4_PrivateData* pD, const uint32_t* regValues, const uint16_t* regNum, int32_t regCount);
uint32_t LPDDR4_WritePhyIndepConfig(const LPDDR4_PrivateData* pD, const uint32_t* regValues, const uint16_t* regNum,
                                    int32_t regCount);
uint32_t LPDDR4_WritePhyConfig(const LPDDR4_PrivateData* pD, const uint32_t* regValues, const uint16_t* regNum, int32_t regCount);
uint32_t LPDDR4_CheckCtlInterrupt(const LPDDR4_PrivateData* pD, int32_t intr, uint8_t* irqStatus);
uint32_t LPDDR4_AckCtlInterrupt(const LPDDR4_PrivateData* pD, int32_t intr);
uint32_t LPDDR4_CheckPhyIndepInterrupt(const LPDDR4_PrivateData* pD, int32_t intr, uint8_t* irqStatus);
}

inline uint32_t OKU_REG32_RD_RAW(uint32_t p) { return OKU_regRead32(p); }
inline void OKU_REG32_WR_RAW(uint32_t p, uint32_t v) { OKU_regWrite32(p, v); }
