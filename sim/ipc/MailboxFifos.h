// The mailbox clusters' FIFOs as they live in memory shared between the firmware's process and
// other cores' processes. Each FIFO is a ring with one writer and one reader: the writer alone
// moves `written`, the reader alone moves `read`, both free-running, so no lock is shared
// between processes and a peer that stops in the middle of an operation leaves nothing held.
// What the other side wrote is never trusted: a fill level above the depth is corruption,
// which the reader drains to empty and counts. The interrupt enables are not shared: a peer
// that could set them would enable a FIFO nobody reads and hold the firmware's line up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "drv/ipc/soc/IpcSocMap.h"

namespace vsoc {

struct MailboxSharedState {
    struct Fifo {
        std::atomic<std::uint32_t> written;   // words pushed, moved by the writer only
        std::atomic<std::uint32_t> read;      // words popped, moved by the reader only
        std::uint32_t words[IPC_MAILBOX_FIFO_DEPTH];
    };
    struct Cluster {
        Fifo fifo[IPC_MAILBOX_FIFOS];
    };
    std::uint32_t reserved;                    // once a cross-process lock; nobody uses it now
    std::atomic<std::uint32_t> firmwarePid;    // the process running the firmware, 0 before it maps
    Cluster cluster[IPC_MAILBOX_CLUSTERS];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
// The layout other processes (and the system tests' page writer) read.
static_assert(sizeof(MailboxSharedState::Fifo) == 24 && sizeof(MailboxSharedState::Cluster) == 16 * 24);
static_assert(offsetof(MailboxSharedState, firmwarePid) == 4 && offsetof(MailboxSharedState, cluster) == 8);
static_assert((IPC_MAILBOX_FIFO_DEPTH & (IPC_MAILBOX_FIFO_DEPTH - 1)) == 0, "free-running counters wrap cleanly");

class MailboxFifos {
public:
    explicit MailboxFifos(MailboxSharedState* state = nullptr) : state_(state) {}
    void attach(MailboxSharedState* state) { state_ = state; }
    bool attached() const { return state_ != nullptr; }

    // False when the FIFO is full (push) or empty (pop). pop drains a corrupted FIFO.
    bool push(unsigned cluster, unsigned fifo, std::uint32_t word);
    bool pop(unsigned cluster, unsigned fifo, std::uint32_t& word);
    // Words waiting, at most the depth (a corrupted FIFO reads as full until its reader drains it).
    std::uint32_t count(unsigned cluster, unsigned fifo) const;
    // Bit 2m set while FIFO m holds a word.
    std::uint32_t pendingBits(unsigned cluster) const;
    // The reader's side of one FIFO starts where the writer is: whatever waits is dropped.
    void resyncReader(unsigned cluster, unsigned fifo);
    void clear();
    // FIFOs found with more words than they can hold, and drained.
    std::uint32_t corrupted() const { return corrupted_; }

private:
    MailboxSharedState::Fifo& at(unsigned cluster, unsigned fifo) const { return state_->cluster[cluster].fifo[fifo]; }
    MailboxSharedState* state_;
    std::uint32_t corrupted_ = 0;
};

}  // namespace vsoc
