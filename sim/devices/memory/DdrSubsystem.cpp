// The DDR subsystem's model: controller blocks with the start handshake, ECC registers,
// clock control word and sparse DDR space.
#include "sim/devices/memory/DdrSubsystem.h"

namespace vsoc {
namespace {

constexpr std::uint32_t kFreqPending = 1u << 7;
constexpr std::uint32_t kFreqTypes[] = {1, 2, 0, 3};
constexpr std::uint32_t kCtlInitDone = 1u << LPDDR4_MC_INIT_DONE;
constexpr std::uint32_t kPiInitDone = 1u << LPDDR4_PHY_INDEP_INIT_DONE_BIT;

}  // namespace

const Register<DdrSubsystem> DdrSubsystem::kControllerRegisters[] = {
    {0, LPDDR4_BLOCKS_BYTES, "LPDDR4",
     [](DdrSubsystem& d, unsigned, unsigned word) { return d.readController(4 * word); },
     [](DdrSubsystem& d, unsigned, unsigned word, std::uint32_t v) { d.writeController(4 * word, v); }},
};
const Register<DdrSubsystem> DdrSubsystem::kEmifRegisters[] = {
    {0, OKU_EMIF_BYTES, "EMIF", [](DdrSubsystem& d, unsigned, unsigned word) { return d.readEmif(4 * word); },
     [](DdrSubsystem& d, unsigned, unsigned word, std::uint32_t v) { d.writeEmif(4 * word, v); }},
};
const Register<DdrSubsystem> DdrSubsystem::kClockRegisters[] = {
    {0, 4, "DDR_CLK_CTRL", [](DdrSubsystem& d, unsigned, unsigned) { return d.clockControlWord(); },
     [](DdrSubsystem& d, unsigned, unsigned, std::uint32_t v) { d.setClockControlWord(v); }},
};

DdrSubsystem::DdrSubsystem()
    : ctlWindow_("DDR controller", *this, kControllerRegisters, LPDDR4_BLOCKS_BYTES, 1, WindowAccess::Leaf),
      emifWindow_("EMIF", *this, kEmifRegisters, OKU_EMIF_BYTES, 1, WindowAccess::Leaf),
      clockWindow_("DDR clock control", *this, kClockRegisters, 4, 1, WindowAccess::Leaf)
{
}

void DdrSubsystem::attach(Bus& bus)
{
    mapping_.map(bus, OKU_SOC_DDR_CTL_BASE, ctlWindow_);
    mapping_.map(bus, OKU_SOC_EMIF_BASE, emifWindow_);
    mapping_.map(bus, OKU_SOC_DDR_CLK_CTRL, clockWindow_);
    bus_ = &bus;
}

std::uint32_t DdrSubsystem::load(const std::map<std::uint32_t, std::uint32_t>& m, std::uint32_t offset)
{
    auto it = m.find(offset);
    return it == m.end() ? 0 : it->second;
}

std::uint32_t DdrSubsystem::readController(std::uint32_t offset) const
{
    switch (offset) {
    case LPDDR4_CTL_ID_REG:
        return identity_ << LPDDR4_CTL_ID_FIELD.shift | (load(ctl_, offset) & ~LPDDR4_CTL_ID_FIELD.mask);
    case LPDDR4_CTL_VERSION1_REG:
        return LPDDR4_CTL_VERSION1;
    case LPDDR4_CTL_VERSION2_REG:
        return LPDDR4_CTL_VERSION2;
    case LPDDR4_CTL_INT_STATUS_LO:
        return static_cast<std::uint32_t>(ctlStatus_);
    case LPDDR4_CTL_INT_STATUS_HI:
        return static_cast<std::uint32_t>(ctlStatus_ >> 32);
    case LPDDR4_PI_INT_STATUS:
        return piStatus_;
    case LPDDR4_CTL_INT_ACK_LO:
    case LPDDR4_CTL_INT_ACK_HI:
    case LPDDR4_PI_INT_ACK:
        return 0;
    default:
        return load(ctl_, offset) ^ load(stuck_, offset);
    }
}

void DdrSubsystem::writeController(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case LPDDR4_CTL_VERSION1_REG:
    case LPDDR4_CTL_VERSION2_REG:
    case LPDDR4_CTL_INT_STATUS_LO:
    case LPDDR4_CTL_INT_STATUS_HI:
    case LPDDR4_PI_INT_STATUS:
        return;
    case LPDDR4_CTL_INT_ACK_LO:
        ctlStatus_ &= ~std::uint64_t{value};
        return;
    case LPDDR4_CTL_INT_ACK_HI:
        ctlStatus_ &= ~(std::uint64_t{value} << 32);
        return;
    case LPDDR4_PI_INT_ACK:
        piStatus_ &= ~value;
        return;
    case LPDDR4_CTL_ID_REG: {
        const bool start = (value & LPDDR4_START.mask) != 0 && (load(ctl_, offset) & LPDDR4_START.mask) == 0;
        ctl_[offset] = value & ~LPDDR4_CTL_ID_FIELD.mask;
        const bool sequencerStarted = (load(ctl_, LPDDR4_PI_START_REG) & LPDDR4_START.mask) != 0;
        if (start && sequencerStarted && !starting_) {
            starting_ = true;
            round_ = 0;
            postRequest();
        }
        return;
    }
    default:
        ctl_[offset] = value;
    }
}

void DdrSubsystem::postRequest()
{
    pending_ = true;
    acknowledged_ = false;
}

std::uint32_t DdrSubsystem::freqRequest() const
{
    return pending_ ? kFreqPending | kFreqTypes[round_ % 4] : 0;
}

// Acknowledge 1 withdraws the pending request; the 0 that follows ends the round.
void DdrSubsystem::freqAcknowledge(std::uint32_t value)
{
    if (!starting_)
        return;
    if ((value & 1u) != 0 && pending_) {
        pending_ = false;
        acknowledged_ = true;
        return;
    }
    if ((value & 1u) == 0 && acknowledged_) {
        acknowledged_ = false;
        if (++round_ < kFreqRounds) {
            postRequest();
            return;
        }
        starting_ = false;
        if (!memoryMapped_ && bus_ != nullptr) {
            bus_->map(OKU_SOC_DDR_SPACE_BASE, OKU_SOC_DDR_SPACE_BYTES, memoryDevice_);   // for the life of the SoC
            memoryMapped_ = true;
        }
        piStatus_ |= kPiInitDone;
        ctlStatus_ |= kCtlInitDone;
    }
}

std::uint32_t DdrSubsystem::readEmif(std::uint32_t offset) const
{
    if (offset == OKU_EMIF_ECC_1B_ERR_CNT_REG && errorCountStuck_)
        return 1;   // an error counted that the clear never removes
    return load(emif_, offset);
}

void DdrSubsystem::writeEmif(std::uint32_t offset, std::uint32_t value)
{
    if (offset == OKU_EMIF_ECC_1B_ERR_CNT_REG) {
        if (value == 1)
            emif_[offset] = 0;
        return;
    }
    emif_[offset] = value;
}

std::uint32_t DdrSubsystem::peekMemory(std::uint32_t address) const
{
    const std::uint32_t offset = address - OKU_SOC_DDR_SPACE_BASE;
    auto it = memory_.find(offset);
    if (it != memory_.end())
        return it->second;
    return offset < filledBytes_ ? address : 0;
}

void DdrSubsystem::writeMemory(std::uint32_t offset, std::uint32_t value)
{
    if (offset == filledBytes_ && value == OKU_SOC_DDR_SPACE_BASE + offset) {
        filledBytes_ += 4;
        memory_.erase(offset);
        return;
    }
    memory_[offset] = value;
}

void DdrSubsystem::reset()
{
    ctl_.clear();
    emif_.clear();
    stuck_.clear();
    memory_.clear();
    filledBytes_ = 0;
    clockControl_ = 0;
    identity_ = LPDDR4_CTL_ID;
    errorCountStuck_ = false;
    starting_ = pending_ = acknowledged_ = false;
    round_ = 0;
    ctlStatus_ = 0;
    piStatus_ = 0;
}

}  // namespace vsoc
