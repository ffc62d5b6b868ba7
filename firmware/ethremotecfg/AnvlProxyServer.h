// The switch proxy server: the callbacks behind the Ethernet-switch remote device that do the
// switch work for client cores. A client attaches (the manager's handle and core attach, the
// host port's checksum feature, optionally a flow, a channel and a MAC of its partition), uses
// resources with its handle id and core key, passes public switch commands through for its own
// core id (not the core's attach and detach, which are the manager's), reads and writes switch
// registers, and detaches. Only the switch type the application drives is served. Every
// failure is -2 to the client.
//
// The server keeps per client core and switch type whether the client holds a handle: only a
// client that holds one may detach or touch registers, so a detach from a client without one
// never gives back references others took. A handle id names an open switch of the handle table
// and never becomes a pointer the server follows. Register access reaches only the register
// blocks of an open switch instance, word-aligned, through the register layer, for a client
// core that holds a handle and whose permission entry allows commands (the table's default).
//
// Every callback runs under the server's lock (one request at a time, whichever transport).
// Task context; the callbacks block on the manager and the switch driver.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/ipc/Ipc.h"
#include "ethremotecfg/RdevEthSwitchServer.h"
#include "osal/SemaphoreP.h"
#include "ossa/stack/lli/lli.h"
#include "utils/mcm/AnvlMcm.h"

enum : uint32_t {
    ANVL_PROXY_SERVER_MAX_REMOTE_CORES = 4,
    ANVL_PROXY_SERVER_MAX_HANDLES = 2,
    ANVL_PROXY_SERVER_IOCTL_BUF_BYTES = 136,
    ANVL_PROXY_SERVER_RDEV_BUF_SIZE = 256,
};
inline constexpr int32_t ANVL_PROXY_SERVER_EFAIL = -2;   // every failure a client sees

typedef void (*AnvlProxyServer_InitMaeloDeviceDataCb)(uint32_t hostId, rpmsg_kdrv_ethswitch_device_data* data);
typedef void (*AnvlProxyServer_GetMcmCmdIfCb)(Anvl_Type anvlType, AnvlMcm_CmdIf** cmdIf);
typedef void (*AnvlProxyServer_NotifyCb)(uint32_t hostId, Anvl_Handle hAnvl, Anvl_Type anvlType, uint32_t coreKey,
                                         uint32_t notifyId, const uint8_t* data, uint32_t dataLen);

typedef struct AnvlProxyServer_RemoteCoreConfig {
    uint32_t remoteCoreId;
    char serverName[APP_REMOTE_DEVICE_NAME_LEN];
} AnvlProxyServer_RemoteCoreConfig;

typedef struct AnvlProxyServer_Config_t {
    AnvlProxyServer_InitMaeloDeviceDataCb initMaeloDeviceDataCb;
    AnvlProxyServer_GetMcmCmdIfCb getMcmCmdIfCb;
    AnvlProxyServer_NotifyCb notifyCb;
    uint32_t rpmsgEndPointId;
    uint32_t autosarEthDeviceEndPointId;
    uint32_t numRemoteCores;
    uint32_t autosarEthDriverRemoteCoreId;
    AnvlProxyServer_RemoteCoreConfig remoteCoreCfg[ANVL_PROXY_SERVER_MAX_REMOTE_CORES];
} AnvlProxyServer_Config_t;

typedef struct AnvlProxyServer_HandleEntry {
    Anvl_Type anvlType;
    Anvl_Handle anvlHandle;
    AnvlMcm_CmdIf* hMcmCmdIf;
} AnvlProxyServer_HandleEntry;

typedef struct AnvlProxyServer_HandleTable {
    uint32_t numEntries;
    AnvlProxyServer_HandleEntry entries[ANVL_PROXY_SERVER_MAX_HANDLES];
} AnvlProxyServer_HandleTable;

// What the server keeps of each client core per switch type: whether it holds a handle (and
// with it one attachment of its core), and that attachment's key and MTUs, which a repeated
// attach gets back without taking a second handle or attachment.
typedef struct AnvlProxyServer_ClientState {
    bool holdsHandle[ANVL_PROXY_SERVER_MAX_HANDLES];
    Anvl_AttachCoreOutArgs attach[ANVL_PROXY_SERVER_MAX_HANDLES];
} AnvlProxyServer_ClientState;

typedef struct AnvlProxyServer_Obj {
    bool initDone;
    AnvlProxyServer_HandleTable handleTbl;
    AnvlProxyServer_InitMaeloDeviceDataCb initMaeloDeviceDataCb;
    AnvlProxyServer_GetMcmCmdIfCb getMcmCmdIfCb;
    AnvlProxyServer_NotifyCb notifyCb;
    SemaphoreP_Handle rdevStartSem;
    SemaphoreP_Handle lock;
    AnvlProxyServer_ClientState clients[IPC_MAX_PROCS];
} AnvlProxyServer_Obj;

extern AnvlProxyServer_Obj gProxyServerObj;
extern const rdevEthSwitchServerCbFxn_t AnvlProxyRdevEthSwitchServerCbFxnTbl;

// Once, task context: the framework and the switch device set up (failures asserted).
int32_t AnvlProxyServer_init(const AnvlProxyServer_Config_t* cfg);
// Lets the framework open and announce its endpoint.
int32_t AnvlProxyServer_start(void);
// The application's configuration: endpoint 26, the two client cores and their device names.
int32_t AnvlApp_proxyServerInit(void);
// The manager's command interface of a switch type, setting the switch up on first use; null
// when the type cannot be set up.
void AnvlApp_proxyServerGetMcmCmdIfCb(Anvl_Type anvlType, AnvlMcm_CmdIf** cmdIf);

// Shared with the notification callbacks.
int32_t AnvlProxyServer_getMcmCmdIf(const AnvlProxyServer_HandleTable* tbl, Anvl_Type type, AnvlMcm_CmdIf** cmdIf);
int32_t AnvlProxyServer_getAnvlType(const AnvlProxyServer_HandleTable* tbl, Anvl_Handle hAnvl, Anvl_Type* type);
// The open switch an id names, or nullptr: the id is compared, never followed.
Anvl_Handle AnvlProxyServer_validateHandle(uint64_t id);

// The callbacks (slots of AnvlProxyRdevEthSwitchServerCbFxnTbl).
int32_t AnvlProxyServer_attachHandlerCb(uint32_t hostId, uint8_t anvlType, uint64_t* id, uint32_t* coreKey,
                                        uint32_t* rxMtu, uint32_t* txMtu, uint32_t txMtuSize, uint32_t* features);
int32_t AnvlProxyServer_attachExtHandlerCb(uint32_t hostId, uint8_t anvlType, uint64_t* id, uint32_t* coreKey,
                                           uint32_t* rxMtu, uint32_t* txMtu, uint32_t txMtuSize, uint32_t* features,
                                           uint32_t* flowIdx, uint32_t* txPeerId, uint8_t* mac);
int32_t AnvlProxyServer_detachHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey);
void AnvlProxyServer_clientNotifyHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint8_t notifyId,
                                           const void* data, uint32_t dataLen);
// A client's IPv4 address (4 bytes, network order) with its MAC as a static ARP entry of the
// stack, and its removal; each prints the route and static ARP tables on the way.
int32_t AnvlProxyServer_registerIpv4MacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac,
                                                 const uint8_t* ipv4);
int32_t AnvlProxyServer_unregisterIpv4MacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* ipv4);
int32_t AnvlProxyServer_registerIpv6MacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac,
                                                 const uint8_t* ipv6);
void AnvlApp_proxyProfileInfoNotifyHandler(uint32_t hostId, Anvl_Handle hAnvl, Anvl_Type anvlType, uint32_t coreKey,
                                           uint32_t notifyId, const uint8_t* data, uint32_t dataLen);
// The statistics dump of DUMPSTATS: the host port, then every MAC port; a failed read is
// printed and the dump goes on (the host port's failure ends it).
void AnvlProxyServer_printStats(Anvl_Handle hAnvl, Anvl_Type anvlType, uint32_t coreId);
// The static ARP list the stack handed out: headings, the count, then one line per entry from 1.
void AnvlProxyServer_dumpLliTable(LLI_INFO* list, uint32_t count);
void AnvlProxyServer_printLliEntry(uint32_t index, const LLI_INFO* entry);

// The server's lock, held by the scope around each callback body.
class AnvlProxyServer_Lock {
public:
    AnvlProxyServer_Lock() { (void)SemaphoreP_pend(gProxyServerObj.lock, SemaphoreP_WAIT_FOREVER); }
    ~AnvlProxyServer_Lock() { (void)SemaphoreP_post(gProxyServerObj.lock); }
    AnvlProxyServer_Lock(const AnvlProxyServer_Lock&) = delete;
    AnvlProxyServer_Lock& operator=(const AnvlProxyServer_Lock&) = delete;
};
