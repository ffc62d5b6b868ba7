// Fuzz target: DHCP replies as the client takes them (dhcpVerifyMessage), and an accepted one's
// options published as system-information entries and cleared again (dhcpPacketProcess,
// dhcpOptionsClear), on a lease record of the target's own in a configuration of its own.
//
// The input is the received datagram, cut to the client's 1024-byte buffer. So that the checks
// of who a reply is for pass often enough to reach the option walk, the lease takes its
// transaction id and MAC address from the input's own xid and chaddr fields when the first byte
// of its server name (sname, which the client never reads) is odd; else they stay the lease's,
// as for a reply to a stranger. The lease's
// server is any (all ones, as while selecting) and its address none.
#include <cstring>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

constexpr uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr uint32_t kXid = 0x12345678;
constexpr uint32_t kXidOffset = 4, kChaddrOffset = 28, kSnameOffset = 44;

DHCPLEASE lease;
void* cfg;

}  // namespace

// No stack runs: the configuration has no services, and no interface is needed.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[1] = {{nullptr}};

namespace vornet_fuzz {

void startUp() {}

void runInput(std::span<const uint8_t> input)
{
    if (!cfg) {
        _TaskInit();
        if (!_mmInit() || !(cfg = CfgNew())) fail("no configuration");
        CfgSetDefault(cfg);
    }
    std::memset(&lease, 0, sizeof lease);
    lease.Sock = INVALID_SOCKET;
    lease.IPServer = 0xFFFFFFFF;
    lease.Xid = kXid;
    std::memcpy(lease.MacAddress, kMac, sizeof kMac);
    const size_t size = input.size() < DHCP_BUFFER_SIZE ? input.size() : DHCP_BUFFER_SIZE;
    std::memcpy(lease.Buffer, input.data(), size);
    lease.ReceivedSize = static_cast<int>(size);
    if (size > kSnameOffset && (input[kSnameOffset] & 1)) {
        std::memcpy(&lease.Xid, lease.Buffer + kXidOffset, 4);
        std::memcpy(lease.MacAddress, lease.Buffer + kChaddrOffset, 6);
    }
    uint32_t ip = 0, server = 0;
    if (dhcpVerifyMessage(&lease, &ip, &server) != 0) dhcpPacketProcess(&lease);
    if (lease.OptionEntries > DHCP_MAX_OPTION_ENTRIES) fail("more option entries than the record holds");
    dhcpOptionsClear(&lease);
    if (lease.OptionEntries != 0) fail("option entries left after clearing");
    if (static_cast<const CFGMAIN*>(cfg)->pCfgEntry[CFG_TAG_SYSTEMINFO - 1])
        fail("system-information entries left after clearing");
}

}  // namespace vornet_fuzz
