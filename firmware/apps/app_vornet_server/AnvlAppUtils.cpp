// Application utilities: the reset-time auxiliary-control setting and the console and log
// prints.
#include "apps/app_vornet_server/AnvlAppUtils.h"

#include <cstdio>

#include "drv/uart/UART_stdio.h"
#include "qel/runtime/SysMin.h"
#include "qel/runtime/System.h"

#include "vsoc/Cpu.h"

namespace {

// A finished text onto the console, or into the trace ring while the console is not open.
void write_console(const char* text)
{
    if (uart_stdio.uart_handle != nullptr) {
        UART_printf("%s", text);
        return;
    }
    for (const char* c = text; *c != '\0'; ++c)
        qel_runtime_SysMin_putch__E(*c);
}

void print_formatted(const char* format, va_list args)
{
    char text[AnvlAppUtils_printBufBytes];
    (void)std::vsnprintf(text, sizeof text, format, args);
    write_console(text);
}

}  // namespace

void AnvlAppUtils_setDLFOBitInACTRLReg(void)
{
    constexpr uint32_t kActlrDlfo = 1u << 13;
    vsoc_sysreg_write(VSOC_ACTLR, vsoc_sysreg_read(VSOC_ACTLR) | kActlrDlfo);
}

void AnvlAppUtils_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_formatted(format, args);
    va_end(args);
}

void appLogPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    (void)qel_runtime_System_vprintf__E(format, args);
    print_formatted(format, again);
    va_end(again);
    va_end(args);
}

void AnvlAppUtils_printText(const char* str)
{
    AnvlAppUtils_print("%s", str);
}
