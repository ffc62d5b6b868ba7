// The 4-port table layout (2-port switch): 2-bit unicast port, 3-bit masks, and VLAN flood
// masks named by mask-mux register numbers.
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"

const OKU_TarnLayout OKU_gTarnLayout4G = {
    .ucastPort = {1, {{2, 0, OKU_field(3, 2)}}},
    .ucastTrunk = {1, {{2, 0, OKU_field(4, 4)}}},
    .mcastPortMask = {1, {{2, 0, OKU_field(4, 2)}}},
    .vlanMemList = {1, {{0, 0, OKU_field(2, 0)}}},
    .vlanUnregIndex = {1, {{0, 0, OKU_field(22, 20)}}},
    .vlanRegIndex = {1, {{1, 0, OKU_field(14, 12)}}},
    .vlanUnregMask = {},
    .vlanRegMask = {},
    .vlanUntagged = {1, {{0, 0, OKU_field(26, 24)}}},
    .vlanNoLearn = {1, {{2, 0, OKU_field(4, 2)}}},
    .vlanLimitNxtHdr = {},
    .vlanNoFrag = {},
};
