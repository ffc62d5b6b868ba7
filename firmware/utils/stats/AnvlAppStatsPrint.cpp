#include "utils/stats/AnvlAppStatsPrint.h"

#include <stdio.h>

#include "apps/app_vornet_server/AnvlAppUtils.h"

namespace {

void AnvlAppUtils_printStatsNonZero(const char* name, uint64_t statVal)
{
    if (statVal != 0)
        AnvlAppUtils_print("  %-24s= %llu\n", name, static_cast<unsigned long long>(statVal));
}

void AnvlAppUtils_printStatsWithIdxNonZero(const char* name, uint32_t idx, uint64_t statVal)
{
    if (statVal == 0)
        return;
    char indexed[32];
    (void)snprintf(indexed, sizeof indexed, "%s[%u]", name, static_cast<unsigned>(idx));
    AnvlAppUtils_printStatsNonZero(indexed, statVal);
}

#define PRINT_C(name) AnvlAppUtils_printStatsNonZero(#name, stats->name);
#define PRINT_R(name, n)
#define PRINT_A(name, n)                                                                                 \
    for (uint32_t i = 0; i < (n); ++i)                                                                   \
        AnvlAppUtils_printStatsWithIdxNonZero(#name, i, stats->name[i]);

}  // namespace

void AnvlAppUtils_printMacPortStats9G(const AnvlStats_MacPort_9g* stats) { ANVL_STATS_MACPORT_9G(PRINT_C, PRINT_R, PRINT_A) }
void AnvlAppUtils_printMacPortStats2G(const AnvlStats_MacPort_2g* stats) { ANVL_STATS_MACPORT_2G(PRINT_C, PRINT_R, PRINT_A) }
void AnvlAppUtils_printHostPortStats9G(const AnvlStats_HostPort_9g* stats) { ANVL_STATS_HOSTPORT_9G(PRINT_C, PRINT_R, PRINT_A) }
void AnvlAppUtils_printHostPortStats2G(const AnvlStats_HostPort_2g* stats) { ANVL_STATS_HOSTPORT_2G(PRINT_C, PRINT_R, PRINT_A) }
