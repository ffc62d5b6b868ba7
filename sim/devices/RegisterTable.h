// A device model's registers as one table: offset -> name -> read and write behaviour.
// Blocks made of equal pages (a ring's real-time page, a virtual interrupt's block, a channel's
// register block) share one table; an access is decoded into the page number and the register
// of the table, and the behaviour gets both. A register may span several words (a 64-bit
// register seen as two 32-bit halves, a data window): its behaviour also gets the word index
// within it, 0 for the first (lowest) word. Offsets the table does not name read as 0 and
// ignore writes, as reserved space does. The table is indexed by word offset once, when the
// window is built, so an access decodes with one lookup. A window whose registers only read or
// write model state (they may schedule events, never run device work at once) is a leaf: its
// accesses run on the caller's stack.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/Soc.h"

namespace vsoc {

template <class Model>
struct Register {
    using Read = std::uint32_t (*)(Model&, unsigned page, unsigned word);
    using Write = void (*)(Model&, unsigned page, unsigned word, std::uint32_t value);

    std::uint32_t offset;
    std::uint32_t bytes;   // 4 for a plain register, 8 for a 64-bit one, more for a window
    const char* name;
    Read read;             // null: reads 0
    Write write;           // null: writes are ignored
};

// How a window's accesses run: on the SoC's stack (the default), or as a leaf on the caller's.
enum class WindowAccess { CrossesToSocStack, Leaf };

// `pages` pages of `stride` bytes, mapped at one base address, all decoded by one table.
template <class Model>
class RegisterWindow final : public Device {
public:
    RegisterWindow(const char* name, Model& model, std::span<const Register<Model>> table,
                   std::uint32_t stride, unsigned pages,
                   WindowAccess access = WindowAccess::CrossesToSocStack)
        : name_(name), model_(model), table_(table), stride_(stride), pages_(pages),
          leaf_(access == WindowAccess::Leaf), byWord_((stride + 3) / 4, kNone)
    {
        for (std::size_t i = table.size(); i-- > 0;)   // the first of overlapping entries wins
            for (std::uint32_t at = table[i].offset; at - table[i].offset < table[i].bytes && at < stride;
                 at += 4)
                byWord_[at / 4] = static_cast<std::uint16_t>(i);
    }

    const char* name() const override { return name_; }
    bool leaf() const override { return leaf_; }
    std::uint32_t bytes() const { return stride_ * pages_; }

    std::uint32_t read32(std::uint32_t offset) override
    {
        unsigned word = 0;
        const Register<Model>* r = decode(offset, word);
        return r != nullptr && r->read != nullptr ? r->read(model_, offset / stride_, word) : 0;
    }

    void write32(std::uint32_t offset, std::uint32_t value) override
    {
        unsigned word = 0;
        const Register<Model>* r = decode(offset, word);
        if (r != nullptr && r->write != nullptr)
            r->write(model_, offset / stride_, word, value);
    }

private:
    static constexpr std::uint16_t kNone = UINT16_MAX;

    const Register<Model>* decode(std::uint32_t offset, unsigned& word) const
    {
        std::uint32_t within = offset % stride_;
        std::uint16_t i = byWord_[within / 4];
        if (i == kNone)
            return nullptr;
        const Register<Model>& r = table_[i];
        word = (within - r.offset) / 4;
        return &r;
    }

    const char* name_;
    Model& model_;
    std::span<const Register<Model>> table_;
    std::uint32_t stride_;
    unsigned pages_;
    bool leaf_;
    std::vector<std::uint16_t> byWord_;   // word offset within a page -> table entry
};

// A leaf window of equal pages whose model decodes the offset within a page itself, for the
// hottest blocks: an access is one call into the model's decode with the page and the offset
// in it, where a table costs a second call per access.
template <class Model, std::uint32_t PageBytes,
          std::uint32_t (Model::*Read)(unsigned page, std::uint32_t offset),
          void (Model::*Write)(unsigned page, std::uint32_t offset, std::uint32_t value)>
class DecodedWindow final : public Device {
public:
    static_assert((PageBytes & (PageBytes - 1)) == 0, "pages of a power of two bytes");
    DecodedWindow(const char* name, Model& model) : name_(name), model_(model) {}
    const char* name() const override { return name_; }
    bool leaf() const override { return true; }
    std::uint32_t read32(std::uint32_t offset) override
    {
        return (model_.*Read)(offset / PageBytes, offset % PageBytes);
    }
    void write32(std::uint32_t offset, std::uint32_t value) override
    {
        (model_.*Write)(offset / PageBytes, offset % PageBytes, value);
    }

private:
    const char* name_;
    Model& model_;
};

// The windows a model has mapped on the bus, unmapped again when the model goes. Declared
// after the windows, so it goes first.
class BusMapping {
public:
    BusMapping() = default;
    BusMapping(const BusMapping&) = delete;
    BusMapping& operator=(const BusMapping&) = delete;
    ~BusMapping()
    {
        for (Device* d : mapped_)
            bus_->unmap(*d);
    }

    template <class Model>
    void map(Bus& bus, std::uint32_t base, RegisterWindow<Model>& window)
    {
        map(bus, base, window.bytes(), window);
    }
    void map(Bus& bus, std::uint32_t base, std::uint32_t bytes, Device& device)
    {
        bus_ = &bus;
        bus.map(base, bytes, device);
        mapped_.push_back(&device);
    }

private:
    Bus* bus_ = nullptr;
    std::vector<Device*> mapped_;
};

// The half `word` (0 low, 1 high) of a 64-bit register.
inline std::uint32_t halfOf(std::uint64_t value, unsigned word)
{
    return static_cast<std::uint32_t>(value >> (32 * word));
}

}  // namespace vsoc
