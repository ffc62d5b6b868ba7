// VLAN interfaces: creation and deletion, the tag on transmit, tag stripping on receive.
#include "ossa/stack/vlan/vlan.h"

#include <cstring>

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/rawethsock/rawethsock.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/utils/byteorder.h"

namespace {

constexpr int kEinval = -22, kEnomem = -12;
constexpr uint32_t kEtherAndTag = OKU_ETH_HEADER_LEN + VLAN_HEADER_LEN;
constexpr uint16_t kIdMask = 0x0FFF;
constexpr int kPriorityShift = 13;

VLAN_MCB vlan_mcb;

VLAN_SRC_IF* source(OSSA_LIST_NODE* n) { return reinterpret_cast<VLAN_SRC_IF*>(n); }
VLAN_NODE* node(OSSA_LIST_NODE* n) { return reinterpret_cast<VLAN_NODE*>(n); }

VLAN_SRC_IF* VLANFindSourceInterface(uint32_t index)
{
    for (OSSA_LIST_NODE* n = list_get_head(&vlan_mcb.vlan_src); n; n = list_get_next(n))
        if (source(n)->ptr_src_device->index == index) return source(n);
    return nullptr;
}

VLAN_SRC_IF* VLANCreateSourceInterface(NETIF_DEVICE* dev)
{
    auto* src = static_cast<VLAN_SRC_IF*>(mmAlloc(sizeof(VLAN_SRC_IF)));
    if (!src) return nullptr;
    mmZeroInit(src, sizeof *src);
    src->ptr_src_device = dev;
    list_add(&vlan_mcb.vlan_src, &src->links);
    return src;
}

void VLANDeleteSourceInterface(VLAN_SRC_IF* src)
{
    list_remove_node(&vlan_mcb.vlan_src, &src->links);
    mmFree(src);
}

VLAN_NODE* VLANFindNode(VLAN_SRC_IF* src, uint16_t vlan_id)
{
    for (OSSA_LIST_NODE* n = list_get_head(&src->vlan_nodes); n; n = list_get_next(n))
        if (node(n)->vlan_id == vlan_id) return node(n);
    return nullptr;
}

VLAN_NODE* VLANCreateNode(VLAN_SRC_IF* src, uint16_t vlan_id, uint8_t default_priority, const uint8_t* prio_mapping)
{
    auto* vn = static_cast<VLAN_NODE*>(mmAlloc(sizeof(VLAN_NODE)));
    if (!vn) return nullptr;
    mmZeroInit(vn, sizeof *vn);
    vn->vlan_id = vlan_id;
    vn->default_priority = default_priority;
    mmCopy(vn->prio_mapping, prio_mapping, sizeof vn->prio_mapping);
    vn->ptr_src = src;
    list_add(&src->vlan_nodes, &vn->links);
    return vn;
}

// Takes the node off its source and frees it; the source goes with its last VLAN.
void VLANDeleteNode(VLAN_NODE* vn)
{
    VLAN_SRC_IF* src = vn->ptr_src;
    list_remove_node(&src->vlan_nodes, &vn->links);
    mmFree(vn);
    if (!list_get_head(&src->vlan_nodes)) VLANDeleteSourceInterface(src);
}

NETIF_DEVICE* VLANCreateDevice(VLAN_NODE* vn)
{
    auto* dev = static_cast<NETIF_DEVICE*>(mmAlloc(sizeof(NETIF_DEVICE)));
    if (!dev) return nullptr;
    mmZeroInit(dev, sizeof *dev);
    const NETIF_DEVICE* s = vn->ptr_src->ptr_src_device;
    OSSA_snprintf(dev->name, sizeof dev->name, "%s:%d", s->name, vn->vlan_id);
    dev->pvt_data = vn;
    dev->mtu = s->mtu - VLAN_HEADER_LEN;
    std::memcpy(dev->mac_address, s->mac_address, sizeof dev->mac_address);
    dev->start = VLANStart;
    dev->stop = VLANStop;
    dev->send = VLANSend;
    dev->ioctl = VLANIoctl;
    dev->add_header = VLANAddHeader;
    vn->ptr_vlan_device = dev;
    return dev;
}

// The tag's priority for a packet: the map's entry for a packet priority 0..7, else the
// default (a packet without priority, or one whose priority the map has no entry for).
uint8_t tag_priority(const VLAN_NODE* vn, uint16_t PktPriority)
{
    return PktPriority < VLAN_PRIORITIES ? vn->prio_mapping[PktPriority] : vn->default_priority;
}

// An IPv6 group joined on the device (a socket's membership: IPv6 on it holds a reference).
bool names_a_group(const NETIF_DEVICE* dev)
{
    for (MLD_MCAST_NODE* m = MLDNodeListHead(); m; m = reinterpret_cast<MLD_MCAST_NODE*>(list_get_next(&m->links)))
        if (m->ptr_device == dev) return true;
    return false;
}

// Something still points at the device: a VLAN over it or IPv6 on it (each holds a reference),
// an address, an IPv6 group, a socket sending through it, or a route through it (a neighbour's
// entry outlives its address until it times out).
bool in_use(NETIF_DEVICE* dev)
{
    if (dev->RefCount > 1 || BindFindByIF(dev) || names_a_group(dev)) return true;
    for (uint32_t prot = SOCKPROT_TCP; prot <= SOCKPROT_RAW; ++prot)
        for (const SOCK* ps = pSockList[prot]; ps; ps = ps->pProtNext)
            if (ps->hIFTx == dev) return true;
    void* r = RtWalkBegin();
    while (r && static_cast<RT*>(r)->hIF != dev) r = RtWalkNext(r);
    RtWalkEnd(r);
    return r != nullptr;
}

}  // namespace

void VLANInit(void)
{
    vlan_mcb = {};
    int header, trailer;
    DREBGetRsvdSizeInfo(&header, &trailer);
    if (header < static_cast<int>(kEtherAndTag)) DREBSetRsvdSizeInfo(header + static_cast<int>(kEtherAndTag), trailer);
}

void VLANDeinit(void)
{
    while (OSSA_LIST_NODE* s = list_get_head(&vlan_mcb.vlan_src)) {
        OSSA_LIST_NODE* first = list_get_head(&source(s)->vlan_nodes);
        if (!first) {
            DbgPrintf(DBG_INFO, "VLANDeinit: Error: VLAN Source %s and Node inconsistency\n",
                      source(s)->ptr_src_device->name);
            return;
        }
        NETIF_DEVICE* dev = node(first)->ptr_vlan_device;
        if (DREBUnregister(dev) != 0) DbgPrintf(DBG_INFO, "VLANDeinit: Failed to unregister VLAN device %s\n", dev->name);
    }
}

int VLANAddDevice(uint32_t index, int vlan_id, int default_priority, uint8_t* prio_mapping)
{
    if (vlan_id < 0 || vlan_id > VLAN_MAX_ID || !prio_mapping) return kEinval;
    const auto id = static_cast<uint16_t>(vlan_id);
    llEnter();
    int result = kEinval;
    NETIF_DEVICE* srcdev = DREBFindByIndex(index);
    VLAN_SRC_IF* src = srcdev ? VLANFindSourceInterface(index) : nullptr;
    const bool newSource = srcdev && !src;
    if (newSource) {
        src = VLANCreateSourceInterface(srcdev);
        if (!src) result = kEnomem;
    }
    if (src && !VLANFindNode(src, id)) {
        VLAN_NODE* vn = VLANCreateNode(src, id, static_cast<uint8_t>(default_priority), prio_mapping);
        NETIF_DEVICE* dev = vn ? VLANCreateDevice(vn) : nullptr;
        if (vn && !dev) NotifyLowResource();
        if (!dev) {
            result = kEnomem;
        } else if (DREBRegister(dev) != 0) {
            mmFree(dev);
            result = -1;
        } else {
            ++srcdev->RefCount;
            result = static_cast<int>(dev->index);
        }
        // A failed add takes back what it made, so that the id can be added again.
        if (result < 0 && vn) VLANDeleteNode(vn);
        if (result < 0 && !vn && newSource) VLANDeleteSourceInterface(src);
    }
    llExit();
    return result;
}

int VLANDelDevice(int dev_index)
{
    llEnter();
    NETIF_DEVICE* dev = dev_index > 0 ? DREBFindByIndex(static_cast<uint32_t>(dev_index)) : nullptr;
    int result = kEinval;
    if (dev && dev->start == VLANStart) {
        // The record goes with the device: not while anything still points at it (a refused
        // unregistration would also have dropped one of its references).
        result = in_use(dev) || DREBUnregister(dev) < 0 ? -1 : 0;
    }
    llExit();
    return result;
}

uint16_t VLANReceivePacket(PBM_Handle hPkt)
{
    auto* rxdev = static_cast<NETIF_DEVICE*>(hPkt->hIFRx);
    VLAN_SRC_IF* src = rxdev ? VLANFindSourceInterface(rxdev->index) : nullptr;
    if (!src || hPkt->ValidLen < VLAN_HEADER_LEN) return VLAN_NOT_OURS;
    VLANHDR tag;
    std::memcpy(&tag, hPkt->pDataBuffer + hPkt->DataOffset, sizeof tag);
    VLAN_NODE* vn = VLANFindNode(src, HNC16(tag.TCI) & kIdMask);
    if (!vn) return VLAN_NOT_OURS;
    hPkt->ValidLen -= VLAN_HEADER_LEN;
    hPkt->DataOffset += VLAN_HEADER_LEN;
    hPkt->L2HdrLen += VLAN_HEADER_LEN;
    hPkt->EtherType = HNC16(tag.EncapProtocol);
    hPkt->hIFRx = vn->ptr_vlan_device;
    return static_cast<uint16_t>(hPkt->EtherType);
}

int VLANStart(NETIF_DEVICE*) { return 0; }

int VLANStop(NETIF_DEVICE* dev)
{
    auto* vn = static_cast<VLAN_NODE*>(dev->pvt_data);
    // The record is freed after this: what waits in the stack naming it goes first.
    RawEthSockIfGone(dev);
    Sock6IfGone(dev);
    IPReasmDeviceGone(dev);
    IPv6ReasmDeviceGone(dev);
    --vn->ptr_src->ptr_src_device->RefCount;
    VLANDeleteNode(vn);
    return 0;
}

int VLANSend(NETIF_DEVICE* dev, PBM_Handle hPkt)
{
    DREBSendPacket(static_cast<VLAN_NODE*>(dev->pvt_data)->ptr_src->ptr_src_device, hPkt);
    return 0;
}

int VLANIoctl(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size)
{
    const auto* vn = static_cast<const VLAN_NODE*>(dev->pvt_data);
    if (!vn || !vn->ptr_src) {
        DbgPrintf(DBG_ERROR, "VLANIoctl: Error: Internal VLAN Database corrupted\n");
        return -1;
    }
    NETIF_DEVICE* s = vn->ptr_src->ptr_src_device;
    if (!s) {
        DbgPrintf(DBG_ERROR, "VLANIoctl: Error: VLAN Device %s has no source interface\n", dev->name);
        return -1;
    }
    return s->ioctl ? s->ioctl(s, cmd, pBuf, size) : -1;
}

int VLANAddHeader(NETIF_DEVICE* dev, PBM_Handle hPkt, uint8_t* dst_mac, uint8_t* src_mac, uint16_t ether_type)
{
    if (!hPkt) return -1;
    if (hPkt->DataOffset < VLAN_HEADER_LEN) {
        DbgPrintf(DBG_ERROR, "VLANAddHeader: No space for VLAN Header");
        return -1;
    }
    const auto* vn = static_cast<const VLAN_NODE*>(dev->pvt_data);
    hPkt->DataOffset -= VLAN_HEADER_LEN;
    const VLANHDR tag = {
        HNC16(static_cast<uint16_t>(tag_priority(vn, hPkt->PktPriority) << kPriorityShift | vn->vlan_id)),
        HNC16(ether_type),
    };
    std::memcpy(hPkt->pDataBuffer + hPkt->DataOffset, &tag, sizeof tag);
    hPkt->ValidLen += VLAN_HEADER_LEN;
    return DREBAddHeader(vn->ptr_src->ptr_src_device, hPkt, dst_mac, src_mac, OKU_ETHERTYPE_VLAN);
}
