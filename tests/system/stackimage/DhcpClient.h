// The stack image's DHCP client (--dhcp): the client as the configuration's service on
// interface 1, requesting the subnet mask, with the host name "zelsoc"; its status reports go
// to the console.
#pragma once

// Adds the host name and the client's service entry to the configuration before the stack runs.
void dhcp_configure(void* cfg);
