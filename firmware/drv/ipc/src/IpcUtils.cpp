// The messaging layers' queue and fixed-block heap. The heap hands out its first free block
// whatever size and alignment is asked: every block has the size the heap was built with.
#include "drv/ipc/IpcUtils.h"

#include <stddef.h>

#include "drv/ipc/Ipc.h"

namespace {
// Provides circular doubly linked queues and a fixed-block heap built on them. The head is itself
// an element of the ring, and an empty queue is a head linked to itself. Free heap blocks carry
// the links in their own first bytes, so the heap needs no separate list storage. IpcUtils_Init
// must come before creating a queue or heap; the other operations do not check for it. No lock is
// taken here, so callers must serialise access.
struct IpcUtils_Obj {
    uint32_t state;   // 1 once initialised with a hook record
};
IpcUtils_Obj gIpcUtilsObj;

bool ready() { return gIpcUtilsObj.state == 1; }

void linkBefore(IpcUtils_QElem* at, IpcUtils_QElem* elem)
{
    // Linking before the head appends at the tail. at->prev must be read before it is overwritten;
    // in an empty queue it is the head itself, so the same steps work.
    elem->next = at;
    elem->prev = at->prev;
    at->prev->next = elem;
    at->prev = elem;
}
}  // namespace

int32_t IpcUtils_Init(const Ipc_OsalPrms* prms)
{
    if (!prms) return IPC_EINVALID_PARAMS;
    gIpcUtilsObj.state = 1;
    return IPC_SOK;
}

void IpcUtils_DeInit(void) { gIpcUtilsObj.state = 0; }

int32_t IpcUtils_Qcreate(IpcUtils_QHandle head)
{
    if (!head || !ready()) return IPC_EINVALID_PARAMS;
    head->next = head;
    head->prev = head;
    return IPC_SOK;
}

void IpcUtils_Qput(IpcUtils_QHandle head, IpcUtils_QElem* elem)
{
    if (head && elem) linkBefore(head, elem);
}

void IpcUtils_Qenqueue(IpcUtils_QHandle head, IpcUtils_QElem* elem) { IpcUtils_Qput(head, elem); }

IpcUtils_QElem* IpcUtils_QgetHead(IpcUtils_QHandle head)
{
    if (!head || head->next == head) return nullptr;
    IpcUtils_QElem* first = head->next;
    IpcUtils_Qremove(first);
    return first;
}

// Unlike the neighbouring functions, this one needs a non-null head.
int32_t IpcUtils_QisEmpty(IpcUtils_QHandle head) { return head->next == head ? 1 : 0; }

IpcUtils_QElem* IpcUtils_QgetHeadNode(IpcUtils_QHandle head)
{
    if (!head || head->next == head) return nullptr;
    return head->next;
}

// After the last element this returns the head, so a walk ends by comparing with it.
IpcUtils_QElem* IpcUtils_Qnext(IpcUtils_QElem* elem) { return elem ? elem->next : nullptr; }

void IpcUtils_Qremove(IpcUtils_QElem* elem)
{
    elem->prev->next = elem->next;
    elem->next->prev = elem->prev;
    // Linking the element to itself makes a repeated removal leave the queue alone.
    elem->next = elem;
    elem->prev = elem;
}

int32_t IpcUtils_HeapCreate(IpcUtils_HeapHandle handle, const IpcUtils_HeapParams* params)
{
    if (!params || !params->buf || !handle || !ready()) return IPC_EINVALID_PARAMS;
    // The product is taken in 64 bits: 65536 blocks of 65536 bytes would wrap to 0 in 32 bits and
    // pass.
    if (uint64_t{params->numBlocks} * params->blockSize > params->bufSize) return IPC_EINVALID_PARAMS;
    IpcUtils_Qcreate(&handle->qHandle);
    auto* base = static_cast<uint8_t*>(params->buf);
    // Each block must be large enough and aligned for an IpcUtils_QElem, which is written at its
    // start.
    for (uint32_t i = 0; i < params->numBlocks; ++i)
        IpcUtils_Qput(&handle->qHandle, reinterpret_cast<IpcUtils_QElem*>(base + i * params->blockSize));
    handle->numFreeBlocks = params->numBlocks;
    handle->blockSize = params->blockSize;
    return IPC_SOK;
}

void* IpcUtils_HeapAlloc(IpcUtils_HeapHandle handle, uint32_t, uint32_t)
{
    if (!handle) return nullptr;
    IpcUtils_QElem* block = IpcUtils_QgetHead(&handle->qHandle);
    if (block) --handle->numFreeBlocks;
    // The block is not cleared and still begins with its old links.
    return block;
}

void IpcUtils_HeapFree(IpcUtils_HeapHandle handle, void* block, uint32_t)
{
    if (!handle || !block) return;
    // Freed blocks join the tail and are reused last. Each must come from this heap and be freed
    // once.
    IpcUtils_Qput(&handle->qHandle, static_cast<IpcUtils_QElem*>(block));
    ++handle->numFreeBlocks;
}
