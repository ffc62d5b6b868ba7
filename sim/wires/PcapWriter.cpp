#include "sim/wires/PcapWriter.h"

#include <pcap/pcap.h>

namespace vsoc {
namespace {
constexpr int kSnapLength = 65535;
}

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
    dumper_ = pcap_dump_open(dead_, path.c_str());
    if (dumper_ == nullptr) {
        error = "cannot open the capture file '" + path + "': " + pcap_geterr(dead_);
        close();
        return false;
    }
    return true;
}

void PcapWriter::write(std::span<const std::uint8_t> frame, std::uint64_t timestampNs)
{
    if (dumper_ == nullptr)
        return;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(timestampNs / 1000000000);
    // With nanosecond precision the field holds nanoseconds.
    header.ts.tv_usec = static_cast<suseconds_t>(timestampNs % 1000000000);
    header.caplen = static_cast<bpf_u_int32>(frame.size());
    header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
    pcap_dump_flush(dumper_);
}

void PcapWriter::close()
{
    if (dumper_ != nullptr)
        pcap_dump_close(dumper_);
    if (dead_ != nullptr)
        pcap_close(dead_);
    dumper_ = nullptr;
    dead_ = nullptr;
}

}  // namespace vsoc
