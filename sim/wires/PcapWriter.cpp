/*
 * Packs frames into pcap records through a libpcap handle that captures nothing, over a stdio
 * stream whose buffer the class supplies. held_ counts by hand what that buffer holds, so a
 * record's header has to be counted with its frame, and heldSince_ dates the oldest record. A
 * non-null dumper_ marks the file as open.
 */
#include "sim/wires/PcapWriter.h"

#include <pcap/pcap.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace vsoc {
namespace {
constexpr int kSnapLength = 65535;
constexpr std::size_t kRecordHeaderBytes = 16;   // a frame's header in the file

// The coarse clock is cheap enough to read for each frame, and its tick of a few milliseconds is
// small against kHoldNanos.
std::uint64_t hostNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000 + std::uint64_t(ts.tv_nsec);
}
}  // namespace

PcapWriter::~PcapWriter() { close(); }

bool PcapWriter::open(const std::string& path, std::string& error)
{
    close();
    dead_ = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, kSnapLength,
                                                 PCAP_TSTAMP_PRECISION_NANO);
    if (dead_ == nullptr) {
        error = "cannot set up a capture";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot open the capture file '" + path + "': " + std::strerror(errno);
        close();
        return false;
    }
    // The stream's buffer is the block: a record never straddles it (write flushes first), so
    // the stream writes only whole records.
    block_ = std::make_unique<char[]>(kBlockBytes);
    // setvbuf has to come before any output on the stream.
    std::setvbuf(file, block_.get(), _IOFBF, kBlockBytes);
    dumper_ = pcap_dump_fopen(dead_, file);
    if (dumper_ == nullptr) {
        error = "cannot open the capture file '" + path + "': " + pcap_geterr(dead_);
        std::fclose(file);
        close();
        return false;
    }
    // The file header leaves the buffer here, so held_ can start at 0 and count records alone.
    pcap_dump_flush(dumper_);   // a capture with no frame yet reads as one
    return true;
}

void PcapWriter::write(std::span<const std::uint8_t> frame, std::uint64_t timestampNs)
{
    if (dumper_ == nullptr)
        return;
    const std::size_t record = kRecordHeaderBytes + frame.size();
    const std::uint64_t now = hostNow();
    // With 65000 bytes held, a 1514-byte frame makes a 1530-byte record; 66530 passes 65536, so
    // the held records leave first. heldSince_ is stale while held_ is 0, hence the test before
    // the age.
    if (held_ + record > kBlockBytes || (held_ != 0 && now - heldSince_ >= kHoldNanos))
        flush();
    if (held_ == 0)
        heldSince_ = now;
    held_ += record;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(timestampNs / 1000000000);
    // With nanosecond precision the field holds nanoseconds.
    header.ts.tv_usec = static_cast<suseconds_t>(timestampNs % 1000000000);
    header.caplen = static_cast<bpf_u_int32>(frame.size());
    header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
}

void PcapWriter::flushHeld()
{
    if (held_ != 0 && hostNow() - heldSince_ >= kHoldNanos)
        flush();
}

void PcapWriter::flush()
{
    if (dumper_ != nullptr && held_ != 0)
        pcap_dump_flush(dumper_);
    held_ = 0;
}

void PcapWriter::close()
{
    // The stream still writes from block_ as it closes, so the buffer is freed after it. The null
    // tests let a half-finished open call this.
    if (dumper_ != nullptr)
        pcap_dump_close(dumper_);   // writes what the block holds
    if (dead_ != nullptr)
        pcap_close(dead_);
    dumper_ = nullptr;
    dead_ = nullptr;
    block_.reset();
    held_ = 0;
}

}  // namespace vsoc
