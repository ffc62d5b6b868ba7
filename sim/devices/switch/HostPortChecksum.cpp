// The host port's receive checksum offload: the verdict on a host-bound frame's TCP or UDP
// checksum, in the word packet DMA puts in the frame's descriptor.
#include "drv/anvl/src/AnvlDmaDesc.h"
#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "sim/devices/switch/SwitchCore.h"
#include "sim/wires/InternetChecksum.h"

namespace vsoc {
namespace {

constexpr std::uint8_t kTcp = 6, kUdp = 17;
constexpr std::size_t kIpv4MinHeader = 20, kIpv6Header = 40;

// What a UDP checksum of 0 means: over IPv4 the sender sent none; over IPv6 every datagram
// carries one, so a 0 is an error (RFC 8200).
enum class ZeroUdpChecksum { kNoneSent, kInvalid };

// Whether the segment with its pseudo-header sums to all ones.
bool transportChecksumGood(std::span<const std::uint8_t> segment, std::uint8_t proto, std::uint32_t pseudoSum,
                           ZeroUdpChecksum zeroUdp)
{
    const std::size_t minHeader = proto == kTcp ? 20 : 8;
    if (segment.size() < minHeader)
        return false;
    if (proto == kUdp && OKU_getBe16(&segment[6]) == 0)
        return zeroUdp == ZeroUdpChecksum::kNoneSent;
    return internetFold(internetSum(segment, pseudoSum + proto + static_cast<std::uint32_t>(segment.size()))) == 0xFFFF;
}

std::uint32_t verdict(std::uint32_t checked, bool good)
{
    return checked | (good ? 0 : ANVLDMA_RX_CHKSUM_ERROR);
}

std::uint32_t ipv4Word(std::span<const std::uint8_t> ip)
{
    if (ip.size() < kIpv4MinHeader || (ip[0] >> 4) != 4)
        return 0;
    const std::size_t header = std::size_t{ip[0] & 0x0Fu} * 4;
    const std::size_t total = OKU_getBe16(&ip[2]);
    const bool fragment = (OKU_getBe16(&ip[6]) & 0x3FFF) != 0;   // more fragments, or an offset
    const std::uint8_t proto = ip[9];
    if (header < kIpv4MinHeader || total < header || total > ip.size() || fragment || (proto != kTcp && proto != kUdp))
        return 0;
    const std::uint32_t pseudo = internetSum(ip.subspan(12, 8));
    const bool good = transportChecksumGood(ip.subspan(header, total - header), proto, pseudo, ZeroUdpChecksum::kNoneSent);
    return verdict(ANVLDMA_RX_CHKSUM_IPV4, good);
}

std::uint32_t ipv6Word(std::span<const std::uint8_t> ip)
{
    if (ip.size() < kIpv6Header || (ip[0] >> 4) != 6)
        return 0;
    const std::size_t payload = OKU_getBe16(&ip[4]);
    const std::uint8_t proto = ip[6];
    if (kIpv6Header + payload > ip.size() || (proto != kTcp && proto != kUdp))
        return 0;
    const std::uint32_t pseudo = internetSum(ip.subspan(8, 32));
    const bool good = transportChecksumGood(ip.subspan(kIpv6Header, payload), proto, pseudo, ZeroUdpChecksum::kInvalid);
    return verdict(ANVLDMA_RX_CHKSUM_IPV6, good);
}

}  // namespace

std::uint32_t SwitchCore::checkedChecksumWord(std::span<const std::uint8_t> frame)
{
    std::size_t at = OKU_ETH_TYPE_OFFSET;
    while (frame.size() >= at + 2 + OKU_ETH_VLAN_TAG_LEN &&
           (OKU_getBe16(&frame[at]) == OKU_ETHERTYPE_VLAN || OKU_getBe16(&frame[at]) == OKU_ETHERTYPE_SVLAN))
        at += OKU_ETH_VLAN_TAG_LEN;
    if (frame.size() < at + 2)
        return 0;
    const std::uint16_t type = OKU_getBe16(&frame[at]);
    const std::span<const std::uint8_t> ip = frame.subspan(at + 2);
    return type == OKU_ETHERTYPE_IPV4 ? ipv4Word(ip) : type == OKU_ETHERTYPE_IPV6 ? ipv6Word(ip) : 0;
}

}  // namespace vsoc
