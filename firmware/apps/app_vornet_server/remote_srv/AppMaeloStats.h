// The switch statistics service "com.zel.maelo_stats": a collector task reads the host port's
// and every linked MAC port's counters every 500 ms and turns their growth into per-direction
// figures in bytes per second, 20 bytes of preamble and inter-frame gap counted per frame.
// Index 0 is the host port, index i (1..8) MAC port i-1.
//
// A port's figure needs two readings: after start, after a reset and after a port regains its
// link, the first reading is only kept, and its figures read 0 until the next one. A port
// without link reads 0 both ways.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "drv/anvl/src/Anvl.h"

enum : uint32_t {
    APP_MAELO_STATS_NUM_PORTS = 9,
    APP_MAELO_STATS_CMD_RESET = 1,
    APP_MAELO_STATS_CMD_GET_BANDWIDTH = 2,
    APP_MAELO_STATS_PERIOD_TICKS = 500,
};

struct app_maelo_port_bandwidth_t {
    uint8_t isportenabled[APP_MAELO_STATS_NUM_PORTS];
    uint8_t reserved[7];
    uint64_t tx_bandwidth[APP_MAELO_STATS_NUM_PORTS];
    uint64_t rx_bandwidth[APP_MAELO_STATS_NUM_PORTS];
};
static_assert(sizeof(app_maelo_port_bandwidth_t) == 160);
static_assert(offsetof(app_maelo_port_bandwidth_t, tx_bandwidth) == 16);
static_assert(offsetof(app_maelo_port_bandwidth_t, rx_bandwidth) == 88);

extern "C" {
// Attaches this core to the switch through the manager (whose instance for the type must be
// initialised) and starts the collector and its clock. 0, or -1.
int32_t appMaeloStatsInit(Anvl_Type anvlType);
// Registers the handler under "com.zel.maelo_stats".
int32_t appMaeloStatsRemoteServiceInit(void);
int32_t appMaeloStatsHandler(char* service_name, uint32_t cmd, void* prm, uint32_t prm_size, uint32_t flags);
// One port's figure for one period from two readings' low 32 bits (wrapping counters).
uint32_t appMaeloStatsFigure(uint64_t prevOctets, uint64_t octets, uint64_t prevFrames, uint64_t frames);
}
