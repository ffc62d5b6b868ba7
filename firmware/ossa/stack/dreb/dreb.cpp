// The interface registry: the list of registered devices (newest first), unique indices and
// names, start and stop, polling and packet service.
#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/dreb/loopback.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/vlan/vlan.h"

// Drivers' init functions run from DREBInit and hand their records to DREBRegister, which settles
// index and name, starts the device and links it into the list that lookups, polling, packet
// service and shutdown walk. Received frames enter at DREBReceivePacket, lose their Ethernet
// header and go to the protocol their EtherType selects. Outgoing packets are allocated with
// headroom, get their header prepended in place and leave through the device's send. The list head
// and reserved sizes live in one static record that DREBInit resets, so it has to run before any
// registration.
DREBSTATS OSSA_drebstats;

namespace {

constexpr int kHeaderRoom = 20;
constexpr int kTrailerRoom = 4;
constexpr uint32_t kMinFrame = 46;
// One past the highest valid index, so it can never be mistaken for an allocated one.
constexpr uint32_t kNoIndex = NETIF_MAX_INDEX + 1;
constexpr int kMaxNameSuffix = 255;
constexpr uint32_t kMaxFrame = 1514;
constexpr uint32_t kMaxTaggedFrame = 1518;   // a full-size frame behind a VLAN tag
constexpr int kEinval = -22, kEopnotsupp = -45;

struct DREB_MCB {
    OSSA_LIST_NODE* devices;
    int header_size;
    int trailer_size;
} dreb;

// The cast holds because links is the record's first member, which netif.h asserts.
NETIF_DEVICE* device(OSSA_LIST_NODE* n) { return reinterpret_cast<NETIF_DEVICE*>(n); }

template <typename Match>
NETIF_DEVICE* find(Match match)
{
    for (OSSA_LIST_NODE* n = list_get_head(&dreb.devices); n; n = list_get_next(n))
        if (match(*device(n))) return device(n);
    return nullptr;
}

// Searches upward from the wished index and wraps to 1, so each of 1..255 is tried before giving
// up. A wish of 255 already taken becomes 256, wraps and tests 1 next; a wish of 0 starts at 1.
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
    // With "eth" taken this tries "eth:1", "eth:2" and so on; once "eth:255" is taken too, n
    // reaches 256 and the allocation fails.
    for (int n = 1; DREBFindByName(out); ++n) {
        if (n > kMaxNameSuffix) return false;
        OSSA_snprintf(out, NETIF_NAME_LEN, "%s:%d", wish, n);
    }
    return true;
}

uint16_t DREBGetNumOfObject()
{
    uint16_t n = 0;
    for (OSSA_LIST_NODE* d = list_get_head(&dreb.devices); d; d = list_get_next(d)) ++n;
    return n;
}

int DREBIoctlSpecialCmd(uint32_t cmd, void* pBuf, uint32_t size)
{
    const uint16_t count = DREBGetNumOfObject();
    auto* out = static_cast<uint16_t*>(pBuf);
    if (cmd == DREB_GET_NUM_DREB_OBJ) {
        if (!pBuf || size != 2) return kEinval;
        *out = count;
        return 0;
    }
    // Three devices need at least 6 bytes. A larger buffer is accepted and its unused slots stay
    // 0, which is no valid index, so the caller can tell where the list ends.
    if (!pBuf || size < 2u * count) return kEinval;
    std::memset(pBuf, 0, size);
    for (OSSA_LIST_NODE* d = list_get_head(&dreb.devices); d; d = list_get_next(d))
        *out++ = static_cast<uint16_t>(device(d)->index);
    return 0;
}

// One device command; the caller holds the lock.
int device_ioctl(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size)
{
    auto exact = [&](uint32_t n) { return pBuf && size == n; };
    switch (cmd) {
    case DREB_GET_DEVICE_HANDLE:
        if (!exact(sizeof(void*))) return kEinval;
        std::memcpy(pBuf, &dev, sizeof dev);
        return 0;
    case DREB_GET_DEVICE_MTU:
        if (!exact(2)) return kEinval;
        *static_cast<uint16_t*>(pBuf) = static_cast<uint16_t>(dev->mtu);
        return 0;
    case DREB_SET_DEVICE_MTU:
        if (!exact(2)) return kEinval;
        dev->mtu = *static_cast<uint16_t*>(pBuf);
        return 0;
    case DREB_GET_DEVICE_MAC:
        if (!exact(6)) return kEinval;
        std::memcpy(pBuf, dev->mac_address, 6);
        return 0;
    case DREB_SET_DEVICE_MAC: {
        if (!dev->ioctl) return kEopnotsupp;
        if (!pBuf) return kEinval;
        // The driver decides first; the record's copy changes only when it returns 0, so a refused
        // address leaves the old one in use for transmit headers.
        int r = dev->ioctl(dev, cmd, pBuf, size);
        if (r == 0) std::memcpy(dev->mac_address, pBuf, 6);
        return r;
    }
    case 115:
    case 116:
        return 0;
    case DREB_GET_DEVICE_NAME:
        if (!pBuf || size < NETIF_NAME_LEN) return kEinval;
        std::memcpy(pBuf, dev->name, NETIF_NAME_LEN);
        return 0;
    case DREB_GET_DEVICE_INDEX:
        if (!exact(2)) return kEinval;
        *static_cast<uint16_t*>(pBuf) = static_cast<uint16_t>(dev->index);
        return 0;
    default:
        // Selectors not handled above, such as the multicast ones, are the driver's to answer.
        return dev->ioctl ? dev->ioctl(dev, cmd, pBuf, size) : kEinval;
    }
}

}  // namespace

int DREBInit(STKEVENT_Handle hEvent)
{
    dreb = {nullptr, kHeaderRoom, kTrailerRoom};
    LoopbackInit(hEvent);
    int entries = 0, failures = 0;
    for (int i = 0; DREBDeviceTable[i].init; ++i, ++entries) {
        int r = DREBDeviceTable[i].init(hEvent);
        if (r < 0) {
            DbgPrintf(DBG_WARN, "DrebInit: DREBDeviceTable[%d].init returned %d", i, r);
            ++failures;
        }
    }
    // Also true for an empty table, where both counts are 0, so that yields -2. With three
    // entries, one failure gives -1 and three give -2.
    if (entries == failures) {
        DbgPrintf(DBG_WARN, "DREBInit: Could not init any DREB devices.");
        return -2;
    }
    return failures ? -1 : 0;
}

void DREBShutdown(void)
{
    // A device with references left stays at the head and is tried again, each try dropping one: a
    // RefCount of 3 logs -3 twice and goes on the third pass. The name is read only after a
    // failure, since success may have freed the record.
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
    // The unique name is built apart from the record because dev->name is the wish that every
    // suffix attempt reads again.
    char name[NETIF_NAME_LEN];
    dev->name[NETIF_NAME_LEN - 1] = '\0';
    if (!DREBAllocateName(dev->name, name)) return -1;
    std::memcpy(dev->name, name, sizeof name);
    // The device is started before it is linked, so lookups and packet service never meet one that
    // failed to start. On failure the record stays the caller's, with its index and name possibly
    // rewritten.
    if (dev->start(dev) < 0) return -1;
    dev->type = (dev->flags & NETIF_FLAG_NOARP) ? NETIF_TYPE_NOARP : NETIF_TYPE_ETHERNET;
    // The registry's own reference, given back by DREBUnregister.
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
    // The reference is gone even when -3 is returned, so a caller must not repeat the call unless
    // it has another one to drop.
    if (--dev->RefCount > 0) return -3;
    list_remove_node(&dreb.devices, &dev->links);
    // Must come before the record is freed, as waiting loop-back packets may still point to it.
    LoopbackDeviceGone(dev);
    // Read before stop, so the choice to free rests on the flags as they stood then.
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
    // The next link is read after the callback returns, so a pkt_service must not unregister its
    // own device.
    for (OSSA_LIST_NODE* n = list_get_head(&dreb.devices); n; n = list_get_next(n))
        if (device(n)->pkt_service) device(n)->pkt_service(device(n));
    // Served last, so packets looped back while the devices were serviced are delivered in this
    // same pass.
    LoopbackService();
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
    // A request for 10 bytes is raised to 46 and, with the default reserves of 20 and 4, allocates
    // 70. Data starts at offset 20, leaving room to prepend link headers without copying.
    PBM_Handle p = PBM_alloc(static_cast<uint32_t>(dreb.header_size + dreb.trailer_size) + packet_size);
    if (p) p->DataOffset = static_cast<uint32_t>(dreb.header_size);
    return p;
}

int DREBReceivePacket(PBM_Handle hPkt)
{
    if (!hPkt) return -1;
    const uint8_t* frame = hPkt->pDataBuffer + hPkt->DataOffset;
    // The type is read only when a whole header is present; a shorter frame gets 0 and fails the
    // size check below.
    const uint16_t type = hPkt->ValidLen >= OKU_ETH_HEADER_LEN ? OKU_getBe16(frame + OKU_ETH_TYPE_OFFSET) : 0;
    const uint32_t limit = type == OKU_ETHERTYPE_VLAN ? kMaxTaggedFrame : kMaxFrame;
    if (hPkt->ValidLen < kMinFrame || hPkt->ValidLen > limit) {
        DbgPrintf(DBG_WARN, "DREBReceivePacket: Bad Size; Payload is %d bytes", static_cast<int>(hPkt->ValidLen));
        ++OSSA_drebstats.BadSize;
        PBM_free(hPkt);
        return -1;
    }
    // Only ff:ff:ff:ff:ff:ff is the broadcast; every other group address is a multicast.
    static constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (frame[0] & 1) hPkt->Flags |= std::memcmp(frame, kBroadcast, 6) == 0 ? FLG_PKT_MACBCAST : FLG_PKT_MACMCAST;
    // A 60-byte frame leaves 46 bytes of payload. The header bytes stay in the buffer in front of
    // DataOffset, and L2HdrLen tells how far back they begin.
    hPkt->ValidLen -= OKU_ETH_HEADER_LEN;
    hPkt->DataOffset += OKU_ETH_HEADER_LEN;
    hPkt->EtherType = type;
    hPkt->L2HdrLen = OKU_ETH_HEADER_LEN;
    // For a tagged frame the tag handler's result, not the outer type, selects the protocol.
    const uint16_t inner = type == OKU_ETHERTYPE_VLAN ? VLANReceivePacket(hPkt) : type;
    switch (inner) {
    case OKU_ETHERTYPE_IPV4:
        IPRxPacket(hPkt);
        break;
    case OKU_ETHERTYPE_ARP:
        LLIRxPacket(hPkt);
        break;
    case OKU_ETHERTYPE_IPV6:
        IPv6RxPacket(hPkt);
        break;
    default:
        // Every other EtherType, and a tag that names no VLAN of the device, is offered to the
        // raw Ethernet sockets, which count what they refuse.
        if (RawEthRxPacket(hPkt) != 0) PBM_free(hPkt);
        break;
    }
    // The packet has been passed on or freed by now, so the driver must not touch it after either
    // result.
    return 0;
}

int DREBAddHeader(NETIF_DEVICE* dev, void* hPkt, uint8_t* dst_mac, uint8_t* src_mac, int protocol)
{
    if (!dev->add_header) return 0;
    return dev->add_header(dev, static_cast<PBM_Handle>(hPkt), dst_mac, src_mac, static_cast<uint16_t>(protocol)) < 0
               ? -1
               : 0;
}

int DREBAddEthernetHeader(NETIF_DEVICE* dev, PBM_Handle hPkt, uint8_t* dst_mac, uint8_t* src_mac, uint16_t ether_type)
{
    if (!hPkt) return -1;
    // Checked before anything is changed, so on failure the packet is intact and still the
    // caller's.
    if (hPkt->DataOffset < OKU_ETH_HEADER_LEN) {
        DbgPrintf(DBG_ERROR, "DREBAddEtherHeader: No space for Ethernet header");
        return -1;
    }
    // The header grows into the headroom: offset 20 becomes 6 and a length of 100 becomes 114.
    hPkt->DataOffset -= OKU_ETH_HEADER_LEN;
    uint8_t* h = hPkt->pDataBuffer + hPkt->DataOffset;
    std::memcpy(h, dst_mac, OKU_ETH_ADDR_LEN);
    std::memcpy(h + OKU_ETH_ADDR_LEN, src_mac ? src_mac : dev->mac_address, OKU_ETH_ADDR_LEN);
    OKU_putBe16(h + OKU_ETH_TYPE_OFFSET, ether_type);
    hPkt->ValidLen += OKU_ETH_HEADER_LEN;
    return 0;
}

int DREBIoctl(uint32_t cmd, DREB_IF_REQ* req, void* pBuf, uint32_t size)
{
    llEnter();
    int r;
    if (cmd == DREB_GET_NUM_DREB_OBJ || cmd == DREB_GET_ALL_INDEX) {
        r = DREBIoctlSpecialCmd(cmd, pBuf, size);
    } else {
        NETIF_DEVICE* dev = nullptr;
        if (req) {
            char name[NETIF_NAME_LEN];
            // Copied so it can be terminated, as a request's name may fill all 20 bytes.
            std::memcpy(name, req->name, sizeof name);
            name[NETIF_NAME_LEN - 1] = '\0';
            dev = DREBFindByName(name);
            if (!dev) dev = DREBFindByIndex(req->index);
        }
        r = dev ? device_ioctl(dev, cmd, pBuf, size) : kEinval;
    }
    llExit();
    return r;
}

void DREBGetRsvdSizeInfo(int* header_size, int* trailer_size)
{
    *header_size = dreb.header_size;
    *trailer_size = dreb.trailer_size;
}

// Affects only packets created afterwards. DREBInit restores the defaults, so a setting made
// before it is lost.
void DREBSetRsvdSizeInfo(int header_size, int trailer_size)
{
    dreb.header_size = header_size;
    dreb.trailer_size = trailer_size;
}
