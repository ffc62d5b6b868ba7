// Application utilities: the reset-time auxiliary-control setting.
#include "apps/app_vornet_server/AnvlAppUtils.h"

#include "vsoc/Cpu.h"

void AnvlAppUtils_setDLFOBitInACTRLReg(void)
{
    constexpr uint32_t kActlrDlfo = 1u << 13;
    vsoc_sysreg_write(VSOC_ACTLR, vsoc_sysreg_read(VSOC_ACTLR) | kActlrDlfo);
}
