// The application object.
#include "apps/app_vornet_server/AnvlMain.h"

AnvlMain_AppObj gAnvlMainAppObj = {
    .coreId = 0,
    .anvlType = ANVL_9G,
    .mcmCmdIf = {},
    .hFennDrv = nullptr,
    .useDefaultRxFlow = 1,
};
