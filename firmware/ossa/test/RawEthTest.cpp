// Raw Ethernet sockets on a running stack: creation refusals and the one-socket-per-EtherType
// rule, frames in whole through the no-copy receive and out byte for byte, the drops counted by
// name, size limits, shutdown, options and the time-stamp callback, waiting and waking, the
// shells left by the stack's stop, and a socket whose VLAN device went.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvo/testing/TaskControl.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/os/osif.h"
#include "ossa/stack/raweth/raweth.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/IpFixture.h"
#include "ossa/test/SockFixture.h"

using namespace korvo_testing;
using namespace ossa_testing;

namespace {

constexpr uint16_t kType = OKU_ETHERTYPE_LOCAL_EXPERIMENTAL;

// SO_RCVTIMEO takes exactly 8 bytes in these tests. The fixed 32-bit fields give that size even
// where the host's own timeval is wider.
struct timeval32 {
    int32_t tv_sec;
    int32_t tv_usec;
};

// A frame of `type` from the peer, `total` bytes long, its payload counting up.
Bytes frame_of(uint16_t type, size_t total, const Bytes& dst = kOurMac)
{
    // The 14 bytes are the Ethernet header, so a total of 100 gives 86 payload bytes. A total
    // below 14 would wrap around as an unsigned size.
    Bytes payload(total - 14);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    return ether(dst, kPeerMac, type, payload);
}

// Runs each test on a started stack with a descriptor session for the current task. Sockets made
// through raw() are collected in a list and closed at the end, so a test must not close those
// itself.
class RawEthTest : public IpStackTest {
protected:
    void SetUp() override
    {
        IpStackTest::SetUp();
        ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
    }
    void TearDown() override
    {
        // Teardown reverses the setup: descriptors go first, then the session they were used in,
        // and the stack last.
        for (SOCKET s : open) fdClose(s);
        open.clear();
        fdCloseSession(TaskSelf());
        IpStackTest::TearDown();
    }
    // An ifindex of 0 skips the option call and leaves the socket without an interface, the state
    // that the ENXIO cases need.
    SOCKET raw(uint16_t type = kType, uint32_t ifindex = 0)
    {
        SOCKET s = OSSA_socket(AF_RAWETH, SOCK_RAWETH, type);
        EXPECT_NE(s, INVALID_SOCKET);
        open.push_back(s);
        if (ifindex) EXPECT_EQ(set_int(s, SO_IFINDEX, static_cast<int32_t>(ifindex)), 0);
        return s;
    }
    int set_int(SOCKET s, uint32_t op, int32_t v, int size = 4)
    {
        return OSSA_setsockopt(s, SOL_SOCKET, static_cast<int>(op), &v, size);
    }
    // The next frame, or an empty one when the call returned no packet.
    Bytes recv_frame(SOCKET s, int* result = nullptr)
    {
        void* buf = nullptr;
        void* h = nullptr;
        int n = OSSA_recvnc(s, &buf, 0, &h);
        if (result) *result = n;
        Bytes f;
        // The bytes are copied before the handle is given back, because buf points into the
        // received packet and not into memory of the caller.
        if (n > 0 && h) f.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + n);
        OSSA_recvncfree(h);
        return f;
    }
    std::vector<SOCKET> open;
};

TEST_F(RawEthTest, CreationRefusals)
{
    const struct {
        const char* what;
        int domain, type, protocol, error;
    } cases[] = {
        {"IPv4's EtherType", AF_RAWETH, SOCK_RAWETH, OKU_ETHERTYPE_IPV4, OSSA_EINVAL},
        {"IPv6's EtherType", AF_RAWETH, SOCK_RAWETH, OKU_ETHERTYPE_IPV6, OSSA_EINVAL},
        {"the VLAN tag", AF_RAWETH, SOCK_RAWETH, OKU_ETHERTYPE_VLAN, OSSA_EINVAL},
        {"PPPoE discovery", AF_RAWETH, SOCK_RAWETH, OKU_ETHERTYPE_PPPOE_DISCOVERY, OSSA_EINVAL},
        {"PPPoE session", AF_RAWETH, SOCK_RAWETH, OKU_ETHERTYPE_PPPOE_SESSION, OSSA_EINVAL},
        {"EtherType 0", AF_RAWETH, SOCK_RAWETH, 0, OSSA_EINVAL},
        {"a datagram type", AF_RAWETH, SOCK_DGRAM, kType, OSSA_ESOCKTNOSUPPORT},
        {"an unknown family", 13, SOCK_RAWETH, kType, OSSA_EPFNOSUPPORT},
    };
    // Each refusal is compared with this count, so a block allocated before the check and not
    // returned would show up in its own case.
    const uint32_t blocks = blocks_in_use();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OSSA_socket(c.domain, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(fdError(), c.error);
        EXPECT_EQ(blocks_in_use(), blocks);
    }
}

TEST_F(RawEthTest, OneSocketPerEtherTypeAndInterface)
{
    // The rule covers the pair of EtherType and interface, and having no interface counts as a
    // value too. A second PTP socket is therefore refused until the first has moved to testDev,
    // after which the unbound place is free again.
    SOCKET first = raw(OKU_ETHERTYPE_PTP);
    EXPECT_EQ(OSSA_socket(AF_RAWETH, SOCK_RAWETH, OKU_ETHERTYPE_PTP), INVALID_SOCKET);   // the first has no interface yet
    EXPECT_EQ(fdError(), OSSA_EADDRINUSE);
    ASSERT_EQ(set_int(first, SO_IFINDEX, static_cast<int32_t>(testDev.index)), 0);
    SOCKET second = raw(OKU_ETHERTYPE_PTP);
    // The second may not take the first one's interface, and so its frames.
    EXPECT_EQ(set_int(second, SO_IFINDEX, static_cast<int32_t>(testDev.index)), -1);
    EXPECT_EQ(fdError(), OSSA_EADDRINUSE);
    // Setting the interface a socket already has must not find the socket itself as the conflict.
    EXPECT_EQ(set_int(first, SO_IFINDEX, static_cast<int32_t>(testDev.index)), 0);   // its own again
    // No device has index 99, and this gives EINVAL, distinct from the EADDRINUSE of an interface
    // that is taken.
    EXPECT_EQ(set_int(second, SO_IFINDEX, 99), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);
}

TEST_F(RawEthTest, FrameArrivesWholeAndGoesOutByteForByte)
{
    SOCKET s = raw(kType, testDev.index);
    const Bytes in = frame_of(kType, 100);
    receive(in);
    EXPECT_EQ(OSSA_raweths.RcvTotal, 1u);
    EXPECT_EQ(recv_frame(s), in);

    // frame_of puts the peer's address in the source field as well. The frame must leave with that
    // source unchanged, which shows that the stack does not fill in its own address on a raw send.
    const Bytes out = frame_of(kType, 64, kPeerMac);
    sent.clear();
    EXPECT_EQ(OSSA_send(s, const_cast<uint8_t*>(out.data()), static_cast<int>(out.size()), 0), 64);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], out);
    EXPECT_EQ(OSSA_raweths.SndTotal, 1u);
}

// A tagged frame from the peer: priority 0, the id, then the inner type.
Bytes tagged_frame(uint16_t id, uint16_t inner)
{
    // The tag goes out in network byte order: id 100 becomes 0x00 0x64, and the zero upper bits of
    // the first byte are priority 0.
    Bytes body = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), static_cast<uint8_t>(inner >> 8),
                  static_cast<uint8_t>(inner)};
    // The body is filled up to 60 bytes including the 4 just written, so the frame is 74 bytes
    // with its Ethernet header.
    body.resize(60, 0x5A);
    return ether(kOurMac, kPeerMac, OKU_ETHERTYPE_VLAN, body);
}

TEST_F(RawEthTest, RefusedFramesAreCounted)
{
    uint8_t map[8] = {};
    const int vlan = VLANAddDevice(testDev.index, 100, 0, map);
    ASSERT_GT(vlan, 0);
    SOCKET onEth0 = raw(kType, testDev.index);
    // This socket matches both the inner type and the VLAN of the last case below. Its buffer
    // staying empty shows that a tagged frame is not handed over by its inner type.
    SOCKET onVlan = raw(OKU_ETHERTYPE_PTP, static_cast<uint32_t>(vlan));
    SOCKET noIf = raw(0x88B6);
    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"an EtherType without a socket", frame_of(0x88B7, 60)},
        {"a socket without an interface", frame_of(0x88B6, 60)},
        {"an unknown VLAN: the tag stays in place", tagged_frame(101, kType)},
        {"a VLAN's frame: put back with its tag", tagged_frame(100, OKU_ETHERTYPE_PTP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of the counters lets each case check its own increase, whatever the cases before
        // it have added.
        const RAWETHSTATS before = OSSA_raweths;
        receive(c.frame);
        EXPECT_EQ(OSSA_raweths.RcvTotal, before.RcvTotal + 1);
        EXPECT_EQ(OSSA_raweths.RcvDrops, before.RcvDrops + 1);
        for (SOCKET s : {onEth0, onVlan, noIf}) {
            // Starting at -1 keeps a status call that writes nothing from passing as an empty
            // buffer.
            int held = -1;
            EXPECT_EQ(fdStatus(s, 1, &held), 0);
            EXPECT_EQ(held, 0);
        }
    }
}

TEST_F(RawEthTest, ReceiveBufferRoomDecides)
{
    SOCKET s = raw(kType, testDev.index);
    // Room is counted in bytes of whole frames, headers included. After 8000 bytes 192 are left,
    // so 300 is refused while a later frame of 192 still fits, as the limit itself is allowed.
    for (int i = 0; i < 8; ++i) receive(frame_of(kType, 1000));   // 8000 of 8192 bytes held
    receive(frame_of(kType, 300));
    EXPECT_EQ(OSSA_raweths.RcvDrops, 1u);
    receive(frame_of(kType, 192));   // exactly fills the buffer
    EXPECT_EQ(OSSA_raweths.RcvDrops, 1u);
    int rcvbuf = 4096;
    EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, 4), -1);   // not while frames wait
    EXPECT_EQ(fdError(), OSSA_EINVAL);
    int size = 0;
    EXPECT_EQ(fdStatus(s, 1, &size), 0);
    EXPECT_EQ(size, 8192);
    // Eight frames of 1000 and the one of 192 make nine. Only when all are read can the buffer
    // size be changed.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(recv_frame(s).empty());
    EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, 4), 0);
    // Four frames take 4000 of the new 4096 bytes and leave 96. The drop count then goes from 1 to
    // 2, the first drop being the 300-byte frame from before.
    receive(frame_of(kType, 1000));
    receive(frame_of(kType, 1000));
    receive(frame_of(kType, 1000));
    receive(frame_of(kType, 1000));
    receive(frame_of(kType, 1000));
    EXPECT_EQ(OSSA_raweths.RcvDrops, 2u);   // the fifth no longer fits
}

TEST_F(RawEthTest, SendChecks)
{
    SOCKET noIf = raw(OKU_ETHERTYPE_PTP);
    SOCKET s = raw(kType, testDev.index);
    // The larger frame has 1500 bytes of payload plus the 14-byte header. It is refused because
    // the header counts toward the limit here, so the largest payload is 1486.
    const Bytes full = frame_of(kType, 1500, kPeerMac), over = frame_of(kType, 1514, kPeerMac);
    // The length is passed apart from the frame so that a case can send just a prefix, such as 13
    // bytes of the 1500.
    auto send = [](SOCKET d, const Bytes& f, size_t n) { return OSSA_send(d, const_cast<uint8_t*>(f.data()), static_cast<int>(n), 0); };
    const struct {
        const char* what;
        SOCKET sock;
        const Bytes* frame;
        size_t len;
        int error;
    } cases[] = {
        {"a frame above the MTU", s, &over, over.size(), OSSA_EMSGSIZE},
        {"less than an Ethernet header", s, &full, 13, OSSA_EINVAL},
        {"no interface", noIf, &full, 60, OSSA_ENXIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        EXPECT_EQ(send(c.sock, *c.frame, c.len), -1);
        EXPECT_EQ(fdError(), c.error);
        EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(send(s, full, full.size()), 1500);   // the MTU counts the whole frame
    // The send buffer size acts as a limit for a single frame: 101 bytes are refused and exactly
    // 100 go out.
    EXPECT_EQ(set_int(s, SO_SNDBUF, 100), 0);
    EXPECT_EQ(send(s, full, 101), -1);
    EXPECT_EQ(fdError(), OSSA_EMSGSIZE);
    EXPECT_EQ(send(s, full, 100), 100);

    // A pending error fails every send until it is read.
    EXPECT_EQ(set_int(s, SO_ERROR, 5), 0);
    // Two rounds are needed, since one failure could not show that sending leaves the error in
    // place. Reading SO_ERROR clears it, and the same send then succeeds.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(send(s, full, 60), -1);
        EXPECT_EQ(fdError(), 5);
    }
    int v = 0, len = 4;
    EXPECT_EQ(OSSA_getsockopt(s, SOL_SOCKET, SO_ERROR, &v, &len), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(send(s, full, 60), 60);

    // This comes last because the socket cannot send any more for the rest of the test.
    EXPECT_EQ(OSSA_shutdown(s, SHUT_WR), 0);
    EXPECT_EQ(send(s, full, 60), -1);
    EXPECT_EQ(fdError(), OSSA_ESHUTDOWN);
}

// The callback gets the packet and no argument of the caller's, so what it sees is kept in a
// global that the test must clear first.
std::vector<Bytes> stamped;
void stamp(PBM_Pkt* p)
{
    // The frame starts DataOffset bytes into the buffer and is ValidLen long. It is copied here so
    // that the record does not depend on the packet's lifetime.
    const uint8_t* b = p->pDataBuffer + p->DataOffset;
    stamped.emplace_back(b, b + p->ValidLen);
}

TEST_F(RawEthTest, TimeStampCallbackSeesEachSentFrame)
{
    SOCKET s = raw(OKU_ETHERTYPE_PTP, testDev.index);
    stamped.clear();
    // The function pointer itself is the option value, with size 0, unlike the other options,
    // which pass the address of a value. A null pointer takes the callback out again, as the
    // second half checks.
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_TIMESTAMPFXN, reinterpret_cast<void*>(stamp), 0), 0);
    const Bytes f = frame_of(OKU_ETHERTYPE_PTP, 90, kPeerMac);
    EXPECT_EQ(OSSA_send(s, const_cast<uint8_t*>(f.data()), 90, 0), 90);
    ASSERT_EQ(stamped.size(), 1u);
    EXPECT_EQ(stamped[0], f);
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_TIMESTAMPFXN, nullptr, 0), 0);
    EXPECT_EQ(OSSA_send(s, const_cast<uint8_t*>(f.data()), 90, 0), 90);
    EXPECT_EQ(stamped.size(), 1u);
}

TEST_F(RawEthTest, OptionSizesAndValues)
{
    SOCKET s = raw(kType, testDev.index);
    // Sixteen bytes cover the largest size used in the tables. Only the first word is changed, so
    // the 8-byte timeout case reads -1 seconds and 0 microseconds.
    uint32_t big[4] = {};
    const struct {
        const char* what;
        uint32_t op;
        int size;
        uint32_t value;
        int error;
    } sets[] = {
        {"priority 8", SO_PRIORITY, 4, 8, OSSA_EINVAL},
        {"priority in 2 bytes", SO_PRIORITY, 2, 3, OSSA_EINVAL},
        {"priority 7", SO_PRIORITY, 4, 7, 0},
        {"priority unset", SO_PRIORITY, 4, 0xFFFF, 0},
        {"interface in 8 bytes", SO_IFINDEX, 8, 1, OSSA_EINVAL},
        {"receive timeout in 4 bytes", SO_RCVTIMEO, 4, 0, OSSA_EINVAL},
        {"a negative send size", SO_SNDBUF, 4, 0xFFFFFFFF, OSSA_EINVAL},
        {"receive buffer 0", SO_RCVBUF, 4, 0, OSSA_EINVAL},
        {"the type", SO_TYPE, 4, 5, OSSA_ENOPROTOOPT},
        {"an IPv4 flag option", SO_REUSEADDR, 4, 1, OSSA_ENOPROTOOPT},
        {"a low-water mark in 2 bytes", SO_RCVLOWAT, 2, 1, OSSA_EINVAL},
        {"a negative receive timeout", SO_RCVTIMEO, 8, 0xFFFFFFFF, OSSA_EINVAL},
        {"a low-water mark of 0 (taken as 1)", SO_RCVLOWAT, 4, 0, 0},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.what);
        big[0] = c.value;
        EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, static_cast<int>(c.op), big, c.size), c.error ? -1 : 0);
        if (c.error) EXPECT_EQ(fdError(), c.error);
    }
    EXPECT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_ERROR, nullptr, 4), -1);
    EXPECT_EQ(fdError(), OSSA_EINVAL);

    // The table above left the priority at 0xFFFF, so it is set to a known value for reading back.
    ASSERT_EQ(set_int(s, SO_PRIORITY, 6), 0);
    const struct {
        const char* what;
        uint32_t op;
        int size, error, sizeAfter;
        uint32_t value;
    } gets[] = {
        {"priority in 4 bytes", SO_PRIORITY, 4, OSSA_EINVAL, 4, 0},
        {"priority in 2 bytes", SO_PRIORITY, 2, 0, 2, 6},
        {"the type", SO_TYPE, 8, 0, 4, SOCK_RAWETH},
        {"the interface", SO_IFINDEX, 4, 0, 4, testDev.index},
        {"the receive size", SO_RCVBUF, 4, 0, 4, 8192},
        {"the receive size in 2 bytes", SO_RCVBUF, 2, OSSA_EINVAL, 2, 0},
        {"the low-water mark", SO_RCVLOWAT, 4, 0, 4, 1},
        {"the time-stamp callback", SO_TIMESTAMPFXN, 4, OSSA_ENOPROTOOPT, 4, 0},
    };
    for (const auto& c : gets) {
        SCOPED_TRACE(c.what);
        // Clearing the word keeps the value of the previous case from passing as this one's.
        big[0] = 0;
        int size = c.size;
        EXPECT_EQ(OSSA_getsockopt(s, SOL_SOCKET, static_cast<int>(c.op), big, &size), c.error ? -1 : 0);
        if (c.error) {
            EXPECT_EQ(fdError(), c.error);
            continue;
        }
        EXPECT_EQ(size, c.sizeAfter);
        EXPECT_EQ(c.sizeAfter == 2 ? big[0] & 0xFFFF : big[0], c.value);
    }

    // 1500 microseconds are 1.5 ms, kept as 2 ms and so read back as 2000. The size goes in as 12
    // and must come back as the 8 bytes used.
    timeval32 tv = {2, 1500};
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, 8), 0);
    timeval32 back = {};
    int size = 12;
    ASSERT_EQ(OSSA_getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &back, &size), 0);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(back.tv_sec, 2);
    EXPECT_EQ(back.tv_usec, 2000);   // microseconds round up to whole milliseconds
}

TEST_F(RawEthTest, ReceiveNeedsAnInterfaceAndTimesOut)
{
    SOCKET noIf = raw(OKU_ETHERTYPE_PTP);
    int result = 0;
    EXPECT_TRUE(recv_frame(noIf, &result).empty());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fdError(), OSSA_ENXIO);

    SOCKET s = raw(kType, testDev.index);
    timeval32 tv = {0, 50000};
    ASSERT_EQ(OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, 8), 0);
    const uint32_t start = now_ticks();
    EXPECT_TRUE(recv_frame(s, &result).empty());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fdError(), OSSA_EWOULDBLOCK);
    // 50000 microseconds are 50 ticks. The wait may end later than that but not earlier, so only
    // the lower bound is checked.
    EXPECT_GE(now_ticks() - start, 50u);

    char b[4];
    EXPECT_EQ(OSSA_recv(s, b, sizeof b, 0), -1);   // frames are read only without a copy
    EXPECT_EQ(fdError(), OSSA_EOPNOTSUPP);
    sockaddr_in a = {};
    EXPECT_EQ(OSSA_bind(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);
}

TEST_F(RawEthTest, AfterShutdownOfTheReceiveSideFramesAreDiscarded)
{
    SOCKET s = raw(kType, testDev.index);
    // This frame is already queued when the receive side shuts down, and it must be gone
    // afterwards: the receive gives 0 and not its 80 bytes.
    receive(frame_of(kType, 80));
    ASSERT_EQ(OSSA_shutdown(s, SHUT_RD), 0);
    int result = 99;
    EXPECT_TRUE(recv_frame(s, &result).empty());
    EXPECT_EQ(result, 0);   // end of data, no packet
    receive(frame_of(kType, 80));
    EXPECT_EQ(OSSA_raweths.RcvTotal, 2u);
    EXPECT_EQ(OSSA_raweths.RcvDrops, 0u);   // taken and discarded, not refused
    int size = 0;
    EXPECT_EQ(fdStatus(s, 1, &size), 0);
    // The status call itself still succeeds, and the size of -1 tells a closed receive side from a
    // buffer that is merely empty.
    EXPECT_EQ(size, -1);
}

// Shared between the waiting task and the test. The test presets waitResult to 99, a value these
// receives do not return, so a task that is still blocked can be recognised.
SOCKET waiting;
int waitResult, waitError;
Bytes waitFrame;
void receive_waiting(qel_UArg, qel_UArg)
{
    void* buf = nullptr;
    void* h = nullptr;
    waitResult = OSSA_recvnc(waiting, &buf, 0, &h);
    // The error is read directly after the receive, so that freeing the handle has no part in the
    // value.
    waitError = fdError();
    if (waitResult > 0) waitFrame.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + waitResult);
    OSSA_recvncfree(h);
}

TEST_F(RawEthTest, ReceiveWaitsWithoutLimitUntilAFrameArrives)
{
    waiting = raw(kType, testDev.index);
    FDPOLLITEM item = {waiting, FD_EVENT_READ, 0};
    EXPECT_EQ(fdPoll(&item, 1, 0), 0);
    waitResult = 99;
    start_task(6, receive_waiting);   // above the stack task: it blocks at once
    // No receive timeout was set, so even 10000 ticks must not end the wait.
    TaskSleep(10000);
    EXPECT_EQ(waitResult, 99);
    const Bytes in = frame_of(kType, 70);
    receive(in);
    TaskSleep(1);
    EXPECT_EQ(waitResult, 70);
    EXPECT_EQ(waitFrame, in);
    // The task has finished its single receive, so this second frame stays queued and makes the
    // descriptor readable.
    receive(in);
    EXPECT_EQ(fdPoll(&item, 1, 0), 1);
    EXPECT_EQ(item.eventsDetected, FD_EVENT_READ);
}

// A VLAN deleted while a task waits on a raw socket of it: the waiter wakes and fails as a
// receive on a socket without an interface does.
TEST_F(RawEthTest, AWaiterOnADeletedVlanWakesToAnError)
{
    uint8_t map[8] = {};
    const int vlan = VLANAddDevice(testDev.index, 100, 0, map);
    ASSERT_GT(vlan, 0);
    waiting = raw(kType, static_cast<uint32_t>(vlan));
    waitResult = 99;
    start_task(6, receive_waiting);   // above the stack task: it blocks at once
    // Deleting the device succeeds although a socket still refers to it and a task is blocked on
    // that socket.
    EXPECT_EQ(VLANDelDevice(vlan), 0);
    TaskSleep(1);
    EXPECT_EQ(waitResult, -1);
    EXPECT_EQ(waitError, OSSA_ENXIO);
}

TEST_F(RawEthTest, StackStopLeavesAShellUntilTheDescriptorCloses)
{
    // Created without raw() because the test closes the descriptor itself and expects that close
    // to return -1. The list in the fixture would close it a second time.
    waiting = OSSA_socket(AF_RAWETH, SOCK_RAWETH, kType);
    ASSERT_EQ(set_int(waiting, SO_IFINDEX, static_cast<int32_t>(testDev.index)), 0);
    waitResult = 99;
    start_task(6, receive_waiting);
    // The cleanup is called directly under the kernel lock, so the rest of the stack keeps running
    // and can still be given a frame below.
    llEnter();
    RawEthSockPcbCleanup();
    llExit();
    TaskSleep(1);
    EXPECT_EQ(waitResult, -1);
    EXPECT_EQ(waitError, OSSA_ENETDOWN);   // the waiter woke to a live record and learns why
    // Taken after the cleanup, so it still includes the shell. The failed send must leave the
    // count alone, and the close must lower it.
    const uint32_t before = blocks_in_use();
    receive(frame_of(kType, 80));
    EXPECT_EQ(OSSA_raweths.RcvDrops, 1u);   // out of the list
    char b = 0;
    EXPECT_EQ(OSSA_send(waiting, &b, 1, 0), -1);
    EXPECT_EQ(fdError(), OSSA_EBADF);
    EXPECT_EQ(blocks_in_use(), before);   // the shell lives on
    EXPECT_EQ(fdClose(waiting), -1);
    EXPECT_LT(blocks_in_use(), before);   // and goes with the descriptor's close
}

TEST_F(RawEthTest, SocketOnARemovedVlanLosesItsInterface)
{
    const int index = VLANAddDevice(testDev.index, 100, 0, const_cast<uint8_t*>(std::vector<uint8_t>(8, 0).data()));
    ASSERT_GT(index, 0);
    SOCKET s = raw(kType, static_cast<uint32_t>(index));
    ASSERT_EQ(VLANDelDevice(index), 0);
    const Bytes f = frame_of(kType, 60, kPeerMac);
    EXPECT_EQ(OSSA_send(s, const_cast<uint8_t*>(f.data()), 60, 0), -1);
    EXPECT_EQ(fdError(), OSSA_ENXIO);
    // Preset to 7 so that the expected 0 has to be written by the call. The socket stays open and
    // answers options, but its interface now reads as none.
    uint32_t ifindex = 7;
    int size = 4;
    EXPECT_EQ(OSSA_getsockopt(s, SOL_SOCKET, SO_IFINDEX, &ifindex, &size), 0);
    EXPECT_EQ(ifindex, 0u);
}

}  // namespace
