#include "ethremotecfg/RdevEthSwitchServer.h"

#include <stdio.h>
#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "korvo/cfg/KorvoConfig.h"

rdevEthSwitchServerState_t gRdevEthSwitchServerState;
rdevEthSwitchServerStats_t gRdevEthSwitchServerStats;

namespace {

using Inst = rdevEthSwitchServerInstanceState_t;
using Cb = rdevEthSwitchServerCbFxn_t;
using Msg = rdevEthSwitchServerMessage_t;

constexpr uint32_t kHeaderBytes = sizeof(rpmsg_kdrv_device_header);
constexpr uint32_t kRecordBytes = sizeof(Msg) + RDEV_ETHSWITCH_SERVER_MAX_BUF_SIZE;

alignas(8) uint8_t gMessageStorage[appQueuePoolBytes(RDEV_ETHSWITCH_SERVER_MAX_MESSAGES, kRecordBytes)];
alignas(16) uint8_t gSenderStack[KORVO_STACK_BYTES(RDEV_ETHSWITCH_SERVER_TASK_STACK)];
alignas(16) uint8_t gMonitorStacks[RDEV_ETHSWITCH_SERVER_MAX_INSTANCES]
                                  [KORVO_STACK_BYTES(RDEV_ETHSWITCH_SERVER_TASK_STACK)];

rdevEthSwitchServerState_t& state() { return gRdevEthSwitchServerState; }

class Lock {
public:
    Lock() { (void)SemaphoreP_pend(state().lock_sem, SemaphoreP_WAIT_FOREVER); }
    ~Lock() { (void)SemaphoreP_post(state().lock_sem); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

SemaphoreP_Handle createSem(SemaphoreP_Mode mode, uint32_t count)
{
    SemaphoreP_Params p;
    SemaphoreP_Params_init(&p);
    p.mode = mode;
    return SemaphoreP_create(count, &p);
}

TaskP_Handle createTask(TaskP_Fxn fxn, const char* name, uint8_t* stack, uint32_t stackBytes, void* arg0)
{
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.name = reinterpret_cast<uint8_t*>(const_cast<char*>(name));
    p.priority = RDEV_ETHSWITCH_SERVER_TASK_PRI;
    p.stack = stack;
    p.stacksize = stackBytes;
    p.arg0 = arg0;
    return TaskP_create(fxn, &p);
}

Inst* rdevEthSwitchServerDataFindDeviceId(uint32_t device_id)
{
    for (uint32_t i = 0; i < state().inst_count; ++i)
        if (state().inst[i].device_id == device_id)
            return &state().inst[i];
    return nullptr;
}

// The payload record of a message (after the framework's header).
uint8_t* rdevEthSwitchServerMsg2Resp(Msg* m) { return m->data + kHeaderBytes; }

// A zeroed record addressed to the instance's present connection; nullptr when the pool is empty.
Msg* rdevEthSwitchServerAllocInitRespMsg(const Inst& inst, uint32_t request_id, uint32_t size, uint32_t is_response)
{
    void* v = nullptr;
    if (appQueueGet(&state().message_pool, &v) != 0) {
        ++gRdevEthSwitchServerStats.noMessage;
        appLogPrintf("%s: Could not get an empty message\n", __func__);
        return nullptr;
    }
    auto* m = static_cast<Msg*>(v);
    memset(m, 0, sizeof *m + kHeaderBytes + size);
    *m = {request_id, size, inst.device_id, is_response, inst.channel, inst.connection};
    return m;
}

int32_t rdevEthSwitchServerSendMsg(Msg* m)
{
    if (appQueuePut(&state().send_queue, m) != 0) {
        appLogPrintf("%s: Could not queue message for transmission\n", __func__);
        (void)appQueuePut(&state().message_pool, m);
        return -1;
    }
    (void)SemaphoreP_post(state().send_sem);
    return 0;
}

// Request handlers: each reads its request record and fills its response record.
template <class Req>
Req requestAs(const uint8_t* p)
{
    Req r;
    memcpy(&r, p, sizeof r);
    return r;
}

template <class Resp>
Resp* responseAs(uint8_t* p)
{
    return reinterpret_cast<Resp*>(p);
}

template <class Resp>
void attachOutputs(Resp* o, uint64_t id, uint32_t coreKey, uint32_t rxMtu, const uint32_t* txMtu, uint32_t features)
{
    o->id = id;
    o->core_key = coreKey;
    o->rx_mtu = rxMtu;
    memcpy(o->tx_mtu, txMtu, sizeof o->tx_mtu);
    o->features = features;
}

void rdevEthSwitchServerHandleAttachRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_attach_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_attach_response>(resp);
    uint64_t id = 0;
    uint32_t coreKey = 0, rxMtu = 0, features = 0, txMtu[RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM] = {};
    o->info.status = cb.attach_handler(inst.inst_prm.host_id, r.anvl_type, &id, &coreKey, &rxMtu, txMtu,
                                       RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM, &features);
    attachOutputs(o, id, coreKey, rxMtu, txMtu, features);
}

void rdevEthSwitchServerHandleExtAttachRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_attach_extended_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_attach_extended_response>(resp);
    uint64_t id = 0;
    uint32_t coreKey = 0, rxMtu = 0, features = 0, flow = 0, txId = 0, txMtu[RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM] = {};
    uint8_t mac[RPMSG_KDRV_TP_ETHSWITCH_MAC_LEN] = {};
    o->info.status = cb.attach_ext_handler(inst.inst_prm.host_id, r.anvl_type, &id, &coreKey, &rxMtu, txMtu,
                                           RPMSG_KDRV_TP_ETHSWITCH_PRIORITY_NUM, &features, &flow, &txId, mac);
    attachOutputs(o, id, coreKey, rxMtu, txMtu, features);
    o->alloc_flow_idx = flow;
    o->tx_anvl_nuvi_dst_id = txId;
    memcpy(o->mac_address, mac, sizeof mac);
}

void rdevEthSwitchServerHandleAllocTxRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_alloc_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_alloc_tx_response>(resp);
    uint32_t txId = 0;
    o->info.status = cb.alloc_tx_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, &txId);
    o->tx_anvl_nuvi_dst_id = txId;
}

void rdevEthSwitchServerHandleAllocRxRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_alloc_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_alloc_rx_response>(resp);
    uint32_t flow = 0;
    o->info.status = cb.alloc_rx_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, &flow);
    o->alloc_flow_idx = flow;
}

void rdevEthSwitchServerHandleAllocMacRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_alloc_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_alloc_mac_response>(resp);
    o->info.status = cb.alloc_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, o->mac_address);
}

void rdevEthSwitchServerHandleRegisterDefaultFlow(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_register_rx_default_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.register_rx_default_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.default_flow_idx);
}

void rdevEthSwitchServerHandleUnRegisterDefaultFlow(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_unregister_rx_default_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.unregister_rx_default_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.default_flow_idx);
}

void rdevEthSwitchServerHandleRegisterMac(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_register_mac_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.register_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.mac_address, r.flow_idx);
}

void rdevEthSwitchServerHandleUnRegisterMac(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_unregister_mac_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.unregister_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.mac_address, r.flow_idx);
}

void rdevEthSwitchServerHandleFreeMac(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_free_mac_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.free_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.mac_address);
}

void rdevEthSwitchServerHandleFreeTx(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_free_tx_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.free_tx_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.tx_anvl_nuvi_dst_id);
}

void rdevEthSwitchServerHandleFreeRx(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_free_rx_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.free_rx_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.alloc_flow_idx);
}

void rdevEthSwitchServerHandleDetach(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_detach_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.detach_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key);
}

void rdevEthSwitchServerHandleIoctl(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_ioctl_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_ioctl_response>(resp);
    if (r.outargs_len > RPMSG_KDRV_TP_ETHSWITCH_IOCTL_OUTARGS_LEN) {
        appLogPrintf("rdevEthSwitchServerHandleIoctl failed as outargs len exceeds max supported outargs len. "
                     "Cmd:%x, OutArgsLen:%u, MacOutArgsLen:%u",
                     static_cast<unsigned>(r.cmd), static_cast<unsigned>(r.outargs_len),
                     static_cast<unsigned>(RPMSG_KDRV_TP_ETHSWITCH_IOCTL_OUTARGS_LEN));
        o->info.status = -2;
        return;
    }
    if (r.inargs_len > RPMSG_KDRV_TP_ETHSWITCH_IOCTL_INARGS_LEN) {
        o->info.status = -2;
        return;
    }
    o->info.status = cb.ioctl_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.cmd, r.inargs,
                                      r.inargs_len, o->outargs, r.outargs_len);
}

void rdevEthSwitchServerHandleRegWr(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_regwr_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_regwr_response>(resp);
    uint32_t value = 0;
    o->info.status = cb.regwr_handler(inst.inst_prm.host_id, r.regaddr, r.regval, &value);
    o->regval = value;
}

void rdevEthSwitchServerHandleRegRd(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_regrd_request>(req);
    auto* o = responseAs<rpmsg_kdrv_ethswitch_regrd_response>(resp);
    uint32_t value = 0;
    o->info.status = cb.regrd_handler(inst.inst_prm.host_id, r.regaddr, &value);
    o->regval = value;
}

void rdevEthSwitchServerHandleIPV4MacRegisterRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_ipv4_register_mac_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.ipv4_register_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.mac_address, r.ipv4_addr);
}

void rdevEthSwitchServerHandleIPV6MacRegisterRequest(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_ipv6_register_mac_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.ipv6_register_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.mac_address, r.ipv6_addr);
}

void rdevEthSwitchServerHandleUnRegisterIPv4Mac(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_ipv4_unregister_mac_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.ipv4_unregister_mac_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.ipv4_addr);
}

void rdevEthSwitchServerHandlePingRequest(const Inst&, const uint8_t* req, uint8_t* resp, const Cb&)
{
    memcpy(resp, requestAs<rpmsg_kdrv_ethswitch_ping_request>(req).data, sizeof(rpmsg_kdrv_ethswitch_ping_response));
}

void rdevEthSwitchServerHandleRegisterEthertype(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_register_ethertype_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.register_ethertype_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.ether_type, r.flow_idx);
}

void rdevEthSwitchServerHandleUnRegisterEthertype(const Inst& inst, const uint8_t* req, uint8_t* resp, const Cb& cb)
{
    auto r = requestAs<rpmsg_kdrv_ethswitch_unregister_ethertype_request>(req);
    responseAs<rpmsg_kdrv_ethswitch_status_response>(resp)->info.status =
        cb.unregister_ethertype_handler(inst.inst_prm.host_id, r.info.id, r.info.core_key, r.ether_type, r.flow_idx);
}

// One row per message type: the request's size, the response's size and the handler that
// reads the one and fills the other. Types without a handler are refused.
struct RequestHandler {
    uint32_t requestBytes;
    uint32_t responseBytes;
    void (*handle)(const Inst&, const uint8_t* req, uint8_t* resp, const Cb&);
    bool (*served)(const Cb&);   // the table given at init has the type's callback
};
#define RDEV_ROW(req, resp, fn, slot)                                                                      \
    {sizeof(rpmsg_kdrv_ethswitch_##req), sizeof(rpmsg_kdrv_ethswitch_##resp), fn,                          \
     [](const Cb& cb) { return cb.slot != nullptr; }}
constexpr RequestHandler rdevEthSwitchServerRequestHandlers[RPMSG_KDRV_TP_ETHSWITCH_MAX] = {
    RDEV_ROW(attach_request, attach_response, rdevEthSwitchServerHandleAttachRequest, attach_handler),
    RDEV_ROW(attach_extended_request, attach_extended_response, rdevEthSwitchServerHandleExtAttachRequest, attach_ext_handler),
    RDEV_ROW(alloc_request, alloc_tx_response, rdevEthSwitchServerHandleAllocTxRequest, alloc_tx_handler),
    RDEV_ROW(alloc_request, alloc_rx_response, rdevEthSwitchServerHandleAllocRxRequest, alloc_rx_handler),
    RDEV_ROW(register_rx_default_request, status_response, rdevEthSwitchServerHandleRegisterDefaultFlow, register_rx_default_handler),
    RDEV_ROW(alloc_request, alloc_mac_response, rdevEthSwitchServerHandleAllocMacRequest, alloc_mac_handler),
    RDEV_ROW(register_mac_request, status_response, rdevEthSwitchServerHandleRegisterMac, register_mac_handler),
    RDEV_ROW(unregister_mac_request, status_response, rdevEthSwitchServerHandleUnRegisterMac, unregister_mac_handler),
    RDEV_ROW(unregister_rx_default_request, status_response, rdevEthSwitchServerHandleUnRegisterDefaultFlow, unregister_rx_default_handler),
    RDEV_ROW(free_mac_request, status_response, rdevEthSwitchServerHandleFreeMac, free_mac_handler),
    RDEV_ROW(free_tx_request, status_response, rdevEthSwitchServerHandleFreeTx, free_tx_handler),
    RDEV_ROW(free_rx_request, status_response, rdevEthSwitchServerHandleFreeRx, free_rx_handler),
    RDEV_ROW(detach_request, status_response, rdevEthSwitchServerHandleDetach, detach_handler),
    RDEV_ROW(ioctl_request, ioctl_response, rdevEthSwitchServerHandleIoctl, ioctl_handler),
    RDEV_ROW(regwr_request, regwr_response, rdevEthSwitchServerHandleRegWr, regwr_handler),
    RDEV_ROW(regrd_request, regrd_response, rdevEthSwitchServerHandleRegRd, regrd_handler),
    RDEV_ROW(ipv4_register_mac_request, status_response, rdevEthSwitchServerHandleIPV4MacRegisterRequest, ipv4_register_mac_handler),
    RDEV_ROW(ipv6_register_mac_request, status_response, rdevEthSwitchServerHandleIPV6MacRegisterRequest, ipv6_register_mac_handler),
    RDEV_ROW(ipv4_unregister_mac_request, status_response, rdevEthSwitchServerHandleUnRegisterIPv4Mac, ipv4_unregister_mac_handler),
    {0, 0, nullptr, nullptr},   // IPV6_MAC_UNREGISTER
    {sizeof(rpmsg_kdrv_ethswitch_ping_request), sizeof(rpmsg_kdrv_ethswitch_ping_response),
     rdevEthSwitchServerHandlePingRequest, [](const Cb&) { return true; }},
    {0, 0, nullptr, nullptr},   // S2C_NOTIFY: the firmware's own
    {0, 0, nullptr, nullptr},   // C2S_NOTIFY: a message, not a request
    RDEV_ROW(register_ethertype_request, status_response, rdevEthSwitchServerHandleRegisterEthertype, register_ethertype_handler),
    RDEV_ROW(unregister_ethertype_request, status_response, rdevEthSwitchServerHandleUnRegisterEthertype, unregister_ethertype_handler),
};
#undef RDEV_ROW

// Under the device lock: the instance of a device id whose connected channel is `channel`.
Inst* connectedInstance(uint32_t device_id, const app_remote_device_channel_t* channel, const char* who)
{
    Inst* inst = rdevEthSwitchServerDataFindDeviceId(device_id);
    if (!inst) {
        ++gRdevEthSwitchServerStats.noInstance;
        appLogPrintf("%s: Could not find a instance\n", who);
        return nullptr;
    }
    if (!channel || inst->channel != channel) {
        ++gRdevEthSwitchServerStats.noInstance;
        appLogPrintf("%s: mismatch channel\n", who);
        return nullptr;
    }
    return inst;
}

int32_t rdevEthSwitchServerRequest(uint32_t device_id, app_remote_device_channel_t* channel, uint32_t request_id,
                                   const void* payload, uint32_t len)
{
    Lock lock;
    Inst* inst = connectedInstance(device_id, channel, __func__);
    if (!inst)
        return -1;
    const auto* req = static_cast<const uint8_t*>(payload);
    if (len < sizeof(rpmsg_kdrv_ethswitch_message_header)) {
        ++gRdevEthSwitchServerStats.shortRequest;
        appLogPrintf("%s: unidentified request\n", __func__);
        return -1;
    }
    uint8_t type = req[0];
    if (type >= RPMSG_KDRV_TP_ETHSWITCH_MAX || !rdevEthSwitchServerRequestHandlers[type].handle ||
        !rdevEthSwitchServerRequestHandlers[type].served(state().prm.cb)) {
        ++gRdevEthSwitchServerStats.unknownType;
        appLogPrintf("%s: unidentified request\n", __func__);
        return -1;
    }
    const RequestHandler& row = rdevEthSwitchServerRequestHandlers[type];
    if (len < row.requestBytes) {
        ++gRdevEthSwitchServerStats.shortRequest;
        appLogPrintf("%s: request type %u shorter than its record (%u < %u)\n", __func__, static_cast<unsigned>(type),
                     static_cast<unsigned>(len), static_cast<unsigned>(row.requestBytes));
        return -1;
    }
    Msg* m = rdevEthSwitchServerAllocInitRespMsg(*inst, request_id, row.responseBytes, 1);
    if (!m)
        return -1;
    row.handle(*inst, req, rdevEthSwitchServerMsg2Resp(m), state().prm.cb);
    return rdevEthSwitchServerSendMsg(m);
}

void rdevEthSwitchServerHandleC2SNotify(Inst& inst, const rpmsg_kdrv_ethswitch_c2s_notify& n)
{
    uint32_t infoLen = n.notify_info_len;
    if (infoLen > sizeof n.notify_info)
        infoLen = sizeof n.notify_info;
    state().prm.cb.client_notify_handler(inst.inst_prm.host_id, n.info.id, n.info.core_key, n.notifyid, n.notify_info,
                                         infoLen);
}

int32_t rdevEthSwitchServerMessage(uint32_t device_id, app_remote_device_channel_t* channel, const void* payload,
                                   uint32_t len)
{
    Lock lock;
    Inst* inst = connectedInstance(device_id, channel, __func__);
    if (!inst)
        return -1;
    const auto* msg = static_cast<const uint8_t*>(payload);
    if (len < 1 || msg[0] != RPMSG_KDRV_TP_ETHSWITCH_C2S_NOTIFY || !state().prm.cb.client_notify_handler) {
        ++gRdevEthSwitchServerStats.unknownType;
        appLogPrintf("%s: unidentified request\n", __func__);
        return -1;
    }
    if (len < sizeof(rpmsg_kdrv_ethswitch_c2s_notify)) {
        ++gRdevEthSwitchServerStats.shortRequest;
        appLogPrintf("%s: notification shorter than its record\n", __func__);
        return -1;
    }
    rdevEthSwitchServerHandleC2SNotify(*inst, requestAs<rpmsg_kdrv_ethswitch_c2s_notify>(msg));
    ++inst->num_incoming_message;
    (void)SemaphoreP_post(inst->message_sem);
    return 0;
}

int32_t rdevEthSwitchServerConnect(uint32_t device_id, app_remote_device_channel_t* channel)
{
    Lock lock;
    Inst* inst = rdevEthSwitchServerDataFindDeviceId(device_id);
    if (!inst) {
        appLogPrintf("%s: Could not find a instance\n", __func__);
        return -1;
    }
    inst->channel = channel;
    ++inst->connection;
    return 0;
}

int32_t rdevEthSwitchServerDisconnect(uint32_t device_id)
{
    Lock lock;
    Inst* inst = rdevEthSwitchServerDataFindDeviceId(device_id);
    if (!inst) {
        appLogPrintf("%s: Could not find a instance\n", __func__);
        return -1;
    }
    inst->channel = nullptr;
    return 0;
}

uint32_t rdevEthSwitchServerFillPrivData(uint32_t device_id, void* dst, uint32_t space_left)
{
    rpmsg_kdrv_ethswitch_device_data data{};
    if (space_left < sizeof data)
        return static_cast<uint32_t>(-1);
    Lock lock;
    Inst* inst = rdevEthSwitchServerDataFindDeviceId(device_id);
    if (!inst)
        appLogPrintf("%s: Could not find a instance\n", __func__);
    else if (state().prm.cb.init_device_data_handler)
        state().prm.cb.init_device_data_handler(inst->inst_prm.host_id, &data);
    memcpy(dst, &data, sizeof data);
    return sizeof data;
}

int32_t rdevEthSwitchServerMessageDoneFn(void* meta, void*, uint32_t)
{
    int32_t status = appQueuePut(&state().message_pool, meta);
    if (status != 0)
        appLogPrintf("%s: Could not put empty message to pool\n", __func__);
    return status;
}

// Hands records to the framework in queue order. A record whose connection has ended is
// dropped: its channel may already serve another connection.
void rdevEthSwitchServerSenderTaskFn(void*, void*)
{
    for (;;) {
        (void)SemaphoreP_pend(state().send_sem, SemaphoreP_WAIT_FOREVER);
        void* v = nullptr;
        if (appQueueGet(&state().send_queue, &v) != 0) {
            appLogPrintf("%s: Could not dequeue message to send\n", __func__);
            continue;
        }
        auto* m = static_cast<Msg*>(v);
        int32_t status = -1;
        {
            Lock lock;
            Inst* inst = rdevEthSwitchServerDataFindDeviceId(m->device_id);
            if (!inst || !inst->channel || inst->channel != m->channel || inst->connection != m->connection) {
                ++gRdevEthSwitchServerStats.staleResponse;
                (void)appQueuePut(&state().message_pool, m);
                continue;
            }
            status = appRemoteDeviceSendMessage(m->channel, m->data, m->message_size, m->is_response, m->request_id,
                                                m->device_id, rdevEthSwitchServerMessageDoneFn, m);
        }
        if (status != 0) {
            ++gRdevEthSwitchServerStats.sendErrors;
            appLogPrintf("%s: Could not send message\n", __func__);
            (void)appQueuePut(&state().message_pool, m);
        }
    }
}

void rdevEthSwitchServerMessageMonitorTaskFn(void* arg0, void*)
{
    auto* inst = static_cast<Inst*>(arg0);
    for (;;) {
        (void)SemaphoreP_pend(inst->message_sem, SemaphoreP_WAIT_FOREVER);
        uint32_t count = inst->num_incoming_message;
        if (count == 0 || count % RDEV_ETHSWITCH_SERVER_S2C_EVERY != 0)
            continue;
        Msg* m = nullptr;
        {
            Lock lock;
            if (inst->channel)
                m = rdevEthSwitchServerAllocInitRespMsg(*inst, 0, sizeof(rpmsg_kdrv_ethswitch_s2c_notify), 0);
        }
        if (!m)
            continue;
        auto* n = responseAs<rpmsg_kdrv_ethswitch_s2c_notify>(rdevEthSwitchServerMsg2Resp(m));
        n->header.message_type = RPMSG_KDRV_TP_ETHSWITCH_S2C_NOTIFY;
        (void)snprintf(reinterpret_cast<char*>(n->data), sizeof n->data, "S2C-message-%u",
                       static_cast<unsigned>(inst->num_incoming_message));
        (void)rdevEthSwitchServerSendMsg(m);
    }
}

int32_t rdevEthSwitchServerMessageConsumerTaskInit(Inst& inst)
{
    inst.message_sem = createSem(SemaphoreP_Mode_COUNTING, 0);
    if (!inst.message_sem) {
        appLogPrintf("%s: Could not initialize message semaphore\n", __func__);
        return -1;
    }
    inst.message_mon_task = createTask(rdevEthSwitchServerMessageMonitorTaskFn, "rdevEthSwitchServerMonitor",
                                       gMonitorStacks[inst.serial], sizeof gMonitorStacks[inst.serial], &inst);
    if (!inst.message_mon_task) {
        appLogPrintf("%s: Could not initialize monitor task\n", __func__);
        return -1;
    }
    return 0;
}

int32_t rdevEthSwitchServerInitInst(const rdevEthSwitchServerInstPrm_t* inst_prm)
{
    uint32_t slot = state().inst_count;
    if (!inst_prm) {
        appLogPrintf("%s: [inst %u] Could not validate inst params: %s\n", __func__, static_cast<unsigned>(slot),
                     "inst_prm = NULL not allowed");
        return -1;
    }
    if (slot >= RDEV_ETHSWITCH_SERVER_MAX_INSTANCES) {
        appLogPrintf("%s: [inst %u] Could not find slot for instance\n", __func__, static_cast<unsigned>(slot));
        return -1;
    }
    Inst& inst = state().inst[slot];
    memset(&inst, 0, sizeof inst);
    inst.inst_prm = *inst_prm;
    inst.inst_prm.name[sizeof inst.inst_prm.name - 1] = '\0';
    inst.serial = slot;
    app_remote_device_register_prm_t reg{};
    reg.device_type = RDEV_ETHSWITCH_DEVICE_TYPE;
    reg.host_ids[0] = inst.inst_prm.host_id;
    reg.num_host_ids = 1;
    memcpy(reg.name, inst.inst_prm.name, sizeof reg.name);
    reg.cb = {rdevEthSwitchServerFillPrivData, rdevEthSwitchServerConnect, rdevEthSwitchServerDisconnect,
              rdevEthSwitchServerRequest, rdevEthSwitchServerMessage};
    int32_t status = appRemoteDeviceRegisterDevice(&reg, &inst.device_id);
    if (status != 0) {
        appLogPrintf("%s: [inst %u] Could not register remote device\n", __func__, static_cast<unsigned>(slot));
        return status;
    }
    if (rdevEthSwitchServerMessageConsumerTaskInit(inst) != 0) {
        appLogPrintf("%s: [inst %u] Could not create message monitor task\n", __func__, static_cast<unsigned>(slot));
        return -1;
    }
    ++state().inst_count;
    return 0;
}

int32_t rdevEthSwitchServerSenderTaskInit()
{
    if (appQueueInit(&state().send_queue, 0, 0, 0, nullptr, 0) != 0) {
        appLogPrintf("%s: Could not initialize send queue\n", __func__);
        return -1;
    }
    state().send_sem = createSem(SemaphoreP_Mode_COUNTING, 0);
    if (!state().send_sem) {
        appLogPrintf("%s: Could not initialize send semaphore\n", __func__);
        return -1;
    }
    state().sender_task =
        createTask(rdevEthSwitchServerSenderTaskFn, "rdevEthSwitchServerSender", gSenderStack, sizeof gSenderStack, nullptr);
    if (!state().sender_task) {
        appLogPrintf("%s: Could not initialize sender task\n", __func__);
        return -1;
    }
    return 0;
}

}  // namespace

void rdevEthSwitchServerInitPrmSetDefault(rdevEthSwitchServerInitPrm_t* prm)
{
    if (!prm)
        return;
    memset(prm, 0, sizeof *prm);
    prm->rpmsg_buf_size = 256;
}

int32_t rdevEthSwitchServerInit(const rdevEthSwitchServerInitPrm_t* prm)
{
    if (!prm) {
        appLogPrintf("%s: Could not validate init params: %s\n", __func__, "prm = NULL not allowed");
        return -1;
    }
    if (prm->rpmsg_buf_size > RDEV_ETHSWITCH_SERVER_MAX_BUF_SIZE) {
        appLogPrintf("%s: Could not validate init params: rpmsg_buf_size > %u not allowed\n", __func__,
                     static_cast<unsigned>(RDEV_ETHSWITCH_SERVER_MAX_BUF_SIZE));
        return -1;
    }
    if (prm->num_instances > RDEV_ETHSWITCH_SERVER_MAX_INSTANCES) {
        appLogPrintf("%s: Could not validate init params: num instances > %u not allowed\n", __func__,
                     static_cast<unsigned>(RDEV_ETHSWITCH_SERVER_MAX_INSTANCES));
        return -1;
    }
    memset(&state(), 0, sizeof state());
    state().prm = *prm;
    state().lock_sem = createSem(SemaphoreP_Mode_BINARY, 1);
    if (!state().lock_sem) {
        appLogPrintf("%s: Could not initialize lock semaphore (mutex)\n", __func__);
        return -1;
    }
    if (appQueueInit(&state().message_pool, 1, RDEV_ETHSWITCH_SERVER_MAX_MESSAGES, sizeof(Msg) + prm->rpmsg_buf_size,
                     gMessageStorage, sizeof gMessageStorage) != 0) {
        appLogPrintf("%s: Could not initialize message pool\n", "rdevEthSwitchServerPoolsInit");
        appLogPrintf("%s: Could not initialize mandatory pools\n", __func__);
        return -1;
    }
    for (uint32_t i = 0; i < prm->num_instances; ++i) {
        int32_t status = rdevEthSwitchServerInitInst(&prm->inst_prm[i]);
        if (status != 0) {
            appLogPrintf("%s: Could not initialize instance %u\n", __func__, static_cast<unsigned>(i));
            return status;
        }
    }
    if (rdevEthSwitchServerSenderTaskInit() != 0) {
        appLogPrintf("Could not start sender task\n");
        return -1;
    }
    return 0;
}
