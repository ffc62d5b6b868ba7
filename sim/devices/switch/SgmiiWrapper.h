// The SGMII wrapper of the 9-port switch: one register group per MAC port.
//
// Modelled: the version word; soft reset and control (auto-negotiation enable, loopback,
// master mode, test pattern) as storage; the status: the SerDes PLL reads locked; while the PHY
// side has a link (setPhyLink) and auto-negotiation is enabled, negotiation completes after
// kSettleReads status reads and the link bit comes with it; with negotiation off (a forced
// link) the link bit follows the PHY side at once; the advertised ability as storage and the partner's ability as the PHY side sets
// it. Fault switches: negotiation never completes, negotiation reports an error, the PLL never
// locks.
// Left out: the next-page and diagnostic registers, the serial line itself.
#pragma once

#include <array>
#include <cstdint>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuSgmii.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

class SgmiiWrapper final {
public:
    static constexpr unsigned kPorts = 8;
    static constexpr unsigned kSettleReads = 2;
    static constexpr std::uint32_t kVersion = 0x4EC21102;   // ident 0x4EC2, RTL 2, 1.2

    explicit SgmiiWrapper(std::uint32_t base);
    void attach(Bus& bus) { mapping_.map(bus, base_, window_); }

    void setPhyLink(unsigned port, bool up, std::uint32_t partnerAbility);
    void setNegotiationNeverCompletes(bool never) { anNever_ = never; }
    void setNegotiationError(bool error) { anError_ = error; }
    void setPllNeverLocks(bool never) { pllNever_ = never; }
    void resetFaults() { anNever_ = anError_ = pllNever_ = false; }
    void reset();

private:
    struct Port {
        std::uint32_t softReset = 0;
        std::uint32_t control = 0;
        std::uint32_t adv = 0;
        std::uint32_t partner = 0;
        bool phyLink = false;
        unsigned anReads = 0;
    };
    static const Register<SgmiiWrapper> kRegisters[];
    std::uint32_t status(unsigned port);

    std::uint32_t base_;
    std::array<Port, kPorts> ports_{};
    bool anNever_ = false;
    bool anError_ = false;
    bool pllNever_ = false;
    RegisterWindow<SgmiiWrapper> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
