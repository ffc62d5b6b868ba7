/*
 * Serves the requests of remote cores to share one Ethernet switch: attachment, receive flows,
 * transmit channels, MAC addresses, EtherType routing, ioctls and register access.
 * AnvlApp_proxyServerInit fills the configuration, AnvlProxyServer_init registers the callback
 * table with the remote-device layer, and AnvlProxyServer_start then posts the semaphore that
 * layer was given. A client attaches first and receives a handle id and a core key, which it sends
 * back with later requests; register accesses are matched by address instead. The callbacks here
 * that use the handle table or the client states hold AnvlProxyServer_Lock while they do.
 */
#include "ethremotecfg/AnvlProxyServer.h"

#include <stdio.h>
#include <string.h>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppDeviceData.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "ethremotecfg/AnvlProxyServerEthDriver.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuOrlo.h"
#include "oku/src/ip/anvl/V5/priv/OkuSgmii.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "oku/src/ip/mdio/OkuMdio.h"
#include "utils/anvl/AnvlAppUtils.h"

// AnvlProxyServer_init does not itself clear the client states; they start from the zeroed static
// storage, in which no client holds a handle.
AnvlProxyServer_Obj gProxyServerObj;

namespace {

constexpr int32_t kFail = ANVL_PROXY_SERVER_EFAIL;
constexpr uint32_t kMcu2_1 = 4;   // the processor of the external Ethernet driver

// No command has this id, so its permission is the table's default: what a register access
// of a client core is checked against.
constexpr uint32_t kRegisterAccessCmd = 0xFFFFFFFFu;

// The register blocks of a switch instance, from its subsystem base: the subsystem's own
// registers, the SGMII wrappers of the MAC ports, the MDIO block, the switch core, the
// time-sync block and the lookup engine. The gaps between them are no registers: an access
// there is a bus error that would stop this core.
struct RegBlock {
    // Offsets count from the subsystem base. A block must hold at least one 32-bit word, because
    // registerInstance subtracts 4 from its size without a sign.
    uint32_t offset, bytes;
};
// The first block runs up to the SGMII base, so the second starts exactly where it ends.
constexpr uint32_t kSsRegBytes = OKU_SOC_ANVL9G_SGMII_BASE - OKU_SOC_ANVL9G_SS_BASE;
constexpr uint32_t kSgmiiPorts = 8;   // one wrapper per MAC port
constexpr RegBlock kRegBlocks[] = {
    {0x0, kSsRegBytes},
    {kSsRegBytes, kSgmiiPorts * OKU_SGMII_PORT_STRIDE},
    {OKU_SOC_ANVL9G_MDIO_BASE - OKU_SOC_ANVL9G_SS_BASE, OKU_MDIO_REGS_BYTES},
    {OKU_SOC_ANVL9G_CORE_BASE - OKU_SOC_ANVL9G_SS_BASE, 0x1B200},
    {OKU_SOC_ANVL9G_ORLO_BASE - OKU_SOC_ANVL9G_SS_BASE, OKU_ORLO_REGS_BYTES},
    {OKU_SOC_ANVL9G_TARN_BASE - OKU_SOC_ANVL9G_SS_BASE, OKU_TARN_REGS_BYTES},
};
// The index is an Anvl_Type, since registerInstance casts one to the other, so the order has to
// follow that enumeration. The offsets in kRegBlocks are taken from the 9G addresses and applied
// to either base.
constexpr uint32_t kSsBase[ANVL_PROXY_SERVER_MAX_HANDLES] = {OKU_SOC_ANVL2G_SS_BASE, OKU_SOC_ANVL9G_SS_BASE};

AnvlProxyServer_Obj& server() { return gProxyServerObj; }

// Translates the type byte of a request into the driver's type. On an unknown value *type stays
// unwritten, so callers must return before using it.
bool wireType(uint8_t wire, Anvl_Type* type)
{
    if (wire == RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_2G)
        *type = ANVL_2G;
    else if (wire == RPMSG_KDRV_TP_ETHSWITCH_ANVLTYPE_9G)
        *type = ANVL_9G;
    else
        return false;
    return true;
}

// The host id comes from the request and indexes an array, so a value outside it yields null.
// Callers test for that before they touch the state.
AnvlProxyServer_ClientState* client(uint32_t hostId)
{
    return hostId < IPC_MAX_PROCS ? &server().clients[hostId] : nullptr;
}

// The id a client gets is the handle's pointer value widened to 64 bits: a handle at 0x1000
// becomes id 0x1000. Coming back, it is only compared as a number, in
// AnvlProxyServer_validateHandle.
uint64_t handleId(Anvl_Handle h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

// Serves the %p of the trace prints, which also run for ids not yet checked, so the result must
// not be dereferenced.
void* handleText(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// Adds the type's entry, or checks the one there names this handle and interface.
int32_t AnvlProxyServer_addHandleEntry(AnvlProxyServer_HandleTable* tbl, Anvl_Handle h, Anvl_Type type,
                                       AnvlMcm_CmdIf* cmdIf)
{
    for (uint32_t i = 0; i < tbl->numEntries; ++i) {
        // The table keeps one entry per type. A second attach of a type, by whichever client,
        // updates that entry instead of adding another.
        if (tbl->entries[i].anvlType == type) {
            AnvlAppUtils_assert(tbl->entries[i].hMcmCmdIf == cmdIf);
            tbl->entries[i].anvlHandle = h;   // the switch was closed and opened again
            return 0;
        }
    }
    // With one entry per type, the table overflows only if types are added without raising
    // ANVL_PROXY_SERVER_MAX_HANDLES.
    AnvlAppUtils_assert(tbl->numEntries < ANVL_PROXY_SERVER_MAX_HANDLES);
    tbl->entries[tbl->numEntries++] = {type, h, cmdIf};
    return 0;
}

// The manager's command interface of a type, the type set up on first use; null when the
// type cannot be set up (a client's attach is then refused, the firmware goes on).
AnvlMcm_CmdIf* commandInterface(Anvl_Type type)
{
    AnvlMcm_CmdIf* cmdIf = nullptr;
    // The table is asked first, so the set-up callback runs only while the type has no entry.
    // Entries outlive a detach, and a later attach finds its interface here.
    if (AnvlProxyServer_getMcmCmdIf(&server().handleTbl, type, &cmdIf) != 0 || !cmdIf) {
        AnvlAppUtils_assert(server().getMcmCmdIfCb != nullptr);
        server().getMcmCmdIfCb(type, &cmdIf);
    }
    // The callback leaves null for a type it refuses or fails to open. An interface without both
    // mailboxes is treated the same way.
    if (cmdIf == nullptr || cmdIf->hMboxCmd == nullptr || cmdIf->hMboxResponse == nullptr)
        return nullptr;
    return cmdIf;
}

// The attach both attach callbacks share: a handle and the core's attachment (once per client
// and type; a repeated attach gets the same back), the handle-table entry, then the checksum
// feature. Outputs filled on success.
int32_t attachCore(uint32_t hostId, Anvl_Type type, Anvl_Handle* hOut, uint64_t* id, uint32_t* coreKey,
                   uint32_t* rxMtu, uint32_t* txMtu, uint32_t txMtuSize, uint32_t* features)
{
    AnvlProxyServer_ClientState* c = client(hostId);
    // The copy of the transmit MTUs further down writes the whole array whatever size the caller
    // gave, so a size other than the number of priorities has to be refused here.
    if (!c || txMtuSize != ANVL_NUM_TX_PRIORITIES)
        return kFail;
    AnvlMcm_CmdIf* cmdIf = commandInterface(type);
    if (cmdIf == nullptr)
        return kFail;
    // This value serves a repeated attach, which skips the block below; a first attach replaces it
    // with the handle the manager returns.
    Anvl_Handle h = Anvl_getHandle(type);
    // The flag limits each client to one acquired handle per type. Detach releases exactly one, so
    // acquiring again on a repeated attach would leave the manager's count too high for good.
    if (!c->holdsHandle[type]) {
        AnvlMcm_HandleInfo info{};
        if (AnvlMcm_acquireHandleInfo(cmdIf, &info) != 0)
            return kFail;
        // The handle was acquired just above, so both failures give it back before returning. The
        // null test comes first and keeps the core from being attached to a switch that is not
        // open.
        if (info.hAnvl == nullptr || AnvlMcm_coreAttach(cmdIf, hostId, &c->attach[type]) != 0) {
            (void)AnvlMcm_releaseHandleInfo(cmdIf);
            return kFail;
        }
        h = info.hAnvl;
        // Set only once both the handle and the core attachment are held, because detach relies on
        // it to know that there is something to undo.
        c->holdsHandle[type] = true;
        (void)AnvlProxyServer_addHandleEntry(&server().handleTbl, h, type, cmdIf);
    }
    // The outputs come from the stored attachment, not from a fresh one, which is why a repeated
    // attach reports the same core key.
    const Anvl_AttachCoreOutArgs& attach = c->attach[type];
    *hOut = h;
    *id = handleId(h);
    *coreKey = attach.coreKey;
    *rxMtu = attach.rxMtu;
    memcpy(txMtu, attach.txMtu, sizeof attach.txMtu);
    *features = 0;
    // If this query fails the request fails, but the client still counts as holding its handle. A
    // repeated attach then skips the acquisition and only asks again.
    bool csum = false;
    const Anvl_IoctlPrms prms = {nullptr, 0, &csum, sizeof csum};
    if (Anvl_ioctl(h, hostId, ANVL_HOSTPORT_IS_CSUM_OFFLOAD_ENABLE, &prms) != ANVL_SOK)
        return kFail;
    // Bit 0 of the feature word tells the client that checksum offload is enabled on the host
    // port.
    if (csum)
        *features = 1;
    return 0;
}

// The start index of an allocated flow must be the host port's first flow.
bool AnvlProxyServer_validateStartIdx(Anvl_Handle h, uint32_t hostId, uint32_t start)
{
    return start == AnvlAppUtils_getStartFlowIdx(h, hostId);
}

// The flow callbacks' first steps: the handle test, then the absolute flow split into the
// host port's first flow and the offset from it.
bool clientFlow(uint64_t id, uint32_t hostId, uint32_t absFlow, Anvl_Handle* h, uint32_t* start, uint32_t* offset)
{
    *h = AnvlProxyServer_validateHandle(id);
    // The handle is tested first, so the split never runs on null. With a first flow of 40,
    // absolute flow 42 becomes start 40 and offset 2.
    return *h != nullptr && AnvlAppUtils_absFlowIdx2FlowIdxOffset(*h, hostId, absFlow, start, offset) == ANVL_SOK;
}

// Clients see only success or the one failure code. The driver's own status gets no further than
// the prints of the callbacks that show it.
int32_t result(int32_t status) { return status == 0 ? 0 : kFail; }

// The open instance whose register blocks hold the word at `addr`; ANVL_MAX_TYPE-like -1 when none.
int32_t registerInstance(uint32_t addr)
{
    // Registers are read and written as 32-bit words, so an address that is not a multiple of 4
    // matches no register.
    if ((addr & 3u) != 0)
        return -1;
    for (uint32_t type = 0; type < ANVL_PROXY_SERVER_MAX_HANDLES; ++type) {
        // A switch that is not open is passed over. So is an address below its base, for which the
        // unsigned subtraction that follows would wrap to a huge offset.
        if (Anvl_getHandle(static_cast<Anvl_Type>(type)) == nullptr || addr < kSsBase[type])
            continue;
        uint32_t off = addr - kSsBase[type];
        // The whole word must lie within the block: with a size of 0x1B200 the last offset
        // accepted is 0x1B1FC. Testing the lower bound first keeps the subtraction from wrapping.
        for (const RegBlock& b : kRegBlocks)
            if (off >= b.offset && off - b.offset <= b.bytes - 4)
                return static_cast<int32_t>(type);
    }
    return -1;
}

// A client core may touch the registers of an instance it holds a handle of, when its
// permission entry allows commands.
bool registerAccessAllowed(uint32_t hostId, uint32_t addr)
{
    int32_t type = registerInstance(addr);
    AnvlProxyServer_ClientState* c = client(hostId);
    // The type is tested before it indexes holdsHandle, as -1 stands for an address outside every
    // open instance.
    if (type < 0 || !c || !c->holdsHandle[type])
        return false;
    AnvlRm_Handle rm = AnvlRm_getRmObj(static_cast<Anvl_Type>(type));
    // The resource manager is asked about the pair of command and host id, so the answer depends
    // on the calling core and not on the address.
    const AnvlRm_ValidatePermissionInArgs check = {kRegisterAccessCmd, hostId};
    const Anvl_IoctlPrms prms = {&check, sizeof check, nullptr, 0};
    return rm != nullptr && AnvlRm_ioctlPriv(rm, ANVL_RM_IOCTL_VALIDATE_PERMISSION, &prms) == ANVL_SOK;
}

}  // namespace

// On a miss *cmdIf is set to null as well as -1 returned, so a caller never keeps an old pointer.
int32_t AnvlProxyServer_getMcmCmdIf(const AnvlProxyServer_HandleTable* tbl, Anvl_Type type, AnvlMcm_CmdIf** cmdIf)
{
    for (uint32_t i = 0; i < tbl->numEntries; ++i) {
        if (tbl->entries[i].anvlType == type) {
            *cmdIf = tbl->entries[i].hMcmCmdIf;
            return 0;
        }
    }
    *cmdIf = nullptr;
    return -1;
}

// The lookup in the other direction, from handle to type. On a miss *type stays unwritten, so it
// may be read only after a return of 0.
int32_t AnvlProxyServer_getAnvlType(const AnvlProxyServer_HandleTable* tbl, Anvl_Handle hAnvl, Anvl_Type* type)
{
    for (uint32_t i = 0; i < tbl->numEntries; ++i) {
        if (tbl->entries[i].anvlHandle == hAnvl) {
            *type = tbl->entries[i].anvlType;
            return 0;
        }
    }
    return -1;
}

// Turns an id from a client back into a handle, or null. The number is compared with the table's
// entries and never used as a pointer, so an arbitrary value cannot make the server follow it.
Anvl_Handle AnvlProxyServer_validateHandle(uint64_t id)
{
    // An id with any of the upper 32 bits set is refused before the search.
    if ((id >> 32) != 0)
        return nullptr;
    const AnvlProxyServer_HandleTable& tbl = server().handleTbl;
    for (uint32_t i = 0; i < tbl.numEntries; ++i) {
        Anvl_Handle h = tbl.entries[i].anvlHandle;
        // A match in the table is not enough: the driver must still report the same handle for
        // that type. After the switch was closed and opened again with a new handle, the old id
        // fails here.
        if (h != nullptr && handleId(h) == id && Anvl_getHandle(tbl.entries[i].anvlType) == h)
            return h;
    }
    return nullptr;
}

int32_t AnvlProxyServer_attachHandlerCb(uint32_t hostId, uint8_t anvlType, uint64_t* id, uint32_t* coreKey,
                                        uint32_t* rxMtu, uint32_t* txMtu, uint32_t txMtuSize, uint32_t* features)
{
    Anvl_Type type;
    // An unknown type is refused before the print and before the lock is taken.
    if (!wireType(anvlType, &type))
        return kFail;
    AnvlAppUtils_print("Function:%s,HostId:%u,AnvlType:%u\n", __func__, static_cast<unsigned>(hostId),
                       static_cast<unsigned>(anvlType));
    // The lock covers the whole attach, including the first set-up of a type, so two clients
    // attaching together cannot both find the table without its entry.
    AnvlProxyServer_Lock lock;
    // The plain attach has no further use for the handle; the extended one goes on to allocate
    // with it.
    Anvl_Handle h = nullptr;
    return attachCore(hostId, type, &h, id, coreKey, rxMtu, txMtu, txMtuSize, features);
}

int32_t AnvlProxyServer_attachExtHandlerCb(uint32_t hostId, uint8_t anvlType, uint64_t* id, uint32_t* coreKey,
                                           uint32_t* rxMtu, uint32_t* txMtu, uint32_t txMtuSize, uint32_t* features,
                                           uint32_t* flowIdx, uint32_t* txPeerId, uint8_t* mac)
{
    Anvl_Type type;
    if (!wireType(anvlType, &type))
        return kFail;
    AnvlAppUtils_print("Function:%s,HostId:%u,AnvlType:%u\n", __func__, static_cast<unsigned>(hostId),
                       static_cast<unsigned>(anvlType));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    // The allocations below need the core key, which attachCore writes only when it gets as far as
    // a valid attachment.
    if (attachCore(hostId, type, &h, id, coreKey, rxMtu, txMtu, txMtuSize, features) != 0)
        return kFail;
    // A failure below leaves what was taken accounted to the core: its detach frees it.
    uint32_t start = 0, flow = 0;
    // The client is given an absolute flow index, the start plus the offset, while the allocator
    // returns the two apart. The start is checked first, because the later flow requests split the
    // index at the host port's first flow again.
    if (AnvlAppUtils_allocRxFlow(h, *coreKey, hostId, &start, &flow) != ANVL_SOK ||
        !AnvlProxyServer_validateStartIdx(h, hostId, start))
        return kFail;
    *flowIdx = start + flow;
    if (AnvlAppUtils_allocTxCh(h, *coreKey, hostId, txPeerId) != ANVL_SOK)
        return kFail;
    // The MAC address comes last, so its status decides the request: success means that flow,
    // channel and address were all obtained.
    return result(AnvlAppUtils_allocMac(h, *coreKey, hostId, mac));
}

int32_t AnvlProxyServer_detachHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey)
{
    // Only the arguments are printed, so no lock is needed yet, and a request that is refused
    // below still shows in the trace.
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x\n", __func__, static_cast<unsigned>(hostId),
                       handleText(id), static_cast<unsigned>(coreKey));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    Anvl_Type type;
    AnvlMcm_CmdIf* cmdIf = nullptr;
    AnvlProxyServer_ClientState* c = client(hostId);
    // Each step feeds the next: the handle gives the type, and the type gives the command
    // interface. The order also ensures that type is written before it is read.
    if (!h || !c || AnvlProxyServer_getAnvlType(&server().handleTbl, h, &type) != 0 ||
        AnvlProxyServer_getMcmCmdIf(&server().handleTbl, type, &cmdIf) != 0)
        return kFail;
    // Only a client that holds a handle gives one back, and only with its core's key.
    if (!c->holdsHandle[type] || AnvlMcm_coreDetach(cmdIf, hostId, coreKey) != 0)
        return kFail;
    // Cleared only after the manager accepted the detach, so a wrong key leaves the client
    // attached and able to try again. One release then follows, matching the one acquisition in
    // attachCore. The table entry stays for the next attach.
    c->holdsHandle[type] = false;
    (void)AnvlMcm_releaseHandleInfo(cmdIf);
    return 0;
}

namespace {

int32_t AnvlProxyServer_allocTxHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t* txPeerId)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x\n", __func__, static_cast<unsigned>(hostId),
                       handleText(id), static_cast<unsigned>(coreKey));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    // An unknown id fails before the driver is called. The core key is passed on with the host id,
    // so the channel is booked to the requesting core.
    return h ? result(AnvlAppUtils_allocTxCh(h, coreKey, hostId, txPeerId)) : kFail;
}

int32_t AnvlProxyServer_allocRxHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t* flowIdx)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x\n", __func__, static_cast<unsigned>(hostId),
                       handleText(id), static_cast<unsigned>(coreKey));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    uint32_t start = 0, flow = 0;
    // The same allocation as in the extended attach. With a first flow of 40, offset 3 is reported
    // to the client as flow 43, the number it must send back to register or free the flow.
    if (!h || AnvlAppUtils_allocRxFlow(h, coreKey, hostId, &start, &flow) != ANVL_SOK ||
        !AnvlProxyServer_validateStartIdx(h, hostId, start))
        return kFail;
    *flowIdx = start + flow;
    return 0;
}

int32_t AnvlProxyServer_allocMacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint8_t* mac)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x\n", __func__, static_cast<unsigned>(hostId),
                       handleText(id), static_cast<unsigned>(coreKey));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    // The address is written straight to the caller's mac buffer. A client that has used the
    // extended attach already has one address and gets here only for a further one.
    return h ? result(AnvlAppUtils_allocMac(h, coreKey, hostId, mac)) : kFail;
}

int32_t AnvlProxyServer_freeTxHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t txPeerId)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, TxId:%x\n", __func__,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey),
                       static_cast<unsigned>(txPeerId));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    // The channel number is the one a transmit allocation or the extended attach returned in
    // txPeerId; it is not translated, unlike a receive flow.
    return h ? result(AnvlAppUtils_freeTxCh(h, coreKey, hostId, txPeerId)) : kFail;
}

int32_t AnvlProxyServer_freeMacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac)
{
    // The print reads six bytes of the address before the handle is tested, so mac must be valid
    // even for a request that is then refused.
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, MacAddress:%x:%x:%x:%x:%x:%x\n", __func__,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey), mac[0], mac[1],
                       mac[2], mac[3], mac[4], mac[5]);
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    return h ? result(AnvlAppUtils_freeMac(h, coreKey, hostId, mac)) : kFail;
}

// The flow callbacks: handle test, then the absolute flow split, then the print.
int32_t AnvlProxyServer_freeRxHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t absFlow)
{
    // Here the lock comes before the print, because the offset shown in it has to be worked out
    // from the validated handle first. A request with a bad handle or flow therefore leaves no
    // trace line.
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, RxId:%x RxOffset:%x\n", __func__,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey),
                       static_cast<unsigned>(absFlow), static_cast<unsigned>(offset));
    // Freeing passes only the offset to the driver, so a start that differs from the host port's
    // first flow would free the wrong one. The registration callbacks pass the start along and
    // have no such test.
    if (!AnvlProxyServer_validateStartIdx(h, hostId, start))
        return kFail;
    return result(AnvlAppUtils_freeRxFlow(h, coreKey, hostId, offset));
}

int32_t AnvlProxyServer_registerRxDefaultHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t absFlow)
{
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, FlowId:%x, FlowIdOffset:%x\n", __func__,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey),
                       static_cast<unsigned>(absFlow), static_cast<unsigned>(offset));
    // Start and offset go on separately, as the driver helper takes the flow in its two parts.
    return result(AnvlAppUtils_registerDefaultRxFlow(h, coreKey, hostId, start, offset));
}

int32_t AnvlProxyServer_unregisterRxDefaultHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t absFlow)
{
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, FlowId:%x\n", __func__,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey),
                       static_cast<unsigned>(absFlow));
    // Takes the same absolute flow as the registration did and splits it the same way, so both
    // calls name the same flow to the driver.
    return result(AnvlAppUtils_unregisterDefaultRxFlow(h, coreKey, hostId, start, offset));
}

// The caller hands in its own __func__, as this helper's would name the helper. The label of the
// last field is a parameter because the register and unregister lines spell it differently.
void printMacFlow(const char* fn, const char* offsetName, uint32_t hostId, uint64_t id, uint32_t coreKey,
                  const uint8_t* mac, uint32_t absFlow, uint32_t offset)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, MacAddress:%x:%x:%x:%x:%x:%x, FlowIdx:%u, %s:%u\n",
                       fn, static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey), mac[0], mac[1],
                       mac[2], mac[3], mac[4], mac[5], static_cast<unsigned>(absFlow), offsetName,
                       static_cast<unsigned>(offset));
}

int32_t AnvlProxyServer_registerMacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac,
                                             uint32_t absFlow)
{
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    printMacFlow(__func__, "FlowIdxOffset", hostId, id, coreKey, mac, absFlow, offset);
    int32_t status = AnvlAppUtils_registerDstMacRxFlow(h, coreKey, hostId, start, offset, mac);
    // The driver's code is printed here because result() reduces it to the single failure value
    // before the client sees it.
    if (status != ANVL_SOK)
        AnvlAppUtils_print("AnvlAppUtils_registerDstMacRxFlow() failed ANVL_TARN_IOCTL_SET_POLICER: %d\n",
                           static_cast<int>(status));
    return result(status);
}

int32_t AnvlProxyServer_unregisterMacHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, const uint8_t* mac,
                                               uint32_t absFlow)
{
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    printMacFlow(__func__, "FlowIdOffset", hostId, id, coreKey, mac, absFlow, offset);
    // The flow goes along with the address, so the client has to send the same pair that it
    // registered.
    int32_t status = AnvlAppUtils_unregisterDstMacRxFlow(h, coreKey, hostId, start, offset, mac);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("Failed AnvlAppUtils_unregisterDstMacRxFlow: %d\n", static_cast<int>(status));
    return result(status);
}

// The counterpart of printMacFlow for EtherType requests, with the caller's name and field label
// passed in for the same reasons.
void printEthertype(const char* fn, const char* offsetName, uint32_t hostId, uint64_t id, uint32_t coreKey,
                    uint16_t etherType, uint32_t absFlow, uint32_t offset)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, Ethertype:%x, FlowIdx:%u, %s:%u\n", fn,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey),
                       static_cast<unsigned>(etherType), static_cast<unsigned>(absFlow), offsetName,
                       static_cast<unsigned>(offset));
}

// Registering and unregistering both build their match here, so the entry to delete is described
// exactly as it was when it was set.
AnvlTarn_PolicerMatchParams etherTypeMatch(uint16_t etherType)
{
    AnvlTarn_PolicerMatchParams m;
    // Clearing the structure keeps the fields that the mask does not enable at zero instead of at
    // leftover stack contents.
    memset(&m, 0, sizeof m);
    m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_ETHERTYPE;
    m.etherType.etherType = etherType;
    return m;
}

int32_t AnvlProxyServer_registerEthertypeHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint16_t etherType,
                                                   uint32_t absFlow)
{
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    printEthertype(__func__, "FlowIdxOffset", hostId, id, coreKey, etherType, absFlow, offset);
    AnvlTarn_SetPolicerEntryInArgs in;
    // Every policer setting not named below stays zero, so the entry does no more than steer the
    // matching frames.
    memset(&in, 0, sizeof in);
    in.policerMatch = etherTypeMatch(etherType);
    in.threadIdEnable = true;
    // The thread id is the flow's offset from the host port's first flow, not the absolute index
    // the client sent: with a first flow of 40, flow 42 is programmed as 2.
    in.threadId = offset;
    // The ioctl is given room for its output, but only its status is used afterwards.
    AnvlTarn_SetPolicerEntryOutArgs out;
    const Anvl_IoctlPrms prms = {&in, sizeof in, &out, sizeof out};
    int32_t status = Anvl_ioctl(h, hostId, ANVL_TARN_IOCTL_SET_POLICER, &prms);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("Anvl_ioctl() failed ANVL_TARN_IOCTL_SET_POLICER: %d\n", static_cast<int>(status));
    return result(status);
}

int32_t AnvlProxyServer_unregisterEthertypeHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey,
                                                     uint16_t etherType, uint32_t absFlow)
{
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = nullptr;
    uint32_t start = 0, offset = 0;
    if (!clientFlow(id, hostId, absFlow, &h, &start, &offset))
        return kFail;
    printEthertype(__func__, "FlowIdOffset", hostId, id, coreKey, etherType, absFlow, offset);
    AnvlTarn_DelPolicerEntryInArgs in;
    memset(&in, 0, sizeof in);
    in.policerMatch = etherTypeMatch(etherType);
    // The delete request names the kind of match twice, in the match itself and in this mask of
    // entries to remove, and both must say EtherType.
    in.delTarnEntryMask = ANVL_TARN_POLICER_MATCH_ETHERTYPE;
    // Deleting returns no data, so the output is a null pointer with length 0.
    const Anvl_IoctlPrms prms = {&in, sizeof in, nullptr, 0};
    int32_t status = Anvl_ioctl(h, hostId, ANVL_TARN_IOCTL_DEL_POLICER, &prms);
    if (status != ANVL_SOK)
        AnvlAppUtils_print("Failed Anvl_ioctl ANVL_TARN_IOCTL_DEL_POLICER : %d\n", static_cast<int>(status));
    return result(status);
}

// A core's attachment belongs to the manager (its key, its handle count): attaching or
// detaching the core past it would leave the manager holding a key the driver no longer knows,
// so the client could never detach. The client attaches and detaches with its own requests.
bool managerCommand(uint32_t cmd) { return cmd == ANVL_IOCTL_ATTACH_CORE || cmd == ANVL_IOCTL_DETACH_CORE; }

int32_t AnvlProxyServer_ioctlHandlerCb(uint32_t hostId, uint64_t id, uint32_t coreKey, uint32_t cmd, const void* in,
                                       uint32_t inLen, void* out, uint32_t outLen)
{
    AnvlAppUtils_print("Function:%s,HostId:%u,Handle:%p,CoreKey:%x, Cmd:%x,InArgsLen:%u, OutArgsLen:%u \n", __func__,
                       static_cast<unsigned>(hostId), handleText(id), static_cast<unsigned>(coreKey),
                       static_cast<unsigned>(cmd), static_cast<unsigned>(inLen), static_cast<unsigned>(outLen));
    AnvlProxyServer_Lock lock;
    Anvl_Handle h = AnvlProxyServer_validateHandle(id);
    // Both lengths come from the client and are checked before the copies into and out of the
    // fixed buffers. A length equal to the buffer size is still accepted.
    if (!h || inLen > ANVL_PROXY_SERVER_IOCTL_BUF_BYTES || outLen > ANVL_PROXY_SERVER_IOCTL_BUF_BYTES ||
        managerCommand(cmd))
        return kFail;
    // The driver works on local copies, not on the message. They start as zeros, so output bytes
    // that the driver leaves unwritten reach the client as 0 and not as old stack contents.
    // Raising the buffer size costs the calling task twice that much stack.
    uint8_t inBuf[ANVL_PROXY_SERVER_IOCTL_BUF_BYTES] = {}, outBuf[ANVL_PROXY_SERVER_IOCTL_BUF_BYTES] = {};
    memcpy(inBuf, in, inLen);
    // A length of zero is passed as a null pointer, so a command without arguments looks to the
    // driver like one issued locally.
    const Anvl_IoctlPrms prms = {inLen ? inBuf : nullptr, inLen, outLen ? outBuf : nullptr, outLen};
    if (Anvl_ioctl(h, hostId, cmd, &prms) != ANVL_SOK)
        return kFail;
    // The caller's output is written only after success; a failed command leaves it as it was.
    memcpy(out, outBuf, outLen);
    return 0;
}

int32_t AnvlProxyServer_regwrHandlerCb(uint32_t hostId, uint32_t addr, uint32_t value, uint32_t* readBack)
{
    AnvlAppUtils_print("Function:%s,HostId:%u, RegAddr:%p, RegVal:%x \n", __func__, static_cast<unsigned>(hostId),
                       reinterpret_cast<void*>(static_cast<uintptr_t>(addr)), static_cast<unsigned>(value));
    AnvlProxyServer_Lock lock;
    // The check must come before the access, since a wrong address would stop this core instead of
    // returning an error.
    if (!registerAccessAllowed(hostId, addr))
        return kFail;
    // The register is read again after the write and that value is returned, which can differ from
    // the one written where bits are read-only or clear themselves.
    OKU_regWrite32(addr, value);
    *readBack = OKU_regRead32(addr);
    return 0;
}

int32_t AnvlProxyServer_regrdHandlerCb(uint32_t hostId, uint32_t addr, uint32_t* value)
{
    AnvlAppUtils_print("Function:%s,HostId:%u, RegAddr:%p \n", __func__, static_cast<unsigned>(hostId),
                       reinterpret_cast<void*>(static_cast<uintptr_t>(addr)));
    AnvlProxyServer_Lock lock;
    // Reads need the same permission as writes, because reading outside the register blocks is a
    // bus error as well.
    if (!registerAccessAllowed(hostId, addr))
        return kFail;
    *value = OKU_regRead32(addr);
    return 0;
}

void AnvlProxyServer_initDeviceDataHandlerCb(uint32_t hostId, rpmsg_kdrv_ethswitch_device_data* data)
{
    // No lock is taken, since only the flag and the callback pointer are read here, and
    // AnvlProxyServer_init sets both.
    AnvlAppUtils_assert(server().initDone && server().initMaeloDeviceDataCb != nullptr);
    server().initMaeloDeviceDataCb(hostId, data);
}

}  // namespace

// IPv4 address registration needs the stack's static ARP table in the image: its slots are
// left empty, so those requests are not served.
const rdevEthSwitchServerCbFxn_t AnvlProxyRdevEthSwitchServerCbFxnTbl = {
    .attach_handler = AnvlProxyServer_attachHandlerCb,
    .attach_ext_handler = AnvlProxyServer_attachExtHandlerCb,
    .alloc_tx_handler = AnvlProxyServer_allocTxHandlerCb,
    .alloc_rx_handler = AnvlProxyServer_allocRxHandlerCb,
    .alloc_mac_handler = AnvlProxyServer_allocMacHandlerCb,
    .register_mac_handler = AnvlProxyServer_registerMacHandlerCb,
    .unregister_mac_handler = AnvlProxyServer_unregisterMacHandlerCb,
    .register_rx_default_handler = AnvlProxyServer_registerRxDefaultHandlerCb,
    .unregister_rx_default_handler = AnvlProxyServer_unregisterRxDefaultHandlerCb,
    .free_tx_handler = AnvlProxyServer_freeTxHandlerCb,
    .free_rx_handler = AnvlProxyServer_freeRxHandlerCb,
    .free_mac_handler = AnvlProxyServer_freeMacHandlerCb,
    .detach_handler = AnvlProxyServer_detachHandlerCb,
    .ioctl_handler = AnvlProxyServer_ioctlHandlerCb,
    .regwr_handler = AnvlProxyServer_regwrHandlerCb,
    .regrd_handler = AnvlProxyServer_regrdHandlerCb,
    .ipv4_register_mac_handler = AnvlProxyServer_registerIpv4MacHandlerCb,
    .ipv6_register_mac_handler = AnvlProxyServer_registerIpv6MacHandlerCb,
    .ipv4_unregister_mac_handler = AnvlProxyServer_unregisterIpv4MacHandlerCb,
    .ipv6_unregister_mac_handler = nullptr,
    .client_notify_handler = AnvlProxyServer_clientNotifyHandlerCb,
    .init_device_data_handler = AnvlProxyServer_initDeviceDataHandlerCb,
    .register_ethertype_handler = AnvlProxyServer_registerEthertypeHandlerCb,
    .unregister_ethertype_handler = AnvlProxyServer_unregisterEthertypeHandlerCb,
};

int32_t AnvlProxyServer_init(const AnvlProxyServer_Config_t* cfg)
{
    // A second call would replace the semaphores and empty the handle table under clients that are
    // still attached, so it stops here.
    AnvlAppUtils_assert(!server().initDone && cfg != nullptr);
    // The count bounds the loop over remoteCoreCfg further down.
    AnvlAppUtils_assert(cfg->numRemoteCores <= ANVL_PROXY_SERVER_MAX_REMOTE_CORES);
    SemaphoreP_Params sp;
    SemaphoreP_Params_init(&sp);
    sp.mode = SemaphoreP_Mode_BINARY;
    // Created with a count of 0, so whoever waits on it is held until AnvlProxyServer_start posts
    // it.
    server().rdevStartSem = SemaphoreP_create(0, &sp);
    AnvlAppUtils_assert(server().rdevStartSem != nullptr);
    // Created with a count of 1, so the first callback to take the lock gets it at once.
    server().lock = SemaphoreP_create(1, &sp);
    AnvlAppUtils_assert(server().lock != nullptr);
    // The callbacks are stored before the layers below are initialised, so a request that arrives
    // early already finds them.
    server().initMaeloDeviceDataCb = cfg->initMaeloDeviceDataCb;
    server().getMcmCmdIfCb = cfg->getMcmCmdIfCb;
    server().notifyCb = cfg->notifyCb;
    server().handleTbl.numEntries = 0;

    app_remote_device_init_prm_t rdev;
    // The defaults are filled in first; setting them after the assignments below would overwrite
    // those.
    appRemoteDeviceInitParamsInit(&rdev);
    rdev.remote_device_endpt = cfg->rpmsgEndPointId;
    rdev.rpmsg_buf_size = ANVL_PROXY_SERVER_RDEV_BUF_SIZE;
    // This is the semaphore created above with a count of 0, which ties the remote-device layer to
    // the later start call.
    rdev.wait_sem = server().rdevStartSem;
    AnvlAppUtils_assert(appRemoteDeviceInit(&rdev) == 0);

    rdevEthSwitchServerInitPrm_t eth;
    rdevEthSwitchServerInitPrmSetDefault(&eth);
    // The switch server uses the same buffer size as the remote-device layer beneath it; the two
    // should be changed together.
    eth.rpmsg_buf_size = ANVL_PROXY_SERVER_RDEV_BUF_SIZE;
    eth.num_instances = cfg->numRemoteCores;
    // The table is a structure and is copied by value here, so the parameters do not refer back to
    // it.
    eth.cb = AnvlProxyRdevEthSwitchServerCbFxnTbl;
    // Each remote core gets an instance of its own, with its processor id and the name from the
    // configuration. A name too long for the field is cut and still terminated.
    for (uint32_t i = 0; i < cfg->numRemoteCores; ++i) {
        eth.inst_prm[i].host_id = cfg->remoteCoreCfg[i].remoteCoreId;
        (void)snprintf(eth.inst_prm[i].name, sizeof eth.inst_prm[i].name, "%s", cfg->remoteCoreCfg[i].serverName);
    }
    AnvlAppUtils_assert(rdevEthSwitchServerInit(&eth) == 0);
    AnvlAppUtils_assert(AnvlProxyServer_initAutosarEthDeviceEp(&server(), cfg) == 0);
    // Set last, because AnvlProxyServer_start and the device data callback take it as proof that
    // everything above succeeded.
    server().initDone = true;
    AnvlAppUtils_print("Remote demo device (core : mcu2_0) .....\r\n");
    return 0;
}

int32_t AnvlProxyServer_start(void)
{
    // Starting before the initialisation would post a semaphore that does not exist yet.
    AnvlAppUtils_assert(server().initDone);
    (void)SemaphoreP_post(server().rdevStartSem);
    return 0;
}

// Only the switch this firmware drives is set up: the other type's switch is neither powered
// nor clocked here, and its set-up would stop the calling task at its first failure.
void AnvlApp_proxyServerGetMcmCmdIfCb(Anvl_Type anvlType, AnvlMcm_CmdIf** cmdIf)
{
    // Null tells commandInterface that the type is not available, and the client's attach is
    // refused while the firmware runs on.
    if (anvlType != gAnvlMainAppObj.anvlType) {
        AnvlAppUtils_print("Failed to open ANVL: %d\n", static_cast<int>(ANVL_EBADARGS));
        *cmdIf = nullptr;
        return;
    }
    AnvlMcm_CmdIf* entry = &gAnvlMainAppObj.mcmCmdIf[anvlType];
    *cmdIf = nullptr;
    // The stored entry doubles as the mark of a finished set-up: a null command mailbox means that
    // the switch has not been opened through here, and later calls return the entry directly.
    if (entry->hMboxCmd == nullptr) {
        // On failure the function returns before the entry is filled and with *cmdIf still null,
        // so a later attach tries the set-up again.
        int32_t status = AnvlApp_init(anvlType);
        if (status != ANVL_SOK) {
            AnvlAppUtils_print("Failed to open ANVL: %d\n", static_cast<int>(status));
            return;
        }
        AnvlMcm_getCmdIf(anvlType, entry);
    }
    AnvlAppUtils_assert(entry->hMboxCmd != nullptr && entry->hMboxResponse != nullptr);
    *cmdIf = entry;
}

int32_t AnvlApp_proxyServerInit(void)
{
    AnvlProxyServer_Config_t cfg;
    // Fields not assigned below are zero, the unused slots of remoteCoreCfg among them.
    memset(&cfg, 0, sizeof cfg);
    cfg.initMaeloDeviceDataCb = AnvlApp_getMaeloDeviceData;
    cfg.getMcmCmdIfCb = AnvlApp_proxyServerGetMcmCmdIfCb;
    cfg.notifyCb = AnvlApp_proxyProfileInfoNotifyHandler;
    // The switch server and the external Ethernet driver each have their own endpoint, 26 and 28,
    // so their messages do not mix.
    cfg.rpmsgEndPointId = 26;
    cfg.autosarEthDeviceEndPointId = 28;
    // Must equal the number of remoteCoreCfg slots filled below, as AnvlProxyServer_init creates
    // one instance for each.
    cfg.numRemoteCores = 2;
    // The same core appears twice: as the host of the external Ethernet driver and as the first
    // client of the switch server.
    cfg.autosarEthDriverRemoteCoreId = kMcu2_1;
    cfg.remoteCoreCfg[0].remoteCoreId = kMcu2_1;
    (void)snprintf(cfg.remoteCoreCfg[0].serverName, sizeof cfg.remoteCoreCfg[0].serverName, "%s",
                   "mcu_2_1_ethswitch-device-0");
    cfg.remoteCoreCfg[1].remoteCoreId = IPC_MPU1_0;
    (void)snprintf(cfg.remoteCoreCfg[1].serverName, sizeof cfg.remoteCoreCfg[1].serverName, "%s",
                   "mpu_1_0_ethswitch-device-0");
    // The configuration lives on this function's stack, so anything needed after the call has to
    // be copied during it, as the callback pointers are.
    int32_t status = AnvlProxyServer_init(&cfg);
    AnvlAppUtils_assert(status == ANVL_SOK);
    return 0;
}
