// The console's "acct" command (conacct.h).
#include "ossa/tools/console/conacct.h"

#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/os/efs.h"
#include "ossa/os/osif.h"
#include "ossa/tools/console/conprint.h"

namespace {

// Adding, finding and dumping must use the same item number under CFG_TAG_ACCOUNT, or accounts
// added here would not be found or listed.
constexpr int kAcctItem = 1;
constexpr size_t kMaxText = sizeof(CI_ACCT::Username) - 1;   // 31 characters, as for the password
// Bounds both the digits accepted by realm_flags and the columns of AcctDump. Realm n is
// CFG_ACCT_REALM1 shifted left by n - 1.
constexpr int kRealms = 4;
// Stands in the password column of every account: the stored hash, like the password and its
// length, is nobody's business.
constexpr char kPasswordMask[] = "********";

// The realm bits of a permissions word of '1' to '4', or false for any other character.
bool realm_flags(const char* word, uint32_t* flags)
{
    *flags = 0;
    // "13" sets the first and third realm bits. A repeated digit changes nothing, and an empty
    // word yields no bits and succeeds.
    for (const char* p = word; *p; ++p) {
        // The bits of earlier digits stay in *flags on this return, so the caller must not use
        // them.
        if (*p < '1' || *p > '0' + kRealms) return false;
        *flags |= CFG_ACCT_REALM1 << (*p - '1');
    }
    return true;
}

void acct_add(const char* user, const char* password, const char* permissions)
{
    // Checked before anything is copied: the name is later copied without its NUL and relies on
    // the zeroed record to end it, which needs one byte left over.
    if (std::strlen(user) > kMaxText || std::strlen(password) > kMaxText) {
        ConPrintf("Name or password too long, %d character max\n\n", static_cast<int>(kMaxText));
        return;
    }
    if (!*user) {
        ConPrintf("An account needs a user name\n\n");
        return;
    }
    if (!*password) {
        ConPrintf("An account needs a password\n\n");
        return;
    }
    // Only the account's existence matters here, so the reference AcctFind took is given back at
    // once.
    if (void* existing = AcctFind(user)) {
        CfgEntryDeRef(existing);
        ConPrintf("Account exits - remove old account first\n\n");
        return;
    }
    CI_ACCT a{};
    if (!realm_flags(permissions, &a.Flags)) {
        ConPrintf("Permissions must use chars '1' to '4'\n\n");
        return;
    }
    std::memcpy(a.Username, user, std::strlen(user));
    // The password is hashed into the record before the record is added; if that fails, && skips
    // the add and the error text is printed.
    const bool hashed = efs_setpassword(&a, password) == 0;
    const bool added = hashed && CfgAddEntry(nullptr, CFG_TAG_ACCOUNT, kAcctItem, CFG_ADD_NOSAVE, sizeof a, &a, nullptr) >= 0;
    // Clears the name and the hash from the stack whether or not the add succeeded.
    std::memset(&a, 0, sizeof a);
    ConPrintf(added ? "Account added\n\n" : "Error adding account\n\n");
}

void acct_delete(const char* user)
{
    // The entry comes back referenced and is handed on to CfgRemoveEntry that way; it must not be
    // used after that call.
    void* entry = AcctFind(user);
    if (!entry) {
        ConPrintf("Account not found\n\n");
        return;
    }
    ConPrintf(CfgRemoveEntry(nullptr, entry) >= 0 ? "Account removed\n\n" : "Error removing account\n\n");
}

}  // namespace

extern "C" {

void* AcctFind(const char* name)
{
    void* entry = nullptr;
    int more = CfgGetEntry(nullptr, CFG_TAG_ACCOUNT, kAcctItem, 1, &entry);
    while (more > 0) {
        CI_ACCT a;
        int32_t size = sizeof a;
        // A record of any other size ends the whole search as "not found", with the entry released
        // first.
        if (CfgEntryGetData(entry, &size, &a) != static_cast<int>(sizeof a)) {
            CfgEntryDeRef(entry);
            return nullptr;
        }
        // Forces an end on the stored name, so that strcmp stays inside the array.
        a.Username[kMaxText] = '\0';
        // The matching entry is returned with its reference held; the caller has to release it or
        // pass it on.
        if (std::strcmp(a.Username, name) == 0) return entry;
        more = CfgGetNextEntry(nullptr, entry, &entry);
    }
    return nullptr;
}

void AcctDump(void)
{
    ConPrintf("\nUsername          Password          Channels (Realms)\n");
    ConPrintf("----------------  ----------------  -----------------\n");
    CI_ACCT a;
    // Instances count from 1, and the listing ends at the first one that does not yield a full
    // record. The data are copied out, so there is no entry to release.
    for (uint32_t i = 1; CfgGetImmediate(nullptr, CFG_TAG_ACCOUNT, kAcctItem, i, sizeof a, &a) == sizeof a; ++i) {
        a.Username[kMaxText] = '\0';
        ConPrintf("%-16s  %-16s  ", a.Username, kPasswordMask);
        for (int n = 1; n <= kRealms; ++n)
            if (a.Flags & (CFG_ACCT_REALM1 << (n - 1))) ConPrintf("R%d ", n);
        ConPrintf("\n");
    }
    std::memset(&a, 0, sizeof a);
    ConPrintf("\n");
}

void ConCmdAcct(int ntok, char* tok[])
{
    static const char* const kHelp[] = {
        "\n[Acct Command]\n",
        "\nCalled to print, add, or delete PPP/EFS user accounts.\n\n",
        "acct print              - List all accounts\n",
        "acct add user pswd 1234 - Create account with channel permisions\n",
        "acct delete user        - Delete the account of user\n\n",
    };
    // The command word is not among the tokens: a bare "acct" arrives as 0, and tok[0] is the
    // subcommand. A wrong number of words matches none of the forms and reaches the error line.
    if (ntok == 0) return ConPrintLines(kHelp);
    if (ntok == 1 && stricmp(tok[0], "print") == 0) return AcctDump();
    if (ntok == 4 && stricmp(tok[0], "add") == 0) return acct_add(tok[1], tok[2], tok[3]);
    if (ntok == 2 && stricmp(tok[0], "delete") == 0) return acct_delete(tok[1]);
    ConPrintf("\nError in command line. Type 'acct' for help\n");
}

}  // extern "C"
