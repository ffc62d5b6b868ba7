// Memory protection unit: loads the region table at reset and switches the MPU and its
// background region on. A higher region number takes precedence where regions overlap.
#pragma once

#include "qel/runtime/Types.h"

struct zel_korvo_family_arm_MPU_RegionEntry {
    qel_UInt baseAddress;
    qel_UInt sizeAndEnable;   // bit 0 enable, bits 5..1 size N (2^(N+1) bytes), 15..8 sub-regions off
    qel_UInt regionAttrs;     // bit 12 XN, 10..8 AP, 5..3 TEX, 2 S, 1 C, 0 B
};

enum { zel_korvo_family_arm_MPU_numRegions = 16 };

extern "C" {
// The region table, part of the static configuration.
extern const zel_korvo_family_arm_MPU_RegionEntry
    zel_korvo_family_arm_MPU_regionEntry__A[zel_korvo_family_arm_MPU_numRegions];

void zel_korvo_family_arm_MPU_startup__E(void);
void zel_korvo_family_arm_MPU_enable__E(void);
void zel_korvo_family_arm_MPU_disable__E(void);
}
