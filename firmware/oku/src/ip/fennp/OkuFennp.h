// Packet DMA engine register layer: the register banks of one DMA instance's channel and flow
// engine and its capability counts.
#pragma once

#include <stdint.h>

#include "oku/src/OkuReg.h"

enum : uint32_t {
    // Global configuration block.
    OKU_FENNP_GEN_REVISION = 0x00,
    OKU_FENNP_GEN_CAP0 = 0x20,
    OKU_FENNP_GEN_CAP1 = 0x24,
    OKU_FENNP_GEN_CAP2 = 0x28,
    OKU_FENNP_GEN_CAP3 = 0x2C,
};
inline constexpr OKU_Field OKU_FENNP_CAP2_TX_CHAN_CNT = OKU_field(8, 0);
inline constexpr OKU_Field OKU_FENNP_CAP2_TX_EXT_KEB_CHAN_CNT = OKU_field(17, 9);
inline constexpr OKU_Field OKU_FENNP_CAP2_RX_CHAN_CNT = OKU_field(26, 18);
inline constexpr OKU_Field OKU_FENNP_CAP3_RX_FLOW_CNT = OKU_field(13, 0);
inline constexpr OKU_Field OKU_FENNP_CAP3_TX_HC_CHAN_CNT = OKU_field(22, 14);
inline constexpr OKU_Field OKU_FENNP_CAP3_TX_UHC_CHAN_CNT = OKU_field(31, 23);

struct OKU_FennpCfg {
    uintptr_t pGenCfgRegs;
    uintptr_t pRxFlowCfgRegs;
    uintptr_t pTxChanCfgRegs;
    uintptr_t pRxChanCfgRegs;
    uintptr_t pTxChanRtRegs;
    uintptr_t pRxChanRtRegs;
    uint32_t cap0;
    uint32_t cap1;
    uint32_t txChanCnt;
    uint32_t rxChanCnt;
    uint32_t rxFlowCnt;
    uint32_t txExtKebChanCnt;
    uint32_t txHighCapacityChanCnt;
    uint32_t txUltraHighCapacityChanCnt;
};

extern "C" {
// Reads the four capability registers into the counts.
void OKU_fennpGetCfg(OKU_FennpCfg* pCfg);
}
