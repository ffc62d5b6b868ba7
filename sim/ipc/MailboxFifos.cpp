#include "sim/ipc/MailboxFifos.h"

#include <cstring>

namespace vsoc {

class MailboxFifos::Locked {
public:
    explicit Locked(MailboxSharedState* s) : s_(s)
    {
        while (s_->lock.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~Locked() { s_->lock.store(0, std::memory_order_release); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    MailboxSharedState* s_;
};

bool MailboxFifos::push(unsigned cluster, unsigned fifo, std::uint32_t word)
{
    Locked l(state_);
    MailboxSharedState::Fifo& f = state_->cluster[cluster].fifo[fifo];
    if (f.count >= IPC_MAILBOX_FIFO_DEPTH) return false;
    f.words[(f.head + f.count) % IPC_MAILBOX_FIFO_DEPTH] = word;
    ++f.count;
    return true;
}

bool MailboxFifos::pop(unsigned cluster, unsigned fifo, std::uint32_t& word)
{
    Locked l(state_);
    MailboxSharedState::Fifo& f = state_->cluster[cluster].fifo[fifo];
    if (f.count == 0) return false;
    word = f.words[f.head];
    f.head = (f.head + 1) % IPC_MAILBOX_FIFO_DEPTH;
    --f.count;
    return true;
}

std::uint32_t MailboxFifos::count(unsigned cluster, unsigned fifo) const
{
    Locked l(state_);
    return state_->cluster[cluster].fifo[fifo].count;
}

std::uint32_t MailboxFifos::pendingBits(unsigned cluster) const
{
    Locked l(state_);
    std::uint32_t bits = 0;
    for (unsigned m = 0; m < IPC_MAILBOX_FIFOS; ++m)
        if (state_->cluster[cluster].fifo[m].count != 0) bits |= IPC_MAILBOX_NEW_MSG_BIT(m);
    return bits;
}

void MailboxFifos::enable(unsigned cluster, unsigned user, std::uint32_t bits)
{
    Locked l(state_);
    state_->cluster[cluster].enabled[user] |= bits;
}

std::uint32_t MailboxFifos::enabled(unsigned cluster, unsigned user) const
{
    Locked l(state_);
    return state_->cluster[cluster].enabled[user];
}

void MailboxFifos::clear()
{
    Locked l(state_);
    std::memset(state_->cluster, 0, sizeof state_->cluster);
}

}  // namespace vsoc
