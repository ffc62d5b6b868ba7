// The embedded file system on a booted kernel: lookups without regard to case, hiding by newer
// files, deferred removal of open files, sends through a pipe (and a failing send), and the
// realm check against the default configuration's accounts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ossa/nettools/config/cfg.h"
#include "ossa/os/efs.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/test/SockFixture.h"

using namespace ossa_testing;

namespace {

uint8_t older[] = "older", newer[] = "newer";
std::vector<uint32_t> destroyed;
void on_destroy(uint32_t arg) { destroyed.push_back(arg); }

class EfsTest : public SockTest {
protected:
    std::vector<const char*> created;
    void SetUp() override
    {
        SockTest::SetUp();
        destroyed.clear();
    }
    void TearDown() override
    {
        for (const char* name : created) efs_destroyfile(name);
        SockTest::TearDown();
    }
    void create(const char* name, const void* data, int32_t len, uint32_t arg = 0)
    {
        efs_createfilecb(name, len, static_cast<uint8_t*>(const_cast<void*>(data)), on_destroy, arg);
        created.push_back(name);
    }
};

TEST_F(EfsTest, NamesAndModesIgnoreCaseAndNewerFilesHideOlderOnes)
{
    create("index.html", older, 5, 1);
    create("INDEX.html", newer, 5, 2);
    const struct {
        const char* name;
        const char* mode;
        bool opens;
    } cases[] = {{"INDEX.HTML", "rb", true}, {"index.html", "RB", true}, {"index.html", "r", false},
                 {"index.htm", "rb", false}};
    for (const auto& c : cases) {
        void* f = efs_fopen(c.name, c.mode);
        EXPECT_EQ(f != nullptr, c.opens) << c.name << " " << c.mode;
        if (!f) continue;
        EXPECT_EQ(static_cast<FILEPTR*>(f)->pfh->pData, newer);
        efs_fclose(f);
    }
    efs_destroyfile("index.html");
    EXPECT_EQ(destroyed, std::vector<uint32_t>{2});
    void* f = efs_fopen("index.html", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(static_cast<FILEPTR*>(f)->pfh->pData, older);
    efs_fclose(f);
}

TEST_F(EfsTest, DestroyingAnOpenFileHidesItAndFreesItAtTheLastClose)
{
    create("page.htm", older, 5, 7);
    void* a = efs_fopen("page.htm", "rb");
    void* b = efs_fopen("page.htm", "rb");
    ASSERT_TRUE(a && b);
    efs_destroyfile("page.htm");
    EXPECT_EQ(efs_fopen("page.htm", "rb"), nullptr);
    EXPECT_EQ(efs_filecheck("page.htm", "", "", nullptr), EFS_CHECK_NOTFOUND);
    EXPECT_EQ(efs_getfilesize(a), 5);   // the handles still read it
    efs_fclose(a);
    EXPECT_TRUE(destroyed.empty());
    efs_fclose(b);
    EXPECT_EQ(destroyed, std::vector<uint32_t>{7});
}

TEST_F(EfsTest, SendsWalkTheFileAndAFailedSendSendsNothing)
{
    std::vector<uint8_t> data(1978);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    create("big.bin", data.data(), static_cast<int32_t>(data.size()));
    SOCKET writer, reader;
    ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    void* f = efs_fopen("big.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(efs_getfilesize(f), 1978);
    EXPECT_EQ(efs_filesend(f, 0, writer), 0);
    EXPECT_EQ(efs_filesend(f, 1024, writer), 1024);
    std::vector<uint8_t> got(1978);
    EXPECT_EQ(OSSA_recv(reader, got.data(), 1024, 0), 1024);
    EXPECT_EQ(efs_filesend(f, 1024, writer), 954);
    EXPECT_EQ(efs_filesend(f, 1024, writer), 0);
    EXPECT_EQ(OSSA_recv(reader, got.data() + 1024, 954, 0), 954);
    EXPECT_EQ(got, data);
    efs_fclose(f);

    // A send on a closed descriptor sends nothing, and the position stays.
    f = efs_fopen("big.bin", "rb");
    fdClose(writer);
    EXPECT_EQ(efs_filesend(f, 100, writer), 0);
    EXPECT_EQ(static_cast<FILEPTR*>(f)->Pos, 0);
    efs_fclose(f);
    fdClose(reader);
}

class EfsRealmTest : public EfsTest {
protected:
    void* cfg = nullptr;
    int32_t realm = 1, top = 2;
    void SetUp() override
    {
        EfsTest::SetUp();
        cfg = CfgNew();
        ASSERT_NE(cfg, nullptr);
        CfgSetDefault(cfg);
        create("protected/%R%", &realm, 4);
        create("protected/sample.htm", older, 5);
        create("protected/sample.cgi", older, 0);
        create("open/free.htm", older, 5);
        account(CFG_ACCT_REALM1, "admin", "secret");
        account(CFG_ACCT_REALM1 << 1, "other", "secret");
    }
    void TearDown() override
    {
        CfgSetDefault(nullptr);
        CfgFree(cfg);
        EfsTest::TearDown();
    }
    void account(uint32_t flags, const char* user, const char* pass)
    {
        CI_ACCT a{};
        a.Flags = flags;
        strcpy(a.Username, user);
        ASSERT_EQ(efs_setpassword(&a, pass), 0);
        ASSERT_GE(CfgAddEntry(cfg, CFG_TAG_ACCOUNT, 1, CFG_ADD_DUPLICATE, sizeof a, &a, nullptr), 0);
    }
};

TEST_F(EfsRealmTest, RealmFilesProtectTheirDirectory)
{
    const struct {
        const char *name, *user, *pass;
        int result, realm;
    } cases[] = {
        {"protected/sample.htm", "", "", EFS_CHECK_AUTH, 1},
        {"protected/sample.htm", "admin", "secret", 0, -1},
        {"PROTECTED/Sample.HTM", "admin", "secret", 0, -1},
        {"protected/sample.htm", "admin", "secreT", EFS_CHECK_AUTH, 1},
        {"protected/sample.htm", "admin", "secretx", EFS_CHECK_AUTH, 1},
        {"protected/sample.htm", "admin", "secre", EFS_CHECK_AUTH, 1},
        {"protected/sample.htm", "Admin", "secret", EFS_CHECK_AUTH, 1},
        {"protected/sample.htm", "other", "secret", EFS_CHECK_AUTH, 1},   // realm 2 only
        {"protected/%R%", "admin", "secret", EFS_CHECK_NOTALLOWED, -1},
        {"protected/sample.cgi", "admin", "secret", EFS_CHECK_EXECUTE, -1},
        {"protected/sample.cgi", "", "", EFS_CHECK_EXECUTE | EFS_CHECK_AUTH, 1},
        {"open/free.htm", "", "", 0, -1},
        {"protected/missing.htm", "", "", EFS_CHECK_NOTFOUND, -1},
    };
    for (const auto& c : cases) {
        int got = -1;
        EXPECT_EQ(efs_filecheck(c.name, c.user, c.pass, &got), c.result) << c.name << " " << c.user << " " << c.pass;
        EXPECT_EQ(got, c.realm) << c.name;
    }
}

TEST_F(EfsRealmTest, PasswordsAreStoredAsSaltedHashesOnly)
{
    CI_ACCT a{}, b{};
    ASSERT_EQ(efs_setpassword(&a, "secret"), 0);
    ASSERT_EQ(efs_setpassword(&b, "secret"), 0);
    const std::string stored(a.Password);
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_EQ(stored.size(), 28u);
    EXPECT_EQ(stored.substr(0, 3), "P1$");
    EXPECT_NE(stored, std::string(b.Password)) << "each hash has its own salt";
    EXPECT_EQ(a.Password[sizeof a.Password - 1], '\0');
    // Empty passwords are refused and leave a field that nothing matches.
    memset(a.Password, 'x', sizeof a.Password);
    EXPECT_EQ(efs_setpassword(&a, ""), -1);
    EXPECT_EQ(a.Password[0], '\0');
}

TEST_F(EfsRealmTest, AnEmptyOrClearFieldNeverAuthenticates)
{
    // An account added without a password (an empty field) does not let an empty password in,
    // and a field holding a password in clear is not a hash that password matches.
    const struct {
        const char* user;
        const char* stored;
        const char* pass;
    } cases[] = {{"nopass", "", ""}, {"nopass", "", "x"}, {"clear", "door", "door"}, {"clear", "door", ""}};
    for (const auto& c : cases) {
        CI_ACCT a{};
        a.Flags = CFG_ACCT_REALM1;
        strcpy(a.Username, c.user);
        strcpy(a.Password, c.stored);
        void* entry = nullptr;
        ASSERT_GE(CfgAddEntry(cfg, CFG_TAG_ACCOUNT, 1, CFG_ADD_DUPLICATE, sizeof a, &a, &entry), 0);
        EXPECT_EQ(efs_filecheck("protected/sample.htm", c.user, c.pass, nullptr), EFS_CHECK_AUTH) << c.user << " " << c.pass;
        CfgRemoveEntry(cfg, entry);
    }
}

TEST_F(EfsRealmTest, LongPasswordsMatchOnlyWhole)
{
    const std::string full(EFS_PASSWORD_MAX, 'p');   // the longest password HTTP credentials carry
    CI_ACCT longer{};
    EXPECT_EQ(efs_setpassword(&longer, (full + "p").c_str()), -1) << "no login could carry it";
    account(CFG_ACCT_REALM1, "full", full.c_str());
    const struct {
        const char* user;
        std::string pass;
        int result;
    } cases[] = {{"full", full, 0}, {"full", full + "p", EFS_CHECK_AUTH}, {"full", full.substr(0, 30) + "q", EFS_CHECK_AUTH}};
    for (const auto& c : cases)
        EXPECT_EQ(efs_filecheck("protected/sample.htm", c.user, c.pass.c_str(), nullptr), c.result) << c.pass;
}

TEST_F(EfsRealmTest, TopLevelRealmAndRealmsOutsideTheFlagBitsAreDenied)
{
    create("top.htm", older, 5);
    EXPECT_EQ(efs_filecheck("top.htm", "", "", nullptr), 0);
    create("%R%", &top, 4);
    EXPECT_EQ(efs_filecheck("top.htm", "other", "secret", nullptr), 0);
    EXPECT_EQ(efs_filecheck("top.htm", "admin", "secret", nullptr), EFS_CHECK_AUTH);
    // Accounts with every flag bit still never get a realm no bit exists for.
    account(0xFFFFFFFFu, "root", "pw");
    const int32_t realms[] = {21, 32, 33, -1, 0x7FFFFFFF};
    for (int32_t r : realms) {
        realm = r;
        int got = 0;
        EXPECT_EQ(efs_filecheck("protected/sample.htm", "root", "pw", &got), EFS_CHECK_AUTH) << r;
        EXPECT_EQ(got, r);
    }
    realm = 20;
    EXPECT_EQ(efs_filecheck("protected/sample.htm", "root", "pw", nullptr), 0);
}

TEST_F(EfsTest, LongDirectoriesAreNotAllowed)
{
    static char dir75[90], dir76[90], nodir[90];
    memset(dir75, 'd', 75);
    strcpy(dir75 + 75, "/x");
    memset(dir76, 'd', 76);
    strcpy(dir76 + 76, "/x");   // its directory and "%R%" would not fit a name
    memset(nodir, 'n', 78);
    nodir[78] = '\0';
    const struct {
        const char* name;
        int result;
    } cases[] = {{dir75, 0}, {dir76, EFS_CHECK_NOTALLOWED}, {nodir, EFS_CHECK_NOTALLOWED}};
    for (const auto& c : cases) {
        create(c.name, older, 5);
        EXPECT_EQ(efs_filecheck(c.name, "", "", nullptr), c.result) << strlen(c.name);
    }
}

TEST_F(EfsTest, ExecutableEntriesGiveTheirFunction)
{
    static int calls;
    EFSFUN fn = [](SOCKET, int length, char*) { return calls += length; };
    create("run.cgi", reinterpret_cast<void*>(fn), 0);
    EXPECT_EQ(efs_filecheck("RUN.CGI", "", "", nullptr), EFS_CHECK_EXECUTE);
    EXPECT_EQ(efs_loadfunction("run.cgi"), fn);
    EXPECT_EQ(efs_loadfunction("walk.cgi"), nullptr);
    EXPECT_EQ(efs_filecheck(".cgi", "", "", nullptr), EFS_CHECK_NOTFOUND);
}

}  // namespace
