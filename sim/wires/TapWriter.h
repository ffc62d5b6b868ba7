// The writes of one TAP device, made on a host thread of their own. Linux runs its receive of a
// frame written to a TAP device inside the write (for a local socket that is IP, TCP's input and
// the reader's wake-up too), so a CPU thread writing its own frames spends much of its host time
// on the receiving peer's work: under the HTTP bench nearly half of it. A MAC sends while its core
// runs on; here the CPU thread copies a write into a slot and goes on, and the writer thread
// makes the writes in the order they were put.
//
// One thread (the CPU's) calls put, drain, takeRefused and the destructor. put waits only while
// every slot is taken (the host kSlots writes behind), as a full transmit FIFO holds a MAC's DMA;
// nothing is dropped for want of room. A write the host refuses is counted, frames and bytes,
// until takeRefused hands the counts over. After a fork (a death test's child) the writer thread
// is not in the child: the child's puts are written at once, and drain has none of its own to
// wait for.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/wires/TcpSegmentBatch.h"
#include "sim/wires/Wire.h"

namespace vsoc {

class TapWriter {
public:
    static constexpr std::size_t kSlots = 256;
    // A slot keeps its buffer from write to write up to this size (a frame's most and its
    // header); a larger one, a batch of segments, goes once written, so that a run of batches
    // leaves no 256 large buffers behind.
    static constexpr std::size_t kKeptBytes = Wire::kMaxFrameBytes + sizeof(TapFrameHeader);

    // Writes to `fd`, which stays open until the writer has gone; the thread is named "tx:"
    // and the interface's name (as top -H shows it, at most 15 characters).
    TapWriter(int fd, const std::string& interface);
    // Makes every write still queued, then ends the thread.
    ~TapWriter();
    TapWriter(const TapWriter&) = delete;
    TapWriter& operator=(const TapWriter&) = delete;

    // Queues one write of the header and the frame, standing for `frames` frames of `bytes`
    // bytes as the wire counted them.
    void put(const TapFrameHeader& header, std::span<const std::uint8_t> frame, std::size_t frames,
             std::size_t bytes);
    // Returns once every write put so far has been made.
    void drain();

    struct Refused {
        std::size_t frames = 0;
        std::size_t bytes = 0;
    };
    // What the host refused since the last call.
    Refused takeRefused();

private:
    struct Slot {
        std::vector<std::uint8_t> bytes;   // the header, then the frame
        std::size_t frames = 0;
        std::size_t frameBytes = 0;
    };

    bool threadIsHere() const;
    static void fill(Slot& slot, const TapFrameHeader& header, std::span<const std::uint8_t> frame,
                     std::size_t frames, std::size_t bytes);
    bool write(const Slot& slot) const;
    void refuse(const Slot& slot) { refused_.frames += slot.frames, refused_.bytes += slot.frameBytes; }
    void run();

    const int fd_;
    const unsigned forks_;   // the process's fork count when the thread started
    std::mutex lock_;
    std::condition_variable work_;   // the writer waits for a write
    std::condition_variable done_;   // put waits for a free slot, drain for the last write
    std::array<Slot, kSlots> slots_;
    std::size_t head_ = 0;     // the oldest write, being made while the writer is busy
    std::size_t queued_ = 0;
    bool writerIdle_ = false;
    unsigned waiting_ = 0;     // put or drain waiting on done_
    bool stop_ = false;
    Refused refused_;
    std::unique_ptr<std::thread> thread_;
};

}  // namespace vsoc
