// Trace ring: the runtime's output support, a 0x70000-byte character ring in memory.
//
// Raw characters, no terminator, no records; when full the oldest are overwritten silently.
// The application core reads the ring at any time through the resource table's trace entry;
// at exit and abort the content is written once, oldest first, to the debugger's host
// channel and the ring is emptied. Appends and the flush run under the system gate.
#pragma once

#include "qel/runtime/Types.h"

struct qel_runtime_SysMin_Module_State {
    char* outbuf;
    qel_UInt outidx;
    qel_Bool wrapped;
};

typedef void (*qel_runtime_SysMin_OutputFxn)(const char* buf, qel_UInt len);

enum : qel_UInt { qel_runtime_SysMin_bufSize__C = 0x70000 };

extern "C" {
extern qel_runtime_SysMin_Module_State qel_runtime_SysMin_Module__state__V;
extern const qel_Bool qel_runtime_SysMin_flushAtExit__C;
extern const qel_runtime_SysMin_OutputFxn qel_runtime_SysMin_outputFunc__C;

qel_Int qel_runtime_SysMin_Module_startup__E(qel_Int state);
void qel_runtime_SysMin_putch__E(char c);
qel_Bool qel_runtime_SysMin_ready__E(void);
void qel_runtime_SysMin_flush__E(void);
void qel_runtime_SysMin_exit__E(qel_Int status);
void qel_runtime_SysMin_abort__E(qel_CString text);
void qel_runtime_SysMin_output__I(const char* buf, qel_UInt len);
}
