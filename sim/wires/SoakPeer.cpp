/*
 * Plays the far end of a wire in virtual time. Frames from the firmware enter at transmit and are
 * sorted by type down to the ARP, DHCP, ping and TCP handling, which answers through
 * wire_.fromHost, while three events that re-arm themselves start the pings, TCP exchanges and
 * reports. A DHCP REQUEST sets firmwareIp_, and until then pings and exchanges are skipped and TCP
 * is ignored. One TCP exchange exists at a time, held in tcp_, the two ports and the sequence
 * numbers. Outgoing frames are built in the shared out_, so a payload handed to sendIp must live
 * elsewhere.
 */
#include "sim/wires/SoakPeer.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sim/wires/InternetChecksum.h"

namespace vsoc {
namespace {

constexpr Nanos kSecond = 1'000'000'000;
constexpr std::array<std::uint8_t, 6> kPeerMac{0x02, 0x00, 0x00, 0x50, 0x4b, 0x01};
constexpr std::array<std::uint8_t, 6> kBroadcastMac{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr std::uint32_t kPeerIp = 0x0a000301;       // 10.0.3.1, also the router
constexpr std::uint32_t kLeasedIp = 0x0a00030f;     // 10.0.3.15
constexpr std::uint32_t kNetmask = 0xffffff00;
constexpr std::uint32_t kLeaseSeconds = 3600;       // renewed twice an hour
constexpr std::uint32_t kSourceBytes = 4096;        // asked of the data source each time
constexpr std::size_t kSinkSegment = 1024;
constexpr std::size_t kSinkSegments = 4;
constexpr std::uint16_t kPingId = 0x504b;
constexpr std::size_t kEth = 14;

enum : std::uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPsh = 0x08, kAck = 0x10 };

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x)
{
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    put16(v, static_cast<std::uint16_t>(x >> 16));
    put16(v, static_cast<std::uint16_t>(x));
}
void set16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t x)
{
    v[at] = static_cast<std::uint8_t>(x >> 8);
    v[at + 1] = static_cast<std::uint8_t>(x);
}

// Resident memory in kB, from /proc/self/statm; 0 when it cannot be read.
unsigned long residentKb()
{
    unsigned long size = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return got == 2 ? resident * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

// The value of a DHCP message's option `code` (its first byte), or -1.
int dhcpOption(std::span<const std::uint8_t> options, std::uint8_t code)
{
    for (std::size_t i = 0; i < options.size() && options[i] != 255;) {
        if (options[i] == 0) {
            ++i;
            continue;
        }
        if (i + 1 >= options.size() || i + 2 + options[i + 1] > options.size())
            return -1;
        if (options[i] == code && options[i + 1] >= 1)
            return options[i + 2];
        i += 2 + options[i + 1];
    }
    return -1;
}

}  // namespace

// Arms each event once; from then on its handler re-arms it.
SoakPeer::SoakPeer(Wire& wire, Scheduler& sched) : wire_(wire), sched_(sched)
{
    sched_.scheduleAfter(pingEvent_, kSecond);
    sched_.scheduleAfter(exchangeEvent_, 60 * kSecond);
    sched_.scheduleAfter(reportEvent_, 3600 * kSecond);
}

std::string SoakPeer::line(const char* when) const
{
    const SoakCounters& c = counters_;
    char text[400];
    std::snprintf(text, sizeof text,
                 "soak: %s (virtual %" PRIu64 " s): rss %lu kB; leases %" PRIu64 "; pings %" PRIu64
                 " sent, %" PRIu64 " answered; tcp %" PRIu64 " started, %" PRIu64 " done, %" PRIu64
                 " stalled, %" PRIu64 " resets, %" PRIu64 " bytes from 1000, %" PRIu64
                 " bytes to 1001; %" PRIu64 " frames ignored\n",
                 when, static_cast<std::uint64_t>(sched_.now() / kSecond), residentKb(), c.leases,
                 c.pingsSent, c.pingsAnswered, c.exchangesStarted, c.exchangesDone,
                 c.exchangesStalled, c.resetsReceived, c.bytesFromSource, c.bytesToSink,
                 c.framesIgnored);
    return text;
}

void SoakPeer::report()
{
    char when[32];
    std::snprintf(when, sizeof when, "hour %" PRIu64, ++hours_);
    std::fputs(line(when).c_str(), stderr);
    sched_.scheduleAfter(reportEvent_, 3600 * kSecond);
}

// Returns true for ignored frames too, so the wire sees each one as taken. One shorter than an
// Ethernet header is dropped without being counted.
bool SoakPeer::transmit(std::span<const std::uint8_t> frame)
{
    if (frame.size() < kEth)
        return true;
    std::uint16_t type = get16(&frame[12]);
    if (type == 0x0806)
        onArp(frame.subspan(kEth));
    else if (type == 0x0800)
        onIp(frame.subspan(kEth));
    else
        ++counters_.framesIgnored;
    return true;
}

void SoakPeer::onArp(std::span<const std::uint8_t> arp)
{
    // Only a request (operation 1) for the peer's own address is answered; the target address is
    // at byte 24 of the 28.
    if (arp.size() < 28 || get16(&arp[6]) != 1 || get32(&arp[24]) != kPeerIp) {
        ++counters_.framesIgnored;
        return;
    }
    out_.assign(arp.begin() + 8, arp.begin() + 14);   // the asker's MAC, the reply's destination
    out_.insert(out_.end(), kPeerMac.begin(), kPeerMac.end());
    put16(out_, 0x0806);
    // Hardware type Ethernet, protocol IPv4, their address lengths 6 and 4, then operation 2, a
    // reply.
    put16(out_, 1);
    put16(out_, 0x0800);
    out_.push_back(6);
    out_.push_back(4);
    put16(out_, 2);
    out_.insert(out_.end(), kPeerMac.begin(), kPeerMac.end());
    put32(out_, kPeerIp);
    out_.insert(out_.end(), arp.begin() + 8, arp.begin() + 18);   // the asker's MAC and address
    wire_.fromHost(out_);
}

void SoakPeer::onIp(std::span<const std::uint8_t> ip)
{
    if (ip.size() < 20 || (ip[0] >> 4) != 4) {
        ++counters_.framesIgnored;
        return;
    }
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    std::size_t header = (ip[0] & 0x0f) * 4u;
    std::size_t total = get16(&ip[2]);
    if (header < 20 || total < header || total > ip.size()) {
        ++counters_.framesIgnored;
        return;
    }
    // The body ends at the header's total length, not at the frame's end. A 40-byte
    // acknowledgement padded to Ethernet's 46-byte minimum would otherwise pass 6 bytes of padding
    // to onTcp as data.
    std::span<const std::uint8_t> body = ip.subspan(header, total - header);
    std::uint8_t protocol = ip[9];
    // DHCP is tested before the address and the lease, since a client without an address
    // broadcasts and firmwareIp_ is still 0.
    if (protocol == 17 && body.size() >= 8 && get16(&body[2]) == 67) {
        onDhcp(body.subspan(8));
    } else if (get32(&ip[16]) != kPeerIp || firmwareIp_ == 0) {
        ++counters_.framesIgnored;
    } else if (protocol == 1 && body.size() >= 8 && body[0] == 0 && get16(&body[4]) == kPingId) {
        ++counters_.pingsAnswered;
    } else if (protocol == 6 && body.size() >= 20) {
        onTcp(body);
    } else {
        ++counters_.framesIgnored;
    }
}

void SoakPeer::onDhcp(std::span<const std::uint8_t> bootp)
{
    // The options follow 236 fixed bytes and a 4-byte cookie. A shorter message gets kind -1,
    // which ends the test below before bootp[0] is read.
    int kind = bootp.size() > 240 ? dhcpOption(bootp.subspan(240), 53) : -1;
    if ((kind != 1 && kind != 3) || bootp[0] != 1) {   // a DISCOVER or a REQUEST
        ++counters_.framesIgnored;
        return;
    }
    std::memcpy(firmwareMac_.data(), &bootp[28], 6);
    // The address the client already uses, non-zero when it renews a lease; the reply then goes
    // straight to it instead of being broadcast.
    std::uint32_t ciaddr = get32(&bootp[12]);
    std::vector<std::uint8_t> reply(bootp.begin(), bootp.begin() + 240);
    reply[0] = 2;                                   // a reply; xid, flags and chaddr as asked
    reply[3] = 0;
    // Clears the offered, server and relay addresses; the first of them is then set to the leased
    // one.
    std::fill(reply.begin() + 16, reply.begin() + 28, 0);
    reply[16] = kLeasedIp >> 24, reply[17] = kLeasedIp >> 16 & 0xff;
    reply[18] = kLeasedIp >> 8 & 0xff, reply[19] = kLeasedIp & 0xff;
    // Clears the server name and boot file fields but stops at 236, so the cookie copied from the
    // request stays.
    std::fill(reply.begin() + 44, reply.begin() + 236, 0);
    auto option32 = [&](std::uint8_t code, std::uint32_t value) {
        reply.push_back(code);
        reply.push_back(4);
        put32(reply, value);
    };
    // A DISCOVER (1) gets an OFFER (2), a REQUEST (3) gets an ACK (5).
    reply.insert(reply.end(), {53, 1, static_cast<std::uint8_t>(kind == 1 ? 2 : 5)});
    option32(54, kPeerIp);
    option32(51, kLeaseSeconds);
    option32(1, kNetmask);
    option32(3, kPeerIp);
    reply.push_back(255);
    std::vector<std::uint8_t> udp;
    put16(udp, 67);
    put16(udp, 68);
    put16(udp, static_cast<std::uint16_t>(8 + reply.size()));
    put16(udp, 0);   // no checksum
    udp.insert(udp.end(), reply.begin(), reply.end());
    // An OFFER commits nothing: the ACK is what counts as a lease and lets pings and exchanges
    // begin.
    if (kind == 3) {
        ++counters_.leases;
        firmwareIp_ = kLeasedIp;
    }
    bool unicast = ciaddr != 0;
    sendIp(17, unicast ? ciaddr : 0xffffffff, unicast ? firmwareMac_.data() : kBroadcastMac.data(),
           udp);
}

void SoakPeer::sendIp(std::uint8_t protocol, std::uint32_t dst, const std::uint8_t* dstMac,
                      std::span<const std::uint8_t> payload)
{
    out_.assign(dstMac, dstMac + 6);
    out_.insert(out_.end(), kPeerMac.begin(), kPeerMac.end());
    put16(out_, 0x0800);
    out_.push_back(0x45);
    out_.push_back(0);
    put16(out_, static_cast<std::uint16_t>(20 + payload.size()));
    put16(out_, 0);
    put16(out_, 0x4000);   // don't fragment
    out_.push_back(64);
    out_.push_back(protocol);
    put16(out_, 0);
    put32(out_, kPeerIp);
    put32(out_, dst);
    // Summed while the checksum field is still zero, and over the 20 header bytes alone, as IPv4
    // leaves the payload to its own protocol.
    set16(out_, kEth + 10, internetChecksum(internetSum(std::span(out_).subspan(kEth, 20))));
    out_.insert(out_.end(), payload.begin(), payload.end());
    wire_.fromHost(out_);
}

void SoakPeer::ping()
{
    // Re-armed before the lease test, so pings start by themselves once there is an address.
    sched_.scheduleAfter(pingEvent_, kSecond);
    if (firmwareIp_ == 0)
        return;
    std::vector<std::uint8_t> icmp{8, 0, 0, 0};
    put16(icmp, kPingId);
    put16(icmp, ++pingSeq_);
    for (std::uint8_t i = 0; i < 56; ++i)
        icmp.push_back(i);
    set16(icmp, 2, internetChecksum(internetSum(icmp)));
    ++counters_.pingsSent;
    sendIp(1, firmwareIp_, firmwareMac_.data(), icmp);
}

// Sends one segment at sndNxt_ without advancing it: the caller then adds the data's length, or 1
// for a SYN or FIN, which each take a sequence number. Nothing is kept for sending again.
void SoakPeer::sendTcp(std::uint8_t flags, std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> tcp;
    put16(tcp, localPort_);
    put16(tcp, remotePort_);
    put32(tcp, sndNxt_);
    put32(tcp, (flags & kAck) != 0 ? rcvNxt_ : 0);
    // A header of 5 words, so no options.
    tcp.push_back(5 << 4);
    tcp.push_back(flags);
    put16(tcp, 65535);
    put16(tcp, 0);
    put16(tcp, 0);
    tcp.insert(tcp.end(), data.begin(), data.end());
    std::uint32_t pseudo = (kPeerIp >> 16) + (kPeerIp & 0xffff) + (firmwareIp_ >> 16) +
                           (firmwareIp_ & 0xffff) + 6 + static_cast<std::uint32_t>(tcp.size());
    set16(tcp, 16, internetChecksum(internetSum(tcp, pseudo)));
    sendIp(6, firmwareIp_, firmwareMac_.data(), tcp);
}

void SoakPeer::exchange()
{
    sched_.scheduleAfter(exchangeEvent_, 60 * kSecond);
    if (firmwareIp_ == 0)
        return;
    // The reset has to leave before the ports and sequence numbers below change, or it would name
    // the new connection instead of the stuck one.
    if (tcp_ != Tcp::Idle && tcp_ != Tcp::Closed) {
        ++counters_.exchangesStalled;
        sendTcp(kRst | kAck);
    }
    // An even count picks the data source, so the first exchange goes there.
    remotePort_ = counters_.exchangesStarted % 2 == 0 ? 1000 : 1001;
    // Local ports run from 40001 to 60000 and start over, so a port comes back after 20000
    // exchanges, about two weeks of virtual minutes.
    localPort_ = static_cast<std::uint16_t>(localPort_ >= 60000 ? 40001 : localPort_ + 1);
    // A different starting sequence number for each exchange, cut to 32 bits as it grows.
    sndNxt_ = static_cast<std::uint32_t>(++minutes_ * 1'000'003);
    rcvNxt_ = 0;
    received_ = 0;
    peerFin_ = finAcked_ = false;
    ++counters_.exchangesStarted;
    sendTcp(kSyn);
    // Counts the SYN, so sndNxt_ is now the acknowledgement number the answer must carry.
    sndNxt_ += 1;
    tcp_ = Tcp::SynSent;
}

void SoakPeer::onTcp(std::span<const std::uint8_t> tcp)
{
    std::size_t header = (tcp[12] >> 4) * 4u;
    // After Closed, a late segment of the finished exchange is counted as ignored and gets no
    // answer.
    if (get16(&tcp[0]) != remotePort_ || get16(&tcp[2]) != localPort_ || header < 20 ||
        header > tcp.size() || tcp_ == Tcp::Idle || tcp_ == Tcp::Closed) {
        ++counters_.framesIgnored;
        return;
    }
    std::uint8_t flags = tcp[13];
    std::uint32_t seq = get32(&tcp[4]);
    std::uint32_t ack = get32(&tcp[8]);
    std::span<const std::uint8_t> data = tcp.subspan(header);
    // A reset exchange is neither done nor stalled: Closed lets the next minute start afresh.
    if ((flags & kRst) != 0) {
        ++counters_.resetsReceived;
        tcp_ = Tcp::Closed;
        return;
    }
    if (tcp_ == Tcp::SynSent) {
        if ((flags & (kSyn | kAck)) != (kSyn | kAck) || ack != sndNxt_) {
            ++counters_.framesIgnored;
            return;
        }
        // The firmware's SYN takes one sequence number, so its data starts at seq + 1.
        rcvNxt_ = seq + 1;
        tcp_ = Tcp::Open;
        if (remotePort_ == 1000) {
            // The data source's request: the byte count, least significant byte first.
            const std::uint8_t request[4] = {kSourceBytes & 0xff, kSourceBytes >> 8 & 0xff,
                                             kSourceBytes >> 16 & 0xff, kSourceBytes >> 24};
            sendTcp(kAck | kPsh, request);
            sndNxt_ += sizeof request;
            return;
        }
        // The whole sink side goes out at once: four segments of 1024 bytes and a FIN, with no
        // wait for acknowledgements. sndNxt_ ends 4097 past its value on entry.
        std::vector<std::uint8_t> chunk(kSinkSegment, 0x5a);
        for (std::size_t i = 0; i < kSinkSegments; ++i) {
            sendTcp(kAck | kPsh, chunk);
            sndNxt_ += kSinkSegment;
        }
        sendTcp(kFin | kAck);
        sndNxt_ += 1;
        tcp_ = Tcp::FinSent;
        return;
    }
    // A segment that is not exactly the next one is not stored. It is answered below with the
    // unchanged rcvNxt_, which tells the firmware what is still awaited.
    bool inOrder = seq == rcvNxt_;
    if (inOrder && !data.empty()) {
        rcvNxt_ += static_cast<std::uint32_t>(data.size());
        received_ += static_cast<std::uint32_t>(data.size());
        counters_.bytesFromSource += data.size();
    }
    // A FIN comes after the segment's data, so it is counted once rcvNxt_ has passed that data.
    if (inOrder && (flags & kFin) != 0) {
        rcvNxt_ += 1;
        peerFin_ = true;
    }
    // Nothing with data follows the FIN, so an acknowledgement equal to sndNxt_ covers everything
    // sent.
    if (tcp_ == Tcp::FinSent && (flags & kAck) != 0 && ack == sndNxt_)
        finAcked_ = true;
    // Once all 4096 bytes are in, the FIN carries their acknowledgement too, so no separate ACK is
    // sent.
    if (tcp_ == Tcp::Open && remotePort_ == 1000 && received_ >= kSourceBytes) {
        sendTcp(kFin | kAck);
        sndNxt_ += 1;
        tcp_ = Tcp::FinSent;
    } else if (!data.empty() || (flags & kFin) != 0) {
        sendTcp(kAck);
    }
    // The two directions may close in either order; a last FIN from the firmware has been
    // acknowledged above by now.
    if (finAcked_ && peerFin_) {
        tcp_ = Tcp::Closed;
        ++counters_.exchangesDone;
        // Sink bytes are credited when the exchange completes, so a stalled or reset one adds
        // none.
        if (remotePort_ == 1001)
            counters_.bytesToSink += kSinkSegment * kSinkSegments;
    }
}

}  // namespace vsoc
