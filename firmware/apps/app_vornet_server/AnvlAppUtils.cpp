// Application utilities: the reset-time auxiliary-control setting and the DMA driver's print
// hook.
#include "apps/app_vornet_server/AnvlAppUtils.h"

#include "qel/runtime/SysMin.h"

#include "vsoc/Cpu.h"

void AnvlAppUtils_setDLFOBitInACTRLReg(void)
{
    constexpr uint32_t kActlrDlfo = 1u << 13;
    vsoc_sysreg_write(VSOC_ACTLR, vsoc_sysreg_read(VSOC_ACTLR) | kActlrDlfo);
}

void AnvlAppUtils_print(const char* str)
{
    for (int i = 0; i < AnvlAppUtils_printMaxChars && str[i] != '\0'; ++i) qel_runtime_SysMin_putch__E(str[i]);
}
