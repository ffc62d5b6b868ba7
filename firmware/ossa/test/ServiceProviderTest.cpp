// The configuration's service providers on a running stack: the boot task applies settings,
// addresses and routes and removal restores them; undersized or bad entries are refused;
// services wait for their address, start, and stop when it goes, also when the boot task brings
// up both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/route/route.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

constexpr uint32_t kNetIp = IPN_ADDR(10, 0, 0, 5);
constexpr uint32_t kNetMask = IPN_ADDR(255, 255, 255, 0);
constexpr uint32_t kFarNet = IPN_ADDR(172, 16, 0, 0);
constexpr uint32_t kFarMask = IPN_ADDR(255, 255, 0, 0);
constexpr uint32_t kFarHost = IPN_ADDR(172, 16, 3, 4);
constexpr uint32_t kNetGate = IPN_ADDR(10, 0, 0, 1);
// What an add returns when the provider for the tag turns the entry down. The entry is still
// handed back through the handle argument, so the tests remove it afterwards.
constexpr int kRefused = CFGERR_SERVICEFAIL - 1;

CI_IPNET ipnet(uint32_t ip, uint32_t mask)
{
    CI_IPNET n{};
    n.NetType = 1;
    n.IPAddr = ip;
    n.IPMask = mask;
    return n;
}

CI_ROUTE route(uint32_t dst, uint32_t mask, uint32_t gate) { return CI_ROUTE{dst, mask, gate, nullptr}; }

// The lookup runs between llEnter and llExit. The result is then just compared with &testDev or
// null and not dereferenced, so using it after llExit is fine.
void* bound_if(uint32_t ip)
{
    llEnter();
    void* h = BindIPHost2IF(ip);
    llExit();
    return h;
}

uint32_t gateway_of(uint32_t ip)
{
    llEnter();
    auto* rt = static_cast<RT*>(RtFind(0, ip));
    uint32_t gate = (rt && (rt->Flags & RTFLAG_GATEWAY)) ? rt->IPGate : 0;
    // RtFind hands out a reference that has to be given back. The gateway is copied out first
    // because the route may not outlive this call.
    if (rt) RtDeRef(rt);
    llExit();
    return gate;
}

class ProviderBootTest : public IpStackTest {
protected:
    void configure(void* hCfg) override
    {
        CI_IPNET n = ipnet(kNetIp, kNetMask);
        ASSERT_EQ(CfgAddEntry(hCfg, CFG_TAG_IFADDR, 1, 0, sizeof n, &n, nullptr), 0);
        CI_ROUTE r = route(kFarNet, kFarMask, kNetGate);
        ASSERT_EQ(CfgAddEntry(hCfg, CFG_TAG_ROUTE, 0, 0, sizeof r, &r, nullptr), 0);
        uint32_t ttl = 33;
        ASSERT_EQ(CfgAddEntry(hCfg, CFG_TAG_IPSTACK, 2, 0, sizeof ttl, &ttl, nullptr), 0);
    }
    // CfgGetEntry returns the entry with a reference, and CfgRemoveEntry uses that reference up as
    // it takes the entry out, so no CfgEntryDeRef follows.
    void remove(uint32_t tag, uint32_t item)
    {
        void* e = nullptr;
        ASSERT_EQ(CfgGetEntry(config(), tag, item, 1, &e), 1);
        CfgRemoveEntry(config(), e);
    }
};

TEST_F(ProviderBootTest, BootAppliesTheConfigurationAndRemovalRestoresTheBootState)
{
    const uint32_t bootTtl = 64;   // the stack's own default, saved when the system opened
    EXPECT_EQ(_ipcfg.IcmpTtl, 33u);
    EXPECT_EQ(bound_if(kNetIp), &testDev);
    EXPECT_EQ(gateway_of(kFarHost), kNetGate);

    // The route goes while the address is still bound, so the lost gateway can be put down to the
    // route entry's removal and not to the address going away.
    remove(CFG_TAG_ROUTE, 0);
    EXPECT_EQ(gateway_of(kFarHost), 0u);
    remove(CFG_TAG_IPSTACK, 2);
    EXPECT_EQ(_ipcfg.IcmpTtl, bootTtl);
    remove(CFG_TAG_IFADDR, 1);
    EXPECT_EQ(bound_if(kNetIp), nullptr);
}

class ProviderTest : public IpStackTest {
protected:
    // CFG_ADD_DUPLICATE lets an entry join others with the same tag and item instead of replacing
    // them. When e is given, the caller receives a reference and must give it up through
    // CfgRemoveEntry or CfgEntryDeRef.
    int add(uint32_t tag, uint32_t item, int32_t size, const void* data, void** e = nullptr)
    {
        return CfgAddEntry(config(), tag, item, CFG_ADD_DUPLICATE, size, data, e);
    }
};

TEST_F(ProviderTest, EntriesSmallerThanTheirRecordOrOutOfRangeAreRefused)
{
    uint8_t zeros[128] = {};
    CI_IPNET n = ipnet(kNetIp, kNetMask);
    CI_ROUTE r = route(kFarNet, kFarMask, kNetGate);
    uint32_t one = 1;
    // Each row breaks one rule: a size below the record's, an item outside the tag's range, or an
    // interface that does not exist. Service sizes sit just under the limit: 43 is refused for
    // HTTP's neighbour item 1, while service() adds 44 bytes and is accepted.
    const struct {
        uint32_t tag, item;
        int32_t size;
        const void* data;
    } cases[] = {
        {CFG_TAG_OSENV, 1, 2, &one},          {CFG_TAG_OSENV, 11, 4, &one},
        {CFG_TAG_OSENV, 0, 4, &one},          {CFG_TAG_IPSTACK, 46, 4, &one},
        {CFG_TAG_IPSTACK, 0, 4, &one},        {CFG_TAG_IPSTACK, 2, 0, nullptr},
        {CFG_TAG_IFADDR, 1, 79, &n},          {CFG_TAG_IFADDR, 99, sizeof n, &n},   // no interface 99
        {CFG_TAG_ROUTE, 0, 15, &r},           {CFG_TAG_SERVICE, 1, 43, zeros},
        {CFG_TAG_SERVICE, 2, 39, zeros},      {CFG_TAG_SERVICE, 3, 43, zeros},
        {CFG_TAG_SERVICE, 5, 39, zeros},      {CFG_TAG_SERVICE, 6, 31, zeros},
        {CFG_TAG_SERVICE, 7, 31, zeros},
    };
    // A copy of the whole structure, so a refused IP stack entry that still changed some setting
    // shows up in the comparison after the loop.
    const IPCONFIG ip = _ipcfg;
    for (const auto& c : cases) {
        void* e = nullptr;
        EXPECT_EQ(add(c.tag, c.item, c.size, c.data, &e), kRefused) << c.tag << "." << c.item << " " << c.size;
        // A refused entry stays listed until it is removed. Removing it must succeed even though
        // the provider applied nothing that could be undone.
        EXPECT_EQ(CfgRemoveEntry(config(), e), 0);
    }
    EXPECT_EQ(std::memcmp(&ip, &_ipcfg, sizeof ip), 0);

    // A gateway of 0 or equal to the destination is refused by the route table.
    const CI_ROUTE routes[] = {route(kFarNet, kFarMask, 0), route(kFarHost, 0xFFFFFFFFu, kFarHost)};
    for (const CI_ROUTE& bad : routes) {
        void* e = nullptr;
        EXPECT_EQ(add(CFG_TAG_ROUTE, 0, sizeof bad, &bad, &e), kRefused);
        EXPECT_EQ(CfgRemoveEntry(config(), e), 0);
    }
}

TEST_F(ProviderTest, HandlesInTheSuppliedDataAreNeverUsed)
{
    // An adder's record with handles already filled in: the provider clears them, so the
    // failed add and its removal touch nothing.
    CI_IPNET n = ipnet(kNetIp, kNetMask);
    // 0x1234 points at no object, so freeing or following it would touch invalid memory. Interface
    // 99 makes the add fail, which leaves no real binding to overwrite the supplied value.
    n.hBind = reinterpret_cast<void*>(uintptr_t{0x1234});
    void* e = nullptr;
    EXPECT_EQ(add(CFG_TAG_IFADDR, 99, sizeof n, &n, &e), kRefused);
    EXPECT_EQ(CfgRemoveEntry(config(), e), 0);
    // The gateway of 0 plays the part interface 99 played above: the route is refused, so no real
    // handle replaces the planted one.
    CI_ROUTE r = route(kFarNet, kFarMask, 0);
    r.hRoute = reinterpret_cast<void*>(uintptr_t{0x1234});
    EXPECT_EQ(add(CFG_TAG_ROUTE, 0, sizeof r, &r, &e), kRefused);
    EXPECT_EQ(CfgRemoveEntry(config(), e), 0);
    // Removing an address entry whose binding was never made changes nothing.
    EXPECT_EQ(bound_if(kOurIp), &testDev);
}

// Stand-in services: what was opened and closed, and every report the application saw.
std::string events;
// Counts opens and supplies the handles. Tests reset it for each case so that the first service
// opened is closed as close(1).
int opens;
// Logs the call mode, not the handle, so open(2) followed by close(1) is one and the same service.
// Handles start at 1, which keeps them distinct from the null hService of a stopped service.
void* open_service(NTARGS* a, void*)
{
    events += "open(" + std::to_string(a->CallMode) + ") ";
    return reinterpret_cast<void*>(uintptr_t(++opens));
}
void close_service(void* h) { events += "close(" + std::to_string(reinterpret_cast<uintptr_t>(h)) + ") "; }
// Logs item, status and code in decimal: cb2:4:0 is the HTTP item reported as enabled with code 0,
// and a stop is reported with status 0.
void app_report(uint32_t item, uint32_t status, uint32_t code, void*)
{
    events += "cb" + std::to_string(item) + ":" + std::to_string(status) + ":" + std::to_string(code) + " ";
}

// The common head has to stay first, because head() and http() read an entry's data as a CISARGS.
// One record shape serves all the service items used here.
struct ServiceRecord {
    CISARGS head;
    uint32_t params[3];
};

class ServiceTest : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        events.clear();
        opens = 0;
        const NS_SERVICE_OPS ops{open_service, close_service};
        for (uint32_t item : {CFGITEM_SERVICE_TELNET, CFGITEM_SERVICE_HTTP, CFGITEM_SERVICE_DHCPCLIENT})
            NS_SetServiceOps(item, &ops);
        // The interface starts without an address.
        llEnter();
        BindFree(binding);
        llExit();
        // Cleared so that nothing later reaches the freed binding through this member.
        binding = nullptr;
    }
    void TearDown() override
    {
        // The operations are set per item with no configuration handle, so they would carry over
        // into later tests. The loop covers each item, including those a single test replaced.
        for (uint32_t item = 1; item <= CFGITEM_SERVICE_MAX; ++item) NS_SetServiceOps(item, nullptr);
        ProviderTest::TearDown();
    }
    // Returns the entry with a reference the caller has to give up. The add itself may already
    // open the service and send reports, so tests clear events beforehand when they check them.
    void* service(uint32_t item, uint32_t mode)
    {
        ServiceRecord s{};
        s.head.Mode = mode;
        s.head.IfIdx = testDev.index;
        s.head.pCbSrv = app_report;
        void* e = nullptr;
        EXPECT_EQ(add(CFG_TAG_SERVICE, item, 44, &s, &e), 1);
        return e;
    }
    // Points into the entry itself, so status changes made by the provider are visible on the next
    // read. Valid while the entry is referenced or listed.
    static CISARGS* head(void* e) { return reinterpret_cast<CISARGS*>(static_cast<CFGENTRY*>(e)->UserData); }
    void* address()
    {
        CI_IPNET n = ipnet(kNetIp, kNetMask);
        void* e = nullptr;
        EXPECT_EQ(add(CFG_TAG_IFADDR, testDev.index, sizeof n, &n, &e), 1);
        return e;
    }
};

TEST_F(ServiceTest, AServiceWaitsForItsAddressStartsAndStopsWhenItGoes)
{
    // Without SRVMODE_RESTART the service ends in SRVSTAT_IPTERM once its address goes; with it,
    // the service returns to waiting. SRVMODE_CALLBYIP changes the logged call mode from 1 to 2.
    // In both rows the close comes before the stop report.
    const struct {
        uint32_t mode;
        uint32_t after;
        const char* events;
    } cases[] = {
        {SRVMODE_IFIDX | SRVMODE_NEEDIP, SRVSTAT_IPTERM, "open(1) cb2:4:0 close(1) cb2:0:0 "},
        {SRVMODE_IFIDX | SRVMODE_NEEDIP | SRVMODE_CALLBYIP | SRVMODE_RESTART, SRVSTAT_WAITING,
         "open(2) cb2:4:0 close(1) cb2:0:0 "},
    };
    for (const auto& c : cases) {
        events.clear();
        opens = 0;
        void* srv = service(CFGITEM_SERVICE_HTTP, c.mode);
        EXPECT_EQ(head(srv)->Status, SRVSTAT_WAITING);
        void* addr = address();
        EXPECT_EQ(head(srv)->Status, SRVSTAT_ENABLED);
        EXPECT_EQ(head(srv)->IPAddr, kNetIp);
        CfgRemoveEntry(config(), addr);
        EXPECT_EQ(head(srv)->Status, c.after);
        EXPECT_EQ(head(srv)->hService, nullptr);
        // Compared before the restart below, whose open and close would add to the string.
        EXPECT_EQ(events, c.events);
        if (c.after == SRVSTAT_WAITING) {
            addr = address();   // a new address restarts it
            EXPECT_EQ(head(srv)->Status, SRVSTAT_ENABLED);
            CfgRemoveEntry(config(), addr);
        }
        CfgRemoveEntry(config(), srv);
    }
}

TEST_F(ServiceTest, ServicesWithoutAServerFailOnceAndWaitingOnesGoQuietly)
{
    // Items with no operations installed fail with a single status 3 report. Mode 0 opens with
    // call mode 2 and SRVMODE_IFIDX with 1, while a service still waiting for its address reports
    // nothing.
    const struct {
        uint32_t item, mode, status;
        const char* events;
    } cases[] = {
        {CFGITEM_SERVICE_NAT, 0, SRVSTAT_FAILED, "cb3:3:0 "},
        {CFGITEM_SERVICE_DHCPSERVER, 0, SRVSTAT_FAILED, "cb4:3:0 "},
        {CFGITEM_SERVICE_DNSSERVER, 0, SRVSTAT_FAILED, "cb6:3:0 "},
        {CFGITEM_SERVICE_TELNET, 0, SRVSTAT_ENABLED, "open(2) cb1:4:0 "},
        {CFGITEM_SERVICE_DHCPCLIENT, SRVMODE_IFIDX, SRVSTAT_ENABLED, "open(1) cb5:4:0 "},
        {CFGITEM_SERVICE_TELNET, SRVMODE_IFIDX | SRVMODE_NEEDIP, SRVSTAT_WAITING, ""},
    };
    for (const auto& c : cases) {
        events.clear();
        void* srv = service(c.item, c.mode);
        EXPECT_EQ(head(srv)->Status, c.status) << c.item;
        EXPECT_EQ(events, c.events) << c.item;
        events.clear();
        CfgRemoveEntry(config(), srv);
        // Only a running service is reported as stopped.
        EXPECT_EQ(events.empty(), c.status != SRVSTAT_ENABLED) << c.item << " " << events;
    }
}

// A configuration whose service comes before its address: the boot task applies both, then
// starts the service on the address, and removal stops it again and restores the settings.
class BootServiceTest : public ProviderBootTest {
protected:
    static constexpr uint32_t kStackSizeItem = 7;   // OS item: TaskStkLow
    // The operations must be in place before boot, since the boot task opens the service. The
    // service entry is added ahead of the base class's address, and its IfIdx of 1 matches the
    // interface that address is entered under.
    void configure(void* hCfg) override
    {
        events.clear();
        opens = 0;
        const NS_SERVICE_OPS ops{open_service, close_service};
        NS_SetServiceOps(CFGITEM_SERVICE_HTTP, &ops);
        ServiceRecord s{};
        s.head.Mode = SRVMODE_IFIDX | SRVMODE_NEEDIP;
        s.head.IfIdx = 1;
        s.head.pCbSrv = app_report;
        ASSERT_EQ(CfgAddEntry(hCfg, CFG_TAG_SERVICE, CFGITEM_SERVICE_HTTP, 0, sizeof s, &s, nullptr), 0);
        ProviderBootTest::configure(hCfg);
        // Read before the entry is applied, so the test can check both the raised value and its
        // return after removal.
        bootStack = _oscfg.TaskStkLow;
        int32_t stack = bootStack + 1024;
        ASSERT_EQ(CfgAddEntry(hCfg, CFG_TAG_OSENV, kStackSizeItem, 0, sizeof stack, &stack, nullptr), 0);
    }
    void TearDown() override
    {
        NS_SetServiceOps(CFGITEM_SERVICE_HTTP, nullptr);
        ProviderBootTest::TearDown();
    }
    CISARGS* http()
    {
        void* e = nullptr;
        EXPECT_EQ(CfgGetEntry(config(), CFG_TAG_SERVICE, CFGITEM_SERVICE_HTTP, 1, &e), 1);
        // Drops the reference from CfgGetEntry straight away. The returned pointer then relies on
        // the list's own reference, so it may be used just while the entry stays in the
        // configuration.
        CfgEntryDeRef(e);
        return reinterpret_cast<CISARGS*>(static_cast<CFGENTRY*>(e)->UserData);
    }
    int bootStack = 0;
};

TEST_F(BootServiceTest, TheBootTaskStartsAServiceOnItsAddressAndRemovalUndoesTheConfiguration)
{
    EXPECT_EQ(http()->Status, SRVSTAT_ENABLED);
    EXPECT_EQ(http()->IPAddr, kNetIp);
    EXPECT_EQ(events, "open(1) cb2:4:0 ");
    EXPECT_EQ(_oscfg.TaskStkLow, bootStack + 1024);

    remove(CFG_TAG_OSENV, kStackSizeItem);
    EXPECT_EQ(_oscfg.TaskStkLow, bootStack);
    events.clear();
    remove(CFG_TAG_IFADDR, 1);
    EXPECT_EQ(http()->Status, SRVSTAT_IPTERM);
    EXPECT_EQ(events, "close(1) cb2:0:0 ");
}

// An open function whose work takes its own entry out of the configuration, as an
// application hook that removes or re-adds the service does.
void* open_removing_its_entry(NTARGS* a, void* params)
{
    void* h = open_service(a, params);
    // CfgRemoveEntry gives up a reference of its caller, and this function holds none of its own,
    // so it takes one first. The null configuration handle selects the same configuration that
    // config() returns.
    CfgEntryRef(a->hCallback);
    CfgRemoveEntry(nullptr, a->hCallback);
    return h;
}

TEST_F(ServiceTest, AnEntryRemovedWhileItsServiceOpensIsNotWrittenAndTheServiceCloses)
{
    const NS_SERVICE_OPS ops{open_removing_its_entry, close_service};
    NS_SetServiceOps(CFGITEM_SERVICE_TELNET, &ops);
    void* srv = service(CFGITEM_SERVICE_TELNET, SRVMODE_IFIDX | SRVMODE_NEEDIP);   // waits
    CfgEntryDeRef(srv);   // the list's reference is the only one
    events.clear();
    // Starts the waiting entry directly, without an address. The open function removes the entry
    // and with it the last listed reference, so srv must not be dereferenced from here on; the
    // checks use the event log and the entry count.
    ServiceSpawn(config(), srv);
    // Stopped while it opened (not yet running, so nothing to close then); what the open
    // function made is closed once it returns, and the gone entry is not reported again.
    EXPECT_EQ(events, "open(1) cb1:0:0 close(1) ");
    EXPECT_EQ(CfgGetEntryCnt(config(), CFG_TAG_SERVICE, CFGITEM_SERVICE_TELNET), 0);
}

// Application hooks that, at the first report of a running service, take its entry out or
// put a fresh one in its place.
bool hookDone;
void report_then_remove(uint32_t item, uint32_t status, uint32_t code, void* e)
{
    app_report(item, status, code, e);
    // Removal sends a stop report through this same hook, which has to pass straight through.
    // Setting hookDone before the removal also limits the action to once per case.
    if (status != SRVSTAT_ENABLED || hookDone) return;
    hookDone = true;
    CfgEntryRef(e);
    CfgRemoveEntry(nullptr, e);
}
void report_then_readd(uint32_t item, uint32_t status, uint32_t code, void* e)
{
    app_report(item, status, code, e);
    if (status != SRVSTAT_ENABLED || hookDone) return;
    hookDone = true;
    ServiceRecord s{};
    s.head.pCbSrv = app_report;
    // CFG_ADD_UNIQUE replaces the entry being reported, so the old service is closed and reported
    // stopped before the new one opens. The new record reports to app_report, so this hook is not
    // entered for it.
    CfgAddEntry(nullptr, CFG_TAG_SERVICE, item, CFG_ADD_UNIQUE, 44, &s, nullptr);
}

TEST_F(ServiceTest, AnEntryTakenOutInItsReportStopsItsServiceOnce)
{
    const struct {
        const char* what;
        void (*hook)(uint32_t, uint32_t, uint32_t, void*);
        const char* events;
        int left;
    } cases[] = {
        {"removed", report_then_remove, "open(2) cb1:4:0 close(1) cb1:0:0 ", 0},
        {"replaced", report_then_readd, "open(2) cb1:4:0 close(1) cb1:0:0 open(2) cb1:4:0 ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        opens = 0;
        hookDone = false;
        ServiceRecord s{};
        s.head.pCbSrv = c.hook;
        // The add still returns 1 although the hook takes the entry out before the add has
        // returned.
        ASSERT_EQ(add(CFG_TAG_SERVICE, CFGITEM_SERVICE_TELNET, 44, &s), 1);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(CfgGetEntryCnt(config(), CFG_TAG_SERVICE, CFGITEM_SERVICE_TELNET), c.left);
        void* e = nullptr;
        // The replaced case leaves its new entry running; it is taken out here so that no service
        // outlasts the case.
        if (CfgGetEntry(config(), CFG_TAG_SERVICE, CFGITEM_SERVICE_TELNET, 1, &e) == 1) CfgRemoveEntry(config(), e);
    }
}

TEST_F(ServiceTest, ARunningServiceReportsThroughItsEntry)
{
    void* srv = service(CFGITEM_SERVICE_TELNET, 0);
    events.clear();
    ServiceCallback(srv, 0x0301);
    // The code is stored in the entry and passed to the application with the status unchanged:
    // 0x0301 is 769 in decimal, hence cb1:4:769.
    EXPECT_EQ(head(srv)->ReportCode, 0x0301u);
    EXPECT_EQ(events, "cb1:4:769 ");
    CfgRemoveEntry(config(), srv);
}

}  // namespace
