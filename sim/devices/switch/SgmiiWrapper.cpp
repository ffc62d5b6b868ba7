// The SGMII wrapper.
#include "sim/devices/switch/SgmiiWrapper.h"

namespace vsoc {
namespace {

using SW = SgmiiWrapper;

}  // namespace

// The register window reaches the per-port state through these handlers. STATUS is not stored but
// worked out at each read from the PHY's link, the control register and the fault switches, and
// the reads themselves move negotiation forward, so a driver that polls sees it finish.
const Register<SW> SgmiiWrapper::kRegisters[] = {
    {OKU_SGMII_IDVER, 4, "IDVER", [](SW&, unsigned, unsigned) { return kVersion; }, nullptr},
    {OKU_SGMII_SOFT_RESET, 4, "SOFT_RESET", [](SW& s, unsigned p, unsigned) { return s.ports_[p].softReset; },
     [](SW& s, unsigned p, unsigned, std::uint32_t v) { s.ports_[p].softReset = v & OKU_SGMII_RXTX_SOFT_RESET.mask; }},
    {OKU_SGMII_CONTROL, 4, "CONTROL", [](SW& s, unsigned p, unsigned) { return s.ports_[p].control; },
     [](SW& s, unsigned p, unsigned, std::uint32_t v) {
         // Turning negotiation off forgets its progress, so enabling it again starts from the
         // first read; a write that leaves it on keeps the count.
         if (OKU_fieldGet(v, OKU_SGMII_CTL_AN_ENABLE) == 0)
             s.ports_[p].anReads = 0;
         s.ports_[p].control = v;
     }},
    {OKU_SGMII_STATUS_REG, 4, "STATUS", [](SW& s, unsigned p, unsigned) { return s.status(p); }, nullptr},
    {OKU_SGMII_MR_ADV_ABILITY, 4, "MR_ADV_ABILITY", [](SW& s, unsigned p, unsigned) { return s.ports_[p].adv; },
     [](SW& s, unsigned p, unsigned, std::uint32_t v) { s.ports_[p].adv = v; }},
    {OKU_SGMII_MR_LP_ADV_ABILITY, 4, "MR_LP_ADV_ABILITY",
     [](SW& s, unsigned p, unsigned) { return s.ports_[p].partner; }, nullptr},
};

SgmiiWrapper::SgmiiWrapper(std::uint32_t base)
    : base_(base), window_("sgmii", *this, kRegisters, OKU_SGMII_PORT_STRIDE, kPorts, WindowAccess::Leaf)
{
}

std::uint32_t SgmiiWrapper::status(unsigned port)
{
    Port& p = ports_[port];
    const std::uint32_t lock = pllNever_ ? 0 : OKU_SGMII_STS_LOCK.mask;
    if (!p.phyLink)
        return lock;
    if (OKU_fieldGet(p.control, OKU_SGMII_CTL_AN_ENABLE) == 0)   // a forced link: up at once
        return lock | (lock != 0 ? OKU_SGMII_STS_LINK.mask : 0);
    // The error wins when both faults are set, and neither path advances the count.
    if (anError_)
        return lock | OKU_SGMII_STS_AN_ERROR.mask;
    if (anNever_)
        return lock;
    // The read that reaches kSettleReads already reports completion: were it 3, two reads would
    // show only the lock and the third the result. The count stops there.
    if (p.anReads < kSettleReads)
        ++p.anReads;
    if (p.anReads < kSettleReads)
        return lock;
    return OKU_SGMII_STS_AN_COMPLETE.mask | lock | (lock != 0 ? OKU_SGMII_STS_LINK.mask : 0);
}

void SgmiiWrapper::setPhyLink(unsigned port, bool up, std::uint32_t partnerAbility)
{
    ports_[port].phyLink = up;
    ports_[port].partner = partnerAbility;
    // Every report from the PHY restarts negotiation, even one that leaves the link up.
    ports_[port].anReads = 0;
}

void SgmiiWrapper::reset()
{
    resetFaults();
    ports_.fill(Port{});
}

}  // namespace vsoc
