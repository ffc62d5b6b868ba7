// malloc and free. malloc never raises into a caller's block: the heap reports through a
// local block and malloc returns NULL. A size whose header would not fit in 32 bits fails as
// out of memory instead of wrapping into a tiny block.
#include "korvo/rts/MemAlloc.h"

#include <cstdint>

#include "qel/runtime/Error.h"
#include "qel/runtime/Memory.h"

static constexpr size_t kHeaderSize = 8;

void* zel_korvo_rts_MemAlloc_alloc(size_t size)
{
    if (size == 0) return nullptr;
    qel_runtime_Error_Block eb;
    eb.unused = 0;
    qel_runtime_Error_init__E(&eb);
    if (size > SIZE_MAX - kHeaderSize) {
        QEL_RAISE(&eb, qel_runtime_Memory_Module__id, qel_runtime_Error_E_memory, nullptr, size);
        return nullptr;
    }
    const qel_runtime_Memory_Size obtained = static_cast<qel_runtime_Memory_Size>(size + kHeaderSize);
    auto* block = static_cast<qel_UArg*>(qel_runtime_Memory_alloc__E(nullptr, obtained, 0, &eb));
    if (!block) return nullptr;
    block[0] = reinterpret_cast<qel_UArg>(block);
    block[1] = obtained;
    return block + 2;
}

void zel_korvo_rts_MemAlloc_free(void* ptr)
{
    if (!ptr) return;
    const qel_UArg* header = static_cast<const qel_UArg*>(ptr) - 2;
    const qel_UArg block = header[0];
    const qel_UArg size = header[1] + (reinterpret_cast<qel_UArg>(ptr) - block) - kHeaderSize;
    qel_runtime_Memory_free__E(nullptr, reinterpret_cast<qel_Ptr>(block), size);
}
