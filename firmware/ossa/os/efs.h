// The embedded file system: a flat in-memory table of named read-only files whose data stays
// where its creator keeps it. A name ending in ".cgi" is an executable entry whose data is a
// function. A directory (a name up to its first '/') may hold a realm file "%R%" whose first
// word is the realm number: its files then need an account of the default configuration that
// grants that realm.
//
// The list is guarded by the kernel lock; callers must not hold it (efs_filecheck reads the
// configuration database). Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ossa/stack/sock/socket.h"

// An executable entry's function: the session's socket, the request's content length and its
// argument data.
typedef int (*EFSFUN)(SOCKET s, int length, char* pArgs);
// Run with the creator's argument when a file goes.
typedef void (*EFS_DESTROYFUN)(uint32_t MemMgrArg);

constexpr int EFS_FILENAME_MAX = 80;

struct FILEHEADER {
    uint32_t Type;                  // HTYPE_EFSFILEHEADER; 0 once removed
    FILEHEADER* pNext;
    char Filename[EFS_FILENAME_MAX];   // compared without regard to case
    int32_t Length;
    int32_t RefCount;               // open handles
    uint32_t Flags;                 // EFS_FLAG_DESTROY_PENDING
    EFS_DESTROYFUN pMemMgrCallback;   // or null
    uint32_t MemMgrArg;
    uint8_t* pData;                 // not copied; an executable entry's function
};

struct FILEPTR {
    uint32_t Type;   // HTYPE_EFSFILEPOINTER; 0 once closed
    FILEHEADER* pfh;
    int32_t Pos;
};

enum : uint32_t { EFS_FLAG_DESTROY_PENDING = 0x1 };
enum : int {
    EFS_CHECK_NOTFOUND = 0x1,
    EFS_CHECK_NOTALLOWED = 0x2,
    EFS_CHECK_EXECUTE = 0x4,
    EFS_CHECK_AUTH = 0x8,
};

// Realms an account flag bit exists for: realm n is granted by CFG_ACCT_REALM1 << (n - 1).
constexpr uint32_t CFG_ACCT_REALM1 = 0x1000;
constexpr int32_t EFS_REALM_MAX = 20;

// Account record of the configuration (tag 8, item 1). Password holds the text form of a
// salted, iterated hash of the password (efs_setpassword), never the password itself.
struct CI_ACCT {
    uint32_t Flags;
    char Username[32];
    char Password[32];
};
static_assert(sizeof(CI_ACCT) == 68);
// The longest password an account takes: as much as a login's Basic credentials carry.
constexpr size_t EFS_PASSWORD_MAX = sizeof(CI_ACCT::Password) - 1;

// Why a create did not happen (it is otherwise silent to its caller).
struct EFSSTATS {
    uint32_t CreateNoMem;
    uint32_t OpenNoMem;
    uint32_t PasswordHashes;   // passwords hashed, to set them and to check logins
};

extern "C" {
extern EFSSTATS efs_stats;

void efs_createfile(const char* name, int32_t length, uint8_t* pData);
void efs_createfilecb(const char* name, int32_t length, uint8_t* pData, EFS_DESTROYFUN pllDestroyFun,
                      uint32_t MemMgrArg);
void efs_destroyfile(const char* name);
void* efs_fopen(const char* name, const char* mode);
int efs_fclose(void* stream);
int32_t efs_getfilesize(void* stream);
// Bytes sent; 0 at the end of the file, for size 0, or when the send fails (the position then
// stays where it was).
int32_t efs_filesend(void* stream, size_t size, SOCKET s);
EFSFUN efs_loadfunction(const char* name);
// Checks a name: EFS_CHECK_* flags, 0 for a plain file the caller may fetch. For a file of a
// realm the account of user must grant the realm and pass must match its stored hash (compared
// in constant time); an empty password never does. *prealm gets the realm when AUTH is set.
int efs_filecheck(const char* name, const char* user, const char* pass, int* prealm);
// Stores the hash of password, under a fresh salt, in the account's Password field: the one way
// accounts get their passwords. -1, the field emptied (no password ever matches it), for an
// empty password, one longer than EFS_PASSWORD_MAX, or when no hash could be made.
int efs_setpassword(CI_ACCT* pAcct, const char* password);
}
