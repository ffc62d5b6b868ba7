// The firmware's text console on one UART: opened once, written through a small formatter of
// its own. Formatted messages from tasks are serialised by one semaphore, which a software
// interrupt takes only when it is free (it cannot wait for a task); output from the start-up
// thread, from interrupts and from a software interrupt that found the console taken may
// interleave with a task's message.
#pragma once

#include <stdint.h>

#include "drv/uart/UART.h"

typedef struct UART_Stdio_Object {
    UART_Handle uart_handle;   // none until initialised
    SemaphoreP_Handle sem;
} UART_Stdio_Object;

// The formatter's number buffer.
enum { UART_PRINTF_NUM_BUF = 16 };

#ifdef __cplusplus
extern "C" {
#endif

extern UART_Stdio_Object uart_stdio;

// Opens the instance with default parameters (115200 8N1, text modes); a second call does
// nothing. 0 when the console is open, -1 when its open failed.
int32_t UART_stdioInit(uint32_t value);
// One character, with only the driver's line-feed translation.
void uart_console_putc(int ch);
void UART_putc(int ch);
// Writes len characters, each line feed preceded by a carriage return; returns len.
uint32_t UART_dataWrite(const char* pcBuf, uint32_t len);
// %c %d %u %x %X %p %s %% with an optional width ('0' fill for a width starting with 0);
// anything else prints "ERROR". Nothing is written while the console is not open.
void UART_printf(const char* pcString, ...);
// Formats one number into buf (UART_PRINTF_NUM_BUF characters) from position on and writes
// it; returns the characters written. Fill that would not fit is left out.
uint32_t UART_convertVal(uint32_t value, uint32_t position, uint32_t base, bool negative, uint32_t width, char fill,
                         char* buf);

#ifdef __cplusplus
}
#endif
