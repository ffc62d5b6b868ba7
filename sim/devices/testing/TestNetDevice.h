// The test network device: a block no chip has, for the stack's test image, which runs the
// network stack on MAC port 0's wire without the switch. Its registers are listed with its base
// in the test-device section of OkuSocMap.h.
//
// Modelled: once the firmware sets CTRL's on-wire bit, the device holds port 0's wire (the
// port's PHY sees it no more). Frames from the wire wait in a receive queue of 512 frames; one
// that finds it full is dropped and counted (RX_DROPPED). The receive line is asserted while
// the receive interrupt is enabled and frames wait. RX_TAKE copies the oldest frame into the
// firmware's buffer, as a DMA fills a posted buffer, and drops it when it does not fit;
// TX_SEND sends a frame from the firmware's buffer on the wire. Buffers the host cannot hold
// are refused (nothing read or written). Left out: rings, descriptors, link state, filters
// (every frame is taken), statistics beyond the two counters.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/Soc.h"
#include "sim/devices/RegisterTable.h"
#include "sim/wires/Wire.h"

namespace vsoc {

class TestNetDevice final : public WireEndpoint {
public:
    static constexpr unsigned kPort = 0;
    static constexpr std::size_t kReceiveQueue = 512;

    explicit TestNetDevice(InterruptInputs& interrupts);
    ~TestNetDevice() override;   // lets go of the wire
    void attach(Bus& bus);

    // WireEndpoint.
    void frameReceived(std::span<const std::uint8_t> frame) override;
    void cableChanged(bool) override {}

private:
    static const Register<TestNetDevice> kRegisters[];
    void writeCtrl(std::uint32_t value);
    void take();
    void send();
    void updateLine();

    InterruptInputs& interrupts_;
    std::uint32_t ctrl_ = 0;
    std::uint32_t rxBufAddr_ = 0, rxBufBytes_ = 0, txBufAddr_ = 0, txLen_ = 0;
    std::uint32_t rxStatus_ = 0;
    std::uint32_t rxDropped_ = 0;
    std::uint32_t txRefused_ = 0;
    std::deque<Frame> queue_;
    RegisterWindow<TestNetDevice> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
