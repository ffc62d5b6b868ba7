// The proxy block: threads that are small register windows onto the rings of the ring
// accelerator, so software can push or pop an element with plain register accesses.
//
// Modelled:
// - global registers PID, CONFIG (bits 15..0: the number of threads, kThreads) and GLB_EVT
//   (stored);
// - per thread, in the thread configuration pages: EVT_REG (the error event, stored);
// - per thread, in the ring target's pages: CTL (bits 26..24 element-size code, bits 17..16
//   mode, bits 15..0 ring) and the DATA window (0x200-0x3FF, 128 words) whose last
//   element-size bytes hold the element. In mode 1 the words written are staged and the write
//   of the window's last word pushes the element onto the thread's ring; in mode 0 a read
//   shows the ring's oldest element and the read of the last word pops it. Pushes and pops go
//   through the ring accelerator, so occupancy, events and the engine see them.
// - A data access against the thread's mode (a read in mode 1, a write in mode 0, any access
//   in modes 2 and 3) or to a ring beyond the accelerator's moves nothing and is counted here;
//   a push onto a full ring or a pop from an empty one is counted by the ring accelerator.
//   STATUS is not modelled and reads 0.
// Left out: opening threads to hosts (every thread answers), error events, targets other than
// the rings, modes 2 and 3.
#pragma once

#include <array>
#include <cstdint>

#include "sim/devices/RegisterTable.h"
#include "sim/devices/dma/RingAccelerator.h"
#include "oku/src/OkuSocMap.h"

namespace vsoc {

class ProxyBlock {
public:
    static constexpr std::uint32_t kGlobalBase = OKU_SOC_PROXY_GLOBAL_BASE;
    static constexpr std::uint32_t kThreadConfigBase = OKU_SOC_PROXY_THREAD_CFG_BASE;
    static constexpr std::uint32_t kRingTargetBase = OKU_SOC_PROXY_RING_TARGET_BASE;
    static constexpr std::uint32_t kPageBytes = 0x1000;
    static constexpr unsigned kThreads = 64;
    static constexpr std::uint32_t kPid = 0x00010000;
    static constexpr std::uint32_t kModePop = 0;
    static constexpr std::uint32_t kModePush = 1;

    explicit ProxyBlock(RingAccelerator& ra);

    void attach(Bus& bus);

    std::uint64_t errors() const { return errors_; }

private:
    struct Thread {
        std::uint32_t control = 0;
        std::uint32_t errorEvent = 0;
        RingAccelerator::Staging staging{};
    };

    // The thread configuration pages (EVT_REG at 0x000) and the ring target's pages (CTL at
    // 0x000, the DATA window at 0x200-0x3FF by word), decoded directly: every push and pop
    // software makes through a thread comes here. The rest of each page is reserved (reads 0,
    // writes ignored).
    static constexpr std::uint32_t kControl = 0x000;
    static constexpr std::uint32_t kData = 0x200;
    std::uint32_t readThreadConfig(unsigned thread, std::uint32_t offset);
    void writeThreadConfig(unsigned thread, std::uint32_t offset, std::uint32_t value);
    std::uint32_t readRingTarget(unsigned thread, std::uint32_t offset);
    void writeRingTarget(unsigned thread, std::uint32_t offset, std::uint32_t value);

    static const Register<ProxyBlock> kGlobalRegisters[];

    // A data access needs the thread's mode and a ring the accelerator has, which is one
    // compare of the control word's mode and high ring bits (those the accelerator's rings
    // leave clear).
    static constexpr std::uint32_t kModeShift = 16;
    static constexpr std::uint32_t kRingMask = 0xFFFF;
    static constexpr std::uint32_t kAccessMask = 3u << kModeShift | (kRingMask & ~(RingAccelerator::kRings - 1));
    static_assert((RingAccelerator::kRings & (RingAccelerator::kRings - 1)) == 0, "a power of two rings");
    static bool allows(const Thread& t, std::uint32_t mode) { return (t.control & kAccessMask) == mode << kModeShift; }
    static unsigned ringOf(const Thread& t) { return t.control & kRingMask; }
    static unsigned elementBytesOf(const Thread& t) { return 4u << ((t.control >> 24) & 7); }
    std::uint32_t readData(unsigned thread, unsigned word);
    void writeData(unsigned thread, unsigned word, std::uint32_t value);

    RingAccelerator& ra_;
    std::array<Thread, kThreads> threads_{};
    std::uint32_t globalEvent_ = 0;
    std::uint64_t errors_ = 0;
    RegisterWindow<ProxyBlock> globalWindow_;
    DecodedWindow<ProxyBlock, kPageBytes, &ProxyBlock::readThreadConfig, &ProxyBlock::writeThreadConfig>
        threadConfigWindow_{"proxy thread configuration", *this};
    DecodedWindow<ProxyBlock, kPageBytes, &ProxyBlock::readRingTarget, &ProxyBlock::writeRingTarget>
        ringTargetWindow_{"proxy ring target", *this};
    BusMapping mapping_;
};

}  // namespace vsoc
