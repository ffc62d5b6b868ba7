// Endpoint 28 and its serving task "ASRETHDEVICE". Each request is checked for its sender and
// its exact size before any field is read, and carried out through the proxy server's
// callback table; the handle id a client sends is only ever compared by the callbacks.
#include "ethremotecfg/AnvlProxyServerEthDriver.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppAssert.h"
#include "apps/app_vornet_server/AnvlAppDeviceData.h"
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "utils/anvl/AnvlAppUtils.h"

// Filled in by the init function before the serving task is created; the task then works through a
// const pointer to it.
AnvlProxyServer_EthDriverObj gAnvlProxyServerEthDrvObj;
AnvlProxyServer_EthDriverStats gAnvlProxyServerEthDrvStats;

namespace {

constexpr uint32_t kNumBufs = 256, kTaskPriority = 2;
constexpr uint32_t kRecvBufBytes = 512;
constexpr char kPeerName[] = "zel.autosar.ethdevice";
// Storage the message layer uses for the endpoint object and its receive buffers. With 256 buffers
// there are 131328 / 256 = 513 bytes for each before the object is counted, so raising kNumBufs
// needs a larger array or the assert below stops the build.
alignas(8) uint8_t g_AnvlProxyServerAutosarRpmsgBuf[131328];
static_assert(uint32_t{RPMESSAGE_OBJECT_BYTES} + kNumBufs * uint32_t{RPMESSAGE_BUF_SIZE} <=
              sizeof g_AnvlProxyServerAutosarRpmsgBuf);

// The one client of this endpoint, located once when the task starts. Replies go to this pair, and
// proc is the host id handed to the callbacks.
struct Peer {
    uint32_t proc;
    uint32_t endPt;
};

const rdevEthSwitchServerCbFxn_t& cb() { return AnvlProxyRdevEthSwitchServerCbFxnTbl; }

// Folds any nonzero callback result, positive or negative, into the single failure code: -1 and 1
// both become -2.
int32_t status(int32_t rc) { return rc == 0 ? 0 : ANVL_PROXY_SERVER_EFAIL; }

// A failed send is counted and not retried, so the client then gets no reply to that request.
void send(const AnvlProxyServer_EthDriverObj* obj, const Peer& peer, const void* msg, uint32_t len)
{
    if (RPMessage_send(obj->hAutosarEthRpMsgEp, peer.proc, peer.endPt, obj->localEp, msg, len) != IPC_SOK)
        ++gAnvlProxyServerEthDrvStats.txDropped;
}

// messageLen covers the whole message, header included, the same convention serve() holds requests
// to. Clearing a response wipes its header, so this has to be called again afterwards.
template <class Res>
void setHeader(Res& res, uint8_t id)
{
    res.header.messageId = id;
    res.header.messageLen = sizeof res;
}

void attachExt(const AnvlProxyServer_EthDriverObj* obj, const Peer& peer, const EthRpc_AttachExtReq& req)
{
    EthRpc_AttachExtRes res{};
    setHeader(res, ETH_RPC_CMD_TYPE_ATTACH_EXT_RES);
    // Failure is set before the type test, so a type other than the two accepted ones is answered
    // with -2 without reaching the callback.
    res.status = ANVL_PROXY_SERVER_EFAIL;
    uint32_t flowIdx = 0;
    if (req.anvlType == ANVL_2G || req.anvlType == ANVL_9G)
        res.status = status(cb().attach_ext_handler(peer.proc, req.anvlType, &res.id, &res.coreKey, &res.rxMtu,
                                                    res.txMtu, ETH_RPC_TX_MTU_COUNT, &res.features, &flowIdx,
                                                    &res.txAnvlNuviDstId, res.macAddress));
    if (res.status == 0) {
        res.allocFlowIdxBase = AnvlAppUtils_getStartFlowIdx(AnvlProxyServer_validateHandle(res.id), peer.proc);
        // The client gets its flow as a base and an offset. With base 40, flow 43 gives offset 3;
        // flow 38 would wrap the unsigned subtraction, so it goes to the branch that detaches.
        if (flowIdx >= res.allocFlowIdxBase) {
            res.allocFlowIdxOffset = flowIdx - res.allocFlowIdxBase;
        } else {
            // A flow outside the core's range is of no use to it: the attach is undone.
            (void)cb().detach_handler(peer.proc, res.id, res.coreKey);
            // Clears the id, key, MAC and MTUs of the attachment just given back, so the failure
            // reply carries none of them.
            res = {};
            setHeader(res, ETH_RPC_CMD_TYPE_ATTACH_EXT_RES);
            res.status = ANVL_PROXY_SERVER_EFAIL;
        }
    }
    send(obj, peer, &res, sizeof res);
}

// The reply has a fixed size and repeats the command and output length even on failure. Output
// arguments are zero unless the callback writes them.
void ioctl(const AnvlProxyServer_EthDriverObj* obj, const Peer& peer, const EthRpc_IoctlReq& req)
{
    EthRpc_IoctlRes res{};
    setHeader(res, ETH_RPC_CMD_TYPE_IOCTL_RES);
    res.cmd = req.cmd;
    res.outArgsLen = req.outArgsLen;
    res.status = ANVL_PROXY_SERVER_EFAIL;
    // Both lengths come from the client and describe fixed arrays in the request and the reply, so
    // they are bounded before the callback may read or write by them.
    if (req.inArgsLen <= ETH_RPC_IOCTL_ARGS_BYTES && req.outArgsLen <= ETH_RPC_IOCTL_ARGS_BYTES)
        res.status = status(cb().ioctl_handler(peer.proc, req.info.id, req.info.coreKey, req.cmd, req.inArgs,
                                               req.inArgsLen, res.outArgs, req.outArgsLen));
    send(obj, peer, &res, sizeof res);
}

// Nothing is sent back for a notification: an id other than 0 or 1, or an empty callback slot,
// drops it silently.
void notify(const Peer& peer, const EthRpc_C2SNotify& req)
{
    if (req.notifyId > 1 || cb().client_notify_handler == nullptr) return;
    // A claimed length beyond the array is cut to the array's size, so the callback reads no
    // further than the request holds.
    const uint32_t len = req.notifyInfoLen < ETH_RPC_NOTIFY_INFO_BYTES ? req.notifyInfoLen : ETH_RPC_NOTIFY_INFO_BYTES;
    cb().client_notify_handler(peer.proc, req.info.id, req.info.coreKey, req.notifyId, req.notifyInfo, len);
}

// A request of a status reply: its callback's result; -2 where the table has no callback.
int32_t runStatusRequest(const Peer& peer, uint8_t id, const uint8_t* msg)
{
    // The casts in these cases rely on serve() having matched the received length to the size
    // listed for this id.
    switch (id) {
    case ETH_RPC_CMD_TYPE_DETACH_REQ: {
        const auto& r = *reinterpret_cast<const EthRpc_DetachReq*>(msg);
        return cb().detach_handler(peer.proc, r.info.id, r.info.coreKey);
    }
    case ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_REQ:
    case ETH_RPC_CMD_TYPE_UNREGISTER_DEFAULTFLOW_REQ: {
        const auto& r = *reinterpret_cast<const EthRpc_DefaultFlowReq*>(msg);
        auto fn = id == ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_REQ ? cb().register_rx_default_handler
                                                                  : cb().unregister_rx_default_handler;
        return fn(peer.proc, r.info.id, r.info.coreKey, r.flowIdx);
    }
    case ETH_RPC_CMD_TYPE_REGISTER_MAC_REQ:
    case ETH_RPC_CMD_TYPE_UNREGISTER_MAC_REQ: {
        const auto& r = *reinterpret_cast<const EthRpc_MacReq*>(msg);
        auto fn = id == ETH_RPC_CMD_TYPE_REGISTER_MAC_REQ ? cb().register_mac_handler : cb().unregister_mac_handler;
        return fn(peer.proc, r.info.id, r.info.coreKey, r.macAddress, r.flowIdx);
    }
    case ETH_RPC_CMD_TYPE_IPV4_MAC_REGISTER_REQ: {
        const auto& r = *reinterpret_cast<const EthRpc_Ipv4RegisterReq*>(msg);
        auto fn = cb().ipv4_register_mac_handler;
        return fn != nullptr ? fn(peer.proc, r.info.id, r.info.coreKey, r.macAddress, r.ipv4Addr)
                             : ANVL_PROXY_SERVER_EFAIL;
    }
    // Reached for the IPv4 unregister request alone, because serve() turns away ids without a
    // listed size and handles attach, ioctl and notify itself. A new id added to the size table
    // without its own case here would be run as an IPv4 unregister.
    default: {
        const auto& r = *reinterpret_cast<const EthRpc_Ipv4UnregisterReq*>(msg);
        auto fn = cb().ipv4_unregister_mac_handler;
        return fn != nullptr ? fn(peer.proc, r.info.id, r.info.coreKey, r.ipv4Addr) : ANVL_PROXY_SERVER_EFAIL;
    }
    }
}

void serve(const AnvlProxyServer_EthDriverObj* obj, const Peer& peer, const uint8_t* msg, uint16_t len)
{
    EthRpc_Header hdr{};
    // With fewer bytes than a header, hdr stays zero and its id means nothing, which is why the
    // length is tested again next to the size lookup.
    if (len >= sizeof hdr) memcpy(&hdr, msg, sizeof hdr);
    const uint32_t size = AnvlProxyServer_ethDriverRequestSize(hdr.messageId);
    if (len < sizeof hdr || size == 0) {
        EthRpc_InvalidCmdRes res{};
        setHeader(res, ETH_RPC_CMD_TYPE_INVALID_CMD_RES);
        res.echoLen = sizeof hdr;
        // Echoes at most one header's worth of bytes. A 1-byte message returns that byte and
        // leaves the rest of echoData zero.
        memcpy(res.echoData, msg, len < sizeof hdr ? len : sizeof hdr);
        send(obj, peer, &res, sizeof res);
        return;
    }
    // The length the client states and the length that arrived must both equal the listed size. A
    // mismatch is counted and gets no reply; past this point the request can be read in place as
    // its struct.
    if (hdr.messageLen != size || len != size) {
        ++gAnvlProxyServerEthDrvStats.wrongLength;
        return;
    }
    switch (hdr.messageId) {
    case ETH_RPC_CMD_TYPE_ATTACH_EXT_REQ:
        attachExt(obj, peer, *reinterpret_cast<const EthRpc_AttachExtReq*>(msg));
        break;
    case ETH_RPC_CMD_TYPE_IOCTL_REQ: ioctl(obj, peer, *reinterpret_cast<const EthRpc_IoctlReq*>(msg)); break;
    case ETH_RPC_CMD_TYPE_C2S_NOTIFY: notify(peer, *reinterpret_cast<const EthRpc_C2SNotify*>(msg)); break;
    default: {
        EthRpc_StatusRes res{};
        // The reply id is the request id plus one, so a request answered here needs its response
        // id numbered directly after it.
        setHeader(res, static_cast<uint8_t>(hdr.messageId + 1));
        res.status = status(runStatusRequest(peer, hdr.messageId, msg));
        send(obj, peer, &res, sizeof res);
    }
    }
}

// Sent once, unprompted, as soon as the client is located and before its first request is
// received. The device data callback must be set by then, or the assert fires.
void sendDeviceData(AnvlProxyServer_Obj* server, const AnvlProxyServer_EthDriverObj* obj, const Peer& peer)
{
    AnvlAppUtils_assert(server->initMaeloDeviceDataCb != nullptr);
    rpmsg_kdrv_ethswitch_device_data d{};
    server->initMaeloDeviceDataCb(peer.proc, &d);
    EthRpc_DeviceData msg{};
    setHeader(msg, ETH_RPC_CMD_TYPE_DEVICE_DATA);
    msg.major = d.fw_ver.major;
    msg.minor = d.fw_ver.minor;
    msg.rev = d.fw_ver.rev;
    // The copy lengths are those of the message's fields, so the source version fields must be at
    // least as long.
    memcpy(msg.year, d.fw_ver.year, sizeof msg.year);
    memcpy(msg.month, d.fw_ver.month, sizeof msg.month);
    memcpy(msg.date, d.fw_ver.date, sizeof msg.date);
    memcpy(msg.commit_hash, d.fw_ver.commit_hash, sizeof msg.commit_hash);
    msg.permission_flags = d.permission_flags;
    msg.uart_connected = d.uart_connected;
    msg.uart_id = d.uart_id;
    send(obj, peer, &msg, sizeof msg);
}

void AnvlProxyServer_autosarEthDriverTaskFxn(qel_UArg arg0, qel_UArg)
{
    auto* server = reinterpret_cast<AnvlProxyServer_Obj*>(arg0);
    const AnvlProxyServer_EthDriverObj* obj = &gAnvlProxyServerEthDrvObj;
    Peer peer{};
    // Blocks until the client's endpoint name is known on the configured core. A failure ends the
    // task, and requests on this endpoint are then not served.
    if (RPMessage_getRemoteEndPt(obj->dstProc, kPeerName, &peer.proc, &peer.endPt, RPMESSAGE_WAIT_FOREVER) != IPC_SOK) {
        AnvlAppUtils_print("AnvlProxyServer: Remote AUTOSAR Ethernet Device locate failed");
        return;
    }
    sendDeviceData(server, obj, peer);
    // Requests are cast in place to their structs, some with a 64-bit handle id, hence the
    // alignment.
    alignas(8) uint8_t msg[kRecvBufBytes];
    for (;;) {
        uint16_t len = 0;
        uint32_t srcEndPt = 0, srcProc = 0;
        if (RPMessage_recv(obj->hAutosarEthRpMsgEp, msg, &len, &srcEndPt, &srcProc, RPMESSAGE_WAIT_FOREVER) != IPC_SOK)
            continue;
        // Core and endpoint must both match. The callbacks take peer.proc as the client's
        // identity, so a message from another sender would otherwise act under this client's name.
        if (srcProc != peer.proc || srcEndPt != peer.endPt) {
            ++gAnvlProxyServerEthDrvStats.wrongSender;
            continue;
        }
        serve(obj, peer, msg, len);
    }
}

}  // namespace

// Zero marks an id that is not a request, which serve() answers with the invalid-command reply. A
// new request needs its size here as well as a branch in serve() or runStatusRequest().
uint32_t AnvlProxyServer_ethDriverRequestSize(uint8_t id)
{
    switch (id) {
    case ETH_RPC_CMD_TYPE_ATTACH_EXT_REQ: return sizeof(EthRpc_AttachExtReq);
    case ETH_RPC_CMD_TYPE_DETACH_REQ: return sizeof(EthRpc_DetachReq);
    case ETH_RPC_CMD_TYPE_REGISTER_DEFAULTFLOW_REQ:
    case ETH_RPC_CMD_TYPE_UNREGISTER_DEFAULTFLOW_REQ: return sizeof(EthRpc_DefaultFlowReq);
    case ETH_RPC_CMD_TYPE_REGISTER_MAC_REQ:
    case ETH_RPC_CMD_TYPE_UNREGISTER_MAC_REQ: return sizeof(EthRpc_MacReq);
    case ETH_RPC_CMD_TYPE_IOCTL_REQ: return sizeof(EthRpc_IoctlReq);
    case ETH_RPC_CMD_TYPE_IPV4_MAC_REGISTER_REQ: return sizeof(EthRpc_Ipv4RegisterReq);
    case ETH_RPC_CMD_TYPE_IPV4_MAC_UNREGISTER_REQ: return sizeof(EthRpc_Ipv4UnregisterReq);
    case ETH_RPC_CMD_TYPE_C2S_NOTIFY: return sizeof(EthRpc_C2SNotify);
    default: return 0;
    }
}

// Returns 0, or -1 when the endpoint or the task cannot be created. The task keeps the server
// pointer, so that object must outlive it.
int32_t AnvlProxyServer_initAutosarEthDeviceEp(AnvlProxyServer_Obj* server, const AnvlProxyServer_Config_t* cfg)
{
    AnvlProxyServer_EthDriverObj* obj = &gAnvlProxyServerEthDrvObj;
    obj->dstProc = cfg->autosarEthDriverRemoteCoreId;
    RPMessage_Params p;
    (void)RPMessageParams_init(&p);
    p.requestedEndpt = cfg->autosarEthDeviceEndPointId;
    p.numBufs = kNumBufs;
    p.buf = g_AnvlProxyServerAutosarRpmsgBuf;
    p.bufSize = sizeof g_AnvlProxyServerAutosarRpmsgBuf;
    uint32_t endPt = 0;
    obj->hAutosarEthRpMsgEp = RPMessage_create(&p, &endPt);
    if (obj->hAutosarEthRpMsgEp == nullptr) {
        AnvlAppUtils_print("Could not create communication channel \n");
        return -1;
    }
    if (endPt == cfg->autosarEthDeviceEndPointId)
        obj->localEp = endPt;
    else
        AnvlAppUtils_print("Could not create required End Point");

    zel_korvo_knl_Task_Params params;
    zel_korvo_knl_Task_Params__init__S(&params);
    params.instance->name = "ASRETHDEVICE";
    params.priority = kTaskPriority;
    params.arg0 = reinterpret_cast<qel_UArg>(server);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    // Created last because the task may run at once, and it reads dstProc and the endpoint handle
    // set above. Failure is read from the error block, not from the returned handle.
    obj->hAutosarEthTsk = zel_korvo_knl_Task_create(AnvlProxyServer_autosarEthDriverTaskFxn, &params, &eb);
    if (qel_runtime_Error_check__E(&eb)) {
        AnvlAppUtils_print("Could not create a Task \n");
        return -1;
    }
    return 0;
}
