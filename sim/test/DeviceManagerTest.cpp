// The device-management controller's model: its answers, the state requests change, the
// clock parents and rates, interrupt routes, DMA resources and their sink, resource ranges,
// the request log and every injected fault.
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/src/PavclientRmMsg.h"
#include "sim/devices/Devices.h"

namespace vsoc::test {
namespace {

constexpr std::uint32_t kDevice = 0xC5;
// Parents are numbered from kClock + 1 upwards; kClock + 7 is used as a clock that was never
// added.
constexpr std::uint32_t kClock = 3;

// Records what the controller passes on to the DMA models.
class RecordingSink : public DmaResourceSink {
public:
    // One word per call, in order. Comparing the whole list also shows that refused requests never
    // reached the sink, since they would have added a word.
    std::vector<std::string> calls;
    // Returned for each register read, whatever the thread or address, so a test can tell the
    // sink's answer from a value kept by the controller.
    std::uint32_t registerValue = 0x12345678;

    void configureRing(const DmaRingConfig&) override { calls.push_back("ring"); }
    void configureTxChannel(const DmaTxChannelConfig&) override { calls.push_back("tx"); }
    void configureRxChannel(const DmaRxChannelConfig&) override { calls.push_back("rx"); }
    void configureFlow(const DmaFlowConfig&) override { calls.push_back("flow"); }
    void configureFlowThresholds(const DmaFlowThresholds&) override
    {
        calls.push_back("thresholds");
    }
    void pairThreads(const DmaThreadPair&) override { calls.push_back("pair"); }
    void unpairThreads(const DmaThreadPair&) override { calls.push_back("unpair"); }
    std::uint32_t readThreadRegister(const DmaThreadRegister&) override
    {
        calls.push_back("read");
        return registerValue;
    }
    void writeThreadRegister(const DmaThreadRegister&, std::uint32_t) override
    {
        calls.push_back("write");
    }
    void configureProxy(const DmaProxyConfig&) override { calls.push_back("proxy"); }
    void addIrqRoute(const IrqRoute&) override { calls.push_back("route+"); }
    void removeIrqRoute(const IrqRoute&) override { calls.push_back("route-"); }
};

// Tests build a record with make, change its fields and pass it to exchange, which sends it
// through the proxy and returns the answer as the requested record type. Those that expect no
// answer, a late one or a special one use sendRecord and look at the receive thread themselves.
// The resulting state is then read straight from dm, so the answer and the model are checked
// separately.
class DeviceManagerTest : public ControllerTest {
protected:
    // A clock whose first parent grants 100 MHz and whose second grants 250 MHz.
    void addTwoParentClock()
    {
        // Each parent is an id followed by the rates it can grant. The parent field is an index
        // into that list, so 0 selects kClock + 1, while the messages name parents by id.
        dm.addClock(kDevice, kClock,
                    DeviceManager::Clock{.programmedState = 1,
                                         .currentState = 1,
                                         .parents = {{kClock + 1, {100000000}},
                                                     {kClock + 2, {250000000, 125000000}}},
                                         .parent = 0,
                                         .freqHz = 100000000});
    }
    // Works for any record that has device and clk fields; the caller must pass the message type
    // that belongs to the record, as nothing here ties the two together.
    template <class Record>
    Record clockRequest(std::uint16_t type)
    {
        auto r = make<Record>(type);
        r.device = kDevice;
        r.clk = kClock;
        return r;
    }
    // The three rates form a bracket: the answer must lie from min to max and be as near to target
    // as possible. Equal values ask for one exact rate.
    template <class Record>
    Record freqRequest(std::uint16_t type, std::uint64_t min, std::uint64_t target,
                       std::uint64_t max)
    {
        auto r = clockRequest<Record>(type);
        r.min_freq_hz = min;
        r.target_freq_hz = target;
        r.max_freq_hz = max;
        return r;
    }
    // Set and release share this record. All fields but the type and the valid mask are fixed, so
    // two calls with the same mask describe the same route.
    zelpav_msg_rm_irq_set_req route(std::uint16_t type, std::uint32_t valid)
    {
        auto r = make<zelpav_msg_rm_irq_set_req>(type);
        r.valid_params = valid;
        r.src_id = 211;
        r.src_index = 0x130;
        r.dst_id = OKU_SOC_DEVID_THIS_CORE;
        r.dst_host_irq = 228;
        r.ia_id = 209;
        r.vint = 216;
        r.global_event = 2918;
        r.vint_status_bit_index = 3;
        r.secondary_host = 0xFF;
        return r;
    }
    zelpav_msg_set_device_req setDevice(std::uint8_t state)
    {
        auto r = make<zelpav_msg_set_device_req>(ZELPAV_MSG_SET_DEVICE);
        r.id = kDevice;
        r.state = state;
        return r;
    }
};

TEST_F(DeviceManagerTest, AnswerCarriesTheRequestsTypeHostAndSequence)
{
    auto req = make<zelpav_msg_get_device_req>(ZELPAV_MSG_GET_DEVICE);
    req.hdr.seq = 6;
    auto resp = exchange<zelpav_msg_get_device_resp>(req);
    EXPECT_EQ(resp.hdr.type, ZELPAV_MSG_GET_DEVICE);
    EXPECT_EQ(resp.hdr.host, kNonSecure.hostId);
    EXPECT_EQ(resp.hdr.seq, 6);
    EXPECT_EQ(resp.hdr.flags, ZELPAV_FLAG_RESP_ACK);
    // The one answer has been taken by now, so a count of zero shows that the controller did not
    // send a second.
    EXPECT_EQ(status(kNonSecure.rxThread), 0u);
}

TEST_F(DeviceManagerTest, SecureHostsMessagesCarryTheSecureHeaderBothWays)
{
    auto req = make<zelpav_msg_get_device_req>(ZELPAV_MSG_GET_DEVICE, kSecure);
    sendRecord(req, kSecure);
    ASSERT_EQ(dm.log().size(), 1u);
    EXPECT_EQ(dm.log()[0].thread, kSecure.txThread);
    EXPECT_EQ(dm.log()[0].secHeader, 0u);
    EXPECT_EQ(dm.log()[0].host, 36);
    // Asserted before the window is read, since there is a message to look at only when the count
    // is not zero.
    ASSERT_EQ(status(kSecure.rxThread), 1u);
    // Reading the first word does not consume the message: receiveAs still gets the complete
    // answer afterwards.
    EXPECT_EQ(vsoc_rd32(window(kSecure.rxThread)), 0u);   // the secure header
    auto resp = receiveAs<zelpav_msg_get_device_resp>(kSecure);
    EXPECT_EQ(resp.hdr.type, ZELPAV_MSG_GET_DEVICE);
    EXPECT_EQ(resp.hdr.host, 36);
    EXPECT_TRUE(acked(resp));
    // The answer must return on the secure thread alone; one on the non-secure thread would show
    // up in this count.
    EXPECT_EQ(status(kNonSecure.rxThread), 0u);
}

TEST_F(DeviceManagerTest, LogHoldsEachRequestsRecordBytes)
{
    auto req = make<zelpav_msg_rm_ring_cfg_req>(ZELPAV_MSG_RM_RING_CFG);
    req.valid_params = 0x3F;
    req.nav_id = 211;
    req.virtid = 0x0405;
    exchange(req);
    ASSERT_EQ(dm.log().size(), 1u);
    const DeviceManager::Request& logged = dm.log()[0];
    EXPECT_EQ(logged.type, ZELPAV_MSG_RM_RING_CFG);
    EXPECT_EQ(logged.seq, req.hdr.seq);
    EXPECT_EQ(logged.flags, ZELPAV_FLAG_REQ_ACK_WHEN_DONE);
    EXPECT_FALSE(logged.secHeader.has_value());
    // The log keeps the record's own 33 bytes without the rest of the window. The size is asserted
    // first so that the comparison below cannot run past the logged bytes.
    ASSERT_EQ(logged.bytes.size(), 33u);
    EXPECT_EQ(0, std::memcmp(logged.bytes.data(), &req, sizeof req));
}

TEST_F(DeviceManagerTest, DevicePowerAndResetsAreKept)
{
    // Switching on first matters: the later change from 2 to 0 is the loss of context that is
    // counted. The resets are set in between and must survive the power-off.
    EXPECT_TRUE(acked(exchange(setDevice(2))));
    auto resets = make<zelpav_msg_set_device_resets_req>(ZELPAV_MSG_SET_DEVICE_RESETS);
    resets.id = kDevice;
    resets.resets = 0x3;
    EXPECT_TRUE(acked(exchange(resets)));
    EXPECT_TRUE(acked(exchange(setDevice(0))));

    auto get = make<zelpav_msg_get_device_req>(ZELPAV_MSG_GET_DEVICE);
    get.id = kDevice;
    auto resp = exchange<zelpav_msg_get_device_resp>(get);
    ASSERT_TRUE(acked(resp));
    EXPECT_EQ(resp.current_state, 0);
    EXPECT_EQ(resp.programmed_state, 0);
    EXPECT_EQ(resp.resets, 0x3u);
    EXPECT_EQ(resp.context_loss_count, 1u);   // it went off once
    EXPECT_EQ(dm.device(kDevice).resets, 0x3u);

    EXPECT_FALSE(acked(exchange(setDevice(3))));   // no such state
    // Of the requests in this test only the one for state 3 was refused, so the counter stands at
    // one.
    EXPECT_EQ(dm.rejected(), 1u);
}

TEST_F(DeviceManagerTest, ClockStateIsKeptForKnownClocksOnly)
{
    addTwoParentClock();
    auto set = clockRequest<zelpav_msg_set_clock_req>(ZELPAV_MSG_SET_CLOCK);
    set.state = 0;
    EXPECT_TRUE(acked(exchange(set)));
    // This local hides the fixture's status() helper for the rest of the test, so the thread count
    // cannot be read by that name below.
    auto status = exchange<zelpav_msg_get_clock_resp>(
        clockRequest<zelpav_msg_get_clock_req>(ZELPAV_MSG_GET_CLOCK));
    ASSERT_TRUE(acked(status));
    EXPECT_EQ(status.current_state, 0);
    EXPECT_EQ(status.programmed_state, 0);

    // The clock was never added. The controller must refuse it rather than create an entry on
    // first use, as the request is otherwise the same as the one accepted above.
    set.clk = kClock + 7;
    EXPECT_FALSE(acked(exchange(set)));
}

TEST_F(DeviceManagerTest, OnlyTheParentThatGrantsARateAnswersAQueryForIt)
{
    addTwoParentClock();
    // An exact request for 250 MHz. The selected parent offers just 100 MHz, and the controller
    // must refuse instead of looking at the other parent or switching to it.
    auto query = freqRequest<zelpav_msg_query_freq_req>(ZELPAV_MSG_QUERY_FREQ, 250000000,
                                                        250000000, 250000000);
    EXPECT_FALSE(acked(exchange<zelpav_msg_query_freq_resp>(query)));   // first parent

    auto parent = clockRequest<zelpav_msg_set_clock_parent_req>(ZELPAV_MSG_SET_CLOCK_PARENT);
    // Selected by id here, kClock + 2, which the model stores as index 1; both views are checked
    // further down.
    parent.parent = kClock + 2;
    EXPECT_TRUE(acked(exchange(parent)));
    auto granted = exchange<zelpav_msg_query_freq_resp>(query);
    ASSERT_TRUE(acked(granted));
    EXPECT_EQ(granted.freq_hz, 250000000u);

    // A query leaves the clock's rate alone; this request changes it, and the new rate is then
    // read back.
    auto set = freqRequest<zelpav_msg_set_freq_req>(ZELPAV_MSG_SET_FREQ, 250000000, 250000000,
                                                    250000000);
    EXPECT_TRUE(acked(exchange(set)));
    auto rate = exchange<zelpav_msg_get_freq_resp>(
        clockRequest<zelpav_msg_get_freq_req>(ZELPAV_MSG_GET_FREQ));
    EXPECT_EQ(rate.freq_hz, 250000000u);
    auto current = exchange<zelpav_msg_get_clock_parent_resp>(
        clockRequest<zelpav_msg_get_clock_parent_req>(ZELPAV_MSG_GET_CLOCK_PARENT));
    EXPECT_EQ(current.parent, kClock + 2);
    auto count = exchange<zelpav_msg_get_num_clock_parents_resp>(
        clockRequest<zelpav_msg_get_num_clock_parents_req>(ZELPAV_MSG_GET_NUM_CLOCK_PARENTS));
    EXPECT_EQ(count.num_parents, 2);
    EXPECT_EQ(dm.clock(kDevice, kClock)->parent, 1u);

    // The clock's parents are 4 and 5, so 8 matches neither and the selection is refused.
    parent.parent = kClock + 5;   // not one of its parents
    EXPECT_FALSE(acked(exchange(parent)));
}

TEST_F(DeviceManagerTest, GrantedRateIsTheOneClosestToTheTargetWithinTheBracket)
{
    // The bracket runs from 123456780 to 123456790. 123456700 lies below it and 123456791 just
    // above it, which leaves 123456788, one away from the target 123456789.
    dm.addClock(kDevice, kClock,
                DeviceManager::Clock{.parents = {{kClock + 1, {123456700, 123456788, 123456791}}}});
    auto query = freqRequest<zelpav_msg_query_freq_req>(ZELPAV_MSG_QUERY_FREQ, 123456780,
                                                        123456789, 123456790);
    auto granted = exchange<zelpav_msg_query_freq_resp>(query);
    ASSERT_TRUE(acked(granted));
    EXPECT_EQ(granted.freq_hz, 123456788u);
}

TEST_F(DeviceManagerTest, IdsAbove254TravelInTheWideFields)
{
    constexpr std::uint32_t kWideClock = 256;
    // Neither 256 nor 300 fits in the 8-bit id fields. 255 is the mark for "look in the wide
    // field", so the narrow fields carry ids up to 254.
    dm.addClock(kDevice, kWideClock, DeviceManager::Clock{.parents = {{300, {1000}}}});
    auto get = make<zelpav_msg_get_clock_parent_req>(ZELPAV_MSG_GET_CLOCK_PARENT);
    get.device = kDevice;
    get.clk = ZELPAV_CLK_ID_EXTENDED;
    get.clk32 = kWideClock;
    auto resp = exchange<zelpav_msg_get_clock_parent_resp>(get);
    ASSERT_TRUE(acked(resp));
    // The answer uses the same scheme as the request: the narrow field holds the mark and the wide
    // field holds the real parent id, 300.
    EXPECT_EQ(resp.parent, 255);
    EXPECT_EQ(resp.parent32, 300u);

    auto set = make<zelpav_msg_set_clock_parent_req>(ZELPAV_MSG_SET_CLOCK_PARENT);
    set.device = kDevice;
    set.clk = ZELPAV_CLK_ID_EXTENDED;
    set.clk32 = kWideClock;
    // The clock and the parent are extended independently, so each needs its own mark and its own
    // wide field.
    set.parent = ZELPAV_CLK_ID_EXTENDED;
    set.parent32 = 300;
    EXPECT_TRUE(acked(exchange(set)));
}

TEST_F(DeviceManagerTest, InterruptRoutesAreAddedOnceAndReleasedOnce)
{
    RecordingSink sink;
    // The controller keeps this pointer to a local, so no request may be sent once the test body
    // has ended.
    dm.setSink(&sink);
    EXPECT_TRUE(acked(exchange(route(ZELPAV_MSG_RM_IRQ_SET, 0x3F))));
    EXPECT_FALSE(acked(exchange(route(ZELPAV_MSG_RM_IRQ_SET, 0x3F))));   // already in place
    ASSERT_EQ(dm.irqRoutes().size(), 1u);
    EXPECT_EQ(dm.irqRoutes()[0],
              (IrqRoute{.validParams = 0x3F, .srcId = 211, .srcIndex = 0x130, .dstId = OKU_SOC_DEVID_THIS_CORE,
                        .dstHostIrq = 228, .iaId = 209, .vint = 216, .globalEvent = 2918,
                        .vintStatusBit = 3, .secondaryHost = 0xFF}));
    // The valid mask is part of a route's identity. All other fields match the route in place, but
    // 0x3C is not 0x3F, so nothing is released.
    EXPECT_FALSE(acked(exchange(route(ZELPAV_MSG_RM_IRQ_RELEASE, 0x3C))));   // not that one
    EXPECT_TRUE(acked(exchange(route(ZELPAV_MSG_RM_IRQ_RELEASE, 0x3F))));
    EXPECT_TRUE(dm.irqRoutes().empty());
    // 0x40 is the first bit above the six that 0x3F covers. A mask with an unknown bit is refused
    // as a whole instead of having that bit ignored.
    EXPECT_FALSE(acked(exchange(route(ZELPAV_MSG_RM_IRQ_SET, 0x40))));   // unknown field
    // Five requests were sent and three refused; the sink hears just of the two that changed the
    // table.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"route+", "route-"}));
}

TEST_F(DeviceManagerTest, RingConfigurationIsKeptAndPassedOn)
{
    RecordingSink sink;
    dm.setSink(&sink);
    auto req = make<zelpav_msg_rm_ring_cfg_req>(ZELPAV_MSG_RM_RING_CFG);
    req.valid_params = 0x3F;
    req.nav_id = 211;
    req.index = 0x130;
    // The two halves join into one address: 0x1 in the upper 32 bits and 0xA0001000 in the lower
    // give 0x1A0001000.
    req.addr_lo = 0xA0001000;
    req.addr_hi = 0x1;
    req.count = 0x400;
    req.mode = 1;
    req.size = 2;
    req.order_id = 3;
    EXPECT_TRUE(acked(exchange(req)));
    ASSERT_NE(dm.ring(211, 0x130), nullptr);
    // The whole structure is compared, so fields the request left alone count too: virtid was not
    // set and must arrive as 0.
    EXPECT_EQ(*dm.ring(211, 0x130),
              (DmaRingConfig{.navId = 211, .index = 0x130, .validParams = 0x3F,
                             .addr = 0x1A0001000ull, .count = 0x400, .mode = 1,
                             .elementSize = 2, .orderId = 3, .virtId = 0}));
    // All else in the request stays valid, so the refusal is due to nav_id alone, and the sink
    // must not see a second ring.
    req.nav_id = 212;   // not a ring accelerator
    EXPECT_FALSE(acked(exchange(req)));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"ring"}));
}

TEST_F(DeviceManagerTest, ChannelConfigurationsKeepEveryField)
{
    auto tx = make<zelpav_msg_rm_fennp_tx_ch_cfg_req>(ZELPAV_MSG_RM_FENNP_TX_CH_CFG);
    // The assignment replaces the whole record, so the header that make filled in is carried over;
    // without it the type, host and sequence would be lost. Each field gets a different value so
    // that two swapped fields show, and the 16-bit ones have two different bytes so that a swapped
    // or dropped byte shows as well.
    tx = zelpav_msg_rm_fennp_tx_ch_cfg_req{
        .hdr = tx.hdr, .valid_params = 0x7FFF, .nav_id = 212, .index = 121,
        .tx_pause_on_err = 1, .tx_filt_einfo = 2, .tx_filt_pswords = 3, .tx_atype = 4,
        .tx_chan_type = 5, .tx_supr_tdpkt = 6, .tx_fetch_size = 0x0708,
        .tx_credit_count = 9, .txcq_qnum = 0x0A0B, .tx_priority = 0x0C, .tx_qos = 0x0D,
        .tx_orderid = 0x0E, .fdepth = 0x0F10, .tx_sched_priority = 0x11,
        .tx_burst_size = 0x12, .tx_tdtype = 0x13};
    EXPECT_TRUE(acked(exchange(tx)));
    // Channels are looked up by nav_id and index together. Asserted first because the next check
    // dereferences the pointer.
    ASSERT_NE(dm.txChannel(212, 121), nullptr);
    EXPECT_EQ(*dm.txChannel(212, 121),
              (DmaTxChannelConfig{.navId = 212, .index = 121, .validParams = 0x7FFF,
                                  .pauseOnError = 1, .filterEinfo = 2, .filterPswords = 3,
                                  .addressType = 4, .channelType = 5,
                                  .suppressTeardownPacket = 6, .fetchSize = 0x0708,
                                  .creditCount = 9, .teardownRing = 0x0A0B, .priority = 0x0C,
                                  .qos = 0x0D, .orderId = 0x0E, .fifoDepth = 0x0F10,
                                  .schedPriority = 0x11, .burstSize = 0x12,
                                  .teardownType = 0x13}));

    auto rx = make<zelpav_msg_rm_fennp_rx_ch_cfg_req>(ZELPAV_MSG_RM_FENNP_RX_CH_CFG);
    // Same method as for the transmit channel, with its own lookup. The valid mask differs as
    // well: 0x5FFF leaves out bit 13, and it must be stored as sent.
    rx = zelpav_msg_rm_fennp_rx_ch_cfg_req{
        .hdr = rx.hdr, .valid_params = 0x5FFF, .nav_id = 236, .index = 39,
        .rx_fetch_size = 0x0102, .rxcq_qnum = 0x0304, .rx_priority = 5, .rx_qos = 6,
        .rx_orderid = 7, .rx_sched_priority = 8, .flowid_start = 0x090A,
        .flowid_cnt = 0x0B0C, .rx_pause_on_err = 0x0D, .rx_atype = 0x0E,
        .rx_chan_type = 0x0F, .rx_ignore_short = 0x10, .rx_ignore_long = 0x11,
        .rx_burst_size = 0x12};
    EXPECT_TRUE(acked(exchange(rx)));
    ASSERT_NE(dm.rxChannel(236, 39), nullptr);
    EXPECT_EQ(*dm.rxChannel(236, 39),
              (DmaRxChannelConfig{.navId = 236, .index = 39, .validParams = 0x5FFF,
                                  .fetchSize = 0x0102, .teardownRing = 0x0304, .priority = 5,
                                  .qos = 6, .orderId = 7, .schedPriority = 8,
                                  .flowStart = 0x090A, .flowCount = 0x0B0C,
                                  .pauseOnError = 0x0D, .addressType = 0x0E,
                                  .channelType = 0x0F, .ignoreShort = 0x10,
                                  .ignoreLong = 0x11, .burstSize = 0x12}));
}

TEST_F(DeviceManagerTest, FlowConfigurationAndThresholdsKeepEveryField)
{
    auto flow = make<zelpav_msg_rm_fennp_flow_cfg_req>(ZELPAV_MSG_RM_FENNP_FLOW_CFG);
    // The four free-ring fields, rx_fdq0_sz0_qnum to rx_fdq3_qnum, are gathered into the freeRing
    // array in that order, so their values rise to expose a wrong index.
    flow = zelpav_msg_rm_fennp_flow_cfg_req{
        .hdr = flow.hdr, .valid_params = 0x7FFFF, .nav_id = 212, .flow_index = 0xA0,
        .rx_einfo_present = 1, .rx_psinfo_present = 2, .rx_error_handling = 3,
        .rx_desc_type = 4, .rx_sop_offset = 0x0506, .rx_dest_qnum = 0x0708,
        .rx_src_tag_hi = 9, .rx_src_tag_lo = 10, .rx_dest_tag_hi = 11, .rx_dest_tag_lo = 12,
        .rx_src_tag_hi_sel = 13, .rx_src_tag_lo_sel = 14, .rx_dest_tag_hi_sel = 15,
        .rx_dest_tag_lo_sel = 16, .rx_fdq0_sz0_qnum = 0x1112, .rx_fdq1_qnum = 0x1314,
        .rx_fdq2_qnum = 0x1516, .rx_fdq3_qnum = 0x1718, .rx_ps_location = 0x19};
    EXPECT_TRUE(acked(exchange(flow)));
    ASSERT_NE(dm.flow(212, 0xA0), nullptr);
    EXPECT_EQ(*dm.flow(212, 0xA0),
              (DmaFlowConfig{.navId = 212, .flow = 0xA0, .validParams = 0x7FFFF,
                             .einfoPresent = 1, .psinfoPresent = 2, .errorHandling = 3,
                             .descType = 4, .sopOffset = 0x0506, .destRing = 0x0708,
                             .srcTagHi = 9, .srcTagLo = 10, .destTagHi = 11, .destTagLo = 12,
                             .srcTagHiSel = 13, .srcTagLoSel = 14, .destTagHiSel = 15,
                             .destTagLoSel = 16,
                             .freeRing = {0x1112, 0x1314, 0x1516, 0x1718},
                             .psLocation = 0x19}));

    auto th = make<zelpav_msg_rm_fennp_flow_size_thresh_cfg_req>(
        ZELPAV_MSG_RM_FENNP_FLOW_SIZE_THRESH_CFG);
    // Uses the same nav_id and flow index as above, yet is kept as a separate record. The rings
    // for size classes 1 to 3 come from here, while the ring for class 0 belongs to the flow
    // configuration.
    th = zelpav_msg_rm_fennp_flow_size_thresh_cfg_req{
        .hdr = th.hdr, .valid_params = 0x7F, .nav_id = 212, .flow_index = 0xA0,
        .rx_size_thresh0 = 0x0102, .rx_size_thresh1 = 0x0304, .rx_size_thresh2 = 0x0506,
        .rx_fdq0_sz1_qnum = 0x0708, .rx_fdq0_sz2_qnum = 0x090A, .rx_fdq0_sz3_qnum = 0x0B0C,
        .rx_size_thresh_en = 0x0D};
    EXPECT_TRUE(acked(exchange(th)));
    ASSERT_NE(dm.flowThresholds(212, 0xA0), nullptr);
    EXPECT_EQ(*dm.flowThresholds(212, 0xA0),
              (DmaFlowThresholds{.navId = 212, .flow = 0xA0, .validParams = 0x7F,
                                 .sizeThreshold = {0x0102, 0x0304, 0x0506},
                                 .sizeClassRing = {0x0708, 0x090A, 0x0B0C}, .enable = 0x0D}));
}

TEST_F(DeviceManagerTest, StreamThreadsPairOnceAndTheirRegistersReadBack)
{
    // No sink is set in this test, so the controller itself has to remember the pairs and the
    // register values.
    auto pair = make<zelpav_msg_rm_nuvi_pair_req>(ZELPAV_MSG_RM_NUVI_PAIR);
    pair.nav_id = 199;
    pair.src_thread = 0x1079;
    pair.dst_thread = 0x9079;
    EXPECT_TRUE(acked(exchange(pair)));
    EXPECT_FALSE(acked(exchange(pair)));   // the source is taken
    // The refused second request must not have added a duplicate, so the list still holds exactly
    // one pair.
    EXPECT_EQ(dm.threadPairs(),
              (std::vector<DmaThreadPair>{{.navId = 199, .srcThread = 0x1079, .dstThread = 0x9079}}));

    auto write = make<zelpav_msg_rm_nuvi_write_req>(ZELPAV_MSG_RM_NUVI_WRITE);
    write.nav_id = 199;
    write.thread = 0x9079;
    write.taddr = 0x002;
    write.data = 0x80000000;
    EXPECT_TRUE(acked(exchange(write)));
    auto read = make<zelpav_msg_rm_nuvi_read_req>(ZELPAV_MSG_RM_NUVI_READ);
    read.nav_id = 199;
    read.thread = 0x9079;
    // The value is found again by nav_id, thread and register address, so all three must repeat
    // those of the write.
    read.taddr = 0x002;
    auto value = exchange<zelpav_msg_rm_nuvi_read_resp>(read);
    ASSERT_TRUE(acked(value));
    EXPECT_EQ(value.data, 0x80000000u);

    auto unpair = make<zelpav_msg_rm_nuvi_unpair_req>(ZELPAV_MSG_RM_NUVI_UNPAIR);
    unpair.nav_id = 199;
    unpair.src_thread = 0x1079;
    unpair.dst_thread = 0x9079;
    EXPECT_TRUE(acked(exchange(unpair)));
    EXPECT_FALSE(acked(exchange(unpair)));   // no longer paired
    EXPECT_TRUE(dm.threadPairs().empty());
}

TEST_F(DeviceManagerTest, WithASinkThreadRegisterReadsAreTheSinks)
{
    RecordingSink sink;
    dm.setSink(&sink);
    auto read = make<zelpav_msg_rm_nuvi_read_req>(ZELPAV_MSG_RM_NUVI_READ);
    read.nav_id = 232;
    read.thread = 0xE000;
    read.taddr = 0x408;
    // Nothing was written to this register beforehand, so the value can have come only from the
    // sink, which takes precedence over the controller's own store.
    EXPECT_EQ(exchange<zelpav_msg_rm_nuvi_read_resp>(read).data, sink.registerValue);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"read"}));
}

TEST_F(DeviceManagerTest, ProxyThreadIsOpenedToTheRequestingHost)
{
    auto req = make<zelpav_msg_rm_proxy_cfg_req>(ZELPAV_MSG_RM_PROXY_CFG);
    req.nav_id = 210;
    req.index = 36;
    EXPECT_TRUE(acked(exchange(req)));
    ASSERT_NE(dm.proxy(210, 36), nullptr);
    // The request has no host of its own among the fields set here; the controller takes it from
    // the message header.
    EXPECT_EQ(dm.proxy(210, 36)->host, kNonSecure.hostId);
    // 211 is accepted for rings elsewhere in these tests, but it has no proxy, so each kind of
    // request checks nav_id against its own devices.
    req.nav_id = 211;
    EXPECT_FALSE(acked(exchange(req)));
}

TEST_F(DeviceManagerTest, ResourceRangeComesFromTheTable)
{
    // The table is keyed by type, subtype and host, and this is the single entry the test adds.
    dm.setResourceRange(0x0C, 0x0A, kNonSecure.hostId, {.start = 228, .num = 20});
    auto req = make<zelpav_msg_rm_get_resource_range_req>(ZELPAV_MSG_RM_GET_RESOURCE_RANGE);
    // This is the resource type, a field apart from hdr.type, which still holds the message type
    // set by make.
    req.type = 0x0C;
    req.subtype = 0x0A;
    struct Case {
        std::uint8_t secondaryHost;
        bool acked;
    };
    // The entry is found by the host's own id and by the "self" value, which stands for the
    // requester. Host 36 has no entry, so the answer is a refusal and its range is not looked at.
    for (Case c : {Case{kNonSecure.hostId, true}, Case{ZELPAV_HOST_SELF, true}, Case{36, false}}) {
        req.secondary_host = c.secondaryHost;
        auto resp = exchange<zelpav_msg_rm_get_resource_range_resp>(req);
        EXPECT_EQ(acked(resp), c.acked) << int{c.secondaryHost};
        if (c.acked) {
            EXPECT_EQ(resp.range_start, 228);
            EXPECT_EQ(resp.range_num, 20);
        }
    }
}

TEST_F(DeviceManagerTest, RequestFromAnotherHostsIdIsRefused)
{
    auto req = setDevice(2);
    // Changed after make has filled the header, so the record is well formed in all but the host,
    // which does not match the thread it is sent on.
    req.hdr.host = 36;   // the secure host's id on the non-secure thread
    auto resp = exchange(req);
    EXPECT_FALSE(acked(resp));
    // Even a refusal repeats the header of the request, including the host id that caused it.
    EXPECT_EQ(resp.hdr.host, 36);
    EXPECT_EQ(dm.device(kDevice).currentState, 0);
    EXPECT_EQ(dm.rejected(), 1u);
}

TEST_F(DeviceManagerTest, UnknownTypeIsAnsweredWithoutAcknowledge)
{
    // An unknown type still gets an answer, with the type repeated and no acknowledge, so the
    // sender is not left waiting for one.
    auto req = make<zelpav_msg_rm_header_resp>(0x0777);
    auto resp = exchange(req);
    EXPECT_EQ(resp.hdr.type, 0x0777);
    EXPECT_FALSE(acked(resp));
}

TEST_F(DeviceManagerTest, RequestAskingForNoAnswerIsCarriedOutSilently)
{
    auto req = setDevice(2);
    // Without the flag that asks for an acknowledge there is nothing to receive, so the record is
    // sent with sendRecord and the effect is read from the model.
    req.hdr.flags = 0;
    sendRecord(req);
    EXPECT_EQ(status(kNonSecure.rxThread), 0u);
    EXPECT_EQ(dm.device(kDevice).currentState, 2);
}

TEST_F(DeviceManagerTest, InjectedFaultsChangeOnlyTheirType)
{
    using Kind = DeviceManager::Fault::Kind;
    // The outcomes vary independently: NoAck answers without changing the device, while
    // WrongSequence changes it and acknowledges, but under another sequence number.
    struct Case {
        DeviceManager::Fault fault;
        bool answered;
        bool acked;
        bool carriedOut;
        bool threadError;
    };
    const Case cases[] = {
        {{.kind = Kind::NoAck}, true, false, false, false},
        {{.kind = Kind::ThreadError}, false, false, false, true},
        {{.kind = Kind::NoResponse}, false, false, false, false},
        {{.kind = Kind::WrongSequence, .seq = 0x80}, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault.kind));
        dm.setFault(ZELPAV_MSG_SET_DEVICE, c.fault);
        auto req = setDevice(2);
        sendRecord(req);
        // The status word holds more than the message count, so it is masked before comparing; the
        // thread error case is judged separately on the next check.
        ASSERT_EQ(status(kNonSecure.rxThread) & SecureProxy::kStatusCountMask,
                  c.answered ? 1u : 0u);
        EXPECT_EQ(proxy.threadError(kNonSecure.rxThread), c.threadError);
        if (c.answered) {
            auto hdr = receiveAs<zelpav_header>();
            EXPECT_EQ(hdr.flags == ZELPAV_FLAG_RESP_ACK, c.acked);
            // Just the wrong-sequence case replaces the number; the NoAck answer still carries
            // that of its request.
            EXPECT_EQ(hdr.seq, c.fault.kind == Kind::WrongSequence ? c.fault.seq : req.hdr.seq);
        }
        EXPECT_EQ(dm.device(kDevice).currentState, c.carriedOut ? 2 : 0);

        // Other types are unaffected.
        auto get = make<zelpav_msg_get_device_req>(ZELPAV_MSG_GET_DEVICE);
        get.id = kDevice;
        // The thread error case leaves the receive thread in error, which has to be cleared before
        // the next exchange can use it.
        proxy.setThreadError(kNonSecure.rxThread, false);
        EXPECT_TRUE(acked(exchange<zelpav_msg_get_device_resp>(get)));

        dm.clearFaults();
        // Shows that the fault is gone and also puts the device back to state 0. The next case
        // needs that, since it reads a state of 0 as "not carried out".
        EXPECT_TRUE(acked(exchange(setDevice(0))));
    }
}

TEST_F(DeviceManagerTest, DelayedResponseArrivesAfterItsDelay)
{
    dm.setFault(ZELPAV_MSG_SET_DEVICE, {.kind = DeviceManager::Fault::Kind::Delayed, .delay = 5000});
    auto req = setDevice(2);
    sendRecord(req);
    // The delay applies to the answer alone: the state has changed at once, before simulated time
    // moves.
    EXPECT_EQ(dm.device(kDevice).currentState, 2);
    EXPECT_EQ(status(kNonSecure.rxThread), 0u);
    // Advances by exactly the delay, so an answer due at the end of the interval must be delivered
    // within this call.
    soc.sched.advance(5000);
    EXPECT_EQ(status(kNonSecure.rxThread), 1u);
    EXPECT_TRUE(lines.level[kNonSecure.responseLine]);
}

TEST_F(DeviceManagerTest, ResponseLongerThanAWindowSpansTwoWindows)
{
    // A window carries 60 bytes, so an answer of 100 takes two messages: 60 bytes in the first and
    // 40 in the second.
    dm.setResponseSize(ZELPAV_MSG_GET_DEVICE, 100);
    auto req = make<zelpav_msg_get_device_req>(ZELPAV_MSG_GET_DEVICE);
    req.id = kDevice;
    sendRecord(req);
    ASSERT_EQ(status(kNonSecure.rxThread), 2u);
    auto resp = receiveAs<zelpav_msg_get_device_resp>();
    EXPECT_EQ(resp.hdr.seq, req.hdr.seq);
    EXPECT_TRUE(acked(resp));
    // The answer's fields all fit in the first window, so the second holds nothing but zeros,
    // filled up from the remaining 40 bytes to the full 60.
    EXPECT_EQ(receive(kNonSecure), std::vector<std::uint8_t>(60, 0));
    EXPECT_EQ(status(kNonSecure.rxThread), 0u);
}

TEST_F(DeviceManagerTest, RecordLongerThanTheWindowIsRefused)
{
    proxy.setMaxMessageSize(32);   // a 28-byte window: the ring configuration needs 33
    auto req = make<zelpav_msg_rm_ring_cfg_req>(ZELPAV_MSG_RM_RING_CFG);
    req.nav_id = 211;
    // Cuts the 33-byte record to the 28 bytes that the window can hold, so the last 5 never reach
    // the controller.
    std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(&req),
                                    reinterpret_cast<const std::uint8_t*>(&req) + 28);
    send(kNonSecure, bytes);
    ASSERT_EQ(status(kNonSecure.rxThread), 1u);
    // The header did arrive whole, so the controller can answer, but with no acknowledge flag.
    EXPECT_EQ(receiveAs<zelpav_header>().flags, 0u);
    // The index was left at 0, so this is where the ring would be found had the shortened record
    // been accepted.
    EXPECT_EQ(dm.ring(211, 0), nullptr);
}

TEST_F(DeviceManagerTest, SocAssemblyMapsTheProxyWithTheControllerBehindIt)
{
    // The fixture's proxy occupies the bus range that attachDevices maps its own proxy to, so it
    // has to make room first.
    proxy.unmap(soc.bus);
    attachDevices(soc);
    auto req = make<zelpav_msg_get_device_req>(ZELPAV_MSG_GET_DEVICE);
    EXPECT_TRUE(acked(exchange<zelpav_msg_get_device_resp>(req)));
    // The same request travels the same addresses, but the log of the assembled controller grows
    // and the fixture's stays empty, which shows who is behind the window.
    EXPECT_EQ(devices().deviceManager.log().size(), 1u);
    EXPECT_TRUE(dm.log().empty());
    // Undone in reverse order, so that the two proxies are never mapped together and the bus ends
    // up as the fixture had set it.
    devices().secureProxy.unmap(soc.bus);
    proxy.map(soc.bus);
}

}  // namespace
}  // namespace vsoc::test
