// The 9-port table layout (9-port switch): 4-bit unicast port, 9-bit masks, and VLAN flood
// masks held in the entry.
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"

const OKU_TarnLayout OKU_gTarnLayout9G = {
    .ucastPort = {1, {{2, 0, OKU_field(5, 2)}}},
    .ucastTrunk = {1, {{2, 0, OKU_field(10, 10)}}},
    .mcastPortMask = {1, {{2, 0, OKU_field(10, 2)}}},
    .vlanMemList = {1, {{0, 0, OKU_field(8, 0)}}},
    .vlanUnregIndex = {},
    .vlanRegIndex = {},
    .vlanUnregMask = {1, {{0, 0, OKU_field(20, 12)}}},
    .vlanRegMask = {1, {{1, 0, OKU_field(12, 4)}}},
    .vlanUntagged = {2, {{0, 0, OKU_field(31, 24)}, {1, 8, OKU_field(0, 0)}}},
    .vlanNoLearn = {1, {{2, 0, OKU_field(10, 2)}}},
    .vlanLimitNxtHdr = {1, {{0, 0, OKU_field(23, 23)}}},
    .vlanNoFrag = {1, {{1, 0, OKU_field(15, 15)}}},
};
