// The board's pad tables. The virtual board's pads need no settings of their own yet: each
// table is its terminator, until the application's pad data fill them.
#include "board/src/BoardPinmuxData.h"

namespace {
constexpr pinmuxBoardCfg_t kNoPads[] = {{-1, nullptr}};
}

const pinmuxBoardCfg_t gQ483V_MainPinmuxData[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_WkupPinmuxData[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_MainPinmuxDataRuskBrumo[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataRuskBrumo[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_MainPinmuxDataRuskAnvl9g[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataRuskAnvl9g[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_MainPinmuxDataRuskAnvl9gQsgmii[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_MainPinmuxDataInfo[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataInfo[] = {kNoPads[0]};
const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataHpb[] = {kNoPads[0]};
