// The secure proxy's registers, windows and message queues.
#include "sim/devices/control/SecureProxy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vsoc {

// Block::read32 looks offsets up in these tables; an offset that is not listed reads as zero.
const SecureProxy::Register SecureProxy::kGlobalRegisters[] = {
    {0x04, "CONFIG", &SecureProxy::readConfig},
};

const SecureProxy::Register SecureProxy::kStatusRegisters[] = {
    {0x00, "STATUS", &SecureProxy::readStatus},
};

SecureProxy::SecureProxy()
    : global_(*this, "secure proxy global", kGlobalRegisters),
      status_(*this, "secure proxy status", kStatusRegisters),
      data_(*this)
{
    for (const SecureProxyHost& h : kThisCoreHosts) {
        configureThread(h.txThread, Direction::Transmit);
        configureThread(h.rxThread, Direction::Receive, static_cast<int>(h.responseLine));
    }
}

void SecureProxy::map(Bus& bus)
{
    // The global block is a single page, so its thread number works out as 0. The other two have
    // one page per thread, and the page index is the thread number.
    bus.map(kGlobalBase, kPageSize, global_);
    bus.map(kStatusBase, kThreads * kPageSize, status_);
    bus.map(kDataBase, kThreads * kPageSize, data_);
}

void SecureProxy::unmap(Bus& bus)
{
    bus.unmap(global_);
    bus.unmap(status_);
    bus.unmap(data_);
}

void SecureProxy::setMaxMessageSize(std::uint16_t bytes)
{
    // A multiple of 4 makes the window end on a whole word, which the last-word triggers in
    // readWindow and writeWindow depend on. At the upper limit of 4096 the window is 4092 bytes
    // and, starting at +4, just fills the page.
    if (bytes < 16 || bytes > kPageSize || bytes % 4 != 0) {
        std::fprintf(stderr, "vsoc: secure proxy: unusable message size %u\n", bytes);
        std::abort();
    }
    maxMessageSize_ = bytes;
    // writeWindow copies into staged on the strength of windowBytes(), so both must change
    // together. A partly written message is discarded; messages already queued for receiving keep
    // their old length.
    for (Thread& t : threads_) {
        if (t.direction == Direction::Transmit)
            t.staged.assign(windowBytes(), 0);
    }
}

void SecureProxy::configureThread(unsigned n, Direction direction, int responseLine)
{
    Thread& t = thread(n);
    // Starting from a fresh Thread drops queued messages, the error flag and any changed slot
    // count.
    t = Thread{};
    t.direction = direction;
    t.responseLine = responseLine;
    if (direction == Direction::Transmit)
        t.staged.assign(windowBytes(), 0);
}

bool SecureProxy::post(unsigned n, std::span<const std::uint8_t> message)
{
    Thread& t = thread(n);
    std::size_t window = windowBytes();
    // Rounds up, and gives an empty message one zero-filled part. With the default 60-byte window,
    // 60 bytes make one part and 61 make two.
    std::size_t parts = std::max<std::size_t>(1, (message.size() + window - 1) / window);
    // All parts go in or none: with 15 waiting, a two-part message is refused and counts as one
    // drop.
    if (t.direction != Direction::Receive || t.queue.size() + parts > kReceiveDepth) {
        ++dropped_;
        return false;
    }
    for (std::size_t p = 0; p < parts; ++p) {
        std::vector<std::uint8_t> part(window, 0);
        std::size_t from = p * window;
        // The inner min keeps the unsigned subtraction from wrapping. For 61 bytes the lengths are
        // 60 and 1, and the second part keeps 59 zero bytes of padding.
        std::size_t len = std::min(window, message.size() - std::min(from, message.size()));
        std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(from), len, part.begin());
        t.queue.push_back(std::move(part));
    }
    driveLine(t);
    return true;
}

void SecureProxy::setThreadError(unsigned n, bool error) { thread(n).error = error; }

bool SecureProxy::threadError(unsigned n) const { return thread(n).error; }

void SecureProxy::setTransmitSlots(unsigned n, std::uint8_t slots) { thread(n).transmitSlots = slots; }

std::size_t SecureProxy::waiting(unsigned n) const { return thread(n).queue.size(); }

std::uint32_t SecureProxy::readConfig(unsigned) const
{
    // The default size of 64 reads as 0x00400000. A fault value replaces the whole word, not just
    // the size field.
    return configFault_.value_or(std::uint32_t{maxMessageSize_} << 16);
}

std::uint32_t SecureProxy::readStatus(unsigned n) const
{
    const Thread& t = thread(n);
    std::uint32_t count = 0;
    if (t.direction == Direction::Transmit)
        count = t.transmitSlots;
    else if (t.direction == Direction::Receive)
        count = static_cast<std::uint32_t>(std::min<std::size_t>(t.queue.size(), kStatusCountMask));
    // The error bit is added to the count rather than hiding it; an unused thread has a count of
    // 0.
    return (t.error ? kStatusError : 0) | count;
}

// `at` is the byte offset within the window, word aligned and inside it.
std::uint32_t SecureProxy::readWindow(unsigned n, std::uint32_t at)
{
    Thread& t = thread(n);
    if (t.direction != Direction::Receive || t.queue.empty())
        return 0;
    // A message queued before the window grew is shorter than the window: zero past its end.
    const std::vector<std::uint8_t>& head = t.queue.front();
    std::uint32_t word = 0;
    if (at + sizeof word <= head.size())
        std::memcpy(&word, head.data() + at, sizeof word);
    // Reading this word, offset 56 by default, is the only way a reader moves on, even when the
    // message itself is shorter. The word was copied out first because pop_front destroys the
    // buffer head refers to.
    if (at == windowBytes() - 4) {
        t.queue.pop_front();
        driveLine(t);
    }
    return word;
}

void SecureProxy::writeWindow(unsigned n, std::uint32_t at, std::uint32_t value)
{
    Thread& t = thread(n);
    if (t.direction != Direction::Transmit)
        return;
    // Needs no bounds check of its own: inWindow has already ensured that four bytes fit, and
    // staged is kept at windowBytes().
    std::memcpy(t.staged.data() + at, &value, sizeof value);
    // The other words may come in any order, or not at all, in which case they go out as zero;
    // this one must be written last.
    if (at == windowBytes() - 4)
        send(n);
}

void SecureProxy::send(unsigned n)
{
    Thread& t = thread(n);
    std::vector<std::uint8_t> message(windowBytes(), 0);
    message.swap(t.staged);   // the window starts empty for the next message
    // The swap comes before this test, so a dropped message leaves the window empty too. Sending
    // does not use up a slot: transmitSlots changes only through setTransmitSlots or a
    // reconfiguration.
    if (t.error || t.transmitSlots == 0 || !receiver_) {
        ++dropped_;
        return;
    }
    receiver_(n, message);
}

void SecureProxy::driveLine(const Thread& t) const
{
    InterruptInputs* lines = Soc::get().interrupts;
    // The level follows the queue, so taking one of several messages leaves the line asserted and
    // taking the last lowers it.
    if (lines != nullptr && t.responseLine >= 0)
        lines->setLevel(static_cast<unsigned>(t.responseLine), !t.queue.empty());
}

// A thread number beyond the model is a test's or the SoC assembly's mistake.
static unsigned checkedThread(unsigned n)
{
    if (n >= SecureProxy::kThreads) {
        std::fprintf(stderr, "vsoc: secure proxy: no thread %u\n", n);
        std::abort();
    }
    return n;
}

SecureProxy::Thread& SecureProxy::thread(unsigned n) { return threads_[checkedThread(n)]; }

const SecureProxy::Thread& SecureProxy::thread(unsigned n) const
{
    return threads_[checkedThread(n)];
}

std::uint32_t SecureProxy::Block::read32(std::uint32_t offset)
{
    // In the status block, offset 0x3E000 is thread 62, register 0.
    unsigned thread = offset / kPageSize;
    std::uint32_t reg = offset % kPageSize;
    for (const Register& r : regs_) {
        if (r.offset == reg)
            return (proxy_.*r.read)(thread);
    }
    return 0;
}

// The byte offset within a thread's window of a data-page access; false outside the window
// (those words read as zero and ignore writes).
bool SecureProxy::DataPages::inWindow(std::uint32_t offset, std::uint32_t& at) const
{
    std::uint32_t inPage = offset % kPageSize;
    // Offsets below the window must go first, or the subtraction below would wrap.
    if (inPage < kWindowOffset || inPage % 4 != 0)
        return false;
    at = inPage - kWindowOffset;
    // With the default size, page offset 60 gives at = 56 and is the last word accepted; offset 64
    // gives 60 and is refused.
    return at + 4 <= proxy_.windowBytes();
}

std::uint32_t SecureProxy::DataPages::read32(std::uint32_t offset)
{
    std::uint32_t at = 0;
    return inWindow(offset, at) ? proxy_.readWindow(offset / kPageSize, at) : 0;
}

void SecureProxy::DataPages::write32(std::uint32_t offset, std::uint32_t value)
{
    std::uint32_t at = 0;
    if (inWindow(offset, at))
        proxy_.writeWindow(offset / kPageSize, at, value);
}

}  // namespace vsoc
