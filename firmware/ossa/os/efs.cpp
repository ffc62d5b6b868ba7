// The embedded file system: list of file headers from the newest to the oldest, open handles,
// sends through the socket API and the realm check against the configuration's accounts.
#include "ossa/os/efs.h"

#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/os/efspass.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"

EFSSTATS efs_stats;

namespace {

FILEHEADER* pRoot;

constexpr int kDirMax = 76;   // directory characters that fit the realm name with "%R%"
constexpr char kRealmFile[] = "%R%";
constexpr char kNoAccount[sizeof(CI_ACCT::Password)] = {};   // the hash text of a name without an account

// Newest visible header of that name. Kernel lock held.
FILEHEADER* efs_findfile(const char* name)
{
    for (FILEHEADER* pfh = pRoot; pfh; pfh = pfh->pNext)
        if (!(pfh->Flags & EFS_FLAG_DESTROY_PENDING) && !stricmp(pfh->Filename, name)) return pfh;
    return nullptr;
}

// Unlinks, runs the creator's callback and frees. Kernel lock held.
void efs_internal_remove(FILEHEADER* pfh)
{
    for (FILEHEADER** link = &pRoot; *link; link = &(*link)->pNext) {
        if (*link != pfh) continue;
        *link = pfh->pNext;
        pfh->Type = 0;
        if (pfh->pMemMgrCallback) pfh->pMemMgrCallback(pfh->MemMgrArg);
        mmFree(pfh);
        return;
    }
}

FILEPTR* file_ptr(void* stream)
{
    auto* pf = static_cast<FILEPTR*>(stream);
    return (pf && pf->Type == HTYPE_EFSFILEPOINTER) ? pf : nullptr;
}

// Realm of the file's directory, or 0 when none is set; NOTALLOWED for names that may not be
// fetched.
int realm_of(const char* name, int32_t* realm)
{
    char path[EFS_FILENAME_MAX];
    int dir = 0;
    while (dir < kDirMax && name[dir] && name[dir] != '/') ++dir;
    // No '/' among the first characters that fit (a '/' right behind them included).
    if (dir == kDirMax && name[dir] != '\0') return EFS_CHECK_NOTALLOWED;
    const char* rest = name;
    if (name[dir] == '/') {
        ++dir;   // the directory keeps its '/'
        rest = name + dir;
    } else {
        dir = 0;
    }
    if (!stricmp(rest, kRealmFile)) return EFS_CHECK_NOTALLOWED;
    memcpy(path, name, static_cast<size_t>(dir));
    memcpy(path + dir, kRealmFile, sizeof kRealmFile);
    *realm = 0;
    llEnter();
    FILEHEADER* pfh = efs_findfile(path);
    if (pfh && pfh->Length >= static_cast<int32_t>(sizeof(int32_t)) && pfh->pData)
        memcpy(realm, pfh->pData, sizeof *realm);
    llExit();
    return 0;
}

// An account of the default configuration grants the realm to that user and password. A user
// name no account has is refused after a check of the password against no hash, the same work
// as a wrong password's, so the time of a refusal does not tell which names exist.
bool granted(const char* user, const char* pass, int32_t realm)
{
    if (realm < 1 || realm > EFS_REALM_MAX) return false;   // no flag bit exists for it
    void* entry = nullptr;
    if (CfgGetEntry(nullptr, CFG_TAG_ACCOUNT, 1, 1, &entry) <= 0) entry = nullptr;
    bool checked = false, result = false;
    while (entry) {
        CI_ACCT acct;
        int32_t size = sizeof acct;
        if (CfgEntryGetData(entry, &size, &acct) < static_cast<int>(sizeof acct)) break;
        acct.Username[sizeof acct.Username - 1] = '\0';
        acct.Password[sizeof acct.Password - 1] = '\0';
        if (!strcmp(acct.Username, user)) {
            checked = true;
            result = efs_password_matches(acct.Password, pass) && (acct.Flags & (CFG_ACCT_REALM1 << (realm - 1)));
            break;
        }
        void* next = nullptr;
        if (CfgGetNextEntry(nullptr, entry, &next) <= 0) next = nullptr;
        entry = next;
    }
    if (entry) CfgEntryDeRef(entry);
    if (!checked) (void)efs_password_matches(kNoAccount, pass);
    return result;
}

}  // namespace

extern "C" {

void efs_createfile(const char* name, int32_t length, uint8_t* pData)
{
    efs_createfilecb(name, length, pData, nullptr, 0);
}

void efs_createfilecb(const char* name, int32_t length, uint8_t* pData, EFS_DESTROYFUN pllDestroyFun,
                      uint32_t MemMgrArg)
{
    auto* pfh = static_cast<FILEHEADER*>(mmAlloc(sizeof(FILEHEADER)));
    if (!pfh) {
        ++efs_stats.CreateNoMem;
        return;
    }
    pfh->Type = HTYPE_EFSFILEHEADER;
    size_t n = 0;   // the name cut to fit; a copy, no formatter (callers may have small stacks)
    for (; n < sizeof pfh->Filename - 1 && name[n]; ++n) pfh->Filename[n] = name[n];
    pfh->Filename[n] = '\0';
    pfh->Length = length;
    pfh->RefCount = 0;
    pfh->Flags = 0;
    pfh->pMemMgrCallback = pllDestroyFun;
    pfh->MemMgrArg = MemMgrArg;
    pfh->pData = pData;
    llEnter();
    pfh->pNext = pRoot;
    pRoot = pfh;
    llExit();
}

void efs_destroyfile(const char* name)
{
    llEnter();
    if (FILEHEADER* pfh = efs_findfile(name)) {
        if (pfh->RefCount == 0)
            efs_internal_remove(pfh);
        else
            pfh->Flags |= EFS_FLAG_DESTROY_PENDING;
    }
    llExit();
}

void* efs_fopen(const char* name, const char* mode)
{
    if (stricmp(mode, "rb")) return nullptr;
    llEnter();
    FILEPTR* pf = nullptr;
    if (FILEHEADER* pfh = efs_findfile(name)) {
        pf = static_cast<FILEPTR*>(mmAlloc(sizeof(FILEPTR)));
        if (pf) {
            pf->Type = HTYPE_EFSFILEPOINTER;
            pf->pfh = pfh;
            pf->Pos = 0;
            ++pfh->RefCount;
        } else {
            ++efs_stats.OpenNoMem;
        }
    }
    llExit();
    return pf;
}

int efs_fclose(void* stream)
{
    llEnter();
    if (FILEPTR* pf = file_ptr(stream)) {
        FILEHEADER* pfh = pf->pfh;
        pf->Type = 0;
        mmFree(pf);
        if (--pfh->RefCount == 0 && (pfh->Flags & EFS_FLAG_DESTROY_PENDING)) efs_internal_remove(pfh);
    }
    llExit();
    return 0;
}

int32_t efs_getfilesize(void* stream)
{
    FILEPTR* pf = file_ptr(stream);
    return pf ? pf->pfh->Length : 0;
}

int32_t efs_filesend(void* stream, size_t size, SOCKET s)
{
    FILEPTR* pf = file_ptr(stream);
    if (!pf || size == 0 || pf->Pos >= pf->pfh->Length) return 0;
    size_t left = static_cast<size_t>(pf->pfh->Length - pf->Pos);
    int n = static_cast<int>(size < left ? size : left);
    int sent = OSSA_send(s, pf->pfh->pData + pf->Pos, n, 0);
    if (sent < 0) return 0;   // nothing went; 0 ends a sender's loop
    pf->Pos += sent;
    return sent;
}

EFSFUN efs_loadfunction(const char* name)
{
    llEnter();
    FILEHEADER* pfh = efs_findfile(name);
    auto fn = pfh ? reinterpret_cast<EFSFUN>(pfh->pData) : nullptr;
    llExit();
    return fn;
}

int efs_filecheck(const char* name, const char* user, const char* pass, int* prealm)
{
    llEnter();
    bool found = efs_findfile(name) != nullptr;
    llExit();
    if (!found) return EFS_CHECK_NOTFOUND;
    int result = 0;
    size_t len = strlen(name);
    if (len > 4 && !stricmp(name + len - 4, ".cgi")) result = EFS_CHECK_EXECUTE;
    int32_t realm = 0;
    if (int refused = realm_of(name, &realm)) return result | refused;
    if (realm == 0) return result;
    if (pass[0] && granted(user, pass, realm)) return result;
    if (prealm) *prealm = realm;
    return result | EFS_CHECK_AUTH;
}

}  // extern "C"
