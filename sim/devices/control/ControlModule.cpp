// The control modules' model: the lock of each partition and the register tables.
#include "sim/devices/control/ControlModule.h"

#include "oku/src/OkuByteOrder.h"

namespace vsoc {
namespace {

using Block = ControlModule::Block;

// Backs the register windows of three control modules with one Block each: a sparse map of words
// plus the lock state of every partition. Bus accesses go through the register tables, whose
// handlers call load(), store() and writeKick(); a store takes effect only after both keys have
// unlocked the partition its offset falls in. Tests and the board profile use peek() and poke(),
// which reach the same map by physical address without the lock. resetProfile() brings back the
// starting state and also runs at construction.
constexpr unsigned partitionOf(std::uint32_t offset)
{
    return offset / OKU_SOC_CTRL_MMR_PARTITION_BYTES;
}

// Plain storage of `bytes` at `Offset`, writable while its partition is unlocked.
template <std::uint32_t Offset>
constexpr Register<Block> stored(const char* name, std::uint32_t bytes = 4)
{
    // The offset is a template parameter, so the handlers need no captures. Word 1 of an entry is
    // stored at Offset + 4, under its own key in the map.
    return {Offset, bytes, name,
            [](Block& b, unsigned, unsigned word) { return b.load(Offset + 4 * word); },
            [](Block& b, unsigned, unsigned word, std::uint32_t v) { b.store(Offset + 4 * word, v); }};
}

// Read-only words the profile sets.
template <std::uint32_t Offset>
constexpr Register<Block> fused(const char* name, std::uint32_t bytes = 4)
{
    // With no write handler the bus cannot change these words; poke() is the way to set them.
    return {Offset, bytes, name,
            [](Block& b, unsigned, unsigned word) { return b.load(Offset + 4 * word); }, nullptr};
}

// The lock pair of partition P.
template <unsigned P>
constexpr Register<Block> kick0()
{
    return {P * OKU_SOC_CTRL_MMR_PARTITION_BYTES + OKU_SOC_CTRL_MMR_KICK0, 4, "LOCK_KICK0",
            [](Block& b, unsigned, unsigned) { return std::uint32_t{b.partitions[P].unlocked}; },
            [](Block& b, unsigned, unsigned, std::uint32_t v) { b.writeKick(P, 0, v); }};
}
template <unsigned P>
constexpr Register<Block> kick1()
{
    return {P * OKU_SOC_CTRL_MMR_PARTITION_BYTES + OKU_SOC_CTRL_MMR_KICK1, 4, "LOCK_KICK1", nullptr,
            [](Block& b, unsigned, unsigned, std::uint32_t v) { b.writeKick(P, 1, v); }};
}

// The DDR frequency-change request (read) and acknowledge (write, behind the lock).
constexpr Register<Block> ddrFreqRequest()
{
    return {OKU_SOC_DDR_FREQ_REQ - OKU_SOC_CTRL_MMR_MAIN_BASE, 4, "DDR_FREQ_REQ",
            [](Block& b, unsigned, unsigned) { return b.ddr != nullptr ? b.ddr->freqRequest() : 0u; }, nullptr};
}
constexpr Register<Block> ddrFreqAck()
{
    constexpr std::uint32_t kAck = OKU_SOC_DDR_FREQ_ACK - OKU_SOC_CTRL_MMR_MAIN_BASE;
    return {kAck, 4, "DDR_FREQ_ACK", [](Block& b, unsigned, unsigned) { return b.load(kAck); },
            [](Block& b, unsigned, unsigned, std::uint32_t v) {
                // store() refuses silently, so the lock is tested here as well; otherwise an
                // acknowledge written while locked would still reach the DDR model.
                if (!b.partitions[partitionOf(kAck)].unlocked)
                    return;
                b.store(kAck, v);
                if (b.ddr != nullptr)
                    b.ddr->freqAcknowledge(v);
            }};
}

// Expands to two table entries, so a partition's two kick registers are listed together.
#define CTRL_MMR_LOCKS(P) kick0<P>(), kick1<P>()

constexpr std::uint32_t kMainEnetCtrl = OKU_SOC_CTRL_ENET_CTRL_9G - OKU_SOC_CTRL_MMR_MAIN_BASE;
constexpr std::uint32_t kMcuEnetCtrl = OKU_SOC_CTRL_ENET_CTRL_2G - OKU_SOC_CTRL_MMR_MCU_BASE;
constexpr std::uint32_t kMcuMacFuse = OKU_SOC_CTRL_MAC_EFUSE0 - OKU_SOC_CTRL_MMR_MCU_BASE;

}  // namespace

const Register<Block> ControlModule::kMainRegisters[] = {
    CTRL_MMR_LOCKS(0), CTRL_MMR_LOCKS(1), CTRL_MMR_LOCKS(2), CTRL_MMR_LOCKS(3),
    CTRL_MMR_LOCKS(4), CTRL_MMR_LOCKS(5), CTRL_MMR_LOCKS(6), CTRL_MMR_LOCKS(7),
    stored<kMainEnetCtrl>("ENET_CTRL", 8 * 4),
    stored<OKU_SOC_CTRL_TAVI_CTRL0 - OKU_SOC_CTRL_MMR_MAIN_BASE>("TAVI_CTRL", 2 * 4),
    stored<OKU_SOC_CTRL_TAVI_CTRL2 - OKU_SOC_CTRL_MMR_MAIN_BASE>("TAVI_CTRL2", 2 * 4),
    ddrFreqRequest(),
    ddrFreqAck(),
    stored<0x4080>("SERDES_LN_CTRL", 0x50),
    stored<0x8070>("SERDES_REFCLK_OUT", 4 * 4),
    stored<0x8340>("SERDES_REFCLK_SEL_CT"),
    stored<0x8400>("SERDES_REFCLK_SEL", 0x40),
    stored<0x18090>("SERDES_REFCLK_OUT_SRC", 2 * 4),
    stored<OKU_SOC_CTRL_ANVL9G_PORT_CLK_CTRL - OKU_SOC_CTRL_MMR_MAIN_BASE>("ANVL9G_PORT_CLK_CTRL"),
    stored<OKU_SOC_PADCFG_MAIN_BASE - OKU_SOC_CTRL_MMR_MAIN_BASE>("PADCONFIG", OKU_SOC_PADCFG_BYTES),
    stored<OKU_SOC_PADCFG_PROXY_MAIN_BASE - OKU_SOC_CTRL_MMR_MAIN_BASE>("PADCFG_PROXY", OKU_SOC_PADCFG_PROXY_BYTES),
};

const Register<Block> ControlModule::kWakeupRegisters[] = {
    CTRL_MMR_LOCKS(0), CTRL_MMR_LOCKS(1), CTRL_MMR_LOCKS(2), CTRL_MMR_LOCKS(3),
    CTRL_MMR_LOCKS(4), CTRL_MMR_LOCKS(5), CTRL_MMR_LOCKS(6), CTRL_MMR_LOCKS(7),
    stored<OKU_SOC_PADCFG_WKUP_BASE - OKU_SOC_CTRL_MMR_WKUP_BASE>("PADCONFIG", OKU_SOC_PADCFG_BYTES),
    stored<OKU_SOC_PADCFG_PROXY_WKUP_BASE - OKU_SOC_CTRL_MMR_WKUP_BASE>("PADCFG_PROXY", OKU_SOC_PADCFG_PROXY_BYTES),
};

const Register<Block> ControlModule::kMcuRegisters[] = {
    CTRL_MMR_LOCKS(0), CTRL_MMR_LOCKS(1), CTRL_MMR_LOCKS(2), CTRL_MMR_LOCKS(3), CTRL_MMR_LOCKS(4),
    fused<kMcuMacFuse>("MAC_EFUSE", 2 * 4),
    stored<kMcuEnetCtrl>("ENET_CTRL"),
    stored<OKU_SOC_CTRL_ANVL2G_PORT_CLK_CTRL - OKU_SOC_CTRL_MMR_MCU_BASE>("ANVL2G_PORT_CLK_CTRL"),
};

#undef CTRL_MMR_LOCKS

std::uint32_t Block::load(std::uint32_t offset) const
{
    // A lookup with find() adds no entry, and a word never written reads 0.
    auto it = regs.find(offset);
    return it == regs.end() ? 0 : it->second;
}

void Block::store(std::uint32_t offset, std::uint32_t value)
{
    // The lock is that of the partition holding the offset, and ignoresWrites matches the exact
    // word offset. In both cases the old value stays and the writer gets no error, so only a
    // read-back tells.
    if (partitions[partitionOf(offset)].unlocked && ignoresWrites.count(offset) == 0)
        regs[offset] = value;
}

void Block::writeKick(unsigned partition, unsigned which, std::uint32_t value)
{
    // A stuck partition returns before any state changes, so it stays locked or unlocked as it
    // was.
    Partition& p = partitions[partition];
    if (p.stuck)
        return;
    // The first key only arms the pair and leaves the lock as it is, so writing it to an unlocked
    // partition does not relock it.
    if (which == 0 && value == OKU_SOC_CTRL_MMR_KICK0_KEY) {
        p.firstKey = true;
        return;
    }
    if (which == 1 && value == OKU_SOC_CTRL_MMR_KICK1_KEY && p.firstKey) {
        p.firstKey = false;
        p.unlocked = true;
        return;
    }
    // Anything else relocks and also forgets the first key: the second key written alone, or
    // repeated after a successful unlock, ends up here. The stuck flag is already false at this
    // point, so the full reset loses nothing.
    p = Partition{};
}

ControlModule::ControlModule()
    // The main window crosses to the SoC's stack: the last DDR frequency acknowledge maps the
    // DDR space on the bus, model work beyond the module's own registers.
    : mainWindow_("main control module", blocks_[Main], kMainRegisters, kBytes, 1),
      wakeupWindow_("wake-up control module", blocks_[Wakeup], kWakeupRegisters, kBytes, 1, WindowAccess::Leaf),
      mcuWindow_("MCU control module", blocks_[Mcu], kMcuRegisters, kBytes, 1, WindowAccess::Leaf)
{
    resetProfile();
}

void ControlModule::attach(Bus& bus)
{
    mapping_.map(bus, kBases[Main], mainWindow_);
    mapping_.map(bus, kBases[Wakeup], wakeupWindow_);
    mapping_.map(bus, kBases[Mcu], mcuWindow_);
}

unsigned ControlModule::domainAt(std::uint32_t address, std::uint32_t& offset)
{
    for (unsigned d = 0; d < kDomains; ++d) {
        // The lower bound is tested first, so the unsigned subtraction cannot wrap for an address
        // below the base.
        if (address >= kBases[d] && address - kBases[d] < kBytes) {
            offset = address - kBases[d];
            return d;
        }
    }
    return kDomains;
}

std::uint32_t ControlModule::peek(std::uint32_t address) const
{
    std::uint32_t offset = 0;
    unsigned d = domainAt(address, offset);
    return d < kDomains ? blocks_[d].load(offset) : 0;
}

void ControlModule::poke(std::uint32_t address, std::uint32_t value)
{
    std::uint32_t offset = 0;
    unsigned d = domainAt(address, offset);
    // Writes the map directly, past the lock and ignoresWrites, and without telling the DDR model
    // even at the acknowledge register. An address outside the three modules is dropped.
    if (d < kDomains)
        blocks_[d].regs[offset] = value;
}

void ControlModule::setIgnoresWrites(std::uint32_t address, bool on)
{
    std::uint32_t offset = 0;
    unsigned d = domainAt(address, offset);
    if (d == kDomains)
        return;
    if (on)
        blocks_[d].ignoresWrites.insert(offset);
    else
        blocks_[d].ignoresWrites.erase(offset);
}

void ControlModule::setLockStuck(Domain d, unsigned partition, bool on)
{
    blocks_[d].partitions[partition].stuck = on;
}

void ControlModule::setFusedMac(const std::array<std::uint8_t, 6>& mac)
{
    // The last four bytes go in the first word and the leading two in the second: the profile
    // address 02 76 6E 00 00 01 gives 0x6E000001 and 0x0276.
    poke(OKU_SOC_CTRL_MAC_EFUSE0, OKU_getBe32(mac.data() + 2));
    poke(OKU_SOC_CTRL_MAC_EFUSE1, OKU_getBe16(mac.data()));
}

void ControlModule::resetProfile()
{
    for (Block& b : blocks_) {
        // The handshake pointer is wiring set from outside, not register state, so it is carried
        // over the reset. Everything else in the block goes, including stuck locks and ignored
        // offsets.
        DdrFreqHandshake* ddr = b.ddr;
        b = Block{};
        b.ddr = ddr;
    }
    // The partitions have just been locked again, so store() would drop these values; poke() gets
    // them in. Port 1, for example, gets mode 4 at the base address plus 4.
    for (unsigned port = 0; port < kProfileEnetModes.size(); ++port)
        poke(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * port, kProfileEnetModes[port]);
    poke(OKU_SOC_CTRL_ENET_CTRL_2G, 2);
    setFusedMac(kProfileMac);
}

}  // namespace vsoc
