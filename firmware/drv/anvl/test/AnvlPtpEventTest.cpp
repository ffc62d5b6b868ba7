// PTP frames crossing the 9-port switch's MAC ports reach the time-sync module of the opened
// driver: a Sync from a test port over Ethernet and a Delay_Req over UDP/IPv4, each received on
// one MAC port and sent out of another, looked up by type, sequence id and MAC port as the
// driver's interrupt filed them; a port without time-sync configuration files nothing.
#include <cstring>

#include "drv/anvl/src/AnvlTimeSync.h"
#include "drv/anvl/test/AnvlDriverFixture.h"
#include "drv/anvl/test/AnvlWires.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSliver.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarn.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"

namespace anvl_test {
namespace {

using vsoc::Frame;

constexpr uint8_t kPtpGroup[6] = {0x01, 0x1B, 0x19, 0x00, 0x00, 0x00};
constexpr uint8_t kIpGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x01, 0x81};   // 224.0.1.129
constexpr uint8_t kClock[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};

OKU_Xge_anvlRegs* coreRegs()
{
    return reinterpret_cast<OKU_Xge_anvlRegs*>(static_cast<uintptr_t>(OKU_SOC_ANVL9G_CORE_BASE));
}

// A PTP message of 44 bytes after `header`: type, domain, sequence id at the standard offsets.
Frame ptpFrame(const uint8_t* da, const std::vector<uint8_t>& header, unsigned type, uint16_t seq, uint8_t domain)
{
    const size_t msg = 12 + header.size();
    Frame f(msg + 44, 0);
    std::memcpy(f.data(), da, 6);
    std::memcpy(f.data() + 6, kClock, 6);
    std::memcpy(f.data() + 12, header.data(), header.size());
    f[msg] = static_cast<uint8_t>(type);
    f[msg + 4] = domain;
    f[msg + 30] = static_cast<uint8_t>(seq >> 8);
    f[msg + 31] = static_cast<uint8_t>(seq);
    return f;
}

Frame ethernetSync(uint16_t seq)
{
    return ptpFrame(kPtpGroup, {0x88, 0xF7}, ANVL_ORLO_MESSAGE_SYNC, seq, 3);
}

Frame udpDelayReq(uint16_t seq)
{
    const std::vector<uint8_t> ipUdp = {0x08, 0x00, 0x45, 0, 0, 80, 0, 0, 0, 0, 1, 17, 0, 0, 10, 0, 0, 1, 224, 0, 1, 129,
                                        0x01, 0x3F, 0x01, 0x3F, 0, 52, 0, 0};
    return ptpFrame(kIpGroup, ipUdp, ANVL_ORLO_MESSAGE_DELAY_REQ, seq, 3);
}

class AnvlPtpEventTest : public AnvlDriverTest {
protected:
    void SetUp() override
    {
        AnvlDriverTest::SetUp();
        ASSERT_NE(open(), nullptr);
        vsoc::LookupEngine& le = vsoc::devices().lookupEngine9g;
        le.setPeriodicAging(false);
        for (uint32_t p = 0; p < 9; ++p)
            le.store(OKU_TARN_PORTCTL0 + 4 * p, OKU_fieldMake(OKU_TARN_PORTSTATE_FORWARD, OKU_TARN_PORT_STATE));
        for (unsigned p : {0u, 2u, 3u}) OKU_ULVAR_SL_setMacControlReg(coreRegs(), p, OKU_ULVAR_SL_CTL_GMII_EN.mask);
        // MAC 0 files received Sync and Delay_Req over Ethernet and UDP/IPv4; MAC 3 files them sent.
        OKU_ANVL_TSCONFIG rx = {}, tx = {};
        rx.tsRxAnnexFEnable = rx.tsRxAnnexDEnable = 1;
        tx.tsTxAnnexFEnable = tx.tsTxAnnexDEnable = 1;
        for (OKU_ANVL_TSCONFIG* c : {&rx, &tx}) {
            c->tsMsgTypeEnable = 1u << ANVL_ORLO_MESSAGE_SYNC | 1u << ANVL_ORLO_MESSAGE_DELAY_REQ;
            c->tsLType1 = 0x88F7;
            c->ts129Enable = c->ts319Enable = 1;
            c->tsSeqIdOffset = 30;
            c->tsDomainOffset = 4;
        }
        OKU_ANVL_setPortTimeSyncConfig(coreRegs(), 1, &rx);   // MAC port 0
        OKU_ANVL_setPortTimeSyncConfig(coreRegs(), 4, &tx);   // MAC port 3
        ASSERT_NO_FATAL_FAILURE(wires.plug());
    }
    void TearDown() override
    {
        wires.unplug();
        AnvlDriverTest::TearDown();
    }
    int32_t lookup(AnvlOrlo_EventType type, AnvlOrlo_MsgType msg, uint32_t seqId, uint32_t macPort, AnvlOrlo_Event* out)
    {
        const AnvlOrlo_LookUpEventInArgs in = {type, msg, seqId, macPort, 0};
        return ioctl(ANVL_ORLO_IOCTL_LOOKUP_EVENT, &in, sizeof in, out, sizeof *out);
    }

    TestWires wires{0, 2, 3};
};

TEST_F(AnvlPtpEventTest, PtpFramesCrossingMacPortsAreFiledByTypeSequenceAndPort)
{
    struct Case {
        const char* what;
        Frame frame;
        AnvlOrlo_MsgType msg;
        uint16_t seq;
    };
    const Case cases[] = {
        {"Sync over Ethernet", ethernetSync(0x1234), ANVL_ORLO_MESSAGE_SYNC, 0x1234},
        {"Delay_Req over UDP/IPv4", udpDelayReq(0x0BAD), ANVL_ORLO_MESSAGE_DELAY_REQ, 0x0BAD},
    };
    for (const Case& c : cases) {
        TestWires::send(0, c.frame);
        ASSERT_NO_FATAL_FAILURE(TestWires::settle());
        ASSERT_EQ(wires.onWire[3].size(), 1u) << c.what;
        wires.clear();
        AnvlOrlo_Event ev{};
        ASSERT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_RECEIVE, c.msg, c.seq, 0, &ev), ANVL_SOK) << c.what;
        EXPECT_EQ(ev.domain, 3u) << c.what;
        const uint64_t received = ev.tsVal;
        ASSERT_EQ(lookup(ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT, c.msg, c.seq, 3, &ev), ANVL_SOK) << c.what;
        EXPECT_GE(ev.tsVal, received) << c.what;
        EXPECT_NE(lookup(ANVL_ORLO_EVENTTYPE_ETH_TRANSMIT, c.msg, c.seq, 2, &ev), ANVL_SOK) << c.what;   // not configured
    }
}

}  // namespace
}  // namespace anvl_test
