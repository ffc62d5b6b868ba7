// The SoC's DMA instances as the driver sees them: register block bases, sizes and
// controller device ids of the main and the MCU instance, and the external
// transfer-controller instances they share. Fenn_initDrvHandle copies them into an instance
// and reads the engine's and the interrupt aggregator's capabilities.
#include "drv/fenn/src/Fenn.h"
#include "oku/src/OkuSocMap.h"

namespace {

// Holds the values chosen per instance. Fenn_initDrvHandle picks one of the two records below; the
// values both instances take alike are mostly kept in separate constants.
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

// A stream thread is a channel number plus one of the two thread offsets: channel 5 of this
// instance sends from thread 0x1005 and receives on thread 0x9005.
constexpr InstanceDesc kMain = {
    .engine = {OKU_SOC_FENNP_GEN_CFG_BASE, OKU_SOC_FENNP_RX_FLOW_CFG_BASE, OKU_SOC_FENNP_TX_CHAN_CFG_BASE,
               OKU_SOC_FENNP_RX_CHAN_CFG_BASE, OKU_SOC_FENNP_TX_CHAN_RT_BASE, OKU_SOC_FENNP_RX_CHAN_RT_BASE},
    .trigGemOffset = 0xC000,
    .ra = {OKU_SOC_LOBBE_GEN_CFG_BASE, OKU_SOC_LOBBE_CFG_BASE, OKU_SOC_LOBBE_RT_BASE, OKU_SOC_LOBBE_MON_BASE,
           OKU_SOC_LOBBE_FIFO_BASE, OKU_SOC_LOBBE_ISC_BASE, 1024, kMaxMonitors, 1},
    .proxyGlobal = OKU_SOC_PROXY_GLOBAL_BASE,
    .proxyThreadCfg = OKU_SOC_PROXY_THREAD_CFG_BASE,
    .proxyRingTarget = OKU_SOC_PROXY_RING_TARGET_BASE,
    .fennpSrcThreadOffset = 0x1000,
    .fennpDestThreadOffset = 0x9000,
    .devIdRing = OKU_SOC_DEVID_LOBBE,
    .devIdFenn = OKU_SOC_DEVID_FENNP,
    .devIdNuvi = OKU_SOC_DEVID_NUVI,
    .devIdProxy = OKU_SOC_DEVID_PROXY,
};

// Channel 5 is thread 0x6005 for sending and 0xE005 for receiving here, so a channel number names
// a thread only together with its instance's offsets.
constexpr InstanceDesc kMcu = {
    .engine = {OKU_SOC_MCU_FENNP_GEN_CFG_BASE, OKU_SOC_MCU_FENNP_RX_FLOW_CFG_BASE,
               OKU_SOC_MCU_FENNP_TX_CHAN_CFG_BASE, OKU_SOC_MCU_FENNP_RX_CHAN_CFG_BASE,
               OKU_SOC_MCU_FENNP_TX_CHAN_RT_BASE, OKU_SOC_MCU_FENNP_RX_CHAN_RT_BASE},
    .trigGemOffset = 0xDC00,
    .ra = {OKU_SOC_MCU_LOBBE_GEN_CFG_BASE, OKU_SOC_MCU_LOBBE_CFG_BASE, OKU_SOC_MCU_LOBBE_RT_BASE,
           OKU_SOC_MCU_LOBBE_MON_BASE, OKU_SOC_MCU_LOBBE_FIFO_BASE, OKU_SOC_MCU_LOBBE_ISC_BASE, 286, kMaxMonitors, 1},
    .proxyGlobal = OKU_SOC_MCU_PROXY_GLOBAL_BASE,
    .proxyThreadCfg = OKU_SOC_MCU_PROXY_THREAD_CFG_BASE,
    .proxyRingTarget = OKU_SOC_MCU_PROXY_RING_TARGET_BASE,
    .fennpSrcThreadOffset = 0x6000,
    .fennpDestThreadOffset = 0xE000,
    .devIdRing = OKU_SOC_DEVID_MCU_LOBBE,
    .devIdFenn = OKU_SOC_DEVID_MCU_FENNP,
    .devIdNuvi = OKU_SOC_DEVID_MCU_NUVI,
    .devIdProxy = OKU_SOC_DEVID_MCU_PROXY,
};

// The interrupt aggregator is the same for both instances.
constexpr OKU_IntaggrCfg kIntaggr = {OKU_SOC_INTAGGR_CFG_BASE,   OKU_SOC_INTAGGR_IMAP_BASE,
                                     OKU_SOC_INTAGGR_INTR_BASE,  OKU_SOC_INTAGGR_L2G_BASE,
                                     OKU_SOC_INTAGGR_MCAST_BASE, OKU_SOC_INTAGGR_GCNT_CFG_BASE,
                                     OKU_SOC_INTAGGR_GCNT_RT_BASE};

// The channel ranges follow one another without gap or overlap: 0 to 31, 32 to 63, 64 to 127 and
// 128 to 159. The thread ranges starting at 0xC800 do the same. Keep the two in step when changing
// a row, because a channel's thread is found by its distance from startCh: channel 70 lies 6 above
// 64, so its thread is 0xC840 + 6 = 0xC846.
constexpr Fenn_KebInstInfo kKebInfo[FENN_NUM_KEB_INSTANCE] = {
    {0, 0, 0, 32, 0xC800, 2, 0x6D000000, 5},
    {1, 1, 32, 32, 0xC820, 3, 0x0F200000, 5},
    {2, 1, 64, 64, 0xC840, 3, 0x0F300000, 5},
    {3, 1, 128, 32, 0xC880, 3, 0x0F600000, 5},
};

constexpr uintptr_t kVurkRegs = 0x78000000;
constexpr uint16_t kDevIdIa = OKU_SOC_DEVID_INTAGGR;
constexpr uint16_t kDevIdCore = OKU_SOC_DEVID_THIS_CORE;
constexpr uint32_t kVekCoreId = 2;
constexpr uint32_t kMaxProxy = 64;
constexpr uint32_t kMaxRingMon = 32;
constexpr uint32_t kProxyBufferBytes = 0x200;
constexpr uint32_t kProxyThreadPageBytes = 0x1000;

}  // namespace

// Reads initPrms.instId from the instance itself, so the caller's parameters must already have
// been copied there, as Fenn_init does. The handle is not checked for null and no status is
// returned.
void Fenn_initDrvHandle(Fenn_DrvHandle drvHandle)
{
    // Any id other than FENN_INST_ID_MCU_0 selects the main instance; an unknown id is not
    // reported.
    const InstanceDesc& d = drvHandle->initPrms.instId == FENN_INST_ID_MCU_0 ? kMcu : kMain;
    Fenn_DrvObj& drv = *drvHandle;

    drv.fennpRegs = d.engine;
    drv.trigGemOffset = d.trigGemOffset;
    drv.vurkRegs = kVurkRegs;
    // The read goes through the bases copied just above and fills in the channel counts, which the
    // ring offsets further down need.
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

    // proxyCfg keeps the address of this member, so a copy of the whole instance made elsewhere
    // would still point into the original one.
    drv.proxyTargetRing = {d.proxyRingTarget, d.ra.maxRings, kProxyThreadPageBytes};
    drv.proxyCfg = {d.proxyGlobal, d.proxyThreadCfg, kProxyBufferBytes, 1, &drv.proxyTargetRing};
    drv.proxyTargetNumRing = 0;

    drv.txChOffset = 0;
    // The paired rings are numbered in three runs: transmit, external, receive. With 100 transmit
    // and 50 external channels, the external rings start at 100 and the receive rings at 150.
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
