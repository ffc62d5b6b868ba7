// The switch core: registers, MAC slivers, route rewriting and statistics.
#include "sim/devices/switch/SwitchCore.h"

#include <algorithm>
#include <bit>

#include "oku/src/OkuEthFrame.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "sim/devices/switch/PtpFrameEvent.h"
#include "sim/wires/InternetChecksum.h"

namespace vsoc {
namespace {

constexpr std::uint32_t kMacWindowEnd = OKU_ANVL_ENETPORT_BASE + OKU_ANVL_ENETPORT_STRIDE * OKU_ANVL_NUM_MAC_PORTS;
constexpr std::uint32_t kStatsEnd = OKU_ANVL_STATS_BASE + OKU_ANVL_STATS_STRIDE * OKU_ANVL_NUM_PORTS;
constexpr std::uint32_t kDefaultMaxLen = 1518;
constexpr std::uint32_t kDefaultGapThresholdBlocks = 11;   // the short-gap trigger threshold at reset
constexpr unsigned kRouteWordD = 3;
constexpr std::uint32_t kAllIdle = OKU_ULVAR_SL_STS_IDLE.mask | OKU_ULVAR_SL_STS_MAC_TX_IDLE.mask |
                                   OKU_ULVAR_SL_STS_EXPRESS_IDLE.mask | OKU_ULVAR_SL_STS_PREEMPT_IDLE.mask;

bool tagged(const Frame& f)
{
    return f.size() >= OKU_ETH_HEADER_LEN + OKU_ETH_VLAN_TAG_LEN &&
           OKU_getBe16(&f[OKU_ETH_TYPE_OFFSET]) == OKU_ETHERTYPE_VLAN;
}

// An IPv4 header's checksum field computed afresh.
void fixIpv4Checksum(Frame& f, std::size_t ip, std::size_t headerBytes)
{
    OKU_putBe16(&f[ip + 10], 0);
    OKU_putBe16(&f[ip + 10], internetChecksum(internetSum(std::span(f).subspan(ip, headerBytes))));
}

void decrementTtl(Frame& f)
{
    const std::size_t ip = OKU_ETH_HEADER_LEN + (tagged(f) ? OKU_ETH_VLAN_TAG_LEN : 0);
    if (f.size() < ip + 1)
        return;
    const std::uint16_t type = OKU_getBe16(&f[ip - 2]);
    if (type == OKU_ETHERTYPE_IPV4 && f.size() >= ip + 20) {
        const std::size_t headerBytes = std::size_t{f[ip] & 0x0Fu} * 4;
        if (headerBytes < 20 || f.size() < ip + headerBytes || f[ip + 8] == 0)
            return;
        --f[ip + 8];
        fixIpv4Checksum(f, ip, headerBytes);
    } else if (type == OKU_ETHERTYPE_IPV6 && f.size() >= ip + 40 && f[ip + 7] != 0) {
        --f[ip + 7];
    }
}

// Index of a frame's size bucket, 64 / 65..127 / ... / 1024 and up, from the first bucket.
unsigned sizeBucket(std::uint32_t wireBytes)
{
    if (wireBytes <= 64)
        return 0;
    // 65..127 bytes hold 1 in their bits from 6 up, 128..255 2 or 3, and so on.
    return std::min(5u, static_cast<unsigned>(std::bit_width(wireBytes >> 6)));
}

}  // namespace

const SwitchCore::Profile SwitchCore::k9Port = {"switch core (9-port)", OKU_SOC_ANVL9G_CORE_BASE, 0x6BA87101, 8,
                                                OKU_SOC_ANVL9G_IRQ_STATS};
const SwitchCore::Profile SwitchCore::k2Port = {"switch core (2-port)", OKU_SOC_ANVL2G_CORE_BASE, 0x6BA87100, 1,
                                                OKU_SOC_ANVL2G_IRQ_STATS};

const Register<SwitchCore> SwitchCore::kRegisters[] = {
    {OKU_ANVL_ID_VER, 4, "ID_VER", [](SwitchCore& s, unsigned, unsigned) { return s.profile_.version; }, nullptr},
    {OKU_ANVL_CONTROL_REG, OKU_ANVL_CORE_BYTES - OKU_ANVL_CONTROL_REG, "CORE", &SwitchCore::readWord, &SwitchCore::writeWord},
};

SwitchCore::SwitchCore(const Profile& profile, InterruptInputs& irq)
    : profile_(profile),
      irq_(irq),
      words_(OKU_ANVL_CORE_BYTES / 4),
      window_(profile.name, *this, kRegisters, OKU_ANVL_CORE_BYTES, 1, WindowAccess::Leaf)
{
    reset();
}

void SwitchCore::attach(Bus& bus)
{
    mapping_.map(bus, profile_.base, window_);
}

std::uint32_t SwitchCore::readWord(SwitchCore& s, unsigned, unsigned w)
{
    const std::uint32_t offset = OKU_ANVL_CONTROL_REG + 4 * w;
    if (offset >= OKU_ANVL_STATS_BASE && offset < kStatsEnd) {
        const std::uint32_t at = offset - OKU_ANVL_STATS_BASE;
        if (s.irqAtRead_ != 0 && --s.irqAtRead_ == 0 && !s.statsIrq_) {
            s.statsIrq_ = true;
            s.irq_.setLevel(s.profile_.statsLine, true);
        }
        return s.stats_[at / OKU_ANVL_STATS_STRIDE][at % OKU_ANVL_STATS_STRIDE / 4];
    }
    if (offset >= OKU_ANVL_ENETPORT_BASE && offset < kMacWindowEnd) {
        const std::uint32_t at = offset - OKU_ANVL_ENETPORT_BASE;
        return s.readMac(at / OKU_ANVL_ENETPORT_STRIDE, at % OKU_ANVL_ENETPORT_STRIDE);
    }
    return s.words_[offset / 4];
}

void SwitchCore::writeWord(SwitchCore& s, unsigned, unsigned w, std::uint32_t v)
{
    const std::uint32_t offset = OKU_ANVL_CONTROL_REG + 4 * w;
    if (offset >= OKU_ANVL_STATS_BASE && offset < kStatsEnd) {
        const std::uint32_t at = offset - OKU_ANVL_STATS_BASE;
        std::uint32_t& c = s.stats_[at / OKU_ANVL_STATS_STRIDE][at % OKU_ANVL_STATS_STRIDE / 4];
        s.setCount(c, c - v);   // a write subtracts
        s.updateStatsIrq();
        return;
    }
    if (offset >= OKU_ANVL_ENETPORT_BASE && offset < kMacWindowEnd) {
        const std::uint32_t at = offset - OKU_ANVL_ENETPORT_BASE;
        s.writeMac(at / OKU_ANVL_ENETPORT_STRIDE, at % OKU_ANVL_ENETPORT_STRIDE, v);
        return;
    }
    s.words_[offset / 4] = v;
    if (offset == OKU_anvlPortReg(0, OKU_ANVL_P0_FLOW_ID_OFFSET) && s.fabric_ != nullptr)
        s.fabric_->hostFlowIdOffset(OKU_fieldGet(v, OKU_ANVL_P0_FLOW_ID));
}

std::uint32_t SwitchCore::readMac(unsigned port, std::uint32_t reg)
{
    Mac& m = macs_[port];
    const std::uint32_t stored = words_[OKU_ULVAR_SL_reg(port, reg) / 4];
    const std::uint32_t pointer = OKU_fieldGet(words_[OKU_ULVAR_SL_reg(port, OKU_ULVAR_SL_INTERVLAN_POINTER) / 4],
                                               OKU_ULVAR_SL_ROUTE_POINTER);
    switch (reg) {
    case OKU_ULVAR_SL_MAC_STATUS: {
        const std::uint32_t control = words_[OKU_ULVAR_SL_reg(port, OKU_ULVAR_SL_MAC_CONTROL) / 4];
        if (OKU_fieldGet(control, OKU_ULVAR_SL_CTL_CMD_IDLE) == 0 || idleNever_)
            return m.linkStatus;
        if (m.idleReads < kSettleReads)
            ++m.idleReads;
        return m.linkStatus | (m.idleReads >= kSettleReads ? kAllIdle : 0);
    }
    case OKU_ULVAR_SL_MAC_SOFT_RESET:
        if (!m.resetting)
            return 0;
        if (resetNever_ || ++m.resetReads < kSettleReads)
            return OKU_ULVAR_SL_SOFT_RESET.mask;
        m.resetting = false;   // the reset is done: the MAC's control register is back at 0
        m.idleReads = 0;
        words_[OKU_ULVAR_SL_reg(port, OKU_ULVAR_SL_MAC_CONTROL) / 4] = 0;
        return 0;
    case OKU_ULVAR_SL_INTERVLAN_A:
    case OKU_ULVAR_SL_INTERVLAN_B:
    case OKU_ULVAR_SL_INTERVLAN_C:
    case OKU_ULVAR_SL_INTERVLAN_D:
        return m.routes[pointer][(reg - OKU_ULVAR_SL_INTERVLAN_A) / 4];
    default:
        return stored;
    }
}

void SwitchCore::writeMac(unsigned port, std::uint32_t reg, std::uint32_t v)
{
    Mac& m = macs_[port];
    std::uint32_t& stored = words_[OKU_ULVAR_SL_reg(port, reg) / 4];
    const std::uint32_t pointer = OKU_fieldGet(words_[OKU_ULVAR_SL_reg(port, OKU_ULVAR_SL_INTERVLAN_POINTER) / 4],
                                               OKU_ULVAR_SL_ROUTE_POINTER);
    switch (reg) {
    case OKU_ULVAR_SL_MAC_CONTROL:
        if (OKU_fieldGet(v, OKU_ULVAR_SL_CTL_CMD_IDLE) == 0)
            m.idleReads = 0;
        stored = v;
        return;
    case OKU_ULVAR_SL_MAC_SOFT_RESET:
        if (OKU_fieldGet(v, OKU_ULVAR_SL_SOFT_RESET) != 0) {
            m.resetting = true;
            m.resetReads = 0;
        }
        return;
    case OKU_ULVAR_SL_INTERVLAN_A:
    case OKU_ULVAR_SL_INTERVLAN_B:
    case OKU_ULVAR_SL_INTERVLAN_C:
    case OKU_ULVAR_SL_INTERVLAN_D:
        m.routes[pointer][(reg - OKU_ULVAR_SL_INTERVLAN_A) / 4] = v;
        return;
    default:
        stored = v;
    }
}

// Every change of a counter goes through here, so the count of counters at the threshold stays
// true without a pass over them all.
void SwitchCore::setCount(std::uint32_t& c, std::uint32_t value)
{
    highCounters_ += unsigned{value >= kStatsIrqThreshold} - unsigned{c >= kStatsIrqThreshold};
    c = value;
}

void SwitchCore::add(unsigned switchPort, unsigned word, std::uint32_t n)
{
    std::uint32_t& c = stats_[switchPort][word];
    // Below the threshold before and after (the common case): nothing else changes.
    static_assert(kStatsIrqThreshold == 0x80000000u, "the threshold is the counter's top bit");
    if (const std::uint32_t after = c + n; ((c | after) & kStatsIrqThreshold) == 0) {
        c = after;
        return;
    }
    // Into the upper half, or wrapped out of it.
    setCount(c, c + n);
    updateStatsIrq();
}

void SwitchCore::updateStatsIrq()
{
    const bool high = highCounters_ != 0;
    if (high != statsIrq_) {
        statsIrq_ = high;
        irq_.setLevel(profile_.statsLine, high);
    }
}

void SwitchCore::setCounter(unsigned switchPort, unsigned word, std::uint32_t value)
{
    setCount(stats_[switchPort][word], value);
    updateStatsIrq();
}

// Every frame adds to four counters of its port: below the threshold before and after (the
// common case) they only add, else each goes through add, which keeps the count of high
// counters and the interrupt true. A broadcast or multicast frame's fifth always does.
template <bool Rx>
void SwitchCore::countFrame(unsigned switchPort, std::span<const std::uint8_t> frame)
{
    if (frame.size() < OKU_ETH_HEADER_LEN)
        return;
    const std::uint32_t wireBytes = static_cast<std::uint32_t>(frame.size()) + kFcsBytes;
    const bool broadcast = frame[0] == 0xFF && frame[1] == 0xFF && frame[2] == 0xFF && frame[3] == 0xFF &&
                           frame[4] == 0xFF && frame[5] == 0xFF;
    const bool multicast = !broadcast && (frame[0] & 1u) != 0;
    constexpr unsigned kFrames = Rx ? OKU_ANVL_STAT_RX_GOOD_FRAMES : OKU_ANVL_STAT_TX_GOOD_FRAMES;
    constexpr unsigned kOctets = Rx ? OKU_ANVL_STAT_RX_OCTETS : OKU_ANVL_STAT_TX_OCTETS;
    const unsigned size = OKU_ANVL_STAT_FRAME64 + sizeBucket(wireBytes);
    std::array<std::uint32_t, OKU_ANVL_NUM_STATS>& c = stats_[switchPort];
    const std::uint32_t seen = c[kFrames] | (c[kFrames] + 1) | c[kOctets] | (c[kOctets] + wireBytes) | c[size] |
                               (c[size] + 1) | c[OKU_ANVL_STAT_NET_OCTETS] | (c[OKU_ANVL_STAT_NET_OCTETS] + wireBytes);
    if ((seen & kStatsIrqThreshold) == 0) {
        c[kFrames] += 1;
        c[kOctets] += wireBytes;
        c[size] += 1;
        c[OKU_ANVL_STAT_NET_OCTETS] += wireBytes;
    } else {
        add(switchPort, kFrames, 1);
        add(switchPort, kOctets, wireBytes);
        add(switchPort, size, 1);
        add(switchPort, OKU_ANVL_STAT_NET_OCTETS, wireBytes);
    }
    if (broadcast)
        add(switchPort, Rx ? OKU_ANVL_STAT_RX_BCAST_FRAMES : OKU_ANVL_STAT_TX_BCAST_FRAMES, 1);
    if (multicast)
        add(switchPort, Rx ? OKU_ANVL_STAT_RX_MCAST_FRAMES : OKU_ANVL_STAT_TX_MCAST_FRAMES, 1);
}
template void SwitchCore::countFrame<true>(unsigned, std::span<const std::uint8_t>);
template void SwitchCore::countFrame<false>(unsigned, std::span<const std::uint8_t>);

void SwitchCore::macPortTransmit(unsigned macPort, std::span<const std::uint8_t> frame, unsigned routeSlot)
{
    if (macPort >= profile_.macPorts)
        return;
    const std::uint32_t control = words_[OKU_ULVAR_SL_reg(macPort, OKU_ULVAR_SL_MAC_CONTROL) / 4];
    const bool loopback = OKU_fieldGet(control, OKU_ULVAR_SL_CTL_LOOPBACK) != 0;
    const bool enabled = (control & (OKU_ULVAR_SL_CTL_GMII_EN.mask | OKU_ULVAR_SL_CTL_XGMII_EN.mask)) != 0;
    Wire* line = lines_[macPort];
    const bool toBackend = !loopback && enabled && line != nullptr && line->connected();
    // Where the frame is built: for a back-end nowhere unless the route rewrites it or the MAC
    // pads it (then in rewritten_); a looped or unsent one in a buffer of its own, as a looped
    // frame comes back through ingress, which may send on this port again; one without a cable
    // in the sent log.
    Frame own;
    std::span<const std::uint8_t> out = frame;
    if (!toBackend || (routeSlot != 0 && routeSlot < kRouteSlots) || frame.size() < Wire::kMinFrameBytes) {
        Frame& f = toBackend ? rewritten_ : loopback || !enabled ? own : sentSlot(macPort);
        macFrame(f, macPort, frame, routeSlot);
        out = f;
    }
    countTx(macPort + 1, out);
    if (!loopback && !enabled)
        return;
    timestamp(macPort, out, true);
    if (loopback)
        macPortReceive(macPort, out);   // the MAC turns its transmit side back into its receive side
    else if (line != nullptr)
        line->send(out);
}

// The sent log's next slot, at its end: the oldest frame's buffer once the log is full.
Frame& SwitchCore::sentSlot(unsigned macPort)
{
    std::deque<Frame>& log = sent_[macPort];
    Frame buffer;
    if (log.size() == kSentKept) {
        buffer = std::move(log.front());
        log.pop_front();
    }
    log.push_back(std::move(buffer));
    return log.back();
}

bool SwitchCore::hostPortReceive(std::span<const std::uint8_t> frame)
{
    if (OKU_fieldGet(words_[OKU_ANVL_CONTROL_REG / 4], OKU_ANVL_CONTROL_P0_ENABLE) == 0)
        return false;
    if (!fitsReceiveLength(OKU_anvlPortReg(0, OKU_ANVL_PN_RX_MAXLEN), frame.size())) {
        if (statsEnabled(0))
            add(0, OKU_ANVL_STAT_RX_OVERSIZED, 1);
        return false;
    }
    countRx(0, frame);
    if (fabric_ != nullptr)
        fabric_->ingress(0, frame);
    return true;
}

// What MAC port `macPort` puts on its line for `frame`, into `f`: rewritten by its route slot,
// then padded with zeros to the Ethernet minimum, as the far end's MAC expects.
void SwitchCore::macFrame(Frame& f, unsigned macPort, std::span<const std::uint8_t> frame, unsigned routeSlot) const
{
    f.assign(frame.begin(), frame.end());
    rewrite(f, macPort, routeSlot);
    if (f.size() < Wire::kMinFrameBytes)
        f.resize(Wire::kMinFrameBytes, 0);
}

void SwitchCore::rewrite(Frame& f, unsigned macPort, unsigned routeSlot) const
{
    if (routeSlot == 0 || routeSlot >= kRouteSlots || f.size() < OKU_ETH_HEADER_LEN)
        return;
    const auto& route = macs_[macPort].routes[routeSlot];
    const std::uint32_t d = route[kRouteWordD];
    if (OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_REPLACE_DASA) != 0)
        for (std::uint32_t b = 0; b < 12; ++b)
            f[b] = static_cast<std::uint8_t>(OKU_fieldGet(route[(OKU_ULVAR_SL_routeByteReg(b) - OKU_ULVAR_SL_INTERVLAN_A) / 4],
                                                          OKU_ULVAR_SL_routeByteLane(b)));
    const std::uint16_t vid = static_cast<std::uint16_t>(OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_VID));
    if (OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_FORCE_UNTAG) != 0) {
        if (tagged(f))
            f.erase(f.begin() + OKU_ETH_TYPE_OFFSET, f.begin() + OKU_ETH_TYPE_OFFSET + OKU_ETH_VLAN_TAG_LEN);
    } else if (OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_REPLACE_VID) != 0) {
        if (!tagged(f)) {
            const std::uint8_t tag[OKU_ETH_VLAN_TAG_LEN] = {OKU_ETHERTYPE_VLAN >> 8, OKU_ETHERTYPE_VLAN & 0xFF, 0, 0};
            f.insert(f.begin() + OKU_ETH_TYPE_OFFSET, tag, tag + OKU_ETH_VLAN_TAG_LEN);
        }
        std::uint8_t* tci = &f[OKU_ETH_HEADER_LEN];   // the tag's control field
        OKU_putBe16(tci, static_cast<std::uint16_t>((OKU_getBe16(tci) & 0xF000) | vid));
    }
    if (OKU_fieldGet(d, OKU_ULVAR_SL_ROUTE_DEC_TTL) != 0)
        decrementTtl(f);
}

void SwitchCore::frameEvent(unsigned macPort, std::span<const std::uint8_t> frame, bool transmit)
{
    const auto word = [&](std::uint32_t reg) { return words_[OKU_ULVAR_SL_reg(macPort, reg) / 4]; };
    const PortTimeSyncRegs regs = {word(OKU_ANVL_PN_TS_CTL), word(OKU_ANVL_PN_TS_SEQ_LTYPE),
                                   word(OKU_ANVL_PN_TS_VLAN_LTYPE), word(OKU_ANVL_PN_TS_CTL_LTYPE2),
                                   word(OKU_ANVL_PN_TS_CTL2)};
    if (const auto event = ptpFrameEvent(regs, frame, transmit))
        timeSync_->frameEvent(transmit, macPort + 1, event->msgType, event->seqId, event->domain);
}

void SwitchCore::setMacLink(unsigned macPort, bool gigabit, bool fullDuplex)
{
    macs_[macPort].linkStatus = OKU_fieldMake(gigabit ? 1 : 0, OKU_ULVAR_SL_STS_EXT_GIG) |
                                OKU_fieldMake(fullDuplex ? 1 : 0, OKU_ULVAR_SL_STS_EXT_FULLDUPLEX);
}

void SwitchCore::resetFaults()
{
    idleNever_ = resetNever_ = false;
    irqAtRead_ = 0;
}

void SwitchCore::reset()
{
    resetFaults();
    std::fill(words_.begin(), words_.end(), 0);
    for (auto& port : stats_)
        port.fill(0);
    highCounters_ = 0;
    macs_.fill(Mac{});
    for (auto& s : sent_)
        s.clear();
    words_[OKU_anvlPortReg(0, OKU_ANVL_PN_RX_MAXLEN) / 4] = kDefaultMaxLen;
    words_[OKU_ANVL_GAP_THRESH / 4] = kDefaultGapThresholdBlocks;
    for (unsigned p = 0; p < OKU_ANVL_NUM_MAC_PORTS; ++p)
        words_[OKU_ULVAR_SL_reg(p, OKU_ANVL_PN_RX_MAXLEN) / 4] = kDefaultMaxLen;
    updateStatsIrq();
}

}  // namespace vsoc
