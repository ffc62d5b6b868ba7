// Packet DMA engine register layer: the register banks of one DMA instance's channel and flow
// engine, its capability counts, and the real-time pages of its channels (control register
// and peer registers), with the teardown request and the teardown-completion message.
//
// No locks: every operation is one volatile access or one read-modify-write of one register,
// not atomic against another writer of the same register. Channel numbers are not checked.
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

enum : uint32_t {
    // Real-time page of a channel, one per channel in the transmit or receive bank.
    OKU_FENNP_RT_CHAN_BYTES = 0x1000,
    OKU_FENNP_RT_CTL = 0x000,
    OKU_FENNP_RT_PEER0 = 0x200,
    OKU_FENNP_RT_NUM_PEER = 16,
    OKU_FENNP_RT_PEER_RT_ENABLE = 8,   // PEER8: the peer's real-time enable register
    // Bank sizes in channels, and the configuration block of a channel.
    OKU_FENNP_TX_RT_NUM_CHAN = 1024,
    OKU_FENNP_RX_RT_NUM_CHAN = 512,
    OKU_FENNP_CFG_CHAN_BYTES = 0x100,
};
inline constexpr OKU_Field OKU_FENNP_RT_CTL_ENABLE = OKU_field(31, 31);
inline constexpr OKU_Field OKU_FENNP_RT_CTL_TEARDOWN = OKU_field(30, 30);
inline constexpr OKU_Field OKU_FENNP_RT_CTL_PAUSE = OKU_field(29, 29);
inline constexpr OKU_Field OKU_FENNP_RT_CTL_FORCED_TEARDOWN = OKU_field(28, 28);
inline constexpr OKU_Field OKU_FENNP_RT_CTL_ERROR = OKU_field(0, 0);
inline constexpr OKU_Field OKU_FENNP_PEER8_ENABLE = OKU_field(31, 31);     // stays set while the peer is active
inline constexpr OKU_Field OKU_FENNP_PEER8_TEARDOWN = OKU_field(30, 30);
inline constexpr OKU_Field OKU_FENNP_PEER8_FORCED = OKU_field(28, 28);
// Low word of a teardown-completion message.
inline constexpr OKU_Field OKU_FENNP_TDRESP_INDICATOR = OKU_field(3, 0);   // not 0 for a teardown
inline constexpr OKU_Field OKU_FENNP_TDRESP_CH_ID = OKU_field(13, 4);
inline constexpr OKU_Field OKU_FENNP_TDRESP_FORCED = OKU_field(31, 31);

enum OKU_FennpChanDir : uint32_t {
    OKU_FENNP_CHAN_DIR_TX = 0,
    OKU_FENNP_CHAN_DIR_RX = 1,
};

// A channel's control register, decoded; each field 0 or 1.
struct OKU_FennpRT {
    uint32_t enable;
    uint32_t teardown;
    uint32_t pause;
    uint32_t error;
    uint32_t forcedTeardown;
};

struct OKU_FennpTdResponse {
    uint32_t tdIndicator;
    uint32_t chId;
    uint32_t forced;
};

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

int32_t OKU_fennpGetTxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpRT* pRT);
int32_t OKU_fennpGetRxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpRT* pRT);
// Writes the whole control register from the record; the error bit is the engine's.
int32_t OKU_fennpSetTxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, const OKU_FennpRT* pRT);
int32_t OKU_fennpSetRxRT(const OKU_FennpCfg* pCfg, uint32_t chanIdx, const OKU_FennpRT* pRT);
bool OKU_fennpIsChanEnabled(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir);
// The control register becomes the enable bit alone.
int32_t OKU_fennpSetChanEnable(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t bEnable);
int32_t OKU_fennpDisableTxChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx);
// Requests the teardown of an enabled channel (-1, nothing written, when it is not enabled);
// with bWait it then polls without limit until the engine clears the enable bit.
int32_t OKU_fennpTeardownChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t bForce, uint32_t bWait);
int32_t OKU_fennpTeardownTxChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx, uint32_t bForce, uint32_t bWait);
int32_t OKU_fennpTeardownRxChan(const OKU_FennpCfg* pCfg, uint32_t chanIdx, uint32_t bForce, uint32_t bWait);
// Reads peer register regIdx when bRdAccess is 1, else writes it; -1 for regIdx 16 or more.
int32_t OKU_fennpAccessChanPeerReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, uint32_t regIdx, uint32_t* pVal, OKU_FennpChanDir chanDir, uint32_t bRdAccess);
int32_t OKU_fennpGetChanPeerReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t regIdx, uint32_t* pVal);
int32_t OKU_fennpSetChanPeerReg(const OKU_FennpCfg* pCfg, uint32_t chanIdx, OKU_FennpChanDir chanDir, uint32_t regIdx, uint32_t* pVal);
}
