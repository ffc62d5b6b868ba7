// The configuration's service providers: settings (tags 1 and 2), network services with their
// states (tag 3), interface addresses (tag 4) and static routes (tag 5), installed by the boot
// task "ConfigBoot".
//
// Every provider refuses (-1) an entry whose data is smaller than its record: entries come
// from the application, the DHCP client and the console alike. Handles inside a record
// (bindings, routes, running services) are written by the providers only; whatever an adder
// put there is cleared before use.
#pragma once

#include <cstdint>

#include "ossa/os/osif.h"
#include "ossa/stack/res/exec.h"

enum : uint32_t {
    CFGITEM_SERVICE_TELNET = 1,
    CFGITEM_SERVICE_HTTP = 2,
    CFGITEM_SERVICE_NAT = 3,
    CFGITEM_SERVICE_DHCPSERVER = 4,
    CFGITEM_SERVICE_DHCPCLIENT = 5,
    CFGITEM_SERVICE_DNSSERVER = 6,
    CFGITEM_SERVICE_MAX = 6,
};
enum : uint32_t { SRVMODE_IFIDX = 0x1, SRVMODE_NEEDIP = 0x2, SRVMODE_CALLBYIP = 0x4, SRVMODE_RESTART = 0x8 };
enum : uint32_t {
    SRVSTAT_DISABLED = 0,
    SRVSTAT_WAITING = 1,
    SRVSTAT_IPTERM = 2,
    SRVSTAT_FAILED = 3,
    SRVSTAT_ENABLED = 4,
};
enum : int { NT_MODE_IFIDX = 1, NT_MODE_IPADDR = 2 };

typedef void (*CISARGS_CB)(uint32_t Item, uint32_t Status, uint32_t ReportCode, void* hCfgEntry);

// Common head of every service record; the service's parameters follow at byte 32.
struct CISARGS {
    uint32_t Item;
    void* hService;
    uint32_t Mode;
    uint32_t Status;
    uint32_t ReportCode;
    uint32_t IfIdx;
    uint32_t IPAddr;
    CISARGS_CB pCbSrv;
};
static_assert(sizeof(CISARGS) == 32);

// Start arguments of a service.
struct NTARGS {
    int CallMode;
    int IfIdx;
    uint32_t IPAddr;
    void* hCallback;
    void (*pCb)(void* hCallback, uint32_t ReportCode);
};

struct CI_IPNET {
    uint32_t NetType;
    uint32_t IPAddr;
    uint32_t IPMask;
    void* hBind;
    char Domain[64];
};
static_assert(sizeof(CI_IPNET) == 80);

struct CI_ROUTE {
    uint32_t IPDestAddr;
    uint32_t IPDestMask;
    uint32_t IPGateAddr;
    void* hRoute;
};
static_assert(sizeof(CI_ROUTE) == 16);

// A network service's open and close: the services register them here when they are built
// (tests register stand-ins). A service without an open function fails when it would start.
struct NS_SERVICE_OPS {
    void* (*open)(NTARGS* pNTA, void* pParams);   // running service's handle, or null
    void (*close)(void* hService);
};

extern "C" {
void NS_PreBoot(void);
void NS_SetServiceOps(uint32_t Item, const NS_SERVICE_OPS* pOps);   // null removes them
int SPConfig(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hCfgEntry);
int SPService(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hCfgEntry);
int SPIpNet(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hCfgEntry);
int SPRoute(void* hCfg, uint32_t Tag, uint32_t Item, uint32_t Op, void* hCfgEntry);
void ServiceScan(void* hCfg);
void ServiceSpawn(void* hCfg, void* hCfgEntry);
void ServiceKill(void* hCfg, void* hCfgEntry);
void ServiceCallback(void* hCfgEntry, uint32_t ReportCode);
}
