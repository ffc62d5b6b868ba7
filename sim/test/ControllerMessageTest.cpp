// The controller message records against their encoding written out byte by byte: every
// field of every record holds a distinct value, so a field at the wrong offset, of the wrong
// width or in the wrong order changes the bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "drv/pavclient/src/PavclientPmMsg.h"
#include "drv/pavclient/src/PavclientRmMsg.h"

namespace {

zelpav_header hdr(uint16_t type, uint32_t flags = 0x2, uint8_t seq = 5)
{
    return zelpav_header{.type = type, .host = 35, .seq = seq, .flags = flags};
}

template <class Record>
std::string hexOf(const Record& r)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < sizeof r; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

struct Case {
    const char* record;
    std::function<std::string()> encode;
    const char* expected;
};

const Case kCases[] = {
    {"set_clock", [] { return hexOf(zelpav_msg_set_clock_req{
         .hdr = hdr(ZELPAV_MSG_SET_CLOCK, 0x202), .device = 0xC5, .clk = 255, .state = 1,
         .clk32 = 256}); },
     "0001230502020000c5000000ff0100010000"},
    {"get_clock", [] { return hexOf(zelpav_msg_get_clock_req{
         .hdr = hdr(ZELPAV_MSG_GET_CLOCK, 0x2, 6), .device = 0x11223344, .clk = 254,
         .clk32 = 0x55667788}); },
     "010123060200000044332211fe88776655"},
    {"set_clock_parent", [] { return hexOf(zelpav_msg_set_clock_parent_req{
         .hdr = hdr(ZELPAV_MSG_SET_CLOCK_PARENT, 0x2, 1), .device = 0x01020304, .clk = 255,
         .parent = 255, .clk32 = 0x0A0B0C0D, .parent32 = 300}); },
     "020123010200000004030201ffff0d0c0b0a2c010000"},
    {"get_clock_parent", [] { return hexOf(zelpav_msg_get_clock_parent_req{
         .hdr = hdr(ZELPAV_MSG_GET_CLOCK_PARENT), .device = 0xC5, .clk = 3, .clk32 = 0}); },
     "0301230502000000c50000000300000000"},
    {"get_num_clock_parents", [] { return hexOf(zelpav_msg_get_num_clock_parents_req{
         .hdr = hdr(ZELPAV_MSG_GET_NUM_CLOCK_PARENTS), .device = 0xC5, .clk = 3, .clk32 = 0}); },
     "0401230502000000c50000000300000000"},
    {"set_freq", [] { return hexOf(zelpav_msg_set_freq_req{
         .hdr = hdr(ZELPAV_MSG_SET_FREQ, 0x202), .device = 0xA1A2A3A4,
         .min_freq_hz = 123456780, .target_freq_hz = 123456789, .max_freq_hz = 123456790,
         .clk = 255, .clk32 = 0x102}); },
     "0c01230502020000a4a3a2a10ccd5b070000000015cd5b070000000016cd5b0700000000ff02010000"},
    {"query_freq", [] { return hexOf(zelpav_msg_query_freq_req{
         .hdr = hdr(ZELPAV_MSG_QUERY_FREQ), .device = 0xC5, .min_freq_hz = 250000000,
         .target_freq_hz = 250000000, .max_freq_hz = 250000000, .clk = 7, .clk32 = 0}); },
     "0d01230502000000c500000080b2e60e0000000080b2e60e0000000080b2e60e000000000700000000"},
    {"get_freq", [] { return hexOf(zelpav_msg_get_freq_req{
         .hdr = hdr(ZELPAV_MSG_GET_FREQ), .device = 0xC5, .clk = 9, .clk32 = 0}); },
     "0e01230502000000c50000000900000000"},
    {"set_device", [] { return hexOf(zelpav_msg_set_device_req{
         .hdr = hdr(ZELPAV_MSG_SET_DEVICE, 0x602), .id = 0x102, .reserved = 0, .state = 2}); },
     "0002230502060000020100000000000002"},
    {"get_device", [] { return hexOf(zelpav_msg_get_device_req{
         .hdr = hdr(ZELPAV_MSG_GET_DEVICE), .id = 0x102}); },
     "010223050200000002010000"},
    {"set_device_resets", [] { return hexOf(zelpav_msg_set_device_resets_req{
         .hdr = hdr(ZELPAV_MSG_SET_DEVICE_RESETS), .id = 0x102, .resets = 0x80000001}); },
     "02022305020000000201000001000080"},
    {"irq_set", [] { return hexOf(zelpav_msg_rm_irq_set_req{
         .hdr = hdr(ZELPAV_MSG_RM_IRQ_SET), .valid_params = 0x3F, .src_id = 211,
         .src_index = 0x0305, .dst_id = 245, .dst_host_irq = 228, .ia_id = 209, .vint = 216,
         .global_event = 2918, .vint_status_bit_index = 17, .secondary_host = 0xFF}); },
     "00102305020000003f000000d3000503f500e400d100d800660b11ff"},
    {"irq_release", [] { return hexOf(zelpav_msg_rm_irq_release_req{
         .hdr = hdr(ZELPAV_MSG_RM_IRQ_RELEASE), .valid_params = 0x0F, .src_id = 0x0102,
         .src_index = 0x0304, .dst_id = 0x0506, .dst_host_irq = 0x0708, .ia_id = 0x090A,
         .vint = 0x0B0C, .global_event = 0x0D0E, .vint_status_bit_index = 0x0F,
         .secondary_host = 0x10}); },
     "01102305020000000f00000002010403060508070a090c0b0e0d0f10"},
    {"ring_cfg", [] { return hexOf(zelpav_msg_rm_ring_cfg_req{
         .hdr = hdr(ZELPAV_MSG_RM_RING_CFG), .valid_params = 0x3F, .nav_id = 211,
         .index = 0x0130, .addr_lo = 0xA0001000, .addr_hi = 1, .count = 0x400, .mode = 1,
         .size = 2, .order_id = 3, .virtid = 0x0405}); },
     "10112305020000003f000000d3003001001000a001000000000400000102030504"},
    {"tx_ch_cfg", [] { return hexOf(zelpav_msg_rm_fennp_tx_ch_cfg_req{
         .hdr = hdr(ZELPAV_MSG_RM_FENNP_TX_CH_CFG), .valid_params = 0x7FFF, .nav_id = 212,
         .index = 121, .tx_pause_on_err = 1, .tx_filt_einfo = 2, .tx_filt_pswords = 3,
         .tx_atype = 4, .tx_chan_type = 5, .tx_supr_tdpkt = 6, .tx_fetch_size = 0x0708,
         .tx_credit_count = 9, .txcq_qnum = 0x0A0B, .tx_priority = 0x0C, .tx_qos = 0x0D,
         .tx_orderid = 0x0E, .fdepth = 0x0F10, .tx_sched_priority = 0x11,
         .tx_burst_size = 0x12, .tx_tdtype = 0x13}); },
     "0512230502000000ff7f0000d40079000102030405060807090b0a0c0d0e100f111213"},
    {"rx_ch_cfg", [] { return hexOf(zelpav_msg_rm_fennp_rx_ch_cfg_req{
         .hdr = hdr(ZELPAV_MSG_RM_FENNP_RX_CH_CFG), .valid_params = 0x5FFF, .nav_id = 212,
         .index = 0x0279, .rx_fetch_size = 0x0102, .rxcq_qnum = 0x0304, .rx_priority = 5,
         .rx_qos = 6, .rx_orderid = 7, .rx_sched_priority = 8, .flowid_start = 0x090A,
         .flowid_cnt = 0x0B0C, .rx_pause_on_err = 0x0D, .rx_atype = 0x0E,
         .rx_chan_type = 0x0F, .rx_ignore_short = 0x10, .rx_ignore_long = 0x11,
         .rx_burst_size = 0x12}); },
     "1512230502000000ff5f0000d400790202010403050607080a090c0b0d0e0f101112"},
    {"flow_cfg", [] { return hexOf(zelpav_msg_rm_fennp_flow_cfg_req{
         .hdr = hdr(ZELPAV_MSG_RM_FENNP_FLOW_CFG), .valid_params = 0x7FFFF, .nav_id = 212,
         .flow_index = 0xA0, .rx_einfo_present = 1, .rx_psinfo_present = 2,
         .rx_error_handling = 3, .rx_desc_type = 4, .rx_sop_offset = 0x0506,
         .rx_dest_qnum = 0x0708, .rx_src_tag_hi = 9, .rx_src_tag_lo = 10,
         .rx_dest_tag_hi = 11, .rx_dest_tag_lo = 12, .rx_src_tag_hi_sel = 13,
         .rx_src_tag_lo_sel = 14, .rx_dest_tag_hi_sel = 15, .rx_dest_tag_lo_sel = 16,
         .rx_fdq0_sz0_qnum = 0x1112, .rx_fdq1_qnum = 0x1314, .rx_fdq2_qnum = 0x1516,
         .rx_fdq3_qnum = 0x1718, .rx_ps_location = 0x19}); },
     "3012230502000000ffff0700d400a0000102030406050807090a0b0c0d0e0f10121114131615181719"},
    {"flow_size_thresh_cfg", [] { return hexOf(zelpav_msg_rm_fennp_flow_size_thresh_cfg_req{
         .hdr = hdr(ZELPAV_MSG_RM_FENNP_FLOW_SIZE_THRESH_CFG), .valid_params = 0x7F,
         .nav_id = 212, .flow_index = 0xA0, .rx_size_thresh0 = 0x0102,
         .rx_size_thresh1 = 0x0304, .rx_size_thresh2 = 0x0506, .rx_fdq0_sz1_qnum = 0x0708,
         .rx_fdq0_sz2_qnum = 0x090A, .rx_fdq0_sz3_qnum = 0x0B0C, .rx_size_thresh_en = 0x0D}); },
     "31122305020000007f000000d400a00002010403060508070a090c0b0d"},
    {"nuvi_pair", [] { return hexOf(zelpav_msg_rm_nuvi_pair_req{
         .hdr = hdr(ZELPAV_MSG_RM_NUVI_PAIR), .nav_id = 199, .src_thread = 0x1079,
         .dst_thread = 0x9079}); },
     "8012230502000000c70000007910000079900000"},
    {"nuvi_unpair", [] { return hexOf(zelpav_msg_rm_nuvi_unpair_req{
         .hdr = hdr(ZELPAV_MSG_RM_NUVI_UNPAIR), .nav_id = 199, .src_thread = 0x102,
         .dst_thread = 0x8304}); },
     "8112230502000000c70000000201000004830000"},
    {"nuvi_read", [] { return hexOf(zelpav_msg_rm_nuvi_read_req{
         .hdr = hdr(ZELPAV_MSG_RM_NUVI_READ), .valid_params = 0xFFFF, .nav_id = 199,
         .thread = 0x9079, .taddr = 0x408}); },
     "8212230502000000ffff0000c70079900804"},
    {"nuvi_write", [] { return hexOf(zelpav_msg_rm_nuvi_write_req{
         .hdr = hdr(ZELPAV_MSG_RM_NUVI_WRITE), .valid_params = 0xFFFF, .nav_id = 199,
         .thread = 0x9079, .taddr = 0x002, .data = 0xC0000001}); },
     "8312230502000000ffff0000c70079900200010000c0"},
    {"proxy_cfg", [] { return hexOf(zelpav_msg_rm_proxy_cfg_req{
         .hdr = hdr(ZELPAV_MSG_RM_PROXY_CFG), .valid_params = 0, .nav_id = 210,
         .index = 0x24}); },
     "001323050200000000000000d2002400"},
    {"get_resource_range", [] { return hexOf(zelpav_msg_rm_get_resource_range_req{
         .hdr = hdr(ZELPAV_MSG_RM_GET_RESOURCE_RANGE), .type = 0x0102, .subtype = 3,
         .secondary_host = ZELPAV_HOST_SELF}); },
     "001523050200000002010380"},
    {"get_clock_resp", [] { return hexOf(zelpav_msg_get_clock_resp{
         .hdr = hdr(ZELPAV_MSG_GET_CLOCK), .programmed_state = 1, .current_state = 2}); },
     "01012305020000000102"},
    {"get_clock_parent_resp", [] { return hexOf(zelpav_msg_get_clock_parent_resp{
         .hdr = hdr(ZELPAV_MSG_GET_CLOCK_PARENT), .parent = 255, .parent32 = 300}); },
     "0301230502000000ff2c010000"},
    {"get_num_clock_parents_resp", [] { return hexOf(zelpav_msg_get_num_clock_parents_resp{
         .hdr = hdr(ZELPAV_MSG_GET_NUM_CLOCK_PARENTS), .num_parents = 255,
         .num_parentint32_t = 0x01020304}); },
     "0401230502000000ff04030201"},
    {"query_freq_resp", [] { return hexOf(zelpav_msg_query_freq_resp{
         .hdr = hdr(ZELPAV_MSG_QUERY_FREQ), .freq_hz = 0x0102030405060708}); },
     "0d012305020000000807060504030201"},
    {"get_device_resp", [] { return hexOf(zelpav_msg_get_device_resp{
         .hdr = hdr(ZELPAV_MSG_GET_DEVICE), .context_loss_count = 0x01020304,
         .resets = 0x05060708, .programmed_state = 1, .current_state = 2}); },
     "010223050200000004030201080706050102"},
    {"nuvi_read_resp", [] { return hexOf(zelpav_msg_rm_nuvi_read_resp{
         .hdr = hdr(ZELPAV_MSG_RM_NUVI_READ), .data = 0x80000000}); },
     "821223050200000000000080"},
    {"get_resource_range_resp", [] { return hexOf(zelpav_msg_rm_get_resource_range_resp{
         .hdr = hdr(ZELPAV_MSG_RM_GET_RESOURCE_RANGE), .range_start = 0x0102,
         .range_num = 0x0304}); },
     "001523050200000002010403"},
};

TEST(ControllerMessage, EveryRecordEncodesAsItsBytesOnTheWire)
{
    for (const Case& c : kCases)
        EXPECT_EQ(c.encode(), c.expected) << c.record;
}

TEST(ControllerMessage, SecureHeaderIsOneWordBeforeTheHeader)
{
    EXPECT_EQ(hexOf(zelpav_sec_header{.integ_check = 0x0102, .rsvd = 0x0304}), "02010403");
}

}  // namespace
