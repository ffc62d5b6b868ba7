// What the targets on the firmware's "eth0" share: the board brought up as main brings it up,
// the application's interface callbacks (which set the switch up, open it through the switch
// manager with every MAC port and tick it), the stack on eth0 with 192.0.2.2/24 and broadcasts
// flooded to every port (as the application's address hook does), and the far ends of MAC
// ports 0 and 7, which drop what the switch sends and are linked before the first input.
#pragma once

#include <cstdint>

#include "ossa/stack/utils/byteorder.h"

namespace eth0_fuzz {

inline constexpr unsigned kPorts[2] = {0, 7};
inline constexpr uint32_t kOurIp = IPN_ADDR(192, 0, 2, 2);

// vornet_fuzz::startUp is here: the stack's task hooks, the device-management client, the
// switch's board set-up, as main brings them up.
// Once, from the runner task: the stack on eth0, its address, the cables linked.
void startEth0();

}  // namespace eth0_fuzz
