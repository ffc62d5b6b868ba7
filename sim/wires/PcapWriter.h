// A capture file of one port's frames in the pcap format (nanosecond timestamps, Ethernet
// link type), written through libpcap so tshark and Wireshark read it. Frames are written in
// blocks of whole records, so a capture costs a file write a block instead of one a frame: a
// block goes to the file when the next frame would not fit or finds the block's first frame
// kHoldNanos old or more, when `flushHeld` finds it so (the wire asks each time the CPU waits
// with host I/O to look at, so a capture read while the SoC runs is at most about that far
// behind), at `flush` (the SoC's halt: it ends its process without running destructors) and
// at close. The file always ends after a whole frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

struct pcap;
struct pcap_dumper;

namespace vsoc {

class PcapWriter {
public:
    static constexpr std::uint64_t kHoldNanos = 100'000'000;   // host time
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    PcapWriter() = default;
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;
    ~PcapWriter();

    // Creates (or truncates) the file and writes its header; false with a message when it
    // cannot.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return dumper_ != nullptr; }
    // `timestampNs`: nanoseconds since the epoch of the capture's clock.
    void write(std::span<const std::uint8_t> frame, std::uint64_t timestampNs);
    // Writes what the block holds when its first frame is kHoldNanos old or more.
    void flushHeld();
    void flush();
    void close();

private:
    pcap* dead_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
    std::unique_ptr<char[]> block_;   // the file's buffer
    std::size_t held_ = 0;            // bytes in it
    std::uint64_t heldSince_ = 0;     // when its first frame came (host clock)
};

}  // namespace vsoc
