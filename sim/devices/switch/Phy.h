// An Ethernet PHY on the MDIO bus, with its cable.
//
// Modelled (IEEE 802.3 clause 22 register set, and clause-45 MMD space):
// - 0 basic control: 15 reset (self-clearing: registers back to their defaults), 14 loopback,
//   13/6 speed, 12 auto-negotiation enable, 11 power down and 10 isolate (the link is down
//   while either is set), 9 restart auto-negotiation (self-clearing), 8 full duplex;
// - 1 basic status: the PHY's abilities (14..11), 8 extended status present, 5 auto-negotiation
//   complete, 3 auto-negotiation able, 2 link;
// - 2/3 identifier, 4 advertisement, 5 link partner ability; on a gigabit PHY 9 1000BASE-T
//   control (9..8), 10 1000BASE-T status (11 partner FD1000, 10 partner HD1000) and 15 extended
//   status (13 FD1000, 12 HD1000); on a 100 Mbit/s PHY registers 9 and 10 are plain storage;
// - 13/14 MMD access (function in 15..14: 0 address, 1 data; device in 4..0), reaching the
//   same MMD space as clause-45 frames; MMD registers are storage, kept by a software reset
//   and cleared when the PHY comes out of reset (setPresent);
// - every other register is storage unless a PHY type models it (readVendor / writeVendor).
// The cable: the link partner exists while the cable is in (the port's wire when one is
// attached, else setCable). Auto-negotiation (after a reset, a restart, a cable plug-in or
// power-up) completes `negotiationDelay` later with the highest ability both ends advertise,
// as a device-owned event; a forced mode links `forcedLinkDelay` later when the partner can do
// that speed. A pulled cable clears the link, the complete bit and the partner's abilities.
// The bus is told of every change of presence or link (the MDIO controller's link registers
// and interrupt), and the MAC side's listener of every change of link (linkGigabit and friends
// give the mode). setPresent(false) makes the PHY answer no frame (held in reset);
// setResetStuck keeps the reset bits set, so a driver's wait on them never ends.
// The data path: a frame arriving on the wire goes to the MAC port the PHY is connected to
// (connectMac) while the link is up; without a MAC, or with the link down, it is counted
// (framesWithoutMac, framesLinkDown) and dropped. Frames the MAC sends go on the wire from the
// MAC side (the switch core's line), not through the PHY.
// Left out: latched-low link status, next pages, MDI/MDI-X, energy detect, PHY loopback of
// frames.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "drv/anvl/src/AnvlPhyRegs.h"
#include "sim/core/Soc.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/wires/Wire.h"

namespace vsoc {

// Who hears of a PHY's presence and link changes (the MDIO controller it sits on).
class PhyObserver {
public:
    virtual ~PhyObserver() = default;
    virtual void phyChanged() = 0;
};

class Phy;

// Who hears of a PHY's link on its MAC side (a serial path that carries it in band).
class PhyLinkListener {
public:
    virtual ~PhyLinkListener() = default;
    virtual void phyLinkChanged(const Phy& phy) = 0;
};

class Phy : public WireEndpoint {
public:
    // Abilities, as the advertisement registers carry them.
    static constexpr std::uint16_t kAnar10Half = ANVL_PHY_AN_10HD, kAnar10Full = ANVL_PHY_AN_10FD,
                                   kAnar100Half = ANVL_PHY_AN_100HD, kAnar100Full = ANVL_PHY_AN_100FD,
                                   kAnarAll = ANVL_PHY_AN_10_100_MASK, kAnarSelector = 0x0001;   // IEEE 802.3
    static constexpr std::uint16_t kGbcr1000Half = ANVL_PHY_GBCR_1000HD, kGbcr1000Full = ANVL_PHY_GBCR_1000FD;
    static constexpr std::uint16_t kGbsrPartner1000Half = ANVL_PHY_GBSR_LP_1000HD,
                                   kGbsrPartner1000Full = ANVL_PHY_GBSR_LP_1000FD;

    struct Profile {
        const char* name;
        std::uint16_t id1, id2;
        bool gigabit;
    };
    struct Partner {
        std::uint16_t anlpar = kAnarAll | kAnarSelector;   // 10/100 abilities
        bool fd1000 = true, hd1000 = true;
    };

    static constexpr Nanos kNegotiationDelay = 300'000'000;   // 3 periodic ticks
    static constexpr Nanos kForcedLinkDelay = 100'000'000;

    explicit Phy(const Profile& profile);
    ~Phy() override;
    Phy(const Phy&) = delete;
    Phy& operator=(const Phy&) = delete;

    const char* name() const { return profile_.name; }
    void setObserver(PhyObserver* observer) { observer_ = observer; }
    void setLinkListener(PhyLinkListener* listener) { linkListener_ = listener; }
    void attachWire(Wire& wire);
    void connectMac(SwitchCore* core, unsigned macPort)
    {
        mac_ = core;
        macPort_ = macPort;
    }

    // The MDIO side. A PHY that is not present answers nothing (the caller sees no ACK).
    bool present() const { return present_; }
    bool linked() const { return linked_; }
    // The mode the link runs in while linked: negotiated (the best both ends advertise) or forced.
    bool linkGigabit() const;
    bool link100() const;
    bool linkFullDuplex() const;
    std::uint16_t read(unsigned reg);
    void write(unsigned reg, std::uint16_t value);
    std::uint16_t readMmd(unsigned mmd, unsigned reg);
    void writeMmd(unsigned mmd, unsigned reg, std::uint16_t value);

    // Test and board controls.
    void setPresent(bool present);
    void setCable(bool connected);   // without a wire
    void setPartner(const Partner& partner) { partner_ = partner; }
    void setNegotiationDelay(Nanos delay) { negotiationDelay_ = delay; }
    // A PHY without auto-negotiation: status bit 3 clear, control bit 12 has no effect.
    void setNegotiationAble(bool able) { negotiationAble_ = able; }
    // A software reset that never finishes: the reset bits (basic control bit 15, and a PHY
    // type's own reset bit) keep reading 1.
    void setResetStuck(bool stuck) { resetStuck_ = stuck; }
    bool resetStuck() const { return resetStuck_; }
    std::uint16_t reg(unsigned r) const;   // raw storage, no side effects
    void poke(unsigned r, std::uint16_t value) { storage(r) = value; }
    // Registers back to their reset values, link down, partner and delays back to defaults.
    void resetModel();

    // WireEndpoint.
    void frameReceived(std::span<const std::uint8_t> frame) override;
    void cableChanged(bool connected) override;
    std::uint64_t framesWithoutMac() const { return framesWithoutMac_; }
    std::uint64_t framesLinkDown() const { return framesLinkDown_; }

protected:
    // Vendor registers of a PHY type: true when the type handled the access.
    virtual bool readVendor(unsigned reg, std::uint16_t& value);
    virtual bool writeVendor(unsigned reg, std::uint16_t value);
    // Back to the reset values (a software reset through any reset bit).
    void softReset();
    std::uint16_t& storage(unsigned reg) { return regs_[reg & 0x1F]; }

private:
    void loadDefaults();
    bool cable() const;
    bool lineUp() const;   // a partner there and the PHY neither powered down nor isolated
    void writeControl(std::uint16_t value);
    bool autoNegotiating() const;
    void startLink();      // negotiation or forced link, from scratch
    void linkDue();        // the event
    void setLinked(bool linked);
    std::uint16_t status() const;

    const Profile& profile_;
    std::uint16_t regs_[32]{};
    std::map<std::uint32_t, std::uint16_t> mmd_;   // (device << 16 | register) -> value
    std::uint16_t mmdAddress_ = 0;
    Partner partner_;
    bool present_ = true;
    bool resetStuck_ = false;
    bool negotiationAble_ = true;
    bool ownCable_ = false;
    bool negotiated_ = false;
    bool linked_ = false;
    Nanos negotiationDelay_ = kNegotiationDelay;
    Wire* wire_ = nullptr;
    PhyObserver* observer_ = nullptr;
    PhyLinkListener* linkListener_ = nullptr;
    SwitchCore* mac_ = nullptr;
    unsigned macPort_ = 0;
    std::uint64_t framesWithoutMac_ = 0;
    std::uint64_t framesLinkDown_ = 0;
    Event linkEvent_;
};

}  // namespace vsoc
