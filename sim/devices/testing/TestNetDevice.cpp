// The test network device: a receive queue on port 0's wire, and copies between the firmware's
// buffers and the wire.
#include "sim/devices/testing/TestNetDevice.h"

#include <cstring>

#include "oku/src/OkuSocMap.h"
#include "sim/devices/memory/HostMemory.h"
#include "sim/wires/Wires.h"

namespace vsoc {
namespace {

using Dev = TestNetDevice;

template <std::uint32_t Dev::*Field>
constexpr Register<Dev> storage(std::uint32_t offset, const char* name)
{
    return {offset, 4, name, [](Dev& d, unsigned, unsigned) { return d.*Field; },
            [](Dev& d, unsigned, unsigned, std::uint32_t v) { d.*Field = v; }};
}

}  // namespace

// RX_TAKE and TX_SEND act on any write and ignore the value written, so the address and length
// registers must be set up beforehand.
const Register<Dev> Dev::kRegisters[] = {
    {OKU_SOC_TESTNET_CTRL, 4, "CTRL", [](Dev& d, unsigned, unsigned) { return d.ctrl_; },
     [](Dev& d, unsigned, unsigned, std::uint32_t v) { d.writeCtrl(v); }},
    {OKU_SOC_TESTNET_RX_WAITING, 4, "RX_WAITING",
     [](Dev& d, unsigned, unsigned) { return static_cast<std::uint32_t>(d.queue_.size()); }, nullptr},
    {OKU_SOC_TESTNET_RX_DROPPED, 4, "RX_DROPPED", [](Dev& d, unsigned, unsigned) { return d.rxDropped_; }, nullptr},
    storage<&Dev::rxBufAddr_>(OKU_SOC_TESTNET_RX_BUF_ADDR, "RX_BUF_ADDR"),
    storage<&Dev::rxBufBytes_>(OKU_SOC_TESTNET_RX_BUF_BYTES, "RX_BUF_BYTES"),
    {OKU_SOC_TESTNET_RX_TAKE, 4, "RX_TAKE", nullptr, [](Dev& d, unsigned, unsigned, std::uint32_t) { d.take(); }},
    {OKU_SOC_TESTNET_RX_STATUS, 4, "RX_STATUS", [](Dev& d, unsigned, unsigned) { return d.rxStatus_; }, nullptr},
    storage<&Dev::txBufAddr_>(OKU_SOC_TESTNET_TX_BUF_ADDR, "TX_BUF_ADDR"),
    storage<&Dev::txLen_>(OKU_SOC_TESTNET_TX_LEN, "TX_LEN"),
    {OKU_SOC_TESTNET_TX_SEND, 4, "TX_SEND", nullptr, [](Dev& d, unsigned, unsigned, std::uint32_t) { d.send(); }},
    {OKU_SOC_TESTNET_TX_REFUSED, 4, "TX_REFUSED", [](Dev& d, unsigned, unsigned) { return d.txRefused_; }, nullptr},
};

TestNetDevice::TestNetDevice(InterruptInputs& interrupts)
    : interrupts_(interrupts), window_("testnet", *this, kRegisters, OKU_SOC_TESTNET_BYTES, 1)
{
}

TestNetDevice::~TestNetDevice()
{
    // The on-wire bit is never cleared once set, so it tells whether this device attached itself;
    // if it did not, the port's endpoint is left alone.
    if (ctrl_ & OKU_SOC_TESTNET_CTRL_ON_WIRE)
        wires().port(kPort).attach(nullptr);
}

void TestNetDevice::attach(Bus& bus)
{
    mapping_.map(bus, OKU_SOC_TESTNET_BASE, window_);
}

void TestNetDevice::frameReceived(std::span<const std::uint8_t> frame)
{
    if (queue_.size() >= kReceiveQueue) {
        ++rxDropped_;   // a full ring drops what arrives, as the hardware would
        return;
    }
    // The span does not own its bytes, so the frame is copied to outlive this call.
    queue_.emplace_back(frame.begin(), frame.end());
    updateLine();
}

void TestNetDevice::writeCtrl(std::uint32_t value)
{
    // True only when the bit goes from 0 to 1, so later writes do not attach again. It must be
    // worked out before ctrl_ is overwritten.
    const bool takeWire = (value & ~ctrl_ & OKU_SOC_TESTNET_CTRL_ON_WIRE) != 0;
    // The receive interrupt bit follows each write, while the on-wire bit is sticky: writing 0
    // turns interrupts off but keeps the wire.
    ctrl_ = (value & OKU_SOC_TESTNET_CTRL_RX_INT) | ((ctrl_ | value) & OKU_SOC_TESTNET_CTRL_ON_WIRE);
    if (takeWire)
        wires().port(kPort).attach(this);
    updateLine();
}

void TestNetDevice::take()
{
    // Cleared first, so a take from an empty queue reads back as 0, without the taken bit.
    rxStatus_ = 0;
    if (queue_.empty())
        return;
    const Frame& f = queue_.front();
    // Besides fitting the buffer, the length must be expressible in the status register's length
    // field, and the whole destination range must lie in host-backed memory.
    const bool fits = f.size() <= rxBufBytes_ && f.size() <= OKU_SOC_TESTNET_RX_STATUS_LEN_MASK &&
                      hostReachable(rxBufAddr_, f.size());
    if (fits)
        std::memcpy(hostPointer(rxBufAddr_), f.data(), f.size());
    // A frame that did not fit reports taken with length 0, which tells it apart from an empty
    // queue. f refers into the queue, so its size has to be read before the pop.
    rxStatus_ = OKU_SOC_TESTNET_RX_STATUS_TAKEN | (fits ? static_cast<std::uint32_t>(f.size()) : 0);
    queue_.pop_front();
    updateLine();
}

void TestNetDevice::send()
{
    // Checks the full length, not just the start address; a refused send shows up only in
    // TX_REFUSED.
    if (!hostReachable(txBufAddr_, txLen_)) {
        ++txRefused_;
        return;
    }
    // Hands the wire a view straight into the firmware's buffer, without a copy made here.
    wires().port(kPort).send({static_cast<const std::uint8_t*>(hostPointer(txBufAddr_)), txLen_});
}

void TestNetDevice::updateLine()
{
    // With several frames waiting the line stays high across takes and falls when the last one
    // leaves or the interrupt is disabled.
    interrupts_.setLevel(OKU_SOC_TESTNET_IRQ_RX, (ctrl_ & OKU_SOC_TESTNET_CTRL_RX_INT) && !queue_.empty());
}

}  // namespace vsoc
