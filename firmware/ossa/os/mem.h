// The stack's memory manager: small records from a fixed arena of equal pages, each page
// carved into blocks of one of seven size classes, and large buffers from the kernel heap
// behind a marked header.
//
// mmAlloc and mmFree hold interrupts masked over every table update, so they may be called
// from any context, with or without the kernel lock. The bulk calls use the kernel heap and
// its gate: tasks only.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int MM_CLASSES = 7;
constexpr uint32_t MM_BLOCK_USED = 0x8000;      // block header: in use
constexpr uint32_t MM_BLOCK_PAGE_MASK = 0x3FF;  // block header: page index
constexpr uint32_t MM_BULK_MAGIC = 0x87654321;

// One page of the arena.
struct PITENTRY {
    uint8_t* pPageStart;
    uint32_t PageSize;
    uint32_t BlockSize;      // 0: page not assigned
    uint32_t BlockSizeIdx;
    uint32_t BlocksPerPage;
    uint32_t AllocCount;
    uint32_t IdxFreeCheck;   // block at which the next search in this page starts
};
static_assert(sizeof(PITENTRY) == 7 * 4);

// The arena and its class sizes, from the generated start-up configuration.
extern "C" {
extern const int zel_ossa_config_Global_rawPageSize;
extern const int zel_ossa_config_Global_rawPageCount;
extern const uint32_t zel_ossa_config_Global_smallest;
extern const uint32_t zel_ossa_config_Global_largest;
extern const uint32_t zel_ossa_config_Global_Id2Size[MM_CLASSES];
extern PITENTRY zel_ossa_config_Global_pit[];
extern uint8_t zel_ossa_config_Global_pitBuffer[];

// The allocator's figures, read by the report.
struct MMSTATS {
    uint32_t PITCount, PITUsed, PITHigh;
    uint32_t BlockCount[MM_CLASSES], BlockMax[MM_CLASSES], PageCount[MM_CLASSES], PageMax[MM_CLASSES];
    uint32_t mmCalls, mmFrees, mmFails;
    uint32_t mmBulkCalls, mmBulkFails, mmBulkFrees;
};
extern MMSTATS _mmStats;

int _mmInit(void);
void* mmAlloc(uint32_t Size);
void mmFree(void* p);
// Whether the block at p (from mmAlloc) is still allocated; reads only the block's header word,
// never the freed bytes behind it.
bool mmInUse(const void* p);
void* mmBulkAlloc(int32_t Size);
void mmBulkFree(void* pMemory);
// Inline: every packet's headers are copied and cleared through them. The library's copy
// moves whole words whatever the alignment of either end; overlapping ranges are copied as if
// through a buffer. An empty copy may name no buffer at all.
inline void mmCopy(void* pDst, const void* pSrc, uint32_t len)
{
    if (len) std::memmove(pDst, pSrc, len);
}
inline void mmZeroInit(void* pDst, uint32_t len)
{
    if (len) std::memset(pDst, 0, len);
}

// The report: figures, pages in use and (CallMode non-zero) every allocated block's first
// word; CallMode 2 then closes the page table. pPrn null prints nothing.
typedef int (*MM_PrintFxn)(const char* fmt, ...);
void _mmCheck(uint32_t CallMode, MM_PrintFxn pPrn);
}
