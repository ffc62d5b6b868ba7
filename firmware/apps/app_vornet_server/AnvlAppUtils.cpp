// Application utilities: the reset-time auxiliary-control setting and the DMA driver's print
// hook.
#include "apps/app_vornet_server/AnvlAppUtils.h"

#include <stdarg.h>
#include <stdio.h>

#include "drv/uart/UART_stdio.h"
#include "qel/runtime/SysMin.h"

#include "vsoc/Cpu.h"

void AnvlAppUtils_setDLFOBitInACTRLReg(void)
{
    constexpr uint32_t kActlrDlfo = 1u << 13;
    vsoc_sysreg_write(VSOC_ACTLR, vsoc_sysreg_read(VSOC_ACTLR) | kActlrDlfo);
}

// The console's own formatter sees only "%s", never the caller's text as a format.
void AnvlAppUtils_printText(const char* str)
{
    char text[AnvlAppUtils_printMaxChars + 1];
    int n = 0;
    for (; n < AnvlAppUtils_printMaxChars && str[n] != '\0'; ++n) text[n] = str[n];
    text[n] = '\0';
    if (uart_stdio.uart_handle != nullptr) {
        UART_printf("%s", text);
        return;
    }
    for (int i = 0; i < n; ++i) qel_runtime_SysMin_putch__E(text[i]);
}

void AnvlAppUtils_print(const char* format, ...)
{
    char text[AnvlAppUtils_printMaxChars + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AnvlAppUtils_printText(text);
}
