// The switch subsystem block of one switch (its switch core is SwitchCore).
//
// Subsystem block, modelled: the version word the driver asserts; the SGMII mode and QSGMII
// control registers as storage; the RGMII status of each MAC port (bit 0 link, bits 2..1
// speed, bit 3 full duplex), the QSGMII rx-sync and the XGMII and SGMII link bits as values
// the board profile or a test sets (setRgmiiStatus and friends); a QSGMII lane also reads in
// sync while the serial path says so (setQsgmiiSyncSource, read with the status).
// Left out: the SyncE, SerDes reset-isolation and PCS registers.
#pragma once

#include <array>
#include <cstdint>

#include "oku/src/OkuSocMap.h"
#include "sim/devices/RegisterTable.h"

namespace vsoc {

// What holds QSGMII lanes in sync: bit q for lane q.
class QsgmiiSyncSource {
public:
    virtual ~QsgmiiSyncSource() = default;
    virtual std::uint32_t lanesInSync() const = 0;
};

class SwitchSubsystem final {
public:
    struct Profile {
        const char* name;
        std::uint32_t ssBase;
        std::uint32_t ssVersion;
    };
    static const Profile k9Port;
    static const Profile k2Port;

    static constexpr std::uint32_t kSsBytes = 0x100;       // the SGMII wrappers follow
    static constexpr unsigned kMacPorts = 8;

    explicit SwitchSubsystem(const Profile& profile);
    void attach(Bus& bus);

    void setRgmiiStatus(unsigned macPort, std::uint32_t status) { rgmiiStatus_[macPort] = status; }
    void setQsgmiiSync(std::uint32_t lanes) { qsgmiiStatus_ = lanes; }
    void setQsgmiiSyncSource(const QsgmiiSyncSource* source) { syncSource_ = source; }
    void setSgmiiLinks(std::uint32_t ports) { sgmiiLink_ = ports; }
    void setXgmiiLinks(std::uint32_t ports) { xgmiiLink_ = ports; }
    void reset();

private:
    static const Register<SwitchSubsystem> kSsRegisters[];

    const Profile& profile_;
    std::uint32_t sgmiiMode_ = 0;
    std::uint32_t qsgmiiControl_ = 0;
    std::array<std::uint32_t, kMacPorts> rgmiiStatus_{};
    std::uint32_t qsgmiiStatus_ = 0;
    const QsgmiiSyncSource* syncSource_ = nullptr;
    std::uint32_t sgmiiLink_ = 0;
    std::uint32_t xgmiiLink_ = 0;
    RegisterWindow<SwitchSubsystem> ssWindow_;
    BusMapping mapping_;
};

}  // namespace vsoc
