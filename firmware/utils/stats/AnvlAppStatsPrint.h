// The console print-out of one port's switch statistics: one line per counter that is not
// zero, in the view's field order, the reserved slots skipped. The line is two spaces, the
// counter's name (with "[priority]" for a per-priority counter) left-aligned in 24 characters,
// then "= " and the full 64-bit value. Any task; prints through AnvlAppUtils_print.
#pragma once

#include "drv/anvl/src/AnvlStatsViews.h"

void AnvlAppUtils_printMacPortStats9G(const AnvlStats_MacPort_9g* stats);
void AnvlAppUtils_printMacPortStats2G(const AnvlStats_MacPort_2g* stats);
void AnvlAppUtils_printHostPortStats9G(const AnvlStats_HostPort_9g* stats);
void AnvlAppUtils_printHostPortStats2G(const AnvlStats_HostPort_2g* stats);
