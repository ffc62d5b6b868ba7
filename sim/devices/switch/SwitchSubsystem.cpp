// The switch subsystem block.
#include "sim/devices/switch/SwitchSubsystem.h"

namespace vsoc {
namespace {

using SS = SwitchSubsystem;

// The member pointer is a template argument, so the two lambdas need no capture. Only a plain
// std::uint32_t member of SwitchSubsystem can be served this way; a write replaces the whole word,
// with no masking.
template <std::uint32_t SS::*Member>
constexpr Register<SS> storage(std::uint32_t offset, const char* name)
{
    return {offset, 4, name, [](SS& s, unsigned, unsigned) { return s.*Member; },
            [](SS& s, unsigned, unsigned, std::uint32_t v) { s.*Member = v; }};
}

}  // namespace

const SwitchSubsystem::Profile SwitchSubsystem::k9Port = {"switch (9-port)", OKU_SOC_ANVL9G_SS_BASE, 0x6BA01901};
const SwitchSubsystem::Profile SwitchSubsystem::k2Port = {"switch (2-port)", OKU_SOC_ANVL2G_SS_BASE, 0x6BA00101};

const Register<SS> SwitchSubsystem::kSsRegisters[] = {
    {0x00, 4, "IDVER", [](SS& s, unsigned, unsigned) { return s.profile_.ssVersion; }, nullptr},
    storage<&SS::sgmiiMode_>(0x10, "SGMII_NON_FIBER_MODE"),
    {0x30, 4 * kMacPorts, "RGMII_STATUS", [](SS& s, unsigned, unsigned w) { return s.rgmiiStatus_[w]; }, nullptr},
    storage<&SS::qsgmiiControl_>(0x60, "QSGMII_CONTROL"),
    {0x64, 4, "QSGMII_STATUS",
     [](SS& s, unsigned, unsigned) {
         // Bits set through setQsgmiiSync and those of the live source are ORed at each read:
         // stored 0x1 with a source reporting 0x2 reads 0x3. With no source set, only the stored
         // bits show.
         return s.qsgmiiStatus_ | (s.syncSource_ != nullptr ? s.syncSource_->lanesInSync() : 0u);
     },
     nullptr},
    {0x74, 4, "STATUS_XGMII_LINK", [](SS& s, unsigned, unsigned) { return s.xgmiiLink_; }, nullptr},
    {0x78, 4, "STATUS_SGMII_LINK", [](SS& s, unsigned, unsigned) { return s.sgmiiLink_; }, nullptr},
};

SwitchSubsystem::SwitchSubsystem(const Profile& profile)
    : profile_(profile),
      ssWindow_(profile.name, *this, kSsRegisters, kSsBytes, 1, WindowAccess::Leaf)
{
}

void SwitchSubsystem::attach(Bus& bus)
{
    mapping_.map(bus, profile_.ssBase, ssWindow_);
}

void SwitchSubsystem::reset()
{
    // The sync source stays connected across a reset, so QSGMII_STATUS can read non-zero straight
    // afterwards if the source still reports lanes in sync.
    sgmiiMode_ = qsgmiiControl_ = qsgmiiStatus_ = sgmiiLink_ = xgmiiLink_ = 0;
    rgmiiStatus_.fill(0);
}

}  // namespace vsoc
