// The DHCP client: one task per client ("DHCPclient") that leases the IPv4 address of one
// interface, installs it with its mask, domain and default gateway as configuration entries,
// renews and rebinds it, and drops it when the lease is lost (dhcp.cpp); the wire side builds the
// 548-byte DISCOVER, REQUEST and DECLINE messages, owns the port-68 socket, checks every reply
// and publishes a reply's options as system-information entries (dhcpmsg.cpp).
//
// Nothing a server sends is trusted: a reply is read only within the bytes received, and one
// that is not for this client (operation, transaction id, hardware address, cookie, server,
// address) or is malformed is dropped and counted by name in OSSA_dhcps. Each exchange draws
// a random transaction id, kept from a DISCOVER through its REQUEST and ACK.
//
// DHCPOpen and DHCPClose are the service layer's open and close (service item 5). Everything
// else runs in the client's own task, on its lease record.
#pragma once

#include <cstdint>

#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/sock/sock.h"

// Lease states (DhcpState); REBOOTING and DHCPEND are never entered.
enum : uint16_t {
    STATEZERO = 0,
    BOUND = 1,
    INIT = 2,
    REBINDING = 3,
    REBOOTING = 4,
    RENEWING = 5,
    REQUESTING = 6,
    SELECTING = 7,
    DHCPEND = 8,
};

// DHCP message types (option 53).
enum : uint8_t {
    DHCPDISCOVER = 1,
    DHCPOFFER = 2,
    DHCPREQUEST = 3,
    DHCPDECLINE = 4,
    DHCPACK = 5,
    DHCPNAK = 6,
};

// Status reports: major * 256 + code.
enum : uint32_t {
    DHCPREPORT_RUNNING = 0x100,
    DHCPREPORT_INSTALLED = 0x111,
    DHCPREPORT_REMOVED = 0x112,
    DHCPREPORT_RENEWED = 0x113,
    DHCPREPORT_FAULT = 0x400,   // + the state the machine stopped in
};

constexpr uint32_t DHCP_PACKET_SIZE = 548;
constexpr uint32_t DHCP_BUFFER_SIZE = 1024;
constexpr uint32_t DHCP_OPTIONS_OFFSET = 240;   // the options, behind the magic cookie
constexpr uint32_t DHCP_MAX_REQUESTED = 64;     // configured request-list entries
constexpr uint32_t DHCP_MIN_LEASE = 20;         // seconds; a shorter lease is taken as this long
constexpr uint32_t DHCP_LEASE_ENDLESS = 0xFFFFFFFF;   // the lease time of a lease that never ends
// Configuration entries one lease record can hold for a reply's options; an option element
// past them is not published (counted in OptionsNotStored).
constexpr uint32_t DHCP_MAX_OPTION_ENTRIES = 64;

// The message as sent and received (network byte order).
struct DHCP {
    uint8_t op, htype, hlen, hops;
    uint8_t xid[4];
    uint16_t secs, flags;
    uint32_t ciaddr, yiaddr, siaddr, giaddr;
    uint8_t chaddr[16];
    uint8_t sname[64];
    uint8_t file[128];
    uint8_t cookie[4];
    uint8_t options[DHCP_PACKET_SIZE - DHCP_OPTIONS_OFFSET];
};
static_assert(sizeof(DHCP) == DHCP_PACKET_SIZE);
static_assert(__builtin_offsetof(DHCP, xid) == 4 && __builtin_offsetof(DHCP, ciaddr) == 12);
static_assert(__builtin_offsetof(DHCP, chaddr) == 28 && __builtin_offsetof(DHCP, sname) == 44);
static_assert(__builtin_offsetof(DHCP, file) == 108 && __builtin_offsetof(DHCP, cookie) == 236);
static_assert(__builtin_offsetof(DHCP, options) == DHCP_OPTIONS_OFFSET);

// Client parameters, behind CISARGS in the service entry.
struct NTPARAM_DHCP {
    uint8_t* pOptions;   // option numbers to request, one byte each
    int len;
};

// The lease record, one per running client.
struct DHCPLEASE {
    uint16_t State;
    uint16_t StateNext;
    uint32_t IPAddress;
    uint32_t IPSubnetMask;
    uint32_t IPGate;
    uint32_t LeaseTime;        // option 51 as received (network order)
    uint32_t RenewalT1Time;    // option 58 as received
    uint32_t RenewalT2Time;    // option 59 as received
    uint32_t IPServer;         // all ones while selecting and rebinding
    uint32_t LeaseStartTime;   // uptime seconds when the acknowledged REQUEST went out
    uint32_t T1, T2, T3;       // uptime seconds of renewal, rebinding and lease end
    uint32_t Xid;              // this exchange's transaction id, as its wire bytes
    uint8_t MacAddress[6];
    void* hCb;
    void (*pCb)(void* hCb, uint32_t ReportCode);
    uint32_t IfIdx;
    void* dhcpTASK;
    void* hCE_IPAddr;
    void* hCE_IPGate;
    int ReceivedSize;
    int SendSize;
    SOCKET Sock;
    sockaddr_in sin1;
    uint8_t Buffer[DHCP_BUFFER_SIZE];
    char DomainName[128];
    char HostName[256];
    uint8_t ClientID[256];   // a length byte, then the identifier
    uint8_t* pOptions;
    int options_len;
    // The cooperative stop: DHCPClose sets Stopping and posts hWake, which every pause of the
    // task waits on; the task posts hDone as its last step. InCfg is set while the task is
    // inside a configuration call; pCfg is the configuration of the client's service entry.
    volatile uint32_t Stopping;
    volatile uint32_t InCfg;
    void* hWake;
    void* hDone;
    const CFGMAIN* pCfg;
    // The system-information entries made from the latest accepted reply, which alone the
    // client removes again.
    uint32_t OptionEntries;
    void* hOptionEntry[DHCP_MAX_OPTION_ENTRIES];
};

// Replies dropped, by reason, and options not published; read without a lock.
struct DHCPSTATS {
    uint32_t RcvTotal;           // datagrams received on the client's socket
    uint32_t RcvShort;           // shorter than the fixed header and the cookie
    uint32_t RcvNotReply;        // op is not 2 (reply)
    uint32_t RcvBadXid;          // another exchange's transaction id
    uint32_t RcvBadChaddr;       // another client's hardware address
    uint32_t RcvBadCookie;       // no magic cookie
    uint32_t RcvBadOptions;      // an option running past the bytes received
    uint32_t RcvBadType;         // option 53 missing or not one byte long
    uint32_t RcvNoServerId;      // no server identifier (option 54 of length 4)
    uint32_t RcvBadServerId;     // a server identifier of 0.0.0.0 or 255.255.255.255
    uint32_t RcvOtherServer;     // from a server other than the lease's
    uint32_t RcvOtherAddress;    // an ACK for another address than the lease's
    uint32_t RcvBadAddress;      // an OFFER or ACK of an address no host can hold
    uint32_t RcvNoLeaseTime;     // an ACK without a lease time (option 51 of length 4)
    uint32_t OptionsNotStored;   // option entries past the record's room
};

extern "C" {
extern DHCPSTATS OSSA_dhcps;

// The service layer's open (task context): the client handle, or null for a call mode other
// than 1, no memory, an interface whose MAC address cannot be read or no task. pParams is the
// entry's NTPARAM_DHCP; a request list longer than 64 is cut to 64 there.
void* DHCPOpen(NTARGS* pNTA, NTPARAM_DHCP* pParams);
// The service layer's close (task context, not the client's own task): stops the client's task
// at its next pause, removes the gateway and address entries and the last reply's option
// entries, and frees the record. Blocks until the task has stopped (at most one 3-second
// receive).
void DHCPClose(void* hDHCP);
// Registers DHCPOpen and DHCPClose as the configuration's DHCP client service.
void DHCPRegisterService(void);

// The wire side; the client's own task, its lease record.
int dhcpBuildHeader(DHCPLEASE* pLease, uint32_t Reserve);
// Writes the Parameter Request List at *ppPos, when it fits before End, and moves past it.
void dhcpBuildOptions(uint8_t** ppPos, DHCPLEASE* pLease);
int dhcpBuildDiscover(DHCPLEASE* pLease);
int dhcpBuildRequest(DHCPLEASE* pLease);
int dhcpBuildDecline(DHCPLEASE* pLease);
int dhcpSocketOpen(DHCPLEASE* pLease);
int dhcpPacketSend(DHCPLEASE* pLease, uint32_t IPServer);
int dhcpPacketReceive(DHCPLEASE* pLease);
void dhcpSocketClose(DHCPLEASE* pLease);
int dhcpVerifyMessage(DHCPLEASE* pLease, uint32_t* pIPAddr, uint32_t* pIPServer);
void dhcpPacketProcess(DHCPLEASE* pLease);
void dhcpDecodeType(DHCPLEASE* pLease, uint8_t tag, uint32_t length, const uint8_t* data);
void dhcpOptionsClear(DHCPLEASE* pLease);
// Removes the entries of the latest reply whatever the stop request: DHCPClose, once the task
// has stopped.
void dhcpOptionsRemove(DHCPLEASE* pLease);
// T1, T2 and T3 from the lease values and LeaseStartTime, with T1 <= T2 <= T3 (a time past the
// uptime clock's end is held at its end); false, and the times untouched, for an endless lease.
bool dhcpLeaseTimes(DHCPLEASE* pLease);
// A fresh random transaction id for the next exchange.
void dhcpNewXid(DHCPLEASE* pLease);
// Marks a configuration call of the client's task for DHCPClose; false (nothing marked) when a
// stop is asked for, and the call is then not made.
inline bool dhcpCfgEnter(DHCPLEASE* pLease)
{
    pLease->InCfg = 1;
    if (!pLease->Stopping) return true;
    pLease->InCfg = 0;
    return false;
}
inline void dhcpCfgLeave(DHCPLEASE* pLease) { pLease->InCfg = 0; }
// Waits up to ms milliseconds or until DHCPClose asks the task to stop: true when it did.
bool dhcpPause(DHCPLEASE* pLease, uint32_t ms);
}
