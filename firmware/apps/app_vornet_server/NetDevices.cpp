// The firmware's network devices, started by the stack at each run: "eth0" over the switch's
// host port.
#include "drv/anvl/drebanvl/dreb_ossa.h"

DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{DREB_OSSA_init}, {nullptr}};
