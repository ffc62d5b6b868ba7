// The interface registry: the list of registered devices (newest first), unique indices and
// names, start and stop, polling and packet service.
#include <cstring>

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/netif.h"

namespace {

constexpr int kHeaderRoom = 20;
constexpr int kTrailerRoom = 4;
constexpr uint32_t kMinFrame = 46;
constexpr uint32_t kNoIndex = NETIF_MAX_INDEX + 1;
constexpr int kMaxNameSuffix = 255;

struct DREB_MCB {
    OSSA_LIST_NODE* devices;
    int header_size;
    int trailer_size;
} dreb;

NETIF_DEVICE* device(OSSA_LIST_NODE* n) { return reinterpret_cast<NETIF_DEVICE*>(n); }

template <typename Match>
NETIF_DEVICE* find(Match match)
{
    for (OSSA_LIST_NODE* n = list_get_head(&dreb.devices); n; n = list_get_next(n))
        if (match(*device(n))) return device(n);
    return nullptr;
}

uint32_t DREBAllocateIndex(uint32_t candidate)
{
    for (uint32_t tries = 0; tries <= NETIF_MAX_INDEX; ++tries, ++candidate) {
        if (candidate == 0 || candidate > NETIF_MAX_INDEX) candidate = 1;
        if (!DREBFindByIndex(candidate)) return candidate;
    }
    return kNoIndex;
}

// The wished name, or "<name>:<n>" for the first n that no device bears.
bool DREBAllocateName(const char* wish, char* out)
{
    OSSA_snprintf(out, NETIF_NAME_LEN, "%s", wish);
    for (int n = 1; DREBFindByName(out); ++n) {
        if (n > kMaxNameSuffix) return false;
        OSSA_snprintf(out, NETIF_NAME_LEN, "%s:%d", wish, n);
    }
    return true;
}

}  // namespace

int DREBInit(STKEVENT_Handle hEvent)
{
    dreb = {nullptr, kHeaderRoom, kTrailerRoom};
    int entries = 0, failures = 0;
    for (int i = 0; DREBDeviceTable[i].init; ++i, ++entries) {
        int r = DREBDeviceTable[i].init(hEvent);
        if (r < 0) {
            DbgPrintf(DBG_WARN, "DrebInit: DREBDeviceTable[%d].init returned %d", i, r);
            ++failures;
        }
    }
    if (entries == failures) {
        DbgPrintf(DBG_WARN, "DREBInit: Could not init any DREB devices.");
        return -2;
    }
    return failures ? -1 : 0;
}

void DREBShutdown(void)
{
    while (OSSA_LIST_NODE* head = list_get_head(&dreb.devices)) {
        NETIF_DEVICE* dev = device(head);
        int r = DREBUnregister(dev);
        if (r != 0) DbgPrintf(DBG_INFO, "DREBShutdown: Error: Failed to unregister DREB Object %s (%d)\n", dev->name, r);
    }
}

int DREBRegister(NETIF_DEVICE* dev)
{
    if (!dev || !dev->start || !dev->stop || !dev->send) return -1;
    uint32_t index = DREBAllocateIndex(dev->index);
    if (index == kNoIndex) return -1;
    dev->index = index;
    char name[NETIF_NAME_LEN];
    dev->name[NETIF_NAME_LEN - 1] = '\0';
    if (!DREBAllocateName(dev->name, name)) return -1;
    std::memcpy(dev->name, name, sizeof name);
    if (dev->start(dev) < 0) return -1;
    dev->type = (dev->flags & NETIF_FLAG_NOARP) ? NETIF_TYPE_NOARP : NETIF_TYPE_ETHERNET;
    ++dev->RefCount;
    dev->flags |= NETIF_FLAG_UP;
    list_add(&dreb.devices, &dev->links);
    return 0;
}

int DREBUnregister(NETIF_DEVICE* dev)
{
    if (!dev) return -1;
    NETIF_DEVICE* named = DREBFindByName(dev->name);
    if (!named) return -4;
    if (named != dev) return -2;
    if (--dev->RefCount > 0) return -3;
    list_remove_node(&dreb.devices, &dev->links);
    uint32_t flags = dev->flags;
    dev->stop(dev);
    if (!(flags & NETIF_FLAG_STATIC)) mmFree(dev);
    return 0;
}

NETIF_DEVICE* DREBFindByIndex(uint32_t index)
{
    return find([index](const NETIF_DEVICE& d) { return d.index == index; });
}

NETIF_DEVICE* DREBFindByName(const char* name)
{
    return find([name](const NETIF_DEVICE& d) { return std::strncmp(d.name, name, NETIF_NAME_LEN) == 0; });
}

void DREBPacketService(void)
{
    for (OSSA_LIST_NODE* n = list_get_head(&dreb.devices); n; n = list_get_next(n))
        if (device(n)->pkt_service) device(n)->pkt_service(device(n));
}

void DREBPacketServiceCheck(int fEvents)
{
    for (OSSA_LIST_NODE* n = list_get_head(&dreb.devices); n; n = list_get_next(n))
        if (device(n)->poll) device(n)->poll(device(n), static_cast<uint32_t>(fEvents));
}

void DREBSendPacket(void* hIF, PBM_Pkt* hPkt)
{
    auto* dev = static_cast<NETIF_DEVICE*>(hIF);
    if (dev->send(dev, hPkt) < 0) PBM_free(hPkt);
}

PBM_Handle DREBCreatePacket(uint32_t packet_size)
{
    if (packet_size < kMinFrame) packet_size = kMinFrame;
    PBM_Handle p = PBM_alloc(static_cast<uint32_t>(dreb.header_size + dreb.trailer_size) + packet_size);
    if (p) p->DataOffset = static_cast<uint32_t>(dreb.header_size);
    return p;
}
