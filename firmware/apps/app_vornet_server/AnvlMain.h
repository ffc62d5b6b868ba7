// The application object: what the application's modules share about the switch this
// firmware drives. One static instance lives for the life of the firmware; the fields that the
// switch application fills when it opens are written once, by the first user of the switch.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlTypes.h"
#include "drv/fenn/src/FennTypes.h"
#include "utils/mcm/AnvlMcmCmdIf.h"

typedef struct AnvlMain_AppObj {
    uint32_t coreId;                // not read
    Anvl_Type anvlType;             // the switch this firmware drives
    AnvlMcm_CmdIf mcmCmdIf[2];      // per switch type; no request mailbox: not set up yet
    Fenn_DrvHandle hFennDrv;        // the packet DMA driver, once the switch application opened it
    uint8_t useDefaultRxFlow;
} AnvlMain_AppObj;

extern "C" {
extern AnvlMain_AppObj gAnvlMainAppObj;
}
