// Fuzz target: Ethernet frames as the stack takes them in (DREBReceivePacket), and behind it
// ARP, IPv4 receive and reassembly, ICMP, IGMP, VLAN tags and raw Ethernet input; IPv6
// receive, its extension headers and reassembly, ICMPv6 and neighbour discovery; TCP (its
// state machine, the receive data path, SACK, urgent data) and UDP on sockets of both families.
//
// The stack runs as the firmware runs it: NC_NetStart in its own task on the booted kernel,
// over one Ethernet device with 192.168.1.10/24 bound (and a default route through 192.168.1.1,
// so that that gateway's redirects count) and VLAN 5 over it with 192.168.5.10/24, and IPv6 on the device with 2001:db8::10/64 (anycast, so that no detection waits), started
// once by the first input. Port 7 is served on both families: a listening TCP socket whose
// connections echo what they receive (and shut their sending half once the peer's FIN is in,
// or first, after data beginning with 'q'), and a bound UDP socket that echoes each datagram.
// The target serves them itself, without waiting, after each record; every input starts with
// fresh listeners and ends with its connections dropped, so no connection outlives its input.
//
// The input is a sequence of records (at most 16), each a 2-byte big-endian header: bits 10..0
// the length of the frame that follows (modulo 1519), bit 15 its fix-up: the acknowledgement
// number of a TCP segment counts from the initial sequence number the stack last sent (in its
// latest SYN-ACK), as do the edges of its SACK blocks, and the IPv4 header checksum and the TCP
// or UDP checksum are computed, so that a segment can speak to a connection whose numbers the
// stack drew. A record of length 0 has no frame: it waits n * n * 100 ms, n its bits 14..11,
// while the stack's timers run (retransmission, persist, delayed acknowledgements); an input
// waits 12 s at most in all, since waits are cheap in fast time but not free. Each
// frame is handed to the receive path under the kernel lock, as the device's packet service
// does. What the stack sends is dropped at the device. The stack's own state (ARP and neighbour
// entries, routes, fragments waiting for reassembly) carries over from input to input, as it
// does on a wire; its pools bound it.
//
// Built a second time with ETHERNET_FUZZ_RAW=1 (fuzz_raw_sockets): raw sockets are open as
// well, opened once and read by the target after each record like the services: on IPv4 for
// ICMP, for every protocol (0) and for protocol 253, and a second ICMP one with a small receive
// buffer that is read only at each input's end (so that it fills); on IPv6 two for ICMPv6; and
// a raw Ethernet socket for EtherType 0x88B5 on the device. So every datagram the stack hands to
// raw delivery (RawInput, Raw6Input) finds sockets, one or several (each a copy), and a full
// one, and frames of that EtherType (RawEthRxPacket) find theirs.
#include <algorithm>
#include <cstring>

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Clock.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/rawethsock/rawethsock.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock6/sock6.h"
#include "ossa/stack/tcp/tcp.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/TestNetDevice.h"
#include "qel/runtime/Error.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using vornet_fuzz::Input;

constexpr uint32_t kOurIp = IPN_ADDR(192, 168, 1, 10);
constexpr uint32_t kOurMask = IPN_ADDR(255, 255, 255, 0);
constexpr uint32_t kGateway = IPN_ADDR(192, 168, 1, 1);
constexpr int kVlanId = 5;
constexpr uint32_t kVlanIp = IPN_ADDR(192, 168, 5, 10);
constexpr uint8_t kOurMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
constexpr int kStackTaskPriority = 5;
constexpr uint32_t kMaxFrameBytes = 1518;
// Where a driver puts a frame in its buffer: the IPv4 header behind it is word aligned.
constexpr uint32_t kFrameOffset = 30;
// The kernel's table slot of the stack's task hooks (slot 0 holds the runtime's).
constexpr int kStackHookSet = 1;
constexpr uint16_t kServicePort = 7;
constexpr uint8_t kCloseByte = 'q';
constexpr uint32_t kWaitTicks = 100;   // a wait n is n * n of these kernel ticks (1 ms)

// The frame header's fields.
constexpr uint16_t kLengthMask = 0x07FF;
constexpr int kWaitShift = 11;
constexpr uint16_t kWaitMask = 0xF;
constexpr uint16_t kFixUp = 0x8000;

constexpr uint8_t kProtoTcp = 6, kProtoUdp = 17;
constexpr uint8_t kSynAck = 0x12;

constexpr bool kRawSockets = ETHERNET_FUZZ_RAW != 0;

NETIF_DEVICE device;
void* booted;

// The Internet checksum's ones'-complement sum of `len` bytes, added to `sum`.
uint32_t sumOf(const uint8_t* p, uint32_t len, uint32_t sum)
{
    for (uint32_t i = 0; i + 1 < len; i += 2)
        sum += OKU_getBe16(p + i);
    if (len & 1)
        sum += uint32_t{p[len - 1]} << 8;
    return sum;
}
uint16_t folded(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Where a frame's IP packet lies: its header, transport protocol and transport bytes.
struct IpView {
    uint8_t* ip = nullptr;
    bool v6 = false;
    uint8_t proto = 0;
    uint8_t* transport = nullptr;
    uint32_t transportLen = 0;
};

// The IPv4 or IPv6 packet of an untagged or VLAN-tagged frame, whose transport header follows
// the IP header directly; false for anything else.
bool ipOf(uint8_t* frame, uint32_t len, IpView& v)
{
    uint32_t at = 12;
    if (len < at + 2)
        return false;
    uint16_t type = OKU_getBe16(frame + at);
    if (type == OKU_ETHERTYPE_VLAN) {
        at += 4;
        if (len < at + 2)
            return false;
        type = OKU_getBe16(frame + at);
    }
    at += 2;
    uint8_t* ip = frame + at;
    const uint32_t room = len - at;
    if (type == OKU_ETHERTYPE_IPV4 && room >= 20) {
        const uint32_t hl = (ip[0] & 0xF) * 4u;
        const uint32_t total = OKU_getBe16(ip + 2);
        if (hl < 20 || total < hl || total > room)
            return false;
        v = {ip, false, ip[9], ip + hl, total - hl};
        return true;
    }
    if (type == OKU_ETHERTYPE_IPV6 && room >= 40) {
        const uint32_t payload = OKU_getBe16(ip + 4);
        if (payload > room - 40)
            return false;
        v = {ip, true, ip[6], ip + 40, payload};
        return true;
    }
    return false;
}

// The transport checksum over the pseudo-header of the packet's family.
uint16_t transportChecksum(const IpView& v)
{
    uint32_t sum = v.v6 ? sumOf(v.ip + 8, 32, 0) : sumOf(v.ip + 12, 8, 0);
    sum += v.proto + (v.transportLen & 0xFFFF) + (v.transportLen >> 16);
    return folded(sumOf(v.transport, v.transportLen, sum));
}

uint32_t latestIss;   // the sequence number of the stack's latest SYN-ACK

// The edges of the SACK blocks among a TCP header's options, counted from latestIss as well.
void relativeSackBlocks(uint8_t* tcp, uint32_t headerLen)
{
    constexpr uint8_t kEnd = 0, kNop = 1, kSack = 5;
    for (uint32_t at = TCPHDR_SIZE; at < headerLen && tcp[at] != kEnd;) {
        if (tcp[at] == kNop) {
            ++at;
            continue;
        }
        const uint32_t len = at + 1 < headerLen ? tcp[at + 1] : 0;
        if (len < 2 || at + len > headerLen)
            return;
        if (tcp[at] == kSack)
            for (uint32_t edge = at + 2; edge + 4 <= at + len; edge += 4)
                OKU_putBe32(tcp + edge, OKU_getBe32(tcp + edge) + latestIss);
        at += len;
    }
}

// Applies a frame's fix-up (the frame header's bit 15).
void fixUp(uint8_t* frame, uint32_t len)
{
    IpView v;
    if (!ipOf(frame, len, v))
        return;
    if (!v.v6) {
        OKU_putBe16(v.ip + 10, 0);
        OKU_putBe16(v.ip + 10, folded(sumOf(v.ip, static_cast<uint32_t>(v.transport - v.ip), 0)));
    }
    if (v.proto == kProtoTcp && v.transportLen >= TCPHDR_SIZE) {
        OKU_putBe32(v.transport + 8, OKU_getBe32(v.transport + 8) + latestIss);
        relativeSackBlocks(v.transport, std::min<uint32_t>(v.transportLen, (v.transport[12] >> 4) * 4u));
        OKU_putBe16(v.transport + 16, 0);
        OKU_putBe16(v.transport + 16, transportChecksum(v));
    } else if (v.proto == kProtoUdp && v.transportLen >= 8) {
        OKU_putBe16(v.transport + 6, 0);
        const uint16_t sum = transportChecksum(v);
        OKU_putBe16(v.transport + 6, sum == 0 ? 0xFFFF : sum);
    }
}

// Frames go nowhere; a SYN-ACK's sequence number is kept for the fix-up of later segments.
int deviceSend(NETIF_DEVICE*, PBM_Handle p)
{
    IpView v;
    if (ipOf(p->pDataBuffer + p->DataOffset, p->ValidLen, v) && v.proto == kProtoTcp &&
        v.transportLen >= TCPHDR_SIZE && (v.transport[13] & 0x3F) == kSynAck)
        latestIss = OKU_getBe32(v.transport + 4);
    PBM_free(p);
    return 0;
}

int deviceInit(STKEVENT_Handle h)
{
    return ossa_testing::registerTestNetDevice(device, h, kOurMac, {.send = deviceSend});
}

void netStarted() { SemPost(booted); }
void netStopped() {}
void netAddress(uint32_t, uint32_t, uint32_t) {}

void stackTask(uintptr_t, uintptr_t)
{
    NC_NetStart(CfgNew(), netStarted, netStopped, netAddress);
}

// The wildcard address of a family on the service port, with room for either.
int serviceAddress(uint16_t family, sockaddr_in6& a)
{
    a = {};
    a.sin6_family = family;
    a.sin6_port = HNC16(kServicePort);
    return family == AF_INET6 ? SOCKADDR_IN6_LEN : SOCKADDR_IN_LEN;
}

// A socket of the service port that never waits; INVALID_SOCKET if any step fails.
SOCKET openService(uint16_t family, int type)
{
    SOCKET s = OSSA_socket(family, type, 0);
    if (s == INVALID_SOCKET)
        return s;
    int off = 0, on = 1;
    sockaddr_in6 a;
    const int len = serviceAddress(family, a);
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_BLOCKING, &off, sizeof off) != 0 ||
        OSSA_setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (type == SOCK_STREAM && OSSA_setsockopt(s, SOL_TCP, TCP_SACKPERMITTED, &on, sizeof on) != 0) ||
        OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        (type == SOCK_STREAM && OSSA_listen(s, 2) != 0)) {
        fdClose(s);
        return INVALID_SOCKET;
    }
    return s;
}

constexpr uint16_t kFamilies[2] = {AF_INET, AF_INET6};
SOCKET listeners[2] = {INVALID_SOCKET, INVALID_SOCKET};
SOCKET datagrams[2] = {INVALID_SOCKET, INVALID_SOCKET};

struct Connection {
    SOCKET s;
    uint16_t family;
    bool shut;   // the peer's FIN is in and our sending half is shut
};
constexpr int kMaxConnections = 4;
Connection connections[kMaxConnections];
int connectionCount;

// The raw sockets of ETHERNET_FUZZ_RAW: family, protocol, receive buffer (0: the default).
struct RawSocket {
    uint16_t family;
    int protocol;
    int receiveBuffer;
    SOCKET s;
};
constexpr int kSmallReceiveBuffer = 256;
RawSocket rawSockets[] = {
    {AF_INET, IPPROTO_ICMP, 0, INVALID_SOCKET},  {AF_INET, 0, 0, INVALID_SOCKET},
    {AF_INET, 253, 0, INVALID_SOCKET},           {AF_INET6, IPV6_NEXTHDR_ICMPV6, 0, INVALID_SOCKET},
    {AF_INET6, IPV6_NEXTHDR_ICMPV6, 0, INVALID_SOCKET},
    {AF_INET, IPPROTO_ICMP, kSmallReceiveBuffer, INVALID_SOCKET},   // read only at the input's end
};

constexpr uint16_t kRawEtherType = 0x88B5;
SOCKET rawEthernet = INVALID_SOCKET;

void openRawSockets()
{
    int off = 0;
    int32_t index = static_cast<int32_t>(device.index);
    rawEthernet = OSSA_socket(AF_RAWETH, SOCK_RAWETH, kRawEtherType);
    if (rawEthernet == INVALID_SOCKET ||
        OSSA_setsockopt(rawEthernet, SOL_SOCKET, static_cast<int>(SO_IFINDEX), &index, sizeof index) != 0)
        vornet_fuzz::fail("the raw Ethernet socket cannot be opened");
    for (RawSocket& r : rawSockets) {
        r.s = OSSA_socket(r.family, SOCK_RAW, r.protocol);
        if (r.s == INVALID_SOCKET || OSSA_setsockopt(r.s, SOL_SOCKET, SO_BLOCKING, &off, sizeof off) != 0 ||
            (r.receiveBuffer != 0 &&
             OSSA_setsockopt(r.s, SOL_SOCKET, SO_RCVBUF, &r.receiveBuffer, sizeof r.receiveBuffer) != 0))
            vornet_fuzz::fail("a raw socket cannot be opened");
    }
}

// The stack and its clock, started once, then the address bound on the device; the runner
// gets a descriptor session and the UDP sockets are bound.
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
    llExit();
    if (binding == nullptr || NtAddStaticGateway(0, 0, kGateway) == nullptr)
        vornet_fuzz::fail("the address or the default route cannot be set");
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
    if (fdOpenSession(TaskSelf()) != 1 || TaskGetEnv(TaskSelf(), 0) == nullptr)
        vornet_fuzz::fail("the runner has no descriptor session");
    for (int i = 0; i < 2; ++i)
        if ((datagrams[i] = openService(kFamilies[i], SOCK_DGRAM)) == INVALID_SOCKET)
            vornet_fuzz::fail("the UDP service cannot be bound");
    if (kRawSockets)
        openRawSockets();
}

uint8_t serviceBuffer[kMaxFrameBytes];

// Reads what waits on the raw sockets (the small one too at an input's end); never waits.
void readRawSockets(bool inputEnd)
{
    for (const RawSocket& r : rawSockets) {
        if (r.receiveBuffer != 0 && !inputEnd)
            continue;
        sockaddr_in6 from{};
        int fromLen = sizeof from;
        while (OSSA_recvfrom(r.s, serviceBuffer, sizeof serviceBuffer, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLen) >= 0)
            fromLen = sizeof from;
    }
    // A raw Ethernet socket has no non-blocking mode: it is read while select finds it readable.
    for (;;) {
        OSSA_fd_set rd = {1, {rawEthernet}};
        timeval now = {0, 0};
        if (fdSelect(0, &rd, nullptr, nullptr, &now) <= 0)
            break;
        void* frame = nullptr;
        void* hFrag = nullptr;
        const int n = OSSA_recvnc(rawEthernet, &frame, 0, &hFrag);
        if (hFrag != nullptr)
            OSSA_recvncfree(hFrag);
        if (n <= 0)
            break;
    }
}

// Echoes what waits on the UDP sockets and on the connections, takes in new connections and
// shuts the sending half of those whose peer has finished or whose data read at once begins
// with kCloseByte (so that this side closes first); never waits.
void serve()
{
    for (SOCKET s : datagrams) {
        sockaddr_in6 from{};
        int fromLen = sizeof from;
        const int n = OSSA_recvfrom(s, serviceBuffer, sizeof serviceBuffer, 0, reinterpret_cast<sockaddr*>(&from),
                                    &fromLen);
        if (n >= 0)
            OSSA_sendto(s, serviceBuffer, n, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
    // Connections past kMaxConnections wait in their listener, which takes them with it at the end.
    for (int i = 0; i < 2; ++i) {
        while (connectionCount < kMaxConnections) {
            SOCKET c = OSSA_accept(listeners[i], nullptr, nullptr);
            if (c == INVALID_SOCKET)
                break;
            connections[connectionCount++] = {c, kFamilies[i], false};
            int off = 0;
            if (OSSA_setsockopt(c, SOL_SOCKET, SO_BLOCKING, &off, sizeof off) != 0)
                vornet_fuzz::fail("an accepted connection cannot be made non-blocking");
        }
    }
    for (int i = 0; i < connectionCount; ++i) {
        Connection& c = connections[i];
        uint8_t urgent;
        OSSA_recv(c.s, &urgent, 1, MSG_OOB);
        const int n = OSSA_recv(c.s, serviceBuffer, sizeof serviceBuffer, 0);
        if (n > 0)
            OSSA_send(c.s, serviceBuffer, n, 0);
        if ((n == 0 || (n > 0 && serviceBuffer[0] == kCloseByte)) && !c.shut) {
            c.shut = true;
            OSSA_shutdown(c.s, SHUT_WR);
        }
    }
}

// The TCP block of a connection's socket, of either family (under the kernel lock).
TCPPROT* tcpOf(const Connection& c)
{
    FILEDESC* fd = fdint_lookup(c.s);
    if (fd == nullptr)
        return nullptr;
    void* tp = c.family == AF_INET6 ? reinterpret_cast<SOCK6*>(fd)->hTP : reinterpret_cast<SOCK*>(fd)->hTP;
    return static_cast<TCPPROT*>(tp);
}

// Every connection of the input dropped (a reset sent, as an abortive close would), the
// listeners closed with their half-open and unaccepted connections.
void dropConnections()
{
    for (int i = 0; i < connectionCount; ++i) {
        llEnter();
        if (TCPPROT* pt = tcpOf(connections[i]); pt != nullptr && pt->t_state != TSTATE_CLOSED)
            TcpDrop(pt, OSSA_ECONNABORTED);
        llExit();
        fdClose(connections[i].s);
    }
    connectionCount = 0;
    for (SOCKET& s : listeners) {
        fdClose(s);
        s = INVALID_SOCKET;
    }
}

// What an input may still wait, in kernel ticks.
constexpr uint32_t kWaitBudgetTicks = 12000;
uint32_t waitLeft;

// One record of the input: a frame, or a wait.
void receive(Input& in)
{
    const uint16_t header = static_cast<uint16_t>(in.byte() << 8 | in.byte());
    if ((header & kLengthMask) == 0) {
        const uint32_t n = (header >> kWaitShift) & kWaitMask;
        const uint32_t wait = std::min(n * n * kWaitTicks, waitLeft);
        waitLeft -= wait;
        TaskSleep(wait);
        return;
    }
    const uint32_t bytes = (header & kLengthMask) % (kMaxFrameBytes + 1);
    PBM_Handle p = PBM_alloc(kFrameOffset + bytes);
    if (p == nullptr)
        return;   // the pool is spent: the frame is lost, as a driver would lose it
    p->DataOffset = kFrameOffset;
    uint8_t* frame = p->pDataBuffer + p->DataOffset;
    in.copy(frame, bytes);
    p->ValidLen = bytes;
    p->hIFRx = &device;
    if (header & kFixUp)
        fixUp(frame, bytes);
    llEnter();
    DREBReceivePacket(p);
    llExit();
}

}  // namespace

// The interface table the stack's start reads.
DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};

// The stack's task hooks, as an image installs them, so that sockets have their sessions.
void vornet_fuzz::startUp()
{
    zel_korvo_knl_Task_hooks__A[kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(kStackHookSet);
}

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    constexpr int kMaxRecords = 16;
    startStackOnce();
    latestIss = 0;   // an input's segments count from its own connections' numbers only
    waitLeft = kWaitBudgetTicks;
    for (int i = 0; i < 2; ++i)
        if ((listeners[i] = openService(kFamilies[i], SOCK_STREAM)) == INVALID_SOCKET)
            vornet_fuzz::fail("the TCP service cannot listen");
    Input in(bytes);
    for (int i = 0; i < kMaxRecords && !in.empty(); ++i) {
        receive(in);
        serve();
        if (kRawSockets)
            readRawSockets(false);
    }
    if (kRawSockets)
        readRawSockets(true);
    dropConnections();
}
