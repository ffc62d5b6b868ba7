// The application's stack start-up task as the kernel's static task 0, over a recording test
// device that no DHCP server answers, with the board's settings giving a web and a console
// password. The tests run in order on the one run of the task: the configuration it applied,
// the status line, the address callback, the web pages and CGI functions through the HTTP
// server on the loop-back path, the DHCP client's give-up and retry, and last a restart and the
// stack's end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apps/app_vornet_server/StackConfig.h"
#include "apps/app_vornet_server/webpages/WebFiles.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/testing/KernelTest.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/efs.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/test/Base64.h"
#include "ossa/test/TestNetDevice.h"
#include "qel/runtime/SysMin.h"
#include "sim/core/Soc.h"

namespace {

using ossa_testing::base64;

constexpr uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr uint32_t kOurIp = IPN_ADDR(192, 168, 1, 10);
constexpr uint32_t kOurMask = IPN_ADDR(255, 255, 255, 0);
constexpr char kWebPassword[] = "s3cret";
constexpr char kConsolePassword[] = "c0nsole";
constexpr uint32_t kWaitMs = 100;
constexpr uint32_t kDhcpGiveUpWaitMs = 4 * 3600 * 1000;   // virtual: two give-ups, with room

NETIF_DEVICE dev;
// The first DHCP message the device sent (its UDP payload), for the options it carries.
std::vector<uint8_t> firstDhcp;

int dev_send(NETIF_DEVICE*, PBM_Handle p)
{
    constexpr size_t kUdpAt = 14 + 20, kDhcpAt = kUdpAt + 8;
    const uint8_t* f = p->pDataBuffer + p->DataOffset;
    if (firstDhcp.empty() && p->ValidLen > kDhcpAt && f[12] == 0x08 && f[13] == 0x00 && f[14 + 9] == 17 &&
        f[kUdpAt + 2] == 0 && f[kUdpAt + 3] == 67)
        firstDhcp.assign(f + kDhcpAt, f + p->ValidLen);
    PBM_free(p);
    return 0;
}

// The DHCP options of a message (after its 236 fixed bytes and the cookie), by number.
std::map<int, std::string> dhcp_options(const std::vector<uint8_t>& m)
{
    std::map<int, std::string> out;
    for (size_t at = 240; at + 1 < m.size() && m[at] != 255;) {
        if (m[at] == 0) {
            ++at;
            continue;
        }
        const size_t len = m[at + 1];
        if (at + 2 + len > m.size()) break;
        out[m[at]] = std::string(m.begin() + static_cast<long>(at) + 2, m.begin() + static_cast<long>(at + 2 + len));
        at += 2 + len;
    }
    return out;
}
int dev_init(STKEVENT_Handle h) { return ossa_testing::registerTestNetDevice(dev, h, kMac, {.send = dev_send}); }

korvo_testing::BeforeKernelStart settings([] {
    vsoc::Soc::get().options.settings["web-password"] = kWebPassword;
    vsoc::Soc::get().options.settings["console-password"] = kConsolePassword;
    zel_ossa_config_Global_installTaskHooks();
});

std::string trace()
{
    const auto& ring = qel_runtime_SysMin_Module__state__V;
    return std::string(ring.outbuf, ring.outidx);
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits (virtual time) until done() or ms have passed; done()'s last answer.
template <typename F>
bool wait_for(F done, uint32_t ms)
{
    for (uint32_t waited = 0; !done() && waited < ms; waited += kWaitMs) TaskSleep(kWaitMs);
    return done();
}

const std::string kAuth = "Authorization: Basic " + base64(std::string("username:") + kWebPassword) + "\r\n";

// One HTTP exchange with the server on port 80 of our own address: the whole reply. With
// closeAfter the client's send half is closed after the request.
std::string exchange(const std::string& request, bool closeAfter = false)
{
    SOCKET s = OSSA_socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return "(no socket)";
    sockoptval::timeval32 tv = {20, 0};
    OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(80);
    a.sin_addr.s_addr = kOurIp;
    std::string got;
    if (OSSA_connect(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) == 0) {
        OSSA_send(s, const_cast<char*>(request.data()), static_cast<int>(request.size()), 0);
        if (closeAfter) OSSA_shutdown(s, SHUT_WR);
        char buf[600];
        int n;
        while ((n = OSSA_recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    } else {
        got = "(refused)";
    }
    fdClose(s);
    return got;
}

std::string get(const std::string& target, const std::string& headers = "")
{
    return exchange("GET " + target + " HTTP/1.0\r\n" + headers + "\r\n");
}
std::string post(const std::string& target, const std::string& body, const std::string& headers = "")
{
    return exchange("POST " + target + " HTTP/1.0\r\n" + headers + "Content-length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
}
std::string status_of(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
std::string body_of(const std::string& reply)
{
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

std::string announce(const char* address)
{
    return std::string("\nANVL DREB application, IP address I/F 1: ") + address + "\n\n\r";
}

// An address entry for interface 1 (no DHCP server answers here); its entry through phEntry.
int add_address(uint32_t ip, void** phEntry = nullptr)
{
    CI_IPNET net{};
    net.NetType = 1;
    net.IPAddr = ip;
    net.IPMask = kOurMask;
    return CfgAddEntry(nullptr, CFG_TAG_IFADDR, 1, 0, sizeof net, &net, phEntry);
}

// The stack's servers answer on our address, the web server too, whichever test comes first.
bool servers_up()
{
    return wait_for([] { return hEcho != nullptr; }, 10000) &&
           wait_for([] { return exchange("GET / HTTP/1.0\r\n\r\n") != "(refused)"; }, 10000);
}

// The stack is brought up, and ended, around the whole run (StackLife below).
class StackConfigTest : public ::testing::Test {};

TEST_F(StackConfigTest, ConfigurationIsAppliedWhenTheStackOpens)
{
    EXPECT_EQ(_oscfg.TaskStkBoot, 16384);
    EXPECT_EQ(_oscfg.TaskStkLow, 8192);
    EXPECT_EQ(_oscfg.TaskStkNorm, 8192);
    EXPECT_EQ(_oscfg.TaskStkHigh, 8192);
    EXPECT_EQ(_oscfg.DbgPrintLevel, DBG_NONE);
    EXPECT_EQ(_oscfg.DbgAbortLevel, DBG_NONE);
    EXPECT_EQ(_ipcfg.SockTcpTxBufSize, 262144);
    EXPECT_EQ(_ipcfg.SockTcpRxBufSize, 262144);
    EXPECT_EQ(_ipcfg.SockTcpRxLimit, 131072);
    EXPECT_EQ(_ipcfg.SockUdpRxLimit, 262144);
    char name[16] = {};
    EXPECT_EQ(CfgGetImmediate(nullptr, CFG_TAG_SYSTEMINFO, 12, 1, sizeof name, name), 6);
    EXPECT_EQ(std::string(name, 6), "zelsoc");
    for (void* h : {hEcho, hEchoUdp, hData, hNull, hSock, hOob}) EXPECT_NE(h, nullptr);
    // The DHCP client names the host and asks for the subnet mask.
    ASSERT_TRUE(wait_for([] { return !firstDhcp.empty(); }, 10000));
    const auto options = dhcp_options(firstDhcp);
    ASSERT_TRUE(options.count(12) && options.count(55));
    EXPECT_EQ(options.at(12), "zelsoc");
    EXPECT_NE(options.at(55).find('\x01'), std::string::npos);
    // One account of realm 1, its password kept only as its hash.
    CI_ACCT acct{};
    ASSERT_EQ(CfgGetImmediate(nullptr, CFG_TAG_ACCOUNT, 1, 1, sizeof acct, &acct), static_cast<int>(sizeof acct));
    EXPECT_EQ(acct.Flags, CFG_ACCT_REALM1);
    EXPECT_STREQ(acct.Username, "username");
    EXPECT_EQ(std::string(acct.Password, sizeof acct.Password).find(kWebPassword), std::string::npos);
    EXPECT_EQ(CfgGetEntryCnt(nullptr, CFG_TAG_ACCOUNT, 1), 1);
}

TEST_F(StackConfigTest, WithoutAPasswordSettingThereIsNoWebAccount)
{
    auto& settings = vsoc::Soc::get().options.settings;
    void* cfg = CfgNew();
    ASSERT_NE(cfg, nullptr);
    settings.erase("web-password");
    zel_ossa_config_global_addUserAccts(cfg);
    EXPECT_EQ(CfgGetEntryCnt(cfg, CFG_TAG_ACCOUNT, 1), 0);
    settings["web-password"] = kWebPassword;
    settings["web-user"] = "admin";
    zel_ossa_config_global_addUserAccts(cfg);
    settings.erase("web-user");
    CI_ACCT acct{};
    EXPECT_EQ(CfgGetImmediate(cfg, CFG_TAG_ACCOUNT, 1, 1, sizeof acct, &acct), static_cast<int>(sizeof acct));
    EXPECT_STREQ(acct.Username, "admin");
    CfgFree(cfg);
    // Neither password ever reaches the trace.
    EXPECT_EQ(trace().find(kWebPassword), std::string::npos);
    EXPECT_EQ(trace().find(kConsolePassword), std::string::npos);
}

// A setting no login could use is refused with its reason, and no account is made.
TEST_F(StackConfigTest, AWebAccountNoLoginCouldUseIsRefusedWithItsReason)
{
    auto& settings = vsoc::Soc::get().options.settings;
    const struct {
        std::string user, password;
        const char* says;
    } cases[] = {
        {"username", std::string(32, 'p'), "The web account was not set up: a password takes 1 to 31 characters\n"},
        {"username", "", "The web account was not set up: a password takes 1 to 31 characters\n"},
        {std::string(32, 'u'), "secret", "The web account was not set up: a user name takes at most 31 characters\n"},
    };
    for (const auto& c : cases) {
        void* cfg = CfgNew();
        ASSERT_NE(cfg, nullptr);
        settings["web-user"] = c.user;
        settings["web-password"] = c.password;
        const std::size_t before = trace().size();
        zel_ossa_config_global_addUserAccts(cfg);
        EXPECT_EQ(CfgGetEntryCnt(cfg, CFG_TAG_ACCOUNT, 1), 0) << c.says;
        EXPECT_EQ(trace().substr(before), c.says);
        CfgFree(cfg);
    }
    settings.erase("web-user");
    settings["web-password"] = kWebPassword;
}

TEST_F(StackConfigTest, StatusLinePadsItsWordsToNineColumns)
{
    const struct {
        uint32_t item, status, report;
        const char* line;
    } cases[] = {
        {2, 4, 0x100, "Service Status: HTTP     : Enabled  : Running  : 000\n"},
        {5, 4, 0x402, "Service Status: DHCPC    : Enabled  : Fault    : 002\n"},
        {1, 0, 0, "Service Status: Telnet   : Disabled :          : 000\n"},
        {9, 7, 0x911, "Service Status: ?        : ?        : ?        : 017\n"},
    };
    for (const auto& c : cases) {
        char line[SERVICE_STATUS_LINE_BYTES];
        zel_ossa_config_serviceStatusLine(line, c.item, c.status, c.report);
        EXPECT_STREQ(line, c.line);
    }
}

TEST_F(StackConfigTest, ReportsOtherThanTheDhcpGiveUpChangeNothing)
{
    const uint32_t entries = static_cast<uint32_t>(CfgGetEntryCnt(nullptr, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT));
    const APPSTACKSTATS before = zel_ossa_config_stats;
    for (auto [item, report] : {std::pair{5u, 0x112u}, {5u, 0x111u}, {1u, 0x402u}, {2u, 0x102u}})
        ServiceReportHook(item, SRVSTAT_ENABLED, report, nullptr);
    TaskSleep(kWaitMs);
    EXPECT_EQ(zel_ossa_config_stats.DhcpRetries, before.DhcpRetries);
    EXPECT_EQ(CfgGetEntryCnt(nullptr, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT), static_cast<int>(entries));
}

TEST_F(StackConfigTest, AnAddedAddressIsAnnounced)
{
    // The suite added our address; a second one is announced as it comes and as it goes.
    EXPECT_GE(count_of(trace(), announce("192.168.1.10")), 1u);
    void* entry = nullptr;
    ASSERT_GE(add_address(IPN_ADDR(192, 168, 2, 11), &entry), 0);
    EXPECT_EQ(count_of(trace(), announce("192.168.2.11")), 1u);
    EXPECT_EQ(CfgRemoveEntry(nullptr, entry), 0);
    EXPECT_EQ(count_of(trace(), announce("192.168.2.11")), 2u);
}

TEST_F(StackConfigTest, PagesAndImagesAreServedWhole)
{
    const struct {
        const char* path;
        size_t length;
        const char* starts;
    } cases[] = {
        {"/index.html", 1978, "<html>"},
        {"/zellogo.gif", 1137, "GIF89a"},
        {"/zeltagline.gif", 653, "GIF89a"},
    };
    for (const auto& c : cases) {
        const std::string reply = get(c.path);
        EXPECT_EQ(status_of(reply), "HTTP/1.0 200 OK") << c.path;
        EXPECT_EQ(body_of(reply).size(), c.length) << c.path;
        EXPECT_EQ(body_of(reply).rfind(c.starts, 0), 0u) << c.path;
    }
    EXPECT_NE(body_of(get("/index.html")).find("<title>TCP/IP Client Demo</title>"), std::string::npos);
}

TEST_F(StackConfigTest, InformCgiAnswersItsSelectorsAndRefusesTheRest)
{
    const struct {
        std::string reply;
        const char* status;
        std::vector<std::string> holds;
    } cases[] = {
        {get("/inform.cgi?sockets"), "HTTP/1.0 200 OK",
         {"<h1>TCP/IP Socket State Information</h1>", "<h2>TCP Sockets</h2>", "<td>State</td>", "LISTEN",
          "<h2>UDP Sockets</h2>", "</center></body></html>\r\n</body></html>\r\n"}},
        {post("/inform.cgi", "ip=route"), "HTTP/1.0 200 OK",
         {"<h1>TCP/IP Current Route Table</h1>", "<td>192.168.1.0    </td><td>255.255.255.0  </td><td>U   C </td><td>if-1</td>",
          "local (if-1)", "<a href=index.html>Return to Main Page</a>"}},
        {post("/inform.cgi", "ip=ipinfo"), "HTTP/1.0 200 OK",
         {"<td>HTTP Server IP Address</td><td>192.168.1.10</td>", "<td>Your IP Address</td><td>192.168.1.10</td>",
          "<td>Your Hostname</td>"}},
        {get("/inform.cgi?ip=sockets"), "HTTP/1.0 405 Not Allowed", {}},
        {get("/inform.cgi"), "HTTP/1.0 405 Not Allowed", {}},
        {post("/inform.cgi", "ip="), "HTTP/1.0 405 Not Allowed", {}},
        {post("/inform.cgi", "ip=everything"), "HTTP/1.0 405 Not Allowed", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_of(c.reply), c.status);
        for (const std::string& h : c.holds) EXPECT_NE(c.reply.find(h), std::string::npos) << h << " in\n" << c.reply;
    }
    // The UDP table has no State column.
    const std::string sockets = get("/inform.cgi?sockets");
    const std::string udp = sockets.substr(sockets.find("<h2>UDP Sockets</h2>"));
    EXPECT_EQ(udp.find("<td>State</td>"), std::string::npos);
}

TEST_F(StackConfigTest, ProtectedPagesNeedTheWebAccount)
{
    const std::string wrong = "Authorization: Basic " + base64("username:guess") + "\r\n";
    EXPECT_EQ(status_of(get("/protected/sample.htm")), "HTTP/1.0 401 Authorization Required");
    EXPECT_EQ(status_of(get("/protected/sample.htm", wrong)), "HTTP/1.0 401 Authorization Required");
    const std::string reply = get("/protected/sample.htm", kAuth);
    EXPECT_EQ(status_of(reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(body_of(reply).size(), 2355u);
    EXPECT_EQ(status_of(post("/protected/sample.cgi", "name=x")), "HTTP/1.0 401 Authorization Required");
}

TEST_F(StackConfigTest, SampleFormEchoesItsFieldsEscaped)
{
    const std::string reply =
        post("/protected/sample.cgi", "name=%3Cscript%3Ealert(1)%3C%2Fscript%3E&pizza=cheese&color=red&spam=no%21", kAuth);
    EXPECT_EQ(status_of(reply), "HTTP/1.0 200 OK");
    EXPECT_NE(reply.find("<tr><td>Name:</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td></tr>\r\n"), std::string::npos);
    EXPECT_EQ(reply.find("<script>"), std::string::npos);
    EXPECT_NE(reply.find("<tr><td>Likes Spam:</td><td>no!</td></tr>\r\n<tr><td>Favorite Pizza:</td><td>cheese</td></tr>\r\n"
                         "<tr><td>Favorite Color:</td><td>red</td></tr>\r\n"),
              std::string::npos);
    EXPECT_NE(reply.find("<a href=../index.html>Return to Main Page</a>"), std::string::npos);
    EXPECT_EQ(count_of(post("/protected/sample.cgi", "name=ann", kAuth), "<tr>"), 1u);
    // A GET has no body, and a body that ends before its length: nothing is sent.
    EXPECT_EQ(get("/protected/sample.cgi", kAuth), "");
    EXPECT_EQ(exchange("POST /protected/sample.cgi HTTP/1.0\r\n" + kAuth + "Content-length: 50\r\n\r\nname=abc", true), "");
}

TEST_F(StackConfigTest, RowsOfLongValuesFitTheLineBuffer)
{
    const std::string reply = post("/protected/sample.cgi", "name=" + std::string(500, '<'), kAuth);
    const size_t at = reply.find("<tr><td>Name:</td><td>");
    ASSERT_NE(at, std::string::npos);
    const size_t end = reply.find("</td></tr>\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end + 12 - at, 200u);
    EXPECT_EQ(reply.substr(end - 4, 4), "&lt;");   // cut between entities, never inside one
}

TEST_F(StackConfigTest, MultipartPartsShowShortDataAsEscapedText)
{
    const std::string b = "XyZ";
    auto part = [&](const std::string& disposition, const std::string& type, const std::string& data) {
        return "--" + b + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" +
               (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + data + "\r\n";
    };
    const std::string body = part("name=\"short\"", "", std::string(30, 'a') + "<") +
                             part("name=\"long\"", "", std::string(32, 'b')) +
                             part("name=\"myfile\"; filename=\"\"", "text/<plain>", "") +
                             part("name=\"f<2>\"; filename=\"x&y.txt\"", "", std::string("\x01z\0<", 4)) + "--" + b + "--\r\n";
    const std::string reply =
        post("/protected/sample_multi.cgi", body, kAuth + "Content-Type: multipart/form-data; boundary=" + b + "\r\n");
    EXPECT_EQ(status_of(reply), "HTTP/1.0 200 OK");
    for (const std::string& row : std::vector<std::string>{
             "<tr><td>RECORD NUMBER:</td><td>1</td></tr>\r\n<tr><td>Name:</td><td>short</td></tr>\r\n"
             "<tr><td>Data Size:</td><td>31</td></tr>\r\n<tr><td>Data:</td><td>" + std::string(30, 'a') + "&lt;</td></tr>\r\n",
             "<tr><td>Name:</td><td>long</td></tr>\r\n<tr><td>Data Size:</td><td>32</td></tr>\r\n<tr><td>RECORD NUMBER:</td><td>3</td>",
             "<tr><td>Filename:</td><td><i>NULL</i></td></tr>\r\n<tr><td>Content-Type:</td><td>text/&lt;plain&gt;</td></tr>\r\n"
             "<tr><td>Data Size:</td><td>0</td></tr>\r\n<tr><td>Data:</td><td><i>NULL</i></td></tr>\r\n",
             "<tr><td>Name:</td><td>f&lt;2&gt;</td></tr>\r\n<tr><td>Filename:</td><td>x&amp;y.txt</td></tr>\r\n"
             "<tr><td>Data Size:</td><td>4</td></tr>\r\n<tr><td>Data:</td><td>.z.&lt;</td></tr>\r\n",
         })
        EXPECT_NE(reply.find(row), std::string::npos) << row << "\nin\n" << reply;
}

TEST_F(StackConfigTest, DhcpGiveUpReplacesTheClientsEntry)
{
    ASSERT_TRUE(wait_for([] { return zel_ossa_config_stats.DhcpRetries >= 2; }, kDhcpGiveUpWaitMs));
    EXPECT_EQ(CfgGetEntryCnt(nullptr, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT), 1);
    EXPECT_GE(count_of(trace(), "DHCP client timed out. Retrying..... \n"), 2u);
    EXPECT_EQ(zel_ossa_config_stats.DhcpRetryFailed, 0u);
    // The pages are still served while the clients come and go.
    EXPECT_EQ(status_of(get("/index.html")), "HTTP/1.0 200 OK");
}

TEST_F(StackConfigTest, RestartRunsTheHooksAgain)
{
    const size_t before = count_of(trace(), announce("192.168.1.10"));
    const APPSTACKSTATS at = zel_ossa_config_stats;
    NC_NetStop(1);
    // Removed at the stop, added again at the restart; the servers closed and opened again.
    ASSERT_TRUE(wait_for([&] { return count_of(trace(), announce("192.168.1.10")) == before + 2; }, 10000));
    EXPECT_EQ(zel_ossa_config_stats.NetCloses, at.NetCloses + 1);
    EXPECT_EQ(zel_ossa_config_stats.NetOpens, at.NetOpens + 1);
    EXPECT_NE(hEcho, nullptr);
    void* f = efs_fopen("index.html", "rb");
    EXPECT_NE(f, nullptr);
    if (f) efs_fclose(f);
    EXPECT_TRUE(servers_up());   // for the tests after this one
}

// The stack's start before the first test and its end after the last, whichever tests run and
// in whatever order: at the start the stack opens, the runner gets a file session, our address
// is added and the servers answer on it; at the end the address is announced gone, the servers
// close and the files go.
class StackLife : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(wait_for([] { return hEcho != nullptr; }, 10000)) << "the stack never opened";
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
        ASSERT_GE(add_address(kOurIp), 0);
        ASSERT_TRUE(servers_up());
    }
    void TearDown() override
    {
        const size_t before = count_of(trace(), announce("192.168.1.10"));
        NC_NetStop(0);
        const auto& task0 = zel_korvo_knl_Task_Object__table__V[0];
        ASSERT_TRUE(wait_for([&] { return task0.mode == zel_korvo_knl_Task_Mode_TERMINATED; }, 10000));
        EXPECT_EQ(hEcho, nullptr);
        EXPECT_EQ(count_of(trace(), announce("192.168.1.10")), before + 1);
        EXPECT_EQ(zel_ossa_config_stats.NetCloses, zel_ossa_config_stats.NetOpens);
        for (const char* name : {"index.html", "zellogo.gif", "inform.cgi", "protected/sample.htm", "protected/sample.cgi"})
            EXPECT_EQ(efs_fopen(name, "rb"), nullptr) << name;
    }
};
::testing::Environment* const stackLife = ::testing::AddGlobalTestEnvironment(new StackLife);

}  // namespace

DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{dev_init}, {nullptr}};
