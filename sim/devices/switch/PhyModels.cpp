// The vendor registers of the boards' PHY types.
#include "sim/devices/switch/PhyModels.h"

namespace vsoc {
namespace {
// Each hook returns true when it has dealt with an access and false to leave it to the standard
// PHY model. The RGMII type steps in only for its reset register, while the quad type diverts
// registers 16 to 30 to page storage whenever a page other than 0 is selected.
constexpr unsigned kDeviceControl = ANVL_PHY_RGMII_CTRL, kPageSelect = ANVL_PHY_QUAD_PAGE,
                   kMicroCommand = ANVL_PHY_QUAD_MICRO_CMD, kMicroPage = ANVL_PHY_QUAD_PAGE_MICRO;
constexpr std::uint16_t kBusy = 1u << 15;
}  // namespace

bool PhyGigabitRgmii::readVendor(unsigned reg, std::uint16_t& value)
{
    if (reg != kDeviceControl || !resetStuck())
        return false;
    value = static_cast<std::uint16_t>(storage(reg) | kBusy);
    return true;
}

bool PhyGigabitRgmii::writeVendor(unsigned reg, std::uint16_t value)
{
    if (reg != kDeviceControl)
        return false;
    // The other bits of a write that sets bit 15 are dropped, not stored after the reset.
    if ((value & kBusy) != 0)
        softReset();
    else
        storage(reg) = value;
    return true;
}

std::uint16_t PhyQuadQsgmii::paged(unsigned page, unsigned reg) const
{
    return pages_[page & 0x1F][reg & 0x1F];
}

bool PhyQuadQsgmii::readVendor(unsigned reg, std::uint16_t& value)
{
    const unsigned page = storage(kPageSelect) & 0x1F;
    if (reg < 16 || reg == kPageSelect || page == 0)
        return false;
    std::uint16_t& r = pages_[page][reg];
    if (page == kMicroPage && reg == kMicroCommand && (r & kBusy) != 0 && !microStuck_) {
        // The count is tested before it is lowered, so with kMicroCommandReads at 2 the first two
        // reads keep bit 15 and the third clears it in the stored value: 0x80E0, 0x80E0, 0x00E0.
        if (microReadsLeft_ == 0)
            r = static_cast<std::uint16_t>(r & ~kBusy);
        else
            --microReadsLeft_;
    }
    value = r;
    return true;
}

bool PhyQuadQsgmii::writeVendor(unsigned reg, std::uint16_t value)
{
    const unsigned page = storage(kPageSelect) & 0x1F;
    if (reg < 16 || reg == kPageSelect || page == 0)
        return false;
    pages_[page][reg] = value;
    if (page == kMicroPage && reg == kMicroCommand)
        microReadsLeft_ = kMicroCommandReads;
    return true;
}

}  // namespace vsoc
