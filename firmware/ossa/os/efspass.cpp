// The accounts' password hashes (efspass.h), through the mbedTLS crypto library.
#include "ossa/os/efspass.h"

#include <mbedtls/base64.h>
// This header of the library's 2.28 series declares its function without C linkage.
extern "C" {
#include <mbedtls/constant_time.h>
}
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include <cstring>

#include "ossa/os/efs.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"

namespace {

constexpr char kScheme[] = "P1$";
constexpr size_t kSchemeLen = sizeof kScheme - 1;
constexpr unsigned kIterations = 10000;
constexpr size_t kSaltBytes = 6, kSaltText = 8;
constexpr size_t kHashBytes = 12, kHashText = 16;
static_assert(kSchemeLen + kSaltText + 1 + kHashText == EFS_HASH_TEXT_LEN);
static_assert(EFS_HASH_TEXT_LEN < sizeof(CI_ACCT::Password));
constexpr char kStandInSalt[kSaltText + 1] = "AAAAAAAA";

// The hash text of password under the salt text (kSaltText characters); false when the library
// fails.
bool hash_text(const char* password, const char* salt, char (&out)[32])
{
    ++efs_stats.PasswordHashes;
    unsigned char hash[kHashBytes];
    mbedtls_md_context_t md;
    mbedtls_md_init(&md);
    const mbedtls_md_info_t* info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    bool ok = info && mbedtls_md_setup(&md, info, 1) == 0 &&
              mbedtls_pkcs5_pbkdf2_hmac(&md, reinterpret_cast<const unsigned char*>(password), strlen(password),
                                        reinterpret_cast<const unsigned char*>(salt), kSaltText, kIterations,
                                        kHashBytes, hash) == 0;
    mbedtls_md_free(&md);
    memset(out, 0, sizeof out);
    memcpy(out, kScheme, kSchemeLen);
    memcpy(out + kSchemeLen, salt, kSaltText);
    out[kSchemeLen + kSaltText] = '$';
    size_t written = 0;
    unsigned char* at = reinterpret_cast<unsigned char*>(out + kSchemeLen + kSaltText + 1);
    ok = ok && mbedtls_base64_encode(at, kHashText + 1, &written, hash, kHashBytes) == 0 && written == kHashText;
    mmZeroInit(hash, sizeof hash);
    return ok;
}

}  // namespace

bool efs_password_matches(const char (&stored)[32], const char* given)
{
    if (!given[0]) return false;
    // Stored text not of this form (none at all for a user name no account has) is checked
    // under a stand-in salt and refused: every refusal costs one hash, whatever its cause.
    const bool wellFormed = memcmp(stored, kScheme, kSchemeLen) == 0 && strnlen(stored, sizeof stored) == EFS_HASH_TEXT_LEN;
    char offered[32];
    const bool made = hash_text(given, wellFormed ? stored + kSchemeLen : kStandInSalt, offered);
    const bool same = mbedtls_ct_memcmp(offered, stored, EFS_HASH_TEXT_LEN) == 0;
    mmZeroInit(offered, sizeof offered);
    return wellFormed && made && same;
}

extern "C" int efs_setpassword(CI_ACCT* pAcct, const char* password)
{
    memset(pAcct->Password, 0, sizeof pAcct->Password);
    if (!password || !password[0] || strlen(password) > EFS_PASSWORD_MAX) return -1;
    unsigned char salt[kSaltBytes];
    char saltText[kSaltText + 1];
    size_t written = 0;
    if (OSSA_randomFill(salt, sizeof salt) != 0 ||
        mbedtls_base64_encode(reinterpret_cast<unsigned char*>(saltText), sizeof saltText, &written, salt, sizeof salt) != 0 ||
        written != kSaltText)
        return -1;
    char text[32];
    if (!hash_text(password, saltText, text)) return -1;
    memcpy(pAcct->Password, text, sizeof text);
    return 0;
}
