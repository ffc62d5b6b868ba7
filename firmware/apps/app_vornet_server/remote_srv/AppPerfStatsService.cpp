// The CPU-load service's registration with the remote-service framework.
#include "apps/app_vornet_server/AnvlAppUtils.h"
#include "apps/app_vornet_server/remote_srv/AppPerfStats.h"
#include "apps/app_vornet_server/remote_srv/AppRemoteService.h"

int32_t appPerfStatsRemoteServiceInit(void)
{
    int32_t status = appRemoteServiceRegister("com.zel.perf_stats", appPerfStatsHandler);
    if (status != 0) AnvlAppUtils_print("PERF STATS: ERROR: Unable to register service \n");
    return status;
}
