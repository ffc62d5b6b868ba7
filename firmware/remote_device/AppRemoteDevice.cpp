/*
 * Offers registered devices to other processors over one RPMessage endpoint. appRemoteDeviceInit
 * prepares the shared state and starts a task that creates and announces the endpoint, then starts
 * the receive and transmit tasks. The receive task checks each packet and sends device id 0 to the
 * connection handling and other ids to the callbacks of the connected device. Outgoing buffers
 * travel in containers through `send_queue` to the transmit task, which sends them, runs their
 * done callback and recycles the container. Init clears all state, so devices must be registered
 * after it.
 */
#include "remote_device/AppRemoteDevice.h"

#include <string.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "drv/ipc/RPMessage.h"
#include "korvo/cfg/KorvoConfig.h"

app_remote_device_data_t g_rdev_data;
app_remote_device_stats_t gAppRemoteDeviceStats;

namespace {

constexpr const char kAnnounceName[] = "rpmsg-kdrv";
constexpr uint32_t kHeaderBytes = sizeof(rpmsg_kdrv_device_header);

alignas(8) uint8_t gChannelStorage[appQueuePoolBytes(APP_REMOTE_DEVICE_MAX_CHANNELS, sizeof(app_remote_device_channel_t))];
alignas(8) uint8_t gContainerStorage[appQueuePoolBytes(APP_REMOTE_DEVICE_MAX_CONTAINERS,
                                                       sizeof(app_remote_device_msg_container_t))];
// Slots are reserved for the largest buffer size allowed. The pool is laid out with the configured
// `rpmsg_buf_size`, which may be smaller and then leaves the end of the array unused.
alignas(8) uint8_t gMessageStorage[appQueuePoolBytes(APP_REMOTE_DEVICE_MAX_MESSAGES, APP_REMOTE_DEVICE_MAX_BUF_SIZE)];
alignas(8) uint8_t gEndptBuf[APP_REMOTE_DEVICE_ENDPT_BUF_BYTES];
alignas(16) uint8_t gInitStack[KORVO_STACK_BYTES(APP_REMOTE_DEVICE_TASK_STACK)];
alignas(16) uint8_t gRxStack[KORVO_STACK_BYTES(APP_REMOTE_DEVICE_TASK_STACK)];
alignas(16) uint8_t gTxStack[KORVO_STACK_BYTES(APP_REMOTE_DEVICE_TASK_STACK)];
// Only the receive task fills this buffer, and it handles one packet completely before receiving
// the next. Payload pointers given to device callbacks point into it.
alignas(8) uint8_t gRxBuf[APP_REMOTE_DEVICE_RX_BUF_BYTES];
static_assert(sizeof gChannelStorage == 128 && sizeof gContainerStorage == 1152 && sizeof gMessageStorage == 16640);

app_remote_device_data_t& rdev() { return g_rdev_data; }

// The framework lock, held by the scope.
class Lock {
public:
    // The semaphore is binary and does not know its owner, so a task that takes the lock twice
    // waits for itself forever. Helpers marked as running under the lock therefore must not create
    // a Lock of their own.
    Lock() { (void)SemaphoreP_pend(rdev().lock_sem, SemaphoreP_WAIT_FOREVER); }
    ~Lock() { (void)SemaphoreP_post(rdev().lock_sem); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// The stack comes from the caller and must outlive the task, which is why the stacks here are
// static arrays. `arg0` arrives as the first argument of `fxn`.
TaskP_Handle createTask(TaskP_Fxn fxn, const char* name, int8_t priority, uint8_t* stack, uint32_t stackBytes,
                        void* arg0)
{
    TaskP_Params p;
    TaskP_Params_init(&p);
    p.name = reinterpret_cast<uint8_t*>(const_cast<char*>(name));
    p.priority = priority;
    p.stack = stack;
    p.stacksize = stackBytes;
    p.arg0 = arg0;
    return TaskP_create(fxn, &p);
}

SemaphoreP_Handle createSem(SemaphoreP_Mode mode, uint32_t count)
{
    SemaphoreP_Params p;
    SemaphoreP_Params_init(&p);
    p.mode = mode;
    return SemaphoreP_create(count, &p);
}

int32_t appRemoteDevicePoolsInit()
{
    app_remote_device_data_t& d = rdev();
    if (appQueueInit(&d.channel_pool, 1, APP_REMOTE_DEVICE_MAX_CHANNELS, sizeof(app_remote_device_channel_t),
                     gChannelStorage, sizeof gChannelStorage) != 0) {
        appLogPrintf("%s: Could not initialize channel pool\n", __func__);
        return -1;
    }
    if (appQueueInit(&d.msg_container_pool, 1, APP_REMOTE_DEVICE_MAX_CONTAINERS,
                     sizeof(app_remote_device_msg_container_t), gContainerStorage, sizeof gContainerStorage) != 0) {
        appLogPrintf("%s: Could not initialize container pool\n", __func__);
        return -1;
    }
    // appRemoteDeviceInit has already refused an `rpmsg_buf_size` above the maximum, so the
    // storage is large enough for every slot.
    if (appQueueInit(&d.message_pool, 1, APP_REMOTE_DEVICE_MAX_MESSAGES, d.prm.rpmsg_buf_size, gMessageStorage,
                     sizeof gMessageStorage) != 0) {
        appLogPrintf("%s: Could not initialize message pool\n", __func__);
        return -1;
    }
    return 0;
}

// Slot of a device id in registration order; nullptr when none. Under the lock.
app_remote_device_device_data_t* appRemoteDeviceDataFindDeviceForId(uint32_t device_id)
{
    for (uint32_t i = 0; i < rdev().dev_count; ++i)
        if (rdev().dev_data[i].tp_id == device_id)
            return &rdev().dev_data[i];
    return nullptr;
}

int32_t appCheckHostForDevice(const app_remote_device_device_data_t* dev, uint32_t proc_id)
{
    // Both limits are needed: the count comes from the registering code, and the second test keeps
    // a count that is too large from reading past `host_ids`.
    for (uint32_t i = 0; i < dev->prm.num_host_ids && i < APP_REMOTE_DEVICE_MAX_HOSTS; ++i)
        if (dev->prm.host_ids[i] == proc_id)
            return 1;
    return 0;
}

// The done callback for buffers that came from `message_pool`. It runs in the transmit task and
// makes the buffer available for the next response.
int32_t appRemoteDeviceMessageDoneCb(void*, void* data, uint32_t)
{
    int32_t status = appQueuePut(&rdev().message_pool, data);
    if (status != 0)
        appLogPrintf("%s: Could not put empty message to pool\n", __func__);
    return status;
}

// Wraps a buffer in a container and wakes the transmit task. `tx_len` is the number of bytes sent,
// while `len` is only handed back to the done callback. After a return of 0 the buffer belongs to
// the transmit path until `done` is called. After -1 it still belongs to the caller, and `done` is
// not called.
int32_t queueContainer(uint32_t endpt, uint32_t proc, void* data, uint32_t len, uint32_t tx_len,
                       app_remote_device_msg_done_cb_t done, void* meta, const char* who)
{
    void* c = nullptr;
    if (appQueueGet(&rdev().msg_container_pool, &c) != 0) {
        appLogPrintf("%s: Could not get an empty container\n", who);
        return -1;
    }
    auto* m = static_cast<app_remote_device_msg_container_t*>(c);
    *m = {endpt, proc, data, meta, len, tx_len, done};
    // The container must be on the queue before the semaphore is posted, because the transmit task
    // takes one entry for each count and would otherwise find the queue empty.
    if (appQueuePut(&rdev().send_queue, m) != 0) {
        appLogPrintf("%s: Could not put msg to send queue\n", who);
        (void)appQueuePut(&rdev().msg_container_pool, m);
        return -1;
    }
    (void)SemaphoreP_post(rdev().send_sem);
    return 0;
}

// Fills the device entries allowed for `proc_id` into the response; the device-data bytes
// written, or -1. Under the lock.
int32_t appRemoteDeviceFillDevInfo(rpmsg_kdrv_init_dev_info_response* resp, uint32_t proc_id)
{
    // What remains of the buffer after the fixed part of the response is shared by the private
    // data of all devices.
    uint32_t space = rdev().prm.rpmsg_buf_size - RPMSG_KDRV_TP_DEV_INFO_RESPONSE_BYTES;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < rdev().dev_count; ++i) {
        app_remote_device_device_data_t& dev = rdev().dev_data[i];
        // A device the host may not use is skipped without taking an entry, so the host does not
        // learn that it exists.
        if (!appCheckHostForDevice(&dev, proc_id))
            continue;
        // The entry is counted before it is complete. That is harmless because each failure below
        // makes the caller give the whole buffer back unsent.
        rpmsg_kdrv_init_device_info& info = resp->devices[resp->num_devices++];
        info.device_id = static_cast<uint8_t>(dev.tp_id);
        memcpy(info.device_name, dev.prm.name, sizeof info.device_name - 1);
        info.device_name[sizeof info.device_name - 1] = '\0';
        // This callback runs with the framework lock held, so it must not call
        // appRemoteDeviceRegisterDevice, which would wait for the same lock.
        uint32_t filled = dev.prm.cb.fill_priv_data(dev.tp_id, resp->device_data + offset, space);
        // A device that claims more than the space offered is refused like a failed one.
        if (static_cast<int32_t>(filled) < 0 || filled > space) {
            appLogPrintf("%s: Could not fill device data\n", __func__);
            appLogPrintf("%s: Could not fill device info\n", "appRemoteDeviceHandleDevInfoRequest");
            return -1;
        }
        info.device_data_len = static_cast<uint16_t>(filled);
        // Offsets count from the start of `device_data`. If two devices write 12 and 20 bytes,
        // their offsets are 0 and 12 and the function returns 32.
        info.device_data_offset = static_cast<uint16_t>(offset);
        space -= filled;
        offset += filled;
        if (dev.prm.device_type < 1 || dev.prm.device_type > 3) {
            appLogPrintf("%s: unidentified device type\n", "appRemoteDeviceHandleDevInfoRequest");
            appLogPrintf("%s: Could not fill device info\n", "appRemoteDeviceHandleDevInfoRequest");
            return -1;
        }
        info.device_type = static_cast<uint8_t>(dev.prm.device_type);
    }
    return static_cast<int32_t>(offset);
}

// Builds the response in a pooled buffer under the lock and queues it after the lock is released.
// Once the buffer has been taken, every failure path puts it back, since otherwise the pool would
// shrink with each refused request.
int32_t appRemoteDeviceHandleDevInfoRequest(const rpmsg_kdrv_device_header* req, uint32_t endpt, uint32_t proc)
{
    void* buf = nullptr;
    int32_t dataBytes = -1;
    {
        Lock lock;
        if (appQueueGet(&rdev().message_pool, &buf) != 0) {
            appLogPrintf("%s: Could not get an empty message\n", __func__);
            return -1;
        }
        // A pooled buffer still holds its previous message. Clearing the fixed part also sets
        // `num_devices` to 0, from which the fill function counts up.
        memset(buf, 0, RPMSG_KDRV_TP_DEV_INFO_RESPONSE_BYTES);
        auto* hdr = static_cast<rpmsg_kdrv_device_header*>(buf);
        *hdr = {0, RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE, RPMSG_KDRV_TP_PACKET_SOURCE_SERVER, req->packet_id,
                RPMSG_KDRV_TP_DEV_INFO_RESPONSE_BYTES};
        auto* resp = reinterpret_cast<rpmsg_kdrv_init_dev_info_response*>(hdr + 1);
        resp->header.message_type = RPMSG_KDRV_TP_INIT_DEV_INFO_RESPONSE;
        // `dataBytes` keeps its -1 in this case, so the buffer goes back to the pool below and
        // nothing is sent.
        if (rdev().dev_count > RPMSG_KDRV_TP_MAX_DEVICES_INFO)
            appLogPrintf("%s: More devices than transport allows\n", __func__);
        else
            dataBytes = appRemoteDeviceFillDevInfo(resp, proc);
    }
    auto* hdr = static_cast<rpmsg_kdrv_device_header*>(buf);
    if (dataBytes < 0) {
        (void)appQueuePut(&rdev().message_pool, buf);
        return -1;
    }
    // The header started with the size of the fixed part alone. Adding the device data gives the
    // length that is really sent.
    hdr->packet_size += static_cast<uint32_t>(dataBytes);
    if (queueContainer(endpt, proc, buf, hdr->packet_size, hdr->packet_size, appRemoteDeviceMessageDoneCb, nullptr,
                       __func__) != 0) {
        (void)appQueuePut(&rdev().message_pool, buf);
        return -1;
    }
    return 0;
}

int32_t appRemoteDeviceHandleInitRequest(const rpmsg_kdrv_device_header* hdr, uint32_t payloadLen, uint32_t endpt,
                                         uint32_t proc)
{
    const auto* msg = reinterpret_cast<const rpmsg_kdrv_init_message_header*>(hdr + 1);
    int32_t status = -1;
    // The length is tested first, so `message_type` is read only when the payload is long enough
    // to contain it.
    if (payloadLen < sizeof(rpmsg_kdrv_init_dev_info_request) ||
        msg->message_type != RPMSG_KDRV_TP_INIT_DEV_INFO_REQUEST)
        appLogPrintf("%s: unidentified type:request\n", __func__);
    else
        status = appRemoteDeviceHandleDevInfoRequest(hdr, endpt, proc);
    if (status != 0)
        appLogPrintf("%s: Could not handle init type:request\n", __func__);
    return status;
}

// Under the lock: the slot of `device_id` when it exists and `proc` may use it.
app_remote_device_device_data_t* findAllowed(uint32_t device_id, uint32_t proc, const char* who)
{
    app_remote_device_device_data_t* dev = appRemoteDeviceDataFindDeviceForId(device_id);
    if (!dev) {
        appLogPrintf("%s: Could not find device\n", who);
        return nullptr;
    }
    if (!appCheckHostForDevice(dev, proc)) {
        appLogPrintf("%s: Unauthorized host for device\n", who);
        return nullptr;
    }
    return dev;
}

// Claims the device and a channel under the lock, then calls the device without it, so the
// callback may use functions that take the lock. The result of the connect callback is ignored:
// the connection stands whatever it returns.
int32_t appRemoteDeviceHandleConnect(uint32_t device_id, uint32_t endpt, uint32_t proc)
{
    app_remote_device_device_data_t* dev = nullptr;
    app_remote_device_channel_t* channel = nullptr;
    {
        Lock lock;
        dev = findAllowed(device_id, proc, __func__);
        if (!dev)
            return -1;
        if (dev->connected) {
            appLogPrintf("%s: Failed to process connect: device already connected\n", __func__);
            return -1;
        }
        void* c = nullptr;
        // The channel is taken before the device is changed, so an empty pool leaves the device
        // unconnected.
        if (appQueueGet(&rdev().channel_pool, &c) != 0) {
            appLogPrintf("%s: Could not get a free channel\n", __func__);
            return -1;
        }
        channel = static_cast<app_remote_device_channel_t*>(c);
        *channel = {endpt, proc};
        dev->channel = channel;
        dev->connected = 1;
    }
    (void)dev->prm.cb.connect(dev->tp_id, channel);
    return 0;
}

// Only the connected endpoint may end its connection: another endpoint of the same processor
// could otherwise cut a client off.
int32_t appRemoteDeviceHandleDisconnect(uint32_t device_id, uint32_t endpt, uint32_t proc)
{
    app_remote_device_device_data_t* dev = nullptr;
    {
        Lock lock;
        dev = findAllowed(device_id, proc, __func__);
        if (!dev)
            return -1;
        if (!dev->connected) {
            appLogPrintf("%s: Failed to process disconnect: device already disconnected\n", __func__);
            return -1;
        }
        if (dev->channel->endpoint != endpt || dev->channel->procid != proc) {
            appLogPrintf("%s: Failed to process disconnect: channel mismatch\n", __func__);
            return -1;
        }
    }
    // The device is told before its channel goes back to the pool, so the channel cannot be given
    // to another client while the device may still send on it. If the callback fails, the
    // connection stays as it was. Connects and disconnects are both handled by the receive task,
    // so neither can slip in while the lock is released.
    if (dev->prm.cb.disconnect(dev->tp_id) != 0) {
        appLogPrintf("%s: device disconenct cb failed\n", __func__);
        return -1;
    }
    Lock lock;
    // The pointer is cleared only after the put has succeeded, because the device would otherwise
    // lose its channel while still marked connected.
    if (appQueuePut(&rdev().channel_pool, dev->channel) != 0) {
        appLogPrintf("%s: appQueuePut failed\n", __func__);
        return -1;
    }
    dev->channel = nullptr;
    dev->connected = 0;
    return 0;
}

int32_t appRemoteDeviceHandleInitMessage(const rpmsg_kdrv_device_header* hdr, uint32_t payloadLen, uint32_t endpt,
                                         uint32_t proc)
{
    const auto* msg = reinterpret_cast<const rpmsg_kdrv_init_connect_message*>(hdr + 1);
    int32_t status = -1;
    // Connect and disconnect share this layout, so one length check covers the `device_id` read in
    // both branches.
    if (payloadLen < sizeof(rpmsg_kdrv_init_connect_message)) {
        ++gAppRemoteDeviceStats.shortPayload;
        appLogPrintf("%s: unidentified type:message\n", __func__);
    } else if (msg->header.message_type == RPMSG_KDRV_TP_INIT_CONNECT_MESSAGE) {
        status = appRemoteDeviceHandleConnect(msg->device_id, endpt, proc);
    } else if (msg->header.message_type == RPMSG_KDRV_TP_INIT_DISCONNECT_MESSAGE) {
        status = appRemoteDeviceHandleDisconnect(msg->device_id, endpt, proc);
    } else {
        appLogPrintf("%s: unidentified type:message\n", __func__);
    }
    if (status != 0)
        appLogPrintf("%s: Could not handle init type:message\n", __func__);
    return status;
}

// Handles packets addressed to id 0. Only requests and messages are accepted; a packet of another
// type, such as a response, leaves the status at -1.
int32_t appRemoteDeviceHandleInit(const rpmsg_kdrv_device_header* hdr, uint32_t payloadLen, uint32_t endpt,
                                  uint32_t proc)
{
    int32_t status = -1;
    if (hdr->packet_type == RPMSG_KDRV_TP_PACKET_TYPE_REQUEST)
        status = appRemoteDeviceHandleInitRequest(hdr, payloadLen, endpt, proc);
    else if (hdr->packet_type == RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE)
        status = appRemoteDeviceHandleInitMessage(hdr, payloadLen, endpt, proc);
    else
        appLogPrintf("%s: unidentified message type\n", __func__);
    if (status != 0)
        appLogPrintf("%s: Could not handle init message\n", __func__);
    return status;
}

// Delivers a packet to a device, but only from the endpoint and processor that connected to it.
// The checks run under the lock and the callback runs without it, so a slow device does not hold
// up registration.
int32_t appRemoteDeviceHandleDevice(const rpmsg_kdrv_device_header* hdr, uint32_t payloadLen, uint32_t endpt,
                                    uint32_t proc)
{
    app_remote_device_device_data_t* dev = nullptr;
    app_remote_device_channel_t* channel = nullptr;
    {
        Lock lock;
        dev = findAllowed(hdr->device_id, proc, __func__);
        if (!dev)
            return -1;
        if (!dev->connected) {
            appLogPrintf("%s: Failed to deliver message: device not connected\n", __func__);
            return -1;
        }
        if (dev->channel->endpoint != endpt || dev->channel->procid != proc) {
            appLogPrintf("%s: Failed to deliver message: channel mismatch\n", __func__);
            return -1;
        }
        channel = dev->channel;
    }
    int32_t status = -1;
    const void* payload = hdr + 1;
    if (hdr->packet_type == RPMSG_KDRV_TP_PACKET_TYPE_REQUEST) {
        // The packet id is passed along so that the device can give it back as `request_id` when
        // it answers, which lets the client match the response to its request.
        status = dev->prm.cb.request(dev->tp_id, channel, hdr->packet_id, payload, payloadLen);
    } else if (hdr->packet_type == RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE) {
        status = dev->prm.cb.message(dev->tp_id, channel, payload, payloadLen);
    } else {
        appLogPrintf("%s: unidentified message type\n", __func__);
    }
    if (status != 0)
        appLogPrintf("%s: Device failed to process message\n", __func__);
    return status;
}

// One received packet: its header checked against the bytes that arrived, then routed.
int32_t handlePacket(uint32_t len, uint32_t endpt, uint32_t proc)
{
    const auto* hdr = reinterpret_cast<const rpmsg_kdrv_device_header*>(gRxBuf);
    // The received length comes first, since `packet_size` may be read only once a whole header
    // has arrived. The second test keeps the subtraction below from wrapping to a huge payload
    // length.
    if (len < kHeaderBytes || hdr->packet_size < kHeaderBytes) {
        ++gAppRemoteDeviceStats.shortPacket;
        return -1;
    }
    // If 64 bytes arrived, a `packet_size` of 64 passes and 65 is refused. A smaller one is
    // accepted, and the bytes after it are ignored.
    if (hdr->packet_size > len) {
        ++gAppRemoteDeviceStats.sizeMismatch;
        return -1;
    }
    uint32_t payloadLen = hdr->packet_size - kHeaderBytes;
    // Registration hands out ids from 1 upwards, which leaves 0 free for the connection protocol.
    if (hdr->device_id == 0)
        return appRemoteDeviceHandleInit(hdr, payloadLen, endpt, proc);
    return appRemoteDeviceHandleDevice(hdr, payloadLen, endpt, proc);
}

void appRemoteDeviceRxTaskFn(void*, void*)
{
    for (;;) {
        uint16_t len = 0;
        uint32_t endpt = 0, proc = 0;
        if (RPMessage_recv(static_cast<RPMessage_Handle>(rdev().rpmsg_handle), gRxBuf, &len, &endpt, &proc,
                           RPMESSAGE_WAIT_FOREVER) != IPC_SOK) {
            appLogPrintf("%s: RPMessage_recv failed\n", __func__);
            ++gAppRemoteDeviceStats.recvErrors;
            TaskP_sleep(1);   // a receive that keeps failing must not starve the tasks below
            continue;
        }
        if (handlePacket(len, endpt, proc) != 0) {
            // Counts every packet that was not handled, so a short packet raises both this counter
            // and `shortPacket`.
            ++gAppRemoteDeviceStats.refused;
            appLogPrintf("%s: Could not handle message\n", __func__);
        }
    }
}

// Sends in queue order. A failed send is logged and its buffer handed back all the same, so
// one lost packet never stops the endpoint.
void appRemoteDeviceTxTaskFn(void*, void*)
{
    for (;;) {
        (void)SemaphoreP_pend(rdev().send_sem, SemaphoreP_WAIT_FOREVER);
        void* c = nullptr;
        if (appQueueGet(&rdev().send_queue, &c) != 0) {
            appLogPrintf("%s: Could not dequeue message to send\n", __func__);
            continue;
        }
        auto* m = static_cast<app_remote_device_msg_container_t*>(c);
        if (RPMessage_send(static_cast<RPMessage_Handle>(rdev().rpmsg_handle), m->remote_proc, m->remote_endpt,
                           rdev().remote_device_endpt, m->data, m->tx_len & 0xFFFFu) != IPC_SOK) {
            ++gAppRemoteDeviceStats.sendErrors;
            appLogPrintf("%s: RPMessage_send failed\n", __func__);
        }
        // The callback runs before the container is returned, because after the put another task
        // may take the container and overwrite `meta`, `data` and `len`. There is no null test, so
        // every sender has to supply a callback.
        if (m->msg_done_cb(m->meta, m->data, m->len) != 0)
            appLogPrintf("%s: msg_done_cb failed\n", __func__);
        if (appQueuePut(&rdev().msg_container_pool, m) != 0)
            appLogPrintf("%s: Could not put container abck to pool\n", __func__);
    }
}

// Runs once as a task and ends. The send queue and its semaphore are created before the wait, and
// the endpoint only after the caller's semaphore has been posted. A failure here is only logged,
// since appRemoteDeviceInit may have returned long before.
void appRemoteDeviceInitFn(void* arg0, void*)
{
    app_remote_device_data_t& d = rdev();
    if (appQueueInit(&d.send_queue, 0, 0, 0, nullptr, 0) != 0) {
        appLogPrintf("%s: Could not initialize send queue\n", __func__);
        return;
    }
    // Starts at 0 and counts queued containers. Those queued before the transmit task exists are
    // kept and sent once it runs.
    d.send_sem = createSem(SemaphoreP_Mode_COUNTING, 0);
    if (!d.send_sem) {
        appLogPrintf("%s: Could not initialize send semaphore\n", __func__);
        return;
    }
    (void)SemaphoreP_pend(static_cast<SemaphoreP_Handle>(arg0), SemaphoreP_WAIT_FOREVER);
    RPMessage_Params p;
    RPMessageParams_init(&p);
    p.requestedEndpt = d.prm.remote_device_endpt;
    p.buf = gEndptBuf;
    p.bufSize = sizeof gEndptBuf;
    // The endpoint actually assigned is written to `remote_device_endpt`. That value, not the
    // requested one, is announced and used as the source of every send.
    d.rpmsg_handle = RPMessage_create(&p, &d.remote_device_endpt);
    if (!d.rpmsg_handle) {
        appLogPrintf("%s: Failed to create endpoint\n", __func__);
        return;
    }
    if (RPMessage_announce(RPMESSAGE_ANY, d.remote_device_endpt, kAnnounceName) != IPC_SOK) {
        appLogPrintf("%s: Could not announce endpoint\n", __func__);
        return;
    }
    d.rx_task = createTask(appRemoteDeviceRxTaskFn, "appRemoteDeviceRxTask", APP_REMOTE_DEVICE_RXTX_TASK_PRI, gRxStack,
                           sizeof gRxStack, nullptr);
    if (!d.rx_task) {
        appLogPrintf("%s: Failed to create RX task\n", __func__);
        return;
    }
    d.tx_task = createTask(appRemoteDeviceTxTaskFn, "appRemoteDeviceTxTask", APP_REMOTE_DEVICE_RXTX_TASK_PRI, gTxStack,
                           sizeof gTxStack, nullptr);
    if (!d.tx_task)
        appLogPrintf("%s: Failed to create TX task\n", __func__);
}

}  // namespace

void appRemoteDeviceInitParamsInit(app_remote_device_init_prm_t* prm)
{
    if (prm)
        *prm = {};
}

// Returning 0 means that the pools exist and the start-up task was created, not that the endpoint
// is ready. That happens later, after `wait_sem` has been posted.
int32_t appRemoteDeviceInit(const app_remote_device_init_prm_t* prm)
{
    if (!prm) {
        appLogPrintf("%s: Could not validate init params: %s\n", __func__, "prm = NULL not allowed");
        return -1;
    }
    if (prm->rpmsg_buf_size > APP_REMOTE_DEVICE_MAX_BUF_SIZE) {
        appLogPrintf("%s: Could not validate init params: rpmsg_buf_size > %u not allowed\n", __func__,
                     static_cast<unsigned>(APP_REMOTE_DEVICE_MAX_BUF_SIZE));
        return -1;
    }
    app_remote_device_data_t& d = rdev();
    // This also sets `dev_count` to 0, so devices registered earlier are forgotten.
    memset(&d, 0, sizeof d);
    d.prm = *prm;
    // The count of 1 means the lock starts free. With 0 the first Lock would wait forever.
    d.lock_sem = createSem(SemaphoreP_Mode_BINARY, 1);
    if (!d.lock_sem) {
        appLogPrintf("%s: Could not initialize lock semaphore (mutex)\n", __func__);
        return -1;
    }
    int32_t status = appRemoteDevicePoolsInit();
    if (status != 0) {
        appLogPrintf("%s: Could not initialize mandatory pools\n", __func__);
        return status;
    }
    if (!createTask(appRemoteDeviceInitFn, "appRemoteDeviceInit", APP_REMOTE_DEVICE_INIT_TASK_PRI, gInitStack,
                    sizeof gInitStack, prm->wait_sem)) {
        appLogPrintf("%s: Could not start init task\n", __func__);
        return -1;
    }
    return 0;
}

// Uses the lock, so appRemoteDeviceInit must have succeeded before. The parameters are copied, so
// the caller's record may be temporary, but whatever its callbacks use must stay valid.
int32_t appRemoteDeviceRegisterDevice(const app_remote_device_register_prm_t* prm, uint32_t* device_id)
{
    Lock lock;
    app_remote_device_data_t& d = rdev();
    if (!prm || d.dev_count >= APP_REMOTE_DEVICE_MAX_DEVICES) {
        appLogPrintf("%s: [dev %u] Could not find slot for device\n", __func__, static_cast<unsigned>(d.dev_count));
        return -1;
    }
    uint32_t slot = d.dev_count;
    app_remote_device_device_data_t& dev = d.dev_data[slot];
    memset(&dev, 0, sizeof dev);
    dev.prm = *prm;
    dev.serial = slot;
    // Slot 0 gets id 1, slot 1 gets id 2 and so on, so no device ever receives the reserved id 0.
    dev.tp_id = slot + 1;
    if (device_id)
        *device_id = dev.tp_id;
    ++d.dev_count;
    return 0;
}

// Writes the packet header into the start of `data` and queues the buffer. The caller must leave
// room for that header and put its payload behind it; `len` counts the payload alone. On success
// the buffer must stay untouched until `msg_done_cb` is called from the transmit task. On -1 the
// callback does not run and the caller keeps the buffer.
int32_t appRemoteDeviceSendMessage(const app_remote_device_channel_t* channel, void* data, uint32_t len,
                                   uint32_t is_response, uint32_t request_id, uint32_t device_id,
                                   app_remote_device_msg_done_cb_t msg_done_cb, void* meta_data)
{
    if (!channel || !data)
        return -1;
    auto* hdr = static_cast<rpmsg_kdrv_device_header*>(data);
    // Only the exact value 1 makes a response that carries `request_id`. With other values the
    // packet goes out as a message with the fixed message id, and `request_id` is ignored.
    bool response = is_response == 1;
    *hdr = {static_cast<uint8_t>(device_id),
            response ? RPMSG_KDRV_TP_PACKET_TYPE_RESPONSE : RPMSG_KDRV_TP_PACKET_TYPE_MESSAGE,
            RPMSG_KDRV_TP_PACKET_SOURCE_SERVER, response ? request_id : RPMSG_KDRV_TP_MESSAGE_PACKET_ID,
            len + kHeaderBytes};
    // The callback gets `len` without the header, while the transmit length includes it.
    return queueContainer(channel->endpoint, channel->procid, data, len, len + kHeaderBytes, msg_done_cb, meta_data,
                          __func__);
}

// Repeats the announcement for a single processor. The endpoint number is set by the start-up task
// and is 0 until then, so this call makes sense only after the endpoint has been created.
int32_t appRemoteDeviceLateAnnounce(uint32_t proc_id)
{
    if (RPMessage_announce(proc_id, rdev().remote_device_endpt, kAnnounceName) != IPC_SOK) {
        appLogPrintf("%s: Could not announce endpoint\n", __func__);
        return -1;
    }
    return 0;
}
