// What the switch driver knows about the chip: per switch type the clock, controller ids,
// interrupt lines, DMA thread ids and counts; per switch IP the register bases, expected
// versions, errata and features; and the decoding of the control module's port-mode registers,
// the QSGMII grouping, the fused MAC address and the MAC capabilities. Read-only data and
// register reads: callable from any context.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlTypes.h"

typedef struct AnvlSoc_IntrInfo {
    uint16_t coreIntNum;
    uint16_t srcIdx;   // OKU_SOC_IRQ_NO_ROUTE: no route through the controller
} AnvlSoc_IntrInfo;

typedef struct AnvlSoc_Intrs {
    AnvlSoc_IntrInfo evntPend;    // time-sync events
    AnvlSoc_IntrInfo statPend0;   // statistics
    AnvlSoc_IntrInfo mdioIntr;
} AnvlSoc_Intrs;

typedef struct AnvlSoc_Clocks {
    uint32_t voskClkId;
    uint32_t rgmii250MHzClkId;
    uint32_t rgmii50MHzClkId;
    uint32_t rgmii5MHzClkId;
} AnvlSoc_Clocks;

typedef struct AnvlSoc_Config {
    uint64_t voskClkFreqHz;
    uint16_t wolqDevIdAnvl;
    AnvlSoc_Intrs intrs;
    AnvlSoc_Clocks clocks;
    uint32_t txChPeerThreadId;
    uint32_t rxChPeerThreadId;
    uint32_t txChCount;
    uint32_t rxFlowCount;
    uint32_t orloHwPushCount;
} AnvlSoc_Config;

typedef struct AnvlSoc_VersionInfo {
    uint32_t moduleId;
    uint32_t majorVer;
    uint32_t minorVer;
    uint32_t rtlVer;
} AnvlSoc_VersionInfo;

typedef struct AnvlSoc_AnvlIpSubModuleInfo {
    uint32_t regBaseAddr;
    AnvlSoc_VersionInfo versionInfo;
} AnvlSoc_AnvlIpSubModuleInfo;

typedef struct AnvlSoc_AnvlIpInfo {
    uint8_t anvlType;
    AnvlSoc_AnvlIpSubModuleInfo tarnInfo;
    AnvlSoc_AnvlIpSubModuleInfo orloInfo;
    AnvlSoc_AnvlIpSubModuleInfo mdioInfo;
    AnvlSoc_AnvlIpSubModuleInfo anvlSSInfo;
    AnvlSoc_AnvlIpSubModuleInfo anvlInfo;
    uint32_t errataBitmap;
    uint32_t featureBitmap;
} AnvlSoc_AnvlIpInfo;

typedef struct AnvlSoc_AnvlIpInfoTbl {
    uint32_t numAnvlIPs;
    AnvlSoc_AnvlIpInfo info[ANVL_NUM_TYPES];
} AnvlSoc_AnvlIpInfoTbl;

inline constexpr uint32_t ANVL_FEATURE_INTERVLAN = 0x1;
inline constexpr uint32_t ANVL_FEATURE_VLAN_IP_FILTER = 0x2;
inline constexpr uint32_t ANVL_FEATURE_FLOW_PRIORITY = 0x4;
inline constexpr uint32_t ANVL_FEATURE_SGMII = 0x8;
inline constexpr uint32_t ANVL_FEATURE_QSGMII = 0x10;
inline constexpr uint32_t ANVL_ERRATA_ORLO_GENF_ESTF_RECONFIG = 0x2;

inline constexpr uint32_t ANVL_SOC_NUM_MACPORTS_9G = 8;
inline constexpr uint32_t ANVL_SOC_QSGMII_MAX_SUBPORTS = 6;
inline constexpr uint32_t ANVL_SOC_QSGMII_NO_PORT = 0xFF;
inline constexpr uint32_t ANVL_SOC_MAC_CAPS = 0x5E;

// No range check on the type.
const AnvlSoc_Config* AnvlSoc_getConfig(Anvl_Type anvlType);
const AnvlSoc_AnvlIpInfoTbl* AnvlSoc_getIPInfoTbl(void);
const AnvlSoc_AnvlIpInfo* AnvlUtils_getIpInfo(Anvl_Type anvlType);
uint32_t AnvlUtils_getIpErrataBitMap(Anvl_Type anvlType);
uint32_t AnvlUtils_getIpFeatureBitMap(Anvl_Type anvlType);
uint32_t AnvlSoc_getCoreDevId(void);

int32_t AnvlSoc_getEnetControl(Anvl_Type anvlType, uint32_t macPort, AnvlMac_LayerType* layer,
                               AnvlMac_SublayerType* sublayer);
// Ports whose mode register is not a valid GMII mode are skipped; -3 only when a grouping
// rule is broken (a third main port, a seventh sub port).
int32_t AnvlSoc_getQsgmiiCfg(Anvl_Type anvlType, uint32_t* qsgmii0Port, uint32_t* qsgmii1Port,
                             uint32_t qsgmiiSubPorts[ANVL_SOC_QSGMII_MAX_SUBPORTS], uint32_t* subPortCnt);
int32_t AnvlSoc_validateQsgmiiCfg(Anvl_Type anvlType);
int32_t AnvlSoc_mapPort2QsgmiiId(Anvl_Type anvlType, uint32_t macPort, uint32_t* qsgmiiId);
void AnvlSoc_getEFusedMacAddr(uint8_t macAddr[6]);
uint32_t AnvlSoc_getMacCaps(Anvl_Type anvlType, uint32_t macPort);
