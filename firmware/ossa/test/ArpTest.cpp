// ARP on a running stack: the gratuitous request on binding, requests answered and senders
// learnt, a silent neighbour's five requests, hold-down and recovery, the bounded wait queue,
// static entries, and the ARP packets that are dropped by name.
#include <gtest/gtest.h>

#include "korvo/knl/Task.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/icmp/icmp.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/rtc/rtc.h"
#include "ossa/test/IpFixture.h"

using namespace ossa_testing;

namespace {

class ArpTest : public IpStackTest {
protected:
    int requests_for(uint32_t ip) const
    {
        int n = 0;
        for (const Bytes& f : sent_of_type(OKU_ETHERTYPE_ARP))
            n += be16(f, 20) == ARP_OP_REQUEST && word(f, 38) == ip;
        return n;
    }
    int reported(uint32_t msg, uint32_t ip) const
    {
        int n = 0;
        for (const Report& r : reports) n += r.msg == msg && r.p1 == ip;
        return n;
    }
    RT* host_route(uint32_t ip)
    {
        llEnter();
        auto* r = static_cast<RT*>(RtFind(RTCALL_DIRECT, ip));
        if (r) RtDeRef(r);   // the table keeps it; the test only looks
        llExit();
        return r;
    }
    uint32_t status_of(uint32_t ip)
    {
        RT* r = host_route(ip);
        return r && r->hLLI ? static_cast<LLI*>(r->hLLI)->Status : 0xFFFFFFFF;
    }
    const Bytes ping = echo_request(1, 1, 8);
};

TEST_F(ArpTest, BindingAnnouncesTheAddressWithAGratuitousRequest)
{
    auto arps = sent_of_type(OKU_ETHERTYPE_ARP);
    ASSERT_EQ(arps.size(), 1u);
    const Bytes& f = arps[0];
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kBroadcastMac);
    EXPECT_EQ(be16(f, 20), ARP_OP_REQUEST);
    EXPECT_EQ(word(f, 28), kOurIp);   // sender address
    EXPECT_EQ(word(f, 38), kOurIp);   // target address
}

TEST_F(ArpTest, RequestForOurAddressIsAnsweredAndTheSenderLearnt)
{
    sent.clear();
    receive(ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, kPeerMac, kPeerIp, Bytes(6, 0), kOurIp)));
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& f = sent[0];
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), kPeerMac);
    EXPECT_EQ(be16(f, 20), ARP_OP_REPLY);
    EXPECT_EQ(Bytes(f.begin() + 22, f.begin() + 28), kOurMac);
    EXPECT_EQ(word(f, 28), kOurIp);
    EXPECT_EQ(word(f, 38), kPeerIp);
    EXPECT_EQ(status_of(kPeerIp), LLISTAT_VALID);
    // A probe (sender 0) and a sender off our network are answered but not learnt.
    for (uint32_t sender : {0u, IPN_ADDR(10, 0, 0, 7)}) {
        sent.clear();
        receive(ether(kBroadcastMac, kGatewayMac, OKU_ETHERTYPE_ARP, arp(1, kGatewayMac, sender, Bytes(6, 0), kOurIp)));
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(host_route(sender), nullptr);
    }
}

TEST_F(ArpTest, SilentNeighbourGetsFiveRequestsGoesDownAndComesBack)
{
    sent.clear();
    EXPECT_EQ(send_ip(kPeerIp, ping), 0);
    EXPECT_EQ(requests_for(kPeerIp), 1);   // at once
    TaskSleep(7000);
    EXPECT_EQ(requests_for(kPeerIp), 5);
    EXPECT_EQ(reported(RTCMSG_DOWN, kPeerIp), 1);
    EXPECT_EQ(status_of(kPeerIp), LLISTAT_DOWN);
    // The waiting packet came back as host unreachable, looped to our own source.
    EXPECT_EQ(OSSA_ICMPIn[ICMP_UNREACH], 1u);
    EXPECT_EQ(send_ip(kPeerIp, ping), IPTX_EHOSTDOWN);
    TaskSleep(_ipcfg.RtArpDownTime * 1000);
    EXPECT_EQ(reported(RTCMSG_UP, kPeerIp), 1);
    EXPECT_EQ(status_of(kPeerIp), LLISTAT_IDLE);
    // The neighbour answers the next resolution: the waiting packet leaves to its MAC.
    sent.clear();
    EXPECT_EQ(send_ip(kPeerIp, ping), 0);
    peer_answers_arp();
    auto ips = sent_of_type(OKU_ETHERTYPE_IPV4);
    ASSERT_EQ(ips.size(), 1u);
    EXPECT_EQ(Bytes(ips[0].begin(), ips[0].begin() + 6), kPeerMac);
}

TEST_F(ArpTest, ANeighbourInUseIsRevalidatedWhenItsRouteReachesItsTime)
{
    EXPECT_EQ(send_ip(kPeerIp, ping), 0);
    peer_answers_arp();
    int answered = requests_for(kPeerIp);
    const uint32_t seconds = _ipcfg.RtCloneTimeout + 30;
    for (uint32_t t = 0; t < seconds; t += 2) {
        TaskSleep(2000);
        EXPECT_EQ(send_ip(kPeerIp, ping), 0);
        if (requests_for(kPeerIp) > answered) {
            peer_answers_arp();
            answered = requests_for(kPeerIp);
        }
    }
    EXPECT_GE(answered, 2);   // at least one revalidation
    EXPECT_EQ(reported(RTCMSG_EXPIRED, kPeerIp), 0);
    EXPECT_EQ(reported(RTCMSG_DOWN, kPeerIp), 0);
    EXPECT_EQ(status_of(kPeerIp), LLISTAT_VALID);
}

TEST_F(ArpTest, WaitQueueKeepsTheNewestPacketsOfAnUnresolvedNeighbour)
{
    const uint32_t sends = LLI_MAX_QUEUED + 3;
    for (uint32_t i = 0; i < sends; ++i) EXPECT_EQ(send_ip(kPeerIp, echo_request(1, static_cast<uint16_t>(i), 8)), 0);
    EXPECT_EQ(OSSA_llistats.QueueOverflow, 3u);
    sent.clear();
    peer_answers_arp();
    auto ips = sent_of_type(OKU_ETHERTYPE_IPV4);
    ASSERT_EQ(ips.size(), LLI_MAX_QUEUED);
    EXPECT_EQ(be16(ips[0], 14 + 20 + 6), 3);   // the oldest kept: sequence 3
    OSSA_llistats.QueueOverflow = 0;
}

// Short of memory, ARP lets every pending resolution go with its waiting packets; the next
// packet starts a new one.
TEST_F(ArpTest, LowMemoryDropsPendingResolutionsAndTheirPacketsAndTheNextPacketStartsAnew)
{
    EXPECT_EQ(send_ip(kPeerIp, ping), 0);
    ASSERT_GE(status_of(kPeerIp), static_cast<uint32_t>(LLISTAT_RESOLVING));
    ASSERT_LT(status_of(kPeerIp), static_cast<uint32_t>(LLISTAT_FAILED));
    llEnter();
    ExecLowResource();
    llExit();
    EXPECT_EQ(status_of(kPeerIp), static_cast<uint32_t>(LLISTAT_IDLE));
    sent.clear();
    peer_answers_arp();
    EXPECT_TRUE(sent_of_type(OKU_ETHERTYPE_IPV4).empty());   // the waiting ping went with the resolution
    sent.clear();
    EXPECT_EQ(send_ip(kPeerIp, ping), 0);
    EXPECT_EQ(sent_of_type(OKU_ETHERTYPE_IPV4).size(), 1u);   // learnt from the answer: straight out
}

// A packet handed to ARP for an interface without address resolution is refused: said at the
// error level, freed and counted, nothing sent.
TEST_F(ArpTest, AnInterfaceWithoutArpRefusesResolutionAndFreesThePacket)
{
    DebugLevels errors(DBG_ERROR, DBG_NONE);
    korvo_testing::TraceCapture trace;
    PBM_Pkt* p = DREBCreatePacket(64);
    ASSERT_NE(p, nullptr);
    p->ValidLen = 64;
    p->hIFTx = &testDev;
    const uint32_t dropped = OSSA_llistats.TxDropped;
    sent.clear();
    testDev.flags |= NETIF_FLAG_NOARP;
    llEnter();
    LLITxIpPacket(p, kPeerIp);
    llExit();
    testDev.flags &= ~NETIF_FLAG_NOARP;
    EXPECT_TRUE(printed(trace, "LLITxIpPacket: Interface does not support ARP!"));
    EXPECT_EQ(OSSA_llistats.TxDropped, dropped + 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(status_of(kPeerIp), 0xFFFFFFFFu);   // no entry was made for it
}

TEST_F(ArpTest, StaticEntriesAreAddedReplacedAndRemovedAndLearningLeavesThemAlone)
{
    const Bytes other = {2, 0, 0, 0, 0, 0x99};
    const uint32_t refused[] = {kOurIp, 0, IPN_BROADCAST, IPN_ADDR(224, 0, 0, 1), IPN_ADDR(10, 9, 9, 9)};
    for (uint32_t ip : refused) EXPECT_EQ(LLIAddStaticEntry(ip, kPeerMac.data()), -1);
    // A learnt entry is replaced by the static one.
    peer_answers_arp();
    EXPECT_EQ(LLIAddStaticEntry(kPeerIp, kPeerMac.data()), 0);
    EXPECT_EQ(reported(RTCMSG_REMOVED, kPeerIp), 1);
    RT* r = host_route(kPeerIp);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Flags & RTFLAG_STATIC);
    // Repeated, it changes only the MAC.
    EXPECT_EQ(LLIAddStaticEntry(kPeerIp, other.data()), 0);
    EXPECT_EQ(host_route(kPeerIp), r);
    // An ARP packet from the wire does not overwrite it.
    peer_answers_arp();
    uint32_t count = 0;
    LLI_INFO* table = nullptr;
    LLIGetStaticARPTable(&count, &table);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(table->IPAddr, kPeerIp);
    EXPECT_EQ(Bytes(table->MacAddr, table->MacAddr + 6), other);
    LLIFreeStaticARPTable(table);
    EXPECT_EQ(LLIRemoveStaticEntry(kPeerIp), 0);
    EXPECT_EQ(LLIRemoveStaticEntry(kPeerIp), -1);
    EXPECT_EQ(host_route(kPeerIp), nullptr);
}

TEST_F(ArpTest, PacketsThatAreNotOursToReadAreDroppedAndCounted)
{
    Bytes badType = arp(1, kPeerMac, kPeerIp, Bytes(6, 0), kOurIp);
    badType[1] = 6;   // hardware type 6
    Bytes badSize = arp(1, kPeerMac, kPeerIp, Bytes(6, 0), kOurIp);
    badSize[4] = 8;
    const Bytes group = {0x01, 0x00, 0x5E, 0, 0, 1};
    const struct {
        const char* what;
        Bytes frame;
        uint32_t* counter;
    } cases[] = {
        {"hardware type", ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, badType), &OSSA_llistats.InBadFormat},
        {"hardware size", ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, badSize), &OSSA_llistats.InBadFormat},
        {"our own frame", ether(kBroadcastMac, kOurMac, OKU_ETHERTYPE_ARP, arp(1, kOurMac, kOurIp, Bytes(6, 0), kOurIp)),
         &OSSA_llistats.InOwnMac},
        {"group sender", ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, group, kPeerIp, Bytes(6, 0), kOurIp)),
         &OSSA_llistats.InGroupMac},
        {"someone else's address",
         ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, kPeerMac, kPeerIp, Bytes(6, 0), IPN_ADDR(192, 168, 1, 50))),
         &OSSA_llistats.InIgnored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        const uint32_t before = *c.counter;
        receive(c.frame);
        EXPECT_EQ(*c.counter, before + 1);
        EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(host_route(kPeerIp), nullptr);   // nothing was learnt
}

TEST_F(ArpTest, GratuitousArpTeachesOnlyOnLinkSendersWhenAskedTo)
{
    const uint32_t offLink = IPN_ADDR(10, 0, 0, 7);
    auto gratuitous = [](uint32_t ip) { return ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, kPeerMac, ip, Bytes(6, 0), ip)); };
    const uint32_t saved = _ipcfg.RtGarp;
    _ipcfg.RtGarp = 1;   // refresh only: nothing is created
    receive(gratuitous(kPeerIp));
    EXPECT_EQ(host_route(kPeerIp), nullptr);
    _ipcfg.RtGarp = 2;   // create, but only for our own networks
    receive(gratuitous(offLink));
    receive(gratuitous(kPeerIp));
    _ipcfg.RtGarp = saved;
    EXPECT_EQ(host_route(offLink), nullptr);
    EXPECT_EQ(status_of(kPeerIp), LLISTAT_VALID);
}

TEST_F(ArpTest, SenderUsingOurAddressIsReportedAndAnsweredInOurDefence)
{
    sent.clear();
    receive(ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, kPeerMac, kOurIp, Bytes(6, 0), kOurIp)));
    EXPECT_EQ(reported(RTCMSG_DUPIP, kOurIp), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(word(sent[0], 28), kOurIp);
    EXPECT_EQ(Bytes(sent[0].begin() + 22, sent[0].begin() + 28), kOurMac);
}

// Packets waiting for resolution are bounded over all neighbours together: a flood toward ever
// new neighbours leaves the pool its packets.
TEST_F(ArpTest, PacketsWaitingForResolutionAreBoundedOverAllNeighbours)
{
    const uint32_t pool = PBMQ_free.Count;
    const uint32_t neighbours = LLI_MAX_WAITING + 40;
    for (uint32_t i = 0; i < neighbours; ++i)
        EXPECT_EQ(send_ip(IPN_ADDR(192, 168, 1, static_cast<uint8_t>(30 + i)), ping), 0);
    EXPECT_EQ(pool - PBMQ_free.Count, LLI_MAX_WAITING);
    EXPECT_EQ(OSSA_llistats.WaitingFull, neighbours - LLI_MAX_WAITING);
    TaskSleep(7000);   // the resolutions fail and give their packets back
    EXPECT_EQ(PBMQ_free.Count, pool);
    OSSA_llistats.WaitingFull = 0;
}

// A gratuitous ARP claiming our own address is the address conflict: reported, nothing learnt,
// and the local route keeps no time-out.
TEST_F(ArpTest, GratuitousArpClaimingOurAddressIsAConflictAndLeavesTheLocalRoute)
{
    const uint32_t saved = _ipcfg.RtGarp;
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        reports.clear();
        _ipcfg.RtGarp = mode;
        receive(ether(kBroadcastMac, kPeerMac, OKU_ETHERTYPE_ARP, arp(1, kPeerMac, kOurIp, Bytes(6, 0), kOurIp)));
        EXPECT_EQ(reported(RTCMSG_DUPIP, kOurIp), 1);
        RT* local = host_route(kOurIp);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->dwTimeout, 0u);
        EXPECT_EQ(local->Flags, RTFLAG_UP | RTFLAG_HOST | RTFLAG_LOCAL);
    }
    _ipcfg.RtGarp = saved;
}

}  // namespace
