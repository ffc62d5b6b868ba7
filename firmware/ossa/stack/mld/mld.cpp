// IPv6 multicast group membership per interface and the link-layer filter behind it.
#include "ossa/stack/mld/mld.h"

#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ipv6/ipv6.h"

namespace {

OSSA_LIST_NODE* gMLDNodeList;

// The cast works because links is the first member of MLD_MCAST_NODE; it must stay there. A null
// link stays null.
MLD_MCAST_NODE* node(OSSA_LIST_NODE* n) { return static_cast<MLD_MCAST_NODE*>(static_cast<void*>(n)); }

MLD_MCAST_NODE* MLDFindMulticastNode(NETIF_DEVICE* dev, IP6N group)
{
    for (OSSA_LIST_NODE* n = list_get_head(&gMLDNodeList); n; n = list_get_next(n))
        if (node(n)->ptr_device == dev && IPv6CompareAddress(node(n)->MulticastAddress, group)) return node(n);
    return nullptr;
}

// The count starts at 1 for the join that made the node. When memory runs out the result is null
// and the list is unchanged.
MLD_MCAST_NODE* MLDCreateMulticastNode(NETIF_DEVICE* dev, IP6N group)
{
    auto* m = static_cast<MLD_MCAST_NODE*>(mmAlloc(sizeof(MLD_MCAST_NODE)));
    if (!m) return nullptr;
    mmZeroInit(m, sizeof *m);
    m->MulticastAddress = group;
    m->ptr_device = dev;
    m->Users = 1;
    list_add(&gMLDNodeList, &m->links);
    return m;
}

void MLDDeleteMulticastNode(MLD_MCAST_NODE* m)
{
    list_remove_node(&gMLDNodeList, &m->links);
    mmFree(m);
}

// The device's filter for the group's link-layer address; 0 when the device has no ioctl.
int filter(NETIF_DEVICE* dev, uint32_t cmd, IP6N group)
{
    // Example: ff02::1:ff12:3456 ends in the bytes ff 12 34 56, so the filter address is
    // 33:33:ff:12:34:56.
    uint8_t mac[6] = {0x33, 0x33, group.u8[12], group.u8[13], group.u8[14], group.u8[15]};
    return dev->ioctl ? dev->ioctl(dev, cmd, mac, sizeof mac) : 0;
}

}  // namespace

int MLDJoinGroup(NETIF_DEVICE* ptr_device, IP6N multicast_address)
{
    if (!ptr_device) return -1;
    // A further join only raises the count, and needs a leave of its own later; the driver is not
    // asked again.
    if (MLD_MCAST_NODE* m = MLDFindMulticastNode(ptr_device, multicast_address)) {
        ++m->Users;
        return 0;
    }
    // The driver is asked before the node is made, so a refusal leaves no membership behind for
    // MLDTestGroup to find.
    if (filter(ptr_device, DREB_ADD_MULTICAST_ADDRESS, multicast_address) < 0) {
        DbgPrintf(DBG_ERROR, "MLDJoinGroup: Error: Driver unable to join the multicast address\n");
        return -1;
    }
    if (!MLDCreateMulticastNode(ptr_device, multicast_address)) {
        DbgPrintf(DBG_ERROR, "MLDJoinGroup: Error: Unable to create the MLD Node\n");
        return -1;
    }
    return 0;
}

int MLDLeaveGroup(NETIF_DEVICE* ptr_device, IP6N multicast_address)
{
    MLD_MCAST_NODE* m = MLDFindMulticastNode(ptr_device, multicast_address);
    // Leaving a group that was not joined does nothing. With Users at 2 the count drops to 1 and
    // the node stays; at 1 it drops to 0 and the code below runs.
    if (!m || --m->Users > 0) return 0;
    filter(ptr_device, DREB_DEL_MULTICAST_ADDRESS, multicast_address);
    MLDDeleteMulticastNode(m);
    return 0;
}

int MLDTestGroup(NETIF_DEVICE* ptr_device, IP6N multicast_address)
{
    return MLDFindMulticastNode(ptr_device, multicast_address) ? 1 : 0;
}

MLD_MCAST_NODE* MLDNodeListHead(void) { return node(list_get_head(&gMLDNodeList)); }
