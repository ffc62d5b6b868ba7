// The console's count of output made while no console session ran, for the proxy test, whose
// host socket headers clash with the stack's own socket names.
#include "ossa/tools/console/console.h"

uint32_t proxyTestConsoleOutputDropped() { return con_stats.OutputDropped; }
