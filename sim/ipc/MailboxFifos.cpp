#include "sim/ipc/MailboxFifos.h"

namespace vsoc {
namespace {
constexpr std::uint32_t kDepth = IPC_MAILBOX_FIFO_DEPTH;

std::uint32_t level(const MailboxSharedState::Fifo& f)
{
    return f.written.load(std::memory_order_acquire) - f.read.load(std::memory_order_acquire);
}
}  // namespace

// The word goes in before the counter moves: the reader may take it as soon as it sees it.
bool MailboxFifos::push(unsigned cluster, unsigned fifo, std::uint32_t word)
{
    MailboxSharedState::Fifo& f = at(cluster, fifo);
    std::uint32_t w = f.written.load(std::memory_order_relaxed);
    if (w - f.read.load(std::memory_order_acquire) >= kDepth) return false;
    f.words[w % kDepth] = word;
    f.written.store(w + 1, std::memory_order_release);
    return true;
}

bool MailboxFifos::pop(unsigned cluster, unsigned fifo, std::uint32_t& word)
{
    MailboxSharedState::Fifo& f = at(cluster, fifo);
    std::uint32_t r = f.read.load(std::memory_order_relaxed);
    std::uint32_t n = f.written.load(std::memory_order_acquire) - r;
    if (n == 0) return false;
    if (n > kDepth) {
        ++corrupted_;
        resyncReader(cluster, fifo);
        return false;
    }
    word = f.words[r % kDepth];
    f.read.store(r + 1, std::memory_order_release);
    return true;
}

std::uint32_t MailboxFifos::count(unsigned cluster, unsigned fifo) const
{
    std::uint32_t n = level(at(cluster, fifo));
    return n > kDepth ? kDepth : n;
}

std::uint32_t MailboxFifos::pendingBits(unsigned cluster) const
{
    std::uint32_t bits = 0;
    for (unsigned m = 0; m < IPC_MAILBOX_FIFOS; ++m)
        if (level(at(cluster, m)) != 0) bits |= IPC_MAILBOX_NEW_MSG_BIT(m);
    return bits;
}

void MailboxFifos::resyncReader(unsigned cluster, unsigned fifo)
{
    MailboxSharedState::Fifo& f = at(cluster, fifo);
    f.read.store(f.written.load(std::memory_order_acquire), std::memory_order_release);
}

void MailboxFifos::clear()
{
    for (MailboxSharedState::Cluster& c : state_->cluster)
        for (MailboxSharedState::Fifo& f : c.fifo) {
            f.written.store(0);
            f.read.store(0);
        }
}

}  // namespace vsoc
