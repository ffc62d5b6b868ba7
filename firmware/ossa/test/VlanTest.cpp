// VLAN interfaces on a running stack: creation checks, the device a VLAN makes and the reference
// it holds on its source, the tag's priority from the map, ping over a VLAN, frames of unknown
// VLANs left to raw Ethernet, failed adds that leave nothing behind, deletes refused while the
// device is in use, control commands passed to the source, and the layer's shut-down.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oku/src/OkuEthFrame.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

using namespace ossa_testing;

namespace {

constexpr uint32_t kVlanIp = IPN_ADDR(10, 1, 100, 10);
constexpr uint32_t kVlanPeerIp = IPN_ADDR(10, 1, 100, 20);
constexpr uint32_t kVlanMask = IPN_ADDR(255, 255, 255, 0);
constexpr uint8_t kIdentity[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// A second Ethernet device beside the fixture's, with a control entry that records its calls.
NETIF_DEVICE eth1;
struct IoctlCall {
    NETIF_DEVICE* dev;
    uint32_t cmd;
};
std::vector<IoctlCall> eth1Ioctls;
int eth1_ok(NETIF_DEVICE*) { return 0; }
int eth1_send(NETIF_DEVICE*, PBM_Handle p)
{
    PBM_free(p);
    return 0;
}
int eth1_ioctl(NETIF_DEVICE* dev, uint32_t cmd, void*, uint32_t)
{
    eth1Ioctls.push_back({dev, cmd});
    return 7;
}

// A tagged frame: TCI = priority << 13 | id, then the inner type and payload.
Bytes tagged(const Bytes& dst, uint16_t tci, uint16_t inner, const Bytes& payload)
{
    Bytes body(4 + payload.size());
    body[0] = static_cast<uint8_t>(tci >> 8);
    body[1] = static_cast<uint8_t>(tci);
    body[2] = static_cast<uint8_t>(inner >> 8);
    body[3] = static_cast<uint8_t>(inner);
    std::copy(payload.begin(), payload.end(), body.begin() + 4);
    return ether(dst, kPeerMac, OKU_ETHERTYPE_VLAN, body);
}

class VlanTest : public IpStackTest {
protected:
    void TearDown() override
    {
        if (eth1.RefCount) {
            llEnter();
            while (DREBUnregister(&eth1) == -3) {
            }
            llExit();
        }
        eth1Ioctls.clear();
        IpStackTest::TearDown();
    }
    int add(int id, int def = 0, const uint8_t* map = kIdentity, uint32_t source = 0)
    {
        return VLANAddDevice(source ? source : testDev.index, id, def, const_cast<uint8_t*>(map));
    }
    NETIF_DEVICE* device(int index)
    {
        llEnter();
        NETIF_DEVICE* d = DREBFindByIndex(static_cast<uint32_t>(index));
        llExit();
        return d;
    }
    void register_eth1()
    {
        eth1 = {};
        eth1.flags = NETIF_FLAG_STATIC;
        std::strncpy(eth1.name, "eth1", sizeof eth1.name);
        eth1.mtu = 1500;
        eth1.start = eth1.stop = eth1_ok;
        eth1.send = eth1_send;
        eth1.ioctl = eth1_ioctl;
        eth1.add_header = DREBAddEthernetHeader;
        llEnter();
        ASSERT_EQ(DREBRegister(&eth1), 0);
        llExit();
    }
};

TEST_F(VlanTest, AddRefusesBadArguments)
{
    ASSERT_GT(add(100), 0);
    const struct {
        const char* what;
        uint32_t source;
        int id;
        const uint8_t* map;
    } cases[] = {
        {"id 4096", testDev.index, 4096, kIdentity},
        {"negative id", testDev.index, -1, kIdentity},
        {"no such source", 77, 5, kIdentity},
        {"the id already on the source", testDev.index, 100, kIdentity},
        {"no priority map", testDev.index, 5, nullptr},
    };
    const uint32_t refs = testDev.RefCount;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VLANAddDevice(c.source, c.id, 0, const_cast<uint8_t*>(c.map)), -22);
        EXPECT_EQ(testDev.RefCount, refs);
    }
    EXPECT_GT(add(VLAN_MAX_ID), 0);
    EXPECT_GT(add(0), 0);
}

TEST_F(VlanTest, DeviceIsNamedAfterItsSourceAndHoldsAReferenceUntilDeleted)
{
    const uint32_t refs = testDev.RefCount;
    const uint32_t blocks = blocks_in_use();
    const int index = add(100);
    ASSERT_GT(index, 0);
    NETIF_DEVICE* dev = device(index);
    ASSERT_NE(dev, nullptr);
    EXPECT_STREQ(dev->name, "eth0:100");
    EXPECT_EQ(dev->mtu, 1496u);
    EXPECT_EQ(0, std::memcmp(dev->mac_address, kOurMac.data(), 6));
    EXPECT_FALSE(dev->flags & NETIF_FLAG_STATIC);
    EXPECT_EQ(testDev.RefCount, refs + 1);
    const int second = add(200);
    ASSERT_GT(second, 0);
    EXPECT_EQ(testDev.RefCount, refs + 2);

    EXPECT_EQ(VLANDelDevice(static_cast<int>(testDev.index)), -22);   // not a VLAN device
    EXPECT_EQ(VLANDelDevice(250), -22);
    EXPECT_EQ(VLANDelDevice(index), 0);
    EXPECT_EQ(device(index), nullptr);
    EXPECT_EQ(VLANDelDevice(index), -22);
    EXPECT_EQ(VLANDelDevice(second), 0);
    // The last VLAN took its source record with it, and every reference is back.
    EXPECT_EQ(testDev.RefCount, refs);
    EXPECT_EQ(blocks_in_use(), blocks);
    EXPECT_GT(add(100), 0);
}

TEST_F(VlanTest, SameIdOnTwoSourcesIsAccepted)
{
    register_eth1();
    const int a = add(100), b = add(100, 0, kIdentity, eth1.index);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_STREQ(device(b)->name, "eth1:100");
    EXPECT_EQ(VLANDelDevice(b), 0);
    EXPECT_EQ(eth1.RefCount, 1u);
}

TEST_F(VlanTest, TagPriorityFollowsTheMap)
{
    constexpr uint8_t kMap[8] = {1, 2, 3, 3, 0, 3, 6, 7};
    const struct {
        const char* what;
        int def;
        uint16_t pktPriority;
        uint16_t priorityBits;
    } cases[] = {
        {"priority 5 through the map", 4, 5, 3},
        {"priority 0 through the map", 4, 0, 1},
        {"no priority: the default", 4, PBM_PRIORITY_UNSET, 4},
        {"a priority the map has no entry for: the default", 2, 9, 2},
        {"a default above 7: its low three bits", 9, PBM_PRIORITY_UNSET, 1},
    };
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int index = add(++id, c.def, kMap);
        ASSERT_GT(index, 0);
        NETIF_DEVICE* dev = device(index);
        PBM_Handle p = DREBCreatePacket(46);
        ASSERT_NE(p, nullptr);
        std::memset(p->pDataBuffer + p->DataOffset, 0xAB, 46);
        p->ValidLen = 46;
        p->PktPriority = c.pktPriority;
        sent.clear();
        llEnter();
        ASSERT_EQ(DREBAddHeader(dev, p, const_cast<uint8_t*>(kPeerMac.data()), nullptr, OKU_ETHERTYPE_IPV4), 0);
        DREBSendPacket(dev, p);
        llExit();
        ASSERT_EQ(sent.size(), 1u);
        const Bytes& f = sent[0];
        ASSERT_EQ(f.size(), 14u + 4 + 46);
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kPeerMac);
        EXPECT_EQ(Bytes(f.begin() + 6, f.begin() + 12), kOurMac);
        EXPECT_EQ(be16(f, OKU_ETH_TYPE_OFFSET), OKU_ETHERTYPE_VLAN);
        EXPECT_EQ(be16(f, 14), c.priorityBits << 13 | id);
        EXPECT_EQ(be16(f, 16), OKU_ETHERTYPE_IPV4);
        EXPECT_EQ(f[18], 0xAB);
    }
}

TEST_F(VlanTest, NoRoomForTheTagIsRefused)
{
    NETIF_DEVICE* dev = device(add(100));
    PBM_Handle p = PBM_alloc(64);
    ASSERT_NE(p, nullptr);
    p->DataOffset = 3;
    p->ValidLen = 46;
    llEnter();
    EXPECT_EQ(DREBAddHeader(dev, p, const_cast<uint8_t*>(kPeerMac.data()), nullptr, OKU_ETHERTYPE_IPV4), -1);
    llExit();
    EXPECT_EQ(p->DataOffset, 3u);   // the caller still owns it, as it was
    PBM_free(p);
}

TEST_F(VlanTest, PingOverAVlanIsAnsweredTagged)
{
    const int index = add(100, 5);
    NETIF_DEVICE* dev = device(index);
    llEnter();
    void* b = BindNew(dev, kVlanIp, kVlanMask);
    llExit();
    ASSERT_NE(b, nullptr);
    const uint16_t tci = 2 << 13 | 100;   // what a peer tags with does not matter
    receive(tagged(kOurMac, tci, OKU_ETHERTYPE_ARP, arp(2, kPeerMac, kVlanPeerIp, kOurMac, kVlanIp)));
    sent.clear();
    Ipv4Spec s;
    s.src = kVlanPeerIp;
    s.dst = kVlanIp;
    receive(tagged(kOurMac, tci, OKU_ETHERTYPE_IPV4, ipv4(s, echo_request(0x77, 1, 32))));
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& f = sent[0];
    EXPECT_EQ(be16(f, OKU_ETH_TYPE_OFFSET), OKU_ETHERTYPE_VLAN);
    EXPECT_EQ(be16(f, 14), 5 << 13 | 100);
    EXPECT_EQ(be16(f, 16), OKU_ETHERTYPE_IPV4);
    EXPECT_EQ(word(f, 18 + 12), kVlanIp);
    EXPECT_EQ(word(f, 18 + 16), kVlanPeerIp);
    EXPECT_EQ(f[18 + 20], 0);   // echo reply
    llEnter();
    BindFree(b);
    llExit();
}

TEST_F(VlanTest, FramesOfOtherVlansGoToRawEthernet)
{
    register_eth1();
    ASSERT_GT(add(100, 0, kIdentity, eth1.index), 0);
    const Bytes ping = ipv4({}, echo_request(1, 1, 8));
    const struct {
        const char* what;
        uint16_t tci;
    } cases[] = {
        {"an id the device has no VLAN for", 101},
        {"a device without VLANs", 100},   // VLAN 100 is on eth1, the frame arrives on eth0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RAWETHSTATS before = OSSA_raweths;
        sent.clear();
        receive(tagged(kOurMac, c.tci, OKU_ETHERTYPE_IPV4, ping));
        EXPECT_EQ(OSSA_raweths.RcvTotal, before.RcvTotal + 1);
        EXPECT_EQ(OSSA_raweths.RcvDrops, before.RcvDrops + 1);
        EXPECT_TRUE(sent.empty());
    }
}

TEST_F(VlanTest, FailedAddLeavesNothingBehind)
{
    const uint32_t refs = testDev.RefCount;
    const uint32_t blocks = blocks_in_use();

    // Every index taken: the registration fails.
    static NETIF_DEVICE fillers[NETIF_MAX_INDEX];
    std::vector<NETIF_DEVICE*> registered;
    llEnter();
    for (NETIF_DEVICE& d : fillers) {
        d = {};
        d.flags = NETIF_FLAG_STATIC;
        std::strncpy(d.name, "fill", sizeof d.name);
        d.start = d.stop = eth1_ok;
        d.send = eth1_send;
        if (DREBRegister(&d) != 0) break;
        registered.push_back(&d);
    }
    llExit();
    EXPECT_EQ(add(100), -1);
    EXPECT_EQ(testDev.RefCount, refs);
    EXPECT_EQ(blocks_in_use(), blocks);
    llEnter();
    for (NETIF_DEVICE* d : registered) DREBUnregister(d);
    llExit();

    // Memory for the device record runs out: the node and the new source record go again.
    void* keep = mmAlloc(sizeof(VLAN_NODE));   // their size class keeps a page with room
    std::vector<void*> hogs;
    while (void* h = mmAlloc(sizeof(NETIF_DEVICE))) hogs.push_back(h);
    EXPECT_EQ(add(100), -12);
    for (void* h : hogs) mmFree(h);
    mmFree(keep);
    EXPECT_EQ(testDev.RefCount, refs);
    EXPECT_EQ(blocks_in_use(), blocks);

    EXPECT_GT(add(100), 0);   // the same id can be added again
}

TEST_F(VlanTest, ControlCommandsReachTheSourceDevice)
{
    register_eth1();
    NETIF_DEVICE* overEth1 = device(add(100, 0, kIdentity, eth1.index));
    NETIF_DEVICE* overEth0 = device(add(100));
    uint8_t mac[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
    llEnter();
    EXPECT_EQ(overEth1->ioctl(overEth1, DREB_ADD_MULTICAST_ADDRESS, mac, 6), 7);
    EXPECT_EQ(overEth0->ioctl(overEth0, DREB_ADD_MULTICAST_ADDRESS, mac, 6), -1);   // eth0 has no control entry
    llExit();
    ASSERT_EQ(eth1Ioctls.size(), 1u);
    EXPECT_EQ(eth1Ioctls[0].dev, &eth1);
    EXPECT_EQ(eth1Ioctls[0].cmd, DREB_ADD_MULTICAST_ADDRESS);
}

TEST_F(VlanTest, DeleteIsRefusedWhileTheDeviceIsInUse)
{
    const int lower = add(100);
    NETIF_DEVICE* dev = device(lower);
    const int upper = add(7, 0, kIdentity, dev->index);   // a VLAN over the VLAN
    ASSERT_GT(upper, 0);
    EXPECT_EQ(VLANDelDevice(lower), -1);
    EXPECT_EQ(dev->RefCount, 2u);   // refused without losing a reference
    EXPECT_EQ(VLANDelDevice(upper), 0);
    // The source's link filter takes the groups IPv6 joins on the VLAN.
    testDev.ioctl = [](NETIF_DEVICE*, uint32_t, void*, uint32_t) { return 0; };
    llEnter();
    EXPECT_EQ(IPv6InterfaceInit(static_cast<int>(dev->index), nullptr), 0);
    llExit();
    EXPECT_EQ(VLANDelDevice(lower), -1);   // IPv6 on it
    llEnter();
    EXPECT_EQ(IPv6InterfaceDeInit(static_cast<int>(dev->index)), 0);
    llExit();
    testDev.ioctl = nullptr;
    ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
    SOCKET udp = OSSA_socket(AF_INET, SOCK_DGRAM, 0);
    uint32_t ifindex = dev->index;
    ASSERT_EQ(OSSA_setsockopt(udp, SOL_SOCKET, SO_IFDEVICE, &ifindex, 4), 0);
    EXPECT_EQ(VLANDelDevice(lower), -1);   // a socket sends through it
    fdClose(udp);
    fdCloseSession(TaskSelf());
    llEnter();
    void* b = BindNew(dev, kVlanIp, kVlanMask);
    llExit();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(VLANDelDevice(lower), -1);   // its address would point at a freed device
    // A neighbour reached through it: its route outlives the address.
    receive(tagged(kOurMac, 100, OKU_ETHERTYPE_ARP, arp(2, kPeerMac, kVlanPeerIp, kOurMac, kVlanIp)));
    Ipv4Spec s;
    s.src = kVlanPeerIp;
    s.dst = kVlanIp;
    receive(tagged(kOurMac, 100, OKU_ETHERTYPE_IPV4, ipv4(s, echo_request(1, 1, 8))));
    llEnter();
    BindFree(b);
    void* neighbour = RtFind(0, kVlanPeerIp);
    llExit();
    ASSERT_NE(neighbour, nullptr);
    EXPECT_EQ(VLANDelDevice(lower), -1);
    llEnter();
    RtRemove(neighbour, 0, 0);
    RtDeRef(neighbour);
    llExit();
    EXPECT_EQ(VLANDelDevice(lower), 0);
}

// A fragment that came through a VLAN waits when the VLAN is deleted: it goes with the device,
// counted, and no datagram is rebuilt naming the freed record.
TEST_F(VlanTest, AFragmentFromADeletedVlanGoesWithIt)
{
    const int index = add(100);
    ASSERT_GT(index, 0);
    const Bytes echo = echo_request(1, 1, 16);   // 24 bytes: 16 in the first piece, 8 in the last
    Ipv4Spec first, last;
    first.flagoff = IP_MF;
    last.flagoff = 2;   // 16 bytes on
    const IPSTATS before = OSSA_ips;
    receive(tagged(kOurMac, 100, OKU_ETHERTYPE_IPV4, ipv4(first, Bytes(echo.begin(), echo.begin() + 16))));
    ASSERT_EQ(OSSA_ips.Fragments, before.Fragments + 1);
    EXPECT_EQ(VLANDelDevice(index), 0);
    EXPECT_EQ(OSSA_ips.Fragdropped, before.Fragdropped + 1);
    receive(ether(kOurMac, kPeerMac, OKU_ETHERTYPE_IPV4, ipv4(last, Bytes(echo.begin() + 16, echo.end()))));
    EXPECT_EQ(OSSA_ips.Reassembled, before.Reassembled);   // the last piece waits for a first
    llEnter();
    while (_IPReasmPtr) IPReasmFree(_IPReasmPtr, 1);
    llExit();
}

TEST_F(VlanTest, DeinitUnregistersEveryVlan)
{
    register_eth1();
    const uint32_t blocks = blocks_in_use();
    const int a = add(100), b = add(200), c = add(100, 0, kIdentity, eth1.index);
    ASSERT_GT(c, 0);
    const int d = add(300, 0, kIdentity, static_cast<uint32_t>(b));   // over the VLAN b
    ASSERT_GT(d, 0);
    llEnter();
    VLANDeinit();
    llExit();
    for (int index : {a, b, c, d}) EXPECT_EQ(device(index), nullptr);
    EXPECT_EQ(testDev.RefCount, 1u);
    EXPECT_EQ(eth1.RefCount, 1u);
    EXPECT_EQ(blocks_in_use(), blocks);
}

}  // namespace
