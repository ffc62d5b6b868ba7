// Which frames crossing a MAC port make a time-sync event, by the port's five time-sync
// registers, and what the event carries.
//
// A frame makes an event when, for its direction (receive or transmit):
// - after up to two VLAN tags whose type is the first or second VLAN ethertype with its tag
//   enable for the direction, it is
//   - Ethernet transport: its type is the first ethertype, or the second one while that is
//     enabled, and Ethernet events are enabled for the direction;
//   - UDP over IPv4 (Annex D enable): an IPv4 header (options allowed), protocol UDP, a TTL
//     that is not 0 while the TTL check is on, and either unicast mode with destination port
//     319 or 320 and any address, or an enabled destination port (319, 320) with an enabled
//     group (224.0.1.129..132, 224.0.0.107);
//   - UDP over IPv6 (Annex E enable): next header UDP right after the fixed header, hop limit
//     as above, and either unicast mode with port 319 or 320, or an enabled port with the
//     group ff0s::181 whose scope s is enabled in the multicast-type mask, or ff02::6b with
//     the 224.0.0.107 enable;
// - the PTP message's type (low nibble of its first byte) is enabled in the message-type mask;
// - the message holds the sequence id (16 bits, big-endian) and the domain (8 bits) at their
//   configured offsets from its first byte.
// Anything else, short frames included, makes no event.
// Left out: host-port transmit timestamps (tsTxHostEnable), IPv6 extension headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

namespace vsoc {

struct PortTimeSyncRegs {
    std::uint32_t ctl, seqLtype, vlanLtype, ctlLtype2, ctl2;
};

struct PtpFrameEvent {
    unsigned msgType, seqId, domain;
};

// Whether a port whose time-sync control register is `ctl` stamps any frame of the direction:
// one of its transports is enabled. Inline: every frame through a MAC port asks.
inline bool ptpStampsAny(std::uint32_t ctl, bool transmit)
{
    constexpr std::uint32_t kRx = OKU_ANVL_TS_RX_ANNEX_F_EN.mask | OKU_ANVL_TS_RX_ANNEX_D_EN.mask | OKU_ANVL_TS_RX_ANNEX_E_EN.mask;
    constexpr std::uint32_t kTx = OKU_ANVL_TS_TX_ANNEX_F_EN.mask | OKU_ANVL_TS_TX_ANNEX_D_EN.mask | OKU_ANVL_TS_TX_ANNEX_E_EN.mask;
    return (ctl & (transmit ? kTx : kRx)) != 0;
}

std::optional<PtpFrameEvent> ptpFrameEvent(const PortTimeSyncRegs& regs, std::span<const std::uint8_t> frame,
                                           bool transmit);

}  // namespace vsoc
