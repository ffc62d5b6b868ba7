// The SoC's DMA instances as the driver sees them: register block bases, sizes and
// controller device ids of the main and the MCU instance, and the external
// transfer-controller instances they share. Fenn_initDrvHandle copies them into an instance
// and reads the engine's and the interrupt aggregator's capabilities.
#include "drv/fenn/src/Fenn.h"

namespace {

struct InstanceDesc {
    OKU_FennpCfg engine;   // bases only; the counts are read from the engine
    uint32_t trigGemOffset;
    OKU_LobbeCfg ra;
    uintptr_t proxyGlobal;
    uintptr_t proxyThreadCfg;
    uintptr_t proxyRingTarget;
    uint32_t fennpSrcThreadOffset;
    uint32_t fennpDestThreadOffset;
    uint16_t devIdRing;
    uint16_t devIdFenn;
    uint16_t devIdNuvi;
    uint16_t devIdProxy;
};

constexpr uint32_t kMaxMonitors = 64;

constexpr InstanceDesc kMain = {
    .engine = {0x31150000, 0x30D00000, 0x30B00000, 0x30C00000, 0x35000000, 0x34000000},
    .trigGemOffset = 0xC000,
    .ra = {0x31160000, 0x31080000, 0x3C000000, 0x32000000, 0x38000000, 0x45870000, 1024, kMaxMonitors, 1},
    .proxyGlobal = 0x31120000,
    .proxyThreadCfg = 0x33400000,
    .proxyRingTarget = 0x33000000,
    .fennpSrcThreadOffset = 0x1000,
    .fennpDestThreadOffset = 0x9000,
    .devIdRing = 211,
    .devIdFenn = 212,
    .devIdNuvi = 199,
    .devIdProxy = 210,
};

constexpr InstanceDesc kMcu = {
    .engine = {0x285C0000, 0x28400000, 0x284A0000, 0x284C0000, 0x2AA00000, 0x2A800000},
    .trigGemOffset = 0xDC00,
    .ra = {0x285D0000, 0x28440000, 0x2B800000, 0x2A280000, 0x2B000000, 0x45820000, 286, kMaxMonitors, 1},
    .proxyGlobal = 0x28590000,
    .proxyThreadCfg = 0x2A580000,
    .proxyRingTarget = 0x2A500000,
    .fennpSrcThreadOffset = 0x6000,
    .fennpDestThreadOffset = 0xE000,
    .devIdRing = 235,
    .devIdFenn = 236,
    .devIdNuvi = 232,
    .devIdProxy = 234,
};

// The interrupt aggregator is the same for both instances.
constexpr OKU_IntaggrCfg kIntaggr = {0x30802000, 0x30940000, 0x33D00000, 0x31100000, 0x31110000, 0x31040000, 0x33800000};

constexpr Fenn_KebInstInfo kKebInfo[FENN_NUM_KEB_INSTANCE] = {
    {0, 0, 0, 32, 0xC800, 2, 0x6D000000, 5},
    {1, 1, 32, 32, 0xC820, 3, 0x0F200000, 5},
    {2, 1, 64, 64, 0xC840, 3, 0x0F300000, 5},
    {3, 1, 128, 32, 0xC880, 3, 0x0F600000, 5},
};

constexpr uintptr_t kVurkRegs = 0x78000000;
constexpr uint16_t kDevIdIa = 209;
constexpr uint16_t kDevIdCore = 245;
constexpr uint32_t kVekCoreId = 2;
constexpr uint32_t kMaxProxy = 64;
constexpr uint32_t kMaxRingMon = 32;
constexpr uint32_t kProxyBufferBytes = 0x200;
constexpr uint32_t kProxyThreadPageBytes = 0x1000;

}  // namespace

void Fenn_initDrvHandle(Fenn_DrvHandle drvHandle)
{
    const InstanceDesc& d = drvHandle->initPrms.instId == FENN_INST_ID_MCU_0 ? kMcu : kMain;
    Fenn_DrvObj& drv = *drvHandle;

    drv.fennpRegs = d.engine;
    drv.trigGemOffset = d.trigGemOffset;
    drv.vurkRegs = kVurkRegs;
    OKU_fennpGetCfg(&drv.fennpRegs);

    drv.raRegs = d.ra;

    drv.iaRegs = kIntaggr;
    OKU_intaggrGetCfg(&drv.iaRegs);

    drv.iaGemOffset = 0;
    drv.devIdIa = kDevIdIa;
    drv.vurkRtMap = 1;
    drv.vurkOffset = 0;
    drv.devIdCore = kDevIdCore;
    drv.vekCoreId = kVekCoreId;
    for (uint32_t i = 0; i < FENN_NUM_KEB_INSTANCE; ++i) drv.kebInfo[i] = kKebInfo[i];

    drv.proxyTargetRing = {d.proxyRingTarget, d.ra.maxRings, kProxyThreadPageBytes};
    drv.proxyCfg = {d.proxyGlobal, d.proxyThreadCfg, kProxyBufferBytes, 1, &drv.proxyTargetRing};
    drv.proxyTargetNumRing = 0;

    drv.txChOffset = 0;
    drv.extChOffset = drv.fennpRegs.txChanCnt;
    drv.rxChOffset = drv.fennpRegs.txChanCnt + drv.fennpRegs.txExtKebChanCnt;

    drv.fennpSrcThreadOffset = d.fennpSrcThreadOffset;
    drv.fennpDestThreadOffset = d.fennpDestThreadOffset;
    drv.maxRings = d.ra.maxRings;
    drv.maxProxy = kMaxProxy;
    drv.maxRingMon = kMaxRingMon;
    drv.devIdRing = d.devIdRing;
    drv.devIdFenn = d.devIdFenn;
    drv.devIdNuvi = d.devIdNuvi;
    drv.devIdProxy = d.devIdProxy;
}
