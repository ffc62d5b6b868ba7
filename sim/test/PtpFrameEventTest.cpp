// Time-sync frame classification of a MAC port: each transport with its enables, VLAN tags,
// the message-type mask, the configured sequence-id and domain offsets, and frames too short
// to hold them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "sim/devices/switch/PtpFrameEvent.h"

namespace vsoc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each value serves twice: as the type byte in message() and as a bit position in the enable mask
// that regs() builds.
constexpr unsigned kSync = 0, kDelayReq = 1, kFollowUp = 8;

// Appends in network byte order, high byte first: 0x1234 becomes 0x12, 0x34.
void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// A PTP message of 44 bytes: type, domain at 4, sequence id at 30.
Bytes message(unsigned type, std::uint16_t seq, std::uint8_t domain)
{
    // Zero-filled, so a field read from a wrong offset tends to show up as 0. Byte 1 is the PTP
    // version.
    Bytes m(44, 0);
    m[0] = static_cast<std::uint8_t>(type);
    m[1] = 2;
    m[4] = domain;
    m[30] = static_cast<std::uint8_t>(seq >> 8);
    m[31] = static_cast<std::uint8_t>(seq);
    return m;
}

// Takes the ethertypes from the outside in, the last being the payload's own. One type puts the
// payload at byte 14; a tag before it, as in {VLAN, PTP}, moves it to byte 18.
Bytes ethernet(std::vector<std::uint16_t> types, const Bytes& payload)
{
    Bytes f = {0x01, 0x1B, 0x19, 0, 0, 0, 0x02, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i < types.size(); ++i) {
        put16(f, types[i]);
        if (i + 1 < types.size())
            put16(f, 10);   // a tag's VLAN id
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// Only the destination port varies; the source port stays 319 in every frame, so a refused port in
// the cases is refused for its destination.
Bytes udp(std::uint16_t port, const Bytes& msg)
{
    Bytes u;
    put16(u, 319);
    put16(u, port);
    // The length includes the 8-byte header: a 44-byte message gives 52. The checksum after it
    // stays 0, and the cases expect events from such frames over IPv6 too.
    put16(u, static_cast<std::uint16_t>(8 + msg.size()));
    put16(u, 0);
    u.insert(u.end(), msg.begin(), msg.end());
    return u;
}

// Writes a 20-byte header without options (0x45 is version 4, five 32-bit words), so UDP starts at
// frame byte 34. Total length and header checksum stay 0, so a classifier that verified them would
// fail the event rows.
Bytes ipv4(std::array<std::uint8_t, 4> dst, std::uint8_t ttl, std::uint16_t port, const Bytes& msg)
{
    Bytes ip = {0x45, 0, 0, 0, 0, 0, 0, 0, ttl, 17, 0, 0, 10, 0, 0, 1, dst[0], dst[1], dst[2], dst[3]};
    const Bytes u = udp(port, msg);
    ip.insert(ip.end(), u.begin(), u.end());
    return ethernet({OKU_ETHERTYPE_IPV4}, ip);
}

// The destination address begins at header byte 24. Scope fills its second byte and group its last
// two, so scope 0x0E with group 0x0181 gives ff0e::181. The payload length stays 0.
Bytes ipv6(std::uint8_t scope, std::uint16_t group, std::uint8_t hops, std::uint16_t port, const Bytes& msg)
{
    Bytes ip(40, 0);
    ip[0] = 0x60;
    ip[6] = 17;
    ip[7] = hops;
    ip[24] = 0xFF;
    ip[25] = scope;
    ip[38] = static_cast<std::uint8_t>(group >> 8);
    ip[39] = static_cast<std::uint8_t>(group);
    const Bytes u = udp(port, msg);
    ip.insert(ip.end(), u.begin(), u.end());
    return ethernet({OKU_ETHERTYPE_IPV6}, ip);
}

// Sync and Follow_Up make events; offsets as the standard header has them.
PortTimeSyncRegs regs(std::uint32_t ctl, std::uint32_t ltype2 = 0, std::uint32_t mcast = 0)
{
    // Bits 0 and 8, so the mask is 0x101; Delay_Req, bit 1, stays out.
    const std::uint32_t types = 1u << kSync | 1u << kFollowUp;
    // The values are positional and must follow the member order of PortTimeSyncRegs. mcast has
    // one bit for each IPv6 scope, so 1u << 0xE admits scope 0xE.
    return {ctl | OKU_fieldMake(types, OKU_ANVL_TS_MSG_TYPE_EN),
            OKU_fieldMake(OKU_ETHERTYPE_PTP, OKU_ANVL_TS_LTYPE1) | OKU_fieldMake(30, OKU_ANVL_TS_SEQ_ID_OFFSET),
            OKU_fieldMake(OKU_ETHERTYPE_VLAN, OKU_ANVL_TS_VLAN_LTYPE1) | OKU_fieldMake(OKU_ETHERTYPE_SVLAN, OKU_ANVL_TS_VLAN_LTYPE2), ltype2,
            OKU_fieldMake(mcast, OKU_ANVL_TS_MCAST_TYPE_EN) | OKU_fieldMake(4, OKU_ANVL_TS_DOMAIN_OFFSET)};
}

// Transport enables, separate for each direction: in the cases F goes with plain Ethernet, D with
// IPv4 and E with IPv6. The tag enables are ORed in with a transport.
constexpr std::uint32_t kRxF = OKU_ANVL_TS_RX_ANNEX_F_EN.mask, kTxF = OKU_ANVL_TS_TX_ANNEX_F_EN.mask,
                        kRxD = OKU_ANVL_TS_RX_ANNEX_D_EN.mask, kRxE = OKU_ANVL_TS_RX_ANNEX_E_EN.mask,
                        kRxTag1 = OKU_ANVL_TS_RX_VLAN_LTYPE1_EN.mask, kRxTag2 = OKU_ANVL_TS_RX_VLAN_LTYPE2_EN.mask;
// Filters for the IP transports. The cases combine a group bit with the port bit, while kUni alone
// accepts ports 319 and 320 at a unicast address.
constexpr std::uint32_t k129 = OKU_ANVL_TS_129_EN.mask, k107 = OKU_ANVL_TS_107_EN.mask,
                        k319 = OKU_ANVL_TS_319_EN.mask, kUni = OKU_ANVL_TS_UNI_EN.mask,
                        kTtl = OKU_ANVL_TS_TTL_NONZERO_EN.mask;

// transmit tells which direction's enables apply to the frame; event is whether one is expected.
struct Case {
    const char* what;
    PortTimeSyncRegs regs;
    Bytes frame;
    bool transmit;
    bool event;
};

TEST(PtpFrameEventTest, TheConfigurationSelectsTheFramesThatMakeEvents)
{
    // The id's two bytes differ, so swapped bytes would be noticed, and the domain is not 0, so
    // neither is mistaken for padding.
    const Bytes sync = message(kSync, 0x1234, 7);
    // Many rows differ from a neighbour in one setting or one frame field, which pins the outcome
    // on that difference. The ff02::6b row passes with no scope bits set, on the 107 enable.
    const Case cases[] = {
        {"Ethernet, receive enabled", regs(kRxF), ethernet({OKU_ETHERTYPE_PTP}, sync), false, true},
        {"Ethernet, only receive enabled, sent", regs(kRxF), ethernet({OKU_ETHERTYPE_PTP}, sync), true, false},
        {"Ethernet, transmit enabled, sent", regs(kTxF), ethernet({OKU_ETHERTYPE_PTP}, sync), true, true},
        {"message type not in the mask", regs(kRxF), ethernet({OKU_ETHERTYPE_PTP}, message(kDelayReq, 1, 0)), false, false},
        {"another ethertype", regs(kRxF), ethernet({OKU_ETHERTYPE_LOCAL_EXPERIMENTAL}, sync), false, false},
        {"second ethertype while enabled", regs(kRxF | OKU_ANVL_TS_LTYPE2_EN.mask, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL),
         ethernet({OKU_ETHERTYPE_LOCAL_EXPERIMENTAL}, sync), false, true},
        {"second ethertype while not enabled", regs(kRxF, OKU_ETHERTYPE_LOCAL_EXPERIMENTAL), ethernet({OKU_ETHERTYPE_LOCAL_EXPERIMENTAL}, sync), false, false},
        {"one tag with its enable", regs(kRxF | kRxTag1), ethernet({OKU_ETHERTYPE_VLAN, OKU_ETHERTYPE_PTP}, sync), false, true},
        {"one tag without its enable", regs(kRxF), ethernet({OKU_ETHERTYPE_VLAN, OKU_ETHERTYPE_PTP}, sync), false, false},
        {"stacked tags", regs(kRxF | kRxTag1 | kRxTag2), ethernet({OKU_ETHERTYPE_SVLAN, OKU_ETHERTYPE_VLAN, OKU_ETHERTYPE_PTP}, sync), false, true},
        {"IPv4 group 129, port 319", regs(kRxD, k129 | k319), ipv4({224, 0, 1, 129}, 1, 319, sync), false, true},
        {"IPv4 group 130 not enabled", regs(kRxD, k129 | k319), ipv4({224, 0, 1, 130}, 1, 319, sync), false, false},
        {"IPv4 port 320 not enabled", regs(kRxD, k129 | k319), ipv4({224, 0, 1, 129}, 1, 320, sync), false, false},
        {"IPv4 group 107", regs(kRxD, k107 | k319), ipv4({224, 0, 0, 107}, 1, 319, sync), false, true},
        {"IPv4 unicast mode", regs(kRxD, kUni), ipv4({10, 0, 0, 2}, 1, 320, sync), false, true},
        {"IPv4 unicast mode, another port", regs(kRxD, kUni), ipv4({10, 0, 0, 2}, 1, 5000, sync), false, false},
        {"IPv4 TTL 0 with the check", regs(kRxD, kUni | kTtl), ipv4({10, 0, 0, 2}, 0, 319, sync), false, false},
        {"IPv4 TTL 0 without the check", regs(kRxD, kUni), ipv4({10, 0, 0, 2}, 0, 319, sync), false, true},
        {"IPv4 without its enable", regs(kRxF, kUni), ipv4({10, 0, 0, 2}, 1, 319, sync), false, false},
        {"IPv6 ff0e::181, scope enabled", regs(kRxE, k319, 1u << 0xE), ipv6(0x0E, 0x0181, 1, 319, sync), false, true},
        {"IPv6 ff05::181, scope not enabled", regs(kRxE, k319, 1u << 0xE), ipv6(0x05, 0x0181, 1, 319, sync), false,
         false},
        {"IPv6 ff02::6b", regs(kRxE, k107 | k319), ipv6(0x02, 0x006B, 1, 319, sync), false, true},
        {"IPv6 hop limit 0 with the check", regs(kRxE, kUni | kTtl), ipv6(0x0E, 0x0181, 0, 319, sync), false, false},
    };
    for (const Case& c : cases) {
        const auto e = ptpFrameEvent(c.regs, c.frame, c.transmit);
        EXPECT_EQ(e.has_value(), c.event) << c.what;
        // Guards the dereference, and skips the fields of an event that should not exist, which
        // the check above has already reported.
        if (e && c.event) {
            // Fixed values suffice because each row that expects an event carries the sync
            // message; a row with another message would need its own expected fields.
            EXPECT_EQ(e->msgType, kSync) << c.what;
            EXPECT_EQ(e->seqId, 0x1234u) << c.what;
            EXPECT_EQ(e->domain, 7u) << c.what;
        }
    }
}

TEST(PtpFrameEventTest, SequenceIdAndDomainComeFromTheConfiguredOffsetsOfFramesLongEnough)
{
    PortTimeSyncRegs r = regs(kRxF);
    // This replaces the whole register, so the ethertype has to be given again beside the new
    // offset, or the frame would no longer match.
    r.seqLtype = OKU_fieldMake(OKU_ETHERTYPE_PTP, OKU_ANVL_TS_LTYPE1) | OKU_fieldMake(6, OKU_ANVL_TS_SEQ_ID_OFFSET);
    r.ctl2 = OKU_fieldMake(9, OKU_ANVL_TS_DOMAIN_OFFSET);
    // Id and domain are 0 at their standard places, so code that ignored the configured offsets
    // would report 0 for both.
    Bytes msg = message(kFollowUp, 0, 0);
    msg[6] = 0xAB;
    msg[7] = 0xCD;
    msg[9] = 0x42;
    const auto e = ptpFrameEvent(r, ethernet({OKU_ETHERTYPE_PTP}, msg), false);
    // Must stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->msgType, kFollowUp);
    EXPECT_EQ(e->seqId, 0xABCDu);
    EXPECT_EQ(e->domain, 0x42u);

    // Cut short of the fields (the standard offsets) or of any header: no event, nothing read beyond.
    const Bytes whole = ethernet({OKU_ETHERTYPE_PTP}, message(kSync, 1, 1));
    // These lengths are an empty frame, one cut inside the ethertype, one with no message byte,
    // and one ending after the first byte of the sequence id (message byte 30).
    for (std::size_t length : {std::size_t{0}, std::size_t{13}, std::size_t{14}, std::size_t{14 + 31}}) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(ptpFrameEvent(regs(kRxF), cut, false).has_value()) << length;
    }
    // The shortest frame that works: 14 header bytes plus 32 of message, just enough for the id at
    // bytes 30 and 31. The domain at byte 4 is covered too.
    EXPECT_TRUE(ptpFrameEvent(regs(kRxF), Bytes(whole.begin(), whole.begin() + 14 + 32), false).has_value());
    const Bytes v4 = ipv4({10, 0, 0, 2}, 1, 319, message(kSync, 1, 1));
    // Cuts inside the IP header, one byte short of its end at 34, and one byte short of the UDP
    // header's end at 42.
    for (std::size_t length : {std::size_t{20}, std::size_t{14 + 19}, std::size_t{14 + 27}})
        EXPECT_FALSE(ptpFrameEvent(regs(kRxD, kUni), Bytes(v4.begin(), v4.begin() + static_cast<std::ptrdiff_t>(length)),
                                   false)
                         .has_value())
            << length;
}

}  // namespace
}  // namespace vsoc::test
