// The MPU's region table: this SoC's memory map. Everything not covered is strongly ordered
// and not executable (region 0); the tightly coupled memories and on-chip RAM are
// non-cacheable, the external memory holding the image is write-back cached, and the windows
// shared with other cores (the vring pool among them) are shareable, non-cached and not
// executable.
#include "korvo/family/arm/MPU.h"

namespace {
constexpr qel_UInt kStronglyOrderedXn = 0x1100;
constexpr qel_UInt kNormalUncached = 0x0108;
constexpr qel_UInt kNormalWriteBack = 0x010B;
constexpr qel_UInt kSharedUncachedXn = 0x110C;
}  // namespace

const zel_korvo_family_arm_MPU_RegionEntry zel_korvo_family_arm_MPU_regionEntry__A[zel_korvo_family_arm_MPU_numRegions] = {
    {0x00000000, 0x3F, kStronglyOrderedXn},   // 4 GB
    {0x00000000, 0x1D, kNormalUncached},      // 32 KB tightly coupled memory
    {0x41000000, 0x1D, kNormalUncached},      // 32 KB tightly coupled memory
    {0x41010000, 0x1D, kNormalUncached},      // 32 KB tightly coupled memory
    {0x41C00000, 0x27, kNormalWriteBack},     // 1 MB on-chip RAM
    {0x70000000, 0x2D, kNormalWriteBack},     // 8 MB shared on-chip RAM
    {0x80000000, 0x3D, kNormalWriteBack},     // 2 GB external memory: the image
    {0xB8000000, 0x2F, kSharedUncachedXn},    // 16 MB
    {0xB9000000, 0x2F, kSharedUncachedXn},    // 16 MB
    {0xAA000000, 0x2F, kSharedUncachedXn},    // 16 MB: vring pool, first half
    {0xAB000000, 0x2F, kSharedUncachedXn},    // 16 MB: vring pool, second half
    {0xA3000000, 0x27, kSharedUncachedXn},    // 1 MB non-cached window
    {0xA2000000, 0x27, kSharedUncachedXn},    // 1 MB non-cached window
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
};
