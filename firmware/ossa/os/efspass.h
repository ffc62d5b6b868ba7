// The accounts' password hashes (efs_setpassword in efs.h): PBKDF2 with HMAC-SHA-256 over a
// random salt, kept as text that fits CI_ACCT's Password field with its terminator:
//   "P1$" salt "$" hash    salt: 6 bytes, hash: 12 bytes, each in Base64 (8 and 16 characters)
// "P1" names the scheme and its iteration count.
#pragma once

#include <cstddef>

constexpr size_t EFS_HASH_TEXT_LEN = 28;

// Whether given hashes to the stored text (compared in constant time). An empty given password,
// or stored text not of this form, never matches; a non-empty one is hashed in either case, so
// checking it against an empty text refuses it after the same work as a wrong password.
bool efs_password_matches(const char (&stored)[32], const char* given);
