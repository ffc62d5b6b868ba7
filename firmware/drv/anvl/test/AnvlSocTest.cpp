// The SoC tables against the control module's model: port modes decoded per switch type, the
// QSGMII grouping, the fused address and the per-type constants.
#include <gtest/gtest.h>

#include <array>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/test/AnvlFixture.h"
#include "oku/src/OkuSocMap.h"
#include "vsoc/probe/Control.h"

namespace anvl_test {
namespace {

// Tests of the SoC layer that write mode registers or fuse values into the control-module model
// and compare what the driver decodes from them. Most cases sit in tables holding the register
// values, the expected status and the expected outputs. Outputs start from values that a correct
// call must replace or, on refusal, leave alone. The model is shared between tests, so TearDown
// puts its profile back. The last test needs no register setup and compares constants.
class AnvlSocTest : public ::testing::Test {
protected:
    void SetUp() override { installDriverUtilities(); }
    void TearDown() override { cm().resetProfile(); }

    static vsoc::ControlModule& cm() { return vsoc::probe::controlModule(); }
    // Writes one mode word per MAC port, the registers lying four bytes apart: port 3's is at
    // offset 12.
    static void setModes(const std::array<uint32_t, 8>& modes)
    {
        for (uint32_t p = 0; p < modes.size(); ++p) cm().poke(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * p, modes[p]);
    }
};

TEST_F(AnvlSocTest, PortModesDecodePerSwitchType)
{
    // For refused rows the layer and sublayer are placeholders that nobody compares. In the
    // masking row, 0xFA is 1111 1010 in binary and its low three bits give 2, the same mode as
    // port 1's row.
    const struct {
        Anvl_Type type;
        uint32_t port, mode;
        int32_t status;
        AnvlMac_LayerType layer;
        AnvlMac_SublayerType sublayer;
    } cases[] = {
        {ANVL_9G, 0, 1, ANVL_SOK, ANVL_MAC_LAYER_MII, ANVL_MAC_SUBLAYER_REDUCED},
        {ANVL_9G, 1, 2, ANVL_SOK, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED},
        {ANVL_9G, 2, 3, ANVL_SOK, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_SERIAL},
        {ANVL_9G, 3, 4, ANVL_SOK, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN},
        {ANVL_9G, 4, 6, ANVL_SOK, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB},
        {ANVL_9G, 5, 5, -3, {}, {}},
        {ANVL_9G, 7, 7, -3, {}, {}},
        {ANVL_9G, 8, 2, -3, {}, {}},
        {ANVL_9G, 6, 0xFA, ANVL_SOK, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED},   // bits 2:0 only
        {ANVL_2G, 0, 1, ANVL_SOK, ANVL_MAC_LAYER_MII, ANVL_MAC_SUBLAYER_REDUCED},
        {ANVL_2G, 0, 3, -3, {}, {}},
        {ANVL_2G, 1, 1, -3, {}, {}},
    };
    for (const auto& c : cases) {
        // The 2-port switch has one register whatever the port. Its port 1 row writes mode 1,
        // which port 0 accepts, so the refusal must come from the port number.
        const uint32_t reg = c.type == ANVL_2G ? OKU_SOC_CTRL_ENET_CTRL_2G : OKU_SOC_CTRL_ENET_CTRL_9G + 4 * c.port;
        cm().poke(reg, c.mode);
        // The outputs are read as words so an untouched one can hold a value no mode has.
        static_assert(sizeof(AnvlMac_LayerType) == sizeof(uint32_t));
        uint32_t layer = 9;
        AnvlMac_SublayerType sublayer = ANVL_MAC_SUBLAYER_STANDARD;
        EXPECT_EQ(AnvlSoc_getEnetControl(c.type, c.port, reinterpret_cast<AnvlMac_LayerType*>(&layer), &sublayer),
                  c.status)
            << c.port << " " << c.mode;
        if (c.status == ANVL_SOK) {
            EXPECT_EQ(layer, static_cast<uint32_t>(c.layer));
            EXPECT_EQ(sublayer, c.sublayer);
        } else {
            EXPECT_EQ(layer, 9u);   // untouched
        }
    }
}

TEST_F(AnvlSocTest, QsgmiiGroupingValidationAndPortMapping)
{
    constexpr uint32_t kNone = ANVL_SOC_QSGMII_NO_PORT;
    // Mode 4 marks a main port and mode 6 a sub port. Reading the grouping and validating it have
    // separate statuses: one main with four subs reads well but fails validation, as does a sub
    // without a main. The read itself fails on a third main or a seventh sub.
    const struct {
        std::array<uint32_t, 8> modes;
        int32_t status, valid;
        uint32_t main0, main1, subCnt;
        std::array<uint32_t, 8> ids;   // per port; only QSGMII ports are checked
    } cases[] = {
        {{4, 6, 6, 6, 2, 2, 2, 2}, ANVL_SOK, ANVL_SOK, 0, kNone, 3, {0, 0, 0, 0}},
        {{4, 6, 6, 6, 4, 6, 6, 6}, ANVL_SOK, ANVL_SOK, 0, 4, 6, {0, 0, 0, 0, 1, 1, 1, 1}},
        {{4, 6, 6, 6, 6, 2, 2, 2}, ANVL_SOK, -3, 0, kNone, 4, {}},
        {{6, 2, 2, 2, 2, 2, 2, 2}, ANVL_SOK, -3, kNone, kNone, 1, {}},
        {{4, 4, 4, 2, 2, 2, 2, 2}, -3, -3, 0, 1, 0, {}},
        {{4, 6, 6, 6, 6, 6, 6, 6}, -3, -3, 0, kNone, 6, {}},
        // an invalid or unused port 7 takes no part in the grouping
        {{4, 6, 6, 6, 2, 2, 2, 7}, ANVL_SOK, ANVL_SOK, 0, kNone, 3, {0, 0, 0, 0}},
        {{2, 1, 4, 6, 0, 0, 0, 0}, ANVL_SOK, ANVL_SOK, 2, kNone, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        setModes(c.modes);
        // Zero is a real port number, so an absent main port must be written as kNone and cannot
        // just be left alone.
        uint32_t main0 = 0, main1 = 0, sub[ANVL_SOC_QSGMII_MAX_SUBPORTS], subCnt = 0;
        EXPECT_EQ(AnvlSoc_getQsgmiiCfg(ANVL_9G, &main0, &main1, sub, &subCnt), c.status) << c.modes[0];
        EXPECT_EQ(AnvlSoc_validateQsgmiiCfg(ANVL_9G), c.valid) << c.modes[0];
        // After a failed read the outputs are not compared; the main ports and counts in those
        // rows have no effect.
        if (c.status != ANVL_SOK) continue;
        EXPECT_EQ(main0, c.main0);
        EXPECT_EQ(main1, c.main1);
        EXPECT_EQ(subCnt, c.subCnt);
        for (uint32_t p = 0; p < 8; ++p) {
            // Ports in other modes belong to no group. Rows that fail validation still come here,
            // and their sub ports must map to id 0 without an error.
            if (c.modes[p] != 4 && c.modes[p] != 6) continue;
            uint32_t id = 9;
            EXPECT_EQ(AnvlSoc_mapPort2QsgmiiId(ANVL_9G, p, &id), ANVL_SOK);
            EXPECT_EQ(id, c.ids[p]) << "port " << p;
        }
    }
}

TEST_F(AnvlSocTest, TheTwoPortSwitchHasAValidQsgmiiConfiguration)
{
    // The count starts at 9, so the 0 expected below has to be written by the call.
    uint32_t main0 = 0, main1 = 0, sub[ANVL_SOC_QSGMII_MAX_SUBPORTS], subCnt = 9;
    EXPECT_EQ(AnvlSoc_getQsgmiiCfg(ANVL_2G, &main0, &main1, sub, &subCnt), ANVL_SOK);
    EXPECT_EQ(main0, ANVL_SOC_QSGMII_NO_PORT);
    EXPECT_EQ(subCnt, 0u);
    // A switch without any QSGMII port passes validation: an empty grouping is not an error.
    EXPECT_EQ(AnvlSoc_validateQsgmiiCfg(ANVL_2G), ANVL_SOK);
}

TEST_F(AnvlSocTest, TheFusedAddressReadsInWireOrder)
{
    // Six different bytes, so swapping any two of them would fail the comparison.
    cm().setFusedMac({0xC1, 0xC0, 0xB3, 0xB2, 0xB1, 0xB0});
    uint8_t mac[6] = {};
    AnvlSoc_getEFusedMacAddr(mac);
    const uint8_t want[6] = {0xC1, 0xC0, 0xB3, 0xB2, 0xB1, 0xB0};
    EXPECT_EQ(0, memcmp(mac, want, 6));
}

TEST_F(AnvlSocTest, PerTypeTablesAndCapabilities)
{
    EXPECT_EQ(AnvlSoc_getConfig(ANVL_9G)->intrs.statPend0.coreIntNum, OKU_SOC_ANVL9G_IRQ_STATS);
    EXPECT_EQ(AnvlSoc_getConfig(ANVL_2G)->intrs.mdioIntr.srcIdx, OKU_SOC_ANVL2G_SRC_MDIO);
    EXPECT_EQ(AnvlUtils_getIpInfo(ANVL_9G)->tarnInfo.regBaseAddr, OKU_SOC_ANVL9G_TARN_BASE);
    EXPECT_EQ(AnvlUtils_getIpFeatureBitMap(ANVL_9G), 0x1Fu);
    EXPECT_EQ(AnvlUtils_getIpErrataBitMap(ANVL_2G), 0x2u);
    EXPECT_EQ(AnvlSoc_getCoreDevId(), 245u);
    // Port 7 is the last MAC port of the 9-port switch and port 0 the only one of the 2-port
    // switch. One port further the capabilities are 0, with no error to check for.
    EXPECT_EQ(AnvlSoc_getMacCaps(ANVL_9G, 7), 0x5Eu);
    EXPECT_EQ(AnvlSoc_getMacCaps(ANVL_2G, 0), 0x5Eu);
    EXPECT_EQ(AnvlSoc_getMacCaps(ANVL_2G, 1), 0u);
}

}  // namespace
}  // namespace anvl_test
