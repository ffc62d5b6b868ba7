// The PHY model: standard registers, MMD space, negotiation with the cable's partner.
#include "sim/devices/switch/Phy.h"

namespace vsoc {
namespace {

enum : unsigned {
    kBmcr = 0, kBmsr = 1, kId1 = 2, kId2 = 3, kAnar = 4, kAnlpar = 5, kGbcr = 9, kGbsr = 10,
    kMmdCtrl = 13, kMmdData = 14, kExtStatus = 15,
};
enum : std::uint16_t {
    kBmcrReset = 1u << 15, kBmcrLoopback = 1u << 14, kBmcrSpeed100 = 1u << 13, kBmcrAnEnable = 1u << 12,
    kBmcrPowerDown = 1u << 11, kBmcrIsolate = 1u << 10, kBmcrRestartAn = 1u << 9, kBmcrFullDuplex = 1u << 8,
    kBmcrSpeed1000 = 1u << 6,
    kBmsr100Full = 1u << 14, kBmsr100Half = 1u << 13, kBmsr10Full = 1u << 12, kBmsr10Half = 1u << 11,
    kBmsrExtStatus = 1u << 8, kBmsrAnComplete = 1u << 5, kBmsrAnAble = 1u << 3, kBmsrLink = 1u << 2,
    kExt1000Full = 1u << 13, kExt1000Half = 1u << 12,
    kMmdFunctionData = 1u << 14,
};

Scheduler& sched() { return Soc::get().sched; }

}  // namespace

Phy::Phy(const Profile& profile) : profile_(profile), linkEvent_(Event::member<&Phy::linkDue>(this))
{
    loadDefaults();
}

Phy::~Phy()
{
    sched().cancel(linkEvent_);
    if (wire_ != nullptr)
        wire_->attach(nullptr);
}

void Phy::attachWire(Wire& wire)
{
    wire_ = &wire;
    wire.attach(this);
    startLink();
}

void Phy::loadDefaults()
{
    for (std::uint16_t& r : regs_) r = 0;
    storage(kBmcr) = kBmcrAnEnable | kBmcrFullDuplex | (profile_.gigabit ? kBmcrSpeed1000 : kBmcrSpeed100);
    storage(kId1) = profile_.id1;
    storage(kId2) = profile_.id2;
    storage(kAnar) = kAnarAll | kAnarSelector;
    if (profile_.gigabit)
        storage(kGbcr) = kGbcr1000Full | kGbcr1000Half;
    mmdAddress_ = 0;
    negotiated_ = false;
}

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
    return present_ && cable() && (regs_[kBmcr] & (kBmcrPowerDown | kBmcrIsolate)) == 0;
}

std::uint16_t Phy::reg(unsigned r) const
{
    return regs_[r & 0x1F];
}

void Phy::setPresent(bool present)
{
    present_ = present;
    if (present) {
        mmd_.clear();   // a PHY let out of reset starts from its defaults
        softReset();
    }
    else
        setLinked(false);
    if (observer_ != nullptr)
        observer_->phyChanged();
}

void Phy::setCable(bool connected)
{
    ownCable_ = connected;
    cableChanged(connected);
}

void Phy::cableChanged(bool)
{
    startLink();
}

void Phy::frameReceived(std::span<const std::uint8_t> frame)
{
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
    storage(kAnlpar) = 0;
    if (profile_.gigabit)
        storage(kGbsr) = 0;
    setLinked(false);
    if (!lineUp())
        return;
    sched().scheduleAfter(linkEvent_, autoNegotiating() ? negotiationDelay_ : kForcedLinkDelay);
}

bool Phy::autoNegotiating() const
{
    return negotiationAble_ && (regs_[kBmcr] & kBmcrAnEnable) != 0;
}

void Phy::linkDue()
{
    if (!lineUp())
        return;
    if (autoNegotiating()) {
        negotiated_ = true;
        storage(kAnlpar) = partner_.anlpar;
        std::uint16_t common = regs_[kAnar] & partner_.anlpar & kAnarAll;
        bool gigCommon = false;
        if (profile_.gigabit) {
            storage(kGbsr) = static_cast<std::uint16_t>((partner_.fd1000 ? kGbsrPartner1000Full : 0) |
                                                        (partner_.hd1000 ? kGbsrPartner1000Half : 0));
            gigCommon = ((regs_[kGbcr] & kGbcr1000Full) != 0 && partner_.fd1000) ||
                        ((regs_[kGbcr] & kGbcr1000Half) != 0 && partner_.hd1000);
        }
        setLinked(common != 0 || gigCommon);
        return;
    }
    // Forced: the partner detects the speed in parallel.
    const std::uint16_t bmcr = regs_[kBmcr];
    bool able;
    if ((bmcr & kBmcrSpeed1000) != 0 && (bmcr & kBmcrSpeed100) == 0)
        able = profile_.gigabit && (partner_.fd1000 || partner_.hd1000);
    else if ((bmcr & kBmcrSpeed100) != 0)
        able = (partner_.anlpar & (kAnar100Full | kAnar100Half)) != 0;
    else
        able = (partner_.anlpar & (kAnar10Full | kAnar10Half)) != 0;
    setLinked(able);
}

void Phy::setLinked(bool linked)
{
    if (linked == linked_)
        return;
    linked_ = linked;
    if (observer_ != nullptr)
        observer_->phyChanged();
    if (linkListener_ != nullptr)
        linkListener_->phyLinkChanged(*this);
}

bool Phy::linkGigabit() const
{
    const std::uint16_t bmcr = regs_[kBmcr];
    if (!autoNegotiating())
        return profile_.gigabit && (bmcr & kBmcrSpeed1000) != 0 && (bmcr & kBmcrSpeed100) == 0;
    return profile_.gigabit && (((regs_[kGbcr] & kGbcr1000Full) != 0 && partner_.fd1000) ||
                                ((regs_[kGbcr] & kGbcr1000Half) != 0 && partner_.hd1000));
}

bool Phy::link100() const
{
    if (!autoNegotiating())
        return (regs_[kBmcr] & kBmcrSpeed100) != 0 && (regs_[kBmcr] & kBmcrSpeed1000) == 0;
    return !linkGigabit() && (regs_[kAnar] & partner_.anlpar & (kAnar100Full | kAnar100Half)) != 0;
}

bool Phy::linkFullDuplex() const
{
    if (!autoNegotiating())
        return (regs_[kBmcr] & kBmcrFullDuplex) != 0;
    if (linkGigabit())
        return (regs_[kGbcr] & kGbcr1000Full) != 0 && partner_.fd1000;
    const std::uint16_t common = regs_[kAnar] & partner_.anlpar;
    return (common & kAnar100Full) != 0 || (!link100() && (common & kAnar10Full) != 0);
}

std::uint16_t Phy::status() const
{
    std::uint16_t s = kBmsr10Half | kBmsr10Full | kBmsr100Half | kBmsr100Full;
    if (negotiationAble_)
        s |= kBmsrAnAble;
    if (profile_.gigabit)
        s |= kBmsrExtStatus;
    if (negotiated_)
        s |= kBmsrAnComplete;
    if (linked_)
        s |= kBmsrLink;
    return s;
}

std::uint16_t Phy::read(unsigned reg)
{
    reg &= 0x1F;
    std::uint16_t value = 0;
    if (readVendor(reg, value))
        return value;
    switch (reg) {
    case kBmcr:
        return resetStuck_ ? static_cast<std::uint16_t>(regs_[reg] | kBmcrReset) : regs_[reg];
    case kBmsr:
        return status();
    case kExtStatus:
        return profile_.gigabit ? static_cast<std::uint16_t>(kExt1000Full | kExt1000Half) : regs_[reg];
    case kMmdData: {
        const unsigned device = regs_[kMmdCtrl] & 0x1F;
        return (regs_[kMmdCtrl] & kMmdFunctionData) != 0 ? readMmd(device, mmdAddress_) : mmdAddress_;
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
    case kBmcr:
        writeControl(value);
        return;
    case kBmsr:
    case kId1:
    case kId2:
    case kAnlpar:
    case kExtStatus:
        return;   // read only
    case kGbsr:
        if (profile_.gigabit)
            return;
        break;
    case kMmdData: {
        const unsigned device = regs_[kMmdCtrl] & 0x1F;
        if ((regs_[kMmdCtrl] & kMmdFunctionData) != 0)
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
    if ((value & kBmcrReset) != 0) {
        softReset();
        return;
    }
    const std::uint16_t old = regs_[kBmcr];
    storage(kBmcr) = static_cast<std::uint16_t>(value & ~kBmcrRestartAn);
    const std::uint16_t relink = kBmcrAnEnable | kBmcrPowerDown | kBmcrIsolate | kBmcrSpeed100 | kBmcrSpeed1000 |
                                 kBmcrFullDuplex;
    const bool restart = (value & kBmcrRestartAn) != 0 && (value & kBmcrAnEnable) != 0;
    if (restart || ((old ^ value) & relink) != 0)
        startLink();
}

std::uint16_t Phy::readMmd(unsigned mmd, unsigned reg)
{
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

bool Phy::writeVendor(unsigned, std::uint16_t)
{
    return false;
}

}  // namespace vsoc
