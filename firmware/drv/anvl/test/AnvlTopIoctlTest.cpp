// The top-level commands through the command entry on the booted driver: their exact record
// sizes, unknown ids, the hardware versions, the link state and RGMII link configuration of a
// port, the short inter-packet gap, host-port shaping and the register print-out.
#include <gtest/gtest.h>

#include <string>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlCoreAttach.h"
#include "drv/anvl/test/AnvlDriverFixture.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Switch.h"

namespace anvl_test {
namespace {

// Sends the driver's top-level commands through the ioctl helper and checks the returned status,
// the output record, the trace text and, for some settings, the register in the switch model. The
// fixture opens the driver for each test; tests that need open ports add them with openPhyLess,
// since opening the driver opens no port. Trace text gathers in the shared string traced, which
// this function searches for a fragment. The table-driven tests therefore clear it before each
// case, so that a message from an earlier case cannot satisfy a later one.
bool tracedText(const char* text)
{
    return traced.find(text) != std::string::npos;
}

constexpr AnvlMacPort_LinkConfig kGigFull = {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL};

class AnvlTopIoctlTest : public AnvlDriverTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because open() works on what it has prepared.
        AnvlDriverTest::SetUp();
        // A fatal failure inside SetUp makes GoogleTest skip the test body, so no command is sent
        // on a driver that failed to open.
        ASSERT_NE(open(), nullptr);
    }
    // Opens a port with a forced RGMII link at 1 Gbit/s full duplex, so no PHY has to negotiate
    // first. A failed ASSERT leaves only this helper: the calling test records the failure and
    // carries on.
    void openPhyLess(uint8_t port) { ASSERT_EQ(openPortLink(portLinkArgs(port, kRgmiiForced, kGigFull)), ANVL_SOK); }
    int32_t setShortIpg(const Anvl_SetShortTxIPGConfigInArgs& in)
    {
        return ioctl(ANVL_IOCTL_SET_SHORT_IPG_CONFIG, &in, sizeof in, nullptr, 0);
    }
    // Returns a value, which rules out the ASSERT macros (they need a void function). A failed
    // read is therefore only recorded, and the caller goes on with the filled record.
    Anvl_GetShortTxIPGConfigOutArgs getShortIpg()
    {
        Anvl_GetShortTxIPGConfigOutArgs out;
        // A field the driver fails to write keeps its 0xEE bytes and cannot pass for a real zero,
        // for example in a port count expected to be 0.
        memset(&out, 0xEE, sizeof out);
        EXPECT_EQ(ioctl(ANVL_IOCTL_GET_SHORT_IPG_CONFIG, nullptr, 0, &out, sizeof out), ANVL_SOK);
        return out;
    }
    // Reads the threshold straight from the switch model, so a check on it does not depend on the
    // driver's own read-back. The field is the low five bits, which gives the range 0 to 31.
    static uint32_t gapThreshold() { return vsoc::probe::switchCore9g().word(OKU_ANVL_GAP_THRESH) & 0x1Fu; }
};

// Each row holds the one pair of record sizes its command accepts. The loop departs from that pair
// by a single byte, then leaves out the argument block, and expects the same malformed-command
// status both times.
TEST_F(AnvlTopIoctlTest, EachCommandTakesOnlyItsExactRecords)
{
    struct Case {
        uint32_t cmd;
        uint32_t inSize;
        uint32_t outSize;
        const char* message;   // nullptr: refused without a trace
    };
    // Three rows share this text: both default-flow commands and the destination-MAC registration.
    // The destination-MAC removal is the row that must trace nothing.
    const char* const flow = "Anvl_ioctlInternal: invalid register default params\n";
    const Case cases[] = {
        {ANVL_IOCTL_GET_VERSION, 0, 88, "Anvl_ioctlInternal: invalid GET_VERSION params\n"},
        {ANVL_IOCTL_OPEN_PORT_LINK, 212, 0, "Anvl_ioctlInternal: invalid OPEN_PORT_LINK params\n"},
        {ANVL_IOCTL_CLOSE_PORT_LINK, 1, 0, "Anvl_ioctlInternal: invalid CLOSE_PORT_LINK params\n"},
        {ANVL_IOCTL_IS_PORT_LINK_UP, 1, 1, "Anvl_ioctlInternal: invalid IS_PORT_LINK_UP params\n"},
        {ANVL_IOCTL_GET_PORT_LINK_CONFIG, 1, 2, "Anvl_ioctlInternal: invalid GET_PORT_LINK_CONFIG params\n"},
        {ANVL_IOCTL_SET_HOSTPORT_TRAFFIC_SHAPING, 136, 0,
         "Anvl_ioctlInternal: invalid SET_HOSTPORT_TRAFFIC_SHAPING params\n"},
        {ANVL_IOCTL_SET_INTERVLAN_ROUTE_UNI_EGRESS, 136, 92,
         "Anvl_ioctlInternal: invalid SET_INTERVLAN_ROUTE_UNI_EGRESS params\n"},
        {ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_UNI_EGRESS, 140, 1,
         "Anvl_ioctlInternal: invalid CLEAR_INTERVLAN_ROUTE_UNI_EGRESS params\n"},
        {ANVL_IOCTL_SET_INTERVLAN_ROUTE_MULTI_EGRESS, 308, 92,
         "Anvl_ioctlInternal: invalid SET_INTERVLAN_ROUTE_MULTI_EGRESS params\n"},
        {ANVL_IOCTL_CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS, 312, 1,
         "Anvl_ioctlInternal: invalid CLEAR_INTERVLAN_ROUTE_MULTI_EGRESS params\n"},
        {ANVL_IOCTL_SET_SHORT_IPG_CONFIG, 36, 0, "Anvl_ioctlInternal: invalid SET_SHORT_IPG_CONFIG params\n"},
        {ANVL_IOCTL_GET_SHORT_IPG_CONFIG, 0, 32, "Anvl_ioctlInternal: invalid GET_SHORT_IPG_CONFIG params\n"},
        {ANVL_IOCTL_ATTACH_CORE, 4, 40, "Anvl_ioctlInternal: invalid ATTACH_CORE params\n"},
        {ANVL_IOCTL_DETACH_CORE, 4, 0, "Anvl_ioctlInternal: invalid DETACH_CORE params\n"},
        {ANVL_IOCTL_REGISTER_RX_DEFAULT_FLOW, 12, 0, flow},
        {ANVL_IOCTL_UNREGISTER_RX_DEFAULT_FLOW, 12, 0, flow},
        {ANVL_IOCTL_REGISTER_DSTMAC_RX_FLOW, 20, 0, flow},
        {ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW, 20, 0, nullptr},
    };
    // Larger than the biggest record plus the extra byte (312 + 1), so the sizes passed stay
    // inside real memory even if the driver were to accept them.
    static uint8_t inBuf[320], outBuf[320];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        // One byte too many on a record the command takes, then no argument block at all.
        traced.clear();
        // Only one size is wrong per row. OPEN_PORT_LINK gets 213 input bytes instead of 212 with
        // its output size left right; GET_VERSION takes no input, so its output grows from 88 to
        // 89.
        EXPECT_EQ(ioctl(c.cmd, inBuf, c.inSize + (c.inSize != 0 ? 1 : 0), outBuf, c.outSize + (c.inSize == 0 ? 1 : 0)),
                  ANVL_EMALFORMEDIOCTL);
        // Looked at before the second call, so the text belongs to the size error alone. A row
        // without a message demands an empty trace, not merely the absence of a known text.
        if (c.message != nullptr)
            EXPECT_TRUE(tracedText(c.message)) << traced;
        else
            EXPECT_EQ(traced, "");
        // Calls the entry directly instead of using the helper, so that the argument block pointer
        // itself is null.
        EXPECT_EQ(Anvl_ioctl(h, kSelfCore, c.cmd, nullptr), ANVL_EMALFORMEDIOCTL);
    }
    // A default-flow record of the destination-MAC size, and the reverse.
    EXPECT_EQ(ioctl(ANVL_IOCTL_REGISTER_RX_DEFAULT_FLOW, inBuf, 20, nullptr, 0), ANVL_EMALFORMEDIOCTL);
    EXPECT_EQ(ioctl(ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW, inBuf, 12, nullptr, 0), ANVL_EMALFORMEDIOCTL);
    // The print-out takes no records and looks at none.
    EXPECT_EQ(Anvl_ioctl(h, kSelfCore, ANVL_IOCTL_PRINT_REGISTERS, nullptr), ANVL_SOK);
}

// Permission depends on two things: the core that calls and the core named by the argument or by
// the key. A client may act only where both are the same, while the firmware's own core may attach
// another.
TEST_F(AnvlTopIoctlTest, AClientCoreAttachesDetachesAndSteersOnlyForItself)
{
    // The key is copied out whatever the status. keyB from the refused first call means nothing
    // and is replaced by the third call before it is used.
    const auto attach = [this](uint32_t caller, uint32_t core, uint32_t* key) {
        Anvl_AttachCoreOutArgs out{};
        const int32_t status = ioctl(ANVL_IOCTL_ATTACH_CORE, &core, sizeof core, &out, sizeof out, caller);
        *key = out.coreKey;
        return status;
    };
    uint32_t keyA = 0, keyB = 0;
    EXPECT_EQ(attach(kClientA, kClientB, &keyB), ANVL_ENOTPERMITTED);
    EXPECT_EQ(attach(kClientA, kClientA, &keyA), ANVL_SOK);
    EXPECT_EQ(attach(kSelfCore, kClientB, &keyB), ANVL_SOK);   // the firmware acts for any core

    // The record is well formed and carries B's valid key, so the refusal can only come from A
    // being the caller.
    Anvl_DefaultFlowInfo flowOfB = {keyB, AnvlDma_getRxChFlowStartIdx(h->dma), 0};
    EXPECT_EQ(ioctl(ANVL_IOCTL_REGISTER_RX_DEFAULT_FLOW, &flowOfB, sizeof flowOfB, nullptr, 0, kClientA),
              ANVL_ENOTPERMITTED);
    // A's attempt must leave B attached: B's own detach with the same key still succeeds two lines
    // further on.
    EXPECT_EQ(ioctl(ANVL_IOCTL_DETACH_CORE, &keyB, sizeof keyB, nullptr, 0, kClientA), ANVL_ENOTPERMITTED);
    EXPECT_EQ(ioctl(ANVL_IOCTL_DETACH_CORE, &keyA, sizeof keyA, nullptr, 0, kClientA), ANVL_SOK);
    EXPECT_EQ(ioctl(ANVL_IOCTL_DETACH_CORE, &keyB, sizeof keyB, nullptr, 0, kClientB), ANVL_SOK);
}

TEST_F(AnvlTopIoctlTest, AnIdPastTheLastCommandIsRefused)
{
    // Counts on this command having the highest id, 65554. A command added after it has to change
    // both this expression and the 65555 in the expected text. The status also differs from the
    // one for wrong record sizes.
    EXPECT_EQ(ioctl(ANVL_IOCTL_UNREGISTER_DSTMAC_RX_FLOW + 1, nullptr, 0, nullptr, 0), ANVL_EINVALIDPARAMS);
    EXPECT_TRUE(tracedText("Anvl_ioctlInternal: invalid IOCTL cmd: 65555\n"));
}

TEST_F(AnvlTopIoctlTest, GetVersionReportsEveryBlockAsTheSocTableExpectsIt)
{
    Anvl_GetVersionsOutArgs v;
    memset(&v, 0, sizeof v);
    ASSERT_EQ(ioctl(ANVL_IOCTL_GET_VERSION, nullptr, 0, &v, sizeof v), ANVL_SOK);
    const AnvlSoc_AnvlIpInfo* ip = AnvlUtils_getIpInfo(ANVL_9G);
    // Pairs what the driver reported with the SoC table's entry by reference; both outlive the
    // loop. The four blocks in the list share one version type, which lets a single loop compare
    // them.
    struct Row {
        const Anvl_Version& got;
        const AnvlSoc_VersionInfo& want;
    };
    for (const Row& r : {Row{v.ss, ip->anvlSSInfo.versionInfo}, Row{v.anvl, ip->anvlInfo.versionInfo},
                         Row{v.tarn, ip->tarnInfo.versionInfo}, Row{v.orlo, ip->orloInfo.versionInfo}}) {
        EXPECT_EQ(r.got.id, r.want.moduleId);
        EXPECT_EQ(r.got.major, r.want.majorVer);
        EXPECT_EQ(r.got.minor, r.want.minorVer);
        EXPECT_EQ(r.got.rtl, r.want.rtlVer);
    }
    // MDIO is compared apart from the others, on id, major and minor only.
    const AnvlSoc_VersionInfo& mdio = ip->mdioInfo.versionInfo;
    EXPECT_EQ(v.mdio.id, mdio.moduleId);
    EXPECT_EQ(v.mdio.major, mdio.majorVer);
    EXPECT_EQ(v.mdio.minor, mdio.minorVer);
}

TEST_F(AnvlTopIoctlTest, LinkStateOfAPortOutsideTheSwitchIsRefusedAndItsCloseDoesNothing)
{
    uint8_t port = 8;
    // Starts as true so that a driver writing false on the refused call would be noticed.
    bool up = true;
    EXPECT_EQ(ioctl(ANVL_IOCTL_IS_PORT_LINK_UP, &port, 1, &up, 1), ANVL_EINVALIDPARAMS);
    EXPECT_TRUE(up);   // untouched
    EXPECT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
    port = 7;   // in range, never opened: its MAC port is not touched
    EXPECT_EQ(ioctl(ANVL_IOCTL_CLOSE_PORT_LINK, &port, 1, nullptr, 0), ANVL_SOK);
    // ANVL_SOK alone cannot tell an ignored close from one that did its work, so the port's state
    // in the driver object is checked as well.
    EXPECT_TRUE(h->portLinkState[7].isTickEnabled);
    EXPECT_FALSE(h->portLinkState[7].isOpen);
}

// No port is opened here: the query reads the RGMII status directly and does not need an open
// port. Speed codes 0, 1 and 2 give 10, 100 and 1000 Mbit/s, and 3 is refused. Ports 1 and 4 are
// refused for their interface type, whatever the status holds.
TEST_F(AnvlTopIoctlTest, PortLinkConfigComesFromTheRgmiiStatusOfAnRgmiiPortOnly)
{
    struct Case {
        uint8_t port;
        uint32_t rgmiiStatus;   // bits 2..1 speed, bit 3 full duplex (link bit not looked at)
        int32_t status;
        AnvlMacPort_LinkConfig link;
        const char* message;
    };
    // Worked example: 1u << 1 | 0x8 is 0xA, so the speed field is 1 and the duplex bit is set,
    // giving 100 Mbit/s full duplex although the link bit is clear.
    const Case cases[] = {
        {0, 0u << 1, ANVL_SOK, {ANVL_SPEED_10MBIT, ANVL_DUPLEX_HALF}, nullptr},
        {0, 1u << 1 | 0x8, ANVL_SOK, {ANVL_SPEED_100MBIT, ANVL_DUPLEX_FULL}, nullptr},
        {0, 2u << 1 | 0x8 | 0x1, ANVL_SOK, {ANVL_SPEED_1GBIT, ANVL_DUPLEX_FULL}, nullptr},
        {0, 3u << 1, ANVL_EFAIL, {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO}, "Anvl_getPortLinkConfig: invalid RGMII speed: 3\n"},
        {1, 0, ANVL_ENOTSUPPORTED, {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO},
         "Anvl_getPortLinkConfig: link config not available for layer 0 sublayer 3\n"},
        {4, 0, ANVL_ENOTSUPPORTED, {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO},
         "Anvl_getPortLinkConfig: link config not available for layer 0 sublayer 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgmiiStatus);
        traced.clear();
        vsoc::probe::switch9g().setRgmiiStatus(c.port, c.rgmiiStatus);
        // No successful row expects AUTO, so these values show whether the record was filled. The
        // refused rows expect them unchanged.
        AnvlMacPort_LinkConfig link = {ANVL_SPEED_AUTO, ANVL_DUPLEX_AUTO};
        EXPECT_EQ(ioctl(ANVL_IOCTL_GET_PORT_LINK_CONFIG, &c.port, 1, &link, sizeof link), c.status);
        EXPECT_EQ(link.speed, c.link.speed);
        EXPECT_EQ(link.duplexity, c.link.duplexity);
        if (c.message != nullptr) {
            EXPECT_TRUE(tracedText(c.message)) << traced;
            // A failure leaves two messages, one from the function that found it and one from the
            // command entry that passes it on.
            EXPECT_TRUE(tracedText("Anvl_ioctlInternal: failed to get port"));
        }
    }
}

// The settings are all or nothing: one bad entry anywhere must leave the threshold and the ports
// named before it as they were.
TEST_F(AnvlTopIoctlTest, ShortGapSettingsAreCheckedWhollyBeforeAnyIsWritten)
{
    openPhyLess(0);
    openPhyLess(3);
    // No refused case asks for 9, so any write of the threshold before the checks finish would
    // show.
    vsoc::probe::switchCore9g().setWord(OKU_ANVL_GAP_THRESH, 9);
    struct Case {
        const char* name;
        // In order: whether to set the threshold, the threshold, the number of ports, then for
        // each port its number with the short gap and gap limit switches.
        Anvl_SetShortTxIPGConfigInArgs in;
        const char* message;
    };
    // From the second row on the threshold is a valid 5, so the port list alone causes the
    // refusal. The count of 9 is refused from the number itself, as the list is empty. The
    // duplicate and the closed port both come after a valid port 0, which would be left changed if
    // entries were applied one by one.
    const Case cases[] = {
        {"threshold above 31", {true, 32, 0, {}}, "IPG trigger thres block count 32 exceeded max"},
        {"more than eight ports", {true, 5, 9, {}}, "invalid number of MAC ports 9 exceeded 8\n"},
        {"a port named twice", {true, 5, 3, {{0, {true, false}}, {3, {true, false}}, {0, {true, false}}}},
         "ANVL:Multiple occurence of same macport:0"},
        {"a port not open", {true, 5, 2, {{0, {true, false}}, {5, {true, false}}}}, "ANVL:Invalid MAC port:5"},
        {"a limit without the gap", {true, 5, 1, {{3, {false, true}}}},
         "ANVL:Short gap limit can be enabled only if short gap is enabled:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        traced.clear();
        EXPECT_EQ(setShortIpg(c.in), ANVL_EINVALIDPARAMS);
        EXPECT_TRUE(tracedText(c.message)) << traced;
        EXPECT_TRUE(tracedText("Anvl_setTxShortIPGConfig: failed to validated short IPG config: -3\n"));
        EXPECT_EQ(gapThreshold(), 9u);
        const Anvl_GetShortTxIPGConfigOutArgs got = getShortIpg();
        // Read-back lists open ports in port order, so entry 0 is port 0.
        EXPECT_FALSE(got.portIPGCfg[0].shortGapCfg.enableTxShortGap);
    }

    // 31 is the largest threshold accepted. The ports go in as 3 then 0 and must come back as 0
    // then 3, each with its own limit setting.
    ASSERT_EQ(setShortIpg({true, 31, 2, {{3, {true, false}}, {0, {true, true}}}}), ANVL_SOK);
    const Anvl_GetShortTxIPGConfigOutArgs got = getShortIpg();
    EXPECT_EQ(got.ipgTriggerThresholdBlkCount, 31u);
    ASSERT_EQ(got.numMacPorts, 2u);
    EXPECT_EQ(got.portIPGCfg[0].portNum, 0);   // in port order
    EXPECT_TRUE(got.portIPGCfg[0].shortGapCfg.enableTxShortGap);
    EXPECT_TRUE(got.portIPGCfg[0].shortGapCfg.enableTxShortGapLimit);
    EXPECT_EQ(got.portIPGCfg[1].portNum, 3);
    EXPECT_TRUE(got.portIPGCfg[1].shortGapCfg.enableTxShortGap);
    EXPECT_FALSE(got.portIPGCfg[1].shortGapCfg.enableTxShortGapLimit);

    // Only the threshold, with no port named.
    ASSERT_EQ(setShortIpg({true, 4, 0, {}}), ANVL_SOK);
    EXPECT_EQ(gapThreshold(), 4u);
    // With the flag false, even 99 passes, though it is above 31, and the earlier 4 stays in the
    // register.
    ASSERT_EQ(setShortIpg({false, 99, 0, {}}), ANVL_SOK);   // not configured: not checked
    EXPECT_EQ(gapThreshold(), 4u);
}

TEST_F(AnvlTopIoctlTest, ShortGapReadBackWithNoOpenPortGivesTheThresholdOnly)
{
    // The bits above the field are set on purpose: 0xE7 & 0x1F is 7, so a read that forgot the
    // mask would return 231.
    vsoc::probe::switchCore9g().setWord(OKU_ANVL_GAP_THRESH, 0xE7);
    const Anvl_GetShortTxIPGConfigOutArgs got = getShortIpg();
    EXPECT_EQ(got.ipgTriggerThresholdBlkCount, 7u);
    EXPECT_EQ(got.numMacPorts, 0u);
}

// One command does two jobs in a fixed order: first the host port's rates, then the remaining
// transmit blocks of the open MAC ports. Each half is read back through a separate command.
TEST_F(AnvlTopIoctlTest, HostPortShapingSetsTheHostRatesAndTheBlocksOfEveryOpenMacPort)
{
    openPhyLess(0);
    openPhyLess(3);
    Anvl_SetHostPortTrafficShapingInArgs in;
    memset(&in, 0, sizeof in);
    // Committed rate of 100 Mbit/s for priority 7 with no excess rate; the memset leaves the other
    // priorities at zero.
    in.trafficShapingConfig.rates[7] = {100000000, 0};
    in.txBlocksRem = 5;
    ASSERT_EQ(ioctl(ANVL_IOCTL_SET_HOSTPORT_TRAFFIC_SHAPING, &in, sizeof in, nullptr, 0), ANVL_SOK);
    AnvlPort_TrafficShapingConfig back = {};
    ASSERT_EQ(ioctl(ANVL_HOSTPORT_IOCTL_GET_TRAFFIC_SHAPING, nullptr, 0, &back, sizeof back), ANVL_SOK);
    EXPECT_EQ(back.rates[7].committedRateBitsPerSec, 100000000u);
    for (const uint8_t port : {0, 3}) {
        uint32_t blocks = 0;
        ASSERT_EQ(ioctl(ANVL_MACPORT_IOCTL_GET_TX_BLOCKS_REM, &port, 1, &blocks, sizeof blocks), ANVL_SOK);
        EXPECT_EQ(blocks, 5u);
    }
    // A refused rate stops before any MAC port is touched, and is reported twice.
    in.trafficShapingConfig.rates[2] = {0, 1000000};   // excess without committed
    // Differs from the 5 already stored, so port 3 would reveal a block count written despite the
    // refused rate.
    in.txBlocksRem = 9;
    EXPECT_NE(ioctl(ANVL_IOCTL_SET_HOSTPORT_TRAFFIC_SHAPING, &in, sizeof in, nullptr, 0), ANVL_SOK);
    EXPECT_TRUE(tracedText("Anvl_setHostPortTrafficShaping: failed to set host port traffic shaping"));
    EXPECT_TRUE(tracedText("Anvl_ioctlInternal: failed to set host port traffic shaping"));
    const uint8_t port = 3;
    uint32_t blocks = 0;
    ASSERT_EQ(ioctl(ANVL_MACPORT_IOCTL_GET_TX_BLOCKS_REM, &port, 1, &blocks, sizeof blocks), ANVL_SOK);
    EXPECT_EQ(blocks, 5u);
}

TEST_F(AnvlTopIoctlTest, ThePrintOutCoversTheOpenModulesAndMacPorts)
{
    openPhyLess(3);
    // Drops anything printed while the port was being opened, so that the searches below see only
    // this command's output.
    printed.clear();
    ASSERT_EQ(ioctl(ANVL_IOCTL_PRINT_REGISTERS, nullptr, 0, nullptr, 0), ANVL_SOK);
    EXPECT_NE(printed.find("HOSTPORT: "), std::string::npos);
    EXPECT_NE(printed.find("MACPORT 3: 203: 0x"), std::string::npos);   // MAC control, counted from PN_CONTROL
    EXPECT_EQ(printed.find("MACPORT 0: "), std::string::npos);         // port 0 is not open
}

}  // namespace
}  // namespace anvl_test
