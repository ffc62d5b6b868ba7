// The running stack of the services' fuzz targets (FuzzStack.h).
#include "tests/fuzz/services/FuzzStack.h"

#include <cstring>

#include "korvo/cfg/KorvoConfig.h"
#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "korvo/knl/Clock.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/daemon/daemon.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "korvo/knl/Task.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/sock.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/test/TestNetDevice.h"
#include "qel/runtime/Error.h"
#include "tests/fuzz/FuzzTarget.h"

// The interface table the stack's start reads.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};

namespace vornet_fuzz {

const IP6N kStackIp6 = [] {
    IP6N a{};
    IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>("2001:db8::10"), &a);
    return a;
}();

namespace {

constexpr uint32_t kStackMask = IPN_ADDR(255, 255, 255, 0);
constexpr uint8_t kStackMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr int kStackTaskPriority = 5;
constexpr uint32_t kStackIfIdx = 1;   // the first and only device the stack registers
constexpr int kStackHookSet = 1;   // the kernel's slot 0 holds the runtime's hooks

NETIF_DEVICE device;
void* booted;
void (*sendHook)(const uint8_t* frame, uint32_t len);
// Where a driver puts a frame in its buffer: the IPv4 header behind it is word aligned.
constexpr uint32_t kFrameOffset = 30;

int deviceSend(NETIF_DEVICE*, PBM_Handle p)
{
    if (sendHook)
        sendHook(p->pDataBuffer + p->DataOffset, p->ValidLen);
    PBM_free(p);
    return 0;
}

// The device takes every multicast filter, as an Ethernet device does.
int deviceIoctl(NETIF_DEVICE*, uint32_t, void*, uint32_t) { return 0; }

int deviceInit(STKEVENT_Handle h)
{
    return ossa_testing::registerTestNetDevice(device, h, kStackMac, {.send = deviceSend, .ioctl = deviceIoctl});
}

void netStarted() { SemPost(booted); }
void netStopped() {}
void netAddress(uint32_t, uint32_t, uint32_t) {}

// The device's address as an interface-address entry (StackAddress::Configured).
void configureAddress(void* config)
{
    CI_IPNET net{};
    net.NetType = 1;
    net.IPAddr = kStackIp;
    net.IPMask = kStackMask;
    std::strcpy(net.Domain, "vornet.test");
    if (CfgAddEntry(config, CFG_TAG_IFADDR, kStackIfIdx, 0, sizeof net, &net, nullptr) < 0)
        fail("the address entry cannot be added");
}

// The configuration is made here, once NC_SystemOpen has set up the stack's memory.
void stackTask(uintptr_t configure, uintptr_t address)
{
    void* config = CfgNew();
    if (config == nullptr)
        fail("no configuration");
    if (static_cast<StackAddress>(address) == StackAddress::Configured)
        configureAddress(config);
    if (configure)
        reinterpret_cast<void (*)(void*)>(configure)(config);
    NC_NetStart(config, netStarted, netStopped, netAddress);
}

}  // namespace

void installStackHooks()
{
    zel_korvo_knl_Task_hooks__A[kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(kStackHookSet);
}

void startStackOnce(void (*configure)(void* hCfg), void (*onSend)(const uint8_t* frame, uint32_t len),
                    StackAddress address)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    sendHook = onSend;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 100;
    p.startFlag = qel_TRUE;
    if (zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock) == nullptr)
        fail("the stack clock cannot be created");
    booted = SemCreate(0);
    DREBDeviceTable[0].init = deviceInit;
    if (booted == nullptr || NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT) != 0 ||
        TaskCreate(stackTask, "stack", kStackTaskPriority, 16384, reinterpret_cast<uintptr_t>(configure),
                   static_cast<uintptr_t>(address), 0) == nullptr ||
        SemPend(booted, 10000) != 1)
        fail("the stack does not start");
    llEnter();
    void* binding = address == StackAddress::Configured ? BindFindByHost(nullptr, kStackIp)
                                                        : BindNew(&device, kStackIp, kStackMask);
    const int ipv6 = IPv6InterfaceInit(static_cast<int>(device.index), nullptr);
    llExit();
    if (binding == nullptr || ipv6 != 0 ||
        IPv6AddAddress(static_cast<int>(device.index), kStackIp6, 64, INFINITE_LT, INFINITE_LT, 1) != 0)
        fail("the stack's addresses cannot be set");
    if (fdOpenSession(TaskSelf()) != 1)
        fail("the runner has no descriptor session");
}

SOCKET connectToStack(int family, uint16_t port, int32_t seconds)
{
    SOCKET s = OSSA_socket(family, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in6 a{};
    int len = SOCKADDR_IN6_LEN;
    if (family == AF_INET) {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
        a4->sin_family = AF_INET;
        a4->sin_port = HNC16(port);
        a4->sin_addr.s_addr = kStackIp;
        len = SOCKADDR_IN_LEN;
    } else {
        a.sin6_family = AF_INET6;
        a.sin6_port = HNC16(port);
        a.sin6_addr.s6_addr = kStackIp6;
    }
    sockoptval::timeval32 tv = {seconds, 0};
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        OSSA_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
        OSSA_connect(s, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        fdClose(s);
        return INVALID_SOCKET;
    }
    return s;
}

void receiveFrame(const uint8_t* frame, uint32_t len)
{
    constexpr uint32_t kMinWireFrame = 60;   // what a wire carries at least: shorter frames are padded
    const uint32_t wire = len < kMinWireFrame ? kMinWireFrame : len;
    PBM_Handle p = PBM_alloc(kFrameOffset + wire);
    if (p == nullptr)
        return;
    p->DataOffset = kFrameOffset;
    std::memcpy(p->pDataBuffer + p->DataOffset, frame, len);
    std::memset(p->pDataBuffer + p->DataOffset + len, 0, wire - len);
    p->ValidLen = wire;
    p->hIFRx = &device;
    llEnter();
    DREBReceivePacket(p);
    llExit();
}

void awaitSessions(void* daemonRecord)
{
    constexpr uint32_t kTicks = 100;
    constexpr int kTries = 600;
    const auto* r = static_cast<const DREC*>(daemonRecord);
    for (int i = 0; r->TasksSpawned != 0; ++i) {
        if (i == kTries)
            fail("a session outlived its connection");
        TaskSleep(kTicks);
    }
}

Holdings holdings()
{
    int tasks = 0;
    for (auto t = zel_korvo_knl_Task_Object__first__S(); t; t = zel_korvo_knl_Task_Object__next__S(t))
        tasks += t->mode != zel_korvo_knl_Task_Mode_TERMINATED;
    return {_mmStats.mmCalls - _mmStats.mmFrees, _mmStats.mmBulkCalls - _mmStats.mmBulkFrees, tasks};
}

void expectGivenBack(const Holdings& before, GivenBack what)
{
    // Connections of this input or an earlier one may still wait out their close, holding
    // blocks of the stack's, and tasks a session started may still finish (a self-test's child
    // pauses after it acts); they go within two minutes. Fewer blocks than before is what the
    // earlier ones gave back meanwhile.
    constexpr uint32_t kSettleTicks = 1000;
    constexpr int kSettleTries = 120;
    const bool blocks = what == GivenBack::Everything;
    const auto settled = [&](const Holdings& now) {
        return !(blocks && now.blocks > before.blocks) && now.bulk == before.bulk && now.tasks == before.tasks;
    };
    Holdings now = holdings();
    for (int i = 0; i < kSettleTries && !settled(now); ++i) {
        TaskSleep(kSettleTicks);
        now = holdings();
    }
    if (blocks && now.blocks > before.blocks)
        fail("a session kept blocks of the stack's allocator");
    if (now.bulk != before.bulk)
        fail("a session kept bulk blocks");
    if (now.tasks != before.tasks)
        fail("a session's task outlived it");
}

void expectNoConnectionLeft(uint16_t port)
{
    constexpr uint32_t kMaxSockets = 64;
    SOCKPCB pcbs[kMaxSockets];
    llEnter();
    const uint32_t n = SockGetPcb(SOCKPROT_TCP, sizeof pcbs, reinterpret_cast<unsigned char*>(pcbs));
    llExit();
    const uint32_t p = HNC16(port);
    for (uint32_t i = 0; i < n; ++i) {
        if ((pcbs[i].PortLocal & 0xFFFF) == p && pcbs[i].State != TSTATE_LISTEN)
            fail("a session's connection outlived it");
        if ((pcbs[i].PortForeign & 0xFFFF) == p && pcbs[i].State != TSTATE_TIMEWAIT)
            fail("a connection to the service did not close");
    }
}

void letIdleRun()
{
    constexpr uint32_t kIdleTicks = 10;
    TaskSleep(kIdleTicks);
}

void answerArp(const uint8_t senderMac[6], const uint8_t senderIp[4], const uint8_t askedIp[4], const uint8_t mac[6])
{
    uint8_t f[42] = {};
    std::memcpy(f, senderMac, 6);
    std::memcpy(f + 6, mac, 6);
    OKU_putBe16(f + 12, OKU_ETHERTYPE_ARP);
    OKU_putBe16(f + 14, 1);
    OKU_putBe16(f + 16, OKU_ETHERTYPE_IPV4);
    f[18] = 6;
    f[19] = 4;
    OKU_putBe16(f + 20, 2);
    std::memcpy(f + 22, mac, 6);
    std::memcpy(f + 28, askedIp, 4);
    std::memcpy(f + 32, senderMac, 6);
    std::memcpy(f + 38, senderIp, 4);
    receiveFrame(f, sizeof f);
}

uint16_t ipChecksum(const uint8_t* p, uint32_t len)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < len; i += 2)
        sum += OKU_getBe16(p + i);
    if (len & 1)
        sum += uint32_t{p[len - 1]} << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void ipv4Frame(uint8_t* f, const uint8_t dstMac[6], const uint8_t srcMac[6], uint8_t proto, uint32_t src,
               uint32_t dst, uint32_t payloadLen, const uint8_t* options, uint32_t optionsLen)
{
    std::memcpy(f, dstMac, 6);
    std::memcpy(f + 6, srcMac, 6);
    OKU_putBe16(f + 12, OKU_ETHERTYPE_IPV4);
    uint8_t* ip = f + 14;
    const uint32_t hl = 20 + optionsLen;
    std::memset(ip, 0, 20);
    ip[0] = static_cast<uint8_t>(0x40 | hl / 4);
    OKU_putBe16(ip + 2, static_cast<uint16_t>(hl + payloadLen));
    ip[8] = 64;
    ip[9] = proto;
    OKU_putBe32(ip + 12, src);
    OKU_putBe32(ip + 16, dst);
    if (optionsLen != 0)
        std::memcpy(ip + 20, options, optionsLen);
    OKU_putBe16(ip + 10, ipChecksum(ip, hl));
}

uint32_t udpFrame(uint8_t* f, const uint8_t dstMac[6], const uint8_t srcMac[6], uint32_t src, uint32_t dst,
                  uint16_t sport, uint16_t dport, uint32_t payloadLen)
{
    constexpr uint8_t kUdp = 17;
    ipv4Frame(f, dstMac, srcMac, kUdp, src, dst, 8 + payloadLen);
    uint8_t* udp = f + kEthIp;
    OKU_putBe16(udp, sport);
    OKU_putBe16(udp + 2, dport);
    OKU_putBe16(udp + 4, static_cast<uint16_t>(8 + payloadLen));
    OKU_putBe16(udp + 6, 0);
    return kEthIpUdp + payloadLen;
}

void drainUntilClosed(SOCKET s)
{
    static uint8_t buf[1024];
    while (OSSA_recv(s, buf, sizeof buf, 0) > 0) {
    }
}

}  // namespace vornet_fuzz
