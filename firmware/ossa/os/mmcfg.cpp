// The memory manager's arena as the start-up configuration generates it: 256 pages of 3072
// bytes and the seven class sizes.
#include "ossa/os/mem.h"

namespace {
constexpr int kPageSize = 3072;
constexpr int kPageCount = 256;
}  // namespace

const int zel_ossa_config_Global_rawPageSize = kPageSize;
const int zel_ossa_config_Global_rawPageCount = kPageCount;
const uint32_t zel_ossa_config_Global_smallest = 48;
const uint32_t zel_ossa_config_Global_largest = 3072;
const uint32_t zel_ossa_config_Global_Id2Size[MM_CLASSES] = {48, 96, 128, 256, 512, 1536, 3072};
PITENTRY zel_ossa_config_Global_pit[kPageCount];
alignas(8) uint8_t zel_ossa_config_Global_pitBuffer[kPageCount * kPageSize];
