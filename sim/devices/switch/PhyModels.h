// The PHY types the boards carry, each on top of the standard PHY model (Phy.h), and the
// identities the firmware's drivers bind by.
//
// - PhyGigabitRgmii: the RGMII gigabit PHY. Register 0x1F bit 15 is a global software reset
//   (self-clearing: the registers return to their defaults); its vendor registers (0x10, 0x18,
//   the extended ones behind MMD 31) are storage.
// - PhyQuadQsgmii: one port of the quad QSGMII gigabit PHY. Register 31 selects a page; on
//   pages other than 0, registers 16..30 are the page's storage. Page 0x10 register 18 is the
//   micro-command register: a command written with bit 15 set reads back with bit 15 set for
//   kMicroCommandReads reads and then as the command with bit 15 clear (0x80E0 then 0x00E0);
//   setMicroCommandStuck keeps bit 15 set for ever.
// - PhyFastRmii: the 100 Mbit/s RMII PHY: no gigabit registers; 0x09 and 0x19 are storage.
// - a generic gigabit PHY of any other identity (Phy with kOtherGigabit).
// Left out: what the vendor bits do to the line (delays, LEDs, FIFO depths, impedance).
#pragma once

#include "sim/devices/switch/Phy.h"

namespace vsoc {

// Identifier registers 2 and 3 of each type.
inline constexpr Phy::Profile kPhyGigabitRgmii = {"rgmii gigabit PHY", 0xAD87, 0x1231, true};
inline constexpr Phy::Profile kPhyQuadQsgmii = {"qsgmii quad PHY", 0x0007, 0x0670, true};
inline constexpr Phy::Profile kPhyFastRmii = {"rmii 100M PHY", 0xAD87, 0x1240, false};
inline constexpr Phy::Profile kPhyOtherGigabit = {"other gigabit PHY", 0x1234, 0x5670, true};

class PhyGigabitRgmii final : public Phy {
public:
    PhyGigabitRgmii() : Phy(kPhyGigabitRgmii) {}

private:
    bool readVendor(unsigned reg, std::uint16_t& value) override;
    bool writeVendor(unsigned reg, std::uint16_t value) override;
};

class PhyQuadQsgmii final : public Phy {
public:
    static constexpr unsigned kMicroCommandReads = 2;

    PhyQuadQsgmii() : Phy(kPhyQuadQsgmii) {}
    void setMicroCommandStuck(bool stuck) { microStuck_ = stuck; }
    std::uint16_t paged(unsigned page, unsigned reg) const;

private:
    bool readVendor(unsigned reg, std::uint16_t& value) override;
    bool writeVendor(unsigned reg, std::uint16_t value) override;

    std::uint16_t pages_[32][32]{};
    unsigned microReadsLeft_ = 0;
    bool microStuck_ = false;
};

}  // namespace vsoc
