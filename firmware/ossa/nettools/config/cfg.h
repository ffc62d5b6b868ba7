// The configuration database: the stack's run-time configuration as tagged entries.
//
// A configuration does nothing with its entries itself: while it is active, adding an entry
// runs its tag's service callback with "add" and removing one with "remove", and activating or
// deactivating it runs the callbacks for every entry in the configuration's tag order. Every
// lookup hands out a referenced entry handle that the caller gives back. A null configuration
// handle means the default configuration (except for CfgFree).
//
// Each configuration has its own recursive owner lock, held over its lists and its callbacks;
// the callbacks take the kernel lock inside, so no caller may hold the kernel lock here.
#pragma once

#include <cstdint>

enum : uint32_t {
    CFG_TAG_OSENV = 1,
    CFG_TAG_IPSTACK = 2,
    CFG_TAG_SERVICE = 3,
    CFG_TAG_IFADDR = 4,
    CFG_TAG_ROUTE = 5,
    CFG_TAG_LEASECLIENT = 6,
    CFG_TAG_SYSTEMINFO = 7,
    CFG_TAG_ACCOUNT = 8,
    CFG_MAXTAG = 16,
};
// The boot task's stack size: OS item 10, the last of the OS settings' items.
enum : uint32_t { CFGITEM_OS_TASKSTKBOOT = 10 };
enum : uint32_t { CFG_OP_REMOVE = 0, CFG_OP_ADD = 1 };
enum : uint32_t { CFG_ADD_UNIQUE = 1, CFG_ADD_DUPLICATE = 2, CFG_ADD_NOSAVE = 4 };
enum : int {
    CFGERR_BADHANDLE = -1,
    CFGERR_BADPARAM = -2,
    CFGERR_NOMEM = -3,
    CFGERR_REFERROR = -4,
    CFGERR_NOCHANGE = -5,
    CFGERR_SERVICEFAIL = -100,   // a failing callback's result v comes back as v - 100
};

struct CFGMAIN;
typedef int (*CFG_SERVICE)(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hCfgEntry);

struct CFGENTRY {
    uint32_t Type;      // HTYPE_CFGENTRY
    uint32_t RefCount;  // 1 at creation (the list's); never above 0xFFFF
    CFGENTRY* pNext;    // next entry of the same tag
    uint32_t Active;    // the callback ran for "add" and not yet for "remove"
    uint32_t NoSave;
    CFGMAIN* hCfg;      // owner; null once removed
    uint32_t Tag;
    uint32_t Item;
    int32_t DataSize;
    uint8_t UserData[];   // the caller's data, right behind the header
};

struct CFGMAIN {
    uint32_t Type;      // HTYPE_CFG; 0 once destroyed
    uint32_t Active;
    void* hOwner;       // task that holds the lock
    void* hSem;
    uint32_t OwnCnt;
    uint32_t OpenOrder[CFG_MAXTAG];
    uint32_t CloseOrder[CFG_MAXTAG];
    CFGENTRY* pCfgEntry[CFG_MAXTAG];   // entries of tag n in slot n-1, in order of addition
    CFG_SERVICE pCbService[CFG_MAXTAG];
};

extern "C" {
void* CfgNew(void);
void CfgFree(void* hCfg);
void CfgSetDefault(void* hCfg);
int CfgSetExecuteOrder(void* hCfg, uint32_t Tags, const uint32_t* pOpenOrder, const uint32_t* pCloseOrder);
int CfgSetService(void* hCfg, uint32_t Tag, CFG_SERVICE pCb);
int CfgExecute(void* hCfg, uint32_t fExecute);
int CfgAddEntry(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Mode, int32_t Size, const void* pData,
                void** phCfgEntry);
int CfgRemoveEntry(void* hCfg, void* hCfgEntry);
int CfgGetEntryCnt(void* hCfg, uint32_t Tag, uint32_t Item);
int CfgGetEntry(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Index, void** phCfgEntry);
int CfgGetNextEntry(void* hCfg, void* hCfgEntry, void** phCfgEntryNext);
int CfgGetImmediate(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Instance, int32_t MaxSize, void* pData);
int CfgEntryRef(void* hCfgEntry);
int CfgEntryDeRef(void* hCfgEntry);
int CfgEntryGetData(void* hCfgEntry, int32_t* pSize, void* pData);
int CfgEntryInfo(void* hCfgEntry, int32_t* pSize, uint8_t** ppData);
}
