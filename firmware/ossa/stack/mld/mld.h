// The IPv6 multicast groups each interface has joined, with the interface's link-layer filter
// programmed to match (33:33 and the group's last four bytes). Membership is local: no listener
// reports are sent and no queries answered. One node per (interface, group), counting its users
// (IPv6 start's all-nodes join, each address binding's solicited-node join, each socket
// membership): the driver is asked on the first join and the last leave, and a leave ends the
// membership only for the last user.
//
// Everything runs under the kernel lock.
#pragma once

#include <cstdint>

#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/utils/list.h"

struct MLD_MCAST_NODE {
    OSSA_LIST_NODE links;
    IP6N MulticastAddress;
    NETIF_DEVICE* ptr_device;
    uint32_t Users;   // joins not yet matched by a leave
};

extern "C" {
// 0 joined (one more user when already joined); -1 the driver refused the link-layer address or no node was had. A
// device without an ioctl has no filter to program: the membership is kept all the same.
int MLDJoinGroup(NETIF_DEVICE* ptr_device, IP6N multicast_address);
// 0 always; one user fewer, the membership and its filter entry going with the last.
int MLDLeaveGroup(NETIF_DEVICE* ptr_device, IP6N multicast_address);
// 1 when the interface has joined the group.
int MLDTestGroup(NETIF_DEVICE* ptr_device, IP6N multicast_address);
// The list's head, for tests and the console (walk with list_get_next, under the lock).
MLD_MCAST_NODE* MLDNodeListHead(void);
}
