// The clocks of the SoC's clock tree that the board's bring-up programs, as the
// device-management controller knows them at power-on: the SerDes reference clocks and the two
// switches' DMA and RGMII clocks. Each has one parent (the next clock id) granting exactly its
// working rate, and starts unprogrammed (rate 0), so the bring-up sets each once.
#pragma once

#include <cstdint>

#include "oku/src/OkuSocMap.h"
#include "sim/devices/control/DeviceManager.h"

namespace vsoc {

struct SocClock {
    std::uint32_t device;
    std::uint32_t clock;
    std::uint64_t rateHz;
};

inline constexpr SocClock kSocClocks[] = {
    {292, 0, 100000000}, {292, 11, 100000000}, {293, 0, 100000000}, {293, 13, 100000000}, {297, 9, 100000000},
    {OKU_SOC_DEVID_ANVL_9G, 89, 320000000}, {OKU_SOC_DEVID_ANVL_9G, 42, 250000000},
    {OKU_SOC_DEVID_ANVL_9G, 49, 50000000},  {OKU_SOC_DEVID_ANVL_9G, 63, 5000000},
    {OKU_SOC_DEVID_ANVL_2G, 22, 333333333}, {OKU_SOC_DEVID_ANVL_2G, 1, 250000000},
    {OKU_SOC_DEVID_ANVL_2G, 21, 50000000},  {OKU_SOC_DEVID_ANVL_2G, 23, 5000000},
};

// Adds (or puts back) every clock of the table at its power-on state.
void addSocClocks(DeviceManager& dm);

}  // namespace vsoc
