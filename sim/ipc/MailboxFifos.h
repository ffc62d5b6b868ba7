// The mailbox clusters' FIFOs and interrupt enables as they live in memory shared between the
// firmware's process and other cores' processes. Each operation takes the state's spin lock,
// so a writer in one process and a reader in another see whole words.
#pragma once

#include <atomic>
#include <cstdint>

#include "drv/ipc/soc/IpcSocMap.h"

namespace vsoc {

struct MailboxSharedState {
    struct Fifo {
        std::uint32_t count;
        std::uint32_t head;
        std::uint32_t words[IPC_MAILBOX_FIFO_DEPTH];
    };
    struct Cluster {
        Fifo fifo[IPC_MAILBOX_FIFOS];
        std::uint32_t enabled[IPC_MAILBOX_USERS];   // new-message interrupt enables, per user
    };
    std::atomic<std::uint32_t> lock;
    std::atomic<std::uint32_t> firmwarePid;   // the process running the firmware, 0 before it maps
    Cluster cluster[IPC_MAILBOX_CLUSTERS];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

class MailboxFifos {
public:
    explicit MailboxFifos(MailboxSharedState* state = nullptr) : state_(state) {}
    void attach(MailboxSharedState* state) { state_ = state; }
    bool attached() const { return state_ != nullptr; }

    // False when the FIFO is full (push) or empty (pop).
    bool push(unsigned cluster, unsigned fifo, std::uint32_t word);
    bool pop(unsigned cluster, unsigned fifo, std::uint32_t& word);
    std::uint32_t count(unsigned cluster, unsigned fifo) const;
    // Bit 2m set while FIFO m holds a word.
    std::uint32_t pendingBits(unsigned cluster) const;
    void enable(unsigned cluster, unsigned user, std::uint32_t bits);
    std::uint32_t enabled(unsigned cluster, unsigned user) const;
    void clear();

private:
    class Locked;
    MailboxSharedState* state_;
};

}  // namespace vsoc
