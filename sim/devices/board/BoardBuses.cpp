// The board's I2C buses and what the default board fits on them.
#include "sim/devices/board/BoardBuses.h"

namespace vsoc {

// Builds the board profiles, wires the I2C controllers to their interrupts and bus addresses, and
// fits the EEPROMs and expanders on them. The constructor finishes with powerOn, so the buses are
// populated before attach maps the controllers' registers. The same powerOn serves later as the
// way back from whatever a test changed.
BoardIdEeprom::Profile BoardBuses::somProfile()
{
    return {.boardName = "Q483VX-HVX2-SOM", .designRev = "E1", .ddrRecord = true, .ddrCtrl = 0x0001};
}

BoardIdEeprom::Profile BoardBuses::baseBoardProfile()
{
    return {.boardName = "VQZ-BASE-QRM", .designRev = "E3"};
}

BoardIdEeprom::Profile BoardBuses::alphaBaseBoardProfile()
{
    BoardIdEeprom::Profile p = baseBoardProfile();
    // Starting from the base board's profile keeps the two in step: a change there carries over,
    // and the revision alone differs.
    p.designRev = "E2";
    return p;
}

// Locally administered addresses, numbered from 1 within each board.
BoardIdEeprom::Profile BoardBuses::ethernetExpansionProfile(unsigned macs)
{
    BoardIdEeprom::Profile p{.boardName = "VQZ-RUSK-EXP", .designRev = "E1"};
    // Eight addresses end in 0001 to 0008. With macs at 0 the list stays empty, and the EEPROM
    // then gets no MAC record.
    for (std::uint64_t i = 0; i < macs; ++i)
        p.macs.push_back(0x02564F520001ull + i);
    return p;
}

BoardIdEeprom::Profile BoardBuses::qsgmiiExpansionProfile(unsigned macs)
{
    BoardIdEeprom::Profile p{.boardName = "VQZ-VSC8514-ETH", .designRev = "E1"};
    // The fourth byte differs from the Ethernet expansion's, which keeps the two boards' default
    // addresses distinct.
    for (std::uint64_t i = 0; i < macs; ++i)
        p.macs.push_back(0x02564F530001ull + i);
    return p;
}

BoardBuses::BoardBuses(Scheduler& sched, InterruptInputs& interrupts, const DeviceManager& router)
    : wakeup("i2c wkup0", sched, interrupts, router, kWakeupDeviceId, kWakeupEvent, kThisCoreId),
      mcu0("i2c mcu0", sched, interrupts, OKU_SOC_I2C_MCU0_IRQ),
      mcu1("i2c mcu1", sched, interrupts, OKU_SOC_I2C_MCU1_IRQ),
      main0_("i2c0", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(0)),
      main1_("i2c1", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(1)),
      main2_("i2c2", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(2)),
      main3_("i2c3", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(3)),
      main4_("i2c4", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(4)),
      main5_("i2c5", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(5)),
      main6_("i2c6", sched, interrupts, OKU_SOC_I2C_MAIN_IRQ(6)),
      mainControllers_{&main0_, &main1_, &main2_, &main3_, &main4_, &main5_, &main6_}
{
    powerOn();
}

void BoardBuses::attach(Bus& bus)
{
    // Instance i sits i strides above the first, so instance 2 is at kMainBase + 2 * kMainStride.
    for (unsigned i = 0; i < kMainControllers; ++i)
        mainControllers_[i]->attach(bus, kMainBase + kMainStride * i);
    wakeup.attach(bus, kWakeupBase);
    mcu0.attach(bus, OKU_SOC_I2C_MCU0_BASE);
    mcu1.attach(bus, OKU_SOC_I2C_MCU1_BASE);
}

void BoardBuses::powerOn()
{
    for (I2cController* c : {&wakeup, &mcu0, &mcu1, &main0_, &main1_, &main2_, &main3_, &main4_,
                             &main5_, &main6_}) {
        // The controller's own powerOn leaves faults and connected targets alone, so both are
        // cleared separately. The buses must be emptied before the connects below, or a repeated
        // powerOn would connect the same devices again.
        c->resetFaults();
        c->powerOn();
        c->disconnectAll();
    }
    for (BoardIdEeprom* e : {&som, &baseBoard, &ethernetExpansion, &qsgmiiExpansion})
        wakeup.connect(*e);
    main0_.connect(expander20);
    main0_.connect(expander22);
    main1_.connect(expander21);
    som.setProfile(somProfile());
    baseBoard.setProfile(baseBoardProfile());
    ethernetExpansion.setProfile(ethernetExpansionProfile());
    qsgmiiExpansion.setProfile(qsgmiiExpansionProfile());
    for (IoExpander* e : {&expander20, &expander21, &expander22}) {
        e->powerOn();
        e->clearWrites();
    }
}

}  // namespace vsoc
