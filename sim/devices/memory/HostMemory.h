// Memory as the DMA models reach it: the firmware's physical addresses are addresses of the
// (32-bit) host process, so a model reads and writes rings, descriptors and buffers in place.
// An address the host cannot hold (above 4 GiB), null, or a range that wraps is refused
// before any access; beyond that the firmware's addresses are trusted as the chip's bus
// would trust them. The frame copy here is the one the models that carry frames share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vsoc {

// In 32-bit words, as the checks run per descriptor and buffer: the high word clear, the low
// word not null, and no more bytes than lie between it and 4 GiB (2^32 - low, which is -low in
// 32 bits for a low word that is not null).
inline bool hostReachable(std::uint64_t addr, std::uint64_t bytes)
{
    const auto low = static_cast<std::uint32_t>(addr);
    return (addr >> 32) == 0 && low != 0 && bytes <= std::uint32_t{0u - low};
}

inline void* hostPointer(std::uint64_t addr)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(addr));
}

// Copies a frame between two buffers that do not overlap. Frames are mostly short, where a
// call of the library's copy costs more in its dispatch than in the copy: those go in 16-byte
// blocks (the last block ending at the frame's end), longer ones through the library.
void copyFrame(void* to, const void* from, std::size_t bytes);

template <class T>
T hostLoad(std::uint64_t addr)
{
    T value;
    std::memcpy(&value, hostPointer(addr), sizeof value);
    return value;
}

template <class T>
void hostStore(std::uint64_t addr, const T& value)
{
    std::memcpy(hostPointer(addr), &value, sizeof value);
}

}  // namespace vsoc
