// The SoC's I2C controllers and the board devices on their buses, as the default board
// profile fits them:
// - wake-up domain I2C 0: the board-ID EEPROMs of the system-on-module (0x50), the base board
//   (0x51), the Ethernet expansion board (0x52) and the QSGMII expansion board (0x54), both
//   with MAC addresses for the switch; its interrupt reaches this core only where the
//   device-management controller routed its event;
// - main domain I2C 0: the two-port IO expander 0x20 and the three-port IO expander 0x22;
//   main domain I2C 1: the two-port IO expander 0x21; the other main-domain buses, where the
//   camera boards would sit, carry nothing;
// - MCU domain I2C 0 and 1, with nothing on them.
// Any other address on any bus does not answer. Tests change a board's EEPROM contents or
// take a device off its bus through the members; powerOn puts everything back.
#pragma once

#include <array>
#include <cstdint>

#include "oku/src/OkuSocMap.h"
#include "sim/devices/board/BoardIdEeprom.h"
#include "sim/devices/control/DeviceManager.h"
#include "sim/devices/board/I2cController.h"
#include "sim/devices/board/IoExpander.h"

namespace vsoc {

class BoardBuses {
public:
    static constexpr unsigned kMainControllers = OKU_SOC_I2C_MAIN_COUNT;
    static constexpr std::uint32_t kMainBase = OKU_SOC_I2C_MAIN_BASE, kMainStride = OKU_SOC_I2C_MAIN_STRIDE;
    static constexpr std::uint32_t kWakeupBase = OKU_SOC_I2C_WKUP_BASE;
    static constexpr std::uint16_t kWakeupDeviceId = OKU_SOC_DEVID_I2C_WKUP, kWakeupEvent = 0;
    static constexpr std::uint16_t kThisCoreId = OKU_SOC_DEVID_THIS_CORE;

    // The EEPROMs' contents on the default board: the expansion boards carry 8 and 2 MAC
    // addresses, together the most the switch's resource partition takes. Tests fit other
    // counts, or the base board's early (alpha) design revision "E2".
    static constexpr unsigned kEthernetExpansionMacs = 8, kQsgmiiExpansionMacs = 2;
    static BoardIdEeprom::Profile somProfile();
    static BoardIdEeprom::Profile baseBoardProfile();
    static BoardIdEeprom::Profile alphaBaseBoardProfile();
    static BoardIdEeprom::Profile ethernetExpansionProfile(unsigned macs = kEthernetExpansionMacs);
    static BoardIdEeprom::Profile qsgmiiExpansionProfile(unsigned macs = kQsgmiiExpansionMacs);

    BoardBuses(Scheduler& sched, InterruptInputs& interrupts, const DeviceManager& router);
    void attach(Bus& bus);
    // Every controller, EEPROM and expander as at power-on, on its bus, with the default
    // contents and no faults.
    void powerOn();

    I2cController& main(unsigned instance) { return *mainControllers_[instance]; }

    I2cController wakeup;
    I2cController mcu0, mcu1;
    BoardIdEeprom som{0x50}, baseBoard{0x51}, ethernetExpansion{0x52}, qsgmiiExpansion{0x54};
    IoExpander expander20{0x20, 2}, expander21{0x21, 2}, expander22{0x22, 3};

private:
    I2cController main0_, main1_, main2_, main3_, main4_, main5_, main6_;
    std::array<I2cController*, kMainControllers> mainControllers_;
};

}  // namespace vsoc
