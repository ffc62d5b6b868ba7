// A capture file of one port's frames in the pcap format (nanosecond timestamps, Ethernet
// link type), written through libpcap so tshark and Wireshark read it. Every frame is flushed
// at once: the SoC ends its process without running destructors.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct pcap;
struct pcap_dumper;

namespace vsoc {

class PcapWriter {
public:
    PcapWriter() = default;
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;
    ~PcapWriter();

    // Creates (or truncates) the file; false with a message when it cannot.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return dumper_ != nullptr; }
    // `timestampNs`: nanoseconds since the epoch of the capture's clock.
    void write(std::span<const std::uint8_t> frame, std::uint64_t timestampNs);
    void close();

private:
    pcap* dead_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
};

}  // namespace vsoc
