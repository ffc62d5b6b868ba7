// Every power, clock and resource-management request on a booted kernel: the bytes the
// controller receives against their encoding written out by hand, the values read requests
// return, and refused requests, which give -1 and leave the caller's outputs as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ControllerTestSupport.h"
#include "drv/pavclient/src/PavclientPm.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "korvo/testing/KernelTest.h"

namespace {

using namespace pavclient_testing;
using Fault = vsoc::DeviceManager::Fault;

// The time-out is a budget of status reads, and this one is 2^32 - 1 of them. A request that got
// no answer would therefore spin rather than fail, so the refusal test uses faults that do end the
// exchange.
constexpr uint32_t kWait = PAVCLIENT_WAIT_FOREVER;

// Has to run before any request: the tests send straight away and do not initialise the client
// themselves.
korvo_testing::BeforeKernelStart initInMain([] { (void)Pavclient_init(nullptr); });

// Records the caller fills; the transport fills their headers.
zelpav_msg_rm_irq_set_req irqSet{{}, 0x00000003, 0x00C2, 0x0011, 0x00F5, 0x00E4, 0, 0, 0, 0, 0xFF};
// Neighbouring bytes differ in this record and in most of those below, so a swapped field or a
// wrong byte order changes the hex: 0x0102 must arrive as 02 01 and 0x0304 as 04 03.
zelpav_msg_rm_irq_release_req irqRelease{{}, 0x80000003, 0x00D6, 0x0102, 0x0304, 0x0506, 0x0708,
                                         0x090A, 0x0B0C, 0x0D, 0x0E};
// The last field, 0xABCD, follows three one-byte fields and so starts at the odd offset 31 of the
// message. A record with padding would put a gap before cd ab.
zelpav_msg_rm_ring_cfg_req ringCfg{{}, 0x3F, 211, 0x0131, 0x80001000, 2, 0x200, 1, 3, 0x0F, 0xABCD};
// From 0x11 on the bytes count upwards, which makes a misplaced field easy to find: 0x16, 0x1718,
// 0x19 must go out as 16 18 17 19.
zelpav_msg_rm_fennp_tx_ch_cfg_req txCh{{}, 0x7FFF, 212, 0x007A, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                       0x1718, 0x19, 0x1A1B, 0x1C, 0x1D, 0x1E, 0x1F20, 0x21, 0x22,
                                       0x23};
zelpav_msg_rm_fennp_rx_ch_cfg_req rxCh{{}, 0x5FFF, 212, 0x007B, 0x3132, 0x3334, 0x35, 0x36, 0x37,
                                       0x38, 0x393A, 0x3B3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42};
// The same counting pattern from 0x51 to 0x69, over a mix of one-byte and two-byte fields.
zelpav_msg_rm_fennp_flow_cfg_req flowCfg{{}, 0x7FFFF, 212, 0x0021, 0x51, 0x52, 0x53, 0x54, 0x5556,
                                         0x5758, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60,
                                         0x6162, 0x6364, 0x6566, 0x6768, 0x69};
zelpav_msg_rm_fennp_flow_size_thresh_cfg_req flowThresh{{}, 0x7F, 212, 0x0022, 0x7172, 0x7374,
                                                        0x7576, 0x7778, 0x797A, 0x7B7C, 0x7D};
// Here 199 and both thread numbers take four bytes each (c7000000 7a100000 7a900000), whereas the
// register read and write records below carry 199 and the thread in two bytes each.
zelpav_msg_rm_nuvi_pair_req pair{{}, 199, 0x107A, 0x907A};
zelpav_msg_rm_nuvi_unpair_req unpair{{}, 199, 0x107B, 0x907B};
zelpav_msg_rm_nuvi_read_req nuviRead{{}, 0x00010002, 199, 0x907A, 0x0408};
// The 32-bit value comes after three 16-bit fields, at offset 18 of the message, so it is not
// word-aligned on the wire.
zelpav_msg_rm_nuvi_write_req nuviWrite{{}, 0x3, 199, 0x107A, 0x0002, 0xC0000000};
zelpav_msg_rm_proxy_cfg_req proxyCfg{{}, 0, 210, 0x0025};
// ZELPAV_HOST_SELF goes out as 0x80. The later tests send this record too, and register their
// range under host 35, the host number in the request's own header.
zelpav_msg_rm_get_resource_range_req range{{}, 0x000C, 0x0B, ZELPAV_HOST_SELF};

// Outputs for the table below. Its lambdas capture nothing, so what they write to needs static
// storage; the byte comparison does not look at these values.
zelpav_msg_rm_header_resp headerResp;
zelpav_msg_rm_nuvi_read_resp readResp;
zelpav_msg_rm_get_resource_range_resp rangeResp;
uint32_t u32Out;
uint64_t u64Out;
uint32_t u32Out2, u32Out3;

// The first entry's 000123xx02020000 reads as type 0x0100 with its low byte first, host 0x23 (35),
// the sequence number and flags 0x00000202. The payload follows these eight bytes without padding,
// also low byte first.
struct Encoding {
    const char* request;
    std::function<void()> send;
    // Lower-case hex, two digits a byte. Adjacent literals join into one string, so the breaks
    // only help the reader.
    const char* expected;   // "xx": the sequence number
};

// Clock ids up to 254 fit the one-byte field and leave the 32-bit one zero: 254 gives fe ...
// 00000000. From 255 on the byte is ff and the 32-bit field holds the id, so 256 gives ff ...
// 00010000. A frequency goes out as minimum, target, maximum: 123456789 becomes 123456780,
// 123456789, 123456790, while 250000000, a multiple of 10, gives the same number three times.
// Clock state requests add flag 0x2 to the caller's, so 0x200 is sent as 0x202; device state
// requests send the caller's flags unchanged.
const Encoding kEncodings[] = {
    {"clock state, extended id",
     [] { (void)Pavclient_pmModuleClkRequest(0xC5, 256, 1, 0x200, kWait); },
     "000123xx02020000c5000000ff0100010000"},
    {"clock state, id 254",
     [] { (void)Pavclient_pmModuleClkRequest(0x11223344, 254, 3, 0, kWait); },
     "000123xx0200000044332211fe0300000000"},
    {"clock status, id 255",
     [] { (void)Pavclient_pmModuleGetClkStatus(0xC5, 255, &u32Out, kWait); },
     "010123xx02000000c5000000ffff000000"},
    {"clock parent set, parent 300",
     [] { (void)Pavclient_pmSetModuleClkParent(0x01020304, 7, 300, kWait); },
     "020123xx020000000403020107ff000000002c010000"},
    {"clock parent get",
     [] { (void)Pavclient_pmGetModuleClkParent(0xC5, 3, &u32Out, kWait); },
     "030123xx02000000c50000000300000000"},
    {"number of parents, id 256",
     [] { (void)Pavclient_pmGetModuleClkNumParent(0xC5, 256, &u32Out, kWait); },
     "040123xx02000000c5000000ff00010000"},
    {"frequency set, 10 Hz step around 123456789",
     [] { (void)Pavclient_pmSetModuleClkFreq(0xA1A2A3A4, 9, 123456789, 0x200, kWait); },
     "0c0123xx02020000a4a3a2a1"
     "0ccd5b070000000015cd5b070000000016cd5b0700000000"
     "0900000000"},
    {"frequency query, exactly 250 MHz",
     [] { (void)Pavclient_pmQueryModuleClkFreq(0xC5, 300, 250000000, &u64Out, kWait); },
     "0d0123xx02000000c5000000"
     "80b2e60e0000000080b2e60e0000000080b2e60e00000000"
     "ff2c010000"},
    {"frequency get",
     [] { (void)Pavclient_pmGetModuleClkFreq(0xC5, 9, &u64Out, kWait); },
     "0e0123xx02000000c50000000900000000"},
    {"device state, flags 0x602",
     [] { (void)Pavclient_pmSetModuleState(0x102, 2, 0x602, kWait); },
     "000223xx02060000020100000000000002"},
    {"device state, no answer",
     [] { (void)Pavclient_pmSetModuleState(0x103, 1, 0, kWait); },
     "000223xx00000000030100000000000001"},
    {"device get",
     [] { (void)Pavclient_pmGetModuleState(0x102, &u32Out, &u32Out2, &u32Out3, kWait); },
     "010223xx0200000002010000"},
    {"device resets", [] { (void)Pavclient_pmSetModuleRst(0x102, 0x80000001, kWait); },
     "020223xx020000000201000001000080"},
    {"interrupt route", [] { (void)Pavclient_rmIrqSet(&irqSet, &headerResp, kWait); },
     "001023xx0200000003000000c2001100f500e40000000000000000ff"},
    {"interrupt route release", [] { (void)Pavclient_rmIrqRelease(&irqRelease, kWait); },
     "011023xx0200000003000080d6000201040306050807" "0a090c0b0d0e"},
    {"ring", [] { (void)Pavclient_rmRingCfg(&ringCfg, &headerResp, kWait); },
     "101123xx020000003f000000d3003101001000800200000000020000" "01030fcdab"},
    {"transmit channel", [] { (void)Pavclient_rmFennpTxChCfg(&txCh, &headerResp, kWait); },
     "051223xx02000000ff7f0000d4007a00111213141516" "181719" "1b1a1c1d1e" "201f212223"},
    {"receive channel", [] { (void)Pavclient_rmFennpRxChCfg(&rxCh, &headerResp, kWait); },
     "151223xx02000000ff5f0000d4007b0032313433" "35363738" "3a393c3b" "3d3e3f404142"},
    {"flow", [] { (void)Pavclient_rmFennpFlowCfg(&flowCfg, &headerResp, kWait); },
     "301223xx02000000ffff0700d4002100" "51525354" "56555857" "595a5b5c" "5d5e5f60"
     "6261646366656867" "69"},
    {"flow size thresholds",
     [] { (void)Pavclient_rmFennpFlowSizeThreshCfg(&flowThresh, &headerResp, kWait); },
     "311223xx020000007f000000d4002200" "727174737675" "78777a797c7b" "7d"},
    {"stream-thread pair", [] { (void)Pavclient_rmNuviPair(&pair, kWait); },
     "801223xx02000000c70000007a1000007a900000"},
    {"stream-thread unpair", [] { (void)Pavclient_rmNuviUnpair(&unpair, kWait); },
     "811223xx02000000c70000007b1000007b900000"},
    {"stream-thread register read", [] { (void)Pavclient_rmNuviRead(&nuviRead, &readResp, kWait); },
     "821223xx0200000002000100c7007a900804"},
    {"stream-thread register write", [] { (void)Pavclient_rmNuviWrite(&nuviWrite, kWait); },
     "831223xx0200000003000000c7007a100200000000c0"},
    {"proxy", [] { (void)Pavclient_rmSetProxyCfg(&proxyCfg, kWait); },
     "001323xx0200000000000000d2002500"},
    {"resource range", [] { (void)Pavclient_rmGetResourceRange(&range, &rangeResp, kWait); },
     "001523xx020000000c000b80"},
};

class PavclientRequestTest : public ControllerTest {};

TEST_F(PavclientRequestTest, EveryRequestGoesOutAsItsBytes)
{
    for (const Encoding& e : kEncodings) {
        // Makes the count below cover this entry alone.
        controller().clearLog();
        // The status is dropped, since this test judges what arrived and not how it was answered.
        e.send();
        ASSERT_EQ(requests(), 1u) << e.request;
        // The sequence number depends on how many requests went before, so it is masked; entries
        // can be added or reordered freely.
        EXPECT_EQ(hexWithoutSeq(lastRequest()), e.expected) << e.request;
    }
}

TEST_F(PavclientRequestTest, ReadRequestsReturnTheControllerState)
{
    constexpr uint32_t kDev = 0x1A0, kClk = 4;
    // The programmed and current states differ, to show which one the status request returns. The
    // value .parent = 1 is an index into the list, so it selects the entry with id 300, not the
    // clock with id 1.
    controller().addClock(kDev, kClk,
                          vsoc::DeviceManager::Clock{.programmedState = 2,
                                                     .currentState = 1,
                                                     .parents = {{kClk + 1, {100000000}},
                                                                 {300, {250000000, 123456790}}},
                                                     .parent = 1,
                                                     .freqHz = 250000000});
    // Flag 0x2 asks for an acknowledgement. With 0x200 alone the transport would refuse to send
    // the request.
    ASSERT_EQ(Pavclient_pmSetModuleState(kDev, 2, 0x202, kWait), 0);
    ASSERT_EQ(Pavclient_pmSetModuleRst(kDev, 0x5, kWait), 0);

    // Each start value differs from the one expected, so an output that was not written fails;
    // that is why losses, expected to be 0, starts at 0xFF.
    uint32_t state = 0, resets = 0, losses = 0xFF;
    EXPECT_EQ(Pavclient_pmGetModuleState(kDev, &state, &resets, &losses, kWait), 0);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(resets, 5u);
    EXPECT_EQ(losses, 0u);

    // Shared by three reads whose expected values (1, 2, 255) differ, so a value left by the
    // previous read cannot pass.
    uint32_t v = 0;
    EXPECT_EQ(Pavclient_pmModuleGetClkStatus(kDev, kClk, &v, kWait), 0);
    EXPECT_EQ(v, 1u);   // the current state
    EXPECT_EQ(Pavclient_pmGetModuleClkNumParent(kDev, kClk, &v, kWait), 0);
    EXPECT_EQ(v, 2u);
    // An id above 254 comes back as 255, so the caller cannot tell from this output which parent
    // it is.
    EXPECT_EQ(Pavclient_pmGetModuleClkParent(kDev, kClk, &v, kWait), 0);
    EXPECT_EQ(v, 255u);   // parent 300 as its 8-bit field carries it

    uint64_t hz = 0;
    EXPECT_EQ(Pavclient_pmGetModuleClkFreq(kDev, kClk, &hz, kWait), 0);
    EXPECT_EQ(hz, 250000000u);
    // The request spans 123456780 to 123456790. The selected parent's second rate lies exactly on
    // the upper end, so the bound is inclusive.
    EXPECT_EQ(Pavclient_pmQueryModuleClkFreq(kDev, kClk, 123456789, &hz, kWait), 0);
    EXPECT_EQ(hz, 123456790u);   // the rate inside the 10 Hz step that the parent grants

    // Written and read back at the same 199, 0x907C and 0x0408; the read below depends on this
    // write having been accepted.
    zelpav_msg_rm_nuvi_write_req write{{}, 0, 199, 0x907C, 0x0408, 0x80000123};
    ASSERT_EQ(Pavclient_rmNuviWrite(&write, kWait), 0);
    zelpav_msg_rm_nuvi_read_req read{{}, 0, 199, 0x907C, 0x0408};
    // Zeroed so that a header copied from the answer would show up as a non-zero type.
    zelpav_msg_rm_nuvi_read_resp data{};
    EXPECT_EQ(Pavclient_rmNuviRead(&read, &data, kWait), 0);
    EXPECT_EQ(data.data, 0x80000123u);
    EXPECT_EQ(data.hdr.type, 0u);   // the header of the caller's response record stays

    // Registered for host 35, while the request names ZELPAV_HOST_SELF: the controller has to
    // resolve it to the sender.
    controller().setResourceRange(0x000C, 0x0B, 35, {228, 20});
    zelpav_msg_rm_get_resource_range_resp got{};
    EXPECT_EQ(Pavclient_rmGetResourceRange(&range, &got, kWait), 0);
    EXPECT_EQ(got.range_start, 228);
    EXPECT_EQ(got.range_num, 20);
}

TEST_F(PavclientRequestTest, RefusedRequestGivesMinusOneAndLeavesOutputsAsTheyWere)
{
    constexpr uint32_t kDev = 0x1B0, kClk = 2;
    // The clock exists and its parent offers the queried 50 MHz, so the refusals below come from
    // the injected fault and not from missing state.
    controller().addClock(kDev, kClk,
                          vsoc::DeviceManager::Clock{.programmedState = 1,
                                                     .currentState = 1,
                                                     .parents = {{kClk + 1, {50000000}}},
                                                     .parent = 0,
                                                     .freqHz = 50000000});
    controller().setResourceRange(0x000C, 0x0B, 35, {228, 20});
    zelpav_msg_rm_nuvi_read_req read{{}, 0, 199, 0x907C, 0x0408};

    // Each call fills its outputs with 0xA5 first and tells whether they are still so after.
    constexpr uint8_t kFill = 0xA5;
    // Compares bytes, so the headers of response records are covered as well. Both a zeroed output
    // and a copied answer would differ from the fill.
    auto untouched = [](auto&... outs) {
        return ((std::all_of(reinterpret_cast<const uint8_t*>(&outs),
                             reinterpret_cast<const uint8_t*>(&outs) + sizeof outs,
                             [](uint8_t b) { return b == kFill; })) && ...);
    };
    // Here sizeof gives the size of the object referred to, so the same lambda fills integers and
    // whole records.
    auto fill = [](auto&... outs) { (std::memset(&outs, kFill, sizeof outs), ...); };
    // The type must be that of the request the lambda sends, because the fault is set on it. With
    // another type the request would go through and the case would fail.
    const struct {
        uint16_t type;
        std::function<bool()> refusedAndUntouched;
    } cases[] = {
        {ZELPAV_MSG_GET_CLOCK, [&] { uint32_t s; fill(s);
             // The call stands left of &&, so the output is inspected after the request has
             // returned.
             return Pavclient_pmModuleGetClkStatus(kDev, kClk, &s, kWait) == -1 && untouched(s); }},
        {ZELPAV_MSG_GET_CLOCK_PARENT, [&] { uint32_t p; fill(p);
             return Pavclient_pmGetModuleClkParent(kDev, kClk, &p, kWait) == -1 && untouched(p); }},
        {ZELPAV_MSG_GET_NUM_CLOCK_PARENTS, [&] { uint32_t n; fill(n);
             return Pavclient_pmGetModuleClkNumParent(kDev, kClk, &n, kWait) == -1 && untouched(n); }},
        {ZELPAV_MSG_QUERY_FREQ, [&] { uint64_t f; fill(f);
             return Pavclient_pmQueryModuleClkFreq(kDev, kClk, 50000000, &f, kWait) == -1 &&
                    untouched(f); }},
        {ZELPAV_MSG_GET_FREQ, [&] { uint64_t f; fill(f);
             return Pavclient_pmGetModuleClkFreq(kDev, kClk, &f, kWait) == -1 && untouched(f); }},
        {ZELPAV_MSG_GET_DEVICE, [&] { uint32_t s, r, c; fill(s, r, c);
             return Pavclient_pmGetModuleState(kDev, &s, &r, &c, kWait) == -1 && untouched(s, r, c); }},
        {ZELPAV_MSG_SET_CLOCK, [&] {
             // Flags 0 are enough here because this function adds the acknowledgement flag itself.
             return Pavclient_pmModuleClkRequest(kDev, kClk, 2, 0, kWait) == -1; }},
        {ZELPAV_MSG_SET_DEVICE, [&] {
             // This function adds no flag, so 0x2 must be passed in: without an answer flag the
             // call does not wait and could not report the refusal.
             return Pavclient_pmSetModuleState(kDev, 2, 0x202, kWait) == -1; }},
        {ZELPAV_MSG_RM_IRQ_SET, [&] { zelpav_msg_rm_irq_set_resp resp; fill(resp);
             return Pavclient_rmIrqSet(&irqSet, &resp, kWait) == -1 && untouched(resp); }},
        {ZELPAV_MSG_RM_NUVI_READ, [&] { zelpav_msg_rm_nuvi_read_resp resp; fill(resp);
             return Pavclient_rmNuviRead(&read, &resp, kWait) == -1 && untouched(resp); }},
        {ZELPAV_MSG_RM_GET_RESOURCE_RANGE, [&] { zelpav_msg_rm_get_resource_range_resp resp; fill(resp);
             return Pavclient_rmGetResourceRange(&range, &resp, kWait) == -1 && untouched(resp); }},
        {ZELPAV_MSG_RM_PROXY_CFG, [&] { return Pavclient_rmSetProxyCfg(&proxyCfg, kWait) == -1; }},
    };
    for (const auto& c : cases) {
        // Faults stay set until cleared; this leaves a single type refused at a time.
        controller().clearFaults();
        // The controller still answers, only without the acknowledgement flag. The transport
        // counts that as a completed exchange, so the request functions must turn the missing flag
        // into -1.
        controller().setFault(c.type, {Fault::Kind::NoAck});
        EXPECT_TRUE(c.refusedAndUntouched()) << "type " << c.type;
    }
    // A transport failure is -1 too, not the transport's own status.
    controller().clearFaults();
    // A thread in error ends the wait at once, even with an unlimited time-out.
    controller().setFault(ZELPAV_MSG_RM_NUVI_READ, {Fault::Kind::ThreadError});
    // Zeroed and not filled with 0xA5, since only the status is checked for this failure.
    zelpav_msg_rm_nuvi_read_resp resp{};
    EXPECT_EQ(Pavclient_rmNuviRead(&read, &resp, kWait), -1);
}

}  // namespace
