// The configuration database.
#include "ossa/nettools/config/cfg.h"

#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"

namespace {

constexpr uint32_t kPermanentRefs = 0xFFFF;

CFGMAIN* hCfgDefault;

bool valid_tag(uint32_t Tag) { return Tag >= 1 && Tag <= CFG_MAXTAG; }

// The configuration a handle names (null: the default), or null when it is not one.
CFGMAIN* resolve(void* hCfg)
{
    auto* cfg = static_cast<CFGMAIN*>(hCfg ? hCfg : hCfgDefault);
    return (cfg && cfg->Type == HTYPE_CFG) ? cfg : nullptr;
}

CFGENTRY* entry(void* h)
{
    auto* e = static_cast<CFGENTRY*>(h);
    return (e && e->Type == HTYPE_CFGENTRY) ? e : nullptr;
}

// The recursive owner lock; outside any task it is not taken.
void _CfgAcquire(CFGMAIN* cfg)
{
    void* self = TaskSelf();
    if (!self) return;
    if (cfg->hOwner == self) {
        ++cfg->OwnCnt;
        return;
    }
    SemPend(cfg->hSem, OSSA_WAIT_FOREVER);
    cfg->OwnCnt = 1;
    cfg->hOwner = self;
}

void _CfgRelease(CFGMAIN* cfg)
{
    void* self = TaskSelf();
    if (!self || cfg->hOwner != self) return;
    if (--cfg->OwnCnt == 0) {
        cfg->hOwner = nullptr;
        SemPost(cfg->hSem);
    }
}

// The first entry from e on whose tag, item and size match (0 in the query matches any) and,
// when data is given, whose bytes equal it.
CFGENTRY* _CfgEntryScan(CFGENTRY* e, uint32_t Tag, uint32_t Item, int32_t Size, const void* pData)
{
    for (; e; e = e->pNext) {
        if ((Tag && e->Tag != Tag) || (Item && e->Item != Item) || (Size && e->DataSize != Size)) continue;
        if (pData && std::memcmp(e->UserData, pData, static_cast<size_t>(e->DataSize)) != 0) continue;
        return e;
    }
    return nullptr;
}

// An entry identical to the one being added: same tag, item, size and bytes. An empty entry is
// identical only to another empty one.
CFGENTRY* find_identical(CFGMAIN* cfg, uint32_t Tag, uint32_t Item, int32_t Size, const void* pData)
{
    for (CFGENTRY* e = cfg->pCfgEntry[Tag - 1]; (e = _CfgEntryScan(e, Tag, Item, Size, Size ? pData : nullptr));
         e = e->pNext)
        if (e->DataSize == Size) return e;
    return nullptr;
}

int _CfgEntryProcess(CFGMAIN* cfg, CFGENTRY* e, uint32_t Op)
{
    CFG_SERVICE cb = cfg->pCbService[e->Tag - 1];
    if (!cb) return 0;
    int r = cb(cfg, e->Tag, e->Item, Op, e);
    return r < 0 ? r + CFGERR_SERVICEFAIL : r;
}

void append(CFGMAIN* cfg, CFGENTRY* e)
{
    CFGENTRY** at = &cfg->pCfgEntry[e->Tag - 1];
    while (*at) at = &(*at)->pNext;
    *at = e;
}

void unlink(CFGMAIN* cfg, CFGENTRY* e)
{
    for (CFGENTRY** at = &cfg->pCfgEntry[e->Tag - 1]; *at; at = &(*at)->pNext) {
        if (*at == e) {
            *at = e->pNext;
            break;
        }
    }
    e->pNext = nullptr;
    e->hCfg = nullptr;
}

void fill_default_order(uint32_t* order)
{
    for (uint32_t i = 0; i < CFG_MAXTAG; ++i) order[i] = i + 1;
}

}  // namespace

void* CfgNew(void)
{
    auto* cfg = static_cast<CFGMAIN*>(mmAlloc(sizeof(CFGMAIN)));
    if (!cfg) return nullptr;
    mmZeroInit(cfg, sizeof(CFGMAIN));
    cfg->hSem = SemCreate(1);
    if (!cfg->hSem) {
        mmFree(cfg);
        return nullptr;
    }
    fill_default_order(cfg->OpenOrder);
    fill_default_order(cfg->CloseOrder);
    cfg->Type = HTYPE_CFG;
    return cfg;
}

void CfgFree(void* hCfg)
{
    auto* cfg = static_cast<CFGMAIN*>(hCfg);
    if (!cfg || cfg->Type != HTYPE_CFG) return;
    _CfgAcquire(cfg);
    if (hCfgDefault == cfg) hCfgDefault = nullptr;
    if (cfg->Active) CfgExecute(cfg, 0);
    for (uint32_t t = 0; t < CFG_MAXTAG; ++t) {
        while (CFGENTRY* e = cfg->pCfgEntry[t]) {
            CfgEntryRef(e);
            CfgRemoveEntry(cfg, e);
        }
    }
    cfg->Type = 0;
    // The lock is given back before its semaphore goes, so the semaphore is deleted free.
    _CfgRelease(cfg);
    SemDelete(cfg->hSem);
    mmFree(cfg);
}

void CfgSetDefault(void* hCfg) { hCfgDefault = static_cast<CFGMAIN*>(hCfg); }

int CfgSetExecuteOrder(void* hCfg, uint32_t Tags, const uint32_t* pOpenOrder, const uint32_t* pCloseOrder)
{
    CFGMAIN* cfg = resolve(hCfg);
    if (!cfg) return CFGERR_BADHANDLE;
    if (Tags != CFG_MAXTAG || !pOpenOrder || !pCloseOrder) return CFGERR_BADPARAM;
    std::memcpy(cfg->OpenOrder, pOpenOrder, sizeof cfg->OpenOrder);
    std::memcpy(cfg->CloseOrder, pCloseOrder, sizeof cfg->CloseOrder);
    return 0;
}

int CfgSetService(void* hCfg, uint32_t Tag, CFG_SERVICE pCb)
{
    CFGMAIN* cfg = resolve(hCfg);
    if (!cfg) return CFGERR_BADHANDLE;
    if (!valid_tag(Tag)) return CFGERR_BADPARAM;
    cfg->pCbService[Tag - 1] = pCb;
    return 0;
}

int CfgExecute(void* hCfg, uint32_t fExecute)
{
    CFGMAIN* cfg = resolve(hCfg);
    if (!cfg) return CFGERR_BADHANDLE;
    _CfgAcquire(cfg);
    const uint32_t want = fExecute ? 1 : 0;
    if (cfg->Active == want) {
        _CfgRelease(cfg);
        return CFGERR_NOCHANGE;
    }
    cfg->Active = want;
    const uint32_t* order = want ? cfg->OpenOrder : cfg->CloseOrder;
    for (uint32_t slot = 0; slot < CFG_MAXTAG; ++slot) {
        if (!valid_tag(order[slot])) continue;
        // A callback may remove its entry, and free it, or add others: after each one the walk
        // starts again at the head, past the entries already in the configuration's state.
        CFGENTRY* e = cfg->pCfgEntry[order[slot] - 1];
        while (e) {
            if (e->Active == want) {
                e = e->pNext;
                continue;
            }
            e->Active = want;
            _CfgEntryProcess(cfg, e, want ? CFG_OP_ADD : CFG_OP_REMOVE);
            e = cfg->pCfgEntry[order[slot] - 1];
        }
    }
    _CfgRelease(cfg);
    return 0;
}

int CfgAddEntry(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Mode, int32_t Size, const void* pData,
                void** phCfgEntry)
{
    CFGMAIN* cfg = resolve(hCfg);
    if (!cfg) return CFGERR_BADHANDLE;
    if (!valid_tag(Tag) || Size < 0 || (Size > 0 && !pData)) return CFGERR_BADPARAM;
    _CfgAcquire(cfg);
    int result = 0;
    CFGENTRY* e = nullptr;
    bool held = false;
    int count = CfgGetEntryCnt(cfg, Tag, Item);
    if (count < 0) {
        result = count;
    } else if ((Mode & CFG_ADD_UNIQUE) && count > 0) {
        void* old;
        while (CfgGetEntry(cfg, Tag, Item, 1, &old) == 1) CfgRemoveEntry(cfg, old);
    } else if (!(Mode & CFG_ADD_DUPLICATE) && count > 0) {
        e = find_identical(cfg, Tag, Item, Size, pData);
    }
    if (result == 0 && !e) {
        e = static_cast<CFGENTRY*>(mmAlloc(sizeof(CFGENTRY) + static_cast<uint32_t>(Size)));
        if (!e) {
            result = CFGERR_NOMEM;
        } else {
            mmZeroInit(e, sizeof(CFGENTRY));
            *e = {HTYPE_CFGENTRY, 1, nullptr, cfg->Active, (Mode & CFG_ADD_NOSAVE) ? 1u : 0u, cfg, Tag, Item, Size};
            if (Size) mmCopy(e->UserData, pData, static_cast<uint32_t>(Size));
            append(cfg, e);
            // Held across the callback, whose chain may remove the entry again.
            CfgEntryRef(e);
            held = true;
            // A failing callback leaves the entry listed and active; the caller removes it if it must.
            if (cfg->Active) result = _CfgEntryProcess(cfg, e, CFG_OP_ADD);
        }
    }
    if (e && phCfgEntry) {
        CfgEntryRef(e);
        *phCfgEntry = e;
    }
    if (held) CfgEntryDeRef(e);
    _CfgRelease(cfg);
    return result;
}

int CfgRemoveEntry(void* hCfg, void* hCfgEntry)
{
    CFGMAIN* cfg = resolve(hCfg);
    CFGENTRY* e = entry(hCfgEntry);
    if (!cfg || !e) return CFGERR_BADHANDLE;
    if (e->hCfg && e->hCfg != cfg) return CFGERR_BADPARAM;
    _CfgAcquire(cfg);
    if (e->hCfg) {
        unlink(cfg, e);
        if (e->Active) {
            e->Active = 0;
            _CfgEntryProcess(cfg, e, CFG_OP_REMOVE);
        }
        CfgEntryDeRef(e);
    }
    CfgEntryDeRef(e);
    _CfgRelease(cfg);
    return 0;
}

int CfgGetEntryCnt(void* hCfg, uint32_t Tag, uint32_t Item)
{
    void* e;
    int r = CfgGetEntry(hCfg, Tag, Item, 1, &e);
    int count = 0;
    while (r == 1) {
        ++count;
        r = CfgGetNextEntry(hCfg, e, &e);
    }
    return r < 0 ? r : count;
}

int CfgGetEntry(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Index, void** phCfgEntry)
{
    CFGMAIN* cfg = resolve(hCfg);
    if (!cfg) return CFGERR_BADHANDLE;
    if (!valid_tag(Tag) || Index == 0) return 0;
    _CfgAcquire(cfg);
    CFGENTRY* e = _CfgEntryScan(cfg->pCfgEntry[Tag - 1], Tag, Item, 0, nullptr);
    for (uint32_t i = 1; e && i < Index; ++i) e = _CfgEntryScan(e->pNext, Tag, Item, 0, nullptr);
    if (e && phCfgEntry) {
        CfgEntryRef(e);
        *phCfgEntry = e;
    }
    _CfgRelease(cfg);
    return e ? 1 : 0;
}

int CfgGetNextEntry(void* hCfg, void* hCfgEntry, void** phCfgEntryNext)
{
    CFGMAIN* cfg = resolve(hCfg);
    CFGENTRY* e = entry(hCfgEntry);
    if (!cfg || !e) return CFGERR_BADHANDLE;
    if (e->hCfg && e->hCfg != cfg) return CFGERR_BADPARAM;
    _CfgAcquire(cfg);
    CFGENTRY* next = e->hCfg ? _CfgEntryScan(e->pNext, e->Tag, e->Item, 0, nullptr) : nullptr;
    CfgEntryDeRef(e);
    if (next && phCfgEntryNext) {
        CfgEntryRef(next);
        *phCfgEntryNext = next;
    }
    _CfgRelease(cfg);
    return next ? 1 : 0;
}

int CfgGetImmediate(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Instance, int32_t MaxSize, void* pData)
{
    void* e;
    if (!pData || CfgGetEntry(hCfg, Tag, Item, Instance, &e) != 1) return 0;
    int32_t size = MaxSize;
    int copied = CfgEntryGetData(e, &size, pData);
    CfgEntryDeRef(e);
    return copied > 0 ? copied : 0;
}

int CfgEntryRef(void* hCfgEntry)
{
    CFGENTRY* e = entry(hCfgEntry);
    if (!e) return CFGERR_BADHANDLE;
    if (e->RefCount != kPermanentRefs) ++e->RefCount;
    return 0;
}

int CfgEntryDeRef(void* hCfgEntry)
{
    CFGENTRY* e = entry(hCfgEntry);
    if (!e) return CFGERR_BADHANDLE;
    if (e->RefCount >= 2) {
        --e->RefCount;
        return 0;
    }
    if (e->hCfg) {
        DbgPrintf(DBG_WARN, "CfgEntryDeRef: REFERROR");
        return CFGERR_REFERROR;
    }
    e->Type = 0;
    mmFree(e);
    return 0;
}

int CfgEntryGetData(void* hCfgEntry, int32_t* pSize, void* pData)
{
    CFGENTRY* e = entry(hCfgEntry);
    if (!e) return CFGERR_BADHANDLE;
    if (!pSize) return CFGERR_BADPARAM;
    if (*pSize < e->DataSize) {
        *pSize = e->DataSize;
        return 0;
    }
    if (!pData) return CFGERR_BADPARAM;
    mmCopy(pData, e->UserData, static_cast<uint32_t>(e->DataSize));
    return e->DataSize;
}

int CfgEntryInfo(void* hCfgEntry, int32_t* pSize, uint8_t** ppData)
{
    CFGENTRY* e = entry(hCfgEntry);
    if (!e) return CFGERR_BADHANDLE;
    if (pSize) *pSize = e->DataSize;
    if (ppData) *ppData = e->UserData;
    return 0;
}
