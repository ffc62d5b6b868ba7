// The switch's MDIO controller and the PHYs on its bus.
//
// Modelled:
// - VERSION from the profile; CONTROL (clock divider, bit 30 state-machine enable), POLL (gap,
//   bit 30 state-change mode), POLL_EN (bit 31 always set), CLAUS45, USER_ADDR0/1 and PHY_SEL
//   as storage;
// - ALIVE and LINK: while the state machine is enabled, bit n is the presence and the link of
//   the PHY at address n, current at every read (so valid right after the enable); 0 while
//   disabled;
// - link-change flags LINK_INT_RAW (write 1 to clear) and the mask (MASK_SET / MASK_CLEAR bit
//   0). In state-change mode a change of presence or link of a polled PHY (POLL_EN) sets the
//   flag of channel 0; otherwise channel c's flag is set when the link of the PHY its PHY_SEL
//   names changes while PHY_SEL bit 6 is set. The interrupt line is high while a flag is set
//   (in state-change mode only while the mask bit is set too);
// - USER_ACCESS of each channel: a write with GO runs one frame at once: clause 45 when the
//   PHY's CLAUS45 bit is set (REGADR the MMD, USER_ADDRc the register), clause 22 otherwise.
//   A read sets ACK and DATA when a PHY answered; an absent PHY leaves ACK 0 and DATA as it
//   was. GO then reads 1 for kGoReads more reads; setGoStuck keeps it at 1 for ever, and
//   setReadsUnacknowledged makes one PHY's reads go unanswered while its writes land.
// Left out: the bus clock and poll timing (the link registers follow the PHYs at once),
// manual mode, the user-access interrupts.
#pragma once

#include <array>
#include <cstdint>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/mdio/OkuMdio.h"
#include "sim/devices/switch/Phy.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class MdioController final : public PhyObserver {
public:
    struct Profile {
        const char* name;
        std::uint32_t base;
        unsigned line;
    };
    static const Profile k9Port;
    static const Profile k2Port;
    static constexpr std::uint32_t kVersion = 0x00070907;   // module 7, 1.7, RTL 1
    static constexpr unsigned kGoReads = 1;

    explicit MdioController(const Profile& profile);
    ~MdioController() override;
    void attach(Bus& bus);

    // Puts a PHY at an address (nullptr: none there); returns the one it replaces.
    Phy* connect(unsigned address, Phy* phy);
    Phy* phy(unsigned address) const { return phys_[address & 0x1F]; }

    void setGoStuck(bool stuck) { goStuck_ = stuck; }
    // Fault: reads of the PHY at `address` go unacknowledged (its writes still land).
    void setReadsUnacknowledged(unsigned address, bool on);
    std::uint32_t reg(std::uint32_t offset) const { return regs_[offset / 4]; }
    void store(std::uint32_t offset, std::uint32_t value) { regs_[offset / 4] = value; }
    // Registers cleared and the fault switches off; the PHYs stay where they are.
    void reset();

    void phyChanged() override;

private:
    static const Register<MdioController> kRegisters[];

    bool enabled() const;
    std::uint32_t aliveMask() const;
    std::uint32_t linkMask() const;
    std::uint32_t readAccess(unsigned channel);
    void writeAccess(unsigned channel, std::uint32_t value);
    void writeRaw(std::uint32_t value);
    void updateLine();

    const Profile& profile_;
    std::array<Phy*, 32> phys_{};
    std::array<std::uint32_t, OKU_MDIO_REGS_BYTES / 4> regs_{};
    std::array<unsigned, 2> goReadsLeft_{};
    std::uint32_t lastAlive_ = 0, lastLink_ = 0;
    bool maskEnabled_ = false;
    bool goStuck_ = false;
    std::uint32_t readsUnacknowledged_ = 0;   // by PHY address
    RegisterWindow<MdioController> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
