// The page-and-block allocator and its report.
//
// Every block begins with a header word: the page index in bits 0..9, bit 15 while in use; the
// caller's pointer is the address behind it. A page serves one class until its last block is
// freed. The class computation runs before interrupts are masked; the page and block searches,
// the double-free test and every counter update run with them masked.
//
// In sanitizer builds a free block's bytes behind its header are poisoned from its free to its
// next allocation, so a use after free inside the stack is reported where it happens.
#include "ossa/os/mem.h"

#include <sanitizer/asan_interface.h>

#include "korvo/rts/MemAlloc.h"
#include "ossa/os/osif.h"

MMSTATS _mmStats;

namespace {

#define PIT zel_ossa_config_Global_pit
constexpr uint32_t kHeader = 4;
constexpr uint32_t kBulkHeader = 8;
constexpr int kNoClass = -1;

uint32_t* header_of(void* p) { return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(p) - kHeader); }

uint32_t* block_header(const PITENTRY& e, uint32_t block)
{
    return reinterpret_cast<uint32_t*>(e.pPageStart + block * e.BlockSize);
}

// The bytes a block gives its user (no-ops outside sanitizer builds). A block freed after the
// manager was started afresh lies on a page without a class: nothing to poison there.
void poison_block(uint32_t* hdr, const PITENTRY& e)
{
    if (e.BlockSize > kHeader) ASAN_POISON_MEMORY_REGION(hdr + 1, e.BlockSize - kHeader);
}
void unpoison_block(uint32_t* hdr, const PITENTRY& e) { ASAN_UNPOISON_MEMORY_REGION(hdr + 1, e.BlockSize - kHeader); }

void raise_max(uint32_t& max, uint32_t value)
{
    if (value > max) max = value;
}

// The smallest class whose blocks hold Size bytes behind the header.
int size_class(uint32_t Size)
{
    uint32_t need = Size + kHeader;
    if (Size > zel_ossa_config_Global_largest - kHeader) return kNoClass;
    for (int c = 0; c < MM_CLASSES; ++c)
        if (need <= zel_ossa_config_Global_Id2Size[c]) return c;
    return kNoClass;
}

void mmInitPage(uint32_t PitIdx, int SizeIdx)
{
    PITENTRY& e = PIT[PitIdx];
    e.BlockSize = zel_ossa_config_Global_Id2Size[SizeIdx];
    e.BlockSizeIdx = static_cast<uint32_t>(SizeIdx);
    e.BlocksPerPage = e.PageSize / e.BlockSize;
    e.AllocCount = 0;
    e.IdxFreeCheck = 0;
    // The page may have served another class: its old blocks' poison lies across the new headers.
    ASAN_UNPOISON_MEMORY_REGION(e.pPageStart, e.PageSize);
    for (uint32_t b = 0; b < e.BlocksPerPage; ++b) {
        *block_header(e, b) = PitIdx;
        poison_block(block_header(e, b), e);
    }
    raise_max(_mmStats.PITHigh, ++_mmStats.PITUsed);
    raise_max(_mmStats.PageMax[SizeIdx], ++_mmStats.PageCount[SizeIdx]);
}

void mmUnInitPage(PITENTRY& e)
{
    e.BlockSize = 0;
    --_mmStats.PITUsed;
    --_mmStats.PageCount[e.BlockSizeIdx];
}

// A page of the class with room, else a free page assigned to it: the last free one below the
// highest used page, or the first above it. Negative when there is none.
int find_page(int cls)
{
    uint32_t usedSeen = 0;
    int lastFree = -1;
    for (uint32_t i = 0; i < _mmStats.PITCount; ++i) {
        PITENTRY& e = PIT[i];
        if (e.BlockSize == 0) {
            lastFree = static_cast<int>(i);
        } else {
            ++usedSeen;
            if (e.BlockSizeIdx == static_cast<uint32_t>(cls) && e.AllocCount < e.BlocksPerPage)
                return static_cast<int>(i);
        }
        if (usedSeen == _mmStats.PITUsed && lastFree >= 0) {
            mmInitPage(static_cast<uint32_t>(lastFree), cls);
            return lastFree;
        }
    }
    if (_mmStats.PITUsed != _mmStats.PITCount) DbgPrintf(DBG_ERROR, "mmAlloc: PIT Used Sync");
    return -1;
}

void* fail(uintptr_t key)
{
    ++_mmStats.mmFails;
    OEMSysCritOff(key);
    return nullptr;
}

}  // namespace

int _mmInit(void)
{
    _mmStats.PITUsed = _mmStats.PITHigh = 0;
    int pages = zel_ossa_config_Global_rawPageCount;
    for (int i = 0; i < pages; ++i) {
        PIT[i].pPageStart = zel_ossa_config_Global_pitBuffer + i * zel_ossa_config_Global_rawPageSize;
        PIT[i].PageSize = static_cast<uint32_t>(zel_ossa_config_Global_rawPageSize);
        PIT[i].BlockSize = 0;
    }
    _mmStats.PITCount = pages > 0 ? static_cast<uint32_t>(pages) : 0;
    for (int c = 0; c < MM_CLASSES; ++c)
        _mmStats.BlockCount[c] = _mmStats.BlockMax[c] = _mmStats.PageCount[c] = _mmStats.PageMax[c] = 0;
    return 1;
}

void* mmAlloc(uint32_t Size)
{
    int cls = size_class(Size);
    if (cls == kNoClass) return nullptr;   // oversize: the caller uses the bulk heap or refuses

    uintptr_t key = OEMSysCritOn();
    ++_mmStats.mmCalls;
    int page = find_page(cls);
    if (page < 0) return fail(key);

    PITENTRY& e = PIT[page];
    uint32_t b = e.IdxFreeCheck;
    while (*block_header(e, b) & MM_BLOCK_USED) {
        b = (b + 1) % e.BlocksPerPage;
        if (b == e.IdxFreeCheck) {
            DbgPrintf(DBG_ERROR, "mmAlloc: PIT FreeBlk Sync");
            return fail(key);
        }
    }
    uint32_t* hdr = block_header(e, b);
    *hdr |= MM_BLOCK_USED;
    unpoison_block(hdr, e);
    ++e.AllocCount;
    e.IdxFreeCheck = (b + 1) % e.BlocksPerPage;
    raise_max(_mmStats.BlockMax[cls], ++_mmStats.BlockCount[cls]);
    OEMSysCritOff(key);
    return reinterpret_cast<uint8_t*>(hdr) + kHeader;
}

void mmFree(void* p)
{
    uint32_t* hdr = header_of(p);
    uintptr_t key = OEMSysCritOn();
    // Tested under the mask, so two contexts freeing the same block cannot both pass.
    if (!(*hdr & MM_BLOCK_USED)) {
        OEMSysCritOff(key);
        DbgPrintf(DBG_WARN, "mmFree: Double Free");
        return;
    }
    ++_mmStats.mmFrees;
    PITENTRY& e = PIT[*hdr & MM_BLOCK_PAGE_MASK];
    *hdr &= ~MM_BLOCK_USED;
    poison_block(hdr, e);
    --_mmStats.BlockCount[e.BlockSizeIdx];
    if (--e.AllocCount == 0) mmUnInitPage(e);
    OEMSysCritOff(key);
}

bool mmInUse(const void* p) { return *header_of(const_cast<void*>(p)) & MM_BLOCK_USED; }

void* mmBulkAlloc(int32_t Size)
{
    ++_mmStats.mmBulkCalls;
    uint32_t total = static_cast<uint32_t>(Size) + kBulkHeader;
    auto* block = Size < 0 ? nullptr : static_cast<uint32_t*>(zel_korvo_rts_MemAlloc_alloc(total));
    if (!block) {
        DbgPrintf(DBG_WARN, "mmBulkAlloc(): could not allocate memory.");
        ++_mmStats.mmBulkFails;
        return nullptr;
    }
    block[0] = MM_BULK_MAGIC;
    block[1] = total;
    return block + 2;
}

void mmBulkFree(void* pMemory)
{
    if (!pMemory) {
        DbgPrintf(DBG_ERROR, "mmBulkFree: NULL pointer");
        return;
    }
    uint32_t* block = static_cast<uint32_t*>(pMemory) - 2;
    if (block[0] != MM_BULK_MAGIC) {
        DbgPrintf(DBG_ERROR, "mmBulkFree: Corrupted mem or bad ptr (%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(block)));
        return;
    }
    ++_mmStats.mmBulkFrees;
    zel_korvo_rts_MemAlloc_free(block);
}

void _mmCheck(uint32_t CallMode, MM_PrintFxn pPrn)
{
    if (pPrn) {
        const uint32_t pageSize = static_cast<uint32_t>(zel_ossa_config_Global_rawPageSize);
        for (int i = 0; i < MM_CLASSES; ++i) {
            uint32_t size = zel_ossa_config_Global_Id2Size[i];
            if (i == 0 || i == 4) pPrn("\n");
            pPrn("%4u:%-4u ", _mmStats.BlockMax[i], size);
            uint32_t peakBytes = _mmStats.BlockMax[i] * size;
            if (peakBytes == 0)
                pPrn("        ");
            else
                pPrn("(%3d%%)  ", static_cast<int>(100 * peakBytes / (pageSize * _mmStats.PageMax[i])));
        }
        pPrn("\n(%u/", pageSize * _mmStats.PITHigh);
        pPrn("%u", pageSize * _mmStats.PITCount);
        pPrn(" mmAlloc: %u/%u/%u,", _mmStats.mmCalls, _mmStats.mmFails, _mmStats.mmFrees);
        pPrn(" mmBulk: %u/%u/%u)\n", _mmStats.mmBulkCalls, _mmStats.mmBulkFails, _mmStats.mmBulkFrees);
        if (_mmStats.PITUsed) {
            pPrn("\n");
            for (uint32_t p = 0; p < _mmStats.PITCount; ++p) {
                const PITENTRY& e = PIT[p];
                if (e.BlockSize == 0) continue;
                if (e.AllocCount == 0)
                    pPrn("IE: No blocks in alloced page\n");
                else
                    pPrn("%d blocks alloced in %d byte page\n", static_cast<int>(e.AllocCount), static_cast<int>(e.BlockSize));
                if (CallMode == 0) continue;
                for (uint32_t b = 0; b < e.BlocksPerPage; ++b) {
                    const uint32_t* hdr = block_header(e, b);
                    if (*hdr & MM_BLOCK_USED) pPrn("(%04X)  ", hdr[1]);
                }
                pPrn("\n");
            }
        }
        pPrn("\n");
    }
    if (CallMode == 2) _mmStats.PITCount = 0;
}
