// The controller's writable-bit masks: every bit of a register is writable except the
// identity, version and interrupt status words (read only), the interrupt acknowledge words
// (they read 0) and the start bits (set by the start, not by the images).
#include "oku/src/ip/lpddr/OkuLpddr4.h"

namespace {

template <size_t N>
constexpr std::array<uint32_t, N> allWritable()
{
    std::array<uint32_t, N> m{};
    for (uint32_t& w : m)
        w = 0xFFFFFFFFu;
    return m;
}

constexpr std::array<uint32_t, LPDDR4_CTL_REG_COUNT> controllerMask()
{
    auto m = allWritable<LPDDR4_CTL_REG_COUNT>();
    m[LPDDR4_CTL_ID_REG / 4] = ~(LPDDR4_CTL_ID_FIELD.mask | LPDDR4_START.mask);
    m[LPDDR4_CTL_VERSION1_REG / 4] = 0;
    m[LPDDR4_CTL_VERSION2_REG / 4] = 0;
    for (uint32_t r : {LPDDR4_CTL_INT_STATUS_LO, LPDDR4_CTL_INT_STATUS_HI, LPDDR4_CTL_INT_ACK_LO, LPDDR4_CTL_INT_ACK_HI})
        m[r / 4] = 0;
    return m;
}

constexpr std::array<uint32_t, LPDDR4_PHY_INDEP_REG_COUNT> phyIndepMask()
{
    auto m = allWritable<LPDDR4_PHY_INDEP_REG_COUNT>();
    m[(LPDDR4_PI_START_REG - LPDDR4_PHY_INDEP_BLOCK) / 4] = ~LPDDR4_START.mask;
    m[(LPDDR4_PI_INT_STATUS - LPDDR4_PHY_INDEP_BLOCK) / 4] = 0;
    m[(LPDDR4_PI_INT_ACK - LPDDR4_PHY_INDEP_BLOCK) / 4] = 0;
    return m;
}

}  // namespace

const std::array<uint32_t, LPDDR4_CTL_REG_COUNT> g_lpddr4_ddr_controller_rw_mask = controllerMask();
const std::array<uint32_t, LPDDR4_PHY_INDEP_REG_COUNT> g_lpddr4_pi_rw_mask = phyIndepMask();
const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_0_rw_mask = allWritable<LPDDR4_PHY_DATA_SLICE_MASKS>();
const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_1_rw_mask = allWritable<LPDDR4_PHY_DATA_SLICE_MASKS>();
const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_2_rw_mask = allWritable<LPDDR4_PHY_DATA_SLICE_MASKS>();
const std::array<uint32_t, LPDDR4_PHY_DATA_SLICE_MASKS> g_lpddr4_data_slice_3_rw_mask = allWritable<LPDDR4_PHY_DATA_SLICE_MASKS>();
const std::array<uint32_t, LPDDR4_PHY_ADDRESS_SLICE_MASKS> g_lpddr4_address_slice_0_rw_mask =
    allWritable<LPDDR4_PHY_ADDRESS_SLICE_MASKS>();
const std::array<uint32_t, LPDDR4_PHY_CORE_MASKS> g_lpddr4_phy_core_rw_mask = allWritable<LPDDR4_PHY_CORE_MASKS>();
