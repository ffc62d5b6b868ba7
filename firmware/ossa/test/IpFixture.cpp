// The running stack of the IPv4 tests (see IpFixture.h).
#include "ossa/test/IpFixture.h"

#include <cstring>

#include "korvo/knl/Clock.h"
#include "korvo/testing/KernelTest.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/node/node.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/test/TestNetDevice.h"
#include "qel/runtime/Error.h"

namespace ossa_testing {

// Each test gets its own run of the stack: SetUp starts stack_task, waits on booted, then binds
// our address, and TearDown unbinds, stops the run and waits on stopped. Frames go in through
// receive, which copies them into a packet and hands it to DREBReceivePacket under the kernel
// lock. What the stack transmits comes back through dev_send into sent, and hook fills reports.
// The builders nest from the inside out, for example echo_request into ipv4 into ether, and each
// computes its own checksum or length from what it is given.
NETIF_DEVICE testDev;
std::vector<Bytes> sent;
std::vector<Report> reports;

namespace {

constexpr int kStackTaskPriority = 5;
// Shared with stack_task, which gets no arguments, so SetUp fills it before creating the task and
// TearDown frees it after stopped.
void* cfg;
void* booted;    // posted by the run's start hook
void* stopped;   // posted when the run returned

// Owns the packet: the frame is copied out before PBM_free, so the entries in sent stay valid
// after the stack has moved on.
int dev_send(NETIF_DEVICE*, PBM_Handle p)
{
    const uint8_t* b = p->pDataBuffer + p->DataOffset;
    sent.emplace_back(b, b + p->ValidLen);
    PBM_free(p);
    return 0;
}

int dev_init(STKEVENT_Handle h)
{
    return registerTestNetDevice(testDev, h, kOurMac.data(), {.send = dev_send});
}

// For RTCMSG_DUPIP the second parameter is recorded as 0, so tests can compare just msg and p1
// there.
void hook(uint32_t msg, uintptr_t p1, uintptr_t p2)
{
    reports.push_back({msg, static_cast<uint32_t>(p1), msg == RTCMSG_DUPIP ? 0u : static_cast<uint32_t>(p2)});
}

// The hook is added before booted is posted, so it is in place when SetUp continues.
void net_start()
{
    llEnter();
    RTCAddHook(hook);
    llExit();
    SemPost(booted);
}
void net_stop() {}
void net_ip(uint32_t, uint32_t, uint32_t) {}

void stack_task(uintptr_t, uintptr_t)
{
    NC_NetStart(cfg, net_start, net_stop, net_ip);
    SemPost(stopped);
}

// The second pass takes in the carry of the first: 0x1FFFF becomes 0x10000, then 1, and the result
// is 0xFFFE.
uint16_t fold(uint32_t sum)
{
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The Internet checksum of b (as a value in network order, high byte first).
uint16_t inet_checksum(const Bytes& b)
{
    uint32_t sum = 0;
    // An odd last byte counts as the high half of a word padded with 0: 12 34 56 (hex) sums to
    // 0x1234 + 0x5600 = 0x6834.
    for (size_t i = 0; i < b.size(); i += 2) sum += static_cast<uint32_t>(b[i] << 8 | (i + 1 < b.size() ? b[i + 1] : 0));
    return fold(sum);
}

void put16(Bytes& b, size_t at, uint16_t v)
{
    (void)b.at(at + 1);
    OKU_putBe16(b.data() + at, v);
}

void append(Bytes& b, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) b.push_back(p[i]);
}
void append(Bytes& b, const Bytes& more) { append(b, more.data(), more.size()); }
// Copies w as it lies in memory; addresses are already in network order, so swapping here would
// reverse them.
void append_word(Bytes& b, uint32_t w) { append(b, reinterpret_cast<const uint8_t*>(&w), 4); }

}  // namespace

// Both addresses must be 6 bytes, or the type would not follow them. A 36-byte datagram makes 50
// bytes and gets 10 bytes of padding, so receivers must go by the IPv4 total length.
Bytes ether(const Bytes& dst, const Bytes& src, uint16_t type, const Bytes& payload)
{
    Bytes f = dst;
    append(f, src);
    f.resize(OKU_ETH_HEADER_LEN);
    OKU_putBe16(f.data() + OKU_ETH_TYPE_OFFSET, type);
    append(f, payload);
    while (f.size() < 60) f.push_back(0);   // the wire's minimum frame
    return f;
}

Bytes ipv4(const Ipv4Spec& s, const Bytes& payload)
{
    const size_t hl = 20 + s.options.size();
    Bytes h(20, 0);
    // The length field counts 4-byte words, so options must come padded to a multiple of 4: 4
    // option bytes give 24 / 4 = 6 and a first byte of 0x46.
    h[0] = static_cast<uint8_t>(0x40 | (hl / 4));
    put16(h, 2, static_cast<uint16_t>(hl + payload.size()));
    put16(h, 4, s.id);
    put16(h, 6, s.flagoff);
    h[8] = s.ttl;
    h[9] = s.proto;
    // Dropping the last eight zero bytes lets the addresses be appended at offsets 12 and 16.
    h.resize(12);   // the checksum stays 0 until the header is complete
    append_word(h, s.src);
    append_word(h, s.dst);
    append(h, s.options);
    // Summed after the options but before the payload, because the IPv4 checksum covers the header
    // alone.
    put16(h, 10, inet_checksum(h));
    append(h, payload);
    return h;
}

Bytes icmp(uint8_t type, uint8_t code, const Bytes& body)
{
    Bytes m = {type, code, 0, 0};
    append(m, body);
    put16(m, 2, inet_checksum(m));
    return m;
}

// The message is dataBytes + 8 long, which is why tests aiming at an exact message size subtract
// 8.
Bytes echo_request(uint16_t id, uint16_t seq, size_t dataBytes)
{
    Bytes body(4 + dataBytes);
    put16(body, 0, id);
    put16(body, 2, seq);
    for (size_t i = 0; i < dataBytes; ++i) body[4 + i] = static_cast<uint8_t>(i);
    return icmp(8, 0, body);
}

Bytes arp(uint16_t op, const Bytes& senderMac, uint32_t senderIp, const Bytes& targetMac, uint32_t targetIp)
{
    Bytes a = {0, 1, 8, 0, 6, 4, 0, 0};
    put16(a, 6, op);
    append(a, senderMac);
    append_word(a, senderIp);
    append(a, targetMac);
    append_word(a, targetIp);
    return a;
}

Bytes udp(uint16_t sport, uint16_t dport, const std::string& data, uint32_t src, uint32_t dst)
{
    const uint16_t len = static_cast<uint16_t>(8 + data.size());
    Bytes d = {static_cast<uint8_t>(sport >> 8), static_cast<uint8_t>(sport), static_cast<uint8_t>(dport >> 8),
               static_cast<uint8_t>(dport), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0, 0};
    d.insert(d.end(), data.begin(), data.end());
    // The pseudo-header adds protocol 17 and the length, which is counted again as a field of d
    // below.
    uint32_t sum = 17 + len;
    for (uint32_t ip : {src, dst}) {
        // Host order gives the halves the same high-byte-first value as the words summed from d.
        const uint32_t h = HNC32(ip);
        sum += (h >> 16) + (h & 0xFFFF);
    }
    for (size_t i = 0; i < d.size(); i += 2) sum += static_cast<uint32_t>(d[i] << 8 | (i + 1 < d.size() ? d[i + 1] : 0));
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    uint16_t c = static_cast<uint16_t>(~sum);
    // A UDP checksum of 0 means that none was computed, so a computed 0 is sent as 0xFFFF.
    if (c == 0) c = 0xFFFF;
    d[6] = static_cast<uint8_t>(c >> 8);
    d[7] = static_cast<uint8_t>(c);
    return d;
}

uint16_t be16(const Bytes& b, size_t at)
{
    (void)b.at(at + 1);
    return OKU_getBe16(b.data() + at);
}

uint32_t word(const Bytes& b, size_t at)
{
    uint32_t w;
    (void)b.at(at + 3);
    // Copied bytewise because offsets need not be aligned: the source address in a frame lies at
    // 14 + 12 = 26.
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

void IpStackTest::SetUpTestSuite()
{
    // The start-up task's clock: the stack clock function every 100 ticks, once for all suites
    // (a second clock would run the stack's time twice as fast).
    static bool started;
    if (started) return;
    started = true;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 100;
    p.startFlag = qel_TRUE;
    ASSERT_NE(zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock), nullptr);
    // Both semaphores outlive the single tests; a run posts each once and the fixture takes each
    // once, so they are back at 0 for the next.
    booted = SemCreate(0);
    stopped = SemCreate(0);
}

void IpStackTest::SetUp()
{
    sent.clear();
    reports.clear();
    DREBDeviceTable[0].init = dev_init;
    ASSERT_EQ(NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT), 0);
    cfg = CfgNew();
    // The entries must be in before the task exists, as NC_NetStart works from cfg.
    configure(cfg);
    ASSERT_NE(TaskCreate(stack_task, "stack", kStackTaskPriority, 16384, 0, 0, 0), nullptr);
    // The bounded wait turns a stack that does not boot into a failed test instead of a hang.
    ASSERT_EQ(SemPend(booted, 10000), 1);
    llEnter();
    binding = BindNew(&testDev, kOurIp, kOurMask);
    llExit();
    ASSERT_NE(binding, nullptr);
}

void IpStackTest::TearDown()
{
    llEnter();
    if (binding) BindFree(binding);
    llExit();
    NC_NetStop(0);
    // stack_task uses cfg until NC_NetStart returns, so nothing may be freed before this wait
    // ends.
    SemPend(stopped, OSSA_WAIT_FOREVER);
    // Every route was given back: the shut-down could free the whole tree.
    EXPECT_EQ(pRoot, nullptr);
    CfgFree(cfg);
    NC_SystemClose();
    DREBDeviceTable[0].init = nullptr;
    TaskSetPri(TaskSelf(), korvo_testing::kRunnerPriority);
}

void* IpStackTest::config() const { return cfg; }

void IpStackTest::receive(const Bytes& frame)
{
    llEnter();
    receive_locked(frame);
    llExit();
}

void IpStackTest::receive_locked(const Bytes& frame)
{
    // The 64 extra bytes cover the 30 in front of the frame and leave 34 behind it.
    PBM_Handle p = PBM_alloc(static_cast<uint32_t>(frame.size()) + 64);
    ASSERT_NE(p, nullptr);
    // With the 14-byte Ethernet header, the IPv4 header starts at 30 + 14 = 44, a multiple of 4.
    p->DataOffset = 30;   // drivers place frames so that the IPv4 header behind them is word aligned
    std::memcpy(p->pDataBuffer + p->DataOffset, frame.data(), frame.size());
    p->ValidLen = static_cast<uint32_t>(frame.size());
    p->hIFRx = &testDev;
    DREBReceivePacket(p);
}

// Returns -1 if no packet could be had, otherwise the result of IPTxPacket; the lock is held just
// for the transmit.
int IpStackTest::send_ip(uint32_t dst, const Bytes& payload, uint32_t flags, uint32_t src)
{
    Ipv4Spec s;
    s.src = src;
    s.dst = dst;
    Bytes d = ipv4(s, payload);
    PBM_Handle p = DREBCreatePacket(static_cast<uint32_t>(d.size()));
    if (!p) return -1;
    std::memcpy(p->pDataBuffer + p->DataOffset, d.data(), d.size());
    p->ValidLen = static_cast<uint32_t>(d.size());
    llEnter();
    int rc = IPTxPacket(p, flags);
    llExit();
    return rc;
}

// Operation 2 is an ARP reply; it is injected without waiting for the stack to ask.
void IpStackTest::peer_answers_arp(uint32_t ip, const Bytes& mac)
{
    receive(ether(kOurMac, mac, OKU_ETHERTYPE_ARP, arp(2, mac, ip, kOurMac, kOurIp)));
}

// Returns copies, so a test may clear sent and still read them.
std::vector<Bytes> IpStackTest::sent_of_type(uint16_t ethertype) const
{
    std::vector<Bytes> out;
    for (const Bytes& f : sent)
        if (be16(f, OKU_ETH_TYPE_OFFSET) == ethertype) out.push_back(f);
    return out;
}

}  // namespace ossa_testing
