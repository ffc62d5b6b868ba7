// Small utilities of the messaging layers: a circular doubly linked queue and a fixed-block
// heap over a caller's buffer. No locking: callers serialise. Usable once IpcUtils_Init ran
// with a hook record.
#pragma once

#include <stdint.h>

struct Ipc_OsalPrms;

struct IpcUtils_QElem {
    IpcUtils_QElem* next;
    IpcUtils_QElem* prev;
};
typedef IpcUtils_QElem* IpcUtils_QHandle;

struct IpcUtils_HeapParams {
    uint32_t align;
    uint32_t blockSize;
    void* buf;
    uint32_t bufSize;
    uint32_t numBlocks;
};

struct IpcUtils_HeapElem {
    IpcUtils_QElem qHandle;   // the free list
    uint32_t numFreeBlocks;
    uint32_t blockSize;
};
typedef IpcUtils_HeapElem* IpcUtils_HeapHandle;

int32_t IpcUtils_Init(const Ipc_OsalPrms* prms);
void IpcUtils_DeInit(void);

int32_t IpcUtils_Qcreate(IpcUtils_QHandle head);
void IpcUtils_Qput(IpcUtils_QHandle head, IpcUtils_QElem* elem);
void IpcUtils_Qenqueue(IpcUtils_QHandle head, IpcUtils_QElem* elem);
IpcUtils_QElem* IpcUtils_QgetHead(IpcUtils_QHandle head);
int32_t IpcUtils_QisEmpty(IpcUtils_QHandle head);
IpcUtils_QElem* IpcUtils_QgetHeadNode(IpcUtils_QHandle head);
IpcUtils_QElem* IpcUtils_Qnext(IpcUtils_QElem* elem);
void IpcUtils_Qremove(IpcUtils_QElem* elem);

int32_t IpcUtils_HeapCreate(IpcUtils_HeapHandle handle, const IpcUtils_HeapParams* params);
void* IpcUtils_HeapAlloc(IpcUtils_HeapHandle handle, uint32_t size, uint32_t align);
void IpcUtils_HeapFree(IpcUtils_HeapHandle handle, void* block, uint32_t size);
