// The board's pad tables, by name: the base tables of the two domains and those of the
// expansion boards.
#pragma once

#include "board/src/BoardInit.h"

extern "C" {
extern const pinmuxBoardCfg_t gQ483V_MainPinmuxData[];
extern const pinmuxBoardCfg_t gQ483V_WkupPinmuxData[];
extern const pinmuxBoardCfg_t gQ483V_MainPinmuxDataRuskBrumo[];
extern const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataRuskBrumo[];
extern const pinmuxBoardCfg_t gQ483V_MainPinmuxDataRuskAnvl9g[];
extern const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataRuskAnvl9g[];
extern const pinmuxBoardCfg_t gQ483V_MainPinmuxDataRuskAnvl9gQsgmii[];
extern const pinmuxBoardCfg_t gQ483V_MainPinmuxDataInfo[];
extern const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataInfo[];
extern const pinmuxBoardCfg_t gQ483V_WkupPinmuxDataHpb[];
}
