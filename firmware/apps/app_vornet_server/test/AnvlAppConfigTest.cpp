// The application's switch configuration as tables and records: the partition and permission
// tables by switch type, the MAC trimming for each count of board addresses, the VLAN plan in
// the open configuration whatever it held before, and the MAC ports' link arguments.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "apps/app_vornet_server/AnvlApp.h"
#include "apps/app_vornet_server/AnvlMain.h"
#include "drv/anvl/src/AnvlTarn.h"

namespace {

constexpr uint32_t kSelfCore = 3;

std::vector<uint32_t> macCounts(const AnvlRm_ResourcePrms& p)
{
    std::vector<uint32_t> n;
    for (uint32_t i = 0; i < p.numCores; ++i)
        n.push_back(p.coreDmaResourceInfo[i].numMacAddress);
    return n;
}

TEST(AnvlAppConfigTest, EachSwitchTypeHasItsTables)
{
    EXPECT_EQ(AnvlAppRm_getResourcePartitionInfo(ANVL_9G), &gAnvlAppRmDefCfg_9G);
    EXPECT_EQ(AnvlAppRm_getResourcePartitionInfo(ANVL_2G), &gAnvlAppRmDefCfg_2G);
    EXPECT_EQ(AnvlAppRm_getIoctlPermissionInfo(ANVL_9G), &gAnvlAppIoctlPermission_9G);
    EXPECT_EQ(AnvlAppRm_getIoctlPermissionInfo(ANVL_2G), &gAnvlAppIoctlPermission_2G);

    // core id, tx channels, rx flows, MAC addresses
    const std::vector<std::vector<uint32_t>> nine = {{0, 1, 1, 1}, {3, 4, 5, 1}, {4, 1, 2, 1}, {1, 2, 2, 1}};
    const std::vector<std::vector<uint32_t>> two = {{0, 2, 2, 1}, {4, 2, 2, 1}, {1, 4, 4, 1}};
    for (const auto& [table, rows] : {std::pair{&gAnvlAppRmDefCfg_9G, nine}, std::pair{&gAnvlAppRmDefCfg_2G, two}}) {
        ASSERT_EQ(table->numCores, rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const AnvlRm_ResourceInfo& r = table->coreDmaResourceInfo[i];
            EXPECT_EQ((std::vector<uint32_t>{r.coreId, r.numTxCh, r.numRxFlows, r.numMacAddress}), rows[i]);
        }
    }
    for (const AnvlRm_IoctlPermissionTable* t : {&gAnvlAppIoctlPermission_9G, &gAnvlAppIoctlPermission_2G}) {
        EXPECT_EQ(t->defaultPermittedCoreMask, 0x3bu);
        EXPECT_EQ(t->numEntries, 0u);
    }
}

TEST(AnvlAppConfigTest, TheCoresMacCountsAreTrimmedToTheBoardsAddresses)
{
    struct Case {
        uint32_t available;
        std::vector<uint32_t> counts;   // cores 0, 3, 4, 1
    };
    const Case cases[] = {
        {10, {1, 1, 1, 1}},
        {4, {1, 1, 1, 1}},
        {3, {0, 1, 1, 1}},
        {2, {0, 1, 0, 1}},   // the first pass finds nothing to spare, the second skips core 3
        {1, {0, 1, 0, 0}},
        {0, {0, 0, 0, 0}},   // this core gives its address up last
    };
    for (const Case& c : cases) {
        AnvlRm_ResourcePrms p = gAnvlAppRmDefCfg_9G;
        EXPECT_EQ(AnvlAppUtils_trimMacAllocation(&p, c.available, kSelfCore), 0u) << c.available;
        EXPECT_EQ(macCounts(p), c.counts) << c.available;
    }
}

TEST(AnvlAppConfigTest, AReductionTakesWhatIsAskedAndStopsThere)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> before;   // cores 0, 3, 4, 1
        uint32_t reduce, minCount;
        bool skip;
        std::vector<uint32_t> after;
        uint32_t left;
    };
    const Case cases[] = {
        {"5 spare, 2 to remove", {6, 1, 1, 1}, 2, 1, false, {4, 1, 1, 1}, 0},
        {"spare on two cores", {2, 1, 3, 1}, 2, 1, false, {1, 1, 2, 1}, 0},
        {"nothing above the minimum", {1, 1, 1, 1}, 2, 1, false, {1, 1, 1, 1}, 2},
        {"this core skipped", {0, 2, 0, 0}, 1, 0, true, {0, 2, 0, 0}, 1},
        {"more asked than there is", {1, 1, 0, 0}, 3, 0, false, {0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        AnvlRm_ResourcePrms p = gAnvlAppRmDefCfg_9G;
        for (size_t i = 0; i < c.before.size(); ++i)
            p.coreDmaResourceInfo[i].numMacAddress = c.before[i];
        uint32_t reduce = c.reduce;
        AnvlAppUtils_reduceCoreMacAllocation(&p, &reduce, c.minCount, c.skip, kSelfCore);
        EXPECT_EQ(macCounts(p), c.after) << c.what;
        EXPECT_EQ(reduce, c.left) << c.what;
    }
}

// Every field of the plan set, whatever the configuration held before.
TEST(AnvlAppConfigTest, TheVlanPlanIsWrittenOverWhateverTheConfigurationHeld)
{
    static Anvl_Config cfg;
    memset(&cfg, 0xA5, sizeof cfg);
    AnvlAppInterVlan_setOpenPrms(&cfg);

    EXPECT_TRUE(cfg.vlanConfig.vlanAware);
    EXPECT_TRUE(cfg.hostPortConfig.passPriorityTaggedUnchanged);
    EXPECT_EQ(cfg.hostPortConfig.vlanCfg.portPri, 7u);
    EXPECT_EQ(cfg.hostPortConfig.vlanCfg.portCfi, 0u);
    EXPECT_EQ(cfg.hostPortConfig.vlanCfg.portVID, 300u);
    const AnvlTarn_Config& t = cfg.tarnConfig;
    EXPECT_EQ(t.modeFlags, 1u);
    EXPECT_TRUE(t.vlanConfig.tarnVlanAwareMode);
    EXPECT_TRUE(t.vlanConfig.anvlVlanAwareMode);
    EXPECT_EQ(t.vlanConfig.unknownRegMcastFloodMask, 0u);
    EXPECT_EQ(t.vlanConfig.unknownUnregMcastFloodMask, 0u);
    EXPECT_EQ(t.vlanConfig.unknownVlanMemberListMask, 0u);
    EXPECT_FALSE(t.nwSecCfg.hostOuiNoMatchDeny);
    EXPECT_TRUE(t.nwSecCfg.enableVid0Mode);
    EXPECT_TRUE(t.nwSecCfg.ipPktCfg.enableDefaultNxtHdrWhitelist);
    ASSERT_EQ(t.nwSecCfg.ipPktCfg.ipNxtHdrWhitelistCount, 2u);
    EXPECT_EQ(t.nwSecCfg.ipPktCfg.ipNxtHdrWhitelist[0], 6);
    EXPECT_EQ(t.nwSecCfg.ipPktCfg.ipNxtHdrWhitelist[1], 17);
    for (uint32_t p = 0; p < ANVL_TARN_MAX_PORTS; ++p) {
        const AnvlTarn_PortConfig& port = t.portCfg[p];
        EXPECT_FALSE(port.learningCfg.noLearn) << p;
        EXPECT_FALSE(port.vlanCfg.dropUntagged) << p;
        const AnvlTarn_PortVlanConfig& v = port.pvidCfg;
        EXPECT_EQ(v.vlanIdInfo.vlanId, p == 0 ? 300u : 400u + p - 1) << p;
        EXPECT_FALSE(v.vlanIdInfo.outerVlanFlag) << p;
        EXPECT_EQ(v.vlanMemberList, 0x1ffu) << p;
        EXPECT_EQ(v.unregMcastFloodMask, 0u) << p;
        EXPECT_EQ(v.regMcastFloodMask, 0x1ffu) << p;
        EXPECT_EQ(v.forceUntaggedEgressMask, 0x1ffu) << p;
        EXPECT_EQ(v.noLearnMask, 0u) << p;
        EXPECT_FALSE(v.vidIngressCheck || v.limitIPNxtHdr || v.disallowIPFragmentation) << p;
    }
}

TEST(AnvlAppConfigTest, AMacPortsLinkArgumentsCarryItsBoardSetUpAndItsVlan)
{
    gAnvlMainAppObj.anvlType = ANVL_9G;
    Anvl_OpenPortLinkInArgs a;
    memset(&a, 0xA5, sizeof a);
    AnvlApp_initLinkArgs(&a, 5);
    EXPECT_EQ(a.portNum, 5);
    EXPECT_EQ(a.phyConfig.phyAddr, 18u);
    EXPECT_EQ(a.interface.sublayerType, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB);
    EXPECT_EQ(a.linkConfig.speed, ANVL_SPEED_AUTO);
    EXPECT_EQ(a.linkConfig.duplexity, ANVL_DUPLEX_AUTO);
    EXPECT_FALSE(a.macConfig.enableLoopback);
    EXPECT_EQ(a.macConfig.vlanConfig.portPri, 5u);
    EXPECT_EQ(a.macConfig.vlanConfig.portCfi, 0u);
    EXPECT_EQ(a.macConfig.vlanConfig.portVID, 405u);
    EXPECT_EQ(a.macConfig.rxMtu, 1518u);   // the MAC's defaults under the plan

    memset(&a, 0xA5, sizeof a);
    AnvlApp_initLinkArgs(&a, 7);
    EXPECT_EQ(a.phyConfig.phyAddr, 15u);
    EXPECT_EQ(a.interface.sublayerType, ANVL_MAC_SUBLAYER_REDUCED);
    EXPECT_EQ(a.macConfig.vlanConfig.portVID, 407u);
}

}  // namespace
