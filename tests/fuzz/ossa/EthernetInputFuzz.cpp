// Fuzz target: Ethernet frames as the stack takes them in (DREBReceivePacket), and behind it
// ARP, IPv4 receive and reassembly, ICMP, IGMP, VLAN tags and raw Ethernet input, UDP and TCP
// (a listening socket on port 7, whose connection requests spawn sockets of their own); IPv6
// receive, its extension headers and reassembly, ICMPv6 and neighbour discovery.
//
// The stack runs as the firmware runs it: NC_NetStart in its own task on the booted kernel,
// over one Ethernet device with 192.168.1.10/24 bound and VLAN 5 over it with 192.168.5.10/24,
// and IPv6 on the device with 2001:db8::10/64 (anycast, so that no detection waits), started
// once by the first input. The
// input is a sequence of frames, each a 2-byte big-endian length (at most 1518) and its bytes;
// each frame is handed to the receive path under the kernel lock, as the device's packet
// service does. What the stack sends is dropped at the device. The stack's own state (ARP
// entries, routes, fragments waiting for reassembly) carries over from input to input, as it
// does on a wire; its pools bound it.
#include <cstring>

#include "korvo/knl/Clock.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/vlan/vlan.h"
#include "qel/runtime/Error.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using vornet_fuzz::Input;

constexpr uint32_t kOurIp = IPN_ADDR(192, 168, 1, 10);
constexpr uint32_t kOurMask = IPN_ADDR(255, 255, 255, 0);
constexpr int kVlanId = 5;
constexpr uint32_t kVlanIp = IPN_ADDR(192, 168, 5, 10);
constexpr uint8_t kOurMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr int kStackTaskPriority = 5;
constexpr uint32_t kMaxFrameBytes = 1518;
// Where a driver puts a frame in its buffer: the IPv4 header behind it is word aligned.
constexpr uint32_t kFrameOffset = 30;

NETIF_DEVICE device;
void* booted;

int deviceStart(NETIF_DEVICE*) { return 0; }
int deviceStop(NETIF_DEVICE*) { return 0; }
int deviceSend(NETIF_DEVICE*, PBM_Handle p)
{
    PBM_free(p);
    return 0;
}

int deviceInit(STKEVENT_Handle h)
{
    device = {};
    device.flags = NETIF_FLAG_STATIC;
    std::strncpy(device.name, "eth0", sizeof device.name);
    device.mtu = 1500;
    std::memcpy(device.mac_address, kOurMac, sizeof kOurMac);
    device.pvt_data = h;
    device.start = deviceStart;
    device.stop = deviceStop;
    device.send = deviceSend;
    device.add_header = DREBAddEthernetHeader;
    return DREBRegister(&device);
}

void netStarted() { SemPost(booted); }
void netStopped() {}
void netAddress(uint32_t, uint32_t, uint32_t) {}

void stackTask(uintptr_t, uintptr_t)
{
    NC_NetStart(CfgNew(), netStarted, netStopped, netAddress);
}

// The stack and its clock, started once, then the address bound on the device.
void startStackOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 100;
    p.startFlag = qel_TRUE;
    if (zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock) == nullptr)
        vornet_fuzz::fail("the stack clock cannot be created");
    booted = SemCreate(0);
    DREBDeviceTable[0].init = deviceInit;
    if (booted == nullptr || NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT) != 0 ||
        TaskCreate(stackTask, "stack", kStackTaskPriority, 16384, 0, 0, 0) == nullptr ||
        SemPend(booted, 10000) != 1)
        vornet_fuzz::fail("the stack does not start");
    llEnter();
    void* binding = BindNew(&device, kOurIp, kOurMask);
    void* listener = nullptr;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(7);
    const bool listening = SockNew(AF_INET, SOCK_STREAM, 0, 0, 0, &listener) == 0 &&
                           SockBind(static_cast<SOCK*>(listener), reinterpret_cast<sockaddr*>(&a)) == 0 &&
                           SockListen(static_cast<SOCK*>(listener), 8) == 0;
    llExit();
    if (binding == nullptr)
        vornet_fuzz::fail("the address cannot be bound");
    if (!listening)
        vornet_fuzz::fail("no listening TCP socket");
    uint8_t identity[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int vlan = VLANAddDevice(device.index, kVlanId, 0, identity);
    llEnter();
    void* vlanBinding = vlan > 0 ? BindNew(DREBFindByIndex(static_cast<uint32_t>(vlan)), kVlanIp, kOurMask) : nullptr;
    llExit();
    if (vlanBinding == nullptr)
        vornet_fuzz::fail("the VLAN interface cannot be made");
    llEnter();
    const int ipv6 = IPv6InterfaceInit(static_cast<int>(device.index), nullptr);
    llExit();
    IP6N ours{};
    if (ipv6 != 0 || IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>("2001:db8::10"), &ours) != 0 ||
        IPv6AddAddress(static_cast<int>(device.index), ours, 64, INFINITE_LT, INFINITE_LT, 1) != 0)
        vornet_fuzz::fail("IPv6 cannot be started");
}

void receive(Input& in)
{
    uint32_t bytes = (uint32_t{in.byte()} << 8 | in.byte()) % (kMaxFrameBytes + 1);
    PBM_Handle p = PBM_alloc(kFrameOffset + bytes);
    if (p == nullptr)
        return;   // the pool is spent: the frame is lost, as a driver would lose it
    p->DataOffset = kFrameOffset;
    in.copy(p->pDataBuffer + p->DataOffset, bytes);
    p->ValidLen = bytes;
    p->hIFRx = &device;
    llEnter();
    DREBReceivePacket(p);
    llExit();
}

}  // namespace

// The interface table the stack's start reads.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};

void vornet_fuzz::startUp() {}

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    constexpr int kMaxFrames = 16;
    startStackOnce();
    Input in(bytes);
    for (int i = 0; i < kMaxFrames && !in.empty(); ++i)
        receive(in);
}
