// The proxy block's model: a control word and a staged data window per thread; the ring
// operation itself is the ring accelerator's.
#include "sim/devices/dma/ProxyBlock.h"

namespace vsoc {

const Register<ProxyBlock> ProxyBlock::kGlobalRegisters[] = {
    {0x00, 4, "PID", [](ProxyBlock&, unsigned, unsigned) { return kPid; }, nullptr},
    {0x04, 4, "CONFIG", [](ProxyBlock&, unsigned, unsigned) { return std::uint32_t{kThreads}; },
     nullptr},
    {0x14, 4, "GLB_EVT", [](ProxyBlock& p, unsigned, unsigned) { return p.globalEvent_; },
     [](ProxyBlock& p, unsigned, unsigned, std::uint32_t v) { p.globalEvent_ = v; }},
};

// Plain storage, and a thread's data window doing what the ring accelerator's own FIFO window
// does (a leaf): all three windows are leaves.
ProxyBlock::ProxyBlock(RingAccelerator& ra)
    : ra_(ra),
      globalWindow_("proxy global", *this, kGlobalRegisters, 0x100, 1, WindowAccess::Leaf)
{
}

void ProxyBlock::attach(Bus& bus)
{
    mapping_.map(bus, kGlobalBase, globalWindow_);
    mapping_.map(bus, kThreadConfigBase, kPageBytes * kThreads, threadConfigWindow_);
    mapping_.map(bus, kRingTargetBase, kPageBytes * kThreads, ringTargetWindow_);
}

std::uint32_t ProxyBlock::readThreadConfig(unsigned thread, std::uint32_t offset)
{
    return offset < 4 ? threads_[thread].errorEvent : 0;
}

void ProxyBlock::writeThreadConfig(unsigned thread, std::uint32_t offset, std::uint32_t value)
{
    if (offset < 4)
        threads_[thread].errorEvent = value;
}

std::uint32_t ProxyBlock::readRingTarget(unsigned thread, std::uint32_t offset)
{
    if (offset - kData < RingAccelerator::kWindowBytes)
        return readData(thread, (offset - kData) / 4);
    return offset - kControl < 4 ? threads_[thread].control : 0;
}

void ProxyBlock::writeRingTarget(unsigned thread, std::uint32_t offset, std::uint32_t value)
{
    if (offset - kData < RingAccelerator::kWindowBytes)
        writeData(thread, (offset - kData) / 4, value);
    else if (offset - kControl < 4)
        threads_[thread].control = value;
}

std::uint32_t ProxyBlock::readData(unsigned thread, unsigned word)
{
    const Thread& t = threads_[thread];
    if (!allows(t, kModePop)) {
        errors_++;
        return 0;
    }
    return ra_.readHeadWindow(ringOf(t), elementBytesOf(t), word);
}

void ProxyBlock::writeData(unsigned thread, unsigned word, std::uint32_t value)
{
    Thread& t = threads_[thread];
    if (!allows(t, kModePush)) {
        errors_++;
        return;
    }
    ra_.writeTailWindow(ringOf(t), t.staging, elementBytesOf(t), word, value);
}

}  // namespace vsoc
