// Time-sync frame classification of a MAC port.
#include "sim/devices/switch/PtpFrameEvent.h"

#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

namespace vsoc {
namespace {

// Finds the time-sync message in a frame by working inwards: VLAN tags, ethertype, then the IP and
// UDP headers if there are any. The helpers pass back the message's byte offset, and 0 can stand
// for no match because a message never starts at the frame's first byte. Each stage checks the
// length before it reads, so a short frame ends the search instead of being read past its end.
constexpr std::uint8_t kUdp = 17;
constexpr unsigned kEventPort = 319, kGeneralPort = 320;

bool on(std::uint32_t word, OKU_Field f)
{
    return OKU_fieldGet(word, f) != 0;
}

// The UDP destination port is one the configuration takes: both in unicast mode, else the
// enabled ones.
bool portTaken(const PortTimeSyncRegs& r, unsigned port)
{
    const bool uni = on(r.ctlLtype2, OKU_ANVL_TS_UNI_EN);
    return (port == kEventPort && (uni || on(r.ctlLtype2, OKU_ANVL_TS_319_EN))) ||
           (port == kGeneralPort && (uni || on(r.ctlLtype2, OKU_ANVL_TS_320_EN)));
}

bool ipv4GroupTaken(const PortTimeSyncRegs& r, std::span<const std::uint8_t> dst)
{
    if (on(r.ctlLtype2, OKU_ANVL_TS_UNI_EN))
        return true;
    if (dst[0] == 224 && dst[1] == 0 && dst[2] == 0 && dst[3] == 107)
        return on(r.ctlLtype2, OKU_ANVL_TS_107_EN);
    const OKU_Field groups[] = {OKU_ANVL_TS_129_EN, OKU_ANVL_TS_130_EN, OKU_ANVL_TS_131_EN, OKU_ANVL_TS_132_EN};
    if (dst[0] == 224 && dst[1] == 0 && dst[2] == 1 && dst[3] >= 129 && dst[3] <= 132)
        return on(r.ctlLtype2, groups[dst[3] - 129]);
    return false;
}

bool ipv6GroupTaken(const PortTimeSyncRegs& r, std::span<const std::uint8_t> dst)
{
    if (on(r.ctlLtype2, OKU_ANVL_TS_UNI_EN))
        return true;
    // The high nibble of the second byte must be 0, so ff12::181 is refused although its scope is
    // 2.
    if (dst[0] != 0xFF || (dst[1] & 0xF0) != 0)
        return false;
    for (std::size_t i = 2; i < 14; ++i)
        if (dst[i] != 0)
            return false;
    const unsigned scope = dst[1] & 0x0Fu;
    // The scope is the bit number in the mask: ff02::181 is taken when bit 2 is set, ff05::181
    // when bit 5 is.
    if (dst[14] == 0x01 && dst[15] == 0x81)
        return (OKU_fieldGet(r.ctl2, OKU_ANVL_TS_MCAST_TYPE_EN) >> scope & 1u) != 0;
    return scope == 2 && dst[14] == 0x00 && dst[15] == 0x6B && on(r.ctlLtype2, OKU_ANVL_TS_107_EN);
}

// The offset of the PTP message in a UDP datagram at `udp`, or 0 when the datagram is not one.
std::size_t udpMessage(const PortTimeSyncRegs& r, std::span<const std::uint8_t> f, std::size_t udp)
{
    // The size test has to come first, as the destination port is read from bytes 2 and 3 of the
    // UDP header.
    if (f.size() < udp + 8 || !portTaken(r, OKU_getBe16(&f[udp + 2])))
        return 0;
    return udp + 8;
}

std::size_t ipv4Message(const PortTimeSyncRegs& r, std::span<const std::uint8_t> f, std::size_t ip)
{
    if (f.size() < ip + 20 || (f[ip] >> 4) != 4)
        return 0;
    // The low nibble counts 32-bit words: 0x45 gives 20 bytes, 0x46 gives 24 with one word of
    // options. Less than 20 is refused, since UDP would then start inside the fixed header.
    // Options may run past the 20 bytes checked above; udpMessage's own size test covers that.
    const std::size_t headerBytes = std::size_t{f[ip] & 0x0Fu} * 4;
    if (headerBytes < 20 || f[ip + 9] != kUdp || (on(r.ctlLtype2, OKU_ANVL_TS_TTL_NONZERO_EN) && f[ip + 8] == 0) ||
        !ipv4GroupTaken(r, f.subspan(ip + 16, 4)))
        return 0;
    return udpMessage(r, f, ip + headerBytes);
}

std::size_t ipv6Message(const PortTimeSyncRegs& r, std::span<const std::uint8_t> f, std::size_t ip)
{
    if (f.size() < ip + 40 || (f[ip] >> 4) != 6 || f[ip + 6] != kUdp ||
        (on(r.ctlLtype2, OKU_ANVL_TS_TTL_NONZERO_EN) && f[ip + 7] == 0) || !ipv6GroupTaken(r, f.subspan(ip + 24, 16)))
        return 0;
    return udpMessage(r, f, ip + 40);
}

}  // namespace

std::optional<PtpFrameEvent> ptpFrameEvent(const PortTimeSyncRegs& r, std::span<const std::uint8_t> f, bool transmit)
{
    const bool tag1 = on(r.ctl, transmit ? OKU_ANVL_TS_TX_VLAN_LTYPE1_EN : OKU_ANVL_TS_RX_VLAN_LTYPE1_EN);
    const bool tag2 = on(r.ctl, transmit ? OKU_ANVL_TS_TX_VLAN_LTYPE2_EN : OKU_ANVL_TS_RX_VLAN_LTYPE2_EN);
    const bool annexF = on(r.ctl, transmit ? OKU_ANVL_TS_TX_ANNEX_F_EN : OKU_ANVL_TS_RX_ANNEX_F_EN);
    const bool annexD = on(r.ctl, transmit ? OKU_ANVL_TS_TX_ANNEX_D_EN : OKU_ANVL_TS_RX_ANNEX_D_EN);
    const bool annexE = on(r.ctl, transmit ? OKU_ANVL_TS_TX_ANNEX_E_EN : OKU_ANVL_TS_RX_ANNEX_E_EN);
    std::size_t at = 12;
    if (f.size() < at + 2)
        return std::nullopt;
    std::uint16_t type = OKU_getBe16(&f[at]);
    for (int tags = 0; tags < 2; ++tags) {
        const bool isTag = (tag1 && type == OKU_fieldGet(r.vlanLtype, OKU_ANVL_TS_VLAN_LTYPE1)) ||
                           (tag2 && type == OKU_fieldGet(r.vlanLtype, OKU_ANVL_TS_VLAN_LTYPE2));
        // A tag is stepped over only if the type behind it is present: with the first tag at 12
        // the frame needs 18 bytes, and the next type is read from bytes 16 and 17.
        if (!isTag || f.size() < at + 6)
            break;
        at += 4;
        type = OKU_getBe16(&f[at]);
    }
    // This is 14 for an untagged frame, 18 after one tag and 22 after two.
    const std::size_t payload = at + 2;
    std::size_t msg = 0;
    const bool ptpType = type == OKU_fieldGet(r.seqLtype, OKU_ANVL_TS_LTYPE1) ||
                         (on(r.ctl, OKU_ANVL_TS_LTYPE2_EN) && type == OKU_fieldGet(r.ctlLtype2, OKU_ANVL_TS_LTYPE2));
    if (annexF && ptpType)
        msg = payload;
    else if (annexD && type == OKU_ETHERTYPE_IPV4)
        msg = ipv4Message(r, f, payload);
    else if (annexE && type == OKU_ETHERTYPE_IPV6)
        msg = ipv6Message(r, f, payload);
    if (msg == 0)
        return std::nullopt;
    const std::size_t seqAt = msg + OKU_fieldGet(r.seqLtype, OKU_ANVL_TS_SEQ_ID_OFFSET);
    const std::size_t domainAt = msg + OKU_fieldGet(r.ctl2, OKU_ANVL_TS_DOMAIN_OFFSET);
    // Both offsets come from registers, so they are checked against the real length. With a
    // message at 14 and a sequence offset of 30, the id sits in bytes 44 and 45 and the frame
    // needs at least 46 bytes.
    if (f.size() <= msg || f.size() < seqAt + 2 || f.size() <= domainAt)
        return std::nullopt;
    const unsigned msgType = f[msg] & 0x0Fu;
    // The message type, 0 to 15, is the bit number in the enable mask: type 3 needs bit 3.
    if ((OKU_fieldGet(r.ctl, OKU_ANVL_TS_MSG_TYPE_EN) >> msgType & 1u) == 0)
        return std::nullopt;
    return PtpFrameEvent{msgType, OKU_getBe16(&f[seqAt]), f[domainAt]};
}

}  // namespace vsoc
