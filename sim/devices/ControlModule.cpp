// The control modules' model: the lock of each partition and the register tables.
#include "sim/devices/ControlModule.h"

namespace vsoc {
namespace {

using Block = ControlModule::Block;

constexpr unsigned partitionOf(std::uint32_t offset)
{
    // Integer division puts every offset of a partition's range on the same index. store() indexes
    // partitions with the result unchecked, so the offset must lie inside the block.
    return offset / OKU_SOC_CTRL_MMR_PARTITION_BYTES;
}

// Plain storage of `bytes` at `Offset`, writable while its partition is unlocked.
template <std::uint32_t Offset>
constexpr Register<Block> stored(const char* name, std::uint32_t bytes = 4)
{
    // Offset is a template argument, so the handlers need no capture. `word` counts 4-byte words
    // from there: word 3 is at Offset + 12. Writes go through store(), which checks the lock for
    // each word.
    return {Offset, bytes, name,
            [](Block& b, unsigned, unsigned word) { return b.load(Offset + 4 * word); },
            [](Block& b, unsigned, unsigned word, std::uint32_t v) { b.store(Offset + 4 * word, v); }};
}

// Read-only words the profile sets.
template <std::uint32_t Offset>
constexpr Register<Block> fused(const char* name, std::uint32_t bytes = 4)
{
    // With no write handler, the value gets in through poke(), which sets the storage directly.
    return {Offset, bytes, name,
            [](Block& b, unsigned, unsigned word) { return b.load(Offset + 4 * word); }, nullptr};
}

// The lock pair of partition P.
template <unsigned P>
constexpr Register<Block> kick0()
{
    // Reads give the lock state, 1 for unlocked and 0 for locked, and not the key last written.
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

// Expands to two table entries. P becomes a template argument, so it must be a constant.
#define CTRL_MMR_LOCKS(P) kick0<P>(), kick1<P>()

// The tables hold offsets within a block, while the SoC map gives full addresses, hence the
// subtraction of each block's base.
constexpr std::uint32_t kMainEnetCtrl = OKU_SOC_CTRL_ENET_CTRL_9G - OKU_SOC_CTRL_MMR_MAIN_BASE;
constexpr std::uint32_t kMcuEnetCtrl = OKU_SOC_CTRL_ENET_CTRL_2G - OKU_SOC_CTRL_MMR_MCU_BASE;
constexpr std::uint32_t kMcuMacFuse = OKU_SOC_CTRL_MAC_EFUSE0 - OKU_SOC_CTRL_MMR_MCU_BASE;

}  // namespace

const Register<Block> ControlModule::kMainRegisters[] = {
    CTRL_MMR_LOCKS(0), CTRL_MMR_LOCKS(1), CTRL_MMR_LOCKS(2), CTRL_MMR_LOCKS(3),
    CTRL_MMR_LOCKS(4), CTRL_MMR_LOCKS(5), CTRL_MMR_LOCKS(6), CTRL_MMR_LOCKS(7),
    stored<kMainEnetCtrl>("ENET_CTRL", 8 * 4),
};

const Register<Block> ControlModule::kWakeupRegisters[] = {
    CTRL_MMR_LOCKS(0), CTRL_MMR_LOCKS(1), CTRL_MMR_LOCKS(2), CTRL_MMR_LOCKS(3),
    CTRL_MMR_LOCKS(4), CTRL_MMR_LOCKS(5), CTRL_MMR_LOCKS(6), CTRL_MMR_LOCKS(7),
};

const Register<Block> ControlModule::kMcuRegisters[] = {
    CTRL_MMR_LOCKS(0), CTRL_MMR_LOCKS(1), CTRL_MMR_LOCKS(2), CTRL_MMR_LOCKS(3),
    fused<kMcuMacFuse>("MAC_EFUSE", 2 * 4),
    stored<kMcuEnetCtrl>("ENET_CTRL"),
};

#undef CTRL_MMR_LOCKS

// A register that was never written reads 0; find() keeps the read from adding an entry.
std::uint32_t Block::load(std::uint32_t offset) const
{
    auto it = regs.find(offset);
    return it == regs.end() ? 0 : it->second;
}

void Block::store(std::uint32_t offset, std::uint32_t value)
{
    // A write to a locked partition is dropped without any sign to the caller.
    if (partitions[partitionOf(offset)].unlocked)
        regs[offset] = value;
}

void Block::writeKick(unsigned partition, unsigned which, std::uint32_t value)
{
    Partition& p = partitions[partition];
    // The first key only arms the sequence. It leaves `unlocked` as it was, so an open partition
    // stays open.
    if (which == 0 && value == OKU_SOC_CTRL_MMR_KICK0_KEY) {
        p.firstKey = true;
        return;
    }
    // The second key counts only straight after the first, and uses it up. Sending the second key
    // again finds firstKey false, falls through and locks the partition.
    if (which == 1 && value == OKU_SOC_CTRL_MMR_KICK1_KEY && p.firstKey) {
        p.firstKey = false;
        p.unlocked = true;
        return;
    }
    // Any other value, or a key out of turn, clears both flags: the partition is locked and the
    // sequence starts over.
    p = Partition{};
}

ControlModule::ControlModule()
    : mainWindow_("main control module", blocks_[Main], kMainRegisters, kBytes, 1),
      wakeupWindow_("wake-up control module", blocks_[Wakeup], kWakeupRegisters, kBytes, 1),
      mcuWindow_("MCU control module", blocks_[Mcu], kMcuRegisters, kBytes, 1)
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
        // Testing the lower bound first keeps the subtraction from wrapping. `offset` is set only
        // on a match; kDomains as the result means that no block holds the address.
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
    // Returns 0 both for an address outside the blocks and for a word never written. It reads
    // storage and not the handlers, so a kick register's address doesn't show the lock state here.
    return d < kDomains ? blocks_[d].load(offset) : 0;
}

void ControlModule::poke(std::uint32_t address, std::uint32_t value)
{
    std::uint32_t offset = 0;
    unsigned d = domainAt(address, offset);
    // Writes past the partition locks, so fused words and profile values can be set while
    // everything is locked.
    if (d < kDomains)
        blocks_[d].regs[offset] = value;
}

void ControlModule::setFusedMac(const std::array<std::uint8_t, 6>& mac)
{
    // The last four bytes go in the first word, the first two in the second. Bytes 1, 2, 3, 4, 5,
    // 6 give 0x03040506 and 0x0102.
    poke(OKU_SOC_CTRL_MAC_EFUSE0, std::uint32_t{mac[2]} << 24 | std::uint32_t{mac[3]} << 16 |
                                      std::uint32_t{mac[4]} << 8 | mac[5]);
    poke(OKU_SOC_CTRL_MAC_EFUSE1, std::uint32_t{mac[0]} << 8 | mac[1]);
}

void ControlModule::resetProfile()
{
    // Clearing the blocks drops stored values and puts the locks back to their initial state, so
    // it has to come before the profile values, which poke() then sets whatever the lock state.
    for (Block& b : blocks_)
        b = Block{};
    for (unsigned port = 0; port < kProfileEnetModes.size(); ++port)
        poke(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * port, kProfileEnetModes[port]);
    poke(OKU_SOC_CTRL_ENET_CTRL_2G, 2);
    setFusedMac(kProfileMac);
}

}  // namespace vsoc
