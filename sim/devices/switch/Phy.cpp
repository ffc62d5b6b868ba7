// The PHY model: standard registers, MMD space, negotiation with the cable's partner.
#include "sim/devices/switch/Phy.h"

namespace vsoc {
namespace {

Scheduler& sched() { return Soc::get().sched; }

}  // namespace

Phy::Phy(const Profile& profile) : profile_(profile), linkEvent_(Event::member<&Phy::linkDue>(this))
{
    loadDefaults();
}

Phy::~Phy()
{
    // The event is bound to this object and the wire points at it, so both must let go before the
    // PHY is gone.
    sched().cancel(linkEvent_);
    if (wire_ != nullptr)
        wire_->attach(nullptr);
}

void Phy::attachWire(Wire& wire)
{
    // Set before startLink(), whose lineUp() asks the wire for the cable state; from then on
    // ownCable_ no longer counts.
    wire_ = &wire;
    wire.attach(this);
    startLink();
}

void Phy::loadDefaults()
{
    for (std::uint16_t& r : regs_) r = 0;
    storage(ANVL_PHY_BMCR) = ANVL_PHY_BMCR_ANEN | ANVL_PHY_BMCR_FULLDUPLEX | (profile_.gigabit ? ANVL_PHY_BMCR_SPEED1000 : ANVL_PHY_BMCR_SPEED100);
    storage(ANVL_PHY_PHYIDR1) = profile_.id1;
    storage(ANVL_PHY_PHYIDR2) = profile_.id2;
    storage(ANVL_PHY_ANAR) = kAnarAll | kAnarSelector;
    if (profile_.gigabit)
        storage(ANVL_PHY_GBCR) = kGbcr1000Full | kGbcr1000Half;
    mmdAddress_ = 0;
    negotiated_ = false;
}

// Goes further than softReset(): MMD contents, partner and fault settings return to their starting
// values too. present_ and the delay are set before startLink() reads them. ownCable_ and wire_
// stay as they are.
void Phy::resetModel()
{
    sched().cancel(linkEvent_);
    loadDefaults();
    mmd_.clear();
    partner_ = Partner{};
    present_ = true;
    resetStuck_ = false;
    negotiationAble_ = true;
    negotiationDelay_ = kNegotiationDelay;
    setLinked(false);
    startLink();
}

void Phy::softReset()
{
    loadDefaults();
    startLink();
}

bool Phy::cable() const
{
    return wire_ != nullptr ? wire_->connected() : ownCable_;
}

bool Phy::lineUp() const
{
    return present_ && cable() && (regs_[ANVL_PHY_BMCR] & (ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE)) == 0;
}

std::uint16_t Phy::reg(unsigned r) const
{
    return regs_[r & 0x1F];
}

void Phy::setPresent(bool present)
{
    // Set ahead of everything else, since lineUp() and the observer's masks read it during the
    // calls below.
    present_ = present;
    if (present) {
        mmd_.clear();   // a PHY let out of reset starts from its defaults
        softReset();
    }
    else
        setLinked(false);
    // setLinked() reports only a change of link; a PHY that appears or vanishes with its link down
    // is noticed through this call.
    if (observer_ != nullptr)
        observer_->phyChanged();
}

void Phy::setCable(bool connected)
{
    ownCable_ = connected;
    cableChanged(connected);
}

// The argument is ignored, as lineUp() asks cable() itself. A link that was up drops even if the
// cable state is the same as before.
void Phy::cableChanged(bool)
{
    startLink();
}

void Phy::frameReceived(std::span<const std::uint8_t> frame)
{
    // The MAC is tested first, so a frame that finds neither MAC nor link counts in
    // framesWithoutMac_ alone.
    if (mac_ == nullptr)
        ++framesWithoutMac_;
    else if (!linked_)
        ++framesLinkDown_;
    else
        mac_->macPortReceive(macPort_, frame);
}

// Negotiation (or the forced link) runs again from the start: the link drops now and comes back
// when the event finds the partner still there.
void Phy::startLink()
{
    sched().cancel(linkEvent_);
    negotiated_ = false;
    storage(ANVL_PHY_ANLPAR) = 0;
    if (profile_.gigabit)
        storage(ANVL_PHY_GBSR) = 0;
    setLinked(false);
    if (!lineUp())
        return;
    sched().scheduleAfter(linkEvent_, autoNegotiating() ? negotiationDelay_ : kForcedLinkDelay);
}

// With negotiationAble_ off the PHY acts as forced even while ANEN is set.
bool Phy::autoNegotiating() const
{
    return negotiationAble_ && (regs_[ANVL_PHY_BMCR] & ANVL_PHY_BMCR_ANEN) != 0;
}

void Phy::linkDue()
{
    if (!lineUp())
        return;
    if (autoNegotiating()) {
        // Set before setLinked() so that callbacks reading the status see it. Negotiation
        // completes even without a common mode: the status then shows ANCOMPLETE without LINK.
        negotiated_ = true;
        storage(ANVL_PHY_ANLPAR) = partner_.anlpar;
        // Masking with kAnarAll keeps the selector bits, which both sides may share, from passing
        // as a common mode.
        std::uint16_t common = regs_[ANVL_PHY_ANAR] & partner_.anlpar & kAnarAll;
        bool gigCommon = false;
        if (profile_.gigabit) {
            storage(ANVL_PHY_GBSR) = static_cast<std::uint16_t>((partner_.fd1000 ? kGbsrPartner1000Full : 0) |
                                                        (partner_.hd1000 ? kGbsrPartner1000Half : 0));
            gigCommon = ((regs_[ANVL_PHY_GBCR] & kGbcr1000Full) != 0 && partner_.fd1000) ||
                        ((regs_[ANVL_PHY_GBCR] & kGbcr1000Half) != 0 && partner_.hd1000);
        }
        setLinked(common != 0 || gigCommon);
        return;
    }
    // Forced: the partner detects the speed in parallel.
    const std::uint16_t bmcr = regs_[ANVL_PHY_BMCR];
    // SPEED1000 alone asks for gigabit, SPEED100 for 100, neither for 10. A partner offering just
    // 100 modes leaves a forced 10 link down.
    bool able;
    if ((bmcr & ANVL_PHY_BMCR_SPEED1000) != 0 && (bmcr & ANVL_PHY_BMCR_SPEED100) == 0)
        able = profile_.gigabit && (partner_.fd1000 || partner_.hd1000);
    else if ((bmcr & ANVL_PHY_BMCR_SPEED100) != 0)
        able = (partner_.anlpar & (kAnar100Full | kAnar100Half)) != 0;
    else
        able = (partner_.anlpar & (kAnar10Full | kAnar10Half)) != 0;
    setLinked(able);
}

void Phy::setLinked(bool linked)
{
    if (linked == linked_)
        return;
    // Stored before the callbacks, because the observer's link mask reads it back.
    linked_ = linked;
    if (observer_ != nullptr)
        observer_->phyChanged();
    if (linkListener_ != nullptr)
        linkListener_->phyLinkChanged(*this);
}

// Tells what the settings and the partner lead to, without looking at linked_. When negotiating,
// both ends must offer the same gigabit duplex: full here against half there gives false.
bool Phy::linkGigabit() const
{
    const std::uint16_t bmcr = regs_[ANVL_PHY_BMCR];
    if (!autoNegotiating())
        return profile_.gigabit && (bmcr & ANVL_PHY_BMCR_SPEED1000) != 0 && (bmcr & ANVL_PHY_BMCR_SPEED100) == 0;
    return profile_.gigabit && (((regs_[ANVL_PHY_GBCR] & kGbcr1000Full) != 0 && partner_.fd1000) ||
                                ((regs_[ANVL_PHY_GBCR] & kGbcr1000Half) != 0 && partner_.hd1000));
}

bool Phy::link100() const
{
    if (!autoNegotiating())
        return (regs_[ANVL_PHY_BMCR] & ANVL_PHY_BMCR_SPEED100) != 0 &&
               (regs_[ANVL_PHY_BMCR] & ANVL_PHY_BMCR_SPEED1000) == 0;
    return !linkGigabit() && (regs_[ANVL_PHY_ANAR] & partner_.anlpar & (kAnar100Full | kAnar100Half)) != 0;
}

bool Phy::linkFullDuplex() const
{
    if (!autoNegotiating())
        return (regs_[ANVL_PHY_BMCR] & ANVL_PHY_BMCR_FULLDUPLEX) != 0;
    if (linkGigabit())
        return (regs_[ANVL_PHY_GBCR] & kGbcr1000Full) != 0 && partner_.fd1000;
    const std::uint16_t common = regs_[ANVL_PHY_ANAR] & partner_.anlpar;
    // 100 beats 10 before duplex is weighed: with 100 half and 10 full in common, link100() is
    // true and the result is half duplex.
    return (common & kAnar100Full) != 0 || (!link100() && (common & kAnar10Full) != 0);
}

std::uint16_t Phy::status() const
{
    // Built afresh at each read, so LINK shows the state of the moment and a drop is not latched.
    std::uint16_t s = ANVL_PHY_BMSR_10HD | ANVL_PHY_BMSR_10FD | ANVL_PHY_BMSR_100HD | ANVL_PHY_BMSR_100FD;
    if (negotiationAble_)
        s |= ANVL_PHY_BMSR_ANABLE;
    if (profile_.gigabit)
        s |= ANVL_PHY_BMSR_EXTSTATUS;
    if (negotiated_)
        s |= ANVL_PHY_BMSR_ANCOMPLETE;
    if (linked_)
        s |= ANVL_PHY_BMSR_LINK;
    return s;
}

std::uint16_t Phy::read(unsigned reg)
{
    reg &= 0x1F;
    std::uint16_t value = 0;
    if (readVendor(reg, value))
        return value;
    switch (reg) {
    case ANVL_PHY_BMCR:
        return resetStuck_ ? static_cast<std::uint16_t>(regs_[reg] | ANVL_PHY_BMCR_RESET) : regs_[reg];
    case ANVL_PHY_BMSR:
        return status();
    case ANVL_PHY_GBESR:
        return profile_.gigabit ? static_cast<std::uint16_t>(ANVL_PHY_GBESR_1000FD | ANVL_PHY_GBESR_1000HD) : regs_[reg];
    case ANVL_PHY_MMD_DATA: {
        const unsigned device = OKU_fieldGet(regs_[ANVL_PHY_MMD_CTRL], ANVL_PHY_MMD_CTRL_DEVAD);
        // With the data function selected, DATA reaches the register mmdAddress_ of the device in
        // DEVAD; otherwise it holds the register number itself. The number does not advance after
        // an access.
        return OKU_fieldGet(regs_[ANVL_PHY_MMD_CTRL], ANVL_PHY_MMD_CTRL_FUNCTION) == ANVL_PHY_MMD_FUNC_DATA ? readMmd(device, mmdAddress_) : mmdAddress_;
    }
    default:
        return regs_[reg];
    }
}

void Phy::write(unsigned reg, std::uint16_t value)
{
    reg &= 0x1F;
    if (writeVendor(reg, value))
        return;
    switch (reg) {
    case ANVL_PHY_BMCR:
        writeControl(value);
        return;
    case ANVL_PHY_BMSR:
    case ANVL_PHY_PHYIDR1:
    case ANVL_PHY_PHYIDR2:
    case ANVL_PHY_ANLPAR:
    case ANVL_PHY_GBESR:
        return;   // read only
    case ANVL_PHY_GBSR:
        if (profile_.gigabit)
            return;
        break;
    case ANVL_PHY_MMD_DATA: {
        const unsigned device = OKU_fieldGet(regs_[ANVL_PHY_MMD_CTRL], ANVL_PHY_MMD_CTRL_DEVAD);
        if (OKU_fieldGet(regs_[ANVL_PHY_MMD_CTRL], ANVL_PHY_MMD_CTRL_FUNCTION) == ANVL_PHY_MMD_FUNC_DATA)
            writeMmd(device, mmdAddress_, value);
        else
            mmdAddress_ = value;
        return;
    }
    default:
        break;
    }
    storage(reg) = value;
}

void Phy::writeControl(std::uint16_t value)
{
    if ((value & ANVL_PHY_BMCR_RESET) != 0) {
        softReset();
        return;
    }
    const std::uint16_t old = regs_[ANVL_PHY_BMCR];
    // RESTARTAN acts once and is not kept, so it reads back 0.
    storage(ANVL_PHY_BMCR) = static_cast<std::uint16_t>(value & ~ANVL_PHY_BMCR_RESTARTAN);
    const std::uint16_t relink = ANVL_PHY_BMCR_ANEN | ANVL_PHY_BMCR_POWERDOWN | ANVL_PHY_BMCR_ISOLATE | ANVL_PHY_BMCR_SPEED100 | ANVL_PHY_BMCR_SPEED1000 |
                                 ANVL_PHY_BMCR_FULLDUPLEX;
    // Restarting needs ANEN in the same write. Writing the current value again without RESTARTAN
    // leaves the link alone, while flipping a relink bit drops it.
    const bool restart = (value & ANVL_PHY_BMCR_RESTARTAN) != 0 && (value & ANVL_PHY_BMCR_ANEN) != 0;
    if (restart || ((old ^ value) & relink) != 0)
        startLink();
}

std::uint16_t Phy::readMmd(unsigned mmd, unsigned reg)
{
    // The MMD sits above bit 16, the register below: MMD 7, register 0x3C gives 0x7003C. A key not
    // yet written reads 0 and adds no entry.
    const auto it = mmd_.find((mmd & 0x1F) << 16 | (reg & 0xFFFF));
    return it == mmd_.end() ? 0 : it->second;
}

void Phy::writeMmd(unsigned mmd, unsigned reg, std::uint16_t value)
{
    mmd_[(mmd & 0x1F) << 16 | (reg & 0xFFFF)] = value;
}

bool Phy::readVendor(unsigned, std::uint16_t&)
{
    return false;
}

// True would end write() before the standard handling; here no register is claimed.
bool Phy::writeVendor(unsigned, std::uint16_t)
{
    return false;
}

}  // namespace vsoc
