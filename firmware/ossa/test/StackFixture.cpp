// The application's interface table for the tests: set per test, ended by a null init.
#include "ossa/stack/dreb/netif.h"

DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{nullptr}, {nullptr}};
