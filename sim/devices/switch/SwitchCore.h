// The switch core of one switch: its global registers, the host port (switch port 0), the
// eight MAC port windows with their MAC slivers, and the statistics blocks.
//
// Modelled:
// - every register of the block as storage (global control, statistics-port enable, VLAN
//   ethertypes, per-priority maximum lengths, host-port and MAC-port maps, rates, time-sync
//   configuration), with the effects below on top;
// - MAC control and status: command idle makes status idle (bit 31) and transmit idle
//   (bit 28) read 1 after kSettleReads reads of the status; a soft reset reads 1 for
//   kSettleReads reads of the reset register, then 0, and clears the MAC control register.
//   Fault switches keep either from ever completing. The link speed and duplex a MAC reports
//   in its status (bits 3 and 4) are what setMacLink gives;
// - inter-VLAN egress routes: eight slots per MAC port behind the route pointer; a frame
//   sent out of a MAC port through slot 1..7 is rewritten as the slot says (VLAN id, tag
//   removed, destination and source MAC, IPv4 TTL with its header checksum, IPv6 hop limit);
// - statistics: 128 counters per switch port, counted only while the port's statistics are
//   enabled; a write subtracts the written value. The statistics interrupt is a level: it is
//   asserted while any counter holds kStatsIrqThreshold (half its range) or more, so the
//   firmware folds the counters into its own well before they wrap;
// - frames: a frame from a MAC port's wire (or looped back by its MAC) is counted and, if it
//   fits the port's receive maximum length, goes to the switch fabric (setFabric); a frame the
//   fabric sends out of a MAC port is rewritten by its route, padded with zeros to 60 bytes
//   when shorter (as a MAC pads), counted, and looped back while
//   the MAC is in loopback, else put on the port's line (connectLine) while the MAC is enabled
//   (GMII or XGMII bit). A frame received or sent on a MAC port makes a time-sync frame event
//   (setTimeSync) when the port's time-sync registers select it (PtpFrameEvent.h); the event
//   names switch port n + 1. The host port's flow-id offset register is passed on to the
//   fabric when written, as the host port's DMA side numbers its flows by it. The host port takes frames from packet DMA only while it is enabled and they
//   fit its receive maximum length, and gives frames to packet DMA only while it is enabled.
//   While its receive checksum offload is on (port 0 control bit 0), the word it hands packet
//   DMA with a frame (hostPortChecksumWord) says whether the frame's TCP or UDP checksum over
//   IPv4 (unfragmented) or IPv6 (no extension header) was checked and whether it failed
//   (AnvlDmaDesc.h); a UDP checksum of 0 passes over IPv4 (none sent) and fails over IPv6;
//   other frames, and every frame while offload is off, get 0.
// Left out: shaping and priority scheduling (rates and maps are stored only), FIFO and block
// counts (read as stored), pause frames, CRC options, preemption, host-port transmit timestamps.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "sim/devices/RegisterTable.h"
#include "sim/devices/switch/PtpFrameEvent.h"
#include "sim/devices/switch/TimeSync.h"
#include "sim/wires/Wire.h"

namespace vsoc {

// What the switch core hands frames to after ingress: the lookup engine's forwarding.
class SwitchFabric {
public:
    virtual ~SwitchFabric() = default;
    // A frame received on switch port `switchPort` (0 the host port, n + 1 MAC port n).
    virtual void ingress(unsigned switchPort, std::span<const std::uint8_t> frame) = 0;
    // The host port's flow-id offset register was written: host-bound thread t goes to flow
    // offset + t. A fabric without a host side ignores it.
    virtual void hostFlowIdOffset(std::uint32_t) {}
};

class SwitchCore final {
public:
    struct Profile {
        const char* name;
        std::uint32_t base;
        std::uint32_t version;
        unsigned macPorts;
        unsigned statsLine;
    };
    static const Profile k9Port;
    static const Profile k2Port;

    static constexpr unsigned kSettleReads = 2;
    static constexpr std::uint32_t kStatsIrqThreshold = 0x80000000u;
    static constexpr unsigned kRouteSlots = 8;

    SwitchCore(const Profile& profile, InterruptInputs& irq);
    void attach(Bus& bus);
    // The wire MAC port `macPort` transmits on (null: none). Its receive side is whoever holds
    // the wire's end (the port's PHY), which hands frames to macPortReceive.
    void connectLine(unsigned macPort, Wire* wire) { lines_[macPort] = wire; }

    void setFabric(SwitchFabric* fabric) { fabric_ = fabric; }
    SwitchFabric* fabric() const { return fabric_; }
    void setTimeSync(TimeSync* timeSync) { timeSync_ = timeSync; }
    // Frames entering and leaving the switch, as the fabric and the DMA side see them. A frame
    // from the wire is received inline, where the PHY hands it over.
    void macPortReceive(unsigned macPort, std::span<const std::uint8_t> frame)
    {
        if (macPort >= profile_.macPorts)
            return;
        const unsigned switchPort = macPort + 1;
        if (!fitsReceiveLength(OKU_ULVAR_SL_reg(macPort, OKU_ANVL_PN_RX_MAXLEN), frame.size())) {
            if (statsEnabled(switchPort))
                add(switchPort, OKU_ANVL_STAT_RX_OVERSIZED, 1);
            return;
        }
        countRx(switchPort, frame);
        timestamp(macPort, frame, false);
        if (fabric_ != nullptr)
            fabric_->ingress(switchPort, frame);
    }
    void macPortTransmit(unsigned macPort, std::span<const std::uint8_t> frame, unsigned routeSlot);
    bool hostPortReceive(std::span<const std::uint8_t> frame);   // from packet DMA; false: dropped
    // To packet DMA; false: dropped (the host port is disabled).
    bool hostPortTransmit(std::span<const std::uint8_t> frame)
    {
        if (OKU_fieldGet(words_[OKU_ANVL_CONTROL_REG / 4], OKU_ANVL_CONTROL_P0_ENABLE) == 0)
            return false;
        countTx(0, frame);
        return true;
    }
    std::uint32_t hostPortChecksumWord(std::span<const std::uint8_t> frame) const
    {
        if (OKU_fieldGet(words_[OKU_anvlPortReg(0, OKU_ANVL_PN_CONTROL) / 4], OKU_ANVL_P0_RX_CHKSUM_EN) == 0)
            return 0;
        return checkedChecksumWord(frame);
    }

    // For tests and the board profile.
    void setMacLink(unsigned macPort, bool gigabit, bool fullDuplex);
    void setMacIdleNeverCompletes(bool never) { idleNever_ = never; }
    void setMacResetNeverCompletes(bool never) { resetNever_ = never; }
    // Raises the statistics interrupt at the n-th statistics read from now, whatever the
    // counters hold (until the next statistics write), so a test can land it inside a read.
    void raiseStatsInterruptAtRead(unsigned n) { irqAtRead_ = n; }
    void setCounter(unsigned switchPort, unsigned word, std::uint32_t value);
    std::uint32_t counter(unsigned switchPort, unsigned word) const { return stats_[switchPort][word]; }
    bool statsInterruptAsserted() const { return statsIrq_; }
    std::uint32_t word(std::uint32_t offset) const { return words_[offset / 4]; }
    // The VLAN id of switch port `switchPort`'s port VLAN register: the VLAN an untagged frame
    // arriving there belongs to.
    std::uint32_t portVlanId(unsigned switchPort) const
    {
        return OKU_fieldGet(words_[OKU_anvlPortReg(switchPort, OKU_ANVL_PN_PORT_VLAN) / 4], OKU_ANVL_PORT_VLAN_VID);
    }
    void setWord(std::uint32_t offset, std::uint32_t value) { words_[offset / 4] = value; }
    // The last frames a MAC port sent while its line had no cable to a back-end (at most
    // kSentKept, oldest first), for tests without one; a long run keeps no more than these. A
    // frame that goes to a back-end is not kept.
    static constexpr std::size_t kSentKept = 64;
    const std::deque<Frame>& sent(unsigned macPort) const { return sent_[macPort]; }
    void resetFaults();
    void reset();

private:
    struct Mac {
        unsigned idleReads = 0;    // status reads since command idle was set
        unsigned resetReads = 0;   // reset-register reads since the reset started
        bool resetting = false;
        std::uint32_t linkStatus = 0;
        std::array<std::array<std::uint32_t, 4>, kRouteSlots> routes{};   // words A..D
    };
    static const Register<SwitchCore> kRegisters[];

    static std::uint32_t readWord(SwitchCore& s, unsigned, unsigned w);
    static void writeWord(SwitchCore& s, unsigned, unsigned w, std::uint32_t v);
    std::uint32_t readMac(unsigned port, std::uint32_t reg);
    void writeMac(unsigned port, std::uint32_t reg, std::uint32_t v);
    bool statsEnabled(unsigned switchPort) const
    {
        return OKU_fieldGet(words_[OKU_ANVL_STAT_PORT_EN / 4], OKU_ANVL_bit(switchPort)) != 0;
    }
    // Every frame through a port asks; the counting itself is out of line.
    void countRx(unsigned switchPort, std::span<const std::uint8_t> frame)
    {
        if (statsEnabled(switchPort))
            countFrame<true>(switchPort, frame);
    }
    void countTx(unsigned switchPort, std::span<const std::uint8_t> frame)
    {
        if (statsEnabled(switchPort))
            countFrame<false>(switchPort, frame);
    }
    template <bool Rx>
    void countFrame(unsigned switchPort, std::span<const std::uint8_t> frame);
    void setCount(std::uint32_t& counter, std::uint32_t value);
    void add(unsigned switchPort, unsigned word, std::uint32_t n);
    void updateStatsIrq();
    // The checksum word of a frame while receive checksum offload is on (HostPortChecksum.cpp).
    static std::uint32_t checkedChecksumWord(std::span<const std::uint8_t> frame);
    static constexpr std::uint32_t kFcsBytes = 4;   // frames are carried without it; the MAC counts it
    bool fitsReceiveLength(std::uint32_t maxLenReg, std::size_t bytes) const
    {
        return bytes + kFcsBytes <= OKU_fieldGet(words_[maxLenReg / 4], OKU_ANVL_MAXLEN);
    }
    Frame& sentSlot(unsigned macPort);
    void macFrame(Frame& f, unsigned macPort, std::span<const std::uint8_t> frame, unsigned routeSlot) const;
    void rewrite(Frame& f, unsigned macPort, unsigned routeSlot) const;
    // Asked for every frame through a MAC port; a port that stamps its direction is rare.
    void timestamp(unsigned macPort, std::span<const std::uint8_t> frame, bool transmit)
    {
        if (timeSync_ != nullptr && ptpStampsAny(words_[OKU_ULVAR_SL_reg(macPort, OKU_ANVL_PN_TS_CTL) / 4], transmit))
            frameEvent(macPort, frame, transmit);
    }
    // The time-sync event, if any, of a frame through a port that stamps its direction.
    void frameEvent(unsigned macPort, std::span<const std::uint8_t> frame, bool transmit);

    const Profile& profile_;
    InterruptInputs& irq_;
    SwitchFabric* fabric_ = nullptr;
    TimeSync* timeSync_ = nullptr;
    std::vector<std::uint32_t> words_;
    std::array<std::array<std::uint32_t, OKU_ANVL_NUM_STATS>, OKU_ANVL_NUM_PORTS> stats_{};
    std::array<Mac, OKU_ANVL_NUM_MAC_PORTS> macs_{};
    std::array<Wire*, OKU_ANVL_NUM_MAC_PORTS> lines_{};
    std::array<std::deque<Frame>, OKU_ANVL_NUM_MAC_PORTS> sent_{};
    Frame rewritten_;   // a frame for a back-end as its route rewrote it or the MAC padded it
    bool idleNever_ = false;
    bool resetNever_ = false;
    bool statsIrq_ = false;
    unsigned highCounters_ = 0;   // counters at kStatsIrqThreshold or more
    unsigned irqAtRead_ = 0;
    RegisterWindow<SwitchCore> window_;
    BusMapping mapping_;
};

}  // namespace vsoc
