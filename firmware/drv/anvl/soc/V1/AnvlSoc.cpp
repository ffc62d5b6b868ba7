// The SoC tables and the port-mode decoding.
#include "drv/anvl/soc/V1/AnvlSoc.h"

#include <stddef.h>

#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/OkuReg.h"
#include "oku/src/OkuSocMap.h"

namespace {

// Answers chip-specific questions about the switch from two constant tables and from live reads of
// control-module registers. AnvlSoc_getConfig indexes the first table directly by switch type, so
// its rows must stay in enum order, while the IP lookups search the second by its type field.
// AnvlSoc_getEnetControl decodes one port's mode register, and readQsgmiiCfg calls it port by port
// to build the grouping behind the three public QSGMII functions. Nothing is cached, so each of
// those calls reads the registers again.
const AnvlSoc_Config anvlSocConfig[ANVL_NUM_TYPES] = {
    {
        .voskClkFreqHz = 333333333,
        .wolqDevIdAnvl = OKU_SOC_DEVID_ANVL_2G,
        .intrs = {{OKU_SOC_ANVL2G_IRQ_ORLO, OKU_SOC_ANVL2G_SRC_ORLO},
                  {OKU_SOC_ANVL2G_IRQ_STATS, OKU_SOC_ANVL2G_SRC_STATS},
                  {OKU_SOC_ANVL2G_IRQ_MDIO, OKU_SOC_ANVL2G_SRC_MDIO}},
        .clocks = {22, 1, 21, 23},
        .txChPeerThreadId = 0xF000,
        .rxChPeerThreadId = 0x7000,
        .txChCount = 8,
        .rxFlowCount = 8,
        .orloHwPushCount = 4,
    },
    {
        .voskClkFreqHz = 320000000,
        .wolqDevIdAnvl = OKU_SOC_DEVID_ANVL_9G,
        .intrs = {{OKU_SOC_ANVL9G_IRQ_ORLO, OKU_SOC_IRQ_NO_ROUTE},
                  {OKU_SOC_ANVL9G_IRQ_STATS, OKU_SOC_IRQ_NO_ROUTE},
                  {OKU_SOC_ANVL9G_IRQ_MDIO, OKU_SOC_IRQ_NO_ROUTE}},
        .clocks = {89, 42, 49, 63},
        .txChPeerThreadId = 0xCA00,
        .rxChPeerThreadId = 0x4A00,
        .txChCount = 8,
        .rxFlowCount = 64,
        .orloHwPushCount = 8,
    },
};

// Each version initializer is module id, major, minor, RTL, in the field order of
// AnvlSoc_VersionInfo. The 9G feature bitmap 0x1F sets all five ANVL_FEATURE_ bits (0x1 + 0x2 +
// 0x4 + 0x8 + 0x10); the 2G switch has none of them.
const AnvlSoc_AnvlIpInfoTbl kIpInfoTbl = {
    .numAnvlIPs = ANVL_NUM_TYPES,
    .info = {
        {
            .anvlType = ANVL_2G,
            .tarnInfo = {OKU_SOC_ANVL2G_TARN_BASE, {0x29, 1, 4, 7}},
            .orloInfo = {OKU_SOC_ANVL2G_ORLO_BASE, {0x4E8A, 1, 10, 0}},
            .mdioInfo = {OKU_SOC_ANVL2G_MDIO_BASE, {0x7, 1, 7, 1}},
            .anvlSSInfo = {OKU_SOC_ANVL2G_SS_BASE, {0x6BA0, 1, 1, 0}},
            .anvlInfo = {OKU_SOC_ANVL2G_CORE_BASE, {0x6BA8, 1, 0, 14}},
            .errataBitmap = ANVL_ERRATA_ORLO_GENF_ESTF_RECONFIG,
            .featureBitmap = 0x0,
        },
        {
            .anvlType = ANVL_9G,
            .tarnInfo = {OKU_SOC_ANVL9G_TARN_BASE, {0x29, 1, 4, 8}},
            .orloInfo = {OKU_SOC_ANVL9G_ORLO_BASE, {0x4E8A, 1, 10, 0}},
            .mdioInfo = {OKU_SOC_ANVL9G_MDIO_BASE, {0x7, 1, 7, 1}},
            .anvlSSInfo = {OKU_SOC_ANVL9G_SS_BASE, {0x6BA0, 1, 1, 3}},
            .anvlInfo = {OKU_SOC_ANVL9G_CORE_BASE, {0x6BA8, 1, 1, 14}},
            .errataBitmap = ANVL_ERRATA_ORLO_GENF_ESTF_RECONFIG,
            .featureBitmap = 0x1F,
        },
    },
};

// The port-mode register: its mode field, and the modes each switch type accepts.
constexpr OKU_Field kEnetMode9G = OKU_field(2, 0);
// Two bits wide, so modes 4 and 6 cannot be read here, but 3 can; the only9G flag in kModes is
// what refuses it for the 2G switch.
constexpr OKU_Field kEnetMode2G = OKU_field(1, 0);

enum : uint32_t {
    kModeRmii = 1,
    kModeRgmii = 2,
    kModeSgmii = 3,
    kModeQsgmiiMain = 4,
    kModeQsgmiiSub = 6,
};

struct ModeDecode {
    uint32_t mode;
    AnvlMac_LayerType layer;
    AnvlMac_SublayerType sublayer;
    bool only9G;
};

// Values without a row, such as 0, 5 and 7, make AnvlSoc_getEnetControl fail.
constexpr ModeDecode kModes[] = {
    {kModeRmii, ANVL_MAC_LAYER_MII, ANVL_MAC_SUBLAYER_REDUCED, false},
    {kModeRgmii, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_REDUCED, false},
    {kModeSgmii, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_SERIAL, true},
    {kModeQsgmiiMain, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN, true},
    {kModeQsgmiiSub, ANVL_MAC_LAYER_GMII, ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB, true},
};

// Ports are stored in ascending order as the scan finds them, so main[0] is filled before main[1],
// and an empty main[0] means there is no main port at all.
struct QsgmiiCfg {
    uint32_t main[2];
    uint32_t sub[ANVL_SOC_QSGMII_MAX_SUBPORTS];
    uint32_t subCnt;
};

}  // namespace

const AnvlSoc_Config* AnvlSoc_getConfig(Anvl_Type anvlType)
{
    return &anvlSocConfig[anvlType];
}

const AnvlSoc_AnvlIpInfoTbl* AnvlSoc_getIPInfoTbl(void)
{
    return &kIpInfoTbl;
}

// Returns a pointer into the constant table, or nullptr when no row carries the type.
const AnvlSoc_AnvlIpInfo* AnvlUtils_getIpInfo(Anvl_Type anvlType)
{
    for (uint32_t i = 0; i < kIpInfoTbl.numAnvlIPs; ++i) {
        if (kIpInfoTbl.info[i].anvlType == anvlType)
            return &kIpInfoTbl.info[i];
    }
    return nullptr;
}

uint32_t AnvlUtils_getIpErrataBitMap(Anvl_Type anvlType)
{
    const AnvlSoc_AnvlIpInfo* info = AnvlUtils_getIpInfo(anvlType);
    if (info == nullptr) {
        Anvl_assertFalse("false");
        return 0;
    }
    return info->errataBitmap;
}

uint32_t AnvlUtils_getIpFeatureBitMap(Anvl_Type anvlType)
{
    const AnvlSoc_AnvlIpInfo* info = AnvlUtils_getIpInfo(anvlType);
    if (info == nullptr) {
        Anvl_assertFalse("false");
        return 0;
    }
    return info->featureBitmap;
}

uint32_t AnvlSoc_getCoreDevId(void)
{
    return OKU_SOC_DEVID_THIS_CORE;
}

// The layer and sublayer are written only on success; a caller must check the status before using
// them.
int32_t AnvlSoc_getEnetControl(Anvl_Type anvlType, uint32_t macPort, AnvlMac_LayerType* layer,
                               AnvlMac_SublayerType* sublayer)
{
    uint32_t mode;
    if (anvlType == ANVL_2G) {
        if (macPort != 0)
            return ANVL_EINVALIDPARAMS;
        mode = OKU_fieldGet(OKU_regRead32(OKU_SOC_CTRL_ENET_CTRL_2G), kEnetMode2G);
    } else if (anvlType == ANVL_9G) {
        if (macPort >= ANVL_SOC_NUM_MACPORTS_9G)
            return ANVL_EINVALIDPARAMS;
        // The 9G mode registers lie 4 bytes apart, one per port: port 3 is read at the base plus
        // 12. The range check above keeps the address within the eight registers.
        mode = OKU_fieldGet(OKU_regRead32(OKU_SOC_CTRL_ENET_CTRL_9G + 4 * macPort), kEnetMode9G);
    } else {
        return ANVL_EINVALIDPARAMS;
    }
    for (const ModeDecode& m : kModes) {
        if (m.mode == mode && (!m.only9G || anvlType == ANVL_9G)) {
            *layer = m.layer;
            *sublayer = m.sublayer;
            return ANVL_SOK;
        }
    }
    return ANVL_EINVALIDPARAMS;
}

namespace {

// The grouping of the QSGMII ports; a port without a valid GMII mode takes no part in it.
int32_t readQsgmiiCfg(Anvl_Type anvlType, QsgmiiCfg* cfg)
{
    cfg->main[0] = ANVL_SOC_QSGMII_NO_PORT;
    cfg->main[1] = ANVL_SOC_QSGMII_NO_PORT;
    // Every slot gets a defined value before the scan, because AnvlSoc_getQsgmiiCfg copies the
    // whole record out even when the scan stops early.
    for (uint32_t& p : cfg->sub) p = ANVL_SOC_QSGMII_NO_PORT;
    cfg->subCnt = 0;
    for (uint32_t port = 0; port < ANVL_SOC_NUM_MACPORTS_9G; ++port) {
        AnvlMac_LayerType layer;
        AnvlMac_SublayerType sublayer;
        // The status must be tested first, since layer is uninitialised when the decode fails. For
        // the 2G switch this skips ports 1 to 7, which the decode refuses.
        if (AnvlSoc_getEnetControl(anvlType, port, &layer, &sublayer) != ANVL_SOK ||
            layer != ANVL_MAC_LAYER_GMII)
            continue;
        if (sublayer == ANVL_MAC_SUBLAYER_QUAD_SERIAL_MAIN) {
            if (cfg->main[0] == ANVL_SOC_QSGMII_NO_PORT)
                cfg->main[0] = port;
            else if (cfg->main[1] == ANVL_SOC_QSGMII_NO_PORT)
                cfg->main[1] = port;
            else
                return ANVL_EINVALIDPARAMS;
        } else if (sublayer == ANVL_MAC_SUBLAYER_QUAD_SERIAL_SUB) {
            // Keeps a seventh sub port from being written past the end of the array.
            if (cfg->subCnt == ANVL_SOC_QSGMII_MAX_SUBPORTS)
                return ANVL_EINVALIDPARAMS;
            cfg->sub[cfg->subCnt++] = port;
        }
    }
    return ANVL_SOK;
}

}  // namespace

// The outputs are filled on failure too, with what was found before the rule was broken; unused
// port slots hold ANVL_SOC_QSGMII_NO_PORT.
int32_t AnvlSoc_getQsgmiiCfg(Anvl_Type anvlType, uint32_t* qsgmii0Port, uint32_t* qsgmii1Port,
                             uint32_t qsgmiiSubPorts[ANVL_SOC_QSGMII_MAX_SUBPORTS], uint32_t* subPortCnt)
{
    QsgmiiCfg cfg;
    const int32_t status = readQsgmiiCfg(anvlType, &cfg);
    *qsgmii0Port = cfg.main[0];
    *qsgmii1Port = cfg.main[1];
    for (uint32_t i = 0; i < ANVL_SOC_QSGMII_MAX_SUBPORTS; ++i) qsgmiiSubPorts[i] = cfg.sub[i];
    *subPortCnt = cfg.subCnt;
    return status;
}

int32_t AnvlSoc_validateQsgmiiCfg(Anvl_Type anvlType)
{
    if (anvlType == ANVL_2G)
        return ANVL_SOK;
    QsgmiiCfg cfg;
    const int32_t status = readQsgmiiCfg(anvlType, &cfg);
    if (status != ANVL_SOK)
        return status;
    // Sub ports need a main port, and one main port serves at most three. One main with four subs
    // is refused; two mains with six subs pass.
    if (cfg.subCnt > 0 && cfg.main[0] == ANVL_SOC_QSGMII_NO_PORT)
        return ANVL_EINVALIDPARAMS;
    if (cfg.subCnt > 3 && cfg.main[1] == ANVL_SOC_QSGMII_NO_PORT)
        return ANVL_EINVALIDPARAMS;
    return ANVL_SOK;
}

// Sub ports are assigned by their order, not by their distance to a main port: with two mains, the
// first three subs belong to 0 and the rest to 1. With mains 0 and 1 and subs 2 to 7, ports 2, 3
// and 4 give 0 and ports 5, 6 and 7 give 1. With fewer than two mains the result is 0 for any
// port. Whether macPort is in a QSGMII mode is not checked, and the id is left untouched when the
// scan fails.
int32_t AnvlSoc_mapPort2QsgmiiId(Anvl_Type anvlType, uint32_t macPort, uint32_t* qsgmiiId)
{
    QsgmiiCfg cfg;
    const int32_t status = readQsgmiiCfg(anvlType, &cfg);
    if (status != ANVL_SOK)
        return status;
    if (macPort == cfg.main[0]) {
        *qsgmiiId = 0;
    } else if (macPort == cfg.main[1]) {
        *qsgmiiId = 1;
    } else if (cfg.main[1] == ANVL_SOC_QSGMII_NO_PORT) {
        *qsgmiiId = 0;
    } else {
        *qsgmiiId = 1;
        for (uint32_t i = 0; i < cfg.subCnt && i < 3; ++i) {
            if (cfg.sub[i] == macPort)
                *qsgmiiId = 0;
        }
    }
    return ANVL_SOK;
}

// The address is stored most significant byte first: the low half of the second word gives bytes 0
// and 1, and the first word gives bytes 2 to 5. With w1 = 0x0000A1B2 and w0 = 0xC3D4E5F6 the
// result is A1:B2:C3:D4:E5:F6.
void AnvlSoc_getEFusedMacAddr(uint8_t macAddr[6])
{
    const uint32_t w0 = OKU_regRead32(OKU_SOC_CTRL_MAC_EFUSE0);
    const uint32_t w1 = OKU_regRead32(OKU_SOC_CTRL_MAC_EFUSE1);
    macAddr[0] = static_cast<uint8_t>(OKU_fieldGet(w1, OKU_field(15, 8)));
    macAddr[1] = static_cast<uint8_t>(OKU_fieldGet(w1, OKU_field(7, 0)));
    macAddr[2] = static_cast<uint8_t>(OKU_fieldGet(w0, OKU_field(31, 24)));
    macAddr[3] = static_cast<uint8_t>(OKU_fieldGet(w0, OKU_field(23, 16)));
    macAddr[4] = static_cast<uint8_t>(OKU_fieldGet(w0, OKU_field(15, 8)));
    macAddr[5] = static_cast<uint8_t>(OKU_fieldGet(w0, OKU_field(7, 0)));
}

// A port the switch type does not have yields 0, meaning no capabilities, rather than an error
// code.
uint32_t AnvlSoc_getMacCaps(Anvl_Type anvlType, uint32_t macPort)
{
    if ((anvlType == ANVL_2G && macPort == 0) || (anvlType == ANVL_9G && macPort < ANVL_SOC_NUM_MACPORTS_9G))
        return ANVL_SOC_MAC_CAPS;
    return 0;
}
