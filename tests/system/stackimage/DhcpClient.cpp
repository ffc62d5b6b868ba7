// The stack image's DHCP client (DhcpClient.h).
#include "tests/system/stackimage/DhcpClient.h"

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/os/osif.h"

namespace {

// The service layer passes the client's reports on.
void dhcp_status(uint32_t, uint32_t, uint32_t report, void*)
{
    // The console print level is set to DBG_WARN in the stack's start-up task, so this goes out as
    // a warning to be seen, though it reports ordinary progress.
    DbgPrintf(DBG_WARN, "stack image: DHCP client report 0x%x", report);
}

}  // namespace

void dhcp_configure(void* cfg)
{
    // The service parameters hold a pointer to this list, not its bytes, so it is static and still
    // there after this function returns.
    static uint8_t requested[1] = {1};
    static const char hostName[] = "zelsoc";
    struct {
        CISARGS args;
        NTPARAM_DHCP params;
    } service{};
    service.args.Mode = SRVMODE_IFIDX;
    service.args.IfIdx = 1;
    service.args.pCbSrv = dhcp_status;
    service.params = {requested, sizeof requested};
    DHCPRegisterService();
    // The length leaves out the terminating zero: sizeof is 7 for "zelsoc", so 6 bytes are stored.
    // If this entry is refused the service entry is not tried, and the one message stands for
    // either failure.
    if (CfgAddEntry(cfg, CFG_TAG_SYSTEMINFO, 12, 0, sizeof hostName - 1, hostName, nullptr) < 0 ||
        CfgAddEntry(cfg, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT, 0, sizeof service, &service, nullptr) < 0)
        DbgPrintf(DBG_ERROR, "stack image: the DHCP client could not be configured");
}
