// The console's "acct" command: lists, adds and deletes the web accounts (configuration tag 8,
// item 1, unsaved), whose realm bits guard the embedded files. A password is stored only as its
// salted hash (efs_setpassword) and never printed; an empty one is refused. Console task; the
// configuration serialises its users, and the caller must not hold the stack lock.
#pragma once

extern "C" {
void ConCmdAcct(int ntok, char* tok[]);
void AcctDump(void);
// The account entry of that user (exact comparison), referenced, or null.
void* AcctFind(const char* name);
}
