#include "sim/wires/TapWriter.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace vsoc {
namespace {

// Counted in the child of every fork, so that a writer can tell a copy of itself in a child,
// whose thread stayed in the parent.
std::atomic<unsigned> forks{0};

unsigned forkCount()
{
    static const bool watching = pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1); }) == 0;
    (void)watching;
    return forks.load();
}

}  // namespace

TapWriter::TapWriter(int fd, const std::string& interface) : fd_(fd), forks_(forkCount())
{
    // Host signals (faults, the stop signals) are the CPU thread's: the writer takes none.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread_ = std::make_unique<std::thread>([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_setname_np(thread_->native_handle(), ("tx:" + interface).substr(0, 15).c_str());
}

TapWriter::~TapWriter()
{
    if (!threadIsHere()) {
        // The parent's thread, not this process's: nothing here to stop or join. The copies of
        // the condition variables count the parent's waiters (its idle writer), whom destroying
        // them would wait for: fresh ones take their place.
        (void)thread_.release();
        new (&work_) std::condition_variable;
        new (&done_) std::condition_variable;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    work_.notify_one();
    thread_->join();
}

bool TapWriter::threadIsHere() const
{
    return forks_ == forks.load(std::memory_order_relaxed);
}

void TapWriter::fill(Slot& slot, const TapFrameHeader& header, std::span<const std::uint8_t> frame,
                     std::size_t frames, std::size_t bytes)
{
    slot.bytes.resize(sizeof header + frame.size());
    std::memcpy(slot.bytes.data(), &header, sizeof header);
    std::memcpy(slot.bytes.data() + sizeof header, frame.data(), frame.size());
    slot.frames = frames;
    slot.frameBytes = bytes;
}

bool TapWriter::write(const Slot& slot) const
{
    return ::write(fd_, slot.bytes.data(), slot.bytes.size()) == static_cast<ssize_t>(slot.bytes.size());
}

void TapWriter::put(const TapFrameHeader& header, std::span<const std::uint8_t> frame, std::size_t frames,
                    std::size_t bytes)
{
    if (!threadIsHere()) {
        Slot& slot = slots_[0];
        fill(slot, header, frame, frames, bytes);
        if (!write(slot))
            refuse(slot);
        return;
    }
    bool wake;
    {
        std::unique_lock<std::mutex> hold(lock_);
        ++waiting_;
        done_.wait(hold, [this] { return queued_ < kSlots; });
        --waiting_;
        // The slot past the queue: the writer reads only queued slots, so this one is ours.
        fill(slots_[(head_ + queued_) % kSlots], header, frame, frames, bytes);
        ++queued_;
        wake = writerIdle_;
    }
    if (wake)
        work_.notify_one();
}

void TapWriter::drain()
{
    if (!threadIsHere())
        return;
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    done_.wait(hold, [this] { return queued_ == 0; });
    --waiting_;
}

TapWriter::Refused TapWriter::takeRefused()
{
    std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
    if (threadIsHere())
        hold.lock();
    Refused taken = refused_;
    refused_ = Refused{};
    return taken;
}

// The head slot stays queued while it is written, so put never fills it; it leaves the queue
// once written.
void TapWriter::run()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        writerIdle_ = true;
        work_.wait(hold, [this] { return queued_ != 0 || stop_; });
        writerIdle_ = false;
        if (queued_ == 0)
            return;
        Slot& slot = slots_[head_];
        hold.unlock();
        const bool written = write(slot);
        if (slot.bytes.capacity() > kKeptBytes)
            std::vector<std::uint8_t>().swap(slot.bytes);
        hold.lock();
        if (!written)
            refuse(slot);
        head_ = (head_ + 1) % kSlots;
        --queued_;
        if (waiting_ != 0)
            done_.notify_all();
    }
}

}  // namespace vsoc
