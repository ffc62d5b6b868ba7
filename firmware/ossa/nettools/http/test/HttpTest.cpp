// The HTTP server on a running stack: raw clients on the loop-back path send requests to the
// server's daemon record and read the replies byte for byte; the responses' pieces are also
// written into a pipe and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/daemon/test/DaemonFixture.h"
#include "ossa/nettools/http/http.h"
#include "ossa/nettools/http/test/HttpTestFiles.h"
#include "ossa/os/efs.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/test/Base64.h"
#include "ossa/test/SockFixture.h"

using namespace ossa_testing;

namespace {

constexpr uint16_t kPort = 8080;
const std::string kIndex = "<html><body>vornet</body></html>\n";
const std::string kHtml = "Content-type: text/html \r\n";

std::string error_reply(const std::string& status, const std::string& page)
{
    return "HTTP/1.0 " + status + "\r\n" + kHtml + "Content-length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
}
const std::string kNotFound =
    error_reply("404 File Not Found", "<html><body><h1>HTTP/1.0 404 -  File Not Found</h1></body></html>");
const std::string kBadRequest = error_reply("400 Bad Request", "<html><body><h1>HTTP/1.0 400 -  Bad Request</h1></body></html>");
const std::string kAuthPage = "<html><body><h1>HTTP/1.0 401 -  Authorization Required</h1></body></html>";

// The longest user name and password an account takes.
const std::string kLongName(HTTP_CREDENTIAL_BYTES - 1, 'u');
const std::string kLongPassword(HTTP_CREDENTIAL_BYTES - 1, 'p');

std::string ok(const std::string& body, const std::string& type = kHtml)
{
    return "HTTP/1.0 200 OK\r\n" + type + "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HttpTest : public DaemonTest {
protected:
    void configure(void* hCfg) override
    {
        account(hCfg, CFG_ACCT_REALM1, "admin", "s3cret");
        account(hCfg, CFG_ACCT_REALM1, "colon", "pa:ss");
        account(hCfg, CFG_ACCT_REALM1 << 1, "other", "s3cret");
        account(hCfg, CFG_ACCT_REALM1, kLongName.c_str(), kLongPassword.c_str());
    }
    static void account(void* hCfg, uint32_t flags, const char* user, const char* pass)
    {
        CI_ACCT a{};
        a.Flags = flags;
        strcpy(a.Username, user);
        ASSERT_EQ(efs_setpassword(&a, pass), 0);
        ASSERT_GE(CfgAddEntry(hCfg, CFG_TAG_ACCOUNT, 1, CFG_ADD_DUPLICATE, sizeof a, &a, nullptr), 0);
    }
    void SetUp() override
    {
        DaemonTest::SetUp();
        http_test_files_add();
        http_stats = {};
        ASSERT_NE(add(DAEMON_TYPE_STREAM, kPort, httpClientProcess, 2), nullptr);
    }
    void TearDown() override
    {
        DaemonTest::TearDown();
        http_test_files_remove();
    }
    // The whole reply to request; the client's send half is closed after it when closeAfter.
    std::string exchange(const std::string& request, bool closeAfter = false, uint16_t port = kPort)
    {
        SOCKET s = connect_to(port);
        if (s == INVALID_SOCKET) return "(refused)";
        if (!request.empty()) EXPECT_EQ(OSSA_send(s, const_cast<char*>(request.data()), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
        if (closeAfter) OSSA_shutdown(s, SHUT_WR);
        std::string got = read_all(s);
        close(s);
        return got;
    }
    static std::string get(const std::string& target, const std::string& headers = "")
    {
        return "GET " + target + " HTTP/1.0\r\n" + headers + "\r\n";
    }
    static std::string post(const std::string& target, const std::string& body, const std::string& length)
    {
        return "POST " + target + " HTTP/1.0\r\nContent-length: " + length + "\r\n\r\n" + body;
    }
    static std::string basic(const std::string& credentials) { return "Authorization: Basic " + base64(credentials) + "\r\n"; }
};

TEST_F(HttpTest, RequestsGetTheirExactReplies)
{
    const std::string logo("GIF\0\xFF\x80\r\n", 8);
    const std::string challenge = "HTTP/1.0 401 Authorization Required\r\n" + kHtml +
                                  "WWW-Authenticate: Basic realm=\"DefaultRealm1\"\r\nContent-length: 73\r\n\r\n" + kAuthPage;
    const std::string realmOne = "<html><body>realm one</body></html>\n";
    std::string manyHeaders;
    for (int i = 0; i < 100; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    const struct {
        const char* what;
        std::string request, reply;
    } cases[] = {
        {"the root", get("/"), ok(kIndex)},
        {"a name in any case, HTTP/1.1 and headers", "GET /INDEX.html HTTP/1.1\r\nHost: fw\r\nAccept: */*\r\n\r\n", ok(kIndex)},
        {"an empty file", get("/empty.htm"), ok("")},
        {"a type matched by case", get("/logo.GIF"), ok(logo, "Content-type: application/octet-stream \r\n")},
        {"a missing file", get("/missing.htm"), kNotFound},
        {"a directory without its index", get("/nothing/"), kNotFound},
        {"no credentials", get("/protected/"), challenge},
        {"a valid account", get("/protected/", basic("admin:s3cret")), ok(realmOne)},
        {"a wrong password", get("/protected/index.html", basic("admin:s3creT")), challenge},
        {"an account of another realm", get("/protected/", basic("other:s3cret")), challenge},
        {"a password with a colon", get("/protected/", basic("colon:pa:ss")), ok(realmOne)},
        {"credentials without a colon", get("/protected/", basic("admin")), challenge},
        {"credentials that do not decode", get("/protected/", "Authorization: Basic !!!!\r\n"), challenge},
        {"a password longer than an account holds", get("/protected/", basic(kLongName + ":" + kLongPassword + "p")), challenge},
        {"a user name longer than an account holds", get("/protected/", basic(kLongName + "u:" + kLongPassword)), challenge},
        {"the realm file", get("/protected/%R%", basic("admin:s3cret")), error_reply("405 Not Allowed", "<html><body><h1>HTTP/1.0 405 -  Not Allowed</h1></body></html>")},
        {"a POST to a plain file", post("/index.html", "abc", "3"), error_reply("405 Not Allowed", "<html><body><h1>HTTP/1.0 405 -  Not Allowed</h1></body></html>")},
        {"HEAD of a file", "HEAD / HTTP/1.0\r\n\r\n", error_reply("501 Not Implemented", "<html><body><h1>HTTP/1.0 501 -  Not Implemented</h1></body></html>")},
        {"HEAD of a missing file", "HEAD /missing.htm HTTP/1.0\r\n\r\n", kNotFound},
        {"no version", "GET /\r\n\r\n", kBadRequest},
        {"URL-encoded arguments", get("/args.cgi?a=%41%42&b=%2B&c=x+y"), ok("a=AB\nb=+\nc=x y\n")},
        {"a CGI without arguments", get("/args.cgi"), ok("")},
        {"a body left for the CGI", post("/echo.cgi", "hello", "5"), ok("hello")},
        {"a GET hands the CGI no length", "GET /echo.cgi HTTP/1.0\r\nContent-length: 5\r\n\r\n", ok("")},
        {"Content-Length spelled with a capital", "POST /echo.cgi HTTP/1.0\r\nContent-Length: 2\r\n\r\nhi", ok("hi")},
        {"content-length in lower case is ignored", "POST /echo.cgi HTTP/1.0\r\ncontent-length: 2\r\n\r\nhi", ok("")},
        {"blanks around the length", post("/echo.cgi", "hi", " 2\t "), ok("hi")},
        {"the last of two lengths counts", "POST /echo.cgi HTTP/1.0\r\nContent-length: 1\r\nContent-length: 2\r\n\r\nhi", ok("hi")},
        {"a header line that fills the window", get("/", "X: " + std::string(506, 'a') + "\r\n"), ok(kIndex)},
        {"more headers than the window holds", get("/", manyHeaders), ok(kIndex)},
        {"dots and slashes are part of the name", get("/../index.html"), kNotFound},
        {"an escaped name is not decoded", get("/%69ndex.html"), kNotFound},
        {"a NUL ends the name", std::string("GET /index.html\0x HTTP/1.0\r\n\r\n", 30), ok(kIndex)},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(c.request), c.reply) << c.what;
}

// A login with a name no account has is refused after the same work as one with a wrong
// password, so the time of the refusal does not tell which names exist.
TEST_F(HttpTest, AnUnknownUserNameIsRefusedAfterAsMuchHashingAsAWrongPassword)
{
    const struct {
        const char* what;
        std::string credentials;
        uint32_t hashes;
    } cases[] = {
        {"a wrong password", "admin:s3creT", 1},
        {"an unknown user name", "nobody:s3cret", 1},
        {"an unknown user name without a password", "nobody:", 0},
        {"a valid account", "admin:s3cret", 1},
    };
    for (const auto& c : cases) {
        const uint32_t before = efs_stats.PasswordHashes;
        exchange(get("/protected/", basic(c.credentials)));
        EXPECT_EQ(efs_stats.PasswordHashes - before, c.hashes) << c.what;
    }
}

// What the Basic credentials can carry (31 characters of each) is also what an account takes:
// a longer password is refused where it is set, never stored to fail every login.
TEST_F(HttpTest, APasswordLongerThanALoginCarriesIsRefusedWhereItIsSet)
{
    CI_ACCT a{};
    EXPECT_EQ(efs_setpassword(&a, std::string(HTTP_CREDENTIAL_BYTES, 'p').c_str()), -1);
    EXPECT_EQ(a.Password[0], '\0');
    const std::string longest = kLongName + ":" + kLongPassword;
    EXPECT_EQ(exchange(get("/protected/", basic(longest))), ok("<html><body>realm one</body></html>\n"));
}

TEST_F(HttpTest, HostileRequestsAreAnsweredOrClosed)
{
    const std::string longLine = "X-Long: " + std::string(600, 'x') + "\r\n";
    const struct {
        const char* what;
        std::string request;
        bool closeAfter;
        std::string reply;
    } cases[] = {
        {"a header line over the buffer", get("/", longLine), false, kBadRequest},
        {"a header line one byte over the window", get("/", "X: " + std::string(507, 'a') + "\r\n"), false, kBadRequest},
        {"a target over the buffer", "GET /" + std::string(600, 'a') + " HTTP/1.0\r\n\r\n", false, kBadRequest},
        {"a method over the buffer", std::string(600, 'G'), false, kBadRequest},
        {"no line end, then the peer's end", "GET / HTTP/1.0", true, kBadRequest},
        {"nothing at all, then the peer's end", "", true, kBadRequest},
        {"a negative length", post("/echo.cgi", "", "-1"), false, kBadRequest},
        {"a length above the limit", post("/echo.cgi", "", std::to_string(HTTP_MAX_CONTENT_LENGTH + 1)), false, kBadRequest},
        {"a length past the integers", post("/echo.cgi", "", "99999999999999999999"), false, kBadRequest},
        {"a length that is not a number", post("/echo.cgi", "hi", "two"), false, kBadRequest},
        {"a length with no digits", post("/echo.cgi", "", ""), false, kBadRequest},
        {"a length with characters after its digits", post("/echo.cgi", "hi", "2x"), false, kBadRequest},
        {"a length with a sign", post("/echo.cgi", "hi", "+2"), false, kBadRequest},
        {"a body shorter than its length", post("/echo.cgi", "abc", "10"), true, kBadRequest},
        {"a body longer than the CGI reads", post("/echo.cgi", "", std::to_string(HTTP_TEST_CGI_BODY_MAX + 1)), true, kBadRequest},
        {"a multipart boundary that never ends", post("/upload.cgi", "--" + std::string(2998, 'b'), "3000"), false, kBadRequest},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(c.request, c.closeAfter), c.reply) << c.what;
    EXPECT_EQ(http_stats.BadLength, 7u);
    EXPECT_EQ(exchange(get("/")), ok(kIndex)) << "the server still answers";
}

TEST_F(HttpTest, OpenTakesTheServiceAddressAndWritesBackTheDefaults)
{
    NTARGS args{};
    NTPARAM_HTTP params{0, 0};
    EXPECT_EQ(httpOpen(nullptr, &params), nullptr);
    EXPECT_EQ(httpOpen(&args, nullptr), nullptr);
    const struct {
        int mode, ifIdx;
    } refused[] = {{0, 0}, {3, 0}, {1, 99}};
    for (const auto& r : refused) {
        args.CallMode = r.mode;
        args.IfIdx = r.ifIdx;
        EXPECT_EQ(httpOpen(&args, &params), nullptr) << r.mode << " " << r.ifIdx;
    }
    EXPECT_EQ(params.MaxCon, 0);
    args.CallMode = 1;
    args.IfIdx = static_cast<int>(testDev.index);
    void* h = httpOpen(&args, &params);
    ASSERT_NE(h, nullptr);
    records.push_back(h);   // httpClose is DaemonFree
    EXPECT_EQ(params.MaxCon, 4);
    EXPECT_EQ(params.Port, 80);
    // The fixture keeps the environment's default high task stack (5120 bytes): too little for
    // a session, which gets the floor.
    EXPECT_EQ(static_cast<DREC*>(h)->StackSize, static_cast<uint32_t>(HTTP_SESSION_STACK_MIN));
    EXPECT_EQ(exchange(get("/"), false, 80), ok(kIndex));
}

TEST_F(HttpTest, TenSecondsOfSilenceGetABadRequest)
{
    SOCKET s = connect_to(kPort);
    ASSERT_NE(s, INVALID_SOCKET);
    const std::string part = "GET / HTTP/1.0\r\n";
    OSSA_send(s, const_cast<char*>(part.data()), static_cast<int>(part.size()), 0);
    const uint32_t start = now_ticks();
    EXPECT_EQ(read_all(s), kBadRequest);
    EXPECT_GE(now_ticks() - start, 10000u);
    close(s);
}

// The request head in pieces, each sent once the test has run that long, all within the
// receive time-out of the one before.
struct Piece {
    uint32_t atMs;
    std::string text;
};
void send_pieces(SOCKET s, uint32_t start, const std::vector<Piece>& pieces)
{
    for (const Piece& p : pieces) {
        const uint32_t now = now_ticks() - start;
        if (p.atMs > now) TaskSleep(p.atMs - now);
        OSSA_send(s, const_cast<char*>(p.text.data()), static_cast<int>(p.text.size()), 0);
    }
}

// A client that sends its head a byte every 9 s never lets a receive time out, and holds its
// session only until the head's deadline.
TEST_F(HttpTest, AHeadTricklingInSlowerThanItsDeadlineGetsRequestTimeout)
{
    sockoptval::timeval32 byteEvery = {9, 0};
    const std::string request = get("/");
    SOCKET s = connect_to(kPort);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &byteEvery, sizeof byteEvery), 0);
    const uint32_t start = now_ticks();
    char c;
    for (size_t i = 0; i < request.size(); ++i) {
        OSSA_send(s, const_cast<char*>(request.data() + i), 1, 0);
        if (OSSA_recv(s, &c, 1, MSG_PEEK) >= 0) break;   // answered (or closed) within the 9 s
    }
    const uint32_t answeredAfter = now_ticks() - start;
    EXPECT_EQ(read_all(s),
              error_reply("408 Request Timeout", "<html><body><h1>HTTP/1.0 408 -  Request Timeout</h1></body></html>"));
    EXPECT_EQ(answeredAfter, HTTP_HEAD_DEADLINE_SECONDS * 1000u);
    EXPECT_EQ(http_stats.HeadTimeout, 1u);
    EXPECT_EQ(http_stats.BadRequest, 0u);
    close(s);
}

// The head's deadline bounds the head only: a head that comes whole just before it leaves the
// CGI function the session's whole receive time-out for the body.
TEST_F(HttpTest, AHeadCompleteJustBeforeItsDeadlineLeavesTheBodyTheWholeReceiveTimeout)
{
    const uint32_t deadlineMs = HTTP_HEAD_DEADLINE_SECONDS * 1000;
    SOCKET s = connect_to(kPort);
    ASSERT_NE(s, INVALID_SOCKET);
    const uint32_t start = now_ticks();
    std::vector<Piece> pieces;
    const std::string head = "POST /echo.cgi HTTP/1.0\r\nContent-length: 4\r\n";
    for (uint32_t at = 0, i = 0; at + 9000 < deadlineMs; at += 9000, ++i) pieces.push_back({at, head.substr(i, 1)});
    pieces.push_back({deadlineMs - 3000, head.substr(pieces.size())});   // the last receive waits less than 10 s
    pieces.push_back({deadlineMs - 1000, "\r\n"});
    pieces.push_back({deadlineMs + 8000, "body"});
    send_pieces(s, start, pieces);
    EXPECT_EQ(read_all(s), ok("body"));
    close(s);
}

TEST_F(HttpTest, AHeaderTerminatorSplitAcrossSegmentsLeavesTheWholeBodyInTheSocket)
{
    SOCKET s = connect_to(kPort);
    ASSERT_NE(s, INVALID_SOCKET);
    const std::string first = "POST /echo.cgi HTTP/1.0\r\nContent-length: 4\r\n\r";
    const std::string second = "\nbody";
    OSSA_send(s, const_cast<char*>(first.data()), static_cast<int>(first.size()), 0);
    TaskSleep(500);   // the session takes the first part before the rest comes
    OSSA_send(s, const_cast<char*>(second.data()), static_cast<int>(second.size()), 0);
    EXPECT_EQ(read_all(s), ok("body"));
    close(s);
}

TEST_F(HttpTest, ARequestSplitAtAnyByteGetsTheSameReply)
{
    const std::string request = "POST /echo.cgi?x=1 HTTP/1.0\r\nContent-length: 4\r\nX: y\r\n\r\nwxyz";
    for (size_t cut = 1; cut < request.size(); ++cut) {
        SOCKET s = connect_to(kPort);
        ASSERT_NE(s, INVALID_SOCKET);
        const std::string first = request.substr(0, cut), rest = request.substr(cut);
        OSSA_send(s, const_cast<char*>(first.data()), static_cast<int>(first.size()), 0);
        TaskSleep(20);   // the session takes the first part before the rest comes
        OSSA_send(s, const_cast<char*>(rest.data()), static_cast<int>(rest.size()), 0);
        EXPECT_EQ(read_all(s), ok("wxyz")) << "cut after " << cut;
        close(s);
    }
}

TEST_F(HttpTest, AMultipartUploadParsesIntoRecordsOfExactSizes)
{
    std::string file(700, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i % 7 == 0 ? 0 : i);
    const std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi there\r\n"
                             "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"bin.dat\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             file + "\r\n--XyZ--\r\n";
    const std::string want = "records 2\nname=note filename=- type=- size=8 sum=" +
                             std::to_string(http_test_checksum("hi there", 8)) +
                             "\nname=f filename=bin.dat type=application/octet-stream size=700 sum=" +
                             std::to_string(http_test_checksum(file.data(), 700)) + "\n";
    EXPECT_EQ(exchange(post("/upload.cgi", body, std::to_string(body.size()))), ok(want));
}

// The responses written into a pipe.
class HttpResponseTest : public HttpTest {
protected:
    SOCKET writer = INVALID_SOCKET, reader = INVALID_SOCKET;
    void SetUp() override
    {
        HttpTest::SetUp();
        ASSERT_EQ(OSSA_pipe(&writer, &reader), 0);
    }
    void TearDown() override
    {
        httpErrorResponseHook = nullptr;
        fdClose(writer);
        fdClose(reader);
        HttpTest::TearDown();
    }
    std::string drained()
    {
        std::string got;
        char buf[256];
        for (int n; (n = OSSA_recv(reader, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, static_cast<size_t>(n));
        return got;
    }
};

TEST_F(HttpResponseTest, StatusLinesAndLengths)
{
    const std::string longType(300, 't');
    const struct {
        int code;
        const char* type;
        std::string want;
    } cases[] = {
        {200, CONTENT_TYPE_HTML, "HTTP/1.0 200 OK\r\nContent-type: text/html \r\n"},
        {42, nullptr, "HTTP/1.0  42 Unknown\r\n"},
        {1200, nullptr, "HTTP/1.0 999 Unknown\r\n"},
        {-3, nullptr, "HTTP/1.0 999 Unknown\r\n"},
        {204, CONTENT_TYPE_ZIP, "HTTP/1.0 204 No Content\r\nContent-type: application/zip \r\n"},
        {200, longType.c_str(), "HTTP/1.0 200 OK\r\nContent-type: \r\n"},   // what does not fit is left out
    };
    for (const auto& c : cases) {
        httpSendStatusLine(writer, c.code, c.type);
        EXPECT_EQ(drained(), c.want) << c.code;
    }
    httpSendEntityLength(writer, -1);
    EXPECT_EQ(drained(), "");
    httpSendEntityLength(writer, 0);
    EXPECT_EQ(drained(), "Content-length: 0\r\n\r\n");
}

// Codes and lengths at each change of digit count, up to the largest length.
TEST_F(HttpResponseTest, CodesAndLengthsAreWrittenWithAllTheirDigits)
{
    const struct {
        int code;
        const char* want;
    } codes[] = {{0, "HTTP/1.0   0 Unknown\r\n"}, {7, "HTTP/1.0   7 Unknown\r\n"}, {99, "HTTP/1.0  99 Unknown\r\n"},
                 {100, "HTTP/1.0 100 Unknown\r\n"}, {999, "HTTP/1.0 999 Unknown\r\n"}};
    for (const auto& c : codes) {
        httpSendStatusLine(writer, c.code, nullptr);
        EXPECT_EQ(drained(), c.want) << c.code;
    }
    const struct {
        int32_t length;
        const char* want;
    } lengths[] = {{1, "1"}, {9, "9"}, {10, "10"}, {1000000000, "1000000000"}, {INT32_MAX, "2147483647"}};
    for (const auto& l : lengths) {
        httpSendEntityLength(writer, l.length);
        EXPECT_EQ(drained(), std::string("Content-length: ") + l.want + "\r\n\r\n") << l.length;
    }
    httpSendEntityLength(writer, INT32_MIN);
    EXPECT_EQ(drained(), "");
}

TEST_F(HttpResponseTest, ChallengesNameTheirRealm)
{
    const std::string head = "HTTP/1.0 401 Authorization Required\r\n" + kHtml + "WWW-Authenticate: Basic realm=\"";
    const std::string tail = "\"\r\nContent-length: 73\r\n\r\n" + kAuthPage;
    httpAuthenticationReq(writer, 2);
    EXPECT_EQ(drained(), head + "DefaultRealm2" + tail);
    ASSERT_GE(CfgAddEntry(config(), CFG_TAG_SYSTEMINFO, 256, 0, 7, "Lab one", nullptr), 0);
    ASSERT_GE(CfgAddEntry(config(), CFG_TAG_SYSTEMINFO, 257, 0, 32, std::string(32, 'n').c_str(), nullptr), 0);
    httpAuthenticationReq(writer, 1);
    EXPECT_EQ(drained(), head + "Lab one" + tail);
    httpAuthenticationReq(writer, 2);
    EXPECT_EQ(drained(), head + "DefaultRealm2" + tail) << "a name over 31 bytes";
}

int hookResult;
int hook(SOCKET s, int code)
{
    if (hookResult) httpSendClientStr(s, code == 401 ? "[hook 401]" : "[hook]");
    return hookResult;
}

TEST_F(HttpResponseTest, TheHookMayWriteTheErrorPage)
{
    httpErrorResponseHook = hook;
    hookResult = 1;
    httpSendErrorResponse(writer, 404);
    EXPECT_EQ(drained(), "HTTP/1.0 404 File Not Found\r\n" + kHtml + "[hook]");
    httpAuthenticationReq(writer, 1);
    EXPECT_EQ(drained(), "HTTP/1.0 401 Authorization Required\r\n" + kHtml +
                             "WWW-Authenticate: Basic realm=\"DefaultRealm1\"\r\n[hook 401]");
    hookResult = 0;
    httpSendErrorResponse(writer, 404);
    EXPECT_EQ(drained(), kNotFound);
}

TEST_F(HttpResponseTest, ContentTypesByExtension)
{
    static char data[] = "x";
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"a.au", "audio/au "},         {"a.class", "application/octet-stream "}, {"a.css", "text/css "},
        {"a.doc", "application/msword "}, {"a.gif", "image/gif "},            {"a.htm", "text/html "},
        {"index.html", "text/html "},  {"a.jpg", "image/jpeg "},               {"a.mpg", "video/mpeg "},
        {"a.mpeg", "video/mpeg "},     {"a.pdf", "application/pdf "},          {"a.wav", "audio/wav "},
        {"a.zip", "application/zip "}, {"archive.tar.gz", "application/octet-stream "},
        {"a.b.html", "application/octet-stream "}, {"noext", "application/octet-stream "},
    };
    for (const auto& c : cases) {
        efs_createfile(c.name, 1, reinterpret_cast<uint8_t*>(data));
        httpSendFullResponse(writer, 200, c.name);
        EXPECT_EQ(drained(), ok("x", std::string("Content-type: ") + c.type + "\r\n")) << c.name;
        efs_destroyfile(c.name);
    }
    httpSendFullResponse(writer, 200, "gone.htm");
    EXPECT_EQ(drained(), kNotFound);
}

}  // namespace
