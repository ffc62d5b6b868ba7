// The UART console: its open, its character output and its formatter. The formatter writes
// numbers through a buffer of UART_PRINTF_NUM_BUF characters and never past it; a NULL
// string prints "(null)".
#include "drv/uart/UART_stdio.h"

#include <stdarg.h>

UART_Stdio_Object uart_stdio = {nullptr, nullptr};

namespace {

constexpr char kDigits[] = "0123456789abcdef";
// Widths past this gain nothing (numbers get no fill beyond 14) and would only make a %s
// pad without end.
constexpr uint32_t kMaxWidth = 255;

// Tasks wait for the console; a software interrupt cannot wait for a task, so it takes the
// console only when it is free and otherwise prints unserialised, as an interrupt does.
bool takeConsole(Osal_ThreadType t)
{
    if (t == Osal_ThreadType_Task)
        return SemaphoreP_pend(uart_stdio.sem, SemaphoreP_WAIT_FOREVER) == SemaphoreP_OK;
    if (t == Osal_ThreadType_Swi)
        return SemaphoreP_pend(uart_stdio.sem, SemaphoreP_NO_WAIT) == SemaphoreP_OK;
    return false;
}

void writeText(const char* s)
{
    uint32_t n = 0;
    while (s[n] != '\0')
        ++n;
    (void)UART_dataWrite(s, n);
}

void writeString(const char* s, uint32_t width)
{
    if (s == nullptr)
        s = "(null)";
    uint32_t n = 0;
    while (s[n] != '\0')
        ++n;
    (void)UART_dataWrite(s, n);
    for (; n < width; ++n)
        uart_console_putc(' ');
}

}  // namespace

int32_t UART_stdioInit(uint32_t value)
{
    if (uart_stdio.uart_handle != nullptr)
        return 0;
    UART_init();
    UART_Params params;
    UART_Params_init(&params);
    uart_stdio.uart_handle = UART_open(value, &params);
    if (uart_stdio.uart_handle == nullptr)
        return -1;
    SemaphoreP_Params sp;
    SemaphoreP_Params_init(&sp);
    sp.mode = SemaphoreP_Mode_BINARY;
    sp.name = "uartStdio";
    uart_stdio.sem = SemaphoreP_create(1, &sp);
    if (uart_stdio.sem == nullptr) {   // an unserialised console is no console: none at all
        UART_close(uart_stdio.uart_handle);
        uart_stdio.uart_handle = nullptr;
        return -1;
    }
    return 0;
}

void uart_console_putc(int ch)
{
    if (uart_stdio.uart_handle == nullptr)
        return;
    char c = static_cast<char>(ch);
    if (Osal_getThreadType() == Osal_ThreadType_Main)
        (void)UART_writePolling(uart_stdio.uart_handle, &c, 1);
    else
        (void)UART_write(uart_stdio.uart_handle, &c, 1);
}

void UART_putc(int ch) { uart_console_putc(ch); }

uint32_t UART_dataWrite(const char* pcBuf, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i) {
        if (pcBuf[i] == '\n')
            uart_console_putc('\r');
        uart_console_putc(pcBuf[i]);
    }
    return len;
}

uint32_t UART_convertVal(uint32_t value, uint32_t position, uint32_t base, bool negative, uint32_t width, char fill,
                         char* buf)
{
    uint32_t room = position < UART_PRINTF_NUM_BUF ? UART_PRINTF_NUM_BUF - position : 0;
    uint32_t digits = 1;
    uint32_t power = 1;
    while (power <= value / base) {   // the next power neither exceeds the value nor overflows
        power *= base;
        ++digits;
        --width;
    }
    if (negative)
        --width;
    uint32_t sign = negative ? 1 : 0;
    uint32_t fillCount = (static_cast<int32_t>(width) > 1 && width < 16) ? width - 1 : 0;
    // Fill that does not fit beside the sign and digits is dropped; a number that does not
    // fit at all is not written.
    if (sign + digits > room)
        return 0;
    if (fillCount > room - sign - digits)
        fillCount = room - sign - digits;

    char* p = buf + position;
    uint32_t n = 0;
    if (negative && fill == '0') {
        p[n++] = '-';
        sign = 0;
    }
    for (uint32_t i = 0; i < fillCount; ++i)
        p[n++] = fill;
    if (sign != 0)
        p[n++] = '-';
    for (; power != 0; power /= base)
        p[n++] = kDigits[(value / power) % base];
    return UART_dataWrite(p, n);
}

void UART_printf(const char* pcString, ...)
{
    if (uart_stdio.uart_handle == nullptr || pcString == nullptr)
        return;
    bool held = takeConsole(Osal_getThreadType());

    va_list args;
    va_start(args, pcString);
    char buf[UART_PRINTF_NUM_BUF];
    const char* s = pcString;
    while (*s != '\0') {
        uint32_t run = 0;
        while (s[run] != '\0' && s[run] != '%')
            ++run;
        (void)UART_dataWrite(s, run);
        s += run;
        if (*s == '\0')
            break;
        ++s;   // the '%'
        char fill = *s == '0' ? '0' : ' ';
        uint32_t width = 0;
        for (; *s >= '0' && *s <= '9'; ++s) {
            width = width * 10 + static_cast<uint32_t>(*s - '0');
            if (width > kMaxWidth)
                width = kMaxWidth;
        }
        char conversion = *s;
        if (conversion == '\0') {   // a '%' at the end consumes nothing past the format
            writeText("ERROR");
            break;
        }
        ++s;
        switch (conversion) {
        case 'c': uart_console_putc(va_arg(args, int) & 0xFF); break;
        case 'd': {
            int32_t v = va_arg(args, int32_t);
            uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            (void)UART_convertVal(magnitude, 0, 10, v < 0, width, fill, buf);
            break;
        }
        case 'u': (void)UART_convertVal(va_arg(args, uint32_t), 0, 10, false, width, fill, buf); break;
        case 'x':
        case 'X':
        case 'p': (void)UART_convertVal(va_arg(args, uint32_t), 0, 16, false, width, fill, buf); break;
        case 's': writeString(va_arg(args, const char*), width); break;
        case '%': uart_console_putc('%'); break;
        default: writeText("ERROR"); break;
        }
    }
    va_end(args);

    if (held)
        (void)SemaphoreP_post(uart_stdio.sem);
}
