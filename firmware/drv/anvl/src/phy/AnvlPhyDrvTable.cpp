// The drivers' table, in probe order; the generic driver, last, accepts every PHY.
#include "drv/anvl/src/phy/AnvlPhyDrvs.h"

const AnvlPhyDrv_Handle gAnvlPhyDrvs[ANVL_PHY_NUM_DRIVERS] = {
    &gAnvlPhyDrvVsc8514,
    &gAnvlPhyDrvPx4422,
    &gAnvlPhyDrvPx4417,
    &gAnvlPhyDrvGeneric,
};
