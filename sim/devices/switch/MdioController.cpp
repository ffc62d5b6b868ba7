// The MDIO controller's model: register table, user-channel frames, link tracking.
#include "sim/devices/switch/MdioController.h"

namespace vsoc {
namespace {

using MC = MdioController;

enum : std::uint32_t {
    kVersionReg = OKU_MDIO_VERSION_REG, kControl = OKU_MDIO_CONTROL_REG, kAlive = OKU_MDIO_ALIVE_REG,
    kLink = OKU_MDIO_LINK_REG, kRaw = OKU_MDIO_LINK_INT_RAW_REG, kMasked = OKU_MDIO_LINK_INT_MASKED_REG,
    kMaskSet = OKU_MDIO_LINK_INT_MASK_SET_REG, kMaskClear = OKU_MDIO_LINK_INT_MASK_CLEAR_REG,
    kPoll = OKU_MDIO_POLL_REG, kPollEn = OKU_MDIO_POLL_EN_REG, kClause45 = OKU_MDIO_CLAUS45_REG,
    kUserAddr0 = OKU_MDIO_USER_ADDR0_REG, kAccess = OKU_MDIO_USER_ACCESS_REG, kPhySel = OKU_MDIO_USER_PHY_SEL_REG,
    kGroup = OKU_MDIO_USER_GROUP_BYTES,
};
// Bit c belongs to user channel c; this bounds both what a write can clear and which raw bits can
// raise the line.
constexpr std::uint32_t kChannelFlags = 0x3;

// Offset and Force are template parameters so that the lambdas need no captures. w is the word
// within the entry: USER_ADDR spans 8 bytes, so w = 1 reaches the address of channel 1. Bits in
// Force are ORed into each written value.
template <std::uint32_t Offset, std::uint32_t Force = 0>
constexpr Register<MC> stored(const char* name, std::uint32_t bytes = 4)
{
    return {Offset, bytes, name, [](MC& m, unsigned, unsigned w) { return m.reg(Offset + 4 * w); },
            [](MC& m, unsigned, unsigned w, std::uint32_t v) { m.store(Offset + 4 * w, v | Force); }};
}

bool bit(std::uint32_t word, unsigned n)
{
    return ((word >> n) & 1u) != 0;
}

}  // namespace

const MdioController::Profile MdioController::k9Port = {"MDIO (9-port)", OKU_SOC_ANVL9G_MDIO_BASE,
                                                        OKU_SOC_ANVL9G_IRQ_MDIO};
const MdioController::Profile MdioController::k2Port = {"MDIO (2-port)", OKU_SOC_ANVL2G_MDIO_BASE,
                                                        OKU_SOC_ANVL2G_IRQ_MDIO};

const Register<MC> MdioController::kRegisters[] = {
    {kVersionReg, 4, "VERSION", [](MC&, unsigned, unsigned) { return kVersion; }, nullptr},
    {kControl, 4, "CONTROL", [](MC& m, unsigned, unsigned) { return m.reg(kControl); },
     [](MC& m, unsigned, unsigned, std::uint32_t v) {
         // Stored first, because both masks read the enable bit out of CONTROL. With a linked PHY
         // at address 3, enabling sets both snapshots to 0x8, so its being there raises no flag
         // later.
         m.store(kControl, v);
         m.lastAlive_ = m.aliveMask();   // the poll starts from what is there now
         m.lastLink_ = m.linkMask();
     }},
    {kAlive, 4, "ALIVE", [](MC& m, unsigned, unsigned) { return m.aliveMask(); }, nullptr},
    {kLink, 4, "LINK", [](MC& m, unsigned, unsigned) { return m.linkMask(); }, nullptr},
    {kRaw, 4, "LINK_INT_RAW", [](MC& m, unsigned, unsigned) { return m.reg(kRaw); },
     [](MC& m, unsigned, unsigned, std::uint32_t v) { m.writeRaw(v); }},
    {kMasked, 4, "LINK_INT_MASKED",
     [](MC& m, unsigned, unsigned) { return m.maskEnabled_ ? m.reg(kRaw) : 0u; }, nullptr},
    {kMaskSet, 4, "LINK_INT_MASK_SET", [](MC& m, unsigned, unsigned) { return m.maskEnabled_ ? 1u : 0u; },
     [](MC& m, unsigned, unsigned, std::uint32_t v) {
         // A write with the mask bit clear changes nothing. The line is recomputed because a flag
         // may already be waiting in the raw register.
         if ((v & OKU_MDIO_LINK_INT_MASK.mask) != 0) m.maskEnabled_ = true;
         m.updateLine();
     }},
    {kMaskClear, 4, "LINK_INT_MASK_CLEAR", [](MC& m, unsigned, unsigned) { return m.maskEnabled_ ? 1u : 0u; },
     [](MC& m, unsigned, unsigned, std::uint32_t v) {
         if ((v & OKU_MDIO_LINK_INT_MASK.mask) != 0) m.maskEnabled_ = false;
         m.updateLine();
     }},
    stored<kPoll>("POLL"),
    stored<kPollEn, OKU_MDIO_POLL_EN_ALWAYS.mask>("POLL_EN"),
    stored<kClause45>("CLAUS45"),
    stored<kUserAddr0>("USER_ADDR", 8),
    {kAccess, 4, "USER_ACCESS0", [](MC& m, unsigned, unsigned) { return m.readAccess(0); },
     [](MC& m, unsigned, unsigned, std::uint32_t v) { m.writeAccess(0, v); }},
    stored<kPhySel>("USER_PHY_SEL0"),
    {kAccess + kGroup, 4, "USER_ACCESS1", [](MC& m, unsigned, unsigned) { return m.readAccess(1); },
     [](MC& m, unsigned, unsigned, std::uint32_t v) { m.writeAccess(1, v); }},
    stored<kPhySel + kGroup>("USER_PHY_SEL1"),
};

MdioController::MdioController(const Profile& profile)
    : profile_(profile), window_(profile.name, *this, kRegisters, OKU_MDIO_REGS_BYTES, 1, WindowAccess::Leaf)
{
}

MdioController::~MdioController()
{
    // The PHYs are not owned and may outlive the controller, so they must drop their pointer to
    // it.
    for (Phy* p : phys_)
        if (p != nullptr) p->setObserver(nullptr);
}

void MdioController::attach(Bus& bus)
{
    mapping_.map(bus, profile_.base, window_);
}

Phy* MdioController::connect(unsigned address, Phy* phy)
{
    Phy*& slot = phys_[address & 0x1F];
    Phy* old = slot;
    // The old PHY is released before the new one is hooked up: when both are the same object, the
    // reverse order would leave it without an observer.
    if (old != nullptr)
        old->setObserver(nullptr);
    slot = phy;
    if (phy != nullptr)
        phy->setObserver(this);
    // Swapping PHYs can change the masks without either PHY reporting anything, so the comparison
    // is run here.
    phyChanged();
    return old;
}

void MdioController::reset()
{
    regs_.fill(0);
    goReadsLeft_.fill(0);
    lastAlive_ = lastLink_ = 0;
    maskEnabled_ = false;
    goStuck_ = false;
    readsUnacknowledged_ = 0;
    updateLine();
}

bool MdioController::enabled() const
{
    return OKU_fieldGet(reg(kControl), OKU_MDIO_CONTROL_ENABLE) != 0;
}

// Worked out from the PHYs on each call, nothing cached: PHYs present at 0 and 4 give 0x11, and a
// disabled controller gives 0.
std::uint32_t MdioController::aliveMask() const
{
    std::uint32_t mask = 0;
    for (unsigned a = 0; a < phys_.size(); ++a)
        if (enabled() && phys_[a] != nullptr && phys_[a]->present()) mask |= 1u << a;
    return mask;
}

std::uint32_t MdioController::linkMask() const
{
    std::uint32_t mask = 0;
    for (unsigned a = 0; a < phys_.size(); ++a)
        if (enabled() && phys_[a] != nullptr && phys_[a]->present() && phys_[a]->linked()) mask |= 1u << a;
    return mask;
}

// XOR with the last snapshots finds what moved: a link mask going from 0x11 to 0x01 gives 0x10. A
// repeated call without a change finds 0 and raises nothing. Flags are only added here; clearing
// is left to writeRaw() and reset().
void MdioController::phyChanged()
{
    const std::uint32_t alive = aliveMask(), link = linkMask();
    const std::uint32_t aliveChanged = alive ^ lastAlive_, linkChanged = link ^ lastLink_;
    lastAlive_ = alive;
    lastLink_ = link;
    std::uint32_t raw = reg(kRaw);
    if (OKU_fieldGet(reg(kPoll), OKU_MDIO_POLL_STATECHANGE) != 0) {
        if (((aliveChanged | linkChanged) & reg(kPollEn)) != 0)
            raw |= 1u;
    } else {
        // Here just link changes count. If PHY_SEL1 names address 4 with its interrupt bit set,
        // linkChanged 0x10 sets raw bit 1.
        for (unsigned c = 0; c < OKU_MDIO_NUM_USER_CHANNELS; ++c) {
            const std::uint32_t sel = reg(kPhySel + kGroup * c);
            if (OKU_fieldGet(sel, OKU_MDIO_USER_PHY_SEL_LINKINT) != 0 &&
                bit(linkChanged, OKU_fieldGet(sel, OKU_MDIO_USER_PHY_SEL_PHYADDR)))
                raw |= 1u << c;
        }
    }
    store(kRaw, raw);
    updateLine();
}

void MdioController::writeRaw(std::uint32_t value)
{
    // Ones clear, zeros keep: raw 3 written with 1 leaves 2, so channel 1's flag survives.
    store(kRaw, reg(kRaw) & ~(value & kChannelFlags));
    updateLine();
}

void MdioController::updateLine()
{
    const bool stateChange = OKU_fieldGet(reg(kPoll), OKU_MDIO_POLL_STATECHANGE) != 0;
    // The mask gates the line in state-change mode alone; otherwise a raw flag is enough.
    const bool level = (reg(kRaw) & kChannelFlags) != 0 && (!stateChange || maskEnabled_);
    if (InterruptInputs* lines = Soc::get().interrupts)
        lines->setLevel(profile_.line, level);
}

// The frame already ran when GO was written, so this just plays out the wait. With kGoReads = 1
// the first read returns GO still set and uses up the count; the second clears GO in storage.
// While goStuck_ is set neither happens.
std::uint32_t MdioController::readAccess(unsigned channel)
{
    const std::uint32_t offset = kAccess + kGroup * channel;
    if (goReadsLeft_[channel] > 0 && !goStuck_) {
        --goReadsLeft_[channel];
        return reg(offset);
    }
    if (!goStuck_)
        store(offset, reg(offset) & ~OKU_MDIO_USER_ACCESS_GO.mask);
    return reg(offset);
}

void MdioController::setReadsUnacknowledged(unsigned address, bool on)
{
    const std::uint32_t b = 1u << (address & 0x1F);
    readsUnacknowledged_ = on ? readsUnacknowledged_ | b : readsUnacknowledged_ & ~b;
}

void MdioController::writeAccess(unsigned channel, std::uint32_t value)
{
    const std::uint32_t offset = kAccess + kGroup * channel;
    if (OKU_fieldGet(value, OKU_MDIO_USER_ACCESS_GO) == 0) {
        store(offset, value);
        return;
    }
    const unsigned address = OKU_fieldGet(value, OKU_MDIO_USER_ACCESS_PHYADR);
    const unsigned regOrMmd = OKU_fieldGet(value, OKU_MDIO_USER_ACCESS_REGADR);
    const bool write = OKU_fieldGet(value, OKU_MDIO_USER_ACCESS_WRITE) != 0;
    const bool clause45 = bit(reg(kClause45), address);
    const std::uint32_t c45Reg = OKU_fieldGet(reg(kUserAddr0 + 4 * channel), OKU_MDIO_USER_ADDR);
    const auto data = static_cast<std::uint16_t>(OKU_fieldGet(value, OKU_MDIO_USER_ACCESS_DATA));
    // An ACK bit in the written word is dropped, so a frame ends with ACK set only if a read was
    // answered.
    std::uint32_t result = value & ~OKU_MDIO_USER_ACCESS_ACK.mask;
    Phy* p = phys_[address];
    const bool answers = p != nullptr && p->present() && (write || !bit(readsUnacknowledged_, address));
    if (answers) {
        if (write) {
            if (clause45) p->writeMmd(regOrMmd, c45Reg, data);
            else p->write(regOrMmd, data);
        } else {
            const std::uint16_t v = clause45 ? p->readMmd(regOrMmd, c45Reg) : p->read(regOrMmd);
            result = (result & ~OKU_MDIO_USER_ACCESS_DATA.mask) | OKU_MDIO_USER_ACCESS_ACK.mask |
                     OKU_fieldMake(v, OKU_MDIO_USER_ACCESS_DATA);
        }
    } else if (!write) {
        // DATA falls back to the register's previous content, not the value just written: with
        // 0x1234 there before, a failed read shows 0x1234 and ACK 0. The store below must
        // therefore come after.
        result = (result & ~OKU_MDIO_USER_ACCESS_DATA.mask) | (reg(offset) & OKU_MDIO_USER_ACCESS_DATA.mask);
    }
    store(offset, result);
    // result still carries GO from the written word; readAccess() takes it away after this many
    // reads.
    goReadsLeft_[channel] = kGoReads;
}

}  // namespace vsoc
