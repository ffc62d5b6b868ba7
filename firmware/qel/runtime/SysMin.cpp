// Trace ring.
#include "qel/runtime/SysMin.h"

#include <cstring>

#include "korvo/rts/Clib.h"
#include "qel/runtime/System.h"

// Collects characters in a static ring and hands them, in order, to the configured output function
// on a flush. New text enters through putch, abort's text included, and exit and abort both end in
// the flush that sends and empties the ring. The write index and the wrap flag together tell which
// bytes are valid, so they change together under the system gate.
alignas(8) static char traceRing[qel_runtime_SysMin_bufSize__C];

qel_runtime_SysMin_Module_State qel_runtime_SysMin_Module__state__V = {traceRing, 0, qel_FALSE};

#define SYSMIN_STATE qel_runtime_SysMin_Module__state__V

// The debugger host's standard output stream.
static constexpr qel_Int kHostStdout = 1;

// Clears the bytes but leaves outidx and wrapped as they are; the -1 tells the start-up sequencer
// that one call was enough.
qel_Int qel_runtime_SysMin_Module_startup__E(qel_Int)
{
    if (qel_runtime_SysMin_bufSize__C != 0) std::memset(SYSMIN_STATE.outbuf, 0, qel_runtime_SysMin_bufSize__C);
    return -1;
}

qel_Bool qel_runtime_SysMin_ready__E(void)
{
    return qel_runtime_SysMin_bufSize__C != 0 ? qel_TRUE : qel_FALSE;
}

void qel_runtime_SysMin_putch__E(char c)
{
    if (qel_runtime_SysMin_bufSize__C == 0) return;
    qel_UArg key = qel_runtime_System_Module_GateProxy_enter__E();
    SYSMIN_STATE.outbuf[SYSMIN_STATE.outidx++] = c;
    // Keeps outidx below the size between calls: a write at 0x6FFFF brings it to 0x70000, so it
    // returns to 0 and wrapped records that the whole ring holds text.
    if (SYSMIN_STATE.outidx == qel_runtime_SysMin_bufSize__C) {
        SYSMIN_STATE.outidx = 0;
        SYSMIN_STATE.wrapped = qel_TRUE;
    }
    qel_runtime_System_Module_GateProxy_leave__E(key);
}

void qel_runtime_SysMin_flush__E(void)
{
    qel_UArg key = qel_runtime_System_Module_GateProxy_enter__E();
    // Once wrapped, outidx points at the oldest character. With outidx 0x10, 0x6FFF0 bytes go out
    // from offset 0x10, then 0x10 from the start.
    if (SYSMIN_STATE.wrapped) {
        qel_runtime_SysMin_outputFunc__C(SYSMIN_STATE.outbuf + SYSMIN_STATE.outidx,
                                         qel_runtime_SysMin_bufSize__C - SYSMIN_STATE.outidx);
    }
    if (SYSMIN_STATE.outidx != 0) qel_runtime_SysMin_outputFunc__C(SYSMIN_STATE.outbuf, SYSMIN_STATE.outidx);
    SYSMIN_STATE.outidx = 0;
    SYSMIN_STATE.wrapped = qel_FALSE;
    qel_runtime_System_Module_GateProxy_leave__E(key);
}

void qel_runtime_SysMin_exit__E(qel_Int)
{
    if (qel_runtime_SysMin_flushAtExit__C && qel_runtime_SysMin_bufSize__C != 0) qel_runtime_SysMin_flush__E();
}

void qel_runtime_SysMin_abort__E(qel_CString text)
{
    if (qel_runtime_SysMin_bufSize__C == 0) return;
    // A null text adds nothing, yet the flush below still sends what the ring holds.
    for (const char* p = text; p && *p; ++p) qel_runtime_SysMin_putch__E(*p);
    if (qel_runtime_SysMin_flushAtExit__C) qel_runtime_SysMin_flush__E();
}

// The host takes at most 256 bytes a request and says how many it took; one that takes
// nothing (or claims more than it was given) ends the output.
void qel_runtime_SysMin_output__I(const char* buf, qel_UInt len)
{
    while (len != 0) {
        qel_Int n = zel_korvo_rts_HOSTwrite(kHostStdout, buf, len);
        // Rejecting n above len keeps the unsigned subtraction from wrapping round.
        if (n <= 0 || static_cast<qel_UInt>(n) > len) return;
        len -= static_cast<qel_UInt>(n);
        buf += n;
    }
}

const qel_Bool qel_runtime_SysMin_flushAtExit__C = qel_TRUE;
const qel_runtime_SysMin_OutputFxn qel_runtime_SysMin_outputFunc__C = qel_runtime_SysMin_output__I;
